// The music editor opened by the interface manager, end to end: a 4-way
// adapter emulator with four ESC models, the editor's real widgets.

#include "FrameMusicEditorAll.h"
#include "MsgLog.h"
#include "MusicTestSupport.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "TorvanInterfaceManager.h"
#include "core/DialogTestDriver.h"
#include "manager/ManagerRig.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

using MusicTest::Notes;

// Decodes whatever the emulated ESC holds at the moment of the call, so a call before a write and
// one after it can differ. The index counts from 0, while the editor tabs count from 1.
TTorvan EscSettings(TManagerRig& rig, int index)
{
    TTorvan t;
    t.ReadSetupFromBinString(rig.Rig->Esc(index).SetupSection(), false);
    return t;
}

class MusicThroughManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogClear();
        // The manager opens the editor through this static hook, so it must be set before
        // DoShowMusicEditor(). TearDown empties it again because it outlives the fixture.
        TTorvanInterfaceManager::SetShowMusicEditorAll(ShowMusicEditorAll);
    }
    void TearDown() override { TTorvanInterfaceManager::SetShowMusicEditorAll({}); }

    TTestFolders Folders;
};

TEST_F(MusicThroughManager, MusicEditedForFourEscsReachesEachEscsBlock)
{
    TManagerRig rig(TManagerRig::FourWay, 4);
    auto m = ManagerOn(rig);
    ASSERT_TRUE(m->DoConnectInterface(true));
    m->DoBtnCheckMultiESC(false);
    ASSERT_EQ(m->GetSelectedESCCount(), 4);
    // Without merging, each ESC gets its own tab and applying offers to write to the ESCs.
    m->SetMergeMusic(false);
    TestUi().Clear();

    // Four different scripts, so music that lands on the wrong ESC fails the comparison.
    const QStringList scripts{"D58 E58", "F54 P16", "G52 P8 A44", "B41 D#64 Gb71"};
    // Registered before DoShowMusicEditor(), which does not return until the dialog closes.
    OnNextModal([&](QWidget* dlg) {
        auto* f = dlg->findChild<TfraMusicEditorAll*>();
        ASSERT_TRUE(f);
        for (int n = 1; n <= 8; ++n)
            EXPECT_EQ(f->TabShown(n), n <= 4) << n;
        // Tab 3 belongs to ESC index 2 and must show that ESC's music before anything is edited.
        EXPECT_EQ(f->Editor(3)->Eep_Note_Array_Work(), EscSettings(rig, 2).Get_Eep_Note_Array());
        for (int n = 1; n <= 4; ++n) {
            f->Editor(n)->memMusicNotes->setPlainText(scripts[n - 1]);
            // The index comes back in byte 28 as 0x80 + n: 0x81 for the first ESC, 0x84 for the
            // fourth.
            f->Editor(n)->cbbInterval->setCurrentIndex(n);
        }
        f->btnApplyMusic->click();
    });
    TestUi().QueueAnswer(mrYes);
    EXPECT_TRUE(m->DoShowMusicEditor());
    ASSERT_EQ(TestUi().MessageTexts().size(), 2);
    EXPECT_TRUE(TestUi().MessageTexts()[0].startsWith("Do you want to write the Music paramters now"));
    EXPECT_TRUE(TestUi().MessageTexts()[1].startsWith("Multiple ESC Write successfull")) << TestUi().MessageTexts()[1].toStdString();

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i + 1);
        const QByteArray block = rig.Rig->Esc(i).SetupSection();
        const TMusicNoteArray notes = Notes(scripts[i]);
        // The notes take the 48 bytes from offset 144. Notes() converts the same script to get the
        // expected bytes.
        EXPECT_EQ(block.mid(144, 48), QByteArray(reinterpret_cast<const char*>(notes.data()), 48));
        EXPECT_EQ(quint8(block[28]), 0x80 + i + 1);
        const TTorvan t = EscSettings(rig, i);
        EXPECT_EQ(t.GetReadSettingResult(), _SetupReadSuccess);
        EXPECT_EQ(t.Get_Eep_Name(), QStringLiteral("ESC %1").arg(i + 1)); // the rest of the block is kept
    }
}

TEST_F(MusicThroughManager, MusicMergedFromTheMasterWaitsInTheWorkspace)
{
    TManagerRig rig(TManagerRig::FourWay, 2);
    auto m = ManagerOn(rig);
    ASSERT_TRUE(m->DoConnectInterface(true));
    m->DoBtnCheckMultiESC(false);
    m->SetMergeMusic(true);
    // Taken before the editor opens, to show later that a merged edit leaves the ESC itself alone.
    const QByteArray before = rig.Rig->Esc(1).SetupSection();
    TestUi().Clear();

    OnNextModal([&](QWidget* dlg) {
        auto* f = dlg->findChild<TfraMusicEditorAll*>();
        ASSERT_TRUE(f);
        EXPECT_TRUE(f->TabShown(1));
        EXPECT_FALSE(f->TabShown(2));
        f->Editor(1)->memMusicNotes->setPlainText(QStringLiteral("E58 E58"));
        f->btnApplyMusic->click();
    });
    EXPECT_TRUE(m->DoShowMusicEditor());
    // Applying merged music changes only the manager's work object: the ESC keeps its block and no
    // question is asked.
    EXPECT_EQ(m->TorvanWork().Get_Eep_Note_Array(), Notes(QStringLiteral("E58 E58")));
    EXPECT_EQ(rig.Rig->Esc(1).SetupSection(), before);
    EXPECT_TRUE(TestUi().Calls().isEmpty());

    // Cancel: nothing is applied.
    OnNextModal([&](QWidget* dlg) {
        auto* f = dlg->findChild<TfraMusicEditorAll*>();
        f->Editor(1)->memMusicNotes->setPlainText(QStringLiteral("F58"));
        f->btnAbort->click();
    });
    EXPECT_FALSE(m->DoShowMusicEditor());
    // F58 was typed but aborted, so the notes of the first round are still there.
    EXPECT_EQ(m->TorvanWork().Get_Eep_Note_Array(), Notes(QStringLiteral("E58 E58")));
}

} // namespace
