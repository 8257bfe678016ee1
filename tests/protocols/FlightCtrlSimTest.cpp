// The flight-controller emulator's state machine on its own: where MSP ends
// and pass-through begins, the command line and the silence of a reboot,
// held against a recording of a real flight controller (tests/fixtures/fc).

#include "FlightCtrlBench.h"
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

TEST(FlightCtrlSim, AnswersAsTheRecordedFirmware)
{
    // Every exchange of the recording, in its order, against the emulator
    // set up as the recorded board; the loop time of the status answers
    // varies and is left out.
    for (const char* state : {"defaults", "pwm"}) {
        TFlightCtrlSim sim(SitlFlightCtrlConfig(QByteArray(state) == "pwm"), 0);
        qint64 now = 0;
        for (const QStringList& row : ReadFlightCtrlFixture(QStringLiteral("betaflight-4.5.5-msp.txt"))) {
            if (row.value(0) != QLatin1String(state))
                continue;
            const QByteArray request = FixtureBytes(row.value(2));
            const QByteArray recorded = FixtureBytes(row.value(3));
            const std::string what = std::string(state) + " " + row.value(1).toStdString();
            now += 200;
            QByteArray out;
            sim.Feed(request, now, out);
            if (!request.startsWith("$M<")) {
                // The 4-way exit: this build had no pass-through, the emulator has.
                EXPECT_EQ(sim.Mode(now), TFlightCtrlSim::fmPassThrough) << what;
                sim.LeavePassThrough();
                continue;
            }
            const TMspParseResult got = ParseMspAnswer(out);
            const TMspParseResult want = ParseMspAnswer(recorded);
            if (recorded.isEmpty()) {
                EXPECT_TRUE(out.isEmpty()) << what;
                continue;
            }
            ASSERT_EQ(want.Status, TMspParseStatus::Complete) << what;
            ASSERT_EQ(got.Status, TMspParseStatus::Complete) << what << " " << out.toHex(' ').constData();
            EXPECT_EQ(got.Consumed, out.size()) << what << ": one answer only";
            EXPECT_EQ(got.Frame.Direction, want.Frame.Direction) << what;
            EXPECT_EQ(got.Frame.Cmd, want.Frame.Cmd) << what;
            const bool loopTime = got.Frame.Cmd == Msp::MSP_STATUS || got.Frame.Cmd == 150;
            const int from = loopTime ? 2 : 0;
            EXPECT_EQ(got.Frame.Payload.size(), want.Frame.Payload.size()) << what;
            EXPECT_EQ(got.Frame.Payload.mid(from).toHex(' ').toStdString(),
                      want.Frame.Payload.mid(from).toHex(' ').toStdString())
                << what;
        }
        // The reboot was answered before the restart, and then the line is silent.
        EXPECT_EQ(sim.Reboots(), 1) << state;
        EXPECT_EQ(sim.Mode(now), TFlightCtrlSim::fmRebooting) << state;
    }
}

TEST(FlightCtrlSim, CommandLineOpensAfterQuietAndSpeaksAsRecorded)
{
    TFlightCtrlConfig config = SitlFlightCtrlConfig(false);
    config.RebootMs = 500;
    TFlightCtrlSim sim(config, 0);
    qint64 now = 0;
    for (const QStringList& row : ReadFlightCtrlFixture(QStringLiteral("betaflight-4.5.5-cli.txt"))) {
        const QByteArray sent = FixtureBytes(row.value(1));
        const QByteArray recorded = FixtureBytes(row.value(2));
        QByteArray out;
        now += 1000;
        sim.Feed(sent, now, out);
        if (row.value(0) == QStringLiteral("enter")) {
            // Nothing at once: the banner waits for the line to be quiet.
            EXPECT_TRUE(out.isEmpty());
            EXPECT_TRUE(sim.CliEntryPending());
            EXPECT_EQ(sim.Mode(now), TFlightCtrlSim::fmMsp);
            sim.LineQuiet(now + config.CliEntryQuietMs, out);
            EXPECT_EQ(sim.Mode(now), TFlightCtrlSim::fmCli);
        }
        EXPECT_EQ(out, recorded) << row.value(0).toStdString();
    }
    // MSP is not understood in the command line; "exit" rebooted it.
    EXPECT_EQ(sim.Requests(Msp::MSP_API_VERSION), 0);
    EXPECT_EQ(sim.Reboots(), 1);
    QByteArray out;
    sim.Feed(BuildMspRequest(Msp::MSP_API_VERSION), now + 499, out);
    EXPECT_TRUE(out.isEmpty());
    sim.Feed(BuildMspRequest(Msp::MSP_API_VERSION), now + 500, out);
    EXPECT_EQ(out, BuildMspAnswer(Msp::MSP_API_VERSION, QByteArray::fromHex("00012E")));
}

TEST(FlightCtrlSim, DollarBeforeTheQuietCancelsTheCommandLine)
{
    TFlightCtrlSim sim({}, 1);
    QByteArray out;
    sim.Feed("#\r", 0, out);
    EXPECT_TRUE(sim.CliEntryPending());
    sim.Feed(BuildMspRequest(Msp::MSP_API_VERSION), 80, out);
    EXPECT_EQ(out, BuildMspAnswer(Msp::MSP_API_VERSION, QByteArray::fromHex("00012E")));
    EXPECT_FALSE(sim.CliEntryPending());
    out.clear();
    sim.LineQuiet(500, out);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(sim.Mode(500), TFlightCtrlSim::fmMsp);
    // Bytes other than "$" do not cancel it, and a late request finds the command line.
    sim.Feed("#", 1000, out);
    sim.Feed("\r", 1050, out);
    sim.Feed(BuildMspRequest(Msp::MSP_API_VERSION), 1050 + 110, out);
    EXPECT_EQ(sim.Mode(1200), TFlightCtrlSim::fmCli);
    EXPECT_TRUE(out.endsWith("# $M<")) << out.constData();
}

TEST(FlightCtrlSim, ArmFlagGoesToTheExtraBytesPastBox32)
{
    // 34 boxes, ARM the last: the status answer carries one extra flag byte.
    TFlightCtrlConfig config;
    config.BoxIds.clear();
    for (int id = 1; id <= 33; ++id)
        config.BoxIds.append(char(id));
    config.BoxIds.append(char(0));
    config.Armed = true;
    TFlightCtrlSim sim(config, 1);
    for (uint8_t cmd : {Msp::MSP_STATUS, uint8_t(150)}) {
        QByteArray out;
        sim.Feed(BuildMspRequest(cmd), 0, out);
        const TMspParseResult r = ParseMspAnswer(out);
        ASSERT_EQ(r.Status, TMspParseStatus::Complete);
        EXPECT_EQ(MspU32(r.Frame.Payload, 6), 0u) << int(cmd);
        EXPECT_EQ(MspU8(r.Frame.Payload, 15), 1) << int(cmd);
        EXPECT_EQ(MspU8(r.Frame.Payload, 16), 0x02) << int(cmd); // bit 33
        EXPECT_EQ(r.Frame.Payload.size(), 25) << int(cmd);
    }
}

} // namespace
