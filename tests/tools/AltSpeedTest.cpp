// The alternate speed dialog against the flight-controller emulator over
// its pty, with the manual test clock: the loop's requests and their times,
// the stops, the opening gate, captions, named sets and the 3D set file.

#include "FrameAlternateSpeedTest.h"
#include "ThrottleLinearityTestRig.h"

#include "FrameFCMotorTest.h"
#include "IniFile.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SimFault.h"
#include "SpinTextSets.h"
#include "StringFormat.h"
#include "TestEnv.h"
#include "TorvanSConst.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The idle outputs a run has to end with: four driven motors at 1000 and four unused places at 0.
// Timeline lines carry a time in front, so this is compared either with a time added or after
// Untimed.
const QString Stored = QStringLiteral("SET 1000 1000 1000 1000 0 0 0 0");

// Motors 1 and 3 at thr, the others idle.
QString Set13(int thr)
{
    return QStringLiteral("SET %1 1000 %1 1000 0 0 0 0").arg(thr);
}

// Drops the first field, the time: "2500 SET 1300 1000 ..." becomes "SET 1300 1000 ...". The stop
// tests use it because they check the order of requests, not their times.
QStringList Untimed(const QStringList& timeline)
{
    QStringList out;
    for (const QString& line : timeline)
        out << line.section(QLatin1Char(' '), 1);
    return out;
}

// Comparing one joined string makes a failed check print both whole sequences.
std::string Joined(const QStringList& lines)
{
    return lines.join(QStringLiteral(" | ")).toStdString();
}

class AltSpeed : public ::testing::Test {
protected:
    // A dialog that opened on the rig, motors 1 and 3 ticked.
    std::unique_ptr<TfraAlternateSpeedTest> Open(TLinTestRig& rig)
    {
        auto f = std::make_unique<TfraAlternateSpeedTest>();
        // The answer has to be queued before Init asks its question; without one the scripted
        // service picks the "no" side and the dialog does not open.
        TestUi().QueueAnswer(mrYes);
        // The ASSERT macros return without a value, so a function that returns the dialog can only
        // use EXPECT here.
        EXPECT_TRUE(f->Init(rig.Link.get()));
        f->MotorBox(1)->click();
        f->MotorBox(3)->click();
        return f;
    }

    // Googletest builds a new fixture object for every test, so set files stored by one test are
    // not found by the next.
    TTestFolders Folders;
};

TEST_F(AltSpeed, DefaultRunAlternatesTheTickedMotorsWithoutRampDown)
{
    TLinTestRig rig;
    auto f = Open(rig);
    // The default throttles are the idle output; all timings stay default.
    EXPECT_EQ(f->sedRampToTHR->value(), 1000);
    EXPECT_EQ(f->sedStep1ToTHR->value(), 1000);
    EXPECT_EQ(f->sedStep2ToTHR->value(), 1000);
    f->sedRampToTHR->setValue(1100);
    f->sedStep1ToTHR->setValue(1300);
    f->sedStep2ToTHR->setValue(1200);
    // Forgets the requests made while opening, so that the timeline holds only those of the run
    // and the closing.
    rig.Rig->Journal().Clear();

    rig.RunShown(*f);

    // 2 s countdown, start ramp held 500 ms, five loops of 250 + 250 ms.
    QStringList want{QStringLiteral("0 MOTOR"), QStringLiteral("2000 ") + Set13(1100)};
    // Round i starts at 2500 + 500 * i: the first sends its steps at 2500 and 2750, the fifth at
    // 4500 and 4750, and the stored outputs follow at 5000.
    for (int i = 0; i < 5; ++i)
        want << QStringLiteral("%1 ").arg(2500 + 500 * i) + Set13(1300)
             << QStringLiteral("%1 ").arg(2750 + 500 * i) + Set13(1200);
    want << QStringLiteral("5000 ") + Stored;
    want << want.last(); // closing the window sends them again
    EXPECT_EQ(Joined(rig.Timeline()), Joined(want));
    EXPECT_FALSE(f->TestRunning());
    EXPECT_EQ(f->btnRunTest->text(), QStringLiteral("RUN"));
    EXPECT_TRUE(f->grbLoopPhase->isEnabled());
}

TEST_F(AltSpeed, NoStartRampWithoutItsSettleTime)
{
    TLinTestRig rig;
    auto f = Open(rig);
    f->sedWaitStart->setValue(0);
    // With no time to hold the start ramp its request is left out altogether, so the first motor
    // values are those of step 1, at time 0.
    f->sedWaitAtRamp->setValue(0);
    f->sedStep1ToTHR->setValue(1300);
    f->sedStep2ToTHR->setValue(1200);
    f->sedLoopCount->setValue(1);
    rig.Rig->Journal().Clear();
    LogClear();
    // The log is emptied and switched on just for this run, so the line looked for below can only
    // come from it.
    EnableLog();
    rig.RunShown(*f);
    bool runLine = false;
    for (const auto& e : LogTopEntries())
        runLine = runLine || e->Text() == QStringLiteral("Run Test:");
    EXPECT_TRUE(runLine);
    // A run must not leave the log suspended when it ends.
    EXPECT_FALSE(LogSuspended());
    DisableLog();
    // One round only: step 1 at 0, step 2 at 250, the stored outputs at 500, and the same again at
    // 500 from closing the window.
    EXPECT_EQ(Joined(rig.Timeline()), Joined({QStringLiteral("0 MOTOR"), QStringLiteral("0 ") + Set13(1300),
                                             QStringLiteral("250 ") + Set13(1200), QStringLiteral("500 ") + Stored,
                                             QStringLiteral("500 ") + Stored}));
}

TEST_F(AltSpeed, EveryStopEndsWithTheStoredOutputs)
{
    using TAct = std::function<void(TfraAlternateSpeedTest&, TLinTestRig&)>;
    const TAct pressRun = [](TfraAlternateSpeedTest& f, TLinTestRig&) { f.btnRunTest->click(); };
    // Sends the key to the widget that has the focus, as a keyboard would, or to the window when
    // none has it.
    const TAct pressKey = [](TfraAlternateSpeedTest& f, TLinTestRig&) {
        QWidget* w = f.window();
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Space);
    };
    // The key comes up after the run has ended.
    const TAct spaceOnRun = [](TfraAlternateSpeedTest& f, TLinTestRig& rig) {
        f.btnRunTest->setFocus();
        QTest::keyPress(f.btnRunTest, Qt::Key_Space);
        // A Qt button clicks when Space is released. The release therefore comes after the run has
        // stopped, where it could start a second run; the check that RunsEnded is 1 covers this.
        rig.BeforeClose = [&f] { QTest::keyRelease(f.btnRunTest, Qt::Key_Space); };
    };
    const TAct closeWindow = [](TfraAlternateSpeedTest& f, TLinTestRig&) { f.window()->close(); };
    const TAct silence = [](TfraAlternateSpeedTest&, TLinTestRig& rig) { rig.Rig->Inject(TSimFault::Silence()); };
    struct TCase {
        const char* What;
        qint64 At;           // the act comes after the first step at or after this time
        TAct Act;
        QStringList Tail;    // the requests after the act (the window's close included)
        bool LinkUp;
    };
    // No countdown, no start ramp; steps at 0, 250, 500, ...
    const TCase cases[] = {
        // In the first settle time: the second step is not sent.
        {"RUN pressed again", 0, pressRun, {Stored, Stored}, true},
        {"any key", 250, pressKey, {Stored, Stored}, true},
        {"Space on the focused RUN button", 250, spaceOnRun, {Stored, Stored}, true},
        {"closing the window", 500, closeWindow, {Stored, Stored}, true},
        // A motor value goes unanswered: the stored outputs go out once, then
        // the link is dropped.
        {"the line going silent", 250, silence, {Set13(1300), Stored}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TLinTestRig rig;
        auto f = Open(rig);
        f->sedWaitStart->setValue(0);
        f->sedWaitAtRamp->setValue(0);
        f->sedStep1ToTHR->setValue(1300);
        f->sedStep2ToTHR->setValue(1200);
        rig.Rig->Journal().Clear();
        // Stays -1 until the act has happened, which also keeps the act from being repeated on
        // later clock steps. Afterwards it is the number of requests sent before the act.
        int before = -1;
        rig.Clock->OnStep = [&](qint64 now) {
            if (now >= c.At && before < 0) {
                // Counted before the act, so that requests the act itself causes belong to the
                // tail.
                before = int(rig.Timeline().size());
                c.Act(*f, rig);
            }
        };
        rig.RunShown(*f);
        const QStringList got = Untimed(rig.Timeline());
        // Catches an act that did not come, or came before the first request; the tail compared
        // next would then mean nothing.
        ASSERT_GT(before, 0);
        // In the silent case three requests precede the act: MOTOR, step 1 and the step 2 sent at
        // 250. The tail thus begins with step 1 of the second round, which gets no answer, and
        // ends with the stored outputs.
        EXPECT_EQ(Joined(got.mid(before)), Joined(c.Tail)) << Joined(rig.Timeline());
        EXPECT_EQ(rig.Link->InterfaceConnectedMSP(), c.LinkUp);
        EXPECT_EQ(f->RunsEnded(), 1);
        EXPECT_FALSE(f->TestRunning());
    }

    // The line silent at the first request: the run ends before any motor
    // value and still sends the idle outputs.
    TLinTestRig rig;
    auto f = Open(rig);
    rig.Rig->Journal().Clear();
    // Only one answer is lost, that of the MOTOR request. Unlike a lost answer to motor values,
    // this ends the run with the link still up.
    rig.Rig->Inject(TSimFault::Silence(1, 1));
    rig.RunShown(*f);
    EXPECT_EQ(Joined(Untimed(rig.Timeline())), Joined({QStringLiteral("MOTOR"), Stored, Stored}));
    EXPECT_TRUE(rig.Link->InterfaceConnectedMSP());
}

TEST_F(AltSpeed, FailedMotorWriteSendsTheStoredOutputsOnceThenDropsTheLink)
{
    // The fault meets the motor values of the loop's second round (at 500).
    const QString notRestored = ExpandEscapes(rsMotorsNotRestored);
    struct TCase {
        const char* What;
        TSimFault Fault;
        QStringList Tail;   // the requests from the failed write on
        // Shows whether the motor really came back to idle. With the line gone, the last request
        // to arrive is step 1 of the second round, so motor 3 stays at 1300; in the other two
        // cases the stored outputs still arrive and bring it to 1000.
        int Motor3;         // what the flight controller drives motor 3 at in the end
        bool Warned;
    };
    const TCase cases[] = {
        // The flight controller took the values; only their answer was lost.
        {"one answer lost", TSimFault::Silence(1, 1), {Set13(1300), Stored}, 1000, false},
        // The stored outputs go out, but nothing confirms them.
        {"the line silent", TSimFault::Silence(), {Set13(1300), Stored}, 1000, true},
        {"the line gone", TSimFault::CloseLine(), {Set13(1300)}, 1300, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TLinTestRig rig;
        auto f = Open(rig);
        f->sedWaitStart->setValue(0);
        f->sedWaitAtRamp->setValue(0);
        f->sedStep1ToTHR->setValue(1300);
        f->sedStep2ToTHR->setValue(1200);
        rig.Rig->Journal().Clear();
        // Removes the records of the opening, so that MessageTexts below tells only of the run.
        TestUi().Clear();
        int before = -1;
        rig.Clock->OnStep = [&](qint64 now) {
            // By this step the values for 250 are already out, so the fault meets the next write,
            // step 1 at 500.
            if (now >= 250 && before < 0) {
                before = int(rig.Timeline().size());
                rig.Rig->Inject(c.Fault);
            }
        };
        rig.RunShown(*f);
        ASSERT_GT(before, 0);
        EXPECT_EQ(Joined(Untimed(rig.Timeline()).mid(before)), Joined(c.Tail)) << Joined(rig.Timeline());
        // The list counts from 0, so index 2 is motor 3.
        EXPECT_EQ(rig.FrontEnd->Motors()[2], c.Motor3);
        // The warning depends on confirmation, not on where the motors ended: with the line silent
        // they are back at 1000, yet the user is still warned because no answer said so.
        EXPECT_EQ(TestUi().MessageTexts().contains(notRestored), c.Warned) << Joined(TestUi().MessageTexts());
        // One lost answer to motor values is enough to drop the link, even when the stored outputs
        // were confirmed afterwards.
        EXPECT_FALSE(rig.Link->InterfaceConnectedMSP());
        EXPECT_EQ(f->RunsEnded(), 1);
        EXPECT_FALSE(f->TestRunning());
    }
}

// The dialog opens only with the link up, no motor running, an idle output above 0 and the warning
// answered Yes. The table spoils one of these conditions at a time.
TEST_F(AltSpeed, InitGateAndRunNeedsATickedMotor)
{
    struct TCase {
        const char* What;
        bool Connect;
        bool RunMotor;
        int MotorCount;
        int Answer;
        bool Opens;
    };
    const TCase cases[] = {
        {"all well", true, false, 4, mrYes, true},
        {"link down", false, false, 4, mrYes, false},
        {"a motor running", true, true, 4, mrYes, false},
        {"warning answered No", true, false, 4, mrNo, false},
        {"no idle output above 0", true, false, 0, mrYes, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TFlightCtrlConfig config = LinTestFcConfig();
        config.MotorCount = c.MotorCount;
        TLinTestRig rig(config, c.Connect);
        if (c.RunMotor) {
            // Starts from the values already held, so that the request differs from them in one
            // motor only.
            rig.Link->SetMotors(rig.Link->GetMotors());
            rig.Link->SetMotor(2, 1300);
            ASSERT_TRUE(rig.Link->cmd_MSP_SET_MOTOR());
        }
        // Cleared after the motor was started, so the check below sees only what Init sends: no
        // motor values, whether it opens or refuses.
        rig.Rig->Journal().Clear();
        TfraAlternateSpeedTest f;
        TestUi().QueueAnswer(c.Answer);
        EXPECT_EQ(f.Init(rig.Link.get()), c.Opens);
        EXPECT_TRUE(rig.SetMotorFrames().isEmpty());
        TestUi().Clear();
    }

    TLinTestRig rig;
    TfraAlternateSpeedTest f;
    TestUi().QueueAnswer(mrYes);
    ASSERT_TRUE(f.Init(rig.Link.get()));
    // No motor is ticked after opening, so there is nothing to run yet.
    EXPECT_FALSE(f.btnRunTest->isEnabled());
    f.MotorBox(2)->click();
    f.MotorBox(4)->click();
    EXPECT_TRUE(f.btnRunTest->isEnabled());
    EXPECT_TRUE(f.MotorBox(2)->isChecked() && f.MotorBox(4)->isChecked()); // several at once
    // A second click unticks a box; with the last one gone, RUN has to be disabled again.
    f.MotorBox(2)->click();
    f.MotorBox(4)->click();
    EXPECT_FALSE(f.btnRunTest->isEnabled());
    // The flight controller of this rig drives four motors, so the fifth box cannot be ticked.
    EXPECT_FALSE(f.MotorBox(5)->isEnabled());
}

TEST_F(AltSpeed, CaptionsAndThrottlesFollowTheMotorProtocol)
{
    struct TCase {
        const char* What;
        uint8_t Protocol;
        bool Feature3D;
        uint16_t MinCommand;
        // The throttle the dialog must take as idle. It follows MinCommand, such as 990 in the PWM
        // case, except in 3D mode, where 1500 is expected although MinCommand is 1000.
        int Idle;
        const char* Thr;
    };
    const TCase cases[] = {
        {"DShot", 7, false, 1000, 1000, "THR"},
        {"DShot in 3D", 7, true, 1000, 1500, "THR"},
        {"PWM", 0, false, 990, 990, "PPM"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TFlightCtrlConfig config = LinTestFcConfig();
        config.MotorProtocol = c.Protocol;
        config.Feature3D = c.Feature3D;
        config.MinCommand = c.MinCommand;
        TLinTestRig rig(config);
        TfraAlternateSpeedTest f;
        TestUi().QueueAnswer(mrYes);
        ASSERT_TRUE(f.Init(rig.Link.get()));
        const QString thr = QLatin1String(c.Thr);
        EXPECT_EQ(f.lblRampToTHR->text(), QStringLiteral("Ramp to %1:").arg(thr));
        EXPECT_EQ(f.lblStep1ToTHR->text(), QStringLiteral("Step1 to %1:").arg(thr));
        EXPECT_EQ(f.lblStep2ToTHR->text(), QStringLiteral("Step2 to %1:").arg(thr));
        // The idle value is also what the three throttle boxes start from, so a run with untouched
        // throttles would leave the motors at idle.
        EXPECT_EQ(f.InitialMotorAvgValue(), c.Idle);
        EXPECT_EQ(f.sedRampToTHR->value(), c.Idle);
        EXPECT_EQ(f.sedStep1ToTHR->value(), c.Idle);
        EXPECT_EQ(f.sedStep2ToTHR->value(), c.Idle);
        // The file name depends on 3D mode alone, not on the motor protocol.
        EXPECT_EQ(f.IniFileName(),
                  c.Feature3D ? QStringLiteral("AltSpeedTest3D.ini") : QStringLiteral("AltSpeedTest.ini"));
    }
}

TEST_F(AltSpeed, NamedSetsKeepWholeNumbersAndTheMotorsIn3DTheirOwnFile)
{
    // A set stored outside 3D mode is not offered in 3D mode.
    {
        // The inner block destroys this dialog and its rig before the 3D ones are made, so the set
        // can reach the second dialog only through a file.
        TFlightCtrlConfig config = LinTestFcConfig();
        TLinTestRig rig(config);
        auto f = Open(rig);
        f->cbxSettings->setEditText(QStringLiteral("Flat"));
        f->btnStoreSettings->click();
    }
    TFlightCtrlConfig config = LinTestFcConfig();
    config.Feature3D = true;
    TLinTestRig rig(config);
    auto f = Open(rig);
    EXPECT_EQ(f->cbxSettings->count(), 0);
    // The eight numbers all differ, so two settings swapped while storing or restoring would show
    // up.
    f->sedWaitStart->setValue(4);
    f->sedRampToTHR->setValue(1650);
    f->sedWaitAtRamp->setValue(300);
    f->sedStep1ToTHR->setValue(1777);
    f->sedStep1SettleTime->setValue(120);
    f->sedStep2ToTHR->setValue(1250);
    f->sedStep2SettleTime->setValue(90);
    f->sedLoopCount->setValue(42);
    f->MotorBox(1)->click(); // 3 stays ticked
    f->MotorBox(4)->click();
    f->cbxSettings->setEditText(QStringLiteral("Hover"));
    f->btnStoreSettings->click();
    EXPECT_EQ(f->cbxSettings->count(), 1);

    QFile file(SettingsDir + QStringLiteral("AltSpeedTest3D.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The boxes hold doubles, but the file must have whole numbers without a decimal point. The
    // comparison also fixes the order of the keys and has all eight motors written, including
    // those the flight controller lacks.
    EXPECT_EQ(QString::fromLatin1(file.readAll()).trimmed().toStdString(),
              "[Hover]\nWaitBeforeStart=4\nRampToTHR=1650\nWaitAtRamp=300\nStep1ToTHR=1777\nStep1SettleTime=120\n"
              "Step2ToTHR=1250\nStep2SettleTime=90\nLoopCount=42\nMotor1=0\nMotor2=0\nMotor3=1\nMotor4=1\n"
              "Motor5=0\nMotor6=0\nMotor7=0\nMotor8=0");
    // Storing the 3D set must leave the ordinary file with its one set.
    EXPECT_EQ(TMemIniFile(SettingsDir + QStringLiteral("AltSpeedTest.ini")).ReadSections(), QStringList{"Flat"});

    // Moves the boxes away from the stored numbers, so that the checks after restoring cannot pass
    // on leftovers.
    for (QDoubleSpinBox* box : {f->sedWaitStart, f->sedRampToTHR, f->sedWaitAtRamp, f->sedStep1ToTHR,
                                f->sedStep1SettleTime, f->sedStep2ToTHR, f->sedStep2SettleTime, f->sedLoopCount})
        box->setValue(box->minimum());
    // Motors 2 and 4 are now ticked instead of 3 and 4, so restoring has to tick one box and
    // untick another.
    f->MotorBox(3)->click();
    f->MotorBox(2)->click();
    f->btnRestoreSettings->click();
    EXPECT_EQ(f->sedWaitStart->value(), 4);
    EXPECT_EQ(f->sedRampToTHR->value(), 1650);
    EXPECT_EQ(f->sedWaitAtRamp->value(), 300);
    EXPECT_EQ(f->sedStep1ToTHR->value(), 1777);
    EXPECT_EQ(f->sedStep1SettleTime->value(), 120);
    EXPECT_EQ(f->sedStep2ToTHR->value(), 1250);
    EXPECT_EQ(f->sedStep2SettleTime->value(), 90);
    EXPECT_EQ(f->sedLoopCount->value(), 42);
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(f->MotorBox(n)->isChecked(), n == 3 || n == 4) << n;

    // A set naming a motor the flight controller does not drive leaves it unticked.
    TMemIniFile ini(SettingsDir + QStringLiteral("AltSpeedTest3D.ini"));
    ini.WriteBool(QStringLiteral("Hover"), QStringLiteral("Motor6"), true);
    ASSERT_TRUE(ini.UpdateFile());
    f->btnRestoreSettings->click();
    EXPECT_FALSE(f->MotorBox(6)->isChecked());
    // The warning shown at opening is the only message expected; any other text would mean that
    // storing or restoring complained.
    for (const QString& text : TestUi().MessageTexts())
        EXPECT_TRUE(text.startsWith(QStringLiteral("! S E R I O U S"))) << text.toStdString();
}

TEST_F(AltSpeed, SetFileNumbersAreClampedToTheBoxOrIgnoredWhenNotFinite)
{
    // Written before the dialog opens, so the sets are there when it looks for them. The rig is
    // not in 3D mode, hence the ordinary file name.
    WriteSpinTextSets(SettingsDir + QStringLiteral("AltSpeedTest.ini"), QStringLiteral("RampToTHR"));
    TLinTestRig rig;
    auto f = Open(rig);
    ExpectSpinTextsRestored(*f, f->sedRampToTHR);
}

} // namespace
