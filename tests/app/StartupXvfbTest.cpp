// The program as started, on a real X server (Xvfb, the xcb platform): the
// title the X server holds for the main window, which is what the window
// manager and the task bar show; and, under a window manager on a screen
// smaller than the window's designed size, the first window with its frame
// on the screen and the page at its width. Runs only on xcb; ctest starts
// these under xvfb-run, the second with openbox on screens of 1280 x 720 and
// 1024 x 600 (tests/CMakeLists.txt).

#include "MainIniStorage.h"
#include "PeopleScreenshot.h"
#include "Startup.h"
#include "TestEnv.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSConst.h"
#include "TorvanSFormMain.h"
#include "VersionInfo.h"
#include "XServerWindow.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The start-up steps of the program, on fresh folders, up to the forms the
// event loop starts with.
class StartupXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the xcb platform (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
        QString error;
        ASSERT_TRUE(PrepareStartup(error)) << error.toStdString();
        MainIni->WriteInteger(QStringLiteral("UpdateChecking"), QStringLiteral("AutoCheckForUpdates"), 0);
        FForms = CreateMainForms();
    }
    void TearDown() override
    {
        FForms = TMainForms();
        CloseMainIni();
    }
    TfrmTorvanSuiteMain& Window() { return *FForms.Window; }

private:
    TTestFolders FFolders{false};
    TMainForms FForms;
};

TEST_F(StartupXvfb, TheWindowTitleOnTheXServerNamesTheProductOnce)
{
    TfrmTorvanSuiteMain& w = Window();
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

using StartupWmXvfb = StartupXvfb;

TEST_F(StartupWmXvfb, TheFirstWindowFitsTheScreenWithItsFrame)
{
    // Under a bare X server a window has no frame and the fault cannot show.
    ASSERT_TRUE(XServerHasWindowManager()) << "needs a window manager (tests/support/with-openbox.sh)";
    TfrmTorvanSuiteMain& w = Window();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, 5000));
    const QRect screen = w.screen()->availableGeometry();
    // The window manager's frame arrives a moment after the window is shown;
    // the window is on the screen with it, without a Read Setup.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.frameGeometry().top() < w.geometry().top(); }, 5000));
    (void)QTest::qWaitFor([&] { return screen.contains(w.frameGeometry()); }, 3000);
    SaveScreenForPeople(w.screen(), QStringLiteral("first-window-%1x%2-openbox.png")
                                        .arg(w.screen()->size().width())
                                        .arg(w.screen()->size().height()));
    EXPECT_TRUE(screen.contains(w.frameGeometry()))
        << "frame " << w.frameGeometry().y() << "+" << w.frameGeometry().height() << " on a screen of "
        << screen.height();
    const QRect status(w.lblStatusBar->mapToGlobal(QPoint(0, 0)), w.lblStatusBar->size());
    EXPECT_TRUE(w.lblStatusBar->isVisible());
    EXPECT_TRUE(screen.contains(status)) << "status line at y " << status.y() << "+" << status.height();
    // Where the page scrolls up and down, its scroll bar takes the room
    // beside it: the page keeps its width.
    EXPECT_EQ(w.FPageScrolls[tabESCSetup]->horizontalScrollBar()->maximum(), 0);
}

} // namespace
