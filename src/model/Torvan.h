#pragma once
// The decoded settings of one ESC: every field of the 192-byte settings block
// as a member, the MCU identity, the outcome of the last read, and what the
// manager learns from the links (bootloader revision, prior flash result).
//
// Torvan.cpp: life cycle, reading and writing the block, texts, revision tests.
// TorvanValues.cpp: parameter existence, values, ranges, defaults, quirks.
// TorvanDesc.cpp: value descriptions and hints, LED and PWM operations.
// TorvanMerge.cpp: compare, copy and merge.

#include "TorvanParameters.h"

#include <QByteArray>
#include <QFlags>
#include <QList>
#include <QString>
#include <array>
#include <cstdint>

enum TSetupStatus : int {
    _SetupReadSuccess = 0,          // read and decoded
    _SetupAlternateKey = 1,         // readable only with the alternate key; not decoded
    _SetupUnsupportedRevision = 2,  // newer firmware than supported; not decoded
    _SetupMCUid_Error = 3,          // family prefix, but no catalogued MCU; not decoded
    _SetupReadFailed = 4,           // unreadable (also the state after Init)
    _SetupErased = 5,               // all 0xFF
    _SetupSectionTooSmall = 6,      // too few bytes for the block
};

enum TMergeResult : int {
    _MergeNotNeeded = 0,
    _MergeSucceeded = 1,
    _MergeSucceededByDifferentRev = 2,
    _MergeFailedByMode = 3,
};

enum TTorvanCopyOption : int { CopyStatus = 0x1, CopyBootlRev = 0x2 };
Q_DECLARE_FLAGS(TTorvanCopyOptions, TTorvanCopyOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TTorvanCopyOptions)

// One entry of a value list: the text shown and the value it stands for.
struct TParameterValueDesc {
    QString Desc;
    uint16_t Value = 0;
};
using TParameterValueDescList = QList<TParameterValueDesc>;

// The firmware version this program supports at most.
constexpr int MaxSupportedMainRevision = 32;
constexpr int MaxSupportedSubRevision = 80;

class TTorvan {
public:
    TTorvan();
    TTorvan(const TTorvan&) = default;
    TTorvan& operator=(const TTorvan&) = default;
    virtual ~TTorvan();

    // -- life cycle
    void Init();
    void Invalidate();
    QString GetlastErrorMsg() const { return FErrMsg; }

    // -- reading and writing the block
    // s is a settings section as read from the ESC, or a whole flash image
    // (from 0x7C01 bytes on the section at 0x7C00, from 0xF801 on at 0xF800).
    TSetupStatus ReadSetupFromBinString(const QByteArray& s, bool ShowErrorBoxes);
    // Fills s with a fresh 192-byte block of the members.
    bool WriteSetupToString(QByteArray& s);
    TSetupStatus ReadMCU(const QByteArray& tag);
    bool SetLayout(const QString& aLayout);

    // -- block members
    uint8_t Get_Eep_FW_Main_Revision() const { return FEep_FW_Main_Revision; }
    void Set_Eep_FW_Main_Revision(uint8_t v) { FEep_FW_Main_Revision = v; }
    uint8_t Get_Eep_FW_Sub_Revision() const { return FEep_FW_Sub_Revision; }
    void Set_Eep_FW_Sub_Revision(uint8_t v) { FEep_FW_Sub_Revision = v; }
    uint8_t Get_Eep_Layout_Revision() const { return FEep_Layout_Revision; }
    void Set_Eep_Layout_Revision(uint8_t v) { FEep_Layout_Revision = v; }
    uint8_t Get_Eep_Pgm_Direction() const { return FEep_Pgm_Direction; }
    void Set_Eep_Pgm_Direction(uint8_t v) { FEep_Pgm_Direction = v; }
    uint8_t Get_Eep_Pgm_Rampup_Pwr() const { return FEep_Pgm_Rampup_Pwr; }
    void Set_Eep_Pgm_Rampup_Pwr(uint8_t v) { FEep_Pgm_Rampup_Pwr = v; }
    uint8_t Get_Eep_Pgm_Pwm_Frequency() const { return FEep_Pgm_Pwm_Frequency; }
    void Set_Eep_Pgm_Pwm_Frequency(uint8_t v) { FEep_Pgm_Pwm_Frequency = v; }
    uint8_t Get_Eep_Pgm_Comm_Timing() const { return FEep_Pgm_Comm_Timing; }
    void Set_Eep_Pgm_Comm_Timing(uint8_t v) { FEep_Pgm_Comm_Timing = v; }
    uint8_t Get_Eep_Pgm_Demag_Comp() const { return FEep_Pgm_Demag_Comp; }
    void Set_Eep_Pgm_Demag_Comp(uint8_t v) { FEep_Pgm_Demag_Comp = v; }
    uint16_t Get_Eep_Pgm_Min_Throttle() const { return FEep_Pgm_Min_Throttle; }
    void Set_Eep_Pgm_Min_Throttle(uint16_t v) { FEep_Pgm_Min_Throttle = v; }
    uint16_t Get_Eep_Pgm_Center_Throttle() const { return FEep_Pgm_Center_Throttle; }
    void Set_Eep_Pgm_Center_Throttle(uint16_t v) { FEep_Pgm_Center_Throttle = v; }
    uint16_t Get_Eep_Pgm_Max_Throttle() const { return FEep_Pgm_Max_Throttle; }
    void Set_Eep_Pgm_Max_Throttle(uint16_t v) { FEep_Pgm_Max_Throttle = v; }
    uint8_t Get_Eep_Pgm_Enable_Throttle_Cal() const { return FEep_Pgm_Enable_Throttle_Cal; }
    void Set_Eep_Pgm_Enable_Throttle_Cal(uint8_t v) { FEep_Pgm_Enable_Throttle_Cal = v; }
    uint8_t Get_Eep_Pgm_Temp_Prot() const { return FEep_Pgm_Temp_Prot; }
    void Set_Eep_Pgm_Temp_Prot(uint8_t v) { FEep_Pgm_Temp_Prot = v; }
    uint8_t Get_Eep_Pgm_Volt_Prot() const { return FEep_Pgm_Volt_Prot; }
    void Set_Eep_Pgm_Volt_Prot(uint8_t v) { FEep_Pgm_Volt_Prot = v; }
    uint8_t Get_Eep_Pgm_Curr_Prot() const { return FEep_Pgm_Curr_Prot; }
    void Set_Eep_Pgm_Curr_Prot(uint8_t v) { FEep_Pgm_Curr_Prot = v; }
    uint8_t Get_Eep_Pgm_Enable_Power_Prot() const { return FEep_Pgm_Enable_Power_Prot; }
    void Set_Eep_Pgm_Enable_Power_Prot(uint8_t v) { FEep_Pgm_Enable_Power_Prot = v; }
    uint8_t Get_Eep_Pgm_Brake_On_Stop() const { return FEep_Pgm_Brake_On_Stop; }
    void Set_Eep_Pgm_Brake_On_Stop(uint8_t v) { FEep_Pgm_Brake_On_Stop = v; }
    uint8_t Get_Eep_Pgm_Beep_Strength() const { return FEep_Pgm_Beep_Strength; }
    void Set_Eep_Pgm_Beep_Strength(uint8_t v) { FEep_Pgm_Beep_Strength = v; }
    uint8_t Get_Eep_Pgm_Beacon_Strength() const { return FEep_Pgm_Beacon_Strength; }
    void Set_Eep_Pgm_Beacon_Strength(uint8_t v) { FEep_Pgm_Beacon_Strength = v; }
    uint16_t Get_Eep_Pgm_Beacon_Delay() const { return FEep_Pgm_Beacon_Delay; }
    void Set_Eep_Pgm_Beacon_Delay(uint16_t v) { FEep_Pgm_Beacon_Delay = v; }
    uint8_t Get_Eep_Pgm_LED_Control() const { return FEep_Pgm_LED_Control; }
    void Set_Eep_Pgm_LED_Control(uint8_t v) { FEep_Pgm_LED_Control = v; }
    uint8_t Get_Eep_Pgm_Max_Acceleration() const { return FEep_Pgm_Max_Acceleration; }
    void Set_Eep_Pgm_Max_Acceleration(uint8_t v) { FEep_Pgm_Max_Acceleration = v; }
    uint8_t Get_Eep_Pgm_Nondamped_Mode() const { return FEep_Pgm_Nondamped_Mode; }
    void Set_Eep_Pgm_Nondamped_Mode(uint8_t v) { FEep_Pgm_Nondamped_Mode = v; }
    uint8_t Get_Eep_Pgm_Curr_Sense_Cal() const { return FEep_Pgm_Curr_Sense_Cal; }
    void Set_Eep_Pgm_Curr_Sense_Cal(uint8_t v) { FEep_Pgm_Curr_Sense_Cal = v; }
    uint8_t Get_Eep_Note_Config() const { return FEep_Note_Config; }
    void Set_Eep_Note_Config(uint8_t v) { FEep_Note_Config = v; }
    uint8_t Get_Eep_Pgm_Sine_Mode() const { return FEep_Pgm_Sine_Mode; }
    void Set_Eep_Pgm_Sine_Mode(uint8_t v) { FEep_Pgm_Sine_Mode = v; }
    uint8_t Get_Eep_Pgm_Auto_Tlm_Mode() const { return FEep_Pgm_Auto_Tlm_Mode; }
    void Set_Eep_Pgm_Auto_Tlm_Mode(uint8_t v) { FEep_Pgm_Auto_Tlm_Mode = v; }
    uint8_t Get_Eep_Pgm_Stall_Prot() const { return FEep_Pgm_Stall_Prot; }
    void Set_Eep_Pgm_Stall_Prot(uint8_t v) { FEep_Pgm_Stall_Prot = v; }
    uint8_t Get_Eep_Pgm_SBUS_Channel() const { return FEep_Pgm_SBUS_Channel; }
    void Set_Eep_Pgm_SBUS_Channel(uint8_t v) { FEep_Pgm_SBUS_Channel = v; }
    uint8_t Get_Eep_Pgm_SPORT_Physical_ID() const { return FEep_Pgm_SPORT_Physical_ID; }
    void Set_Eep_Pgm_SPORT_Physical_ID(uint8_t v) { FEep_Pgm_SPORT_Physical_ID = v; }
    uint8_t Get_Eep_Pgm_Pwm_Frequency_Lo() const { return FEep_Pgm_Pwm_Frequency_Lo; }
    void Set_Eep_Pgm_Pwm_Frequency_Lo(uint8_t v) { FEep_Pgm_Pwm_Frequency_Lo = v; }
    uint8_t Get_Eep_Pgm_Pwm_Frequency_Hi() const { return FEep_Pgm_Pwm_Frequency_Hi; }
    void Set_Eep_Pgm_Pwm_Frequency_Hi(uint8_t v) { FEep_Pgm_Pwm_Frequency_Hi = v; }
    uint8_t Get_Eep_FlashCounter() const { return FEep_FlashCounter; }
    void Set_Eep_FlashCounter(uint8_t v) { FEep_FlashCounter = v; }
    uint8_t Get_Eep_Hw_Voltage_Sense_Capable() const { return FEep_Hw_Voltage_Sense_Capable; }
    void Set_Eep_Hw_Voltage_Sense_Capable(uint8_t v) { FEep_Hw_Voltage_Sense_Capable = v; }
    uint8_t Get_Eep_Hw_Current_Sense_Capable() const { return FEep_Hw_Current_Sense_Capable; }
    void Set_Eep_Hw_Current_Sense_Capable(uint8_t v) { FEep_Hw_Current_Sense_Capable = v; }
    uint8_t Get_Eep_Hw_LED_Capable_0() const { return FEep_Hw_LED_Capable_0; }
    void Set_Eep_Hw_LED_Capable_0(uint8_t v) { FEep_Hw_LED_Capable_0 = v; }
    uint8_t Get_Eep_Hw_LED_Capable_1() const { return FEep_Hw_LED_Capable_1; }
    void Set_Eep_Hw_LED_Capable_1(uint8_t v) { FEep_Hw_LED_Capable_1 = v; }
    uint8_t Get_Eep_Hw_LED_Capable_2() const { return FEep_Hw_LED_Capable_2; }
    void Set_Eep_Hw_LED_Capable_2(uint8_t v) { FEep_Hw_LED_Capable_2 = v; }
    uint8_t Get_Eep_Hw_LED_Capable_3() const { return FEep_Hw_LED_Capable_3; }
    void Set_Eep_Hw_LED_Capable_3(uint8_t v) { FEep_Hw_LED_Capable_3 = v; }
    uint8_t Get_Eep_Hw_Pwm_Freq_Min() const { return FEep_Hw_Pwm_Freq_Min; }
    void Set_Eep_Hw_Pwm_Freq_Min(uint8_t v) { FEep_Hw_Pwm_Freq_Min = v; }
    uint8_t Get_Eep_Hw_Pwm_Freq_Max() const { return FEep_Hw_Pwm_Freq_Max; }
    void Set_Eep_Hw_Pwm_Freq_Max(uint8_t v) { FEep_Hw_Pwm_Freq_Max = v; }
    uint8_t Get_Eep_SPORT_Capable() const { return FEep_SPORT_Capable; }
    void Set_Eep_SPORT_Capable(uint8_t v) { FEep_SPORT_Capable = v; }
    uint8_t Get_Eep_Nondamped_Capable() const { return FEep_Nondamped_Capable; }
    void Set_Eep_Nondamped_Capable(uint8_t v) { FEep_Nondamped_Capable = v; }
    const TEep_Note_Array& Get_Eep_Note_Array() const { return FEep_Note_Array; }
    void Set_Eep_Note_Array(const TEep_Note_Array& v) { FEep_Note_Array = v; }

    // -- texts and derived properties
    int Get_HW_LED_Count() const;
    QString Get_Eep_ESC_Layout() const;  // with the layout aliases applied
    const TESC_Layout& Get_Eep_ESC_Layout_Org_Bytes() const { return FEep_ESC_Layout; }
    QString Get_Eep_ESC_MCU() const;
    QString Get_Eep_Name() const;
    // Refuses the reserved names with an error box; stores at most 16 bytes.
    void Set_Eep_Name(const QString& value);
    const TESC_Name& Get_Eep_Name_Bytes() const { return FEep_Name; }
    TESCMode GetESC_Mode() const { return _MULTI; }
    QString GetModeString() const;
    TSetupStatus GetReadSettingResult() const { return FStatus; }
    int GetFirmwareRev() const;
    QString GetFirmwareRevStr() const;
    QString GetFirmwareRev_Str() const;
    uint16_t GetMCU_DeviceID() const { return FMCU_DeviceID; }
    QString GetMCU_Name() const;
    uint8_t GetBootloaderRev() const { return FBootloaderRev; }
    void SetBootloaderRev(uint8_t v) { FBootloaderRev = v; }
    int GetFlashCounter() const;
    QString GetPriorFlashStatus() const { return FPriorFlashStatus; }
    void SetPriorFlashStatus(const QString& v) { FPriorFlashStatus = v; }
    QString GetDetectedESCLayout() const { return FDetectedESCLayout; }

    QString GetShortInfoString() const;
    QString GetShortInfoString2() const;
    QString GetESCLayoutRevInfoString() const;
    QString GetInfoString() const;
    void MsgInfoString() const;

    // -- revision and capability tests
    bool IsEnciph() const { return FIsEnciph; }
    bool IsWrongReleaseKind() const;
    bool IsTorvan32Beta() const;
    bool IsUnsupportedRevision() const;
    bool IsBannedFromFlashRevision() const;
    bool IsFlashFailed() const;
    bool IsSettingsRestored() const;
    bool IsNeedLayoutNameFix() const;
    bool Is_64k() const;
    bool UsesT2() const;

    // -- parameters (TorvanValues.cpp)
    bool IsParameterExisting(TTorvanParameterID id) const;
    bool IsParameterHardEnabled(TTorvanParameterID id) const;
    bool IsParameterValid(TTorvanParameterID id) const;
    bool IsParameterEnabled(TTorvanParameterID id) const;
    uint16_t GetParameterValue(TTorvanParameterID id) const;
    bool SetParameterValue(TTorvanParameterID id, uint16_t value);
    bool SetParameterValueToDefault(TTorvanParameterID id);
    bool SetParameterValueOrDefault(TTorvanParameterID id, uint16_t value);
    // 0xFFFF when the parameter has no default; asking for ids 45 to 47 aborts.
    uint16_t GetParameterValueDefault(TTorvanParameterID id) const;
    bool IsParameterValueDefault(TTorvanParameterID id) const;
    void GetParameterMinMaxRange(TTorvanParameterID id, uint16_t& Min, uint16_t& Max) const;
    uint16_t GetParameterMin(TTorvanParameterID id) const;
    uint16_t GetParameterMax(TTorvanParameterID id) const;
    bool IsParameterValueInRange(TTorvanParameterID id, uint16_t value) const;

    // -- capability quirks of named targets
    bool IsNeedAdaptHw_Current_Sense_Capable() const;
    bool IsCurrentProtectionFalselyHardEnabled() const;
    bool IsShowLEDOptionFake() const;
    bool IsShowCurrentProtOptionFake() const;
    bool IsProgrammableBrakeForceCapable() const;

    // -- PWM
    bool IsProgrammablePwmFreqMinMaxCapable() const;
    bool IsPwmFreqHiByRPMcapable() const;
    bool IsPwmFreqHiByRPM() const;
    void SetPwmFreqHiByRPM();

    // -- music: notes C, C#/Db become D on firmware that plays them wrong
    bool FixMusicNoteCtoD();

    // -- descriptions, hints and LEDs (TorvanDesc.cpp)
    QString GetParameterValueDesc(TTorvanParameterID id, uint16_t value) const;
    TParameterValueDescList GetParameterValueDescList(TTorvanParameterID id) const;
    QString GetParameterHint(TTorvanParameterID id) const;
    bool IsLED_On(TLedColor LedCol) const;
    bool SetLED_On(TLedColor LedCol, bool On, bool Simulate);
    bool Compare_Hw_LED_Capable(const TTorvan& other) const;
    TLedColor FixedHw_LED_Capable_Value(TLedColor LedCol) const;

    // -- compare, copy and merge (TorvanMerge.cpp)
    bool Compare(const TTorvan* Source, bool CompareName, bool CompareMotorDir, bool CompareThrottle,
                 bool CompareLED, bool CompareCurr_Sense_Cal, bool CompareMusic,
                 bool CompareParameterValidity) const;
    bool CompareThrottle(const TTorvan* Source) const;
    // Not const: the copy runs through the block writer, which may apply the
    // music note fix to this object as well.
    void CopyTo(TTorvan* Destination, TTorvanCopyOptions Options);
    TMergeResult MergeFrom(const TTorvan& Source, bool TransformName, bool TransformMotorDir,
                           bool TransformThrottle, bool TransformLED, bool TransformCurr_Sense_Cal,
                           bool TransformMusic, bool Simulate);

private:
    // AlternateKey: s is the deciphered form of a block that only the
    // alternate settings key opens (a copy of such settings).
    TSetupStatus ReadSetup(const QByteArray& s, bool ShowErrorBoxes, bool AlternateKey);
    TSetupStatus CheckSetupSection(QByteArray& section);
    TSetupStatus CheckAlternateKeySection(const QByteArray& section);
    void DecodeSection(const QByteArray& section);
    void SetLayoutOrgStr();
    int LayoutRevisionWindow() const;
    // LED 1 to 4 that has the colour, 0 when none has it.
    int FindLED(TLedColor LedCol) const;
    uint16_t BasePwmDefault() const;

    uint8_t FEep_FW_Main_Revision = 0;
    uint8_t FEep_FW_Sub_Revision = 0;
    uint8_t FEep_Layout_Revision = 0;
    uint8_t FEep_Pgm_Direction = 0;
    uint8_t FEep_Pgm_Rampup_Pwr = 0;
    uint8_t FEep_Pgm_Pwm_Frequency = 0;
    uint8_t FEep_Pgm_Comm_Timing = 0;
    uint8_t FEep_Pgm_Demag_Comp = 0;
    uint16_t FEep_Pgm_Min_Throttle = 0;
    uint16_t FEep_Pgm_Center_Throttle = 0;
    uint16_t FEep_Pgm_Max_Throttle = 0;
    uint8_t FEep_Pgm_Enable_Throttle_Cal = 0;
    uint8_t FEep_Pgm_Temp_Prot = 0;
    uint8_t FEep_Pgm_Volt_Prot = 0;  // without the block's offset of 24
    uint8_t FEep_Pgm_Curr_Prot = 0;
    uint8_t FEep_Pgm_Enable_Power_Prot = 0;
    uint8_t FEep_Pgm_Brake_On_Stop = 0;
    uint8_t FEep_Pgm_Beep_Strength = 0;
    uint8_t FEep_Pgm_Beacon_Strength = 0;
    uint16_t FEep_Pgm_Beacon_Delay = 0;
    uint8_t FEep_Pgm_LED_Control = 0;
    uint8_t FEep_Pgm_Max_Acceleration = 0;
    uint8_t FEep_Pgm_Nondamped_Mode = 0;
    uint8_t FEep_Pgm_Curr_Sense_Cal = 0;
    uint8_t FEep_Note_Config = 0;
    uint8_t FEep_Pgm_Sine_Mode = 0;
    uint8_t FEep_Pgm_Auto_Tlm_Mode = 0;
    uint8_t FEep_Pgm_Stall_Prot = 0;
    uint8_t FEep_Pgm_SBUS_Channel = 0;
    uint8_t FEep_Pgm_SPORT_Physical_ID = 0;
    uint8_t FEep_Pgm_Pwm_Frequency_Lo = 0;
    uint8_t FEep_Pgm_Pwm_Frequency_Hi = 0;
    uint8_t FEep_FlashCounter = 0xFF;
    uint8_t FEep_Hw_Voltage_Sense_Capable = 0;
    uint8_t FEep_Hw_Current_Sense_Capable = 0;
    uint8_t FEep_Hw_LED_Capable_0 = 0;
    uint8_t FEep_Hw_LED_Capable_1 = 0;
    uint8_t FEep_Hw_LED_Capable_2 = 0;
    uint8_t FEep_Hw_LED_Capable_3 = 0;
    uint8_t FEep_Hw_Pwm_Freq_Min = 0;
    uint8_t FEep_Hw_Pwm_Freq_Max = 0;
    uint8_t FEep_SPORT_Capable = 0;
    uint8_t FEep_Nondamped_Capable = 0;
    TESC_Layout FEep_ESC_Layout{};
    TESC_MCU FEep_ESC_MCU{};
    TESC_Name FEep_Name{};
    TEep_Note_Array FEep_Note_Array{};
    QString FESC_Layout_Org_Str;
    uint16_t FMCU_DeviceID = 0;
    bool FIsEnciph = false;
    bool FIsAlternateSettingsKey = false;
    QString FErrMsg;
    TSetupStatus FStatus = _SetupReadFailed;
    uint8_t FBootloaderRev = 0;
    QString FPriorFlashStatus;
    QString FDetectedESCLayout;
};

using PTorvan = TTorvan*;

// The settings objects of ESC slots 1 to 8.
class TTorvanArray {
public:
    TTorvan& operator[](int slot) { return FItems.at(size_t(slot - 1)); }
    const TTorvan& operator[](int slot) const { return FItems.at(size_t(slot - 1)); }
    auto begin() { return FItems.begin(); }
    auto end() { return FItems.end(); }

private:
    std::array<TTorvan, 8> FItems;
};
using PTorvanArray = TTorvanArray*;
