// The RPM noise test dialog against the flight-controller emulator over a
// real tty, with the manual clock: what a run sends and when, the ways it
// stops, the samples, chart and CSV, the named parameter sets and the
// opening gate.

#include "FrameFCMotorTest.h"
#include "FrameFcRpmNoiseTest.h"
#include "FlightCtrlSim.h"
#include "FormModalDlg.h"
#include "IniFile.h"
#include "MotorTestDialogRig.h"
#include "MsgLog.h"
#include "core/DialogTestDriver.h"
#include "MspCommands.h"
#include "PeopleScreenshot.h"
#include "ScriptedUi.h"
#include "SimFault.h"
#include "SpinTextSets.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "TestEnv.h"
#include "TorvanSConst.h"

#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>
#include <set>

namespace {

using TRec = TfraFcRpmNoise::TTestDataRec;

// The outputs before a run and after its clean-up: four motors at 1000, the four unused places at
// 0.
const QList<int> Stored = {1000, 1000, 1000, 1000, 0, 0, 0, 0};

// The full list a motor write carries when only motor 1 is driven. Outputs(1000) is the same list
// as Stored.
QList<int> Outputs(int motor1)
{
    QList<int> m = Stored;
    m[0] = motor1;
    return m;
}

// The motor writes in the order they were sent, without their times, for tests that check the
// sequence only.
QList<QList<int>> SetMotorValues(const TMotorTestRig& rig)
{
    QList<QList<int>> out;
    for (const TTimedRequest& t : rig.Timeline(Msp::MSP_SET_MOTOR))
        out << t.Motors();
    return out;
}

// What the emulated motors hold now. This shows which writes arrived, where the journal shows what
// was sent.
QList<int> FrontEndMotors(const TMotorTestRig& rig)
{
    QList<int> out;
    for (uint16_t v : rig.FrontEnd->Motors())
        out << v;
    return out;
}

// Only ramp 1, held for holdMs; no start wait.
void ShortRun(TfraFcRpmNoise& frame, int holdMs)
{
    // Both waits go to 0 so sampling starts with the ramp. At 10 ms per sample the hold then sets
    // the count: 30 ms gives 3 samples.
    frame.sedWaitStart->setValue(0);
    frame.sedWaitAtFirstRamp->setValue(0);
    for (int n = 2; n <= 5; ++n)
        frame.FRampActivateControls[size_t(n)]->setChecked(false);
    frame.FRampHoldTimeControls[1]->setValue(holdMs);
    // setChecked() does not emit clicked(), so the click handler is called by hand to bring the
    // dialog in line with the boxes.
    frame.cbxActivateRampClick();
}

class RpmNoise : public ::testing::Test {
protected:
    // The dialog opened on the emulator (the warning answered Yes).
    void Open(TfraFcRpmNoise& frame)
    {
        ASSERT_TRUE(Rig.Connect());
        // Init() asks the warning question, so the answer has to be queued before the call.
        TestUi().QueueAnswer(mrYes);
        ASSERT_TRUE(frame.Init(Rig.Link.get()));
        // Drops the requests made while connecting and opening, so a test's timeline starts with
        // its own run.
        Rig.ClearJournal();
        TestUi().Clear();
    }
    void Run(TfraFcRpmNoise& frame)
    {
        frame.btnRunTest->click();
        ASSERT_TRUE(Rig.WaitRunEnded(frame));
    }

    // Declared before the rig, so the test folders are made first and removed last.
    TTestFolders Folders;
    TMotorTestRig Rig;
};

// Follows one run with the default settings from the first request to the idle dialog. The manual
// clock makes the send times exact, so they are compared for equality and not within a tolerance.
TEST_F(RpmNoise, DefaultRunSendsCountdownRampsSamplesRampDownAndStoredOutputsLast)
{
    TfraFcRpmNoise frame;
    Open(frame);
    // An ASSERT inside Open() leaves only Open(), so the test has to look for the failure itself
    // and stop here.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(frame.StoredMotors(), MotorsOf({1000, 1000, 1000, 1000}));
    EXPECT_EQ(frame.FirstTickedMotor(), 1);
    EXPECT_FALSE(frame.MotorBox(5)->isEnabled());
    EXPECT_EQ(frame.lblStartDelayLeft->text(), QStringLiteral("Start in 2 seconds"));

    const qint64 t0 = 50000;
    Rig.Clock.SetNow(t0);
    Rig.Clock.SetExchangeMs(10);
    // What the dialog shows while the run goes on.
    std::set<QString> labels;
    bool groupsEnabled = false, hints = false, logWritten = false;
    // The condition only records what it sees and returns false, so the empty action is never due
    // and the run goes on undisturbed.
    Rig.AtStep(
        [&] {
            labels.insert(frame.lblStartDelayLeft->text());
            // The flags only ever go from false to true, so one step with a group enabled is
            // enough to fail the check after the run.
            groupsEnabled = groupsEnabled || frame.grbMotors->isEnabled() || frame.grbTestPhase->isEnabled();
            hints = hints || ApplicationHints();
            // The instant t0 is left out, which leaves room for the run's own log line. At any
            // later step the log must be suspended.
            logWritten = logWritten || (Rig.Clock.Now() > t0 && !LogSuspended());
            return false;
        },
        {});
    // The log is emptied and switched on just for this run, so the line searched for below can
    // only come from it.
    LogClear();
    EnableLog();
    Run(frame);
    // The run's log line; at the lowest level the log rests during the run.
    bool runLine = false;
    for (const auto& e : LogTopEntries())
        runLine = runLine || e->Text() == QStringLiteral("Run Test #1:");
    EXPECT_TRUE(runLine);
    EXPECT_FALSE(logWritten);
    EXPECT_FALSE(LogSuspended());
    DisableLog();

    const QList<TTimedRequest> all = Rig.Timeline();
    ASSERT_FALSE(all.isEmpty());
    // The outputs are read first, the stored outputs go out last.
    EXPECT_EQ(all.first().Frame.Cmd, Msp::MSP_MOTOR);
    // The outputs are read at the very start, before the countdown, because they are what the run
    // must put back at its end.
    EXPECT_EQ(all.first().Time, t0);
    EXPECT_EQ(all.last().Frame.Cmd, Msp::MSP_SET_MOTOR);
    EXPECT_EQ(all.last().Motors(), Stored);
    EXPECT_EQ(FrontEndMotors(Rig), Stored);

    // Ramps: 1200 after the two-second countdown, then every 200 up to 2000,
    // each after its hold of 2000 ms (the first after 500 ms settling).
    QList<TTimedRequest> sets = Rig.Timeline(Msp::MSP_SET_MOTOR);
    const qint64 firstRamp = t0 + 2000;
    ASSERT_GE(sets.size(), 5);
    // With t0 = 50000 the first ramp goes out at 52000. Ramp 2 (n = 1) follows at 52000 + 500 +
    // 2000 = 54500 with 1400, and ramp 5 at 60500 with 2000.
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(sets[n].Motors(), Outputs(1200 + 200 * n)) << n;
        EXPECT_EQ(sets[n].Time, n == 0 ? firstRamp : firstRamp + 500 + 2000 * n) << n;
    }
    // Ramp-down: from 2000 in steps of 5, one per millisecond, down to the
    // last value above idle.
    QList<QList<int>> expected;
    // From 2000 down to 1005 this makes 200 writes. The first repeats the value of ramp 5, and the
    // stored outputs added below bring the list to 201.
    for (int thr = 2000; thr > 1000; thr -= 5)
        expected << Outputs(thr);
    expected << Stored;
    ASSERT_EQ(sets.size(), 5 + expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sets[5 + i].Motors(), expected[i]) << i;
        // The ramp-down starts at 52000 + 500 + 10000 = 62500 and its write i is due i ms later.
        // The closing write of the stored outputs has its values checked but not its time.
        if (i + 1 < expected.size()) {
            EXPECT_EQ(sets[5 + i].Time, firstRamp + 500 + 2000 * 5 + i) << i;
        }
    }

    // Samples: back to back from the end of settling, 200 per ramp at 10 ms
    // per exchange, none while ramping down.
    const QList<TTimedRequest> tlm = Rig.Timeline(Msp::MSP_MOTOR_TELEMETRY);
    // Five ramps of 200 samples each.
    ASSERT_EQ(tlm.size(), 1000);
    EXPECT_EQ(tlm.first().Time, firstRamp + 500);
    EXPECT_LT(tlm.last().Time, sets[5].Time);
    const auto& data = frame.TestData();
    ASSERT_EQ(data.size(), 1000);
    // A second simulator with the rig's configuration. Its noise can be worked out again from the
    // throttle and the sample number, so every recorded RPM has an exact expected value.
    const TFlightCtrlSim model(TMotorTestRig::DefaultConfig(), 4);
    for (int k = 0; k < data.size(); ++k) {
        // Integer division picks the ramp: samples 0 to 199 belong to 1200, and sample 999 gives
        // 1200 + 200 * 4 = 2000.
        const int thr = 1200 + 200 * (k / 200);
        EXPECT_EQ(data[k].THR, thr) << k;
        // The time stamp is that of the finished sample and runs on across the ramps: 10 for the
        // first, 10000 for the last.
        EXPECT_EQ(data[k].TS, 10 * (k + 1)) << k;
        EXPECT_EQ(data[k].RPM, model.NoisyMotorRpm(quint16(thr), quint64(k), 0)) << k;
    }
    // The noise averages out to the curve: within a few RPM per ramp.
    for (int n = 0; n < 5; ++n) {
        double sum = 0;
        for (int k = 200 * n; k < 200 * (n + 1); ++k)
            sum += data[k].RPM;
        EXPECT_NEAR(sum / 200, double(model.MotorRpm(quint16(1200 + 200 * n))), 10.0) << n;
    }

    // Countdown, then "running..." while the run lasts; groups off, hints off.
    EXPECT_TRUE(labels.count(QStringLiteral("Start in 2.0 seconds")));
    // The first and the last tenth of the countdown were both seen, so the label really counted
    // down.
    EXPECT_TRUE(labels.count(QStringLiteral("Start in 0.1 seconds")));
    EXPECT_TRUE(labels.count(QStringLiteral("running...")));
    EXPECT_FALSE(groupsEnabled);
    EXPECT_FALSE(hints);
    // And back to idle.
    EXPECT_EQ(frame.btnRunTest->text(), QStringLiteral("RUN"));
    EXPECT_EQ(frame.lblStartDelayLeft->text(), QStringLiteral("Start in 2 seconds"));
    EXPECT_TRUE(frame.grbMotors->isEnabled());
    EXPECT_TRUE(ApplicationHints());
    EXPECT_TRUE(frame.btnExportData->isEnabled());
    EXPECT_FALSE(frame.TestRunning());
    // A stop request left standing here would end the next run as soon as it began.
    EXPECT_FALSE(frame.TestStopRequest());

    // The chart: the red "rpm" line over time and the foot text.
    QChart* chart = frame.Chart();
    EXPECT_EQ(chart->title(), QStringLiteral("RPM Chart"));
    ASSERT_EQ(chart->series().size(), 1);
    auto* line = qobject_cast<QLineSeries*>(chart->series().first());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->name(), QStringLiteral("rpm"));
    EXPECT_EQ(line->color().rgba(), 0xFFFF0000u);
    ASSERT_EQ(line->count(), 1000);
    // Points are plotted at their time stamp, so the last of the 1000 samples sits at x = 10000.
    EXPECT_EQ(line->at(999), QPointF(10000, data[999].RPM));
    EXPECT_EQ(frame.ChartFootText(), QStringLiteral("Motor #1 / 1200 - 2000 thr"));
}

// Goes through ShowRpmNoiseTest(), which builds the dialog itself, so the frame is reached from
// the modal handler. Closing in the middle of a run must not take the window away before the
// motors are back at their stored outputs.
TEST_F(RpmNoise, ShownModallyAClosedWindowWaitsForTheCleanUp)
{
    ASSERT_TRUE(Rig.Connect());
    Rig.ClearJournal();
    TestUi().QueueAnswer(mrYes);
    QString caption;
    bool resizable = false, openAfterClose = false;
    OnNextModal(
        [&](QWidget* modal) {
            auto* dlg = qobject_cast<TfrmModalDlg*>(modal);
            ASSERT_NE(dlg, nullptr);
            auto* frame = qobject_cast<TfraFcRpmNoise*>(dlg->Frame());
            ASSERT_NE(frame, nullptr);
            caption = dlg->windowTitle();
            resizable = dlg->windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
            frame->sedWaitStart->setValue(0);
            // Twenty samples are reached well within ramp 1, whose hold allows 200, so 1200 is the
            // only ramp value expected in the journal.
            Rig.AtStep([frame] { return frame->TestData().size() >= 20; },
                       [&, dlg] {
                           dlg->close();
                           // Read straight after close(): the window must still be there, since
                           // the run has not cleaned up yet.
                           openAfterClose = dlg->isVisible();
                       });
            // The run starts inside the modal handler, so the close at sample 20 happens while the
            // dialog is still being shown modally.
            frame->btnRunTest->click();
        },
        30000);
    // A dialog that was opened and then closed gives mrCancel. A refused opening gives 0, as the
    // test of the opening gate expects.
    EXPECT_EQ(ShowRpmNoiseTest(Rig.Link.get()), mrCancel);
    EXPECT_EQ(caption, QStringLiteral("RPM Noise Test"));
    EXPECT_TRUE(resizable);
    EXPECT_TRUE(openAfterClose);
    // Ramp 1, the clean-up's stored outputs, and the close handler's.
    EXPECT_EQ(SetMotorValues(Rig), (QList<QList<int>>{Outputs(1200), Stored, Stored}));
    EXPECT_EQ(FrontEndMotors(Rig), Stored);
}

// A stop asked for in the middle of a run ends it with the stored outputs;
// so does the line going silent.
TEST_F(RpmNoise, EveryStopEndsWithTheStoredOutputs)
{
    // The ways a run can end early. All but the last strike during ramp 1, the last one before any
    // ramp was sent.
    enum TStop { RunAgain, AnyKey, SpaceOnRun, CloseWindow, LineSilent, RunInCountdown };
    struct TCase {
        TStop Stop;
        const char* Name;
    };
    const TCase cases[] = {
        {RunAgain, "RUN pressed again"}, {AnyKey, "a key"},
        {SpaceOnRun, "space on RUN, released after the run"}, {CloseWindow, "the window closed"},
        {LineSilent, "the line silent"}, {RunInCountdown, "RUN in the countdown"},
    };
    // Each case builds its own rig and frame, so a silenced line or a closed window cannot spill
    // over into the next case.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMotorTestRig rig;
        ASSERT_TRUE(rig.Connect());
        auto* frame = new TfraFcRpmNoise;
        TestUi().Clear();
        TestUi().QueueAnswer(mrYes);
        ASSERT_TRUE(frame->Init(rig.Link.get()));
        TfrmModalDlg* host = rig.Host(*frame);
        rig.ClearJournal();
        // The countdown case is timed from here, so it is read before RUN is pressed.
        const qint64 t0 = rig.Clock.Now();

        bool visibleAfterClose = false;
        // 500 ms lies inside the default countdown of two seconds, so no ramp has been sent when
        // the second click comes.
        if (c.Stop == RunInCountdown)
            rig.AtStep([&] { return rig.Clock.Now() >= t0 + 500; }, [&] { frame->btnRunTest->click(); });
        else
            rig.AtStep([&] { return frame->TestData().size() >= 50; },
                       [&] {
                           switch (c.Stop) {
                           case RunAgain:
                               frame->btnRunTest->click();
                               break;
                           case AnyKey: {
                               // The key goes to the widget with the focus, as a real one would,
                               // and to the window itself when nothing has the focus.
                               QWidget* target = host->focusWidget() ? host->focusWidget() : host;
                               QTest::keyClick(target, Qt::Key_Escape);
                               break;
                           }
                           case SpaceOnRun:
                               frame->btnRunTest->setFocus();
                               // Only the press is sent here. A button clicks when the space bar
                               // is released, and that release comes after the run has ended.
                               QTest::keyPress(frame->btnRunTest, Qt::Key_Space);
                               break;
                           case CloseWindow:
                               host->close();
                               // Noted inside the step, because by the time the wait returns the
                               // window may already have closed.
                               visibleAfterClose = host->isVisible();
                               break;
                           case LineSilent:
                               // Nobody presses anything in this case. The run has to end by
                               // itself when its requests get no answer.
                               rig.Rig->Inject(TSimFault::Silence());
                               break;
                           default:
                               break;
                           }
                       });
        frame->btnRunTest->click();
        ASSERT_TRUE(rig.WaitRunEnded(*frame));
        if (c.Stop == SpaceOnRun) {
            // Let go of the key only now: it must not start the next run.
            QTest::keyRelease(frame->btnRunTest, Qt::Key_Space);
            EXPECT_FALSE(frame->RunActive());
        }
        // Lets work that was queued at the end of the run happen before the journal is read.
        QCoreApplication::processEvents();

        const QList<TTimedRequest> sets = rig.Timeline(Msp::MSP_SET_MOTOR);
        ASSERT_FALSE(sets.isEmpty());
        const QList<TTimedRequest> all = rig.Timeline();
        EXPECT_EQ(all.last().Frame.Cmd, Msp::MSP_SET_MOTOR);
        EXPECT_EQ(all.last().Motors(), Stored);
        EXPECT_EQ(FrontEndMotors(rig), Stored);
        // A stop in the countdown still writes the stored outputs once, although no motor had been
        // moved.
        if (c.Stop == RunInCountdown) {
            // Nothing but the stored outputs was sent.
            EXPECT_EQ(sets.size(), 1);
            EXPECT_TRUE(frame->TestData().isEmpty());
        } else {
            // Ramp 1, then straight to the stored outputs; the samples stay.
            EXPECT_EQ(sets.first().Motors(), Outputs(1200));
            EXPECT_EQ(sets[1].Motors(), Stored);
            // The stop is asked for at 50 samples, and the exchange under way may still add one,
            // so 50 and 51 are both right.
            EXPECT_GE(frame->TestData().size(), 50);
            EXPECT_LE(frame->TestData().size(), 51);
            EXPECT_TRUE(frame->btnExportData->isEnabled());
        }
        EXPECT_FALSE(frame->TestStopRequest());
        EXPECT_EQ(frame->btnRunTest->text(), QStringLiteral("RUN"));
        // Stored outputs the flight controller did not confirm are reported.
        EXPECT_EQ(TestUi().MessageTexts().count(ExpandEscapes(rsMotorsNotRestored)), c.Stop == LineSilent ? 1 : 0);
        if (c.Stop == CloseWindow) {
            // The window stayed open until the clean-up had run, then closed
            // (its close handler sending the stored outputs once more).
            EXPECT_TRUE(visibleAfterClose);
            // The wait is needed because the window closes only after the run has ended.
            EXPECT_TRUE(WaitFor([&] { return !host->isVisible(); }, 5000));
            EXPECT_EQ(rig.Timeline(Msp::MSP_SET_MOTOR).last().Motors(), Stored);
        } else {
            EXPECT_TRUE(host->isVisible());
        }
        // A second run starts normally (no stop left pending).
        if (c.Stop == RunAgain) {
            // Takes the step hook away. Otherwise its condition would come true again at 50
            // samples and press RUN during this run too.
            rig.AtStep({}, {});
            frame->FRampHoldTimeControls[1]->setValue(100);
            for (int n = 2; n <= 5; ++n)
                frame->FRampActivateControls[size_t(n)]->setChecked(false);
            frame->btnRunTest->click();
            ASSERT_TRUE(rig.WaitRunEnded(*frame));
            // 100 ms at 10 ms per sample gives 10. The samples of the stopped run would push the
            // count past 50 if a new run did not start from an empty list.
            EXPECT_EQ(frame->TestData().size(), 10);
        }
        // The frame has to go while the rig is still alive, because the rig frees the window that
        // hosts it.
        delete frame;
    }
}

// A failed write ends the run at once: one attempt to send the stored outputs, then the link is
// dropped. The cases differ in how much still reaches the flight controller and whether anything
// confirms it.
TEST_F(RpmNoise, FailedMotorWriteSendsTheStoredOutputsOnceDisconnectsAndKeepsTheSamples)
{
    // The fault comes right after the fifth sample: the next request is
    // ramp 2's motor write.
    const QString notRestored = ExpandEscapes(rsMotorsNotRestored);
    struct TCase {
        const char* What;
        TSimFault Fault;
        QList<QList<int>> Tail;   // the motor writes from the failed one on
        // True when nothing confirmed the stored outputs, so the user must be told that the motors
        // may still be turning.
        bool Warned;
    };
    const TCase cases[] = {
        // The flight controller took the value; only its answer was lost.
        {"one answer lost", TSimFault::Silence(1, 1), {Outputs(1400), Stored}, false},
        // The stored outputs go out, but nothing confirms them.
        {"the line silent", TSimFault::Silence(), {Outputs(1400), Stored}, true},
        {"the line gone", TSimFault::CloseLine(), {Outputs(1400)}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TMotorTestRig rig;
        ASSERT_TRUE(rig.Connect());
        TfraFcRpmNoise frame;
        TestUi().QueueAnswer(mrYes);
        ASSERT_TRUE(frame.Init(rig.Link.get()));
        frame.sedWaitStart->setValue(0);
        // A hold of 50 ms is exactly five samples, so ramp 2's write of 1400 is the first request
        // to meet the fault.
        frame.FRampHoldTimeControls[1]->setValue(50);
        rig.ClearJournal();
        TestUi().Clear();
        rig.AtStep([&] { return frame.TestData().size() >= 5; }, [&] { rig.Rig->Inject(c.Fault); });
        frame.btnRunTest->click();
        ASSERT_TRUE(rig.WaitRunEnded(frame));
        const QList<QList<int>> sets = SetMotorValues(rig);
        ASSERT_GE(sets.size(), c.Tail.size());
        // Only the end of the journal is compared here, and the write just before it is checked on
        // its own. With three writes and a tail of two, that is write 0, the 1200 of ramp 1.
        EXPECT_EQ(sets.mid(sets.size() - c.Tail.size()), c.Tail);
        EXPECT_EQ(sets[sets.size() - c.Tail.size() - 1], Outputs(1200)) << "ramp 1 came before";
        // With the line gone the stored outputs never arrive, so the emulated motors stay at 1400.
        // In the other two cases they are back at 1000.
        EXPECT_EQ(FrontEndMotors(rig), c.Tail.last());
        EXPECT_EQ(TestUi().MessageTexts().contains(notRestored), c.Warned)
            << TestUi().MessageTexts().join(QStringLiteral(" | ")).toStdString();
        // A failed run keeps its five samples and still draws them.
        EXPECT_EQ(frame.TestData().size(), 5);
        // The link is dropped even when only a single answer was lost and the stored outputs were
        // confirmed.
        EXPECT_FALSE(rig.Link->InterfaceConnectedMSP());
        EXPECT_EQ(frame.Chart()->title(), QStringLiteral("RPM Chart"));
        EXPECT_FALSE(frame.RunActive());
    }
}

// Runs at the limits of what the settings allow. They show that the chart title and the export
// depend on there being samples, while the line, its axes and the foot text also need RPM values
// that differ.
TEST_F(RpmNoise, EdgeRunsHoldZeroAllRampsOffAndFlatRpm)
{
    // One edge case: the settings that make it, then the number of samples and chart lines it must
    // leave.
    struct TCase {
        const char* Name;
        bool AllRampsOff;
        int Hold;
        bool Noise;
        int Samples;
        int Series;
    };
    const TCase cases[] = {
        {"hold 0: no samples", false, 0, true, 0, 0},
        {"no ramp: only the ramp-down from the current output", true, 2000, true, 0, 0},
        {"flat RPM: title only", false, 50, false, 5, 0},
        {"noisy RPM: a line", false, 50, true, 5, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFlightCtrlConfig config = TMotorTestRig::DefaultConfig();
        // Without noise every sample of the single ramp has the same RPM, which leaves no range to
        // draw a line over.
        if (!c.Noise)
            config.RpmNoise = 0;
        TMotorTestRig rig(config);
        ASSERT_TRUE(rig.Connect());
        TfraFcRpmNoise frame;
        TestUi().QueueAnswer(mrYes);
        ASSERT_TRUE(frame.Init(rig.Link.get()));
        ShortRun(frame, c.Hold);
        // ShortRun() has already switched off ramps 2 to 5, so this leaves none active.
        if (c.AllRampsOff)
            frame.FRampActivateControls[1]->setChecked(false);
        rig.ClearJournal();
        frame.btnRunTest->click();
        ASSERT_TRUE(rig.WaitRunEnded(frame));
        EXPECT_EQ(frame.TestData().size(), c.Samples);
        EXPECT_EQ(frame.Chart()->series().size(), c.Series);
        // Flat samples still give the title, and no samples at all leave it empty.
        EXPECT_EQ(frame.Chart()->title(), c.Samples ? QStringLiteral("RPM Chart") : QString());
        EXPECT_EQ(frame.ChartFootText().isEmpty(), c.Series == 0);
        EXPECT_EQ(frame.btnExportData->isEnabled(), c.Samples > 0);
        // A redraw frees the axes of the drawing before.
        QList<QPointer<QAbstractAxis>> axes;
        // A QPointer turns null when its object is destroyed, so these tell later whether the old
        // axes were really freed.
        for (QAbstractAxis* axis : frame.Chart()->axes())
            axes << axis;
        // A drawn line brings two axes, one for time and one for RPM. Without a line there are
        // none.
        EXPECT_EQ(axes.size(), c.Series ? 2 : 0);
        // The click makes the chart draw again. The axis count must stay the same, so old axes may
        // not pile up beside the new ones.
        frame.cbxChartYMinZero->click();
        EXPECT_EQ(frame.Chart()->axes().size(), axes.size());
        for (const QPointer<QAbstractAxis>& axis : axes)
            EXPECT_TRUE(axis.isNull());
        const QList<QList<int>> sets = SetMotorValues(rig);
        ASSERT_FALSE(sets.isEmpty());
        EXPECT_EQ(sets.last(), Stored);
        if (c.AllRampsOff) {
            // The ramp-down begins at the current output of 1000, sends it once and has nowhere to
            // go, then the stored outputs follow. Both writes carry the same values.
            EXPECT_EQ(sets, (QList<QList<int>>{Outputs(1000), Stored}));
        }
    }
}

// Checks the question the save dialog is asked with, the exact text of the file, and the message
// when the file cannot be written.
TEST_F(RpmNoise, ExportWritesTheCsvLayoutAndSaysWhenItCannot)
{
    TfraFcRpmNoise frame;
    Open(frame);
    ASSERT_FALSE(HasFatalFailure());
    // There is nothing to export before the first run.
    EXPECT_FALSE(frame.btnExportData->isEnabled());
    ShortRun(frame, 30);
    Run(frame);
    // A hold of 30 ms gives three samples, so the file has a header and three rows.
    ASSERT_EQ(frame.TestData().size(), 3);

    const QString path = Folders.DocumentsDir() + QStringLiteral("/noise.csv");
    // The queued path stands in for the user's choice, so the suggested name is checked on the
    // recorded call and not on disk.
    TestUi().QueueFile(path);
    frame.btnExportData->click();
    const TUiCall& call = TestUi().Calls().last();
    ASSERT_EQ(call.kind, TUiCall::SaveFile);
    const QDate d = QDate::currentDate();
    // The year is cut to two digits and each part is padded with a zero, so month 3 becomes 03.
    EXPECT_EQ(call.File.FileName, Format(QStringLiteral("Torvan RpmNoiseTest_%.2d%.2d%.2d.csv"), d.year() - 2000,
                                         d.month(), d.day()));
    EXPECT_EQ(call.File.Filter, QStringLiteral("CSV file (*.csv)|*.csv"));
    EXPECT_EQ(call.File.DefaultExt, QStringLiteral("csv"));
    EXPECT_EQ(call.File.InitialDir, UserDataDir);
    EXPECT_TRUE(call.File.OverwritePrompt);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto& data = frame.TestData();
    QString expected = QStringLiteral("time;throttle;rpm;\n");
    // Every row ends in a semicolon like the header, so each line has an empty fourth column.
    for (const TRec& r : data)
        expected += QStringLiteral("%1;%2;%3;\n").arg(r.TS).arg(r.THR).arg(r.RPM);
    EXPECT_EQ(QString::fromUtf8(f.readAll()), expected);
    // Compares the built text with a literal as well, so that a wrong first time stamp or throttle
    // cannot pass by being the same on both sides.
    EXPECT_TRUE(expected.startsWith(QStringLiteral("time;throttle;rpm;\n10;1200;")));

    // A folder that does not exist: an error, no file.
    const QString bad = Folders.DocumentsDir() + QStringLiteral("/missing/noise.csv");
    TestUi().QueueFile(bad);
    frame.btnExportData->click();
    // The message has to be the last call, after the file dialog, and it must name the path that
    // failed.
    EXPECT_EQ(TestUi().Calls().last().kind, TUiCall::Message);
    EXPECT_TRUE(TestUi().MessageTexts().last().contains(bad));
    EXPECT_FALSE(QFile::exists(bad));
}

// Prints to a PDF file, so the page can be examined without a printer.
TEST_F(RpmNoise, PrintChartDrawsTheChartOnALandscapePage)
{
    TfraFcRpmNoise frame;
    Open(frame);
    ASSERT_FALSE(HasFatalFailure());
    const QString pdf = Folders.DocumentsDir() + QStringLiteral("/chart.pdf");
    // Makes a fresh printer for each attempt, all aimed at the same file, so the first attempt can
    // be checked by that file not existing.
    auto printer = [&] {
        auto p = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(pdf);
        return p;
    };
    // Nothing recorded yet: nothing to print.
    EXPECT_FALSE(frame.PrintChart(*printer()));
    EXPECT_FALSE(QFile::exists(pdf));

    ShortRun(frame, 30);
    Run(frame);
    ASSERT_FALSE(frame.TestData().isEmpty());
    // The frame is never shown in this test, so it is given a size by hand before the chart is
    // drawn.
    frame.resize(900, 700);
    EXPECT_TRUE(frame.PrintChart(*printer()));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_TRUE(bytes.startsWith("%PDF"));
    // The page box in the PDF gives the width first and then the height, so landscape means that
    // the first number is the larger.
    const QRegularExpressionMatch box =
        QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]")).match(QString::fromLatin1(bytes));
    ASSERT_TRUE(box.hasMatch());
    EXPECT_GT(box.captured(1).toDouble(), box.captured(2).toDouble());
    // A rough lower limit, to tell a page with a chart on it from one that is nearly empty.
    EXPECT_GT(bytes.size(), 2000);
}

// Takes one named set through its whole life: stored, read back from disk, edited by hand,
// restored, protected from overwriting and deleted. Each stage builds on the file the stage before
// it left behind.
TEST_F(RpmNoise, ParameterSetsStoreRestoreAndDeleteWithTheirQuestions)
{
    TfraFcRpmNoise frame;
    Open(frame);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(frame.IniFilePath(), SettingsDir + QStringLiteral("RpmNoiseTest.ini"));
    // No name has been typed yet, so there is nothing to store under.
    EXPECT_FALSE(frame.btnStoreSettings->isEnabled());

    // Non-default values everywhere, motor 3.
    frame.sedWaitStart->setValue(7);
    frame.sedWaitAtFirstRamp->setValue(1300);
    frame.sedDecreaseStepTHR->setValue(9);
    frame.cbxChartYMinZero->setChecked(true);
    frame.MotorBox(3)->click();
    for (int n = 1; n <= 5; ++n) {
        // Each ramp gets its own numbers, so values swapped between ramps would show. Ramp 4 gets
        // 1010 + 440 = 1450, ramp 5 a hold of 1500, and only ramps 1, 3 and 5 are active.
        frame.FRampTHRControls[size_t(n)]->setValue(1010 + 110 * n);
        frame.FRampHoldTimeControls[size_t(n)]->setValue(300 * n);
        frame.FRampActivateControls[size_t(n)]->setChecked(n % 2 == 1);
    }
    frame.cbxSettings->setEditText(QStringLiteral("Bench A"));
    EXPECT_TRUE(frame.btnStoreSettings->isEnabled());
    // The name is typed but not in the file yet, so it can be stored but not restored.
    EXPECT_FALSE(frame.btnRestoreSettings->isEnabled());
    frame.btnStoreSettings->click();
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << "a new set is stored without asking";
    EXPECT_EQ(frame.cbxSettings->count(), 1);
    EXPECT_TRUE(frame.btnRestoreSettings->isEnabled());
    EXPECT_TRUE(frame.btnDeleteSettings->isEnabled());

    // Reads the file through an object of its own, so these checks cover what reached the disk and
    // not what the dialog remembers.
    TMemIniFile ini(frame.IniFilePath());
    const QString s = QStringLiteral("Bench A");
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("WaitBeforeStart"), {}), QStringLiteral("7"));
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("WaitAtFirstRamp"), {}), QStringLiteral("1300"));
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("DecreaseStepTHR"), {}), QStringLiteral("9"));
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("ChartYMinZero"), {}), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("Motor"), {}), QStringLiteral("3"));
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("RampActivate_2"), {}), QStringLiteral("0"));
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("RampToTHR_4"), {}), QStringLiteral("1450"));
    // This key has no underscore before its number, unlike RampActivate_2 and RampToTHR_4. Files
    // already stored depend on that spelling.
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("RampHoldTime5"), {}), QStringLiteral("1500"));

    // Floats written by hand come back as whole numbers, halves to even.
    ini.WriteString(s, QStringLiteral("RampToTHR_1"), QStringLiteral("1234.5"));
    // 1234.5 must come back as 1234 and 750.5 as 750, where rounding halves up would give 1235 and
    // 751. 600.4 becomes 600, which is the value ramp 2 had anyway.
    ini.WriteString(s, QStringLiteral("WaitAtFirstRamp"), QStringLiteral("750.5"));
    ini.WriteString(s, QStringLiteral("RampHoldTime2"), QStringLiteral("600.4"));
    // The edits live in memory until this writes them out, and the dialog reads the file.
    ASSERT_TRUE(ini.UpdateFile());

    // Everything changed back, then restored.
    frame.sedWaitStart->setValue(2);
    // Every control is moved away from its stored value, so one that the restore skips is noticed.
    frame.sedWaitAtFirstRamp->setValue(500);
    frame.sedDecreaseStepTHR->setValue(5);
    frame.cbxChartYMinZero->setChecked(false);
    frame.MotorBox(1)->click();
    for (int n = 1; n <= 5; ++n) {
        frame.FRampTHRControls[size_t(n)]->setValue(1000 + 200 * n);
        frame.FRampHoldTimeControls[size_t(n)]->setValue(2000);
        frame.FRampActivateControls[size_t(n)]->setChecked(true);
    }
    frame.btnRestoreSettings->click();
    EXPECT_EQ(frame.sedWaitStart->value(), 7);
    // The countdown label has to follow the restored wait of 7 seconds, not just the box.
    EXPECT_EQ(frame.lblStartDelayLeft->text(), QStringLiteral("Start in 7 seconds"));
    EXPECT_EQ(frame.sedWaitAtFirstRamp->value(), 750);
    EXPECT_EQ(frame.sedDecreaseStepTHR->value(), 9);
    EXPECT_TRUE(frame.cbxChartYMinZero->isChecked());
    EXPECT_EQ(frame.FRampTHRControls[1]->value(), 1234);
    for (int n = 1; n <= 5; ++n) {
        // Ramp 1 was edited by hand in the file and has been checked above, so the formula holds
        // only from ramp 2 on.
        if (n > 1) {
            EXPECT_EQ(frame.FRampTHRControls[size_t(n)]->value(), 1010 + 110 * n) << n;
        }
        EXPECT_EQ(frame.FRampHoldTimeControls[size_t(n)]->value(), 300 * n) << n;
        EXPECT_EQ(frame.FRampActivateControls[size_t(n)]->isChecked(), n % 2 == 1) << n;
        // The throttle box of an inactive ramp is disabled, and a restore must bring that state
        // along with the tick.
        EXPECT_EQ(frame.FRampTHRControls[size_t(n)]->isEnabled(), n % 2 == 1) << n;
    }
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(frame.MotorBox(n)->isChecked(), n == 3) << n;
    EXPECT_EQ(frame.TestMotor(), 3);

    // Storing under the name again asks; No keeps the file.
    const QByteArray before = [&] {
        QFile f(frame.IniFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Changes one value first, so an overwrite despite the No would alter the file.
    frame.sedWaitStart->setValue(1);
    TestUi().QueueAnswer(mrNo);
    frame.btnStoreSettings->click();
    // Storing a new set and restoring it asked nothing, so this question is the first call
    // recorded since the dialog was opened.
    ASSERT_EQ(TestUi().Calls().size(), 1);
    EXPECT_EQ(TestUi().Calls().last().Text, QStringLiteral("\"Bench A\" already exists. Overwrite?"));
    EXPECT_EQ(TestUi().Calls().last().DefaultButton, mbYes);
    {
        QFile f(frame.IniFilePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }

    // An unknown name cannot be restored.
    frame.cbxSettings->setEditText(QStringLiteral("Nope"));
    EXPECT_FALSE(frame.btnRestoreSettings->isEnabled());
    // The button is disabled and a click on it would do nothing, so the handler is called directly
    // to reach its own check.
    frame.btnRestoreSettingsClick();
    EXPECT_EQ(TestUi().MessageTexts().last(), QStringLiteral("Section: \"Nope\" not found."));

    // Delete asks, Yes removes the set.
    frame.cbxSettings->setEditText(QStringLiteral("Bench A"));
    TestUi().QueueAnswer(mrYes);
    frame.btnDeleteSettings->click();
    EXPECT_EQ(TestUi().Calls().last().Text, QStringLiteral("Delete \"Bench A\"?"));
    EXPECT_EQ(frame.cbxSettings->count(), 0);
    EXPECT_FALSE(frame.btnRestoreSettings->isEnabled());
    // Opens the file anew, so the set must be gone from the disk and not only from the list.
    EXPECT_FALSE(TMemIniFile(frame.IniFilePath()).SectionExists(s));
}

// Numbers far beyond a box, infinities and NaN in a hand-edited set file:
// finite ones are clamped to the box, the others leave it as it was.
TEST_F(RpmNoise, SetFileNumbersAreClampedToTheBoxOrIgnoredWhenNotFinite)
{
    // The file is written before the dialog exists, so the dialog finds the odd numbers as it
    // would find a user's own edits.
    WriteSpinTextSets(SettingsDir + QStringLiteral("RpmNoiseTest.ini"), QStringLiteral("RampToTHR_1"));
    TfraFcRpmNoise frame;
    Open(frame);
    ASSERT_FALSE(HasFatalFailure());
    // Works on the same key that was written above. Another box here would be compared with
    // numbers it never had in the file.
    ExpectSpinTextsRestored(frame, frame.FRampTHRControls[1]);
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

// Tries each reason for which the dialog must not open. Asked separates the refusals that come
// before the warning from the one the user makes by answering it.
TEST_F(RpmNoise, OpeningGateRefusesWithoutTheWarningQuestionWhereItMust)
{
    // The first three conditions refuse the opening without a question, the last one is the user's
    // own No.
    enum TGate { LinkDown, MotorRunning, ThreeD, WarningNo };
    struct TCase {
        TGate Gate;
        const char* Name;
        bool Asked;        // the serious warning came up
        const char* Error; // the error shown, if any
    };
    const TCase cases[] = {
        {LinkDown, "link down", false, nullptr},
        {MotorRunning, "a motor running", false, "Please check all motors are stopped!"},
        {ThreeD, "3D mode", false, nullptr},
        {WarningNo, "warning answered No", true, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TestUi().Clear();
        TFlightCtrlConfig config = TMotorTestRig::DefaultConfig();
        config.Feature3D = c.Gate == ThreeD;
        TMotorTestRig rig(config);
        if (c.Gate != LinkDown) {
            ASSERT_TRUE(rig.Connect());
        }
        if (c.Gate == MotorRunning) {
            // Motor 2 is set to 1300 on the emulator itself. The journal is cleared afterwards, so
            // this write does not count against the zero writes expected at the end.
            rig.Link->SetMotors(MotorsOf({1000, 1300, 1000, 1000}));
            ASSERT_TRUE(rig.Link->cmd_MSP_SET_MOTOR());
        }
        rig.ClearJournal();
        // Yes is queued even where no question may come, so a gate that fails to refuse is not
        // saved by a No.
        TestUi().QueueAnswer(c.Gate == WarningNo ? mrNo : mrYes);
        // 0 means that the dialog never opened, as opposed to mrCancel for one that was closed.
        EXPECT_EQ(ShowRpmNoiseTest(rig.Link.get()), 0);
        bool asked = false;
        for (const TUiCall& call : TestUi().Calls())
            if (call.Text.startsWith(QStringLiteral("! S E R I O U S   W A R N I N G !"))) {
                asked = true;
                EXPECT_EQ(call.Type, mtWarning);
                // No is the default button, so pressing Enter without reading does not open the
                // dialog.
                EXPECT_EQ(call.DefaultButton, mbNo);
                EXPECT_TRUE(call.Text.contains(QStringLiteral("Only click \"Yes\", if removed all propellers")));
                EXPECT_TRUE(call.Text.endsWith(QStringLiteral("\"USAGE ON YOUR OWN RISK!\".\n")));
            }
        EXPECT_EQ(asked, c.Asked);
        int errors = 0;
        for (const TUiCall& call : TestUi().Calls())
            if (call.kind == TUiCall::Message && call.Type == mtError) {
                ++errors;
                // A case without an expected error fails here on any error message, not only in
                // the count below.
                EXPECT_TRUE(c.Error && call.Text.contains(QLatin1String(c.Error))) << call.Text.toStdString();
            }
        EXPECT_EQ(errors, c.Error ? 1 : 0);
        EXPECT_EQ(rig.Timeline(Msp::MSP_SET_MOTOR).size(), 0) << "nothing moves a motor";
    }
}

// On a real X server (xvfb-run with QT_QPA_PLATFORM=xcb): the dialog opened
// on the emulator, then shown in the program's dialog window.
class RpmNoiseXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp() keeps the test body from running, but TearDown() still runs.
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs the xcb platform (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
        // Made here and not as a plain member, so a skipped test starts no emulator.
        Rig = std::make_unique<TMotorTestRig>();
        ASSERT_TRUE(Rig->Connect());
        Frame = new TfraFcRpmNoise;
        TestUi().QueueAnswer(mrYes);
        ASSERT_TRUE(Frame->Init(Rig->Link.get()));
    }
    // The frame goes before the rig frees its window.
    void TearDown() override { delete Frame; }
    // Shows the dialog and runs the test to its end.
    void ShowAndRun()
    {
        Host = Rig->Host(*Frame);
        // Waits until the X server has really shown the window, because the tests that follow
        // depend on what is painted.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Host, 5000));
        Frame->btnRunTest->click();
        ASSERT_TRUE(Rig->WaitRunEnded(*Frame));
    }

    TTestFolders Folders;
    std::unique_ptr<TMotorTestRig> Rig;
    // Stays null when the test is skipped. TearDown() deletes it either way, and deleting a null
    // pointer does nothing.
    TfraFcRpmNoise* Frame = nullptr;
    TfrmModalDlg* Host = nullptr;
};

// The dialog after a run with noisy RPM, saved as a PNG under the build
// folder for a person to look at.
TEST_F(RpmNoiseXvfb, ChartAfterARunSavedAsPng)
{
    // All five ramps stay on with a quarter of the default hold: 5 * 500 ms at 10 ms per sample
    // gives the 250 samples checked below.
    for (int n = 1; n <= 5; ++n)
        Frame->FRampHoldTimeControls[size_t(n)]->setValue(500);
    ASSERT_NO_FATAL_FAILURE(ShowAndRun());
    ASSERT_EQ(Frame->TestData().size(), 250);
    ASSERT_EQ(Frame->Chart()->series().size(), 1);
    // Runs the event loop for a moment, so that pending repaints are done before the window is
    // captured.
    QTest::qWait(100);
    SaveScreenshotForPeople(Host, QStringLiteral("rpm-noise-chart.png"));
}

// Counts a window's paint events that come once armed, outside every event
// loop: drawn by the code that runs, not by the loop's pending updates.
class TDirectPaints : public QObject {
public:
    // Set by the test once the print dialog is gone, so earlier paints do not count.
    bool Armed = false;
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Loop level 0 means that no event loop is running in this thread, so the paint was sent
        // by a direct call and not delivered by a loop.
        if (event->type() == QEvent::Paint && Armed && QThread::currentThread()->loopLevel() == 0)
            ++Count;
        // Lets every event through: the filter counts and never holds a paint back.
        return false;
    }
};

// The print dialog returns as every modal dialog does: the window under it
// is drawn before the print button's work goes on, not when the event loop
// next runs (until then an X server without a compositor would show the
// dialog's pixels over it).
TEST_F(RpmNoiseXvfb, TheWindowIsDrawnAsThePrintDialogCloses)
{
    // The test body itself has to be outside every loop. Otherwise the filter would see a higher
    // level and count nothing.
    ASSERT_EQ(QThread::currentThread()->loopLevel(), 0);
    // One ramp of 30 ms is enough, since printing only needs some recorded samples.
    ShortRun(*Frame, 30);
    ASSERT_NO_FATAL_FAILURE(ShowAndRun());
    ASSERT_TRUE(Frame->btnPrintChartPreview->isEnabled());

    TDirectPaints paints;
    Host->installEventFilter(&paints);
    bool printDialog = false;
    OnNextModal([&](QWidget* dlg) {
        printDialog = qobject_cast<QPrintDialog*>(dlg) != nullptr;
        ClickButton(dlg, QStringLiteral("Cancel"));
        // Arms the counter only if Cancel has really hidden the dialog, so a dialog that stays
        // open is reported by its own check and not as a missing paint.
        paints.Armed = !dlg->isVisible();
    });
    // Returns only after the dialog has closed and the handler is finished. No loop runs between
    // that and the check of the count, so a paint left to the event loop would come too late.
    Frame->btnPrintChartPreview->click();
    EXPECT_TRUE(printDialog);
    EXPECT_TRUE(paints.Armed) << "the print dialog did not close";
    EXPECT_GT(paints.Count, 0);
    Host->removeEventFilter(&paints);
}

} // namespace
