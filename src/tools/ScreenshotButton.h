#pragma once
// The small "<" button of the tool dialogs that saves a screenshot of the
// window it sits in.

class QPushButton;
class QString;
class QWidget;

// A 20 x 21 button reading "<", never the default button. Push buttons of
// the program's style have a padding of 10 pixels on either side, which
// leaves such a button no room for its text: the "<" was cut down to the
// ends of its two strokes and read as ":". This one has no padding.
QPushButton* NewScreenshotButton(const QString& objectName, QWidget* parent);
