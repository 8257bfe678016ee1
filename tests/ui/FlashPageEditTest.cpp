// An edit on the setup page that is not written yet, kept through a visit
// to the flash page, and a run on that page: a flash reads every ESC again
// afterwards, which drops the edit, so it asks first; No leaves the edit and
// the ESCs as they were, Yes flashes as ever. A verify changes nothing and
// keeps the edit without a question.

#include "FrameESCCombos.h"
#include "FrameESCFlash.h"
#include "HexLibraryFixture.h"
#include "HttpsTestServer.h"
#include "MainWindowTestRig.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "StringFormat.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QCheckBox>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using SettingsFixtures::TBlockParams;

// Shared by the ESCs' blocks and the library entry, so the flash page has an image whose layout
// matches the connected ESCs.
const QByteArray Layout = "FIXTURE_ESC_32K";
constexpr int SetupAt = 0x7C00;
constexpr int Escs = 2;

// Sub is the part of the revision after the dot: 71 reads as 32.71. Fields not set here keep the
// defaults of TBlockParams, so the image and the ESCs differ just in revision and name.
TBlockParams Block(uint8_t sub, const QByteArray& name)
{
    TBlockParams p;
    p.Layout = Layout;
    p.Sub = sub;
    p.Name = name;
    return p;
}

class FlashPageEdit : public TMainWindowFixture {
protected:
    // The library file and the server are in place before the window is made, and the ESCs get
    // their blocks before it reads them. Ends with both ESCs read and selected and the list of
    // recorded dialogs empty.
    void SetUp() override
    {
        TMainWindowFixture::SetUp();
        // One image in the library: revision 32.71, settings of its own.
        const TBlockParams img = Block(71, "Image A71");
        TSimEscConfig c = SimEscConfig(img, false);
        c.SetupSection = SettingsFixtures::MakePlainBlock(img);
        QList<THexLibraryEntry> library{{2, 3271, Layout, HexTextOf(WindowFirmwareImage(c, 7))}};
        WriteHexLibraryFile(HexLibraryBytes(library));
        Server = StartUpdateServer();

        Rig = std::make_unique<TWindowRig>(TWindowRig::FlightCtrl, Escs);
        // Revision 80 here against 71 in the image lets the test tell a flashed ESC from an
        // untouched one. Esc() counts from 0, the names from 1.
        for (int i = 0; i < Escs; ++i)
            Rig->Rig->Esc(i).Load(SetupAt, SettingsFixtures::MakePlainBlock(
                                               Block(80, QByteArray("ESC ") + QByteArray::number(i + 1))));
        W = NewWindow();
        ConnectThroughWindow(*W, *Rig);
        // An ASSERT that fails inside a helper leaves only that helper, so the failure has to be
        // looked up here to stop the set-up.
        ASSERT_FALSE(HasFatalFailure());
        W->pgcMain->setCurrentIndex(tabESCSetup);
        W->btnReadSetup->click();
        ASSERT_EQ(W->Fifm->GetESCTargetsCount(), Escs);
        ASSERT_EQ(W->Fifm->GetSelectedESCCount(), Escs);
        TestUi().Clear();
    }
    void TearDown() override
    {
        // The window goes first because it is still connected to the rig. Resetting a pointer that
        // was never set is harmless, which matters when SetUp stopped early.
        W.reset();
        Rig.reset();
        Server.reset();
        TMainWindowFixture::TearDown();
    }

    QSlider* Timing() const { return W->fraESCCombos1->ParamGroupAr[Eep_Pgm_Comm_Timing_ID].scBar; }

    std::unique_ptr<THttpsTestServer> Server;
    std::unique_ptr<TWindowRig> Rig;
    std::unique_ptr<TfrmTorvanSuiteMain> W;
};

// The three runs share one window and one pair of ESCs, so their order counts: the two that leave
// ESC 1 as it was come first, and the flash that replaces its firmware comes last.
TEST_F(FlashPageEdit, AFlashAsksBeforeItDropsAnEditAndAVerifyKeepsIt)
{
    enum TRun { FlashNo, Verify, FlashYes };
    for (TRun run : {FlashNo, Verify, FlashYes}) {
        // Prints the enum's number on a failure: 0 is FlashNo, 1 Verify, 2 FlashYes.
        SCOPED_TRACE(run);
        W->pgcMain->setCurrentIndex(tabESCSetup);
        const int read = W->Fifm->TorvanWork().GetParameterValue(Eep_Pgm_Comm_Timing_ID);
        ASSERT_EQ(Timing()->value(), read);
        // A slider clamps to its range, so the value read must lie at least 2 below the maximum,
        // or the later comparison with read + 2 fails.
        Timing()->setValue(read + 2);
        ASSERT_EQ(W->Fifm->UnwrittenChangesSlot(), 1);
        W->pgcMain->setCurrentIndex(tabESCFlash);
        ASSERT_EQ(W->pgcMain->currentIndex(), tabESCFlash);
        ASSERT_TRUE(TestUi().Calls().isEmpty()) << TestUi().MessageTexts().join('|').toStdString();
        // Taken after the page change, with the journal emptied next, so that what is compared
        // below comes from the run alone.
        const QByteArray before = Rig->Rig->Esc(0).Flash();
        Rig->Rig->Journal().Clear();

        TfraESCFlash* page = W->fraESCFlash1;
        // The page's rows are indexed by ESC number from 1, so row 2 is the emulator's Esc(1). The
        // edit sits on ESC 1, the one still ticked.
        page->FFlashESCAr[2].CheckFlash->setChecked(false); // ESC 1 alone
        if (run == Verify) {
            page->actVerifySelectedESC->trigger();
            ASSERT_FALSE(TestUi().Calls().isEmpty());
            // A verify does show a box, but the first one must not be a question.
            EXPECT_NE(TestUi().Calls()[0].Type, mtConfirmation) << TestUi().Calls()[0].Text.toStdString();
        } else {
            // Queued before the trigger, because the question is asked and answered while the
            // action runs.
            TestUi().QueueAnswer(run == FlashYes ? mrYes : mrNo);
            page->actFlashSelectedESC->trigger();
            ASSERT_FALSE(TestUi().Calls().isEmpty());
            const TUiCall ask = TestUi().Calls()[0];
            EXPECT_EQ(ask.Type, mtConfirmation);
            EXPECT_EQ(ask.DefaultButton, mbNo);
            EXPECT_EQ(ask.Text, QStringLiteral("ESC#1 has changes that are not written yet.\n\nAfter the flash the "
                                               "settings are read again from the ESCs: these changes would be lost.\n\n"
                                               "Drop the changes?\n(No: nothing is flashed; on \"ESC Setup\", Write "
                                               "Setup writes them to ESC#1.)"));
        }
        if (run == FlashNo) {
            // Nothing ran: no other box, nothing read or written.
            EXPECT_EQ(TestUi().Calls().size(), 1) << TestUi().MessageTexts().join('|').toStdString();
            EXPECT_TRUE(Rig->Rig->Journal().DeviceOps(0).isEmpty());
        }
        // The counters cover the latest run, not a total: after Verify has counted 1, FlashYes
        // must again give 1, not 2.
        EXPECT_EQ(page->LastSuccessCount + page->LastErrorCount, run == FlashNo ? 0 : 1);
        if (run != FlashYes) {
            EXPECT_EQ(Rig->Rig->Esc(0).Flash(), before);
        }
        // Drops the run's boxes so that the check after the page change sees only what going back
        // to the setup page brings up.
        TestUi().Clear();

        W->pgcMain->setCurrentIndex(tabESCSetup);
        EXPECT_TRUE(TestUi().Calls().isEmpty()) << TestUi().MessageTexts().join('|').toStdString();
        if (run == FlashYes) {
            // The setup page shows what the flashed ESC holds now.
            TTorvan onEsc;
            // Decodes the emulator's own memory instead of asking the manager, so a stale copy in
            // the window cannot pass for the new settings.
            ASSERT_EQ(onEsc.ReadSetupFromBinString(Rig->Rig->Esc(0).SetupSection(), false), _SetupReadSuccess);
            EXPECT_EQ(onEsc.GetFirmwareRevStr(), "32.71");
            EXPECT_EQ(W->Fifm->UnwrittenChangesSlot(), 0);
            EXPECT_EQ(Timing()->value(), onEsc.GetParameterValue(Eep_Pgm_Comm_Timing_ID));
        } else {
            EXPECT_EQ(W->Fifm->UnwrittenChangesSlot(), 1);
            EXPECT_EQ(Timing()->value(), read + 2);
            // Takes the edit back, since the next run starts by asserting that the slider equals
            // the value read.
            Timing()->setValue(read); // as read, for the next run
        }
    }
}

} // namespace
