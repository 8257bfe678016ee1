#pragma once
// The flight-controller front end of the emulator rig: TFlightCtrlSim on the
// rig's line. After MSP 245 the line belongs to a 4-way adapter front end
// with the flight controller's own 4-way implementation in front of the
// rig's ESC models, until the program exits the 4-way interface; then the
// flight controller speaks MSP again. A "#" opens the command line when
// the line has then stayed quiet for CliEntryQuietMs (the rig's idle call).
// Mode changes go into the journal as notes ("fc pass-through 4 ESCs",
// "fc MSP", "fc CLI", "fc reboot"), and so does every MSP_SET_MOTOR with
// the values it carried ("fc set motor 1000 1000 …").
// Accessors may be called from the test's thread.

#include "FlightCtrlSim.h"
#include "FourWayAdapter.h"
#include "SimFrontEnd.h"

#include <memory>
#include <mutex>

class TFourWayFrontEnd;
class TSimJournal;

// One MSP_SET_MOTOR the flight controller received, from the journal.
struct TSetMotorNote {
    qint64 TimeMs = 0;
    QList<uint16_t> Values; // as sent, normally eight
    bool Refused = false;   // answered with an error, values not taken
};
// The set-motor notes of a journal, in order.
QList<TSetMotorNote> SetMotorNotes(const TSimJournal& journal);

// The 4-way implementation of the flight-controller firmware.
TFourWayAdapterConfig FlightCtrlFourWayConfig();

// What every front end that serves a TFlightCtrlSim holds: the model behind
// a mutex, with the switches tests flip while the rig runs.
class TFlightCtrlSwitches {
public:
    void SetArmed(bool on);
    void SetFeature3D(bool on);
    // From now on MSP_SET_MOTOR is refused as the firmware refuses a command.
    void SetRefuseSetMotor(bool on);
    // Every MSP_SET_MOTOR received so far, with its time.
    QList<TSetMotorNote> SetMotorJournal() const;

protected:
    explicit TFlightCtrlSwitches(TFlightCtrlConfig config) : FConfig(std::move(config)) {}
    ~TFlightCtrlSwitches();

    TFlightCtrlConfig FConfig;
    mutable std::mutex FMutex;
    TSimRig* FRig = nullptr;
    std::unique_ptr<TFlightCtrlSim> FSim;
};

class TFlightCtrlFrontEnd : public TSimFrontEnd, public TFlightCtrlSwitches {
public:
    explicit TFlightCtrlFrontEnd(TFlightCtrlConfig config = {},
                                 TFourWayAdapterConfig fourWay = FlightCtrlFourWayConfig());
    ~TFlightCtrlFrontEnd() override;

    QString Name() const override { return QStringLiteral("fc"); }
    void Started(TSimRig& rig) override;
    void Receive(TSimRig& rig, const QByteArray& bytes) override;
    int IdleMs() const override;
    void Idle(TSimRig& rig) override;

    TFlightCtrlSim::TMode Mode() const;
    std::array<uint16_t, 8> Motors() const;
    int Requests(uint8_t cmd) const;
    int Reboots() const;
    // 4-way commands served in pass-through so far, over all sessions.
    int FourWayRequests() const;

private:
    void StartPassThrough(TSimRig& rig);
    void NoteMode(TSimRig& rig);

    TFourWayAdapterConfig FFourWayConfig;
    std::unique_ptr<TFourWayFrontEnd> FFourWay;
    TFlightCtrlSim::TMode FNotedMode = TFlightCtrlSim::fmMsp;
    int FFourWayRequests = 0;
};
