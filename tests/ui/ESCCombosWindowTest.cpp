// The setup page inside the window, against the 4-way adapter emulator: what
// a user changes on the page is what the write puts into the ESC's flash.

#include "FrameESCCombos.h"
#include "MainWindowTestRig.h"
#include "ScriptedUi.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QAction>
#include <QLineEdit>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using ESCCombosWindow = TMainWindowFixture;

TEST_F(ESCCombosWindow, ValuesChangedOnThePageAreWrittenIntoTheEscThroughTheAdapter)
{
    TWindowRig rig(TWindowRig::FourWay, 2);
    auto w = NewWindow();
    w->act_K_Torvan32_TVB_4wif_Intf->trigger();
    ConnectThroughWindow(*w, rig);
    ASSERT_FALSE(HasFatalFailure());
    w->actReadSetup->trigger();
    TTorvanInterfaceManager& m = *w->Fifm;
    ASSERT_EQ(m.TorvanWork().GetReadSettingResult(), _SetupReadSuccess);
    ASSERT_EQ(w->pgcMain->currentIndex(), tabESCSetup);

    // The page shows what was read.
    TfraESCCombos* page = w->fraESCCombos1;
    QSlider* ramp = page->ParamGroupAr[Eep_Pgm_Rampup_Pwr_ID].scBar;
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->value(), 50);
    EXPECT_EQ(page->edt_Eep_Name->text(), m.TorvanStored().Get_Eep_Name());
    EXPECT_EQ(page->lblESC->text(), m.TorvanWork().Get_Eep_ESC_Layout().replace(QLatin1Char('_'), QLatin1Char(' ')));

    // Edits through the controls.
    ramp->setValue(77);
    page->ParamGroupAr[Eep_Pgm_Min_Throttle_ID].scBar->setValue(1900);  // snaps to max - 140
    QTest::mouseClick(page->ArLed[2].Shape, Qt::LeftButton);             // 0x0F -> 0x03
    page->edt_Eep_Name->selectAll();
    QTest::keyClicks(page->edt_Eep_Name, QStringLiteral("Rear left"));
    EXPECT_EQ(m.TorvanWork().Get_Eep_Pgm_Rampup_Pwr(), 77);

    // The window's Write Setup: every selected ESC, the master with all it holds.
    ASSERT_GE(m.GetSelectedESCCount(), 1);
    TestUi().Clear();
    ASSERT_TRUE(w->btnWriteSetup->isEnabled());
    w->btnWriteSetup->click();

    // The ESC model's flash holds the edits.
    TTorvan esc;
    ASSERT_EQ(esc.ReadSetupFromBinString(rig.Rig->Esc(0).SetupSection(), false), _SetupReadSuccess);
    EXPECT_EQ(esc.Get_Eep_Pgm_Rampup_Pwr(), 77);
    EXPECT_EQ(esc.Get_Eep_Pgm_Min_Throttle(), 1960 - 140);
    EXPECT_EQ(esc.Get_Eep_Pgm_LED_Control(), 0x03);
    EXPECT_EQ(esc.Get_Eep_Name(), QStringLiteral("Rear left"));
    // The page shows the settings read back after the write, with nothing left to undo.
    EXPECT_EQ(ramp->value(), 77);
    EXPECT_FALSE(page->ParamGroupAr[Eep_Pgm_Rampup_Pwr_ID].btnUndo->isEnabled());
}

} // namespace
