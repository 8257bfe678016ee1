// Parameter existence, enabling, values, ranges, defaults and the capability
// quirks of named targets.

#include "Torvan.h"

#include "Abort.h"
#include "MsgDialogs.h"
#include "MusicNotes.h"
#include "StringFormat.h"

#include <initializer_list>
#include <type_traits>

// Answers, for one ESC's settings, whether a parameter exists, whether the hardware supports it,
// whether it applies right now, and what its value, range and default are. The checks build on
// each other: existence follows from the layout revision, hardware support from capability bytes
// and target names, and enabling from the current values of other parameters. Ranges and defaults
// read the same fields, so the layout revision, capability bytes, bootloader revision and layout
// name must be filled in before their answers mean anything. Values travel as 16-bit numbers even
// where the field is one byte, and 0xFFFF stands for no value.
static_assert(std::is_same_v<TEep_Note_Array, TMusicNoteArray>);

namespace {

// Compares the whole name, case-sensitively, so a target listed with a different spelling or
// suffix does not match.
bool IsOneOf(const QString& layout, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (layout == QLatin1String(n))
            return true;
    return false;
}

// Both fake-option checks below apply to these targets alone.
bool IsTV32FourInOne(const QString& layout)
{
    return IsOneOf(layout, {"iFlight_TV32_4IN1", "GEPRC_TV32_4IN1"});
}

// Must stay equal to the 0xFFFF that TESCDefault uses for an unset default, because the target
// rows are compared with it.
constexpr uint16_t NoValue = 0xFFFF;

} // namespace

// Decides from the layout revision alone whether the block has this parameter. The single PWM
// frequency ends where the low and high pair begins, so revision 45 has only the single one and
// revision 46 only the pair.
bool TTorvan::IsParameterExisting(TTorvanParameterID id) const
{
    const int layoutRev = FEep_Layout_Revision;
    switch (id) {
    // The dummy byte and the flash counter occupy bytes in the block but are never offered as
    // parameters.
    case Eep_Invalid_ID:
    case Eep_Dummy_ID:
    case Eep_FlashCounter_ID:
        return false;
    case Eep_Pgm_Pwm_Frequency_ID:
        return layoutRev < 46;
    case Eep_Pgm_Nondamped_Mode_ID:
    case Eep_Pgm_Curr_Sense_Cal_ID:
    case Eep_Note_Config_ID:
    case Eep_Nondamped_Capable_ID:
    case Eep_Note_Array_ID:
        return layoutRev >= 41;
    case Eep_Pgm_Sine_Mode_ID:
    case Eep_Pgm_Auto_Tlm_Mode_ID:
        return layoutRev >= 42;
    case Eep_Pgm_Stall_Prot_ID:
        return layoutRev >= 43;
    case Eep_Hw_Pwm_Freq_Min_ID:
    case Eep_Hw_Pwm_Freq_Max_ID:
        return layoutRev >= 44;
    case Eep_Pgm_SBUS_Channel_ID:
    case Eep_Pgm_SPORT_Physical_ID_ID:
    case Eep_SPORT_Capable_ID:
        return layoutRev >= 45;
    case Eep_Pgm_Pwm_Frequency_Lo_ID:
    case Eep_Pgm_Pwm_Frequency_Hi_ID:
        return layoutRev >= 46;
    default:
        // Ids without a case of their own exist in every layout revision; the bounds reject
        // numbers outside the catalogue.
        return id > Eep_Invalid_ID && id <= Eep_Note_Array_ID;
    }
}

// Tells whether the hardware offers the feature, without asking whether the layout revision has
// the parameter; IsParameterValid combines the two.
bool TTorvan::IsParameterHardEnabled(TTorvanParameterID id) const
{
    // The fake option has to be tested first: it applies exactly when the capability byte is 0xFF,
    // which the second test would reject. That second test also turns the option off for named
    // targets whose byte claims current sensing.
    const auto currentSense = [this] {
        if (IsShowCurrentProtOptionFake())
            return true;
        return FEep_Hw_Current_Sense_Capable != 0xFF && !IsCurrentProtectionFalselyHardEnabled();
    };
    switch (id) {
    case Eep_Pgm_Volt_Prot_ID:
        return FEep_Hw_Voltage_Sense_Capable != 0xFF;
    case Eep_Pgm_LED_Control_ID:
        return Get_HW_LED_Count() != 0;
    case Eep_Pgm_Nondamped_Mode_ID:
        // The revision test comes first so that the capability byte counts only in layouts that
        // define it. Comparing with 1 makes an erased 0xFF mean not capable.
        return FEep_Layout_Revision > 40 && FEep_Nondamped_Capable == 1;
    case Eep_Pgm_Curr_Prot_ID:
        return currentSense();
    case Eep_Pgm_Curr_Sense_Cal_ID:
        return FEep_Layout_Revision > 40 && currentSense();
    case Eep_Pgm_SPORT_Physical_ID_ID:
        return FEep_Layout_Revision > 44 && FEep_SPORT_Capable == 1;
    default:
        return true;
    }
}

bool TTorvan::IsParameterValid(TTorvanParameterID id) const
{
    return IsParameterExisting(id) && IsParameterHardEnabled(id);
}

// Adds the dependencies between parameters to the validity check. The answer can change after
// another parameter is set, so it has to be asked again after changes to direction, sine mode or
// beacon strength.
bool TTorvan::IsParameterEnabled(TTorvanParameterID id) const
{
    if (!IsParameterValid(id))
        return false;
    switch (id) {
    case Eep_Pgm_Pwm_Frequency_ID:
    case Eep_Pgm_Pwm_Frequency_Lo_ID:
    case Eep_Pgm_Pwm_Frequency_Hi_ID:
        // Layouts without sine modulation hold 0xFF in its place: no sine mode is on.
        return !IsParameterExisting(Eep_Pgm_Sine_Mode_ID) || GetParameterValue(Eep_Pgm_Sine_Mode_ID) == 0;
    case Eep_Pgm_Center_Throttle_ID:
        // Center throttle and throttle calibration exclude each other: direction 2 enables
        // calibration, direction 3 enables the center value.
        return GetParameterValue(Eep_Pgm_Direction_ID) > 2;
    case Eep_Pgm_Enable_Throttle_Cal_ID:
        return GetParameterValue(Eep_Pgm_Direction_ID) <= 2;
    case Eep_Pgm_Beacon_Delay_ID:
        return GetParameterValue(Eep_Pgm_Beacon_Strength_ID) != 0;
    default:
        return true;
    }
}

// Returns the field without checking that the parameter exists or is in range, so a parameter the
// layout lacks yields whatever its field holds.
uint16_t TTorvan::GetParameterValue(TTorvanParameterID id) const
{
    // The index relies on the four LED ids being consecutive: Eep_Hw_LED_Capable_2_ID is 39, 39 -
    // 37 = 2, which gives _LedBlue. The stored bytes stay as they are; only the reported values
    // are replaced.
    if (id >= Eep_Hw_LED_Capable_0_ID && id <= Eep_Hw_LED_Capable_3_ID && IsShowLEDOptionFake()) {
        static constexpr uint16_t fake[] = {_LedRed, _LedGreen, _LedBlue, _LedOff};
        return fake[id - Eep_Hw_LED_Capable_0_ID];
    }
    switch (id) {
    case Eep_FW_Main_Revision_ID: return FEep_FW_Main_Revision;
    case Eep_FW_Sub_Revision_ID: return FEep_FW_Sub_Revision;
    case Eep_Layout_Revision_ID: return FEep_Layout_Revision;
    case Eep_Pgm_Direction_ID: return FEep_Pgm_Direction;
    case Eep_Pgm_Rampup_Pwr_ID: return FEep_Pgm_Rampup_Pwr;
    case Eep_Pgm_Pwm_Frequency_ID: return FEep_Pgm_Pwm_Frequency;
    case Eep_Pgm_Comm_Timing_ID: return FEep_Pgm_Comm_Timing;
    case Eep_Pgm_Demag_Comp_ID: return FEep_Pgm_Demag_Comp;
    case Eep_Pgm_Min_Throttle_ID: return FEep_Pgm_Min_Throttle;
    case Eep_Pgm_Center_Throttle_ID: return FEep_Pgm_Center_Throttle;
    case Eep_Pgm_Max_Throttle_ID: return FEep_Pgm_Max_Throttle;
    case Eep_Pgm_Enable_Throttle_Cal_ID: return FEep_Pgm_Enable_Throttle_Cal;
    case Eep_Pgm_Temp_Prot_ID: return FEep_Pgm_Temp_Prot;
    case Eep_Pgm_Volt_Prot_ID: return FEep_Pgm_Volt_Prot;
    case Eep_Pgm_Curr_Prot_ID: return FEep_Pgm_Curr_Prot;
    case Eep_Pgm_Enable_Power_Prot_ID: return FEep_Pgm_Enable_Power_Prot;
    case Eep_Pgm_Brake_On_Stop_ID: return FEep_Pgm_Brake_On_Stop;
    case Eep_Pgm_Beep_Strength_ID: return FEep_Pgm_Beep_Strength;
    case Eep_Pgm_Beacon_Strength_ID: return FEep_Pgm_Beacon_Strength;
    case Eep_Pgm_Beacon_Delay_ID: return FEep_Pgm_Beacon_Delay;
    case Eep_Pgm_LED_Control_ID: return FEep_Pgm_LED_Control;
    case Eep_Pgm_Max_Acceleration_ID: return FEep_Pgm_Max_Acceleration;
    case Eep_Pgm_Nondamped_Mode_ID: return FEep_Pgm_Nondamped_Mode;
    case Eep_Pgm_Curr_Sense_Cal_ID: return FEep_Pgm_Curr_Sense_Cal;
    case Eep_Note_Config_ID: return FEep_Note_Config;
    case Eep_Pgm_Sine_Mode_ID: return FEep_Pgm_Sine_Mode;
    case Eep_Pgm_Auto_Tlm_Mode_ID: return FEep_Pgm_Auto_Tlm_Mode;
    case Eep_Pgm_Stall_Prot_ID: return FEep_Pgm_Stall_Prot;
    case Eep_Pgm_SBUS_Channel_ID: return FEep_Pgm_SBUS_Channel;
    case Eep_Pgm_SPORT_Physical_ID_ID: return FEep_Pgm_SPORT_Physical_ID;
    case Eep_Pgm_Pwm_Frequency_Lo_ID: return FEep_Pgm_Pwm_Frequency_Lo;
    case Eep_Pgm_Pwm_Frequency_Hi_ID: return FEep_Pgm_Pwm_Frequency_Hi;
    case Eep_Hw_Voltage_Sense_Capable_ID: return FEep_Hw_Voltage_Sense_Capable;
    case Eep_Hw_Current_Sense_Capable_ID: return FEep_Hw_Current_Sense_Capable;
    case Eep_Hw_LED_Capable_0_ID: return FEep_Hw_LED_Capable_0;
    case Eep_Hw_LED_Capable_1_ID: return FEep_Hw_LED_Capable_1;
    case Eep_Hw_LED_Capable_2_ID: return FEep_Hw_LED_Capable_2;
    case Eep_Hw_LED_Capable_3_ID: return FEep_Hw_LED_Capable_3;
    case Eep_Hw_Pwm_Freq_Min_ID: return FEep_Hw_Pwm_Freq_Min;
    case Eep_Hw_Pwm_Freq_Max_ID: return FEep_Hw_Pwm_Freq_Max;
    case Eep_SPORT_Capable_ID: return FEep_SPORT_Capable;
    case Eep_Nondamped_Capable_ID: return FEep_Nondamped_Capable;
    // Ids without a numeric field here, such as the layout, MCU and name texts and the note array,
    // end up here.
    default: return NoValue;
    }
}

// Stores without a range check; callers with unchecked input can use SetParameterValueOrDefault.
// False means the id has no numeric field and nothing was stored.
bool TTorvan::SetParameterValue(TTorvanParameterID id, uint16_t value)
{
    // Without programmable brake force the range is 0 to 1, so any non-zero value becomes 1; a
    // brake force of 60 is stored as plain on.
    if (id == Eep_Pgm_Brake_On_Stop_ID && !IsProgrammableBrakeForceCapable() && value != 0)
        value = GetParameterMax(id);
    // One-byte fields keep only the low byte, so 300 would be stored as 44, while NoValue becomes
    // 0xFF, the erased state. The throttle values and the beacon delay take the full 16 bits.
    const auto b = uint8_t(value & 0xFF);
    switch (id) {
    case Eep_FW_Main_Revision_ID: FEep_FW_Main_Revision = b; break;
    case Eep_FW_Sub_Revision_ID: FEep_FW_Sub_Revision = b; break;
    case Eep_Layout_Revision_ID: FEep_Layout_Revision = b; break;
    case Eep_Pgm_Direction_ID: FEep_Pgm_Direction = b; break;
    case Eep_Pgm_Rampup_Pwr_ID: FEep_Pgm_Rampup_Pwr = b; break;
    case Eep_Pgm_Pwm_Frequency_ID: FEep_Pgm_Pwm_Frequency = b; break;
    case Eep_Pgm_Comm_Timing_ID: FEep_Pgm_Comm_Timing = b; break;
    case Eep_Pgm_Demag_Comp_ID: FEep_Pgm_Demag_Comp = b; break;
    case Eep_Pgm_Min_Throttle_ID: FEep_Pgm_Min_Throttle = value; break;
    case Eep_Pgm_Center_Throttle_ID: FEep_Pgm_Center_Throttle = value; break;
    case Eep_Pgm_Max_Throttle_ID: FEep_Pgm_Max_Throttle = value; break;
    case Eep_Pgm_Enable_Throttle_Cal_ID: FEep_Pgm_Enable_Throttle_Cal = b; break;
    case Eep_Pgm_Temp_Prot_ID: FEep_Pgm_Temp_Prot = b; break;
    case Eep_Pgm_Volt_Prot_ID: FEep_Pgm_Volt_Prot = b; break;
    case Eep_Pgm_Curr_Prot_ID: FEep_Pgm_Curr_Prot = b; break;
    case Eep_Pgm_Enable_Power_Prot_ID: FEep_Pgm_Enable_Power_Prot = b; break;
    case Eep_Pgm_Brake_On_Stop_ID: FEep_Pgm_Brake_On_Stop = b; break;
    case Eep_Pgm_Beep_Strength_ID: FEep_Pgm_Beep_Strength = b; break;
    case Eep_Pgm_Beacon_Strength_ID: FEep_Pgm_Beacon_Strength = b; break;
    case Eep_Pgm_Beacon_Delay_ID: FEep_Pgm_Beacon_Delay = value; break;
    case Eep_Pgm_LED_Control_ID: FEep_Pgm_LED_Control = b; break;
    case Eep_Pgm_Max_Acceleration_ID: FEep_Pgm_Max_Acceleration = b; break;
    case Eep_Pgm_Nondamped_Mode_ID: FEep_Pgm_Nondamped_Mode = b; break;
    case Eep_Pgm_Curr_Sense_Cal_ID: FEep_Pgm_Curr_Sense_Cal = b; break;
    case Eep_Note_Config_ID: FEep_Note_Config = b; break;
    case Eep_Pgm_Sine_Mode_ID: FEep_Pgm_Sine_Mode = b; break;
    case Eep_Pgm_Auto_Tlm_Mode_ID: FEep_Pgm_Auto_Tlm_Mode = b; break;
    case Eep_Pgm_Stall_Prot_ID: FEep_Pgm_Stall_Prot = b; break;
    case Eep_Pgm_SBUS_Channel_ID: FEep_Pgm_SBUS_Channel = b; break;
    case Eep_Pgm_SPORT_Physical_ID_ID: FEep_Pgm_SPORT_Physical_ID = b; break;
    case Eep_Pgm_Pwm_Frequency_Lo_ID: FEep_Pgm_Pwm_Frequency_Lo = b; break;
    case Eep_Pgm_Pwm_Frequency_Hi_ID: FEep_Pgm_Pwm_Frequency_Hi = b; break;
    case Eep_Hw_Voltage_Sense_Capable_ID: FEep_Hw_Voltage_Sense_Capable = b; break;
    case Eep_Hw_Current_Sense_Capable_ID: FEep_Hw_Current_Sense_Capable = b; break;
    case Eep_Hw_LED_Capable_0_ID: FEep_Hw_LED_Capable_0 = b; break;
    case Eep_Hw_LED_Capable_1_ID: FEep_Hw_LED_Capable_1 = b; break;
    case Eep_Hw_LED_Capable_2_ID: FEep_Hw_LED_Capable_2 = b; break;
    case Eep_Hw_LED_Capable_3_ID: FEep_Hw_LED_Capable_3 = b; break;
    case Eep_Hw_Pwm_Freq_Min_ID: FEep_Hw_Pwm_Freq_Min = b; break;
    case Eep_Hw_Pwm_Freq_Max_ID: FEep_Hw_Pwm_Freq_Max = b; break;
    case Eep_SPORT_Capable_ID: FEep_SPORT_Capable = b; break;
    case Eep_Nondamped_Capable_ID: FEep_Nondamped_Capable = b; break;
    default: return false;
    }
    return true;
}

// A parameter missing from this layout revision has NoValue as its default, which fills a one-byte
// field with 0xFF. The same happens to ids that have no default, such as the revisions and
// capability bytes, so calling this for them erases the field.
bool TTorvan::SetParameterValueToDefault(TTorvanParameterID id)
{
    return SetParameterValue(id, GetParameterValueDefault(id));
}

// Replaces a value that is out of range or not supported by the default. With layout revision 41,
// direction 5 exceeds the maximum of 4 and becomes 1. The layout revision and capability bytes
// must be set first, since both the check and the default depend on them.
bool TTorvan::SetParameterValueOrDefault(TTorvanParameterID id, uint16_t value)
{
    if (IsParameterValid(id) && IsParameterValueInRange(id, value))
        return SetParameterValue(id, value);
    return SetParameterValueToDefault(id);
}

// The name and the note array need their own tests: asking for the name's default aborts, and the
// notes have no single numeric value. An empty name counts as the default.
bool TTorvan::IsParameterValueDefault(TTorvanParameterID id) const
{
    if (id == Eep_Name_ID)
        return Get_Eep_Name().isEmpty();
    if (id == Eep_Note_Array_ID)
        return FEep_Note_Array == DefaultNoteArray;
    return GetParameterValue(id) == GetParameterValueDefault(id);
}

// Both outputs are always written, starting from 0 to 255 and narrowed by id. Several limits grow
// with the layout revision, so the same value can be valid for one ESC and out of range for
// another.
void TTorvan::GetParameterMinMaxRange(TTorvanParameterID id, uint16_t& Min, uint16_t& Max) const
{
    const int layoutRev = FEep_Layout_Revision;
    // Uses the ESC's own frequency limits when they are usable, otherwise the fixed 16 to 48.
    auto pwmRange = [&] {
        if (IsProgrammablePwmFreqMinMaxCapable()) {
            Min = FEep_Hw_Pwm_Freq_Min;
            Max = FEep_Hw_Pwm_Freq_Max;
        } else {
            Min = 16;
            Max = 48;
        }
    };
    Min = 0;
    Max = 255;
    switch (id) {
    case Eep_FW_Main_Revision_ID: Min = 32; Max = 64; break;
    case Eep_FW_Sub_Revision_ID: Min = 0; Max = 9; break;
    case Eep_Layout_Revision_ID: Min = 64; Max = 128; break;
    case Eep_Pgm_Direction_ID: Min = 1; Max = layoutRev < 42 ? 4 : 6; break;
    case Eep_Pgm_Rampup_Pwr_ID: Min = 3; Max = 150; break;
    case Eep_Pgm_Pwm_Frequency_ID:
    case Eep_Pgm_Pwm_Frequency_Lo_ID:
        pwmRange();
        break;
    // With the fallback limits, revision 48 allows 16 to 49, and 49 is the marker that
    // IsPwmFreqHiByRPM looks for. The increment still fits the byte field, because usable hardware
    // limits end at 254.
    case Eep_Pgm_Pwm_Frequency_Hi_ID:
        pwmRange();
        // The extra top value means: the high PWM frequency follows the RPM.
        if (layoutRev >= 48)
            ++Max;
        break;
    case Eep_Pgm_Comm_Timing_ID: Min = 0; Max = 31; break;
    case Eep_Pgm_Demag_Comp_ID: Min = 1; Max = layoutRev < 47 ? 3 : 4; break;
    case Eep_Pgm_Min_Throttle_ID:
    case Eep_Pgm_Center_Throttle_ID:
    case Eep_Pgm_Max_Throttle_ID:
        Min = 900;
        Max = 2100;
        break;
    case Eep_Pgm_Enable_Throttle_Cal_ID:
    case Eep_Pgm_Nondamped_Mode_ID:
    case Eep_Pgm_Sine_Mode_ID:
    case Eep_Pgm_Auto_Tlm_Mode_ID:
    case Eep_Pgm_Stall_Prot_ID:
        Min = 0;
        Max = 1;
        break;
    case Eep_Pgm_Volt_Prot_ID: Min = 0; Max = 16; break;
    case Eep_Pgm_Curr_Prot_ID: Min = 0; Max = 200; break;
    case Eep_Pgm_Enable_Power_Prot_ID: Min = 0; Max = layoutRev > 46 ? 2 : 1; break;
    // Uses the same capability test as SetParameterValue, which relies on the maximum being 1 when
    // the force cannot be set.
    case Eep_Pgm_Brake_On_Stop_ID: Min = 0; Max = IsProgrammableBrakeForceCapable() ? 100 : 1; break;
    case Eep_Pgm_Beep_Strength_ID: Min = 0; Max = 254; break;
    case Eep_Pgm_Beacon_Delay_ID: Min = 0; Max = 3600; break;
    case Eep_Pgm_Curr_Sense_Cal_ID: Min = 1; Max = 254; break;
    case Eep_Pgm_SBUS_Channel_ID: Min = 0; Max = 17; break;
    case Eep_Pgm_SPORT_Physical_ID_ID: Min = 0; Max = 28; break;
    case Eep_Pgm_LED_Control_ID:
        // Without LEDs there is nothing to switch.
        Max = Get_HW_LED_Count() == 0 ? 0 : 255;
        break;
    // The remaining ids, among them temperature protection and beacon strength, keep 0 to 255.
    default:
        break;
    }
}

uint16_t TTorvan::GetParameterMin(TTorvanParameterID id) const
{
    uint16_t min, max;
    GetParameterMinMaxRange(id, min, max);
    return min;
}

uint16_t TTorvan::GetParameterMax(TTorvanParameterID id) const
{
    uint16_t min, max;
    GetParameterMinMaxRange(id, min, max);
    return max;
}

// Both limits are inclusive. Existence and hardware support are not checked here.
bool TTorvan::IsParameterValueInRange(TTorvanParameterID id, uint16_t value) const
{
    uint16_t min, max;
    GetParameterMinMaxRange(id, min, max);
    return value >= min && value <= max;
}

// Gives the frequency used when the target list has no better one. The two named targets come
// first, so their values win over the hardware limits.
uint16_t TTorvan::BasePwmDefault() const
{
    if (FESC_Layout_Org_Str == QLatin1String("RF1"))
        return 32;
    if (FESC_Layout_Org_Str == QLatin1String("XILO_ESC"))
        return 48;
    if (IsProgrammablePwmFreqMinMaxCapable()) {
        // Picks 24 when it lies inside the hardware limits, otherwise the lower limit: 16 to 48
        // gives 24, while 30 to 60 gives 30.
        if (FEep_Hw_Pwm_Freq_Min <= 23 && FEep_Hw_Pwm_Freq_Max > 24)
            return 24;
        return FEep_Hw_Pwm_Freq_Min;
    }
    return 24;
}

// Works out the default from the layout revision, firmware revision, capability bytes, layout name
// and the target's row in ESCDefaultsList. NoValue means there is no default.
uint16_t TTorvan::GetParameterValueDefault(TTorvanParameterID id) const
{
    // These texts have no numeric default, so asking for one is treated as an error instead of
    // returning NoValue.
    if (id == Eep_ESC_Layout_ID || id == Eep_ESC_MCU_ID || id == Eep_Name_ID)
        Abort(Format(QStringLiteral("No default for parameter %s"), GetParameterName(id)));
    if (!IsParameterExisting(id))
        return NoValue;

    const QString& layout = FESC_Layout_Org_Str;
    const int layoutRev = FEep_Layout_Revision;
    const int defaultsIdx = FindESCDefault(layout);
    // Null when the target has no row, which is also the case for every target until
    // InitESCDefaults has run; each use below has to test it. The pointer refers into the shared
    // list, so the list must not change while it is in use.
    const TESCDefault* target = defaultsIdx >= 0 ? &ESCDefaultsList[defaultsIdx] : nullptr;

    switch (id) {
    case Eep_Pgm_Direction_ID:
    case Eep_Pgm_Enable_Throttle_Cal_ID:
    case Eep_Pgm_Stall_Prot_ID:
        return 1;
    case Eep_Pgm_Rampup_Pwr_ID:
        return 50;
    case Eep_Pgm_Pwm_Frequency_ID:
        // RF1 and XILO_ESC keep their fixed frequency even if the list has a row for them, and
        // rows count only from layout revision 44.
        if (!IsOneOf(layout, {"RF1", "XILO_ESC"}) && layoutRev >= 44 && target && target->Pwm_FreqDef != NoValue)
            return target->Pwm_FreqDef;
        return BasePwmDefault();
    case Eep_Pgm_Comm_Timing_ID:
        if (IsOneOf(layout, {"Hobbywing_XRotor_Torvan32", "Hobbywing_XRotor_40A_Torvan32"}))
            return 0;
        if (layoutRev <= 43)
            return 16;
        return target && target->Comm_TimDef != NoValue ? target->Comm_TimDef : 16;
    case Eep_Pgm_Demag_Comp_ID:
        return 2;
    case Eep_Pgm_Min_Throttle_ID:
        // Compared as Main × 100 + Sub, so 3240 is revision 32.4. From there on the default
        // throttle span narrows from 1000–2000 to 1040–1960.
        return GetFirmwareRev() < 3240 ? 1000 : 1040;
    case Eep_Pgm_Center_Throttle_ID:
        return 1500;
    case Eep_Pgm_Max_Throttle_ID:
        return GetFirmwareRev() < 3240 ? 2000 : 1960;
    case Eep_Pgm_Temp_Prot_ID:
        return IsOneOf(layout, {"HAKRC_45A", "HAKRC_E45A", "HAKRC_E50A"}) ? 120 : 140;
    case Eep_Pgm_Volt_Prot_ID:
        // The capability byte holds the threshold + 24; below 24 it names no
        // threshold, and the subtraction would wrap.
        if (FEep_Hw_Voltage_Sense_Capable < 24 || FEep_Hw_Voltage_Sense_Capable == 0xFF)
            return 0;
        // A byte of 40 gives 16, the top of the parameter's range; a byte of 24 gives 0, which
        // means off.
        return uint16_t(FEep_Hw_Voltage_Sense_Capable - 24);
    case Eep_Pgm_Curr_Prot_ID:
        // The capability byte itself serves as the default limit; an erased byte gives 0.
        return FEep_Hw_Current_Sense_Capable == 0xFF ? 0 : FEep_Hw_Current_Sense_Capable;
    case Eep_Pgm_Enable_Power_Prot_ID:
        return IsOneOf(layout, {"Sunrise_DHCrop_ST", "Sunrise_DHCrop_GD", "Empire_ST", "Empire_GD"}) ? 0 : 1;
    case Eep_Pgm_Brake_On_Stop_ID:
    case Eep_Pgm_LED_Control_ID:
    case Eep_Pgm_Max_Acceleration_ID:
    case Eep_Pgm_Sine_Mode_ID:
    case Eep_Pgm_SPORT_Physical_ID_ID:
        return 0;
    case Eep_Pgm_Beep_Strength_ID:
        return 40;
    case Eep_Pgm_Beacon_Strength_ID:
        return 80;
    case Eep_Pgm_Beacon_Delay_ID:
        return 600;
    case Eep_Pgm_Nondamped_Mode_ID:
        return IsOneOf(layout, {"Empire_ST", "Empire_GD"}) ? 1 : 0;
    case Eep_Pgm_Curr_Sense_Cal_ID:
        return 100;
    case Eep_Note_Config_ID:
        return DefaultNoteConfig;
    case Eep_Pgm_Auto_Tlm_Mode_ID:
        return IsOneOf(layout, {"WINGTRA", "FrESC_80A"}) ? 1 : 0;
    case Eep_Pgm_SBUS_Channel_ID:
        return 17;
    case Eep_Pgm_Pwm_Frequency_Lo_ID:
    case Eep_Pgm_Pwm_Frequency_Hi_ID: {
        // Later sources override earlier ones: the base value, then the row's general frequency,
        // then its low or high one. A row with 48 in general and 24 for low gives 24 for low and
        // 48 for high.
        uint16_t v = BasePwmDefault();
        if (layoutRev >= 46 && target) {
            if (target->Pwm_FreqDef != NoValue)
                v = target->Pwm_FreqDef;
            const uint16_t specific = id == Eep_Pgm_Pwm_Frequency_Lo_ID ? target->Pwm_Freq_Lo_Def : target->Pwm_Freq_Hi_Def;
            if (specific != NoValue)
                v = specific;
        }
        return v;
    }
    default:
        return NoValue;
    }
}

bool TTorvan::IsNeedAdaptHw_Current_Sense_Capable() const
{
    return IsOneOf(FESC_Layout_Org_Str, {"KS_Torvan_32_30A", "Spedix_GS30A_V1_1"});
}

// Only overrules a capability byte that is present. The byte itself is not changed, so
// GetParameterValue and the default still report it.
bool TTorvan::IsCurrentProtectionFalselyHardEnabled() const
{
    return FEep_Hw_Current_Sense_Capable != 0xFF && IsNeedAdaptHw_Current_Sense_Capable();
}

// Reads the fields directly because GetParameterValue calls this method for the LED ids, and going
// through it would recurse without end. All four bytes must be 0 or all four 0xFF; a mix, or one
// real color, shows the stored values.
bool TTorvan::IsShowLEDOptionFake() const
{
    if (!IsTV32FourInOne(FESC_Layout_Org_Str))
        return false;
    const uint8_t leds[] = {FEep_Hw_LED_Capable_0, FEep_Hw_LED_Capable_1, FEep_Hw_LED_Capable_2, FEep_Hw_LED_Capable_3};
    bool allZero = true;
    bool allErased = true;
    for (uint8_t b : leds) {
        allZero = allZero && b == 0;
        allErased = allErased && b == 0xFF;
    }
    return allZero || allErased;
}

bool TTorvan::IsShowCurrentProtOptionFake() const
{
    return IsTV32FourInOne(FESC_Layout_Org_Str) && FEep_Hw_Current_Sense_Capable == 0xFF;
}

// From layout revision 41 the nondamped capability decides. Older layouts have no such byte, so
// brake force counts as programmable except on the named targets.
bool TTorvan::IsProgrammableBrakeForceCapable() const
{
    if (IsParameterExisting(Eep_Pgm_Nondamped_Mode_ID))
        return IsParameterHardEnabled(Eep_Pgm_Nondamped_Mode_ID);
    return !IsOneOf(FESC_Layout_Org_Str, {"Gemfan_Maverick", "BLARM_HK_6530"});
}

// Guards against limits that are zero, erased, equal or reversed, any of which makes callers fall
// back to fixed values. A bootloader revision of 0 passes as well as 107 and above; 1 to 106 do
// not.
bool TTorvan::IsProgrammablePwmFreqMinMaxCapable() const
{
    const uint8_t min = FEep_Hw_Pwm_Freq_Min;
    const uint8_t max = FEep_Hw_Pwm_Freq_Max;
    return IsParameterExisting(Eep_Hw_Pwm_Freq_Min_ID) && IsParameterExisting(Eep_Hw_Pwm_Freq_Max_ID) && min != 0
           && min != 0xFF && max != 0 && max != 0xFF && min < max && (FBootloaderRev == 0 || FBootloaderRev >= 107);
}

// Must use the same revision as the extra top value in GetParameterMinMaxRange; otherwise an
// ordinary maximum frequency would be taken for the marker.
bool TTorvan::IsPwmFreqHiByRPMcapable() const
{
    return FEep_Layout_Revision >= 48;
}

// The capability test matters because before revision 48 the maximum is a real frequency, such as
// 48, and not a marker.
bool TTorvan::IsPwmFreqHiByRPM() const
{
    return IsPwmFreqHiByRPMcapable()
           && GetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID) == GetParameterMax(Eep_Pgm_Pwm_Frequency_Hi_ID);
}

// Does nothing before layout revision 48. The marker is derived from the current hardware limits,
// so if those fields change later, the stored value no longer matches and has to be set again.
void TTorvan::SetPwmFreqHiByRPM()
{
    if (IsPwmFreqHiByRPMcapable())
        SetParameterValue(Eep_Pgm_Pwm_Frequency_Hi_ID, GetParameterMax(Eep_Pgm_Pwm_Frequency_Hi_ID));
}

// Returns true only when notes were actually replaced. The check goes by layout revision, not
// firmware revision: 41 is the first with a note array, and anything above 47 is left alone.
bool TTorvan::FixMusicNoteCtoD()
{
    // Firmware up to 32.8 on these two MCUs plays C and C# wrongly.
    if (FEep_Layout_Revision < 41 || FEep_Layout_Revision > 47
        || (FMCU_DeviceID != 0x0F06 && FMCU_DeviceID != 0x0D06))
        return false;
    const bool changed = FixNotesCtoD(FEep_Note_Array);
    // The user is told only about a real change, so music without the affected notes passes
    // silently.
    if (changed)
        ShowInfo(ExpandEscapes(QStringLiteral(
            "Applied bugfix for start up music (firmware <= 32.8).\\nReplaced notes \"C\", \"C#\", \"Db\" with note \"D\".")));
    return changed;
}
