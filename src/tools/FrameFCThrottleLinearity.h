#pragma once
// The throttle linearity test dialog, opened from the Motors page: one motor
// climbs from a start throttle in equal steps up to a maximum; after each
// step the RPM settles and a few telemetry readings are averaged. The chart
// shows the averaged RPM over throttle beside a straight reference line.

#include "MotorTestDialog.h"

#include <QList>
#include <QStringList>
#include <cstdint>

class QChart;
class QChartView;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;

class TfraFCThrottleLinearity : public TfraMotorTestDialog {
    Q_OBJECT
public:
    // One reading, or one averaged step.
    struct TTestDataRec {
        uint16_t THR = 0;
        uint32_t RPM = 0;
        bool operator==(const TTestDataRec&) const = default;
    };
    using TTestDataArray = QList<TTestDataRec>;

    explicit TfraFCThrottleLinearity(QWidget* owner = nullptr);
    ~TfraFCThrottleLinearity() override;

    // The gate of the test dialogs (3D mode refused); then the start
    // throttle becomes the flight controller's minimum throttle.
    bool Init(TFlightCtrlIntf* CFIntf);

    // Readings of equal throttle in a row become one entry with their mean
    // RPM, rounded half to even; fewer than two readings give nothing.
    static TTestDataArray AverageTestData(const TTestDataArray& raw);
    // The test data of the last run from its readings.
    void AverageTestData() { FTestData = AverageTestData(FDataRaw); }
    // The export: header line, then "throttle;rpm;" per averaged step.
    static QStringList CsvLines(const TTestDataArray& data);

    const TTestDataArray& DataRaw() const { return FDataRaw; }
    const TTestDataArray& TestData() const { return FTestData; }
    QChart* Chart() const;
    QString ChartFootText() const;

    QGroupBox* grbStartPhase;
    QDoubleSpinBox* sedRampToTHR;
    QDoubleSpinBox* sedWaitAtRamp;
    QGroupBox* grbTestPhase;
    QDoubleSpinBox* sedStepWidthTHR;
    QDoubleSpinBox* sedStepSettleTime;
    QDoubleSpinBox* sedMaxTHR;
    QDoubleSpinBox* sedAverageCnt;
    QDoubleSpinBox* sedDecreaseStepTHR;
    QChartView* chtChart;
    QLabel* lblChartFoot;

protected:
    void RunTest() override;
    QList<QWidget*> RunGroups() const override;
    void WriteSettings(TMemIniFile& ini, const QString& section) override;
    void ReadSettings(const TMemIniFile& ini, const QString& section) override;
    QList<TWholeNumberKey> WholeNumberKeys() const;
    bool HasTestData() const override { return !FTestData.isEmpty(); }
    void DrawTestChart() override;
    QWidget* ChartWidget() const override;
    void ExportTestData() override;
    void RunFinished() override;

private:
    void RunThrottleLinearityTest();
    // The run's steps, in order.
    void StepReadMotors();
    void StepStartRamp();
    void StepSetThrottle();
    void StepReading();
    void StepRampDown();

    TTestDataArray FDataRaw;
    TTestDataArray FTestData;
    // The run's throttle and the readings still to take at this step.
    int FThr = 0;
    int FReadingsLeft = 0;
};

// Shows the dialog modally; 0 when it refused to open.
int ShowThrottleLinearityTest(TFlightCtrlIntf* CFIntf);
