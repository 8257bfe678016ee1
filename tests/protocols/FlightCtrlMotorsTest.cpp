// The flight-controller link in MSP mode against the emulator: motor
// outputs, the API-version gates, arming, telemetry, the motors-stopped
// gate and the command line.

#include "FlightCtrlBench.h"
#include "MsgLog.h"
#include "MspCommands.h"
#include "ScriptedUi.h"
#include "SimFault.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

namespace {

// Runs the flight-controller link against an emulated controller and checks both ends of the
// exchange. A test builds a TFlightCtrlBench, from a TFlightCtrlConfig where it needs special
// settings, and connects with ConnectInterfaceMSP before it issues commands. The Link member is
// the side under test, FrontEnd shows and sets the simulated controller's own state, and Rig
// records the bytes and injects faults. SetMotors only fills the link's outgoing values;
// cmd_MSP_SET_MOTOR sends them and cmd_MSP_MOTOR reads back what the controller reports. Messages
// and log text gather outside the bench, so they are cleared where a check needs a fresh start.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// Fills all eight slots, including those for which the emulated controller has no motor, so a test
// can see what happens to the surplus values.
TFC_MOTOR AllMotors(uint16_t v)
{
    TFC_MOTOR m;
    m.Items.fill(v);
    return m;
}

class FlightCtrlMotors : public ::testing::Test {
protected:
    // The log is emptied before it is enabled, so the LogText checks of a test cannot be met by
    // lines left over from an earlier one.
    void SetUp() override
    {
        LogClear();
        EnableLog();
    }
    void TearDown() override { DisableLog(); }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so it outlives
    // every bench a test body creates.
    TTestFolders Folders;
};

TEST_F(FlightCtrlMotors, SetMotorSendsTheOutputsAndTheFlightControllerEchoesThem)
{
    TFlightCtrlBench bench;
    TFlightCtrlIntf& fc = *bench.Link;
    ASSERT_TRUE(fc.ConnectInterfaceMSP(false));

    // Drops the traffic of the connect, because the next check compares the whole record of
    // received bytes with a single frame.
    bench.Rig->Journal().Clear();
    fc.SetMotors(AllMotors(1000));
    ASSERT_TRUE(fc.cmd_MSP_SET_MOTOR());
    // The frame is "$M<", length 0x10 for 16 payload bytes, command 0xD6, then 1000 (0x03E8) eight
    // times with the low byte first. The checksum XORs length, command and payload: the eight
    // equal pairs cancel out, which leaves 0x10 ^ 0xD6 = 0xC6.
    EXPECT_EQ(bench.Rig->Journal().ReceivedBytes().toHex(' '),
              (Hex("244D3C10D6") + Hex("E803").repeated(8) + Hex("C6")).toHex(' '));

    // Four motors on this FC; the others stay 0 and inactive.
    fc.SetMotor(2, 1234);
    fc.SetMotor(9, 1500); // not a motor: ignored
    ASSERT_TRUE(fc.cmd_MSP_SET_MOTOR());
    // Motor numbers count from 1, so SetMotor(2, ...) lands in the second array entry. The 1000
    // sent for slots 5 to 8 does not arrive as an output there.
    EXPECT_EQ(bench.FrontEnd->Motors(), (std::array<uint16_t, 8>{1000, 1234, 1000, 1000, 0, 0, 0, 0}));
    ASSERT_TRUE(fc.cmd_MSP_MOTOR());
    EXPECT_EQ(fc.GetMotor(2), 1234);
    EXPECT_EQ(fc.GetMotor(5), 0);
    // Number 0 is below the first motor and reads as 0 instead of touching a neighbouring slot.
    EXPECT_EQ(fc.GetMotor(0), 0);
    EXPECT_TRUE(fc.IsMotorActive(4));
    EXPECT_FALSE(fc.IsMotorActive(5));
    EXPECT_EQ(fc.FC_MOTOR_ACTIVE_COUNT, 4);
    EXPECT_EQ(fc.FC_MOTOR_RUNNING_COUNT, 1); // DShot: 1000 stands
    EXPECT_TRUE(LogText().contains(QStringLiteral("FC_MOTOR#2 1234 active RUN")));

    // Only the active motors take a common value.
    fc.SetMotors(AllMotors(7));
    // The activity found by the last cmd_MSP_MOTOR decides which slots change. Slots 1 to 4 go
    // from 7 to 1100, and 5 to 8 keep their 7. Nothing is sent here; only the outgoing values are
    // compared.
    fc.SetMotorsAllActive(1100);
    EXPECT_EQ(fc.FC_SET_MOTOR.Items, (std::array<uint16_t, 8>{1100, 1100, 1100, 1100, 7, 7, 7, 7}));
}

TEST_F(FlightCtrlMotors, ApiVersionChoosesMiscOrMotorConfig)
{
    // Misc and MotorConfig are the numbers of requests the emulator should have seen. Exactly one
    // of the two commands is expected in each row, with the switch lying between API 1.32 and
    // 1.33.
    struct TCase {
        uint8_t ApiMinor;
        QByteArray Variant;
        int Misc;
        int MotorConfig;
    };
    const TCase cases[] = {
        {32, "BTFL", 1, 0},
        {33, "BTFL", 0, 1},
        {46, "INAV", 1, 0}, // iNav always reports its limits with MSP_MISC
    };
    for (const TCase& c : cases) {
        TFlightCtrlConfig config;
        config.ApiMinor = c.ApiMinor;
        config.Variant = c.Variant;
        config.MotorProtocol = 0; // PWM: the stop command is mincommand
        TFlightCtrlBench bench(config);
        ASSERT_TRUE(bench.Link->ConnectInterfaceMSP(false)) << int(c.ApiMinor);
        // Starts as false so that a true afterwards must have been written by the call.
        bool stopped = false;
        ASSERT_TRUE(bench.Link->cmd_MSP_CheckMotorStopped(stopped, true)) << int(c.ApiMinor);
        EXPECT_TRUE(stopped);
        EXPECT_EQ(bench.Requests(Msp::MSP_MISC), c.Misc) << int(c.ApiMinor);
        EXPECT_EQ(bench.Requests(Msp::MSP_MOTOR_CONFIG), c.MotorConfig) << int(c.ApiMinor);
        // The limits must come out the same whichever of the two commands delivered them, so these
        // checks do not depend on the row.
        EXPECT_EQ(bench.Link->Minthrottle(), 1070);
        EXPECT_EQ(bench.Link->Maxthrottle(), 2000);
        EXPECT_EQ(bench.Link->Mincommand(), 1000);
        EXPECT_EQ(bench.Link->MinRunCommand(), 1000);
    }
    // Stands behind the loop because messages are not cleared between the cases: one unexpected
    // message in any of them fails here.
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(FlightCtrlMotors, GateRefusesArmedOrRunningFlightControllers)
{
    const QString armed = ExpandEscapes(
        QStringLiteral("Initialization of flight controller denied!\\nPlease check all motors are disarmed!"));
    const QString running =
        ExpandEscapes(QStringLiteral("Initialization of flight controller denied!\\nPlease check all motors are stopped!"));
    const QString old3D = ExpandEscapes(QStringLiteral(
        "Initialization of flight controller denied!\\n\\nFound Betaflight 4.5.1 with API ver 1.13 in 3D mode which\\n"
        "does not support check of running motors with TorvanSuite32xm\\nPlease update Betaflight to a newer revision!"));
    struct TCase {
        const char* What;
        bool Armed;
        uint16_t Motor1;
        bool Feature3D;
        uint8_t ApiMinor;
        QString Text;
    };
    // The second row fixes the order of the checks: a controller that is both armed and running
    // gets only the arming message. The last row combines 3D mode with API 1.13, where the refusal
    // names the firmware instead of the motors.
    const TCase cases[] = {
        {"armed", true, 1000, false, 46, armed},
        {"armed and running: arming first", true, 1300, false, 46, armed},
        {"running", false, 1300, false, 46, running},
        {"running in 3D on an old firmware", false, 1300, true, 13, old3D},
    };
    for (const TCase& c : cases) {
        // The message list is compared as a whole below, so texts of the previous case have to go
        // first.
        TestUi().Clear();
        TFlightCtrlConfig config;
        config.Feature3D = c.Feature3D;
        config.ApiMinor = c.ApiMinor;
        TFlightCtrlBench bench(config);
        ASSERT_TRUE(bench.Link->ConnectInterfaceMSP(false));
        // The outputs are read first so that only one motor is changed and the others are sent
        // back with the values the controller reported.
        ASSERT_TRUE(bench.Link->cmd_MSP_MOTOR());
        TFC_MOTOR m = bench.Link->GetMotors();
        m[1] = c.Motor1;
        bench.Link->SetMotors(m);
        ASSERT_TRUE(bench.Link->cmd_MSP_SET_MOTOR());
        // The flag is set directly in the simulated controller after the link has connected, so
        // the link can only learn of it by asking again during Connect4wayInterface.
        bench.FrontEnd->SetArmed(c.Armed);
        EXPECT_FALSE(bench.Link->Connect4wayInterface(true)) << c.What;
        EXPECT_EQ(TestUi().MessageTexts(), QStringList{c.Text}) << c.What;
        // A refusal must come before the 4-way request goes out; showing the message is not
        // enough. The link also ends up with no interface mode rather than staying in MSP.
        EXPECT_EQ(bench.Requests(Msp::MSP_SET_4WAY_IF), 0) << c.What;
        EXPECT_EQ(bench.Link->IntfMode(), if_None) << c.What;
    }

    // Without warnings the gate only answers.
    TestUi().Clear();
    TFlightCtrlBench bench;
    ASSERT_TRUE(bench.Link->ConnectInterfaceMSP(false));
    bench.FrontEnd->SetArmed(true);
    bool stopped = true;
    // The return value and the answer are separate: the call succeeds because the controller could
    // be asked, while the out parameter says that the motors do not count as stopped. Being armed
    // is enough for that, as no motor was started here.
    EXPECT_TRUE(bench.Link->cmd_MSP_CheckMotorStopped(stopped, false));
    EXPECT_FALSE(stopped);
    EXPECT_TRUE(bench.Link->IsArmed());
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(FlightCtrlMotors, ArmingFollowsTheArmBoxWhereverItIs)
{
    TFlightCtrlConfig config;
    // The position in this list, not the box id, selects the flag bit. ARM (id 0) has index 3, so
    // its flag is 1 << 3 = 0x08, the value expected below.
    config.BoxIds = Hex("01021b00"); // ARM fourth: its flag is bit 3
    TFlightCtrlBench bench(config);
    ASSERT_TRUE(bench.Link->ConnectInterfaceMSP(false));
    bench.FrontEnd->SetArmed(true);
    ASSERT_TRUE(bench.Link->cmd_MSP_STATUS());
    EXPECT_EQ(bench.Link->FC_flightModeFlags, 0x08u);
    EXPECT_TRUE(bench.Link->IsArmed());
    bool armed = false;
    EXPECT_TRUE(bench.Link->GetBoxStatus(BOXARM, armed));
    EXPECT_TRUE(armed);
    // This box is not among the four ids, so its state is unknown and the call reports failure
    // rather than a plain "off".
    EXPECT_FALSE(bench.Link->GetBoxStatus(BOXGPSRESCUE, armed));
    bench.FrontEnd->SetArmed(false);
    ASSERT_TRUE(bench.Link->cmd_MSP_STATUS());
    EXPECT_FALSE(bench.Link->IsArmed());
}

TEST_F(FlightCtrlMotors, ArmFlagPastTheThirtySecondBoxIsReadWhereTheAnswerHasIt)
{
    // MSP_STATUS carries the flags of boxes 32 and up behind a count byte;
    // an answer without them cannot tell, and an FC that cannot be read as
    // disarmed counts as armed.
    QByteArray late; // 33 other boxes, then ARM at position 33
    // Ids start at 1 because 0 is ARM itself. The loop fills positions 0 to 32, which puts ARM at
    // position 33, bit 1 of the first byte behind the 32 regular flags.
    for (int id = 1; id <= 33; ++id)
        late.append(char(id));
    late.append(char(BOXARM));
    // StatusLength cuts the answer to that many bytes, and -1 leaves it whole. ReadArmed is what
    // the link should conclude, which differs from Armed where the flag is cut off.
    struct TCase {
        const char* What;
        QByteArray BoxIds;
        bool Armed;
        int StatusLength;
        bool ReadArmed;
    };
    // A length of 15 ends the answer just before the count byte, and 11 ends it soon after the 32
    // regular flags. The last row has the same 11 bytes but ARM at position 3, so its flag is
    // present and the controller can be read as disarmed.
    const TCase cases[] = {
        {"armed, flag in the extra byte", late, true, -1, true},
        {"disarmed, flag in the extra byte", late, false, -1, false},
        {"answer without the extra bytes", late, false, 15, true},
        {"old short answer", late, false, 11, true},
        {"old short answer, ARM among the first 32", Hex("01020300"), false, 11, false},
    };
    for (const TCase& c : cases) {
        TestUi().Clear();
        TFlightCtrlConfig config;
        config.BoxIds = c.BoxIds;
        config.Armed = c.Armed;
        config.StatusLength = c.StatusLength;
        TFlightCtrlBench bench(config);
        ASSERT_TRUE(bench.Link->ConnectInterfaceMSP(false)) << c.What;
        ASSERT_TRUE(bench.Link->cmd_MSP_STATUS()) << c.What;
        EXPECT_EQ(bench.Link->IsArmed(), c.ReadArmed) << c.What;
        // Holds in the armed case too: position 33 does not fit into the 32 regular flags, so code
        // that looked only at this field would miss the arming.
        EXPECT_EQ(bench.Link->FC_flightModeFlags, 0u) << c.What;
        bool stopped = true;
        EXPECT_TRUE(bench.Link->cmd_MSP_CheckMotorStopped(stopped, true)) << c.What;
        // The gate has to follow the cautious reading: with the flag cut off it refuses and asks
        // for disarming, although the simulated controller is disarmed.
        EXPECT_EQ(stopped, !c.ReadArmed) << c.What;
        const QStringList refused{ExpandEscapes(
            QStringLiteral("Initialization of flight controller denied!\\nPlease check all motors are disarmed!"))};
        EXPECT_EQ(TestUi().MessageTexts(), c.ReadArmed ? refused : QStringList()) << c.What;
    }
}

TEST_F(FlightCtrlMotors, StatusAnswerTooShortForTheFlagsCountsAsArmed)
{
    // An armed FC whose status answer stops before the flight-mode flags
    // (bytes 6 to 9): ARM is the first box, but its bit is not in the answer.
    for (int length : {0, 6, 9}) {
        TestUi().Clear();
        TFlightCtrlConfig config;
        config.Armed = true;
        config.StatusLength = length;
        TFlightCtrlBench bench(config);
        ASSERT_TRUE(bench.Link->ConnectInterfaceMSP(false)) << length;
        // A short answer is still a successful exchange. The missing flags show up in IsArmed, not
        // in the return value.
        ASSERT_TRUE(bench.Link->cmd_MSP_STATUS()) << length;
        EXPECT_TRUE(bench.Link->IsArmed()) << length;
        bool stopped = true;
        bench.Link->cmd_MSP_CheckMotorStopped(stopped, false);
        EXPECT_FALSE(stopped) << length;
    }
}

TEST_F(FlightCtrlMotors, ThreeDModeRunsAwayFromNeutral)
{
    TFlightCtrlConfig config;
    config.Feature3D = true;
    TFlightCtrlBench bench(config);
    TFlightCtrlIntf& fc = *bench.Link;
    ASSERT_TRUE(fc.ConnectInterfaceMSP(false));
    EXPECT_TRUE(fc.IsFeature3D());
    // At rest a DShot FC reports the middle of the range, not its 3D neutral.
    bool stopped = false;
    ASSERT_TRUE(fc.cmd_MSP_CheckMotorStopped(stopped, true));
    EXPECT_TRUE(stopped);
    // The configured 3D neutral is kept as reported, while Neutral3d() gives the value used for
    // comparison. Measured against 1460, four resting motors at 1500 would all look as if they
    // were running.
    EXPECT_EQ(fc.FC_neutral3d, 1460);
    EXPECT_EQ(fc.Neutral3d(), 1500); // DShot
    TFC_MOTOR m = AllMotors(1500);
    // One motor above and one below neutral, each 20 away: both directions count as running, which
    // gives the two expected below.
    m[2] = 1520;
    m[3] = 1480;
    fc.SetMotors(m);
    ASSERT_TRUE(fc.cmd_MSP_SET_MOTOR());
    ASSERT_TRUE(fc.cmd_MSP_MOTOR());
    EXPECT_EQ(fc.FC_MOTOR_ACTIVE_COUNT, 4); // motors 5 to 8 are not there
    EXPECT_EQ(fc.FC_MOTOR_RUNNING_COUNT, 2);
    EXPECT_FALSE(fc.FC_MOTOR_RUNNING[1]);
    EXPECT_TRUE(fc.FC_MOTOR_RUNNING[2]);
}

TEST_F(FlightCtrlMotors, TelemetryFromEscSensorAndDshot)
{
    // ESC sensor: an output of 1123 is 123 hundred electrical RPM, 1757 RPM on 14 poles.
    {
        TFlightCtrlConfig config;
        config.EscSensor = true;
        config.DshotTelemetry = false;
        TFlightCtrlBench bench(config);
        TFlightCtrlIntf& fc = *bench.Link;
        ASSERT_TRUE(fc.ConnectInterfaceMSP(false));
        // Read before the telemetry checks, which depend on the features and motor data the
        // controller reports.
        ASSERT_TRUE(fc.cmd_MSP_MOTOR_CONFIG());
        EXPECT_TRUE(fc.useESCSensor());
        EXPECT_TRUE(fc.useRealRPMTelemetry());
        EXPECT_FALSE(fc.cmd_MSP_MOTOR_TELEMETRY()); // switched off in the FC: not asked
        TFC_MOTOR m = AllMotors(1000);
        m[1] = 1123;
        fc.SetMotors(m);
        ASSERT_TRUE(fc.cmd_MSP_SET_MOTOR());
        ASSERT_TRUE(fc.cmd_MSP_ESC_SENSOR_DATA());
        EXPECT_EQ(fc.MotorCount(), 4);
        // 1123 - 1000 = 123, so 12300 electrical RPM; 14 poles are 7 pole pairs, and 12300 / 7 =
        // 1757.1, kept as 1757.
        EXPECT_EQ(fc.GetESCTlmData()[1].RPM, 1757u);
        EXPECT_EQ(fc.GetESCTlmData()[2].RPM, 0u);
        // The sum over the motors equals the one that turns, since the others stand at 1000 and
        // add 0.
        EXPECT_EQ(fc.CumulativRPM(), 1757u);
        EXPECT_TRUE(LogText().contains(QStringLiteral("ESC#1 31c 1757rpm")));

        // No answer: temperatures and speeds are cleared.
        bench.Rig->Inject(TSimFault::Silence(1, 1));
        EXPECT_FALSE(fc.cmd_MSP_ESC_SENSOR_DATA());
        EXPECT_EQ(fc.GetESCTlmData()[1].RPM, 0u);
        // The motor count is reset together with the data, so old readings cannot be taken for
        // four live motors.
        EXPECT_EQ(fc.MotorCount(), 0);
    }
    // DShot telemetry per motor.
    {
        TFlightCtrlBench bench;
        TFlightCtrlIntf& fc = *bench.Link;
        ASSERT_TRUE(fc.ConnectInterfaceMSP(false));
        ASSERT_TRUE(fc.cmd_MSP_MOTOR_CONFIG());
        EXPECT_TRUE(fc.useDshotTelemetry());
        EXPECT_FALSE(fc.useESCSensor());
        // Without the ESC sensor feature the command reports failure, just as the DShot request
        // does above when its telemetry is off.
        EXPECT_FALSE(fc.cmd_MSP_ESC_SENSOR_DATA());
        TFC_MOTOR m = AllMotors(1000);
        m[2] = 1700;
        fc.SetMotors(m);
        ASSERT_TRUE(fc.cmd_MSP_SET_MOTOR());
        ASSERT_TRUE(fc.cmd_MSP_MOTOR_TELEMETRY());
        EXPECT_EQ(fc.MotorCount(), 4);
        // 1700 - 1000 = 700, so 70000 electrical RPM over 7 pole pairs makes 10000.
        EXPECT_EQ(fc.GetESCTlmData()[2].RPM, 10000u); // 700 hundred eRPM on 14 poles
        EXPECT_EQ(fc.GetESCTlmData()[2].TEMP, 40);
        EXPECT_EQ(fc.GetESCTlmData()[2].VOLT, 1580);
        EXPECT_EQ(fc.GetESCTlmData()[2].CUR, 1000);
        EXPECT_EQ(fc.CumulativRPM(), 10000u);
    }
    // Before API 1.42 neither the motor count nor DShot telemetry exists.
    {
        TFlightCtrlConfig config;
        config.ApiMinor = 41;
        TFlightCtrlBench bench(config);
        ASSERT_TRUE(bench.Link->ConnectInterfaceMSP(false));
        ASSERT_TRUE(bench.Link->cmd_MSP_MOTOR_CONFIG());
        EXPECT_EQ(bench.Link->MotorCount(), 0);
        EXPECT_FALSE(bench.Link->useDshotTelemetry());
        EXPECT_FALSE(bench.Link->cmd_MSP_MOTOR_TELEMETRY());
        // The link must decide from the API version alone; a request that went out and was then
        // rejected would also return false, but would be counted here.
        EXPECT_EQ(bench.Requests(Msp::MSP_MOTOR_TELEMETRY), 0);
    }
}

TEST_F(FlightCtrlMotors, CommandLineIsEnteredAndLeft)
{
    TFlightCtrlBench bench;
    TFlightCtrlIntf& fc = *bench.Link;
    ASSERT_TRUE(fc.ConnectInterfaceMSP(false));
    EXPECT_FALSE(fc.CheckIsCliActive());

    fc.SetCLI_Mode(true);
    EXPECT_TRUE(fc.CLI_Mode());
    EXPECT_EQ(bench.FrontEnd->Mode(), TFlightCtrlSim::fmCli);
    // Wipes the version learned during the connect, so the 4.5.1 expected next can only come from
    // the command line's answer.
    fc.FC_VERSION_MAJOR = fc.FC_VERSION_MINOR = fc.FC_VERSION_PATCH_LEVEL = 0;
    ASSERT_TRUE(fc.cmd_CLI_Version());
    EXPECT_EQ(fc.FCVersionStr(), "4.5.1");
    EXPECT_TRUE(LogText().contains(QStringLiteral("Git Revision: 1a2b3c4")));
    EXPECT_TRUE(fc.CheckIsCliActive());

    // Leaving reboots the FC; the link waits for it and goes on in MSP.
    fc.SetCLI_Mode(false);
    EXPECT_FALSE(fc.CLI_Mode());
    EXPECT_EQ(bench.FrontEnd->Reboots(), 1);
    EXPECT_EQ(bench.FrontEnd->Mode(), TFlightCtrlSim::fmMsp);
    EXPECT_EQ(fc.IntfMode(), if_MSP);
    // A fresh exchange shows that the line really works again after the reboot, beyond the mode
    // flags being right.
    EXPECT_TRUE(fc.cmd_MSP_API_Version());
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(FlightCtrlMotors, CommandLineOpensAfterItsQuietAndNothingIsSentMeanwhile)
{
    // The FC opens its command line only once the line has been quiet
    // behind the "#" (about 100 ms; a "$" in that time would cancel it).
    for (int quietMs : {110, 150}) {
        TFlightCtrlConfig config;
        config.CliEntryQuietMs = quietMs;
        TFlightCtrlBench bench(config);
        TFlightCtrlIntf& fc = *bench.Link;
        ASSERT_TRUE(fc.ConnectInterfaceMSP(false));
        bench.Rig->Journal().Clear();
        EXPECT_TRUE(fc.cmd_CLI_Enter()) << quietMs;
        EXPECT_TRUE(fc.CLI_Mode()) << quietMs;
        EXPECT_EQ(bench.FrontEnd->Mode(), TFlightCtrlSim::fmCli) << quietMs;
        // An exact comparison, so any MSP request or repeated character sent during the wait fails
        // the test, even if the command line opened.
        EXPECT_EQ(bench.Rig->Journal().ReceivedBytes(), QByteArray("\r#\r")) << quietMs;
        EXPECT_TRUE(LogText().contains(QStringLiteral("Entering CLI Mode"))) << quietMs;
        fc.DisconnectInterface(false); // without the exit and its reboot wait
    }
}

TEST_F(FlightCtrlMotors, CommandLineIsFoundThoughAnEmptyLineAnswersNothing)
{
    TFlightCtrlBench bench;
    TFlightCtrlIntf& fc = *bench.Link;
    ASSERT_TRUE(fc.ConnectInterfaceMSP(false));
    // In MSP mode the probe is ignored and MSP goes on.
    EXPECT_FALSE(fc.CheckIsCliActive());
    EXPECT_EQ(bench.FrontEnd->Mode(), TFlightCtrlSim::fmMsp);
    EXPECT_TRUE(fc.cmd_MSP_API_Version());

    ASSERT_TRUE(fc.cmd_CLI_Enter());
    // Removes the output of entering the command line, so the prompt looked for below must be the
    // answer to this probe.
    bench.Rig->Journal().Clear();
    EXPECT_TRUE(fc.CheckIsCliActive());
    EXPECT_TRUE(fc.CLI_Mode());
    EXPECT_TRUE(bench.Rig->Journal().SentBytes().contains("# ")) << bench.Rig->Journal().SentBytes().constData();
    fc.DisconnectInterface(false);
}

TEST_F(FlightCtrlMotors, GoodMspAnswerEndsCommandLineMode)
{
    TFlightCtrlBench bench;
    TFlightCtrlIntf& fc = *bench.Link;
    ASSERT_TRUE(fc.ConnectInterfaceMSP(false));
    ASSERT_TRUE(fc.cmd_CLI_Enter());
    // An exit without "Rebooting" leaves the link in CLI mode.
    bench.Rig->Inject(TSimFault::Silence());
    EXPECT_FALSE(fc.cmd_CLI_Exit());
    EXPECT_TRUE(fc.CLI_Mode());
    EXPECT_EQ(bench.FrontEnd->Reboots(), 1); // it did go; the answer was lost
    bench.Rig->ClearFaults();

    // Waits up to 50 * 100 ms = 5 s for the simulated reboot and stops as soon as MSP is back. If
    // it never returns, the next exchange fails instead of the loop running on.
    for (int i = 0; i < 50 && bench.FrontEnd->Mode() != TFlightCtrlSim::fmMsp; ++i)
        SleepMs(100);
    // Sent while the link still believes it is in CLI mode. The valid answer is what clears that
    // mode, without a second exit.
    EXPECT_TRUE(fc.cmd_MSP_API_Version());
    EXPECT_FALSE(fc.CLI_Mode());
}

} // namespace
