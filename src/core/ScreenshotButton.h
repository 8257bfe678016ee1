#pragma once
// The small "<" button of the dialogs, pages and the progress panel that
// saves a screenshot of the window it sits in.

class QPushButton;
class QString;
class QWidget;

// The dynamic property that marks the button; the program's style gives
// buttons that carry it no padding, so that the sign is drawn whole.
inline constexpr char ScreenshotButtonProperty[] = "screenshotButton";

// A 20 x 21 button reading "<", never the default button on its own. A
// screen reader calls it "Save screenshot", which is also its tooltip until
// the caller sets another.
QPushButton* NewScreenshotButton(const QString& objectName, QWidget* parent);
