// The ESC throttle calibration run by the Motors page: with the ESCs
// unpowered the chosen outputs go to the maximum, the user powers the ESCs,
// the maximum is held for 8 s, then the minimum for 10 s.
//
// Every write is checked. Calibrating on outputs the flight controller did
// not take would leave the ESCs with a wrong throttle range, so a failed
// write ends the run, the stored outputs are sent back at once and the user
// is told. On every way out the stored outputs are also handed to the next
// poll cycle, and polling resumes.

#include "FrameFCMotorTest.h"

#include "Abort.h"
#include "CleanFlightInterface.h"
#include "FrameCalibrateESCStart.h"
#include "FrameInfo.h"
#include "MsgDialogs.h"
#include "StringFormat.h"
#include "TorvanInterfaceManager.h"
#include "UiService.h"

namespace {

// The holds advance in steps of 10 ms; the panel's Cancel is seen between them.
constexpr int CalHoldStepMs = 10;
constexpr int CalMaxHoldSteps = 800;    // 8 s at the maximum
constexpr int CalMinHoldSteps = 1000;   // 10 s at the minimum
constexpr int CalDoneShowMs = 500;

const QString rsCalPowerOff = QStringLiteral("Power OFF ESCs, Click OK to continue...");
const QString rsCalPowerOn = QStringLiteral("Power ON ESCs, Click OK to continue...");
const QString rsCalMaxThrottle = QStringLiteral("Calibrating Max Trottle...");
const QString rsCalMinThrottle = QStringLiteral("Calibrating Min Trottle...");
const QString rsCalDone = QStringLiteral("Calibration done.");
const QString rsCalFailed = QStringLiteral(
    "ESC calibration failed: the flight controller did not take the motor outputs.\\n\\n"
    "The motor outputs were set back to their values from before the calibration.\\n"
    "Check the connection to the flight controller and power the ESCs off before you try again.");
const QString rsCalAborted = QStringLiteral(
    "ESC calibration aborted: motor test mode ended during the calibration.\\n\\n"
    "The motor outputs were set back to their values from before the calibration.\\n"
    "Power the ESCs off before you try again.");
const QString rsCalAbortedNotRestored = QStringLiteral(
    "ESC calibration aborted: motor test mode ended or the flight controller was lost during the calibration.\\n\\n"
    "The motor outputs could not be set back: the motors may still be driven.\\n"
    "Power the ESCs off now, then check the connection to the flight controller.");
const QString rsCalFailedNotRestored = QStringLiteral(
    "ESC calibration failed: the flight controller did not take the motor outputs.\\n\\n"
    "The motor outputs could not be set back either: the motors may still be driven.\\n"
    "Power the ESCs off now, then check the connection to the flight controller.");

} // namespace

bool TfraCFMotorTest::SetCalibrationMotors(const TEnabledMotors& Motors, int Value)
{
    if (FPollEnabled || FPollIsBusy || !FActive || !FCFIntf)
        return false;
    for (uint8_t motor : Motors)
        if (motor > MotorSliders)
            return false;
    FCFIntf->SetMotors(FStoredMotors);
    for (uint8_t motor : Motors)
        FCFIntf->SetMotor(motor, uint16_t(Value));
    if (!FCFIntf->cmd_MSP_SET_MOTOR() || !FCFIntf->cmd_MSP_MOTOR())
        return false;
    UpdateMotorControls();
    return true;
}

void TfraCFMotorTest::btnCalibrateESCClick()
{
    if (!FCFIntf || FCFIntf->IsFeature3D() || !FActive || FStopping)
        return;
    if (DeferWhilePolling(&TfraCFMotorTest::btnCalibrateESCClick))
        return;
    TResumePollingGuard resume(*this);
    // Events run during the exchanges and the holds: the page's own controls
    // and the window's stay off meanwhile, so that neither a slider move, a
    // second click, a tab change nor the menus act in the middle of a hold.
    struct TPageOff {
        TfraCFMotorTest* Page;
        explicit TPageOff(TfraCFMotorTest* page) : Page(page)
        {
            Page->setEnabled(false);
            Page->FCalibrating = true;
            if (Page->Fifm)
                Page->Fifm->EnableControls(false);
        }
        ~TPageOff()
        {
            Page->FCalibrating = false;
            Page->setEnabled(true);
            if (Page->Fifm)
                CatchAbort([this] { Page->Fifm->EnableControls(true); });
        }
    } pageOff(this);

    FCFIntf->SetMotors(FStoredMotors);
    if (FCFIntf->cmd_MSP_SET_MOTOR() && FCFIntf->cmd_MSP_MOTOR())
        UpdateMotorControls();

    TEnabledMotors motors;
    for (int motor = 1; motor <= MotorSliders; ++motor)
        if (FCFIntf->IsMotorActive(motor))
            motors.push_back(uint8_t(motor));
    int minValue = FCFIntf->Mincommand();
    int maxValue = FCFIntf->Maxthrottle();
    if (!RunCalibrateESCStart || RunCalibrateESCStart(motors, minValue, maxValue) != mrOk || motors.empty())
        return;
    if (!ConfirmOkCancel(rsCalPowerOff))
        return;

    // From here on the outputs may have moved: whatever ends the run, the
    // next poll cycle sends the stored ones (polling resumes only after this).
    struct TRestoreOnExit {
        TfraCFMotorTest& Page;
        ~TRestoreOnExit()
        {
            if (Page.FCFIntf)
                Page.FCFIntf->SetMotors(Page.FStoredMotors);
            Page.FRequestSetMotors = true;
        }
    } restoreOnExit{*this};

    // Events run in the holds: the mode may end or the link go meanwhile,
    // and then nothing of the run counts.
    bool modeLost = false;
    auto stillOn = [this, &modeLost] {
        modeLost = !FActive || FStopping || !FCFIntf || !FCFIntf->InterfaceConnectedMSP();
        return !modeLost;
    };
    // True when the whole hold passed, false when the panel was cancelled or
    // the mode was lost.
    auto hold = [this, &stillOn](int steps) {
        for (int i = 0; i < steps; ++i) {
            if (CalibrationSleepMs)
                CalibrationSleepMs(CalHoldStepMs);
            AddInfoProgress(1);
            if (InfoAborted() || !stillOn())
                return false;
        }
        return true;
    };

    bool writeFailed = !SetCalibrationMotors(motors, maxValue);
    if (!writeFailed && ConfirmOkCancel(rsCalPowerOn)) {
        TInfoGuard info(ShowInfoProgress(CalMaxHoldSteps + CalMinHoldSteps, true, true));
        SetInfoText(rsCalMaxThrottle);
        if (hold(CalMaxHoldSteps)) {
            writeFailed = !SetCalibrationMotors(motors, minValue);
            if (!writeFailed) {
                SetInfoText(rsCalMinThrottle);
                if (hold(CalMinHoldSteps)) {
                    SetInfoText(rsCalDone);
                    if (CalibrationSleepMs)
                        CalibrationSleepMs(CalDoneShowMs);
                }
            }
        }
    }
    if (modeLost) {
        // Ended by the stop: it has sent the outputs back or said it could not.
        const bool restored = !FActive ? FStopRestored : RestoreStoredMotors();
        ShowError(ExpandEscapes(restored ? rsCalAborted : rsCalAbortedNotRestored));
        return;
    }
    if (writeFailed) {
        // Not left to the next poll: the user is told whether it worked.
        const bool restored = RestoreStoredMotors();
        ShowError(ExpandEscapes(restored ? rsCalFailed : rsCalFailedNotRestored));
    }
}
