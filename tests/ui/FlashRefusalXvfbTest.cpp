// A refused flash through the real window on a real X server (Xvfb, the
// xcb platform), against the flight-controller emulator on a
// pseudo-terminal: the user presses Flash (the bottom bar's button, then the
// flash page's) with an image for another MCU; nothing is written, and
// after the run the status line still says why. Runs only on xcb; ctest
// starts it under xvfb-run (tests/CMakeLists.txt).

#include "DeviceInfo.h"
#include "FrameESCFlash.h"
#include "HexLibraryFixture.h"
#include "HttpsTestServer.h"
#include "MainWindowTestRig.h"
#include "RealInput.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class FlashRefusalXvfb : public TMainWindowFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the xcb platform (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
        if (!RealInputAvailable())
            GTEST_SKIP() << "needs the XTest extension";
        TMainWindowFixture::SetUp();
        // The catalogue's image for the ESCs' layout was built for another MCU.
        SettingsFixtures::TBlockParams other = SettingsFixtures::FixtureParams(QStringLiteral("mm32"));
        other.Layout = SettingsFixtures::TBlockParams().Layout;
        other.Sub = 80;
        other.LayoutRev = 46;
        other.Name = "";
        TSimEscConfig otherEsc = SimEscConfig(other, false);
        otherEsc.SetupSection = SettingsFixtures::MakePlainBlock(other);
        WriteWindowHexLibrary(WindowFirmwareImage(otherEsc, 3));
        Server = StartUpdateServer();
        Rig = std::make_unique<TWindowRig>(TWindowRig::FlightCtrl, 2);
        W = NewWindow();
        W->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get(), 5000));
        ConnectThroughWindow(*W, *Rig);
        ASSERT_FALSE(HasFatalFailure());
        W->actReadSetup->trigger();
        ASSERT_EQ(W->Fifm->GetESCTargetsCount(), 2);
        // The window lays itself out anew for the ESCs found before a click can hit them.
        SettleInput(200);
        Rig->Rig->Journal().Clear();
        TestUi().Clear();
        Refusal = QStringLiteral("Found different MCU classes!\nCurrent Target: ESC#1: %1\nHex File is for: %2")
                      .arg(GetMCUName(0x3306), GetMCUName(other.McuId));
    }
    void TearDown() override
    {
        W.reset();
        Rig.reset();
        Server.reset();
        TMainWindowFixture::TearDown();
    }

    // The status line as the window shows it (line breaks as commas).
    QString StatusLine() const { return W->lblStatusBar->text(); }
    QString RefusalShown() const { return QString(Refusal).replace(QLatin1Char('\n'), QLatin1Char(',')); }
    QStringList Changes() const
    {
        QStringList r;
        for (int i = 0; i < Rig->Rig->EscCount(); ++i)
            for (const QString& op : Rig->Rig->Journal().DeviceOps(i))
                if (op.startsWith(QLatin1String("erase")) || op.startsWith(QLatin1String("write")))
                    r << op;
        return r;
    }
    bool ErrorBoxStartingWith(const QString& text) const
    {
        for (const TUiCall& call : TestUi().Calls())
            if (call.kind == TUiCall::Message && call.Type == mtError && call.Text.startsWith(text))
                return true;
        return false;
    }

    std::unique_ptr<THttpsTestServer> Server;
    std::unique_ptr<TWindowRig> Rig;
    std::unique_ptr<TfrmTorvanSuiteMain> W;
    QString Refusal;
};

TEST_F(FlashRefusalXvfb, TheFlashButtonLeavesTheReasonInTheStatusLine)
{
    // Only ESC 1; the assistant's OK takes the catalogue's image.
    RealClick(W->FESC_Buttons[1], Qt::RightButton);
    ASSERT_EQ(W->Fifm->GetSelectedESCCount(), 1);
    TestUi().SetFlashAssistantDefault(AssistantOk());
    TestUi().SetConfirmFlashDefault(true);
    RealClick(W->btnFlash);
    ASSERT_TRUE(QTest::qWaitFor([this] { return W->FControlsEnabled && !W->Fifm->Busy(); }, 20000));

    EXPECT_EQ(StatusLine(), RefusalShown());
    EXPECT_TRUE(ErrorBoxStartingWith(Refusal)) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_TRUE(TestUi().ConfirmFlashCalls().isEmpty());
    EXPECT_TRUE(Changes().isEmpty()) << Changes().join("|").toStdString();
}

TEST_F(FlashRefusalXvfb, TheFlashPagesButtonLeavesTheReasonInTheStatusLine)
{
    W->pgcMain->setCurrentIndex(tabESCFlash);
    TfraESCFlash* page = W->fraESCFlash1;
    page->UpdateWorkspace();
    ASSERT_TRUE(page->FFlashESCAr[1].CheckFlash->isChecked());
    page->FFlashESCAr[2].CheckFlash->setChecked(false);
    QToolButton* flash = nullptr;
    for (QToolButton* b : page->pnlBottom->findChildren<QToolButton*>())
        if (b->defaultAction() == page->actFlashSelectedESC)
            flash = b;
    ASSERT_NE(flash, nullptr);
    ASSERT_TRUE(flash->isEnabled());
    SettleInput(200);
    TestUi().QueueAnswer(mrIgnore); // the same revision as the ESC's: flash anyway
    RealClick(flash);
    ASSERT_TRUE(QTest::qWaitFor([page] { return !page->IsFlashInProgress; }, 20000));
    SettleInput();

    EXPECT_EQ(page->LastErrorCount, 1);
    EXPECT_EQ(StatusLine(), RefusalShown());
    // The page's report at the end says it too, for the ESC it names.
    EXPECT_TRUE(ErrorBoxStartingWith("ESC#1: " + Refusal + "\n\n")) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_TRUE(Changes().isEmpty()) << Changes().join("|").toStdString();
    EXPECT_EQ(Rig->Rig->Esc(0).SetupSection().left(192), WindowEscConfig(1).SetupSection.left(192));
}

} // namespace
