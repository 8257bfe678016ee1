#pragma once
// The 192-byte settings block at the start of every ESC's settings section,
// the catalogue of its parameters, firmware revision arithmetic and texts,
// ESC mode names, firmware image file names, and the per-target defaults.

#include <QList>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

using TESC_Layout = std::array<uint8_t, 32>;
using TESC_MCU = std::array<uint8_t, 32>;
using TESC_Name = std::array<uint8_t, 16>;
using TEep_Note_Array = std::array<uint8_t, 48>;

// The block as stored in flash: packed, multi-byte values little-endian,
// erased or unused bytes 0xFF.
#pragma pack(push, 1)
struct TeeSetupTorvan32 {
    uint8_t Eep_FW_Main_Revision;
    uint8_t Eep_FW_Sub_Revision;
    uint8_t Eep_Layout_Revision;
    uint8_t Eep_Pgm_Direction;
    uint8_t Eep_Pgm_Rampup_Pwr;
    uint8_t Eep_Pgm_Pwm_Frequency;  // low PWM frequency from layout revision 46
    uint8_t Eep_Pgm_Comm_Timing;
    uint8_t Eep_Pgm_Demag_Comp;
    uint16_t Eep_Pgm_Min_Throttle;
    uint16_t Eep_Pgm_Center_Throttle;
    uint16_t Eep_Pgm_Max_Throttle;
    uint8_t Eep_Pgm_Enable_Throttle_Cal;
    uint8_t Eep_Pgm_Temp_Prot;
    uint8_t Eep_Pgm_Volt_Prot;  // value + 24, 0 = off
    uint8_t Eep_Pgm_Curr_Prot;
    uint8_t Eep_Pgm_Enable_Power_Prot;
    uint8_t Eep_Pgm_Brake_On_Stop;
    uint8_t Eep_Pgm_Beep_Strength;
    uint8_t Eep_Pgm_Beacon_Strength;
    uint16_t Eep_Pgm_Beacon_Delay;
    uint8_t Eep_Pgm_LED_Control;
    uint8_t Eep_Pgm_Max_Acceleration;
    uint8_t Eep_Pgm_Nondamped_Mode;
    uint8_t Eep_Pgm_Curr_Sense_Cal;
    uint8_t Eep_Note_Config;
    uint8_t Eep_Pgm_Sine_Mode;
    uint8_t Eep_Pgm_Auto_Tlm_Mode;
    uint8_t Eep_Pgm_Stall_Prot;
    uint8_t Eep_Pgm_SBUS_Channel;
    uint8_t Eep_Pgm_SPORT_Physical_ID;
    uint8_t Eep_Pgm_Pwm_Frequency_Hi;
    uint8_t Eep_Dummy;
    uint8_t Eep_Filler[11];
    uint8_t Eep_FlashCounter;
    uint8_t Eep_Hw_Voltage_Sense_Capable;
    uint8_t Eep_Hw_Current_Sense_Capable;
    uint8_t Eep_Hw_LED_Capable_0;
    uint8_t Eep_Hw_LED_Capable_1;
    uint8_t Eep_Hw_LED_Capable_2;
    uint8_t Eep_Hw_LED_Capable_3;
    uint8_t Eep_Hw_Pwm_Freq_Min;
    uint8_t Eep_Hw_Pwm_Freq_Max;
    uint8_t Eep_Filler2[6];
    uint8_t Eep_SPORT_Capable;
    uint8_t Eep_Nondamped_Capable;
    TESC_Layout Eep_ESC_Layout;
    TESC_MCU Eep_ESC_MCU;
    TESC_Name Eep_Name;
    TEep_Note_Array Eep_Note_Array;
};
#pragma pack(pop)

constexpr int SetupBlockSize = 192;
static_assert(sizeof(TeeSetupTorvan32) == SetupBlockSize);
static_assert(offsetof(TeeSetupTorvan32, Eep_Pgm_Min_Throttle) == 8);
static_assert(offsetof(TeeSetupTorvan32, Eep_Pgm_Beacon_Delay) == 22);
static_assert(offsetof(TeeSetupTorvan32, Eep_Pgm_Pwm_Frequency_Hi) == 34);
static_assert(offsetof(TeeSetupTorvan32, Eep_FlashCounter) == 47);
static_assert(offsetof(TeeSetupTorvan32, Eep_Hw_Pwm_Freq_Max) == 55);
static_assert(offsetof(TeeSetupTorvan32, Eep_SPORT_Capable) == 62);
static_assert(offsetof(TeeSetupTorvan32, Eep_ESC_Layout) == 64);
static_assert(offsetof(TeeSetupTorvan32, Eep_ESC_MCU) == 96);
static_assert(offsetof(TeeSetupTorvan32, Eep_Name) == 128);
static_assert(offsetof(TeeSetupTorvan32, Eep_Note_Array) == 144);

// No music: the defaults of the note configuration and the note array.
constexpr uint8_t DefaultNoteConfig = 0xFF;
extern const TEep_Note_Array DefaultNoteArray;

enum TTorvanParameterID : int {
    Eep_Invalid_ID = 0,
    Eep_FW_Main_Revision_ID = 1,
    Eep_FW_Sub_Revision_ID = 2,
    Eep_Layout_Revision_ID = 3,
    Eep_Pgm_Direction_ID = 4,
    Eep_Pgm_Rampup_Pwr_ID = 5,
    Eep_Pgm_Pwm_Frequency_ID = 6,
    Eep_Pgm_Comm_Timing_ID = 7,
    Eep_Pgm_Demag_Comp_ID = 8,
    Eep_Pgm_Min_Throttle_ID = 9,
    Eep_Pgm_Center_Throttle_ID = 10,
    Eep_Pgm_Max_Throttle_ID = 11,
    Eep_Pgm_Enable_Throttle_Cal_ID = 12,
    Eep_Pgm_Temp_Prot_ID = 13,
    Eep_Pgm_Volt_Prot_ID = 14,
    Eep_Pgm_Curr_Prot_ID = 15,
    Eep_Pgm_Enable_Power_Prot_ID = 16,
    Eep_Pgm_Brake_On_Stop_ID = 17,
    Eep_Pgm_Beep_Strength_ID = 18,
    Eep_Pgm_Beacon_Strength_ID = 19,
    Eep_Pgm_Beacon_Delay_ID = 20,
    Eep_Pgm_LED_Control_ID = 21,
    Eep_Pgm_Max_Acceleration_ID = 22,
    Eep_Pgm_Nondamped_Mode_ID = 23,
    Eep_Pgm_Curr_Sense_Cal_ID = 24,
    Eep_Note_Config_ID = 25,
    Eep_Pgm_Sine_Mode_ID = 26,
    Eep_Pgm_Auto_Tlm_Mode_ID = 27,
    Eep_Pgm_Stall_Prot_ID = 28,
    Eep_Pgm_SBUS_Channel_ID = 29,
    Eep_Pgm_SPORT_Physical_ID_ID = 30,
    Eep_Pgm_Pwm_Frequency_Lo_ID = 31,
    Eep_Pgm_Pwm_Frequency_Hi_ID = 32,
    Eep_Dummy_ID = 33,
    Eep_FlashCounter_ID = 34,
    Eep_Hw_Voltage_Sense_Capable_ID = 35,
    Eep_Hw_Current_Sense_Capable_ID = 36,
    Eep_Hw_LED_Capable_0_ID = 37,
    Eep_Hw_LED_Capable_1_ID = 38,
    Eep_Hw_LED_Capable_2_ID = 39,
    Eep_Hw_LED_Capable_3_ID = 40,
    Eep_Hw_Pwm_Freq_Min_ID = 41,
    Eep_Hw_Pwm_Freq_Max_ID = 42,
    Eep_SPORT_Capable_ID = 43,
    Eep_Nondamped_Capable_ID = 44,
    Eep_ESC_Layout_ID = 45,
    Eep_ESC_MCU_ID = 46,
    Eep_Name_ID = 47,
    Eep_Note_Array_ID = 48,
};
constexpr int TorvanParameterCount = 49;
constexpr uint8_t NoParameterOffset = 255;

// The catalogue name (key in setup files and the log), the caption, the
// offset in the block (NoParameterOffset when not in it) and the size in bytes.
QString GetParameterName(TTorvanParameterID id);
QString GetParameterCaption(TTorvanParameterID id);
uint8_t GetParameterOffset(TTorvanParameterID id);
int GetParameterSize(TTorvanParameterID id);
// Catalogue name to id, ignoring ASCII letter case; Eep_Invalid_ID when none matches.
TTorvanParameterID GetParameterIDByName(const QString& name);

// Main × 100 + Sub: the number revisions are compared by (32.80 is 3280).
int MakeFirmwareRev(int Main, int Sub);
// A multiple of 10 loses its last digit first; Separator goes after the second digit.
QString FormatFirmwareRev(int Rev, const QString& Separator);
QString FirmwareRevToStr(int Rev);      // 3270 -> "32.7", 3201 -> "32.01"
QString FirmwareRevToFileStr(int Rev);  // 3270 -> "32_7"

enum TESCMode : int { _MAIN = 0, _TAIL = 1, _MULTI = 2, _INVALID_MODE = 3 };
extern const std::array<QString, 4> ESCModeNames;
QString GetESCModeName(TESCMode mode);

enum TLedColor : int { _LedOff = 0, _LedRed = 1, _LedGreen = 2, _LedBlue = 3, _LedYellow = 4 };

// Layout "A", mode _MULTI, revision 32.7 -> "A_Multi_32_7.Hex".
QString GetHexFileName(const QString& Layout, TESCMode Mode, int Main, int Sub);

// One target's defaults; 0xFFFF = no default for this target.
struct TESCDefault {
    QString ESC;  // layout name as read from the layout tag
    uint16_t Pwm_FreqDef = 0xFFFF;
    uint16_t Pwm_Freq_Lo_Def = 0xFFFF;
    uint16_t Pwm_Freq_Hi_Def = 0xFFFF;
    uint16_t Comm_TimDef = 0xFFFF;
};
using TESCDefaultsList = QList<TESCDefault>;

// Empty until InitESCDefaults runs (the firmware catalogue calls it).
extern TESCDefaultsList ESCDefaultsList;
// Index of the first row whose ESC equals name exactly (case-sensitive), or -1.
int FindESCDefault(const QString& name);
bool AddESCDefault(const QString& name, uint16_t pwmFreqDef, uint16_t pwmFreqLoDef, uint16_t pwmFreqHiDef,
                   uint16_t commTimDef);
void InitESCDefaults();
