#pragma once
#include <QString>

class QWidget;

// Saves a picture of the window: asks for the file (of png, jpg, bmp, gif and
// tiff, those the installed image writers can write are offered), writes it in
// the format of the chosen extension and remembers the folder. A format that
// cannot be written is refused with a message; nothing is left half-written.
// Returns true when a file was written.
bool SaveScreenshot(QWidget* form, const QString& fileName, const QString& defaultName);
// The writing step alone (no dialog); errorMessage says what failed.
bool WriteScreenshotFile(QWidget* form, const QString& path, QString* errorMessage);
