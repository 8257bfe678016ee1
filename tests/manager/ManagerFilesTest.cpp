// Setup files, copy and paste, and the music editor command of the manager.
// Files go through the scripted file dialogs into a temporary folder.

#include "Abort.h"
#include "IniFile.h"
#include "ManagerRig.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "TestEnv.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSConst.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so a missing file
// shows up as a failed comparison in the test that calls this.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT leaves only this helper, not the calling test: the failure is recorded and the test
// runs on. An existing file is truncated first, so nothing of its former content remains.
void WriteAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The data reaches the disk when f goes out of scope and closes, before the caller lets the
    // manager open the same path.
    f.write(data);
}

// A plain settings block as ReadSetupFromBinString takes it: fixture values throughout, only the
// name chosen by the caller, so that blocks in different slots can be told apart.
QByteArray Block(const QByteArray& name = "Fixture")
{
    SettingsFixtures::TBlockParams params;
    params.Name = name;
    return SettingsFixtures::MakePlainBlock(params);
}

// The fixture block as a one-ESC setup file writes it.
const char* const FixtureSection = "Eep_Name=Fixture\n"
                                   "Eep_ESC_Layout=FIXTURE_ESC_32K\n"
                                   "Eep_ESC_Mode=2\n"
                                   "Eep_FW_Main_Revision=32\n"
                                   "Eep_FW_Sub_Revision=80\n"
                                   "Eep_Layout_Revision=46\n"
                                   "Eep_Pgm_Direction=1\n"
                                   "Eep_Pgm_Rampup_Pwr=50\n"
                                   "Eep_Pgm_Comm_Timing=16\n"
                                   "Eep_Pgm_Demag_Comp=2\n"
                                   "Eep_Pgm_Ppm_Min_Throttle=1040\n"
                                   "Eep_Pgm_Ppm_Center_Throttle=1500\n"
                                   "Eep_Pgm_Ppm_Max_Throttle=1960\n"
                                   "Eep_Pgm_Enable_Throttle_Cal=1\n"
                                   "Eep_Pgm_Temp_Prot_Enable=140\n"
                                   "Eep_Pgm_Volt_Prot=6\n"
                                   "Eep_Pgm_Curr_Prot=0\n"
                                   "Eep_Pgm_Enable_Power_Prot=1\n"
                                   "Eep_Pgm_Brake_On_Stop=0\n"
                                   "Eep_Pgm_Beep_Strength=40\n"
                                   "Eep_Pgm_Beacon_Strength=80\n"
                                   "Eep_Pgm_Beacon_Delay=600\n"
                                   "Eep_Pgm_LED_Control=15\n"
                                   "Eep_Pgm_Max_Acceleration=0\n"
                                   "Eep_Pgm_Nondamped_Mode=0\n"
                                   "Eep_Pgm_Curr_Sense_Cal=105\n"
                                   "Eep_Note_Config=128\n"
                                   "Eep_Pgm_Sine_Mode=0\n"
                                   "Eep_Pgm_Auto_Tlm_Mode=0\n"
                                   "Eep_Pgm_Stall_Prot=1\n"
                                   "Eep_Pgm_SBUS_Channel=17\n"
                                   "Eep_Pgm_SPORT_Physical_ID=5\n"
                                   "Eep_Pgm_Pwm_Frequency_Lo=24\n"
                                   "Eep_Pgm_Pwm_Frequency_Hi=48\n"
                                   "Eep_Hw_Voltage_Sense_Capable=35\n"
                                   "Eep_Hw_Current_Sense_Capable=60\n"
                                   "Eep_Hw_LED_Capable_0=1\n"
                                   "Eep_Hw_LED_Capable_1=2\n"
                                   "Eep_Hw_LED_Capable_2=3\n"
                                   "Eep_Hw_LED_Capable_3=0\n"
                                   "Eep_Hw_Pwm_Freq_Min=16\n"
                                   "Eep_Hw_Pwm_Freq_Max=48\n"
                                   "Eep_SPORT_Capable=1\n"
                                   "Eep_Nondamped_Capable=1\n"
                                   "Eep_Note_Array=D58A42P128P1\n";

// A manager without any connection, its working object filled from the fixture block. Tests queue
// the answers of the dialogs first, run the action, then look at the calls the scripted UI
// recorded, the files in Dir and the settings objects.
class ManagerFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogClear();
        M = std::make_unique<TTorvanInterfaceManager>();
        M->TorvanWork().ReadSetupFromBinString(Block(), false);
        ASSERT_EQ(M->TorvanWork().GetReadSettingResult(), _SetupReadSuccess);
        // Connected last, so that the count starts at 0 for each test and holds only the refreshes
        // of the controls that the test's own actions cause.
        QObject::connect(M.get(), &TTorvanInterfaceManager::OnSetupToControls, [this] { ++SetupToControls; });
    }

    QString Path(const QString& name) const { return Dir.filePath(name); }

    // Saves the working object as a one-ESC file.
    QString SaveWork(const QString& name)
    {
        const QString path = Path(name);
        // The dialog opens inside the action, so its answer has to be queued before the call. The
        // path is returned even if the save failed; callers check the file itself.
        TestUi().QueueFile(path);
        M->DoSaveSetupToIniFile();
        return path;
    }

    // Loads a one-ESC file into the working object.
    void Load(const QString& path)
    {
        TestUi().QueueFile(path);
        M->DoReadSetupFromIniFile();
    }

    // Declared before M, so the test folders exist before the manager is created and are taken
    // down only after it is destroyed.
    TTestFolders Folders;
    QTemporaryDir Dir;
    std::unique_ptr<TTorvanInterfaceManager> M;
    int SetupToControls = 0;
};

TEST_F(ManagerFiles, TheProposedNameHasTheDescriptionAndTodaysDate)
{
    // The proposed file name drops the characters / : * and &, so this name appears as "ABCD" in
    // the stem expected below.
    M->TorvanWork().Set_Eep_Name(QStringLiteral("A/B:C*&D"));
    const QDate d = QDate::currentDate();
    // Two digits each for year, month and day, padded with zeros: 7 March 2025 gives "250307".
    const QString date = QStringLiteral("%1%2%3")
                             .arg(d.year() - 2000, 2, 10, QLatin1Char('0'))
                             .arg(d.month(), 2, 10, QLatin1Char('0'))
                             .arg(d.day(), 2, 10, QLatin1Char('0'));
    // The revision comes from the two numbers of the fixture block: main 32 and sub 80 are shown
    // as "32.8".
    const QString stem = QStringLiteral("Torvan32_ABCD - FIXTURE_ESC_32K - Rev. 32.8 - Multi_") + date;

    QString file;
    // An empty optional plays the user who cancels the dialog: the function returns false and
    // leaves the file name empty.
    TestUi().QueueFile(std::nullopt);
    EXPECT_FALSE(M->CreateSetupFileName(file, M->TorvanWork(), false));
    EXPECT_TRUE(file.isEmpty());
    TestUi().QueueFile(Path("x.ixi"));
    // The last argument selects the file for several ESCs. The stem stays the same; extension and
    // filter change from ini to ixi.
    EXPECT_TRUE(M->CreateSetupFileName(file, M->TorvanWork(), true));
    EXPECT_EQ(file, Path("x.ixi"));
    const QList<TUiCall>& calls = TestUi().Calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].kind, TUiCall::SaveFile);
    EXPECT_EQ(calls[0].File.FileName, stem + ".ini");
    EXPECT_EQ(calls[0].File.Filter, "Torvan32 Setup file (*.ini)|*.ini");
    EXPECT_EQ(calls[0].File.DefaultExt, "ini");
    EXPECT_TRUE(calls[0].File.OverwritePrompt);
    EXPECT_EQ(calls[1].File.FileName, stem + ".ixi");
    EXPECT_EQ(calls[1].File.Filter, "Torvan32 Multiple-ESC Setup file (*.ixi)|*.ixi");

    // Settings never read cannot be saved: the action ends after the box.
    TestUi().Clear();
    // No block was ever read into this object, which is what makes the function show its box and
    // throw EAbort instead of opening a dialog.
    TTorvan unread;
    EXPECT_THROW(M->CreateSetupFileName(file, unread, false), EAbort);
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList({"Settings are not initialized and cannnot be saved.\n\nOperation aborted"}));
}

// Setup files live in the user's documents (the program's folder there), not
// wherever the program was started from.
TEST_F(ManagerFiles, EverySetupFileDialogStartsInTheDocumentsFolder)
{
    // Checks the ground for the loop: the folder compared there has to lie in the documents folder
    // of this test, or a match would prove nothing about documents.
    ASSERT_TRUE(UserDataDir.startsWith(Folders.DocumentsDir()));
    struct TCase {
        const char* What;
        // A pointer to a member function, so that one loop can run the four menu actions, which
        // share the same signature.
        void (TTorvanInterfaceManager::*Action)();
        TUiCall::Kind Kind;
        const char* Ext;
    };
    const TCase cases[] = {
        {"save one", &TTorvanInterfaceManager::DoSaveSetupToIniFile, TUiCall::SaveFile, "ini"},
        {"save several", &TTorvanInterfaceManager::DoSaveMultipleESCSetupToIniFile, TUiCall::SaveFile, "ixi"},
        {"open one", &TTorvanInterfaceManager::DoReadSetupFromIniFile, TUiCall::OpenFile, "ini"},
        {"open several", &TTorvanInterfaceManager::DoReadMultipleESCSetupFromIniFile, TUiCall::OpenFile, "ixi"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TestUi().Clear();
        // Cancelling ends each action right after its dialog. That is why exactly one call is
        // expected, and no file has to exist for the two open actions.
        TestUi().QueueFile(std::nullopt);
        ((*M).*c.Action)();
        ASSERT_EQ(TestUi().Calls().size(), 1);
        const TUiCall& call = TestUi().Calls().first();
        EXPECT_EQ(call.kind, c.Kind);
        EXPECT_EQ(call.File.DefaultExt, QLatin1String(c.Ext));
        EXPECT_EQ(call.File.InitialDir, UserDataDir);
    }
}

TEST_F(ManagerFiles, AOneEscFileHoldsOnlyEsc0WithTheKeysInTableOrder)
{
    const QString path = Path("one.ini");
    // Leaves an old ESC0 and a foreign ESC2 section in place. Both have to be gone after the save,
    // which shows that the file is replaced and not merged into.
    WriteAll(path, "[ESC0]\nEep_Name=old\n[ESC2]\nEep_Name=other\n");
    SaveWork("one.ini");
    // Compares the whole text, so a changed key order, an extra key or a missing line end fails
    // here as well as a wrong value.
    EXPECT_EQ(QString::fromUtf8(ReadAll(path)), QStringLiteral("[ESC0]\n") + FixtureSection);
    EXPECT_EQ(TestUi().MessageTexts(), QStringList({QStringLiteral("Saved Setup to \"%1\"").arg(path)}));
}

TEST_F(ManagerFiles, AFileOfAnOlderVersionLoadsNameAndLayout)
{
    QByteArray text = QByteArray("[ESC0]\n") + FixtureSection;
    // Older files use the key "Name" instead of "Eep_Name", and "Eep_BESC_Layout" instead of
    // "Eep_ESC_Layout". The beep strength differs from the fixture's 40, to show that the keys
    // with unchanged names are loaded from this file too.
    text.replace("Eep_Name=Fixture", "Name=Old times");
    text.replace("Eep_ESC_Layout=", "Eep_BESC_Layout=");
    text.replace("Eep_Pgm_Beep_Strength=40", "Eep_Pgm_Beep_Strength=99");
    WriteAll(Path("old.ini"), text);
    Load(Path("old.ini"));
    EXPECT_EQ(M->TorvanWork().Get_Eep_Name(), "Old times");
    EXPECT_EQ(M->TorvanWork().Get_Eep_ESC_Layout(), "FIXTURE_ESC_32K");
    EXPECT_EQ(M->TorvanWork().Get_Eep_Pgm_Beep_Strength(), 99);
    // No ESC is connected: the slot keeps what was loaded as well.
    EXPECT_EQ(M->TorvanStored().Get_Eep_Name(), "Old times");
    EXPECT_EQ(SetupToControls, 1);
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << TestUi().MessageTexts().join("|").toStdString();
}

TEST_F(ManagerFiles, NamesAndMusicRoundTripByteForByte)
{
    // A reference to the manager's own object, not a copy: what is set through w is what gets
    // saved, and Load changes what w shows.
    TTorvan& w = M->TorvanWork();
    w.Set_Eep_Name(QStringLiteral("Left, front"));
    TEep_Note_Array notes = w.Get_Eep_Note_Array();
    notes[4] = 0x47; // G4 1/4, after the fixture's four notes
    w.Set_Eep_Note_Array(notes);
    // This one is a copy, taken before w is changed below, and serves as the expected result after
    // loading.
    const TTorvan saved = w;
    const QString path = SaveWork("music.ini");
    const QByteArray file = ReadAll(path);
    // The comma and the space in the name are written as they are, without quotes or escapes.
    EXPECT_TRUE(file.contains("\nEep_Name=Left, front\n")) << file.toStdString();
    EXPECT_TRUE(file.endsWith("\nEep_Note_Array=D58A42P128P1G44\n")) << file.toStdString();

    // Name and music are overwritten before the load, so that equal values afterwards can only
    // have come from the file.
    w.Set_Eep_Name(QStringLiteral("changed"));
    TEep_Note_Array silence;
    silence.fill(0xFF);
    w.Set_Eep_Note_Array(silence);
    Load(path);
    EXPECT_EQ(w.Get_Eep_Name(), "Left, front");
    EXPECT_EQ(w.Get_Eep_Note_Array(), saved.Get_Eep_Note_Array());
    EXPECT_TRUE(w.Compare(&saved, true, true, true, true, true, true, true));
    // Loading and saving again gives the same file.
    SaveWork("music2.ini");
    EXPECT_EQ(ReadAll(Path("music2.ini")), file);
}

// Each case spoils one line of an otherwise valid file. The checks are strict: "1040a" is refused
// rather than read as 1040, and a script with a comma and a space is no music script.
TEST_F(ManagerFiles, ABadValueRefusesTheWholeFile)
{
    struct TCase {
        const char* From;
        const char* To;
        // The end of the message after the offending line. The second case reads "[ESC0]
        // Eep_Pgm_Direction=7 is out of range (1..6)."
        const char* Why;
    };
    const TCase cases[] = {
        {"Eep_Pgm_Beep_Strength=40", "Eep_Pgm_Beep_Strength=300", "is out of range (0..254)."},
        {"Eep_Pgm_Direction=1", "Eep_Pgm_Direction=7", "is out of range (1..6)."},
        {"Eep_Pgm_Ppm_Min_Throttle=1040", "Eep_Pgm_Ppm_Min_Throttle=1040a", "is not a number."},
        {"Eep_Hw_LED_Capable_0=1", "Eep_Hw_LED_Capable_0=256", "is out of range (0..255)."},
        {"Eep_Note_Array=D58A42P128P1", "Eep_Note_Array=D58, A42", "is no valid music script."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.To);
        QByteArray text = QByteArray("[ESC0]\n") + FixtureSection;
        // Two valid changes go along with the bad one. If the load applied values as it went and
        // stopped at the error, the name or the 100 for the ramp-up power would show in the
        // working object.
        text.replace("Eep_Name=Fixture", "Eep_Name=From file");
        text.replace("Eep_Pgm_Rampup_Pwr=50", "Eep_Pgm_Rampup_Pwr=100");
        // replace() does nothing when the text is not found. Without this check a misspelled case
        // would load a good file and fail with a misleading message.
        ASSERT_TRUE(text.contains(c.From));
        text.replace(c.From, c.To);
        WriteAll(Path("bad.ini"), text);
        const TTorvan before = M->TorvanWork();
        TestUi().Clear();
        // The cases share one manager, so the counter and the recorded calls start afresh for each
        // of them.
        SetupToControls = 0;
        Load(Path("bad.ini"));
        EXPECT_EQ(TestUi().MessageTexts(),
                  QStringList({QStringLiteral("Setup file \"%1\" not loaded:\n[ESC0] %2 %3\n\nNothing of it was applied.")
                                   .arg(Path("bad.ini"), c.To, c.Why)}));
        EXPECT_TRUE(M->TorvanWork().Compare(&before, true, true, true, true, true, true, true));
        EXPECT_EQ(M->TorvanWork().Get_Eep_Name(), "Fixture");
        EXPECT_EQ(SetupToControls, 0);
    }
}

TEST_F(ManagerFiles, AFailedSaveKeepsTheOldFileAndSaysSo)
{
    const QString path = Path("keep.ini");
    const QByteArray old = "[ESC0]\nEep_Name=old\n";
    WriteAll(path, old);

    // Running as root, folder permissions stop nothing; a file size limit does.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write returns an error, and that is the failure the save has to handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays, so the old value can be restored
    // without privileges. The new setup text is far longer than 256 bytes, while the old file has
    // 20.
    small.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    SaveWork("keep.ini");
    // The limit holds for the whole process, so it is lifted before the checks, which may write
    // output of their own.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadAll(path), old);
    // Hidden files are listed too, so a temporary file left behind by the failed save would be
    // found.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"keep.ini"}));
    // The first call is the file dialog, the second the error box.
    ASSERT_EQ(TestUi().Calls().size(), 2);
    EXPECT_EQ(TestUi().Calls()[1].Type, mtError);
    EXPECT_EQ(TestUi().Calls()[1].Text, QStringLiteral("Saving Setup to \"%1\" failed").arg(path));
}

TEST_F(ManagerFiles, ADifferentRevisionAsksAndNoLeavesTheSettingsAlone)
{
    QByteArray text = QByteArray("[ESC0]\n") + FixtureSection;
    // A different upper PWM limit is enough to make the setups count as different versions, even
    // though the question names the same layout and revision for both sides.
    text.replace("Eep_Hw_Pwm_Freq_Max=48", "Eep_Hw_Pwm_Freq_Max=96");
    text.replace("Eep_Pgm_Pwm_Frequency_Lo=24", "Eep_Pgm_Pwm_Frequency_Lo=96");
    text.replace("Eep_Pgm_Beep_Strength=40", "Eep_Pgm_Beep_Strength=99");
    WriteAll(Path("wide.ini"), text);
    const TTorvan before = M->TorvanWork();

    TestUi().QueueAnswer(mrNo);
    Load(Path("wide.ini"));
    ASSERT_EQ(TestUi().Calls().size(), 2);
    EXPECT_EQ(TestUi().Calls()[1].Type, mtConfirmation);
    EXPECT_EQ(TestUi().Calls()[1].Text,
              "Found different versions of Torvan.\nSource: FIXTURE_ESC_32K - Rev. 32.8 - Multi\nDestination: "
              "FIXTURE_ESC_32K - Rev. 32.8 - Multi\nDo you want to transform the parameters to the best match?");
    // After No, the beep strength of 99 in the file must not have arrived either.
    EXPECT_TRUE(M->TorvanWork().Compare(&before, true, true, true, true, true, true, true));
    EXPECT_EQ(SetupToControls, 0);

    TestUi().QueueAnswer(mrYes);
    Load(Path("wide.ini"));
    EXPECT_EQ(M->TorvanWork().Get_Eep_Pgm_Beep_Strength(), 99);
    // The file asks for 96, but the working object's own limit is 48, so the best match is 48. The
    // beep strength fits and is taken unchanged.
    EXPECT_EQ(M->TorvanWork().GetParameterValue(Eep_Pgm_Pwm_Frequency_Lo_ID), 48);
    EXPECT_EQ(SetupToControls, 1);
}

TEST_F(ManagerFiles, PasteNeverTakesTheNameAndAlwaysRefreshes)
{
    TTorvan& w = M->TorvanWork();
    // The copy is taken while the name is "Fixture" and the beep strength 40. The paste therefore
    // brings back the 40 and leaves "Mine" in place.
    M->CopyTorvan();
    w.Set_Eep_Name(QStringLiteral("Mine"));
    w.Set_Eep_Pgm_Beep_Strength(99);
    M->PasteTorvan();
    EXPECT_EQ(w.Get_Eep_Name(), "Mine");
    EXPECT_EQ(w.Get_Eep_Pgm_Beep_Strength(), 40);
    EXPECT_EQ(SetupToControls, 1);

    // Only the name differs: nothing changes, the controls still reload.
    M->PasteTorvan();
    EXPECT_EQ(w.Get_Eep_Name(), "Mine");
    EXPECT_EQ(SetupToControls, 2);
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

TEST_F(ManagerFiles, TheMusicEditorSaysWhenItIsMissingAndHandsOverTheMusic)
{
    const TEep_Note_Array before = M->TorvanWork().Get_Eep_Note_Array();
    // No editor has been set at this point, so the command tells the user, returns false and
    // leaves the music untouched.
    EXPECT_FALSE(M->DoShowMusicEditor());
    EXPECT_EQ(TestUi().MessageTexts(), QStringList({"The music editor is not available in this version."}));
    EXPECT_EQ(M->TorvanWork().Get_Eep_Note_Array(), before);

    // Without a connection the editor works per ESC and its records go
    // into the slots.
    M->Torvan_stored()[2].ReadSetupFromBinString(Block("Two"), false);
    bool perEsc = false;
    // The editor is set through a static function and so is shared by all managers. It refers to
    // local variables of this test and has to be taken out again before they go away.
    TTorvanInterfaceManager::SetShowMusicEditorAll(
        [&](TESCArray*, TTorvan*, TTorvanArray* stored, TTorvanMusicAr* music, uint8_t, bool showMulti, bool*, bool*,
            bool*) {
            perEsc = showMulti;
            // The editor gets its own music records, filled from the slots. Returning true accepts
            // the edit, and the manager then copies the changed note back into slot 2.
            EXPECT_EQ((*music)[2].Eep_Note_Array, (*stored)[2].Get_Eep_Note_Array());
            (*music)[2].Eep_Note_Array[0] = 0x47;
            return true;
        });
    EXPECT_TRUE(M->DoShowMusicEditor());
    TTorvanInterfaceManager::SetShowMusicEditorAll({});
    EXPECT_TRUE(perEsc);
    EXPECT_EQ(M->Torvan_stored()[2].Get_Eep_Note_Array()[0], 0x47);
}

// -- several ESCs, over the 4-way adapter emulator ----------------------------------------

class ManagerFilesMulti : public ::testing::Test {
protected:
    void SetUp() override { LogClear(); }

    // Connects, lets the manager look for the ESCs and drops the messages of both steps, so that a
    // test sees only the calls of its own actions. A failed ASSERT ends this helper, not the test.
    void Connect(TTorvanInterfaceManager& m)
    {
        ASSERT_TRUE(m.DoConnectInterface(true));
        m.DoBtnCheckMultiESC(false);
        TestUi().Clear();
    }

    TTestFolders Folders;
    QTemporaryDir Dir;
};

TEST_F(ManagerFilesMulti, AMultiSaveHoldsOnlyTheSelectedSlots)
{
    TManagerRig rig(TManagerRig::FourWay, 3);
    auto m = ManagerOn(rig);
    Connect(*m);
    m->DoBtnESC_MouseDown(2, false, false); // slot 2 out
    ASSERT_EQ(m->GetSelectedESCCount(), 2);
    const QString path = Dir.filePath("three.ixi");
    // The file already has a section for each of the three ESCs. The one for the deselected slot 2
    // must be gone after the save, not left with its old name.
    WriteAll(path, "[ESC1]\nEep_Name=a\n[ESC2]\nEep_Name=b\n[ESC3]\nEep_Name=c\n");

    TestUi().QueueFile(path);
    m->DoSaveMultipleESCSetupToIniFile();
    // Parses the file again from the disk, independent of what the manager holds in memory.
    const TMemIniFile ini(path);
    EXPECT_EQ(ini.ReadSections(), QStringList({"ESC1", "ESC3"}));
    EXPECT_EQ(ini.ReadString("ESC3", "Eep_Name", ""), "ESC 3");
    EXPECT_EQ(TestUi().MessageTexts(), QStringList({QStringLiteral("Saved Setup to \"%1\"\n\nESC# 1 \"ESC 1\":\n\tSaved "
                                                                   "successfully.\n\nESC# 3 \"ESC 3\":\n\tSaved "
                                                                   "successfully.\n\n")
                                                        .arg(path)}));
}

TEST_F(ManagerFilesMulti, AMultiReadWritesEachEscItsOwnSettingsOrRefusesTheWholeFile)
{
    TManagerRig rig(TManagerRig::FourWay, 3);
    auto m = ManagerOn(rig);
    Connect(*m);
    ASSERT_EQ(m->GetSelectedESCCount(), 3);
    const QString path = Dir.filePath("two.ixi");
    {
        TMemIniFile ini;
        // Gives the file built in memory its name; UpdateFile below writes it there.
        ini.Rename(path, false);
        for (int i : {1, 3}) {
            const QString section = QStringLiteral("ESC%1").arg(i);
            // The fixture text knows only the section ESC0. It is parsed once for each target and
            // copied key by key into ESC1 and ESC3; ESC2 gets no section on purpose.
            TMemIniFile one;
            one.LoadFromText(QString::fromUtf8(QByteArray("[ESC0]\n") + FixtureSection));
            for (const QString& line : one.ReadSectionValues("ESC0")) {
                // Split at the first equals sign, so a value that contained one would be kept
                // whole.
                const qsizetype eq = line.indexOf('=');
                ini.WriteString(section, line.left(eq), line.mid(eq + 1));
            }
            ini.WriteString(section, "Eep_Name", QStringLiteral("Loaded %1").arg(i));
            // Gives each ESC a value of its own, 10 for ESC 1 and 30 for ESC 3, so that mixed-up
            // slots would be noticed. ESC 3's is then overwritten with 300, beyond the limit of
            // 254.
            ini.WriteInteger(section, "Eep_Pgm_Beep_Strength", 10 * i);
        }
        ini.WriteInteger("ESC3", "Eep_Pgm_Beep_Strength", 300);
        ASSERT_TRUE(ini.UpdateFile());
    }
    // The emulator counts its ESCs from 0 and the manager its slots from 1, so Esc(0) is the ESC
    // of slot 1.
    const QByteArray first = rig.Rig->Esc(0).SetupSection();

    // ESC3 holds a value out of range: nothing is applied, nothing asked.
    TestUi().QueueFile(path);
    m->DoReadMultipleESCSetupFromIniFile();
    // One message means that only the refusal was shown, without the question whether to write.
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_TRUE(TestUi().MessageTexts()[0].contains("[ESC3] Eep_Pgm_Beep_Strength=300 is out of range"));
    // ESC 1's own section was valid, yet neither its slot nor the ESC itself has changed.
    EXPECT_EQ(m->Torvan_stored()[1].Get_Eep_Name(), "ESC 1");
    EXPECT_EQ(rig.Rig->Esc(0).SetupSection(), first);

    {
        TMemIniFile ini(path);
        ini.WriteInteger("ESC3", "Eep_Pgm_Beep_Strength", 30);
        ASSERT_TRUE(ini.UpdateFile());
    }
    TestUi().Clear();
    TestUi().QueueFile(path);
    TestUi().QueueAnswer(mrYes);
    m->DoReadMultipleESCSetupFromIniFile();
    const QStringList texts = TestUi().MessageTexts();
    ASSERT_GE(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Read Setups from \"%1\"\n\nESC# 1 \"Loaded 1\":\n\tRead "
                                                   "successfully.\n\nESC# 2 :\n\tNo data available to read.\n\nESC# 3 "
                                                   "\"Loaded 3\":\n\tRead successfully.\n\n\n\nDo you want to write")
                                        .arg(path)))
        << texts[0].toStdString();
    // Decodes the settings section the emulated ESC holds now, so the checks see what was really
    // written and not the manager's own copy.
    auto esc = [&](int index) {
        TTorvan t;
        t.ReadSetupFromBinString(rig.Rig->Esc(index).SetupSection(), false);
        return t;
    };
    EXPECT_EQ(esc(0).Get_Eep_Name(), "Loaded 1");
    EXPECT_EQ(esc(0).Get_Eep_Pgm_Beep_Strength(), 10);
    // ESC 2 had no section in the file and keeps its settings, although it was selected.
    EXPECT_EQ(esc(1).Get_Eep_Name(), "ESC 2");
    EXPECT_EQ(esc(2).Get_Eep_Name(), "Loaded 3");
    EXPECT_EQ(esc(2).Get_Eep_Pgm_Beep_Strength(), 30);
    EXPECT_EQ(m->TorvanWork().Get_Eep_Name(), "Loaded 1");
}

// Setups loaded from a file and not written are changes the ESCs do not
// hold: until each ESC is read, written or its slot cleared. A file that
// holds what the ESCs hold changes nothing.
TEST_F(ManagerFilesMulti, SetupsLoadedAndNotWrittenAreUnwrittenUntilTheirEscIsReadWrittenOrCleared)
{
    TManagerRig rig(TManagerRig::FourWay, 3);
    auto m = ManagerOn(rig);
    Connect(*m);
    ASSERT_EQ(m->GetSelectedESCCount(), 3);
    const QString path = Dir.filePath("three.ixi");
    // Loads the file for all slots and answers No to the question about writing, so the slots may
    // differ from what the ESCs hold.
    auto load = [&] {
        TestUi().Clear();
        TestUi().QueueFile(path);
        TestUi().QueueAnswer(mrNo); // not written now
        m->DoReadMultipleESCSetupFromIniFile();
    };
    TestUi().QueueFile(path);
    m->DoSaveMultipleESCSetupToIniFile();
    load();
    EXPECT_TRUE(m->UnwrittenChangesSlots().isEmpty());

    {
        TMemIniFile ini(path);
        // The same new value goes into all three sections, so each slot differs from its ESC after
        // the next load.
        for (const QString& section : ini.ReadSections())
            ini.WriteInteger(section, "Eep_Pgm_Beep_Strength", 33);
        ASSERT_TRUE(ini.UpdateFile());
    }
    load();
    ASSERT_EQ(m->UnwrittenChangesSlots(), QList<int>({1, 2, 3}));
    EXPECT_EQ(m->UnwrittenChangesSlot(), 0); // the working object holds ESC 1's as loaded

    // ESC 2 alone and written: it holds its setup now.
    m->DoBtnESC_MouseDown(2, true, false);
    ASSERT_EQ(m->GetCurrentESCNum(), 2);
    EXPECT_TRUE(m->WriteSetupAll(true));
    TTorvan onEsc;
    ASSERT_EQ(onEsc.ReadSetupFromBinString(rig.Rig->Esc(1).SetupSection(), false), _SetupReadSuccess);
    EXPECT_EQ(onEsc.Get_Eep_Pgm_Beep_Strength(), 33);
    EXPECT_EQ(m->UnwrittenChangesSlots(), QList<int>({1, 3}));

    // ESC 1 read again: its ESC's setup is back.
    m->SetCurrentESCNum(1, false);
    EXPECT_TRUE(m->ReadSetupCurrentESC(false));
    // The read has replaced the loaded 33 in slot 1 by the ESC's own value, which is why the slot
    // no longer counts as unwritten.
    EXPECT_NE(m->Torvan_stored()[1].Get_Eep_Pgm_Beep_Strength(), 33);
    EXPECT_EQ(m->UnwrittenChangesSlots(), QList<int>({3}));

    // The disconnect clears every slot.
    EXPECT_TRUE(m->DoDisconnectInterface());
    EXPECT_TRUE(m->UnwrittenChangesSlots().isEmpty());
}

// Read Setup reads the master only: a master that no longer answers fails
// that read, and the setups for the other ESCs loaded from a file and not
// written yet stay, without a question about them.
TEST_F(ManagerFilesMulti, ReadSetupOfAMasterThatDoesNotAnswerKeepsSetupsLoadedForOthers)
{
    TManagerRig rig(TManagerRig::FourWay, 3);
    auto m = ManagerOn(rig);
    Connect(*m);
    ASSERT_EQ(m->GetSelectedESCCount(), 3);
    const QString path = Dir.filePath("others.ixi");
    TestUi().QueueFile(path);
    m->DoSaveMultipleESCSetupToIniFile();
    {
        TMemIniFile ini(path);
        // ESC 1's section stays as it was saved, so only slots 2 and 3 have unwritten changes and
        // the master has none to ask about.
        for (const QString section : {"ESC2", "ESC3"})
            ini.WriteInteger(section, "Eep_Pgm_Beep_Strength", 33);
        ASSERT_TRUE(ini.UpdateFile());
    }
    TestUi().Clear();
    TestUi().QueueFile(path);
    TestUi().QueueAnswer(mrNo); // not written now
    m->DoReadMultipleESCSetupFromIniFile();
    ASSERT_EQ(m->UnwrittenChangesSlots(), QList<int>({2, 3}));
    ASSERT_EQ(m->GetESCSelectedMasterOrFirstTarget(), 1);

    // Index 0 is ESC 1, the master: it stops answering while the connection itself stays up.
    rig.FrontEnd->SetAbsent(0, true);
    TestUi().Clear();
    m->DoBtnReadSetup();
    const QString texts = TestUi().MessageTexts().join("|");
    EXPECT_FALSE(texts.contains(QStringLiteral("changes that are not written yet"))) << texts.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("ESC#1: Reading the Setup of this ESC has failed")))
        << texts.toStdString();
    EXPECT_EQ(m->UnwrittenChangesSlots(), QList<int>({2, 3}));
    // The slot still holds the value from the file, so the list above is not just a flag left
    // standing over lost data.
    EXPECT_EQ(m->Torvan_stored()[3].Get_Eep_Pgm_Beep_Strength(), 33);
}

TEST_F(ManagerFilesMulti, TheMusicEditorGoesToTheWorkspaceOrWritesEachEscItsOwnMusic)
{
    TManagerRig rig(TManagerRig::FourWay, 2);
    auto m = ManagerOn(rig);
    Connect(*m);
    ASSERT_EQ(m->GetSelectedESCCount(), 2);
    bool perEsc = false;
    TTorvanInterfaceManager::SetShowMusicEditorAll(
        [&](TESCArray*, TTorvan*, TTorvanArray*, TTorvanMusicAr* music, uint8_t, bool showMulti, bool*, bool*, bool*) {
            // With merged music the edit goes into record 1, otherwise into record 2. Index 4 is
            // the first place after the fixture's four notes.
            perEsc = showMulti;
            (*music)[showMulti ? 2 : 1].Eep_Note_Array[4] = 0x47;
            return true;
        });
    // Takes the editor out at the end of the test, also when an ASSERT leaves early. It is
    // declared after perEsc and so runs before that variable, which the editor refers to, is gone.
    struct TReset {
        ~TReset() { TTorvanInterfaceManager::SetShowMusicEditorAll({}); }
    } reset;
    auto esc = [&](int index) {
        TTorvan t;
        t.ReadSetupFromBinString(rig.Rig->Esc(index).SetupSection(), false);
        return t;
    };
    // ESC 1's settings before any edit, to compare with at the end.
    const TTorvan first = esc(0);

    // Music merged from the master: the editor's music waits in the workspace.
    m->SetMergeMusic(true);
    rig.Rig->Journal().Clear();
    EXPECT_TRUE(m->DoShowMusicEditor());
    EXPECT_FALSE(perEsc);
    EXPECT_EQ(m->TorvanWork().Get_Eep_Note_Array()[4], 0x47);
    // Nothing was asked: the changed note is only in the working object so far.
    EXPECT_TRUE(TestUi().Calls().isEmpty());

    // Each ESC its own music: asked, then written to each ESC.
    m->SetMergeMusic(false);
    m->SetCurrentESCNum(1, true);
    TestUi().QueueAnswer(mrYes);
    EXPECT_TRUE(m->DoShowMusicEditor());
    EXPECT_TRUE(perEsc);
    ASSERT_FALSE(TestUi().Calls().isEmpty());
    EXPECT_TRUE(TestUi().Calls()[0].Text.startsWith("Do you want to write the Music paramters now to each individual "
                                                     "ESC?\n\nNote: "));
    EXPECT_EQ(esc(1).Get_Eep_Note_Array()[4], 0x47);
    // The editor changed only record 2, so ESC 1 must still have its old music. Writing one ESC's
    // music to both would fail here.
    EXPECT_EQ(esc(0).Get_Eep_Note_Array(), first.Get_Eep_Note_Array());
}

} // namespace
