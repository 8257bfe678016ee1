// Setups for several ESCs loaded from a file, and No to writing them at
// once: the program keeps them for review and for Write Setup of each ESC.
// They are not on the ESCs yet; a verify on the flash page reads the ESCs
// it checks again, so it asks before it drops them, and No leaves ESCs and
// setups as they were. Headless, against the flight-controller emulator.

#include "FrameESCCombos.h"
#include "FrameESCFlash.h"
#include "MainWindowTestRig.h"
#include "ScriptedUi.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QAction>
#include <QCheckBox>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using MultiSetupFileKept = TMainWindowFixture;

TEST_F(MultiSetupFileKept, AVerifyOnTheFlashPageAsksBeforeItDropsSetupsLoadedFromAFileAndNotYetWritten)
{
    const QByteArray image = WindowFirmwareImage(WindowEscConfig(1), 5);
    WriteWindowHexLibrary(image);
    TWindowRig rig(TWindowRig::FlightCtrl, 2);
    for (int i = 0; i < 2; ++i)
        rig.Rig->Esc(i).Load(0x2000, image.mid(0x2000, 0x7C00 - 0x2000));
    auto w = ShowFlightCtrlWindow();
    ConnectThroughWindow(*w, rig);
    ASSERT_FALSE(HasFatalFailure());
    w->pgcMain->setCurrentIndex(tabESCSetup);
    w->btnReadSetup->click();
    ASSERT_EQ(w->Fifm->GetSelectedESCCount(), 2);
    QSlider* timing = w->fraESCCombos1->ParamGroupAr[Eep_Pgm_Comm_Timing_ID].scBar;
    const int read = timing->value();

    // The two ESCs' setups saved to a file, the timing changed in it, and loaded.
    LoadSetupsNotWritten(*w, read + 2);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(timing->value(), read + 2);

    ASSERT_EQ(w->Fifm->UnwrittenChangesSlots(), QList<int>({1, 2}));

    // A verify of ESC 1 on the flash page, No to dropping its setup, then
    // back to the setup page.
    TestUi().Clear();
    w->pgcMain->setCurrentIndex(tabESCFlash);
    ASSERT_EQ(w->pgcMain->currentIndex(), tabESCFlash);
    w->fraESCFlash1->FFlashESCAr[2].CheckFlash->setChecked(false);
    rig.Rig->Journal().Clear();
    TestUi().QueueAnswer(mrNo);
    w->fraESCFlash1->actVerifySelectedESC->trigger();
    ASSERT_EQ(TestUi().Calls().size(), 1) << TestUi().MessageTexts().join('|').toStdString();
    EXPECT_EQ(TestUi().Calls()[0].Type, mtConfirmation);
    EXPECT_EQ(TestUi().Calls()[0].DefaultButton, mbNo);
    // Only ESC 1 is read again: only its setup would go.
    EXPECT_TRUE(TestUi().Calls()[0].Text.startsWith(QStringLiteral("ESC#1 has changes that are not written yet.")))
        << TestUi().Calls()[0].Text.toStdString();
    EXPECT_EQ(w->fraESCFlash1->LastSuccessCount + w->fraESCFlash1->LastErrorCount, 0);
    EXPECT_TRUE(rig.Rig->Journal().DeviceOps().isEmpty()) << rig.Rig->Journal().DeviceOps().join('|').toStdString();
    w->pgcMain->setCurrentIndex(tabESCSetup);
    ASSERT_EQ(w->pgcMain->currentIndex(), tabESCSetup);
    EXPECT_EQ(timing->value(), read + 2);
    EXPECT_EQ(w->Fifm->UnwrittenChangesSlots(), QList<int>({1, 2}));
}

} // namespace
