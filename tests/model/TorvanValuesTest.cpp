/*
 * Checks how TTorvan decides which parameters exist, are valid and are enabled for a target name,
 * layout revision and set of hardware capability bytes, and which ranges, defaults, texts and
 * hints follow from that. Most tests take an object from the Esc helper, change a few fields
 * through setters and compare the answers with a table of expected values. Others build a plain
 * settings block, patch single bytes and run it through ReadSetupFromBinString, so that the
 * conversions done while reading are covered too. The per-target defaults live in the shared
 * ESCDefaultsList, which is empty at the start of a test; a test that wants them must call
 * InitESCDefaults first.
 */
#include "Abort.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "Torvan.h"

#include <gtest/gtest.h>

namespace {

using namespace SettingsFixtures;

// Clears the shared defaults list on both sides of a test. Without this, entries loaded by
// TargetDefaults could reach tests that expect the general fallbacks, such as PWM 24 and timing
// 16, and the results would depend on the order of the tests.
class TorvanValuesTest : public ::testing::Test {
protected:
    void SetUp() override { ESCDefaultsList.clear(); }
    void TearDown() override { ESCDefaultsList.clear(); }
};

// An object of a target at a layout revision, with hardware PWM limits
// (0xFF = none) and a bootloader revision.
TTorvan Esc(const char* layout, int layoutRev, uint8_t pwmMin = 0xFF, uint8_t pwmMax = 0xFF, uint8_t bootRev = 0)
{
    // Only these five properties are set. Anything else, such as the LED bytes or the firmware sub
    // revision, keeps the value of a freshly constructed object, so a test that depends on one has
    // to set it itself.
    TTorvan t;
    t.SetLayout(QLatin1String(layout));
    t.Set_Eep_Layout_Revision(uint8_t(layoutRev));
    t.Set_Eep_Hw_Pwm_Freq_Min(pwmMin);
    t.Set_Eep_Hw_Pwm_Freq_Max(pwmMax);
    t.SetBootloaderRev(bootRev);
    return t;
}

TEST_F(TorvanValuesTest, ExistenceByLayoutRevision)
{
    // First layout revision of each id that does not always exist; -1 = never.
    struct {
        TTorvanParameterID Id;
        // From is inclusive and Below exclusive, with 0 for no upper bound. The single PWM
        // frequency has 0 and 46: it exists at 45 and is gone at 46, the revision where the low
        // and high frequencies begin. A row of 0, 0 exists throughout.
        int From, Below;
    } cases[] = {
        {Eep_Invalid_ID, -1, 0},           {Eep_Dummy_ID, -1, 0},           {Eep_FlashCounter_ID, -1, 0},
        {Eep_Pgm_Pwm_Frequency_ID, 0, 46}, {Eep_Pgm_Nondamped_Mode_ID, 41, 0}, {Eep_Pgm_Curr_Sense_Cal_ID, 41, 0},
        {Eep_Note_Config_ID, 41, 0},       {Eep_Nondamped_Capable_ID, 41, 0}, {Eep_Note_Array_ID, 41, 0},
        {Eep_Pgm_Sine_Mode_ID, 42, 0},     {Eep_Pgm_Auto_Tlm_Mode_ID, 42, 0}, {Eep_Pgm_Stall_Prot_ID, 43, 0},
        {Eep_Hw_Pwm_Freq_Min_ID, 44, 0},   {Eep_Hw_Pwm_Freq_Max_ID, 44, 0},   {Eep_Pgm_SBUS_Channel_ID, 45, 0},
        {Eep_Pgm_SPORT_Physical_ID_ID, 45, 0}, {Eep_SPORT_Capable_ID, 45, 0}, {Eep_Pgm_Pwm_Frequency_Lo_ID, 46, 0},
        {Eep_Pgm_Pwm_Frequency_Hi_ID, 46, 0}, {Eep_Pgm_Direction_ID, 0, 0},  {Eep_Name_ID, 0, 0},
    };
    // The span starts below the lowest threshold, 41, and ends above the highest, 46, so both
    // sides of every change in the table are visited.
    for (int rev = 38; rev <= 50; ++rev) {
        const TTorvan t = Esc("X", rev);
        for (const auto& c : cases) {
            const bool expected = c.From >= 0 && rev >= c.From && (c.Below == 0 || rev < c.Below);
            EXPECT_EQ(t.IsParameterExisting(c.Id), expected) << "id " << c.Id << " layout " << rev;
        }
    }
    // A plain number cast to the id type must get a false answer too, even at a revision where
    // most rows of the table exist.
    EXPECT_FALSE(Esc("X", 46).IsParameterExisting(TTorvanParameterID(49)));
}

TEST_F(TorvanValuesTest, HardwareEnablingAndQuirks)
{
    // The parameters that need a hardware capability.
    const TTorvanParameterID byHardware[] = {Eep_Pgm_Volt_Prot_ID,       Eep_Pgm_Curr_Prot_ID,
                                             Eep_Pgm_Curr_Sense_Cal_ID,  Eep_Pgm_Nondamped_Mode_ID,
                                             Eep_Pgm_SPORT_Physical_ID_ID, Eep_Pgm_LED_Control_ID};
    TTorvan t = Esc("X", 46);
    // "Not there" is coded in two ways: 0xFF for the voltage and current sense bytes, 0 for the
    // non-damped and SPORT ones. The LED bytes are left untouched, so the loop also relies on a
    // fresh object reporting no LEDs.
    t.Set_Eep_Hw_Voltage_Sense_Capable(0xFF);
    t.Set_Eep_Hw_Current_Sense_Capable(0xFF);
    t.Set_Eep_Nondamped_Capable(0);
    t.Set_Eep_SPORT_Capable(0);
    for (auto id : byHardware)
        EXPECT_FALSE(t.IsParameterValid(id)) << id;
    EXPECT_FALSE(t.IsProgrammableBrakeForceCapable());
    t.Set_Eep_Hw_Voltage_Sense_Capable(0x23);
    t.Set_Eep_Hw_Current_Sense_Capable(60);
    t.Set_Eep_Nondamped_Capable(1);
    t.Set_Eep_SPORT_Capable(1);
    // One LED in the third slot is enough to make LED control valid; the first two slots stay
    // unset.
    t.Set_Eep_Hw_LED_Capable_2(4);
    for (auto id : byHardware)
        EXPECT_TRUE(t.IsParameterValid(id)) << id;
    EXPECT_TRUE(t.IsProgrammableBrakeForceCapable());

    // Targets whose current sensing is reported but not there.
    TTorvan ks = Esc("KS_Torvan_32_30A", 46);
    // The same value 60 made current protection valid on target X above, so here it is the target
    // name that overrules the reported byte.
    ks.Set_Eep_Hw_Current_Sense_Capable(60);
    EXPECT_TRUE(ks.IsCurrentProtectionFalselyHardEnabled());
    EXPECT_FALSE(ks.IsParameterValid(Eep_Pgm_Curr_Prot_ID));
    EXPECT_FALSE(ks.IsParameterValid(Eep_Pgm_Curr_Sense_Cal_ID));

    // Targets whose LEDs and current sensing are there but not reported.
    TTorvan tv = Esc("iFlight_TV32_4IN1", 46);
    // 0xFF made current protection invalid on target X. For this target the name makes it valid,
    // and LEDs are made up as well: three slots are filled, the first with red, and the fourth
    // stays off.
    tv.Set_Eep_Hw_Current_Sense_Capable(0xFF);
    EXPECT_TRUE(tv.IsShowLEDOptionFake());
    EXPECT_TRUE(tv.IsShowCurrentProtOptionFake());
    EXPECT_TRUE(tv.IsParameterValid(Eep_Pgm_Curr_Prot_ID));
    EXPECT_EQ(tv.GetParameterValue(Eep_Hw_LED_Capable_0_ID), _LedRed);
    EXPECT_EQ(tv.GetParameterValue(Eep_Hw_LED_Capable_3_ID), _LedOff);
    EXPECT_EQ(tv.Get_HW_LED_Count(), 3);
    // A single LED that is really reported ends the pretence, so made-up LEDs never mix with
    // reported ones.
    tv.Set_Eep_Hw_LED_Capable_1(2);
    EXPECT_FALSE(tv.IsShowLEDOptionFake());

    // Before layout revision 41 brake force is programmable but on two targets.
    EXPECT_TRUE(Esc("X", 40).IsProgrammableBrakeForceCapable());
    // The non-damped capability byte exists only from revision 41, so at 40 the target name alone
    // sets these two apart from X.
    EXPECT_FALSE(Esc("Gemfan_Maverick", 40).IsProgrammableBrakeForceCapable());
    EXPECT_FALSE(Esc("BLARM_HK_6530", 40).IsProgrammableBrakeForceCapable());
}

TEST_F(TorvanValuesTest, EnablingFollowsOtherSettings)
{
    TTorvan t = Esc("X", 46);
    // Sine mode and the PWM frequency exclude each other. The setting is switched both ways on one
    // object to show that the answer follows the current value.
    t.Set_Eep_Pgm_Sine_Mode(1);
    EXPECT_FALSE(t.IsParameterEnabled(Eep_Pgm_Pwm_Frequency_Lo_ID));
    EXPECT_FALSE(t.IsParameterEnabled(Eep_Pgm_Pwm_Frequency_Hi_ID));
    t.Set_Eep_Pgm_Sine_Mode(0);
    EXPECT_TRUE(t.IsParameterEnabled(Eep_Pgm_Pwm_Frequency_Lo_ID));
    // Direction 2 is a one-way mode and 3 a bidirectional one. Center throttle is enabled only for
    // the latter, throttle calibration only for the former, so the two answers swap.
    t.Set_Eep_Pgm_Direction(2);
    EXPECT_FALSE(t.IsParameterEnabled(Eep_Pgm_Center_Throttle_ID));
    EXPECT_TRUE(t.IsParameterEnabled(Eep_Pgm_Enable_Throttle_Cal_ID));
    t.Set_Eep_Pgm_Direction(3);
    EXPECT_TRUE(t.IsParameterEnabled(Eep_Pgm_Center_Throttle_ID));
    EXPECT_FALSE(t.IsParameterEnabled(Eep_Pgm_Enable_Throttle_Cal_ID));
    // With a beacon strength of 0 there is nothing to delay, so the delay is disabled.
    t.Set_Eep_Pgm_Beacon_Strength(0);
    EXPECT_FALSE(t.IsParameterEnabled(Eep_Pgm_Beacon_Delay_ID));
    EXPECT_FALSE(t.IsParameterEnabled(Eep_Pgm_Pwm_Frequency_ID));  // not in this layout at all
}

// Layouts before sine modulation read the absent byte as 0xFF; that must not
// lock the PWM frequency as if sine modulation were on.
TEST_F(TorvanValuesTest, PwmFrequencyEnabledWithoutSineModulation)
{
    struct {
        // Sine is the raw byte put into the block. Sine mode exists from layout 42, so in the rows
        // for 40 and 41 its 0xFF must be ignored, while in the rows from 42 on a 1 must disable
        // the frequency and a 0 must not.
        uint8_t Sub, LayoutRev, Sine;
        TTorvanParameterID Pwm;
        bool Enabled;
    } cases[] = {
        {0, 40, 0xFF, Eep_Pgm_Pwm_Frequency_ID, true},
        {40, 41, 0xFF, Eep_Pgm_Pwm_Frequency_ID, true},
        {50, 42, 0, Eep_Pgm_Pwm_Frequency_ID, true},
        {50, 42, 1, Eep_Pgm_Pwm_Frequency_ID, false},
        {80, 46, 1, Eep_Pgm_Pwm_Frequency_Lo_ID, false},
    };
    for (const auto& c : cases) {
        TBlockParams params;
        params.Sub = c.Sub;
        params.LayoutRev = c.LayoutRev;
        QByteArray block = MakePlainBlock(params);
        // The reader takes sine mode from offset 29. It is patched after the block is built, so
        // the rest of the block stays as MakePlainBlock made it for this revision.
        block[29] = char(c.Sine);
        TTorvan t;
        // A failed read ends the test at once, because the enabling of an object that was not
        // filled would prove nothing.
        ASSERT_EQ(t.ReadSetupFromBinString(block, false), _SetupReadSuccess) << int(c.LayoutRev);
        EXPECT_EQ(t.IsParameterEnabled(c.Pwm), c.Enabled) << "layout " << int(c.LayoutRev) << " sine " << int(c.Sine);
    }
}

TEST_F(TorvanValuesTest, PwmRangeAndDefault)
{
    struct {
        const char* Layout;
        // Min and Max are the hardware bytes. They count only when min is neither 0 nor 0xFF and
        // lies below max; otherwise the range falls back to 16..48. A bootloader revision of 0
        // does not block the hardware range, 106 does, and 107 is the first one shown to allow it
        // again.
        uint8_t Min, Max, BootRev;
        // The default is not simply the range clamped. X has 24, raised to 48 when the range
        // starts at 48, but RF1 keeps 32 with a range of 48..96 and XILO_ESC keeps 48 with 16..24.
        // Code that uses a default must not assume that it lies within the range.
        uint16_t RangeMin, RangeMax, Default;
    } cases[] = {
        {"X", 0xFF, 0xFF, 0, 16, 48, 24},
        {"X", 16, 48, 110, 16, 48, 24},
        {"X", 24, 96, 0, 24, 96, 24},
        {"X", 48, 96, 0, 48, 96, 48},
        {"X", 48, 96, 106, 16, 48, 24},  // old bootloaders cannot take the hardware range
        {"X", 48, 96, 107, 48, 96, 48},
        {"X", 48, 48, 0, 16, 48, 24},    // no range when min is not below max
        {"X", 0, 96, 0, 16, 48, 24},
        {"RF1", 48, 96, 0, 48, 96, 32},
        {"XILO_ESC", 16, 24, 0, 16, 24, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Layout << " " << int(c.Min) << ".." << int(c.Max) << " boot " << int(c.BootRev));
        const TTorvan t = Esc(c.Layout, 46, c.Min, c.Max, c.BootRev);
        // Both are plain out parameters without a starting value, so the call has to write them
        // whatever the hardware bytes say.
        uint16_t min, max;
        t.GetParameterMinMaxRange(Eep_Pgm_Pwm_Frequency_Lo_ID, min, max);
        EXPECT_EQ(min, c.RangeMin);
        EXPECT_EQ(max, c.RangeMax);
        EXPECT_EQ(t.GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Lo_ID), c.Default);
        EXPECT_EQ(t.GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Hi_ID), c.Default);
        EXPECT_EQ(t.GetParameterMax(Eep_Pgm_Pwm_Frequency_Hi_ID), c.RangeMax);
    }
    // Hardware limits exist from layout revision 44 only.
    EXPECT_EQ(Esc("X", 43, 48, 96).GetParameterMin(Eep_Pgm_Pwm_Frequency_ID), 16);
    // The same bytes 48 and 96 were ignored one revision earlier, where the minimum stayed at 16.
    EXPECT_EQ(Esc("X", 44, 48, 96).GetParameterMin(Eep_Pgm_Pwm_Frequency_ID), 48);

    // From layout revision 48 the top value of the high frequency means "by RPM".
    TTorvan rpm = Esc("X", 48, 16, 48);
    // The maximum is one above the hardware limit: 48 + 1 = 49. That extra value is a marker and
    // not a frequency, which is why 49 is described as "By RPM" and 48 as "48 kHz" below.
    EXPECT_EQ(rpm.GetParameterMax(Eep_Pgm_Pwm_Frequency_Hi_ID), 49);
    EXPECT_FALSE(rpm.IsPwmFreqHiByRPM());
    rpm.SetPwmFreqHiByRPM();
    EXPECT_EQ(rpm.Get_Eep_Pgm_Pwm_Frequency_Hi(), 49);
    EXPECT_TRUE(rpm.IsPwmFreqHiByRPM());
    EXPECT_EQ(rpm.GetParameterValueDesc(Eep_Pgm_Pwm_Frequency_Hi_ID, 49), QStringLiteral("By RPM"));
    EXPECT_EQ(rpm.GetParameterValueDesc(Eep_Pgm_Pwm_Frequency_Hi_ID, 48), QStringLiteral("48 kHz"));
    TTorvan old = Esc("X", 47, 16, 48);
    // Before revision 48 the call must change nothing. The result is compared with a second fresh
    // object, so the test does not depend on the starting value.
    old.SetPwmFreqHiByRPM();
    EXPECT_FALSE(old.IsPwmFreqHiByRPMcapable());
    EXPECT_EQ(old.Get_Eep_Pgm_Pwm_Frequency_Hi(), Esc("X", 47, 16, 48).Get_Eep_Pgm_Pwm_Frequency_Hi());
}

TEST_F(TorvanValuesTest, TargetDefaults)
{
    // SetUp left the list empty, so without this call the targets below would get the general
    // fallbacks, as the end of this test shows.
    InitESCDefaults();
    // PWM and timing from the per-target list.
    EXPECT_EQ(Esc("Eagle32", 44).GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_ID), 96);
    // The 96 of this target applies from layout 44; one revision earlier it gets the general 24.
    EXPECT_EQ(Esc("Eagle32", 43).GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_ID), 24);
    EXPECT_EQ(Esc("TEKKO32", 45).GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_ID), 24);
    EXPECT_EQ(Esc("Eagle32", 46).GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Lo_ID), 96);
    // This target has different defaults for the two frequencies, 16 low and 24 high. Before the
    // split at layout 46 the single frequency takes the 16.
    EXPECT_EQ(Esc("Pro-Tronik_BF32_30A", 46).GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Lo_ID), 16);
    EXPECT_EQ(Esc("Pro-Tronik_BF32_30A", 46).GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Hi_ID), 24);
    EXPECT_EQ(Esc("Pro-Tronik_BF32_30A", 45).GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_ID), 16);
    // The same 48 is expected in PwmRangeAndDefault with an empty list, so this value does not
    // depend on the list being loaded.
    EXPECT_EQ(Esc("XILO_ESC", 46).GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Lo_ID), 48);
    // A timing of 0 stands for "Auto" and is a real default here, not a missing one. For this
    // target it applies from layout 44, while the Hobbywing name below already gets it at 40.
    EXPECT_EQ(Esc("TEKKO32", 44).GetParameterValueDefault(Eep_Pgm_Comm_Timing_ID), 0);
    EXPECT_EQ(Esc("TEKKO32", 43).GetParameterValueDefault(Eep_Pgm_Comm_Timing_ID), 16);
    EXPECT_EQ(Esc("LUXAIO", 46).GetParameterValueDefault(Eep_Pgm_Comm_Timing_ID), 16);
    EXPECT_EQ(Esc("Hobbywing_XRotor_40A_Torvan32", 40).GetParameterValueDefault(Eep_Pgm_Comm_Timing_ID), 0);
    EXPECT_EQ(Esc("Hobbywing_XRotor_Torvan32", 46).GetParameterValueDefault(Eep_Pgm_Comm_Timing_ID), 0);
    // Emptying the list brings back 16 and 24 for the same names, which proves that the values
    // above came from it.
    ESCDefaultsList.clear();
    EXPECT_EQ(Esc("TEKKO32", 46).GetParameterValueDefault(Eep_Pgm_Comm_Timing_ID), 16);
    EXPECT_EQ(Esc("Eagle32", 46).GetParameterValueDefault(Eep_Pgm_Pwm_Frequency_Lo_ID), 24);
}

TEST_F(TorvanValuesTest, FixedAndNamedDefaults)
{
    struct {
        const char* Layout;
        TTorvanParameterID Id;
        // 0xFFFF means that an id has no numeric default: a firmware revision, a hardware limit,
        // the note array, or a parameter that this layout lacks, like the single PWM frequency at
        // 46. It differs from 0xFF, which is the true default of the note configuration and reads
        // as "Music Off".
        uint16_t Default;
    } cases[] = {
        {"X", Eep_Pgm_Direction_ID, 1},        {"X", Eep_Pgm_Rampup_Pwr_ID, 50},
        {"X", Eep_Pgm_Demag_Comp_ID, 2},       {"X", Eep_Pgm_Center_Throttle_ID, 1500},
        {"X", Eep_Pgm_Temp_Prot_ID, 140},      {"HAKRC_45A", Eep_Pgm_Temp_Prot_ID, 120},
        {"HAKRC_E50A", Eep_Pgm_Temp_Prot_ID, 120}, {"X", Eep_Pgm_Enable_Power_Prot_ID, 1},
        {"Empire_GD", Eep_Pgm_Enable_Power_Prot_ID, 0}, {"Sunrise_DHCrop_ST", Eep_Pgm_Enable_Power_Prot_ID, 0},
        {"X", Eep_Pgm_Nondamped_Mode_ID, 0},   {"Empire_ST", Eep_Pgm_Nondamped_Mode_ID, 1},
        {"X", Eep_Pgm_Auto_Tlm_Mode_ID, 0},    {"WINGTRA", Eep_Pgm_Auto_Tlm_Mode_ID, 1},
        {"FrESC_80A", Eep_Pgm_Auto_Tlm_Mode_ID, 1}, {"X", Eep_Pgm_Beep_Strength_ID, 40},
        {"X", Eep_Pgm_Beacon_Strength_ID, 80}, {"X", Eep_Pgm_Beacon_Delay_ID, 600},
        {"X", Eep_Pgm_Curr_Sense_Cal_ID, 100}, {"X", Eep_Note_Config_ID, 0xFF},
        {"X", Eep_Pgm_SBUS_Channel_ID, 17},    {"X", Eep_Pgm_Stall_Prot_ID, 1},
        {"X", Eep_FW_Main_Revision_ID, 0xFFFF}, {"X", Eep_Hw_Pwm_Freq_Min_ID, 0xFFFF},
        {"X", Eep_Note_Array_ID, 0xFFFF},      {"X", Eep_Pgm_Pwm_Frequency_ID, 0xFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Esc(c.Layout, 46).GetParameterValueDefault(c.Id), c.Default) << c.Layout << " id " << c.Id;

    TTorvan t = Esc("X", 46);
    EXPECT_EQ(t.GetParameterValueDefault(Eep_Pgm_Min_Throttle_ID), 1040);
    EXPECT_EQ(t.GetParameterValueDefault(Eep_Pgm_Max_Throttle_ID), 1960);
    // Sub revision 39 widens the default throttle span from 1040..1960 to 1000..2000, so these
    // defaults follow the firmware revision and not the layout.
    t.Set_Eep_FW_Sub_Revision(39);
    EXPECT_EQ(t.GetParameterValueDefault(Eep_Pgm_Min_Throttle_ID), 1000);
    EXPECT_EQ(t.GetParameterValueDefault(Eep_Pgm_Max_Throttle_ID), 2000);

    // The current limit defaults to the capability byte itself, 80 giving 80, except that 0xFF
    // means no sensing and gives 0.
    t.Set_Eep_Hw_Current_Sense_Capable(0xFF);
    EXPECT_EQ(t.GetParameterValueDefault(Eep_Pgm_Curr_Prot_ID), 0);
    t.Set_Eep_Hw_Current_Sense_Capable(80);
    EXPECT_EQ(t.GetParameterValueDefault(Eep_Pgm_Curr_Prot_ID), 80);

    // These ids do not answer with 0xFFFF like the others without a default. They raise EAbort, so
    // a loop over ids has to leave them out or catch it.
    for (auto id : {Eep_ESC_Layout_ID, Eep_ESC_MCU_ID, Eep_Name_ID})
        EXPECT_THROW(t.GetParameterValueDefault(id), EAbort) << id;
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());  // silently
}

TEST_F(TorvanValuesTest, LowVoltageDefaultFromTheCapabilityByte)
{
    struct {
        // The default is the byte minus 24, and 0 for bytes up to 24: 25 gives 1, 35 gives 11, and
        // 40 gives 16, the top of the parameter's range. 0xFF means no sensing and must be caught
        // before the subtraction.
        uint8_t Capability;
        uint16_t Default;
    } cases[] = {{0, 0}, {0xFF, 0}, {1, 0}, {23, 0}, {24, 0}, {25, 1}, {35, 11}, {40, 16}};
    for (const auto& c : cases) {
        TTorvan t = Esc("X", 46);
        t.Set_Eep_Hw_Voltage_Sense_Capable(c.Capability);
        EXPECT_EQ(t.GetParameterValueDefault(Eep_Pgm_Volt_Prot_ID), c.Default) << int(c.Capability);
    }
}

TEST_F(TorvanValuesTest, RangesByLayoutRevision)
{
    // Rows that come in pairs sit on both sides of a change: direction grows from 4 to 6 values at
    // layout 42, demag and power protection gain one at 47. The name has no numeric value and
    // still reports 0..255.
    struct {
        TTorvanParameterID Id;
        int Layout;
        uint16_t Min, Max;
    } cases[] = {
        {Eep_Pgm_Direction_ID, 41, 1, 4},       {Eep_Pgm_Direction_ID, 42, 1, 6},
        {Eep_Pgm_Demag_Comp_ID, 46, 1, 3},      {Eep_Pgm_Demag_Comp_ID, 47, 1, 4},
        {Eep_Pgm_Enable_Power_Prot_ID, 46, 0, 1}, {Eep_Pgm_Enable_Power_Prot_ID, 47, 0, 2},
        {Eep_Pgm_Rampup_Pwr_ID, 46, 3, 150},    {Eep_Pgm_Comm_Timing_ID, 46, 0, 31},
        {Eep_Pgm_Min_Throttle_ID, 46, 900, 2100}, {Eep_Pgm_Volt_Prot_ID, 46, 0, 16},
        {Eep_Pgm_Curr_Prot_ID, 46, 0, 200},     {Eep_Pgm_Beep_Strength_ID, 46, 0, 254},
        {Eep_Pgm_Beacon_Delay_ID, 46, 0, 3600}, {Eep_Pgm_Curr_Sense_Cal_ID, 46, 1, 254},
        {Eep_Pgm_SBUS_Channel_ID, 46, 0, 17},   {Eep_Pgm_SPORT_Physical_ID_ID, 46, 0, 28},
        {Eep_Pgm_Stall_Prot_ID, 46, 0, 1},      {Eep_Pgm_Beacon_Strength_ID, 46, 0, 255},
        {Eep_FW_Main_Revision_ID, 46, 32, 64},  {Eep_Name_ID, 46, 0, 255},
    };
    for (const auto& c : cases) {
        uint16_t min, max;
        Esc("X", c.Layout).GetParameterMinMaxRange(c.Id, min, max);
        EXPECT_EQ(min, c.Min) << "id " << c.Id << " layout " << c.Layout;
        EXPECT_EQ(max, c.Max) << "id " << c.Id << " layout " << c.Layout;
    }
}

TEST_F(TorvanValuesTest, BrakeWithoutProgrammableForce)
{
    TTorvan t = Esc("X", 46);
    // Without the non-damped capability the brake is only on or off, so its maximum drops to 1.
    t.Set_Eep_Nondamped_Capable(0);
    ASSERT_FALSE(t.IsProgrammableBrakeForceCapable());
    EXPECT_EQ(t.GetParameterMax(Eep_Pgm_Brake_On_Stop_ID), 1);
    // A force of 37 is accepted and stored as 1 instead of being refused as out of range. The 1
    // then means full braking, hence "100 %" and not "1 %".
    EXPECT_TRUE(t.SetParameterValue(Eep_Pgm_Brake_On_Stop_ID, 37));
    EXPECT_EQ(t.GetParameterValue(Eep_Pgm_Brake_On_Stop_ID), 1);
    EXPECT_EQ(t.GetParameterValueDesc(Eep_Pgm_Brake_On_Stop_ID, 1), QStringLiteral("100 %"));

    // The reader turns a stored force into "on".
    QByteArray block = MakePlainBlock(TBlockParams());
    // Offset 63 holds the capability and 19 the brake value. How 19 is read depends on 63, so both
    // are set before the read.
    block[63] = 0;     // no non-damped capability: no brake force
    block[19] = 37;
    ASSERT_EQ(t.ReadSetupFromBinString(block, false), _SetupReadSuccess);
    EXPECT_EQ(t.Get_Eep_Pgm_Brake_On_Stop(), 1);
    // Only the capability changes; byte 19 still holds 37. The second read must deliver it
    // unchanged, replacing the 1 left in the object by the first.
    block[63] = 1;
    ASSERT_EQ(t.ReadSetupFromBinString(block, false), _SetupReadSuccess);
    EXPECT_EQ(t.Get_Eep_Pgm_Brake_On_Stop(), 37);
    EXPECT_EQ(t.GetParameterValueDesc(Eep_Pgm_Brake_On_Stop_ID, 37), QStringLiteral("37 %"));
}

TEST_F(TorvanValuesTest, ValuesOutOfRangeReadAsDefaults)
{
    QByteArray block = MakePlainBlock(TBlockParams());
    block[4] = char(200);  // ramp-up power above 150
    block[7] = 9;          // demag above 3
    TTorvan t;
    // Bad values do not make the read fail. It reports success and puts the defaults in their
    // place, 50 for the 200 and 2 for the 9.
    ASSERT_EQ(t.ReadSetupFromBinString(block, false), _SetupReadSuccess);
    EXPECT_EQ(t.Get_Eep_Pgm_Rampup_Pwr(), 50);
    EXPECT_EQ(t.Get_Eep_Pgm_Demag_Comp(), 2);
    // 150 is the upper limit and is kept. The 2 that follows is below the minimum of 3 and turns
    // into the default 50, yet the call still returns true, so its result does not tell whether
    // the value was taken.
    EXPECT_TRUE(t.SetParameterValueOrDefault(Eep_Pgm_Rampup_Pwr_ID, 150));
    EXPECT_EQ(t.Get_Eep_Pgm_Rampup_Pwr(), 150);
    EXPECT_TRUE(t.SetParameterValueOrDefault(Eep_Pgm_Rampup_Pwr_ID, 2));
    EXPECT_EQ(t.Get_Eep_Pgm_Rampup_Pwr(), 50);
    // The name and the note array do not fit the numeric access: setting returns false and getting
    // returns 0xFFFF.
    EXPECT_FALSE(t.SetParameterValue(Eep_Name_ID, 1));
    EXPECT_EQ(t.GetParameterValue(Eep_Note_Array_ID), 0xFFFF);

    EXPECT_FALSE(t.IsParameterValueDefault(Eep_Name_ID));
    // Having no numeric default, the name counts as default when it is cleared, and the note array
    // when it equals DefaultNoteArray.
    t.Set_Eep_Name(QString());
    EXPECT_TRUE(t.IsParameterValueDefault(Eep_Name_ID));
    EXPECT_FALSE(t.IsParameterValueDefault(Eep_Note_Array_ID));
    t.Set_Eep_Note_Array(DefaultNoteArray);
    EXPECT_TRUE(t.IsParameterValueDefault(Eep_Note_Array_ID));
    // This holds because the refused 2 above left ramp-up power at 50; after the 150 it would
    // fail.
    EXPECT_TRUE(t.IsParameterValueDefault(Eep_Pgm_Rampup_Pwr_ID));
}

TEST_F(TorvanValuesTest, ValueDescriptions)
{
    // Layout 47 is needed for "Very High" demag and "On Adaptive" power protection, which are out
    // of range at 46.
    TTorvan t = Esc("X", 47);
    // The LED text has one word for each LED present, so three slots are filled to get three
    // words.
    t.Set_Eep_Hw_LED_Capable_0(1);
    t.Set_Eep_Hw_LED_Capable_1(2);
    t.Set_Eep_Hw_LED_Capable_2(3);
    struct {
        TTorvanParameterID Id;
        // Several values are packed or offset. LEDs take two bits each from the low end, and both
        // must be set: 0x32 is 11 00 10, read from the right as Off, Off, On. The note
        // configuration has the length in the high four bits and the interval in the low four, so
        // 0x4F is 4 and 15. Voltage is 2.4 V plus 0.1 V per step, 6 giving 3.00 V, and current
        // calibration is the distance from 100, 95 giving -5%.
        uint16_t Value;
        // The blank after the last LED word belongs to the text. Values outside the range give
        // "Unknown" and are not replaced by the default.
        const char* Text;
    } cases[] = {
        {Eep_FW_Main_Revision_ID, 32, "32"},
        {Eep_Pgm_Direction_ID, 1, "Normal"},
        {Eep_Pgm_Direction_ID, 6, "Bidirectional Soft Rev."},
        {Eep_Pgm_Rampup_Pwr_ID, 50, "50 %"},
        {Eep_Pgm_Pwm_Frequency_Lo_ID, 24, "24 kHz"},
        {Eep_Pgm_Comm_Timing_ID, 0, "Auto"},
        {Eep_Pgm_Comm_Timing_ID, 16, "16 deg"},
        {Eep_Pgm_Demag_Comp_ID, 1, "Off"},
        {Eep_Pgm_Demag_Comp_ID, 4, "Very High"},
        {Eep_Pgm_Min_Throttle_ID, 1040, "1040"},
        {Eep_Pgm_Enable_Throttle_Cal_ID, 1, "On"},
        {Eep_Pgm_Temp_Prot_ID, 0, "Off"},
        {Eep_Pgm_Temp_Prot_ID, 140, "140 C"},
        {Eep_Pgm_Volt_Prot_ID, 0, "Off"},
        {Eep_Pgm_Volt_Prot_ID, 6, "3.00 V"},
        {Eep_Pgm_Volt_Prot_ID, 11, "3.50 V"},
        {Eep_Pgm_Curr_Prot_ID, 60, "60 A"},
        {Eep_Pgm_Enable_Power_Prot_ID, 2, "On Adaptive"},
        {Eep_Pgm_Brake_On_Stop_ID, 0, "Off"},
        {Eep_Pgm_Beep_Strength_ID, 0, "Off"},
        {Eep_Pgm_Beep_Strength_ID, 40, "40"},
        {Eep_Pgm_Beacon_Delay_ID, 0, "Off"},
        {Eep_Pgm_Beacon_Delay_ID, 5, "05 sec"},
        {Eep_Pgm_Beacon_Delay_ID, 30, "30 sec"},
        {Eep_Pgm_Beacon_Delay_ID, 60, "1:00 min"},
        {Eep_Pgm_Beacon_Delay_ID, 65, "1:05 min"},
        {Eep_Pgm_Beacon_Delay_ID, 3600, "60:00 min"},
        {Eep_Pgm_LED_Control_ID, 0x0F, "On On Off "},
        {Eep_Pgm_LED_Control_ID, 0x32, "Off Off On "},
        {Eep_Pgm_Max_Acceleration_ID, 0, "Maximum"},
        {Eep_Pgm_Max_Acceleration_ID, 5, "0.5% per millisecond"},
        {Eep_Pgm_Max_Acceleration_ID, 25, "2.5% per millisecond"},
        {Eep_Pgm_Nondamped_Mode_ID, 1, "On"},
        {Eep_Pgm_Curr_Sense_Cal_ID, 100, "+/- 0%"},
        {Eep_Pgm_Curr_Sense_Cal_ID, 95, "-5%"},
        {Eep_Pgm_Curr_Sense_Cal_ID, 110, "+10%"},
        {Eep_Note_Config_ID, 0x80, "Length 08 Interval 00"},
        {Eep_Note_Config_ID, 0x4F, "Length 04 Interval 15"},
        {Eep_Note_Config_ID, 0xFF, "Music Off"},
        {Eep_Pgm_Stall_Prot_ID, 0, "Relaxed"},
        {Eep_Pgm_Stall_Prot_ID, 1, "Normal"},
        {Eep_Pgm_SBUS_Channel_ID, 0, "CH 0"},
        {Eep_Pgm_SBUS_Channel_ID, 16, "CH 16"},
        {Eep_Pgm_SBUS_Channel_ID, 17, "Off"},
        {Eep_Pgm_SPORT_Physical_ID_ID, 0, "Off"},
        {Eep_Pgm_SPORT_Physical_ID_ID, 28, "28"},
        // Out of range.
        {Eep_Pgm_Direction_ID, 7, "Unknown"},
        {Eep_Pgm_Volt_Prot_ID, 17, "Unknown"},
        {Eep_Pgm_Beacon_Delay_ID, 3601, "Unknown"},
        {Eep_Pgm_Curr_Sense_Cal_ID, 0, "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.GetParameterValueDesc(c.Id, c.Value), QString::fromUtf8(c.Text)) << "id " << c.Id << " value " << c.Value;

    // The list starts at the minimum of the range, not at 0. Demag begins at 1, so index 2 holds
    // value 3; use the Value field and not the index.
    const TParameterValueDescList list = t.GetParameterValueDescList(Eep_Pgm_Demag_Comp_ID);
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[2].Desc, QStringLiteral("High"));
    EXPECT_EQ(list[2].Value, 3);
    // Both ends count: 0..3600 makes 3601 entries. A parameter that this layout lacks gives an
    // empty list.
    EXPECT_EQ(t.GetParameterValueDescList(Eep_Pgm_Beacon_Delay_ID).size(), 3601);
    EXPECT_TRUE(t.GetParameterValueDescList(Eep_Pgm_Pwm_Frequency_ID).isEmpty());
}

TEST_F(TorvanValuesTest, Hints)
{
    TTorvan t = Esc("X", 46);
    // Two LEDs make the LED hint below list two words per value and stop at bits 2,3.
    t.Set_Eep_Hw_LED_Capable_0(1);
    t.Set_Eep_Hw_LED_Capable_1(2);
    EXPECT_EQ(t.GetParameterHint(Eep_Pgm_Rampup_Pwr_ID),
              QStringLiteral("Rampup Power:\nValue Range: 3 % .. 150 %\nDefault: 50 %"));
    // When the lowest value has a word of its own, the hint names it apart and starts the numeric
    // range at the next value: "Auto, 1 deg". Parameters with named choices list them line by line
    // instead.
    EXPECT_EQ(t.GetParameterHint(Eep_Pgm_Comm_Timing_ID),
              QStringLiteral("Motor Timing:\nValue Range: Auto, 1 deg .. 31 deg\nDefault: 16 deg"));
    EXPECT_EQ(t.GetParameterHint(Eep_Pgm_Direction_ID),
              QStringLiteral("Motor Direction:\nNormal\nReversed\nBidirectional 3D\nBidirectional 3D Rev.\n"
                             "Bidirectional Soft\nBidirectional Soft Rev.\n\nDefault = Normal"));
    EXPECT_EQ(t.GetParameterHint(Eep_Pgm_Enable_Throttle_Cal_ID),
              QStringLiteral("Throttle Cal Enable:\nOff\nOn\n\nDefault = On\n"
                             "Remove checkmark here if throttle calibration by transmitter/FC is not needed.\n"
                             "This prevents the ESC from entering throttle calibration mode unintentionally."));
    EXPECT_EQ(t.GetParameterHint(Eep_Pgm_Min_Throttle_ID),
              QStringLiteral("Minimum Throttle:\nValue Range: 900 .. 2100\nDefault: 1040\n>= 1000 (us)\n"
                             "Difference between MIN and MAX must not fall below 140 (us)"));
    EXPECT_TRUE(t.GetParameterHint(Eep_Pgm_Max_Throttle_ID).contains(QStringLiteral("\n<= 2200 (us)\n")));
    EXPECT_EQ(t.GetParameterHint(Eep_Pgm_Beep_Strength_ID),
              QStringLiteral("Startup Beep Volume:\nValue Range: Off, 1 .. 254\nDefault: 40\n\n"
                             "Determines the volume of the ESC startup beep tones."));
    EXPECT_TRUE(t.GetParameterHint(Eep_Pgm_Beacon_Strength_ID)
                    .endsWith(QStringLiteral("\n\nDetermines the volume of the ESC beacon and\nDShot initiated signal tones.")));
    EXPECT_EQ(t.GetParameterHint(Eep_Pgm_LED_Control_ID),
              QStringLiteral("LED Control:\nValue Range: Off Off  .. On On \nDefault: Off Off \n"
                             "0 = All Off\n255 = All On\nLED1 = Bits 0,1\nLED2 = Bits 2,3"));
    EXPECT_EQ(t.GetParameterHint(Eep_FW_Main_Revision_ID), QStringLiteral("Main Revision"));
    EXPECT_EQ(t.GetParameterHint(Eep_Name_ID), QStringLiteral("Name"));
    // The single PWM frequency does not exist at layout 46, so even its title is left out.
    EXPECT_EQ(t.GetParameterHint(Eep_Pgm_Pwm_Frequency_ID), QString());

    // Only the start and the end of this long text are compared; changes in the middle would go
    // unnoticed here.
    const QString music = t.GetParameterHint(Eep_Note_Array_ID);
    EXPECT_TRUE(music.startsWith(QStringLiteral("Startup Music Data:Music Note format = [Note][Octave][Length]\n\n"
                                                "Valid Music Notes:\nC, C#(Db), D, D#(Eb), E, F, F#(Gb), G, G#(Ab), A, A#(Bb), B\n\n"
                                                "Valid Octaves:\n4, 5, 6, 7, \n\nValid Note length:\n1/1, 1/2, 1/4, 1/8, \n\n"
                                                "Music Pause format = P[Length]\nValid Pause length:\n"
                                                "P 1/1, P 1/2, P 1/4, P 1/8, P 1/16, P 1/32, P 1/64, P 1/128, \n\n")))
        << music.toStdString();
    EXPECT_TRUE(music.endsWith(QStringLiteral("\"A42\" equals \"A4 1/2\" and \"P128\" equals \"P 1/128\".\n\n"
                                              "A Script may consist of up to 48 Music Notes.")));

    // Without LEDs the range shrinks to 0..0, and the hint gives a notice in place of values.
    const TTorvan noLeds = Esc("X", 46);
    EXPECT_EQ(noLeds.GetParameterMax(Eep_Pgm_LED_Control_ID), 0);
    EXPECT_EQ(noLeds.GetParameterHint(Eep_Pgm_LED_Control_ID),
              QStringLiteral("LED Control:\nESC hardware does not support this feature"));
}

TEST_F(TorvanValuesTest, Leds)
{
    TTorvan t = Esc("X", 46);
    t.Set_Eep_Hw_LED_Capable_0(_LedRed);
    t.Set_Eep_Hw_LED_Capable_1(_LedGreen);
    t.Set_Eep_Hw_LED_Capable_2(_LedBlue);
    // The slots are red, green, blue from the low bits up, so 0x03 lights only red. Yellow is in
    // no slot and therefore reads as off.
    t.Set_Eep_Pgm_LED_Control(0x03);
    EXPECT_TRUE(t.IsLED_On(_LedRed));
    EXPECT_FALSE(t.IsLED_On(_LedGreen));
    EXPECT_FALSE(t.IsLED_On(_LedYellow));
    // With the last argument true the call only tells whether the LED could be switched and leaves
    // the control byte alone.
    EXPECT_TRUE(t.SetLED_On(_LedBlue, true, true));
    EXPECT_EQ(t.Get_Eep_Pgm_LED_Control(), 0x03);  // simulated
    // Blue is in the third slot, bits 4 and 5, so 0x03 becomes 0x33. Switching red off afterwards
    // clears only its own two bits and leaves 0x30.
    EXPECT_TRUE(t.SetLED_On(_LedBlue, true, false));
    EXPECT_EQ(t.Get_Eep_Pgm_LED_Control(), 0x33);
    EXPECT_TRUE(t.SetLED_On(_LedRed, false, false));
    EXPECT_EQ(t.Get_Eep_Pgm_LED_Control(), 0x30);
    EXPECT_FALSE(t.SetLED_On(_LedYellow, true, false));

    // This target reports red and blue the wrong way round.
    TTorvan fr = t;
    // The copy still holds 0x30, the bits of the slot reported as blue. For this target name the
    // colors are swapped on access, so red reads as lit.
    fr.SetLayout(QStringLiteral("FrESC_80A"));
    EXPECT_TRUE(fr.IsLED_On(_LedRed));   // the LED reported blue
    EXPECT_FALSE(fr.IsLED_On(_LedBlue));

    TTorvan other = t;
    EXPECT_TRUE(t.Compare_Hw_LED_Capable(other));
    // The comparison covers more than the name says: the same LEDs are present, but the lit ones
    // differ, 0x30 against 0x3C, and that is enough to make it false.
    other.SetLED_On(_LedGreen, true, false);
    EXPECT_FALSE(t.Compare_Hw_LED_Capable(other));
    // Starts again from equal objects, so that the next result comes from the missing LED and not
    // from the green one.
    other = t;
    other.Set_Eep_Hw_LED_Capable_2(0);
    EXPECT_FALSE(t.Compare_Hw_LED_Capable(other));  // fewer LEDs
    const TTorvan none = Esc("X", 46);
    EXPECT_FALSE(none.IsLED_On(_LedRed));
    // An object without LEDs does not even match itself, so false does not always mean that two
    // ESCs differ.
    EXPECT_FALSE(none.Compare_Hw_LED_Capable(none));
}

} // namespace
