// STK500 version 1 client against real Arduino bootloaders running in simavr
// (optiboot on an ATmega328P, ATmegaBOOT on an ATmega1280), and against
// scripted peers for the answers a real board does not give.

#include "Abort.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SerialPort.h"
#include "SimRig.h"
#include "StopWatch.h"
#include "sim/avr/AvrSimBoard.h"
#include "stk500v1.h"
#include "stk500v1cmd.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

class Stk500v1BoardTest : public ::testing::Test {
protected:
    void Open(const TAvrBoard& board, int baud)
    {
        QString error;
        ASSERT_TRUE(FBoard.Start(board, &error)) << error.toStdString();
        ASSERT_TRUE(SelectSimPort(FPort, FBoard.PortPath()));
        FPort.SetBaudrate(baud);
        FClient = std::make_unique<TStk500v1>(nullptr, &FPort);
    }
    // Leaving programming mode starts the application (optiboot does so 16 ms
    // later): as with a real board, a new session needs a new connect.
    void Reconnect()
    {
        FClient->Disconnect();
        ASSERT_TRUE(ConnectBoard()) << FClient->LastError().toStdString();
    }
    bool ConnectBoard() { return FBoard.Connect(*FClient); }
    QByteArray Sent() { return FBoard.Sent(); }

    TAvrSimBoard FBoard;
    TSerialPort FPort;
    std::unique_ptr<TStk500v1> FClient;
};

TEST_F(Stk500v1BoardTest, ConnectSyncsAndReadsTheUnoSignature)
{
    Open(AvrBoardUno, 115200);
    ASSERT_TRUE(ConnectBoard()) << FClient->LastError().toStdString();
    EXPECT_TRUE(FClient->PortOpened());
    EXPECT_EQ(FClient->AVRSignatureConnected(), 0x1E950F);
    EXPECT_EQ(FClient->AVRDeviceName(), QStringLiteral("ATmega328P"));
    EXPECT_EQ(FClient->FlashSize(), 32768);
    EXPECT_EQ(Sent(), Bytes({0x30, 0x20, 0x41, 0x81, 0x20, 0x41, 0x82, 0x20, 0x75, 0x20}));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
    FClient->Disconnect();
    EXPECT_FALSE(FClient->PortOpened());
}

TEST_F(Stk500v1BoardTest, WritesAndVerifiesAnImageAndReadsItBack)
{
    Open(AvrBoardUno, 115200);
    ASSERT_TRUE(ConnectBoard());
    const QByteArray image = RandomImage(4500, 1); // 35 blocks and a short one
    ASSERT_TRUE(FClient->WriteFlash(image, 0, true)) << FClient->LastError().toStdString();
    // One panel counts writing and verifying to the end.
    const QList<TUiCall> calls = TestUi().Calls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].kind, TUiCall::InfoOpen);
    EXPECT_EQ(calls[0].Info.MaxValue, 9000);
    EXPECT_EQ(calls[1].kind, TUiCall::InfoClose);
    EXPECT_EQ(calls[1].Progress, 9000);
    Reconnect();
    QByteArray readBack;
    ASSERT_TRUE(FClient->ReadFlash(readBack, 0, int(image.size()))) << FClient->LastError().toStdString();
    EXPECT_EQ(readBack, image);
    // Only what was written changed: the next page is still erased.
    ASSERT_TRUE(FClient->ReadFlash(readBack, 4608, 128));
    EXPECT_EQ(readBack, QByteArray(128, char(0xFF)));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(Stk500v1BoardTest, ReadFlashLoadsAWordAddressPerBlock)
{
    Open(AvrBoardUno, 115200);
    ASSERT_TRUE(ConnectBoard());
    const QByteArray image = RandomImage(1024, 2);
    ASSERT_TRUE(FClient->WriteFlash(image, 0, false));
    Reconnect();
    const qsizetype mark = Sent().size();
    QByteArray data;
    ASSERT_TRUE(FClient->ReadFlash(data, 0x0100, 300));
    EXPECT_EQ(data, image.mid(0x100, 300));
    const QByteArray expected = Bytes({0x55, 0x80, 0x00, 0x20, 0x74, 0x00, 0x80, 0x46, 0x20,  // 0x0100
                                       0x55, 0xC0, 0x00, 0x20, 0x74, 0x00, 0x80, 0x46, 0x20,  // 0x0180
                                       0x55, 0x00, 0x01, 0x20, 0x74, 0x00, 0x2C, 0x46, 0x20}); // 0x0200, 44
    EXPECT_EQ(Sent().mid(mark).toHex(' '), expected.toHex(' '));
}

TEST_F(Stk500v1BoardTest, ReadBackThatDiffersFailsTheVerify)
{
    Open(AvrBoardUno, 115200);
    ASSERT_TRUE(ConnectBoard());
    const QByteArray image = RandomImage(512, 3);
    // The third data byte of the first page read back arrives changed.
    FBoard.Bridge().SpoilAnswer(Bytes({0x74, 0x00, 0x80, 0x46, 0x20}), 3, 0x01);
    EXPECT_FALSE(FClient->WriteFlash(image, 0, true));
    EXPECT_EQ(FClient->LastError(), QStringLiteral("Verify failed at $0002"));
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList{QStringLiteral("Failed to write Flash!\n(\"Verify failed at $0002\" error)")});
    // Programming mode was left all the same.
    EXPECT_TRUE(Sent().endsWith(Bytes({0x51, 0x20})));
}

TEST_F(Stk500v1BoardTest, EmptyImageEntersAndLeavesProgrammingMode)
{
    Open(AvrBoardUno, 115200);
    ASSERT_TRUE(ConnectBoard());
    const qsizetype mark = Sent().size();
    EXPECT_TRUE(FClient->WriteFlash(QByteArray(), 0, true));
    EXPECT_EQ(Sent().mid(mark), Bytes({0x50, 0x20, 0x51, 0x20}));
}

// The Mega 1280's 128 KiB: a write above 64 KiB lands there, not on the
// start of flash, because the address goes out as a word address.
TEST_F(Stk500v1BoardTest, WritesAbove64KiBWhereTheImageSays)
{
    Open(AvrBoardMega1280, 57600);
    ASSERT_TRUE(ConnectBoard()) << FClient->LastError().toStdString();
    EXPECT_EQ(FClient->AVRSignatureConnected(), 0x1E9703);
    EXPECT_EQ(FClient->FlashSize(), 131072);
    const QByteArray block = RandomImage(128, 4);
    const qsizetype mark = Sent().size();
    ASSERT_TRUE(FClient->WriteFlash(block, 0x10000, true)) << FClient->LastError().toStdString();
    EXPECT_TRUE(Sent().mid(mark).contains(Bytes({0x55, 0x00, 0x80, 0x20})));
    Reconnect();
    QByteArray low;
    ASSERT_TRUE(FClient->ReadFlash(low, 0, 128));
    EXPECT_EQ(low, QByteArray(128, char(0xFF)));

    // Past what a word address reaches nothing is sent.
    const qsizetype before = Sent().size();
    EXPECT_FALSE(FClient->WriteFlash(block, 0x20000, false));
    EXPECT_EQ(Sent().mid(before), Bytes({0x50, 0x20, 0x51, 0x20}));
    EXPECT_EQ(FClient->LastError(), QStringLiteral("Address $20000 out of reach"));
}

// ATmegaBOOT erases a whole 256-byte page on each page write: the Mega is
// written a page per request, or every second half-page would be lost.
TEST_F(Stk500v1BoardTest, MegaIsWrittenInWholePagesAlsoAcross64KiB)
{
    Open(AvrBoardMega1280, 57600);
    ASSERT_TRUE(ConnectBoard()) << FClient->LastError().toStdString();
    EXPECT_EQ(FClient->FlashPageSize(), 256);
    const QByteArray low = RandomImage(4500, 5); // 17 pages and a short one, padded
    const QByteArray high = RandomImage(3072, 6);
    const int highStart = 0x10000 - 1536;
    qsizetype mark = Sent().size();
    ASSERT_TRUE(FClient->WriteFlash(low, 0, true)) << FClient->LastError().toStdString();
    QByteArray sent = Sent().mid(mark);
    const QByteArray pageRequest = Bytes({0x20, 0x64, 0x01, 0x00, 0x46});
    EXPECT_EQ(sent.count(pageRequest), 18);
    EXPECT_TRUE(sent.contains(Bytes({0x55, 0x80, 0x00, 0x20, 0x64, 0x01, 0x00, 0x46}))); // $0100, a page
    EXPECT_TRUE(sent.contains(Bytes({0x55, 0x80, 0x08, 0x20, 0x64, 0x01, 0x00, 0x46}))); // $1100, 148 bytes and pad
    Reconnect();
    mark = Sent().size();
    ASSERT_TRUE(FClient->WriteFlash(high, highStart, true)) << FClient->LastError().toStdString();
    sent = Sent().mid(mark);
    EXPECT_EQ(sent.count(pageRequest), 12);
    EXPECT_TRUE(sent.contains(Bytes({0x55, 0x00, 0x80, 0x20, 0x64, 0x01, 0x00, 0x46}))); // $10000
    Reconnect();
    QByteArray readBack;
    ASSERT_TRUE(FClient->ReadFlash(readBack, 0, int(low.size())));
    EXPECT_EQ(readBack, low);
    ASSERT_TRUE(FClient->ReadFlash(readBack, highStart, int(high.size())));
    EXPECT_EQ(readBack, high);
    // The pages between the two images are still erased.
    ASSERT_TRUE(FClient->ReadFlash(readBack, 0x1200, 256));
    EXPECT_EQ(readBack, QByteArray(256, char(0xFF)));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

// A page is programmed whole. optiboot fills the rest of a short block's page
// from what its buffer still holds, and ATmegaBOOT on the Mega 1280 wraps a
// start inside a page into page 0, the reset vector. So the last block is
// padded with 0xFF to its page, and a start inside a page is refused before
// anything is sent.
struct TPageCase {
    const char* Name;
    TAvrBoard Board;
    int Baud;
    int Page;
};
void PrintTo(const TPageCase& c, std::ostream* os)
{
    *os << c.Name;
}

class Stk500v1PageTest : public Stk500v1BoardTest, public ::testing::WithParamInterface<TPageCase> {};

TEST_P(Stk500v1PageTest, LastPageIsPaddedWithFFAndAStartInsideAPageIsRefused)
{
    const TPageCase& c = GetParam();
    Open(c.Board, c.Baud);
    ASSERT_TRUE(ConnectBoard()) << FClient->LastError().toStdString();
    ASSERT_EQ(FClient->FlashPageSize(), c.Page);
    const int tail = 44;
    const QByteArray image = RandomImage(2 * c.Page + tail, 8);
    qsizetype mark = Sent().size();
    ASSERT_TRUE(FClient->WriteFlash(image, 0, true)) << FClient->LastError().toStdString();
    const QByteArray lastPage = Bytes({0x64, uint8_t(c.Page >> 8), uint8_t(c.Page), 0x46}) + image.mid(2 * c.Page) +
                                QByteArray(c.Page - tail, char(0xFF)) + Bytes({0x20});
    EXPECT_TRUE(Sent().mid(mark).contains(lastPage));
    QByteArray flash = FBoard.Flash();
    ASSERT_FALSE(flash.isEmpty());
    EXPECT_EQ(HexOf(flash.left(image.size())), HexOf(image));
    EXPECT_EQ(HexOf(flash.mid(image.size(), 4 * c.Page - image.size())),
              HexOf(QByteArray(4 * c.Page - image.size(), char(0xFF))));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());

    Reconnect();
    mark = Sent().size();
    EXPECT_FALSE(FClient->WriteFlash(RandomImage(c.Page, 9), c.Page / 2, true));
    EXPECT_EQ(Sent().size(), mark);
    const QString text = QStringLiteral("flash must start at page: 0 or X * %1").arg(c.Page);
    EXPECT_EQ(FClient->LastError().toStdString(), text.toStdString());
    EXPECT_EQ(TestUi().MessageTexts().join(QLatin1Char('|')).toStdString(),
              QStringLiteral("Failed to write Flash!\n(\"%1\" error)").arg(text).toStdString());
    // Page 0 still holds the image.
    flash = FBoard.Flash();
    EXPECT_EQ(HexOf(flash.left(image.size())), HexOf(image));
}

INSTANTIATE_TEST_SUITE_P(Boards, Stk500v1PageTest,
                         ::testing::Values(TPageCase{"Uno", AvrBoardUno, 115200, 128},
                                           TPageCase{"Mega1280", AvrBoardMega1280, 57600, 256}),
                         [](const ::testing::TestParamInfo<TPageCase>& info) { return info.param.Name; });

// ---- scripted peers

// Answers each request (a command up to its end mark) with what the test says.
class TScriptedV1 : public TSimFrontEnd {
public:
    using TAnswer = std::function<QByteArray(const QByteArray& request)>;
    explicit TScriptedV1(TAnswer answer) : FAnswer(std::move(answer)) {}
    QString Name() const override { return QStringLiteral("stk500v1-script"); }
    void Receive(TSimRig& rig, const QByteArray& bytes) override
    {
        FPending += bytes;
        qsizetype end;
        while ((end = FPending.indexOf(char(Stk500v1::Sync_CRC_EOP))) >= 0) {
            const QByteArray request = FPending.left(end + 1);
            FPending.remove(0, end + 1);
            const QByteArray answer = FAnswer(request);
            if (!answer.isEmpty())
                rig.Send(answer);
        }
    }

private:
    TAnswer FAnswer;
    QByteArray FPending;
};

class Stk500v1PeerTest : public ::testing::Test {
protected:
    void Open(TScriptedV1::TAnswer answer)
    {
        FRig = std::make_unique<TSimRig>(std::make_unique<TScriptedV1>(std::move(answer)));
        ASSERT_TRUE(FRig->Start());
        ASSERT_TRUE(SelectSimPort(FPort, FRig->PortPath()));
        FClient = std::make_unique<TStk500v1>(nullptr, &FPort);
    }
    std::unique_ptr<TSimRig> FRig;
    TSerialPort FPort;
    std::unique_ptr<TStk500v1> FClient;
};

struct TSyncCase {
    const char* Name;
    QByteArray Answer;
    bool Synced;
};

TEST_F(Stk500v1PeerTest, SyncNeedsInSyncThenOk)
{
    const TSyncCase cases[] = {
        {"in sync, ok", Bytes({0x14, 0x10}), true},
        {"lone ok", Bytes({0x10}), false},
        {"in sync, failed", Bytes({0x14, 0x11}), false},
        {"other byte first", Bytes({0x15, 0x10}), false},
        {"silence", QByteArray(), false},
    };
    for (const TSyncCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TestUi().Clear();
        Open([&](const QByteArray&) { return c.Answer; });
        ASSERT_TRUE(FClient->OpenPort(true));
        EXPECT_EQ(FClient->SendCmnd_STK_GET_SYNC(), c.Synced);
        EXPECT_EQ(TestUi().MessageTexts(), c.Synced ? QStringList() : QStringList{QStringLiteral("Cmnd_STK_GET_SYNC")});
        FClient.reset();
        FRig.reset();
    }
}

TEST_F(Stk500v1PeerTest, ConnectThatCannotSyncClosesThePort)
{
    Open([](const QByteArray&) { return Bytes({0x10}); });
    EXPECT_FALSE(FClient->Connect());
    EXPECT_FALSE(FClient->PortOpened());
    EXPECT_EQ(FClient->AVRSignatureConnected(), 0);
    EXPECT_EQ(TestUi().MessageTexts(), QStringList{QStringLiteral("Cmnd_STK_GET_SYNC")});
}

TEST_F(Stk500v1PeerTest, SignOnReadsTheTextOfUnknownLength)
{
    Open([](const QByteArray&) { return Bytes({0x14}) + QByteArray("AVR STK") + Bytes({0x10}); });
    ASSERT_TRUE(FClient->OpenPort(true));
    EXPECT_TRUE(FClient->SendCmnd_STK_GET_SIGN_ON());
    EXPECT_EQ(FClient->SignOnMsg(), QByteArray("AVR STK"));
}

// A board running a sketch that prints forever must not hold the program.
TEST_F(Stk500v1PeerTest, EndlessAnswerEndsWithAnError)
{
    Open([](const QByteArray&) { return Bytes({0x14}) + QByteArray(200000, 'x'); });
    ASSERT_TRUE(FClient->OpenPort(true));
    const qint64 t0 = MsSinceStart();
    EXPECT_FALSE(FClient->SendCmnd_STK_GET_SIGN_ON());
    EXPECT_LT(MsSinceStart() - t0, 3000);
    EXPECT_TRUE(FClient->LastError().startsWith(QStringLiteral("Cmnd_STK_GET_SIGN_ON: the board keeps sending")))
        << FClient->LastError().toStdString();
}

// Each request is a heading row with its result, the bytes as children.
TEST_F(Stk500v1PeerTest, LogShowsRequestAndAnswerUnderTheCommand)
{
    Open([](const QByteArray& request) {
        return request.startsWith(char(0x75)) ? Bytes({0x14, 0x1E, 0x95, 0x0F, 0x10}) : Bytes({0x14, 0x10});
    });
    ASSERT_TRUE(FClient->OpenPort(true));
    LogClear();
    EnableLog();
    const bool synced = FClient->SendCmnd_STK_GET_SYNC();
    const bool signature = FClient->SendCmnd_STK_READ_SIGN();
    DisableLog();
    EXPECT_TRUE(synced && signature);
    QStringList rows;
    for (const auto& e : LogTopEntries()) {
        rows << e->Text();
        for (int i = 0; i < e->Count(); ++i)
            rows << QStringLiteral("  ") + e->Items(i)->Text();
    }
    const QStringList expected{
        QStringLiteral("stk500: Cmnd_STK_GET_SYNC OK"),
        QStringLiteral("  >: $[ 30 20 ]"),
        QStringLiteral("  <: $[ 14 10 ]"),
        QStringLiteral("stk500: Cmnd_STK_READ_SIGN OK ATmega328P"),
        QStringLiteral("  >: $[ 75 20 ]"),
    };
    EXPECT_EQ(rows.mid(0, 5).join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    EXPECT_TRUE(rows.value(5).endsWith(QStringLiteral("$[ 14 1E 95 0F 10 ]"))) << rows.value(5).toStdString();
    LogClear();
}

TEST(Stk500v1Names, CommandAndParameterNames)
{
    EXPECT_EQ(Stk500v1CmdName(0x30), QStringLiteral("Cmnd_STK_GET_SYNC"));
    EXPECT_EQ(Stk500v1CmdName(0x64), QStringLiteral("Cmnd_STK_PROG_PAGE"));
    EXPECT_EQ(Stk500v1CmdName(0x78), QStringLiteral("Cmnd_STK_READ_OSCCAL_EXT"));
    EXPECT_EQ(Stk500v1CmdName(0x35), QStringLiteral("Unknown"));
    EXPECT_EQ(Stk500v1ParamName(0x81), QStringLiteral("Parm_STK_SW_MAJOR"));
    EXPECT_EQ(Stk500v1ParamName(0x96), QStringLiteral("Parm_STK_SELFTIMED"));
    EXPECT_EQ(Stk500v1ParamName(0x8A), QStringLiteral("Unknown"));
}

TEST(Stk500v1Create, WithoutPortAbortsAfterItsMessage)
{
    EXPECT_THROW(TStk500v1(nullptr, nullptr), EAbort);
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList{QStringLiteral("Comport not assigned\n\nOperation aborted")});
}

} // namespace
