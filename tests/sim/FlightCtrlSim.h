#pragma once
// The flight controller of the emulator rig as a pure state machine: MSP
// version 1 answers as a current Betaflight gives them (the API version is
// the test's choice, and commands come and go with it as they did in the
// firmware), motor outputs that are stored and echoed, telemetry modelled
// from the outputs, the text command line, reboots, and MSP 245 that starts
// the 4-way pass-through. What happens in pass-through is the 4-way front
// end's business; TFlightCtrlFrontEnd joins the two on the rig's line.
//
// Where the link can tell, the answers follow a recording of Betaflight
// 4.5.5 (tests/fixtures/fc): unknown commands get "$M!" with no payload, a
// request with a wrong checksum gets nothing, MSP_REBOOT is answered before
// the restart, and "#" opens the command line only once the line has been
// quiet for a while (a "$" before that cancels it). The DShot outputs, the
// telemetry and the 4-way pass-through go beyond that build, which had none.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <QList>
#include <map>

struct TFlightCtrlConfig {
    QByteArray Variant = "BTFL";
    uint8_t MspProtocolVersion = 0;
    uint8_t ApiMajor = 1;
    uint8_t ApiMinor = 46;
    uint8_t VersionMajor = 4;
    uint8_t VersionMinor = 5;
    uint8_t VersionPatch = 1;
    QByteArray BoardId = "S405";
    uint16_t HardwareRevision = 0;
    QByteArray TargetName = "STM32F405";
    QByteArray BoardName = "SIMF405";
    QByteArray Manufacturer = "TVSM";
    uint8_t McuTypeId = 3; // F40X
    QByteArray BuildDate = "Jan 15 2024";
    QByteArray BuildTime = "12:00:00";
    QByteArray GitRevision = "1a2b3c4";
    // Build-option ids that MSP_BUILD_INFO appends from API 1.46 on, right
    // after the seven revision characters.
    QList<uint16_t> BuildOptions = {16415, 8235};
    uint8_t BoardOsd = 2;              // MSP_BOARD_INFO byte 6: OSD on board
    uint8_t TargetCapabilities = 0x05; // VCP, unified target
    // When not negative, MSP_BOARD_INFO is cut to this many bytes (a
    // damaged answer whose text lengths point past its end).
    int BoardInfoLength = -1;
    // The same for MSP_STATUS and MSP_STATUS_EX (an older, shorter answer).
    int StatusLength = -1;

    // The answer to MSP 245: the ESC count (-1: the number of ESCs behind),
    // or, when PassThroughAnswer is not empty, that payload as it stands
    // (an answer that is not one byte does not start pass-through).
    int EscCount = -1;
    QByteArray PassThroughAnswer;

    int MotorCount = 4;
    uint8_t MotorPoleCount = 14;
    // The firmware's own numbering: DSHOT600 is 7; "disabled" is 9 after
    // API 1.42 (DSHOT1200 dropped), 10 before.
    uint8_t MotorProtocol = 7;
    uint16_t MinThrottle = 1070;
    uint16_t MaxThrottle = 2000;
    uint16_t MinCommand = 1000;
    uint16_t Deadband3dLow = 1406;
    uint16_t Deadband3dHigh = 1514;
    uint16_t Neutral3d = 1460;
    bool Armed = false;
    bool Feature3D = false;
    bool EscSensor = false;     // the ESC_SENSOR feature
    bool DshotTelemetry = true;
    // Feature bits besides 3D and ESC_SENSOR (RX_SERIAL, AIRMODE).
    uint32_t FeatureMask = 1u << 3 | 1u << 22;
    // Box (flight mode) ids in the order of the status flag bits.
    QByteArray BoxIds = QByteArray::fromHex("0001020d1a1b1c2324");

    int RebootMs = 1000;        // silent for this long after a reboot
    // "#" outside a frame opens the command line after this much quiet.
    int CliEntryQuietMs = 110;
    bool StartInPassThrough = false; // left in pass-through by an earlier session

    // Answer frames sent as they stand for these commands, in place of the
    // modelled ones and without their effects (a recording replayed).
    std::map<uint8_t, QByteArray> RecordedAnswers;

    // RPM noise: every telemetry answer adds to each spinning motor's
    // electrical RPM a value of -RpmNoise..RpmNoise drawn from a generator
    // seeded with RpmNoiseSeed (0: the plain curve).
    uint32_t RpmNoise = 0;
    uint64_t RpmNoiseSeed = 1;

    uint16_t ApiVersion() const { return uint16_t(ApiMajor * 100 + ApiMinor); }
    uint8_t MotorProtocolDisabled() const { return ApiVersion() > 142 ? 9 : 10; }
};

// The recorded software-in-the-loop build of Betaflight 4.5.5, with its
// motor protocol disabled (its defaults) or set to PWM.
TFlightCtrlConfig SitlFlightCtrlConfig(bool pwm);

class TFlightCtrlSim {
public:
    enum TMode { fmMsp, fmCli, fmPassThrough, fmRebooting };

    TFlightCtrlSim(TFlightCtrlConfig config, int escsBehind);

    // Takes bytes from the program and appends what the flight controller
    // sends back to out. Stops right after the answer that starts
    // pass-through, since the bytes after it belong to the 4-way interface;
    // returns how many bytes were taken.
    int Feed(QByteArrayView bytes, qint64 nowMs, QByteArray& out);
    TMode Mode(qint64 nowMs) const;
    // The 4-way interface was exited: back to MSP.
    void LeavePassThrough();
    // A "#" waits for the line to go quiet before the command line opens.
    bool CliEntryPending() const { return FCliPending; }
    // The line has been quiet since the last byte: a pending "#" opens the
    // command line, its banner goes to out.
    void LineQuiet(qint64 nowMs, QByteArray& out);

    const TFlightCtrlConfig& Config() const { return FConfig; }
    void SetArmed(bool on) { FConfig.Armed = on; }
    void SetFeature3D(bool on) { FConfig.Feature3D = on; }
    bool MotorProtocolDisabled() const { return FConfig.MotorProtocol == FConfig.MotorProtocolDisabled(); }
    // The outputs as MSP_MOTOR reports them (motors beyond the motor count
    // read 0, and all of them while the motor protocol is disabled).
    std::array<uint16_t, 8> Motors() const;
    // Requests of one command code answered or refused so far.
    int Requests(uint8_t cmd) const;
    int Reboots() const { return FReboots; }
    int EscCountAnswered() const;

    // The telemetry model: one output step away from the stop value is 100
    // electrical RPM. Speed in hundreds of electrical RPM, and the motor RPM
    // that follows with the pole count.
    uint32_t ErpmHundreds(uint16_t value) const;
    // The output a stopped motor reports (DShot: 1000, or 1500 in 3D).
    uint16_t StopValue() const;
    bool Dshot() const;
    uint32_t MotorRpm(uint16_t value) const;

    // -- RPM noise model
    // The noise of one motor (index 0..7) in the given telemetry answer
    // (counted from 0 since the start), as the seeded generator draws it.
    static int RpmNoiseAt(uint64_t seed, uint32_t amplitude, uint64_t answer, int motorIndex);
    // The electrical RPM a telemetry answer reports for an output value.
    uint32_t NoisyErpm(uint16_t value, uint64_t answer, int motorIndex) const;
    // The motor RPM of the same (the pole count applied).
    uint32_t NoisyMotorRpm(uint16_t value, uint64_t answer, int motorIndex) const;
    uint64_t TelemetryAnswers() const { return FTelemetryAnswers; }

private:
    QByteArray Answer(uint8_t cmd, const QByteArray& payload, qint64 nowMs, bool& startPassThrough);
    QByteArray BoardInfo() const;
    QByteArray AdvancedConfig() const;
    QByteArray Status(bool extended) const;
    QByteArray BuildInfo() const;
    QByteArray MotorTelemetry() const;
    QByteArray EscSensorData() const;
    uint32_t Features() const;
    void CliByte(uint8_t b, qint64 nowMs, QByteArray& out);
    void Reboot(qint64 nowMs);
    void EnterCli(QByteArray& out);

    TFlightCtrlConfig FConfig;
    int FEscsBehind;
    TMode FMode = fmMsp;
    qint64 FRebootUntil = 0;
    int FReboots = 0;
    QByteArray FInput;
    QByteArray FCliLine;
    bool FCliPending = false;
    qint64 FLastByteMs = 0;
    std::array<uint16_t, 8> FMotors{};
    std::map<uint8_t, int> FRequests;
    // Telemetry answers so far (the RPM noise model's draw counter).
    mutable uint64_t FTelemetryAnswers = 0;
};
