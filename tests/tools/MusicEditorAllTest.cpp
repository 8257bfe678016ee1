// The music editor dialog for all ESCs: which tabs it shows, propagation,
// Apply, playback and the rendered mix, and the music script files.

#include "FrameMusicEditorAll.h"
#include "MusicPlayer.h"
#include "MusicTestSupport.h"
#include "PeerProcess.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "TorvanSConst.h"
#include "UiService.h"
#include "core/DialogTestDriver.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtEndian>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

using MusicTest::Notes;
using MusicTest::ReadTorvan;

// A file that cannot be opened gives an empty array, the same as an empty file, so tests that care
// about existence ask QFileInfo.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the file held; a short write counts as failure.
bool WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Records what the dialog asks of the player.
struct TPlayerLog {
    QStringList Played;
    int Stops = 0;
};

// Stands in for real playback, so the tests need no audio device. It keeps a reference to the log,
// which therefore has to outlive the players the dialog makes.
class TRecordingPlayer : public TMusicPlayer {
public:
    explicit TRecordingPlayer(TPlayerLog& log) : FLog(log) {}
    bool Play(const QString& fileName, QString&) override
    {
        FLog.Played << fileName;
        // Reports success, so that the dialog goes on as if the file were playing.
        return true;
    }
    void Stop() override { ++FLog.Stops; }

private:
    TPlayerLog& FLog;
};

class MusicEditorAll : public ::testing::Test {
protected:
    // The factory is global, and a test may have set one that captures a local log; an empty one
    // is put back before the next test.
    void TearDown() override { SetMusicPlayerFactory({}); }

    // ESCs found and read: slot n with the given layout revision (0 = found,
    // not read) and music.
    void Found(int n, uint8_t layoutRev = 46, const QString& script = QStringLiteral("D58 A42"), uint8_t config = 0x80)
    {
        Escs[n].TargetFound = true;
        // Revision 0 leaves a default-constructed settings object, which is how an ESC that was
        // found but never read looks to the dialog.
        Stored[n] = layoutRev ? ReadTorvan(layoutRev, script, config) : TTorvan();
    }
    // The dialog works on pointers to the fixture's members, so it must be gone before they are.
    // Boxes are cleared after Init, so the tests see only what their own actions raise.
    std::unique_ptr<TfraMusicEditorAll> Open(bool perEsc)
    {
        auto f = std::make_unique<TfraMusicEditorAll>();
        EXPECT_TRUE(f->Init(&Escs, &Work, &Stored, &Music, 1, perEsc, &Numerator, &Spaces, &Octave));
        TestUi().Clear();
        return f;
    }
    // Collects the numbers of the shown tabs, counting ESCs from 1 to 8.
    static QList<int> Shown(const TfraMusicEditorAll& f)
    {
        QList<int> shown;
        for (int n = 1; n <= 8; ++n)
            if (f.TabShown(n))
                shown << n;
        return shown;
    }
    static QString Text(const TfraMusicEditorAll& f, int n) { return f.Editor(n)->memMusicNotes->toPlainText(); }
    static void SetText(TfraMusicEditorAll& f, int n, const QString& s) { f.Editor(n)->memMusicNotes->setPlainText(s); }

    TTestFolders Folders;
    TESCArray Escs;
    TTorvan Work;
    TTorvanArray Stored;
    TTorvanMusicAr Music;
    bool Numerator = false;
    bool Spaces = false;
    bool Octave = false;
};

TEST_F(MusicEditorAll, TabsFollowTheModeTheSelectionAndWhatTheEscsHold)
{
    {
        SCOPED_TRACE("nothing found, nothing read: every tab; single mode loads only the first selected");
        // Both 3 and 6 are selected, but only the first of them receives the working music; the
        // page that opens is still ESC 1's.
        Escs[3].Selected = Escs[6].Selected = true;
        Work = ReadTorvan(46, QStringLiteral("G54"), 0x80);
        auto f = Open(false);
        EXPECT_EQ(Shown(*f), QList<int>({1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(Text(*f, 3), QStringLiteral("G54"));
        for (int n : {1, 2, 4, 6})
            EXPECT_EQ(Text(*f, n), QString()) << n;
        EXPECT_EQ(f->ActiveEditor(), f->Editor(1));
    }
    Escs = TESCArray();
    Found(1, 46, QStringLiteral("D58"));
    Found(2, 46, QStringLiteral("E58"));
    Found(3, 46, QStringLiteral("F58"));
    Found(4, 40); // a firmware without music
    // ESC 4 was read without trouble and merely lacks the note array. That sets it apart from ESC
    // 5, which was not read at all.
    ASSERT_EQ(Stored[4].GetReadSettingResult(), _SetupReadSuccess);
    ASSERT_FALSE(Stored[4].IsParameterValid(Eep_Note_Array_ID));
    Found(5, 0);  // found, never read: its settings object has no music
    // ESC 1 is found and holds music but is left unselected, so a tab for it would show that the
    // selection was ignored.
    for (int n : {2, 3, 4, 5})
        Escs[n].Selected = true;
    Work = ReadTorvan(46, QStringLiteral("G54"), 0x80);
    {
        SCOPED_TRACE("single mode: the first selected ESC, with the working settings' music");
        auto f = Open(false);
        EXPECT_EQ(Shown(*f), QList<int>({2}));
        EXPECT_EQ(Text(*f, 2), QStringLiteral("G54"));
        EXPECT_EQ(f->ActiveEditor(), f->Editor(2));
        EXPECT_EQ(f->actPropagateMusicToAllESC->text(),
                  QStringLiteral("Propagate Music of Editor for \"ESC#2\" to all other ESC Editors"));
    }
    {
        SCOPED_TRACE("per-ESC mode: selected ESCs that can hold music, each with its own");
        auto f = Open(true);
        // ESC 4 drops out because its settings have no note array; ESC 5 stays with an empty
        // editor, as nothing read from it says that it cannot hold music.
        EXPECT_EQ(Shown(*f), QList<int>({2, 3, 5}));
        EXPECT_EQ(Text(*f, 5), QString());
        EXPECT_EQ(Text(*f, 2), QStringLiteral("E58"));
        EXPECT_EQ(Text(*f, 3), QStringLiteral("F58"));
        EXPECT_EQ(f->ActiveEditor(), f->Editor(2));
    }
    {
        SCOPED_TRACE("none selected: ESC 1 counts as the first selected");
        for (int n = 1; n <= 8; ++n)
            Escs[n].Selected = false;
        auto f = Open(true);
        EXPECT_EQ(Shown(*f), QList<int>({1}));
        EXPECT_EQ(Text(*f, 1), QStringLiteral("D58"));
    }
    {
        SCOPED_TRACE("an ESC found but not read is known: no longer every tab");
        Escs = TESCArray();
        Stored = TTorvanArray();
        Found(5, 0);
        Escs[5].Selected = true;
        auto f = Open(true);
        EXPECT_EQ(Shown(*f), QList<int>({5}));
    }
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

TEST_F(MusicEditorAll, MusicPropagatesOnlyFromAScriptThatAnalysesAndLengthOrIntervalAlways)
{
    for (int n : {1, 2, 3}) {
        Found(n, 46, QStringLiteral("D58"));
        Escs[n].Selected = true;
    }
    auto f = Open(true);
    // Tab indexes count from 0, so index 1 is ESC 2, the source for the propagation below.
    f->pcgMusicEditors->setCurrentIndex(1);
    ASSERT_EQ(f->ActiveEditor(), f->Editor(2));

    // One script has a wrong note, the other is blank. Each must give a single box and leave the
    // other editors alone.
    for (const char* bad : {"D58 X5", " "}) {
        SCOPED_TRACE(bad);
        TestUi().Clear();
        SetText(*f, 2, QString::fromUtf8(bad));
        f->actPropagateMusicToAllESC->trigger();
        EXPECT_EQ(TestUi().MessageTexts().size(), 1);
        EXPECT_EQ(Text(*f, 1), QStringLiteral("D58"));
        EXPECT_EQ(Text(*f, 3), QStringLiteral("D58"));
    }
    // Length and interval go over without looking at the script.
    f->Editor(2)->cbbLength->setCurrentIndex(4);
    f->Editor(2)->cbbInterval->setCurrentIndex(9);
    f->Editor(3)->cbbInterval->setCurrentIndex(2);
    TestUi().Clear();
    f->actPropagateGenLengthToAllESC->trigger();
    EXPECT_EQ(f->Editor(1)->GetEep_Note_Config_Work(), 0x40);
    EXPECT_EQ(f->Editor(3)->GetEep_Note_Config_Work(), 0x42);
    f->actPropagateGenIntervalToAllESC->trigger();
    EXPECT_EQ(f->Editor(1)->GetEep_Note_Config_Work(), 0x49);
    EXPECT_EQ(f->Editor(3)->GetEep_Note_Config_Work(), 0x49);
    EXPECT_EQ(Text(*f, 3), QStringLiteral("D58"));
    EXPECT_TRUE(TestUi().Calls().isEmpty());

    SetText(*f, 2, QStringLiteral("G4 1/4 P8"));
    // Music takes length and interval with it: length 10 is 0xA and the interval is still 9 from
    // above, hence 0xA9 in the other editors.
    f->Editor(2)->cbbLength->setCurrentIndex(10);
    f->actPropagateMusicToAllESC->trigger();
    EXPECT_TRUE(TestUi().Calls().isEmpty());
    for (int n : {1, 3}) {
        EXPECT_EQ(Text(*f, n), QStringLiteral("G44P8")) << n; // redrawn with the dialog's options
        EXPECT_EQ(f->Editor(n)->Eep_Note_Array_Work(), Notes(QStringLiteral("G44P8")));
        EXPECT_EQ(f->Editor(n)->GetEep_Note_Config_Work(), 0xA9);
    }
}

// A wrong script in one editor makes the result false but does not end the round: the remaining
// shown tabs are still analysed, in order, and the tab that was open comes back.
TEST_F(MusicEditorAll, AnalyzeAllVisitsEveryShownTabAndComesBack)
{
    for (int n : {1, 2, 4}) {
        Found(n, 46, QStringLiteral("D58"));
        Escs[n].Selected = true;
    }
    auto f = Open(true);
    SetText(*f, 1, QStringLiteral("Q5"));
    // Index 3 is ESC 4 although ESC 3 has no tab on show, so hidden tabs keep their index.
    f->pcgMusicEditors->setCurrentIndex(3);
    EXPECT_FALSE(f->actAnalyzeScriptExecute());
    const QStringList texts = TestUi().MessageTexts();
    // Fatal, because the entries are indexed below.
    ASSERT_EQ(texts.size(), 3);
    EXPECT_TRUE(texts[0].contains("Wrong Note"));
    EXPECT_EQ(texts[1], QStringLiteral("All Script commands for ESC#2 seem to be valid."));
    EXPECT_EQ(texts[2], QStringLiteral("All Script commands for ESC#4 seem to be valid."));
    EXPECT_EQ(f->ActiveEditor(), f->Editor(4));
}

TEST_F(MusicEditorAll, ApplyClosesWithOkOnlyWhenSomethingChangedAndEverySaveWorked)
{
    for (int n : {1, 2, 3}) {
        Found(n, 46, QStringLiteral("D58"));
        Escs[n].Selected = true;
    }
    // Found but not selected, so it has no tab; its record must stay as it is when the others are
    // applied.
    Found(4, 46, QStringLiteral("D58"));
    {
        SCOPED_TRACE("no change: 3, nothing written");
        auto f = Open(true);
        f->btnApplyMusic->click();
        EXPECT_EQ(f->ModalResult(), mrAbort);
        // 0xFF is the value of a record that nothing has written yet.
        for (int n = 1; n <= 8; ++n)
            EXPECT_EQ(Music[n].Eep_Note_Config, 0xFF) << n;
    }
    {
        SCOPED_TRACE("changed: 1, every shown ESC's record written, the hidden one untouched");
        auto f = Open(true);
        SetText(*f, 2, QStringLiteral("E58"));
        f->btnApplyMusic->click();
        EXPECT_EQ(f->ModalResult(), mrOk);
        EXPECT_EQ(Music[1].Eep_Note_Array, Notes(QStringLiteral("D58")));
        EXPECT_EQ(Music[2].Eep_Note_Array, Notes(QStringLiteral("E58")));
        // ESC 3's script was not touched, yet its record is written, since one change makes Apply
        // save all the shown editors.
        EXPECT_EQ(Music[3].Eep_Note_Config, 0x80);
        EXPECT_EQ(Music[4].Eep_Note_Config, 0xFF);
    }
    {
        SCOPED_TRACE("Cancel: 2");
        auto f = Open(true);
        f->btnAbort->click();
        EXPECT_EQ(f->ModalResult(), mrCancel);
    }
    {
        SCOPED_TRACE("a failing save: 0, the dialog stays open; fixed, Apply closes it");
        // The block before wrote records, and the checks below rely on unwritten ones to tell how
        // far Apply came.
        Music = TTorvanMusicAr();
        bool stayedOpen = false;
        // Has to be set up before the dialog is shown, because ShowMusicEditorAll does not return
        // until the dialog closes; the callback runs inside that call.
        OnNextModal([&](QWidget* dlg) {
            auto* f = dlg->findChild<TfraMusicEditorAll*>();
            ASSERT_TRUE(f);
            SetText(*f, 1, QStringLiteral("E58"));
            // "E5" has a note and an octave but no length. Apply goes through the ESCs in order,
            // so ESC 1 is saved, ESC 2 fails and ESC 3 is not reached.
            SetText(*f, 2, QStringLiteral("E5"));
            f->btnApplyMusic->click();
            EXPECT_EQ(f->ModalResult(), mrNone);
            stayedOpen = dlg->isVisible();
            EXPECT_EQ(TestUi().MessageTexts().size(), 1);
            EXPECT_EQ(Music[1].Eep_Note_Array, Notes(QStringLiteral("E58"))); // saved before the failure
            EXPECT_EQ(Music[3].Eep_Note_Config, 0xFF);
            // With the length added the second Apply goes through, and ESC 3 gets its record as
            // well.
            SetText(*f, 2, QStringLiteral("E54"));
            f->btnApplyMusic->click();
        });
        EXPECT_TRUE(ShowMusicEditorAll(&Escs, &Work, &Stored, &Music, 1, true, &Numerator, &Spaces, &Octave));
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(Music[2].Eep_Note_Array, Notes(QStringLiteral("E54")));
        EXPECT_EQ(Music[3].Eep_Note_Array, Notes(QStringLiteral("D58")));
    }
}

// A script of length numerators only ("1/" is dropped before parsing) holds
// no notes: Analyze and Apply say so, and Apply writes nothing.
TEST_F(MusicEditorAll, AScriptWithoutNotesOnceCleanedIsToldOnAnalyzeAndApply)
{
    Found(1, 46, QStringLiteral("D58"));
    Escs[1].Selected = true;
    const QString told = QStringLiteral("No Script commands for ESC#1 found.");
    for (const char* script : {"1/", " 1/ 1/\n1/ "}) {
        SCOPED_TRACE(script);
        // Fresh records for each script, so the checks at the end of the loop show that this Apply
        // wrote nothing.
        Music = TTorvanMusicAr();
        auto f = Open(true);
        SetText(*f, 1, QString::fromLatin1(script));
        // The text is not empty, so the button stays available; that nothing is left after
        // cleaning comes out only on analysis.
        EXPECT_TRUE(f->Editor(1)->actAnalyzeScript->isEnabled());
        // Three ways lead to the same single box: the editor's own button, the analysis of all
        // tabs, and Apply. The boxes are cleared in between so that each is counted alone.
        f->Editor(1)->btnAnalyzeScript->click();
        EXPECT_EQ(TestUi().MessageTexts(), QStringList{told});
        TestUi().Clear();
        EXPECT_FALSE(f->actAnalyzeScriptExecute());
        EXPECT_EQ(TestUi().MessageTexts(), QStringList{told});
        TestUi().Clear();
        f->btnApplyMusic->click();
        EXPECT_EQ(f->ModalResult(), mrNone);
        EXPECT_EQ(TestUi().MessageTexts(), QStringList{told});
        EXPECT_EQ(Music[1].Eep_Note_Config, 0xFF);
        EXPECT_EQ(Music[1].Eep_Note_Array, DefaultNoteArray);
    }
}

// The three display and playback options are written through to the caller's variables at once,
// not on closing. The second half pairs each start of playback with one event that must stop it
// exactly once.
TEST_F(MusicEditorAll, OptionsGoBackToTheCallerAndPlaybackStopsOnEveryOccasion)
{
    // Declared before the dialog, so it is destroyed after it and the players can still write to
    // it.
    TPlayerLog log;
    SetMusicPlayerFactory([&] { return std::make_unique<TRecordingPlayer>(log); });
    for (int n : {1, 2}) {
        Found(n, 46, QStringLiteral("D58 A42"));
        Escs[n].Selected = true;
    }
    Spaces = true;
    auto f = Open(true);
    // The stored notes are redrawn with the options: spaces alone give "D5 8 A4 2", the numerator
    // turns 8 into 1/8, and without spaces the parts run together as "D51/8A41/2".
    EXPECT_EQ(Text(*f, 1), QStringLiteral("D5 8 A4 2"));
    f->cbxShowNumerator->setChecked(true);
    EXPECT_TRUE(Numerator);
    EXPECT_EQ(Text(*f, 2), QStringLiteral("D5 1/8 A4 1/2"));
    f->cbxShowSpaces->setChecked(false);
    EXPECT_FALSE(Spaces);
    EXPECT_EQ(Text(*f, 1), QStringLiteral("D51/8A41/2"));

    const QString wav = MusicDir + QStringLiteral("MusicTest.wav");
    // The number of stops expected so far. Each start is followed by one stop, so before a new
    // start the log holds as many files as stops, and after it one more.
    int stops = 0;
    auto play = [&] {
        f->actPlayMusic->trigger();
        ASSERT_EQ(log.Played.size(), stops + 1);
        EXPECT_EQ(log.Played.last(), wav);
    };
    play();
    f->cbxPlaybackMinusOneOctave->setChecked(true);
    EXPECT_TRUE(Octave);
    EXPECT_TRUE(f->Editor(2)->PlaybackMinusOneOctave());
    EXPECT_EQ(log.Stops, ++stops);
    play();
    f->pcgMusicEditors->setCurrentIndex(1);
    EXPECT_EQ(log.Stops, ++stops);
    play();
    f->actStopMusic->trigger();
    EXPECT_EQ(log.Stops, ++stops);
    play();
    f->Editor(2)->actPlayMusic->trigger(); // one ESC's play replaces the mix
    EXPECT_EQ(log.Stops, ++stops);
    // ESC 2's own play was the fifth file in the log and ended the mix with the fourth stop. Its
    // own stop is the fifth, so the next mix is file six and the pairing still holds.
    ++stops;
    f->Editor(2)->actStopMusic->trigger();
    EXPECT_EQ(log.Stops, stops);
    play();
    f->btnAbort->click();
    EXPECT_EQ(log.Stops, ++stops);
    EXPECT_EQ(f->ModalResult(), mrCancel);
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

// Uses the real player, so it is of use only on a machine without sound output and is skipped
// elsewhere.
TEST_F(MusicEditorAll, PlayWithoutAnAudioDeviceSaysSoAndNothingElseFails)
{
    if (AudioOutputAvailable())
        GTEST_SKIP() << "this machine has an audio output";
    Found(1, 46, QStringLiteral("D58"));
    Escs[1].Selected = true;
    auto f = Open(true);
    f->actPlayMusic->trigger();
    EXPECT_EQ(TestUi().MessageTexts(), QStringList({"No audio output is available."}));
    // The mix is rendered to the file before the player is asked, so the file exists although
    // nothing was heard.
    EXPECT_TRUE(QFileInfo::exists(MusicDir + QStringLiteral("MusicTest.wav")));
    // Stopping when nothing plays must do no harm, and Apply must still work afterwards.
    f->actStopMusic->trigger();
    SetText(*f, 1, QStringLiteral("E58"));
    f->btnApplyMusic->click();
    EXPECT_EQ(f->ModalResult(), mrOk);
}

// The rendered mix, read back by Python's wave module.
struct TWavInfo {
    int Rate = 0, Channels = 0, Bits = 0, Frames = 0;
    double Freq = 0;
};

// An independent reader checks the header and the pitch, so a mistake in the writer cannot hide
// behind the same mistake in the reading. It needs python3, and the script must print five fields:
// rate, channels, bits, frames and frequency.
TWavInfo WavInfo(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("python3"), {FixturePath(QStringLiteral("music/wavinfo.py")), path});
    EXPECT_TRUE(p.waitForFinished(60000));
    const QStringList f = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_EQ(f.size(), 5) << p.readAllStandardError().toStdString();
    TWavInfo i;
    // With any other number of fields the result stays all zero and the caller's checks fail,
    // instead of an index running past the list.
    if (f.size() == 5)
        i = {f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toDouble()};
    return i;
}

// The largest sample magnitude in [from, to) of the data chunk.
int Peak(const QByteArray& wav, int from, int to)
{
    int peak = 0;
    // The arguments are sample indexes, not bytes: samples are read from byte 48 on, two bytes
    // each, so sample 22050 is at 48 + 44100 = 44148. The end must not lie past the last sample.
    // Widening to int first keeps the magnitude of -32768 in range.
    for (int i = from; i < to; ++i)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(wav.constData() + 48 + 2 * i))));
    return peak;
}

TEST_F(MusicEditorAll, TheRenderedMixHoldsEveryEscWhoseMusicIsOn)
{
    // ESC n plays n whole notes of A5 (880 Hz); ESC 3's music is off.
    for (int n : {1, 2, 3}) {
        // 0xFF switches ESC 3's music off, while 0x80 leaves it on for the other two.
        Found(n, 46, QStringLiteral("A51").repeated(n), n == 3 ? 0xFF : 0x80);
        Escs[n].Selected = true;
    }
    auto f = Open(true);
    // The script is typed in again, so that ESC 3 has three valid notes to play. If its switch
    // were ignored, the mix would be 66150 frames long instead of 44100.
    SetText(*f, 3, QStringLiteral("A51A51A51"));
    ASSERT_FALSE(f->Editor(3)->IsMusicOn());
    const QString wav = QDir(Folders.DocumentsDir()).filePath(QStringLiteral("mix.wav"));

    ASSERT_TRUE(f->RenderAllMusic(wav));
    TWavInfo i = WavInfo(wav);
    EXPECT_EQ(i.Rate, 44100);
    EXPECT_EQ(i.Channels, 1);
    EXPECT_EQ(i.Bits, 16);
    EXPECT_EQ(i.Frames, 44100); // the longest ESC that is on: two notes of 500 ms
    EXPECT_NEAR(i.Freq, 880, 5);
    // Two ESCs share the level: both play in the first half, ESC 2 alone after.
    QByteArray data = ReadAll(wav);
    // 22050 samples are half a second at 44100 Hz, one whole note here. Equal tones add up, so two
    // voices peak twice as high as one.
    EXPECT_NEAR(double(Peak(data, 0, 22050)) / Peak(data, 22050, 44100), 2.0, 0.05);

    // With ESC 3 on, the mix grows to three notes, 3 * 22050 = 66150 frames. One octave down
    // halves 880 Hz to 440. Three voices sound in the first note and one in the last, hence the
    // ratio of 3.
    f->Editor(3)->cbxMusicOnOff->setChecked(true);
    f->cbxPlaybackMinusOneOctave->setChecked(true);
    ASSERT_TRUE(f->RenderAllMusic(wav));
    i = WavInfo(wav);
    EXPECT_EQ(i.Frames, 66150);
    EXPECT_NEAR(i.Freq, 440, 3);
    data = ReadAll(wav);
    EXPECT_NEAR(double(Peak(data, 0, 22050)) / Peak(data, 44100, 66150), 3.0, 0.08);

    // A script that does not parse stops the render, without a box.
    SetText(*f, 2, QStringLiteral("A5"));
    EXPECT_FALSE(f->RenderAllMusic(wav));
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

// -- music script files ----------------------------------------------------

// What the user sees of an editor and what Apply would store from it.
struct TEditorLook {
    QString Script;
    int Length = 0, Interval = 0;
    bool MusicOn = false;
    TMusicNoteArray Notes{};
};

// Takes both what is displayed and the notes as they would be stored, so a load that changed just
// one of the two is noticed.
TEditorLook Look(const TfraMusicEditor& ed)
{
    return {ed.memMusicNotes->toPlainText(), ed.cbbLength->currentIndex(), ed.cbbInterval->currentIndex(),
            ed.cbxMusicOnOff->isChecked(), ed.Eep_Note_Array_Work()};
}

// Compares field by field, so that a failure names the part that changed.
void ExpectLooksEqual(const TEditorLook& was, const TEditorLook& is)
{
    EXPECT_EQ(is.Script, was.Script);
    EXPECT_EQ(is.Length, was.Length);
    EXPECT_EQ(is.Interval, was.Interval);
    EXPECT_EQ(is.MusicOn, was.MusicOn);
    EXPECT_EQ(is.Notes, was.Notes);
}

// Opens the dialog with nothing found and exchanges music with files in MusicDir. The tests name a
// file in the drop-down box and then use the dialog's actions or its Load button.
class MusicFiles : public MusicEditorAll {
protected:
    void SetUp() override
    {
        // Nothing found: all eight tabs, empty, music on.
        for (int n = 1; n <= 8; ++n)
            Stored[n].Set_Eep_Note_Config(0x80);
        F = Open(true);
    }
    // Sets the name directly, without key presses; the actions must follow it all the same.
    void Name(const QString& name) { F->cbbLoadSaveMusic->setEditText(name); }
    // As the user does it: the name typed into the drop-down, then Load.
    void TypeAndLoad(const QString& name)
    {
        QLineEdit* edit = F->cbbLoadSaveMusic->lineEdit();
        // Emptied first, since typing would otherwise add to a name left from before.
        edit->clear();
        // Key presses go through the drop-down's completion as a user's typing does, which setting
        // the text would skip.
        QTest::keyClicks(edit, name);
        ASSERT_TRUE(F->sbtnLoadMusic->isEnabled());
        F->sbtnLoadMusic->click();
    }
    // A fresh dialog whose editors are as a user leaves them: a script typed
    // with interval 3, music on; a script with music off; one still being
    // written. What each editor looks like then.
    std::array<TEditorLook, 9> EditorsInUse()
    {
        // A new dialog for each call, so nothing from an earlier load shows up in the looks.
        F = Open(true);
        SetText(*F, 1, QStringLiteral("G4 1/4 P8"));
        F->Editor(1)->cbbInterval->setCurrentIndex(3);
        SetText(*F, 2, QStringLiteral("A#51"));
        F->Editor(2)->cbxMusicOnOff->setChecked(false);
        // A note without its length, as it stands in the middle of typing; a failed load must keep
        // even such a script.
        SetText(*F, 3, QStringLiteral("D5"));
        // Nine entries, so that the index is the ESC number; entry 0 is not used.
        std::array<TEditorLook, 9> looks;
        for (int n = 1; n <= 8; ++n)
            looks[size_t(n)] = Look(*F->Editor(n));
        // Make sure that the editors differ in their switch; with all of them alike, a load that
        // reset the switches could go unnoticed.
        EXPECT_TRUE(looks[1].MusicOn);
        EXPECT_FALSE(looks[2].MusicOn);
        return looks;
    }
    void ExpectEditorsAre(const std::array<TEditorLook, 9>& looks) const
    {
        for (int n = 1; n <= 8; ++n) {
            SCOPED_TRACE(n);
            ExpectLooksEqual(looks[size_t(n)], Look(*F->Editor(n)));
        }
    }
    // Loads the file through the name box and the Load button, picking the
    // preselected sections; the boxes it showed.
    QStringList LoadPicked(const QString& name)
    {
        TestUi().Clear();
        // Set up before the click, because loading waits in the picker until someone closes it.
        OnNextModal([](QWidget* dlg) { ClickButton(dlg, QStringLiteral("OK")); });
        TypeAndLoad(name);
        return TestUi().MessageTexts();
    }
    QStringList Listed() const
    {
        QStringList l;
        for (int i = 0; i < F->cbbLoadSaveMusic->count(); ++i)
            l << F->cbbLoadSaveMusic->itemText(i);
        return l;
    }
    // A member of the derived fixture, so it is destroyed before the arrays of the base that it
    // points to.
    std::unique_ptr<TfraMusicEditorAll> F;
};

TEST_F(MusicFiles, SaveLoadAndDeleteRoundTrip)
{
    const QString path = MusicDir + QStringLiteral("tune.txt");
    // An older file with sections for ESC 1 and 7. Saving must ask first and then replace it
    // whole: neither section may be left in the result.
    ASSERT_TRUE(WriteAll(path, "[MUSIC#1]\nNOTES=D58\n\n[MUSIC#7]\nNOTES=E58\n"));
    SetText(*F, 2, QStringLiteral("G4 1/4 P8"));
    F->Editor(2)->cbbInterval->setCurrentIndex(3);
    SetText(*F, 5, QStringLiteral("A#51"));
    F->Editor(5)->cbbLength->setCurrentIndex(12);
    SetText(*F, 6, QStringLiteral("X5"));
    // Given with its extension, the name must lead to tune.txt and not to a second ".txt" behind
    // it.
    Name(QStringLiteral("tune.txt"));
    EXPECT_TRUE(F->actLoadMusic->isEnabled());
    EXPECT_EQ(F->actSaveMusic->toolTip(), QStringLiteral("Analyze Music Script in the editor and overwrite file \"%1\".").arg(path));

    // Answers have to be queued before the action that asks. The question's default button is No,
    // so overwriting takes a deliberate Yes.
    TestUi().QueueAnswer(mrYes);
    F->actSaveMusic->trigger();
    const QStringList texts = TestUi().MessageTexts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0], QStringLiteral("Music script %1 already exists!\nProceed and overwrite the file?").arg(path));
    EXPECT_EQ(TestUi().Calls()[0].DefaultButton, mbNo);
    EXPECT_TRUE(texts[1].contains("Wrong Note \"X\"")); // ESC 6 is not saved
    EXPECT_EQ(texts[2], QStringLiteral("Music Script saved to\n\n\"%1\"\n\nsuccessfully.").arg(path));
    // Compared byte for byte: the script is cleaned of spaces and numerators, length 8 comes from
    // the initial 0x80, and neither the empty editors nor the faulty ESC 6 get a section.
    EXPECT_EQ(ReadAll(path), QByteArray("[MUSIC#2]\nNOTES=G44P8\nNOTE_LENGTH=8\nNOTE_INTERVAL=3\n\n"
                                        "[MUSIC#5]\nNOTES=A#51\nNOTE_LENGTH=12\nNOTE_INTERVAL=0\n"));

    // Listed without the extension; the name without it loads the same file.
    F->cbbLoadSaveMusicPopup();
    EXPECT_EQ(Listed(), QStringList({"tune"}));
    // Emptied, so that what is found afterwards can only come from the file.
    for (int n = 1; n <= 8; ++n)
        SetText(*F, n, QString());
    Name(QStringLiteral("tune"));
    TestUi().Clear();
    OnNextModal([](QWidget* dlg) { ClickButton(dlg, QStringLiteral("OK")); });
    F->actLoadMusic->trigger();
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList({QStringLiteral("Music Script\n\n\"%1\"\n\nloaded successfully for ESC# 1, 2.").arg(path)}));
    // Sections fill the editors in file order, not by the number in their name: MUSIC#2 lands in
    // ESC 1 and MUSIC#5 in ESC 2. Length 8 with interval 3 gives 0x83, length 12 with interval 0
    // gives 0xC0.
    EXPECT_EQ(Text(*F, 1), QStringLiteral("G44P8"));
    EXPECT_EQ(F->Editor(1)->GetEep_Note_Config_Work(), 0x83);
    EXPECT_EQ(F->Editor(2)->Eep_Note_Array_Work(), Notes(QStringLiteral("A#51")));
    EXPECT_EQ(F->Editor(2)->GetEep_Note_Config_Work(), 0xC0);

    // Out-of-range values load as 15; a section without them with music off.
    ASSERT_TRUE(WriteAll(path, "[A]\nNOTES=D58\nNOTE_LENGTH=20\nNOTE_INTERVAL=300\n\n[B]\nNOTES=E58\n"));
    TestUi().Clear();
    OnNextModal([](QWidget* dlg) { ClickButton(dlg, QStringLiteral("OK")); });
    F->actLoadMusic->trigger();
    // 20 and 300 both become 15, so the byte is 0xFF, which also means music off. Section B has
    // neither value and ends the same way. The notes are loaded regardless, and the section names
    // do not have to be MUSIC#n.
    EXPECT_EQ(F->Editor(1)->GetEep_Note_Config_Work(), 0xFF);
    EXPECT_EQ(F->Editor(2)->GetEep_Note_Config_Work(), 0xFF);
    EXPECT_FALSE(F->Editor(2)->IsMusicOn());
    EXPECT_EQ(F->Editor(2)->Eep_Note_Array_Work(), Notes(QStringLiteral("E58")));

    TestUi().Clear();
    TestUi().QueueAnswer(mrYes);
    F->actDeleteMusic->trigger();
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList({QStringLiteral("Delete Music Script \"%1\"?").arg(path),
                           QStringLiteral("Music Script\n\n\"%1\"\n\ndeleted successfully.").arg(path)}));
    EXPECT_FALSE(QFileInfo::exists(path));
    // The list is refreshed by the deletion itself, and Load and Delete go off because the name no
    // longer has a file.
    EXPECT_EQ(Listed(), QStringList());
    EXPECT_FALSE(F->actDeleteMusic->isEnabled());
    EXPECT_FALSE(F->actLoadMusic->isEnabled());
}

// A load is all or nothing: when one picked section fails, every editor
// keeps its script, length, interval and switch, also those whose section
// was good; "load failed" means nothing changed.
TEST_F(MusicFiles, AFailedLoadLeavesEveryEditorAsItWas)
{
    struct TCase {
        const char* Name;
        QByteArray File;
        const char* FirstBox; // the box before "load failed", if any
    };
    // The third and fourth cases put a good section first, which would be in its editor already if
    // sections were applied one by one. The last has no NOTES entry at all, so there is no script
    // to complain about and just the final box appears.
    const TCase cases[] = {
        {"no note at all", "[MUSIC#1]\nNOTES=hello world !!\nNOTE_LENGTH=99\nNOTE_INTERVAL=-4\n",
         "Error in Music script!\n\"helloworld!!\"\nWrong Note \"h\" at index 1"},
        {"no script commands", "[MUSIC#1]\nNOTES=1/ 1/\nNOTE_LENGTH=8\nNOTE_INTERVAL=0\n",
         "No Script commands for ESC#1 found."},
        {"ESC 1 good, ESC 2 no note", "[MUSIC#1]\nNOTES=E58\nNOTE_LENGTH=8\nNOTE_INTERVAL=0\n\n[MUSIC#2]\nNOTES=Q5\n",
         "Error in Music script!\n\"Q5\"\nWrong Note \"Q\" at index 1"},
        {"ESC 1 good, ESC 2 without notes", "[MUSIC#1]\nNOTES=E58\n\n[MUSIC#2]\nNOTE_LENGTH=8\n", nullptr},
    };
    const QString path = MusicDir + QStringLiteral("broken.txt");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(WriteAll(path, c.File));
        const std::array<TEditorLook, 9> before = EditorsInUse();
        const QStringList texts = LoadPicked(QStringLiteral("broken"));
        // One box for the load as a whole, plus the analysis message where the case has one.
        ASSERT_EQ(texts.size(), c.FirstBox ? 2 : 1) << texts.join(QStringLiteral(" | ")).toStdString();
        if (c.FirstBox) {
            EXPECT_EQ(texts[0], QString::fromUtf8(c.FirstBox));
        }
        EXPECT_EQ(texts.last(), QStringLiteral("Music Script\n\n\"%1\"\n\nload failed.").arg(path));
        EXPECT_EQ(TestUi().Calls().last().Type, mtWarning);
        ExpectEditorsAre(before);
    }
}

// A section is judged as the file holds it: a wrong note anywhere, even
// after good ones, fails the whole load with the box Analyze gives for that
// script typed, and no editor changes. The same file without the fault
// loads whole.
TEST_F(MusicFiles, AWrongNoteAnywhereFailsTheLoadAndTheTuneWithoutItLoadsWhole)
{
    struct TCase {
        const char* Name;
        QStringList Sections; // NOTES of MUSIC#1, MUSIC#2, ...
        QString Box;          // what Analyze says of the faulty section
        QStringList Mended;   // the same sections without the fault
    };
    // 48 notes are the limit, so this alone is valid and one more note makes the script too long.
    const QString d58s = QStringLiteral("D58 ").repeated(48);
    // The index in a message counts from 1 in the script without spaces: in "D58Q9A41" the Q is
    // the fourth character. A wrong length is reported at the start of its note, so "G43" in
    // "E58G43" is also at index 4.
    const TCase cases[] = {
        {"a wrong note after a good one", {"E58X5G44"},
         "Error in Music script!\n\"E58X5G44\"\nWrong Note \"X\" at index 4", {"E58G44"}},
        {"a wrong note among many", {"C54D54Z9E54F54G52"},
         "Error in Music script!\n\"C54D54Z9E54F54G52\"\nWrong Note \"Z\" at index 7", {"C54D54E54F54G52"}},
        {"ESC 1 good, a wrong note for ESC 2", {"E58 G52", "D58 Q9 A41"},
         "Error in Music script!\n\"D58Q9A41\"\nWrong Note \"Q\" at index 4", {"E58 G52", "D58 A41"}},
        {"a wrong length at the end", {"E58 G43"}, "Error in Music script!\n\"E58G43\"\nWrong Length \"G43\" at index 4",
         {"E58 G44"}},
        {"one note too many", {d58s + QStringLiteral("A41")}, "Script too long!\n(Up to 48 Music Notes are valid)", {d58s}},
    };
    // Builds a file with one numbered section per script, each with length 8 and interval 0, which
    // must come back as 0x80.
    auto file = [](const QStringList& sections) {
        QByteArray f;
        for (int i = 0; i < sections.size(); ++i)
            f += QStringLiteral("[MUSIC#%1]\nNOTES=%2\nNOTE_LENGTH=8\nNOTE_INTERVAL=0\n\n").arg(i + 1).arg(sections[i]).toUtf8();
        return f;
    };
    const QString path = MusicDir + QStringLiteral("tune.txt");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(WriteAll(path, file(c.Sections)));
        const std::array<TEditorLook, 9> before = EditorsInUse();
        EXPECT_EQ(LoadPicked(QStringLiteral("tune")),
                  QStringList({c.Box, QStringLiteral("Music Script\n\n\"%1\"\n\nload failed.").arg(path)}));
        // The boxes from LoadPicked are still recorded: first the error about the script, then the
        // warning that the load failed.
        ASSERT_EQ(TestUi().Calls().size(), 2);
        EXPECT_EQ(TestUi().Calls()[0].Type, mtError);
        EXPECT_EQ(TestUi().Calls()[1].Type, mtWarning);
        ExpectEditorsAre(before);

        // Loaded into the same dialog, so the failed attempt must not have left anything behind
        // that blocks the next one.
        ASSERT_TRUE(WriteAll(path, file(c.Mended)));
        const QString escs = c.Mended.size() == 1 ? QStringLiteral(" 1.") : QStringLiteral(" 1, 2.");
        EXPECT_EQ(LoadPicked(QStringLiteral("tune")),
                  QStringList({QStringLiteral("Music Script\n\n\"%1\"\n\nloaded successfully for ESC#%2").arg(path, escs)}));
        for (int n = 1; n <= c.Mended.size(); ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(F->Editor(n)->Eep_Note_Array_Work(), Notes(c.Mended[n - 1]));
            EXPECT_EQ(F->Editor(n)->GetEep_Note_Config_Work(), 0x80);
            // Compares notes rather than text, since the editor redraws the script without the
            // spaces that the file has.
            EXPECT_EQ(Notes(Text(*F, n)), Notes(c.Mended[n - 1]));
        }
    }
}

// A file in which no section holds notes is no music script: told at once,
// instead of a picker with nothing to pick.
TEST_F(MusicFiles, AFileWithoutMusicIsToldWithoutThePicker)
{
    QByteArray png;
    {
        // A real PNG made in memory, so that the reader also meets binary data.
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    struct TCase {
        const char* Name;
        QByteArray File;
    };
    const TCase cases[] = {
        {"an empty file", ""},
        {"garbled text", "hello world !!\nD58 A42\n==\n"},
        {"a picture", png},
        {"other sections only", "[Bench A]\nWaitBeforeStart=7\nMotor=3\n"},
        {"a music section without notes", "[MUSIC#1]\nNOTES=  \nNOTE_LENGTH=8\nNOTE_INTERVAL=0\n"},
    };
    const QString path = MusicDir + QStringLiteral("nomusic.txt");
    SetText(*F, 1, QStringLiteral("G4 1/4 P8"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(WriteAll(path, c.File));
        TestUi().Clear();
        bool picked = false;
        // No dialog is expected here, so a timer looks for one every 5 ms instead of waiting for
        // it. Should the picker appear, it is cancelled and noted, so the test fails rather than
        // hangs.
        QTimer picker;
        QObject::connect(&picker, &QTimer::timeout, [&] {
            if (QWidget* dlg = QApplication::activeModalWidget()) {
                picked = true;
                ClickButton(dlg, QStringLiteral("Cancel"));
            }
        });
        picker.start(5);
        TypeAndLoad(QStringLiteral("nomusic"));
        EXPECT_FALSE(picked) << "the picker came up";
        ASSERT_EQ(TestUi().Calls().size(), 1);
        EXPECT_EQ(TestUi().Calls()[0].Text,
                  QStringLiteral("Music file \"%1\" holds no Music Script.\nPlease pick a file saved with the Save "
                                 "button of the Music Editor.")
                      .arg(path));
        EXPECT_EQ(TestUi().Calls()[0].Type, mtError);
        // The script still has its spaces and numerator, so the editor was not even redrawn.
        EXPECT_EQ(Text(*F, 1), QStringLiteral("G4 1/4 P8"));
    }
}

TEST_F(MusicFiles, AListedNameNamesItsFileEvenWithADotInIt)
{
    const QString path = MusicDir + QStringLiteral("my.song.txt");
    ASSERT_TRUE(WriteAll(path, "[MUSIC#1]\nNOTES=E58\nNOTE_LENGTH=8\nNOTE_INTERVAL=0\n"));
    // Fills the list as opening the drop-down does. Just ".txt" may be cut off: taking ".song" for
    // an extension would lead to a file that does not exist.
    F->cbbLoadSaveMusicPopup();
    ASSERT_EQ(Listed(), QStringList({"my.song"}));
    F->cbbLoadSaveMusic->setCurrentIndex(0);
    EXPECT_EQ(F->cbbLoadSaveMusic->currentText(), QStringLiteral("my.song"));
    EXPECT_TRUE(F->actLoadMusic->isEnabled());
    EXPECT_EQ(F->actLoadMusic->toolTip(), QStringLiteral("Load Music Script file \"%1\".").arg(path));
    OnNextModal([](QWidget* dlg) { ClickButton(dlg, QStringLiteral("OK")); });
    F->actLoadMusic->trigger();
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList({QStringLiteral("Music Script\n\n\"%1\"\n\nloaded successfully for ESC# 1.").arg(path)}));
    EXPECT_EQ(Text(*F, 1), QStringLiteral("E58"));
}

TEST_F(MusicFiles, NothingValidOrNoNameSavesNothing)
{
    Name(QString());
    EXPECT_FALSE(F->actSaveMusic->isEnabled());
    // The action is disabled without a name, so its method is called directly to show that it
    // checks for itself.
    F->actSaveMusicExecute();
    // No length, so the one script present is faulty. The second box is about that, the third says
    // that nothing was left to save, and no empty file may appear.
    SetText(*F, 3, QStringLiteral("E5"));
    Name(QStringLiteral("empty"));
    F->actSaveMusic->trigger();
    const QStringList texts = TestUi().MessageTexts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0], QStringLiteral("Please enter a Music Script name."));
    EXPECT_EQ(texts[2], QStringLiteral("No valid Music Script found."));
    EXPECT_FALSE(QFileInfo::exists(MusicDir + QStringLiteral("empty.txt")));
}

TEST_F(MusicFiles, AFailedSaveKeepsTheOldFileAndSaysSo)
{
    const QString path = MusicDir + QStringLiteral("keep.txt");
    const QByteArray old = "[MUSIC#1]\nNOTES=D58\nNOTE_LENGTH=8\nNOTE_INTERVAL=0\n";
    ASSERT_TRUE(WriteAll(path, old));
    // Enough notes that the file passes a small size limit.
    for (int n = 1; n <= 8; ++n)
        SetText(*F, n, QStringLiteral("A#51").repeated(48));
    Name(QStringLiteral("keep"));
    TestUi().QueueAnswer(mrYes);

    // Running as root, folder permissions stop nothing; a file size limit does.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the size limit raises SIGXFSZ, which would end the process; ignored, it lets the
    // write fail with an error that the dialog can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Just the soft limit is lowered, because a process without privileges could not raise the
    // hard one again.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    F->actSaveMusic->trigger();
    // Restored before any check, so that neither a failing check nor the test output runs under
    // the small limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadAll(path), old);
    const QStringList texts = TestUi().MessageTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("Saving Music Script to\n\n\"%1\"\n\nfailed").arg(path)))
        << texts[1].toStdString();
    EXPECT_EQ(TestUi().Calls()[1].Type, mtError);
    // Hidden files are listed too, so a temporary file left by the failed save would be found.
    EXPECT_EQ(QDir(MusicDir).entryList(QDir::Files | QDir::Hidden), QStringList({"keep.txt"}));
}

TEST_F(MusicFiles, ANameThatLeavesTheMusicFolderIsRefused)
{
    // A file that really exists one level up, so that a name leading there would find something to
    // load, overwrite or delete.
    const QString outside = QDir(MusicDir + QStringLiteral("..")).absoluteFilePath(QStringLiteral("x.txt"));
    ASSERT_TRUE(WriteAll(outside, "[MUSIC#1]\nNOTES=D58\n"));
    SetText(*F, 1, QStringLiteral("E58"));
    // Both kinds of slash, an absolute path and a subfolder: whatever names a folder is refused,
    // even one inside the music folder.
    for (const QString& name : {QStringLiteral("../x"), QStringLiteral("..\\x"), outside, QStringLiteral("sub/x")}) {
        SCOPED_TRACE(name.toStdString());
        Name(name);
        EXPECT_FALSE(F->actLoadMusic->isEnabled());
        EXPECT_FALSE(F->actDeleteMusic->isEnabled());
        // Load and Delete are disabled for these names, so the methods are called directly; each
        // must refuse by itself.
        for (auto action : {&TfraMusicEditorAll::actSaveMusicExecute, &TfraMusicEditorAll::actLoadMusicExecute,
                            &TfraMusicEditorAll::actDeleteMusicExecute}) {
            TestUi().Clear();
            // Yes is ready for any question, so a method that went on to ask would also act, and
            // the checks on the file below would show it.
            TestUi().QueueAnswer(mrYes);
            TestUi().QueueAnswer(mrYes);
            ((*F).*action)();
            ASSERT_EQ(TestUi().MessageTexts().size(), 1);
            EXPECT_EQ(TestUi().MessageTexts()[0],
                      QStringLiteral("The Music Script name \"%1\" must not hold a folder (\"/\", \"\\\" or \"..\").").arg(name));
            EXPECT_EQ(TestUi().Calls()[0].Type, mtWarning);
        }
    }
    // Neither the file outside nor the music folder has changed after all the attempts.
    EXPECT_EQ(ReadAll(outside), QByteArray("[MUSIC#1]\nNOTES=D58\n"));
    EXPECT_EQ(QDir(MusicDir).entryList(QDir::Files | QDir::Hidden), QStringList());
}

} // namespace
