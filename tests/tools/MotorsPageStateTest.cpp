// The Motors page against the flight-controller emulator: switching motor
// test mode on (and refusing to), the tool buttons each kind of flight
// controller allows, the status line and the telemetry grid.

#include "CleanFlightInterface.h"
#include "FrameFCMotorControl.h"
#include "FrameFCMotorTest.h"
#include "MotorsTestRig.h"
#include "MspCommands.h"
#include "MspFrame.h"
#include "ScriptedUi.h"
#include "StringFormat.h"
#include "TestEnv.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// TestUi() is shared by the tests, so boxes left by an earlier one are cleared first; otherwise
// the message checks below would count them too.
class MotorsPageState : public ::testing::Test {
protected:
    void SetUp() override { TestUi().Clear(); }
    TTestFolders Folders;
};

// Joins the recorded box texts with "|", for comparison and for the output of a failed check;
// empty when no box came up.
QString Texts()
{
    return TestUi().MessageTexts().join(QLatin1Char('|'));
}

// Reads the label's colour from its palette as packed ARGB, so a comparison covers alpha too:
// 0xFF808080 is opaque grey.
QRgb StatusColour(const TfraCFMotorTest& page)
{
    return page.lblStatus->palette().color(QPalette::WindowText).rgba();
}

// The state that both a normal switch-off and a failed activation must end in. The box itself has
// to stay enabled, or the user could not try again.
void ExpectOff(const TfraCFMotorTest& page)
{
    EXPECT_FALSE(page.Active());
    EXPECT_FALSE(page.cbxActivate->isChecked());
    EXPECT_TRUE(page.cbxActivate->isEnabled());
    EXPECT_EQ(page.lblStatus->text(), QStringLiteral("FC disconnected"));
    EXPECT_EQ(StatusColour(page), 0xFF808080u);
    EXPECT_EQ(page.btnCalibrateESC->text(), QStringLiteral("Calibrate ESCs"));
    for (const QPushButton* b :
         {page.btnCalibrateESC, page.btnAltSpeedTest, page.btnErpmNoiseTest, page.btnThroLinearityTest})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // The bound is inclusive: the sliders count from 1 and MasterSlider is the last, so the master
    // is checked as well.
    for (int i = 1; i <= TfraCFMotorTest::MasterSlider; ++i)
        EXPECT_FALSE(page.MotorControl(i)->isEnabled()) << i;
    EXPECT_FALSE(page.PollInstalled());
}

// Calibration needs a non-DShot protocol without 3D; the two DShot tests need DShot, telemetry and
// no 3D. "DShot in 3D", for instance, has telemetry and still gets neither. Each case builds its
// own rig, whose destructor closes the link before the next case starts.
TEST_F(MotorsPageState, TheToolButtonsFollowProtocolTelemetryAnd3D)
{
    struct TCase {
        const char* name;
        uint8_t protocol; // the firmware's numbering: 0 PWM, 7 DShot600
        bool dshotTelemetry;
        bool feature3D;
        bool calibrate;
        const char* calibrateCaption;
        bool dshotTests; // RPM noise and throttle linearity
        const char* status;
    };
    const TCase cases[] = {
        {"DShot with telemetry", 7, true, false, false, "(DSHOT/3D)", true, "Controls enabled"},
        {"DShot without telemetry", 7, false, false, false, "(DSHOT/3D)", false, "Controls enabled"},
        {"PWM", 0, false, false, true, "Calibrate ESCs", false, "Controls enabled"},
        {"PWM with the telemetry switch on", 0, true, false, true, "Calibrate ESCs", false, "Controls enabled"},
        {"DShot in 3D", 7, true, true, false, "(DSHOT/3D)", false, "3D mode - Controls enabled"},
        {"PWM in 3D", 0, false, true, false, "(DSHOT/3D)", false, "3D mode - Controls enabled"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so the boxes are cleared here for each case.
        TestUi().Clear();
        TFlightCtrlConfig fc = MotorsFcConfig();
        fc.MotorProtocol = c.protocol;
        fc.DshotTelemetry = c.dshotTelemetry;
        fc.Feature3D = c.feature3D;
        TMotorsTestRig rig(fc);
        TfraCFMotorTest& page = rig.Page();
        EXPECT_FALSE(page.btnAltSpeedTest->isEnabled());
        ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
        EXPECT_TRUE(page.btnAltSpeedTest->isEnabled());
        EXPECT_EQ(page.btnCalibrateESC->isEnabled(), c.calibrate);
        EXPECT_EQ(page.btnCalibrateESC->text(), QString::fromLatin1(c.calibrateCaption));
        EXPECT_EQ(page.btnErpmNoiseTest->isEnabled(), c.dshotTests);
        EXPECT_EQ(page.btnThroLinearityTest->isEnabled(), c.dshotTests);
        ASSERT_TRUE(rig.RunPolls(2));
        EXPECT_EQ(page.lblStatus->text(), QString::fromLatin1(c.status));
        EXPECT_EQ(StatusColour(page), 0xFFFF7F50u);
        EXPECT_EQ(page.lblCycleTime->text(), QStringLiteral("125"));
        // The flight controller reports its loop time in microseconds.
        EXPECT_EQ(page.lblCycleTimeMs->text(), QStringLiteral("\u00B5s"));

        // Switching off goes through the same box as switching on, and the whole cycle of on,
        // polls and off must raise no message.
        page.cbxActivate->click();
        ExpectOff(page);
        EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << Texts().toStdString();
    }
}

// Each case spoils one thing in an otherwise working configuration. The page must then look as if
// it had never been switched on, and the link opened for the attempt must be closed again.
TEST_F(MotorsPageState, AnActivationThatFailsLeavesTheBoxUntickedAndSendsNoOutputs)
{
    struct TCase {
        const char* name;
        // A function rather than a value, because the cases change different fields and one asks
        // the configuration itself for its "disabled" protocol number.
        std::function<void(TFlightCtrlConfig&)> setUp;
        QString message;
    };
    const TCase cases[] = {
        {"armed", [](TFlightCtrlConfig& fc) { fc.Armed = true; },
         ExpandEscapes(rsFCDeniedArmed)},
        {"no motor output", [](TFlightCtrlConfig& fc) { fc.MotorProtocol = fc.MotorProtocolDisabled(); },
         FormatEsc(rsMotorsNoOutputs, "Betaflight", "4.5.1")},
        {"3D configuration refused",
         [](TFlightCtrlConfig& fc) {
             // Answers this one command with an MSP error frame without payload, so activation
             // gets past the arming and protocol checks and fails on the 3D settings.
             fc.RecordedAnswers[Msp::MSP_MOTOR_3D_CONFIG] = BuildMspAnswer(Msp::MSP_MOTOR_3D_CONFIG, {}, Msp::DirError);
         },
         FormatEsc(rsMotorsInitFailed, "Betaflight", "4.5.1")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestUi().Clear();
        TFlightCtrlConfig fc = MotorsFcConfig();
        c.setUp(fc);
        TMotorsTestRig rig(fc);
        TfraCFMotorTest& page = rig.Page();
        EXPECT_FALSE(rig.Activate());
        ExpectOff(page);
        EXPECT_FALSE(rig.Link()->InterfaceConnectedMSP());
        EXPECT_EQ(Texts(), c.message) << Texts().toStdString();
        // The journal also keeps set-motor requests that were refused, so an empty one means that
        // not even a stop value was sent.
        EXPECT_TRUE(rig.SetMotorJournal().isEmpty());
    }
}

// The two telemetry sources add rows independently, but voltage, current and consumption appear
// only with both. Without a pole count the electrical speed cannot be turned into shaft speed (14
// poles would mean dividing by 7), so the caption becomes "eRPM".
TEST_F(MotorsPageState, TheGridHasTheRowsOfTheTelemetryInUse)
{
    struct TCase {
        const char* name;
        bool dshotTelemetry;
        bool escSensor;
        uint8_t poles;
        QStringList captions; // empty: no grid
    };
    const TCase cases[] = {
        {"DShot telemetry", true, false, 14, {"RPM", "IVP (%)"}},
        {"DShot telemetry without a pole count", true, false, 0, {"eRPM", "IVP (%)"}},
        {"ESC sensor", false, true, 14, {"RPM", "Temp (C)"}},
        {"both", true, true, 14, {"RPM", "IVP (%)", "Temp (C)", "Volt (V)", "Amp (A)", "Used (mAh)"}},
        {"none", false, false, 14, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFlightCtrlConfig fc = MotorsFcConfig();
        fc.DshotTelemetry = c.dshotTelemetry;
        fc.EscSensor = c.escSensor;
        fc.MotorPoleCount = c.poles;
        TMotorsTestRig rig(fc);
        TfraCFMotorTest& page = rig.Page();
        // No link yet: no grid.
        EXPECT_FALSE(page.sgdTLM->isVisibleTo(&page));
        ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
        QTableWidget& grid = *page.sgdTLM;
        EXPECT_EQ(grid.isVisibleTo(&page), !c.captions.isEmpty());
        // The rig's destructor disconnects in this case, since the switch-off at the end of the
        // loop is skipped.
        if (c.captions.isEmpty())
            continue;
        // Four motors beneath their sliders, then the captions.
        ASSERT_EQ(grid.columnCount(), 5);
        // A fatal check, because item() returns null outside the grid and the next loop
        // dereferences it.
        ASSERT_EQ(grid.rowCount(), c.captions.size());
        for (int r = 0; r < grid.rowCount(); ++r)
            EXPECT_EQ(grid.item(r, 4)->text(), c.captions[r]) << r;
        // Columns count from 0 and motors from 1, so column 0 lies beneath motor 1.
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(grid.columnWidth(col), page.MotorControl(col + 1)->width());

        // Motor 2 turns: its column shows what the flight controller measured.
        page.MotorControl(2)->trkMotor->setValue(500);
        ASSERT_TRUE(rig.RunPolls(2));
        // Telemetry is indexed by motor number, so [2] is motor 2, shown in column 1. No events
        // are processed between this copy and the grid checks, so both come from the same poll.
        const TFC_ESC_Tlm t = rig.Link()->GetESCTlmData()[2];
        ASSERT_GT(t.RPM, 0u);
        const QMap<QString, QString> expected = {
            {"RPM", QString::number(t.RPM)},
            {"eRPM", QString::number(t.RPM)},
            {"IVP (%)", Format(QStringLiteral("%f"), t.IVP / 100.0)},
            {"Temp (C)", QString::number(t.TEMP)},
            {"Volt (V)", Format(QStringLiteral("%f"), t.VOLT / 100.0)},
            {"Amp (A)", Format(QStringLiteral("%f"), t.CUR / 100.0)},
            {"Used (mAh)", QString::number(t.CONS)},
        };
        // The expected decimals come from Format too, so comparing texts would not notice a wrong
        // number of places; this pattern fixes two digits after a point.
        static const QRegularExpression twoDecimals(QStringLiteral("^\\d+\\.\\d\\d$"));
        for (int r = 0; r < grid.rowCount(); ++r) {
            ASSERT_TRUE(grid.item(r, 1)) << r;
            EXPECT_EQ(grid.item(r, 1)->text(), expected.value(c.captions[r])) << r;
            const bool decimal = c.captions[r] == "IVP (%)" || c.captions[r] == "Volt (V)" || c.captions[r] == "Amp (A)";
            if (decimal) {
                EXPECT_TRUE(twoDecimals.match(grid.item(r, 1)->text()).hasMatch()) << r;
            }
        }
        // Motor 1 stands still.
        ASSERT_TRUE(grid.item(0, 0));
        EXPECT_EQ(grid.item(0, 0)->text(), QStringLiteral("0"));
        page.cbxActivate->click();
        EXPECT_FALSE(page.Active());
    }
}

// The captions sit in column 4, exactly where a fifth motor's values would go if the grid were
// filled by the reported count of 8 instead of the 4 shown.
TEST_F(MotorsPageState, EightMotorsReportedWithFourShownFillFourColumnsAndKeepTheCaptions)
{
    TFlightCtrlConfig fc = MotorsFcConfig();
    fc.MotorCount = 8;
    TMotorsTestRig rig(fc);
    TfraCFMotorTest& page = rig.Page();
    ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
    // Without pass-through the link offers four motors.
    ASSERT_EQ(rig.Link()->MaxValidESCNum(), 4);
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(page.MotorControl(i)->isVisibleTo(&page), i <= 4) << i;
    EXPECT_TRUE(page.MotorControl(TfraCFMotorTest::MasterSlider)->isVisibleTo(&page));
    // The master moves the shown motors together, so motor 1's RPM can stand for all four columns.
    page.MotorControl(TfraCFMotorTest::MasterSlider)->trkMotor->setValue(300);
    ASSERT_TRUE(rig.RunPolls(2));
    ASSERT_EQ(rig.Link()->MotorCount(), 8);
    QTableWidget& grid = *page.sgdTLM;
    ASSERT_EQ(grid.columnCount(), 5);
    const QString rpm = QString::number(rig.Link()->GetESCTlmData()[1].RPM);
    for (int col = 0; col < 4; ++col) {
        ASSERT_TRUE(grid.item(0, col)) << col;
        EXPECT_EQ(grid.item(0, col)->text(), rpm) << col;
    }
    EXPECT_EQ(grid.item(0, 4)->text(), QStringLiteral("RPM"));
    EXPECT_EQ(grid.item(1, 4)->text(), QStringLiteral("IVP (%)"));
}

// The link still offers four motors, so the fourth slider stays visible; with three motors driven,
// its output is reported as 0 and the slider is disabled.
TEST_F(MotorsPageState, AMotorTheFlightControllerReportsAtZeroIsDisabledAtTheBottom)
{
    TFlightCtrlConfig fc = MotorsFcConfig();
    fc.MotorCount = 3;
    TMotorsTestRig rig(fc);
    TfraCFMotorTest& page = rig.Page();
    ASSERT_TRUE(rig.Activate()) << Texts().toStdString();
    ASSERT_TRUE(rig.RunPolls(1));
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(page.MotorControl(i)->isEnabled()) << i;
    TfraMotorControl& m4 = *page.MotorControl(4);
    EXPECT_TRUE(m4.isVisibleTo(&page));
    EXPECT_FALSE(m4.isEnabled());
    EXPECT_EQ(m4.ValuePPM(), 0);
    EXPECT_EQ(m4.LblValue->text(), QStringLiteral("0"));
    EXPECT_EQ(m4.trkMotor->value(), 0);
    // The master sends nothing to the missing motor.
    page.MotorControl(TfraCFMotorTest::MasterSlider)->trkMotor->setValue(100);
    // A slider at 100 means 1000 + 100 = 1100 for the three driven motors. There is no wait before
    // this check, so the command must have reached the emulator when setValue returns.
    EXPECT_EQ(rig.LastSetMotor(), MotorOutputs({1100, 1100, 1100, 0}));
}

} // namespace
