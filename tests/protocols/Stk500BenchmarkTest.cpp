// Benchmark of the STK500 clients on simulated Arduino boards (not a timed
// test; it is disabled by default). Run it with
//   ./build/tests/tests_protocols --gtest_also_run_disabled_tests --gtest_filter='Stk500Benchmark.*'
// Each case writes and verifies a 16 KiB image on a board running its real
// bootloader in simavr and prints the time, the process's CPU time, the
// exchanges, the bytes on the wire and the port's presence checks. Beside it,
// measured in the same run, two references replay the same exchanges (same
// request and answer sizes) to a peer that answers at once: through a
// TSerialPort (the link alone, without the board) and on the bare pty (no
// transport of ours at all).

#include "ScriptedUi.h"
#include "SerialPort.h"
#include "SimRig.h"
#include "sim/avr/AvrSimBoard.h"
#include "stk500v1.h"
#include "stk500v1cmd.h"
#include "stk500v2.h"
#include "stk500v2cmd.h"

#include <QElapsedTimer>
#include <cstdio>
#include <ctime>
#include <gtest/gtest.h>

namespace {

struct TExchange {
    int Request = 0; // bytes to the device
    int Answer = 0;  // bytes back
};

struct TFigures {
    qint64 Ms = 0;
    double CpuMs = 0;
    int Exchanges = 0;
    qint64 ToDevice = 0;
    qint64 FromDevice = 0;
    qint64 PresenceChecks = -1; // -1: no port of ours
};

double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Times a piece of work: wall clock and the CPU time of this process.
class TMeter {
public:
    TMeter() : FCpu0(ProcessCpuMs()) { FClock.start(); }
    void Stop(TFigures& f) const
    {
        f.Ms = FClock.elapsed();
        f.CpuMs = ProcessCpuMs() - FCpu0;
    }

private:
    QElapsedTimer FClock;
    double FCpu0;
};

void Count(TFigures& f, const QList<TExchange>& shape)
{
    f.Exchanges = int(shape.size());
    for (const TExchange& e : shape) {
        f.ToDevice += e.Request;
        f.FromDevice += e.Answer;
    }
}

// The exchanges of a version 1 session from what the host sent; the answer
// sizes follow from the commands. Empty on a command this does not know.
QList<TExchange> ShapeV1(const QByteArray& sent)
{
    using namespace Stk500v1;
    QList<TExchange> shape;
    qsizetype at = 0;
    while (at < sent.size()) {
        const uint8_t cmd = uint8_t(sent[at]);
        TExchange e;
        switch (cmd) {
        case Cmnd_STK_ENTER_PROGMODE:
        case Cmnd_STK_LEAVE_PROGMODE:
            e = {2, 2};
            break;
        case Cmnd_STK_LOAD_ADDRESS:
            e = {4, 2};
            break;
        case Cmnd_STK_PROG_PAGE:
        case Cmnd_STK_READ_PAGE: {
            if (at + 3 > sent.size())
                return {};
            const int n = (uint8_t(sent[at + 1]) << 8) | uint8_t(sent[at + 2]);
            e = cmd == Cmnd_STK_PROG_PAGE ? TExchange{5 + n, 2} : TExchange{5, n + 2};
            break;
        }
        default:
            return {};
        }
        shape << e;
        at += e.Request;
    }
    return shape;
}

// Version 2 frames say their own length, in both directions.
QList<int> FrameLengths(const QByteArray& stream)
{
    QList<int> lengths;
    qsizetype at = 0;
    while (stream.size() - at >= Stk500v2HeaderLength) {
        const int n = Stk500v2FrameLength(stream.mid(at, Stk500v2HeaderLength));
        if (n <= 0)
            return {};
        lengths << n;
        at += n;
    }
    return lengths;
}

QList<TExchange> ShapeV2(const QByteArray& sent, const QByteArray& received)
{
    const QList<int> requests = FrameLengths(sent);
    const QList<int> answers = FrameLengths(received);
    if (requests.size() != answers.size())
        return {};
    QList<TExchange> shape;
    for (qsizetype i = 0; i < requests.size(); ++i)
        shape << TExchange{requests[i], answers[i]};
    return shape;
}

// Answers request i, once all its bytes are in, with as many bytes as the
// board's answer i had: the exchanges without the board behind them.
class TReplayPeer : public TSimFrontEnd {
public:
    explicit TReplayPeer(QList<TExchange> shape) : FShape(std::move(shape)) {}
    QString Name() const override { return QStringLiteral("replay"); }
    void Receive(TSimRig& rig, const QByteArray& bytes) override
    {
        FPending += bytes.size();
        while (FNext < FShape.size() && FPending >= FShape[FNext].Request) {
            FPending -= FShape[FNext].Request;
            rig.Send(QByteArray(FShape[FNext].Answer, char(0x10)));
            ++FNext;
        }
    }

private:
    QList<TExchange> FShape;
    qsizetype FNext = 0;
    qint64 FPending = 0;
};

// The exchanges through a TSerialPort of their own.
TFigures ReplayOnPort(const QList<TExchange>& shape, int baud)
{
    TFigures f;
    TSimRig rig(std::make_unique<TReplayPeer>(shape));
    EXPECT_TRUE(rig.Start());
    TSerialPort port;
    EXPECT_TRUE(SelectSimPort(port, rig.PortPath()));
    port.SetBaudrate(baud);
    EXPECT_TRUE(port.Open(false));
    const qint64 checks0 = port.PresenceChecks();
    TMeter meter;
    for (const TExchange& e : shape) {
        QByteArray answer;
        if (!port.WriteBytes(QByteArray(e.Request, 'x')) || !port.ReadBytes(answer, e.Answer)) {
            ADD_FAILURE() << "replay on the port broke off";
            break;
        }
    }
    meter.Stop(f);
    f.PresenceChecks = port.PresenceChecks() - checks0;
    Count(f, shape);
    return f;
}

// The same on the bare tty: write, then poll and read until the answer is in.
TFigures ReplayOnPty(const QList<TExchange>& shape)
{
    TFigures f;
    TSimRig rig(std::make_unique<TReplayPeer>(shape));
    EXPECT_TRUE(rig.Start());
    const int fd = ::open(QFile::encodeName(rig.PortPath()).constData(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd, 0);
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    char buf[1024];
    TMeter meter;
    for (const TExchange& e : shape) {
        const QByteArray request(e.Request, 'x');
        bool ok = ::write(fd, request.constData(), size_t(request.size())) == request.size();
        int got = 0;
        while (ok && got < e.Answer) {
            pollfd p{fd, POLLIN, 0};
            const ssize_t n = ::poll(&p, 1, 1000) > 0 ? ::read(fd, buf, sizeof buf) : -1;
            ok = n > 0;
            got += int(qMax<ssize_t>(0, n));
        }
        if (!ok) {
            ADD_FAILURE() << "replay on the pty broke off";
            break;
        }
    }
    meter.Stop(f);
    ::close(fd);
    Count(f, shape);
    return f;
}

void Print(const char* what, const TFigures& f)
{
    std::printf("%-34s %6lld ms  cpu %7.1f ms  exchanges %4d  wire %6lld (to device %6lld, from device %6lld)  "
                "presence checks %s\n",
                what, (long long)f.Ms, f.CpuMs, f.Exchanges, (long long)(f.ToDevice + f.FromDevice),
                (long long)f.ToDevice, (long long)f.FromDevice,
                f.PresenceChecks < 0 ? "-" : QByteArray::number(f.PresenceChecks).constData());
}

void PrintAll(const TFigures& board, const QList<TExchange>& shape, int baud)
{
    Print("board: 16 KiB write+verify", board);
    Print("reference: same exchanges, port", ReplayOnPort(shape, baud));
    Print("reference: same exchanges, pty", ReplayOnPty(shape));
    std::fflush(stdout);
}

constexpr int ImageSize = 16384;

TEST(Stk500Benchmark, DISABLED_Version1OnUnoWithOptiboot)
{
    TAvrSimBoard board;
    QString error;
    ASSERT_TRUE(board.Start(AvrBoardUno, &error)) << error.toStdString();
    TSerialPort port;
    ASSERT_TRUE(SelectSimPort(port, board.PortPath()));
    port.SetBaudrate(115200);
    TStk500v1 client(nullptr, &port);
    ASSERT_TRUE(board.Connect(client)) << client.LastError().toStdString();

    const QByteArray image = RandomImage(ImageSize, 16);
    const qsizetype sentMark = board.Sent().size();
    const qint64 checks0 = port.PresenceChecks();
    TFigures f;
    TMeter meter;
    ASSERT_TRUE(client.WriteFlash(image, 0, true)) << client.LastError().toStdString();
    meter.Stop(f);
    f.PresenceChecks = port.PresenceChecks() - checks0;
    const QList<TExchange> shape = ShapeV1(board.Sent().mid(sentMark));
    ASSERT_FALSE(shape.isEmpty());
    Count(f, shape);
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
    client.Disconnect();
    std::printf("STK500 version 1, ATmega328P with optiboot, 115200 baud\n");
    PrintAll(f, shape, 115200);
}

TEST(Stk500Benchmark, DISABLED_Version2OnMega2560)
{
    TAvrSimBoard board;
    QString error;
    ASSERT_TRUE(board.Start(AvrBoardMega2560, &error)) << error.toStdString();
    TSerialPort port;
    ASSERT_TRUE(SelectSimPort(port, board.PortPath()));
    port.SetBaudrate(115200);
    TStk500v2 client(nullptr, &port);
    client.SetArduinoBLMode(true);
    ASSERT_TRUE(board.Connect(client)) << client.LastError().toStdString();

    const QByteArray image = RandomImage(ImageSize, 16);
    const qsizetype sentMark = board.Sent().size();
    const qsizetype receivedMark = board.Rig().Journal().SentBytes().size();
    const qint64 checks0 = port.PresenceChecks();
    TFigures f;
    TMeter meter;
    ASSERT_TRUE(client.WriteFlash(image, 0, true)) << client.LastError().toStdString();
    meter.Stop(f);
    f.PresenceChecks = port.PresenceChecks() - checks0;
    const QList<TExchange> shape =
        ShapeV2(board.Sent().mid(sentMark), board.Rig().Journal().SentBytes().mid(receivedMark));
    ASSERT_FALSE(shape.isEmpty());
    Count(f, shape);
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
    client.Disconnect();
    std::printf("STK500 version 2, ATmega2560 with its stk500v2 bootloader, 115200 baud\n");
    PrintAll(f, shape, 115200);
}

} // namespace
