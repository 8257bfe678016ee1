#pragma once
// The RPM noise test dialog, opened from the Motors page: one motor through
// up to five throttle ramps, each held while its RPM is sampled back to back
// from the flight controller's DShot telemetry, then ramped down to idle.
// The samples are drawn as a chart and can be exported as CSV.

#include "MotorTestDialog.h"

#include <QList>
#include <array>

class QChart;
class QChartView;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class TFlightCtrlIntf;

class TfraFcRpmNoise : public TfraMotorTestDialog {
    Q_OBJECT
public:
    // One sample: the throttle sent, the RPM reported for the test motor and
    // the milliseconds since the recording time base.
    struct TTestDataRec {
        quint16 THR = 0;
        quint32 RPM = 0;
        qint64 TS = 0;
        bool operator==(const TTestDataRec&) const = default;
    };
    using TTestDataArray = QList<TTestDataRec>;

    static constexpr int RampCount = 5;

    explicit TfraFcRpmNoise(QWidget* owner = nullptr);
    ~TfraFcRpmNoise() override;

    bool Init(TFlightCtrlIntf* CFIntf);

    const TTestDataArray& TestData() const { return FTestData; }
    // The samples as the CSV file holds them.
    QStringList TestDataLines() const;
    QChart* Chart() const { return FChart; }
    QString ChartFootText() const;

    void cbxActivateRampClick();
    void cbxChartYMinZeroClick();
    void btnSimClick() {}

    QGroupBox* grbStartPhase;
    QDoubleSpinBox* sedWaitAtFirstRamp;
    QGroupBox* grbTestPhase;
    std::array<QDoubleSpinBox*, RampCount + 1> FRampTHRControls{};      // 1..5
    std::array<QDoubleSpinBox*, RampCount + 1> FRampHoldTimeControls{}; // 1..5
    std::array<QCheckBox*, RampCount + 1> FRampActivateControls{};      // 1..5
    QGroupBox* grbStopPhase;
    QDoubleSpinBox* sedDecreaseStepTHR;
    QCheckBox* cbxChartYMinZero;
    QChartView* chtChart;
    QLabel* lblChartFoot;

protected:
    void RunTest() override;
    QList<QWidget*> RunGroups() const override;
    void WriteSettings(TMemIniFile& ini, const QString& section) override;
    void ReadSettings(const TMemIniFile& ini, const QString& section) override;
    bool HasTestData() const override { return !FTestData.isEmpty(); }
    void DrawTestChart() override;
    QWidget* ChartWidget() const override;
    void ExportTestData() override;

private:
    // The steps of a run.
    void StepReadMotors();
    void StepStart();
    void StepRamp();
    void StepHoldStart();
    void StepSample();
    void StepRampDown();
    void StepRampDownNext();

    QChart* FChart;
    TTestDataArray FTestData;
    // The run's state.
    int FThr = 0;
    int FRamp = 0;          // the ramp in progress, 1..5
    bool FFirstRamp = true;
    qint64 FT0 = 0;
    qint64 FHoldEnd = 0;
};

// Shows the dialog modally; 0 when it refused to open.
int ShowRpmNoiseTest(TFlightCtrlIntf* CFIntf);
