/*
 * Runs selected motors back and forth between two throttle values from a dialog, as a chain of
 * short steps instead of a blocking loop. Each step sets the outputs, sends them and hands the
 * next step to the base class's wait; a step that returns without doing so ends the chain, which
 * is how a stop, a failed send and the last loop all finish. Init must succeed before the dialog
 * is shown, as it supplies the stored idle outputs, start values and settings file. Those idle
 * outputs and the loop counter are the state the steps share.
 */
#include "FrameAlternateSpeedTest.h"

#include "CleanFlightInterface.h"
#include "IniFile.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

// Filled by position in the constructor, so the order of the fields matters: {800, 2200, 1000, 10}
// is a range of 800 to 2200, a start value of 1000 and a step of 10.
struct TSpinParam {
    double Min, Max, Default, Step;
};

// Adds a labelled whole-number row. The name needs a three-letter prefix, which is swapped for the
// label's own: "sedRampToTHR" gives "lblRampToTHR". Pass labelOut only for a label whose caption
// changes later.
QDoubleSpinBox* AddSpin(QGroupBox* group, QFormLayout* layout, const char* name, const QString& caption,
                        const TSpinParam& p, QLabel** labelOut = nullptr)
{
    auto* box = new QDoubleSpinBox(group);
    box->setObjectName(QLatin1String(name));
    // Decimals and range go before the value. A new QDoubleSpinBox ends at 99.99, so a default of
    // 1000 set first would be cut down to that.
    box->setDecimals(0);
    box->setRange(p.Min, p.Max);
    box->setSingleStep(p.Step);
    box->setValue(p.Default);
    auto* label = new QLabel(caption, group);
    label->setObjectName(QStringLiteral("lbl") + QLatin1String(name).mid(3));
    layout->addRow(label, box);
    if (labelOut)
        *labelOut = label;
    return box;
}

// Without DShot the throttle is a pulse width.
void CaptionToPpm(QLabel* label)
{
    // "Ramp to THR:" becomes "Ramp to PPM:". A caption already converted has no "THR" left, so a
    // second call changes nothing.
    QString text = label->text();
    const qsizetype at = text.indexOf(QStringLiteral("THR"));
    if (at >= 0)
        label->setText(text.replace(at, 3, QStringLiteral("PPM")));
}

} // namespace

TfraAlternateSpeedTest::TfraAlternateSpeedTest(QWidget* owner)
    : TfraMotorTestDialog(mcMulti, ssRunningFlag, owner)
{
    setObjectName(QStringLiteral("Alternate_Speed_Test"));
    sedWaitStart->setToolTip(QString());

    grbStartPhase = new QGroupBox(QStringLiteral("Start phase"), this);
    grbStartPhase->setObjectName(QStringLiteral("grbStartPhase"));
    auto* start = new QFormLayout(grbStartPhase);
    // The wait box already exists when this constructor runs; it only moves into this group, and
    // is not created a second time.
    sedWaitStart->setParent(grbStartPhase);
    auto* waitLabel = new QLabel(QStringLiteral("Wait before Start sec:"), grbStartPhase);
    waitLabel->setObjectName(QStringLiteral("lblWaitStart"));
    start->addRow(waitLabel, sedWaitStart);
    sedRampToTHR = AddSpin(grbStartPhase, start, "sedRampToTHR", QStringLiteral("Ramp to THR:"), {800, 2200, 1000, 10},
                           &lblRampToTHR);
    sedWaitAtRamp =
        AddSpin(grbStartPhase, start, "sedWaitAtRamp", QStringLiteral("Settle time ms:"), {0, 10000, 500, 10});

    grbLoopPhase = new QGroupBox(QStringLiteral("Loop phase"), this);
    grbLoopPhase->setObjectName(QStringLiteral("grbLoopPhase"));
    auto* loop = new QFormLayout(grbLoopPhase);
    sedStep1ToTHR = AddSpin(grbLoopPhase, loop, "sedStep1ToTHR", QStringLiteral("Step1 to THR:"), {800, 2200, 1000, 1},
                            &lblStep1ToTHR);
    sedStep1SettleTime = AddSpin(grbLoopPhase, loop, "sedStep1SettleTime", QStringLiteral("Step1 Settle time ms:"),
                                 {1, 100000, 250, 10});
    sedStep2ToTHR = AddSpin(grbLoopPhase, loop, "sedStep2ToTHR", QStringLiteral("Step2 to THR:"),
                            {800, 2200, 1000, 10}, &lblStep2ToTHR);
    sedStep2SettleTime = AddSpin(grbLoopPhase, loop, "sedStep2SettleTime", QStringLiteral("Step2 Settle time ms:"),
                                 {1, 100000, 250, 10});
    sedLoopCount = AddSpin(grbLoopPhase, loop, "sedLoopCount", QStringLiteral("Loop count:"), {1, 10000, 5, 1});

    // After the shared handlers, which let a multi choice run without a motor.
    for (int n = 1; n <= FCMaxMotors; ++n) {
        // Both signals are needed: toggled also reports ticks set by code, as in ReadSettings,
        // while clicked comes after toggled on a user's click, so the rule here is applied again
        // behind any shared clicked handler.
        connect(MotorBox(n), &QCheckBox::toggled, this, [this] { UpdateRunEnabled(); });
        connect(MotorBox(n), &QCheckBox::clicked, this, [this] { UpdateRunEnabled(); });
    }

    auto* column = new QVBoxLayout(this);
    column->addWidget(grbStartPhase);
    column->addWidget(grbLoopPhase);
    column->addWidget(grbMotors);
    column->addWidget(grbSettings);
    column->addWidget(lblStartDelayLeft);
    column->addWidget(btnRunTest);
    column->addStretch(1);
    auto* corner = new QHBoxLayout;
    corner->addWidget(bntSaveScreenshot);
    corner->addStretch(1);
    column->addLayout(corner);
    resize(440, 600);
    // No motor may be ticked yet, so the button's state has to be settled once before any signal
    // arrives.
    UpdateRunEnabled();
}

TfraAlternateSpeedTest::~TfraAlternateSpeedTest() = default;

// Init divides by the number of motors with a non-zero stored output, so this condition is also
// what keeps that division from having a zero divisor.
bool TfraAlternateSpeedTest::InitExtraCondition()
{
    for (int n = 1; n <= FCMaxMotors; ++n)
        if (FStoredMotors[n] != 0)
            return true;
    return false;
}

bool TfraAlternateSpeedTest::Init(TFlightCtrlIntf* CFIntf)
{
    if (!InitGate(CFIntf, true))
        return false;
    int sum = 0;
    int count = 0;
    // Motors stored as 0 are left out, or they would pull the mean down: 1000, 1000, 1010, 1010
    // and four zeros give 4020 / 4 = 1005. The division drops any fraction.
    for (int n = 1; n <= FCMaxMotors; ++n) {
        if (FStoredMotors[n] != 0) {
            sum += CFIntf->GetMotor(n);
            ++count;
        }
    }
    FInitialMotorAvgValue = sum / count;
    if (!CFIntf->IsDShot()) {
        CaptionToPpm(lblRampToTHR);
        CaptionToPpm(lblStep1ToTHR);
        CaptionToPpm(lblStep2ToTHR);
    }
    // The boxes clamp to 800..2200, so a mean outside that range shows as the nearer limit while
    // FInitialMotorAvgValue keeps the real one.
    sedRampToTHR->setValue(FInitialMotorAvgValue);
    sedStep1ToTHR->setValue(FInitialMotorAvgValue);
    sedStep2ToTHR->setValue(FInitialMotorAvgValue);
    // The file is named before the settings list is filled, so that the list belongs to the
    // current mode and 3D sets do not mix with the others.
    SetIniFileName(CFIntf->IsFeature3D() ? QStringLiteral("AltSpeedTest3D.ini") : QStringLiteral("AltSpeedTest.ini"));
    FillSettingsList();
    InitMotorBoxes();
    UpdateRunEnabled();
    return true;
}

void TfraAlternateSpeedTest::UpdateRunEnabled()
{
    // A run in progress keeps the button enabled whatever the ticks say.
    btnRunTest->setEnabled(RunActive() || FirstTickedMotor() != 0);
}

QList<QWidget*> TfraAlternateSpeedTest::RunGroups() const
{
    return {grbSettings, grbStartPhase, grbLoopPhase, grbMotors};
}

// -- named sets ---------------------------------------------------------------------

QList<TfraMotorTestDialog::TWholeNumberKey> TfraAlternateSpeedTest::WholeNumberKeys() const
{
    // One table serves both writing and reading. The strings are the keys in saved files, so
    // renaming one cuts existing sets off from that value.
    return {
        {"WaitBeforeStart", sedWaitStart},
        {"RampToTHR", sedRampToTHR},
        {"WaitAtRamp", sedWaitAtRamp},
        {"Step1ToTHR", sedStep1ToTHR},
        {"Step1SettleTime", sedStep1SettleTime},
        {"Step2ToTHR", sedStep2ToTHR},
        {"Step2SettleTime", sedStep2SettleTime},
        {"LoopCount", sedLoopCount},
    };
}

void TfraAlternateSpeedTest::WriteSettings(TMemIniFile& ini, const QString& section)
{
    WriteWholeNumberKeys(ini, section, WholeNumberKeys());
    for (int n = 1; n <= FCMaxMotors; ++n)
        ini.WriteBool(section, QStringLiteral("Motor%1").arg(n), MotorBox(n)->isChecked());
}

void TfraAlternateSpeedTest::ReadSettings(const TMemIniFile& ini, const QString& section)
{
    // A key absent from the set leaves its motor's tick as it is, because the current state is
    // passed as the default. A disabled box ends unticked even if the set says true, as when a set
    // saved with eight motors is loaded on a craft with four.
    ReadWholeNumberKeys(ini, section, WholeNumberKeys());
    // A motor the flight controller does not drive stays unticked.
    for (int n = 1; n <= FCMaxMotors; ++n) {
        QCheckBox* box = MotorBox(n);
        box->setChecked(box->isEnabled()
                        && ini.ReadBool(section, QStringLiteral("Motor%1").arg(n), box->isChecked()));
    }
    UpdateRunEnabled();
}

// -- the run ------------------------------------------------------------------------

void TfraAlternateSpeedTest::RunTest()
{
    // RUN is disabled then; nothing to drive.
    if (FirstTickedMotor() == 0)
        return;
    // A refused start schedules no step, so no motor is driven.
    if (!BeginRun(QStringLiteral("Run Test:")))
        return;
    Next([this] { StepReadMotors(); });
}

void TfraAlternateSpeedTest::StepReadMotors()
{
    // The stored idle outputs are put in after the read, replacing what it brought; in the other
    // order the read could overwrite them.
    if (!FCFIntf->cmd_MSP_MOTOR())
        return;
    // Motors not ticked keep their idle outputs throughout.
    FCFIntf->SetMotors(FStoredMotors);
    SuspendLogForRun();
    // The box holds seconds and the countdown takes milliseconds: 3 becomes 3000. With 0 the next
    // step is called directly.
    const int waitStart = RoundSpin(sedWaitStart->value() * 1000);
    if (waitStart > 0)
        Countdown(waitStart, [this] { StepStartRamp(); });
    else
        StepStartRamp();
}

void TfraAlternateSpeedTest::StepStartRamp()
{
    if (StopRequested())
        return;
    // The loop count is taken once, here, while throttles and settle times are read from their
    // boxes as each step comes up.
    FLoopsLeft = RoundSpin(sedLoopCount->value());
    const int settle = RoundSpin(sedWaitAtRamp->value());
    // A settle time of 0 skips the ramp output altogether, and the motors go from idle straight to
    // the step 1 value.
    if (settle <= 0) {
        StepLoop1();
        return;
    }
    SetChosenMotors(quint16(RoundSpin(sedRampToTHR->value())));
    if (SendMotors())
        Wait(settle, [this] { StepLoop1(); });
}

void TfraAlternateSpeedTest::StepLoop1()
{
    // The count is tested on entry, after step 2 has had its full settle time. With the defaults,
    // 5 loops make 10 sends and 5 * (250 + 250) = 2500 ms of settling.
    if (FLoopsLeft <= 0 || StopRequested())
        return;
    --FLoopsLeft;
    SetChosenMotors(quint16(RoundSpin(sedStep1ToTHR->value())));
    if (SendMotors())
        Wait(RoundSpin(sedStep1SettleTime->value()), [this] { StepLoop2(); });
}

void TfraAlternateSpeedTest::StepLoop2()
{
    // A stop in the first settle time does not drive the motors on.
    if (StopRequested())
        return;
    SetChosenMotors(quint16(RoundSpin(sedStep2ToTHR->value())));
    // Going back to StepLoop1 closes the loop; the counter is lowered only there, so each pair of
    // steps counts once.
    if (SendMotors())
        Wait(RoundSpin(sedStep2SettleTime->value()), [this] { StepLoop1(); });
}

int ShowAltSpeedTest(TFlightCtrlIntf* CFIntf)
{
    // The frame has no owner and is deleted here on both paths; a refused Init leaves the result
    // at 0.
    auto* frame = new TfraAlternateSpeedTest;
    int result = 0;
    if (frame->Init(CFIntf))
        result = frame->ShowModal(false);
    delete frame;
    return result;
}
