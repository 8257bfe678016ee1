#pragma once
// The motor test dialogs against the flight-controller emulator: the link
// connected in MSP over a real tty, a manual clock for the runs, and the
// MSP requests the emulator received, each with the dialog-clock time of
// the run step that sent it.

#include "CleanFlightInterface.h"
#include "FlightCtrlFrontEnd.h"
#include "MotorTestDialog.h"
#include "MspFrame.h"
#include "SimRig.h"

#include <QList>
#include <memory>

class TfrmModalDlg;

struct TTimedRequest {
    qint64 Time = 0;   // dialog clock when the step that sent it began
    TMspFrame Frame;
    // MSP_SET_MOTOR: the eight values.
    QList<int> Motors() const;
};

class TMotorTestRig {
public:
    // Four DShot motors with telemetry, the RPM noise model on.
    static TFlightCtrlConfig DefaultConfig();

    explicit TMotorTestRig(const TFlightCtrlConfig& config = DefaultConfig());
    ~TMotorTestRig();

    bool Connect();
    // Requests from now on (the journal is cleared).
    void ClearJournal();
    // Every request since the last ClearJournal, timed.
    QList<TTimedRequest> Timeline() const;
    QList<TTimedRequest> Timeline(uint8_t cmd) const;
    // Runs events until the run of frame has ended (false on time-out).
    bool WaitRunEnded(const TfraMotorTestDialog& frame, int timeoutMs = 60000);
    // Runs hook once, between two steps, as soon as cond holds.
    void AtStep(std::function<bool()> cond, std::function<void()> hook);

    // Hosts frame in the program's dialog window without waiting (the close
    // handler and key preview of the motor tests); the window is freed with
    // the rig or by the caller.
    TfrmModalDlg* Host(TfraMotorTestDialog& frame);

    TFlightCtrlFrontEnd* FrontEnd = nullptr;
    std::unique_ptr<TSimRig> Rig;
    std::unique_ptr<TFlightCtrlIntf> Link;
    TManualTestClock Clock;

private:
    struct TMark {
        qint64 Time;
        qsizetype Offset;
    };
    QList<TMark> FMarks;
    std::function<bool()> FCond;
    std::function<void()> FHook;
    std::unique_ptr<TfrmModalDlg> FHost;
};

// The motor output values of a stopped FC as the dialogs store them.
TFC_MOTOR MotorsOf(std::initializer_list<uint16_t> values);
