// The flight-controller emulator's state machine on its own: where MSP ends
// and pass-through begins, the command line, and the silence of a reboot.

#include "FlightCtrlSim.h"
#include "MspCommands.h"
#include "MspFrame.h"

#include <gtest/gtest.h>

namespace {

TEST(FlightCtrlSim, PassThroughStartsRightAfterItsAnswer)
{
    TFlightCtrlSim sim({}, 4);
    const QByteArray request = BuildMspRequest(Msp::MSP_SET_4WAY_IF);
    QByteArray out;
    // The 4-way bytes behind the request are not the FC's to read.
    EXPECT_EQ(sim.Feed(request + QByteArray::fromHex("2F30"), 0, out), request.size());
    EXPECT_EQ(out, BuildMspAnswer(Msp::MSP_SET_4WAY_IF, QByteArray(1, char(4))));
    EXPECT_EQ(sim.Mode(0), TFlightCtrlSim::fmPassThrough);
    sim.LeavePassThrough();
    out.clear();
    sim.Feed(BuildMspRequest(Msp::MSP_FC_VARIANT), 0, out);
    EXPECT_EQ(out, BuildMspAnswer(Msp::MSP_FC_VARIANT, "BTFL"));
}

TEST(FlightCtrlSim, NoiseIsSkippedAndUnknownCommandsGetAnErrorAnswer)
{
    TFlightCtrlSim sim({}, 1);
    QByteArray out;
    sim.Feed("\x01\xFF$M" + BuildMspRequest(200), 0, out);
    EXPECT_EQ(out, BuildMspAnswer(200, {}, '!'));
    EXPECT_EQ(sim.Requests(200), 1);
}

TEST(FlightCtrlSim, CommandLineEchoesAnswersAndRebootsOnExit)
{
    TFlightCtrlConfig config;
    config.RebootMs = 500;
    TFlightCtrlSim sim(config, 1);
    QByteArray out;
    sim.Feed("#", 0, out);
    EXPECT_EQ(sim.Mode(0), TFlightCtrlSim::fmCli);
    EXPECT_TRUE(out.endsWith("\r\n# "));
    out.clear();
    sim.Feed("version\r\n", 0, out);
    EXPECT_TRUE(out.startsWith("version\r\n# Betaflight / STM32F405 (S405) 4.5.1 Jan 15 2024 / 12:00:00 (1a2b3c4) "
                               "MSP API: 1.46\r\n"))
        << out.constData();
    // MSP is not understood in the command line.
    out.clear();
    sim.Feed(BuildMspRequest(Msp::MSP_API_VERSION), 0, out);
    EXPECT_EQ(sim.Requests(Msp::MSP_API_VERSION), 0);

    out.clear();
    sim.Feed("\rexit\r", 100, out);
    EXPECT_TRUE(out.contains("Rebooting"));
    EXPECT_EQ(sim.Reboots(), 1);
    out.clear();
    sim.Feed(BuildMspRequest(Msp::MSP_API_VERSION), 599, out);
    EXPECT_TRUE(out.isEmpty());
    sim.Feed(BuildMspRequest(Msp::MSP_API_VERSION), 600, out);
    EXPECT_EQ(out, BuildMspAnswer(Msp::MSP_API_VERSION, QByteArray::fromHex("00012E")));
}

} // namespace
