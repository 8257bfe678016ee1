// The flight-controller link end to end: a real tty, the flight-controller
// emulator on the other side, and the ESC models behind its pass-through.

#include "FlightCtrlBench.h"
#include "MsgLog.h"
#include "MspCommands.h"
#include "ScriptedUi.h"
#include "SerialPort.h"
#include "SettingsFixtures.h"
#include "SimFault.h"
#include "SimFrontEnd.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "TestEnv.h"
#include "Torvan.h"
#include "UniSerialInterface.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <atomic>
#include <thread>
#include <chrono>
#include <gtest/gtest.h>

namespace {

using namespace SettingsFixtures;

QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

QByteArray EscBlock(int n)
{
    TBlockParams params;
    params.Name = QByteArray("ESC ") + QByteArray::number(n);
    return MakePlainBlock(params);
}

// The bench's flight controller under a name of its own in dir, as a USB
// device has (a pty number is soon anyone's), chosen and connected over
// MSP. Returns the name; empty when that failed.
QString ConnectUnderOwnName(TFlightCtrlBench& bench, const QTemporaryDir& dir)
{
    const QString link = dir.filePath(QStringLiteral("ttyACM-fc"));
    if (!bench.Rig->LinkAt(link))
        return QString();
    qputenv(ExtraPortsEnvVar, QFile::encodeName(link));
    bench.Link->EnumComPorts(false);
    bench.Link->SetPort(link);
    return bench.Link->ConnectInterfaceMSP(false) ? link : QString();
}

// A fresh flight controller on the rig under the same name, a moment after
// the old one went; false when it could not be put there.
bool ComeBackUnder(TSimRig& rig, const QString& link)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rig.Stop();
    return rig.Start() && rig.LinkAt(link);
}

class FlightCtrl : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogClear();
        EnableLog();
    }
    void TearDown() override { DisableLog(); }

    TTestFolders Folders; // start-up paths and the reserved names
};

// -- MSP frames on the wire ----------------------------------------------------------

TEST_F(FlightCtrl, SendsApiVersionRequestAndReadsTheAnswer)
{
    TFlightCtrlBench bench;
    ASSERT_TRUE(bench.Link->OpenPort(false));
    ASSERT_TRUE(bench.Link->cmd_MSP_API_Version());
    EXPECT_EQ(bench.Rig->Journal().ReceivedBytes().toHex(' '), Hex("244D3C000101").toHex(' '));
    EXPECT_EQ(bench.Link->ApiVersion(), 146);
    EXPECT_EQ(bench.Link->ApiVersionStr(), "1.46");
}

TEST_F(FlightCtrl, ErrorAnswerFailsAtOnceAndBadChecksumFails)
{
    TFlightCtrlBench bench;
    ASSERT_TRUE(bench.Link->OpenPort(false));

    // "$M!" for the very command asked: no skipping, no waiting.
    bench.Rig->Inject(TSimFault::CorruptByte(1, 2, '>' ^ '!'));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(bench.Link->cmd_MSP_API_Version());
    EXPECT_LT(t.elapsed(), 400);
    EXPECT_EQ(bench.Link->ApiVersion(), 0);

    // A damaged checksum fails and drains the line; the next exchange is clean.
    bench.Rig->Inject(TSimFault::CorruptByte(1, 8, 0x40));
    EXPECT_FALSE(bench.Link->cmd_MSP_API_Version());
    EXPECT_TRUE(LogText().contains(QStringLiteral("fault: Checksum")));
    EXPECT_TRUE(bench.Link->cmd_MSP_API_Version());
    EXPECT_EQ(bench.Link->ApiVersion(), 146);

    // A lost byte runs into the byte time-out.
    bench.Rig->Inject(TSimFault::DropByte(1, 4));
    EXPECT_FALSE(bench.Link->cmd_MSP_FC_VARIANT());
    EXPECT_TRUE(bench.Link->cmd_MSP_FC_VARIANT());
}

TEST_F(FlightCtrl, SkipsAGoodAnswerToAnotherCommand)
{
    TFlightCtrlBench bench;
    ASSERT_TRUE(bench.Link->OpenPort(false));
    const QByteArray stray = BuildMspAnswer(Msp::MSP_FC_VARIANT, "BTFL");
    bench.Rig->Send(stray);
    ASSERT_TRUE(bench.Rig->Journal().WaitFor([&] { return bench.Rig->Journal().SentBytes() == stray; }, 1000));
    ASSERT_TRUE(bench.Link->cmd_MSP_API_Version());
    EXPECT_EQ(bench.Link->ApiVersion(), 146);
    EXPECT_TRUE(LogText().contains(QStringLiteral("recv_msp skipped: CMD = \" \",2,0x02")));
}

// -- identification and the connect chain ---------------------------------------------

TEST_F(FlightCtrl, ConnectIdentifiesVariantVersionsAndBoard)
{
    TFlightCtrlBench bench;
    ASSERT_TRUE(bench.Link->ConnectInterfaceMSP(true));
    TFlightCtrlIntf& fc = *bench.Link;
    EXPECT_EQ(fc.IntfMode(), if_MSP);
    EXPECT_FALSE(fc.InterfaceConnected());
    EXPECT_EQ(fc.FCVariant(), BETAFLIGHT);
    EXPECT_EQ(fc.VariantName(), "Betaflight");
    EXPECT_EQ(fc.IntfPref(), "BTFL MSP");
    EXPECT_EQ(fc.ApiVersionStr(), "1.46");
    EXPECT_EQ(fc.FCVersionStr(), "4.5.1");
    EXPECT_EQ(fc.InterfaceVersionStr(), "4.5.1");
    EXPECT_EQ(fc.FCVersion(), 451);
    EXPECT_EQ(fc.FC_BOARD_IDENTIFIER, "S405");
    EXPECT_EQ(fc.FC_BOARD_TARGETNAME, "STM32F405");
    EXPECT_EQ(fc.FC_BOARD_NAME, "SIMF405");
    EXPECT_EQ(fc.FC_BOARD_MANUFACTURER, "TVSM");
    EXPECT_EQ(fc.FC_MCU_TYPE_ID, 3);
    EXPECT_TRUE(fc.FC_TARGET_HAS_VCP);
    EXPECT_TRUE(fc.FC_TARGET_IS_UNIFIED);
    EXPECT_FALSE(fc.FC_TARGET_HAS_SOFTSERIAL);
    EXPECT_EQ(fc.FC_BUILD_DATE, "Jan 15 2024");
    EXPECT_EQ(fc.FC_BUILD_TIME, "12:00:00");
    EXPECT_EQ(fc.FC_GIT_REVISION, "1a2b3c4");
    EXPECT_TRUE(fc.FC_FEATURE_AIRMODE);
    EXPECT_FALSE(fc.FC_FEATURE_3D);
    EXPECT_EQ(fc.FC_motorPwmProtocol, PWM_TYPE_PROSHOT1000 - 2); // DSHOT600
    EXPECT_TRUE(fc.IsDShot());
    EXPECT_EQ(fc.BoxIds().left(3), Hex("000102"));
    EXPECT_EQ(fc.MaxValidESCNum(), 4);
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());

    fc.DisconnectInterface();
    EXPECT_EQ(fc.IntfMode(), if_None);
    EXPECT_EQ(fc.FCVariant(), FCFW_UNKNOWN);
    EXPECT_EQ(fc.ApiVersionStr(), "0");
    EXPECT_FALSE(fc.ComPort()->Connected());
}

TEST_F(FlightCtrl, ProtocolNumberingFollowsTheApiVersion)
{
    // Firmwares after API 1.42 no longer count DSHOT1200.
    struct TCase {
        uint8_t ApiMinor;
        uint8_t Sent;
        TMotorPwmProtocol Read;
    };
    for (const TCase& c : {TCase{43, 8, PWM_TYPE_PROSHOT1000}, TCase{42, 8, PWM_TYPE_DSHOT1200},
                           TCase{43, 7, PWM_TYPE_DSHOT600}}) {
        TFlightCtrlConfig config;
        config.ApiMinor = c.ApiMinor;
        config.MotorProtocol = c.Sent;
        TFlightCtrlBench bench(config);
        ASSERT_TRUE(bench.Link->ConnectInterfaceMSP(false));
        EXPECT_EQ(bench.Link->FC_motorPwmProtocol, c.Read) << int(c.ApiMinor) << " " << int(c.Sent);
    }
}

TEST_F(FlightCtrl, BoardTextsAreClampedToTheirAnswer)
{
    // Cut inside the board name: its length byte points past the end.
    TFlightCtrlConfig config;
    config.BoardInfoLength = 4 + 2 + 1 + 1 + 1 + 9 + 1 + 3;
    TFlightCtrlBench bench(config);
    ASSERT_TRUE(bench.Link->ConnectInterfaceMSP(false));
    EXPECT_EQ(bench.Link->FC_BOARD_TARGETNAME, "STM32F405");
    EXPECT_EQ(bench.Link->FC_BOARD_NAME, "SIM");
    EXPECT_EQ(bench.Link->FC_BOARD_MANUFACTURER, "");
    EXPECT_EQ(bench.Link->FC_BOARD_SIGNATURE, "");
    EXPECT_EQ(bench.Link->FC_MCU_TYPE_ID, 255);
}

TEST_F(FlightCtrl, ConnectLeavesAStalePassThroughFirst)
{
    TFlightCtrlConfig config;
    config.StartInPassThrough = true;
    TFlightCtrlBench bench(config);
    ASSERT_TRUE(bench.Link->ConnectInterfaceMSP(true));
    EXPECT_EQ(bench.Link->FCVariant(), BETAFLIGHT);
    EXPECT_EQ(bench.FrontEnd->Mode(), TFlightCtrlSim::fmMsp);
    EXPECT_EQ(bench.FrontEnd->FourWayRequests(), 1); // the bare interface exit
    EXPECT_EQ(bench.FrontEnd->Reboots(), 0);
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(FlightCtrl, ConnectRebootsAndLeavesTheCommandLine)
{
    // An FC left in its command line answers no MSP: the link tries the
    // pass-through exit, reboots it, finds the prompt and leaves the CLI.
    TFlightCtrlBench bench;
    ASSERT_TRUE(bench.Link->OpenPort(false));
    ASSERT_TRUE(bench.Link->cmd_CLI_Enter());
    ASSERT_EQ(bench.FrontEnd->Mode(), TFlightCtrlSim::fmCli);
    bench.Link->ClosePort();

    ASSERT_TRUE(bench.Link->ConnectInterfaceMSP(true));
    EXPECT_EQ(bench.Link->IntfMode(), if_MSP);
    EXPECT_FALSE(bench.Link->CLI_Mode());
    EXPECT_EQ(bench.FrontEnd->Mode(), TFlightCtrlSim::fmMsp);
    EXPECT_EQ(bench.FrontEnd->Reboots(), 1); // by "exit"; the MSP reboot went to the CLI
    EXPECT_EQ(TestUi().InfoTexts(), QStringList{"Rebooting Flight Controller ..."});
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(FlightCtrl, EveryConnectPathReadsTheMotorProtocol)
{
    // A DShot FC in 3D mode reports its stopped motors at 1500: only with its
    // motor protocol known does the gate see them stopped. The recoveries
    // from a stale pass-through and from the command line must read it too.
    struct TCase {
        const char* What;
        bool StaleFourWay;
        bool InCli;
    };
    for (const TCase& c : {TCase{"straight", false, false}, TCase{"stale pass-through", true, false},
                           TCase{"command line", false, true}}) {
        TestUi().Clear();
        TFlightCtrlConfig config;
        config.Feature3D = true;
        config.StartInPassThrough = c.StaleFourWay;
        TFlightCtrlBench bench(config);
        if (c.InCli) {
            ASSERT_TRUE(bench.Link->OpenPort(false));
            ASSERT_TRUE(bench.Link->cmd_CLI_Enter()) << c.What;
            bench.Link->ClosePort();
        }
        EXPECT_TRUE(bench.Link->Connect4wayInterface(true)) << c.What;
        EXPECT_EQ(bench.Link->FC_motorPwmProtocol, PWM_TYPE_DSHOT600) << c.What;
        EXPECT_EQ(bench.Link->IntfMode(), if_4way) << c.What;
        EXPECT_EQ(bench.Requests(Msp::MSP_ADVANCED_CONFIG), 1) << c.What;
        EXPECT_TRUE(TestUi().MessageTexts().isEmpty())
            << c.What << ": " << TestUi().MessageTexts().join('|').toStdString();
    }
}

TEST_F(FlightCtrl, SilentFlightControllerFailsWithTheConnectBox)
{
    TFlightCtrlBench bench;
    bench.Rig->Inject(TSimFault::Silence());
    EXPECT_FALSE(bench.Link->ConnectInterfaceMSP(true));
    EXPECT_EQ(bench.Link->IntfMode(), if_None);
    EXPECT_FALSE(bench.Link->ComPort()->Connected());
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList{ExpandEscapes(QStringLiteral("Connection to Flightcontroller failed!\\nPlease check usb/serial "
                                                       "Port- und power-connections to the Interface!"))});
}

// -- pass-through ---------------------------------------------------------------------------

TEST_F(FlightCtrl, PassThroughReadsAndWritesTheSettingsOfFourEscs)
{
    TFlightCtrlBench bench;
    for (int i = 0; i < 4; ++i)
        bench.Rig->Esc(i).Load(0x7C00, EscBlock(i + 1));
    TFlightCtrlIntf& fc = *bench.Link;
    ASSERT_TRUE(fc.Connect4wayInterface(true));
    EXPECT_EQ(fc.IntfMode(), if_4way);
    EXPECT_TRUE(fc.InterfaceConnected());
    EXPECT_EQ(fc.CurrentEscCount(), 4);
    EXPECT_EQ(fc.MaxValidESCNum(), 4);
    EXPECT_EQ(fc.InterfaceName4way(), "m4wFCIntf v20.0.0.6");
    EXPECT_EQ(bench.FrontEnd->Mode(), TFlightCtrlSim::fmPassThrough);
    EXPECT_EQ(bench.Requests(Msp::MSP_SET_4WAY_IF), 1);

    for (int n = 1; n <= 4; ++n) {
        ASSERT_TRUE(fc.SetESCNum(n)) << n;
        EXPECT_EQ(fc.GetESCNum(), n);
        ASSERT_TRUE(fc.ConnectDevice(true)) << n;
        EXPECT_EQ(fc.DeviceIDConnected(), 0x3306);
        EXPECT_FALSE(fc.Is_64k());
        QByteArray section;
        ASSERT_TRUE(fc.Send_cmd_DeviceReadTorvanSetupSection(section)) << n;
        EXPECT_EQ(section, bench.Rig->Esc(n - 1).SetupSection()) << n;
        TTorvan esc;
        ASSERT_EQ(esc.ReadSetupFromBinString(section, false), _SetupReadSuccess) << n;
        EXPECT_EQ(esc.Get_Eep_Name(), QStringLiteral("ESC %1").arg(n));
    }

    // A write through the FC reads back equal.
    ASSERT_TRUE(fc.SetESCNum(3));
    ASSERT_TRUE(fc.ConnectDevice(false));
    TTorvan esc;
    QByteArray section;
    ASSERT_TRUE(fc.Send_cmd_DeviceReadTorvanSetupSection(section));
    ASSERT_EQ(esc.ReadSetupFromBinString(section, false), _SetupReadSuccess);
    esc.Set_Eep_Pgm_Beep_Strength(uint8_t(esc.Get_Eep_Pgm_Beep_Strength() == 40 ? 80 : 40));
    QByteArray block;
    ASSERT_TRUE(esc.WriteSetupToString(block));
    ASSERT_TRUE(fc.Send_cmd_DeviceWriteTorvanSetupSection(block, true));
    QByteArray back;
    ASSERT_TRUE(fc.Send_cmd_DeviceReadTorvanSetupSection(back));
    EXPECT_EQ(back.left(block.size()), block);
    EXPECT_EQ(bench.Rig->Esc(2).Peek(0x7C00, int(block.size())), block);
    EXPECT_TRUE(fc.DeviceConnectionAlive());
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());

    // Leaving pass-through hands the line back to MSP.
    ASSERT_TRUE(fc.cmd_MSP_4Way_Deactivate(false));
    EXPECT_EQ(fc.IntfMode(), if_MSP);
    EXPECT_EQ(bench.FrontEnd->Mode(), TFlightCtrlSim::fmMsp);
    EXPECT_TRUE(fc.cmd_MSP_API_Version());
    EXPECT_EQ(fc.MaxValidESCNum(), 4);

    ASSERT_TRUE(fc.Connect4wayInterface(false));
    EXPECT_TRUE(fc.DisconnectInterface());
    EXPECT_EQ(fc.IntfMode(), if_None);
    EXPECT_EQ(bench.FrontEnd->Mode(), TFlightCtrlSim::fmMsp);
    EXPECT_FALSE(fc.ComPort()->Connected());
    ASSERT_TRUE(fc.ConnectInterfaceMSP(false));
    EXPECT_EQ(fc.FCVariant(), BETAFLIGHT);
}

// The device is pulled during the wait after pass-through starts (seconds
// on a real flight controller): the wait ends with it, so the window does not
// stand still for the rest of it.
TEST_F(FlightCtrl, ADevicePulledDuringTheWaitAfterPassThroughEndsIt)
{
    TFlightCtrlBench bench;
    TFlightCtrlIntf& fc = *bench.Link;
    fc.SetExtendedWaitTimeOnConnect(5000);
    std::atomic<bool> pulled = false;
    std::thread pull([&] {
        const QDeadlineTimer deadline(5000);
        while (bench.FrontEnd->Mode() != TFlightCtrlSim::fmPassThrough && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        bench.Rig->CloseLine();
        pulled = true;
    });
    QElapsedTimer took;
    took.start();
    const bool connected = fc.Connect4wayInterface(false);
    const qint64 ms = took.elapsed();
    pull.join();
    ASSERT_TRUE(pulled);
    EXPECT_LT(ms, 4500) << "the 5 s wait ran to its end";
    EXPECT_FALSE(fc.ComPort()->Connected());
    // A wait cut short by the loss is a failed connect, and the loss is told.
    EXPECT_FALSE(connected);
    EXPECT_EQ(fc.IntfMode(), if_None);
    QCoreApplication::processEvents();
    EXPECT_EQ(TestUi().RemovedNotices(), 1) << TestUi().MessageTexts().join('|').toStdString();
}

// Leaving pass-through, the flight controller gets a moment to fall back
// into MSP: not one that has gone, before the disconnect or during that moment.
TEST_F(FlightCtrl, DisconnectAfterPassThroughDoesNotWaitForAGoneDevice)
{
    struct TCase {
        const char* What;
        int PullAfterMs; // after the flight controller is back in MSP; -1: before the disconnect
    };
    for (const TCase& c : {TCase{"gone before", -1}, TCase{"gone during the pause", 300}}) {
        TestUi().Clear();
        TFlightCtrlBench bench;
        TFlightCtrlIntf& fc = *bench.Link;
        ASSERT_TRUE(fc.Connect4wayInterface(false)) << c.What;
        std::atomic<qint64> pulledAt = -1;
        std::thread pull;
        if (c.PullAfterMs < 0) {
            ASSERT_TRUE(bench.Rig->CloseLineAndWait());
            pulledAt = MsSinceStart();
        } else {
            pull = std::thread([&] {
                const QDeadlineTimer deadline(5000);
                while (bench.FrontEnd->Mode() != TFlightCtrlSim::fmMsp && !deadline.hasExpired())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(c.PullAfterMs));
                EXPECT_TRUE(bench.Rig->CloseLineAndWait());
                pulledAt = MsSinceStart();
            });
        }
        EXPECT_TRUE(fc.DisconnectInterface()) << c.What;
        const qint64 returned = MsSinceStart();
        if (pull.joinable())
            pull.join();
        ASSERT_GE(pulledAt, 0) << c.What;
        // Pulled 300 ms into the 2 s pause at the latest: what is left of it is 1.7 s.
        EXPECT_LT(returned - pulledAt, 1200) << c.What << ": the 2 s pause ran on";
        EXPECT_EQ(fc.IntfMode(), if_None) << c.What;
        QCoreApplication::processEvents();
        EXPECT_EQ(TestUi().RemovedNotices(), 1) << c.What << ": " << TestUi().MessageTexts().join('|').toStdString();
    }
}

// "exit" on the command line reboots the flight controller. One that is gone
// by then is a loss, told once. A USB one leaves the system as it reboots and
// comes back under its name, here even twice (gone again at the first
// question after it came back): no loss at all.
TEST_F(FlightCtrl, CliExitTellsAGoneDeviceOnceAndARebootNotAtAll)
{
    {
        TFlightCtrlBench bench;
        ASSERT_TRUE(bench.Link->ConnectInterfaceMSP(false));
        ASSERT_TRUE(bench.Link->cmd_CLI_Enter());
        ASSERT_TRUE(bench.Rig->CloseLineAndWait());
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(bench.Link->cmd_CLI_Exit());
        EXPECT_LT(took.elapsed(), 3000) << "it waited for a reboot (5 s and more)";
        QCoreApplication::processEvents();
        EXPECT_EQ(TestUi().RemovedNotices(), 1) << TestUi().MessageTexts().join('|').toStdString();
    }

    TestUi().Clear();
    TFlightCtrlBench bench;
    QTemporaryDir dir;
    const QString link = ConnectUnderOwnName(bench, dir);
    ASSERT_FALSE(link.isEmpty());
    TFlightCtrlIntf& fc = *bench.Link;
    ASSERT_TRUE(fc.cmd_CLI_Enter());
    std::atomic<int> comebacks = 0;
    std::thread reboot([&] {
        TSimRig& rig = *bench.Rig;
        // Gone right after the program has read its word that it reboots
        // (what the program has not read by then would go with the line).
        const auto rebooting = [&] { return rig.Journal().SentBytes().contains("Rebooting"); };
        const auto comeBack = [&](bool goneAtFirstQuestion) {
            if (!ComeBackUnder(rig, link))
                return;
            if (goneAtFirstQuestion)
                rig.Inject(TSimFault::CloseLine(1));
            ++comebacks;
        };
        if (!rig.Journal().WaitFor(rebooting, 5000) || !rig.WaitUntilHostHasRead())
            return;
        rig.CloseLineAndWait();
        comeBack(true);
        const QDeadlineTimer deadline(15000);
        while (rig.LineOpen() && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        comeBack(false);
    });
    const bool exited = fc.cmd_CLI_Exit();
    reboot.join();
    EXPECT_EQ(comebacks, 2);
    EXPECT_TRUE(exited);
    EXPECT_FALSE(fc.CLI_Mode());
    EXPECT_TRUE(fc.cmd_MSP_API_Version());
    QCoreApplication::processEvents();
    EXPECT_EQ(TestUi().RemovedNotices(), 0) << TestUi().MessageTexts().join('|').toStdString();
}

// A rebooting flight controller leaves the system once the request is in,
// when the port is already closed for the wait: one that never comes back
// is a loss, told once. (One that stays: BoardWithSevenRebootsOnDisconnectWhenAsked.)
TEST_F(FlightCtrl, ARebootThatNeverComesBackIsToldOnce)
{
    TFlightCtrlBench bench;
    QTemporaryDir dir;
    ASSERT_FALSE(ConnectUnderOwnName(bench, dir).isEmpty());
    std::thread gone([&] {
        const QDeadlineTimer deadline(5000);
        while (bench.FrontEnd->Reboots() == 0 && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(bench.Rig->CloseLineAndWait());
    });
    EXPECT_FALSE(bench.Link->cmd_MSP_REBOOT(1000));
    gone.join();
    EXPECT_EQ(bench.FrontEnd->Reboots(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(TestUi().RemovedNotices(), 1) << TestUi().MessageTexts().join('|').toStdString();
}

// A flight controller that leaves the system as it reboots and comes back
// under its name, but never answers within the wait: it is plugged in, so
// no "removed" notice; the user learns that it did not answer after its
// reboot, once. Both reboots the program asks for, the command line's
// "exit" and MSP_REBOOT.
TEST_F(FlightCtrl, ARebootThatComesBackSilentIsToldSoAndNotAsRemoved)
{
    enum TRoad { CliExit, MspReboot };
    for (const TRoad road : {CliExit, MspReboot}) {
        SCOPED_TRACE(road == CliExit ? "command-line exit" : "MSP reboot");
        TestUi().Clear();
        TFlightCtrlBench bench;
        QTemporaryDir dir;
        const QString link = ConnectUnderOwnName(bench, dir);
        ASSERT_FALSE(link.isEmpty());
        TFlightCtrlIntf& fc = *bench.Link;
        if (road == CliExit) {
            ASSERT_TRUE(fc.cmd_CLI_Enter());
        }
        // What the manager takes as a lost connection.
        int vanished = 0;
        QObject::connect(fc.ComPort(), &TSerialPort::DeviceVanished, [&] { ++vanished; });
        std::atomic<bool> cameBack = false;
        std::thread reboot([&] {
            TSimRig& rig = *bench.Rig;
            const auto rebooting = [&] {
                return road == CliExit ? rig.Journal().SentBytes().contains("Rebooting") : bench.FrontEnd->Reboots() > 0;
            };
            if (!rig.Journal().WaitFor(rebooting, 5000))
                return;
            // The command line's word that it reboots is read before the
            // line goes; after MSP_REBOOT the program reads nothing more.
            if (road == CliExit)
                rig.WaitUntilHostHasRead();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            rig.CloseLineAndWait();
            if (!ComeBackUnder(rig, link))
                return;
            // Back, but it never answers.
            rig.Inject(TSimFault::Silence());
            cameBack = true;
        });
        const bool ok = road == CliExit ? fc.cmd_CLI_Exit() : fc.cmd_MSP_REBOOT(1000);
        reboot.join();
        ASSERT_TRUE(cameBack);
        // The command line's exit tells only whether "rebooting" came.
        EXPECT_EQ(ok, road == CliExit);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QStringList texts = TestUi().MessageTexts();
        EXPECT_EQ(TestUi().RemovedNotices(), 0) << texts.join('|').toStdString();
        EXPECT_EQ(vanished, 0);
        EXPECT_EQ(texts, QStringList{"Flight controller at " + fc.Port()
                                     + " did not answer after its reboot.\n\nPlease check the flight controller, or "
                                       "unplug it and plug it in again, then connect again."});
        qunsetenv(ExtraPortsEnvVar);
    }
}

TEST_F(FlightCtrl, PassThroughNeedsAOneByteEscCount)
{
    // A one-byte answer puts the FC into its 4-way loop even with no ESC:
    // the link takes it out again with the interface exit.
    struct TCase {
        const char* What;
        QByteArray Answer;
        int FourWayRequests;
    };
    for (const TCase& c : {TCase{"two bytes", Hex("0400"), 0}, TCase{"no ESC", Hex("00"), 1}}) {
        TestUi().Clear();
        TFlightCtrlConfig config;
        config.PassThroughAnswer = c.Answer;
        TFlightCtrlBench bench(config);
        EXPECT_FALSE(bench.Link->Connect4wayInterface(true)) << c.What;
        EXPECT_EQ(bench.Link->IntfMode(), if_None) << c.What;
        EXPECT_EQ(bench.Requests(Msp::MSP_SET_4WAY_IF), 1) << c.What;
        EXPECT_EQ(bench.FrontEnd->FourWayRequests(), c.FourWayRequests) << c.What;
        EXPECT_EQ(bench.FrontEnd->Mode(), TFlightCtrlSim::fmMsp) << c.What;
        EXPECT_EQ(TestUi().MessageTexts(),
                  QStringList{ExpandEscapes(QStringLiteral(
                      "Initialization of serial 4way interface failed, no active motor outputs found!\\n\\nPlease "
                      "select an apropriate motor output protocol in Betaflight!"))})
            << c.What;
    }
}

TEST_F(FlightCtrl, EscCountIsClampedAndEscNumbersChecked)
{
    TFlightCtrlConfig config;
    config.EscCount = 12;
    TFlightCtrlBench bench(config, TSimRigOptions().WithEscs(8));
    TFlightCtrlIntf& fc = *bench.Link;
    ASSERT_TRUE(fc.Connect4wayInterface(true));
    EXPECT_EQ(fc.CurrentEscCount(), 8);
    EXPECT_EQ(fc.MaxValidESCNum(), 8);
    EXPECT_EQ(fc.UniSerialIntf()->MaxValidESCNum(), 8);
    EXPECT_TRUE(LogText().contains(QStringLiteral("FC reports 12 ESCs, using 8")));

    EXPECT_TRUE(fc.SetESCNum(8));
    EXPECT_FALSE(fc.SetESCNum(9));
    EXPECT_FALSE(fc.SetESCNum(0));
    EXPECT_EQ(fc.GetESCNum(), 8);
    EXPECT_EQ(TestUi().MessageTexts(), (QStringList{"ESC number out of range for current board: 9 (max 8)",
                                                    "ESC number out of range for current board: 0 (max 8)"}));
}

TEST_F(FlightCtrl, BoardWithSevenRebootsOnDisconnectWhenAsked)
{
    struct TCase {
        QByteArray Board;
        bool Reboot;
        int Reboots;
    };
    for (const TCase& c : {TCase{"S7X2", true, 1}, TCase{"S7X2", false, 0}, TCase{"S405", true, 0}}) {
        TFlightCtrlConfig config;
        config.BoardId = c.Board;
        TFlightCtrlBench bench(config);
        bench.Link->SetRebootF7FCOnDisconnect(c.Reboot);
        ASSERT_TRUE(bench.Link->Connect4wayInterface(false));
        EXPECT_TRUE(bench.Link->DisconnectInterface());
        EXPECT_EQ(bench.FrontEnd->Reboots(), c.Reboots) << c.Board.constData() << " " << c.Reboot;
        EXPECT_NE(bench.FrontEnd->Mode(), TFlightCtrlSim::fmPassThrough);
        EXPECT_EQ(bench.Link->IntfMode(), if_None);
        // A flight controller that stays through its reboot is no loss.
        QCoreApplication::processEvents();
        EXPECT_EQ(TestUi().RemovedNotices(), 0) << TestUi().MessageTexts().join('|').toStdString();
    }
}

// -- torvan-sim ---------------------------------------------------------------------------

TEST_F(FlightCtrl, TorvanSimServesTheFlightController)
{
    EXPECT_TRUE(SimFrontEndNames().contains(QStringLiteral("fc")));
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyACM-sim0"));
    QProcess sim;
    sim.start(QStringLiteral(TORVAN_BINARY_DIR "/tests/sim/torvan-sim"),
              {QStringLiteral("--frontend"), QStringLiteral("fc"), QStringLiteral("--escs"), QStringLiteral("3"), link});
    ASSERT_TRUE(sim.waitForStarted(5000));
    ASSERT_TRUE(sim.waitForReadyRead(5000));

    const QByteArray oldEnv = qgetenv(ExtraPortsEnvVar);
    qputenv(ExtraPortsEnvVar, QFile::encodeName(link));
    {
        TFlightCtrlIntf fc;
        fc.EnumComPorts(false);
        fc.SetPort(link);
        ASSERT_TRUE(fc.Connect4wayInterface(true));
        EXPECT_EQ(fc.FCVariant(), BETAFLIGHT);
        EXPECT_EQ(fc.CurrentEscCount(), 3);
        EXPECT_TRUE(fc.DisconnectInterface());
    }
    qputenv(ExtraPortsEnvVar, oldEnv);
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

} // namespace
