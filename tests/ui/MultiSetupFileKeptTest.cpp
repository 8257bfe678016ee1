// Setups for several ESCs loaded from a file, and No to writing them at
// once: the program keeps them for review and for Write Setup of each ESC.
// They are not on the ESCs yet; a verify on the flash page, which changes
// nothing, must not drop them without a word (it keeps an edit made on the
// setup page). Headless, against the flight-controller emulator.

#include "FrameESCCombos.h"
#include "FrameESCFlash.h"
#include "IniFile.h"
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

TEST_F(MultiSetupFileKept, AVerifyOnTheFlashPageKeepsSetupsLoadedFromAFileAndNotYetWritten)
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
    const QString path = Folders.DocumentsDir() + QStringLiteral("/two.ixi");
    TestUi().Clear();
    TestUi().QueueFile(path);
    w->Fifm->DoSaveMultipleESCSetupToIniFile();
    {
        TMemIniFile ini(path);
        ASSERT_EQ(ini.ReadSections(), QStringList({"ESC1", "ESC2"}));
        for (const QString& s : {QStringLiteral("ESC1"), QStringLiteral("ESC2")})
            ini.WriteInteger(s, "Eep_Pgm_Comm_Timing", read + 2);
        ASSERT_TRUE(ini.UpdateFile());
    }
    TestUi().Clear();
    TestUi().QueueFile(path);
    TestUi().QueueAnswer(mrNo); // not written now: reviewed first
    w->Fifm->DoReadMultipleESCSetupFromIniFile();
    ASSERT_EQ(timing->value(), read + 2) << TestUi().MessageTexts().join('|').toStdString();

    // A verify of ESC 1 on the flash page, then back to the setup page.
    TestUi().Clear();
    w->pgcMain->setCurrentIndex(tabESCFlash);
    ASSERT_EQ(w->pgcMain->currentIndex(), tabESCFlash);
    w->fraESCFlash1->FFlashESCAr[2].CheckFlash->setChecked(false);
    w->fraESCFlash1->actVerifySelectedESC->trigger();
    ASSERT_EQ(w->fraESCFlash1->LastSuccessCount, 1) << TestUi().MessageTexts().join('|').toStdString();
    w->pgcMain->setCurrentIndex(tabESCSetup);
    ASSERT_EQ(w->pgcMain->currentIndex(), tabESCSetup);

    bool asked = false;
    for (const TUiCall& c : TestUi().Calls())
        asked = asked || (c.kind == TUiCall::Message && c.Type == mtConfirmation);
    EXPECT_TRUE(asked || timing->value() == read + 2)
        << "the loaded setup went without a word; boxes: " << TestUi().MessageTexts().join('|').toStdString();
}

} // namespace
