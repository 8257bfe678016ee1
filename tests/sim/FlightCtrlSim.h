#pragma once
// The flight controller of the emulator rig as a pure state machine: MSP
// version 1 answers as a current Betaflight gives them (the API version is
// the test's choice, and commands come and go with it as they did in the
// firmware), motor outputs that are stored and echoed, telemetry modelled
// from the outputs, the text command line, reboots, and MSP 245 that starts
// the 4-way pass-through. What happens in pass-through is the 4-way front
// end's business; TFlightCtrlFrontEnd joins the two on the rig's line.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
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
    // When not negative, MSP_BOARD_INFO is cut to this many bytes (a
    // damaged answer whose text lengths point past its end).
    int BoardInfoLength = -1;

    // The answer to MSP 245: the ESC count (-1: the number of ESCs behind),
    // or, when PassThroughAnswer is not empty, that payload as it stands
    // (an answer that is not one byte does not start pass-through).
    int EscCount = -1;
    QByteArray PassThroughAnswer;

    int MotorCount = 4;
    uint8_t MotorPoleCount = 14;
    uint8_t MotorProtocol = 7; // DSHOT600 in the firmware's own numbering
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
    // Box (flight mode) ids in the order of the status flag bits.
    QByteArray BoxIds = QByteArray::fromHex("0001020d1a1b1c2324");

    int RebootMs = 1000;        // silent for this long after a reboot
    bool StartInPassThrough = false; // left in pass-through by an earlier session

    uint16_t ApiVersion() const { return uint16_t(ApiMajor * 100 + ApiMinor); }
};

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

    const TFlightCtrlConfig& Config() const { return FConfig; }
    void SetArmed(bool on) { FConfig.Armed = on; }
    void SetFeature3D(bool on) { FConfig.Feature3D = on; }
    // The outputs as MSP_MOTOR reports them (motors beyond the motor count read 0).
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

private:
    QByteArray Answer(uint8_t cmd, const QByteArray& payload, qint64 nowMs, bool& startPassThrough);
    QByteArray BoardInfo() const;
    QByteArray AdvancedConfig() const;
    QByteArray Status() const;
    QByteArray MotorTelemetry() const;
    QByteArray EscSensorData() const;
    uint32_t Features() const;
    void CliByte(uint8_t b, qint64 nowMs, QByteArray& out);
    void Reboot(qint64 nowMs);

    TFlightCtrlConfig FConfig;
    int FEscsBehind;
    TMode FMode = fmMsp;
    qint64 FRebootUntil = 0;
    int FReboots = 0;
    QByteArray FInput;
    QByteArray FCliLine;
    std::array<uint16_t, 8> FMotors{};
    std::map<uint8_t, int> FRequests;
};
