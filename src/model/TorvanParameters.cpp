/*
 * Holds the fixed knowledge about the settings block: a table that gives each parameter id its
 * text name, byte offset and size, checked at compile time against the struct TeeSetupTorvan32,
 * and a caption list in the same order. The lookups send an id outside the table to entry 0, so
 * they never index past its end. Further helpers turn firmware revisions and modes into display
 * texts and hex file names. ESCDefaultsList, a global list of default values by ESC name, stays
 * empty until InitESCDefaults fills it.
 */
#include "TorvanParameters.h"

#include "LangRes.h"
#include "StringFormat.h"

namespace {

// One row of the catalogue. The id is not stored, as the position of the row is the id.
struct TParameterEntry {
    // Plain Latin-1 literal, because a QString could not be part of a constexpr table.
    const char* Name;
    // Bytes from the start of the block. Eight bits are enough: the last field starts at 144.
    uint8_t Offset;
    // Bytes taken up in the block: 1 or 2 for numbers, more for texts and the note array.
    int Size;
};

// Rows must stand in the order of the ids, as the lookups index directly. A surplus row does not
// compile, but a missing last one would be filled with zeros and a null name. Pwm_Freq and
// Pwm_Frequency_Lo share offset 5 on purpose. The table is constexpr so that the checks below can
// read it during compilation.
constexpr TParameterEntry ParameterTable[TorvanParameterCount] = {
    {"Eep_Invalid", NoParameterOffset, 1}, // 0 Eep_Invalid_ID
    {"Eep_FW_Main_Revision", 0, 1}, // 1 Eep_FW_Main_Revision_ID
    {"Eep_FW_Sub_Revision", 1, 1}, // 2 Eep_FW_Sub_Revision_ID
    {"Eep_Layout_Revision", 2, 1}, // 3 Eep_Layout_Revision_ID
    {"Eep_Pgm_Direction", 3, 1}, // 4 Eep_Pgm_Direction_ID
    {"Eep_Pgm_Rampup_Pwr", 4, 1}, // 5 Eep_Pgm_Rampup_Pwr_ID
    {"Eep_Pgm_Pwm_Freq", 5, 1}, // 6 Eep_Pgm_Pwm_Frequency_ID
    {"Eep_Pgm_Comm_Timing", 6, 1}, // 7 Eep_Pgm_Comm_Timing_ID
    {"Eep_Pgm_Demag_Comp", 7, 1}, // 8 Eep_Pgm_Demag_Comp_ID
    {"Eep_Pgm_Ppm_Min_Throttle", 8, 2}, // 9 Eep_Pgm_Min_Throttle_ID
    {"Eep_Pgm_Ppm_Center_Throttle", 10, 2}, // 10 Eep_Pgm_Center_Throttle_ID
    {"Eep_Pgm_Ppm_Max_Throttle", 12, 2}, // 11 Eep_Pgm_Max_Throttle_ID
    {"Eep_Pgm_Enable_Throttle_Cal", 14, 1}, // 12 Eep_Pgm_Enable_Throttle_Cal_ID
    {"Eep_Pgm_Temp_Prot_Enable", 15, 1}, // 13 Eep_Pgm_Temp_Prot_ID
    {"Eep_Pgm_Volt_Prot", 16, 1}, // 14 Eep_Pgm_Volt_Prot_ID
    {"Eep_Pgm_Curr_Prot", 17, 1}, // 15 Eep_Pgm_Curr_Prot_ID
    {"Eep_Pgm_Enable_Power_Prot", 18, 1}, // 16 Eep_Pgm_Enable_Power_Prot_ID
    {"Eep_Pgm_Brake_On_Stop", 19, 1}, // 17 Eep_Pgm_Brake_On_Stop_ID
    {"Eep_Pgm_Beep_Strength", 20, 1}, // 18 Eep_Pgm_Beep_Strength_ID
    {"Eep_Pgm_Beacon_Strength", 21, 1}, // 19 Eep_Pgm_Beacon_Strength_ID
    {"Eep_Pgm_Beacon_Delay", 22, 2}, // 20 Eep_Pgm_Beacon_Delay_ID
    {"Eep_Pgm_LED_Control", 24, 1}, // 21 Eep_Pgm_LED_Control_ID
    {"Eep_Pgm_Max_Acceleration", 25, 1}, // 22 Eep_Pgm_Max_Acceleration_ID
    {"Eep_Pgm_Nondamped_Mode", 26, 1}, // 23 Eep_Pgm_Nondamped_Mode_ID
    {"Eep_Pgm_Curr_Sense_Cal", 27, 1}, // 24 Eep_Pgm_Curr_Sense_Cal_ID
    {"Eep_Note_Config", 28, 1}, // 25 Eep_Note_Config_ID
    {"Eep_Pgm_Sine_Mode", 29, 1}, // 26 Eep_Pgm_Sine_Mode_ID
    {"Eep_Pgm_Auto_Tlm_Mode", 30, 1}, // 27 Eep_Pgm_Auto_Tlm_Mode_ID
    {"Eep_Pgm_Stall_Prot", 31, 1}, // 28 Eep_Pgm_Stall_Prot_ID
    {"Eep_Pgm_SBUS_Channel", 32, 1}, // 29 Eep_Pgm_SBUS_Channel_ID
    {"Eep_Pgm_SPORT_Physical_ID", 33, 1}, // 30 Eep_Pgm_SPORT_Physical_ID_ID
    {"Eep_Pgm_Pwm_Frequency_Lo", 5, 1}, // 31 Eep_Pgm_Pwm_Frequency_Lo_ID
    {"Eep_Pgm_Pwm_Frequency_Hi", 34, 1}, // 32 Eep_Pgm_Pwm_Frequency_Hi_ID
    {"Eep_Dummy", 35, 1}, // 33 Eep_Dummy_ID
    {"Eep_FlashCounter", 47, 1}, // 34 Eep_FlashCounter_ID
    {"Eep_Hw_Voltage_Sense_Capable", 48, 1}, // 35 Eep_Hw_Voltage_Sense_Capable_ID
    {"Eep_Hw_Current_Sense_Capable", 49, 1}, // 36 Eep_Hw_Current_Sense_Capable_ID
    {"Eep_Hw_LED_Capable_0", 50, 1}, // 37 Eep_Hw_LED_Capable_0_ID
    {"Eep_Hw_LED_Capable_1", 51, 1}, // 38 Eep_Hw_LED_Capable_1_ID
    {"Eep_Hw_LED_Capable_2", 52, 1}, // 39 Eep_Hw_LED_Capable_2_ID
    {"Eep_Hw_LED_Capable_3", 53, 1}, // 40 Eep_Hw_LED_Capable_3_ID
    {"Eep_Hw_Pwm_Freq_Min", 54, 1}, // 41 Eep_Hw_Pwm_Freq_Min_ID
    {"Eep_Hw_Pwm_Freq_Max", 55, 1}, // 42 Eep_Hw_Pwm_Freq_Max_ID
    {"Eep_SPORT_Capable", 62, 1}, // 43 Eep_SPORT_Capable_ID
    {"Eep_Nondamped_Capable", 63, 1}, // 44 Eep_Nondamped_Capable_ID
    {"Eep_ESC_Layout", 64, 32}, // 45 Eep_ESC_Layout_ID
    {"Eep_ESC_MCU", 96, 32}, // 46 Eep_ESC_MCU_ID
    {"Eep_Name", 128, 16}, // 47 Eep_Name_ID
    {"Eep_Note_Array", 144, 48}, // 48 Eep_Note_Array_ID
};

// The catalogue's offsets must agree with the block's layout.
#define TORVAN_CHECK_OFFSET(id, field) \
    static_assert(ParameterTable[id].Offset == offsetof(TeeSetupTorvan32, field) \
                  && ParameterTable[id].Size == int(sizeof(TeeSetupTorvan32::field)))
// Each check ties one row to its struct field by offset and size, so a row out of place or a
// changed struct stops the build instead of moving settings to wrong bytes. The names are not
// covered. Eep_Invalid_ID has no check because it stands for no field. A new parameter needs a
// line here as well.
TORVAN_CHECK_OFFSET(Eep_FW_Main_Revision_ID, Eep_FW_Main_Revision);
TORVAN_CHECK_OFFSET(Eep_FW_Sub_Revision_ID, Eep_FW_Sub_Revision);
TORVAN_CHECK_OFFSET(Eep_Layout_Revision_ID, Eep_Layout_Revision);
TORVAN_CHECK_OFFSET(Eep_Pgm_Direction_ID, Eep_Pgm_Direction);
TORVAN_CHECK_OFFSET(Eep_Pgm_Rampup_Pwr_ID, Eep_Pgm_Rampup_Pwr);
TORVAN_CHECK_OFFSET(Eep_Pgm_Pwm_Frequency_ID, Eep_Pgm_Pwm_Frequency);
TORVAN_CHECK_OFFSET(Eep_Pgm_Comm_Timing_ID, Eep_Pgm_Comm_Timing);
TORVAN_CHECK_OFFSET(Eep_Pgm_Demag_Comp_ID, Eep_Pgm_Demag_Comp);
// The three throttle values take two bytes each, at 8, 10 and 12, so the next field starts at 14.
TORVAN_CHECK_OFFSET(Eep_Pgm_Min_Throttle_ID, Eep_Pgm_Min_Throttle);
TORVAN_CHECK_OFFSET(Eep_Pgm_Center_Throttle_ID, Eep_Pgm_Center_Throttle);
TORVAN_CHECK_OFFSET(Eep_Pgm_Max_Throttle_ID, Eep_Pgm_Max_Throttle);
TORVAN_CHECK_OFFSET(Eep_Pgm_Enable_Throttle_Cal_ID, Eep_Pgm_Enable_Throttle_Cal);
TORVAN_CHECK_OFFSET(Eep_Pgm_Temp_Prot_ID, Eep_Pgm_Temp_Prot);
TORVAN_CHECK_OFFSET(Eep_Pgm_Volt_Prot_ID, Eep_Pgm_Volt_Prot);
TORVAN_CHECK_OFFSET(Eep_Pgm_Curr_Prot_ID, Eep_Pgm_Curr_Prot);
TORVAN_CHECK_OFFSET(Eep_Pgm_Enable_Power_Prot_ID, Eep_Pgm_Enable_Power_Prot);
TORVAN_CHECK_OFFSET(Eep_Pgm_Brake_On_Stop_ID, Eep_Pgm_Brake_On_Stop);
TORVAN_CHECK_OFFSET(Eep_Pgm_Beep_Strength_ID, Eep_Pgm_Beep_Strength);
TORVAN_CHECK_OFFSET(Eep_Pgm_Beacon_Strength_ID, Eep_Pgm_Beacon_Strength);
// Two bytes at 22, which puts LED control at 24.
TORVAN_CHECK_OFFSET(Eep_Pgm_Beacon_Delay_ID, Eep_Pgm_Beacon_Delay);
TORVAN_CHECK_OFFSET(Eep_Pgm_LED_Control_ID, Eep_Pgm_LED_Control);
TORVAN_CHECK_OFFSET(Eep_Pgm_Max_Acceleration_ID, Eep_Pgm_Max_Acceleration);
TORVAN_CHECK_OFFSET(Eep_Pgm_Nondamped_Mode_ID, Eep_Pgm_Nondamped_Mode);
TORVAN_CHECK_OFFSET(Eep_Pgm_Curr_Sense_Cal_ID, Eep_Pgm_Curr_Sense_Cal);
TORVAN_CHECK_OFFSET(Eep_Note_Config_ID, Eep_Note_Config);
TORVAN_CHECK_OFFSET(Eep_Pgm_Sine_Mode_ID, Eep_Pgm_Sine_Mode);
TORVAN_CHECK_OFFSET(Eep_Pgm_Auto_Tlm_Mode_ID, Eep_Pgm_Auto_Tlm_Mode);
TORVAN_CHECK_OFFSET(Eep_Pgm_Stall_Prot_ID, Eep_Pgm_Stall_Prot);
TORVAN_CHECK_OFFSET(Eep_Pgm_SBUS_Channel_ID, Eep_Pgm_SBUS_Channel);
TORVAN_CHECK_OFFSET(Eep_Pgm_SPORT_Physical_ID_ID, Eep_Pgm_SPORT_Physical_ID);
// Checked against the field of the single PWM frequency: both ids name byte 5, so a change through
// one is seen through the other.
TORVAN_CHECK_OFFSET(Eep_Pgm_Pwm_Frequency_Lo_ID, Eep_Pgm_Pwm_Frequency);
// Unlike the low frequency this one has a byte of its own, at 34.
TORVAN_CHECK_OFFSET(Eep_Pgm_Pwm_Frequency_Hi_ID, Eep_Pgm_Pwm_Frequency_Hi);
TORVAN_CHECK_OFFSET(Eep_Dummy_ID, Eep_Dummy);
// The offset jumps from 35 to 47; no row covers bytes 36 to 46.
TORVAN_CHECK_OFFSET(Eep_FlashCounter_ID, Eep_FlashCounter);
TORVAN_CHECK_OFFSET(Eep_Hw_Voltage_Sense_Capable_ID, Eep_Hw_Voltage_Sense_Capable);
TORVAN_CHECK_OFFSET(Eep_Hw_Current_Sense_Capable_ID, Eep_Hw_Current_Sense_Capable);
// The four LED capability rows have to stay together and in order, as FindLED reaches them by
// adding 0 to 3 to the first id.
TORVAN_CHECK_OFFSET(Eep_Hw_LED_Capable_0_ID, Eep_Hw_LED_Capable_0);
TORVAN_CHECK_OFFSET(Eep_Hw_LED_Capable_1_ID, Eep_Hw_LED_Capable_1);
TORVAN_CHECK_OFFSET(Eep_Hw_LED_Capable_2_ID, Eep_Hw_LED_Capable_2);
TORVAN_CHECK_OFFSET(Eep_Hw_LED_Capable_3_ID, Eep_Hw_LED_Capable_3);
TORVAN_CHECK_OFFSET(Eep_Hw_Pwm_Freq_Min_ID, Eep_Hw_Pwm_Freq_Min);
TORVAN_CHECK_OFFSET(Eep_Hw_Pwm_Freq_Max_ID, Eep_Hw_Pwm_Freq_Max);
// Another gap: no row covers bytes 56 to 61.
TORVAN_CHECK_OFFSET(Eep_SPORT_Capable_ID, Eep_SPORT_Capable);
TORVAN_CHECK_OFFSET(Eep_Nondamped_Capable_ID, Eep_Nondamped_Capable);
// From here on the fields are blocks of bytes. Layout and MCU take 32 each, at 64 and 96, which
// leads to the name at 128.
TORVAN_CHECK_OFFSET(Eep_ESC_Layout_ID, Eep_ESC_Layout);
TORVAN_CHECK_OFFSET(Eep_ESC_MCU_ID, Eep_ESC_MCU);
TORVAN_CHECK_OFFSET(Eep_Name_ID, Eep_Name);
// The last field, 48 bytes from 144 on. The catalogue therefore reaches up to byte 191.
TORVAN_CHECK_OFFSET(Eep_Note_Array_ID, Eep_Note_Array);
#undef TORVAN_CHECK_OFFSET

// Checks both ends because ids are also made by casting integers. Eep_Invalid_ID passes too, since
// it has a row of its own.
bool IsCatalogued(TTorvanParameterID id)
{
    return id >= 0 && id < TorvanParameterCount;
}

} // namespace

// Every element is 0xFF, not zero. The lambda runs once at start-up, which lets the array be
// filled by a call and still be const.
const TEep_Note_Array DefaultNoteArray = [] {
    TEep_Note_Array a;
    a.fill(0xFF);
    return a;
}();

// The name comes from the table and can differ from the identifier in the code:
// Eep_Pgm_Temp_Prot_ID gives "Eep_Pgm_Temp_Prot_Enable". An id outside the table gives
// "Eep_Invalid".
QString GetParameterName(TTorvanParameterID id)
{
    return QString::fromLatin1(ParameterTable[IsCatalogued(id) ? id : Eep_Invalid_ID].Name);
}

// Gives the text shown to the user, whereas GetParameterName gives the fixed technical name.
QString GetParameterCaption(TTorvanParameterID id)
{
    // Filled on the first call and kept from then on. The order must be that of the ids, and no
    // compile-time check guards it: one caption left out would shift all that follow and leave the
    // last one empty.
    static const std::array<QString, TorvanParameterCount> captions = {
        rsInvalid,
        rsMain_Revision,
        rsSub_Revision,
        rsEeprom_Layout_Revision,
        rsMotor_Direction,
        rsRampup_Power,
        rsPWM_Frequency,
        rsMotor_Timing,
        rsDemag_Compensation,
        rsMinimum_Throttle,
        rsCenter_Throttle,
        rsMaximum_Throttle,
        rsThrottle_Cal_Enable,
        rsTemperature_Protection,
        rsLow_Voltage_Protection,
        rsCurrent_Protection,
        rsLow_RPM_Power_Protect,
        rsBrake_on_Stop,
        rsBeep_Strength,
        rsBeacon_Strength,
        rsBeacon_Delay,
        rsLED_Control,
        rsMaximum_Acceleration,
        rsNondamped_Mode,
        rsCurr_Sense_Cal,
        rsEep_Note_Config,
        rsEep_Pgm_Sine_Mode,
        rsEep_Pgm_Auto_Tlm_Mode,
        rsEep_Pgm_Stall_Prot,
        rsSBUS_Channel,
        rsSPORT_Physical_ID,
        rsPWM_Frequency_Lo,
        rsPwm_Frequency_Hi,
        rsDummy,
        rsFlashCounter,
        rsVoltage_Sense_Capable,
        rsCurrent_Sense_Capable,
        rsLED_Capable_0,
        rsLED_Capable_1,
        rsLED_Capable_2,
        rsLED_Capable_3,
        rsPwm_Freq_Min_Capable,
        rsPwm_Freq_Max_Capable,
        rsSPORT_Capable,
        rsNondamped_Capable,
        rsESC_Layout,
        rsESC_MCU,
        rsName,
        rsEep_Note_Array,
    };
    return captions[size_t(IsCatalogued(id) ? id : Eep_Invalid_ID)];
}

// For Eep_Invalid_ID and ids outside the table this is NoParameterOffset, which is no position in
// the block; test for it before using the result as an index.
uint8_t GetParameterOffset(TTorvanParameterID id)
{
    return ParameterTable[IsCatalogued(id) ? id : Eep_Invalid_ID].Offset;
}

// An unknown id gives 1, the size in the invalid row, so the size does not tell whether a
// parameter exists.
int GetParameterSize(TTorvanParameterID id)
{
    return ParameterTable[IsCatalogued(id) ? id : Eep_Invalid_ID].Size;
}

// Reverse of GetParameterName, by a search from the front. An unknown name and "Eep_Invalid"
// itself both give Eep_Invalid_ID, so the caller cannot tell them apart.
TTorvanParameterID GetParameterIDByName(const QString& name)
{
    for (int i = 0; i < TorvanParameterCount; ++i)
        if (SameText(QString::fromLatin1(ParameterTable[i].Name), name))
            return TTorvanParameterID(i);
    return Eep_Invalid_ID;
}

// Packs both parts into one number that sorts by age of revision: 32 and 7 give 3207. Sub has to
// stay below 100, or it runs into the main part: 32 and 100 would give 3300, the same as 33 and 0.
int MakeFirmwareRev(int Main, int Sub)
{
    return Main * 100 + Sub;
}

// Turns a number from MakeFirmwareRev into text, with the separator after the second digit, which
// suits a main revision of two digits. 3207 becomes "32.07", 3270 becomes "32.7". An empty
// separator leaves just the digits.
QString FormatFirmwareRev(int Rev, const QString& Separator)
{
    // Drops a single zero at most, so that 3200 still shows its sub revision, as "32.0".
    if (Rev % 10 == 0)
        Rev /= 10;
    QString s = QString::number(Rev);
    // The position is capped at the length because QString::insert fills up with spaces when it is
    // past the end. A single digit thus simply gets the separator behind it.
    if (!Separator.isEmpty())
        s.insert(qMin(qsizetype(2), s.size()), Separator);
    return s;
}

// Form for display: 3264 becomes "32.64".
QString FirmwareRevToStr(int Rev)
{
    return FormatFirmwareRev(Rev, QStringLiteral("."));
}

// Form for file names, with an underscore so that the only dot this part could add does not
// compete with the extension: 3264 becomes "32_64".
QString FirmwareRevToFileStr(int Rev)
{
    return FormatFirmwareRev(Rev, QStringLiteral("_"));
}

// Indexed by the numeric mode, so the order must follow TESCMode, with the invalid mode last.
const std::array<QString, 4> ESCModeNames = {
    QStringLiteral("Main"), QStringLiteral("Tail"), QStringLiteral("Multi"), QStringLiteral("INVALID"),
};

QString GetESCModeName(TESCMode mode)
{
    // Any number outside the enumeration is treated as the invalid mode, which keeps the index
    // within the array.
    if (mode < _MAIN || mode > _INVALID_MODE)
        mode = _INVALID_MODE;
    return ESCModeNames[size_t(mode)];
}

// Joins layout, mode and revision with underscores: layout "X" in mode "Main" with 32 and 7 gives
// "X_Main_32_07.Hex". The trailing zero is dropped here too, so 32 and 70 end in "32_7.Hex". Code
// that looks for such files must build the name by the same rule.
QString GetHexFileName(const QString& Layout, TESCMode Mode, int Main, int Sub)
{
    return Layout + QLatin1Char('_') + GetESCModeName(Mode) + QLatin1Char('_')
           + FirmwareRevToFileStr(MakeFirmwareRev(Main, Sub)) + QStringLiteral(".Hex");
}

// Shared by the three functions below, with no locking in them. Entries keep the order in which
// they were added.
TESCDefaultsList ESCDefaultsList;

// Exact match including upper and lower case, unlike a lookup by prefix: a board variant with a
// suffix needs its own entry. Returns -1 if there is none. The index holds only until the list is
// filled anew.
int FindESCDefault(const QString& name)
{
    for (int i = 0; i < ESCDefaultsList.size(); ++i)
        if (ESCDefaultsList[i].ESC == name)
            return i;
    return -1;
}

// The first entry for a name wins. A second one returns false and leaves the stored values as they
// are, so this cannot be used to update an entry.
bool AddESCDefault(const QString& name, uint16_t pwmFreqDef, uint16_t pwmFreqLoDef, uint16_t pwmFreqHiDef,
                   uint16_t commTimDef)
{
    if (FindESCDefault(name) >= 0)
        return false;
    ESCDefaultsList.append(TESCDefault{name, pwmFreqDef, pwmFreqLoDef, pwmFreqHiDef, commTimDef});
    return true;
}

// Fills the list from the built-in rows and can be called again, which discards entries added in
// between.
void InitESCDefaults()
{
    // Names stay plain literals here and become QString only when they are loaded into the list.
    struct TRow {
        const char* ESC;
        // 0xFFFF marks a value without a default, while 0 is a real one: as timing it is the value
        // shown as Auto. A row of 0xFFFF, 0xFFFF, 0xFFFF, 0 therefore sets the timing alone, and
        // 16, 0xFFFF, 24, 0 sets everything but the low frequency.
        uint16_t Pwm, PwmLo, PwmHi, CommTim;
    };
    // PWM frequency, low, high, timing; 0xFFFF = no default.
    static const TRow rows[] = {
    {"AIKON_AK32PRO_50A_4IN1_MINI_6S", 96, 0xFFFF, 0xFFFF, 0xFFFF},
    {"BETAFPV-16A-32bit-V1_1", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"BETAFPV-16A-32bit-V2_0", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"CRATER_ESC", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"Eagle32", 96, 0xFFFF, 0xFFFF, 0},
    {"FL1_Afterburner", 96, 0xFFFF, 0xFFFF, 0},
    {"FL1_F3", 48, 0xFFFF, 0xFFFF, 0},
    {"FL1_Megabolt", 48, 0xFFFF, 0xFFFF, 0},
    {"FL1_Megabolt_C", 96, 0xFFFF, 0xFFFF, 0},
    {"FL1_Megabolt_D", 96, 0xFFFF, 0xFFFF, 0},
    {"FL1_Megabolt_E", 96, 0xFFFF, 0xFFFF, 0},
    {"Flycolor_X_Cross_TV_32", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"Flycolor_X_Cross_TV_32_35A", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"Flycolor_X-Cross_HV", 16, 0xFFFF, 24, 0},
    {"Forward_F3_ESC", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"FOXEER_Reaper_4IN1_65A_96", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"FOXEER_Reaper_Mini_4IN1_45A_96", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"FOXEER_Reaper_Mini_4IN1_60A_96", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Furling32", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Furling32_4in1", 48, 0xFFFF, 0xFFFF, 0},
    {"Furling32_4in1_B", 96, 0xFFFF, 0xFFFF, 0},
    {"Furling32_4in1_C", 96, 0xFFFF, 0xFFFF, 0},
    {"Furling32_4in1_E", 96, 0xFFFF, 0xFFFF, 0},
    {"Furling32_A", 48, 0xFFFF, 0xFFFF, 0},
    {"Furling32_Metal", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Furling32_Mini", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Furling32_V2_C", 96, 0xFFFF, 0xFFFF, 0},
    {"GEPRC_TV32_4IN1_96K", 96, 0xFFFF, 0xFFFF, 0xFFFF},
    {"GEPRC_TV32_PRO_96K", 96, 0xFFFF, 0xFFFF, 0xFFFF},
    {"GEPRC_G071_4IN1_96K", 96, 0xFFFF, 0xFFFF, 0xFFFF},
    {"GetFPV", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"HAKRC_30A", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"HAKRC_35A", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"HAKRC_603", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"HAKRC_AT421", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"HAKRC_E45A", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"HAKRC_E50A", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"Helsel_EKUAT", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"IFLIGHT_8S_Torvan32_96K", 96, 0xFFFF, 0xFFFF, 0xFFFF},
    {"iFlight_TV32_4IN1_96K", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"iFlight_TV32_Hybrid_96K", 96, 0xFFFF, 0xFFFF, 0xFFFF},
    {"iFlight_TV32_PRO_96K", 96, 0xFFFF, 0xFFFF, 0xFFFF},
    {"iFlight_TV32_PRO_V2_96K", 96, 0xFFFF, 0xFFFF, 0xFFFF},
    {"IFLIGHT_BLITZ_G071_01", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"IFLIGHT_G071_4IN1_96K", 96, 0xFFFF, 0xFFFF, 0xFFFF},
    {"IFLIGHT_G071_8S_96K", 96, 0xFFFF, 0xFFFF, 0xFFFF},
    {"IFLIGHT_G071_PRO_96K", 96, 0xFFFF, 0xFFFF, 0xFFFF},
    {"IFLIGHT_X-CLASS_12S", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"IFLIGHT_X-CLASS_12S_96K", 96, 0xFFFF, 0xFFFF, 0},
    {"LeoGlider", 24, 0xFFFF, 0xFFFF, 0},
    {"Lumenier_Razor_4in1", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Lumenier_Razor_Pro_F3", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Lumenier_Razor32", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"LUXAIO", 128, 0xFFFF, 0xFFFF, 0xFFFF},
    {"MAMBA_25A", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"MAMBA_306", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"MAMBA_506", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"MAMBA_F40_MINI_PRO", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"MAMBA_F40_MINI_PRO_F401", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"MAMBA_F50_TV32", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"MAMBA_F50_TV32_F401", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"MAMBA_F50_PRO", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"MAMBA_F55_TV32_F4", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"MAMBA_F60_TV32", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"MAMBA_F60_TV32_F4", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"MAMBA_F60_TV32_F401", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"MAMBA_F60_PRO", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"MAMBA_RACE_F60_TV32", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"MAMBA_RACE_F65_TV32_F401", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"MAMBA_RACE_F75_TV32", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"MAMBA_RACE_F75_TV32_F401", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Master_F45_96K_F401", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Master_F55_96K_F401", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Master_F55_128K_4110", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Master_F65_96K_F401", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Master_F65_128K_4110", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Neutron_G071_Torvan32_96K", 96, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Neutron_X-CLASS_12S", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"Neutron_X-CLASS_12S_96K", 96, 0xFFFF, 0xFFFF, 0},
    {"NeutronRC-G071PD", 96, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Pro-Tronic_BF32_18A", 16, 0xFFFF, 24, 0},
    {"Pro-Tronic_BF32_23A", 16, 0xFFFF, 24, 0},
    {"Pro-Tronic_BF32_30A", 16, 0xFFFF, 24, 0},
    {"Pro-Tronik_BF32_18A", 16, 0xFFFF, 24, 0},
    {"Pro-Tronik_BF32_23A", 16, 0xFFFF, 24, 0},
    {"Pro-Tronik_BF32_30A", 16, 0xFFFF, 24, 0},
    {"PYRO-32F3", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Razor4in1_B", 96, 0xFFFF, 0xFFFF, 0},
    {"RCTimer_Ares_60A", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"RDQ_32_Bit", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"RUSH_BLADE_SPEED", 96, 0xFFFF, 0xFFFF, 0},
    {"RUSH_BLADE_SPORT", 48, 0xFFFF, 0xFFFF, 0},
    {"RUSH_BLADE_SUPER", 96, 0xFFFF, 0xFFFF, 0},
    {"RUSH_BLADE-SPORT", 48, 0xFFFF, 0xFFFF, 0},
    {"SpeedyBee_4in1", 48, 0xFFFF, 0xFFFF, 0},
    {"ST_G0_02_96k", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"ST_L4_02_96k", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"T_Motor_F_4IN1_F3", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"T_Motor_P60A_4IN1_V2", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"TEKKO32", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"TEKKO32_4in1", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"TEKKO32_F3", 48, 0xFFFF, 0xFFFF, 0},
    {"TEKKO32_F3_4in1", 48, 0xFFFF, 0xFFFF, 0},
    {"TEKKO32_F3_4in1_B", 96, 0xFFFF, 0xFFFF, 0},
    {"TEKKO32_F3_B", 48, 0xFFFF, 0xFFFF, 0},
    {"Tekko32_F3_C", 96, 0xFFFF, 0xFFFF, 0},
    {"TEKKO32_F3_Metal", 48, 0xFFFF, 0xFFFF, 0},
    {"TEKKO32_F3_Metal_B", 48, 0xFFFF, 0xFFFF, 0},
    {"TEKKO32_F3_Mini", 48, 0xFFFF, 0xFFFF, 0},
    {"TEKKO32_F4_4in1", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"TEKKO32_F4_4in1_G", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"TEKKO32_F4_4in1_H", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"TEKKO32_F4_4in1_I", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"TEKKO32_F4_45A_4in1", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"Tmotor_32Bit", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"TMOTOR_L4_01_96k", 96, 0xFFFF, 0xFFFF, 0xFFFF},
    {"TMOTOR_T4_01", 96, 0xFFFF, 0xFFFF, 0xFFFF},
    {"TMOTOR_XCLASS_ESC_HV", 16, 0xFFFF, 24, 0},
    {"TRANSTECN_50A", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"VIVAFPV_45A_TV32", 0xFFFF, 0xFFFF, 0xFFFF, 0},
    {"WUDI", 96, 0xFFFF, 0xFFFF, 0},
    {"XILO_ESC", 48, 0xFFFF, 0xFFFF, 0xFFFF},
    {"XILO_ESC_B", 96, 0xFFFF, 0xFFFF, 0},
    };
    // Without this a second call would find every name already present, and AddESCDefault would
    // keep the old values.
    ESCDefaultsList.clear();
    // The result of AddESCDefault is not looked at, so if a name stood in two rows the later row
    // would be dropped without notice.
    for (const TRow& r : rows)
        AddESCDefault(QString::fromLatin1(r.ESC), r.Pwm, r.PwmLo, r.PwmHi, r.CommTim);
}
