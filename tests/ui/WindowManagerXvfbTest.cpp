// The window under a window manager (openbox) on a 1280 x 720 screen, driven
// with real X key events: Tab and the arrow keys on the Motors page move
// between its controls and never stop on the page's scroll area. ctest
// starts these under xvfb-run with openbox (tests/CMakeLists.txt).

#include "MainWindowTestRig.h"
#include "RealInput.h"
#include "TorvanSConst.h"
#include "TorvanSFormMain.h"
#include "FrameFCMotorTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class WindowManagerXvfb : public TXvfbWmWindowFixture {
protected:
    // The window on the flight controller, active, on its Motors tab as
    // picked with a click on the tab bar.
    std::unique_ptr<TfrmTorvanSuiteMain> ShowMotorsTab()
    {
        auto w = ShowFlightCtrlWindow();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get(), 5000));
        QTabBar* bar = w->pgcMain->tabBar();
        RealClick(bar, Qt::LeftButton, bar->tabRect(tabCFMotors).center());
        EXPECT_EQ(w->pgcMain->currentIndex(), tabCFMotors);
        return w;
    }

    static bool IsPageScroll(const TfrmTorvanSuiteMain& w, const QWidget* focus)
    {
        for (const QScrollArea* s : w.FPageScrolls)
            if (s && s == focus)
                return true;
        return false;
    }

    static std::string NameOf(const QWidget* w)
    {
        return w ? w->objectName().toStdString() + " (" + w->metaObject()->className() + ")" : "nothing";
    }
};

TEST_F(WindowManagerXvfb, TabOnTheMotorsPageStopsOnlyOnControls)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = ShowMotorsTab();
    ASSERT_FALSE(HasFatalFailure());
    QCheckBox* box = w->fraCFMotorTest1->cbxActivate;

    int onBox = 0;
    for (int i = 0; i < 24; ++i) {
        RealKey(Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        SCOPED_TRACE(i);
        EXPECT_FALSE(IsPageScroll(*w, focus)) << NameOf(focus);
        ASSERT_NE(focus, nullptr);
        EXPECT_TRUE(focus->isVisible()) << NameOf(focus);
        onBox += focus == box;
    }
    // The page's own control is one of the stops, every round.
    EXPECT_GE(onBox, 2);
    EXPECT_EQ(w->pgcMain->currentIndex(), tabCFMotors);
}

TEST_F(WindowManagerXvfb, TheArrowKeysOnTheMotorsPageMoveBetweenControls)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = ShowMotorsTab();
    ASSERT_FALSE(HasFatalFailure());
    QCheckBox* box = w->fraCFMotorTest1->cbxActivate;

    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Up, Qt::Key_Left}) {
        SCOPED_TRACE(int(key));
        // Tab to the check box, as a keyboard user gets there.
        for (int i = 0; i < 12 && QApplication::focusWidget() != box; ++i)
            RealKey(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), box);
        RealKey(key);
        QWidget* focus = QApplication::focusWidget();
        EXPECT_NE(focus, box);
        EXPECT_FALSE(IsPageScroll(*w, focus)) << NameOf(focus);
        EXPECT_FALSE(box->isChecked());
    }
}

TEST_F(WindowManagerXvfb, TheWindowStaysWhereItIsAsTheTabsChange)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = ShowFlightCtrlWindow();
    ASSERT_FALSE(HasFatalFailure());
    // Off the screen's top edge, where the frame still fits below.
    const QRect screen = w->screen()->availableGeometry();
    const int room = screen.height() - w->frameGeometry().height();
    ASSERT_GT(room, 2);
    w->move(w->x(), screen.top() + room / 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->frameGeometry().top() == screen.top() + room / 2; }, 5000));
    SettleInput(200);
    const QRect placed = w->frameGeometry();

    QTabBar* bar = w->pgcMain->tabBar();
    for (int tab : {int(tabESCTable), int(tabESCSetup), int(tabESCFlash), int(tabCFMotors), int(tabESCSetup)}) {
        SCOPED_TRACE(tab);
        RealClick(bar, Qt::LeftButton, bar->tabRect(tab).center());
        ASSERT_EQ(w->pgcMain->currentIndex(), tab);
        SettleInput(200);
        const QRect now = w->frameGeometry();
        EXPECT_EQ(now, placed) << now.x() << "," << now.y() << " " << now.width() << "x" << now.height() << " placed at "
                               << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    }
}

TEST_F(WindowManagerXvfb, AfterAReadTheWindowStaysWhereItIsAndKeepsItsHeightAsTheTabsChange)
{
    // Four ESCs: the overview's rows need more room than the screen has
    // under the window.
    TSimProcess sim(4);
    auto w = WindowOnPort(sim);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->frameGeometry().top() < w->geometry().top(); }, 5000));
    ReadSetupWithClick(*w);
    ASSERT_FALSE(HasFatalFailure());
    SettleInput(200);
    const QRect screen = w->screen()->availableGeometry();
    const QPoint placed = w->frameGeometry().topLeft();
    const int height = w->height();

    QTabBar* bar = w->pgcMain->tabBar();
    for (int tab : {int(tabESCTable), int(tabESCSetup), int(tabESCFlash), int(tabESCTable), int(tabESCFlash),
                    int(tabESCSetup)}) {
        SCOPED_TRACE(tab);
        RealClick(bar, Qt::LeftButton, bar->tabRect(tab).center());
        ASSERT_EQ(w->pgcMain->currentIndex(), tab);
        SettleInput(200);
        const QRect now = w->frameGeometry();
        EXPECT_EQ(now.topLeft(), placed) << now.x() << "," << now.y() << " placed at " << placed.x() << "," << placed.y();
        EXPECT_TRUE(screen.contains(now)) << now.y() << "+" << now.height() << " on a screen of " << screen.height();
        if (tab == tabESCTable)
            EXPECT_GT(w->FPageScrolls[tabESCTable]->verticalScrollBar()->maximum(), 0) << "the overview fits: no test";
        else
            EXPECT_EQ(w->height(), height);
    }
}

} // namespace
