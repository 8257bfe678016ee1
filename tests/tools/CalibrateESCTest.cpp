// The ESC throttle calibration of the Motors page against the flight
// controller emulator on a pty: what reaches the flight controller, in which
// order and when, on every way through the sequence.

#include "FrameCalibrateESCStart.h"
#include "FrameFCMotorControl.h"
#include "FrameFCMotorTest.h"

#include "CleanFlightInterface.h"
#include "FlightCtrlFrontEnd.h"
#include "FrameInfo.h"
#include "MspCommands.h"
#include "MotorsTestRig.h"
#include "MspFrame.h"
#include "ScriptedUi.h"
#include "SerialPort.h"
#include "SimRig.h"
#include "StringFormat.h"
#include "TestEnv.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSConst.h"
#include "core/DialogTestDriver.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using TOutputs = QList<uint16_t>;

const TOutputs Stored{1000, 1000, 1000, 1000, 0, 0, 0, 0};
// Motors 1 and 3 chosen, at 1950 and 1050.
const TOutputs AtMax{1950, 1000, 1950, 1000, 0, 0, 0, 0};
const TOutputs AtMin{1050, 1000, 1050, 1000, 0, 0, 0, 0};

const QString PowerOff = QStringLiteral("Power OFF ESCs, Click OK to continue...");
const QString PowerOn = QStringLiteral("Power ON ESCs, Click OK to continue...");
const QString MaxText = QStringLiteral("Calibrating Max Trottle...");
const QString MinText = QStringLiteral("Calibrating Min Trottle...");
const QString DoneText = QStringLiteral("Calibration done.");

// The emulator's flight controller, refusing chosen set-motors: counted from
// the call of RefuseSetMotors, set-motor `from` and the ones after it up to
// `count` in all (0: every one from there).
class TRefusingFc : public TFlightCtrlFrontEnd {
public:
    using TFlightCtrlFrontEnd::TFlightCtrlFrontEnd;

    void RefuseSetMotors(int from, int count)
    {
        std::lock_guard lock(FRefuseMutex);
        FSeen = 0;
        FFrom = from;
        FCount = count;
        FPending.clear();
    }

    void Receive(TSimRig& rig, const QByteArray& bytes) override
    {
        bool refuse = false;
        {
            std::lock_guard lock(FRefuseMutex);
            FPending += bytes;
            while (!FPending.isEmpty()) {
                const TMspParseResult r = ParseMspRequest(FPending);
                if (r.Status == TMspParseStatus::NeedMore)
                    break;
                if (r.Status == TMspParseStatus::Complete && r.Frame.Cmd == Msp::MSP_SET_MOTOR) {
                    ++FSeen;
                    refuse = FFrom > 0 && FSeen >= FFrom && (FCount == 0 || FSeen < FFrom + FCount);
                }
                FPending.remove(0, qMax(1, r.Consumed));
            }
        }
        // The host waits for each answer, so these bytes end at most one set-motor.
        SetRefuseSetMotor(refuse);
        TFlightCtrlFrontEnd::Receive(rig, bytes);
    }

private:
    std::mutex FRefuseMutex;
    QByteArray FPending;
    int FSeen = 0;
    int FFrom = 0;
    int FCount = 0;
};

// A PWM flight controller with four motors on the emulator, a manager on its
// port and the Motors page entered as the main window enters it.
struct TCalibrateRig {
    explicit TCalibrateRig(bool feature3D = false)
    {
        TFlightCtrlConfig fc;
        fc.MotorProtocol = 0; // standard PWM: calibration is offered
        fc.DshotTelemetry = false;
        fc.Feature3D = feature3D;
        auto frontEnd = std::make_unique<TRefusingFc>(fc);
        Fc = frontEnd.get();
        Rig = StartFcRig(std::move(frontEnd), 4);
        Ifm = FcManagerOn(*Rig);
        Page = std::make_unique<TfraCFMotorTest>();
        Page->resize(Page->minimumSize());
        Page->show();
        Page->Init(Ifm.get());
    }
    ~TCalibrateRig()
    {
        Page.reset();
        Ifm->DoDisconnectInterface();
        Ifm.reset();
        Rig->Stop();
        qunsetenv(ExtraPortsEnvVar);
    }

    bool Activate()
    {
        Page->cbxActivate->click();
        return Page->Active();
    }
    // The set-motors the flight controller received from note `from` on.
    QList<TSetMotorNote> Notes(int from) const { return Fc->SetMotorJournal().mid(from); }
    // Lets the poll timer run until `count` set-motors came from `from` on.
    bool WaitNotes(int from, int count, int timeoutMs = 3000) const
    {
        return QTest::qWaitFor([&] { return Notes(from).size() >= count; }, timeoutMs);
    }

    TTestFolders Folders;
    TRefusingFc* Fc = nullptr;
    std::unique_ptr<TSimRig> Rig;
    std::unique_ptr<TTorvanInterfaceManager> Ifm;
    std::unique_ptr<TfraCFMotorTest> Page;
};

// "stored", "max", "min" or the values, with " refused" when refused.
QStringList Describe(const QList<TSetMotorNote>& notes)
{
    QStringList r;
    for (const TSetMotorNote& n : notes) {
        QString s;
        if (n.Values == Stored)
            s = QStringLiteral("stored");
        else if (n.Values == AtMax)
            s = QStringLiteral("max");
        else if (n.Values == AtMin)
            s = QStringLiteral("min");
        else
            for (uint16_t v : n.Values)
                s += QString::number(v) + QLatin1Char(' ');
        r << s + (n.Refused ? QStringLiteral(" refused") : QString());
    }
    return r;
}

// The start dialog as the user fills it: motors 1 and 3, 1050 and 1950.
int ChooseMotors1And3(TEnabledMotors& motors, int& minValue, int& maxValue)
{
    motors = {1, 3};
    minValue = 1050;
    maxValue = 1950;
    return 1;
}

class CalibrateESC : public ::testing::Test {
protected:
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// The one run in real time: the maximum reaches the flight controller, the
// minimum at least 8 s later, and the stored outputs at least 10 s after that.
TEST_F(CalibrateESC, FullRunHoldsTheMaximumEightSecondsThenTheMinimumTenSeconds)
{
    TCalibrateRig rig;
    ASSERT_TRUE(rig.Activate());
    ASSERT_TRUE(rig.Page->btnCalibrateESC->isEnabled());
    const int from = int(rig.Fc->SetMotorJournal().size());

    // The real start dialog: motors 1..4 offered and ticked, the link's range proposed.
    QString ticks, enabled;
    int proposedMin = 0, proposedMax = 0;
    OnNextModal([&](QWidget* modal) {
        auto* f = modal->findChild<TfraCalibrateESCStart*>();
        ASSERT_NE(f, nullptr);
        for (int n = 1; n <= 8; ++n) {
            ticks += f->cbxMotor(n)->isChecked() ? QLatin1Char('x') : QLatin1Char('.');
            enabled += f->cbxMotor(n)->isEnabled() ? QLatin1Char('e') : QLatin1Char('-');
        }
        proposedMin = f->sedCalToMinPPM->value();
        proposedMax = f->sedCalToMaxPPM->value();
        QTest::mouseClick(f->cbxMotor(2), Qt::LeftButton);
        QTest::mouseClick(f->cbxMotor(4), Qt::LeftButton);
        f->sedCalToMinPPM->setValue(1050);
        f->sedCalToMaxPPM->setValue(1950);
        ClickButton(modal, QStringLiteral("OK"));
    });
    TestUi().QueueAnswer(mrOk);
    TestUi().QueueAnswer(mrOk);
    rig.Page->btnCalibrateESC->click();

    EXPECT_EQ(ticks, QStringLiteral("xxxx...."));
    EXPECT_EQ(enabled, QStringLiteral("eeee----"));
    EXPECT_EQ(proposedMin, 1000);
    EXPECT_EQ(proposedMax, 2000);
    EXPECT_EQ(TestUi().MessageTexts(), (QStringList{PowerOff, PowerOn}));
    EXPECT_EQ(TestUi().InfoTexts(), (QStringList{MaxText, MinText, DoneText}));

    ASSERT_TRUE(rig.WaitNotes(from, 4));
    const QList<TSetMotorNote> notes = rig.Notes(from);
    ASSERT_EQ(Describe(notes), (QStringList{"stored", "max", "min", "stored"}));
    EXPECT_GE(notes[2].TimeMs - notes[1].TimeMs, 8000);
    EXPECT_GE(notes[3].TimeMs - notes[2].TimeMs, 10000);
    EXPECT_TRUE(rig.Page->PollEnabled());
    EXPECT_TRUE(rig.Page->Active());
}

// Every way through the sequence, with the holds on a clock that only counts:
// what the flight controller received, what the user was asked and told,
// and what the progress panel showed.
TEST_F(CalibrateESC, EveryWayOutLeavesTheStoredOutputsOnTheFlightController)
{
    struct TCase {
        const char* Name;
        std::function<int(TEnabledMotors&, int&, int&)> Start = ChooseMotors1And3;
        QList<int> Answers;             // the two power questions
        int CancelAtProgress = 0;       // the panel's Cancel (0: never)
        int RefuseFrom = 0, RefuseCount = 0;
        QStringList Sent;               // set-motors from the click on
        QStringList Messages;           // questions and the error, in order
        QStringList InfoTexts;
        int ClosedAt = -1;              // the panel's progress when it closed (-1: never opened)
        qint64 SleptMs = 0;
    };
    const QString failed = QStringLiteral(
        "ESC calibration failed: the flight controller did not take the motor outputs.\n\n"
        "The motor outputs were set back to their values from before the calibration.\n"
        "Check the connection to the flight controller and power the ESCs off before you try again.");
    const QString notRestored = QStringLiteral(
        "ESC calibration failed: the flight controller did not take the motor outputs.\n\n"
        "The motor outputs could not be set back either: the motors may still be driven.\n"
        "Power the ESCs off now, then check the connection to the flight controller.");
    const TCase cases[] = {
        {"start dialog cancelled", [](TEnabledMotors& m, int&, int&) { m.clear(); return 2; }, {}, 0, 0, 0,
         {"stored"}, {}, {}, -1, 0},
        {"no motor offered",
         [](TEnabledMotors& m, int& lo, int& hi) {
             // The real dialog with nothing to offer: every box off, OK hands back none.
             m.clear();
             OnNextModal([](QWidget* modal) {
                 auto* f = modal->findChild<TfraCalibrateESCStart*>();
                 ASSERT_NE(f, nullptr);
                 for (int n = 1; n <= 8; ++n) {
                     EXPECT_FALSE(f->cbxMotor(n)->isEnabled()) << n;
                     EXPECT_FALSE(f->cbxMotor(n)->isChecked()) << n;
                 }
                 ClickButton(modal, QStringLiteral("OK"));
             });
             const int result = ShowCalibrateESCStart(m, lo, hi);
             EXPECT_EQ(result, 1);
             return result;
         },
         {}, 0, 0, 0, {"stored"}, {}, {}, -1, 0},
        {"power-off question cancelled", ChooseMotors1And3, {mrCancel}, 0, 0, 0, {"stored"}, {PowerOff}, {}, -1, 0},
        {"power-on question cancelled", ChooseMotors1And3, {mrOk, mrCancel}, 0, 0, 0, {"stored", "max", "stored"},
         {PowerOff, PowerOn}, {}, -1, 0},
        {"panel cancelled at the maximum", ChooseMotors1And3, {mrOk, mrOk}, 400, 0, 0, {"stored", "max", "stored"},
         {PowerOff, PowerOn}, {MaxText}, 400, 4000},
        {"panel cancelled at the minimum", ChooseMotors1And3, {mrOk, mrOk}, 1200, 0, 0,
         {"stored", "max", "min", "stored"}, {PowerOff, PowerOn}, {MaxText, MinText}, 1200, 12000},
        {"whole run", ChooseMotors1And3, {mrOk, mrOk}, 0, 0, 0, {"stored", "max", "min", "stored"},
         {PowerOff, PowerOn}, {MaxText, MinText, DoneText}, 1800, 18500},
        // The outputs go back at once, and once more with the next poll.
        {"maximum refused", ChooseMotors1And3, {mrOk}, 0, 2, 1,
         {"stored", "max refused", "stored", "stored"}, {PowerOff, failed}, {}, -1, 0},
        {"minimum refused", ChooseMotors1And3, {mrOk, mrOk}, 0, 3, 1,
         {"stored", "max", "min refused", "stored", "stored"}, {PowerOff, PowerOn, failed}, {MaxText}, 800, 8000},
        // Nothing is taken any more: the next poll fails and ends motor test mode.
        {"minimum and the way back refused", ChooseMotors1And3, {mrOk, mrOk}, 0, 3, 0,
         {"stored", "max", "min refused", "stored refused"}, {PowerOff, PowerOn, notRestored}, {MaxText}, 800, 8000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TestUi().Clear();
        TCalibrateRig rig;
        ASSERT_TRUE(rig.Activate());
        TfraCFMotorTest& page = *rig.Page;
        qint64 slept = 0;
        int sliderAtMax = 0, starts = 0;
        bool pageEnabledInHold = true;
        page.CalibrationSleepMs = [&](qint64 ms) {
            if (slept == 0) {
                sliderAtMax = page.MotorControl(1)->ValuePPM();
                // Events run in the holds: a second click must not start another run.
                pageEnabledInHold = page.isEnabled();
                page.btnCalibrateESC->click();
            }
            slept += ms;
        };
        page.RunCalibrateESCStart = [&](TEnabledMotors& m, int& lo, int& hi) { return ++starts, c.Start(m, lo, hi); };
        for (int a : c.Answers)
            TestUi().QueueAnswer(a);
        if (c.CancelAtProgress)
            TestUi().CancelInfoAtProgress(c.CancelAtProgress);
        const int from = int(rig.Fc->SetMotorJournal().size());
        if (c.RefuseFrom)
            rig.Fc->RefuseSetMotors(c.RefuseFrom, c.RefuseCount);

        page.btnCalibrateESC->click();

        EXPECT_EQ(TestUi().MessageTexts(), c.Messages);
        EXPECT_EQ(TestUi().InfoTexts(), c.InfoTexts);
        EXPECT_EQ(slept, c.SleptMs);
        int closedAt = -1;
        bool panelOpen = false;
        for (const TUiCall& call : TestUi().Calls()) {
            if (call.kind == TUiCall::InfoOpen) {
                panelOpen = true;
                EXPECT_EQ(call.Info.MaxValue, 1800);
                EXPECT_TRUE(call.Info.CanAbort);
            }
            if (call.kind == TUiCall::InfoClose) {
                panelOpen = false;
                closedAt = call.Progress;
            }
            // The panel is gone before the user is told.
            if (call.kind == TUiCall::Message) {
                EXPECT_FALSE(panelOpen) << call.Text.toStdString();
            }
        }
        EXPECT_EQ(closedAt, c.ClosedAt);
        EXPECT_FALSE(InfoPanelOpen());
        EXPECT_EQ(starts, 1);
        EXPECT_TRUE(page.isEnabled());
        if (c.SleptMs) {
            EXPECT_EQ(sliderAtMax, 1950);
            EXPECT_FALSE(pageEnabledInHold);
        }

        // Let the poll cycles run: what the flight controller was sent.
        const bool deactivates = c.RefuseFrom && !c.RefuseCount;
        rig.WaitNotes(from, int(c.Sent.size()));
        QTest::qWait(100);
        const QStringList sent = Describe(rig.Notes(from));
        EXPECT_EQ(deactivates ? sent.mid(0, c.Sent.size()) : sent, c.Sent);
        if (deactivates) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !page.Active(); }, 3000));
            // The flight controller still holds the maximum, and the stop says it could not set it back.
            EXPECT_EQ(rig.Fc->Motors(), (std::array<uint16_t, 8>{1950, 1000, 1950, 1000, 0, 0, 0, 0}));
            ASSERT_FALSE(TestUi().Calls().isEmpty());
            EXPECT_EQ(TestUi().Calls().last().Text, ExpandEscapes(rsMotorsNotRestored));
            EXPECT_EQ(TestUi().Calls().last().Type, mtWarning);
            EXPECT_EQ(TestUi().MessageTexts().count(ExpandEscapes(rsMotorsNotRestored)), 1);
        } else {
            EXPECT_TRUE(page.Active());
            EXPECT_TRUE(page.PollEnabled());
            EXPECT_EQ(rig.Fc->Motors(), (std::array<uint16_t, 8>{1000, 1000, 1000, 1000, 0, 0, 0, 0}));
        }
    }
}

// Motor test mode may end in the middle of a hold (the window going away,
// the link lost): the run never reports itself done then, and says whether
// the outputs went back. The window's controls are off for the whole run.
TEST_F(CalibrateESC, TheModeEndingDuringAHoldIsReportedAsAbortedNeverDone)
{
    const QString aborted = QStringLiteral(
        "ESC calibration aborted: motor test mode ended during the calibration.\n\n"
        "The motor outputs were set back to their values from before the calibration.\n"
        "Power the ESCs off before you try again.");
    struct TCase {
        const char* Name;
        qint64 EndAtMs;
        QStringList InfoTexts;
    };
    const TCase cases[] = {
        {"during the maximum", 4000, {MaxText}},
        {"during the minimum", 12000, {MaxText, MinText}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TestUi().Clear();
        TCalibrateRig rig;
        ASSERT_TRUE(rig.Activate());
        TfraCFMotorTest& page = *rig.Page;
        QList<bool> controls;
        QObject::connect(rig.Ifm.get(), &TTorvanInterfaceManager::OnEnableControls,
                         [&](bool on) { controls << on; });
        bool controlsOffInHold = false;
        qint64 slept = 0;
        page.CalibrationSleepMs = [&](qint64 ms) {
            slept += ms;
            if (slept == c.EndAtMs) {
                controlsOffInHold = controls.value(controls.size() - 1, true) == false;
                page.DeActivate();
            }
        };
        page.RunCalibrateESCStart = ChooseMotors1And3;
        TestUi().QueueAnswer(mrOk);
        TestUi().QueueAnswer(mrOk);

        page.btnCalibrateESC->click();

        EXPECT_TRUE(controlsOffInHold);
        EXPECT_EQ(TestUi().InfoTexts(), c.InfoTexts);
        EXPECT_EQ(TestUi().MessageTexts(), (QStringList{PowerOff, PowerOn, aborted}));
        ASSERT_FALSE(TestUi().Calls().isEmpty());
        EXPECT_EQ(TestUi().Calls().last().Type, mtError);
        EXPECT_FALSE(page.Active());
        EXPECT_FALSE(page.PollInstalled());
        ASSERT_FALSE(controls.isEmpty());
        EXPECT_TRUE(controls.last());
        EXPECT_EQ(rig.Fc->Motors(), (std::array<uint16_t, 8>{1000, 1000, 1000, 1000, 0, 0, 0, 0}));
    }
}

// The calibration writes only while polling is off and the mode is on, and
// only to motors 1..8.
TEST_F(CalibrateESC, CalibrationOutputsGoOutOnlyWhilePollingIsOff)
{
    TCalibrateRig rig;
    TfraCFMotorTest& page = *rig.Page;
    int starts = 0;
    page.RunCalibrateESCStart = [&](TEnabledMotors&, int&, int&) { return ++starts, 2; };
    const int from = int(rig.Fc->SetMotorJournal().size());

    // Mode off: nothing.
    EXPECT_FALSE(page.SetCalibrationMotors({2}, 1500));
    page.btnCalibrateESCClick();
    EXPECT_EQ(starts, 0);

    ASSERT_TRUE(rig.Activate());
    // Polling on: refused.
    EXPECT_FALSE(page.SetCalibrationMotors({2}, 1500));
    QTest::qWait(50);
    EXPECT_TRUE(rig.Notes(from).isEmpty());

    // Polling off, as inside the calibration.
    ASSERT_FALSE(page.DeferWhilePolling(&TfraCFMotorTest::btnCalibrateESCClick));
    EXPECT_FALSE(page.SetCalibrationMotors({2, 9}, 1500));
    EXPECT_TRUE(rig.Notes(from).isEmpty());
    EXPECT_TRUE(page.SetCalibrationMotors({2, 4}, 1500));
    EXPECT_EQ(Describe(rig.Notes(from)), QStringList{"1000 1500 1000 1500 0 0 0 0 "});
    EXPECT_EQ(page.MotorControl(2)->ValuePPM(), 1500);
    EXPECT_EQ(page.MotorControl(1)->ValuePPM(), 1000);
    page.ResumePolling();
    EXPECT_TRUE(page.PollEnabled());

    // A flight controller in 3D mode is never calibrated.
    TCalibrateRig rig3D(true);
    ASSERT_TRUE(rig3D.Activate());
    rig3D.Page->RunCalibrateESCStart = page.RunCalibrateESCStart;
    rig3D.Page->btnCalibrateESCClick();
    EXPECT_EQ(starts, 0);
    EXPECT_TRUE(rig3D.Page->PollEnabled());
}

} // namespace
