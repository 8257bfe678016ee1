#pragma once
// Screenshots that tests under a real X server save for a person to look at.

#include <QString>

class QWidget;

// Saves what the widget shows now as a PNG file under the build folder's
// "screenshots"; returns the path.
QString SaveScreenshotForPeople(QWidget* w, const QString& name);
