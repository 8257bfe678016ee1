// An edit on the setup page that is not written yet, and a click on an ESC
// button that makes another ESC the master (its settings are loaded into
// the page): the user is asked before the edit goes, or the edit stays.
// Headless, against the flight-controller emulator with two ESCs.

#include "FrameESCCombos.h"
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

using EscButtonEdit = TMainWindowFixture;

TEST_F(EscButtonEdit, AClickThatChangesTheMasterDoesNotDropAnEditWithoutAWord)
{
    TWindowRig rig(TWindowRig::FlightCtrl, 2);
    auto w = ShowFlightCtrlWindow();
    ConnectThroughWindow(*w, rig);
    ASSERT_FALSE(HasFatalFailure());
    w->pgcMain->setCurrentIndex(tabESCSetup);
    w->btnReadSetup->click();
    ASSERT_EQ(w->Fifm->GetSelectedESCCount(), 2);
    // ESC 2 alone, as the user picks it with a right click; its timing edited.
    QTest::mouseClick(w->FESC_Buttons[2], Qt::RightButton);
    ASSERT_EQ(w->Fifm->GetSelectedESCCount(), 1);
    ASSERT_EQ(w->Fifm->GetCurrentESCNum(), 2);
    QSlider* timing = w->fraESCCombos1->ParamGroupAr[Eep_Pgm_Comm_Timing_ID].scBar;
    const int read = timing->value();
    timing->setValue(read + 2);
    ASSERT_EQ(w->Fifm->UnwrittenChangesSlot(), 2);
    TestUi().Clear();

    // A left click adds ESC 1, which becomes the master.
    QTest::mouseClick(w->FESC_Buttons[1], Qt::LeftButton);

    bool asked = false;
    for (const TUiCall& c : TestUi().Calls())
        asked = asked || (c.kind == TUiCall::Message && c.Type == mtConfirmation);
    EXPECT_TRUE(asked || timing->value() == read + 2)
        << "the edit went without a word; boxes: " << TestUi().MessageTexts().join('|').toStdString();
}

} // namespace
