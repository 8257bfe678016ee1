/*
 * Checks how settings objects are compared, copied and merged. Blocks come from the builder or
 * from fixture files, are decoded by Read, changed through setters or by patching raw bytes
 * beforehand, and then go through Compare, CopyTo or MergeFrom. Encoded and Observed turn an
 * object back into bytes or text, so a test can compare whole states and not just single values.
 * The merge tests check the returned result as well as the values, because the result tells
 * whether a value had to be adapted to the target.
 */
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "Torvan.h"

#include <gtest/gtest.h>

namespace {

using namespace SettingsFixtures;

class TorvanMergeTest : public ::testing::Test {
protected:
    // The list is shared by the whole program, so entries added by another test in the same
    // process are dropped before each test.
    void SetUp() override { ESCDefaultsList.clear(); }
};

// Uses EXPECT because the fatal ASSERT macros only work in functions that return void. A failed
// read is therefore reported, but the test goes on with the object as the read left it.
TTorvan Read(const QByteArray& block)
{
    TTorvan t;
    EXPECT_EQ(t.ReadSetupFromBinString(block, false), _SetupReadSuccess);
    return t;
}

// Sets only the sub and layout revision; the other block values stay at the defaults of
// TBlockParams. The two must fit each other, as a pair like 32.80 with layout 47 is not readable.
TTorvan ReadParams(uint8_t sub, uint8_t layoutRev)
{
    TBlockParams params;
    params.Sub = sub;
    params.LayoutRev = layoutRev;
    return Read(MakePlainBlock(params));
}

// Writing puts 0xFF into the flash counter byte whatever was read, so two objects that differ only
// in that counter encode alike.
QByteArray Encoded(TTorvan& t)
{
    QByteArray s;
    t.WriteSetupToString(s);
    return s;
}

// The six fixed flags switch on name, direction, throttle, LED, current sense and music, in that
// order. The last one decides whether a parameter that exists on one side only counts as a
// difference.
bool CompareAll(const TTorvan& a, const TTorvan& b, bool validity = true)
{
    return a.Compare(&b, true, true, true, true, true, true, validity);
}

TEST_F(TorvanMergeTest, CompareWithItselfAndNothing)
{
    const TTorvan t = Read(LoadFixture(QStringLiteral("g071_plain.bin")));
    // Seven flags give 128 combinations; bits 0 to 5 are the groups and bit 6 is validity.
    for (int flags = 0; flags < 128; ++flags)
        EXPECT_TRUE(t.Compare(&t, flags & 1, flags & 2, flags & 4, flags & 8, flags & 16, flags & 32, flags & 64)) << flags;
    // A null pointer is unequal even with every group switched off.
    EXPECT_FALSE(t.Compare(nullptr, false, false, false, false, false, false, false));
    EXPECT_FALSE(t.CompareThrottle(nullptr));
    EXPECT_TRUE(t.CompareThrottle(&t));
}

TEST_F(TorvanMergeTest, CompareValidityAcrossLayoutRevisions)
{
    const TTorvan newer = ReadParams(80, 46);
    const TTorvan older = ReadParams(71, 45);
    // Both directions are tried, since a comparison that walked only the parameters of its own
    // side could miss the ones found only on the other. Without validity just the common
    // parameters count, and those are equal.
    EXPECT_FALSE(CompareAll(newer, older));  // id 31 only in the newer one
    EXPECT_FALSE(CompareAll(older, newer));  // id 6 only in the older one
    EXPECT_TRUE(CompareAll(newer, older, false));
}

TEST_F(TorvanMergeTest, CompareGroupsOnlyWhenAsked)
{
    const TTorvan base = Read(MakePlainBlock(TBlockParams()));
    struct {
        const char* What;
        int Offset;
        uint8_t Value;
        // Index into the flags array below, which has the order of Compare's group arguments.
        // Notes and music config share index 5.
        int Flag;  // -1: always compared
    } cases[] = {
        {"name", 128, 'X', 0},
        {"direction", 3, 2, 1},
        {"min throttle", 8, 0x20, 2},
        {"LED", 24, 0x03, 3},
        {"current sense calibration", 27, 95, 4},
        {"music notes", 150, 0x12, 5},
        {"music config", 28, 0x40, 5},
        {"ramp-up power", 4, 60, -1},
        {"non-damped mode", 26, 1, -1},
        {"PWM high", 34, 40, -1},
    };
    for (const auto& c : cases) {
        QByteArray block = MakePlainBlock(TBlockParams());
        // The raw byte is patched before decoding, so a row also depends on the reader taking that
        // parameter from this offset.
        block[c.Offset] = char(c.Value);
        const TTorvan other = Read(block);
        bool flags[6] = {};
        // With all groups off, a grouped difference must go unnoticed and an ungrouped one must be
        // found. The second comparison switches on just the group in question, so a difference
        // reported under a wrong flag fails.
        EXPECT_EQ(base.Compare(&other, flags[0], flags[1], flags[2], flags[3], flags[4], flags[5], true), c.Flag >= 0)
            << c.What;
        if (c.Flag >= 0) {
            flags[c.Flag] = true;
            EXPECT_FALSE(base.Compare(&other, flags[0], flags[1], flags[2], flags[3], flags[4], flags[5], true)) << c.What;
        }
    }
    QByteArray block = MakePlainBlock(TBlockParams());
    // Byte 12 belongs to the maximum throttle, while the table row above covers the minimum.
    block[12] = char(0x10);
    const TTorvan other = Read(block);
    EXPECT_FALSE(base.CompareThrottle(&other));

    // Two ESCs whose high PWM follows the RPM are alike whatever else they hold.
    TBlockParams rpm;
    rpm.Sub = 81;
    rpm.LayoutRev = 48;
    TTorvan a = Read(MakePlainBlock(rpm));
    TTorvan b = a;
    // The maximum goes in before the by-RPM setting, because the value that marks it depends on
    // the range: in MergePwmByRpm a maximum of 96 goes with 97. That is why a and b hold different
    // numbers with the same meaning.
    b.Set_Eep_Hw_Pwm_Freq_Max(96);
    b.SetPwmFreqHiByRPM();
    // Puts the low frequency level with a's, so that only the high one and the hardware range
    // differ.
    b.Set_Eep_Pgm_Pwm_Frequency_Lo(a.Get_Eep_Pgm_Pwm_Frequency_Lo());
    ASSERT_TRUE(a.IsPwmFreqHiByRPM());
    ASSERT_TRUE(b.IsPwmFreqHiByRPM());
    EXPECT_NE(a.Get_Eep_Pgm_Pwm_Frequency_Hi(), b.Get_Eep_Pgm_Pwm_Frequency_Hi());
    EXPECT_TRUE(CompareAll(a, b));
    // 48 is a fixed frequency, so b no longer follows the RPM while a still does, and the two
    // differ again.
    b.Set_Eep_Pgm_Pwm_Frequency_Hi(48);
    EXPECT_FALSE(CompareAll(a, b));
}

TEST_F(TorvanMergeTest, CopyIsARereadOfTheSameBlock)
{
    for (const char* name : {"f051_enc_a.bin", "g071_plain.bin", "mm32_enc_b.bin"}) {
        TTorvan src;
        ASSERT_EQ(src.ReadSetupFromBinString(LoadFixture(QLatin1String(name)), false), _SetupReadSuccess);
        // The bootloader revision is not part of the settings block. A copy without flags leaves 0
        // in the target, and only CopyBootlRev carries the 110 over.
        src.SetBootloaderRev(110);
        TTorvan dst;
        src.CopyTo(&dst, {});
        EXPECT_EQ(dst.GetReadSettingResult(), _SetupReadSuccess) << name;
        EXPECT_TRUE(CompareAll(src, dst)) << name;
        EXPECT_EQ(Encoded(dst), Encoded(src)) << name;
        EXPECT_EQ(dst.GetMCU_DeviceID(), src.GetMCU_DeviceID());
        EXPECT_EQ(dst.GetBootloaderRev(), 0);
        src.CopyTo(&dst, CopyBootlRev | CopyStatus);
        EXPECT_EQ(dst.GetBootloaderRev(), 110);
    }
    // The bootloader revision is there before decoding: old bootloaders lose
    // the hardware PWM range, so a value above 48 falls back to the default.
    QByteArray block = LoadFixture(QStringLiteral("f051_plain.bin"));
    block[55] = 96;
    block[5] = 64;
    TTorvan src = Read(block);
    // Set after the read, so src keeps its decoded 64. The copy decodes the block again with 106
    // already in place and gets 24; with revision 0 the range up to 96 counts and 64 survives.
    src.SetBootloaderRev(106);
    TTorvan dst;
    src.CopyTo(&dst, CopyBootlRev);
    EXPECT_EQ(dst.Get_Eep_Pgm_Pwm_Frequency_Lo(), 24);
    src.SetBootloaderRev(0);
    src.CopyTo(&dst, CopyBootlRev);
    EXPECT_EQ(dst.Get_Eep_Pgm_Pwm_Frequency_Lo(), 64);
}

TEST_F(TorvanMergeTest, CopyOfUnreadOrAlternateKeySettings)
{
    // The target starts with good settings, so the checks below show that a copy from an unread
    // source wipes them.
    TTorvan dst = Read(LoadFixture(QStringLiteral("f051_plain.bin")));
    TTorvan unread;
    // Ten bytes are too few, which gives the source the status _SetupSectionTooSmall. As
    // CopyStatus is not passed, the target ends with _SetupReadFailed and not with the source's
    // status.
    unread.ReadSetupFromBinString(QByteArray(10, 'x'), false);
    unread.CopyTo(&dst, {});
    EXPECT_EQ(dst.GetReadSettingResult(), _SetupReadFailed);
    EXPECT_EQ(dst.Get_Eep_Name(), QString());
    EXPECT_EQ(dst.Get_Eep_ESC_Layout(), QString());

    TTorvan alt;
    ASSERT_EQ(alt.ReadSetupFromBinString(LoadFixture(QStringLiteral("f051_enc_a_alt.bin")), false), _SetupAlternateKey);
    alt.CopyTo(&dst, {});
    EXPECT_EQ(dst.GetReadSettingResult(), _SetupAlternateKey);
    EXPECT_TRUE(dst.IsWrongReleaseKind());
    EXPECT_EQ(dst.Get_Eep_ESC_Layout(), QStringLiteral("FIXTURE_ESC_32K"));
}

// Everything a reader of a settings object can see, one fact a line, for
// comparing two objects.
std::string Observed(TTorvan& t)
{
    auto hex = [](const auto& bytes) {
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex(' ');
    };
    QStringList v{
        QStringLiteral("status %1").arg(t.GetReadSettingResult()),
        QStringLiteral("enciphered %1").arg(t.IsEnciph()),
        QStringLiteral("wrong release kind %1").arg(t.IsWrongReleaseKind()),
        QStringLiteral("revision %1.%2 layout %3")
            .arg(t.Get_Eep_FW_Main_Revision())
            .arg(t.Get_Eep_FW_Sub_Revision())
            .arg(t.Get_Eep_Layout_Revision()),
        QStringLiteral("layout ") + t.Get_Eep_ESC_Layout(),
        QStringLiteral("layout bytes ") + hex(t.Get_Eep_ESC_Layout_Org_Bytes()),
        QStringLiteral("MCU ") + t.Get_Eep_ESC_MCU(),
        QStringLiteral("MCU id %1 name ").arg(t.GetMCU_DeviceID()) + t.GetMCU_Name(),
        QStringLiteral("name bytes ") + hex(t.Get_Eep_Name_Bytes()),
        QStringLiteral("notes ") + hex(t.Get_Eep_Note_Array()),
        QStringLiteral("detected ") + t.GetDetectedESCLayout(),
        QStringLiteral("error ") + t.GetlastErrorMsg(),
        QStringLiteral("info ") + t.GetInfoString(),
        QStringLiteral("block ") + Encoded(t).toHex(' '),
    };
    // Asks for every id in the range, whether or not the layout revision has it, so a stale value
    // left behind in an unused parameter shows up too.
    for (int id = Eep_Pgm_Direction_ID; id <= Eep_Nondamped_Capable_ID; ++id)
        v << QStringLiteral("%1 = %2").arg(GetParameterName(TTorvanParameterID(id))).arg(t.GetParameterValue(TTorvanParameterID(id)));
    return v.join(QLatin1Char('\n')).toStdString();
}

// Settings that are not decoded (the alternate key, or main revision 31) still
// carry layout, revision and MCU; a copy must keep them as a read of the block does.
TEST_F(TorvanMergeTest, CopyOfUndecodedSettingsEndsAsAReadOfTheBlock)
{
    // Takes the mm32 fixture's values and changes only revision and layout, which gives a plain
    // block that reads successfully but is not decoded.
    TBlockParams rev31 = FixtureParams(QStringLiteral("mm32"));
    rev31.Main = 31;
    rev31.Sub = 12;
    rev31.LayoutRev = 43;
    rev31.Layout = "FIXTURE_REV31";
    const struct {
        const char* What;
        QByteArray Block;
        TSetupStatus Status;
    } cases[] = {
        {"mm32_enc_b_alt.bin", LoadFixture(QStringLiteral("mm32_enc_b_alt.bin")), _SetupAlternateKey},
        {"f051_enc_a_alt.bin", LoadFixture(QStringLiteral("f051_enc_a_alt.bin")), _SetupAlternateKey},
        {"main revision 31", MakePlainBlock(rev31), _SetupReadSuccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TTorvan src;
        ASSERT_EQ(src.ReadSetupFromBinString(c.Block, false), c.Status);
        ASSERT_TRUE(src.IsWrongReleaseKind());
        // Taken before the copies, so the last check can show that CopyTo left its source alone.
        const std::string source = Observed(src);
        // Into an object holding other settings, and into a fresh one.
        for (const TTorvan& before : {Read(LoadFixture(QStringLiteral("g071_plain.bin"))), TTorvan()}) {
            // Both objects start from the same earlier state, one is read and the other copied
            // into. Whatever a read leaves untouched is then equal on both sides, and a difference
            // can only come from CopyTo.
            TTorvan read = before;
            read.ReadSetupFromBinString(c.Block, false);
            TTorvan copy = before;
            src.CopyTo(&copy, {});
            EXPECT_EQ(Observed(copy), Observed(read));
        }
        EXPECT_EQ(Observed(src), source) << "the source stays as read";
    }
}

TEST_F(TorvanMergeTest, CopyKeepsTheLogQuiet)
{
    EnableLog();
    // Empties the log first, so an entry found later can only come from the copy.
    LogClear();
    TTorvan src = Read(MakePlainBlock(TBlockParams()));
    src.Set_Eep_Layout_Revision(47);  // firmware 32.80 has layout 46: the copy cannot be read
    TTorvan dst;
    src.CopyTo(&dst, {});
    EXPECT_EQ(dst.GetReadSettingResult(), _SetupReadFailed);
    // The copy may silence the log while it works, but has to leave it switched on as it was
    // found.
    EXPECT_TRUE(LogEnabled());
    EXPECT_TRUE(LogTopEntries().empty());
    // This fixture has no TearDown, so the test puts the shared log back itself.
    DisableLog();
    LogClear();
}

TEST_F(TorvanMergeTest, MergeAdaptsToTheTarget)
{
    // Soft bidirectional from a newer layout becomes its 3D twin.
    {
        TTorvan target = ReadParams(0, 40);
        TTorvan source = ReadParams(71, 45);
        source.Set_Eep_Pgm_Direction(5);
        // The flags after the source are name, direction, throttle, LED, current sense, music and
        // simulate. Value 5 does not exist in layout 40 and becomes 3, which is reported as a
        // merge by different revision; the 2 below fits as it is and gives a plain success.
        EXPECT_EQ(target.MergeFrom(source, false, true, false, false, false, false, false), _MergeSucceededByDifferentRev);
        EXPECT_EQ(target.Get_Eep_Pgm_Direction(), 3);
        source.Set_Eep_Pgm_Direction(2);
        EXPECT_EQ(target.MergeFrom(source, false, true, false, false, false, false, false), _MergeSucceeded);
        EXPECT_EQ(target.Get_Eep_Pgm_Direction(), 2);
        // The values are equal by now, so repeating the same merge has nothing to do.
        EXPECT_EQ(target.MergeFrom(source, false, true, false, false, false, false, false), _MergeNotNeeded);
        // Without the motor direction flag it stays.
        source.Set_Eep_Pgm_Direction(1);
        EXPECT_EQ(target.MergeFrom(source, false, false, false, false, false, false, false), _MergeNotNeeded);
        EXPECT_EQ(target.Get_Eep_Pgm_Direction(), 2);
    }
    // A PWM frequency the target cannot run is clamped.
    {
        QByteArray wide = MakePlainBlock(TBlockParams());
        wide[55] = 96;
        wide[5] = 96;
        TTorvan source = Read(wide);
        ASSERT_EQ(source.Get_Eep_Pgm_Pwm_Frequency_Lo(), 96);
        QByteArray narrow = MakePlainBlock(TBlockParams());
        // With 0xFF in both range bytes the target states no hardware range, and its maximum is 48
        // as checked below.
        narrow[54] = char(0xFF);
        narrow[55] = char(0xFF);
        TTorvan target = Read(narrow);
        ASSERT_EQ(target.GetParameterMax(Eep_Pgm_Pwm_Frequency_Lo_ID), 48);
        // Both sides have the same revision here. The result stands for an adapted value, in this
        // case 96 cut to 48.
        EXPECT_EQ(target.MergeFrom(source, false, false, false, false, false, false, false), _MergeSucceededByDifferentRev);
        EXPECT_EQ(target.Get_Eep_Pgm_Pwm_Frequency_Lo(), 48);
    }
}

TEST_F(TorvanMergeTest, MergeGroupsAndSpecialCases)
{
    const TTorvan base = Read(MakePlainBlock(TBlockParams()));
    TTorvan source = base;

    // Name and music are taken when asked.
    source.Set_Eep_Name(QStringLiteral("Rear Left"));
    TEep_Note_Array notes = DefaultNoteArray;
    notes[0] = 0x89;
    source.Set_Eep_Note_Array(notes);
    TTorvan t = base;
    // A changed name and changed notes alone do not make a merge necessary while their flags are
    // off.
    EXPECT_EQ(t.MergeFrom(source, false, false, false, false, false, false, false), _MergeNotNeeded);
    EXPECT_EQ(t.Get_Eep_Name(), QStringLiteral("Fixture"));
    EXPECT_EQ(t.MergeFrom(source, true, false, false, false, false, true, false), _MergeSucceeded);
    EXPECT_EQ(t.Get_Eep_Name(), QStringLiteral("Rear Left"));
    EXPECT_EQ(t.Get_Eep_Note_Array(), notes);
    // Music counts as merged even when the notes are equal.
    EXPECT_EQ(t.MergeFrom(source, true, false, false, false, false, true, false), _MergeSucceeded);

    // Throttle and current-sense calibration only with their flags.
    source = base;
    source.Set_Eep_Pgm_Min_Throttle(1100);
    source.Set_Eep_Pgm_Curr_Sense_Cal(90);
    t = base;
    EXPECT_EQ(t.MergeFrom(source, false, false, false, false, false, false, false), _MergeNotNeeded);
    EXPECT_EQ(t.MergeFrom(source, false, false, true, false, true, false, false), _MergeSucceeded);
    EXPECT_EQ(t.Get_Eep_Pgm_Min_Throttle(), 1100);
    EXPECT_EQ(t.Get_Eep_Pgm_Curr_Sense_Cal(), 90);

    // LEDs by colour.
    source = base;
    // Blue is switched on and red off in the source while green is left alone, so the target must
    // take over both changes and keep green lit.
    source.SetLED_On(_LedBlue, true, false);
    source.SetLED_On(_LedRed, false, false);
    t = base;
    EXPECT_EQ(t.MergeFrom(source, false, false, false, true, false, false, false), _MergeSucceeded);
    EXPECT_TRUE(t.IsLED_On(_LedBlue));
    EXPECT_FALSE(t.IsLED_On(_LedRed));
    EXPECT_TRUE(t.IsLED_On(_LedGreen));

    // Brake force into an ESC that only switches the brake.
    source = base;
    source.Set_Eep_Pgm_Brake_On_Stop(100);
    t = base;
    // With this set to 0 the brake value is only a switch, 0 or 1. A source force of 100 turns
    // into 1, while 40 turns into 0; both count as adapted.
    t.Set_Eep_Nondamped_Capable(0);
    t.Set_Eep_Pgm_Brake_On_Stop(0);
    EXPECT_EQ(t.MergeFrom(source, false, false, false, false, false, false, false), _MergeSucceededByDifferentRev);
    EXPECT_EQ(t.Get_Eep_Pgm_Brake_On_Stop(), 1);
    source.Set_Eep_Pgm_Brake_On_Stop(40);
    EXPECT_EQ(t.MergeFrom(source, false, false, false, false, false, false, false), _MergeSucceededByDifferentRev);
    EXPECT_EQ(t.Get_Eep_Pgm_Brake_On_Stop(), 0);
    // ... and the other way: "on" becomes full force.
    TTorvan onOff = t;
    // onOff is a copy of t and still has the switch-only brake, so its 1 means on and not a force
    // of 1. The capable target gets 100.
    onOff.Set_Eep_Pgm_Brake_On_Stop(1);
    t = base;
    EXPECT_EQ(t.MergeFrom(onOff, false, false, false, false, false, false, false), _MergeSucceededByDifferentRev);
    EXPECT_EQ(t.Get_Eep_Pgm_Brake_On_Stop(), 100);
}

TEST_F(TorvanMergeTest, MergePwmByRpm)
{
    TTorvan source = ReadParams(81, 48);
    ASSERT_TRUE(source.IsPwmFreqHiByRPM());
    // A capable target follows the RPM too, whatever its range.
    TTorvan capable = ReadParams(81, 48);
    capable.Set_Eep_Hw_Pwm_Freq_Max(96);
    // Starts from a fixed frequency so the merge has something to change. The expected 97 belongs
    // to the target's own maximum of 96 and is not simply the source's number.
    capable.Set_Eep_Pgm_Pwm_Frequency_Hi(48);
    EXPECT_EQ(capable.MergeFrom(source, false, false, false, false, false, false, false), _MergeSucceeded);
    EXPECT_TRUE(capable.IsPwmFreqHiByRPM());
    EXPECT_EQ(capable.Get_Eep_Pgm_Pwm_Frequency_Hi(), 97);
    // An older target takes the highest fixed frequency.
    TTorvan older = ReadParams(80, 46);
    // Set below the maximum first, as otherwise the 48 checked afterwards might have been there
    // from the start.
    older.Set_Eep_Pgm_Pwm_Frequency_Hi(24);
    EXPECT_EQ(older.MergeFrom(source, false, false, false, false, false, false, false), _MergeSucceededByDifferentRev);
    EXPECT_EQ(older.Get_Eep_Pgm_Pwm_Frequency_Hi(), 48);
}

TEST_F(TorvanMergeTest, SimulateGivesTheResultAndChangesNothing)
{
    QByteArray wide = MakePlainBlock(TBlockParams());
    wide[55] = 96;
    wide[5] = 96;
    const TTorvan pwm = Read(wide);
    TTorvan soft = ReadParams(71, 45);
    soft.Set_Eep_Pgm_Direction(6);
    soft.Set_Eep_Name(QStringLiteral("Other"));
    TTorvan leds = Read(MakePlainBlock(TBlockParams()));
    leds.SetLED_On(_LedBlue, true, false);
    TTorvan brake = Read(MakePlainBlock(TBlockParams()));
    brake.Set_Eep_Pgm_Brake_On_Stop(100);

    // Has the same content as the target in the last row and is recognised there by its address.
    const TTorvan same = Read(MakePlainBlock(TBlockParams()));

    const struct {
        const char* What;
        QByteArray Target;
        // Points to the local objects above, which outlive the table.
        const TTorvan* Source;
        TMergeResult Result;
    } cases[] = {
        {"pwm clamp", [] {
             QByteArray b = MakePlainBlock(TBlockParams());
             b[54] = b[55] = char(0xFF);
             return b;
         }(), &pwm, _MergeSucceededByDifferentRev},
        {"direction and name", MakePlainBlock([] {
             TBlockParams s;
             s.Sub = 0;
             s.LayoutRev = 40;
             return s;
         }()), &soft, _MergeSucceededByDifferentRev},
        {"leds", MakePlainBlock(TBlockParams()), &leds, _MergeSucceeded},
        {"brake", [] {
             QByteArray b = MakePlainBlock(TBlockParams());
             // Byte 63 is the non-damped capability. With 0 the target can only switch its brake,
             // so the source's 100 has to be adapted.
             b[63] = 0;
             return b;
         }(), &brake, _MergeSucceededByDifferentRev},
        // The music group counts as merged even when nothing differs.
        {"nothing", MakePlainBlock(TBlockParams()), &same, _MergeSucceeded},
    };
    for (const auto& c : cases) {
        // Two separate reads of one block: the first takes the simulated merge and the second the
        // real one, so both start from equal settings.
        TTorvan simulated = Read(c.Target);
        TTorvan real = Read(c.Target);
        const QByteArray before = Encoded(simulated);
        EXPECT_EQ(simulated.MergeFrom(*c.Source, true, true, true, true, true, true, true), c.Result) << c.What;
        // Simulation has to return the same result as the real merge and still leave the encoded
        // bytes alone.
        EXPECT_EQ(Encoded(simulated), before) << c.What;
        EXPECT_EQ(real.MergeFrom(*c.Source, true, true, true, true, true, true, false), c.Result) << c.What;
        // The real merge must change the bytes except in the row with equal settings, where the
        // result is a success although nothing differs.
        EXPECT_EQ(Encoded(real) != before, c.Source != &same) << c.What;
    }
}

} // namespace
