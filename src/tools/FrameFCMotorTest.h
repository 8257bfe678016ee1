#pragma once
// The "Motors" page: spins the motors through the flight controller's MSP
// link, one by one or all together, shows each motor's output and the ESC
// telemetry the flight controller reports, and opens the motor tools (ESC
// calibration, alternate speed test, RPM noise test, throttle linearity).
//
// Motor test mode is switched on and off only by the page's check box. While
// it is on, a page-owned timer runs one poll cycle at a time (status, motor
// outputs, telemetry; or set motor and motor outputs after a slider moved).
// Whatever ends the mode (the box, leaving the tab, closing the window, an
// armed flight controller, a failed exchange), DeActivate sends the outputs
// read at the start back to the flight controller before the link is
// disconnected, and warns the user when that is not possible.
//
// Everything runs on the GUI thread. Link operations process GUI events
// while they wait, so the actions that must not run inside a poll cycle (the
// tool buttons and DeActivate) wait for it through FPollOffTimer.

#include "CleanFlightInterfaceTypes.h"
#include "FrameAlternateSpeedTest.h"
#include "FrameCalibrateESCStart.h"
#include "FrameFCThrottleLinearity.h"
#include "FrameFcRpmNoiseTest.h"
#include "StopWatch.h"

#include <QFrame>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;
class TFlightCtrlIntf;
class TTorvanInterfaceManager;
class TfraMotorControl;

// What one row of the telemetry grid shows.
enum TTlmID : int { tlmRPM = 0, tlmIVP, tlmTEMP, tlmVOLT, tlmCUR, tlmCONS };

// User texts of the page (line breaks as the two characters "\n").
inline const QString rsMotorsBLESlow =
    QStringLiteral("Caution: BluetoothLE interfaces may be very slow!\\nBetter use USB connection for Motor testing.");
inline const QString rsMotorsInitFailed = QStringLiteral(
    "Initialization of Motor Test Mode failed!\\n\\nPlease check current %s rev %s support for this application "
    "function!");
inline const QString rsMotorsNoOutputs = QStringLiteral(
    "Initialization of Motor Test Mode failed!\\n\\nPlease check current %s rev %s support for this application "
    "function\\nand that the output for motors are enabled!!");
// Told when the outputs could not be sent back at the end of the motor test.
inline const QString rsMotorsNotRestored = QStringLiteral(
    "The motor outputs could not be set back to their values from before the motor test!\\n\\nThe motors may "
    "still be driven. Unplug the battery / power of the ESCs now!");

// Tells the user that the outputs could not be sent back (rsMotorsNotRestored).
// Everything that says it says it through here, so that the Motors page can
// see whether a tool has said it already.
void WarnMotorsNotRestored();
// How often that was said so far.
int MotorsNotRestoredWarnings();

class TfraCFMotorTest : public QFrame {
    Q_OBJECT
public:
    // The interval of the page's poll timer (see its definition for why).
    static const int PollIntervalMs;
    // FPollOffTimer: how often a waiting action looks again.
    static constexpr int PollOffIntervalMs = 100;
    static constexpr int MotorSliders = 8;
    static constexpr int MasterSlider = 9;

    explicit TfraCFMotorTest(QWidget* owner = nullptr);
    ~TfraCFMotorTest() override;

    // Called each time the tab is entered.
    void Init(TTorvanInterfaceManager* ifm);
    // Called when the tab is left.
    void ExitFrame();
    void Activate(QObject* Sender);
    // The manager is about to go: ends motor test mode at once (the outputs
    // back, the link disconnected, no waiting on timers) and forgets the
    // manager and its link.
    void Detach();
    // Ends motor test mode. While a poll cycle runs it returns at once and
    // runs again from FPollOffTimer, so Active() may stay true a while.
    void DeActivate(QObject* Sender = nullptr);
    bool Active() const { return FActive; }
    // From the start of DeActivate until it has finished: nothing may drive
    // the outputs or take the stop's place meanwhile.
    bool Stopping() const { return FStopping; }
    // An ESC calibration runs: the window must neither close nor change tab.
    bool Calibrating() const { return FCalibrating; }

    bool GetInitialMotorValues();
    // One turn of the page's poll timer: one poll cycle of the flight controller.
    void AppEventsIdle();

    // -- form handlers
    void cbxActivateChange();
    void btnCalibrateESCClick();
    void btnAltSpeedTestClick();
    void btnRpmNoiseTestClick();
    void btnThroLinearityTestClick();
    void FrameResize();

    // -- the ESC calibration's part of the page (FrameFCMotorTestCalibrate.cpp)
    // Sets the pending outputs to FStoredMotors, then the listed motors to
    // Value, and sends them; false while polling or when the mode is off.
    bool SetCalibrationMotors(const TEnabledMotors& Motors, int Value);

    // -- the deferred flow of the tool buttons, shared by the calibration
    // Stops polling. While a poll cycle runs, arms FPollOffTimer to call
    // Handler again in PollOffIntervalMs and returns true: the caller returns
    // at once. Otherwise disarms the timer, removes the poll and returns
    // false: the caller goes on with its tool, polling stopped. While the
    // mode is stopping it returns true and leaves the waiting stop alone.
    bool DeferWhilePolling(void (TfraCFMotorTest::*Handler)());
    // After the tool: reinstalls the poll when motor test mode is still on.
    void ResumePolling();
    // Calls ResumePolling when it goes out of scope, also when an exception
    // passes.
    class TResumePollingGuard {
    public:
        explicit TResumePollingGuard(TfraCFMotorTest& page) : FPage(page) {}
        ~TResumePollingGuard();
        TResumePollingGuard(const TResumePollingGuard&) = delete;
        TResumePollingGuard& operator=(const TResumePollingGuard&) = delete;

    private:
        TfraCFMotorTest& FPage;
    };
    bool PollInstalled() const;
    bool PollOffTimerArmed() const;

    // -- the tools the buttons open; replaceable by tests
    std::function<int(TFlightCtrlIntf*)> RunAltSpeedTest = ShowAltSpeedTest;
    std::function<int(TFlightCtrlIntf*)> RunRpmNoiseTest = ShowRpmNoiseTest;
    std::function<int(TFlightCtrlIntf*)> RunThroLinearityTest = ShowThrottleLinearityTest;
    std::function<int(TEnabledMotors&, int&, int&)> RunCalibrateESCStart = ShowCalibrateESCStart;
    // The calibration's timed holds sleep through this.
    std::function<void(qint64)> CalibrationSleepMs = SleepMs;

    // The slider of motor 1..8, or the master (9).
    TfraMotorControl* MotorControl(int MotorNum) const { return FMotorControls[size_t(MotorNum - 1)]; }
    const std::vector<TTlmID>& TLMRowIds() const { return FTLMRowIds; }
    const TFC_MOTOR& StoredMotors() const { return FStoredMotors; }
    int InitialMotorAvgValue() const { return FInitialMotorAvgValue; }
    uint16_t CycleTimeShown() const { return FCycleTime; }
    bool PollEnabled() const { return FPollEnabled; }
    bool PollIsBusy() const { return FPollIsBusy; }
    TTorvanInterfaceManager* Manager() const { return Fifm; }
    TFlightCtrlIntf* Link() const { return FCFIntf; }

    // -- form controls
    QWidget* pnlTop = nullptr;
    QLabel* Label1 = nullptr;
    QWidget* pnlMotors = nullptr;
    QTableWidget* sgdTLM = nullptr;
    QWidget* pnlButtons = nullptr;
    QPushButton* btnCalibrateESC = nullptr;
    QPushButton* btnAltSpeedTest = nullptr;
    QPushButton* btnErpmNoiseTest = nullptr;
    QPushButton* btnThroLinearityTest = nullptr;
    QGridLayout* lytWarningText = nullptr;
    QCheckBox* cbxActivate = nullptr;
    QWidget* pnlStatus = nullptr;
    QLabel* lblStatus = nullptr;
    QLabel* lblCycleTimeName = nullptr;
    QLabel* lblCycleTime = nullptr;
    QLabel* lblCycleTimeMs = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void MotorControlChanged(QObject* Sender, uint8_t MotorNum);
    void PollFlightController();
    void BuildTelemetryGrid();
    void FillTelemetryGrid();
    void UpdateMotorControls();
    int EnableMotorControls();
    void DisableMotorControls();
    // Activate without its clean-up on an exception.
    void SwitchOn(QObject* Sender);
    // Steps of Activate and DeActivate.
    void EnableToolButtons();
    void DisableToolButtons();
    void InstallPoll();
    void RemovePoll();
    void SetActivateChecked(bool Checked);
    void ArmPollOffTimer(std::function<void()> Event);
    void DisarmPollOffTimer();
    // Sends FStoredMotors; false when the link is gone or refused them.
    bool RestoreStoredMotors();
    // Runs a tool of the buttons, noting whether it told the user that the
    // outputs could not be sent back.
    void RunTool(const std::function<int(TFlightCtrlIntf*)>& Tool);
    void SetStatus(const QString& Text, uint32_t Argb);

    bool FActive = false;
    bool FStopping = false;
    // Whether the last stop got the stored outputs back to the flight controller.
    bool FStopRestored = false;
    // The user has been told that the outputs could not be sent back (by a
    // tool) and nothing has reached the flight controller since: the stop
    // that follows the same loss does not say it again.
    bool FNotRestoredTold = false;
    bool FCalibrating = false;
    TFlightCtrlIntf* FCFIntf = nullptr;
    uint16_t FCycleTime = 0;
    TTorvanInterfaceManager* Fifm = nullptr;
    int FInitialMotorAvgValue = 0;
    std::array<TfraMotorControl*, 9> FMotorControls{};
    bool FMotorValuesUpdating = false;
    bool FPollEnabled = false;
    bool FPollIsBusy = false;
    QTimer* FPollOffTimer = nullptr;
    bool FRequestSetMotors = false;
    TFC_MOTOR FStoredMotors;
    std::vector<TTlmID> FTLMRowIds;
    // In place of the application's idle event.
    QTimer* FPollTimer = nullptr;
    std::function<void()> FPollOffEvent;
    uint32_t FStatusArgb = 0;
};
