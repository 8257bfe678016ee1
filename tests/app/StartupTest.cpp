/*
 * Runs the program's start-up in its real order: PrepareStartup opens the settings and sets the
 * style and title, then CreateMainForms builds the main window and after it the data module. The
 * cases cover a first start, a start that must fail before there is a window, and a start on
 * settings saved earlier. They share globals such as MainIni, DmMain and the list of start-up
 * steps, so what one step leaves behind is visible to the next. The forms have to be destroyed
 * before CloseMainIni.
 */
#include "DataModulMain.h"
#include "FormModalDlg.h"
#include "IniFile.h"
#include "MainIniStorage.h"
#include "Startup.h"
#include "TestEnv.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"
#include "VersionInfo.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

TEST(StartupTest, FirstStartInAnEmptyProgramFolder)
{
    TTestFolders folders(false);
    QString error;
    ASSERT_TRUE(PrepareStartup(error)) << error.toStdString();
    // Nothing wrote this file beforehand, so its presence shows that PrepareStartup itself creates
    // the Settings folder and the file.
    EXPECT_TRUE(QFile::exists(folders.AppDir() + QStringLiteral("Settings/TorvanSuite32xm.ini")));
    // The platforms append the display name to every window title, and the
    // main window's captions begin with the product title already.
    EXPECT_FALSE(QGuiApplication::applicationDisplayName().contains(QStringLiteral("TorvanSuite32xm")));
    EXPECT_FALSE(qApp->styleSheet().isEmpty());
}

TEST(StartupTest, AnUnwritableProgramFolderStopsBeforeAnyWindow)
{
    TTestFolders folders(false);
    QFile blocker(folders.AppDir() + QStringLiteral("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The program folder now names a plain file, so no Settings folder can be made beneath it.
    // Unlike removed write permission, this also fails for root.
    qputenv("TORVAN_APP_DIR", blocker.fileName().toLocal8Bit());
    QString error;
    EXPECT_FALSE(PrepareStartup(error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Please copy the TorvanSuite32xm")));
    EXPECT_EQ(MainIni, nullptr);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST(StartupTest, SettingsStyleAndTitleComeBeforeTheWindowAndTheWindowBeforeTheDataModule)
{
    TTestFolders folders(false);
    // A settings file from an earlier run: the window must find it read.
    ASSERT_TRUE(QDir().mkpath(folders.AppDir() + QStringLiteral("Settings")));
    {
        // The inner block ends this object before PrepareStartup opens the same path, so the
        // values must come from the disk.
        TMemIniFile earlier(folders.AppDir() + QStringLiteral("Settings/TorvanSuite32xm.ini"));
        earlier.WriteBool(QStringLiteral("General"), QStringLiteral("ExpertMode"), true);
        earlier.WriteInteger(QStringLiteral("UpdateChecking"), QStringLiteral("AutoCheckForUpdates"), 0);
        // The number 12 must come back as _K_Torvan32_TVB_4wif_Intf, and as "4way-if" in the
        // caption once the window is shown.
        earlier.WriteInteger(QStringLiteral("Interface"), QStringLiteral("InterfaceType"), 12);
        earlier.WriteBool(QStringLiteral("Interface"), QStringLiteral("AutoPortScan"), false);
        ASSERT_TRUE(earlier.UpdateFile());
    }
    // The steps are compared as a whole list, so entries left by an earlier start in this process
    // would break the match.
    ClearStartupSteps();
    QString error;
    ASSERT_TRUE(PrepareStartup(error)) << error.toStdString();
    {
        // The forms live in a block of their own so that the checks after it see the globals once
        // both are destroyed.
        TMainForms forms = CreateMainForms();
        EXPECT_EQ(StartupSteps(), (QStringList{QStringLiteral("OpenMainIni"), QStringLiteral("ReadStyle"),
                                               QStringLiteral("ApplicationTitle"), QStringLiteral("MainWindow"),
                                               QStringLiteral("DataModule")}));
        ASSERT_TRUE(forms.Window);
        EXPECT_EQ(DialogMainWindow(), forms.Window.get());
        EXPECT_EQ(DmMain, forms.DataModule.get());
        EXPECT_FALSE(DmMain->imlMain.isEmpty());
        // The window was built on the settings file and the manager's settings.
        EXPECT_TRUE(forms.Window->actExpertMode->isChecked());
        EXPECT_EQ(forms.Window->Fifm->ESCInterfaceType(), _K_Torvan32_TVB_4wif_Intf);
        // The bare title until the window is shown and asks the manager.
        EXPECT_EQ(forms.Window->windowTitle(), GetProductTitle());
        forms.Window->show();
        EXPECT_EQ(forms.Window->windowTitle(), GetProductTitle() + QStringLiteral(" [4way-if @")
                                                   + forms.Window->Fifm->Port() + QStringLiteral("]"));
        EXPECT_EQ(forms.Window->FPageIndexCurrent, tabESCSetup);
    }
    EXPECT_EQ(DmMain, nullptr);
    EXPECT_EQ(DialogMainWindow(), nullptr);
    CloseMainIni();
}

} // namespace
