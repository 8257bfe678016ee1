// STK500 version 2 client: the frame as plain functions, the real Mega 2560
// bootloader running in simavr, and a small version 2 peer for the answers a
// real board does not give (heartbeat statuses, wrong sequence numbers, a
// board that never stops sending).

#include "Abort.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SerialPort.h"
#include "SimRig.h"
#include "StopWatch.h"
#include "sim/avr/AvrSimBoard.h"
#include "stk500v2.h"
#include "stk500v2cmd.h"

#include <atomic>
#include <gtest/gtest.h>

namespace {

// The request bodies in what the host sent, frame by frame.
QList<QByteArray> Bodies(const QByteArray& sent)
{
    // The bytes passed in must begin at a frame start, which is why the tests take their mark
    // between two requests. A rest shorter than a header is left out.
    QList<QByteArray> bodies;
    qsizetype at = 0;
    while (sent.size() - at >= Stk500v2HeaderLength) {
        const int length = Stk500v2FrameLength(sent.mid(at, Stk500v2HeaderLength));
        // A frame is five header bytes, the body and one checksum byte, so the body is the length
        // less 6: the sign-on frame of 7 bytes has a body of 1.
        bodies << sent.mid(at + Stk500v2HeaderLength, length - 6);
        at += length;
    }
    return bodies;
}

// ---- the frame

TEST(Stk500v2Frame, BuildsStartSequenceSizeTokenBodyAndChecksum)
{
    struct TCase {
        uint8_t Seq;
        QByteArray Body;
        QByteArray Frame;
    };
    // The size is sent high byte first (256 as 01 00), and the checksum is the XOR of all bytes
    // before it. For the sign-on: 1B ^ 00 ^ 00 ^ 01 ^ 0E ^ 01 = 15.
    const TCase cases[] = {
        {0, Bytes({0x01}), Bytes({0x1B, 0x00, 0x00, 0x01, 0x0E, 0x01, 0x15})}, // sign-on
        {5, Bytes({0x3D}), Bytes({0x1B, 0x05, 0x00, 0x01, 0x0E, 0x3D, 0x2C})}, // heartbeat
        {0xFF, QByteArray(256, '\0'), Bytes({0x1B, 0xFF, 0x01, 0x00, 0x0E}) + QByteArray(256, '\0') + Bytes({0xEB})},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Stk500v2BuildMessage(c.Seq, c.Body).toHex(' '), c.Frame.toHex(' '));
}

// A damaged frame often breaks several rules at once, and the error must name the first one
// checked. A changed start byte, for example, spoils the checksum too, yet is reported as the
// wrong start.
TEST(Stk500v2Frame, AnswerChecksInTheirOrder)
{
    // The bytes are 1B 07 00 03 0E 03 00 02 10: start, sequence, size, token, then the body from
    // index 5 and the checksum at index 8.
    const QByteArray good = Stk500v2BuildMessage(7, Bytes({0x03, 0x00, 0x02}));
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        QString Error;
    };
    QByteArray badStart = good, badToken = good, badSum = good;
    badStart[0] = 0x1C;
    badToken[4] = 0x0F;
    // This changes the data byte from 02 to 03 and leaves the checksum at 10, so everything ahead
    // of the checksum still passes.
    badSum[7] = char(0x03);
    const TCase cases[] = {
        {"nothing", QByteArray(), QStringLiteral("Timeout (no answer)")},
        {"short header", good.left(3), QStringLiteral("First Paket too small")},
        {"start", badStart, QStringLiteral("Wrong MESSAGE_START")},
        {"sequence", Stk500v2BuildMessage(8, Bytes({0x03, 0x00, 0x02})), QStringLiteral("Wrong SEQENCE_NUMBER")},
        {"size", Stk500v2BuildMessage(7, Bytes({0x03})), QStringLiteral("Wrong MESSAGE_SIZE (<2)")},
        {"token", badToken, QStringLiteral("Wrong TOKEN")},
        {"header only", good.left(6), QStringLiteral("Second Paket too small")},
        {"checksum", badSum, QStringLiteral("Wrong CHECKSUM")},
        // A cut body whose bytes happen to XOR to 0.
        {"cut body", Bytes({0x1B, 0x07, 0x00, 0x04, 0x0E, 0x01, 0x17}), QStringLiteral("MESSAGE_BODY Paket too small")},
        {"sound", good, QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TStk500v2Answer a = Stk500v2ParseAnswer(c.Bytes, 7);
        EXPECT_EQ(a.Error, c.Error);
    }
    // The body 03 00 02 splits into the answer id, the status and the data. Id and status are
    // always needed, which is why a body of one byte is refused above.
    const TStk500v2Answer a = Stk500v2ParseAnswer(good, 7);
    EXPECT_EQ(a.AnswerID, 0x03);
    EXPECT_EQ(a.Status, 0x00);
    EXPECT_EQ(a.Data, Bytes({0x02}));
}

TEST(Stk500v2Names, CommandsStatusesAndIspRows)
{
    EXPECT_EQ(Stk500v2CmdName(0x01), QStringLiteral("CMD_SIGN_ON"));
    EXPECT_EQ(Stk500v2CmdName(0x1D), QStringLiteral("CMD_SPI_MULTI"));
    EXPECT_EQ(Stk500v2CmdName(0x20), QStringLiteral("CMD_ENTER_PROGMODE_PP"));
    EXPECT_EQ(Stk500v2CmdName(0x2C), QStringLiteral("CMD_READ_OSCCAL_PP"));
    EXPECT_EQ(Stk500v2CmdName(0x2D), QStringLiteral("CMD_SET_CONTROL_STACK"));
    EXPECT_EQ(Stk500v2CmdName(0x33), QStringLiteral("CMD_PROGRAM_FLASH_HVSP"));
    EXPECT_EQ(Stk500v2CmdName(0x3D), QStringLiteral("CMD_HEARTBEAT"));
    EXPECT_EQ(Stk500v2CmdName(0x08), QStringLiteral("Unknown"));
    EXPECT_EQ(Stk500v2StatusName(0xC9), QStringLiteral("STATUS_CMD_UNKNOWN"));
    // The fallback here is in capitals, unlike the "Unknown" of the command names.
    EXPECT_EQ(Stk500v2StatusName(0x42), QStringLiteral("UNKNOWN"));
    // The result is an index into ISPParams, so moving rows of that table changes what these lines
    // expect.
    EXPECT_EQ(FindISPParamIndex(0x1E9406), 4);
    EXPECT_EQ(ISPParams[4].ProgramFlash_blockSize, 0x80);
    EXPECT_EQ(FindISPParamIndex(0x1E9801), 0);
}

// ---- the real Mega 2560 bootloader

class Stk500v2BoardTest : public ::testing::Test {
protected:
    // The board has to run before its port path can be selected, and the client is given the port
    // by pointer. A failed ASSERT in here keeps the test body from running.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(FBoard.Start(AvrBoardMega2560, &error)) << error.toStdString();
        ASSERT_TRUE(SelectSimPort(FPort, FBoard.PortPath()));
        FPort.SetBaudrate(115200);
        FClient = std::make_unique<TStk500v2>(nullptr, &FPort);
        FClient->SetArduinoBLMode(true);
    }
    bool ConnectBoard() { return FBoard.Connect(*FClient); }
    // Everything the host has sent so far. Tests note its size before a step and look only at what
    // came after.
    QByteArray Sent() { return FBoard.Sent(); }

    // Members are destroyed in reverse order: the client goes before the port it points to, and
    // the port before the board behind it.
    TAvrSimBoard FBoard;
    TSerialPort FPort;
    std::unique_ptr<TStk500v2> FClient;
};

TEST_F(Stk500v2BoardTest, ConnectSignsOnAndReadsTheSignature)
{
    ASSERT_TRUE(ConnectBoard()) << FClient->LastError().toStdString();
    // The first frame carries sequence number 0 and the one-byte body 01, the same bytes as in the
    // first row of the frame test.
    EXPECT_EQ(Sent().left(7), Bytes({0x1B, 0x00, 0x00, 0x01, 0x0E, 0x01, 0x15}));
    EXPECT_EQ(FClient->ProgSignature(), QByteArray("AVRISP_2"));
    EXPECT_EQ(FClient->AVRSignatureConnected(), 0x1E9801);
    EXPECT_EQ(FClient->AVRDeviceName(), QStringLiteral("ATmega2560"));
    EXPECT_EQ(FClient->Status(), stConnected);
    EXPECT_TRUE(FClient->KeepAliveActive());
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(Stk500v2BoardTest, WritesInBlocksOf256AfterOneAddressLoadAndVerifies)
{
    ASSERT_TRUE(ConnectBoard());
    const qsizetype mark = Sent().size();
    // 1000 bytes make three blocks of 256 and one of 232.
    const QByteArray image = RandomImage(1000, 5);
    ASSERT_TRUE(FClient->WriteFlash(image, 0, true)) << FClient->LastError().toStdString();
    QList<int> programmed;
    QList<uint8_t> commands;
    for (const QByteArray& body : Bodies(Sent().mid(mark))) {
        commands << uint8_t(body[0]);
        if (uint8_t(body[0]) == Stk500v2::CMD_PROGRAM_FLASH_ISP) {
            // The byte count follows the command, high byte first: 232 arrives as 00 E8. The data
            // starts at offset 10 of the body, so the body must be 10 bytes longer than the count.
            programmed << ((uint8_t(body[1]) << 8) | uint8_t(body[2]));
            EXPECT_EQ(body.size(), 10 + programmed.back());
        }
    }
    EXPECT_EQ(programmed, (QList<int>{256, 256, 256, 232}));
    // Load address, four blocks, then the verify's load address and reads.
    EXPECT_EQ(commands.mid(0, 6), (QList<uint8_t>{0x06, 0x13, 0x13, 0x13, 0x13, 0x06}));
    // One read per block and no further address load: the device moves its address on by itself
    // after each block.
    EXPECT_EQ(commands.mid(6), (QList<uint8_t>{0x14, 0x14, 0x14, 0x14}));
    EXPECT_EQ(Bodies(Sent().mid(mark)).first(), Bytes({0x06, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

// The bootloader copies flash two bytes at a time until its count is 0: an
// odd count never ends. The last block goes out padded with 0xFF to a whole
// word, and reads ask for whole words and give back what was asked.
TEST_F(Stk500v2BoardTest, ImageOfOddLengthIsWrittenPaddedToAWholeWord)
{
    ASSERT_TRUE(ConnectBoard());
    const QByteArray image = RandomImage(1001, 7);
    const qsizetype mark = Sent().size();
    // Starts as false, so an abort that leaves WriteFlash before the assignment cannot pass for a
    // success.
    bool written = false;
    EXPECT_TRUE(CatchAbort([&] { written = FClient->WriteFlash(image, 0, true); }));
    EXPECT_TRUE(written) << FClient->LastError().toStdString();
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
    QList<int> programmed, read;
    QByteArray lastBlock;
    for (const QByteArray& body : Bodies(Sent().mid(mark))) {
        // A body of one byte, such as the heartbeat's, has no count; the size check keeps the
        // indexing inside the body.
        const int n = body.size() >= 3 ? (uint8_t(body[1]) << 8) | uint8_t(body[2]) : 0;
        if (uint8_t(body[0]) == Stk500v2::CMD_PROGRAM_FLASH_ISP) {
            programmed << n;
            lastBlock = body.mid(10);
        } else if (uint8_t(body[0]) == Stk500v2::CMD_READ_FLASH_ISP) {
            read << n;
        }
    }
    // 1001 bytes are three blocks of 256 and 233 more, which the padding brings to 234. The verify
    // reads the same counts.
    EXPECT_EQ(programmed, (QList<int>{256, 256, 256, 234}));
    EXPECT_EQ(HexOf(lastBlock), HexOf(image.mid(768) + Bytes({0xFF})));
    EXPECT_EQ(read, (QList<int>{256, 256, 256, 234}));

    // Looks at the board's memory directly and not through the client, so a mistake made alike in
    // writing and reading would still show.
    const QByteArray flash = FBoard.Flash();
    ASSERT_EQ(flash.size(), 256 * 1024);
    EXPECT_EQ(HexOf(flash.left(1001)), HexOf(image));
    EXPECT_EQ(HexOf(flash.mid(1001, 4096 - 1001)), HexOf(QByteArray(4096 - 1001, char(0xFF))));

    // An odd count from an odd address: the bytes asked for, no more.
    QByteArray part;
    bool readOk = false;
    // Bytes 0x101 to 0x163 touch the words from 0x80 to 0xB1, which are 100 bytes from 0x100 on.
    // The byte in front must not reach the caller.
    EXPECT_TRUE(CatchAbort([&] { readOk = FClient->ReadFlash(part, 0x101, 99); }));
    EXPECT_TRUE(readOk) << FClient->LastError().toStdString();
    EXPECT_EQ(HexOf(part), HexOf(image.mid(0x101, 99)));
}

TEST_F(Stk500v2BoardTest, WritesAndVerifiesEEProm)
{
    ASSERT_TRUE(ConnectBoard());
    const QByteArray data = RandomImage(64, 6);
    ASSERT_TRUE(FClient->WriteEEProm(data, 0, true)) << FClient->LastError().toStdString();
    QByteArray readBack;
    // The data is read again apart from the write's own verify, in the same session and without a
    // new connect.
    ASSERT_TRUE(FClient->ReadEEProm(readBack, 0, 64));
    EXPECT_EQ(readBack, data);
}

TEST_F(Stk500v2BoardTest, HeartbeatKeepsTheConnection)
{
    ASSERT_TRUE(ConnectBoard());
    const qsizetype mark = Sent().size();
    // The bootloader does not know the heartbeat (STATUS_CMD_FAILED): alive.
    EXPECT_TRUE(WaitFor([&] { return Sent().size() > mark; }, 15000));
    // The wait above ends with the first new byte. The pause gives the rest of the frame and its
    // answer time to arrive, before the body is split off and the status is checked.
    DelayMs(300);
    // value(0) gives an empty array if no whole frame is there, so the comparison fails instead of
    // reading past the list.
    EXPECT_EQ(Bodies(Sent().mid(mark)).value(0), Bytes({0x3D}));
    EXPECT_EQ(FClient->Status(), stConnected);
    EXPECT_TRUE(FClient->KeepAliveActive());
}

// ---- a small version 2 peer

class TV2Peer : public TSimFrontEnd {
public:
    // These switches are atomic, so a test can change them while the peer is answering. The
    // default status is one the client takes as a sign of life, so the connection holds until a
    // test says otherwise.
    std::atomic<int> HeartbeatStatus{Stk500v2::STATUS_CMD_UNKNOWN};
    std::atomic<int> SeqSkew{0};  // added to the sequence number of every answer
    std::atomic<bool> Flood{false};
    std::atomic<bool> EraseWorks{true};  // a chip erase clears all of the flash

    QString Name() const override { return QStringLiteral("stk500v2-peer"); }
    // Bytes may come in pieces or several frames at once. They collect in FPending, and each frame
    // is answered once it is whole; the header must be there before its length can be asked for.
    void Receive(TSimRig& rig, const QByteArray& bytes) override
    {
        FPending += bytes;
        while (FPending.size() >= Stk500v2HeaderLength &&
               FPending.size() >= Stk500v2FrameLength(FPending.left(Stk500v2HeaderLength))) {
            const int length = Stk500v2FrameLength(FPending.left(Stk500v2HeaderLength));
            const uint8_t seq = uint8_t(FPending[1]);
            const QByteArray body = FPending.mid(Stk500v2HeaderLength, length - 6);
            // Removed before the flood branch, whose continue would otherwise find the same frame
            // again without end.
            FPending.remove(0, length);
            if (Flood) {
                // The first 'x' is not the start byte 1B, so the client sees a wrong start and
                // then bytes that keep coming.
                rig.Send(QByteArray(100000, 'x'));
                continue;
            }
            // The cast wraps the sum to one byte: 255 with a skew of 1 gives 0.
            rig.Send(Stk500v2BuildMessage(uint8_t(seq + SeqSkew), Answer(body)));
        }
    }

private:
    // An answer repeats the command, then gives the status (00 for OK) and any data. Commands
    // without a case of their own are answered with STATUS_CMD_FAILED.
    QByteArray Answer(const QByteArray& body)
    {
        const uint8_t cmd = uint8_t(body[0]);
        QByteArray a;
        a.append(char(cmd));
        auto be16 = [&](int at) { return (uint8_t(body[at]) << 8) | uint8_t(body[at + 1]); };
        switch (cmd) {
        case Stk500v2::CMD_SIGN_ON:
            // The 08 is the length of the text that follows.
            return a + Bytes({0x00, 0x08}) + QByteArray("STK500_2");
        case Stk500v2::CMD_GET_PARAMETER:
            return a + Bytes({0x00, 0x02});
        case Stk500v2::CMD_SPI_MULTI:
            // Byte 6 of the request picks which signature byte comes back: 0, 1 and 2 give 1E, 98
            // and 01, together the 0x1E9801 of an ATmega2560. The remainder keeps the index inside
            // the text.
            return a + Bytes({0x00, 0x00, 0x30, 0x00}) + QByteArray(1, "\x1E\x98\x01"[uint8_t(body[6]) % 3]) +
                   Bytes({0x00});
        case Stk500v2::CMD_LOAD_ADDRESS:
            // The address comes as a 32-bit count of words, high byte first, and is kept in bytes:
            // 06 00 00 FF 00 is word 0xFF00, byte 0x1FE00.
            FAddress = (uint32_t(be16(1)) << 16 | uint32_t(be16(3))) * 2;
            return a + Bytes({0x00});
        case Stk500v2::CMD_PROGRAM_FLASH_ISP: {
            const int n = be16(1);
            FFlash.replace(FAddress, n, body.mid(10, n));
            // Moving on here lets the next block follow without a new address load; the read case
            // does the same.
            FAddress += uint32_t(n);
            return a + Bytes({0x00});
        }
        case Stk500v2::CMD_CHIP_ERASE_ISP:
            if (EraseWorks)
                FFlash.fill(char(0xFF));
            // OK is answered even when nothing was erased, so the client can learn of the failure
            // only by reading the flash.
            return a + Bytes({0x00});
        case Stk500v2::CMD_READ_FLASH_ISP: {
            const int n = be16(1);
            // The data stands between two status bytes, and the client has to leave off the one at
            // the end.
            a += Bytes({0x00}) + FFlash.mid(FAddress, n) + Bytes({0x00});
            FAddress += uint32_t(n);
            return a;
        }
        case Stk500v2::CMD_HEARTBEAT:
            return a + QByteArray(1, char(HeartbeatStatus.load()));
        default:
            return a + Bytes({Stk500v2::STATUS_CMD_FAILED});
        }
    }

    QByteArray FPending;
    // Starts erased and as large as the ATmega2560's flash, so the addresses the client works out
    // for that device fall inside it.
    QByteArray FFlash = QByteArray(256 * 1024, char(0xFF));
    uint32_t FAddress = 0;
};

// Runs the client against TV2Peer and counts the reports of a lost connection, so that tests can
// provoke answers and faults at a chosen moment.
class Stk500v2PeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto peer = std::make_unique<TV2Peer>();
        // The plain pointer is taken before the rig gets ownership; it is good for as long as FRig
        // lives.
        FPeer = peer.get();
        FRig = std::make_unique<TSimRig>(std::move(peer));
        ASSERT_TRUE(FRig->Start());
        ASSERT_TRUE(SelectSimPort(FPort, FRig->PortPath()));
        FClient = std::make_unique<TStk500v2>(nullptr, &FPort);
        FClient->SetArduinoBLMode(true);
        FClient->SetOnInterfaceConnectionLost([this](QObject* sender) {
            ++FLost;
            FLostSender = sender;
        });
    }
    // The journal speaks from the rig's side: what it received is what the client sent.
    QByteArray Sent() { return FRig->Journal().ReceivedBytes(); }

    std::unique_ptr<TSimRig> FRig;
    TV2Peer* FPeer = nullptr;
    TSerialPort FPort;
    std::unique_ptr<TStk500v2> FClient;
    int FLost = 0;
    QObject* FLostSender = nullptr;
};

TEST_F(Stk500v2PeerTest, LogShowsEachStepWithItsResult)
{
    ASSERT_TRUE(FClient->OpenPort(true));
    // Cleared after the port is open, so that the sign-on is the only step in the log. The log
    // outlives the test, hence the second clearing at the end.
    LogClear();
    EnableLog();
    const bool signedOn = FClient->SignOn(true);
    DisableLog();
    EXPECT_TRUE(signedOn);
    ASSERT_EQ(LogTopEntries().size(), 1u);
    const TColTreeViewItem& step = *LogTopEntries().front();
    EXPECT_EQ(step.Text(), QStringLiteral("stk500v2 SignOn: OK STK500_2"));
    ASSERT_GE(step.Count(), 1);
    EXPECT_EQ(step.Items(0)->Text(), QStringLiteral("stk500v2 CMD_SIGN_ON OK"));
    LogClear();
}

// An answer that has come is taken though the answer's time (half a
// second) has passed by the time the client looks: on a busy machine the
// client's thread may look late. Here the answer itself comes at that
// time, the first byte within the wait, the rest together with it.
TEST_F(Stk500v2PeerTest, AnAnswerThatHasComeIsTakenThoughItsTimeHasPassed)
{
    ASSERT_TRUE(FClient->OpenPort(true));
    // Set before the sign-on goes out, with 700 ms against the half second the client allows.
    FRig->Inject(TSimFault::DelayAnswer(1, 700));
    bool signedOn = false;
    EXPECT_TRUE(CatchAbort([&] { signedOn = FClient->SignOn(true); })) << FClient->LastError().toStdString();
    EXPECT_TRUE(signedOn) << FClient->LastError().toStdString();
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << TestUi().MessageTexts().join('|').toStdString();
}

TEST_F(Stk500v2PeerTest, HeartbeatStatusTellsAliveFromLost)
{
    ASSERT_TRUE(FClient->Connect());
    // The test is the reverse of what one might expect: a refusal (C9 unknown, C0 failed) shows
    // that a board has read the command, while a plain OK counts as lost.
    const std::pair<int, bool> cases[] = {{0xC9, true}, {0xC0, true}, {0x00, false}};
    for (const auto& [status, alive] : cases) {
        SCOPED_TRACE(status);
        FPeer->HeartbeatStatus = status;
        // Called directly, so the three statuses are tried without waiting for the timer.
        EXPECT_EQ(FClient->HeartBeat(), alive);
    }
}

TEST_F(Stk500v2PeerTest, HeartbeatAnsweredWithOkIsALostConnection)
{
    ASSERT_TRUE(FClient->Connect());
    // Changed only once connected; from here the next heartbeat of the timer brings the loss to
    // light.
    FPeer->HeartbeatStatus = Stk500v2::STATUS_CMD_OK;
    EXPECT_TRUE(WaitFor([&] { return FLost > 0; }, 15000));
    EXPECT_EQ(FClient->Status(), stLostConnection);
    EXPECT_EQ(FLostSender, FClient.get());
    EXPECT_FALSE(FClient->KeepAliveActive());
}

// The silent abort of a heartbeat that finds the board gone stays in the
// timer's tick: the link reports the lost connection instead.
TEST_F(Stk500v2PeerTest, BoardGoneDuringHeartbeatReportsTheLostConnection)
{
    ASSERT_TRUE(FClient->Connect());
    FRig->Inject(TSimFault::Silence());
    EXPECT_TRUE(WaitFor([&] { return FLost > 0; }, 15000));
    // One loss gives one report: the keep-alive has stopped and must not report again.
    EXPECT_EQ(FLost, 1);
    EXPECT_EQ(FClient->Status(), stLostConnection);
    EXPECT_FALSE(FClient->PortOpened());
    // The error text tells this case from the one above, where an answer did come but had the
    // wrong status.
    EXPECT_EQ(FClient->LastError(), QStringLiteral("Timeout (no answer)"));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(Stk500v2PeerTest, EveryOpenStartsAtSequenceZeroAndAWrongOneAborts)
{
    ASSERT_TRUE(FClient->Connect());
    FClient->Disconnect();
    // Taken after the disconnect, so the next seven bytes are the start of the second session.
    // They must equal the first sign-on, whatever number the first session had reached.
    const qsizetype mark = Sent().size();
    ASSERT_TRUE(FClient->Connect());
    EXPECT_EQ(Sent().mid(mark, 7), Bytes({0x1B, 0x00, 0x00, 0x01, 0x0E, 0x01, 0x15}));

    // Set after connecting, or the sign-on itself would already fail.
    FPeer->SeqSkew = 1;
    QByteArray data;
    EXPECT_THROW(FClient->ReadFlash(data, 0, 16), EAbort);
    EXPECT_EQ(FClient->LastError(), QStringLiteral("Wrong SEQENCE_NUMBER"));
    EXPECT_FALSE(FClient->PortOpened());
    // An abort in a call made by the user ends as disconnected, not as the lost connection that a
    // failed heartbeat reports.
    EXPECT_EQ(FClient->Status(), stDisconnected);
    EXPECT_FALSE(FClient->KeepAliveActive());
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(Stk500v2PeerTest, WriteOffTheBlockStartSendsNothing)
{
    ASSERT_TRUE(FClient->Connect());
    const qsizetype mark = Sent().size();
    // 0x0080 is 128, half a block. The refusal comes before the address load, so the count of sent
    // bytes stays the same.
    EXPECT_FALSE(FClient->WriteFlash(QByteArray(256, 'a'), 0x0080, true));
    EXPECT_EQ(FClient->LastError(), QStringLiteral("flash must start at block: 0 or X * 256"));
    EXPECT_EQ(Sent().size(), mark);
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList{QStringLiteral("Failed to write Flash!\n(\"flash must start at block: 0 or X * 256\" error)")});
}

TEST_F(Stk500v2PeerTest, DataFlowMarksEachRequestAsReadOrWrite)
{
    ASSERT_TRUE(FClient->Connect());
    QStringList flow;
    // The second argument is true when a request begins and false when it ends, so each request
    // leaves a pair.
    FClient->SetOnDeviceDataFlow([&](bool write, bool on) {
        flow << QString::fromLatin1(write ? "write" : "read") + QString::fromLatin1(on ? "+" : "-");
    });
    ASSERT_TRUE(FClient->WriteFlash(QByteArray(256, 'z'), 0, false));
    // Load address (a reading request), then one program request.
    EXPECT_EQ(flow, (QStringList{"read+", "read-", "write+", "write-"}));
}

// The erase is checked on a test pattern in the middle of the application
// area; where it stayed, the repair overwrites the area with 0xFF by hand.
TEST_F(Stk500v2PeerTest, ChipEraseChecksItsPatternAndRepairsWhenAsked)
{
    ASSERT_TRUE(FClient->Connect());
    EXPECT_TRUE(FClient->ChipErase(true, false));
    // True means that the pattern was gone after the erase, so there was nothing to repair.
    EXPECT_TRUE(FClient->IsFixedSKBootErase());
    EXPECT_EQ(FClient->ReadWaitTimeout(), 2000);

    FPeer->EraseWorks = false;
    // Without the repair the call still returns true; the failed erase shows only in
    // IsFixedSKBootErase.
    EXPECT_TRUE(FClient->ChipErase(false, false));
    EXPECT_FALSE(FClient->IsFixedSKBootErase());

    const qsizetype mark = Sent().size();
    EXPECT_TRUE(FClient->ChipErase(true, false));
    // Stays false after the repair too: it tells how the erase went, not whether the flash is
    // clean now.
    EXPECT_FALSE(FClient->IsFixedSKBootErase());
    // The repair: from the page after the pattern up to the last 1024 bytes, then the pattern's page.
    QList<QByteArray> loads;
    for (const QByteArray& body : Bodies(Sent().mid(mark)))
        if (uint8_t(body[0]) == Stk500v2::CMD_LOAD_ADDRESS)
            loads << body;
    // The pattern's address in bytes: 261120 / 2 = 130560, or 0x1FE00, which is the start of a
    // 256-byte page.
    const uint32_t t = (262144 - 1024) / 2;
    // Builds the address load the client should send. For t the word address is 0xFF00, so the
    // body is 06 00 00 FF 00.
    auto load = [](uint32_t byteAddress) {
        const uint32_t w = byteAddress / 2;
        return Bytes({0x06, uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
    };
    EXPECT_TRUE(loads.contains(load(t + 256)));
    EXPECT_EQ(loads.count(load(t)), 4); // pattern, probe, the page of 0xFF, its verify
    QByteArray probe;
    // The repair must have replaced the pattern itself. This read loads t once more, but the loads
    // were collected before it and the count of 4 is not affected.
    ASSERT_TRUE(FClient->ReadFlash(probe, int(t), 4));
    EXPECT_EQ(probe, QByteArray(4, char(0xFF)));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

// A board running a sketch that prints forever must not hold the program;
// the bad answer ends the run with the silent abort like any other.
TEST_F(Stk500v2PeerTest, EndlessGarbageEndsSilently)
{
    // Set before connecting, so the very first answer, the one to the sign-on, is the flood.
    FPeer->Flood = true;
    const qint64 t0 = MsSinceStart();
    EXPECT_THROW(FClient->Connect(), EAbort);
    // The time limit is the point of the test: reading until the board falls quiet could go on
    // without end.
    EXPECT_LT(MsSinceStart() - t0, 5000);
    EXPECT_FALSE(FClient->PortOpened());
    EXPECT_TRUE(FClient->LastError().startsWith(
        QStringLiteral("CMD_SIGN_ON: Wrong MESSAGE_START; the board keeps sending")))
        << FClient->LastError().toStdString();
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << TestUi().MessageTexts().join(QLatin1Char('|')).toStdString();
}

} // namespace
