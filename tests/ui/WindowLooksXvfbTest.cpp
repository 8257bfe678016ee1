// The window as a person sees it on a real X server (Xvfb, the xcb
// platform): with the built-in style loaded the fonts the pages set on
// purpose survive (screenshots under the build folder's "screenshots"), and
// on a screen smaller than the window's designed size the window fits the
// screen and Read Setup can be clicked. ctest starts these under xvfb-run,
// the small screen at 1600 x 1000 with QT_SCALE_FACTOR=2
// (tests/CMakeLists.txt).

#include "FrameAbout.h"
#include "FrameESCCombos.h"
#include "MainIniStorage.h"
#include "MainWindowTestRig.h"
#include "ParameterControlGroup.h"
#include "RealInput.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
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

using SmallScreenXvfb = TXvfbWindowFixture;

TEST_F(SmallScreenXvfb, TheWindowFitsTheScreenAndReadSetupIsReachable)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 1);
    auto w = ShowFlightCtrlWindow();
    ASSERT_FALSE(HasFatalFailure());
    SettleInput(100);
    const QRect screen = w->screen()->availableGeometry();
    // The screen is smaller than the window's designed size (997 x 790).
    ASSERT_LT(screen.height(), 790);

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

} // namespace
