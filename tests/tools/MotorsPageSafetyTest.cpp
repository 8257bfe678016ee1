// The Motors page's safety stops against the flight-controller emulator:
// whatever ends motor test mode, the outputs read at its start go back to
// the flight controller, and the user is told when they cannot. Also the
// actions that wait for a running poll cycle.

#include "Abort.h"
#include "CleanFlightInterface.h"
#include "FrameFCMotorControl.h"
#include "FrameAlternateSpeedTest.h"
#include "FrameFCMotorTest.h"
#include "FrameFCThrottleLinearity.h"
#include "FrameFcRpmNoiseTest.h"
#include "MotorsTestRig.h"
#include "MotorTestDialog.h"
#include "MspCommands.h"
#include "ScriptedUi.h"
#include "SimFault.h"
#include "StringFormat.h"
#include "TestEnv.h"
#include "TorvanInterfaceManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Shared fixture for the safety tests. The scripted UI's record is emptied before each test
// because the assertions count messages exactly, so one left over from an earlier test would break
// them. SetUp runs once per test, not once per table row, so tests that loop over cases and look
// at messages clear the record again inside the loop. Each loop pass also builds its own rig, so
// no page, link or emulator state carries over between rows.
class MotorsPageSafety : public ::testing::Test {
protected:
    void SetUp() override { TestUi().Clear(); }
    // As a fixture member this exists before SetUp runs and is destroyed after the test body, so
    // it outlives the rigs that the bodies create as locals.
    TTestFolders Folders;
};

// Joins the recorded messages into one line for failure output. No assertion compares the result.
QString Texts()
{
    return TestUi().MessageTexts().join(QLatin1Char('|'));
}

// The four-value form used in the set-motor journal. Fc().Motors() instead reports eight slots
// with zeros behind the four active motors, so those checks spell the array out. The tests that
// expect this value first raise the motors to 1300, otherwise a restore that never happened would
// look the same as a good one.
const QList<uint16_t> Stored = MotorOutputs({1000, 1000, 1000, 1000});

// Runs `action` once inside the page's next poll cycle. Link operations may
// process GUI events while they wait for the flight controller; the slider
// asks where the pointer is in the middle of every cycle, which is where
// such an event would come in.
void DuringNextPollCycle(TfraCFMotorTest& page, std::function<void()> action)
{
    // Only motor 1's hook is replaced, and the wrapper stays installed after the action has run,
    // passing calls on from then on.
    TfraMotorControl& m1 = *page.MotorControl(1);
    auto original = m1.WidgetUnderPointer;
    // A std::function may be copied, so the pending action sits behind a shared pointer: copies of
    // the hook then share one state and cannot run it twice.
    auto pending = std::make_shared<std::function<void()>>(std::move(action));
    m1.WidgetUnderPointer = [&page, original, pending] {
        // Pointer queries made outside a cycle leave the action pending. A caller therefore has to
        // let polling continue, for example with WaitInactive, before its action happens.
        if (*pending && page.PollIsBusy()) {
            // The action is taken out and cleared before it runs. It may click or move sliders and
            // so come back into this hook, and it may throw; in both cases the next call finds
            // nothing pending.
            auto run = std::move(*pending);
            *pending = nullptr;
            run();
        }
        // Calling an empty std::function would throw, so a hook that was never set is answered
        // with null, meaning no widget.
        return original ? original() : nullptr;
    };
}

// Each row raises all motors to 1300, triggers one cause and waits for the page to switch itself
// off. It then compares three views of the stop: the journal entries written since the cause, the
// values the flight controller ends up holding, and what the user was told.
TEST_F(MotorsPageSafety, EveryStopPutsTheStoredOutputsBackOrSaysItCouldNot)
{
    struct TCase {
        const char* name;
        std::function<void(TMotorsTestRig&, TfraCFMotorTest&)> cause;
        bool arrives; // the restoring set-motor reaches the flight controller
        // Read only when `arrives` is true; it is compared with the Refused mark of the last
        // journal entry.
        bool refused;
        // Independent of `arrives`: on the silent line the restore arrives and is applied, leaving
        // 1000, yet the user is still warned.
        bool warned;
        // 1000 where the restore took effect, 1300 where it was refused or never arrived.
        uint16_t held; // what the flight controller holds for motors 1..4 at the end
    };
    const TCase cases[] = {
        // Armed, the flight controller keeps the values it is sent; they apply once it is disarmed.
        {"the flight controller arms", [](TMotorsTestRig& rig, TfraCFMotorTest&) { rig.Fc().SetArmed(true); },
         true, false, false, 1000},
        {"the line goes silent",
         [](TMotorsTestRig& rig, TfraCFMotorTest&) { rig.Rig->Inject(TSimFault::Silence()); }, true, false, true,
         1000},
        {"the flight controller refuses a motor value",
         [](TMotorsTestRig& rig, TfraCFMotorTest& page) {
             // Refusal has to be on before the slider moves. The move to 1500 for motor 2 is then
             // refused and triggers the stop, and because refusal stays on, the restore is refused
             // as well. That is why all four motors end at 1300 and none at 1500.
             rig.Fc().SetRefuseSetMotor(true);
             page.MotorControl(2)->trkMotor->setValue(500);
         },
         true, true, true, 1300},
        {"the line goes away", [](TMotorsTestRig& rig, TfraCFMotorTest&) { rig.Rig->CloseLine(); }, false, false,
         true, 1300},
        {"the box is unticked", [](TMotorsTestRig&, TfraCFMotorTest& page) { page.cbxActivate->click(); }, true,
         false, false, 1000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestUi().Clear();
        TMotorsTestRig rig;
        TfraCFMotorTest& page = rig.Page();
        ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
        ASSERT_EQ(page.StoredMotors(), (TFC_MOTOR{{1000, 1000, 1000, 1000, 0, 0, 0, 0}}));
        // The master position is an offset from 1000, so 300 gives 1300 on every active motor.
        page.MotorControl(TfraCFMotorTest::MasterSlider)->trkMotor->setValue(300);
        ASSERT_EQ(rig.LastSetMotor(), MotorOutputs({1300, 1300, 1300, 1300}));
        ASSERT_TRUE(rig.RunPolls(1));
        // Taken after a complete poll, so the slice from here on holds only what the cause and the
        // stop added.
        const int before = int(rig.SetMotorJournal().size());

        c.cause(rig, page);
        ASSERT_TRUE(rig.WaitInactive(10000));
        // A vanished port is told from the event loop, once the page has stopped.
        QCoreApplication::processEvents();

        EXPECT_FALSE(page.cbxActivate->isChecked());
        EXPECT_EQ(page.lblStatus->text(), QStringLiteral("FC disconnected"));
        EXPECT_FALSE(page.PollInstalled());
        EXPECT_FALSE(page.PollOffTimerArmed());
        EXPECT_FALSE(page.MotorControl(1)->isEnabled());
        const QList<TSetMotorNote> after = rig.SetMotorJournal().mid(before);
        if (c.arrives) {
            ASSERT_FALSE(after.isEmpty());
            // Only the last entry is checked, since in the refusal row the slider's own refused
            // value comes before the restore.
            EXPECT_EQ(after.last().Values, Stored);
            EXPECT_EQ(after.last().Refused, c.refused);
        } else {
            EXPECT_TRUE(after.isEmpty());
        }
        EXPECT_EQ(rig.Fc().Motors(), (std::array<uint16_t, 8>{c.held, c.held, c.held, c.held, 0, 0, 0, 0}));
        // The port may first report that it vanished; the warning is said once, last.
        if (c.warned) {
            // The UI records the text with its escapes expanded, so the constant must be expanded
            // before comparing.
            EXPECT_EQ(TestUi().MessageTexts().count(ExpandEscapes(rsMotorsNotRestored)), 1) << Texts().toStdString();
            ASSERT_FALSE(TestUi().Calls().isEmpty());
            EXPECT_EQ(TestUi().Calls().last().Text, ExpandEscapes(rsMotorsNotRestored));
            EXPECT_EQ(TestUi().Calls().last().Type, mtWarning);
        } else
            EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << Texts().toStdString();
        // A line pulled while the page polls is told once.
        EXPECT_EQ(TestUi().RemovedNotices(), rig.Rig->LineOpen() ? 0 : 1) << Texts().toStdString();
        EXPECT_FALSE(rig.Link()->InterfaceConnectedMSP());
    }
}

// A flight controller gone before it answers the page's first question: the
// page does not try to revive it (reboot and its wait), stays off, and the
// loss is told once.
TEST_F(MotorsPageSafety, ALineGoneAsThePageSwitchesOnIsToldOnceAndNotWorkedOn)
{
    TMotorsTestRig rig;
    TfraCFMotorTest& page = rig.Page();
    // Injected before switching on, so the loss hits the activation itself and not a running poll.
    rig.Rig->Inject(TSimFault::CloseLine(1));
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(rig.Activate());
    // A reboot attempt with its wait would not fit into this second.
    EXPECT_LT(took.elapsed(), 1000);
    // The notice about the vanished port is delivered from the event loop; without this call it
    // might not be recorded yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(TestUi().RemovedNotices(), 1) << Texts().toStdString();
    // Any second message, such as the warning about motors not restored, would fail here.
    EXPECT_EQ(TestUi().MessageTexts().size(), 1) << Texts().toStdString();
    EXPECT_TRUE(TestUi().InfoTexts().isEmpty()) << TestUi().InfoTexts().join('|').toStdString();
    EXPECT_FALSE(page.cbxActivate->isChecked());
    // The mode never came on, so there is nothing to put back and no motor value may be sent.
    EXPECT_TRUE(rig.SetMotorJournal().isEmpty());
}

TEST_F(MotorsPageSafety, UntickingDuringAPollCycleWaitsForItThenRestores)
{
    TMotorsTestRig rig;
    TfraCFMotorTest& page = rig.Page();
    ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
    page.MotorControl(TfraCFMotorTest::MasterSlider)->trkMotor->setValue(300);
    bool activeAfterClick = false;
    bool armedAfterClick = false;
    // Stays -1 if the action never runs. The later check would then expect an empty journal and
    // fail, because the master move has already added an entry.
    int notesAtClick = -1;
    // The click is judged from inside the cycle, but its results are only stored here and asserted
    // once the page is off.
    DuringNextPollCycle(page, [&] {
        page.cbxActivate->click();
        activeAfterClick = page.Active();
        armedAfterClick = page.PollOffTimerArmed();
        notesAtClick = int(rig.SetMotorJournal().size());
    });
    ASSERT_TRUE(rig.WaitInactive());
    // Inside the cycle nothing was sent; the box showed the mode still on.
    EXPECT_TRUE(activeAfterClick);
    EXPECT_TRUE(armedAfterClick);
    const QList<TSetMotorNote> notes = rig.SetMotorJournal();
    // Exactly one entry after the click: the restore is sent once, and only after the cycle.
    ASSERT_EQ(notes.size(), notesAtClick + 1);
    EXPECT_EQ(notes.last().Values, Stored);
    EXPECT_FALSE(page.cbxActivate->isChecked());
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << Texts().toStdString();
}

// Covers both moments at which a late move could slip through: 600 is set inside the running
// cycle, 700 after the cycle has ended but before the delayed stop runs.
TEST_F(MotorsPageSafety, SliderMovesWhileTheStopWaitsForTheCycleDoNotReachTheMotors)
{
    TMotorsTestRig rig;
    TfraCFMotorTest& page = rig.Page();
    ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
    QSlider& master = *page.MotorControl(TfraCFMotorTest::MasterSlider)->trkMotor;
    master.setValue(300);
    int notesAtClick = -1;
    bool movedWhileStopping = false;
    // A zero interval fires on each pass of the event loop, which lets the test catch the short
    // gap between the end of the cycle and the stop.
    QTimer afterCycle;
    afterCycle.setInterval(0);
    QObject::connect(&afterCycle, &QTimer::timeout, [&] {
        // Events can also be processed inside the cycle, so a tick that comes too early just waits
        // for the next one.
        if (page.PollIsBusy())
            return;
        afterCycle.stop();
        // The cycle is over, the stop has not run yet.
        movedWhileStopping = page.Active();
        master.setValue(700);
    });
    DuringNextPollCycle(page, [&] {
        page.cbxActivate->click();
        notesAtClick = int(rig.SetMotorJournal().size());
        master.setValue(600); // inside the cycle
        afterCycle.start();
    });
    ASSERT_TRUE(rig.WaitInactive());
    EXPECT_TRUE(movedWhileStopping);
    const QList<TSetMotorNote> notes = rig.SetMotorJournal().mid(notesAtClick);
    // A forwarded move would show up as an additional entry of 1600 or 1700 on the motors.
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.last().Values, Stored);
    EXPECT_EQ(rig.Fc().Motors(), (std::array<uint16_t, 8>{1000, 1000, 1000, 1000, 0, 0, 0, 0}));
}

TEST_F(MotorsPageSafety, AToolButtonClickedDuringAPollCycleOpensThatToolOnceTheCycleEnded)
{
    enum TTool { AltSpeed, RpmNoise, Linearity };
    struct TCase {
        const char* name;
        TTool tool;
    };
    const TCase cases[] = {{"alt speed", AltSpeed}, {"RPM noise", RpmNoise}, {"linearity", Linearity}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMotorsTestRig rig;
        TfraCFMotorTest& page = rig.Page();
        ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
        QList<TTool> opened;
        bool quietWhileOpen = true;
        // Builds a replacement for a tool dialog that notes which tool was opened. `t` is captured
        // by value because the parameter is gone by the time the page calls the inner function;
        // the test's locals are captured by reference and outlive the call.
        auto tool = [&](TTool t) {
            return [&, t](TFlightCtrlIntf* cf) {
                EXPECT_EQ(cf, rig.Link());
                opened << t;
                // Counted at the emulator, so a status request is noticed even if the page's own
                // flags claim that polling is off.
                const int statusBefore = rig.Fc().Requests(Msp::MSP_STATUS);
                QTest::qWait(60); // the dialog is open: the page must not poll
                quietWhileOpen = quietWhileOpen && !page.PollIsBusy() && !page.PollInstalled()
                                 && !page.PollEnabled() && rig.Fc().Requests(Msp::MSP_STATUS) == statusBefore;
                return 1;
            };
        };
        // All three hooks are replaced in every row, so a button that opens the wrong tool shows
        // up in `opened`.
        page.RunAltSpeedTest = tool(AltSpeed);
        page.RunRpmNoiseTest = tool(RpmNoise);
        page.RunThroLinearityTest = tool(Linearity);
        QPushButton* button = c.tool == AltSpeed ? page.btnAltSpeedTest
                              : c.tool == RpmNoise ? page.btnErpmNoiseTest
                                                   : page.btnThroLinearityTest;
        ASSERT_TRUE(button->isEnabled());
        bool waiting = false;
        DuringNextPollCycle(page, [&] {
            button->click();
            // True only if the click opened nothing yet and merely armed the timer that waits for
            // the cycle to end.
            waiting = opened.isEmpty() && page.PollOffTimerArmed();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 3000));
        EXPECT_TRUE(waiting);
        EXPECT_EQ(opened, QList<TTool>{c.tool});
        EXPECT_TRUE(quietWhileOpen);
        // Back to polling afterwards, and nothing else opens.
        ASSERT_TRUE(rig.RunPolls(2));
        EXPECT_TRUE(page.PollInstalled());
        EXPECT_FALSE(page.PollOffTimerArmed());
        EXPECT_EQ(opened, QList<TTool>{c.tool});
        EXPECT_TRUE(page.Active());
    }
}

// The line lost in the middle of a test run: the dialog that saw it tells the
// user to cut the power, and the page, which ends motor test mode for the
// same loss after the dialog has closed, does not tell it again.
TEST_F(MotorsPageSafety, ALineLostDuringAToolRunIsToldOnce)
{
    enum TTool { AltSpeed, RpmNoise, Linearity };
    struct TCase {
        const char* name;
        TTool tool;
        TSimFault fault;
    };
    const TCase cases[] = {
        {"alt speed, line gone", AltSpeed, TSimFault::CloseLine()},
        {"alt speed, line silent", AltSpeed, TSimFault::Silence()},
        {"RPM noise, line silent", RpmNoise, TSimFault::Silence()},
        {"linearity, line gone", Linearity, TSimFault::CloseLine()},
    };
    const QString notRestored = ExpandEscapes(rsMotorsNotRestored);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMotorsTestRig rig;
        TfraCFMotorTest& page = rig.Page();
        ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
        // Activation may have left messages behind; from here on the counts belong to the tool run
        // alone.
        TestUi().Clear();
        TestUi().QueueAnswer(mrYes); // the serious warning
        TManualTestClock clock;
        SetTestDialogClock(&clock);
        // Takes the clock out of the dialog code even when an ASSERT leaves the test early. Being
        // declared after `clock`, it is destroyed first, so the global pointer never refers to a
        // dead object.
        struct TClockBack {
            ~TClockBack() { SetTestDialogClock(nullptr); }
        } clockBack;
        // The line goes once the run has sent its first motor value.
        const int setsBefore = int(rig.SetMotorJournal().size());
        bool lost = false;
        // The clock calls this as the dialog uses it, which places the fault inside the run. With
        // one entry before the run, it fires when the journal reaches two, and `lost` keeps it to
        // a single injection.
        clock.SetOnCall([&](qint64) {
            if (!lost && int(rig.SetMotorJournal().size()) > setsBefore) {
                lost = true;
                rig.Rig->Inject(c.fault);
            }
        });
        // Plays the user in the dialog the button opens: RUN at once, and
        // closing the window once the run has ended.
        bool started = false;
        // The button click below does not return until the dialog has closed, so the user has to
        // be played from a timer that the dialog's event loop serves.
        QTimer user;
        user.setInterval(2);
        QObject::connect(&user, &QTimer::timeout, [&] {
            TfraMotorTestDialog* dialog = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (!dialog && w->isVisible())
                    dialog = w->findChild<TfraMotorTestDialog*>();
            // Ticks before the dialog is on screen find nothing and simply try again.
            if (!dialog)
                return;
            if (!started) {
                started = true;
                dialog->sedWaitStart->setValue(0);
                // The alternate speed run needs a motor selected first; the other two are started
                // without a choice.
                if (c.tool == AltSpeed)
                    dialog->MotorBox(1)->click();
                dialog->btnRunTest->click();
            } else if (dialog->RunsEnded() > 0) {
                dialog->window()->close();
            }
        });
        user.start();
        QPushButton* button = c.tool == AltSpeed ? page.btnAltSpeedTest
                              : c.tool == RpmNoise ? page.btnErpmNoiseTest
                                                   : page.btnThroLinearityTest;
        button->click();
        user.stop();
        ASSERT_TRUE(rig.WaitInactive(10000));
        EXPECT_TRUE(started);
        EXPECT_TRUE(lost);
        // One warning in total, counted over the dialog and the page together.
        EXPECT_EQ(TestUi().MessageTexts().count(notRestored), 1) << Texts().toStdString();
        EXPECT_EQ(TestUi().RemovedNotices(), rig.Rig->LineOpen() ? 0 : 1) << Texts().toStdString();
        EXPECT_EQ(page.lblStatus->text(), QStringLiteral("FC disconnected"));
        EXPECT_FALSE(page.cbxActivate->isChecked());
    }
}

// Whatever is thrown inside a cycle must lead to the full stop: outputs restored, polling removed,
// box unticked and link closed. The line still works here, so the restore succeeds and the warning
// must not appear.
TEST_F(MotorsPageSafety, AnExceptionInsideAPollCycleIsASafetyStop)
{
    struct TCase {
        const char* name;
        std::function<void()> raise;
    };
    const TCase cases[] = {
        {"the silent abort", [] { Abort(); }},
        {"any other exception", [] { throw std::runtime_error("broken"); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestUi().Clear();
        TMotorsTestRig rig;
        TfraCFMotorTest& page = rig.Page();
        ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
        page.MotorControl(TfraCFMotorTest::MasterSlider)->trkMotor->setValue(300);
        ASSERT_EQ(rig.Fc().Motors()[0], 1300);
        // The helper drops the action before calling it, so the exception is thrown once and
        // cannot disturb the restore that follows.
        DuringNextPollCycle(page, c.raise);
        ASSERT_TRUE(rig.WaitInactive()) << "polling went on";
        EXPECT_EQ(rig.LastSetMotor(), Stored);
        EXPECT_EQ(rig.Fc().Motors(), (std::array<uint16_t, 8>{1000, 1000, 1000, 1000, 0, 0, 0, 0}));
        EXPECT_FALSE(page.PollInstalled());
        EXPECT_FALSE(page.cbxActivate->isChecked());
        EXPECT_FALSE(rig.Link()->InterfaceConnectedMSP());
        EXPECT_FALSE(TestUi().MessageTexts().contains(ExpandEscapes(rsMotorsNotRestored))) << Texts().toStdString();
    }
}

TEST_F(MotorsPageSafety, AnExceptionWhileSwitchingOnLeavesThePageOffAndUsable)
{
    struct TCase {
        const char* name;
        std::function<void()> raise;
    };
    const TCase cases[] = {
        {"the silent abort", [] { Abort(); }},
        {"any other exception", [] { throw std::runtime_error("broken"); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestUi().Clear();
        TMotorsTestRig rig;
        TfraCFMotorTest& page = rig.Page();
        QList<bool> controls;
        // Records each switching of the window's controls. The last value must be true, or a
        // failed activation would leave the window locked.
        QObject::connect(rig.Ifm.get(), &TTorvanInterfaceManager::OnEnableControls, [&](bool on) { controls << on; });
        // Raised once the link is up, while the page sets itself up.
        TfraMotorControl& m1 = *page.MotorControl(1);
        auto original = m1.WidgetUnderPointer;
        bool raised = false;
        m1.WidgetUnderPointer = [&]() -> QWidget* {
            // The hook may be asked before the link is up, so it waits for the connection and then
            // throws once. DuringNextPollCycle would not do here, as it holds its action back
            // until a poll is running.
            if (!raised && rig.Link()->InterfaceConnectedMSP()) {
                raised = true;
                c.raise();
            }
            return original ? original() : nullptr;
        };
        page.cbxActivate->click();
        // Without this check the test could pass although the exception never happened.
        ASSERT_TRUE(raised);
        EXPECT_FALSE(page.Active());
        EXPECT_FALSE(page.cbxActivate->isChecked());
        EXPECT_TRUE(page.cbxActivate->isEnabled());
        EXPECT_FALSE(rig.Link()->InterfaceConnectedMSP());
        ASSERT_FALSE(controls.isEmpty());
        EXPECT_TRUE(controls.last());
        EXPECT_FALSE(page.PollInstalled());

        // And it switches on again.
        EXPECT_TRUE(rig.Activate()) << Texts().toStdString();
        page.cbxActivate->click();
        EXPECT_FALSE(page.Active());
    }
}

TEST_F(MotorsPageSafety, AnExceptionWhileStoppingStillEndsTheModeAfterTheRestore)
{
    TMotorsTestRig rig;
    TfraCFMotorTest& page = rig.Page();
    ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
    page.MotorControl(TfraCFMotorTest::MasterSlider)->trkMotor->setValue(300);
    bool raised = false;
    // The window's answer to the controls going off fails.
    QObject::connect(rig.Ifm.get(), &TTorvanInterfaceManager::OnEnableControls, [&](bool on) {
        // Fails only the first time the controls go off, which is part of the stop; later signals
        // pass untouched.
        if (!on && !raised) {
            raised = true;
            Abort();
        }
    });
    page.cbxActivate->click();
    ASSERT_TRUE(raised);
    // The motors are already back at 1000 although the stop was interrupted, so the restore must
    // not depend on the window's reaction.
    EXPECT_EQ(rig.Fc().Motors(), (std::array<uint16_t, 8>{1000, 1000, 1000, 1000, 0, 0, 0, 0}));
    EXPECT_FALSE(page.Active());
    // A stop flag left set would mean the page still believes it is stopping.
    EXPECT_FALSE(page.Stopping());
    EXPECT_FALSE(page.cbxActivate->isChecked());
    EXPECT_FALSE(page.PollInstalled());
}

// The untick and the tool handler run in the same cycle, and both want to act when it ends. The
// stop has to win: no tool opens, the outputs are restored and no timer stays armed.
TEST_F(MotorsPageSafety, AToolClickAfterAStopInTheSameCycleNeitherOpensNorCancelsTheStop)
{
    using THandler = void (TfraCFMotorTest::*)();
    struct TCase {
        const char* name;
        // Handlers are called directly because click() does nothing on a disabled button, and the
        // untick has just disabled them.
        THandler handler;
    };
    const TCase cases[] = {
        {"calibrate", &TfraCFMotorTest::btnCalibrateESCClick},
        {"alt speed", &TfraCFMotorTest::btnAltSpeedTestClick},
        {"RPM noise", &TfraCFMotorTest::btnRpmNoiseTestClick},
        {"linearity", &TfraCFMotorTest::btnThroLinearityTestClick},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestUi().Clear();
        TFlightCtrlConfig fc = MotorsFcConfig();
        fc.MotorProtocol = 0; // PWM: the calibration is offered too
        TMotorsTestRig rig(fc);
        TfraCFMotorTest& page = rig.Page();
        ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
        int opened = 0;
        // One counter serves all the tools, so any of them opening fails the row, whichever
        // handler was called.
        page.RunAltSpeedTest = page.RunRpmNoiseTest = page.RunThroLinearityTest = [&](TFlightCtrlIntf*) {
            ++opened;
            return 1;
        };
        page.RunCalibrateESCStart = [&](TEnabledMotors&, int&, int&) {
            ++opened;
            return 2;
        };
        page.MotorControl(TfraCFMotorTest::MasterSlider)->trkMotor->setValue(300);
        bool buttonsOffAfterUntick = false;
        DuringNextPollCycle(page, [&] {
            page.cbxActivate->click();
            buttonsOffAfterUntick = !page.btnCalibrateESC->isEnabled() && !page.btnAltSpeedTest->isEnabled()
                                    && !page.MotorControl(TfraCFMotorTest::MasterSlider)->isEnabled();
            // A click already queued before the buttons went off.
            (page.*c.handler)();
        });
        // If the tool request had replaced the pending stop, the page would go on polling and this
        // wait would run out.
        ASSERT_TRUE(rig.WaitInactive()) << "the stop was lost";
        EXPECT_TRUE(buttonsOffAfterUntick);
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(rig.LastSetMotor(), Stored);
        EXPECT_EQ(rig.Fc().Motors(), (std::array<uint16_t, 8>{1000, 1000, 1000, 1000, 0, 0, 0, 0}));
        EXPECT_FALSE(page.PollOffTimerArmed());
        EXPECT_FALSE(page.PollInstalled());
        EXPECT_FALSE(rig.Link()->InterfaceConnectedMSP());
    }
}

// The rig is never activated and the handlers are called directly, so the check must lie in the
// handlers themselves and not only in the state of the buttons.
TEST_F(MotorsPageSafety, ToolButtonsDoNothingWhileTheModeIsOff)
{
    TMotorsTestRig rig;
    TfraCFMotorTest& page = rig.Page();
    int opened = 0;
    page.RunAltSpeedTest = page.RunRpmNoiseTest = page.RunThroLinearityTest = [&](TFlightCtrlIntf*) {
        ++opened;
        return 1;
    };
    page.btnAltSpeedTestClick();
    page.btnRpmNoiseTestClick();
    page.btnThroLinearityTestClick();
    EXPECT_EQ(opened, 0);
}

} // namespace
