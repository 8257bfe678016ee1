/*
 * Measures how a single motor's rpm follows throttle and shows the result as a chart and as CSV. A
 * run is a chain of small steps: each sends or reads something, then queues its successor through
 * Next, Wait or Countdown, and returning without queueing one ends the chain. Throttle climbs from
 * the ramp value to the maximum, FDataRaw collects one record per telemetry reading, and a
 * ramp-down lowers the motor again. FThr, FReadingsLeft and FTestMotor carry the state between
 * steps. Averaging merges the readings taken at one throttle, and the chart and export work from
 * FTestData.
 */
#include "FrameFCThrottleLinearity.h"

#include "CleanFlightInterface.h"
#include "IniFile.h"
#include "StringFormat.h"

#include <QBoxLayout>
#include <QChart>
#include <QChartView>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QPen>
#include <QPushButton>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {

// Filled by position in the calls below, so the field order matters: {1000, 2000, 1000, 10} means
// 1000 to 2000, starting at 1000, in steps of 10.
struct TSpinParam {
    double Min, Max, Default, Step;
};

QDoubleSpinBox* AddSpin(QGroupBox* group, QFormLayout* layout, const char* name, const QString& caption,
                        const TSpinParam& p, const QString& hint)
{
    auto* box = new QDoubleSpinBox(group);
    box->setObjectName(QLatin1String(name));
    box->setDecimals(0);
    // The range has to be set before the value: a new QDoubleSpinBox ends at 99.99, so a default
    // such as 1000 would be clamped if it were set first.
    box->setRange(p.Min, p.Max);
    box->setSingleStep(p.Step);
    box->setValue(p.Default);
    box->setToolTip(hint);
    auto* label = new QLabel(caption, group);
    // Drops the three-letter prefix of the box's name, so sedRampToTHR gets the label
    // lblRampToTHR. Names passed in need such a prefix.
    label->setObjectName(QStringLiteral("lbl") + QLatin1String(name).mid(3));
    layout->addRow(label, box);
    return box;
}

} // namespace

TfraFCThrottleLinearity::TfraFCThrottleLinearity(QWidget* owner)
    : TfraMotorTestDialog(mcSingle, ssStopRequest, owner)
{
    setObjectName(QStringLiteral("Trottle_Linearity_Test"));

    grbStartPhase = new QGroupBox(QStringLiteral("Start phase"), this);
    grbStartPhase->setObjectName(QStringLiteral("grbStartPhase"));
    auto* start = new QFormLayout(grbStartPhase);
    // This box already exists when the constructor body starts; here it is only moved into the
    // group and given a row.
    sedWaitStart->setParent(grbStartPhase);
    auto* waitLabel = new QLabel(QStringLiteral("Wait before Start sec:"), grbStartPhase);
    waitLabel->setObjectName(QStringLiteral("lblWaitStart"));
    start->addRow(waitLabel, sedWaitStart);
    sedRampToTHR = AddSpin(grbStartPhase, start, "sedRampToTHR", QStringLiteral("Ramp to THR:"),
                           {1000, 2000, 1000, 10},
                           QStringLiteral("Enter here the throttle value for motor startup ramp. "));
    sedWaitAtRamp = AddSpin(
        grbStartPhase, start, "sedWaitAtRamp", QStringLiteral("Settle time ms:"), {0, 10000, 1000, 100},
        ExpandEscapes(QStringLiteral("Enter here the wait time in ms at startup active ramp before recording of "
                                     "values starts.\\nTime span should be appropriate to let the motor start and "
                                     "settle rpm at the startup ramp.")));

    grbTestPhase = new QGroupBox(QStringLiteral("Test phase"), this);
    grbTestPhase->setObjectName(QStringLiteral("grbTestPhase"));
    auto* test = new QFormLayout(grbTestPhase);
    sedStepWidthTHR = AddSpin(grbTestPhase, test, "sedStepWidthTHR", QStringLiteral("Increase Step THR:"),
                              {1, 100, 1, 1},
                              QStringLiteral("Enter here the throttle value to increase with each step."));
    sedStepSettleTime =
        AddSpin(grbTestPhase, test, "sedStepSettleTime", QStringLiteral("Step Settle time ms:"), {1, 10000, 20, 1},
                QStringLiteral("Enter here the time span to settle motor rpm after each increase step."));
    sedMaxTHR = AddSpin(grbTestPhase, test, "sedMaxTHR", QStringLiteral("Max THR:"), {1000, 2000, 2000, 10},
                        QStringLiteral("Enter here the maximum throttle value to increase to."));
    sedAverageCnt =
        AddSpin(grbTestPhase, test, "sedAverageCnt", QStringLiteral("Average Count:"), {1, 500, 1, 1},
                QStringLiteral("Enter here the count of values to compute average from (1 = no averaging)."));
    sedDecreaseStepTHR = AddSpin(grbTestPhase, test, "sedDecreaseStepTHR", QStringLiteral("Decrease Step THR:"),
                                 {1, 10, 5, 1}, QString());
    // Set after the box exists because the text quotes the box's own limits, here 1..10. Changing
    // the range above changes the hint with it.
    sedDecreaseStepTHR->setToolTip(
        Format(QStringLiteral("Enter here the throttle steps (%d..%d) to decrease after test is finished."),
               RoundSpin(sedDecreaseStepTHR->minimum()), RoundSpin(sedDecreaseStepTHR->maximum())));

    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setMargins(QMargins(1, 1, 1, 1));
    // The view takes ownership of the chart, so the chart is not deleted separately.
    chtChart = new QChartView(chart, this);
    chtChart->setObjectName(QStringLiteral("chtChart"));
    chtChart->setRubberBand(QChartView::RectangleRubberBand);
    chtChart->setMinimumSize(520, 380);
    lblChartFoot = new QLabel(this);
    lblChartFoot->setObjectName(QStringLiteral("lblChartFoot"));
    lblChartFoot->setAlignment(Qt::AlignCenter);
    QFont bold = lblChartFoot->font();
    bold.setBold(true);
    lblChartFoot->setFont(bold);
    lblChartFoot->setStyleSheet(QStringLiteral("color: #000000"));

    // The layout below places the export buttons, so this has to come before it.
    CreateExportButtons();

    auto* grid = new QGridLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(grbStartPhase);
    left->addWidget(grbTestPhase);
    left->addWidget(grbMotors);
    left->addWidget(grbSettings);
    left->addWidget(lblStartDelayLeft);
    left->addWidget(btnRunTest);
    left->addStretch(1);
    auto* corner = new QHBoxLayout;
    corner->addWidget(bntSaveScreenshot);
    corner->addStretch(1);
    left->addLayout(corner);
    auto* right = new QVBoxLayout;
    right->addWidget(chtChart, 1);
    right->addWidget(lblChartFoot);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnPrintChartPreview);
    buttons->addWidget(btnExportData);
    buttons->addStretch(1);
    buttons->addWidget(btnSim);
    right->addLayout(buttons);
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    grid->setColumnStretch(1, 1);
    resize(960, 600);
}

TfraFCThrottleLinearity::~TfraFCThrottleLinearity() = default;

bool TfraFCThrottleLinearity::Init(TFlightCtrlIntf* CFIntf)
{
    const bool ok = InitGate(CFIntf, false);
    if (ok) {
        // Starts the ramp at the flight controller's own minimum throttle. The spin box clamps it
        // to 1000..2000.
        sedRampToTHR->setValue(CFIntf->Minthrottle());
        SetIniFileName(QStringLiteral("ThrottleLinearityTest.ini"));
        FillSettingsList();
        InitMotorBoxes();
    }
    // Done whether or not the gate let the dialog open, so buttons and chart match the data in
    // either case.
    UpdateExportButtons();
    DrawTestChart();
    return ok;
}

QList<QWidget*> TfraFCThrottleLinearity::RunGroups() const
{
    return {grbStartPhase, grbSettings, grbTestPhase, grbMotors};
}

// -- named sets ---------------------------------------------------------------------

QList<TfraMotorTestDialog::TWholeNumberKey> TfraFCThrottleLinearity::WholeNumberKeys() const
{
    // Both WriteSettings and ReadSettings use this list, so an entry added here is saved and
    // loaded alike. The strings are the keys in the ini file; renaming one cuts the link to values
    // already stored under the old key.
    return {
        {"WaitBeforeStart", sedWaitStart},
        {"RampToTHR", sedRampToTHR},
        {"WaitAtRamp", sedWaitAtRamp},
        {"StepWidthTHR", sedStepWidthTHR},
        {"StepSettleTime", sedStepSettleTime},
        {"MaxTHR", sedMaxTHR},
        {"AverageCount", sedAverageCnt},
        {"DecreaseStepTHR", sedDecreaseStepTHR},
    };
}

void TfraFCThrottleLinearity::WriteSettings(TMemIniFile& ini, const QString& section)
{
    WriteWholeNumberKeys(ini, section, WholeNumberKeys());
    WriteMotorKey(ini, section);
}

void TfraFCThrottleLinearity::ReadSettings(const TMemIniFile& ini, const QString& section)
{
    ReadWholeNumberKeys(ini, section, WholeNumberKeys());
    ReadMotorKey(ini, section);
}

// -- the run ------------------------------------------------------------------------

void TfraFCThrottleLinearity::RunTest()
{
    RunThrottleLinearityTest();
}

void TfraFCThrottleLinearity::RunThrottleLinearityTest()
{
    // 0 lies outside the range StepReadMotors accepts, so the chain stops there unless a motor has
    // been chosen in the meantime.
    FTestMotor = 0;
    FDataRaw.clear();
    FTestData.clear();
    // With FTestData just emptied, this wipes the previous run's chart, title and foot line.
    DrawTestChart();
    if (!BeginRun(Format(QStringLiteral("Run Test #%d:"), FirstTickedMotor())))
        return;
    Next([this] { StepReadMotors(); });
}

void TfraFCThrottleLinearity::StepReadMotors()
{
    if (FTestMotor < 1 || FTestMotor > FCMaxMotors || !FCFIntf->cmd_MSP_MOTOR())
        return;
    SuspendLogForRun();
    const int waitStart = RoundSpin(sedWaitStart->value());
    // Seconds become milliseconds, widened to 64 bits before multiplying: 5 gives 5000. With 0 the
    // ramp starts directly, without a countdown.
    if (waitStart > 0)
        Countdown(qint64(waitStart) * 1000, [this] { StepStartRamp(); });
    else
        StepStartRamp();
}

void TfraFCThrottleLinearity::StepStartRamp()
{
    if (StopRequested())
        return;
    FThr = RoundSpin(sedRampToTHR->value());
    // Loads the stored values for all motors first, so that the others stay at them while the
    // tested one is changed.
    FCFIntf->SetMotors(FStoredMotors);
    // The ramp throttle is set in one go, not gradually. The settle time that follows lets the rpm
    // steady, and nothing is recorded during it.
    if (!SetTestMotor(quint16(FThr)))
        return;
    const int settle = RoundSpin(sedWaitAtRamp->value());
    if (settle > 0)
        Wait(settle, [this] { StepSetThrottle(); });
    else
        Next([this] { StepSetThrottle(); });
}

void TfraFCThrottleLinearity::StepSetThrottle()
{
    if (StopRequested() || !SetTestMotor(quint16(FThr)))
        return;
    // Re-armed for each throttle value, since StepReading counts it down to 0.
    FReadingsLeft = RoundSpin(sedAverageCnt->value());
    Wait(RoundSpin(sedStepSettleTime->value()), [this] { StepReading(); });
}

void TfraFCThrottleLinearity::StepReading()
{
    if (FReadingsLeft > 0) {
        if (!ReadTelemetry())
            return;
        // Pairs the commanded throttle with the reported rpm. An average count of 3 leaves three
        // records in a row with the same THR, which AverageTestData later merges.
        FDataRaw.append({quint16(FThr), FCFIntf->GetESCTlmData()[FTestMotor].RPM});
        --FReadingsLeft;
    }
    if (FReadingsLeft > 0) {
        // Back to back; only pending events in between.
        Next([this] { StepReading(); });
        return;
    }
    const int step = RoundSpin(sedStepWidthTHR->value());
    // The maximum is never exceeded, but may not be reached: from 1000 in steps of 30 up to 1100,
    // the values are 1000, 1030, 1060 and 1090, as 1120 would be too high. The check comes after
    // measuring, so the ramp value itself is measured even if it lies above the maximum.
    if (FThr + step <= RoundSpin(sedMaxTHR->value())) {
        FThr += step;
        Next([this] { StepSetThrottle(); });
    } else {
        Next([this] { StepRampDown(); });
    }
}

// Sends the current throttle, waits 1 ms, lowers it and repeats while it is still above the stored
// value. From 1090 in steps of 5 with 1000 stored, the last value sent here is 1005; the stored
// value itself is not sent by this step.
void TfraFCThrottleLinearity::StepRampDown()
{
    if (StopRequested() || !SetTestMotor(quint16(FThr)))
        return;
    Wait(1, [this] {
        FThr -= RoundSpin(sedDecreaseStepTHR->value());
        if (FThr > FStoredMotors[FTestMotor])
            StepRampDown();
    });
}

void TfraFCThrottleLinearity::RunFinished()
{
    AverageTestData();
}

// -- averaging, chart, export -----------------------------------------------------------

TfraFCThrottleLinearity::TTestDataArray TfraFCThrottleLinearity::AverageTestData(const TTestDataArray& raw)
{
    // Merges neighbouring records of equal throttle into one with their mean rpm. Fewer than two
    // raw records give an empty result. Only neighbours are merged, so a throttle that came back
    // later would start a new record.
    TTestDataArray out;
    if (raw.size() < 2)
        return out;
    uint64_t sum = 0;
    int count = 0;
    auto finish = [&] {
        // Does nothing on the first call, when no group is open yet. In the default rounding mode
        // halves go to the even number: readings of 2000 and 2001 average to 2000.5 and give 2000.
        if (!out.isEmpty() && count > 0)
            out.last().RPM = uint32_t(std::nearbyint(double(sum) / count));
    };
    for (const TTestDataRec& r : raw) {
        // The count test must stay first: it keeps last() from being called on an empty list.
        if (count > 0 && r.THR == out.last().THR) {
            sum += r.RPM;
            ++count;
            continue;
        }
        finish();
        out.append(r);
        sum = r.RPM;
        count = 1;
    }
    // The loop closes a group only when the next one begins, so the last group needs this call to
    // get its mean.
    finish();
    return out;
}

QStringList TfraFCThrottleLinearity::CsvLines(const TTestDataArray& data)
{
    QStringList lines{QStringLiteral("throttle;rpm;")};
    // Lines end with a semicolon like the header, for example "1090;2150;".
    for (const TTestDataRec& r : data)
        lines << Format(QStringLiteral("%d;%d;"), r.THR, r.RPM);
    return lines;
}

QChart* TfraFCThrottleLinearity::Chart() const
{
    return chtChart->chart();
}

QString TfraFCThrottleLinearity::ChartFootText() const
{
    return lblChartFoot->text();
}

void TfraFCThrottleLinearity::DrawTestChart()
{
    QChart* chart = Chart();
    chart->setTitle(QString());
    lblChartFoot->clear();
    chart->removeAllSeries();
    // The chart gives a removed axis back to the caller to free.
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
    chart->setMargins(QMargins(1, 1, 1, 1));
    if (FTestData.isEmpty())
        return;
    chart->setTitle(QStringLiteral("Throttle Linearity Chart"));
    uint32_t lowest = FTestData.first().RPM;
    uint32_t highest = lowest;
    for (const TTestDataRec& r : FTestData) {
        lowest = std::min(lowest, r.RPM);
        highest = std::max(highest, r.RPM);
    }
    // Leaves just the title when the rpm never changes. It also guards the division below: two
    // different rpm values need at least two records, so size() - 1 is not 0.
    if (highest == lowest)
        return;
    auto* reference = new QLineSeries;
    reference->setName(QStringLiteral("Throttle"));
    QPen pen(QColor::fromRgba(0xFF0000FF));
    pen.setWidth(1);
    reference->setPen(pen);
    auto* rpm = new QLineSeries;
    rpm->setName(QStringLiteral("rpm"));
    rpm->setColor(QColor::fromRgba(0xFFFF0000));
    // The reference rises by equal amounts per record from the lowest to the highest rpm: with
    // 1000, 5000 and three records it runs 1000, 3000, 5000. Evenly spaced throttles make it a
    // straight line to compare the measured curve with.
    const double span = double(highest - lowest) / double(FTestData.size() - 1);
    for (int i = 0; i < FTestData.size(); ++i) {
        reference->append(FTestData[i].THR, lowest + i * span);
        rpm->append(FTestData[i].THR, FTestData[i].RPM);
    }
    chart->addSeries(reference);
    chart->addSeries(rpm);
    // Builds the axes from the series already in the chart, so both must be added first.
    chart->createDefaultAxes();
    // The throttle range shown is the measured one, so its end can be lower than the Max THR
    // setting.
    lblChartFoot->setText(Format(QStringLiteral("Motor #%d / %d - %d thr / step: %d @%d ms / avg: %d "), FTestMotor,
                                 FTestData.first().THR, FTestData.last().THR, RoundSpin(sedStepWidthTHR->value()),
                                 RoundSpin(sedStepSettleTime->value()), RoundSpin(sedAverageCnt->value())));
}

void TfraFCThrottleLinearity::ExportTestData()
{
    if (HasTestData())
        SaveTestLines(QStringLiteral("ThrottleLinearityTest"), CsvLines(FTestData));
}

// Blocks until the dialog is closed. The result stays 0 when Init refuses, and the dialog is then
// not shown. It has no parent, so it is deleted here.
int ShowThrottleLinearityTest(TFlightCtrlIntf* CFIntf)
{
    auto* frame = new TfraFCThrottleLinearity;
    int result = 0;
    if (frame->Init(CFIntf))
        result = frame->ShowModal(false);
    delete frame;
    return result;
}

QWidget* TfraFCThrottleLinearity::ChartWidget() const
{
    return chtChart;
}
