// The music editor of one ESC and the section picker, driven through their
// real widgets with the scripted UI service answering the boxes.

#include "FrameMusicEditor.h"
#include "FrameMusicSelect.h"
#include "MusicTestSupport.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "TorvanSConst.h"
#include "core/DialogTestDriver.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {

using MusicTest::Notes;
using MusicTest::ReadTorvan;

// Drives the music editor of ESC 3 and the section picker through real widgets and checks notes,
// texts, files and message boxes. The fixture gives the editor pointers to stored, saved and tone
// tables, so edits to the script or boxes can be followed into working data, then into Records on
// save. SetUp must call Init before LoadInitMusic, and clears the scripted UI last so that each
// editor test counts only its own boxes. Two callbacks log played files and stops instead of
// making sound. The picker test needs no fixture: it queues an action for the next modal dialog,
// then opens it.
class MusicEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        Stored[3] = ReadTorvan(46, QStringLiteral("D58 A42"), 0x80);
        Ed.Init(&Stored, &Records, &Sounds, 3, [this](const QString& f) { Played << f; }, [this] { ++Stops; });
        Ed.LoadInitMusic(Stored[3].Get_Eep_Note_Array(), Stored[3].Get_Eep_Note_Config());
        TestUi().Clear();
    }
    void SetText(const QString& text) { Ed.memMusicNotes->setPlainText(text); }
    QString Text() const { return Ed.memMusicNotes->toPlainText(); }

    TTestFolders Folders;
    TTorvanArray Stored;
    TTorvanMusicAr Records;
    TSoundsArray Sounds;
    // Declared after the tables whose addresses Init receives, so it is destroyed before them.
    TfraMusicEditor Ed;
    QStringList Played;
    int Stops = 0;
};

// Each script is parsed as soon as the text is set, and then redrawn from the notes in both
// styles. The last byte comparison shows that redrawing changes only the spelling.
TEST_F(MusicEditor, ScriptsBecomeNoteBytesAndComeBackAsScript)
{
    struct TCase {
        const char* Script;
        std::vector<quint8> Bytes; // then 0xFF
        const char* Spaced;        // with numerator and blanks
        const char* Plain;         // without both
    };
    // The top two bits of a note byte hold the length (00 is 1/8, 01 is 1/4, 10 is 1/2, 11 is
    // 1/1), the next two the octave counted from 4, and the low four the semitone. G#44 is 01, 00
    // and 8, so 0x48. Pauses use low values that no semitone has. Flats are redrawn as sharps, so
    // Db7 comes back as C#7.
    const TCase cases[] = {
        {"C58", {0x10}, "C5 1/8", "C58"},
        {"A42", {0x89}, "A4 1/2", "A42"},
        {"A4 1/2", {0x89}, "A4 1/2", "A42"},
        {"P128 P1 P8", {0x3D, 0xFC, 0x3C}, "P1/128 P1/1 P1/8", "P128P1P8"},
        {"Db71\nG#44\r\nBb51", {0xF1, 0x48, 0xDA}, "C#7 1/1 G#4 1/4 A#5 1/1", "C#71G#44A#51"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Script);
        SetText(QString::fromUtf8(c.Script));
        EXPECT_TRUE(Ed.actPlayMusic->isEnabled());
        TMusicNoteArray expected;
        // Unused places hold 0xFF, so the comparison also catches notes left over from the case
        // before.
        expected.fill(0xFF);
        std::copy(c.Bytes.begin(), c.Bytes.end(), expected.begin());
        EXPECT_EQ(Ed.Eep_Note_Array_Work(), expected);
        Ed.SetShowNumeratorInMusicScript(true);
        Ed.SetShowSpacesInMusicScript(true);
        Ed.UpdateMusicText();
        EXPECT_EQ(Text(), QString::fromUtf8(c.Spaced));
        Ed.SetShowNumeratorInMusicScript(false);
        Ed.SetShowSpacesInMusicScript(false);
        Ed.UpdateMusicText();
        EXPECT_EQ(Text(), QString::fromUtf8(c.Plain));
        EXPECT_EQ(Ed.Eep_Note_Array_Work(), expected);
    }

    // 48 notes fill the array; a 49th fails and disables Play, without a box.
    SetText(QStringLiteral("D58").repeated(48));
    EXPECT_TRUE(Ed.actPlayMusic->isEnabled());
    EXPECT_EQ(Ed.Eep_Note_Array_Work()[47], 0x12);
    // The first two literals join into one overlong script. The others fail on one rule each: no E
    // sharp, octave 8 beyond the two octave bits, no 1/3 length, and a missing length.
    for (const char* bad : {"D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58"
                            "D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58D58",
                            "E#5", "C84", "C53", "D5"}) {
        SCOPED_TRACE(bad);
        SetText(QString::fromUtf8(bad));
        EXPECT_FALSE(Ed.actPlayMusic->isEnabled());
        EXPECT_FALSE(Ed.actStopMusic->isEnabled());
        // Analyze stays available for a faulty script, because it is the way to learn what is
        // wrong; parsing while the text changes stays silent.
        EXPECT_TRUE(Ed.actAnalyzeScript->isEnabled());
    }
    EXPECT_TRUE(TestUi().Calls().isEmpty());
    // Analysing shows the codec's error box.
    SetText(QStringLiteral("E#5"));
    EXPECT_FALSE(Ed.AnalyzeScript(true));
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_TRUE(TestUi().MessageTexts()[0].contains("Wrong Note \"E#\"")) << TestUi().MessageTexts()[0].toStdString();
}

TEST_F(MusicEditor, TheExampleTuneRoundTripsThroughItsScript)
{
    Ed.actSetGotMusic->trigger();
    EXPECT_EQ(Ed.GetEep_Note_Config_Work(), 0x80);
    EXPECT_EQ(Ed.Eep_Note_Array_Work(), GotMusicNoteArray);
    // The tune is spelled out here as well, so the constant is checked against the codec and not
    // only against itself.
    EXPECT_EQ(GotMusicNoteArray, Notes(QStringLiteral("G54 D54 D#58 F58 G54 D54 D#58 F58 G54 D54 D#58 F58 G52 P8 "
                                                      "F54 A#44 D#58 D58 F54 A#44 D#58 D58 D52")));
    const QString script = Text();
    EXPECT_FALSE(script.isEmpty());
    EXPECT_EQ(Notes(script), GotMusicNoteArray);
    EXPECT_TRUE(Ed.IsMusicOn());
    // The tune differs from the stored D58 A42, so there is something to undo.
    EXPECT_TRUE(Ed.actUndo->isEnabled());
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

TEST_F(MusicEditor, TheConfigurationByteIsLengthTimesSixteenPlusInterval)
{
    // 0x5A splits into 5 for the length and 10 for the interval; 12 and 3 later join to 0xC3.
    Ed.LoadInitMusic(Notes(QStringLiteral("D58")), 0x5A);
    EXPECT_EQ(Ed.Note_Len_Work(), 5);
    EXPECT_EQ(Ed.Note_Intv_Work(), 10);
    EXPECT_EQ(Ed.cbbLength->currentIndex(), 5);
    EXPECT_EQ(Ed.cbbInterval->currentIndex(), 10);
    Ed.cbbLength->setCurrentIndex(12);
    Ed.cbbInterval->setCurrentIndex(3);
    EXPECT_EQ(Ed.GetEep_Note_Config_Work(), 0xC3);
    // The general length scales the tone list: a 1/8 note of 62 ms times 12/8.
    ASSERT_TRUE(Ed.TextToData(false));
    ASSERT_FALSE(Sounds[3].isEmpty());
    EXPECT_EQ(Sounds[3][0].len, 93u);

    ASSERT_TRUE(Ed.SaveMusic());
    EXPECT_EQ(Records[3].Eep_Note_Config, 0xC3);
    EXPECT_EQ(Records[3].Eep_Note_Array, Notes(QStringLiteral("D58")));
    // Saving writes only the record of the editor's own ESC; the others keep 0xFF.
    for (int n : {1, 2, 4, 8})
        EXPECT_EQ(Records[n].Eep_Note_Config, 0xFF) << n;
}

// 15/15 makes 0xFF, which means music off, so the boxes must not reach it while music is on. The
// box changed last keeps its 15 and the other one drops to 14.
TEST_F(MusicEditor, MusicOnNeverBecomesFifteenFifteenAndOffOnRestores)
{
    Ed.LoadInitMusic(Notes(QStringLiteral("D58")), 0x8F); // length 8, interval 15
    Ed.cbbLength->setCurrentIndex(15);
    EXPECT_EQ(Ed.Note_Len_Work(), 15);
    EXPECT_EQ(Ed.Note_Intv_Work(), 14);
    // The length has to leave 15 first, otherwise choosing interval 15 would push the length down
    // instead.
    Ed.cbbLength->setCurrentIndex(3);
    Ed.cbbInterval->setCurrentIndex(15);
    Ed.cbbLength->setCurrentIndex(15);
    EXPECT_EQ(Ed.GetEep_Note_Config_Work(), 0xFE);
    // Now the interval is changed last, so the length yields: 0xFE becomes 0xEF.
    Ed.cbbInterval->setCurrentIndex(15);
    EXPECT_EQ(Ed.GetEep_Note_Config_Work(), 0xEF);
    EXPECT_TRUE(Ed.IsMusicOn());

    // Off: 15/15 and the boxes locked; on again: the values from before.
    Ed.cbbInterval->setCurrentIndex(6);
    Ed.cbbLength->setCurrentIndex(4);
    Ed.cbxMusicOnOff->setChecked(false);
    EXPECT_EQ(Ed.GetEep_Note_Config_Work(), 0xFF);
    EXPECT_FALSE(Ed.cbbLength->isEnabled());
    EXPECT_FALSE(Ed.cbbInterval->isEnabled());
    Ed.cbxMusicOnOff->setChecked(true);
    EXPECT_EQ(Ed.GetEep_Note_Config_Work(), 0x46);
    EXPECT_TRUE(Ed.cbbLength->isEnabled());

    // Music loaded as off comes on with length 8 and interval 0.
    Ed.LoadInitMusic(Notes(QStringLiteral("D58")), 0xFF);
    EXPECT_FALSE(Ed.cbxMusicOnOff->isChecked());
    Ed.cbxMusicOnOff->setChecked(true);
    EXPECT_EQ(Ed.GetEep_Note_Config_Work(), 0x80);
}

TEST_F(MusicEditor, UndoGoesBackToTheStoredMusicAndDefaultSwitchesMusicOff)
{
    EXPECT_FALSE(Ed.MusicChanged());
    EXPECT_FALSE(Ed.actUndo->isEnabled());
    EXPECT_TRUE(Ed.actSetDefault->isEnabled());
    EXPECT_EQ(Text(), QStringLiteral("D5 1/8 A4 1/2"));

    SetText(QStringLiteral("G54"));
    EXPECT_TRUE(Ed.MusicChanged());
    EXPECT_TRUE(Ed.actUndo->isEnabled());
    // Undo has to bring back the configuration as well as the notes: this makes it 0x82, and the
    // stored value is 0x80.
    Ed.cbbInterval->setCurrentIndex(2);
    Ed.actUndo->trigger();
    EXPECT_EQ(Text(), QStringLiteral("D5 1/8 A4 1/2"));
    EXPECT_EQ(Ed.GetEep_Note_Config_Work(), 0x80);
    EXPECT_FALSE(Ed.MusicChanged());
    EXPECT_FALSE(Ed.actUndo->isEnabled());

    Ed.actSetDefault->trigger();
    EXPECT_EQ(Ed.GetEep_Note_Config_Work(), 0xFF);
    EXPECT_EQ(Ed.Eep_Note_Array_Work(), DefaultNoteArray);
    EXPECT_EQ(Text(), QString());
    EXPECT_FALSE(Ed.cbxMusicOnOff->isChecked());
    EXPECT_FALSE(Ed.actSetDefault->isEnabled());
    // The default differs from the stored music, so it can itself be undone.
    EXPECT_TRUE(Ed.actUndo->isEnabled());
    EXPECT_FALSE(Ed.actPlayMusic->isEnabled());
    EXPECT_FALSE(Ed.actAnalyzeScript->isEnabled());
}

TEST_F(MusicEditor, AnalyzeTellsEmptyScriptsAndSuccess)
{
    SetText(QStringLiteral("  \n "));
    // The flag only decides whether success is reported; an empty script gets its box and a false
    // result either way. Blanks and line breaks alone count as empty.
    for (bool showSuccess : {false, true})
        EXPECT_FALSE(Ed.AnalyzeScript(showSuccess));
    EXPECT_EQ(TestUi().MessageTexts(), QStringList({"No Script commands for ESC#3 found.", "No Script commands for ESC#3 found."}));
    TestUi().Clear();
    SetText(QStringLiteral("D58"));
    EXPECT_TRUE(Ed.AnalyzeScript(false));
    EXPECT_TRUE(TestUi().Calls().isEmpty());
    Ed.actAnalyzeScript->trigger();
    EXPECT_EQ(TestUi().MessageTexts(), QStringList({"All Script commands for ESC#3 seem to be valid."}));
}

TEST_F(MusicEditor, PlayRendersThisEscAloneAndNothingWhileMusicIsOff)
{
    const QString wav = MusicDir + QStringLiteral("MusicTest.wav");
    Ed.cbxMusicOnOff->setChecked(false);
    Ed.actPlayMusic->trigger();
    EXPECT_TRUE(Played.isEmpty());
    EXPECT_EQ(Stops, 0);
    EXPECT_FALSE(QFileInfo::exists(wav));

    Ed.cbxMusicOnOff->setChecked(true);
    // If this tone got in, its 5000 ms would make the file far longer than the size checked below.
    Sounds[5] = {{440, 5000}}; // another ESC's list stays out of this render
    Ed.actPlayMusic->trigger();
    EXPECT_EQ(Played, QStringList({wav}));
    // Play calls the stop callback once too, so the Stop action afterwards brings the count to 2.
    EXPECT_EQ(Stops, 1);
    // D5 1/8 (62 ms) and A4 1/2 (250 ms) at 44.1 kHz, 16 bits.
    EXPECT_EQ(QFileInfo(wav).size(), 48 + (62 * 44100 / 1000 + 250 * 44100 / 1000) * 2);

    Ed.actStopMusic->trigger();
    EXPECT_EQ(Stops, 2);
}

TEST_F(MusicEditor, SaveMusicRefusesAScriptThatDoesNotParse)
{
    // The first note is valid, yet nothing of the script may reach the record: saving is all or
    // nothing.
    SetText(QStringLiteral("D58 X4"));
    EXPECT_FALSE(Ed.SaveMusic());
    EXPECT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_EQ(Records[3].Eep_Note_Config, 0xFF);
    EXPECT_EQ(Records[3].Eep_Note_Array, DefaultNoteArray);
    // An empty script stores what the codec makes of it: no notes.
    SetText(QString());
    // Saving accepts an empty script although AnalyzeScript returns false for one, and the
    // configuration is stored with it.
    EXPECT_TRUE(Ed.SaveMusic());
    EXPECT_EQ(Records[3].Eep_Note_Array, DefaultNoteArray);
    EXPECT_EQ(Records[3].Eep_Note_Config, 0x80);
}

// Music put into the editor as a script (a file's section, music copied
// from another ESC) keeps a script that does not parse as it came, also
// through a redraw: redrawn from the notes before the fault, it would lose
// the fault and all after it, and Analyze would call the rest valid.
TEST_F(MusicEditor, AScriptThatDoesNotParseStaysWholeThroughSetAndRedraw)
{
    struct TCase {
        const char* Script;
        const char* Told;
    };
    // The index in the message counts from 1 in the script without blanks: in "D58 Q9 A41" the Q
    // is the fifth character, but the fourth once the blank is gone.
    const TCase cases[] = {
        {"E58X5G44", "Error in Music script!\n\"E58X5G44\"\nWrong Note \"X\" at index 4"},
        {"C54D54Z9E54F54G52", "Error in Music script!\n\"C54D54Z9E54F54G52\"\nWrong Note \"Z\" at index 7"},
        {"D58 Q9 A41", "Error in Music script!\n\"D58Q9A41\"\nWrong Note \"Q\" at index 4"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Script);
        const QString script = QString::fromUtf8(c.Script);
        Ed.SetMusicScript(script, 8, 0);
        EXPECT_EQ(Text(), script);
        // Flipping the style gives the redraw something to change, so a text rebuilt from the
        // notes would show.
        Ed.SetShowSpacesInMusicScript(!Ed.ShowSpacesInMusicScript());
        Ed.UpdateMusicText();
        EXPECT_EQ(Text(), script);
        // Length 8 and interval 0 are taken over even though the script fails.
        EXPECT_EQ(Ed.GetEep_Note_Config_Work(), 0x80);
        EXPECT_FALSE(Ed.actPlayMusic->isEnabled());
        TestUi().Clear();
        EXPECT_FALSE(Ed.AnalyzeScript(true));
        EXPECT_EQ(TestUi().MessageTexts(), QStringList{QString::fromUtf8(c.Told)});
    }
    // A script that parses is redrawn in the editor's style, as before.
    Ed.SetShowNumeratorInMusicScript(true);
    Ed.SetShowSpacesInMusicScript(true);
    Ed.SetMusicScript(QStringLiteral("E58G44"), 8, 0);
    EXPECT_EQ(Text(), QStringLiteral("E5 1/8 G4 1/4"));
    EXPECT_EQ(Ed.Eep_Note_Array_Work(), Notes(QStringLiteral("E58G44")));
}

// -- the section picker ---------------------------------------------------

TEST(MusicSelect, PreselectsByCountAndHandsBackOneNamePerEsc)
{
    TESCBool all{};
    all.fill(true);
    {
        SCOPED_TRACE("one section: only the active tab's ESC");
        QStringList list{"MUSIC#2"};
        // The click has to be queued first, because ShowMusicSelect does not return until the
        // dialog closes.
        OnNextModal([](QWidget* dlg) { ClickButton(dlg, QStringLiteral("OK")); });
        ASSERT_TRUE(ShowMusicSelect(&list, 4, all));
        EXPECT_EQ(list, QStringList({"", "", "", "MUSIC#2", "", "", "", ""}));
    }
    {
        SCOPED_TRACE("ten sections: 1..8 for ESCs 1..8; hidden rows give none");
        QStringList list;
        for (int i = 1; i <= 10; ++i)
            list << QStringLiteral("S%1").arg(i);
        TESCBool some = all;
        // These flags are indexed by ESC number, so ESCs 2 and 7 lose their rows and their names
        // come back empty.
        some[2] = some[7] = false;
        OnNextModal([](QWidget* dlg) {
            auto* box = dlg->findChild<QComboBox*>(QStringLiteral("ComboBox3"));
            ASSERT_TRUE(box);
            EXPECT_TRUE(dlg->findChild<QWidget*>(QStringLiteral("Panel3"))->isVisible());
            EXPECT_FALSE(dlg->findChild<QWidget*>(QStringLiteral("Panel2"))->isVisible());
            // Entries count from 0, so 9 picks S10 and replaces the S3 preselected for ESC 3.
            box->setCurrentIndex(9);
            ClickButton(dlg, QStringLiteral("OK"));
        });
        ASSERT_TRUE(ShowMusicSelect(&list, 1, some));
        EXPECT_EQ(list, QStringList({"S1", "", "S10", "S4", "S5", "S6", "", "S8"}));
    }
    {
        SCOPED_TRACE("cancel");
        QStringList list{"A", "B"};
        OnNextModal([](QWidget* dlg) { ClickButton(dlg, QStringLiteral("Cancel")); });
        EXPECT_FALSE(ShowMusicSelect(&list, 1, all));
        // Cancel leaves the caller's list as it was, still two names and not stretched to eight.
        EXPECT_EQ(list, QStringList({"A", "B"}));
    }
}

} // namespace
