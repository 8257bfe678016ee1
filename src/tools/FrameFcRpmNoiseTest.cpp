/*
 * Drives one motor through the ticked throttle ramps, records its RPM and plots it over time. The
 * constructor builds the controls, Init passes the gate, and RunTest starts a chain of Step
 * methods that hand over directly or through the inherited Next, Wait and Countdown. The chain
 * shares FThr, FRamp, FT0 and FHoldEnd, so its order matters: read motors, start, ramp, hold,
 * sample, ramp down. Sampling goes back to StepRamp when a hold ends, and StepRamp turns to the
 * ramp down once no ticked ramp is left. Samples collect in FTestData, the source of both the
 * chart and the CSV lines.
 */
#include "FrameFcRpmNoiseTest.h"

#include "Abort.h"
#include "CleanFlightInterface.h"
#include "IniFile.h"
#include "MsgLog.h"
#include "StringFormat.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The range is set before the value because a new QDoubleSpinBox ends at 99.99 and would clamp a
// start value such as 500. Hints go through ExpandEscapes since they carry a line break as a
// backslash followed by an n.
QDoubleSpinBox* NewSpin(QWidget* parent, const QString& name, double min, double max, double value, double step,
                        const QString& hint)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setDecimals(0);
    box->setRange(min, max);
    box->setSingleStep(step);
    box->setValue(value);
    box->setToolTip(ExpandEscapes(hint));
    return box;
}

// Makes the ini key of one ramp: "RampToTHR_" with 3 gives "RampToTHR_3". WriteSettings and
// ReadSettings must pass the same prefix, or a saved value is not found again.
QString RampKey(const char* name, int n)
{
    return QLatin1String(name) + QString::number(n);
}

} // namespace

TfraFcRpmNoise::TfraFcRpmNoise(QWidget* owner)
    : TfraMotorTestDialog(mcSingle, ssStopRequest, owner)
{
    setObjectName(QStringLiteral("RPM_Noise_Test"));
    // Turns a member function into a slot that runs inside CatchAbort, so an abort raised in a
    // handler is dealt with there and does not travel up into Qt's event loop.
    auto entry = [this](auto handler) { return [this, handler] { CatchAbort([&] { (this->*handler)(); }); }; };

    grbStartPhase = new QGroupBox(QStringLiteral("Start phase"), this);
    grbStartPhase->setObjectName(QStringLiteral("grbStartPhase"));
    sedWaitAtFirstRamp = NewSpin(grbStartPhase, QStringLiteral("sedWaitAtFirstRamp"), 0, 20000, 500, 100,
                                 QStringLiteral("Enter here the wait time in ms at first active ramp before recording "
                                                "of values starts.\\nTime span should be appropriate to let the motor "
                                                "start and settle rpm at the first ramp."));
    // This box is inherited, not made here; it moves into the start group so that it is shown,
    // enabled and disabled together with it.
    sedWaitStart->setParent(grbStartPhase);
    auto* startLayout = new QGridLayout(grbStartPhase);
    startLayout->addWidget(new QLabel(QStringLiteral("Wait before Start sec:"), grbStartPhase), 0, 0);
    startLayout->addWidget(sedWaitStart, 0, 1);
    startLayout->addWidget(new QLabel(QStringLiteral("Wait at first ramp ms:"), grbStartPhase), 1, 0);
    startLayout->addWidget(sedWaitAtFirstRamp, 1, 1);

    grbTestPhase = new QGroupBox(QStringLiteral("Test phase"), this);
    grbTestPhase->setObjectName(QStringLiteral("grbTestPhase"));
    auto* testLayout = new QGridLayout(grbTestPhase);
    testLayout->addWidget(new QLabel(QStringLiteral("Ramp to THR"), grbTestPhase), 0, 0);
    testLayout->addWidget(new QLabel(QStringLiteral("Increase Step THR:"), grbTestPhase), 0, 1);
    for (int n = 1; n <= RampCount; ++n) {
        // The preset climbs by 200 per ramp: 1200, 1400, 1600, 1800 and 2000. The fifth already
        // sits on the upper limit of 2000, so a higher RampCount would need another formula.
        auto* thr = NewSpin(grbTestPhase, QStringLiteral("sedTHR_%1").arg(n), 1000, 2000, 1000 + 200 * n, 10,
                            Format(QStringLiteral("Enter here the throttle value for THR ramp #%d."), n));
        auto* hold = NewSpin(grbTestPhase, QStringLiteral("sedHoldTime_%1").arg(n), 0, 20000, 2000, 100,
                             Format(QStringLiteral("Enter here the hold time in ms for THR ramp #%d."), n));
        auto* act = new QCheckBox(grbTestPhase);
        act->setObjectName(QStringLiteral("cbxActivateRamp_%1").arg(n));
        act->setChecked(true);
        act->setToolTip(Format(QStringLiteral("Click here to activate/deactivate THR ramp #%d for testing."), n));
        connect(act, &QCheckBox::clicked, this, entry(&TfraFcRpmNoise::cbxActivateRampClick));
        testLayout->addWidget(thr, n, 0);
        testLayout->addWidget(hold, n, 1);
        testLayout->addWidget(act, n, 2);
        // The arrays are indexed by the ramp number itself. Slot 0 stays null, which is why loops
        // over them start at 1.
        FRampTHRControls[size_t(n)] = thr;
        FRampHoldTimeControls[size_t(n)] = hold;
        FRampActivateControls[size_t(n)] = act;
    }

    grbStopPhase = new QGroupBox(QStringLiteral("Stop phase"), this);
    grbStopPhase->setObjectName(QStringLiteral("grbStopPhase"));
    sedDecreaseStepTHR = NewSpin(grbStopPhase, QStringLiteral("sedDecreaseStepTHR"), 1, 10, 5, 1, QString());
    // The hint is set afterwards because it quotes the limits of the finished box, here 1..10; a
    // changed range then shows up in the text by itself.
    sedDecreaseStepTHR->setToolTip(
        Format(QStringLiteral("Enter here the throttle steps (%d..%d) to decrease after test is finished."),
               RoundSpin(sedDecreaseStepTHR->minimum()), RoundSpin(sedDecreaseStepTHR->maximum())));
    auto* stopLayout = new QGridLayout(grbStopPhase);
    stopLayout->addWidget(new QLabel(QStringLiteral("Decrease Step THR:"), grbStopPhase), 0, 0);
    stopLayout->addWidget(sedDecreaseStepTHR, 0, 1);

    // The chart and what sits under it.
    FChart = new QChart;
    FChart->legend()->hide();
    FChart->setMargins(QMargins(1, 1, 1, 1));
    FChart->setBackgroundRoundness(0);
    // The view takes ownership of the chart, so FChart is valid as long as chtChart lives and must
    // not be deleted separately.
    chtChart = new QChartView(FChart, this);
    chtChart->setObjectName(QStringLiteral("chtChart"));
    chtChart->setRenderHint(QPainter::Antialiasing);
    chtChart->setRubberBand(QChartView::RectangleRubberBand);
    chtChart->setMinimumSize(480, 320);
    lblChartFoot = new QLabel(this);
    lblChartFoot->setObjectName(QStringLiteral("lblChartFoot"));
    lblChartFoot->setAlignment(Qt::AlignCenter);
    lblChartFoot->setStyleSheet(QStringLiteral("color: #000000; font-weight: bold;"));
    CreateExportButtons();
    cbxChartYMinZero = new QCheckBox(QStringLiteral("Y-Axis Minimum 0"), this);
    cbxChartYMinZero->setObjectName(QStringLiteral("cbxChartYMinZero"));
    cbxChartYMinZero->setToolTip(QStringLiteral("Set Chart Y-Axis Minimum to 0 based"));
    connect(cbxChartYMinZero, &QCheckBox::clicked, this, entry(&TfraFcRpmNoise::cbxChartYMinZeroClick));
    connect(btnSim, &QPushButton::clicked, this, entry(&TfraFcRpmNoise::btnSimClick));

    // Layout: parameters on the left, the chart on the right.
    auto* left = new QVBoxLayout;
    left->addWidget(grbStartPhase);
    left->addWidget(grbTestPhase);
    left->addWidget(grbStopPhase);
    left->addWidget(grbMotors);
    left->addWidget(grbSettings);
    auto* runRow = new QHBoxLayout;
    runRow->addWidget(btnRunTest, 1);
    runRow->addWidget(bntSaveScreenshot, 0, Qt::AlignTop);
    left->addLayout(runRow);
    left->addWidget(lblStartDelayLeft);
    left->addStretch(1);
    auto* under = new QHBoxLayout;
    under->addWidget(btnPrintChartPreview);
    under->addWidget(btnExportData);
    under->addWidget(cbxChartYMinZero);
    under->addStretch(1);
    under->addWidget(btnSim);
    auto* right = new QVBoxLayout;
    right->addWidget(chtChart, 1);
    right->addWidget(lblChartFoot);
    right->addLayout(under);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addLayout(right, 1);
    resize(1040, 680);

    FIniFileName = QStringLiteral("RpmNoiseTest.ini");
    // setChecked does not emit clicked, so the handler is called by hand to bring the ramp boxes
    // in line with their ticks.
    cbxActivateRampClick();
    UpdateExportButtons();
}

TfraFcRpmNoise::~TfraFcRpmNoise() = default;

bool TfraFcRpmNoise::Init(TFlightCtrlIntf* CFIntf)
{
    const bool ok = InitGate(CFIntf, false);
    if (ok) {
        FIniFileName = QStringLiteral("RpmNoiseTest.ini");
        FillSettingsList();
        InitMotorBoxes();
    }
    // Buttons and chart are refreshed even after a refusal; only the settings list and the motor
    // boxes depend on the gate.
    UpdateExportButtons();
    DrawTestChart();
    return ok;
}

QList<QWidget*> TfraFcRpmNoise::RunGroups() const
{
    return {grbStartPhase, grbSettings, grbTestPhase, grbStopPhase, grbMotors};
}

// An unticked ramp only greys out its throttle and hold time. The values stay in the boxes, are
// still saved with a set and come back into use when the ramp is ticked again.
void TfraFcRpmNoise::cbxActivateRampClick()
{
    for (int n = 1; n <= RampCount; ++n) {
        const bool on = FRampActivateControls[size_t(n)]->isChecked();
        FRampTHRControls[size_t(n)]->setEnabled(on);
        FRampHoldTimeControls[size_t(n)]->setEnabled(on);
    }
}

void TfraFcRpmNoise::cbxChartYMinZeroClick()
{
    DrawTestChart();
}

// -- named sets -----------------------------------------------------------------------

void TfraFcRpmNoise::WriteSettings(TMemIniFile& ini, const QString& section)
{
    ini.WriteFloat(section, QStringLiteral("WaitBeforeStart"), sedWaitStart->value());
    ini.WriteFloat(section, QStringLiteral("WaitAtFirstRamp"), sedWaitAtFirstRamp->value());
    ini.WriteFloat(section, QStringLiteral("DecreaseStepTHR"), sedDecreaseStepTHR->value());
    ini.WriteBool(section, QStringLiteral("ChartYMinZero"), cbxChartYMinZero->isChecked());
    WriteMotorKey(ini, section);
    for (int n = 1; n <= RampCount; ++n) {
        ini.WriteBool(section, RampKey("RampActivate_", n), FRampActivateControls[size_t(n)]->isChecked());
        ini.WriteFloat(section, RampKey("RampToTHR_", n), FRampTHRControls[size_t(n)]->value());
        ini.WriteFloat(section, RampKey("RampHoldTime", n), FRampHoldTimeControls[size_t(n)]->value());
    }
}

void TfraFcRpmNoise::ReadSettings(const TMemIniFile& ini, const QString& section)
{
    // The boxes show whole numbers; rounded here so that a half goes to
    // even, not away from zero as the box would round it.
    ReadSpinKey(ini, section, QStringLiteral("WaitBeforeStart"), sedWaitStart);
    ReadSpinKey(ini, section, QStringLiteral("WaitAtFirstRamp"), sedWaitAtFirstRamp);
    ReadSpinKey(ini, section, QStringLiteral("DecreaseStepTHR"), sedDecreaseStepTHR);
    // The current state serves as the default, so a set without this key leaves the tick as it is.
    cbxChartYMinZero->setChecked(
        ini.ReadBool(section, QStringLiteral("ChartYMinZero"), cbxChartYMinZero->isChecked()));
    ReadMotorKey(ini, section);
    for (int n = 1; n <= RampCount; ++n) {
        QCheckBox* act = FRampActivateControls[size_t(n)];
        act->setChecked(ini.ReadBool(section, RampKey("RampActivate_", n), act->isChecked()));
        ReadSpinKey(ini, section, RampKey("RampToTHR_", n), FRampTHRControls[size_t(n)]);
        ReadSpinKey(ini, section, RampKey("RampHoldTime", n), FRampHoldTimeControls[size_t(n)]);
    }
    // Ticks set from the file raise no clicked signal, so the dependent boxes are updated here.
    // The redraw below applies the Y-axis choice just read to samples already on hand.
    cbxActivateRampClick();
    UpdateStartDelayLabel();
    DrawTestChart();
}

// -- the run ----------------------------------------------------------------------------

void TfraFcRpmNoise::RunTest()
{
    // The old samples go before BeginRun is asked, so a run that is refused leaves an empty chart,
    // not the previous result.
    FTestMotor = 0;
    FTestData.clear();
    DrawTestChart();
    if (!BeginRun(Format(QStringLiteral("Run Test #%d:"), FirstTickedMotor())))
        return;
    Next([this] { StepReadMotors(); });
}

void TfraFcRpmNoise::StepReadMotors()
{
    // With no ramp ticked, no later step sets FThr before the ramp down, which then starts from
    // this value.
    FThr = FCFIntf->GetMotor(FTestMotor);
    if (!FCFIntf->cmd_MSP_MOTOR())
        return EndRun();
    SuspendLogForRun();
    // The box holds seconds and Countdown gets milliseconds: 5 becomes 5000. At 0 the countdown is
    // skipped and the run starts at once.
    const int wait = RoundSpin(sedWaitStart->value());
    if (wait > 0)
        Countdown(qint64(wait) * 1000, [this] { StepStart(); });
    else
        StepStart();
}

void TfraFcRpmNoise::StepStart()
{
    // A stop may have been requested during the countdown, so it is checked before any output is
    // written.
    if (StopRequested())
        return EndRun();
    // Every output back to idle; only the test motor moves from here on.
    FCFIntf->SetMotors(FStoredMotors);
    FT0 = Now();
    FFirstRamp = true;
    FRamp = 0;
    StepRamp();
}

void TfraFcRpmNoise::StepRamp()
{
    // Advances to the next ticked ramp. With only 1 and 3 ticked, FRamp goes 0, 1, 3 and then 6,
    // which means finished. The limit must be tested before the tick box is read, since index 6
    // lies outside the array.
    do
        ++FRamp;
    while (FRamp <= RampCount && !FRampActivateControls[size_t(FRamp)]->isChecked());
    if (FRamp > RampCount) {
        StepRampDown();
        return;
    }
    if (StopRequested())
        return EndRun();
    // FThr does more than set the motor: it is stored in the samples of this ramp, and after the
    // last ramp it is where the ramp down begins.
    FThr = RoundSpin(FRampTHRControls[size_t(FRamp)]->value());
    if (!SetTestMotor(quint16(FThr)))
        return EndRun();
    // Applies to the first ticked ramp, whatever its number. Nothing is recorded while the motor
    // spins up, and the time base restarts afterwards, so the samples begin near 0 ms. Later ramps
    // keep that base, so with holds of 2000 ms the second ramp's samples start at about 2000.
    if (FFirstRamp) {
        const int settle = RoundSpin(sedWaitAtFirstRamp->value());
        auto settled = [this] {
            FFirstRamp = false;
            FT0 = Now();
            StepHoldStart();
        };
        if (settle > 0)
            Wait(settle, settled);
        else
            settled();
        return;
    }
    StepHoldStart();
}

void TfraFcRpmNoise::StepHoldStart()
{
    // The end is fixed once, before sampling starts. With a hold time of 0 it has already been
    // reached at the first check, so the throttle is set but no sample is taken.
    FHoldEnd = Now() + RoundSpin(FRampHoldTimeControls[size_t(FRamp)]->value());
    StepSample();
}

void TfraFcRpmNoise::StepSample()
{
    // A stop takes the same way out as an expired hold: StepRamp, or StepRampDown if no ramp is
    // left, sees the request and ends the run.
    if (Now() >= FHoldEnd || StopRequested()) {
        Next([this] { StepRamp(); });
        return;
    }
    // A failed read ends the whole run; the samples taken so far stay in FTestData.
    if (!ReadTelemetry())
        return EndRun();
    TTestDataRec rec;
    rec.THR = quint16(FThr);
    // Motors count from 1. For a number outside the valid range the telemetry array is not touched
    // and the sample keeps an RPM of 0.
    if (FTestMotor >= 1 && FTestMotor <= FCMaxMotors)
        rec.RPM = FCFIntf->GetESCTlmData()[FTestMotor].RPM;
    rec.TS = Now() - FT0;
    FTestData.append(rec);
    Next([this] { StepSample(); });
}

void TfraFcRpmNoise::StepRampDown()
{
    if (StopRequested())
        return EndRun();
    // The lower limit matters because of the cast: a negative value would wrap into a very high
    // throttle.
    if (!SetTestMotor(quint16(qMax(FThr, 0))))
        return EndRun();
    Wait(1, [this] { StepRampDownNext(); });
}

// Takes one step down and stops at or below the motor's stored value, leaving the rest to EndRun.
// From 2000 with a step of 5 and a stored value of 1000, StepRampDown sends 2000, 1995 and so on
// to 1005; at 1000 the run ends.
void TfraFcRpmNoise::StepRampDownNext()
{
    FThr -= RoundSpin(sedDecreaseStepTHR->value());
    const int idle = FTestMotor >= 1 && FTestMotor <= FCMaxMotors ? FStoredMotors[FTestMotor] : 0;
    if (FThr <= idle)
        return EndRun();
    StepRampDown();
}

// -- chart and export -------------------------------------------------------------------

QString TfraFcRpmNoise::ChartFootText() const
{
    return lblChartFoot->text();
}

void TfraFcRpmNoise::DrawTestChart()
{
    FChart->setTitle(QString());
    lblChartFoot->clear();
    // Removing the series deletes them, but a removed axis passes to the caller and has to be
    // deleted here, or each redraw would leak the old axes.
    FChart->removeAllSeries();
    for (QAbstractAxis* axis : FChart->axes())
        FChart->removeAxis(axis), delete axis;
    if (FTestData.isEmpty())
        return;
    FChart->setTitle(QStringLiteral("RPM Chart"));
    quint32 lowRpm = FTestData.first().RPM;
    quint32 highRpm = lowRpm;
    quint16 lowThr = FTestData.first().THR;
    for (const TTestDataRec& rec : FTestData) {
        lowRpm = std::min(lowRpm, rec.RPM);
        highRpm = std::max(highRpm, rec.RPM);
        lowThr = std::min(lowThr, rec.THR);
    }
    // Samples that all share one RPM, such as a motor that never turned or a single reading, span
    // no height; only the title is shown, without line or foot text.
    if (highRpm == lowRpm)
        return;
    auto* series = new QLineSeries;
    series->setName(QStringLiteral("rpm"));
    series->setColor(QColor::fromRgba(0xFFFF0000));
    series->setUseOpenGL(false);
    QList<QPointF> points;
    points.reserve(FTestData.size());
    for (const TTestDataRec& rec : FTestData)
        points.append(QPointF(double(rec.TS), double(rec.RPM)));
    // Handing over all points in one call makes the series signal once instead of once per sample.
    series->replace(points);
    FChart->addSeries(series);
    // The default axes take their ranges from the series present, so the series has to be added
    // first. Their format and the zero minimum can only be set after that.
    FChart->createDefaultAxes();
    for (QAbstractAxis* axis : FChart->axes())
        if (auto* values = qobject_cast<QValueAxis*>(axis))
            values->setLabelFormat(QStringLiteral("%i"));
    if (cbxChartYMinZero->isChecked())
        for (QAbstractAxis* axis : FChart->axes(Qt::Vertical))
            if (auto* values = qobject_cast<QValueAxis*>(axis))
                values->setMin(0);
    // Shows the lowest throttle and that of the last sample; a full run of motor 2 with the preset
    // ramps gives "Motor #2 / 1200 - 2000 thr".
    lblChartFoot->setText(
        Format(QStringLiteral("Motor #%d / %d - %d thr"), int(FTestMotor), int(lowThr), int(FTestData.last().THR)));
}

QStringList TfraFcRpmNoise::TestDataLines() const
{
    // A sample at 12 ms with throttle 1200 and 8400 RPM becomes "12;1200;8400;". The RPM is
    // widened because its unsigned 32-bit range does not fit a signed int.
    QStringList lines{QStringLiteral("time;throttle;rpm;")};
    for (const TTestDataRec& rec : FTestData)
        lines.append(Format(QStringLiteral("%d;%d;%d;"), rec.TS, int(rec.THR), qint64(rec.RPM)));
    return lines;
}

void TfraFcRpmNoise::ExportTestData()
{
    if (FTestData.isEmpty())
        return;
    SaveTestLines(QStringLiteral("RpmNoiseTest"), TestDataLines());
}

int ShowRpmNoiseTest(TFlightCtrlIntf* CFIntf)
{
    // The dialog has no owner, so it is deleted here whether it was shown or refused.
    auto* frame = new TfraFcRpmNoise;
    int result = 0;
    if (frame->Init(CFIntf))
        result = frame->ShowModal(true);
    delete frame;
    return result;
}

QWidget* TfraFcRpmNoise::ChartWidget() const
{
    return chtChart;
}
