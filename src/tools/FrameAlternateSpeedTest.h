#pragma once
// The alternate speed test dialog, opened from the Motors page: drives the
// chosen motors between two throttle values in a loop (step 1, settle,
// step 2, settle) after an optional start ramp, then puts every motor back
// to its idle output at once. It records nothing; it exercises ESCs under
// alternating load. It opens in 3D mode too, with sets of its own there.

#include "MotorTestDialog.h"

class QDoubleSpinBox;
class QGroupBox;
class QLabel;

class TfraAlternateSpeedTest : public TfraMotorTestDialog {
    Q_OBJECT
public:
    explicit TfraAlternateSpeedTest(QWidget* owner = nullptr);
    ~TfraAlternateSpeedTest() override;

    // The gate of the test dialogs (3D allowed) and at least one motor
    // with an idle output other than 0; then the throttle boxes start at
    // the mean idle output, and the captions say PPM without DShot.
    bool Init(TFlightCtrlIntf* CFIntf);

    int InitialMotorAvgValue() const { return FInitialMotorAvgValue; }

    QGroupBox* grbStartPhase;
    QLabel* lblRampToTHR;
    QDoubleSpinBox* sedRampToTHR;
    QDoubleSpinBox* sedWaitAtRamp;
    QGroupBox* grbLoopPhase;
    QLabel* lblStep1ToTHR;
    QDoubleSpinBox* sedStep1ToTHR;
    QDoubleSpinBox* sedStep1SettleTime;
    QLabel* lblStep2ToTHR;
    QDoubleSpinBox* sedStep2ToTHR;
    QDoubleSpinBox* sedStep2SettleTime;
    QDoubleSpinBox* sedLoopCount;

protected:
    void RunTest() override;
    QList<QWidget*> RunGroups() const override;
    void WriteSettings(TMemIniFile& ini, const QString& section) override;
    void ReadSettings(const TMemIniFile& ini, const QString& section) override;
    QList<TWholeNumberKey> WholeNumberKeys() const;
    bool InitExtraCondition() override;

private:
    // RUN needs a ticked motor (the shared rule lets a multi choice run without one).
    void UpdateRunEnabled();
    // The run's steps, in order.
    void StepReadMotors();
    void StepStartRamp();
    void StepLoop1();
    void StepLoop2();

    int FInitialMotorAvgValue = 0;
    int FLoopsLeft = 0;
};

// Shows the dialog modally; 0 when it refused to open.
int ShowAltSpeedTest(TFlightCtrlIntf* CFIntf);
