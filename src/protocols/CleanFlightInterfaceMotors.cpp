// The flight-controller link in MSP mode: motor outputs, arming, motor
// configuration, ESC telemetry, the motors-stopped gate and the command line.

#include "CleanFlightInterface.h"

#include "BitUtils.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "MspCommands.h"
#include "MspFrame.h"
#include "SerialPort.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "VersionInfo.h"

#include <QRegularExpression>

// Stores a decoded field and logs it under its own name.
#define FC_TAKE(field, value) Take(field, value, #field)

namespace {

// Upper limit for one collected text, so that a controller which keeps sending cannot hold
// CollectText for ever.
constexpr int CliMaxBytes = 2048;
// A pause of this length between two bytes is taken as the end of the text.
constexpr int CliByteTimeOutMs = 100;
// Includes the fixed 5000 ms that cmd_MSP_WaitForReboot spends before its first attempt, so about
// half of it is left for retries.
constexpr int CliRebootWaitMs = 10000;
// The flight controller opens its command line only after about 100 ms of
// quiet behind the "#", and an MSP request in that time cancels it: wait
// this long for the banner and send nothing meanwhile.
constexpr int CliBannerWaitMs = 1000;
// An empty line prints nothing inside some command lines; "version" is
// answered in every one of them and ignored in MSP mode.
const QByteArray CliProbe = QByteArrayLiteral("version\r\n");
// Applies only to the first byte of the probe's answer; the bytes behind it get CliByteTimeOutMs
// each.
constexpr int CliProbeWaitMs = 500;
// The first 32 flight-mode flags come as a u32; MSP_STATUS and
// MSP_STATUS_EX carry the rest behind a count byte at this offset.
constexpr int StatusExtraFlagsAt = 15;

// Motor numbers start at 1, and the arrays are indexed with that number directly. The accessors
// below check it here before they touch an array.
bool ValidMotor(int motor)
{
    return motor >= 1 && motor <= FCMaxMotors;
}

} // namespace

// -- motor values -------------------------------------------------------------------

void TFlightCtrlIntf::SetMotor(int ESCNum, uint16_t Value)
{
    // Only stores the value; nothing reaches the controller until cmd_MSP_SET_MOTOR is called. A
    // number outside the range is ignored.
    if (ValidMotor(ESCNum))
        FC_SET_MOTOR[ESCNum] = Value;
}

void TFlightCtrlIntf::SetMotors(const TFC_MOTOR& Motors)
{
    FC_SET_MOTOR = Motors;
}

// Which motors count as active is known from the last successful cmd_MSP_MOTOR. The others keep
// the value they had, and that value is still sent with the next cmd_MSP_SET_MOTOR.
void TFlightCtrlIntf::SetMotorsAllActive(uint16_t Value)
{
    const int last = qMin(MaxValidESCNum(), FCMaxMotors);
    for (int motor = 1; motor <= last; ++motor)
        if (FC_MOTOR_ACTIVE[motor])
            FC_SET_MOTOR[motor] = Value;
}

// Gives the output the controller last reported, not the one set with SetMotor. An invalid number
// gives 0, so 0 alone does not prove that a motor exists.
uint16_t TFlightCtrlIntf::GetMotor(int ESCNum) const
{
    return ValidMotor(ESCNum) ? FC_MOTOR[ESCNum] : 0;
}

bool TFlightCtrlIntf::IsMotorActive(int ESCNum) const
{
    return ValidMotor(ESCNum) && FC_MOTOR_ACTIVE[ESCNum];
}

bool TFlightCtrlIntf::cmd_MSP_SET_MOTOR()
{
    // The payload has a fixed layout with one 16-bit value for each motor up to FCMaxMotors.
    // Inactive motors are included because a value's place in the payload tells which motor it is
    // for.
    QByteArray p;
    QString values;
    for (int motor = 1; motor <= FCMaxMotors; ++motor) {
        MspPutU16(p, FC_SET_MOTOR[motor]);
        values += QString::number(FC_SET_MOTOR[motor]) + QLatin1Char(' ');
    }
    BeginCommand(QStringLiteral("MSP_SET_MOTOR: ") + values);
    bool ok;
    // Older Ardupilot firmware never answers this command.
    if (FC_VARIANT == ARDUPILOT && FFCVersion <= 330) {
        // True means only that the request was handed over, because no answer is waited for here.
        send_msp(Msp::MSP_SET_MOTOR, p, int(p.size()));
        ok = true;
    } else {
        QByteArray a;
        ok = Exchange(Msp::MSP_SET_MOTOR, p, a);
    }
    EndCommand(ok);
    return ok;
}

// -- reading commands ---------------------------------------------------------------

bool TFlightCtrlIntf::FlightModeFlag(int pos, bool& Value) const
{
    // The return value tells whether the flag was contained in the last status answer. Value is
    // written only in that case, so a caller must not treat false as "flag is off".
    if (pos < 0)
        return false;
    if (pos < 32) {
        // Tells a flags word that arrived with all bits zero from one that never arrived.
        if (!FFlightModeFlagsRead)
            return false;
        Value = (FC_flightModeFlags >> pos) & 1u;
        return true;
    }
    // Flags from 32 on lie in the extra bytes, lowest bit first. Flag 45, for example, is in byte
    // (45 - 32) / 8 = 1 at bit 13 % 8 = 5.
    const int byte = (pos - 32) / 8;
    if (byte >= FFlightModeFlagsExtra.size())
        return false;
    Value = (uint8_t(FFlightModeFlagsExtra[byte]) >> ((pos - 32) % 8)) & 1u;
    return true;
}

// Looks up the place of the id in the list from cmd_MSP_BOXIDS and uses it as the flag number. It
// returns false if the id is not listed or the flag was not in the last status answer.
bool TFlightCtrlIntf::GetBoxStatus(uint8_t BoxId, bool& Value) const
{
    const qsizetype pos = FBOX_IDS.indexOf(char(BoxId));
    return pos >= 0 && FlightModeFlag(int(pos), Value);
}

// The fields are cleared before the request, so after a failed exchange FC_BOXARM reads false. It
// must therefore be used only together with a true result, as cmd_MSP_CheckMotorStopped does.
bool TFlightCtrlIntf::cmd_MSP_STATUS()
{
    FC_cycleTime = FC_i2cErrorCounter = 0;
    FC_flightModeFlags = 0;
    FFlightModeFlagsExtra.clear();
    FFlightModeFlagsRead = false;
    FC_BOXARM = false;
    FC_current_profile_index = 0;
    FC_averageSystemLoadPercent = 0;
    BeginCommand(QStringLiteral("MSP_STATUS"));
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_STATUS, {}, a);
    if (ok) {
        FC_TAKE(FC_cycleTime, MspU16(a, 0));
        FC_TAKE(FC_i2cErrorCounter, MspU16(a, 2));
        FC_flightModeFlags = MspU32(a, 6);
        // The flags word occupies bytes 6 to 9, so it is complete only with ten bytes or more.
        FFlightModeFlagsRead = a.size() >= 10;
        FC_TAKE(FC_current_profile_index, MspU8(a, 10));
        FC_TAKE(FC_averageSystemLoadPercent, MspU16(a, 11));
        if (a.size() > StatusExtraFlagsAt) {
            // The count says how many flag bytes follow: 2 means bytes 16 and 17 with the flags 32
            // to 47. If it promises more than was received, mid() returns what is there, and
            // FlightModeFlag reports the rest as unknown.
            const int extra = MspU8(a, StatusExtraFlagsAt);
            FFlightModeFlagsExtra = a.mid(StatusExtraFlagsAt + 1, extra);
        }
        bool armed = false;
        // Without a box list ARM is taken to be the first flag.
        const qsizetype armPos = qMax<qsizetype>(0, FBOX_IDS.indexOf(char(BOXARM)));
        if (!FlightModeFlag(int(armPos), armed)) {
            // Unknown is not disarmed: whatever runs motors must stop.
            armed = true;
            if (LogEnabled())
                LogWriteLnRed(Format(QStringLiteral("ARM flag #%d not in the answer: taken as armed"), int(armPos)));
        }
        FC_BOXARM = armed;
        LogField(QStringLiteral("ARM"), FC_BOXARM);
    }
    EndCommand(ok);
    return ok;
}

// What counts as running depends on the 3D feature, the lowest run command and the 3D neutral
// value. These must have been read before, which is why the motors-stopped gate asks for them
// first. After a failed exchange the motor fields keep the values of the last good answer.
bool TFlightCtrlIntf::cmd_MSP_MOTOR()
{
    BeginCommand(QStringLiteral("MSP_MOTOR"));
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_MOTOR, {}, a);
    QString values;
    if (ok) {
        const TMotorOutputs m = DecodeMotorOutputs(a, FC_FEATURE_3D, MinRunCommand(), Neutral3d());
        FC_MOTOR = m.Motor;
        FC_MOTOR_ACTIVE = m.Active;
        FC_MOTOR_ACTIVE_COUNT = m.ActiveCount;
        FC_MOTOR_RUNNING = m.Running;
        FC_MOTOR_RUNNING_COUNT = m.RunningCount;
        for (int motor = 1; motor <= FCMaxMotors; ++motor) {
            values += QLatin1Char(' ') + QString::number(FC_MOTOR[motor]);
            if (LogEnabled())
                LogWriteLnBlack(QStringLiteral("FC_MOTOR#") + QString::number(motor) + QLatin1Char(' ')
                                + QString::number(FC_MOTOR[motor])
                                + (FC_MOTOR_ACTIVE[motor] ? QStringLiteral(" active") : QStringLiteral(" inactive"))
                                + (FC_MOTOR_RUNNING[motor] ? QStringLiteral(" RUN") : QStringLiteral(" stop")));
        }
    }
    EndCommand(ok);
    if (ok && LogEnabled())
        LogAppend(values, LogColor::Black);
    return ok;
}

// Reports the throttle limits for API versions below 1.33 and for iNav at any version. For others
// it returns false without sending. The condition is the exact opposite of the one in
// cmd_MSP_MOTOR_CONFIG, and both must be changed together.
bool TFlightCtrlIntf::cmd_MSP_MISC()
{
    // Newer firmwares answer MSP_MOTOR_CONFIG instead.
    if (!(FApiVersion < 133 || FC_VARIANT == INAVFLIGHT))
        return false;
    // Cleared only after the version test. The throttle limits are shared with
    // cmd_MSP_MOTOR_CONFIG, and a call that does not apply must not wipe what that method stored.
    FC_midrc = FC_minthrottle = FC_maxthrottle = FC_mincommand = FC_failsafe_throttle = 0;
    FC_GPS_Pprovider = FC_GPS_baudrate = FC_GPS_sbasMode = 0;
    FC_multiwiiCurrentMeterOutput = FC_rssi_channel = 0;
    FC_mag_declination = 0;
    FC_vbatscale = FC_vbatmincellvoltage = FC_vbatmaxcellvoltage = FC_vbatwarningcellvoltage = 0;
    BeginCommand(QStringLiteral("MSP_MISC"));
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_MISC, {}, a);
    if (ok) {
        FC_TAKE(FC_midrc, MspU16(a, 0));
        FC_TAKE(FC_minthrottle, MspU16(a, 2));
        FC_TAKE(FC_maxthrottle, MspU16(a, 4));
        FC_TAKE(FC_mincommand, MspU16(a, 6));
        FC_TAKE(FC_failsafe_throttle, MspU16(a, 8));
        FC_TAKE(FC_GPS_Pprovider, MspU8(a, 10));
        FC_TAKE(FC_GPS_baudrate, MspU8(a, 11));
        FC_TAKE(FC_GPS_sbasMode, MspU8(a, 12));
        FC_TAKE(FC_multiwiiCurrentMeterOutput, MspU8(a, 13));
        FC_TAKE(FC_rssi_channel, MspU8(a, 14));
        // Byte 15 is not read; this 16-bit value starts at 16.
        FC_TAKE(FC_mag_declination, MspU16(a, 16));
        FC_TAKE(FC_vbatscale, MspU8(a, 18));
        FC_TAKE(FC_vbatmincellvoltage, MspU8(a, 19));
        FC_TAKE(FC_vbatmaxcellvoltage, MspU8(a, 20));
        FC_TAKE(FC_vbatwarningcellvoltage, MspU8(a, 21));
    }
    EndCommand(ok);
    return ok;
}

// Reads the 3D dead band and the neutral point. They are cleared first, so a failed exchange
// leaves zeros instead of older values.
bool TFlightCtrlIntf::cmd_MSP_3D()
{
    FC_deadband3d_low = FC_deadband3d_high = FC_neutral3d = 0;
    BeginCommand(QStringLiteral("MSP_MOTOR_3D_CONFIG"));
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_MOTOR_3D_CONFIG, {}, a);
    if (ok) {
        FC_TAKE(FC_deadband3d_low, MspU16(a, 0));
        FC_TAKE(FC_deadband3d_high, MspU16(a, 2));
        FC_TAKE(FC_neutral3d, MspU16(a, 4));
    }
    EndCommand(ok);
    return ok;
}

bool TFlightCtrlIntf::cmd_MSP_RC_DEADBAND()
{
    FC_deadband = FC_yaw_deadband = FC_alt_hold_deadband = 0;
    FC_deadband3d_throttle = 0;
    BeginCommand(QStringLiteral("MSP_RC_DEADBAND"));
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_RC_DEADBAND, {}, a);
    if (ok) {
        FC_TAKE(FC_deadband, MspU8(a, 0));
        FC_TAKE(FC_yaw_deadband, MspU8(a, 1));
        FC_TAKE(FC_alt_hold_deadband, MspU8(a, 2));
        // The fields are packed without padding, so this 16-bit value starts at the odd offset 3.
        FC_TAKE(FC_deadband3d_throttle, MspU16(a, 3));
    }
    EndCommand(ok);
    return ok;
}

// Fills the same throttle limits as cmd_MSP_MISC, for controllers that no longer use that command.
// From API 1.42 on the answer also gives the motor count, the pole count and the telemetry
// settings, which the two ESC data commands below depend on.
bool TFlightCtrlIntf::cmd_MSP_MOTOR_CONFIG()
{
    // Older firmwares and iNav report the limits with MSP_MISC.
    if (!(FApiVersion > 132 && FC_VARIANT != INAVFLIGHT))
        return false;
    BeginCommand(QStringLiteral("MSP_MOTOR_CONFIG"));
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_MOTOR_CONFIG, {}, a);
    if (ok) {
        FC_TAKE(FC_minthrottle, MspU16(a, 0));
        FC_TAKE(FC_maxthrottle, MspU16(a, 2));
        FC_TAKE(FC_mincommand, MspU16(a, 4));
        if (FApiVersion > 141) {
            // The count later serves as the limit of loops over the motor arrays, so it is cut to
            // FCMaxMotors before it is stored.
            const int count = MspU8(a, 6);
            if (count > FCMaxMotors && LogEnabled())
                LogWriteLnRed(Format(QStringLiteral("FC reports %d motors, using %d"), count, FCMaxMotors));
            FC_TAKE(FC_MotorCount, uint8_t(qMin(count, FCMaxMotors)));
            FC_TAKE(FC_MotorPoleCount, MspU8(a, 7));
            FC_TAKE(FC_useDshotTelemetry, MspU8(a, 8) == 1);
            FC_TAKE(FC_useESCSensor, MspU8(a, 9) == 1);
        } else {
            // Answers up to API 1.41 do not have these fields. Resetting them keeps values of a
            // previously connected controller from being used.
            FC_MotorCount = FC_MotorPoleCount = 0;
            FC_useDshotTelemetry = FC_useESCSensor = false;
        }
    }
    EndCommand(ok);
    return ok;
}

// Needs a cmd_MSP_MOTOR_CONFIG before it, since that sets FC_useDshotTelemetry. Without it, or
// below API 1.42, nothing is sent and the result is false.
bool TFlightCtrlIntf::cmd_MSP_MOTOR_TELEMETRY()
{
    if (!(FApiVersion > 141 && FC_useDshotTelemetry))
        return false;
    BeginCommand(QStringLiteral("MSP_MOTOR_TELEMETRY"));
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_MOTOR_TELEMETRY, {}, a);
    if (ok) {
        const int count = DecodeMotorTelemetry(a, FC_ESC_TLM_Data, FCumulativRPM);
        // The stored count is limited to the array size, while the log line below shows the count
        // as decoded.
        FC_MotorCount = uint8_t(qMin(count, FCMaxMotors));
        LogField(QStringLiteral("FC_MotorCount"), count);
        for (int motor = 1; motor <= FC_MotorCount && LogEnabled(); ++motor) {
            const TFC_ESC_Tlm& t = FC_ESC_TLM_Data[motor];
            LogWriteLnBlack(Format(QStringLiteral("ESC#%d %dc %drpm IVP:%d V:%d I:%d mAh:%d"), motor, t.TEMP, t.RPM,
                                   t.IVP, t.VOLT, t.CUR, t.CONS));
        }
    }
    EndCommand(ok);
    return ok;
}

// The pole count passed to the decoder is the one from cmd_MSP_MOTOR_CONFIG, so that command has
// to run first. The motor count is set to zero before the request and stays so after a failure.
bool TFlightCtrlIntf::cmd_MSP_ESC_SENSOR_DATA()
{
    if (!useESCSensor())
        return false;
    FC_MotorCount = 0;
    BeginCommand(QStringLiteral("MSP_ESC_SENSOR_DATA"));
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_ESC_SENSOR_DATA, {}, a);
    if (ok) {
        const int count = DecodeEscSensorData(a, FC_MotorPoleCount, FC_ESC_TLM_Data, FCumulativRPM);
        FC_MotorCount = uint8_t(qMin(count, FCMaxMotors));
        for (int esc = 1; esc <= FC_MotorCount && LogEnabled(); ++esc)
            LogWriteLnBlack(QStringLiteral("ESC#") + QString::number(esc) + QLatin1Char(' ')
                            + QString::number(FC_ESC_TLM_Data[esc].TEMP) + QStringLiteral("c ")
                            + QString::number(FC_ESC_TLM_Data[esc].RPM) + QStringLiteral("rpm"));
    } else {
        // Clears temperature and speed so that old readings are not shown as current ones; the
        // other telemetry fields are left as they are.
        for (int esc = 1; esc <= FCMaxMotors; ++esc) {
            FC_ESC_TLM_Data[esc].TEMP = 0;
            FC_ESC_TLM_Data[esc].RPM = 0;
        }
    }
    EndCommand(ok);
    return ok;
}

// -- the motors-stopped gate ----------------------------------------------------------

bool TFlightCtrlIntf::cmd_MSP_CheckMotorStopped(bool& IsMotorStopped, bool WarnMotorIsRunning)
{
    // False until everything has been read and found at rest. The return value and IsMotorStopped
    // answer different questions: the first tells whether the check could be completed, the second
    // whether the motors are known to be stopped and the controller disarmed.
    IsMotorStopped = false;
    const bool log = LogEnabled();
    if (log) {
        LogWriteLnBlue(QStringLiteral("cmd_MSP_CheckMotorStopped"));
        LogBeginChild();
    }
    bool armed = false;
    const bool statusOk = cmd_MSP_STATUS();
    if (statusOk) {
        armed = FC_BOXARM;
        if (log) {
            LogWriteNavy(QStringLiteral("Armed state: "));
            if (armed)
                LogWriteLnRed(QStringLiteral("ARMED"));
            else
                LogWriteLnGreen(QStringLiteral("disarmed"));
        }
    }
    // Must come before cmd_MSP_MOTOR, which compares the outputs with the neutral value in 3D
    // mode. Its own result does not enter the verdict.
    cmd_MSP_3D();
    // Exactly one of the two applies to a given FC.
    const bool limitsOk = cmd_MSP_MISC() || cmd_MSP_MOTOR_CONFIG();
    // Without the limits the outputs cannot be judged, so they are not even requested.
    const bool motorsChecked = limitsOk && cmd_MSP_MOTOR();
    // If cmd_MSP_MOTOR was skipped or failed, the count is from an earlier call. The verdict below
    // therefore uses it only together with motorsChecked.
    const bool running = FC_MOTOR_RUNNING_COUNT > 0;
    if (log && motorsChecked) {
        LogWriteNavy(QStringLiteral("Motor state: "));
        if (running)
            LogWriteRed(QString::number(FC_MOTOR_RUNNING_COUNT) + QStringLiteral(" motors RUNNING, "));
        else
            LogWriteGreen(QStringLiteral("all stopped, "));
        const QString active = QString::number(FC_MOTOR_ACTIVE_COUNT) + QStringLiteral(" motors ACTIVE");
        if (FC_MOTOR_ACTIVE_COUNT == 0)
            LogWriteLnRed(active);
        else
            LogWriteLnGreen(active);
    }
    const bool result = motorsChecked && statusOk;
    // Each doubt counts against "stopped": motors that all stand still do not pass if the status
    // request failed, because the armed state is then unknown.
    IsMotorStopped = result && !running && !armed;
    if (log) {
        LogEndChild();
        if (!motorsChecked)
            LogAppend(QStringLiteral("Motor unchecked"), LogColor::Red);
        else if (running)
            LogAppend(QStringLiteral("RUNNING"), LogColor::Red);
        else
            LogAppend(QStringLiteral("stopped"), LogColor::Green);
        if (!statusOk)
            LogAppend(QStringLiteral("Arming unchecked"), LogColor::Red);
        else if (armed)
            LogAppend(QStringLiteral("ARMED"), LogColor::Red);
        else
            LogAppend(QStringLiteral("disarmed"), LogColor::Green);
        LogEndEntry();
    }
    // Only one message is shown, and the order decides which. Armed comes first. If the controller
    // is neither armed nor running, the only reason left for the refusal is an incomplete check.
    // Running motors get a message of their own for 3D mode up to API 1.13.
    if (!IsMotorStopped && WarnMotorIsRunning) {
        if (armed)
            ShowError(ExpandEscapes(rsFCDeniedArmed));
        else if (!running)
            ShowError(ExpandEscapes(rsFCDeniedUnchecked));
        else if (FC_FEATURE_3D && FApiVersion <= 113)
            ShowError(FormatEsc(rsFCDenied3D, VariantName(), InterfaceVersionStr(), FApiVersionStr, GetProductName(),
                                VariantName()));
        else
            ShowError(ExpandEscapes(rsFCDeniedRunning));
    }
    return result;
}

// -- command line ------------------------------------------------------------------------

QString TFlightCtrlIntf::CollectText(int maxBytes, int byteTimeOutMs, bool ctrlAsBlank, int firstByteTimeOutMs)
{
    // Reads until maxBytes are there or no byte arrives within the allowed time. The time limits
    // apply to each byte, not to the whole text, so a long answer may take much longer than either
    // of them.
    QByteArray got;
    uint8_t b = 0;
    // The first byte never gets less time than the others. The CLI probe, for example, waits 500
    // ms for the start of the answer and then 100 ms for each further byte.
    const int firstMs = qMax(byteTimeOutMs, firstByteTimeOutMs);
    while (got.size() < maxBytes && ReadOne(b, got.isEmpty() ? firstMs : byteTimeOutMs))
        got.append(char(b));
    if (!ctrlAsBlank)
        return QString::fromLatin1(got);
    QString text;
    for (char c : got)
        text += CtrlToSpace(uint8_t(c));
    return text;
}

// Sends a carriage return and returns all that comes back, including bytes that were still
// waiting. This empties the input and tests for the command line in one step, since callers take a
// "#" in the text for its prompt.
QString TFlightCtrlIntf::CLI_Clear()
{
    const bool log = LogEnabled();
    if (log) {
        LogWriteLnBlue(QStringLiteral("CLI Clear"));
        LogBeginChild();
    }
    WriteRawByte('\r');
    const QString text = CollectText(CliMaxBytes, CliByteTimeOutMs, false);
    if (log) {
        LogWriteNavy(QStringLiteral("CLI result: "));
        if (text.isEmpty()) {
            LogWriteLnRed(QStringLiteral("empty"));
        } else {
            LogWriteLnGreen(text.simplified());
            LogHexDump(text.toLatin1(), true, 0);
        }
        LogEndChild();
    }
    return text;
}

// Sets FCLI_Mode_Active from what the controller answers, not from what was done before, so it
// also finds a command line left open by an earlier session. The probe is sent only if the plain
// carriage return brought no prompt.
bool TFlightCtrlIntf::CheckIsCliActive()
{
    QString text = CLI_Clear();
    if (!text.contains(QLatin1Char('#'))) {
        if (LogEnabled())
            LogWriteLnBlue(QStringLiteral("CLI probe"));
        WriteText(CliProbe);
        text = CollectText(CliMaxBytes, CliByteTimeOutMs, true, CliProbeWaitMs);
        LogField(QStringLiteral("CLI result"), text.simplified());
    }
    FCLI_Mode_Active = text.contains(QLatin1Char('#'));
    return FCLI_Mode_Active;
}

bool TFlightCtrlIntf::cmd_CLI_Enter()
{
    const bool log = LogEnabled();
    if (log) {
        LogWriteLnBlue(QStringLiteral("CLI Enter"));
        LogBeginChild();
    }
    // A command line that is already open shows its prompt here, and then no further "#" is sent.
    QString text = CLI_Clear();
    bool active = text.contains(QLatin1Char('#'));
    if (!active) {
        WriteText(QByteArrayLiteral("#\r"));
        text = CollectText(CliMaxBytes, CliByteTimeOutMs, true, CliBannerWaitMs);
        active = text.contains(QLatin1Char('#'));
    }
    FCLI_Mode_Active = active;
    if (log) {
        LogWriteNavy(QStringLiteral("CLI result: \""));
        if (active)
            LogWriteGreen(text.simplified());
        else
            LogWriteRed(text.simplified());
        LogWriteLnNavy(QStringLiteral("\""));
        LogEndChild();
    }
    return active;
}

// True means that the controller announced its reboot, not that it answers MSP again; a caller
// that needs MSP has to ask for it, as ConnectInterfaceMSP does with cmd_MSP_Version. Without the
// announcement FCLI_Mode_Active stays true.
bool TFlightCtrlIntf::cmd_CLI_Exit()
{
    if (!FCLI_Mode_Active)
        return true;
    BeginCommand(QStringLiteral("CLI exit"));
    bool rebooting = false;
    {
        // "exit" reboots the flight controller, which may leave the system
        // and come back: only a device that stays away is a loss.
        TRestartWindow restart(FComPort);
        WriteText(QByteArrayLiteral("exit\r"));
        const QString text = CollectText(CliMaxBytes, CliByteTimeOutMs, true);
        LogField(QStringLiteral("CLI result"), text.simplified());
        // Compared in lower case, so that the spelling used by the firmware does not matter.
        rebooting = text.toLower().contains(QStringLiteral("rebooting"));
        if (rebooting) {
            FCLI_Mode_Active = false;
            // The reboot wait leaves the port closed; MSP goes on on the same port.
            restart.CameBack = cmd_MSP_WaitForReboot(CliRebootWaitMs) && FComPort->Open(false);
            if (restart.End() == TSerialPort::TRestartEnd::Silent)
                TellSilentAfterReboot();
        }
    }
    EndCommand(rebooting);
    return rebooting;
}

bool TFlightCtrlIntf::cmd_CLI_Version()
{
    if (!FCLI_Mode_Active)
        return false;
    BeginCommand(QStringLiteral("CLI version:"));
    WriteText(QByteArrayLiteral("version\r\n"));
    const QString text = CollectText(CliMaxBytes, CliByteTimeOutMs, true);
    // The command line prints "#" before the version line and again as the next prompt. The text
    // between the two is what is parsed, which leaves out an echoed command in front. If the
    // second one is missing, everything after the first is taken.
    const int first = int(text.indexOf(QLatin1Char('#')));
    const int second = first < 0 ? -1 : int(text.indexOf(QLatin1Char('#'), first + 1));
    const QString line = first < 0 ? QString() : text.mid(first + 1, second < 0 ? -1 : second - first - 1).simplified();
    // "Betaflight / STM32F405 (S405) 4.5.1 Jan 15 2024 / 12:00:00 (1a2b3c4) MSP API: 1.46"
    static const QRegularExpression re(QStringLiteral(
        R"(^(\S+)\s*/\s*(\S+)(?:\s*\(([^)]*)\))?\s+(\d+)\.(\d+)\.(\d+)\s+(.*?)\s*/\s*(\S+)\s*\(([^)]*)\))"));
    // Without a "#" the line is empty, does not match, and the version fields keep their values.
    const QRegularExpressionMatch m = re.match(line);
    const bool ok = m.hasMatch();
    if (ok) {
        // For the sample line above, groups 4 to 6 are 4, 5 and 1. Groups 7 and 8 split the build
        // stamp at the slash into "Jan 15 2024" and "12:00:00", and group 9 is the revision
        // "1a2b3c4". The target's bracketed part, group 3, is optional and not used.
        FC_VERSION_MAJOR = uint8_t(m.captured(4).toInt());
        FC_VERSION_MINOR = uint8_t(m.captured(5).toInt());
        FC_VERSION_PATCH_LEVEL = uint8_t(m.captured(6).toInt());
        LogField(QStringLiteral("Variant"), m.captured(1));
        LogField(QStringLiteral("Target"), m.captured(2));
        LogField(QStringLiteral("Version"), FCVersionStr());
        LogField(QStringLiteral("Build Date/Time"), m.captured(7) + QLatin1Char(' ') + m.captured(8));
        LogField(QStringLiteral("Git Revision"), m.captured(9));
    }
    // The log entry is closed by hand instead of with EndCommand, so that the version can stand
    // behind the heading as the result.
    if (LogEnabled()) {
        LogEndChild();
        if (ok)
            LogAppend(m.captured(1) + Format(QStringLiteral(" %d.%d.%d"), FC_VERSION_MAJOR, FC_VERSION_MINOR,
                                             FC_VERSION_PATCH_LEVEL),
                      LogColor::Green);
        else
            LogAppend(QStringLiteral("FAILED"), LogColor::Red);
        LogEndEntry();
    }
    return ok;
}

void TFlightCtrlIntf::SetCLI_Mode(bool Value)
{
    // Setting the mode that is already active does nothing. Switching on connects first if needed.
    // Switching off sends "exit", which reboots the controller, so it can take several seconds.
    // There is no return value; FCLI_Mode_Active shows the outcome.
    if (Value && !FCLI_Mode_Active) {
        if (!FInterfaceConnectedMSP)
            ConnectInterfaceMSP(true);
        if (!FCLI_Mode_Active)
            cmd_CLI_Enter();
    } else if (!Value && FCLI_Mode_Active) {
        cmd_CLI_Exit();
    }
}
