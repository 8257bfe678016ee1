// The flight-controller link against the answers a real flight controller
// gave (Betaflight 4.5.5, software-in-the-loop build, MSP API 1.46; see
// tests/fixtures/fc): the recorded frames are replayed byte for byte on a
// real tty and must decode as the firmware meant them.

#include "FlightCtrlBench.h"
#include "MsgLog.h"
#include "MspCommands.h"
#include "ScriptedUi.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

namespace {

// The recorded answer frames of one state, by command (the first answer
// where a command was asked more than once).
std::map<uint8_t, QByteArray> RecordedAnswers(const QString& state)
{
    std::map<uint8_t, QByteArray> answers;
    for (const QStringList& row : ReadFlightCtrlFixture(QStringLiteral("betaflight-4.5.5-msp.txt"))) {
        const QByteArray request = FixtureBytes(row.value(2));
        const QByteArray answer = FixtureBytes(row.value(3));
        if (row.value(0) != state || !request.startsWith("$M<") || answer.isEmpty())
            continue;
        answers.emplace(uint8_t(request[4]), answer);
    }
    return answers;
}

class FlightCtrlReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogClear();
        EnableLog();
    }
    void TearDown() override { DisableLog(); }

    TTestFolders Folders;
};

TEST_F(FlightCtrlReplay, RecordedAnswersDecodeAsTheFirmwareMeantThem)
{
    struct TCase {
        const char* State;
        TMotorPwmProtocol Protocol;
        uint16_t CycleTime;
        uint16_t Motor; // motors 1 to 4; 5 to 8 read 0
    };
    const TCase cases[] = {
        {"defaults", PWM_TYPE_DISABLED, 134, 0},   // protocol 9 of API 1.46 is "disabled"
        {"pwm", PWM_TYPE_STANDARD, 132, 1000},
        {"pwm-loop-stopped", PWM_TYPE_STANDARD, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.State);
        TFlightCtrlConfig config;
        config.RecordedAnswers = RecordedAnswers(QLatin1String(c.State));
        ASSERT_GE(config.RecordedAnswers.size(), 20u);
        TFlightCtrlBench bench(config);
        TFlightCtrlIntf& fc = *bench.Link;
        ASSERT_TRUE(fc.ConnectInterfaceMSP(true));

        // identification
        EXPECT_EQ(fc.FCVariant(), BETAFLIGHT);
        EXPECT_EQ(fc.IntfPref(), "BTFL MSP");
        EXPECT_EQ(fc.FC_MSP_PROTOCOL_VERSION, 0);
        EXPECT_EQ(fc.ApiVersion(), 146);
        EXPECT_EQ(fc.ApiVersionStr(), "1.46");
        EXPECT_EQ(fc.FCVersionStr(), "4.5.5");
        EXPECT_EQ(fc.FCVersion(), 455);
        EXPECT_EQ(fc.FC_BOARD_IDENTIFIER, "SITL");
        EXPECT_EQ(fc.FC_BOARD_HARDWARE_REVISION, 0);
        EXPECT_EQ(fc.FC_BOARD_OSD, 0);
        EXPECT_FALSE(fc.FC_TARGET_HAS_VCP || fc.FC_TARGET_HAS_SOFTSERIAL || fc.FC_TARGET_IS_UNIFIED
                     || fc.FC_TARGET_HAS_FLASH_BOOTLOADER || fc.FC_TARGET_SUPPORTS_CUSTOM_DEFAULTS
                     || fc.FC_TARGET_HAS_CUSTOM_DEFAULTS || fc.FC_TARGET_SUPPORTS_RX_BIND);
        EXPECT_EQ(fc.FC_BOARD_TARGETNAME, "SITL");
        EXPECT_EQ(fc.FC_BOARD_NAME, "");
        EXPECT_EQ(fc.FC_BOARD_MANUFACTURER, "");
        EXPECT_EQ(fc.FC_BOARD_SIGNATURE, ""); // 32 zero bytes
        EXPECT_EQ(fc.FC_MCU_TYPE_ID, 0);      // SIMULATOR
        EXPECT_EQ(fc.FC_BUILD_DATE, "Dec 17 2026");
        EXPECT_EQ(fc.FC_BUILD_TIME, "07:26:54");
        EXPECT_EQ(fc.FC_GIT_REVISION, "4adbd3e"); // the build-option ids behind it are not part of it

        // features: RX_MSP, AIRMODE, ANTI_GRAVITY
        EXPECT_TRUE(fc.FC_FEATURE_RX_MSP);
        EXPECT_TRUE(fc.FC_FEATURE_AIRMODE);
        EXPECT_TRUE(fc.FC_FEATURE_ANTI_GRAVITY);
        EXPECT_FALSE(fc.FC_FEATURE_3D || fc.FC_FEATURE_RX_SERIAL || fc.FC_FEATURE_ESC_SENSOR);

        // advanced configuration
        EXPECT_EQ(fc.FC_motorPwmProtocol, c.Protocol);
        EXPECT_EQ(fc.FC_gyro_sync_denom, 1);
        EXPECT_EQ(fc.FC_pid_process_denom, 1);
        EXPECT_EQ(fc.FC_useUnsyncedPwm, 1);
        EXPECT_EQ(fc.FC_motorPwmRate, 480);
        EXPECT_EQ(fc.FC_digitalIdleOffsetPercent, 550);
        EXPECT_EQ(fc.FC_gyroMovementCalibrationThreshold, 48);
        EXPECT_EQ(fc.FC_gyroCalibrationDuration, 125);
        EXPECT_EQ(fc.FC_checkOverflow, 2);
        EXPECT_EQ(fc.FC_DEBUG_COUNT, 90);

        // boxes
        EXPECT_EQ(fc.BoxIds(), QByteArray::fromHex("000102061b070d131e202122242d31333435"));
        ASSERT_TRUE(fc.cmd_MSP_BOXNAMES());
        EXPECT_EQ(fc.BoxNames().size(), 18);
        EXPECT_EQ(fc.BoxNames().value(0), "ARM");
        EXPECT_EQ(fc.BoxNames().value(9), "CAMERA CONTROL 1");
        EXPECT_EQ(fc.BoxNames().value(17), "READY");

        // status, motors and the motors-stopped gate
        bool stopped = false;
        ASSERT_TRUE(fc.cmd_MSP_CheckMotorStopped(stopped, true));
        EXPECT_TRUE(stopped);
        EXPECT_EQ(fc.CycleTime(), c.CycleTime);
        EXPECT_EQ(fc.FC_i2cErrorCounter, 0);
        EXPECT_EQ(fc.FC_flightModeFlags, 0u);
        EXPECT_EQ(fc.FC_current_profile_index, 0);
        EXPECT_EQ(fc.FC_averageSystemLoadPercent, 0u);
        EXPECT_FALSE(fc.IsArmed());
        EXPECT_EQ(bench.Requests(Msp::MSP_MISC), 0); // API 1.46 has MSP_MOTOR_CONFIG instead
        EXPECT_EQ(fc.Minthrottle(), 1070);
        EXPECT_EQ(fc.Maxthrottle(), 2000);
        EXPECT_EQ(fc.Mincommand(), 1000);
        EXPECT_EQ(fc.MotorCount(), 4);
        EXPECT_EQ(fc.FC_MotorPoleCount, 14);
        EXPECT_FALSE(fc.useDshotTelemetry());
        EXPECT_FALSE(fc.useESCSensor());
        EXPECT_EQ(fc.FC_deadband3d_low, 1406);
        EXPECT_EQ(fc.FC_deadband3d_high, 1514);
        EXPECT_EQ(fc.FC_neutral3d, 1460);
        for (int motor = 1; motor <= 8; ++motor)
            EXPECT_EQ(fc.GetMotor(motor), motor <= 4 ? c.Motor : 0) << motor;
        EXPECT_EQ(fc.FC_MOTOR_ACTIVE_COUNT, c.Motor ? 4 : 0);
        EXPECT_EQ(fc.FC_MOTOR_RUNNING_COUNT, 0);

        ASSERT_TRUE(fc.cmd_MSP_RC_DEADBAND());
        EXPECT_EQ(fc.FC_deadband, 0);
        EXPECT_EQ(fc.FC_yaw_deadband, 0);
        EXPECT_EQ(fc.FC_alt_hold_deadband, 40);
        EXPECT_EQ(fc.FC_deadband3d_throttle, 50);
        EXPECT_TRUE(fc.cmd_MSP_DATAFLASH_SUMMARY());
        // "$M!": the command exists in the link, not in this build.
        EXPECT_FALSE(fc.cmd_MSP_DATAFLASH_READ(0, 64));
        EXPECT_TRUE(fc.cmd_MSP_API_Version()); // and the line is clean afterwards
        // Nothing is skipped, but for the answer to the connect's opening
        // ping: on a busy machine it may come after the connect's clear of
        // the line, and then the first API version answer waits behind it.
        const QStringList skipped = LogText().split(QLatin1Char('\n')).filter(QStringLiteral("skipped"));
        EXPECT_LE(skipped.size(), 1) << skipped.join('|').toStdString();
        for (const QString& line : skipped)
            EXPECT_TRUE(line.contains(QStringLiteral(",1,0x01"))) << line.toStdString();
        EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
        LogClear();
    }
}

} // namespace
