/*
 * Builds the program's settings file on top of the in-memory ini class and holds the one global
 * instance, MainIni. OpenMainIni creates it and CloseMainIni deletes it; code that uses MainIni
 * has to run between the two. Folders, window geometry and the style name each map to sections and
 * keys of the base class. The window writers save at once, while folder and style changes wait for
 * the next save or for AutoSave on deletion.
 */
#include "MainIniStorage.h"

#include "FileUtils.h"
#include "StringFormat.h"
#include "TorvanSConst.h"
#include "VersionInfo.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QWidget>

TMainIniFile* MainIni = nullptr;

// Resources of a static library must be registered by hand.
static void InitCoreResources()
{
    // The macro declares a function at global scope and so cannot stand in a namespace, which is
    // why this helper is outside the unnamed one below.
    Q_INIT_RESOURCE(core);
}

namespace {

const QString sFolders = QStringLiteral("Folders");
const QString sStyle = QStringLiteral("Style");
const QString sCreation = QStringLiteral("Creation");

// Frees the settings file at program end, writing what is pending.
struct TMainIniFinalizer {
    // Does nothing if CloseMainIni was called before, since that resets the pointer. The object is
    // defined after the name strings above, so it is destroyed before them.
    ~TMainIniFinalizer() { CloseMainIni(); }
} gFinalizer;

QString MainIniFileName()
{
    // No delimiter is added here, so SettingsDir has to end with one.
    return SettingsDir + GetProductName() + QStringLiteral(".ini");
}

} // namespace

TMainIniFile::TMainIniFile(const QString& fileName)
    : TMemIniFile(fileName)
{
    // Set after the base class has loaded the file; loading leaves nothing marked as modified, so
    // an untouched file is not rewritten.
    SetAutoSave(true);
}

TMainIniFile::~TMainIniFile()
{
    // The save itself follows in the base destructor, so the sections must still be complete when
    // this body ends.
    FStyleNames.clear();
}

void TMainIniFile::WriteIniVersion()
{
    WriteString(sCreation, QStringLiteral("Version"), GetProductVersion());
    WriteDateTime(sCreation, QStringLiteral("Date"), QDateTime::currentDateTime());
}

QString TMainIniFile::ReadFolder(const QString& ident, const QString& defaultDir) const
{
    return IncludeTrailingPathDelimiter(ReadString(sFolders, ident, defaultDir));
}

void TMainIniFile::WriteFolder(const QString& ident, const QString& dir, const QString& defaultDir)
{
    // Both sides get the delimiter before the comparison, so a default typed without its trailing
    // one is still recognised as the default.
    const QString d = IncludeTrailingPathDelimiter(dir);
    const QString def = IncludeTrailingPathDelimiter(defaultDir);
    // Going back to the default removes the key, so the default applies again.
    if (SameText(d, def))
        DeleteKey(sFolders, ident);
    else
        WriteString(sFolders, ident, d);
}

QString TMainIniFile::FlashTorvanDir() const
{
    return ReadFolder(QStringLiteral("Torvan32HexFiles"), Torvan32HexFilesDir);
}

void TMainIniFile::SetFlashTorvanDir(const QString& dir)
{
    WriteFolder(QStringLiteral("Torvan32HexFiles"), dir, Torvan32HexFilesDir);
}

QString TMainIniFile::SaveLogDir() const
{
    return ReadFolder(QStringLiteral("LogFiles"), UserDataDir);
}

void TMainIniFile::SetSaveLogDir(const QString& dir)
{
    WriteFolder(QStringLiteral("LogFiles"), dir, UserDataDir);
}

QString TMainIniFile::ScreenshotDir() const
{
    return ReadFolder(QStringLiteral("ScreenShots"), ScreenShotsDir);
}

void TMainIniFile::SetScreenshotDir(const QString& dir)
{
    WriteFolder(QStringLiteral("ScreenShots"), dir, ScreenShotsDir);
}

// The object name is the section, so two windows of the same name share their settings. A missing
// key falls back to the current geometry and leaves that value as it is.
void TMainIniFile::ReadFormStateSizePos(QWidget* form)
{
    if (!form)
        return;
    const QString sec = form->objectName();
    // 2 means maximized, as WriteFormStateSizePos stores it. The stored position and size are then
    // not applied.
    if (ReadInteger(sec, QStringLiteral("WindowState"), 0) == 2) {
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
        return;
    }
    const int top = ReadInteger(sec, QStringLiteral("Top"), form->y());
    const int left = ReadInteger(sec, QStringLiteral("Left"), form->x());
    const int width = ReadInteger(sec, QStringLiteral("Width"), form->width());
    const int height = ReadInteger(sec, QStringLiteral("Height"), form->height());
    form->move(left, top);
    form->resize(width, height);
}

void TMainIniFile::WriteFormStateSizePos(QWidget* form)
{
    if (!form)
        return;
    const QString sec = form->objectName();
    if (form->isMaximized()) {
        // Only the state is written, so the normal position and size saved earlier stay in the
        // file.
        WriteInteger(sec, QStringLiteral("WindowState"), 2);
    } else if (form->isMinimized()) {
        // A minimized window is stored as normal and its geometry is not taken, so it does not
        // come back minimized.
        WriteInteger(sec, QStringLiteral("WindowState"), 0);
    } else {
        WriteInteger(sec, QStringLiteral("Top"), form->y());
        WriteInteger(sec, QStringLiteral("Left"), form->x());
        WriteInteger(sec, QStringLiteral("Width"), form->width());
        WriteInteger(sec, QStringLiteral("Height"), form->height());
        WriteInteger(sec, QStringLiteral("WindowState"), 0);
    }
    UpdateFile();
}

// Shares its keys with the other window methods, so a position saved by WriteFormSizePos can be
// read here.
void TMainIniFile::ReadFormPos(QWidget* form)
{
    if (!form)
        return;
    const QString sec = form->objectName();
    const int top = ReadInteger(sec, QStringLiteral("Top"), form->y());
    const int left = ReadInteger(sec, QStringLiteral("Left"), form->x());
    form->move(left, top);
}

void TMainIniFile::WriteFormPos(QWidget* form)
{
    if (!form)
        return;
    const QString sec = form->objectName();
    WriteInteger(sec, QStringLiteral("Top"), form->y());
    WriteInteger(sec, QStringLiteral("Left"), form->x());
    UpdateFile();
}

void TMainIniFile::ReadFormSize(QWidget* form)
{
    if (!form)
        return;
    const QString sec = form->objectName();
    const int width = ReadInteger(sec, QStringLiteral("Width"), form->width());
    const int height = ReadInteger(sec, QStringLiteral("Height"), form->height());
    form->resize(width, height);
}

void TMainIniFile::WriteFormSize(QWidget* form)
{
    if (!form)
        return;
    const QString sec = form->objectName();
    WriteInteger(sec, QStringLiteral("Width"), form->width());
    WriteInteger(sec, QStringLiteral("Height"), form->height());
    UpdateFile();
}

void TMainIniFile::ReadFormSizePos(QWidget* form)
{
    if (!form)
        return;
    const QString sec = form->objectName();
    const int top = ReadInteger(sec, QStringLiteral("Top"), form->y());
    const int left = ReadInteger(sec, QStringLiteral("Left"), form->x());
    const int width = ReadInteger(sec, QStringLiteral("Width"), form->width());
    const int height = ReadInteger(sec, QStringLiteral("Height"), form->height());
    form->move(left, top);
    form->resize(width, height);
}

void TMainIniFile::WriteFormSizePos(QWidget* form)
{
    if (!form)
        return;
    const QString sec = form->objectName();
    WriteInteger(sec, QStringLiteral("Top"), form->y());
    WriteInteger(sec, QStringLiteral("Left"), form->x());
    WriteInteger(sec, QStringLiteral("Width"), form->width());
    WriteInteger(sec, QStringLiteral("Height"), form->height());
    UpdateFile();
}

void TMainIniFile::ReadStyle()
{
    if (!StylesEnabled)
        return;
    // The cast gives null when there is no application object or it has no widgets, and a style
    // sheet could not be set then.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    InitCoreResources();
    QFile f(QStringLiteral(":/styles/Allports.qss"));
    if (f.open(QIODevice::ReadOnly)) {
        app->setStyleSheet(QString::fromUtf8(f.readAll()));
        // Leaves the name on the application object, from where WriteStyle takes it; the stored
        // name is not consulted here.
        app->setProperty("torvanStyleName", QString::fromLatin1(BuiltInStyleName));
    }
}

void TMainIniFile::WriteStyle()
{
    if (!StylesEnabled)
        return;
    const QCoreApplication* app = QCoreApplication::instance();
    const QString name = app ? app->property("torvanStyleName").toString() : QString();
    // Without an application, or when ReadStyle has set no style, the name is empty and the stored
    // entry stays as it was.
    if (!name.isEmpty())
        WriteString(sStyle, QStringLiteral("CurrentStyleName"), name);
}

void TMainIniFile::RegisterStyles()
{
    FStyleNames.clear();
}

int TMainIniFile::GetStyleNameCount() const
{
    return int(FStyleNames.size());
}

// An index outside the list gives an empty string.
QString TMainIniFile::GetStyleName(int idx) const
{
    if (idx < 0 || idx >= FStyleNames.size())
        return QString();
    return FStyleNames[idx];
}

// A second call keeps the existing object and does not reload it. A new file is stamped with
// version and date and written at once. If that write fails, the result is false but MainIni still
// exists and works in memory.
bool OpenMainIni()
{
    if (!MainIni) {
        const QString fileName = MainIniFileName();
        MainIni = new TMainIniFile(fileName);
        if (!QFile::exists(fileName)) {
            MainIni->WriteIniVersion();
            MainIni->UpdateFile();
        }
    }
    return MainIni && QFile::exists(MainIni->FileName());
}

// Deleting writes pending changes through AutoSave. Resetting the pointer makes a second call
// harmless and lets OpenMainIni start afresh.
void CloseMainIni()
{
    delete MainIni;
    MainIni = nullptr;
}
