// An edit on the setup page that is not written yet, and the Verify and
// Flash buttons of the bottom bar, and Check, headless against the
// flight-controller emulator. Each reads the ESC anew, which drops the
// edit: each asks first, and No leaves ESC and edit as they were, for
// Write Setup.

#include "FrameESCCombos.h"
#include "HttpsTestServer.h"
#include "MainWindowTestRig.h"
#include "ScriptedUi.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using SetupEditBottomButtons = TMainWindowFixture;

uint16_t EscTiming(TSimRig& rig)
{
    TTorvan t;
    EXPECT_EQ(t.ReadSetupFromBinString(rig.Esc(0).SetupSection(), false), _SetupReadSuccess);
    return t.GetParameterValue(Eep_Pgm_Comm_Timing_ID);
}

TEST_F(SetupEditBottomButtons, VerifyCheckAndFlashAskBeforeTheyDropAnUnwrittenEdit)
{
    const TSimEscConfig esc = WindowEscConfig(1);
    const QByteArray image = WindowFirmwareImage(esc, 5);
    WriteWindowHexLibrary(image);
    auto server = StartUpdateServer();
    enum TButton { Verify, Flash, Check };
    for (const TButton button : {Verify, Flash, Check}) {
        const bool flash = button == Flash;
        SCOPED_TRACE(button == Verify ? "Verify" : flash ? "Flash" : "Check");
        TWindowRig rig(TWindowRig::FlightCtrl, 1);
        rig.Rig->Esc(0).Load(0x2000, image.mid(0x2000, 0x7C00 - 0x2000)); // the image's firmware
        auto w = ShowFlightCtrlWindow();
        PickPort(*w, rig);
        QTest::mouseClick(w->btnConnect, Qt::LeftButton);
        ASSERT_TRUE(w->Fifm->InterfaceConnected());
        QTest::mouseClick(w->btnReadSetup, Qt::LeftButton);
        ASSERT_EQ(w->pgcMain->currentIndex(), tabESCSetup);
        QSlider* timing = w->fraESCCombos1->ParamGroupAr[Eep_Pgm_Comm_Timing_ID].scBar;
        const int read = timing->value();
        ASSERT_EQ(EscTiming(*rig.Rig), read);
        timing->setValue(read + 2);
        ASSERT_EQ(w->Fifm->UnwrittenChangesSlot(), 1);
        const QByteArray before = rig.Rig->Esc(0).Flash();
        rig.Rig->Journal().Clear();

        TestUi().Clear();
        TestUi().SetFlashAssistantDefault(AssistantOk());
        TestUi().QueueAnswer(mrNo); // to the question before the ESC is read again
        QTest::mouseClick(button == Verify ? w->btnVerify : flash ? w->btnFlash : w->btnCheckMultiESC, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->FControlsEnabled && !w->Fifm->Busy(); }, 60000));
        ASSERT_EQ(TestUi().Calls().size(), 1) << TestUi().MessageTexts().join('|').toStdString();
        const TUiCall first = TestUi().Calls()[0];
        EXPECT_EQ(first.Type, mtConfirmation) << first.Text.toStdString();
        EXPECT_TRUE(first.Text.contains(QStringLiteral("not written"))) << first.Text.toStdString();
        EXPECT_TRUE(rig.Rig->Journal().DeviceOps(0).isEmpty())
            << rig.Rig->Journal().DeviceOps(0).join('|').toStdString();
        EXPECT_EQ(rig.Rig->Esc(0).Flash(), before);
        // The edit is still there, and Write Setup writes it.
        EXPECT_EQ(timing->value(), read + 2) << TestUi().MessageTexts().join('|').toStdString();
        EXPECT_EQ(w->Fifm->UnwrittenChangesSlot(), 1);
        TestUi().Clear();
        QTest::mouseClick(w->btnWriteSetup, Qt::LeftButton);
        EXPECT_EQ(EscTiming(*rig.Rig), read + 2) << TestUi().MessageTexts().join('|').toStdString();
        w.reset();
    }
}

} // namespace
