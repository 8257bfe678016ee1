// The 4-way client end to end: a real tty, the 4-way adapter emulator on the
// other side, the ESC models behind it.

#include "Abort.h"
#include "FourWayBench.h"
#include "FourWayFrame.h"
#include "FrameInfo.h"
#include "FullImageWrite.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "StopWatch.h"
#include "TestEnv.h"
#include "Torvan.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

using namespace SettingsFixtures;

// Spaces in the text are skipped by fromHex, so frames can be written byte by byte as "2F 31 00".
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// The count-and-fill constructor keeps a zero byte as data. Byte(0) is one byte long, which
// matters because it is the usual ESC index parameter.
QByteArray Byte(uint8_t b)
{
    return QByteArray(1, char(b));
}

// A plain block for ESC n of a rig with the default MCU (STM32F051x6).
QByteArray EscBlock(int n, uint16_t mcuId = 0x3306)
{
    // The name carries n, so a test that reads a block back can tell which ESC it came from, or
    // whether an old block was really replaced. Tests that need the enciphered form pass the
    // result through EncipherBlock with the same MCU id.
    TBlockParams params;
    params.McuId = mcuId;
    params.Name = QByteArray("ESC ") + QByteArray::number(n);
    return MakePlainBlock(params);
}

int FlashPageSizeOf(uint16_t mcuId)
{
    // The result of FindMCUidx is used directly as an index, so mcuId has to be one that the MCU
    // list contains.
    return MCUInfoList[FindMCUidx(mcuId)].Page;
}

// An ESC of that MCU holding the plain block of ESC 1.
TSimEscConfig EscConfig(uint16_t mcuId = 0x3306, uint8_t bootRev = 105)
{
    // The same id goes into the block and into the simulated ESC, so the settings and the device
    // agree about the MCU. The default bootloader revision 105 is above the 101 at which a
    // settings write still erases first.
    TBlockParams params;
    params.McuId = mcuId;
    params.Name = "ESC 1";
    TSimEscConfig c = SimEscConfig(params, false);
    c.BootloaderRev = bootRev;
    return c;
}

class UniSerial : public ::testing::Test {
protected:
    // A fixture object is built anew for each test, so the folders are set up before the test body
    // runs and released after it.
    TTestFolders Folders; // start-up paths and the reserved names
};

// -- frames and transactions ---------------------------------------------------

TEST_F(UniSerial, SendsTheDesignedFramesAndNamesVersions)
{
    // Connecting asks for the protocol version, the name and the interface version, in this order
    // (0x31, 0x32, 0x33). In a request, byte 0 is the start byte, byte 1 the command, bytes 2 and
    // 3 the address, byte 4 the parameter count, then come the parameters and two CRC bytes. Many
    // tests below index into requests by this layout.
    TFourWayBench bench;
    ASSERT_TRUE(bench.Connect());
    const QList<QByteArray> requests = bench.Requests();
    ASSERT_GE(requests.size(), 3);
    EXPECT_EQ(requests[0].toHex(' '), Hex("2F 31 00 00 01 00 65 85").toHex(' '));
    EXPECT_EQ(uint8_t(requests[1][1]), 0x32);
    EXPECT_EQ(uint8_t(requests[2][1]), 0x33);
    EXPECT_EQ(bench.Client->ProtocolVersion(), 108);
    EXPECT_EQ(bench.Client->InterfaceName(), QStringLiteral("m4wTVBif"));
    EXPECT_TRUE(bench.Client->SupportsMultiESC());
    EXPECT_EQ(bench.Client->InterfaceVersion(), 20006);
    // The last three decimal digits become one part each and what is left in front becomes the
    // first part: 20006 gives 20, 0, 0, 6 and 10203 gives 10, 2, 0, 3.
    EXPECT_EQ(bench.Client->InterfaceVersionStr(), QStringLiteral("20.0.0.6"));
    EXPECT_EQ(TUniSerialInterface::InterfaceVersionToStr(20005), QStringLiteral("20.0.0.5"));
    EXPECT_EQ(TUniSerialInterface::InterfaceVersionToStr(10203), QStringLiteral("10.2.0.3"));
}

// Name is more than a label: the loop compares it to choose which fault to inject, so renaming a
// case here without changing the comparison sends it to the final else branch.
struct TLocalErrorCase {
    const char* Name;
    int Expected;
};

// Local failures are those the client finds itself, without an ACK from the adapter. Transact has
// to report them after a single send and leave the line usable, so each case ends with a clean
// exchange on the same bench.
TEST_F(UniSerial, LocalFailuresEndWithTheirCodeAndLoseNothing)
{
    const TLocalErrorCase cases[] = {
        {"wrong start byte", ACK_ERROR_COM_READ},
        {"silence", ACK_ERROR_COM_TIMEOUT},
        {"bad CRC", ACK_ERROR_COM_CRC},
        {"echo mismatch", ACK_ERROR_COM_ECHO},
    };
    for (const auto& c : cases) {
        TFourWayBench bench;
        // The fault is injected after connecting, so answer number 1 is the answer to the Transact
        // below and not one of the answers used up by the connection.
        ASSERT_TRUE(bench.Connect()) << c.Name;
        const QString name = QString::fromLatin1(c.Name);
        // The answer to a version request: 2E 31 00 00 01 6C 00 crcHi crcLo.
        if (name == QLatin1String("wrong start byte"))
            bench.Rig->Inject(TSimFault::CorruptByte(1, 0, 0x2E ^ 0x2F));
        else if (name == QLatin1String("silence"))
            bench.Rig->Inject(TSimFault::Silence(1, 2)); // the answer and the resync answer
        else if (name == QLatin1String("bad CRC"))
            bench.Rig->Inject(TSimFault::CorruptByte(1, 8, 0x01));
        else
            bench.Client->SetOneWire(true); // no echo comes back on this line
        // Connecting has already sent a version request, so the count is compared against this
        // starting value rather than against zero.
        const int before = int(bench.Requests(0x31).size());
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(bench.Client->Transact(_ProtocolGetVersion, {}, 0));
        EXPECT_EQ(bench.Client->Last_ACK(), c.Expected) << c.Name;
        EXPECT_EQ(bench.Requests(0x31).size(), before + 1) << c.Name << ": local errors are not repeated";
        // Needed by the echo case, where the client would otherwise go on waiting for an echo. In
        // the silence case the two muted answers are used up by now, so this exchange is the first
        // one to get through.
        bench.Client->SetOneWire(false);
        EXPECT_TRUE(bench.Client->Transact(_ProtocolGetVersion, {}, 0)) << c.Name << ": the next exchange works";
    }
}

TEST_F(UniSerial, RepeatsOnAck3ButNotOnAck4)
{
    TFourWayBench bench;
    ASSERT_TRUE(bench.ConnectEsc(1));
    // A garbled CRC in each of the next four requests: the adapter answers ACK 3 four times.
    const int before = int(bench.Requests(0x31).size());
    // An empty parameter list still goes out as one zero byte, so a version request is 8 bytes
    // long with its CRC at offsets 6 and 7. The four faults are queued together and hit received
    // bytes 6, 14, 22 and 30, the first CRC byte of four sends in a row.
    for (int i = 0; i < 4; ++i)
        bench.Rig->Inject(TSimFault::CorruptReceived(6 + 8 * i, 0x01));
    EXPECT_FALSE(bench.Client->Transact(_ProtocolGetVersion, {}, 0));
    EXPECT_EQ(bench.Client->Last_ACK(), ACK_I_INVALID_CRC);
    // Four sends in all, the first one included, before Transact gives up and keeps the last ACK.
    EXPECT_EQ(bench.Requests(0x31).size(), before + 4);

    bench.Rig->Inject(TSimFault::CorruptReceived(6, 0x01));
    EXPECT_TRUE(bench.Client->Transact(_ProtocolGetVersion, {}, 0)) << "the second send goes through";

    // The sixteen 'x' bytes do not match what the ESC holds at 0x7C00. A mismatch is a valid
    // answer that sending again would not change, so one request is expected here against four for
    // a garbled one.
    const int verifies = int(bench.Requests(0x40).size());
    EXPECT_FALSE(bench.Client->Transact(_DeviceVerify, QByteArray(16, 'x'), 0x7C00));
    EXPECT_EQ(bench.Client->Last_ACK(), ACK_I_VERIFY_ERROR);
    EXPECT_EQ(bench.Requests(0x40).size(), verifies + 1);
}

TEST_F(UniSerial, ShortAnswerSendsTheResyncFrame)
{
    for (bool arduino : {false, true}) {
        TFourWayBench bench;
        ASSERT_TRUE(bench.Connect());
        bench.Client->SetIsArduino4wayInterface(arduino);
        // Offset 6 of the 9-byte version answer is its ACK. Without it the client receives 8 bytes
        // and cannot complete the frame, which is a read error and not a CRC error.
        bench.Rig->Inject(TSimFault::DropByte(1, 6));
        EXPECT_FALSE(bench.Client->Transact(_ProtocolGetVersion, {}, 0));
        EXPECT_EQ(bench.Client->Last_ACK(), ACK_ERROR_COM_READ);
        const bool resynced = bench.Requests(0xFF).size() == 1;
        EXPECT_EQ(resynced, !arduino) << "Arduino-kind adapters get no resync frame";
        if (resynced) {
            EXPECT_EQ(bench.Requests(0xFF).first(), FourWay::ResyncRequest());
            // The adapter answers the resync frame with a complete frame of its own. The final
            // exchange of the loop shows that this answer does not stay on the line to be taken
            // for the next one.
            EXPECT_TRUE(bench.Rig->Journal().SentBytes().contains(Hex("2E FF 00 00 01 00 02 1F B3")));
        }
        EXPECT_TRUE(bench.Client->Transact(_ProtocolGetVersion, {}, 0));
    }
}

// -- connecting the interface ------------------------------------------------------

struct TGateCase {
    // Hi and Lo form the interface version as Hi * 100 + Lo, so 200 and 6 mean 20006. An Answer of
    // mrNone means no reply is queued for a dialog, and a null Message means that no message at
    // all may appear.
    uint8_t Protocol;
    uint8_t Hi, Lo;
    bool Arduino;
    int Answer;        // to the Abort/Ignore warning
    bool Connected;
    const char* Message;
};

// The cases sit on both sides of each limit. Protocol 106 is refused without a choice and 107
// passes; version 20000 asks the user and 20001 passes; with the Arduino flag 20004 still asks and
// 20005 passes.
TEST_F(UniSerial, VersionGates)
{
    const TGateCase cases[] = {
        {106, 200, 6, false, mrNone, false, "Found outdated protocol revision 106!"},
        {107, 200, 6, false, mrNone, true, nullptr},
        {108, 200, 0, false, mrAbort, false, "Found outdated interface revision 20000!"},
        {108, 200, 0, false, mrIgnore, true, "Found outdated interface revision 20000!"},
        {108, 200, 1, false, mrNone, true, nullptr},
        {108, 200, 4, true, mrAbort, false, "(Protocol 20005 or higher)"},
        {108, 200, 5, true, mrNone, true, nullptr},
    };
    for (const auto& c : cases) {
        TFourWayAdapterConfig adapter;
        adapter.ProtocolVersion = c.Protocol;
        adapter.VersionHi = c.Hi;
        adapter.VersionLo = c.Lo;
        TFourWayBench bench({}, adapter);
        // The kind has to be set before Connect, because the version check made while connecting
        // depends on it.
        bench.Client->SetIsArduino4wayInterface(c.Arduino);
        // The scripted UI is shared by all passes of the loop, so messages of the previous case
        // have to go before the exact count below can mean anything.
        TestUi().Clear();
        if (c.Answer != mrNone)
            TestUi().QueueAnswer(c.Answer);
        const QString where = QStringLiteral("protocol %1 version %2").arg(c.Protocol).arg(c.Hi * 100 + c.Lo);
        EXPECT_EQ(bench.Connect(), c.Connected) << qPrintable(where);
        EXPECT_EQ(bench.Client->InterfaceConnected(), c.Connected) << qPrintable(where);
        const QStringList texts = TestUi().MessageTexts();
        if (c.Message) {
            ASSERT_EQ(texts.size(), 1) << qPrintable(where);
            EXPECT_TRUE(texts.first().contains(QString::fromLatin1(c.Message))) << qPrintable(texts.first());
        } else {
            EXPECT_TRUE(texts.isEmpty()) << qPrintable(where);
        }
        // Command 0x34 leaves the interface. It is expected once when the version check refuses
        // the adapter and not at all while the connection stands.
        EXPECT_EQ(bench.Requests(0x34).size(), c.Connected ? 0 : 1) << qPrintable(where) << ": a refused interface is left";
    }
}

TEST_F(UniSerial, ShortIdentityAnswersFailTheirStep)
{
    // Connected is the result expected from the interface and EscConnected the one from the ESC.
    // The latter is not looked at when the interface itself was refused.
    struct TShortCase {
        uint8_t Cmd;
        QByteArray Payload;
        bool Connected;
        bool EscConnected;
    };
    const TShortCase cases[] = {
        {0x31, QByteArray(), false, false},       // no protocol version is not version 0
        {0x33, QByteArray(), false, false},       // nor is a missing interface version
        {0x37, Hex("06 33 69"), true, false},     // three bytes name no bootloader
        {0x37, Hex("06 33 69 04 00"), true, true}, // a longer answer is only logged
    };
    for (const auto& c : cases) {
        TFourWayAdapterConfig adapter;
        // Replaces the adapter's normal answer payload for this one command. The frame around it
        // stays valid, so what fails is the client's length check and not the transfer.
        adapter.Payloads[c.Cmd] = c.Payload;
        TFourWayBench bench({}, adapter);
        const QString where = QStringLiteral("cmd %1 payload %2").arg(c.Cmd, 0, 16).arg(QString::fromLatin1(c.Payload.toHex()));
        EXPECT_EQ(bench.Connect(), c.Connected) << qPrintable(where);
        if (c.Connected) {
            // One attempt is enough, since the payload would be just as short on a repeat.
            bench.Client->SetConnectDeviceRetry(1);
            EXPECT_EQ(bench.Client->ConnectDevice(false), c.EscConnected) << qPrintable(where);
        }
    }
    // One byte of interface version: the second counts as 0.
    TFourWayAdapterConfig adapter;
    // 0xC9 is 201, and with the absent second byte taken as 0 the version becomes 201 * 100 + 0 =
    // 20100.
    adapter.Payloads[0x33] = Hex("C9");
    TFourWayBench bench({}, adapter);
    ASSERT_TRUE(bench.Connect());
    EXPECT_EQ(bench.Client->InterfaceVersion(), 20100);
}

TEST_F(UniSerial, SilentInterfaceIsReportedAndThePortClosed)
{
    TFourWayBench bench;
    bench.Rig->Inject(TSimFault::Silence());
    EXPECT_FALSE(bench.Client->ConnectInterface(true));
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_TRUE(TestUi().MessageTexts().first().startsWith(QStringLiteral("Connection to 4-way Interface failed!")));
    // A failed connect must not keep the tty open, or a later attempt would start from a port that
    // is still in use.
    EXPECT_FALSE(bench.Client->ComPort()->Connected());
}

TEST_F(UniSerial, DetectsOneWireAdapters)
{
    // Runs with and without an echoing line, so that a detection that gave the same result for
    // both would fail one of the passes.
    for (bool echo : {true, false}) {
        TFourWayBench bench(TSimRigOptions().WithEcho(echo));
        ASSERT_TRUE(bench.Connect(true)) << echo;
        EXPECT_EQ(bench.Client->OneWire(), echo);
        EXPECT_TRUE(bench.Client->Transact(_InterfaceGetName, {}, 0)) << "exchanges work with the echo";
    }
}

// -- ESCs ---------------------------------------------------------------------------

TEST_F(UniSerial, ReadsTheSettingsOfFourEscsThroughTheModel)
{
    // Rig indices start at 0 and the client's ESC numbers at 1, hence i + 1 when the blocks are
    // loaded and n - 1 when they are compared.
    TFourWayBench bench(TSimRigOptions().WithEscs(4).WithEsc(EscConfig()));
    for (int i = 0; i < 4; ++i) {
        // Two ESCs keep their section plain, two enciphered.
        const QByteArray block = i < 2 ? EscBlock(i + 1) : EncipherBlock(EscBlock(i + 1), 0x3306);
        bench.Rig->Esc(i).Load(0x7C00, block);
    }
    for (int n = 1; n <= 4; ++n) {
        ASSERT_TRUE(bench.ConnectEsc(n)) << n;
        EXPECT_EQ(bench.Client->DeviceIDConnected(), 0x3306);
        EXPECT_EQ(bench.Client->DeviceBrand(), _BrandTorvan32);
        EXPECT_EQ(bench.Client->BootloaderRev(), 105);
        QByteArray section;
        ASSERT_TRUE(bench.Client->Send_cmd_DeviceReadTorvanSetupSection(section)) << n;
        // The section must arrive exactly as stored, enciphered or not. Deciphering is left to
        // TTorvan, which recognises the form from the bytes and reports it through IsEnciph.
        EXPECT_EQ(section, bench.Rig->Esc(n - 1).SetupSection()) << n;
        TTorvan esc;
        ASSERT_EQ(esc.ReadSetupFromBinString(section, false), _SetupReadSuccess) << n;
        EXPECT_EQ(esc.IsEnciph(), n > 2);
        EXPECT_EQ(esc.Get_Eep_Name(), QStringLiteral("ESC %1").arg(n));
    }
    // Each ESC was selected by its index.
    QList<uint8_t> inits;
    for (const QByteArray& r : bench.Requests(0x37))
        inits.append(uint8_t(r[5]));
    // The parameter of command 0x37 is the zero-based index. The exact list also shows that each
    // ESC needed a single init and that none was repeated on the way.
    EXPECT_EQ(inits, (QList<uint8_t>{0, 1, 2, 3}));
}

TEST_F(UniSerial, ReadsInBlocksAndChecksEachBlock)
{
    {
        TFourWayBench bench;
        ASSERT_TRUE(bench.ConnectEsc(1));
        bench.Rig->Esc(0).Load(0x7C00, EscBlock(1));
        QByteArray data;
        // 300 bytes do not fit one block, so the read is split into 256 bytes at 0x7C00 and 44 at
        // 0x7D00. The parameter is the byte count, where 00 stands for 256 and 2C is 44.
        ASSERT_TRUE(bench.Client->Send_cmd_DeviceRead(data, 0x7C00, 300));
        EXPECT_EQ(data, bench.Rig->Esc(0).Peek(0x7C00, 300));
        const QList<QByteArray> reads = bench.Requests(0x3A);
        ASSERT_EQ(reads.size(), 2);
        EXPECT_EQ(reads[0].mid(2, 4), Hex("7C 00 01 00"));
        EXPECT_EQ(reads[1].mid(2, 4), Hex("7D 00 01 2C"));
    }
    // An adapter that answers a short or shifted block fails the read.
    for (int which = 0; which < 2; ++which) {
        // The conditional below picks a field, not a value: the first pass sets ReadAnswerShort to
        // 8 and the second sets ReadAnswerAddressShift to 8, while the other field keeps its
        // default.
        TFourWayAdapterConfig adapter;
        (which == 0 ? adapter.ReadAnswerShort : adapter.ReadAnswerAddressShift) = 8;
        TFourWayBench bench({}, adapter);
        ASSERT_TRUE(bench.ConnectEsc(1));
        QByteArray section;
        EXPECT_FALSE(bench.Client->Send_cmd_DeviceReadTorvanSetupSection(section)) << which;
        EXPECT_TRUE(TestUi().MessageTexts().contains(QStringLiteral("Failed to read Flash!"))) << which;
        // Without this the message from the first pass would satisfy the contains check of the
        // second.
        TestUi().Clear();
    }
}

TEST_F(UniSerial, CorruptedAnswerIsRetriedAndTheReadSucceeds)
{
    TFourWayBench bench;
    ASSERT_TRUE(bench.ConnectEsc(1));
    bench.Rig->Esc(0).Load(0x7C00, EscBlock(1));
    // Byte 40 lies inside the data, which starts at offset 5, so the frame keeps its length and
    // fails on its CRC. Transact does not repeat a local error, so the second 0x3A request comes
    // from the read command above it.
    bench.Rig->Inject(TSimFault::CorruptByte(1, 40));
    QByteArray section;
    ASSERT_TRUE(bench.Client->Send_cmd_DeviceReadTorvanSetupSection(section));
    EXPECT_EQ(section, bench.Rig->Esc(0).SetupSection());
    EXPECT_EQ(bench.Requests(0x3A).size(), 2);
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(UniSerial, ChannelsBeyondTheInterfaceLowerTheHighestEsc)
{
    TFourWayBench bench(TSimRigOptions().WithEscs(3));
    ASSERT_TRUE(bench.Connect());
    // Channel 5 can be selected at first, because the client has not yet learned how many the
    // interface offers. It finds out when the init is refused.
    bench.Client->SetESCNum(5);
    EXPECT_FALSE(bench.Client->ConnectDevice(true));
    // The new limit is one below the refused channel, not the three ESCs of the rig, since a
    // refusal of 5 says nothing about 4.
    EXPECT_EQ(bench.Client->MaxValidESCNum(), 4);
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_TRUE(TestUi().MessageTexts().first().contains(
        QStringLiteral("Channel number 5 exceeds the capabilities of the current interface!")));
    // The earlier number stays even though the limit is now 4, so a rejected value neither changes
    // nor clamps the selection.
    bench.Client->SetESCNum(6);
    EXPECT_EQ(bench.Client->ESCNum(), 5) << "out of range: nothing changes";
    bench.Client->SetESCNum(3);
    EXPECT_TRUE(bench.Client->ConnectDevice(false));

    // An interface that reports no ESC at all has no channel 1 either.
    bench.Client->DisconnectDevice(true);
    bench.Client->SetESCNum(1);
    bench.Client->SetMaxValidESCNum(0);
    // Both counts have to stay the same: with a limit of 0 the connect fails before a reset (0x35)
    // or an init (0x37) goes out on the line.
    const int resets = int(bench.Requests(0x35).size());
    const int inits = int(bench.Requests(0x37).size());
    EXPECT_FALSE(bench.Client->ConnectDevice(false));
    EXPECT_EQ(bench.Requests(0x35).size(), resets);
    EXPECT_EQ(bench.Requests(0x37).size(), inits);
}

// The resets start at index 0 and do not depend on ESC 2 being the selected one. The loop has no
// count of the rig's ESCs, so the refusal of index 3 is what ends it, and that refusal must not
// turn the disconnect into a failure.
TEST_F(UniSerial, DisconnectResetsEveryEscAndLeavesTheInterface)
{
    TFourWayBench bench(TSimRigOptions().WithEscs(3));
    ASSERT_TRUE(bench.ConnectEsc(2));
    const int before = int(bench.Requests().size());
    EXPECT_TRUE(bench.Client->DisconnectInterface());
    const QList<QByteArray> after = bench.Requests().mid(before);
    QStringList seen;
    for (const QByteArray& r : after)
        seen << QString::number(uint8_t(r[1]), 16) + QLatin1Char(':') + QString::number(uint8_t(r[5]));
    // ESCs 1 to 3 are reset, the fourth channel is refused, then the interface is left.
    EXPECT_EQ(seen, QStringList({"35:0", "35:1", "35:2", "35:3", "34:0"}));
    EXPECT_FALSE(bench.Client->InterfaceConnected());
    EXPECT_FALSE(bench.Client->ComPort()->Connected());
}

TEST_F(UniSerial, PowerUpWaitForSingleEscAdapters)
{
    TFourWayAdapterConfig adapter;
    // This name lacks the "m4w" of the default adapter, and the client then treats it as an
    // interface for a single ESC. Its init answer may take until the user powers the ESC up, which
    // is why a panel with a Cancel is shown.
    adapter.Name = "TVBif";
    adapter.PowerUpDelayMs = 700;
    {
        TFourWayBench bench({}, adapter);
        ASSERT_TRUE(bench.ConnectEsc(1));
        EXPECT_FALSE(bench.Client->SupportsMultiESC());
        EXPECT_TRUE(TestUi().InfoTexts().contains(
            QStringLiteral("Please connect ESC in the next 15 seconds and power up (cycle power)")));
        EXPECT_FALSE(TestUi().InfoPanel().Open);
    }
    // Cancel sends one 0xFF byte, and the interface gives up its wait.
    adapter.PowerUpDelayMs = 30000;
    TFourWayBench bench({}, adapter);
    ASSERT_TRUE(bench.Connect());
    // A further attempt would send another init and start the wait again after the Cancel.
    bench.Client->SetConnectDeviceRetry(1);
    TestUi().CancelInfoAtPoll(3);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(bench.Client->ConnectDevice(false));
    EXPECT_LT(t.elapsed(), 10000);
    const QByteArray received = bench.Rig->Journal().ReceivedBytes();
    const qsizetype init = received.indexOf(BuildFourWayRequest(0x37, 0, Byte(0)));
    ASSERT_GE(init, 0);
    // The init request is 8 bytes long, so the byte at init + 8 is the first one sent after it.
    EXPECT_EQ(received.mid(init + 8, 1), Byte(0xFF));
}

TEST_F(UniSerial, PowerUpWaitAfterCancelStillReportsABrokenAnswer)
{
    TFourWayAdapterConfig adapter;
    adapter.Name = "TVBif";
    adapter.PowerUpDelayMs = 30000;
    TFourWayBench bench({}, adapter);
    ASSERT_TRUE(bench.Connect());
    // The adapter's answer to the cancel byte arrives cut after two bytes.
    for (int i = 2; i < 9; ++i)
        bench.Rig->Inject(TSimFault::DropByte(1, i));
    TestUi().CancelInfoAtPoll(2);
    // The cancel byte is sent in the middle of the exchange. Its successful send must not become
    // the result of Transact, which still has to read the answer and report that it is incomplete.
    EXPECT_FALSE(bench.Client->Transact(_DeviceInitFlash, Byte(0), 0));
    EXPECT_EQ(bench.Client->Last_ACK(), ACK_ERROR_COM_READ) << "the cancel byte's send is not the answer";
}

TEST_F(UniSerial, PowerUpWaitLeavesACallersPanelOpen)
{
    TFourWayAdapterConfig adapter;
    adapter.Name = "TVBif";
    adapter.PowerUpDelayMs = 300;
    TFourWayBench bench({}, adapter);
    ASSERT_TRUE(bench.Connect());
    // The guard owns the panel and closes it at the end of the scope. The wait has to notice that
    // a panel is already open and borrow it, closing at its end only a panel that it opened
    // itself.
    TInfoGuard outer(ShowInfoProgress(100, true, false));
    ASSERT_TRUE(TestUi().InfoPanel().Open);
    EXPECT_TRUE(bench.Client->Transact(_DeviceInitFlash, Byte(0), 0));
    EXPECT_TRUE(TestUi().InfoPanel().Open) << "the panel belongs to the caller";
}

TEST_F(UniSerial, PowerUpWaitInACallersPanelShowsItsTextAndEndsOnItsCancel)
{
    TFourWayAdapterConfig adapter;
    adapter.Name = "TVBif";
    adapter.PowerUpDelayMs = 30000;
    TFourWayBench bench({}, adapter);
    ASSERT_TRUE(bench.Connect());
    // The manager's panel is up when it connects an ESC.
    TInfoGuard outer(ShowInfoProgress(100, true, true));
    ASSERT_TRUE(TestUi().InfoPanel().Open);
    // The Cancel is pressed on the caller's panel, and two parties have to see it: the wait, which
    // ends on it, and the caller, for whom InfoAborted stays true afterwards.
    TestUi().CancelInfoAtPoll(3);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(bench.Client->Transact(_DeviceInitFlash, Byte(0), 0));
    EXPECT_LT(t.elapsed(), 10000) << "the caller's Cancel ends the wait";
    EXPECT_EQ(TestUi().InfoPanel().Text,
              QStringLiteral("Please connect ESC in the next 15 seconds and power up (cycle power)"));
    EXPECT_EQ(TestUi().InfoOpenCount(), 1) << "no second panel";
    EXPECT_TRUE(TestUi().InfoPanel().Open) << "the panel belongs to the caller";
    EXPECT_TRUE(InfoAborted()) << "the caller sees its Cancel";
    // The interface was told to give up, and its answer was taken off the line.
    const QByteArray received = bench.Rig->Journal().ReceivedBytes();
    const qsizetype init = received.indexOf(BuildFourWayRequest(0x37, 0, Byte(0)));
    ASSERT_GE(init, 0);
    // The comparison takes everything after the init, so it also proves that a single 0xFF was
    // sent and no second init or resync.
    EXPECT_EQ(received.mid(init + 8), Byte(0xFF));
    EXPECT_EQ(bench.Client->Last_ACK(), ACK_D_GENERAL_ERROR);
    // The adapter answers the cancel with a general error. Had that answer been left unread, this
    // request would pick it up in place of its own.
    EXPECT_TRUE(bench.Client->Transact(_ProtocolGetVersion, {}, 0)) << "the next exchange works";
}

// -- writing ----------------------------------------------------------------------

TEST_F(UniSerial, SettingsSectionWriteErasesOnlyForOldBootloaders)
{
    // The two revisions lie on either side of the limit: 101 needs one page erase before the
    // write, 105 gets none.
    for (uint8_t rev : {uint8_t(101), uint8_t(105)}) {
        TFourWayBench bench(TSimRigOptions().WithEsc(EscConfig(0x3306, rev)));
        ASSERT_TRUE(bench.ConnectEsc(1));
        // The ESC starts with the block named "ESC 1", so the comparison below cannot pass on the
        // old contents.
        const QByteArray block = EscBlock(7);
        bench.Rig->Journal().Clear();
        ASSERT_TRUE(bench.Client->Send_cmd_DeviceWriteTorvanSetupSection(block, true)) << rev;
        EXPECT_EQ(bench.Rig->Esc(0).Peek(0x7C00, 192), block);
        EXPECT_EQ(bench.Requests(0x39).size(), rev <= 101 ? 1 : 0) << rev;
    }
}

TEST_F(UniSerial, LateVerifyAnswerIsNotTakenForTheNextBlock)
{
    // An adapter that stalls once past the header time-out: its late answer
    // is read by the next exchange. Without a resync (Arduino-kind adapters,
    // as the manager connects every 4-way adapter) the block after must not
    // pass on the answer of the block before it.
    for (bool differs : {true, false}) {
        TFourWayBench bench;
        ASSERT_TRUE(bench.ConnectEsc(1));
        bench.Client->SetIsArduino4wayInterface(true);
        // 512 bytes make two blocks, at 0x2000 and 0x2100. The changed byte 300 is byte 44 of the
        // second one, so an OK that belongs to the first block would hide the difference. The pass
        // without a change shows that the late answer does not make a matching verify fail either.
        QByteArray data = bench.Rig->Esc(0).Peek(0x2000, 512);
        if (differs)
            data[300] = char(uint8_t(data[300]) ^ 0x01);
        bench.Rig->Inject(TSimFault::DelayAnswer(1, 700));
        EXPECT_EQ(bench.Client->Send_cmd_DeviceVerify(data, 0x2000, nullptr, true), !differs) << differs;
        TestUi().Clear();
    }
}

struct TImageCase {
    uint16_t McuId;
    bool Enciphered;
};

// An image of the ESC's flash: code from 0x2000 with a tail of 0xFF, the new
// settings block at the settings section.
QByteArray MakeImage(uint16_t mcuId, int codeBytes, const QByteArray& settings)
{
    // The settings go in last and overwrite any code that would reach into their section, so
    // callers choose codeBytes to end below it.
    const bool is64k = IsMCU_64k(mcuId);
    QByteArray image(is64k ? 65536 : 32768, char(0xFF));
    // The mask keeps each code byte at 0x7F or below, so none of them is 0xFF and the trimming of
    // the unused tail ends exactly at codeBytes.
    for (int i = 0; i < codeBytes; ++i)
        image[0x2000 + i] = char((i * 7 + 3) & 0x7F);
    image.replace(SetupSectionStart(is64k), int(settings.size()), settings);
    return image;
}

// If the write breaks off after the erase, the ESC has no complete application left. The mark in
// the settings section is what tells that later, so it has to be in flash and verified before the
// first page goes, and the new settings that replace it have to come last. The test checks this
// order twice, in the requests and in the ESC model's own record.
TEST_F(UniSerial, FullImageWriteMarksTheEscBeforeItErases)
{
    // STM32F051x6 (settings not last, 1 KiB pages), STM32F031x6 (settings
    // last), STM32G071x6 (64 KiB, 2 KiB pages), MM32SPIN05 enciphered.
    const TImageCase cases[] = {{0x3306, false}, {0x1F06, false}, {0x4706, false}, {0x3606, true}};
    for (const auto& c : cases) {
        const bool is64k = IsMCU_64k(c.McuId);
        const uint16_t setup = SetupSectionStart(is64k);
        TFourWayBench bench(TSimRigOptions().WithEsc(EscConfig(c.McuId)));
        const QByteArray old = c.Enciphered ? EncipherBlock(EscBlock(1, c.McuId), c.McuId) : EscBlock(1, c.McuId);
        bench.Rig->Esc(0).Load(setup, old);
        ASSERT_TRUE(bench.ConnectEsc(1));
        QByteArray section;
        ASSERT_TRUE(bench.Client->Send_cmd_DeviceReadTorvanSetupSection(section));
        TTorvan target;
        ASSERT_EQ(target.ReadSetupFromBinString(section, false), _SetupReadSuccess);

        // Named "ESC 9" where the old block says "ESC 1", so the final flash comparison shows that
        // the new settings replaced both the old block and the mark.
        const QByteArray fresh = c.Enciphered ? EncipherBlock(EscBlock(9, c.McuId), c.McuId) : EscBlock(9, c.McuId);
        const QByteArray image = MakeImage(c.McuId, 10001, fresh);
        bench.Rig->Journal().Clear();
        // Requests of the steps before the write are skipped by this index, so position 0 of the
        // list is the first request of the write itself.
        const int first = int(bench.Requests().size());
        ASSERT_TRUE(bench.Client->Send_cmd_DeviceWriteFull(image, target, true)) << c.McuId;
        const QList<QByteArray> requests = bench.Requests().mid(first);

        // The mark is written and verified before the first erase.
        const auto isAt = [&](const QByteArray& r, uint8_t cmd, uint16_t address) {
            // The address is sent high byte first. The casts to uint8_t are needed because char
            // may be signed, and a high byte of 0x80 or more would then spread its sign over the
            // whole value.
            return uint8_t(r[1]) == cmd && uint16_t(uint8_t(r[2]) << 8 | uint8_t(r[3])) == address;
        };
        int markWrite = -1, markVerify = -1, firstErase = -1, lastWrite = -1;
        for (int i = 0; i < requests.size(); ++i) {
            // A write or verify at the settings address counts as part of the mark only as long as
            // no erase was seen. Later ones belong to the new settings page, which uses the same
            // address.
            const QByteArray& r = requests[i];
            if (uint8_t(r[1]) == 0x39 && firstErase < 0)
                firstErase = i;
            if (uint8_t(r[1]) == 0x3B)
                lastWrite = i;
            if (firstErase < 0 && isAt(r, 0x3B, setup) && markWrite < 0)
                markWrite = i;
            if (firstErase < 0 && isAt(r, 0x40, setup))
                markVerify = i;
        }
        ASSERT_GE(markWrite, 0) << c.McuId;
        ASSERT_GT(markVerify, markWrite) << c.McuId;
        ASSERT_GT(firstErase, markVerify) << c.McuId;
        // The page parameter counts in steps of 1 KiB whatever the page size: 0x2000 / 0x400 is 8.
        // It is also 8 for the MCU with 2 KiB pages, where dividing by the page size would give 4.
        EXPECT_EQ(requests[firstErase].mid(5, 1), Byte(0x08)) << "the page at 0x2000";
        // The payload starts at offset 5. The mark is read back through TTorvan like any section,
        // which proves that it is still a valid settings block and, for the enciphered case, that
        // it was enciphered properly.
        QByteArray mark = requests[markWrite].mid(5, 256);
        TTorvan marked;
        marked.ReadSetupFromBinString(mark, false);
        EXPECT_TRUE(marked.IsFlashFailed()) << c.McuId;
        EXPECT_EQ(marked.GetReadSettingResult(), _SetupReadSuccess);
        // Offset 47 holds the flash counter in the plain form. In an enciphered block the raw byte
        // at that place says nothing about it.
        if (!c.Enciphered) {
            EXPECT_EQ(uint8_t(mark[47]), 0) << "flash counter cleared";
        }

        // Then the image, and the settings page last.
        const auto address = [](const QByteArray& r) { return uint16_t(uint8_t(r[2]) << 8 | uint8_t(r[3])); };
        int mainBytes = 0;
        QList<uint16_t> runs; // start of each run of consecutive writes below the settings
        uint16_t next = 0;
        bool settingsSeen = false;
        for (const QByteArray& r : requests.mid(firstErase)) {
            if (uint8_t(r[1]) != 0x3B)
                continue;
            // The length field is one byte wide, so a full block of 256 is sent as 0.
            const int length = r[4] == 0 ? 256 : uint8_t(r[4]);
            if (address(r) >= setup) {
                settingsSeen = true;
                continue;
            }
            EXPECT_FALSE(settingsSeen) << "image block after the settings page";
            // A run ends where a block does not start right behind the one before. Writes of 256
            // bytes at 0x2000 and 0x2100 are one run; a jump from 0x2700 to 0x2900 starts a
            // second.
            if (runs.isEmpty() || address(r) != next)
                runs.append(address(r));
            next = uint16_t(address(r) + length);
            mainBytes += length;
        }
        EXPECT_TRUE(settingsSeen);
        EXPECT_TRUE(address(requests[lastWrite]) >= setup) << c.McuId;
        // Only the used part went out: 10001 bytes rounded up to 8.
        EXPECT_EQ(mainBytes, 10008) << c.McuId;
        // With the settings in the last page the image goes out in three parts: 2048 bytes from
        // 0x2000, 7704 from 0x2900 and 256 at 0x2800. The 7697 code bytes behind 0x2900 round up
        // to 7704, and the sum is again 10008.
        if (IsSPSettingSectionFlashLast(c.McuId))
            EXPECT_EQ(runs, (QList<uint16_t>{0x2000, 0x2900, 0x2800})) << "first block, main, 256-byte block";
        else
            EXPECT_EQ(runs, (QList<uint16_t>{0x2000}));
        const QByteArray flash = bench.Rig->Esc(0).Flash();
        EXPECT_EQ(flash.mid(0x2000, 10001), image.mid(0x2000, 10001)) << c.McuId;
        EXPECT_EQ(flash.mid(setup, int(fresh.size())), fresh) << c.McuId;

        // The ESC model's own record says the same: the settings section is
        // written and found right before the application's first page goes.
        const QStringList ops = bench.Rig->Journal().DeviceOps(0);
        const QString setupHex = SimHex(setup);
        const qsizetype erase = ops.indexOf(QStringLiteral("erase 0x2000"));
        const qsizetype verified = ops.indexOf(QStringLiteral("verify %1+256 ok").arg(setupHex));
        ASSERT_GE(erase, 0) << qPrintable(ops.join(QStringLiteral(", ")));
        ASSERT_GE(verified, 0) << qPrintable(ops.join(QStringLiteral(", ")));
        EXPECT_LT(ops.indexOf(QStringLiteral("write %1+256").arg(setupHex)), verified);
        EXPECT_LT(verified, erase);
        QString lastWriteOp;
        for (const QString& op : ops)
            if (op.startsWith(QStringLiteral("write ")))
                lastWriteOp = op;
        // The settings page goes out in ascending blocks of 256, so the last write is the page's
        // final block. With 1 KiB pages at 0x7C00 that is 0x7C00 + 1024 - 256 = 0x7F00.
        EXPECT_TRUE(lastWriteOp.startsWith(QStringLiteral("write ") + SimHex(setup + FlashPageSizeOf(c.McuId) - 256)))
            << qPrintable(lastWriteOp);

        // Verify passes after it.
        EXPECT_TRUE(bench.Client->Send_cmd_DeviceVerify(image.mid(0x2000, setup - 0x2000), 0x2000, nullptr, true));
        EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
        TestUi().Clear();
    }
}

TEST_F(UniSerial, SilentLineMidWriteFailsAndLeavesTheMark)
{
    TFourWayBench bench(TSimRigOptions().WithEsc(EscConfig(0x3606)));
    bench.Rig->Esc(0).Load(0x7C00, EncipherBlock(EscBlock(1, 0x3606), 0x3606));
    ASSERT_TRUE(bench.ConnectEsc(1));
    QByteArray section;
    ASSERT_TRUE(bench.Client->Send_cmd_DeviceReadTorvanSetupSection(section));
    TTorvan target;
    ASSERT_EQ(target.ReadSetupFromBinString(section, false), _SetupReadSuccess);
    const QByteArray image = MakeImage(0x3606, 8000, EncipherBlock(EscBlock(9, 0x3606), 0x3606));

    // Read, mark write, mark verify, erase, then a few blocks of the image.
    bench.Rig->Inject(TSimFault::Silence(8));
    EXPECT_FALSE(bench.Client->Send_cmd_DeviceWriteFull(image, target, true));
    EXPECT_TRUE(TestUi().MessageTexts().contains(QStringLiteral("Failed to write Flash!")));
    EXPECT_EQ(bench.Client->LastUniSerErr(), QStringLiteral("Flash writing Block failed"));
    EXPECT_FALSE(TestUi().InfoPanel().Open);

    TTorvan after;
    // The section is taken from the ESC model directly, because the line stays silent and the
    // client could no longer read it.
    ASSERT_EQ(after.ReadSetupFromBinString(bench.Rig->Esc(0).SetupSection(), false), _SetupReadSuccess);
    EXPECT_TRUE(after.IsFlashFailed());
    EXPECT_EQ(after.Get_Eep_Name(), QStringLiteral("**FLASH*FAILED**"));
}

TEST_F(UniSerial, MarkedEscCountsItsFailedFlashes)
{
    struct TCounterCase {
        uint8_t Stored;
        // A stored 0xFF is taken as no count yet and becomes 0, other values go up by one, and at
        // 9 the count stops. The ESC already carries the mark then, so with nothing to change its
        // section is not written again.
        int Expected; // -1: the section is left alone
    };
    const TCounterCase cases[] = {{0xFF, 0}, {3, 4}, {8, 9}, {9, -1}};
    for (const auto& c : cases) {
        TFourWayBench bench;
        TBlockParams params;
        // The name alone makes the block count as marked, which the IsFlashFailed check below
        // confirms before the write relies on it.
        params.Name = FlashFailedName.toLatin1();
        params.FlashCounter = c.Stored;
        const QByteArray old = MakePlainBlock(params);
        bench.Rig->Esc(0).Load(0x7C00, old);
        ASSERT_TRUE(bench.ConnectEsc(1));
        QByteArray section;
        ASSERT_TRUE(bench.Client->Send_cmd_DeviceReadTorvanSetupSection(section));
        TTorvan target;
        target.ReadSetupFromBinString(section, false);
        ASSERT_TRUE(target.IsFlashFailed());
        const int first = int(bench.Requests().size());
        ASSERT_TRUE(bench.Client->Send_cmd_DeviceWriteFull(MakeImage(0x3306, 512, EscBlock(2)), target, false));
        const QList<QByteArray> requests = bench.Requests().mid(first);
        // Requests before the first erase concern the mark. Cutting the list here keeps the new
        // settings page, which is also sent by 0x3B writes, out of the count.
        const int firstErase = int(std::find_if(requests.begin(), requests.end(),
                                                [](const QByteArray& r) { return uint8_t(r[1]) == 0x39; }) -
                                   requests.begin());
        int sectionWrites = 0;
        for (const QByteArray& r : requests.mid(0, firstErase))
            if (uint8_t(r[1]) == 0x3B) {
                ++sectionWrites;
                // Offset 5 is where the payload starts and 47 is the place of the counter in the
                // plain block.
                EXPECT_EQ(uint8_t(r[5 + 47]), c.Expected) << int(c.Stored);
            }
        EXPECT_EQ(sectionWrites, c.Expected < 0 ? 0 : 1) << int(c.Stored);
    }
}

// A bootloader that erases a page whenever a write starts at the page's first
// byte, behind an ESC that keeps its settings last (STM32F031x6, 1 KiB
// pages): the block at 0x2800 goes after the main region from 0x2900, into
// the same page, and wipes it.
struct TPageStartBench {
    // Only prepares the ESC and the image; nothing is connected yet. ConnectAndReadTarget has to
    // succeed before Write, because the write builds its mark from Target. Switching ImplicitErase
    // off leaves the page-start rule as the sole cause of implicit erases.
    explicit TPageStartBench(int codeBytes)
    {
        TSimEscConfig esc = EscConfig(0x1F06);
        esc.ImplicitErase = false;
        esc.EraseAtPageStart = true;
        Bench = std::make_unique<TFourWayBench>(TSimRigOptions().WithEsc(esc));
        Bench->Rig->Esc(0).Load(0x7C00, EscBlock(1, 0x1F06));
        Image = MakeImage(0x1F06, codeBytes, EscBlock(9, 0x1F06));
    }
    // The conditions stop at the first failure, so Target is filled only from a section that was
    // really read.
    bool ConnectAndReadTarget()
    {
        QByteArray section;
        return Bench->ConnectEsc(1) && Bench->Client->Send_cmd_DeviceReadTorvanSetupSection(section) &&
               Target.ReadSetupFromBinString(section, false) == _SetupReadSuccess;
    }
    // The write's result; false also when it ended in the silent abort.
    bool Write()
    {
        bool ok = false;
        // CatchAbort runs the lambda before the right side of && is evaluated, so ok already holds
        // the write's result. After an abort it has not been assigned and is still false.
        return CatchAbort([&] { ok = Bench->Client->Send_cmd_DeviceWriteFull(Image, Target, true); }) && ok;
    }
    std::unique_ptr<TFourWayBench> Bench;
    QByteArray Image;
    TTorvan Target;
};

TEST_F(UniSerial, FullImageWriteReportsSuccessOnlyWithTheImageIntact)
{
    // With 10001 code bytes the main region reaches far beyond the wiped page, which ends at
    // 0x2BFF. The loss is therefore in its first blocks, while the bytes behind them are still
    // good.
    TPageStartBench rig(10001);
    ASSERT_TRUE(rig.ConnectAndReadTarget());
    TSimEsc& esc = rig.Bench->Rig->Esc(0);
    rig.Bench->Rig->Journal().Clear();
    const bool ok = rig.Write();
    const QByteArray flash = esc.Flash();
    // Compares flash and image directly instead of trusting the client's verify, whose verdict is
    // what is being tested. The settings are included because they must not be replaced unless the
    // code is whole.
    const bool intact = flash.mid(0x2000, 10001) == rig.Image.mid(0x2000, 10001) &&
                        flash.mid(0x7C00, 192) == rig.Image.mid(0x7C00, 192);
    EXPECT_TRUE(ok) << "the ESC's own rule is no reason to fail";
    EXPECT_EQ(ok, intact) << "success must mean the image is there";
    // The emulator wiped the page under the main region's start; the check
    // after the last part found it, the bytes went out again, and both parts
    // of that page were checked after that.
    const QStringList ops = rig.Bench->Rig->Journal().DeviceOps(0);
    const qsizetype wiped = ops.indexOf(QStringLiteral("erase(implicit) 0x2800"));
    const qsizetype found = ops.indexOf(QStringLiteral("verify 0x2900+256 failed"));
    // 0x2900 is written and verified in the first round too, so the last occurrence is needed to
    // find the repair. It is not the first byte of a page, so writing it again does not set off
    // another erase.
    const qsizetype rewritten = ops.lastIndexOf(QStringLiteral("write 0x2900+256"));
    ASSERT_GE(wiped, 0) << qPrintable(ops.join(QStringLiteral(", ")));
    EXPECT_GT(found, wiped) << qPrintable(ops.join(QStringLiteral(", ")));
    EXPECT_GT(rewritten, found);
    EXPECT_GT(ops.lastIndexOf(QStringLiteral("verify 0x2900+256 ok")), rewritten);
    // The block at 0x2800 shares the page with the repaired bytes, so its check has to come after
    // the repair as well. An OK from before the repair would not show that it is still there.
    EXPECT_GT(ops.lastIndexOf(QStringLiteral("verify 0x2800+256 ok")), rewritten);
    TestUi().Clear();
}

TEST_F(UniSerial, FullImageWriteThatCannotMendALostBlockFailsAndKeepsTheMark)
{
    // 2400 bytes of code: the first block, the block at 0x2800 and 96 bytes from 0x2900.
    TPageStartBench rig(2400);
    ASSERT_TRUE(rig.ConnectAndReadTarget());
    // Answers before the bytes at 0x2900 are written again: the settings read,
    // the mark's write and verify, the erase, 8 blocks of the first block
    // written and verified, the main region and the block at 0x2800 written
    // and verified, and the check that finds the main region's bytes gone.
    const int before = 1 + 2 + 1 + 2 * 8 + 2 + 2 + 1;
    // The sum is 25, so the line goes silent at answer 26, the answer to the write that should put
    // the lost bytes back.
    rig.Bench->Rig->Inject(TSimFault::Silence(before + 1));
    EXPECT_FALSE(rig.Write());
    EXPECT_TRUE(TestUi().MessageTexts().contains(QStringLiteral("Failed to write Flash!")));
    EXPECT_FALSE(TestUi().InfoPanel().Open);
    // Guards the count above: if the sequence of the write changes, the silence hits another step
    // and the last write address shows it.
    EXPECT_EQ(rig.Bench->Requests(0x3B).last().mid(2, 2), Hex("29 00")) << "it failed writing the lost bytes again";
    TTorvan after;
    ASSERT_EQ(after.ReadSetupFromBinString(rig.Bench->Rig->Esc(0).SetupSection(), false), _SetupReadSuccess);
    EXPECT_TRUE(after.IsFlashFailed()) << "the ESC still says its flash failed";
    TestUi().Clear();
}

// -- pure parts of the full-image write --------------------------------------------

TEST(FullImagePlan, TrimsTheMainRegionToWholeStepsOf8)
{
    struct TTrimCase {
        int LastUsed; // index of the last byte other than 0xFF; -1: none
        int Expected;
    };
    const TTrimCase cases[] = {{-1, 0}, {0, 8}, {15, 16}, {16, 24}, {1023, 1024}};
    for (const auto& c : cases) {
        QByteArray region(1024, char(0xFF));
        // Any value other than 0xFF counts as used, zero included. The length is the last used
        // index plus one, rounded up to 8: index 15 gives 16, index 16 gives 24. A blank region
        // has length 0, not 8.
        if (c.LastUsed >= 0)
            region[c.LastUsed] = 0x00;
        EXPECT_EQ(TrimmedImageLength(region), c.Expected) << c.LastUsed;
    }
}

TEST(FullImagePlan, SplitsTheImage)
{
    QByteArray image(32768, char(0xFF));
    // One used byte at 0x2000 and one at 0x2900 are enough to tell trimmed parts from fixed ones.
    // The first block and the block at 0x2800 keep their full size although nearly all of it is
    // 0xFF, while the main region shrinks to 8 bytes.
    image[0x2000] = 1;
    image[0x2900] = 2;
    TFullImagePlan plan;
    ASSERT_TRUE(PlanFullImage(image, 1024, 0x7C00, true, plan));
    EXPECT_EQ(plan.FirstBlock.Address, 0x2000u);
    EXPECT_EQ(plan.FirstBlock.Data.size(), 0x800);
    EXPECT_EQ(plan.Block256.Address, 0x2800u);
    EXPECT_EQ(plan.Block256.Data.size(), 256);
    EXPECT_EQ(plan.MainRegion.Address, 0x2900u);
    EXPECT_EQ(plan.MainRegion.Data.size(), 8);
    EXPECT_EQ(plan.SettingsPage.Address, 0x7C00u);
    EXPECT_EQ(plan.SettingsPage.Data.size(), 1024);

    // The same plan object is used again, so this also checks that parts left from the previous
    // split are emptied. The main region now starts at 0x2000 and holds 0x901 used bytes, which
    // round up to 0x908.
    ASSERT_TRUE(PlanFullImage(image, 1024, 0x7C00, false, plan));
    EXPECT_TRUE(plan.FirstBlock.Data.isEmpty());
    EXPECT_TRUE(plan.Block256.Data.isEmpty());
    EXPECT_EQ(plan.MainRegion.Address, 0x2000u);
    EXPECT_EQ(plan.MainRegion.Data.size(), 0x908);

    // An image may end inside its settings page, once the settings block is whole.
    ASSERT_TRUE(PlanFullImage(image.left(0x7C00 + 192), 1024, 0x7C00, false, plan));
    EXPECT_EQ(plan.SettingsPage.Address, 0x7C00u);
    EXPECT_EQ(plan.SettingsPage.Data, image.mid(0x7C00, 192));
    ASSERT_TRUE(PlanFullImage(image.left(0x7C00 + 1000), 1024, 0x7C00, false, plan));
    EXPECT_EQ(plan.SettingsPage.Data.size(), 1000);
    EXPECT_FALSE(PlanFullImage(image.left(0x7C00 + 191), 1024, 0x7C00, false, plan)) << "a truncated block";
    EXPECT_TRUE(plan.SettingsPage.Data.isEmpty());
}

} // namespace

namespace {

// -- keep-alive ------------------------------------------------------------------------

TEST_F(UniSerial, KeepAliveForgetsAVanishedEsc)
{
    TFourWayBench bench;
    int lost = 0;
    bench.Client->SetOnInterfaceConnectionLost([&](QObject*) { ++lost; });
    ASSERT_TRUE(bench.ConnectEsc(1));
    EXPECT_TRUE(bench.Client->KeepAliveRunning());
    // Takes away the ESC but not the adapter, which goes on answering. The keep-alive has to tell
    // these apart: it drops the device, keeps the interface and does not raise the connection-lost
    // event.
    bench.FrontEnd->SetEscPresent(0, false);
    EXPECT_TRUE(WaitFor([&] { return !bench.Client->DeviceConnected(); }, 15000));
    EXPECT_TRUE(bench.Client->InterfaceConnected()) << "only the ESC is gone";
    EXPECT_EQ(lost, 0);
}

TEST_F(UniSerial, KeepAliveDropsASilentInterfaceOnce)
{
    TFourWayBench bench;
    int lost = 0;
    QList<std::pair<bool, bool>> flows;
    // The handler may want to connect again, so it is called when the port is already closed.
    bench.Client->SetOnInterfaceConnectionLost([&](QObject* sender) {
        EXPECT_EQ(sender, bench.Client.get());
        EXPECT_FALSE(bench.Client->ComPort()->Connected()) << "raised after the port was closed";
        ++lost;
    });
    bench.Client->SetOnDeviceDataFlow([&](bool write, bool on) { flows.append({write, on}); });
    ASSERT_TRUE(bench.ConnectEsc(1));
    bench.Rig->Inject(TSimFault::Silence());
    EXPECT_TRUE(WaitFor([&] { return lost > 0; }, 6000));
    // Leaves time for further keep-alive rounds. A timer that was still running would raise the
    // event a second time here.
    DelayMs(1500);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(bench.Client->InterfaceConnected());
    EXPECT_FALSE(bench.Client->DeviceConnected());
    EXPECT_FALSE(bench.Client->KeepAliveRunning());
    ASSERT_GE(flows.size(), 2);
    // The pairs are (write, on), so the last two events switch the read indicator and then the
    // write indicator off. Without them a front end would keep showing traffic on a lost
    // connection.
    EXPECT_EQ(flows.mid(flows.size() - 2), (QList<std::pair<bool, bool>>{{false, false}, {true, false}}));
}

TEST_F(UniSerial, NoKeepAliveOnASharedPortOrForArdu)
{
    {
        TFourWayAdapterConfig adapter;
        // This adapter does serve several ESCs, so the missing keep-alive comes from its kind and
        // not from being a single-ESC interface.
        adapter.Name = "ARDU";
        TFourWayBench bench({}, adapter);
        ASSERT_TRUE(bench.Connect());
        EXPECT_TRUE(bench.Client->SupportsMultiESC());
        EXPECT_FALSE(bench.Client->KeepAliveRunning());
    }
    TFourWayBench bench;
    // The bench's own client stays unconnected and the port is opened here on the same tty. It is
    // declared before the interface that borrows it, so it is destroyed after it.
    TSerialPort port;
    port.EnumComPorts(false);
    port.SetPort(bench.Rig->PortPath());
    ASSERT_TRUE(port.Open(false));
    TUniSerialInterface shared;
    shared.SharePort(&port);
    shared.SetAutoCheck1Wire(false);
    ASSERT_TRUE(shared.ConnectInterface(false));
    EXPECT_FALSE(shared.KeepAliveRunning());
    EXPECT_TRUE(shared.DisconnectInterface());
    EXPECT_TRUE(port.Connected()) << "a shared port stays open";
    // The adapter is told once to leave its mode although the port stays open, so whoever owns the
    // port finds the line free for other use.
    EXPECT_EQ(bench.Requests(0x34).size(), 1);
}

TEST_F(UniSerial, LogsEachExchange)
{
    TFourWayBench bench;
    ASSERT_TRUE(bench.Connect());
    // Switched on after connecting, so the exchanges of the connection do not add entries and the
    // count of two below is exact.
    EnableLog();
    LogClear();
    EXPECT_TRUE(bench.Client->Transact(_InterfaceGetName, {}, 0));
    // Offset 5 is the first byte of the name in the answer. The frame keeps its length, so the
    // failure shows up in the CRC.
    bench.Rig->Inject(TSimFault::CorruptByte(1, 5));
    EXPECT_FALSE(bench.Client->Transact(_InterfaceGetName, {}, 0));
    DisableLog();
    const TLogEntries& entries = LogTopEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->Text(), QStringLiteral("cmd_InterfaceGetName OK"));
    EXPECT_EQ(entries[1]->Text(), QStringLiteral("cmd_InterfaceGetName Local CRC Error"));
    EXPECT_EQ(entries[1]->FColStrList.back().Col, LogColor::Red);
    // Request and answer with their fields underneath.
    QStringList lines;
    // The lambda calls itself for the children, which needs a named std::function that it can
    // capture by reference. It collects the texts at all depths below the entry, so the checks do
    // not depend on where a field is placed.
    std::function<void(const TColTreeViewItem*)> collect = [&](const TColTreeViewItem* e) {
        for (int i = 0; i < e->Count(); ++i) {
            lines << e->Items(i)->Text();
            collect(e->Items(i));
        }
    };
    collect(entries[0].get());
    EXPECT_TRUE(lines.contains(QStringLiteral("CMD = cmd_InterfaceGetName"))) << qPrintable(lines.join('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("ACK =  OK"))) << qPrintable(lines.join('\n'));
    // The request was made with no parameters and still logs one, the zero byte that fills the
    // frame.
    EXPECT_TRUE(lines.contains(QStringLiteral("PARAM_LEN = 1 [$01]")));
    // The log is shared by the whole process, so the entries are removed for the tests that
    // follow. The reference to them is not used after this point.
    LogClear();
}

} // namespace
