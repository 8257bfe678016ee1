/*
 * Checks how version numbers become text, what an empty product name does, and how the settings
 * file is created, saved and read back. Each settings test first makes a TTestFolders, then calls
 * OpenMainIni, which sets the global MainIni that the rest of the test works through. Where the
 * content on disk matters, a separate TMemIniFile reads the same path, so values held only in
 * memory can't pass.
 */
#include "MainIniStorage.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "TorvanSConst.h"
#include "VersionInfo.h"
#include "Abort.h"

#include <QFile>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

TEST(VersionInfoTest, VersionTextAndTitle)
{
    // The last three decimal digits are one part each and whatever stands before them is the first
    // part, so 12345 gives 12, 3, 4 and 5.
    EXPECT_EQ(VersionToText(1032), QStringLiteral("1.0.3.2"));
    EXPECT_EQ(VersionToText(12345), QStringLiteral("12.3.4.5"));
    // Zero and negative numbers have no version text and give an empty string.
    EXPECT_EQ(VersionToText(0), QString());
    EXPECT_EQ(VersionToText(-5), QString());
    EXPECT_EQ(GetProductVersion(), QStringLiteral("1.0.3.2"));
    // The title ends in a space, which the exact comparison includes.
    EXPECT_EQ(GetProductTitle(), QStringLiteral("TorvanSuite32xm 64 1.0.3.2 "));
}

TEST(VersionInfoTest, AMissingProductNameAbortsWithTheMessage)
{
    SetProductName(QString());
    EXPECT_THROW(GetProductName(), EAbort);
    // The name is shared state. It is put back before the ASSERT below, which would leave the test
    // at once and hand the empty name to later tests.
    SetProductName(QStringLiteral("TorvanSuite32xm"));
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_EQ(TestUi().MessageTexts().first(), QStringLiteral("Product name wrong\n\nOperation aborted"));
}

TEST(MainIniTest, FirstStartCreatesTheFileWithItsCreationKeys)
{
    TTestFolders folders;
    const QString path = folders.AppDir() + QStringLiteral("Settings/TorvanSuite32xm.ini");
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(OpenMainIni());
    EXPECT_TRUE(QFile::exists(path));
    TMemIniFile onDisk(path);
    EXPECT_EQ(onDisk.ReadSections(), QStringList{QStringLiteral("Creation")});
    EXPECT_EQ(onDisk.ReadString(QStringLiteral("Creation"), QStringLiteral("Version"), QString()), QStringLiteral("1.0.3.2"));
    // The date changes from run to run, so only its presence is checked.
    EXPECT_FALSE(onDisk.ReadString(QStringLiteral("Creation"), QStringLiteral("Date"), QString()).isEmpty());
    TMainIniFile* first = MainIni;
    // A second open succeeds and keeps the existing object, so pointers already taken from MainIni
    // stay valid.
    EXPECT_TRUE(OpenMainIni());
    EXPECT_EQ(MainIni, first);
}

TEST(MainIniTest, PendingChangesAreWrittenWhenClosed)
{
    TTestFolders folders;
    ASSERT_TRUE(OpenMainIni());
    MainIni->WriteBool(QStringLiteral("Log"), QStringLiteral("LogOn"), true);
    // The path comes from the open object, so it is taken before CloseMainIni.
    const QString path = MainIni->FileName();
    CloseMainIni();
    // The fallback is false, so true can only come from the file.
    EXPECT_TRUE(TMemIniFile(path).ReadBool(QStringLiteral("Log"), QStringLiteral("LogOn"), false));
}

TEST(MainIniTest, FolderProperties)
{
    TTestFolders folders;
    ASSERT_TRUE(OpenMainIni());
    EXPECT_EQ(MainIni->SaveLogDir(), UserDataDir);
    EXPECT_EQ(MainIni->FlashTorvanDir(), Torvan32HexFilesDir);

    // The default in other letter case and without the trailing "/" writes nothing.
    QString def = UserDataDir.toUpper();
    def.chop(1);
    MainIni->SetSaveLogDir(def);
    EXPECT_FALSE(MainIni->ValueExists(QStringLiteral("Folders"), QStringLiteral("LogFiles")));

    MainIni->SetSaveLogDir(QStringLiteral("/tmp/logs"));
    // The setter adds the missing "/" before storing.
    EXPECT_EQ(MainIni->ReadString(QStringLiteral("Folders"), QStringLiteral("LogFiles"), QString()), QStringLiteral("/tmp/logs/"));
    EXPECT_EQ(MainIni->SaveLogDir(), QStringLiteral("/tmp/logs/"));

    // Going back to the default removes the stored folder.
    MainIni->SetSaveLogDir(UserDataDir);
    EXPECT_FALSE(MainIni->ValueExists(QStringLiteral("Folders"), QStringLiteral("LogFiles")));
    EXPECT_EQ(MainIni->SaveLogDir(), UserDataDir);

    // Stored directly and without the "/", so here the getter has to add it.
    MainIni->WriteString(QStringLiteral("Folders"), QStringLiteral("ScreenShots"), QStringLiteral("/x/y"));
    EXPECT_EQ(MainIni->ScreenshotDir(), QStringLiteral("/x/y/"));
}

TEST(MainIniTest, WindowPlacement)
{
    TTestFolders folders;
    ASSERT_TRUE(OpenMainIni());
    QWidget w;
    w.setObjectName(QStringLiteral("frmTest"));
    w.setGeometry(10, 20, 300, 200);
    MainIni->WriteFormStateSizePos(&w);
    EXPECT_EQ(MainIni->ReadInteger(QStringLiteral("frmTest"), QStringLiteral("Width"), 0), 300);
    // The fallback of -1 tells a missing key from a stored state of 0.
    EXPECT_EQ(MainIni->ReadInteger(QStringLiteral("frmTest"), QStringLiteral("WindowState"), -1), 0);

    w.resize(999, 999);
    w.setWindowState(Qt::WindowMaximized);
    MainIni->WriteFormStateSizePos(&w);
    // A maximized window stores only its state: the width stays 300 from the first write, not 999,
    // which keeps the normal size for a later restore.
    EXPECT_EQ(MainIni->ReadInteger(QStringLiteral("frmTest"), QStringLiteral("Width"), 0), 300);
    EXPECT_EQ(MainIni->ReadInteger(QStringLiteral("frmTest"), QStringLiteral("WindowState"), -1), 2);

    QWidget other;
    // The object name selects the section, so this second widget reads what the first one wrote.
    other.setObjectName(QStringLiteral("frmTest"));
    other.resize(50, 50);
    MainIni->ReadFormStateSizePos(&other);
    EXPECT_TRUE(other.windowState() & Qt::WindowMaximized);
    // With a stored state of 2 the window is maximized and its own width of 50 is left alone. Once
    // the state is 0, the stored width of 300 is applied.
    EXPECT_EQ(other.width(), 50);

    MainIni->WriteInteger(QStringLiteral("frmTest"), QStringLiteral("WindowState"), 0);
    MainIni->ReadFormStateSizePos(&other);
    EXPECT_EQ(other.width(), 300);
    // A null window is accepted; the call only has to return.
    MainIni->ReadFormStateSizePos(nullptr);
    EXPECT_EQ(MainIni->GetStyleName(3), QString());
}

} // namespace
