// Display texts of parameter values, the hints of the setup page, and the
// LED operations.

#include "Torvan.h"

#include "LangRes.h"
#include "MusicNotes.h"
#include "StringFormat.h"

namespace {

// Indexed by value - 1, because direction values start at 1: 1 gives rsNormal, 3 rsBidirectional,
// 6 rsBidirectionalSoft_Rev.
const QString DirectionNames[] = {rsNormal, rsReversed, rsBidirectional, rsBidirectional_Rev, rsBidirectionalSoft,
                                  rsBidirectionalSoft_Rev};
const QString OffOnNames[] = {rsOff, rsOn};
// Indexed by the value itself, 0 to 2, like the off/on names above.
const QString LowRpmPowerNames[] = {rsOff, rsOn, rsOnAdaptive};
// Starts at value 1 like the directions, so 1 reads rsOff and 4 rsVeryHigh.
const QString DemagNames[] = {rsOff, rsLow, rsHigh, rsVeryHigh};
const QString StallNames[] = {rsRelaxed, rsNormal};

// The script help of the start-up music: note names (sharp and flat
// spelling of one pitch side by side), octaves, and note and pause lengths
// from the longest.
QString MusicScriptHelp()
{
    QStringList names;
    // Start value that lets the first note open an entry of its own rather than be appended to an
    // empty list.
    int lastValue = -1;
    for (const TMusicNote& n : MusicNoteTable) {
        const QString id = QString::fromLatin1(n.ID);
        // The pause entry is skipped before lastValue is updated, so it cannot split a sharp/flat
        // pair.
        if (id == QLatin1String("P"))
            continue;
        // Only neighbouring table entries are compared, so two spellings of a pitch must stand
        // next to each other to be joined as "X(Y)".
        if (n.Value == lastValue)
            names.last() += QLatin1Char('(') + id + QLatin1Char(')');
        else
            names << id;
        lastValue = n.Value;
    }
    QString s = QStringLiteral("Music Note format = [Note][Octave][Length]");
    s += QStringLiteral("\n\nValid Music Notes:\n") + names.join(QStringLiteral(", "));
    s += QStringLiteral("\n\nValid Octaves:\n");
    for (const TOctave& o : OctaveTable)
        s += QString::fromLatin1(o.ID) + QStringLiteral(", ");
    s += QStringLiteral("\n\nValid Note length:\n");
    // Walked from the back of the table to list the longest length first.
    for (auto l = NoteLenTable.rbegin(); l != NoteLenTable.rend(); ++l)
        s += QStringLiteral("1/") + QString::fromLatin1(l->ID) + QStringLiteral(", ");
    s += QStringLiteral("\n\nMusic Pause format = P[Length]\nValid Pause length:\n");
    for (auto l = PauseLenTable.rbegin(); l != PauseLenTable.rend(); ++l)
        s += QStringLiteral("P 1/") + QString::fromLatin1(l->ID) + QStringLiteral(", ");
    s += QStringLiteral("\n\n\"1/\" for length values and spaces in script text are optional.");
    s += QStringLiteral("\n\"A42\" equals \"A4 1/2\" and \"P128\" equals \"P 1/128\".");
    // The doubled backslashes leave a literal \n in the format, which FormatEsc has to turn into a
    // line break.
    return FormatEsc(QStringLiteral("%s\\n\\nA Script may consist of up to %d Music Notes."), s, MusicNoteCount);
}

// Tells which parameters get the plain "range and default" hint. The tests rely on the numeric
// order of the ids: 5 to 7, 9 to 11, 13 to 20 and 22 to 32. The gaps 4, 8, 12 and 21 are
// direction, demag, throttle calibration and LED control, which have their own cases in
// GetParameterHint. A new id inserted into the enumeration can fall into one of these spans
// unnoticed.
bool UsesRangeHint(TTorvanParameterID id)
{
    return (id >= Eep_Pgm_Rampup_Pwr_ID && id <= Eep_Pgm_Comm_Timing_ID)
           || (id >= Eep_Pgm_Min_Throttle_ID && id <= Eep_Pgm_Max_Throttle_ID)
           || (id >= Eep_Pgm_Temp_Prot_ID && id <= Eep_Pgm_Beacon_Delay_ID)
           || (id >= Eep_Pgm_Max_Acceleration_ID && id <= Eep_Pgm_Pwm_Frequency_Hi_ID);
}

} // namespace

QString TTorvan::GetParameterValueDesc(TTorvanParameterID id, uint16_t value) const
{
    // Must come first: the name tables below are indexed without a check of their own, so the
    // permitted range of such a parameter may not outgrow its table.
    if (!IsParameterValueInRange(id, value))
        return rsUnknown;
    const int v = value;
    const QString dS = QStringLiteral("%d %s");
    switch (id) {
    case Eep_Pgm_Direction_ID:
        return DirectionNames[v - 1];
    case Eep_Pgm_Rampup_Pwr_ID:
        return FormatEsc(dS, v, rsPercentSign);
    case Eep_Pgm_Pwm_Frequency_Hi_ID:
        // From layout 48 on, the top value of the range is no frequency but the marker for the
        // by-RPM mode.
        if (FEep_Layout_Revision >= 48 && value == GetParameterMax(id))
            return QStringLiteral("By RPM");
        return FormatEsc(dS, v, rskHz);
    case Eep_Pgm_Pwm_Frequency_ID:
    case Eep_Pgm_Pwm_Frequency_Lo_ID:
        return FormatEsc(dS, v, rskHz);
    case Eep_Pgm_Comm_Timing_ID:
        return v == 0 ? rsAuto : FormatEsc(dS, v, rsDeg);
    case Eep_Pgm_Demag_Comp_ID:
        return DemagNames[v - 1];
    case Eep_Pgm_Min_Throttle_ID:
    case Eep_Pgm_Center_Throttle_ID:
    case Eep_Pgm_Max_Throttle_ID:
        return FormatEsc(QStringLiteral("%d"), v);
    case Eep_Pgm_Enable_Throttle_Cal_ID:
    case Eep_Pgm_Sine_Mode_ID:
    case Eep_Pgm_Auto_Tlm_Mode_ID:
        return OffOnNames[v];
    case Eep_Pgm_Temp_Prot_ID:
        return v == 0 ? rsOff : FormatEsc(dS, v, rsDegCelsius);
    case Eep_Pgm_Volt_Prot_ID:
        // The stored value counts tenths of a volt above 2.4 V: 6 gives (6 + 24) / 10 = 3.0 V. 0
        // means off, not 2.4 V.
        return v == 0 ? rsOff : FormatEsc(QStringLiteral("%f %s"), (v + 24) / 10.0, rsVoltageSign);
    case Eep_Pgm_Curr_Prot_ID:
        return v == 0 ? rsOff : FormatEsc(dS, v, rsAmpereSign);
    case Eep_Pgm_Enable_Power_Prot_ID:
        return LowRpmPowerNames[v];
    case Eep_Pgm_Brake_On_Stop_ID:
        if (v == 0)
            return rsOff;
        // Without programmable brake force any value but 0 is full braking, so 100 is shown
        // whatever the number is.
        return FormatEsc(dS, IsProgrammableBrakeForceCapable() ? v : 100, rsPercentSign);
    case Eep_Pgm_Beep_Strength_ID:
    case Eep_Pgm_Beacon_Strength_ID:
        return v == 0 ? rsOff : FormatEsc(QStringLiteral("%d"), v);
    case Eep_Pgm_Beacon_Delay_ID:
        if (v == 0)
            return rsOff;
        // The value is in seconds. Below a minute it is padded to two digits, 5 as "05"; from 60
        // on it is split, 90 as "1:30".
        if (v < 60)
            return FormatEsc(QStringLiteral("%.2d %s"), v, rssec);
        return FormatEsc(QStringLiteral("%d:%.2d %s"), v / 60, v % 60, rsmin);
    case Eep_Pgm_LED_Control_ID: {
        QString s;
        // Each LED owns two bits, the first LED the lowest pair, and counts as on only if both are
        // set. With 0x0D (binary 1101) the first LED has 01 and reads off, the second has 11 and
        // reads on.
        for (int led = 0; led < Get_HW_LED_Count(); ++led)
            s += (((v >> (2 * led)) & 3) == 3 ? rsOn : rsOff) + QLatin1Char(' ');
        return s;
    }
    case Eep_Pgm_Max_Acceleration_ID:
        // Stored in tenths: 15 is shown as 1.5.
        return v == 0 ? rsMaximum : FormatEsc(QStringLiteral("%.1f%s"), v / 10.0, rsPercent_per_millisecond);
    case Eep_Pgm_Nondamped_Mode_ID:
        // Only 1 means on; another value within the range reads as off. Compare applies the same
        // rule.
        return OffOnNames[v == 1 ? 1 : 0];
    case Eep_Pgm_Curr_Sense_Cal_ID: {
        // Stored with an offset of 100 so that negative corrections fit an unsigned value: 95 is
        // -5, 105 is +5, and 100 is shown as "+/- 0".
        const double d = v - 100;
        if (d > 0)
            return FormatEsc(QStringLiteral("+%.0f%s"), d, rsPercentSign);
        if (d < 0)
            return FormatEsc(QStringLiteral("%.0f%s"), d, rsPercentSign);
        return FormatEsc(QStringLiteral("+/- %.0f%s"), d, rsPercentSign);
    }
    case Eep_Note_Config_ID: {
        // Only the low byte counts: high nibble length, low nibble interval, so 0x5A gives length
        // 05 and interval 10. 0xFF as a whole means that music is off.
        const int b = v & 0xFF;
        if (b != 0xFF)
            return FormatEsc(QStringLiteral("Length %.2d Interval %.2d"), b >> 4, b & 0x0F);
        return FormatEsc(QStringLiteral("%s %s"), rsMusic, rsOff);
    }
    case Eep_Pgm_Stall_Prot_ID:
        return StallNames[v];
    case Eep_Pgm_SBUS_Channel_ID:
        return v >= 17 ? rsOff : FormatEsc(QStringLiteral("CH %d"), v);
    case Eep_Pgm_SPORT_Physical_ID_ID:
        return v >= 1 && v <= 28 ? FormatEsc(QStringLiteral("%d"), v) : rsOff;
    default:
        return QString::number(v);
    }
}

TParameterValueDescList TTorvan::GetParameterValueDescList(TTorvanParameterID id) const
{
    TParameterValueDescList list;
    if (!IsParameterExisting(id))
        return list;
    uint16_t min, max;
    GetParameterMinMaxRange(id, min, max);
    // The counter is an int because a uint16_t would wrap to 0 after 65535 and never pass a max of
    // that size.
    for (int v = min; v <= max; ++v)
        list.append(TParameterValueDesc{GetParameterValueDesc(id, uint16_t(v)), uint16_t(v)});
    return list;
}

// Builds the hint as caption, colon and body. The first switch makes the part about values, the
// second appends extra advice to it. Each body starts with its own line break; an empty one leaves
// the caption alone, and a parameter that does not exist gives an empty string.
QString TTorvan::GetParameterHint(TTorvanParameterID id) const
{
    if (!IsParameterExisting(id))
        return QString();
    uint16_t min, max;
    GetParameterMinMaxRange(id, min, max);
    const auto desc = [this, id](int v) { return GetParameterValueDesc(id, uint16_t(v)); };
    const auto defaultDesc = [&] { return desc(GetParameterValueDefault(id)); };
    const auto rangeBody = [&] {
        const QString minDesc = desc(min);
        // A lowest value that reads Off or Auto is no part of the numeric scale and is listed
        // apart: 0 to 10 with Off at 0 becomes "Off, 1 .. 10". With just two values there is no
        // scale left to show, so the plain form is used.
        if (max - min >= 2 && (minDesc == rsOff || minDesc == rsAuto))
            return FormatEsc(QStringLiteral("\\n%s: %s, %s .. %s\\n%s: %s"), rsValue_Range, minDesc, desc(min + 1),
                             desc(max), rsDefault, defaultDesc());
        return FormatEsc(QStringLiteral("\\n%s: %s .. %s\\n%s: %s"), rsValue_Range, minDesc, desc(max), rsDefault,
                         defaultDesc());
    };

    QString body;
    switch (id) {
    case Eep_Pgm_Direction_ID:
    case Eep_Pgm_Demag_Comp_ID:
    case Eep_Pgm_Enable_Throttle_Cal_ID:
        for (int v = min; v <= max; ++v)
            body = FormatEsc(QStringLiteral("%s\\n%s"), body, desc(v));
        body = FormatEsc(QStringLiteral("%s\\n\\n%s = %s"), body, rsDefault, defaultDesc());
        break;
    case Eep_Pgm_LED_Control_ID:
        // A range of a single value leaves nothing to switch and is taken as hardware without
        // controllable LEDs.
        if (min == max) {
            body = QStringLiteral("\nESC hardware does not support this feature");
            break;
        }
        body = rangeBody();
        body = FormatEsc(QStringLiteral("%s\\n%d = %s %s\\n%d = %s %s"), body, 0, rsAll, rsOff, int(max), rsAll, rsOn);
        // LEDs are numbered from 1 but bits from 0: LED 1 has bits 0,1 and LED 3 has bits 4,5.
        for (int led = 1; led <= Get_HW_LED_Count(); ++led)
            body = FormatEsc(QStringLiteral("%s\\n%s%d = %s %d,%d"), body, rsLED, led, rsBits, 2 * led - 2, 2 * led - 1);
        break;
    case Eep_Note_Array_ID:
        body = MusicScriptHelp();
        break;
    default:
        if (UsesRangeHint(id))
            body = rangeBody();
        break;
    }

    switch (id) {
    case Eep_Pgm_Min_Throttle_ID:
    case Eep_Pgm_Max_Throttle_ID:
        // Only informs the user; the limits and the distance of 140 are not enforced here.
        body = FormatEsc(QStringLiteral("%s\\n%s (us)\\nDifference between MIN and MAX must not fall below %d (us)"), body,
                         id == Eep_Pgm_Min_Throttle_ID ? QStringLiteral(">= 1000") : QStringLiteral("<= 2200"), 140);
        break;
    case Eep_Pgm_Enable_Throttle_Cal_ID:
        body += QStringLiteral("\nRemove checkmark here if throttle calibration by transmitter/FC is not needed.\n"
                               "This prevents the ESC from entering throttle calibration mode unintentionally.");
        break;
    case Eep_Pgm_Beep_Strength_ID:
        body += QStringLiteral("\n\n") + ExpandEscapes(rsBeepStrengthAddHint);
        break;
    case Eep_Pgm_Beacon_Strength_ID:
        body += QStringLiteral("\n\n") + ExpandEscapes(rsBeaconStrengthAddHint);
        break;
    default:
        break;
    }
    return GetParameterCaption(id) + (body.isEmpty() ? QString() : QStringLiteral(":") + body);
}

// Translates the colour being searched for, not the stored capability bytes. As the swap is its
// own inverse, the result is the same.
TLedColor TTorvan::FixedHw_LED_Capable_Value(TLedColor LedCol) const
{
    // This target reports red and blue the wrong way round.
    if (FESC_Layout_Org_Str == QLatin1String("FrESC_80A")) {
        if (LedCol == _LedRed)
            return _LedBlue;
        if (LedCol == _LedBlue)
            return _LedRed;
    }
    return LedCol;
}

// Returns the LED's number from 1 to 4, the first match if a colour occurs twice, or 0 if the ESC
// lacks it. Needs the four capability ids to be consecutive.
int TTorvan::FindLED(TLedColor LedCol) const
{
    const TLedColor colour = FixedHw_LED_Capable_Value(LedCol);
    for (int led = 1; led <= 4; ++led)
        if (GetParameterValue(TTorvanParameterID(Eep_Hw_LED_Capable_0_ID + led - 1)) == colour)
            return led;
    return 0;
}

bool TTorvan::IsLED_On(TLedColor LedCol) const
{
    const int led = FindLED(LedCol);
    // Number 0 has to be refused before the mask is built, as it would shift by -2.
    if (!IsParameterValid(Eep_Pgm_LED_Control_ID) || led == 0)
        return false;
    const int bits = 3 << (2 * led - 2);
    return (FEep_Pgm_LED_Control & bits) == bits;
}

// Switches one colour and leaves the bits of the others alone. False means that there is no such
// LED, that LED control is not valid, or that the new state did not read back. With Simulate
// nothing is written, and true says only that the colour could be switched.
bool TTorvan::SetLED_On(TLedColor LedCol, bool On, bool Simulate)
{
    const int led = FindLED(LedCol);
    if (!IsParameterValid(Eep_Pgm_LED_Control_ID) || led == 0)
        return false;
    if (Simulate)
        return true;
    const int bits = 3 << (2 * led - 2);
    // For LED 2 the mask is 0x0C: switching on turns 0x03 into 0x0F, switching off turns 0x0F back
    // into 0x03.
    const int v = On ? (FEep_Pgm_LED_Control | bits) : (FEep_Pgm_LED_Control & ~bits);
    SetParameterValue(Eep_Pgm_LED_Control_ID, uint16_t(v & 0xFF));
    return IsLED_On(LedCol) == On;
}

// Compares which colours are lit, not the raw control values, so the same colour may sit at
// another LED number in the other ESC. A colour missing on one side counts as off there.
bool TTorvan::Compare_Hw_LED_Capable(const TTorvan& other) const
{
    if (!IsParameterValid(Eep_Pgm_LED_Control_ID) || !other.IsParameterHardEnabled(Eep_Pgm_LED_Control_ID)
        || Get_HW_LED_Count() != other.Get_HW_LED_Count())
        return false;
    for (TLedColor c : {_LedRed, _LedGreen, _LedBlue, _LedYellow})
        if (IsLED_On(c) != other.IsLED_On(c))
            return false;
    return true;
}
