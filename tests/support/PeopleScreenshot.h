#pragma once
// Screenshots that tests under a real X server save for a person to look at.

#include <QString>

class QScreen;
class QWidget;

// Saves what the widget shows now as a PNG file under the build folder's
// "screenshots"; returns the path.
QString SaveScreenshotForPeople(QWidget* w, const QString& name);
// The same for the whole screen as the X server shows it: the window
// manager's frames included, and nothing of what lies beyond the screen.
QString SaveScreenForPeople(QScreen* screen, const QString& name);
