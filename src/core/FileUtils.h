#pragma once
#include <QByteArray>
#include <QString>

class QSaveFile;

QString GetModulePath();
// Folder of the program (TORVAN_APP_DIR when set), with a trailing "/".
QString GetAppDir();
// Removes \ / : * ? " < > | & from a file name.
QString SanitizeFileName(const QString& s);
// Open dialog for setup files (*.ixi for several ESCs, *.ini for one).
bool SetupFileDialog(QString& fileName, bool multiESC);
// Appends "/" when missing.
QString IncludeTrailingPathDelimiter(const QString& dir);
// Finishes a QSaveFile: flushes before commit(), since commit() alone misses
// a buffered write that was cut short (file size limit, full disk). On
// failure the old file stays whole and the new one is dropped.
bool CommitSaveFile(QSaveFile& f);
// Writes data as the whole new content of path through QSaveFile; on failure
// error (when given) holds the reason and the old file is untouched.
bool SaveBytesToFile(const QString& path, const QByteArray& data, QString* error = nullptr);
