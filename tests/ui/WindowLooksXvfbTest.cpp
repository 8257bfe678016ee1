// The window as a person sees it on a real X server (Xvfb, the xcb
// platform): with the built-in style loaded the fonts the pages set on
// purpose survive (screenshots under the build folder's "screenshots"), at
// the designed size every page fits the setup page's height, and on a
// screen smaller than the window's designed size the window fits the
// screen and Read Setup can be clicked. ctest starts these under xvfb-run,
// the small screen at 1600 x 1000 with QT_SCALE_FACTOR=2
// (tests/CMakeLists.txt).

#include "FrameAbout.h"
#include "FrameESCCombos.h"
#include "FrameFCMotorControl.h"
#include "FrameFCMotorTest.h"
#include "MainIniStorage.h"
#include "MainWindowTestRig.h"
#include "ParameterControlGroup.h"
#include "RealInput.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSConst.h"
#include "TorvanSFormMain.h"

#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QCheckBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class WindowLooksXvfb : public TXvfbWindowFixture {
protected:
    void SetUp() override
    {
        TXvfbWindowFixture::SetUp();
        if (IsSkipped())
            return;
        MainIni->ReadStyle();
        ASSERT_FALSE(qApp->styleSheet().isEmpty());
    }
    void TearDown() override
    {
        qApp->setStyleSheet(QString());
        TXvfbWindowFixture::TearDown();
    }
};

// The font a widget is drawn with, as the font system matched it.
struct TFontUse {
    const char* what;
    QWidget* widget;
    double pointSize;  // 0: given in pixels
    int pixelSize;     // 0: given in points
    bool bold;
};

void ExpectFonts(std::initializer_list<TFontUse> uses)
{
    for (const TFontUse& u : uses) {
        SCOPED_TRACE(u.what);
        ASSERT_NE(u.widget, nullptr);
        u.widget->ensurePolished();
        const QFontInfo info(u.widget->font());
        if (u.pointSize > 0)
            EXPECT_NEAR(info.pointSizeF(), u.pointSize, 0.5);
        else
            EXPECT_EQ(info.pixelSize(), u.pixelSize);
        EXPECT_EQ(info.bold(), u.bold);
    }
}

TEST_F(WindowLooksXvfb, TheStyleKeepsTheFontsThePagesSet)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 4);
    auto w = ShowFlightCtrlWindow();
    ASSERT_FALSE(HasFatalFailure());
    ConnectThroughWindow(*w, rig);
    ASSERT_FALSE(HasFatalFailure());
    w->actReadSetup->trigger();
    ASSERT_EQ(w->Fifm->TorvanWork().GetReadSettingResult(), _SetupReadSuccess);
    ASSERT_TRUE(w->FESC_Buttons[1]->isVisible());
    SaveScreenshotForPeople(w.get(), QStringLiteral("main-window-styled.png"));

    const TfraESCCombos& page = *w->fraESCCombos1;
    ExpectFonts({
        {"ESC title", page.lblESC, 16, 0, false},
        {"ESC number", page.lblESC_InfoTitle, 16, 0, false},
        {"header label", w->HeaderLabel, 0, 16, false},
        {"ESC button", w->FESC_Buttons[1], 0, 14, false},
        {"parameter caption", page.ParamGroupAr[Eep_Pgm_Rampup_Pwr_ID].GroupBox, 0, 12, true},
    });

    // The About box as the menu shows it.
    bool seen = false;
    QTimer::singleShot(300, w.get(), [&] {
        TfraAbout* about = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (!about && top->isVisible())
                about = top->findChild<TfraAbout*>();
        if (!about)
            return;
        seen = true;
        SaveScreenshotForPeople(about->window(), QStringLiteral("about-styled.png"));
        ExpectFonts({
            {"product name", about->lblProductNameBig, 0, 24, true},
            {"version", about->lblVersion, 0, 24, false},
        });
        RealClick(about->btnOK);
    });
    // Never a test that waits for a person: whatever stays open closes.
    QTimer::singleShot(5000, w.get(), [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    w->actShowAbout->trigger();
    EXPECT_TRUE(seen);
}

// True when the widget lies whole inside the visible part of the page area.
bool ShownWhole(const QScrollArea* scroll, const QWidget* w)
{
    const QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
    return w->isVisible() && scroll->viewport()->rect().contains(r);
}

TEST_F(WindowLooksXvfb, EveryPageFitsTheSetupPagesHeightAtTheDesignedSize)
{
    // DShot telemetry and the ESC sensor: the Motors page's tallest grid.
    TFlightCtrlConfig fc;
    fc.EscSensor = true;
    TWindowRig rig(TWindowRig::FlightCtrl, 4, 0, fc);
    auto w = ShowFlightCtrlWindow();
    ASSERT_FALSE(HasFatalFailure());
    w->actLogOn->trigger();
    PickPort(*w, rig);
    ASSERT_FALSE(HasFatalFailure());
    const int height = w->height();

    // The first page a new user sees: the page area is what the setup page
    // lays out, with no band under it (the tab pane's frame aside).
    const QScrollArea* setup = w->FPageScrolls[tabESCSetup];
    EXPECT_NEAR(setup->viewport()->height(), w->fraESCCombos1->minimumHeight(), 2);
    SaveScreenshotForPeople(w.get(), QStringLiteral("setup-page-designed-size.png"));

    for (int tab : {tabESCTable, tabESCFlash, tabCFMotors, tabMakeInterfaces, tabLog, tabESCSetup}) {
        SCOPED_TRACE(tab);
        QTabBar* bar = w->pgcMain->tabBar();
        RealClick(bar, Qt::LeftButton, bar->tabRect(tab).center());
        ASSERT_EQ(w->pgcMain->currentIndex(), tab);
        EXPECT_EQ(w->height(), height);
        const QScrollArea* scroll = w->FPageScrolls[tab];
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        EXPECT_EQ(scroll->widget()->height(), scroll->viewport()->height());
    }

    // The Motors page in motor test mode with six rows of telemetry: every
    // slider, the grid beneath them, the notice, the box and the status line
    // on the page, none over another.
    QTabBar* bar = w->pgcMain->tabBar();
    RealClick(bar, Qt::LeftButton, bar->tabRect(tabCFMotors).center());
    TfraCFMotorTest& motors = *w->fraCFMotorTest1;
    RealClick(motors.cbxActivate);
    ASSERT_TRUE(QTest::qWaitFor([&] { return motors.Active(); }, 5000)) << TestUi().MessageTexts().join(' ').toStdString();
    ASSERT_EQ(motors.sgdTLM->rowCount(), 6);
    const QScrollArea* scroll = w->FPageScrolls[tabCFMotors];
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(ShownWhole(scroll, motors.sgdTLM));
    const int gridTop = motors.sgdTLM->mapTo(&motors, QPoint(0, 0)).y();
    for (int i = 1; i <= TfraCFMotorTest::MasterSlider; ++i) {
        SCOPED_TRACE(i);
        const TfraMotorControl* c = motors.MotorControl(i);
        if (i <= 4 || i == TfraCFMotorTest::MasterSlider) {
            EXPECT_TRUE(ShownWhole(scroll, c));
            EXPECT_LE(c->mapTo(&motors, QPoint(0, c->height())).y(), gridTop);
            // Shorter where the grid needs the room, yet two thirds of the travel.
            EXPECT_GE(c->height(), TfraMotorControl::FrameHeight * 2 / 3);
        }
    }
    for (QLabel* notice : motors.pnlButtons->findChildren<QLabel*>()) {
        SCOPED_TRACE(notice->text().toStdString());
        EXPECT_TRUE(ShownWhole(scroll, notice));
    }
    EXPECT_TRUE(ShownWhole(scroll, motors.cbxActivate));
    EXPECT_TRUE(ShownWhole(scroll, motors.btnCalibrateESC));
    EXPECT_TRUE(ShownWhole(scroll, motors.lblStatus));
    SaveScreenshotForPeople(w.get(), QStringLiteral("motors-page-telemetry.png"));

    RealClick(motors.cbxActivate);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !motors.Active(); }, 5000));
}

using SmallScreenXvfb = TXvfbWindowFixture;

TEST_F(SmallScreenXvfb, TheWindowFitsTheScreenAndReadSetupIsReachable)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = ShowFlightCtrlWindow();
    ASSERT_FALSE(HasFatalFailure());
    SettleInput(100);
    const QRect screen = w->screen()->availableGeometry();
    // The screen is smaller than the window's designed size (997 x 681).
    ASSERT_LT(screen.height(), 681);

    EXPECT_TRUE(screen.contains(w->frameGeometry()))
        << w->frameGeometry().width() << "x" << w->frameGeometry().height() << " on " << screen.width() << "x"
        << screen.height();
    for (QWidget* c : std::initializer_list<QWidget*>{w->btnReadSetup, w->btnFlash, w->btnVerify, w->cbxComPorts,
                                                      w->cbxSerialBaudrate, w->btnConnect, w->lblStatusBar}) {
        SCOPED_TRACE(c->objectName().toStdString());
        EXPECT_TRUE(c->isVisible());
        EXPECT_TRUE(screen.contains(QRect(c->mapToGlobal(QPoint(0, 0)), c->size())));
    }
    // The page area scrolls to what does not fit.
    const auto* scroll = w->findChild<QScrollArea*>(QStringLiteral("tbsESCSetupScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    SaveScreenshotForPeople(w.get(), QStringLiteral("main-window-small-screen.png"));

    // Read Setup, clicked through the X server, reads the ESC.
    PickPort(*w, rig);
    ASSERT_FALSE(HasFatalFailure());
    int reads = 0;
    QObject::connect(w->actReadSetup, &QAction::triggered, [&] { ++reads; });
    RealClick(w->btnReadSetup);
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(w->Fifm->InterfaceConnected());
    EXPECT_EQ(w->Fifm->TorvanWork().GetReadSettingResult(), _SetupReadSuccess);
    EXPECT_TRUE(screen.contains(w->frameGeometry()));
}

TEST_F(SmallScreenXvfb, TheKeyboardBringsEveryControlItReachesIntoView)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = ShowFlightCtrlWindow();
    ASSERT_FALSE(HasFatalFailure());
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 5000));
    SettleInput(100);
    const auto* scroll = w->findChild<QScrollArea*>(QStringLiteral("tbsESCSetupScroll"));
    ASSERT_NE(scroll, nullptr);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);

    // Round the window both ways: entering the page from below (Shift+Tab)
    // lands on its last control, far under the part shown.
    int onPage = 0;
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers()}) {
        for (int i = 0; i < 60; ++i) {
            RealKey(Qt::Key_Tab, mods);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            if (!scroll->widget()->isAncestorOf(focus))
                continue;
            ++onPage;
            SCOPED_TRACE(focus->objectName().toStdString());
            EXPECT_TRUE(ShownWhole(scroll, focus));
        }
    }
    EXPECT_GT(onPage, 0);
}

} // namespace
