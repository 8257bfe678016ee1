// Comparing two ESCs' settings, copying one settings object into another,
// and carrying edits into ESCs whose firmware or hardware differs.

#include "Torvan.h"

#include "MsgLog.h"

namespace {

// Relies on the minimum, center and maximum throttle ids being consecutive.
bool IsThrottleID(int id)
{
    return id >= Eep_Pgm_Min_Throttle_ID && id <= Eep_Pgm_Max_Throttle_ID;
}

} // namespace

// Goes by the parameters valid in this object, so swapping the two sides can change the answer:
// what is valid only in Source is not looked at. The flags leave out groups that may differ
// between otherwise equal ESCs.
bool TTorvan::Compare(const TTorvan* Source, bool CompareName, bool CompareMotorDir, bool CompareThrottle,
                      bool CompareLED, bool CompareCurr_Sense_Cal, bool CompareMusic,
                      bool CompareParameterValidity) const
{
    if (!Source)
        return false;
    if (CompareName && FEep_Name != Source->FEep_Name)
        return false;
    for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
        const auto id = TTorvanParameterID(i);
        if (!IsParameterValid(id))
            continue;
        if (!Source->IsParameterValid(id)) {
            if (CompareParameterValidity)
                return false;
            continue;
        }
        const uint16_t mine = GetParameterValue(id);
        const uint16_t theirs = Source->GetParameterValue(id);
        switch (id) {
        case Eep_Pgm_Direction_ID:
            if (!CompareMotorDir)
                continue;
            break;
        case Eep_Pgm_Min_Throttle_ID:
        case Eep_Pgm_Center_Throttle_ID:
        case Eep_Pgm_Max_Throttle_ID:
            if (!CompareThrottle)
                continue;
            break;
        case Eep_Pgm_Curr_Sense_Cal_ID:
            if (!CompareCurr_Sense_Cal)
                continue;
            break;
        case Eep_Pgm_LED_Control_ID:
            // Judged by colour, since equal bits may drive different LEDs on the two boards. The
            // raw values are therefore not compared afterwards.
            if (CompareLED && !Compare_Hw_LED_Capable(*Source))
                return false;
            continue;
        case Eep_Pgm_Nondamped_Mode_ID:
            // Only 1 means on, so two different values other than 1 count as equal.
            if ((mine == 1) != (theirs == 1))
                return false;
            continue;
        case Eep_Note_Config_ID:
            // The note array has no id within this loop and is compared along with its
            // configuration.
            if (CompareMusic && (mine != theirs || FEep_Note_Array != Source->FEep_Note_Array))
                return false;
            continue;
        case Eep_Pgm_Pwm_Frequency_Hi_ID: {
            // By-RPM is held as a marker value that depends on each ESC's own range. Two ESCs in
            // that mode are equal even if the numbers differ.
            const bool byRpm = IsPwmFreqHiByRPM();
            if (byRpm != Source->IsPwmFreqHiByRPM())
                return false;
            if (byRpm)
                continue;
            break;
        }
        default:
            break;
        }
        if (mine != theirs)
            return false;
    }
    return true;
}

// Stricter than Compare: a throttle value that is not valid on either side makes the result false
// instead of being passed over.
bool TTorvan::CompareThrottle(const TTorvan* Source) const
{
    if (!Source)
        return false;
    for (int i = Eep_Pgm_Min_Throttle_ID; i <= Eep_Pgm_Max_Throttle_ID; ++i) {
        const auto id = TTorvanParameterID(i);
        if (!IsParameterValid(id) || !Source->IsParameterValid(id) || GetParameterValue(id) != Source->GetParameterValue(id))
            return false;
    }
    return true;
}

void TTorvan::CopyTo(TTorvan* Destination, TTorvanCopyOptions Options)
{
    if (!Destination)
        return;
    const TLogSuspendGuard quiet;
    // States beyond this one hold no setup to hand on, so the destination is only reset.
    if (FStatus > _SetupAlternateKey) {
        Destination->Init();
        return;
    }
    // Through the block encoder and decoder, so that the copy ends as a real
    // read of the same block would. The plain block cannot say that it came
    // under the alternate key, so the decoder is told.
    QByteArray block;
    WriteSetupToString(block);
    // Set before the read, so that it is in place when the block is decoded.
    if (Options.testFlag(CopyBootlRev))
        Destination->FBootloaderRev = FBootloaderRev;
    Destination->ReadSetup(block, false, FStatus == _SetupAlternateKey);
    // Has to follow the read, which would otherwise have the last word on the frequency.
    if (IsPwmFreqHiByRPM())
        Destination->SetPwmFreqHiByRPM();
}

// Carries Source's settings into this object, adapted to its own ranges and abilities. The result
// tells whether nothing had to change, values were taken over, or at least one had to be adapted.
// Simulate walks the same path and gives a result without writing.
TMergeResult TTorvan::MergeFrom(const TTorvan& Source, bool TransformName, bool TransformMotorDir,
                                bool TransformThrottle, bool TransformLED, bool TransformCurr_Sense_Cal,
                                bool TransformMusic, bool Simulate)
{
    if (GetESC_Mode() != Source.GetESC_Mode())
        return _MergeFailedByMode;

    TMergeResult r = _MergeNotNeeded;
    // Raises the result only from "not needed", so that an earlier _MergeSucceededByDifferentRev
    // is not lost.
    const auto changed = [&r] {
        if (r == _MergeNotNeeded)
            r = _MergeSucceeded;
    };

    if (TransformName && Get_Eep_Name() != Source.Get_Eep_Name()) {
        r = _MergeSucceeded;
        if (!Simulate)
            Set_Eep_Name(Source.Get_Eep_Name());
    }
    if (TransformMusic && IsParameterValid(Eep_Note_Config_ID) && Source.IsParameterValid(Eep_Note_Config_ID)) {
        r = _MergeSucceeded;
        if (!Simulate)
            FEep_Note_Array = Source.FEep_Note_Array;
    }

    for (int i = Eep_Pgm_Direction_ID; i <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++i) {
        const auto id = TTorvanParameterID(i);
        if ((id == Eep_Pgm_Direction_ID && !TransformMotorDir) || (IsThrottleID(id) && !TransformThrottle)
            || (id == Eep_Pgm_Curr_Sense_Cal_ID && !TransformCurr_Sense_Cal)
            || (id == Eep_Note_Config_ID && !TransformMusic)
            || (id == Eep_Pgm_LED_Control_ID && !TransformLED && !Compare_Hw_LED_Capable(Source)))
            continue;
        if (!IsParameterValid(id) || !Source.IsParameterValid(id))
            continue;

        // An int, so that the subtractions and limit checks below cannot wrap around.
        int v = Source.GetParameterValue(id);
        uint16_t min, max;
        GetParameterMinMaxRange(id, min, max);
        // Pulls the value to the nearer limit of this ESC, not of Source: with limits 16 to 48, a
        // 96 becomes 48.
        const auto clamp = [&] {
            if (v > max || v < min) {
                v = v > max ? max : min;
                r = _MergeSucceededByDifferentRev;
            }
        };

        switch (id) {
        case Eep_Pgm_Direction_ID:
            // Layouts up to 41 know no soft bidirectional modes: take their 3D twins.
            if (FEep_Layout_Revision <= 41 && Source.FEep_Layout_Revision > 41 && (v == 5 || v == 6)) {
                // 5 becomes 3 and 6 becomes 4, which keeps the reversed variant reversed.
                v -= 2;
                r = _MergeSucceededByDifferentRev;
            }
            break;
        case Eep_Pgm_Pwm_Frequency_ID:
        case Eep_Pgm_Demag_Comp_ID:
        case Eep_Pgm_Min_Throttle_ID:
        case Eep_Pgm_Center_Throttle_ID:
        case Eep_Pgm_Max_Throttle_ID:
        case Eep_Pgm_Enable_Throttle_Cal_ID:
        case Eep_Pgm_Temp_Prot_ID:
        case Eep_Pgm_Volt_Prot_ID:
        case Eep_Pgm_Curr_Prot_ID:
        case Eep_Pgm_Enable_Power_Prot_ID:
        case Eep_Pgm_Pwm_Frequency_Lo_ID:
            clamp();
            break;
        case Eep_Pgm_Brake_On_Stop_ID:
            if (IsProgrammableBrakeForceCapable() != Source.IsProgrammableBrakeForceCapable()) {
                // Source knows only on and off here, so anything above its minimum becomes full
                // force.
                if (IsProgrammableBrakeForceCapable()) {
                    if (v > Source.GetParameterMin(id))
                        v = max;
                } else {
                    // The other way round only full force counts as on. A partial force, say 60 of
                    // 100, becomes off, as this ESC could only brake fully.
                    v = v == Source.GetParameterMax(id) ? max : min;
                }
                r = _MergeSucceededByDifferentRev;
            }
            break;
        case Eep_Pgm_LED_Control_ID:
            // Transferred colour by colour, because the same bits can belong to other LEDs here.
            // SetLED_On returns false for a colour this ESC lacks, which then does not count as a
            // change.
            for (TLedColor c : {_LedRed, _LedGreen, _LedBlue, _LedYellow})
                if (IsLED_On(c) != Source.IsLED_On(c) && SetLED_On(c, Source.IsLED_On(c), Simulate))
                    changed();
            continue;
        case Eep_Pgm_Pwm_Frequency_Hi_ID:
            if (Source.IsPwmFreqHiByRPM()) {
                if (IsPwmFreqHiByRPMcapable()) {
                    if (!Simulate)
                        SetPwmFreqHiByRPM();
                    changed();
                    continue;
                }
                // The by-RPM marker lies one above Source's highest real frequency; stepping down
                // gives that frequency, which is then fitted to this ESC's range.
                --v;
                r = _MergeSucceededByDifferentRev;
            }
            clamp();
            break;
        default:
            break;
        }

        // Compared after all adaptation, so a value that ends up equal is not written again.
        if (v != GetParameterValue(id)) {
            if (!Simulate)
                SetParameterValue(id, uint16_t(v));
            changed();
        }
    }
    return r;
}
