// The manager's pure tables, without any device: the firmware state of a
// settings object and the message it leads to, the caption, colour and hint
// of an ESC button, and the selection rules of a click.

#include "ManagerTables.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "TestEnv.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "UiService.h"

#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace SettingsFixtures;

// Runs table-driven checks of the functions behind the manager's decisions, with most tests
// looping over rows of input and expected output. Settings objects are built in memory by
// ReadBlock, WithName and FromBytes, then handed to FlashStateOf, FlashStateAskFor or
// ESCButtonLookFor, which take all they need as arguments. ManagerAsksByState goes one step
// further and puts such an object into a real manager, whose dialogs are answered by the scripted
// UI. That UI is shared between tests and rows, so it has to be cleared before its calls are
// counted. The fixture itself only holds the test folders for the length of each test.
class ManagerTables : public ::testing::Test {
protected:
    TTestFolders Folders; // the reserved names
};

// A settings object read from a fixture block made with changed parameters.
TTorvan ReadBlock(const std::function<void(TBlockParams&)>& change = {})
{
    TBlockParams params;
    // An empty std::function converts to false, so a call without an argument reads the default
    // block. Calling it unchecked would throw std::bad_function_call.
    if (change)
        change(params);
    TTorvan t;
    t.ReadSetupFromBinString(MakePlainBlock(params), false);
    return t;
}

// Only the name differs from the default block, so the object still reads successfully. The lambda
// may capture name by reference because ReadBlock calls it before returning and doesn't keep it.
TTorvan WithName(const QByteArray& name)
{
    return ReadBlock([&](TBlockParams& p) { p.Name = name; });
}

// Goes past MakePlainBlock, so the bytes may have any length or content: empty, cut short, all
// 0xFF, or loaded from a fixture file.
TTorvan FromBytes(const QByteArray& bytes)
{
    TTorvan t;
    t.ReadSetupFromBinString(bytes, false);
    return t;
}

// -- firmware state --------------------------------------------------------------------

TEST_F(ManagerTables, FirmwareStateFollowsReadStatusAndMarks)
{
    QByteArray unknownMcu = MakePlainBlock(TBlockParams());
    // The text is 21 characters long and is padded with 11 bytes of 0xFF to exactly the 32 it
    // replaces. A different length would shift everything behind offset 96 and spoil more than the
    // MCU field.
    unknownMcu.replace(96, 32, QByteArray("#Torvan_32*NOSUCHMCU#").leftJustified(32, '\xff'));
    QByteArray garbage = MakePlainBlock(TBlockParams());
    garbage[0] = char(77); // no firmware revision of ours
    struct TCase {
        const char* Name;
        TTorvan T;
        TSetupStatus Status;
        TFlashState State;
    };
    // The status comes from reading the bytes, the state from the whole object. The two failed
    // flash rows show why both are needed: their blocks read with _SetupReadSuccess, and only the
    // name turns the state into _FlashStatePriorFlashFailed. The length also counts: 100 bytes and
    // 0 bytes are both too small, while 256 bytes of 0xFF are long enough to be recognised as
    // erased.
    const TCase cases[] = {
        {"proper", ReadBlock(), _SetupReadSuccess, _FlashStateTorvan},
        {"too small", FromBytes(QByteArray(100, '\0')), _SetupSectionTooSmall, _FlashStateReadFailed},
        {"nothing", FromBytes(QByteArray()), _SetupSectionTooSmall, _FlashStateReadFailed},
        {"erased", FromBytes(QByteArray(256, char(0xFF))), _SetupErased, _FlashStateErased},
        {"garbage", FromBytes(garbage), _SetupReadFailed, _FlashStateUnknown},
        {"newer", ReadBlock([](TBlockParams& p) { p.Sub = 90; }), _SetupUnsupportedRevision,
         _FlashStateUnsupportedRev},
        {"unknown MCU", FromBytes(unknownMcu), _SetupMCUid_Error, _FlashStateUnsupportedMCU},
        {"failed flash", WithName(FlashFailedName.toLatin1()), _SetupReadSuccess, _FlashStatePriorFlashFailed},
        {"restored", WithName(InvalidName.toLatin1()), _SetupReadSuccess, _FlashStatePriorFlashFailed},
        {"alternate key", FromBytes(LoadFixture("f051_enc_a_alt.bin")),
         _SetupAlternateKey, _FlashIsWrongReleaseKind},
    };
    for (const TCase& c : cases) {
        // Checked apart from the state, so that a failing row shows whether the reading or the
        // mapping to a state has changed.
        EXPECT_EQ(c.T.GetReadSettingResult(), c.Status) << c.Name;
        EXPECT_EQ(FlashStateOf(c.T), c.State) << c.Name;
    }
}

TEST_F(ManagerTables, FirmwareStateMessages)
{
    // One object serves all rows, because FlashStateAskFor goes by the state it is given and
    // doesn't work it out again from the object. The object only supplies details for the text,
    // such as the layout name in the wrong release kind message.
    const TTorvan t = ReadBlock([](TBlockParams& p) { p.Sub = 90; });
    struct TCase {
        TFlashState State;
        TFlashStateAsk::TKind Kind;
        bool Flash;
        bool UpdateCheck;
        // Compared as a prefix. A row with QString() therefore accepts any text; for the two
        // unsupported states the wording is checked after the loop instead.
        QString Start;
    };
    // Yes leads to one thing at most: no row has both Flash and UpdateCheck set, and a row with
    // either of them is a WarningYesNo. The Warning and Error kinds offer nothing to follow up.
    const TCase cases[] = {
        {_FlashStateTorvan, TFlashStateAsk::None, false, false, QString()},
        {_FlashStateReadFailed, TFlashStateAsk::Warning, false, false,
         "ESC#2: Reading the Setup of this ESC has failed for unknown reason.\n\nPlease check the connections and try again."},
        {_FlashStateUnknown, TFlashStateAsk::WarningYesNo, true, false,
         "ESC#2: Most likely a write attempt to this ESC has failed.\nNow the memory content is most likely corrupted, "
         "so do not try to use this ESC.\n\nDo you want to try to flash the again with Torvan, to remedy the failure?"},
        {_FlashStateErased, TFlashStateAsk::WarningYesNo, true, false,
         "ESC#2: Most likely a write or flash attempt to this ESC has failed.\n"},
        {_FlashStateUnsupportedRev, TFlashStateAsk::WarningYesNo, false, true, QString()},
        {_FlashStateUnsupportedMCU, TFlashStateAsk::WarningYesNo, false, true, QString()},
        {_FlashStatePriorFlashFailed, TFlashStateAsk::WarningYesNo, true, false,
         "Obviously an attempt to flash ESC#2 has failed.\nNow the memory content is most likely corrupted, so do not "
         "try to use this ESC.\n\nDo you want to try to flash ESC#2 again with Torvan, to remedy the failure?"},
        {_FlashIsWrongReleaseKind, TFlashStateAsk::Error, false, false,
         "Sorry, ESC#2 seems to be a \"FIXTURE_ESC_32K\" pre-release Rev31.x prototype sample.\n\nIt is not possible "
         "to upgrade this ESC to a release version."},
        {_FlashStatePriorRevNeedUpdate, TFlashStateAsk::None, false, false, QString()},
    };
    for (const TCase& c : cases) {
        const TFlashStateAsk a = FlashStateAskFor(c.State, QStringLiteral("ESC#2"), t);
        EXPECT_EQ(a.Kind, c.Kind) << int(c.State);
        EXPECT_EQ(a.FlashOnYes, c.Flash) << int(c.State);
        EXPECT_EQ(a.UpdateCheckOnYes, c.UpdateCheck) << int(c.State);
        EXPECT_TRUE(a.Text.startsWith(c.Start)) << int(c.State) << " " << a.Text.toStdString();
    }
    // The text is checked in pieces around the revision that was found, so the way that revision
    // is printed is left open here. The MCU name in the next message is treated the same way.
    const QString rev = FlashStateAskFor(_FlashStateUnsupportedRev, QStringLiteral("ESC#2"), t).Text;
    EXPECT_TRUE(rev.contains("This application supports firmware up to revision 32.80.\nFound firmware revision: "))
        << rev.toStdString();
    EXPECT_TRUE(rev.endsWith("\n\nPlease get the latest revision of TorvanSuite32xm...\nCheck for new revsion now?"))
        << rev.toStdString();
    const QString mcu = FlashStateAskFor(_FlashStateUnsupportedMCU, QStringLiteral("ESC#2"), t).Text;
    EXPECT_TRUE(mcu.contains("ESC#2: Torvan_32 MCU \"")) << mcu.toStdString();
    EXPECT_TRUE(mcu.contains("\" is not yet supported by TorvanSuite32xm!\n\nPlease download the latest revsion.\n"
                             "Check for new revsion now?"))
        << mcu.toStdString();
}

// The manager asks the table's question and answers True only where Yes leads to a flash.
TEST_F(ManagerTables, ManagerAsksByState)
{
    struct TCase {
        const char* Name;
        TTorvan T;
        int Answer;
        bool Result;
        TMsgDlgType Type;
    };
    // The first row queues mrYes although its box is a plain warning: even that answer must not
    // come back as consent to flash. The two erased rows differ in the answer alone, which shows
    // that the result follows the user there.
    const TCase cases[] = {
        {"too small, warning only", FromBytes(QByteArray(10, '\0')), mrYes, false, mtWarning},
        {"erased, yes", FromBytes(QByteArray(256, char(0xFF))), mrYes, true, mtWarning},
        {"erased, no", FromBytes(QByteArray(256, char(0xFF))), mrNo, false, mtWarning},
        {"failed flash, yes", WithName(FlashFailedName.toLatin1()), mrYes, true, mtWarning},
    };
    for (const TCase& c : cases) {
        // Without this, boxes from the row before would still be in Calls() and the count of one
        // below would fail.
        TestUi().Clear();
        TTorvanInterfaceManager m;
        // A newly made manager, with no ESC chosen, takes entry 1 as its target.
        m.Torvan_stored()[1] = c.T;
        EXPECT_TRUE(m.CheckInTargetFlashState()) << c.Name;
        // The answer has to be waiting before the question is asked, since the manager uses it
        // within the same call.
        TestUi().QueueAnswer(c.Answer);
        EXPECT_EQ(m.CheckOnFlashStateAndAsk(), c.Result) << c.Name;
        // An ASSERT rather than an EXPECT, because the next line indexes the first call and would
        // read outside an empty list.
        ASSERT_EQ(TestUi().Calls().size(), 1) << c.Name;
        EXPECT_EQ(TestUi().Calls()[0].Type, c.Type) << c.Name;
    }
    // A proper ESC gives False without showing a box. False from CheckOnFlashStateAndAsk therefore
    // means only that nothing is to be flashed, not that the user declined.
    TTorvanInterfaceManager m;
    m.Torvan_stored()[1] = ReadBlock();
    EXPECT_FALSE(m.CheckInTargetFlashState());
    EXPECT_EQ(m.TargetFlashState(), _FlashStateTorvan);
    TestUi().Clear();
    EXPECT_FALSE(m.CheckOnFlashStateAndAsk());
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

// -- captions, colours and hints ---------------------------------------------------------

TEST_F(ManagerTables, ButtonCaptionsAndColours)
{
    const TTorvan ok = ReadBlock();
    const TTorvan erased = FromBytes(QByteArray(256, char(0xFF)));
    const TTorvan failed = WithName(FlashFailedName.toLatin1());
    const TTorvan restored = WithName(InvalidName.toLatin1());
    const TTorvan proto = ReadBlock([](TBlockParams& p) { p.Main = 31; });
    const TTorvan empty;
    // The fixed connection mode is what the "Torvan32 Bootloader" ending of the hint is made from,
    // which is checked below for the rows with a found ESC.
    auto rec = [](bool found, bool selected) {
        TESCrec r;
        r.TargetFound = found;
        r.Selected = selected;
        r.ConnectionMode = con_Torvan32_Bootloader;
        return r;
    };
    // Takes the record by value and returns the changed copy, so a row can set single flags inside
    // the table's initialiser.
    auto with = [](TESCrec r, const std::function<void(TESCrec&)>& f) {
        f(r);
        return r;
    };
    struct TCase {
        const char* Name;
        TESCrec Rec;
        // Points to one of the local objects above, several rows sharing one; they outlive the
        // table.
        const TTorvan* T;
        bool Master;
        QString Caption;
        TAlphaColor Color;
        QString HintPart;
    };
    // The rows also fix which condition wins. The locked row passes the erased object and still
    // gets "x", not "u", so the lock comes before the content. A different motor direction turns
    // the green of a slave in sync to orange, while a throttle difference leaves it green and only
    // adds a line to the hint. Colours are written alpha first, so 0xff0000ff is opaque blue.
    const TCase cases[] = {
        {"absent", rec(false, false), &empty, false, "", 0xff808080, "ESC#3: deselected\n\nNo ESC Found"},
        {"absent but selected", rec(false, true), &empty, false, "?", 0xff0000ff, "ESC#3: No ESC Found"},
        {"master", rec(true, true), &ok, true, "3", 0xff0000ff, "ESC#3: [MASTER]\n\nFixture - FIXTURE_ESC_32K"},
        {"slave in sync", with(rec(true, true), [](TESCrec& r) { r.InSync = true; }), &ok, false, "3", 0xff008000,
         "ESC#3: [SLAVE]\n\nSetup in Sync with Master\n\n"},
        {"slave in sync, other direction",
         with(rec(true, true), [](TESCrec& r) { r.InSync = r.MotorDirectionDiff = true; }), &ok, false, "3",
         0xffffa500, "Setup in Sync with Master\n     -> Motor Direction: "},
        {"slave not in sync", rec(true, true), &ok, false, "3", 0xff808080, "[SLAVE]\n\nSetup NOT in Sync with Master\n\n"},
        {"slave, other layout", with(rec(true, true), [](TESCrec& r) { r.EEpLayoutDiff = true; }), &ok, false, "3",
         0xff800080, "[SLAVE]\n\nEEprom Layout different from Master\n\n"},
        {"slave, throttle differs", with(rec(true, true), [](TESCrec& r) { r.InSync = r.ThrottleDiff = true; }), &ok,
         false, "3", 0xff008000, "Setup in Sync with Master\n     -> Min/Center/Max Throttle diff\n\n"},
        {"found, deselected", rec(true, false), &ok, false, "..", 0xff808080, "ESC#3: deselected\n\n"},
        {"mode differs", with(rec(true, false), [](TESCrec& r) { r.ModeDiff = true; }), &ok, false, "m", 0xff808080,
         "ESC Mode different from Master\n\n"},
        {"locked", with(rec(true, false), [](TESCrec& r) { r.Locked = true; }), &erased, false, "x", 0xff808080,
         "Unknown firmware (Memory is locked)"},
        {"erased", rec(true, false), &erased, false, "u", 0xff808080, "Found: Erased or of unknown firmware"},
        {"erased, selected", rec(true, true), &erased, false, "u", 0xff0000ff, "Found: Erased or of unknown firmware"},
        {"failed flash", rec(true, true), &failed, false, "f", 0xff0000ff, "ESC#3: **FLASH*FAILED**"},
        {"restored", rec(true, true), &restored, false, "i", 0xff0000ff, "ESC#3: *****INVALID****"},
        {"prototype", rec(true, true), &proto, false, "t", 0xff0000ff, "ESC#3: "},
    };
    for (const TCase& c : cases) {
        // The 3 is the ESC number seen in captions and hints. Being master is passed in
        // separately, as the record doesn't carry it.
        const TESCButtonLook look = ESCButtonLookFor(3, c.Rec, *c.T, c.Master);
        EXPECT_EQ(look.Caption, c.Caption) << c.Name;
        EXPECT_EQ(look.Color, c.Color) << c.Name;
        EXPECT_TRUE(look.TableHint.contains(c.HintPart)) << c.Name << ": " << look.TableHint.toStdString();
        // The button's hint is the table's hint with the click help added behind it, also where no
        // ESC was found.
        EXPECT_TRUE(look.ButtonHint.startsWith(look.TableHint)) << c.Name;
        EXPECT_TRUE(look.ButtonHint.endsWith("\n\nLeft click adds ESC#3 to Multiple ESC configuration.\n"
                                             "Right click selects ESC#3 as a Single target."))
            << c.Name;
        if (c.Rec.TargetFound) {
            EXPECT_TRUE(look.TableHint.endsWith("\n\nTorvan32 Bootloader #0")) << c.Name << ": " << look.TableHint.toStdString();
        }
    }
}

// -- port timer --------------------------------------------------------------------------

TEST_F(ManagerTables, PortTimerRepeatsOnlyWhileNoPortIsFound)
{
    EXPECT_EQ(PortScanFirstIntervalMs, 100);
    struct TCase {
        bool Link;
        int Ports;
        bool Ble;
        int Next;
    };
    // A next interval of 0 means no further scan. Only the first row, with Link set, no ports and
    // no Ble, repeats, after 2000 ms; changing any one of the three gives 0.
    const TCase cases[] = {
        {true, 0, false, 2000}, {true, 1, false, 0}, {true, 0, true, 0}, {true, 3, true, 0}, {false, 0, false, 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PortScanNextIntervalMs(c.Link, c.Ports, c.Ble), c.Next) << c.Link << " " << c.Ports << " " << c.Ble;
}

// -- selection -------------------------------------------------------------------------

TEST_F(ManagerTables, SelectionRules)
{
    // Slots as strings: "S" selected and usable, "s" selected but not usable,
    // "u" usable, "-" not usable, "m" usable but of another mode.
    auto make = [](const char* pattern) {
        TESCSelection s;
        for (int i = 0; i < 8; ++i) {
            // Reads eight characters without looking for the end of the string, so each pattern
            // must be at least that long.
            const char c = pattern[i];
            s.Selected[size_t(i)] = c == 'S' || c == 's';
            s.Usable[size_t(i)] = c == 'S' || c == 'u' || c == 'm';
            s.ModeDiff[size_t(i)] = c == 'm';
        }
        return s;
    };
    auto selected = [](const TESCSelection& s) {
        QString out;
        for (bool b : s.Selected)
            out += b ? QLatin1Char('1') : QLatin1Char('.');
        return out;
    };
    struct TCase {
        const char* Name;
        const char* Slots;
        // Counts from 1, unlike the index into the pattern: a click on 3 in "Suuu----" changes the
        // third character and gives "1.1.....".
        int Clicked;
        bool Right;
        bool Shift;
        const char* Expected;
    };
    // In the first shift row the master is slot 2 and the click is on 6, so slots 2 to 6 are taken
    // except the unusable 5: ".111.1..". A right click skips the usable test that a left click
    // makes. The last row shows the clean-up: clicking 2 adds it, and slot 1, selected but not
    // usable, drops out, leaving ".1......".
    const TCase cases[] = {
        {"left adds a usable slot", "Suuu----", 3, false, false, "1.1....."},
        {"left does not add an unusable slot", "Su-u----", 3, false, false, "1......."},
        {"left does not add another mode", "Sumu----", 3, false, false, "1......."},
        {"left removes a selected slot", "SSSu----", 2, false, false, "1.1....."},
        {"left on the only selected keeps it", "uSuu----", 2, false, false, ".1......"},
        {"right selects only the clicked", "SSSu----", 4, true, false, "...1...."},
        {"right selects even an unusable slot", "SSu-----", 4, true, false, "...1...."},
        {"shift selects from the master up", "uSuu-uuu", 6, false, true, ".111.1.."},
        {"shift below the master keeps only the master", "uuuSuuuu", 2, false, true, "...1...."},
        {"shift skips another mode", "Sumuuuuu", 4, false, true, "11.1...."},
        {"an unusable master is dropped", "su-u----", 2, false, false, ".1......"},
    };
    for (const TCase& c : cases) {
        TESCSelection s = make(c.Slots);
        // Worked out before the click, because ApplyESCClick changes s in place and a shift range
        // starts from the master as it was.
        const int master = SelectedMaster(s);
        ApplyESCClick(s, master, c.Clicked, c.Right, c.Shift);
        EXPECT_EQ(selected(s), QString::fromLatin1(c.Expected)) << c.Name;
    }
}

} // namespace
