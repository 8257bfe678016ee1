// The flash assistant's choosing and filtering, without widgets, over a
// catalogue made of a hex library.

#include "Abort.h"
#include "FlashAssistantModel.h"
#include "FlashTestSupport.h"
#include "HexRes.h"
#include "ScriptedUi.h"
#include "Torvan.h"

#include <gtest/gtest.h>

namespace {

const QByteArray sTiny("\x01\x02\x03\x04", 4);

// Replaces only the layout in p, so a test's other block parameters stay as given. A block that
// can't be read is reported here, before the model under test sees it.
TTorvan Esc(const QByteArray& layout, SettingsFixtures::TBlockParams p = {})
{
    p.Layout = layout;
    TTorvan t;
    EXPECT_EQ(t.ReadSetupFromBinString(SettingsFixtures::MakePlainBlock(p), false), _SetupReadSuccess);
    return t;
}

class FlashAssistantModel : public ::testing::Test {
protected:
    void Load(const QList<TLibraryImage>& images)
    {
        // The library must be on disk before InitFirmware reads it. A fatal failure on the next
        // line ends only this helper, not the test that called it.
        WriteHexLibrary(images);
        ASSERT_TRUE(Catalogue.InitFirmware());
    }
    int Index(int rev, const QByteArray& layout, TESCMode mode) const
    {
        // Tests look indexes up by revision, layout and mode, so they don't depend on the order in
        // which the catalogue keeps its entries.
        return Catalogue.FindHexListIndexByFWRev(rev, layout, mode);
    }

    // Declared before Catalogue, so it is built first and destroyed last.
    TTestFolders Folders;
    TFirmwareHexFiles Catalogue;
};

TEST_F(FlashAssistantModel, RevisionItemsAndTheLatestAndAllFilters)
{
    // Written out of order on purpose: the revision list must still come out ascending. 3290
    // belongs to layout CD and must not show up for an AB ESC, while 3260 exists only in mode 0.
    Load({{2, 3270, "AB", sTiny}, {2, 3280, "AB", sTiny}, {2, 3275, "AB", sTiny}, {2, 3290, "CD", sTiny},
          {0, 3260, "AB", sTiny}});
    TFlashAssistantModel m(Catalogue);
    ASSERT_TRUE(m.Init(0x3306, Esc("AB"), 3, QString(), QStringLiteral("Flash Assistant")));
    EXPECT_EQ(m.FrameName(), "Flash_Assistant_for_Target_ESC_No_3");
    EXPECT_EQ(m.TargetText(), "Target ESC #3:");
    EXPECT_EQ(m.LayoutItems(), QStringList({"AB"}));
    EXPECT_EQ(m.ModeItems(), QStringList({"MAIN, TAIL, MULTI", "MAIN", "TAIL", "MULTI"}));
    EXPECT_EQ(m.ModeIndex(), 3);
    EXPECT_EQ(m.ModeText(), "MULTI");
    EXPECT_EQ(m.ModeColor(), 0xff0000ffu);
    // Revisions are listed whatever their mode, so 32.6 is offered although the chosen mode is
    // MULTI. Trailing zeros go: 3270 reads 32.7, but 3275 reads 32.75.
    EXPECT_EQ(m.RevisionItems(),
              QStringList({"All Torvan_32 Revisions", "Latest Torvan_32 Revision", "32.6", "32.7", "32.75", "32.8"}));
    // Latest: the newest revision, in the ESC's mode only.
    EXPECT_EQ(m.RevisionIndex(), 1);
    EXPECT_EQ(m.ListItems(), QStringList({"[Rev: 32.8] AB"}));
    EXPECT_EQ(m.ListIndexes(), QList<int>({Index(3280, "AB", _MULTI)}));

    // All revisions in MULTI leaves 3270, 3275 and 3280. Lifting the mode filter as well adds
    // 3260, which makes four.
    m.ChooseRevision(0);
    EXPECT_EQ(m.ListItems().size(), 3);
    m.ChooseMode(0);
    EXPECT_EQ(m.ListItems().size(), 4);
    // Rows 0 and 1 are the All and Latest entries, so row 3 is the second real revision, 32.7.
    m.ChooseRevision(3);
    EXPECT_EQ(m.ListItems(), QStringList({"[Rev: 32.7] AB"}));
    // A revision only in another mode lists nothing in the ESC's mode.
    m.ChooseMode(3);
    m.ChooseRevision(2);
    EXPECT_TRUE(m.ListItems().isEmpty());
    // The choice stood on row 2, 32.6, with an empty list; dropping the box down moves it back to
    // row 1, Latest.
    m.DropDownRevision();
    EXPECT_EQ(m.RevisionIndex(), 1);
}

TEST_F(FlashAssistantModel, APreferredRevisionIsPreselectedWhenTheCatalogueHasIt)
{
    Load({{2, 3270, "AB", sTiny}, {2, 3280, "AB", sTiny}});
    TFlashAssistantModel m(Catalogue);
    // The preferred revision is older than the newest one, so falling back to Latest would give
    // 32.8 and fail here.
    ASSERT_TRUE(m.Init(0x3306, Esc("AB"), 2, QStringLiteral("32.7"), QStringLiteral("Flash Assistant")));
    EXPECT_EQ(m.RevisionItems()[m.RevisionIndex()], "32.7");
    EXPECT_EQ(m.ListItems(), QStringList({"[Rev: 32.7] AB"}));
    // 32.5 is not in the catalogue, so the choice becomes Latest. The second Init on the same
    // model also has to replace the 32.7 chosen by the first.
    ASSERT_TRUE(m.Init(0x3306, Esc("AB"), 2, QStringLiteral("32.5"), QStringLiteral("Flash Assistant")));
    EXPECT_EQ(m.RevisionIndex(), 1);
}

TEST_F(FlashAssistantModel, OkReturnsTheChosenRowsEntryEvenWhenTwoModesShareItsDescription)
{
    Load({{2, 3280, "AB", sTiny}, {0, 3280, "AB", sTiny}});
    TFlashAssistantModel m(Catalogue);
    ASSERT_TRUE(m.Init(0x3306, Esc("AB"), 1, QString(), QStringLiteral("Flash Assistant")));
    m.ChooseMode(0);
    // The description holds revision and layout but not the mode, so both rows read alike and only
    // ListIndexes can tell them apart.
    ASSERT_EQ(m.ListItems(), QStringList({"[Rev: 32.8] AB", "[Rev: 32.8] AB"}));
    const int mainIndex = Index(3280, "AB", _MAIN);
    const int multiIndex = Index(3280, "AB", _MULTI);
    ASSERT_NE(mainIndex, multiIndex);
    // Checks each row against its own index without assuming which mode is listed first.
    for (int row = 0; row < 2; ++row) {
        ASSERT_TRUE(m.Accept(row));
        EXPECT_EQ(m.SelectedHexListIndex(), m.ListIndexes()[row]);
        EXPECT_EQ(Catalogue.GetESCMode(m.SelectedHexListIndex()), m.ListIndexes()[row] == mainIndex ? _MAIN : _MULTI);
    }
    // No row chosen among two: the user is asked to choose, the dialog stays.
    TestUi().Clear();
    EXPECT_FALSE(m.Accept(-1));
    // The refused Accept also clears the selection that the loop above left behind.
    EXPECT_EQ(m.SelectedHexListIndex(), -1);
    EXPECT_EQ(TestUi().MessageTexts(), QStringList({"Please select a Hex File from the List first."}));
    // One row: OK takes it without a click.
    m.ChooseMode(3);
    EXPECT_TRUE(m.Accept(-1));
    EXPECT_EQ(m.SelectedHexListIndex(), multiIndex);
}

TEST_F(FlashAssistantModel, AnEscOfNoListedLayoutGetsAnEmptyList)
{
    Load({{2, 3280, "AB", sTiny}});
    TFlashAssistantModel m(Catalogue);
    ASSERT_TRUE(m.Init(0x3306, Esc("ZZ"), 1, QString(), QStringLiteral("Flash Assistant")));
    EXPECT_TRUE(m.LayoutItems().isEmpty());
    EXPECT_TRUE(m.ListItems().isEmpty());
    // With no layouts to choose from, -1 has to be accepted and leave the list empty.
    m.ChooseLayout(-1);
    EXPECT_TRUE(m.ListItems().isEmpty());
    TestUi().Clear();
    // Taking a lone row without a click applies to exactly one row; with none, the user gets the
    // same request as with several.
    EXPECT_FALSE(m.Accept(-1));
    EXPECT_EQ(TestUi().MessageTexts(), QStringList({"Please select a Hex File from the List first."}));
}

TEST_F(FlashAssistantModel, UnreadableSettingsAreRefusedWithTheSilentAbort)
{
    Load({{2, 3280, "AB", sTiny}});
    TFlashAssistantModel m(Catalogue);
    TTorvan erased;
    // Esc can't be used here because it expects a successful read; this block is all 0xFF, and its
    // read result is ignored.
    erased.ReadSetupFromBinString(QByteArray(256, char(0xFF)), false);
    TestUi().Clear();
    // The lambda drops Init's own result, so the check rests on CatchAbort's answer.
    EXPECT_FALSE(CatchAbort([&] { m.Init(0x3306, erased, 1, QString(), QStringLiteral("Flash Assistant")); }));
    EXPECT_EQ(TestUi().MessageTexts(), QStringList({"Unknown ESC \"UNKNOWN\""}));
}

TEST_F(FlashAssistantModel, TheRoutineAnswersTheIndexIgnoreOrCancel)
{
    WriteHexLibrary({{2, 3280, "AB", sTiny}});
    // ShowFlashAssistant takes no catalogue argument, so this test fills the shared one instead of
    // the fixture's.
    ASSERT_TRUE(FirmwareHexFiles()->InitFirmware());
    const TTorvan esc = Esc("AB");
    const int index = FirmwareHexFiles()->FindHexListIndexByFWRev(3280, "AB", _MULTI);
    // The answers are used in the order queued, one for each call below: OK gives the index,
    // Ignore gives -2 and Cancel gives -1.
    TestUi().QueueFlashAssistant(AssistantOk());
    TestUi().QueueFlashAssistant([](TFlashAssistantView&) { return int(mrIgnore); });
    TestUi().QueueFlashAssistant([](TFlashAssistantView&) { return int(mrCancel); });
    EXPECT_EQ(ShowFlashAssistant(0x3306, esc, 1, QString(), QStringLiteral("Flash Assistant")), index);
    EXPECT_EQ(ShowFlashAssistant(0x3306, esc, 1, QString(), QStringLiteral("Flash Assistant")), -2);
    EXPECT_EQ(ShowFlashAssistant(0x3306, esc, 1, QString(), QStringLiteral("Flash Assistant")), -1);
    delete FirmwareHexFiles();
}

} // namespace
