// The frame the motor test dialogs share, against the flight-controller
// emulator: the manual clock, several-motor choice with the running flag as
// the stop signal, the RUN rule without a motor, and the outputs sent back
// when a frame goes away in the middle of a run.

#include "FrameFCThrottleLinearity.h"
#include "FrameFcRpmNoiseTest.h"
#include "IniFile.h"
#include "MotorTestDialogRig.h"
#include "MspCommands.h"
#include "ScriptedUi.h"
#include "StopWatch.h"
#include "TestEnv.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// What the emulator's outputs are before a run and must be again after it: four active motors at
// 1000 and four unused places at 0.
const QList<int> Stored = {1000, 1000, 1000, 1000, 0, 0, 0, 0};

TEST(MotorTestClock, ManualClockJumpsToTheEarliestCallAndCountsExchanges)
{
    TManualTestClock clock;
    clock.SetNow(1000);
    QStringList order;
    // Each call writes its letter and the clock's time, so the list shows both order and moment.
    // The call for 1500 is registered before the one for 1200, which proves that time decides and
    // not the order of registration.
    clock.CallAt(1500, [&] { order << QStringLiteral("b@%1").arg(clock.Now()); });
    clock.CallAt(1200, [&] { order << QStringLiteral("a@%1").arg(clock.Now()); });
    const int cancelled = clock.CallAt(1300, [&] { order << QStringLiteral("x"); });
    clock.Cancel(cancelled);
    // A call in the past runs at the present time.
    clock.CallAt(10, [&] { order << QStringLiteral("p@%1").arg(clock.Now()); });
    // Nothing here advances the clock by hand. Running events until no call is pending makes it
    // jump from call to call, and the cancelled one must not count as pending.
    ASSERT_TRUE(WaitFor([&] { return clock.Pending() == 0; }, 5000));
    EXPECT_EQ(order, (QStringList{QStringLiteral("p@1000"), QStringLiteral("a@1200"), QStringLiteral("b@1500")}));
    clock.SetExchangeMs(7);
    clock.ExchangeDone();
    // The last call left the clock at 1500, and one finished exchange adds the 7 ms set above.
    EXPECT_EQ(clock.Now(), 1507);
}

// A dialog of several motors that alternate two values, stopped by clearing
// its running flag, as the alternate speed test works.
class TAlternateProbe : public TfraMotorTestDialog {
public:
    TAlternateProbe()
        : TfraMotorTestDialog(mcMulti, ssRunningFlag)
    {
    }
    // If the gate refuses, the settings and motor boxes are left alone and the caller gets false.
    bool Init(TFlightCtrlIntf* link)
    {
        const bool ok = InitGate(link, true);
        if (ok) {
            SetIniFileName(QStringLiteral("Probe.ini"));
            FillSettingsList();
            InitMotorBoxes();
        }
        return ok;
    }
    int Loops = 3;
    int Done = 0;

protected:
    // BeginRun returning false means that no run started, so there is nothing to end. Starting
    // from the stored outputs keeps the motors that are not ticked at their own values, as Step
    // changes only the chosen ones.
    void RunTest() override
    {
        if (!BeginRun(QStringLiteral("Run Test:")))
            return;
        Done = 0;
        Link()->SetMotors(StoredMotors());
        Next([this] { Step(1100); });
    }
    // Sends one value, waits 250 ms and calls itself with the other. The stop is checked before
    // sending, so no new value goes out after a stop request. With Loops at 3 it sends 1100 and
    // 1200 three times each, and the seventh call ends the run.
    void Step(quint16 value)
    {
        if (StopRequested() || Done == Loops)
            return EndRun();
        SetChosenMotors(value);
        if (!SendMotors())
            return EndRun();
        // A loop counts only once its 1200 has gone out, so Done never includes half a pair.
        if (value == 1200)
            ++Done;
        Wait(250, [this, value] { Step(value == 1100 ? 1200 : 1100); });
    }
    QList<QWidget*> RunGroups() const override { return {grbMotors, grbSettings}; }
    void WriteSettings(TMemIniFile& ini, const QString& section) override
    {
        for (int n = 1; n <= 8; ++n)
            ini.WriteBool(section, QStringLiteral("Motor%1").arg(n), MotorBox(n)->isChecked());
    }
    // The present state of the box is the default, so a key missing from the section leaves that
    // box as it is.
    void ReadSettings(const TMemIniFile& ini, const QString& section) override
    {
        for (int n = 1; n <= 8; ++n)
            MotorBox(n)->setChecked(ini.ReadBool(section, QStringLiteral("Motor%1").arg(n), MotorBox(n)->isChecked()));
    }
};

// A one-motor dialog whose run is a single step: motor 1 to 1300, the end
// of the run, then a step that would drive it to 1500, named the way given.
class TEndingProbe : public TfraMotorTestDialog {
public:
    // The ways a step can ask for a next one. The last is a countdown of zero length.
    enum TGoOn { goNext, goWait, goCountdown, goCountdownOver };
    TEndingProbe()
        : TfraMotorTestDialog(mcSingle, ssStopRequest)
    {
    }
    bool Init(TFlightCtrlIntf* link)
    {
        const bool ok = InitGate(link, false);
        if (ok)
            InitMotorBoxes();
        return ok;
    }
    TGoOn GoOn = goNext;
    bool LaterStepRan = false;

protected:
    void RunTest() override
    {
        if (!BeginRun(QStringLiteral("Run Test:")))
            return;
        Link()->SetMotors(StoredMotors());
        Next([this] { Step(); });
    }
    // Ends the run and then asks for another step on purpose. The base class has to refuse it,
    // because a motor started after EndRun would have no run left to bring it back to its stored
    // value.
    void Step()
    {
        SetTestMotor(1300);
        EndRun();
        auto later = [this] {
            LaterStepRan = true;
            SetTestMotor(1500);
        };
        switch (GoOn) {
        case goNext:
            return Next(later);
        case goWait:
            return Wait(100, later);
        case goCountdown:
            return Countdown(100, later);
        // A countdown of 0 has nothing to wait for, so the ended run must be noticed in the call
        // itself and not at some later tick.
        case goCountdownOver:
            return Countdown(0, later);
        }
    }
    QList<QWidget*> RunGroups() const override { return {grbMotors, grbSettings}; }
    void WriteSettings(TMemIniFile&, const QString&) override {}
    void ReadSettings(const TMemIniFile&, const QString&) override {}
};

TEST(MotorTestDialog, AStepThatEndedTheRunCannotGoOn)
{
    const std::pair<const char*, TEndingProbe::TGoOn> cases[] = {
        {"next step", TEndingProbe::goNext},
        {"wait", TEndingProbe::goWait},
        {"countdown", TEndingProbe::goCountdown},
        {"countdown already over", TEndingProbe::goCountdownOver},
    };
    // Each way gets its own folders, rig and dialog, so a step left over from one case cannot
    // disturb the next.
    for (const auto& [what, goOn] : cases) {
        SCOPED_TRACE(what);
        TTestFolders folders;
        TMotorTestRig rig;
        ASSERT_TRUE(rig.Connect());
        TEndingProbe probe;
        // Init asks a question before it lets the dialog open, so the answer has to be waiting
        // beforehand.
        TestUi().QueueAnswer(mrYes);
        ASSERT_TRUE(probe.Init(rig.Link.get()));
        probe.GoOn = goOn;
        rig.ClearJournal();
        probe.btnRunTest->click();
        ASSERT_TRUE(rig.WaitRunEnded(probe));
        // Gives a step that was wrongly left in the event queue the chance to run, so that the
        // checks below would see it.
        QCoreApplication::processEvents();
        QList<QList<int>> sets;
        for (const TTimedRequest& t : rig.Timeline(Msp::MSP_SET_MOTOR))
            sets << t.Motors();
        // Exactly two sets: motor 1 at 1300, then the stored outputs sent by the end of the run. A
        // set with 1500 would come from the refused step.
        EXPECT_EQ(sets, (QList<QList<int>>{{1300, 1000, 1000, 1000, 0, 0, 0, 0}, Stored}));
        EXPECT_FALSE(probe.LaterStepRan);
        EXPECT_EQ(probe.RunsEnded(), 1);
        EXPECT_EQ(rig.Clock.Pending(), 0) << "nothing of the run is left scheduled";
        EXPECT_EQ(probe.btnRunTest->text(), QStringLiteral("RUN"));
    }
}

TEST(MotorTestDialog, SeveralMotorsRunAndTheRunningFlagStopsAWait)
{
    TTestFolders folders;
    TMotorTestRig rig;
    ASSERT_TRUE(rig.Connect());
    TAlternateProbe probe;
    TestUi().QueueAnswer(mrYes);
    ASSERT_TRUE(probe.Init(rig.Link.get()));
    // Boxes of active motors keep their state; the others are disabled.
    EXPECT_FALSE(probe.MotorBox(1)->isChecked());
    EXPECT_TRUE(probe.MotorBox(4)->isEnabled());
    EXPECT_FALSE(probe.MotorBox(5)->isEnabled());
    probe.MotorBox(2)->click();
    probe.MotorBox(4)->click();
    EXPECT_TRUE(probe.MotorBox(2)->isChecked());
    EXPECT_TRUE(probe.MotorBox(4)->isChecked());

    rig.ClearJournal();
    // Starting at 0 lets the times below be read as milliseconds since the start of the run.
    rig.Clock.SetNow(0);
    probe.btnRunTest->click();
    ASSERT_TRUE(rig.WaitRunEnded(probe));
    QList<QList<int>> sets;
    QList<qint64> times;
    for (const TTimedRequest& t : rig.Timeline(Msp::MSP_SET_MOTOR)) {
        sets << t.Motors();
        times << t.Time;
    }
    // Only motors 2 and 4 are ticked: 1 and 3 keep their stored 1000, and the unused places stay
    // at 0.
    const QList<int> a = {1000, 1100, 1000, 1100, 0, 0, 0, 0};
    const QList<int> b = {1000, 1200, 1000, 1200, 0, 0, 0, 0};
    EXPECT_EQ(sets, (QList<QList<int>>{a, b, a, b, a, b, Stored}));
    // Six steps 250 ms apart run from 0 to 1250. The step at 1500 finds Done equal to 3 and sends
    // the stored outputs.
    EXPECT_EQ(times, (QList<qint64>{0, 250, 500, 750, 1000, 1250, 1500}));

    // A stop in the middle of a wait ends it at once.
    rig.ClearJournal();
    rig.Clock.SetNow(10000);
    // The condition already holds at 10000, so the hook fires at the first clock step of the run.
    // The button is then a stop button, and clicking it a second time clears the running flag.
    rig.AtStep([&] { return rig.Clock.Now() >= 10000; }, [&] { probe.btnRunTest->click(); });
    probe.btnRunTest->click();
    ASSERT_TRUE(rig.WaitRunEnded(probe));
    // The clock has not moved, so no 250 ms wait was sat out before the run ended.
    EXPECT_EQ(rig.Clock.Now(), 10000);
    sets.clear();
    for (const TTimedRequest& t : rig.Timeline(Msp::MSP_SET_MOTOR))
        sets << t.Motors();
    // The stop came before Step sent its first 1100, which leaves only the stored outputs.
    EXPECT_EQ(sets, (QList<QList<int>>{Stored}));
    EXPECT_FALSE(probe.TestRunning());
    EXPECT_TRUE(probe.btnRunTest->isEnabled()) << "RUN is back after the run, motors 2 and 4 still ticked";
}

TEST(MotorTestDialog, RunNeedsAMotorInTheSingleChoiceDialogs)
{
    TTestFolders folders;
    TMotorTestRig rig;
    ASSERT_TRUE(rig.Connect());
    TfraFcRpmNoise frame;
    TestUi().QueueAnswer(mrYes);
    ASSERT_TRUE(frame.Init(rig.Link.get()));
    EXPECT_TRUE(frame.btnRunTest->isEnabled());

    // A set stored without a motor ticks none: no test motor, no RUN.
    TMemIniFile ini(frame.IniFilePath());
    // A set is a section of the ini file with the motor's number under "Motor", where 0 stands for
    // no motor.
    ini.WriteInteger(QStringLiteral("none"), QStringLiteral("Motor"), 0);
    ini.WriteInteger(QStringLiteral("two"), QStringLiteral("Motor"), 2);
    // The frame does not share this ini object, so the sets must be on disk before the restore can
    // find them.
    ASSERT_TRUE(ini.UpdateFile());
    // The restore takes the name of the set from the edit text, so nothing needs to be selected in
    // the list.
    frame.cbxSettings->setEditText(QStringLiteral("none"));
    frame.btnRestoreSettingsClick();
    EXPECT_EQ(frame.FirstTickedMotor(), 0);
    EXPECT_EQ(frame.TestMotor(), 0);
    EXPECT_FALSE(frame.btnRunTest->isEnabled());
    frame.cbxSettings->setEditText(QStringLiteral("two"));
    frame.btnRestoreSettingsClick();
    // Going back to a set with a motor must enable RUN again, so the disabled state is not a dead
    // end.
    EXPECT_EQ(frame.TestMotor(), 2);
    EXPECT_TRUE(frame.btnRunTest->isEnabled());
}

TEST(MotorTestDialog, RestoreKeepsTheChoiceWhenTheSetNamesAnInactiveMotor)
{
    using TOpen = std::function<std::unique_ptr<TfraMotorTestDialog>(TFlightCtrlIntf*)>;
    // The two dialogs have different classes, so each gets a function that creates it, runs its
    // Init and returns it as the shared base class, or null if Init refused.
    const TOpen rpmNoise = [](TFlightCtrlIntf* link) {
        auto f = std::make_unique<TfraFcRpmNoise>();
        return f->Init(link) ? std::unique_ptr<TfraMotorTestDialog>(std::move(f)) : nullptr;
    };
    const TOpen linearity = [](TFlightCtrlIntf* link) {
        auto f = std::make_unique<TfraFCThrottleLinearity>();
        return f->Init(link) ? std::unique_ptr<TfraMotorTestDialog>(std::move(f)) : nullptr;
    };
    for (const auto& [what, open] : {std::pair{"RPM noise", rpmNoise}, std::pair{"throttle linearity", linearity}}) {
        SCOPED_TRACE(what);
        TTestFolders folders;
        TMotorTestRig rig;
        ASSERT_TRUE(rig.Connect());
        TestUi().QueueAnswer(mrYes);
        // Declared after rig and therefore destroyed before it, while the link and the clock the
        // dialog uses still exist.
        std::unique_ptr<TfraMotorTestDialog> frame = open(rig.Link.get());
        ASSERT_TRUE(frame);
        // Four motors are active: box 6 is disabled, there is no box 9.
        ASSERT_FALSE(frame->MotorBox(6)->isEnabled());
        TMemIniFile ini(frame->IniFilePath());
        ini.WriteInteger(QStringLiteral("six"), QStringLiteral("Motor"), 6);
        ini.WriteInteger(QStringLiteral("nine"), QStringLiteral("Motor"), 9);
        ASSERT_TRUE(ini.UpdateFile());
        // Motor 2 is chosen by hand and must survive both restores. Motor 6 has a box that is
        // disabled and motor 9 has none, two different reasons for the same outcome.
        frame->MotorBox(2)->click();
        for (const QString& set : {QStringLiteral("six"), QStringLiteral("nine")}) {
            SCOPED_TRACE(set.toStdString());
            frame->cbxSettings->setEditText(set);
            frame->btnRestoreSettingsClick();
            // Ticking a disabled box from code would work in Qt, so the restore itself has to
            // check that the motor is active.
            EXPECT_FALSE(frame->MotorBox(6)->isChecked());
            EXPECT_EQ(frame->FirstTickedMotor(), 2);
            EXPECT_EQ(int(frame->TestMotor()), 2);
            EXPECT_TRUE(frame->btnRunTest->isEnabled());
        }
    }
}

TEST(MotorTestDialog, FrameFreedDuringARunSendsTheStoredOutputs)
{
    TTestFolders folders;
    TMotorTestRig rig;
    ASSERT_TRUE(rig.Connect());
    // A plain pointer, because the hook below deletes the frame while its run is going on.
    auto* frame = new TfraFcRpmNoise;
    TestUi().QueueAnswer(mrYes);
    ASSERT_TRUE(frame->Init(rig.Link.get()));
    frame->sedWaitStart->setValue(0);
    bool freed = false;
    // Twenty samples prove that the test is well under way. The hook runs from the clock's
    // callback, between two steps, so the frame is not deleted from inside one of its own steps.
    rig.AtStep([&] { return frame->TestData().size() >= 20; }, [&] {
        delete frame;
        freed = true;
    });
    frame->btnRunTest->click();
    // WaitRunEnded would ask the frame that is being deleted, so the wait looks at a local flag
    // instead.
    ASSERT_TRUE(WaitFor([&] { return freed; }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.Clock.Pending(), 0) << "nothing of the run is left scheduled";
    const QList<TTimedRequest> sets = rig.Timeline(Msp::MSP_SET_MOTOR);
    ASSERT_FALSE(sets.isEmpty());
    // The journal was not cleared, so only the last set is compared. It must come from the frame's
    // destruction, as nobody stopped the run.
    EXPECT_EQ(sets.last().Motors(), Stored);
    EXPECT_TRUE(ApplicationHints());
}

TEST(MotorTestDialog, ArmedAtRunStartsNothingAndTheScreenshotWaitsForTheRun)
{
    TTestFolders folders;
    TMotorTestRig rig;
    ASSERT_TRUE(rig.Connect());
    auto* frame = new TfraFcRpmNoise;
    TestUi().QueueAnswer(mrYes);
    ASSERT_TRUE(frame->Init(rig.Link.get()));
    rig.Host(*frame);
    rig.ClearJournal();
    // Drops the question asked by Init, so that the calls counted later belong to this part of the
    // test.
    TestUi().Clear();

    // The flag is set straight on the link object, so the dialog sees an armed controller without
    // any request being exchanged.
    rig.Link->FC_BOXARM = true;
    frame->btnRunTest->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->RunActive());
    EXPECT_FALSE(frame->TestRunning());
    EXPECT_EQ(frame->btnRunTest->text(), QStringLiteral("RUN"));
    // All commands are looked at here, not just MSP_SET_MOTOR: the refused run may not send a
    // request of any kind.
    EXPECT_TRUE(rig.Timeline().isEmpty()) << "nothing was sent";
    rig.Link->FC_BOXARM = false;

    // Counts the save dialogs opened so far by adding 1 for each recorded call of that kind.
    auto saveDialogs = [] {
        int n = 0;
        for (const TUiCall& call : TestUi().Calls())
            n += call.kind == TUiCall::SaveFile;
        return n;
    };
    frame->bntSaveScreenshot->click();
    EXPECT_EQ(saveDialogs(), 1);
    // Only the first 14 characters, the length of "RPM_Noise_Test", are compared, and the rest of
    // the proposed name is left open.
    EXPECT_EQ(TestUi().Calls().last().File.FileName.left(14), QStringLiteral("RPM_Noise_Test"));
    frame->sedWaitStart->setValue(0);
    frame->FRampHoldTimeControls[1]->setValue(100);
    // The first sample shows that the test is running when the screenshot button is clicked, so
    // the count must stay at the one dialog from before the run.
    rig.AtStep([&] { return !frame->TestData().isEmpty(); }, [&] { frame->bntSaveScreenshot->click(); });
    frame->btnRunTest->click();
    ASSERT_TRUE(rig.WaitRunEnded(*frame));
    EXPECT_EQ(saveDialogs(), 1) << "no screenshot while a test runs";
    // Freed by hand while rig is still in scope, so that the link and the clock outlive the frame.
    delete frame;
}

} // namespace
