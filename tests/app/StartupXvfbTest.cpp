// The program as started, on a real X server (Xvfb, the xcb platform): the
// title the X server holds for the main window, which is what the window
// manager and the task bar show. Runs only on xcb; ctest starts it under
// xvfb-run (tests/CMakeLists.txt).

#include "MainIniStorage.h"
#include "Startup.h"
#include "TestEnv.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"
#include "VersionInfo.h"
#include "XServerWindow.h"

#include <QAction>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(StartupXvfb, TheWindowTitleOnTheXServerNamesTheProductOnce)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs the xcb platform (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
    TTestFolders folders(false);
    QString error;
    ASSERT_TRUE(PrepareStartup(error)) << error.toStdString();
    MainIni->WriteInteger(QStringLiteral("UpdateChecking"), QStringLiteral("AutoCheckForUpdates"), 0);
    {
        TMainForms forms = CreateMainForms();
        TfrmTorvanSuiteMain& w = *forms.Window;
        w.act_M_Torvan32_TVB_CF_Intf->trigger();
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 5000));
        // The caption names the port, which the port list may still fill in:
        // the server's title is compared with the window's caption of the moment.
        EXPECT_TRUE(w.windowTitle().startsWith(GetProductTitle() + QStringLiteral(" [BF/CF @")))
            << w.windowTitle().toStdString();
        // The server learns the title a moment after Qt sets it.
        QString onServer;
        for (int i = 0; i < 250 && onServer != w.windowTitle(); ++i) {
            QTest::qWait(20);
            onServer = XServerWindowTitle(&w);
        }
        EXPECT_EQ(onServer.toStdString(), w.windowTitle().toStdString());
        EXPECT_EQ(onServer.count(GetProductName()), 1) << onServer.toStdString();
    }
    CloseMainIni();
}

} // namespace
