#pragma once
// The rig of the throttle linearity and alternate speed dialog tests: the
// flight-controller emulator on a pty, the link connected in MSP, and the
// emulator's journal read back as a timeline of MSP requests.

#include "CleanFlightInterface.h"
#include "FlightCtrlFrontEnd.h"
#include "MotorTestDialog.h"
#include "SimRig.h"

#include <QStringList>
#include <array>
#include <functional>
#include <memory>

// The manual test clock that writes its time into the emulator's journal
// whenever it moves ("clock <ms>"), so that each request there carries the
// dialog's time; OnStep runs after every step of a run.
class TLinTestClock : public TTestClock {
public:
    explicit TLinTestClock(TSimJournal& journal) : FJournal(journal) {}
    qint64 Now() override { return FInner.Now(); }
    int CallAt(qint64 at, std::function<void()> fn) override;
    void Cancel(int id) override { FInner.Cancel(id); }
    void ExchangeDone() override;
    TManualTestClock& Inner() { return FInner; }

    std::function<void(qint64 now)> OnStep;

private:
    void Note();
    TSimJournal& FJournal;
    TManualTestClock FInner;
    qint64 FNoted = -1;
};

// A Betaflight with four DShot motors and telemetry with seeded RPM noise.
TFlightCtrlConfig LinTestFcConfig();

struct TLinTestRig {
    // connect: the link opens its MSP connection at once.
    explicit TLinTestRig(const TFlightCtrlConfig& config = LinTestFcConfig(), bool connect = true);
    ~TLinTestRig();

    // What the flight controller was asked since the journal was last
    // cleared, in order, one line per request with the clock's time when it
    // was sent ("-" before the clock first moved): "2000 SET 1070 1000 1000
    // 1000 0 0 0 0" (the eight outputs), "2020 TLM", "0 MOTOR", "5 MSP <code>".
    QStringList Timeline() const;
    // Runs a dialog that Init let open in its window: RUN is pressed once
    // it shows, and the window closes once the run has ended (unless the
    // test closed it before), right after BeforeClose, when set. Returns
    // the modal result.
    int RunShown(TfraMotorTestDialog& dialog, bool resizable = false);
    std::function<void()> BeforeClose;
    // Only the outputs of each set-motor request.
    QList<std::array<uint16_t, 8>> SetMotorFrames() const;

    TFlightCtrlFrontEnd* FrontEnd = nullptr;
    std::unique_ptr<TSimRig> Rig;
    std::unique_ptr<TFlightCtrlIntf> Link;
    // The dialogs made while the rig lives take this clock.
    std::unique_ptr<TLinTestClock> Clock;
};
