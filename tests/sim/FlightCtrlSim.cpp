#include "FlightCtrlSim.h"

#include "MspCommands.h"
#include "MspFrame.h"

namespace {

// API versions at which the firmware changed what it answers.
constexpr uint16_t ApiMotorConfig = 133;   // MSP_MOTOR_CONFIG replaces MSP_MISC
constexpr uint16_t ApiMotorTelemetry = 142; // MSP_MOTOR_TELEMETRY, motor count in MSP_MOTOR_CONFIG
constexpr uint16_t Api146 = 146;            // build options, device counts, CPU temperature

constexpr uint8_t MSP_STATUS_EX = 150;

// Feature bits of the firmware.
constexpr int Feature3D = 12;
constexpr int FeatureEscSensor = 27;

// Arming-disable flags of the firmware (4.5 numbering) and their count.
constexpr uint32_t ArmingDisabledRxFailsafe = 1u << 2;
constexpr uint32_t ArmingDisabledMotorProtocol = 1u << 24;
constexpr uint8_t ArmingDisableFlagsCount = 26;
// MSP_BOARD_INFO configuration problem: no motor protocol.
constexpr uint32_t ProblemMotorProtocolDisabled = 1u << 1;

const QByteArray CliBanner = "\r\nEntering CLI Mode, type 'exit' to reboot, or 'help'\r\n\r\n# ";

// Box names by permanent id, as the firmware lists them.
const char* BoxName(uint8_t id)
{
    switch (id) {
    case 0: return "ARM";
    case 1: return "ANGLE";
    case 2: return "HORIZON";
    case 6: return "HEADFREE";
    case 7: return "HEADADJ";
    case 13: return "BEEPER";
    case 19: return "OSD DISABLE";
    case 26: return "BLACKBOX";
    case 27: return "FAILSAFE";
    case 28: return "AIR MODE";
    case 29: return "3D DISABLE / SWITCH";
    case 30: return "FPV ANGLE MIX";
    case 32: return "CAMERA CONTROL 1";
    case 33: return "CAMERA CONTROL 2";
    case 34: return "CAMERA CONTROL 3";
    case 35: return "FLIP OVER AFTER CRASH";
    case 36: return "PREARM";
    case 45: return "PARALYZE";
    case 49: return "LAUNCH CONTROL";
    case 51: return "STICK COMMANDS DISABLE";
    case 52: return "BEEPER MUTE";
    case 53: return "READY";
    default: return "USER";
    }
}

void PutText(QByteArray& out, const QByteArray& text)
{
    MspPutU8(out, uint8_t(text.size()));
    out.append(text);
}

} // namespace

QString SetMotorNoteText(const QList<uint16_t>& values, bool refused)
{
    QString text = refused ? QStringLiteral("fc set motor refused") : QStringLiteral("fc set motor");
    for (uint16_t v : values)
        text += QLatin1Char(' ') + QString::number(v);
    return text;
}

TFlightCtrlConfig SitlFlightCtrlConfig(bool pwm)
{
    TFlightCtrlConfig c;
    c.VersionPatch = 5;
    c.BoardId = "SITL";
    c.TargetName = "SITL";
    c.BoardName = "";
    c.Manufacturer = "";
    c.McuTypeId = 0; // SIMULATOR
    c.BoardOsd = 0;
    c.TargetCapabilities = 0;
    c.BuildDate = "Dec 17 2026";
    c.BuildTime = "07:26:54";
    c.GitRevision = "4adbd3e";
    c.MotorProtocol = pwm ? 0 : c.MotorProtocolDisabled();
    c.DshotTelemetry = false;
    c.FeatureMask = 1u << 14 | 1u << 22 | 1u << 28; // RX_MSP, AIRMODE, ANTI_GRAVITY
    c.BoxIds = QByteArray::fromHex("000102061b070d131e202122242d31333435");
    return c;
}

TFlightCtrlSim::TFlightCtrlSim(TFlightCtrlConfig config, int escsBehind)
    : FConfig(std::move(config)), FEscsBehind(escsBehind)
{
    for (int i = 0; i < FConfig.MotorCount && i < 8; ++i)
        FMotors[size_t(i)] = StopValue();
    if (FConfig.StartInPassThrough)
        FMode = fmPassThrough;
}

TFlightCtrlSim::TMode TFlightCtrlSim::Mode(qint64 nowMs) const
{
    if (FMode == fmRebooting && nowMs >= FRebootUntil)
        return fmMsp;
    return FMode;
}

void TFlightCtrlSim::LeavePassThrough()
{
    if (FMode == fmPassThrough)
        FMode = fmMsp;
    FInput.clear();
}

std::array<uint16_t, 8> TFlightCtrlSim::Motors() const
{
    std::array<uint16_t, 8> m{};
    if (MotorProtocolDisabled())
        return m;
    for (int i = 0; i < FConfig.MotorCount && i < 8; ++i)
        m[size_t(i)] = FMotors[size_t(i)];
    return m;
}

int TFlightCtrlSim::Requests(uint8_t cmd) const
{
    const auto it = FRequests.find(cmd);
    return it == FRequests.end() ? 0 : it->second;
}

int TFlightCtrlSim::EscCountAnswered() const
{
    return FConfig.EscCount >= 0 ? FConfig.EscCount : FEscsBehind;
}

bool TFlightCtrlSim::Dshot() const
{
    // DShot150 up to ProShot1000; "disabled" follows them, one lower once
    // DShot1200 was dropped.
    return FConfig.MotorProtocol >= 5 && FConfig.MotorProtocol < FConfig.MotorProtocolDisabled();
}

uint16_t TFlightCtrlSim::StopValue() const
{
    // DShot outputs report the stop command as the bottom or the middle of
    // the range; analog protocols report the configured values.
    if (FConfig.Feature3D)
        return Dshot() ? 1500 : FConfig.Neutral3d;
    return Dshot() ? 1000 : FConfig.MinCommand;
}

uint32_t TFlightCtrlSim::ErpmHundreds(uint16_t value) const
{
    int steps;
    if (FConfig.Feature3D)
        steps = value == 0 ? 0 : qAbs(int(value) - int(StopValue()));
    else
        steps = int(value) - int(StopValue());
    return steps > 0 ? uint32_t(steps) : 0;
}

uint32_t TFlightCtrlSim::MotorRpm(uint16_t value) const
{
    const uint32_t erpm = ErpmHundreds(value) * 100;
    return FConfig.MotorPoleCount ? erpm * 2 / FConfig.MotorPoleCount : erpm;
}

// -- RPM noise model ------------------------------------------------------------

int TFlightCtrlSim::RpmNoiseAt(uint64_t seed, uint32_t amplitude, uint64_t answer, int motorIndex)
{
    if (amplitude == 0)
        return 0;
    // splitmix64 of (seed, answer, motor): the same draw for the same three.
    uint64_t z = seed + (answer * 8 + uint64_t(motorIndex) + 1) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return int(z % (2 * uint64_t(amplitude) + 1)) - int(amplitude);
}

uint32_t TFlightCtrlSim::NoisyErpm(uint16_t value, uint64_t answer, int motorIndex) const
{
    const int64_t erpm = int64_t(ErpmHundreds(value)) * 100;
    if (erpm == 0)
        return 0; // a stopped motor reports no speed at all
    return uint32_t(qMax<int64_t>(0, erpm + RpmNoiseAt(FConfig.RpmNoiseSeed, FConfig.RpmNoise, answer, motorIndex)));
}

uint32_t TFlightCtrlSim::NoisyMotorRpm(uint16_t value, uint64_t answer, int motorIndex) const
{
    const uint32_t erpm = NoisyErpm(value, answer, motorIndex);
    return FConfig.MotorPoleCount ? erpm * 2 / FConfig.MotorPoleCount : erpm;
}

void TFlightCtrlSim::EnterCli(QByteArray& out)
{
    FCliPending = false;
    FMode = fmCli;
    FCliLine.clear();
    FInput.clear();
    out += CliBanner;
}

void TFlightCtrlSim::LineQuiet(qint64 nowMs, QByteArray& out)
{
    if (FCliPending && Mode(nowMs) == fmMsp)
        EnterCli(out);
}

int TFlightCtrlSim::Feed(QByteArrayView bytes, qint64 nowMs, QByteArray& out)
{
    if (FMode == fmRebooting && nowMs >= FRebootUntil) {
        FMode = fmMsp;
        FInput.clear();
    }
    // The quiet a pending "#" waited for may have passed unseen.
    if (FCliPending && FMode == fmMsp && nowMs - FLastByteMs >= FConfig.CliEntryQuietMs)
        EnterCli(out);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uint8_t b = uint8_t(bytes[i]);
        FLastByteMs = nowMs;
        switch (FMode) {
        case fmRebooting:
        case fmPassThrough:
            return int(bytes.size()); // not ours: swallowed while rebooting
        case fmCli:
            CliByte(b, nowMs, out);
            continue;
        case fmMsp:
            break;
        }
        if (FInput.isEmpty() && b == '#') {
            // Outside a frame "#" asks for the command line; it opens once
            // the line has been quiet (LineQuiet).
            FCliPending = true;
            continue;
        }
        if (FInput.isEmpty() && b == Msp::Preamble1)
            FCliPending = false; // an MSP request cancels the pending command line
        FInput.append(char(b));
        bool startPassThrough = false;
        for (;;) {
            const TMspParseResult r = ParseMspRequest(FInput);
            if (r.Status == TMspParseStatus::NeedMore)
                break;
            if (r.Status == TMspParseStatus::Invalid) {
                FInput.remove(0, r.Consumed);
                continue;
            }
            FInput.remove(0, r.Consumed);
            out += Answer(r.Frame.Cmd, r.Frame.Payload, nowMs, startPassThrough);
            if (startPassThrough || FMode != fmMsp)
                break;
        }
        if (startPassThrough) {
            FMode = fmPassThrough;
            FInput.clear();
            return int(i + 1);
        }
    }
    return int(bytes.size());
}

void TFlightCtrlSim::Reboot(qint64 nowMs)
{
    FMode = fmRebooting;
    FRebootUntil = nowMs + FConfig.RebootMs;
    ++FReboots;
    FInput.clear();
    FCliLine.clear();
    FCliPending = false;
}

void TFlightCtrlSim::CliByte(uint8_t b, qint64 nowMs, QByteArray& out)
{
    if (b != '\r' && b != '\n') {
        if (b >= 0x20 && b < 0x7F && FCliLine.size() < 256) {
            FCliLine.append(char(b));
            out.append(char(b)); // the command line echoes what is typed
        }
        return;
    }
    const QByteArray line = FCliLine.trimmed();
    FCliLine.clear();
    if (line.isEmpty())
        return; // an empty line does nothing, not even a prompt
    out += "\r\n";
    if (line == "exit") {
        out += "\r\n# leaving CLI mode, unsaved changes lost\r\n\r\nRebooting";
        Reboot(nowMs);
        return;
    }
    if (line == "version") {
        const QByteArray version = QByteArray::number(FConfig.VersionMajor) + '.'
                                   + QByteArray::number(FConfig.VersionMinor) + '.'
                                   + QByteArray::number(FConfig.VersionPatch);
        out += "# Betaflight / " + FConfig.TargetName + " (" + FConfig.BoardId + ") " + version + ' '
               + FConfig.BuildDate + " / " + FConfig.BuildTime + " (" + FConfig.GitRevision + ") MSP API: "
               + QByteArray::number(FConfig.ApiMajor) + '.' + QByteArray::number(FConfig.ApiMinor) + "\r\n\r\n# ";
        return;
    }
    out += "###ERROR IN input: UNKNOWN COMMAND, TRY 'HELP'###\r\n# ";
}

QByteArray TFlightCtrlSim::Answer(uint8_t cmd, const QByteArray& payload, qint64 nowMs, bool& startPassThrough)
{
    using namespace Msp;
    ++FRequests[cmd];
    if (const auto it = FConfig.RecordedAnswers.find(cmd); it != FConfig.RecordedAnswers.end())
        return it->second;
    const uint16_t api = FConfig.ApiVersion();
    QByteArray a;
    switch (cmd) {
    case MSP_API_VERSION:
        MspPutU8(a, FConfig.MspProtocolVersion);
        MspPutU8(a, FConfig.ApiMajor);
        MspPutU8(a, FConfig.ApiMinor);
        break;
    case MSP_FC_VARIANT:
        a = FConfig.Variant.left(4);
        break;
    case MSP_FC_VERSION:
        MspPutU8(a, FConfig.VersionMajor);
        MspPutU8(a, FConfig.VersionMinor);
        MspPutU8(a, FConfig.VersionPatch);
        break;
    case MSP_BOARD_INFO:
        a = BoardInfo();
        break;
    case MSP_BUILD_INFO:
        a = BuildInfo();
        break;
    case MSP_FEATURE_CONFIG:
        MspPutU32(a, Features());
        break;
    case MSP_REBOOT: {
        MspPutU8(a, MspU8(payload, 0));
        const QByteArray answer = BuildMspAnswer(cmd, a);
        Reboot(nowMs);
        return answer;
    }
    case MSP_DATAFLASH_SUMMARY:
        MspPutU8(a, 0); // no flash chip
        MspPutU32(a, 0);
        MspPutU32(a, 0);
        MspPutU32(a, 0);
        break;
    case MSP_ADVANCED_CONFIG:
        a = AdvancedConfig();
        break;
    case MSP_STATUS:
        a = Status(false);
        break;
    case MSP_STATUS_EX:
        a = Status(true);
        break;
    case MSP_MOTOR:
        for (uint16_t v : Motors())
            MspPutU16(a, v);
        break;
    case MSP_MISC:
        if (api >= ApiMotorConfig && FConfig.Variant != "INAV")
            return BuildMspAnswer(cmd, {}, DirError);
        MspPutU16(a, 1500);
        MspPutU16(a, FConfig.MinThrottle);
        MspPutU16(a, FConfig.MaxThrottle);
        MspPutU16(a, FConfig.MinCommand);
        MspPutU16(a, 1000); // failsafe throttle
        a += QByteArray(6, '\0'); // GPS provider, baud, SBAS, current meter, RSSI channel, unused
        MspPutU16(a, 0);                            // magnetic declination
        a += QByteArray::fromHex("6e21292b");       // battery scale and cell voltages
        break;
    case MSP_BOXNAMES:
        for (char id : FConfig.BoxIds)
            a += QByteArray(BoxName(uint8_t(id))) + ';';
        break;
    case MSP_BOXIDS:
        a = FConfig.BoxIds;
        break;
    case MSP_MOTOR_3D_CONFIG:
        MspPutU16(a, FConfig.Deadband3dLow);
        MspPutU16(a, FConfig.Deadband3dHigh);
        MspPutU16(a, FConfig.Neutral3d);
        break;
    case MSP_RC_DEADBAND:
        MspPutU8(a, 0);
        MspPutU8(a, 0);
        MspPutU8(a, 40);
        MspPutU16(a, 50);
        break;
    case MSP_MOTOR_CONFIG:
        if (api < ApiMotorConfig)
            return BuildMspAnswer(cmd, {}, DirError);
        MspPutU16(a, FConfig.MinThrottle);
        MspPutU16(a, FConfig.MaxThrottle);
        MspPutU16(a, FConfig.MinCommand);
        if (api >= ApiMotorTelemetry) {
            MspPutU8(a, uint8_t(FConfig.MotorCount));
            MspPutU8(a, FConfig.MotorPoleCount);
            MspPutU8(a, FConfig.DshotTelemetry ? 1 : 0);
            MspPutU8(a, FConfig.EscSensor ? 1 : 0);
        }
        break;
    case MSP_ESC_SENSOR_DATA:
        if (!FConfig.EscSensor)
            return BuildMspAnswer(cmd, {}, DirError);
        a = EscSensorData();
        break;
    case MSP_MOTOR_TELEMETRY:
        if (api < ApiMotorTelemetry)
            return BuildMspAnswer(cmd, {}, DirError);
        a = MotorTelemetry();
        break;
    case MSP_SET_MOTOR: {
        QList<uint16_t> values;
        for (int i = 0; i + 1 < payload.size(); i += 2)
            values << MspU16(payload, i);
        if (FOnNote)
            FOnNote(SetMotorNoteText(values, FConfig.RefuseSetMotor));
        // The firmware's answer to a command it failed.
        if (FConfig.RefuseSetMotor)
            return BuildMspAnswer(cmd, {}, DirError);
        // Betaflight takes the values armed or not (its disarmed outputs,
        // which drive the motors again once it is disarmed); motors beyond
        // the count are not there. DShot takes the values into 1000..2000
        // (0 becomes the bottom).
        for (int i = 0; i < FConfig.MotorCount && i < 8; ++i) {
            const uint16_t v = MspU16(payload, i * 2, FMotors[size_t(i)]);
            FMotors[size_t(i)] = Dshot() ? qBound<uint16_t>(1000, v, 2000) : v;
        }
        break;
    }
    case MSP_SET_4WAY_IF:
        // The firmware answers the count it found and enters its 4-way
        // loop whatever the count, even none.
        if (!FConfig.PassThroughAnswer.isEmpty()) {
            a = FConfig.PassThroughAnswer;
            startPassThrough = a.size() == 1;
        } else {
            MspPutU8(a, uint8_t(EscCountAnswered()));
            startPassThrough = true;
        }
        break;
    default:
        return BuildMspAnswer(cmd, {}, DirError);
    }
    return BuildMspAnswer(cmd, a);
}

uint32_t TFlightCtrlSim::Features() const
{
    uint32_t f = FConfig.FeatureMask;
    if (FConfig.Feature3D)
        f |= 1u << Feature3D;
    if (FConfig.EscSensor)
        f |= 1u << FeatureEscSensor;
    return f;
}

QByteArray TFlightCtrlSim::BoardInfo() const
{
    QByteArray a = FConfig.BoardId.leftJustified(4, ' ', true);
    MspPutU16(a, FConfig.HardwareRevision);
    MspPutU8(a, FConfig.BoardOsd);
    MspPutU8(a, FConfig.TargetCapabilities);
    PutText(a, FConfig.TargetName);
    PutText(a, FConfig.BoardName);
    PutText(a, FConfig.Manufacturer);
    a += QByteArray(32, '\0'); // no signature
    MspPutU8(a, FConfig.McuTypeId);
    MspPutU8(a, 1);    // configuration state: configured
    MspPutU16(a, 8000); // gyro sample rate
    MspPutU32(a, MotorProtocolDisabled() ? ProblemMotorProtocolDisabled : 0);
    if (FConfig.ApiVersion() >= Api146) {
        MspPutU8(a, 0); // SPI devices
        MspPutU8(a, 0); // I2C devices
    }
    if (FConfig.BoardInfoLength >= 0)
        a.truncate(FConfig.BoardInfoLength);
    return a;
}

QByteArray TFlightCtrlSim::AdvancedConfig() const
{
    QByteArray a;
    MspPutU8(a, 1);    // gyro sync denominator
    MspPutU8(a, 1);    // PID process denominator
    MspPutU8(a, 1);    // unsynced PWM
    MspPutU8(a, FConfig.MotorProtocol);
    MspPutU16(a, 480); // motor PWM rate
    MspPutU16(a, 550); // digital idle offset
    MspPutU8(a, 0);    // gyro 32 kHz (gone)
    MspPutU8(a, 0);    // motor PWM inversion
    MspPutU8(a, 0);    // gyro to use
    MspPutU8(a, 0);    // gyro high FSR
    MspPutU8(a, 48);   // movement calibration threshold
    MspPutU16(a, 125); // calibration duration
    MspPutU16(a, 0);   // yaw offset
    MspPutU8(a, 2);    // check overflow
    MspPutU8(a, 0);    // debug mode
    MspPutU8(a, 90);   // debug mode count
    return a;
}

QByteArray TFlightCtrlSim::BuildInfo() const
{
    QByteArray a = FConfig.BuildDate.leftJustified(11, ' ', true) + FConfig.BuildTime.leftJustified(8, ' ', true)
                   + FConfig.GitRevision.leftJustified(7, ' ', true);
    if (FConfig.ApiVersion() >= Api146)
        for (uint16_t id : FConfig.BuildOptions)
            MspPutU16(a, id); // no terminator after the revision
    return a;
}

QByteArray TFlightCtrlSim::Status(bool extended) const
{
    // One flag bit per box, in the order of the box ids: the first 32 in a
    // u32, the rest in extra bytes behind a count.
    const int boxes = int(FConfig.BoxIds.size());
    QByteArray modes(qMax(4, (boxes + 7) / 8), '\0');
    const int armBit = int(FConfig.BoxIds.indexOf(char(0)));
    if (FConfig.Armed && armBit >= 0)
        modes[armBit / 8] = char(uint8_t(modes[armBit / 8]) | 1u << (armBit % 8));
    const int extraBytes = qBound(0, (boxes - 32 + 7) / 8, 15);

    QByteArray a;
    MspPutU16(a, 125); // cycle time
    MspPutU16(a, 0);   // bus errors
    MspPutU16(a, 0x23); // sensors: ACC, BARO, GYRO
    a += modes.left(4);
    MspPutU8(a, 0);    // PID profile
    MspPutU16(a, 0);   // system load
    if (extended) {
        MspPutU8(a, 4); // PID profile count
        MspPutU8(a, 0); // rate profile
    } else {
        MspPutU16(a, 0); // gyro cycle time
    }
    MspPutU8(a, uint8_t(extraBytes));
    a += modes.mid(4, extraBytes);
    MspPutU8(a, ArmingDisableFlagsCount);
    uint32_t disabled = 0;
    if (!FConfig.Armed)
        disabled = ArmingDisabledRxFailsafe | (MotorProtocolDisabled() ? ArmingDisabledMotorProtocol : 0);
    MspPutU32(a, disabled);
    MspPutU8(a, 0); // configuration state: no reboot needed
    if (FConfig.ApiVersion() >= Api146)
        MspPutU16(a, 0); // CPU temperature
    if (FConfig.StatusLength >= 0)
        a.truncate(FConfig.StatusLength);
    return a;
}

QByteArray TFlightCtrlSim::MotorTelemetry() const
{
    QByteArray a;
    const int count = qBound(0, FConfig.MotorCount, 8);
    MspPutU8(a, uint8_t(count));
    for (int i = 0; i < count; ++i) {
        if (!FConfig.DshotTelemetry) {
            a += QByteArray(13, '\0'); // answered, but nothing measured
            continue;
        }
        const uint16_t v = FMotors[size_t(i)];
        const uint32_t rpm = NoisyMotorRpm(v, FTelemetryAnswers, i);
        MspPutU32(a, rpm);
        MspPutU16(a, 0);                             // invalid frames
        MspPutU8(a, uint8_t(30 + rpm / 1000));       // temperature
        MspPutU16(a, uint16_t(1680 - rpm / 100));    // voltage, sagging with load
        MspPutU16(a, uint16_t(rpm / 10));            // current
        MspPutU16(a, 0);                             // consumption
    }
    ++FTelemetryAnswers;
    return a;
}

QByteArray TFlightCtrlSim::EscSensorData() const
{
    QByteArray a;
    const int count = qBound(0, FConfig.MotorCount, 8);
    MspPutU8(a, uint8_t(count));
    for (int i = 0; i < count; ++i) {
        const uint16_t v = FMotors[size_t(i)];
        MspPutU8(a, uint8_t(30 + MotorRpm(v) / 1000));
        MspPutU16(a, uint16_t(NoisyErpm(v, FTelemetryAnswers, i) / 100));
    }
    ++FTelemetryAnswers;
    return a;
}
