// The flash assistant's dialog as a view: it shows what the view holds and
// hands every choice back to it.

#include "../core/DialogTestDriver.h"
#include "FlashAssistantModel.h"
#include "FrameFlashAssistant.h"
#include "HexRes.h"
#include "RealInput.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "TestEnv.h"
#include "Torvan.h"

#include <QLabel>
#include <QListWidget>
#include <gtest/gtest.h>

namespace {

// A view that records what the dialog asked of it.
class TRecordingView : public TFlashAssistantView {
public:
    // The dialog takes this as its object name, and its window title shows the same words with
    // spaces for the underscores.
    QString FrameName() const override { return QStringLiteral("Flash_Assistant_for_Target_ESC_No_2"); }
    QString TargetText() const override { return QStringLiteral("Target ESC #2:"); }
    QString LayoutText() const override { return QStringLiteral("AB"); }
    QString RevisionText() const override { return QStringLiteral("32.7"); }
    QString ModeText() const override { return QStringLiteral("MULTI"); }
    uint32_t ModeColor() const override { return 0xff0000ff; }
    QStringList LayoutItems() const override { return {QStringLiteral("AB")}; }
    int LayoutIndex() const override { return 0; }
    QStringList ModeItems() const override { return {"MAIN, TAIL, MULTI", "MAIN", "TAIL", "MULTI"}; }
    int ModeIndex() const override { return 3; }
    QStringList RevisionItems() const override { return {"All Torvan_32 Revisions", "Latest Torvan_32 Revision", "32.7", "32.8"}; }
    int RevisionIndex() const override { return Revision; }
    // The list depends on the chosen revision, two entries for index 0 and one otherwise, so a
    // changed count proves that the dialog asked the view again.
    QStringList ListItems() const override
    {
        return Revision == 0 ? QStringList{"[Rev: 32.7] AB", "[Rev: 32.8] AB"} : QStringList{"[Rev: 32.8] AB"};
    }
    void ChooseLayout(int) override {}
    void ChooseMode(int) override {}
    void ChooseRevision(int index) override { Revision = index; }
    void DropDownLayout() override {}
    void DropDownMode() override {}
    void DropDownRevision() override {}
    // Qt reports row -1 when nothing is selected, and that is refused. The row is stored before
    // the answer, so a refused attempt leaves a trace too.
    bool Accept(int row) override
    {
        Accepted = row;
        return row >= 0;
    }
    int Revision = 1;
    // Neither a row nor Qt's -1 for no selection, so -2 means that Accept was not called.
    int Accepted = -2;
};

TEST(FlashAssistantDialog, ShowsTheViewAndHandsBackTheChoices)
{
    TRecordingView view;
    TfraFlashAssistant f;
    f.Init(view);
    EXPECT_EQ(f.objectName(), "Flash_Assistant_for_Target_ESC_No_2");
    EXPECT_EQ(f.lblCurrentESC->text(), "Target ESC #2:");
    EXPECT_EQ(f.cbbSelectTorvanRevision->currentText(), "Latest Torvan_32 Revision");
    EXPECT_EQ(f.cbbSelectESCMode->currentText(), "MULTI");
    EXPECT_FALSE(f.cbbSelectESC->isEnabled());
    EXPECT_EQ(f.lbBuildInHexFiles->count(), 1);
    QLabel* empty = f.findChild<QLabel*>(QStringLiteral("lblEmptyList"));
    ASSERT_NE(empty, nullptr);
    // The frame is not shown here, so isVisible would be false in any case; isVisibleTo tells
    // whether the label itself is hidden.
    EXPECT_FALSE(empty->isVisibleTo(&f));
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the test emits it by
    // hand.
    emit f.cbbSelectTorvanRevision->activated(0);
    EXPECT_EQ(view.Revision, 0);
    EXPECT_EQ(f.lbBuildInHexFiles->count(), 2);
    // Row 1 exists only because revision 0 refilled the list with two entries.
    f.lbBuildInHexFiles->setCurrentRow(1);
    f.btnOKClick();
    EXPECT_EQ(view.Accepted, 1);
    EXPECT_EQ(f.ModalResult(), mrOk);
}

TEST(FlashAssistantDialog, OkIgnoreAndCancelAreTheModalResults)
{
    TRecordingView view;
    OnNextModal([](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), "Flash Assistant for Target ESC No 2");
        ClickButton(modal, "OK");
    });
    EXPECT_EQ(ShowFlashAssistantDialog(view), mrOk);
    EXPECT_NE(view.Accepted, -2); // OK went through the view
    // The callback is set anew before each dialog, as it serves the next modal only.
    OnNextModal([](QWidget* modal) { ClickButton(modal, "Open Hex File..."); });
    EXPECT_EQ(ShowFlashAssistantDialog(view), mrIgnore);
    OnNextModal([](QWidget* modal) { ClickButton(modal, "Cancel"); });
    EXPECT_EQ(ShowFlashAssistantDialog(view), mrCancel);
}

// Enter in the open dialog is OK, whatever the screenshot button does.
TEST(FlashAssistantDialog, EnterActsAsOk)
{
    TRecordingView view;
    QString focused;
    OnNextModal([&](QWidget* modal) {
        // Without an active window there is no focus widget, and a real key press would not reach
        // the dialog.
        EXPECT_TRUE(QTest::qWaitForWindowActive(modal, 3000));
        QWidget* focus = QApplication::focusWidget();
        focused = focus ? focus->objectName() : QString();
        // Real key input is used where the platform offers it; otherwise the event goes straight
        // to the focused widget, or to the dialog when nothing has the focus.
        if (RealInputAvailable())
            RealKey(Qt::Key_Return);
        else
            QTest::keyClick(focus ? focus : modal, Qt::Key_Return);
    });
    EXPECT_EQ(ShowFlashAssistantDialog(view), mrOk) << focused.toStdString();
    // The test selects nothing itself, so row 0 shows that the dialog opens with its first entry
    // selected.
    EXPECT_EQ(view.Accepted, 0);
    EXPECT_EQ(focused, "lbBuildInHexFiles");
}

// A fresh install has no firmware for the ESC: the empty list says how to
// get to a file on disk, OK still asks for a list entry, and the button hands
// over to the caller's file dialog (-2).
TEST(FlashAssistantDialog, AnEmptyListShowsTheWayToAHexFileOnDisk)
{
    TTestFolders folders;  // no hex library, no hex files
    // Dropped once the test folders are in place, so that no list filled from other folders is
    // used, and again at the end so that this empty one does not reach later tests.
    delete FirmwareHexFiles();
    TTorvan esc;
    ASSERT_EQ(esc.ReadSetupFromBinString(SettingsFixtures::MakePlainBlock({}), false), _SetupReadSuccess);
    bool shown = false;
    // The queued callback receives the view that ShowFlashAssistant built for this ESC, not the
    // recording one, and opens the real dialog on it.
    TestUi().QueueFlashAssistant([&](TFlashAssistantView& view) {
        EXPECT_TRUE(view.ListItems().isEmpty());
        OnNextModal([&](QWidget* modal) {
            shown = true;
            auto* f = modal->findChild<TfraFlashAssistant*>();
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->lbBuildInHexFiles->count(), 0);
            const QLabel* empty = f->findChild<QLabel*>(QStringLiteral("lblEmptyList"));
            EXPECT_TRUE(empty && empty->isVisible());
            EXPECT_EQ(empty ? empty->text() : QString(),
                      "No firmware for this ESC in the list.\nClick \"Open Hex File...\" to choose a hex file on disk.");
            // OK comes first because it has to leave the dialog open: with no row to accept it
            // only brings up the message. The second button then ends the dialog.
            ClickButton(modal, "OK");
            EXPECT_EQ(TestUi().MessageTexts(), QStringList{"Please select a Hex File from the List first."});
            EXPECT_TRUE(modal->isVisible());
            ClickButton(modal, "Open Hex File...");
        });
        // The file button ends the dialog with mrIgnore, which ShowFlashAssistant turns into -2
        // for its caller.
        return ShowFlashAssistantDialog(view);
    });
    EXPECT_EQ(ShowFlashAssistant(0, esc, 1, QString(), QStringLiteral("Flash Assistant")), -2);
    // Shows that the checks inside the nested callbacks ran at all.
    EXPECT_TRUE(shown);
    delete FirmwareHexFiles();
}

} // namespace
