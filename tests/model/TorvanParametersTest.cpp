/*
 * Checks the tables and text helpers that the settings code is built on. The catalogue test pins
 * names, offsets, sizes and captions and then walks all ids to find overlaps in the 192-byte
 * block. The other tests cover lookup by name, the texts made from revision numbers, and the list
 * of defaults per target. That list is global: the last test clears it, fills it and leaves it
 * filled.
 */
#include "TorvanParameters.h"

#include <gtest/gtest.h>

namespace {

TEST(TorvanParametersTest, Catalogue)
{
    struct {
        TTorvanParameterID Id;
        const char* Name;
        int Offset, Size;
        const char* Caption;
    } cases[] = {
        {Eep_Invalid_ID, "Eep_Invalid", 255, 1, "Invalid"},
        {Eep_Pgm_Pwm_Frequency_ID, "Eep_Pgm_Pwm_Freq", 5, 1, "PWM Frequency"},
        {Eep_Pgm_Min_Throttle_ID, "Eep_Pgm_Ppm_Min_Throttle", 8, 2, "Minimum Throttle"},
        {Eep_Pgm_Center_Throttle_ID, "Eep_Pgm_Ppm_Center_Throttle", 10, 2, "Center Throttle"},
        {Eep_Pgm_Max_Throttle_ID, "Eep_Pgm_Ppm_Max_Throttle", 12, 2, "Maximum Throttle"},
        {Eep_Pgm_Temp_Prot_ID, "Eep_Pgm_Temp_Prot_Enable", 15, 1, "Temperature Protection"},
        {Eep_Pgm_Beacon_Strength_ID, "Eep_Pgm_Beacon_Strength", 21, 1, "Beacon/Signal Volume"},
        {Eep_Pgm_Beacon_Delay_ID, "Eep_Pgm_Beacon_Delay", 22, 2, "Beacon Delay"},
        {Eep_Pgm_Pwm_Frequency_Lo_ID, "Eep_Pgm_Pwm_Frequency_Lo", 5, 1, "PWM Frequency Low"},
        {Eep_Pgm_Pwm_Frequency_Hi_ID, "Eep_Pgm_Pwm_Frequency_Hi", 34, 1, "PWM Frequency High"},
        {Eep_FlashCounter_ID, "Eep_FlashCounter", 47, 1, "FlashCounter"},
        {Eep_Nondamped_Capable_ID, "Eep_Nondamped_Capable", 63, 1, "Non-damped Capable"},
        {Eep_ESC_Layout_ID, "Eep_ESC_Layout", 64, 32, "ESC Layout"},
        {Eep_ESC_MCU_ID, "Eep_ESC_MCU", 96, 32, "ESC MCU"},
        {Eep_Name_ID, "Eep_Name", 128, 16, "Name"},
        {Eep_Note_Array_ID, "Eep_Note_Array", 144, 48, "Startup Music Data"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetParameterName(c.Id), QLatin1String(c.Name));
        EXPECT_EQ(GetParameterOffset(c.Id), c.Offset) << c.Name;
        EXPECT_EQ(GetParameterSize(c.Id), c.Size) << c.Name;
        EXPECT_EQ(GetParameterCaption(c.Id), QLatin1String(c.Caption));
    }
    // Every name maps back to its id, and the parameters with a place in the
    // block never overlap (but ids 6 and 31, which share offset 5).
    QList<int> owner(192, -1);
    for (int i = 0; i < TorvanParameterCount; ++i) {
        const auto id = TTorvanParameterID(i);
        // Lookup returns a single id, so two parameters with the same name would fail here for one
        // of them.
        EXPECT_EQ(GetParameterIDByName(GetParameterName(id)), id);
        EXPECT_FALSE(GetParameterCaption(id).isEmpty());
        if (GetParameterOffset(id) == NoParameterOffset || id == Eep_Pgm_Pwm_Frequency_Lo_ID)
            continue;
        // The range runs from the offset to offset plus size. The notes, at 144 with 48 bytes, end
        // exactly at 192, the size of owner.
        for (int b = GetParameterOffset(id); b < GetParameterOffset(id) + GetParameterSize(id); ++b) {
            EXPECT_EQ(owner[b], -1) << "byte " << b;
            owner[b] = i;
        }
    }
}

TEST(TorvanParametersTest, NameLookupIgnoresCase)
{
    EXPECT_EQ(GetParameterIDByName(QStringLiteral("eEP_pGM_ppm_MIN_throttle")), Eep_Pgm_Min_Throttle_ID);
    // This is the spelling of the C++ id, but the stored name has an extra "Ppm", so it is not
    // found. Lookup goes by the table's text alone.
    EXPECT_EQ(GetParameterIDByName(QStringLiteral("Eep_Pgm_Min_Throttle")), Eep_Invalid_ID);
    EXPECT_EQ(GetParameterIDByName(QString()), Eep_Invalid_ID);
}

TEST(TorvanParametersTest, RevisionTexts)
{
    // A revision number is main x 100 + sub. The text drops a trailing zero but keeps a leading
    // one: 3280 gives 32.8 and 3205 gives 32.05, so sub revisions 5 and 50 stay distinguishable.
    struct {
        int Rev;
        const char* Str;
        const char* FileStr;
    } cases[] = {
        {3280, "32.8", "32_8"},   {3205, "32.05", "32_05"}, {3270, "32.7", "32_7"},
        {3201, "32.01", "32_01"}, {3100, "31.0", "31_0"},   {3299, "32.99", "32_99"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FirmwareRevToStr(c.Rev), QLatin1String(c.Str));
        EXPECT_EQ(FirmwareRevToFileStr(c.Rev), QLatin1String(c.FileStr));
    }
    EXPECT_EQ(MakeFirmwareRev(32, 80), 3280);
    EXPECT_EQ(FormatFirmwareRev(3207, QString()), QStringLiteral("3207"));
    // File names follow the same rule with an underscore: sub 70 becomes 7 and sub 5 becomes 05.
    EXPECT_EQ(GetHexFileName(QStringLiteral("A"), _MULTI, 32, 70), QStringLiteral("A_Multi_32_7.Hex"));
    EXPECT_EQ(GetHexFileName(QStringLiteral("TEKKO32"), _TAIL, 32, 5), QStringLiteral("TEKKO32_Tail_32_05.Hex"));
    EXPECT_EQ(GetESCModeName(_INVALID_MODE), QStringLiteral("INVALID"));
}

TEST(TorvanParametersTest, TargetDefaults)
{
    ESCDefaultsList.clear();
    EXPECT_EQ(FindESCDefault(QStringLiteral("TEKKO32")), -1);
    InitESCDefaults();
    ASSERT_EQ(ESCDefaultsList.size(), 123);
    // First, last and one entry in between pin the order as well as the count.
    EXPECT_EQ(ESCDefaultsList.first().ESC, QStringLiteral("AIKON_AK32PRO_50A_4IN1_MINI_6S"));
    EXPECT_EQ(ESCDefaultsList.last().ESC, QStringLiteral("XILO_ESC_B"));
    EXPECT_EQ(ESCDefaultsList[49].ESC, QStringLiteral("LeoGlider"));

    struct {
        const char* ESC;
        // 0xFFFF means that the target sets no default of its own. A 0, as in several Tim values,
        // is a real value and must not be mixed up with it.
        uint16_t Pwm, Lo, Hi, Tim;
    } rows[] = {
        {"AIKON_AK32PRO_50A_4IN1_MINI_6S", 96, 0xFFFF, 0xFFFF, 0xFFFF},
        {"TEKKO32", 0xFFFF, 0xFFFF, 0xFFFF, 0},
        {"Eagle32", 96, 0xFFFF, 0xFFFF, 0},
        {"RUSH_BLADE-SPORT", 48, 0xFFFF, 0xFFFF, 0},
        {"Pro-Tronik_BF32_30A", 16, 0xFFFF, 24, 0},
        {"XILO_ESC", 48, 0xFFFF, 0xFFFF, 0xFFFF},
        {"LeoGlider", 24, 0xFFFF, 0xFFFF, 0},
        {"LUXAIO", 128, 0xFFFF, 0xFFFF, 0xFFFF},
    };
    for (const auto& r : rows) {
        const int i = FindESCDefault(QLatin1String(r.ESC));
        // Stops here when the target is missing, since -1 must not be used as an index below.
        ASSERT_GE(i, 0) << r.ESC;
        const TESCDefault& d = ESCDefaultsList[i];
        EXPECT_EQ(d.Pwm_FreqDef, r.Pwm) << r.ESC;
        EXPECT_EQ(d.Pwm_Freq_Lo_Def, r.Lo) << r.ESC;
        EXPECT_EQ(d.Pwm_Freq_Hi_Def, r.Hi) << r.ESC;
        EXPECT_EQ(d.Comm_TimDef, r.Tim) << r.ESC;
    }
    // Only the high PWM default of the HV targets is set; no row has a low one.
    for (const TESCDefault& d : ESCDefaultsList)
        EXPECT_EQ(d.Pwm_Freq_Lo_Def, 0xFFFF) << d.ESC.toStdString();

    // Unlike parameter names, target names are case sensitive. A second TEKKO32 is refused and the
    // count stays at 123, while tekko32 counts as a new target and is added.
    EXPECT_EQ(FindESCDefault(QStringLiteral("tekko32")), -1);
    EXPECT_FALSE(AddESCDefault(QStringLiteral("TEKKO32"), 1, 2, 3, 4));
    EXPECT_EQ(ESCDefaultsList.size(), 123);
    EXPECT_TRUE(AddESCDefault(QStringLiteral("tekko32"), 1, 2, 3, 4));
    // Filling the list again starts from scratch: the added entry is gone and the count is back
    // from 124 to 123.
    InitESCDefaults();
    EXPECT_EQ(ESCDefaultsList.size(), 123);
}

} // namespace
