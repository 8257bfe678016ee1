/*
 * Locates the program's folder, cleans file names, asks the user for a setup file and replaces
 * files whole. GetAppDir prefers the environment variable and otherwise takes the folder from
 * GetModulePath, while SaveBytesToFile leaves the final step to CommitSaveFile.
 */
#include "FileUtils.h"

#include "LangRes.h"
#include "TorvanSConst.h"
#include "UiService.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>

QString GetModulePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    // Before the application object exists, Linux's link to the running executable gives the path.
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString IncludeTrailingPathDelimiter(const QString& dir)
{
    // An empty dir comes back as "/", the root folder.
    if (dir.endsWith(QLatin1Char('/')))
        return dir;
    return dir + QLatin1Char('/');
}

QString GetAppDir()
{
    const QByteArray env = qgetenv("TORVAN_APP_DIR");
    if (!env.isEmpty())
        return IncludeTrailingPathDelimiter(QString::fromLocal8Bit(env));
    return IncludeTrailingPathDelimiter(QFileInfo(GetModulePath()).absolutePath());
}

QString SanitizeFileName(const QString& s)
{
    // Characters are dropped, not replaced: "a/b:c" becomes "abc", and a name made only of these
    // becomes empty.
    static const QString bad = QStringLiteral("\\/:*?\"<>|&");
    QString r;
    r.reserve(s.size());
    for (QChar c : s)
        if (!bad.contains(c))
            r += c;
    return r;
}

bool SetupFileDialog(QString& fileName, bool multiESC)
{
    // Cleared first, so a cancelled dialog leaves it empty, not with the caller's old name.
    fileName.clear();
    TFileDialogRequest req;
    if (multiESC) {
        req.Filter = QStringLiteral("Torvan ") + rsSetupFile + QStringLiteral(" (*.ixi)|*.ixi");
        req.DefaultExt = QStringLiteral("ixi");
    } else {
        req.Filter = QStringLiteral("Torvan ") + rsSetupFile + QStringLiteral(" (*.ini)|*.ini");
        req.DefaultExt = QStringLiteral("ini");
    }
    req.MustExist = true;
    // Where setup files are saved, not the folder the program started in.
    req.InitialDir = UserDataDir;
    QString chosen;
    if (!Ui().OpenFileDialog(req, chosen))
        return false;
    fileName = chosen;
    return true;
}

bool CommitSaveFile(QSaveFile& f)
{
    // On failure the destructor drops the temporary file.
    return f.flush() && f.commit();
}

bool SaveBytesToFile(const QString& path, const QByteArray& data, QString* error)
{
    QSaveFile f(path);
    // A write shorter than data counts as a failure and skips the commit.
    if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && CommitSaveFile(f))
        return true;
    if (error)
        *error = f.errorString();
    return false;
}
