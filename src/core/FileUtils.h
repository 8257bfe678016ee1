#pragma once
#include <QString>

QString GetModulePath();
// Folder of the program (TORVAN_APP_DIR when set), with a trailing "/".
QString GetAppDir();
// Removes \ / : * ? " < > | & from a file name.
QString SanitizeFileName(const QString& s);
// Open dialog for setup files (*.ixi for several ESCs, *.ini for one).
bool SetupFileDialog(QString& fileName, bool multiESC);
// Appends "/" when missing.
QString IncludeTrailingPathDelimiter(const QString& dir);
