// The throttle linearity dialog against the flight-controller emulator over
// its pty, with the manual test clock: the run's requests and their times,
// the stops, the opening gate, named sets, chart and export.

#include "FrameFCThrottleLinearity.h"
#include "ThrottleLinearityTestRig.h"

#include "ScriptedUi.h"
#include "TestEnv.h"

#include "FileUtils.h"
#include "FrameFCMotorTest.h"
#include "FlightCtrlSim.h"
#include "IniFile.h"
#include "MsgLog.h"
#include "MspCommands.h"
#include "SimFault.h"
#include "SpinTextSets.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "TorvanSConst.h"

#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QDate>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

// What goes out when the outputs are put back: four motors at 1000, the four unused slots at 0. It
// has no time in front, so it compares directly with lines from Untimed().
const QString Stored = QStringLiteral("SET 1000 1000 1000 1000 0 0 0 0");

QString SetLine(qint64 t, int thr)
{
    return QStringLiteral("%1 SET %2 1000 1000 1000 0 0 0 0").arg(t).arg(thr);
}

// The requests a run makes with motor 1 and the given parameters, stored
// outputs 1000 on four motors, clock from 0, 10 ms per telemetry exchange.
QStringList ExpectedRun(int waitStartS, int rampTo, int waitAtRamp, int stepWidth, int settle, int maxThr, int avg,
                        int decrease)
{
    QStringList out{QStringLiteral("0 MOTOR")};
    // The motor values are asked for at 0, before the countdown, which is given in seconds while
    // the other times are in milliseconds.
    qint64 t = waitStartS * 1000;
    out << SetLine(t, rampTo);
    t += waitAtRamp;
    int thr = rampTo;
    for (;;) {
        // The first step sends the ramp value a second time. With a ramp to 1070 after 2 s and a
        // wait of 1000 ms, SET 1070 is expected at 2000 and again at 3000.
        out << SetLine(t, thr);
        t += settle;
        for (int i = 0; i < avg; ++i, t += 10)
            out << QStringLiteral("%1 TLM").arg(t);
        // A step that would pass the maximum is not made, so the climb can end below it: from 1100
        // in steps of 150 up to 1500 the last throttle is 1400.
        if (thr + stepWidth > maxThr)
            break;
        thr += stepWidth;
    }
    // The way down starts by repeating the top throttle and takes 1 ms per request. From 2000 in
    // steps of 5 it sends 2000, 1995 and so on to 1005, which is 200 requests; 1000 itself comes
    // with the stored outputs.
    for (; thr > 1000; thr -= decrease, t += 1)
        out << SetLine(t, thr);
    out << QStringLiteral("%1 ").arg(t) + Stored;
    return out;
}

// The requests without their times.
QStringList Untimed(const QStringList& timeline)
{
    // Cuts the first field off, so "50 TLM" becomes "TLM". Tests that care about the order of
    // requests but not their moments compare these.
    QStringList out;
    for (const QString& line : timeline)
        out << line.section(QLatin1Char(' '), 1);
    return out;
}

// The defaults make a short run of five steps, 1100 to 1500, each lasting 30 ms: 20 ms settling
// and one 10 ms reading. With no countdown and no wait at the ramp, the requests are SET 1100
// twice at 0, TLM at 20, SET 1200 at 30, TLM at 50, SET 1300 at 60. The moments picked in the
// tests below rest on these numbers.
struct TParams {
    int WaitStart = 0, RampTo = 1100, WaitAtRamp = 0, StepWidth = 100, Settle = 20, Max = 1500, Avg = 1;
};

// Leaves the step width of the way down and the ticked motor as they are; a test that needs other
// values sets them itself.
void SetParams(TfraFCThrottleLinearity& f, const TParams& p)
{
    f.sedWaitStart->setValue(p.WaitStart);
    f.sedRampToTHR->setValue(p.RampTo);
    f.sedWaitAtRamp->setValue(p.WaitAtRamp);
    f.sedStepWidthTHR->setValue(p.StepWidth);
    f.sedStepSettleTime->setValue(p.Settle);
    f.sedMaxTHR->setValue(p.Max);
    f.sedAverageCnt->setValue(p.Avg);
}

class ThrottleLinearityRun : public ::testing::Test {
protected:
    TTestFolders Folders;
};

TEST_F(ThrottleLinearityRun, DefaultRunClimbsEveryThrottleStepAndRampsDown)
{
    TLinTestRig rig;
    TfraFCThrottleLinearity f;
    // The answer has to be queued before Init(), which asks the serious warning and refuses to
    // open unless it gets a Yes.
    TestUi().QueueAnswer(mrYes);
    ASSERT_TRUE(f.Init(rig.Link.get()));
    EXPECT_EQ(f.sedRampToTHR->value(), 1070); // the flight controller's minimum throttle
    EXPECT_EQ(f.FirstTickedMotor(), 1);
    // Drops the requests made while the dialog was opened, so the timeline starts with the run's
    // own MOTOR request at 0.
    rig.Rig->Journal().Clear();

    rig.RunShown(f);

    QStringList want = ExpectedRun(2, 1070, 1000, 1, 20, 2000, 1, 5);
    want << want.last(); // closing the window sends the stored outputs again
    // The sizes are compared first because the loop indexes both lists. It asserts rather than
    // expects, since one wrong time shifts the requests after it and would flood the output with
    // follow-up failures.
    const QStringList got = rig.Timeline();
    ASSERT_EQ(got.size(), want.size());
    for (int i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "request " << i;

    // One reading per step: every step is one averaged entry.
    ASSERT_EQ(f.TestData().size(), 931);
    // From 1070 to 2000 in steps of 1, both ends included, makes the 931 entries.
    EXPECT_EQ(f.TestData().first().THR, 1070);
    EXPECT_EQ(f.TestData().last().THR, 2000);
    EXPECT_LT(f.TestData().first().RPM, f.TestData().last().RPM);
    EXPECT_EQ(f.ChartFootText(), QStringLiteral("Motor #1 / 1070 - 2000 thr / step: 1 @20 ms / avg: 1 "));
    EXPECT_FALSE(f.TestRunning());
    EXPECT_EQ(f.btnRunTest->text(), QStringLiteral("RUN"));
    EXPECT_TRUE(f.btnExportData->isEnabled());
}

} // namespace

namespace {

TEST_F(ThrottleLinearityRun, EveryStopEndsWithTheStoredOutputs)
{
    // Steps of 100 from 1100 every 30 ms (20 ms settle, one 10 ms reading).
    // The act comes after the first step from At on whose last request is Last.
    using TAct = std::function<void(TfraFCThrottleLinearity&, TLinTestRig&)>;
    const TAct pressRun = [](TfraFCThrottleLinearity& f, TLinTestRig&) { f.btnRunTest->click(); };
    const TAct pressKey = [](TfraFCThrottleLinearity& f, TLinTestRig&) {
        // Sends the key where a user's key press would land: to the widget with the focus, or to
        // the window if none has it.
        QWidget* w = f.window();
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_A);
    };
    // The key comes up after the run has ended.
    const TAct spaceOnRun = [](TfraFCThrottleLinearity& f, TLinTestRig& rig) {
        // A Qt button clicks when Space is released, not when it is pressed. The release is held
        // back until the run is over, where a click would start a second run; the request tail and
        // the count of ended runs below would show it.
        f.btnRunTest->setFocus();
        QTest::keyPress(f.btnRunTest, Qt::Key_Space);
        rig.BeforeClose = [&f] { QTest::keyRelease(f.btnRunTest, Qt::Key_Space); };
    };
    const TAct closeWindow = [](TfraFCThrottleLinearity& f, TLinTestRig&) { f.window()->close(); };
    const TAct silence = [](TfraFCThrottleLinearity&, TLinTestRig& rig) { rig.Rig->Inject(TSimFault::Silence()); };
    const QString set1200 = QStringLiteral("SET 1200 1000 1000 1000 0 0 0 0");
    // At and Last together fix the moment of the act: the clock must have reached At, and the
    // latest request must be Last. WaitStart is in seconds, At in milliseconds.
    struct TCase {
        const char* What;
        int WaitStart;
        qint64 At;
        TAct Act;
        QString Last;       // the last request before the act
        QStringList Tail;   // the requests after it (the window's close included)
        int Raw;            // readings kept
        bool LinkUp;
    };
    // Expected readings follow from the 30 ms steps. An act after SET 1200 at 30 comes with one
    // reading taken, at 20, and the one at 50 still due, so a stop keeps 2 and a silent line keeps
    // 1. In the countdown no motor value has gone out yet, but the stored outputs are sent all the
    // same.
    const TCase cases[] = {
        // The reading already due is taken; the next step sees the stop.
        {"RUN pressed again", 0, 30, pressRun, set1200, {"TLM", Stored, Stored}, 2, true},
        {"any key", 0, 30, pressKey, set1200, {"TLM", Stored, Stored}, 2, true},
        {"Space on the focused RUN button", 0, 30, spaceOnRun, set1200, {"TLM", Stored, Stored}, 2, true},
        {"closing the window", 0, 30, closeWindow, set1200, {"TLM", Stored, Stored}, 2, true},
        // The reading goes unanswered: the run ends, the outputs still go out.
        {"the line going silent at a reading", 0, 30, silence, set1200, {"TLM", Stored, Stored}, 1, true},
        // A motor value goes unanswered: the stored outputs go out once, then
        // the link is dropped.
        {"the line going silent at a motor value", 0, 50, silence, "TLM",
         {"SET 1300 1000 1000 1000 0 0 0 0", Stored}, 2, false},
        {"a stop in the countdown", 1, 100, pressRun, "MOTOR", {Stored, Stored}, 0, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TLinTestRig rig;
        TfraFCThrottleLinearity f;
        TestUi().QueueAnswer(mrYes);
        ASSERT_TRUE(f.Init(rig.Link.get()));
        TParams p;
        p.WaitStart = c.WaitStart;
        SetParams(f, p);
        rig.Rig->Journal().Clear();
        // Holds the number of requests made before the act and also tells whether the act has
        // happened: -1 means not yet, so it is done once per case.
        int before = -1;
        rig.Clock->OnStep = [&](qint64 now) {
            if (now < c.At || before >= 0)
                return;
            // Taking the last entry needs a list that is not empty. The time check above comes
            // first for that reason: by 30 ms the MOTOR request of time 0 is in the journal.
            const QStringList sofar = Untimed(rig.Timeline());
            if (sofar.last() == c.Last) {
                // Counted before the act, because the act may itself lead to requests, and those
                // belong to the tail.
                before = int(sofar.size());
                c.Act(f, rig);
            }
        };
        rig.RunShown(f);
        const QStringList got = Untimed(rig.Timeline());
        // If the awaited moment never came, this is still -1 and the index below would lie outside
        // the list.
        ASSERT_GT(before, 0);
        EXPECT_EQ(got[before - 1].toStdString(), c.Last.toStdString());
        // Comparing the joined tails checks number and order of the requests at once and shows the
        // whole sequence on failure.
        EXPECT_EQ(got.mid(before).join(QStringLiteral(" | ")).toStdString(),
                  c.Tail.join(QStringLiteral(" | ")).toStdString()) << rig.Timeline().join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(f.DataRaw().size(), c.Raw);
        // The readings taken are averaged and drawn.
        EXPECT_EQ(f.TestData().size(), c.Raw >= 2 ? c.Raw : 0);
        EXPECT_EQ(rig.Link->InterfaceConnectedMSP(), c.LinkUp);
        // A stop must pass through the end of a run exactly once, and must leave no stop request
        // behind that would cut the next run short.
        EXPECT_EQ(f.RunsEnded(), 1);
        EXPECT_FALSE(f.TestRunning());
        EXPECT_FALSE(f.TestStopRequest());
        EXPECT_TRUE(f.grbTestPhase->isEnabled());
    }
}

TEST_F(ThrottleLinearityRun, FailedMotorWriteSendsTheStoredOutputsOnceThenDropsTheLink)
{
    // The fault meets the motor value 1300, the step after the reading at 50.
    const QString set1300 = QStringLiteral("SET 1300 1000 1000 1000 0 0 0 0");
    const QString notRestored = ExpandEscapes(rsMotorsNotRestored);
    struct TCase {
        const char* What;
        TSimFault Fault;
        QStringList Tail;   // the requests from the failed write on
        int Motor1;         // what the flight controller drives motor 1 at in the end
        bool Warned;
    };
    // The three faults differ in what still gets through. With one answer lost, the stored outputs
    // are confirmed and no warning is due. With the line silent they arrive, so motor 1 ends at
    // 1000, but the user is warned. With the line gone they never arrive and motor 1 stays at
    // 1300.
    const TCase cases[] = {
        // The flight controller took the value; only its answer was lost.
        {"one answer lost", TSimFault::Silence(1, 1), {set1300, Stored}, 1000, false},
        // The stored outputs go out, but nothing confirms them.
        {"the line silent", TSimFault::Silence(), {set1300, Stored}, 1000, true},
        {"the line gone", TSimFault::CloseLine(), {set1300}, 1300, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TLinTestRig rig;
        TfraFCThrottleLinearity f;
        TestUi().QueueAnswer(mrYes);
        ASSERT_TRUE(f.Init(rig.Link.get()));
        SetParams(f, TParams());
        rig.Rig->Journal().Clear();
        // Forgets the messages shown while opening, so those looked at below come from the run.
        TestUi().Clear();
        int before = -1;
        rig.Clock->OnStep = [&](qint64 now) {
            // The time is needed as well as the request: the reading at 20 is also a TLM, and a
            // fault there would meet SET 1200 instead. At 50 six requests are in, so the tail
            // starts with SET 1300.
            if (now >= 50 && before < 0 && Untimed(rig.Timeline()).last() == QStringLiteral("TLM")) {
                before = int(rig.Timeline().size());
                rig.Rig->Inject(c.Fault);
            }
        };
        rig.RunShown(f);
        const QStringList got = Untimed(rig.Timeline());
        ASSERT_GT(before, 0);
        EXPECT_EQ(got.mid(before).join(QStringLiteral(" | ")).toStdString(),
                  c.Tail.join(QStringLiteral(" | ")).toStdString());
        EXPECT_EQ(rig.FrontEnd->Motors()[0], c.Motor1);
        EXPECT_EQ(TestUi().MessageTexts().contains(notRestored), c.Warned)
            << TestUi().MessageTexts().join(QStringLiteral(" | ")).toStdString();
        // The link is dropped in all three cases, even where the stored outputs were confirmed.
        // That is why closing the window adds no second set of stored outputs to the tail.
        EXPECT_FALSE(rig.Link->InterfaceConnectedMSP());
        EXPECT_EQ(f.RunsEnded(), 1);
        EXPECT_EQ(f.DataRaw().size(), 2);
    }
}

TEST_F(ThrottleLinearityRun, InitGateRefusesAndAsksAsItShould)
{
    struct TCase {
        const char* What;
        bool Connect;
        bool RunMotor;
        bool Feature3D;
        bool Armed;
        int Answer;       // to the serious warning
        bool Asked;       // the warning was shown
        bool Opens;
    };
    // The refusing cases queue a Yes too, so their refusal cannot come from the answer. They also
    // expect no warning, which means the link, motor, arming and 3D checks come before the
    // question.
    const TCase cases[] = {
        {"all well", true, false, false, false, mrYes, true, true},
        {"link down", false, false, false, false, mrYes, false, false},
        {"a motor running", true, true, false, false, mrYes, false, false},
        {"armed", true, false, false, true, mrYes, false, false},
        {"3D mode", true, false, true, false, mrYes, false, false},
        {"warning answered No", true, false, false, false, mrNo, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TestUi().Clear();
        TFlightCtrlConfig config = LinTestFcConfig();
        config.Feature3D = c.Feature3D;
        config.Armed = c.Armed;
        TLinTestRig rig(config, c.Connect);
        if (c.RunMotor) {
            // Takes over the present outputs first and then changes one, so the frame sent differs
            // from the flight controller's state in a single motor.
            rig.Link->SetMotors(rig.Link->GetMotors());
            rig.Link->SetMotor(2, 1300);
            ASSERT_TRUE(rig.Link->cmd_MSP_SET_MOTOR());
        }
        // Has to follow the motor command above, or that frame would be counted as one sent by
        // Init().
        rig.Rig->Journal().Clear();
        TfraFCThrottleLinearity f;
        TestUi().QueueAnswer(c.Answer);
        EXPECT_EQ(f.Init(rig.Link.get()), c.Opens);
        bool asked = false;
        for (const QString& text : TestUi().MessageTexts())
            asked = asked || text.startsWith(QStringLiteral("! S E R I O U S   W A R N I N G !"));
        EXPECT_EQ(asked, c.Asked);
        // Opening the dialog sends no motor value, whether it is let through or refused.
        EXPECT_TRUE(rig.SetMotorFrames().isEmpty());
    }
    TfraFCThrottleLinearity f;
    EXPECT_FALSE(f.Init(nullptr));
}

TEST_F(ThrottleLinearityRun, ShowRefusesWithoutTheGateAndRunNeedsAMotor)
{
    {
        TLinTestRig rig;
        TestUi().QueueAnswer(mrNo);
        EXPECT_EQ(ShowThrottleLinearityTest(rig.Link.get()), 0);
    }
    // No active motor: no box to tick, so RUN stays disabled.
    TFlightCtrlConfig config = LinTestFcConfig();
    // Init() still succeeds without motors; the lack of one shows in the first ticked motor being
    // 0 and in the disabled buttons.
    config.MotorCount = 0;
    TLinTestRig rig(config);
    TfraFCThrottleLinearity f;
    TestUi().QueueAnswer(mrYes);
    ASSERT_TRUE(f.Init(rig.Link.get()));
    EXPECT_EQ(f.FirstTickedMotor(), 0);
    EXPECT_FALSE(f.btnRunTest->isEnabled());
    for (int n = 1; n <= 8; ++n)
        EXPECT_FALSE(f.MotorBox(n)->isEnabled()) << n;
}

TEST_F(ThrottleLinearityRun, NamedSetsKeepWholeNumbersAndTheMotor)
{
    TLinTestRig rig;
    TfraFCThrottleLinearity f;
    TestUi().QueueAnswer(mrYes);
    ASSERT_TRUE(f.Init(rig.Link.get()));
    f.sedWaitStart->setValue(7);
    // The values all differ from one another and from the defaults, so two keys swapped in writing
    // or reading would be noticed.
    TParams p{7, 1230, 4500, 12, 345, 1890, 17};
    SetParams(f, p);
    f.sedDecreaseStepTHR->setValue(3);
    f.MotorBox(3)->click();
    f.cbxSettings->setEditText(QStringLiteral("Bench A"));
    f.btnStoreSettings->click();

    const QString path = SettingsDir + QStringLiteral("ThrottleLinearityTest.ini");
    EXPECT_EQ(f.IniFilePath(), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    // The boxes hold floating-point values, but the file must show plain whole numbers, "7" and
    // not "7.0". The order of the keys is checked as well, as the section is compared as one piece
    // of text.
    EXPECT_TRUE(text.contains(QStringLiteral("[Bench A]\nWaitBeforeStart=7\nRampToTHR=1230\nWaitAtRamp=4500\n"
                                             "StepWidthTHR=12\nStepSettleTime=345\nMaxTHR=1890\nAverageCount=17\n"
                                             "DecreaseStepTHR=3\nMotor=3")))
        << text.toStdString();

    // Moves the parameters and the motor away from the stored set, so the values checked after the
    // restore can only have come from the file. The name box still says Bench A, which keeps the
    // restore button enabled.
    SetParams(f, TParams{});
    f.sedDecreaseStepTHR->setValue(9);
    f.MotorBox(1)->click();
    ASSERT_TRUE(f.btnRestoreSettings->isEnabled());
    f.btnRestoreSettings->click();
    EXPECT_EQ(f.sedWaitStart->value(), 7);
    EXPECT_EQ(f.sedRampToTHR->value(), 1230);
    EXPECT_EQ(f.sedWaitAtRamp->value(), 4500);
    EXPECT_EQ(f.sedStepWidthTHR->value(), 12);
    EXPECT_EQ(f.sedStepSettleTime->value(), 345);
    EXPECT_EQ(f.sedMaxTHR->value(), 1890);
    EXPECT_EQ(f.sedAverageCnt->value(), 17);
    EXPECT_EQ(f.sedDecreaseStepTHR->value(), 3);
    // Ticking motor 3 must also clear the others, so all eight boxes are looked at.
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(f.MotorBox(n)->isChecked(), n == 3) << n;
    EXPECT_EQ(f.TestMotor(), 3);
}

TEST_F(ThrottleLinearityRun, SetFileNumbersAreClampedToTheBoxOrIgnoredWhenNotFinite)
{
    // Written before the dialog exists, so that the dialog finds the sets and lists them. For
    // example, "1500.5" must restore as 1500, "3e9" as the maximum of the box, and "nan" must
    // leave the 1400 shown before.
    WriteSpinTextSets(SettingsDir + QStringLiteral("ThrottleLinearityTest.ini"), QStringLiteral("RampToTHR"));
    TLinTestRig rig;
    TfraFCThrottleLinearity f;
    TestUi().QueueAnswer(mrYes);
    ASSERT_TRUE(f.Init(rig.Link.get()));
    ExpectSpinTextsRestored(f, f.sedRampToTHR);
}

TEST_F(ThrottleLinearityRun, AveragedStepsAreDrawnAndExported)
{
    TLinTestRig rig;
    TfraFCThrottleLinearity f;
    TestUi().QueueAnswer(mrYes);
    ASSERT_TRUE(f.Init(rig.Link.get()));
    EXPECT_FALSE(f.btnExportData->isEnabled());
    TParams p;
    // Five steps with three readings each give 15 raw readings and 5 averaged entries.
    p.Avg = 3;
    SetParams(f, p);
    f.MotorBox(2)->click();
    // The log is emptied and switched on just for the run, to look for its heading line.
    // Afterwards it must not be left suspended, and it is switched off again because its state
    // does not belong to the rig.
    LogClear();
    EnableLog();
    rig.RunShown(f);
    bool runLine = false;
    for (const auto& e : LogTopEntries())
        runLine = runLine || e->Text() == QStringLiteral("Run Test #2:");
    EXPECT_TRUE(runLine);
    EXPECT_FALSE(LogSuspended());
    DisableLog();

    // Three readings of motor 2 at each of 1100 .. 1500, as the emulator's
    // noisy RPM model gives them, each step their mean.
    const TFlightCtrlSim model(LinTestFcConfig(), 0);
    ASSERT_EQ(f.DataRaw().size(), 15);
    ASSERT_EQ(f.TestData().size(), 5);
    for (int step = 0; step < 5; ++step) {
        const uint16_t thr = uint16_t(1100 + 100 * step);
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
            // The noise depends on the number of the reading, counted through the whole run: the
            // second reading of the third step is 2 * 3 + 1 = 7. A telemetry request too many or
            // too few would shift the later values. Motor #2 has index 1 here.
            const uint32_t rpm = model.NoisyMotorRpm(thr, uint64_t(step * 3 + i), 1);
            EXPECT_EQ(f.DataRaw()[step * 3 + i], (TfraFCThrottleLinearity::TTestDataRec{thr, rpm}));
            sum += rpm;
        }
        EXPECT_EQ(f.TestData()[step], (TfraFCThrottleLinearity::TTestDataRec{thr, uint32_t(std::nearbyint(sum / 3))}));
    }
    QChart* chart = f.Chart();
    EXPECT_EQ(chart->title(), QStringLiteral("Throttle Linearity Chart"));
    ASSERT_EQ(chart->series().size(), 2);
    auto* reference = qobject_cast<QLineSeries*>(chart->series()[0]);
    auto* rpm = qobject_cast<QLineSeries*>(chart->series()[1]);
    ASSERT_TRUE(reference && rpm);
    EXPECT_EQ(reference->name(), QStringLiteral("Throttle"));
    EXPECT_EQ(reference->color().rgba(), 0xFF0000FFu);
    EXPECT_EQ(rpm->name(), QStringLiteral("rpm"));
    EXPECT_EQ(rpm->color().rgba(), 0xFFFF0000u);
    // The reference is a straight line from the first averaged RPM to the last, not from the
    // smallest to the largest. Over five points it rises by a quarter of the difference each time,
    // so point 2 lies halfway.
    const double lo = f.TestData().first().RPM, hi = f.TestData().last().RPM;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rpm->at(i), QPointF(1100 + 100 * i, f.TestData()[i].RPM));
        EXPECT_EQ(reference->at(i), QPointF(1100 + 100 * i, lo + i * (hi - lo) / 4));
    }
    EXPECT_EQ(f.ChartFootText(), QStringLiteral("Motor #2 / 1100 - 1500 thr / step: 100 @20 ms / avg: 3 "));

    // The export proposes the dated name in the documents folder.
    const QString path = Folders.DocumentsDir() + QStringLiteral("/lin.csv");
    // Answers the save dialog that the click below opens; the call recorded for it shows what name
    // and folder were proposed.
    TestUi().QueueFile(path);
    f.btnExportData->click();
    const TUiCall& call = TestUi().Calls().last();
    ASSERT_EQ(call.kind, TUiCall::SaveFile);
    const QDate d = QDate::currentDate();
    EXPECT_EQ(call.File.FileName, QStringLiteral("Torvan ThrottleLinearityTest_%1.csv")
                                      .arg(d.toString(QStringLiteral("yyMMdd"))));
    EXPECT_EQ(call.File.InitialDir, UserDataDir);
    EXPECT_TRUE(call.File.OverwritePrompt);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList want = TfraFCThrottleLinearity::CsvLines(f.TestData());
    EXPECT_EQ(QString::fromLatin1(file.readAll()), want.join(QLatin1Char('\n')) + QLatin1Char('\n'));

    // A file that cannot be written says so.
    TestUi().Clear();
    // The folder "missing" is not there, so the file cannot be created. The messages are cleared
    // beforehand, which makes the one counted below the error for this export.
    const QString bad = Folders.DocumentsDir() + QStringLiteral("/missing/lin.csv");
    TestUi().QueueFile(bad);
    f.btnExportData->click();
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_TRUE(TestUi().MessageTexts()[0].startsWith(QStringLiteral("Test data not saved to \"%1\"").arg(bad)));
    EXPECT_FALSE(QFile::exists(bad));
}

TEST_F(ThrottleLinearityRun, EachDrawingFreesTheAxesOfTheOneBefore)
{
    TLinTestRig rig;
    TfraFCThrottleLinearity f;
    TestUi().QueueAnswer(mrYes);
    ASSERT_TRUE(f.Init(rig.Link.get()));
    SetParams(f, TParams());
    rig.RunShown(f);
    ASSERT_EQ(f.TestData().size(), 5);
    // A QPointer turns null when its object is deleted, so these show after the second run whether
    // the first drawing's axes were freed or merely taken off the chart.
    QList<QPointer<QAbstractAxis>> axes;
    for (QAbstractAxis* axis : f.Chart()->axes())
        axes << axis;
    ASSERT_EQ(axes.size(), 2);
    // The next run empties the chart as it starts and draws it as it ends.
    f.btnRunTest->click();
    // The second run is started by a click without RunShown(), so the test has to wait for its
    // end. The count must reach 2 because the first run already made it 1.
    ASSERT_TRUE(WaitFor([&] { return f.RunsEnded() == 2; }, 60000));
    // Two and not four: the new drawing has replaced the axes instead of adding to them.
    EXPECT_EQ(f.Chart()->axes().size(), 2);
    for (const QPointer<QAbstractAxis>& axis : axes)
        EXPECT_TRUE(axis.isNull());
}

TEST_F(ThrottleLinearityRun, FewReadingsGiveAnEmptyOrTitleOnlyChart)
{
    struct TCase {
        const char* What;
        int Avg;
        int Entries;
        QString Title;
    };
    const TCase cases[] = {
        // One step (start at the maximum) with a single reading: nothing to average.
        {"a single reading", 1, 0, QString()},
        // One averaged step: no spread of RPM, no series.
        {"one step", 2, 1, QStringLiteral("Throttle Linearity Chart")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TLinTestRig rig;
        TfraFCThrottleLinearity f;
        TestUi().QueueAnswer(mrYes);
        ASSERT_TRUE(f.Init(rig.Link.get()));
        TParams p;
        // 1600 lies above the default maximum of 1500, so there is no room for a second step and
        // the run has a single throttle.
        p.RampTo = 1600;
        p.Avg = c.Avg;
        SetParams(f, p);
        rig.RunShown(f);
        EXPECT_EQ(f.TestData().size(), c.Entries);
        EXPECT_EQ(f.Chart()->title(), c.Title);
        EXPECT_TRUE(f.Chart()->series().isEmpty());
        EXPECT_TRUE(f.ChartFootText().isEmpty());
        // Export asks for averaged data, not for a drawn curve: the one-step case has no series
        // and no foot text but can still be exported.
        EXPECT_EQ(f.btnExportData->isEnabled(), c.Entries > 0);
    }
}

} // namespace
