#pragma once
// The small "<" button of the tool dialogs that saves a screenshot of the
// window it sits in.

class QPushButton;
class QString;
class QWidget;

// A 20 x 21 button reading "<", never the default button. The program's
// style knows it by its object name, "bntSaveScreenshot" or
// "btnSaveScreenShot", and gives it no padding.
QPushButton* NewScreenshotButton(const QString& objectName, QWidget* parent);
