// Writing setups end to end: the 4-way adapter emulator with ESC models
// behind it, the scripted UI answering the questions.

#include "IniFile.h"
#include "ManagerRig.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "SysParam.h"
#include "TestEnv.h"
#include "TorvanInterfaceManager.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using SettingsFixtures::PutWord;

// The erases and writes the ESC model saw.
QStringList WriteOps(TManagerRig& rig, int index)
{
    // Keeps the journal's order and drops everything else, such as reads. The prefix test also
    // lets "erase(implicit)" through, the entry the first test expects in front of its write.
    QStringList ops;
    for (const QString& op : rig.Rig->Journal().DeviceOps(index))
        if (op.startsWith(QStringLiteral("erase")) || op.startsWith(QStringLiteral("write")))
            ops << op;
    return ops;
}

// The ESC's 192-byte block as plain bytes.
QByteArray PlainBlock(TManagerRig& rig, int index, bool enciphered)
{
    // Works on a local copy, so deciphering leaves the ESC model untouched. The section is
    // deciphered at its full length, with its own start address, and only then cut to the block:
    // an enciphered write is 256 bytes long, of which the settings take the first 192.
    TSimEsc& esc = rig.Rig->Esc(index);
    QByteArray section = esc.SetupSection();
    if (enciphered)
        DecryptFlashData(MCUUsesT2(esc.McuId()), section, uint16_t(esc.SetupStart()), false, esc.Is64k());
    return section.left(SetupBlockSize);
}

// Parses the bytes the ESC model holds at this moment, so a test can compare the device itself
// with the copies the manager keeps. The index counts from 0.
TTorvan EscSettings(TManagerRig& rig, int index)
{
    TTorvan t;
    t.ReadSetupFromBinString(rig.Rig->Esc(index).SetupSection(), false);
    return t;
}

// ESC n of the rigs with some block bytes changed.
TSimEscConfig EscWith(int n, const std::function<void(QByteArray&)>& change, uint8_t bootloaderRev = 105)
{
    // The change is applied to the configuration before a rig is built from it, so the ESC starts
    // out with these bytes and the scan already reads them.
    TSimEscConfig c = ManagerEscConfig(n);
    change(c.SetupSection);
    c.BootloaderRev = bootloaderRev;
    return c;
}

// Every level a write opened is closed: the next log line is a top-level entry.
bool NextLogLineIsTopLevel()
{
    // Writes a probe line into the log. With a level still open the probe would land inside that
    // entry, and the last top-level entry would have another text. The empty check comes first
    // because back() needs at least one entry.
    LogWriteLnBlack(QStringLiteral("next"));
    return !LogTopEntries().empty() && LogTopEntries().back()->Text() == QStringLiteral("next");
}

// Gives the first recorded call of that type whose text begins with start, or nullptr when there
// is none, so callers check before they dereference. The pointer leads into the list of recorded
// calls: use it before TestUi().Clear().
const TUiCall* FindCall(TMsgDlgType type, const QString& start)
{
    for (const TUiCall& c : TestUi().Calls())
        if (c.Type == type && c.Text.startsWith(start))
            return &c;
    return nullptr;
}

// Gives each test a log that starts empty and is switched on, which the checks on top-level
// entries rely on, and a shared way to reach the scanned state from which a write can begin.
class ManagerWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogClear();
        EnableLog();
    }
    void TearDown() override { DisableLog(); }

    // Connects and scans; the master's settings are in the working object.
    static void Scan(TTorvanInterfaceManager& m)
    {
        // A failed ASSERT in a helper leaves only the helper, not the test that called it. That is
        // why the tests assert the number of selected ESCs right after Scan.
        ASSERT_TRUE(m.DoConnectInterface(true));
        m.DoBtnCheckMultiESC(false);
        // Drops the messages of connecting and scanning, so that later checks on the whole message
        // list see just what the write said.
        TestUi().Clear();
    }

    TTestFolders Folders;
};

TEST_F(ManagerWrite, WriteChangesTheBlockToTheEditedSettingsAndAnUnchangedSetupIsNotWritten)
{
    // The same steps run for both layouts: a plain block written as 192 bytes, and an enciphered
    // section written as 256.
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "64 KiB, enciphered" : "32 KiB, plain");
        const TSimEscConfig esc =
            big ? SimEscConfig(SettingsFixtures::FixtureParams(QStringLiteral("g071")), true) : ManagerEscConfig(1);
        // The map's key is the rig's index, counted from 0, while the manager numbers its ESCs
        // from 1. Key 0 here is the "ESC#1" of the messages.
        TManagerRig rig(TManagerRig::FourWay, 1, {}, {}, {}, {{0, esc}});
        auto m = ManagerOn(rig);
        Scan(*m);
        ASSERT_EQ(m->GetSelectedESCCount(), 1);
        ASSERT_EQ(m->TorvanWork().GetReadSettingResult(), _SetupReadSuccess);
        ASSERT_EQ(m->TorvanStored().IsEnciph(), big);

        TTorvan& w = m->TorvanWork();
        w.Set_Eep_Pgm_Beep_Strength(77);
        w.Set_Eep_Pgm_Direction(2);
        w.Set_Eep_Name(QStringLiteral("Edited"));
        // Copied before the write, so neither the expected bytes nor the later comparison depends
        // on what the write does to the working object.
        TTorvan edited = w;
        QByteArray expected;
        edited.WriteSetupToString(expected);

        rig.Rig->Journal().Clear();
        EXPECT_TRUE(m->WriteSetupAll(true));
        EXPECT_EQ(PlainBlock(rig, 0, big).toHex(), expected.toHex());
        const QString start = SimHex(SetupSectionStart(big));
        // Exactly one erase and one write, both at the start of the section. Comparing the whole
        // list also catches a second write or a write elsewhere.
        EXPECT_EQ(WriteOps(rig, 0), QStringList({QStringLiteral("erase(implicit) ") + start,
                                                 QStringLiteral("write %1+%2").arg(start).arg(big ? 256 : 192)}));
        // One ESC: its line alone, without the heading of a run over several.
        EXPECT_EQ(TestUi().MessageTexts(), QStringList({"ESC#1: Write OK."}));
        EXPECT_EQ(TestUi().Calls().value(0).Type, mtInformation);
        // After a write the stored settings must match what went out, not just the ESC's memory.
        // The second run below then finds no difference.
        EXPECT_TRUE(m->TorvanStored().Compare(&edited, true, true, true, true, true, true, true));
        EXPECT_EQ(m->TorvanWork().Get_Eep_Name(), "Edited");

        // The same settings again: nothing goes to the ESC.
        rig.Rig->Journal().Clear();
        TestUi().Clear();
        // Having nothing to write still counts as success: the result is true, and only the
        // message and the empty journal tell the two runs apart.
        EXPECT_TRUE(m->WriteSetupAll(true));
        EXPECT_EQ(WriteOps(rig, 0), QStringList());
        EXPECT_EQ(TestUi().MessageTexts(), QStringList({"ESC#1: Nothing to write. ESC already updated."}));
        EXPECT_TRUE(NextLogLineIsTopLevel());
    }
}

TEST_F(ManagerWrite, ASlaveKeepsItsOwnGroupsWhenTheMergeOptionsAreOff)
{
    // The values differ from those given to the master below, so a kept value can be told from a
    // copied one: direction 2 against 3, minimum throttle 1100 against 1020, LEDs 0x00 against
    // 0x03, calibration 110 against 90.
    const TSimEscConfig slave = EscWith(2, [](QByteArray& b) {
        b[3] = 2;            // reversed
        PutWord(b, 8, 1100); // min throttle
        b[24] = 0x00;        // LEDs off
        b[27] = char(110);   // current-sense calibration
        b[144] = char(0x45); // other music
    });
    TManagerRig rig(TManagerRig::FourWay, 2, {}, {}, {}, {{1, slave}});
    auto m = ManagerOn(rig);
    Scan(*m);
    ASSERT_EQ(m->GetSelectedESCCount(), 2);
    // Only the throttle option is switched off by hand. The assertion after it requires the other
    // four to be off as well, since a group that is merged would make the checks on the slave
    // meaningless.
    m->SetMergeThrottle(false);
    ASSERT_FALSE(m->MergeMotorDir() || m->MergeThrottle() || m->MergeLED() || m->MergeCurrentSenseCalibration()
                 || m->MergeMusic());
    // Read before the write, as the reference for the groups that are compared as a whole:
    // throttle and music.
    const TTorvan slaveBefore = EscSettings(rig, 1);

    TTorvan& w = m->TorvanWork();
    w.Set_Eep_Pgm_Beep_Strength(77);
    w.Set_Eep_Pgm_Comm_Timing(20);
    w.Set_Eep_Pgm_Direction(3);
    w.Set_Eep_Pgm_Min_Throttle(1020);
    w.Set_Eep_Pgm_LED_Control(0x03);
    w.Set_Eep_Pgm_Curr_Sense_Cal(90);
    // The notes are changed in a local array, which has to be set again for the working object to
    // take the change.
    TEep_Note_Array notes = w.Get_Eep_Note_Array();
    notes[0] = 0x89;
    w.Set_Eep_Note_Array(notes);
    w.Set_Eep_Name(QStringLiteral("Master"));
    const TTorvan edited = w;

    EXPECT_TRUE(m->WriteSetupAll(true));
    const TTorvan master = EscSettings(rig, 0);
    // The merge options hold back nothing from the master: it receives every edited group, its own
    // name included.
    EXPECT_TRUE(master.Compare(&edited, true, true, true, true, true, true, true));
    const TTorvan s = EscSettings(rig, 1);
    // Beep strength and timing belong to none of the five merge groups, so the slave takes them
    // from the master even with all options off.
    EXPECT_EQ(s.Get_Eep_Pgm_Beep_Strength(), 77);
    EXPECT_EQ(s.Get_Eep_Pgm_Comm_Timing(), 20);
    EXPECT_EQ(s.Get_Eep_Pgm_Direction(), 2);
    EXPECT_TRUE(s.CompareThrottle(&slaveBefore));
    EXPECT_EQ(s.Get_Eep_Pgm_LED_Control(), 0x00);
    EXPECT_EQ(s.Get_Eep_Pgm_Curr_Sense_Cal(), 110);
    EXPECT_EQ(s.Get_Eep_Note_Array(), slaveBefore.Get_Eep_Note_Array());
    EXPECT_EQ(s.Get_Eep_Note_Config(), slaveBefore.Get_Eep_Note_Config());
    // The name is not copied either: "Master" stays with the first ESC.
    EXPECT_EQ(s.Get_Eep_Name(), "ESC 2");
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList({"Multiple ESC Write successfull:\n\nESC#1: Write OK. \n\nESC#2: Write OK."}));
}

TEST_F(ManagerWrite, AFailingFirstEscStopsTheWriteBeforeTheSecond)
{
    TManagerRig rig(TManagerRig::FourWay, 2);
    auto m = ManagerOn(rig);
    Scan(*m);
    ASSERT_EQ(m->GetSelectedESCCount(), 2);
    const QByteArray firstBefore = rig.Rig->Esc(0).SetupSection();
    // Makes writes to index 0 fail, which is the manager's ESC 1. The second ESC is sound, so an
    // empty journal for it shows that the loop stopped and not that its write failed too.
    rig.FrontEnd->SetWriteFails(0, true);
    m->TorvanWork().Set_Eep_Pgm_Beep_Strength(77);
    rig.Rig->Journal().Clear();
    LogClear();

    EXPECT_FALSE(m->WriteSetupAll(true));
    EXPECT_EQ(WriteOps(rig, 1), QStringList());
    EXPECT_EQ(rig.Rig->Esc(0).SetupSection(), firstBefore);
    EXPECT_TRUE(FindCall(mtWarning, QStringLiteral("Write Setup section to ESC Failed!\nThis means:")));
    const TUiCall* summary = FindCall(mtError, QStringLiteral("Multiple ESC Write failed:"));
    // Stops here when the summary is missing, since the next line dereferences it. The texts that
    // did appear are printed to show what came instead.
    ASSERT_TRUE(summary) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_EQ(summary->Text, "Multiple ESC Write failed:\n\nESC#1: Write Failed. \n\nESC#2: Not written.");
    // The slots were scanned again and still hold what the ESCs hold.
    EXPECT_EQ(m->GetSelectedESCCount(), 2);
    // Slot 1 of the manager and index 0 of the rig are the same ESC. The unwritten 77 must not
    // remain in the stored copy, or the tool would show a value the ESC does not have.
    EXPECT_EQ(m->Torvan_stored()[1].Get_Eep_Pgm_Beep_Strength(), EscSettings(rig, 0).Get_Eep_Pgm_Beep_Strength());
    EXPECT_TRUE(NextLogLineIsTopLevel());
}

// Every road that writes several ESCs runs the same loop: Write Setup, the
// music editor with each ESC its own music, and a setup file of several
// ESCs. The port goes while the second of four is written: the notice comes
// once, and the report behind it says for each chosen ESC what became of it.
TEST_F(ManagerWrite, APortLostAtTheSecondOfFourEscsIsReportedForEveryEsc)
{
    QTemporaryDir dir;
    // One way of starting a write over several ESCs. Write is called on a scanned manager with
    // four ESCs, makes its own edit and must reach ESC 2 for the fault to strike.
    struct TCase {
        const char* Name;
        std::function<void(TTorvanInterfaceManager&)> Write;
    };
    const TCase cases[] = {
        {"Write Setup",
         [](TTorvanInterfaceManager& m) {
             m.TorvanWork().Set_Eep_Pgm_Beep_Strength(77);
             EXPECT_FALSE(m.WriteSetupAll(true));
         }},
        {"music of each ESC",
         [](TTorvanInterfaceManager& m) {
             m.SetMergeMusic(false);
             // Replaces the editor window with a function that gives every ESC a different note,
             // 0x41 for ESC 1 up to 0x44 for ESC 4, and returns true as if accepted. Different
             // notes leave each ESC something to write.
             TTorvanInterfaceManager::SetShowMusicEditorAll(
                 [](TESCArray*, TTorvan*, TTorvanArray*, TTorvanMusicAr* music, uint8_t, bool, bool*, bool*, bool*) {
                     for (int n = 1; n <= 4; ++n)
                         (*music)[n].Eep_Note_Array[4] = uint8_t(0x40 + n);
                     return true;
                 });
             TestUi().QueueAnswer(mrYes);
             // True here even though the write behind it fails, unlike WriteSetupAll. The failure
             // shows only in the report checked further down.
             EXPECT_TRUE(m.DoShowMusicEditor());
             // The hook is static and would outlive this manager, so it is emptied again before
             // other code can open the editor.
             TTorvanInterfaceManager::SetShowMusicEditorAll({});
         }},
        {"setup file of several ESCs",
         [&dir](TTorvanInterfaceManager& m) {
             // The manager saves the file first and only the beep strengths are then altered, to
             // 61 for ESC 1 up to 64 for ESC 4. The path is queued twice, once for saving and once
             // for reading.
             const QString path = dir.filePath(QStringLiteral("four.ixi"));
             TestUi().QueueFile(path);
             m.DoSaveMultipleESCSetupToIniFile();
             TMemIniFile ini(path);
             for (int n = 1; n <= 4; ++n)
                 ini.WriteInteger(QStringLiteral("ESC%1").arg(n), QStringLiteral("Eep_Pgm_Beep_Strength"), 60 + n);
             ASSERT_TRUE(ini.UpdateFile());
             TestUi().Clear();
             TestUi().QueueFile(path);
             TestUi().QueueAnswer(mrYes);
             m.DoReadMultipleESCSetupFromIniFile();
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case needs a rig of its own, because the one before ended with its port gone.
        TManagerRig rig(TManagerRig::FourWay, 4);
        auto m = ManagerOn(rig);
        Scan(*m);
        ASSERT_EQ(m->GetSelectedESCCount(), 4);
        QByteArray before[4];
        for (int i = 0; i < 4; ++i)
            before[i] = rig.Rig->Esc(i).SetupSection();
        // ESC 2's write begins: the line goes instead of its third answer.
        bool pulled = false;
        // The manager sets "Write Failed." as the result when a write begins, so the text marks
        // the start of ESC 2's turn. The flag keeps the same text from injecting the fault again
        // when the write really fails.
        QObject::connect(m.get(), &TTorvanInterfaceManager::OnUpdateLastResultMsg, [&](const QString& text) {
            if (!pulled && m->CurrentESCNum() == 2 && text == QStringLiteral("Write Failed.")) {
                pulled = true;
                rig.Rig->Inject(TSimFault::CloseLine(3));
            }
        });
        c.Write(*m);
        // Told from the event loop once the write is over.
        EXPECT_TRUE(QTest::qWaitFor([] { return TestUi().RemovedNotices() > 0; }, 5000));

        // Shows that the fault was injected at all; without it the checks below would not be about
        // a lost port.
        EXPECT_TRUE(pulled);
        const QStringList texts = TestUi().MessageTexts();
        ASSERT_EQ(TestUi().RemovedNotices(), 1) << texts.join("|").toStdString();
        const TUiCall* found = FindCall(mtError, QStringLiteral("Multiple ESC Write failed:"));
        EXPECT_TRUE(found) << texts.join("|").toStdString();
        // An absent report becomes an empty string, so the checks below fail with a message
        // instead of following a null pointer.
        const QString report = found ? found->Text : QString();
        EXPECT_TRUE(report.startsWith("Multiple ESC Write failed:\n\nESC#1: Write OK. \n\nESC#2: Write Failed."))
            << report.toStdString();
        // Start and end are compared separately, which leaves room for further text after ESC 2's
        // "Write Failed.".
        EXPECT_TRUE(report.endsWith(" \n\nESC#3: Not written. \n\nESC#4: Not written.")) << report.toStdString();
        EXPECT_LT(texts.indexOf(QRegularExpression(QStringLiteral("removed from System!$"))), texts.indexOf(report));
        EXPECT_TRUE(texts.filter(QStringLiteral("Write successfull")).isEmpty()) << texts.join("|").toStdString();
        // ESC 1 was finished before the line went, and ESCs 3 and 4 were never begun. ESC 2 is not
        // compared, as it was cut off in the middle.
        EXPECT_NE(rig.Rig->Esc(0).SetupSection(), before[0]);
        EXPECT_EQ(rig.Rig->Esc(2).SetupSection(), before[2]);
        EXPECT_EQ(rig.Rig->Esc(3).SetupSection(), before[3]);
        TestUi().Clear();
    }
}

TEST_F(ManagerWrite, PrototypesAndFailedFlashesAreRefused)
{
    struct TCase {
        const char* Name;
        std::function<void(QByteArray&)> Change;
        QString Text;
    };
    // The failure marker is exactly as long as the 16 bytes it replaces. A shorter or longer one
    // would move the bytes behind it and change the block's length.
    const TCase cases[] = {
        {"prototype", [](QByteArray& b) { b[0] = 31; },
         "The current ESC is a prototype sample, made for testing only.\nIt may not be upgraded with a release revision"},
        {"failed flash", [](QByteArray& b) { b.replace(128, 16, "**FLASH*FAILED**"); },
         "Prior atempt to flash the ESC failed\nWriting settings is prohibited.\n\nPlease retry the flash procedure "
         "first"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TManagerRig rig(TManagerRig::FourWay, 1, {}, {}, {}, {{0, EscWith(1, c.Change)}});
        auto m = ManagerOn(rig);
        ASSERT_TRUE(m->DoConnectInterface(true));
        // A false result is accepted as long as the one target was found: the test needs an ESC to
        // address, not a clean scan.
        ASSERT_TRUE(m->CheckMultiESC(1, 1, false) || m->GetESCTargetsCount() == 1);
        m->SetCurrentESCNum(1, true);
        const QByteArray before = rig.Rig->Esc(0).SetupSection();
        rig.Rig->Journal().Clear();
        TestUi().Clear();

        // Calls the write for the current ESC directly, without the loop over all of them, so the
        // message is the bare text with no "ESC#1:" in front.
        EXPECT_FALSE(m->WriteSetup(true, true, true, true, true, true, true));
        EXPECT_EQ(m->LastResultMsg(), c.Text);
        EXPECT_EQ(m->ESCs_stored()[1].LastOpResult, c.Text);
        EXPECT_EQ(TestUi().MessageTexts(), QStringList({c.Text}));
        // The refusal has to come before the first erase; an erase alone would already cost the
        // ESC its settings.
        EXPECT_EQ(WriteOps(rig, 0), QStringList());
        EXPECT_EQ(rig.Rig->Esc(0).SetupSection(), before);
        EXPECT_TRUE(NextLogLineIsTopLevel());
    }
}

// The master has a wider PWM range than the slave: its value must be
// adapted to the slave, which the user is asked about first.
TEST_F(ManagerWrite, TheRevisionTransformQuestionDecidesAndClosesItsLogLevel)
{
    // The master holds 96 in byte 55 and gets bootloader revision 110 in place of the helper's
    // usual 105.
    const TSimEscConfig master = EscWith(1, [](QByteArray& b) { b[55] = 96; }, 110);
    TManagerRig rig(TManagerRig::FourWay, 2, {}, {}, {}, {{0, master}});
    auto m = ManagerOn(rig);
    Scan(*m);
    ASSERT_EQ(m->GetSelectedESCCount(), 2);
    // Both halves are needed for the question to come up: 96 must be valid for the master and out
    // of range for the slave.
    ASSERT_TRUE(m->TorvanWork().IsParameterValueInRange(Eep_Pgm_Pwm_Frequency_Lo_ID, 96));
    ASSERT_FALSE(m->Torvan_stored()[2].IsParameterValueInRange(Eep_Pgm_Pwm_Frequency_Lo_ID, 96));
    m->TorvanWork().SetParameterValue(Eep_Pgm_Pwm_Frequency_Lo_ID, 96);
    const QByteArray slaveBefore = rig.Rig->Esc(1).SetupSection();
    rig.Rig->Journal().Clear();

    // Queued before the write starts, because the question is asked and answered in the middle of
    // it.
    TestUi().QueueAnswer(mrNo);
    EXPECT_FALSE(m->WriteSetupAll(true));
    const TUiCall* question = FindCall(mtConfirmation, QStringLiteral("Found different versions of Torvan.\nSource: "));
    ASSERT_TRUE(question) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_EQ(question->Buttons, TMsgDlgButtons({mbYes, mbNo}));
    EXPECT_TRUE(question->Text.endsWith("\nDo you want to transform the parameters to the best match?"));
    // The question comes only when the loop reaches the slave. By then the master is written, and
    // answering No does not undo that.
    EXPECT_NE(WriteOps(rig, 0), QStringList());
    EXPECT_EQ(WriteOps(rig, 1), QStringList());
    EXPECT_EQ(rig.Rig->Esc(1).SetupSection(), slaveBefore);
    const TUiCall* summary = FindCall(mtError, QStringLiteral("Multiple ESC Write failed:"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->Text, "Multiple ESC Write failed:\n\nESC#1: Write OK. \n\nESC#2: Write Failed.");
    // The declined write closed its level: the re-read of the master that
    // follows sits beside it, not inside it.
    QStringList steps;
    // Collects only the direct children of the "Write Setup:" entries. A step nested one level too
    // deep would be missing from the joined text.
    for (const auto& e : LogTopEntries())
        if (e->Text().startsWith(QStringLiteral("Write Setup:")))
            for (int i = 0; i < e->Count(); ++i)
                steps << e->Items(i)->Text();
    EXPECT_EQ(steps.join(" | ").toStdString(),
              "Writing Setup for ESC#1 OK | Writing Setup for ESC#2 FAILED | Reading Setup for ESC#1 OK");
    EXPECT_TRUE(NextLogLineIsTopLevel());

    // Yes adapts the value to the slave's range.
    TestUi().Clear();
    TestUi().QueueAnswer(mrYes);
    EXPECT_TRUE(m->WriteSetupAll(true));
    // 96 is brought down to 48 for the slave, while the master keeps its 96: the adapting touches
    // the slave's settings and not the source.
    EXPECT_EQ(EscSettings(rig, 1).GetParameterValue(Eep_Pgm_Pwm_Frequency_Lo_ID), 48);
    EXPECT_EQ(EscSettings(rig, 0).GetParameterValue(Eep_Pgm_Pwm_Frequency_Lo_ID), 96);
}

} // namespace
