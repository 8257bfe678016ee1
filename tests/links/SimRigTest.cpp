// The emulator rig on its own: the ESC flash model, the journal, and each
// fault kind, seen from a plain tty on the host side.

#include "FourWayFrame.h"
#include "FourWayFrontEnd.h"
#include "SimRig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <ctime>
#include <termios.h>
#include <unistd.h>

namespace {

// The host side as a bare file descriptor.
class THost {
public:
    explicit THost(const QString& path)
    {
        FFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (FFd >= 0) {
            termios t{};
            tcgetattr(FFd, &t);
            cfmakeraw(&t);
            tcsetattr(FFd, TCSANOW, &t);
        }
    }
    ~THost()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    bool IsOpen() const { return FFd >= 0; }
    void Write(const QByteArray& b) { ASSERT_EQ(::write(FFd, b.constData(), size_t(b.size())), b.size()); }
    // Reads until n bytes came or timeoutMs passed without a byte.
    QByteArray Read(int n, int timeoutMs = 5000)
    {
        QByteArray got;
        while (got.size() < n) {
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
                break;
            char buf[256];
            const ssize_t r = ::read(FFd, buf, size_t(qMin<qsizetype>(n - got.size(), sizeof buf)));
            if (r <= 0)
                break;
            got.append(buf, int(r));
        }
        return got;
    }

private:
    int FFd = -1;
};

// ---- the ESC flash model

TSimEscConfig Small()
{
    TSimEscConfig c;
    c.FlashSize = 32768;
    c.PageSize = 1024;
    return c;
}

TEST(SimEsc, ErasedFlashReadsFFAndSettingsSitAtTheSectionStart)
{
    TSimJournal journal;
    TSimEscConfig c = Small();
    c.SetupSection = QByteArray(192, char(0x11));
    TSimEsc esc(0, c, &journal);
    EXPECT_EQ(esc.SetupStart(), 0x7C00u);
    EXPECT_EQ(esc.Peek(0x7C00, 192), QByteArray(192, char(0x11)));
    EXPECT_EQ(esc.Peek(0x7C00 + 192, 64), QByteArray(64, char(0xFF)));
    EXPECT_EQ(esc.Peek(0x2000, 16), QByteArray(16, char(0xFF)));

    TSimEscConfig big = Small();
    big.FlashSize = 65536;
    big.PageSize = 2048;
    big.SetupSection = QByteArray(4, char(0x22));
    TSimEsc esc64(1, big, &journal);
    EXPECT_TRUE(esc64.Is64k());
    EXPECT_EQ(esc64.SetupStart(), 0xF800u);
    EXPECT_EQ(esc64.SetupSection().left(4), QByteArray(4, char(0x22)));
    EXPECT_EQ(esc64.BootloaderPages(), 4);
}

TEST(SimEsc, CatalogueSizesAndFixtureSettings)
{
    struct TCase {
        const char* Prefix;
        const char* Enciphered;
        int Flash;
        int Page;
        uint32_t SetupStart;
    };
    const TCase cases[] = {
        {"f051", "f051_enc_a.bin", 32768, 1024, 0x7C00},
        {"g071", "g071_enc_a.bin", 65536, 2048, 0xF800},
        {"mm32", "mm32_enc_b.bin", 32768, 1024, 0x7C00},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Prefix);
        const auto params = SettingsFixtures::FixtureParams(QString::fromLatin1(c.Prefix));
        TSimEsc esc(0, SimEscConfig(params), nullptr);
        EXPECT_EQ(esc.McuId(), params.McuId);
        EXPECT_EQ(esc.FlashSize(), c.Flash);
        EXPECT_EQ(esc.PageSize(), c.Page);
        EXPECT_EQ(esc.SetupStart(), c.SetupStart);
        // The section as the ESC stores it, byte for byte.
        EXPECT_EQ(esc.SetupSection(), SettingsFixtures::LoadFixture(QString::fromLatin1(c.Enciphered)));
        TSimEsc plain(0, SimEscConfig(params, false), nullptr);
        EXPECT_EQ(plain.SetupSection().left(192),
                  SettingsFixtures::LoadFixture(QString::fromLatin1(c.Prefix) + QStringLiteral("_plain.bin")));
        EXPECT_EQ(plain.SetupSection().mid(192), QByteArray(64, char(0xFF)));
    }
    SettingsFixtures::TBlockParams avr;
    avr.McuId = 0x950F; // ATmega328P: no 32-bit ESC
    EXPECT_THROW(SimEscConfig(avr), std::invalid_argument);
}

TEST(SimEsc, WriteOnlyClearsBitsWithoutAnErase)
{
    TSimJournal journal;
    TSimEscConfig c = Small();
    c.ImplicitErase = false;
    TSimEsc esc(0, c, &journal);
    EXPECT_TRUE(esc.Write(0x2000, QByteArray::fromHex("F0F0")));
    EXPECT_TRUE(esc.Write(0x2000, QByteArray::fromHex("0F3C")));
    EXPECT_EQ(esc.Peek(0x2000, 2), QByteArray::fromHex("0030"));
    EXPECT_FALSE(esc.Verify(0x2000, QByteArray::fromHex("0F3C")));
    EXPECT_TRUE(esc.ErasePage(0x2001)); // the page that holds the address
    EXPECT_EQ(esc.Peek(0x2000, 1024), QByteArray(1024, char(0xFF)));
    EXPECT_EQ(journal.DeviceOps(0), (QStringList{"write 0x2000+2", "write 0x2000+2", "verify 0x2000+2 failed",
                                                  "erase 0x2000"}));
}

TEST(SimEsc, ImplicitEraseOnFirstWriteAfterConnectAndWhenABitMustRise)
{
    TSimJournal journal;
    TSimEsc esc(0, Small(), &journal);
    esc.Load(0x2400, QByteArray(8, char(0x00))); // old firmware in the page
    esc.Connect();
    // First write into the page in this connection: erased first.
    EXPECT_TRUE(esc.Write(0x2400, QByteArray::fromHex("A5A5")));
    EXPECT_EQ(esc.Peek(0x2400, 4), QByteArray::fromHex("A5A5FFFF"));
    // Same page, only clearing bits: no erase, the earlier bytes stay.
    EXPECT_TRUE(esc.Write(0x2402, QByteArray::fromHex("1234")));
    EXPECT_EQ(esc.Peek(0x2400, 4), QByteArray::fromHex("A5A51234"));
    // A bit that must go from 0 to 1: the page is erased again.
    EXPECT_TRUE(esc.Write(0x2400, QByteArray::fromHex("FF")));
    EXPECT_TRUE(esc.Verify(0x2400, QByteArray::fromHex("FFFFFFFF")));
    // A page erased on request counts as written: no second erase.
    EXPECT_TRUE(esc.ErasePage(0x2800));
    EXPECT_TRUE(esc.Write(0x2800, QByteArray::fromHex("00")));
    // A write across a page boundary erases both pages when new to them.
    esc.Connect();
    EXPECT_TRUE(esc.Write(0x2BFF, QByteArray::fromHex("0102")));
    EXPECT_EQ(journal.DeviceOps(0),
              (QStringList{"connect", "erase(implicit) 0x2400", "write 0x2400+2", "write 0x2402+2",
                           "erase(implicit) 0x2400", "write 0x2400+1", "verify 0x2400+4 ok", "erase 0x2800",
                           "write 0x2800+1", "connect", "erase(implicit) 0x2800", "erase(implicit) 0x2C00",
                           "write 0x2BFF+2"}));
}

TEST(SimEsc, BootloaderAndOutsideAreRefused)
{
    TSimJournal journal;
    TSimEsc esc(0, Small(), &journal);
    esc.Load(0x1C00, QByteArray(4, char(0x42)));
    EXPECT_FALSE(esc.Write(0x1C00, QByteArray(4, 0)));
    EXPECT_FALSE(esc.ErasePage(0x1C00));
    EXPECT_FALSE(esc.Write(0x7F00, QByteArray(0x200, 0))); // runs past the end
    EXPECT_FALSE(esc.ErasePage(0x8000));
    bool ok = true;
    EXPECT_TRUE(esc.Read(0x7F00, 0x200, &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(esc.Read(0x1C00, 4, &ok), QByteArray(4, char(0x42))); // reading the bootloader is allowed
    EXPECT_TRUE(ok);
    EXPECT_EQ(esc.Peek(0x7F00, 0x100), QByteArray(0x100, char(0xFF)));
    EXPECT_EQ(journal.DeviceOps(0), (QStringList{"refused write 0x1C00+4", "refused erase 0x1C00",
                                                  "refused write 0x7F00+512", "refused erase 0x8000",
                                                  "refused read 0x7F00+512", "read 0x1C00+4"}));
}

TEST(SimEsc, BootInfoCarriesRevisionMcuAndPages)
{
    TSimEscConfig c = Small();
    c.McuId = 0x1234;
    c.BootloaderRev = 0x69;
    c.BootloaderVersion = 5;
    c.BootloaderPages = 4;
    TSimEsc esc(0, c, nullptr);
    EXPECT_EQ(esc.BootInfo(), QByteArray::fromHex("343731691234050430"));
    EXPECT_EQ(esc.BootSignature(), QByteArrayLiteral("Torvan"));
}

// ---- the rig: journal and faults over a real tty

// Answers every piece with "<" + the piece; counts the idle calls that
// came after the n-th piece.
class TProbeFrontEnd : public TSimFrontEnd {
public:
    QString Name() const override { return QStringLiteral("probe"); }
    void Receive(TSimRig& rig, const QByteArray& bytes) override
    {
        ++FPieces;
        rig.Send("<" + bytes);
    }
    int IdleMs() const override { return 50; }
    void Idle(TSimRig&) override
    {
        std::lock_guard lock(FMutex);
        FIdleAfter.push_back(FPieces);
    }
    int IdlesAfterPiece(int n) const
    {
        std::lock_guard lock(FMutex);
        return int(std::count(FIdleAfter.begin(), FIdleAfter.end(), n));
    }

private:
    std::atomic<int> FPieces{0};
    mutable std::mutex FMutex;
    std::vector<int> FIdleAfter;
};

class SimRigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FRig.Start());
        FHost = std::make_unique<THost>(FRig.PortPath());
        ASSERT_TRUE(FHost->IsOpen());
    }
    // One exchange: send, and once the device has taken the question (so
    // that the next one is a piece of its own), wait for the answer.
    QByteArray Ask(const QByteArray& q, int expect, int timeoutMs = 5000)
    {
        const qsizetype sent = FRig.Journal().ReceivedBytes().size() + q.size();
        FHost->Write(q);
        EXPECT_TRUE(FRig.Journal().WaitForReceived(int(sent), 5000));
        return FHost->Read(expect, timeoutMs);
    }

    TSimRig FRig{std::make_unique<TProbeFrontEnd>(), TSimRigOptions().WithEscs(3).WithEscAt(
                                                            1, SimEscConfig(SettingsFixtures::FixtureParams("g071")))};
    std::unique_ptr<THost> FHost;
};

TEST_F(SimRigTest, JournalRecordsBothDirectionsInOrder)
{
    EXPECT_EQ(Ask("ab", 3), "<ab");
    EXPECT_EQ(Ask("c", 2), "<c");
    EXPECT_EQ(FRig.Journal().ReceivedBytes(), "abc");
    EXPECT_EQ(FRig.Journal().SentBytes(), "<ab<c");
    QStringList kinds;
    for (const TSimEvent& e : FRig.Journal().Events())
        if (e.Kind == TSimEvent::Received || e.Kind == TSimEvent::Sent)
            kinds << e.ToString();
    EXPECT_EQ(kinds, (QStringList{"rx 61 62", "tx 3C 61 62", "rx 63", "tx 3C 63"}));
    EXPECT_EQ(FRig.EscCount(), 3);
    EXPECT_FALSE(FRig.Esc(0).Is64k());
    EXPECT_TRUE(FRig.Esc(1).Is64k());
    FRig.Esc(2).ErasePage(0x3000);
    EXPECT_EQ(FRig.Journal().DeviceOps(), QStringList{"esc2 erase 0x3000"});
    // The front end's idle call comes once after the host went quiet, and
    // not again while the line stays quiet. (Whether the line was quiet
    // long enough between the two questions is up to the machine.)
    const auto& probe = static_cast<const TProbeFrontEnd&>(FRig.FrontEnd());
    QElapsedTimer wait;
    wait.start();
    while (probe.IdlesAfterPiece(2) == 0 && wait.elapsed() < 5000)
        QThread::msleep(1);
    EXPECT_EQ(probe.IdlesAfterPiece(2), 1);
    QThread::msleep(4 * probe.IdleMs());
    EXPECT_EQ(probe.IdlesAfterPiece(2), 1);
}

TEST_F(SimRigTest, ByteFaultsOnAnswers)
{
    FRig.Inject(TSimFault::DropByte(2, 1));          // second answer loses its byte 1
    FRig.Inject(TSimFault::CorruptByte(3, 0, 0x01)); // third answer: byte 0 XOR 1
    EXPECT_EQ(Ask("a", 2), "<a");
    EXPECT_EQ(Ask("bc", 2), "<c");
    EXPECT_EQ(Ask("d", 2), "=d");
    EXPECT_EQ(Ask("e", 2), "<e"); // each fault acts once
    EXPECT_EQ(FRig.Journal().Faults(), (QStringList{"drop answer 2 byte 1", "corrupt answer 3 byte 0"}));
}

TEST_F(SimRigTest, ByteFaultsOnWhatTheDeviceReceives)
{
    FRig.Inject(TSimFault::DropReceived(1));
    FRig.Inject(TSimFault::CorruptReceived(3, 0x20));
    EXPECT_EQ(Ask("xyzw", 4), "<xzW");
    // The journal keeps what the host really sent.
    EXPECT_EQ(FRig.Journal().ReceivedBytes(), "xyzw");
}

TEST_F(SimRigTest, DelayedAnswerComesLateAndInOrder)
{
    FRig.Inject(TSimFault::DelayAnswer(1, 300));
    QElapsedTimer t;
    t.start();
    // Each byte is its own piece, so its own answer: the second goes only
    // once the device has taken the first.
    FHost->Write("1");
    ASSERT_TRUE(FRig.Journal().WaitForReceived(1, 5000));
    FHost->Write("2");
    ASSERT_TRUE(FRig.Journal().WaitForReceived(2, 5000));
    EXPECT_EQ(FHost->Read(4, 5000), "<1<2");
    EXPECT_GE(t.elapsed(), 300);
    // On the device's own clock: the first answer left the delay after its
    // question, and the second, not delayed itself, waited behind it.
    QList<TSimEvent> lines;
    for (const TSimEvent& e : FRig.Journal().Events())
        if (e.Kind == TSimEvent::Received || e.Kind == TSimEvent::Sent)
            lines << e;
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].ToString(), "rx 31");
    EXPECT_EQ(lines[1].ToString(), "rx 32");
    EXPECT_EQ(lines[2].ToString(), "tx 3C 31");
    EXPECT_EQ(lines[3].ToString(), "tx 3C 32");
    EXPECT_GE(lines[2].TimeMs - lines[0].TimeMs, 300);
    EXPECT_GE(lines[3].TimeMs, lines[2].TimeMs);
}

TEST_F(SimRigTest, SilenceSwallowsAnswers)
{
    FRig.Inject(TSimFault::Silence(2, 2));
    EXPECT_EQ(Ask("a", 2), "<a");
    EXPECT_EQ(Ask("b", 2, 100), QByteArray());
    EXPECT_EQ(Ask("c", 2, 100), QByteArray());
    EXPECT_EQ(Ask("d", 2), "<d");
    FRig.Inject(TSimFault::Silence()); // from the next answer on, for good
    EXPECT_EQ(Ask("e", 2, 100), QByteArray());
    EXPECT_EQ(Ask("f", 2, 100), QByteArray());
    FRig.ClearFaults();
    EXPECT_EQ(Ask("g", 2), "<g");
    EXPECT_EQ(FRig.Journal().ReceivedBytes(), "abcdefg");
}

TEST_F(SimRigTest, ClosedLineTakesTheDeviceNodeAway)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyUSB-sim"));
    ASSERT_TRUE(FRig.LinkAt(link));
    FRig.Inject(TSimFault::CloseLine(2));
    EXPECT_EQ(Ask("a", 2), "<a");
    FHost->Write("b");
    ASSERT_TRUE(FRig.Journal().WaitFor([&] { return !FRig.LineOpen(); }, 5000));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(FHost->Read(1, 100), QByteArray());
    EXPECT_EQ(FRig.Journal().Faults(), QStringList{"close line at answer 2"});
}

double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

TEST_F(SimRigTest, AnAnswerAfterTheLineClosedIsDroppedWithoutSpinning)
{
    FRig.CloseLine();
    ASSERT_TRUE(FRig.Journal().WaitFor([&] { return !FRig.LineOpen(); }, 5000));
    FRig.Send("late");
    const double cpu0 = ProcessCpuMs();
    QThread::msleep(300);
    const double cpu = ProcessCpuMs() - cpu0;
    EXPECT_LT(cpu, 30.0) << cpu << " ms of CPU in 300 ms";
    EXPECT_FALSE(FRig.Journal().SentBytes().contains("late"));
}

TEST_F(SimRigTest, UnpluggingDoesNotWaitForADelayedAnswer)
{
    FRig.Inject(TSimFault::DelayAnswer(1, 60000));
    FHost->Write("a");
    ASSERT_TRUE(FRig.Journal().WaitForReceived(1, 5000));
    QElapsedTimer t;
    t.start();
    FRig.CloseLine();
    EXPECT_TRUE(FRig.Journal().WaitFor([&] { return !FRig.LineOpen(); }, 10000));
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_TRUE(FRig.Journal().SentBytes().isEmpty());
}

// A 4-way adapter that waits for its ESC's power-up, on a rig whose thread
// is held up after each piece it takes, as on a busy machine: the answer
// still comes when the power-up is over, not never.
class TLateFourWayFrontEnd : public TFourWayFrontEnd {
public:
    using TFourWayFrontEnd::TFourWayFrontEnd;
    void Receive(TSimRig& rig, const QByteArray& bytes) override
    {
        TFourWayFrontEnd::Receive(rig, bytes);
        QThread::msleep(30);
    }
};

TEST(SimRig, AnAnswerThatFallsDueLaterComesThoughTheRigsThreadWasLate)
{
    TFourWayAdapterConfig adapter;
    adapter.Name = "TVBif";
    adapter.PowerUpDelayMs = 300;
    TSimRig rig(std::make_unique<TLateFourWayFrontEnd>(adapter));
    ASSERT_TRUE(rig.Start());
    THost host(rig.PortPath());
    ASSERT_TRUE(host.IsOpen());
    const QByteArray init = BuildFourWayRequest(0x37, 0, QByteArray(1, '\0'));
    host.Write(init);
    QByteArray answer;
    TFourWayParseResult r = ParseFourWayAnswer(answer);
    while (r.Status == TFourWayParseStatus::NeedMore) {
        const QByteArray more = host.Read(1, 5000);
        if (more.isEmpty())
            break;
        answer += more;
        r = ParseFourWayAnswer(answer);
    }
    ASSERT_EQ(r.Status, TFourWayParseStatus::Complete) << answer.toHex(' ').toStdString();
    EXPECT_EQ(r.Frame.Cmd, 0x37);
    EXPECT_EQ(r.Frame.Ack, 0);
    // Not before the power-up was over, on the device's own clock.
    const QList<TSimEvent> events = rig.Journal().Events();
    const auto rx = std::find_if(events.begin(), events.end(), [](const TSimEvent& e) { return e.Kind == TSimEvent::Received; });
    const auto tx = std::find_if(events.begin(), events.end(), [](const TSimEvent& e) { return e.Kind == TSimEvent::Sent; });
    ASSERT_NE(rx, events.end());
    ASSERT_NE(tx, events.end());
    EXPECT_GE(tx->TimeMs - rx->TimeMs, 300);
}

// Serial ports take a lock file named after the tty and drop it only after
// closing the tty. A test process that closed an unplugged line's port may
// still hold that lock when the kernel would hand the tty's number to the
// next line, of any test process: that line's port would then be refused.
// Here a lock held on after the close stands for that process.
TEST(SimRig, TheNextLineDoesNotTakeTheNumberOfOneJustClosed)
{
    QString lockPath;
    QLockFile* heldOn = nullptr;
    QString firstPath;
    {
        TSimRig first(std::make_unique<TEchoFrontEnd>());
        ASSERT_TRUE(first.Start());
        firstPath = first.PortPath();
        QSerialPort port(firstPath);
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        const QString name = QStringLiteral("LCK..") + firstPath.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
        for (const char* dir : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp", "/var/tmp",
                                "/var/lock/lockdev", "/run/lock"})
            if (lockPath.isEmpty() && QFileInfo::exists(QLatin1String(dir) + QLatin1Char('/') + name))
                lockPath = QLatin1String(dir) + QLatin1Char('/') + name;
        if (lockPath.isEmpty())
            GTEST_SKIP() << "the serial port takes no lock file here";
        first.CloseLine();
        ASSERT_TRUE(first.Journal().WaitFor([&] { return !first.LineOpen(); }, 5000));
        port.close();
        heldOn = new QLockFile(lockPath);
        ASSERT_TRUE(heldOn->tryLock());
    }
    TSimRig next(std::make_unique<TEchoFrontEnd>());
    ASSERT_TRUE(next.Start());
    EXPECT_NE(next.PortPath(), firstPath);
    QSerialPort port(next.PortPath());
    EXPECT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    port.close();
    delete heldOn;
}

TEST(SimRig, EchoLineAndSymlink)
{
    QTemporaryDir dir;
    TSimRig rig(std::make_unique<TEchoFrontEnd>(), TSimRigOptions().WithEcho());
    ASSERT_TRUE(rig.Start());
    const QString link = dir.filePath(QStringLiteral("ttyACM-sim0"));
    ASSERT_TRUE(rig.LinkAt(link));
    THost host(link);
    ASSERT_TRUE(host.IsOpen());
    host.Write("hi");
    EXPECT_EQ(host.Read(4), "hihi"); // the line's echo, then the answer
    EXPECT_EQ(rig.Journal().SentBytes(), "hi"); // the journal holds the device's answers only
    // A link never replaces a file of another kind.
    const QString plain = dir.filePath(QStringLiteral("plain"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QString error;
    EXPECT_FALSE(rig.LinkAt(plain, &error));
    EXPECT_FALSE(error.isEmpty());
    rig.Stop();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

} // namespace
