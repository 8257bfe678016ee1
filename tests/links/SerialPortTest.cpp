// TSerialPort against a real tty: the host side of an emulator's
// pseudo-terminal pair.

#include "LogText.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SerialBaudrates.h"
#include "SerialPort.h"
#include "SimRig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <ctime>
#include <gtest/gtest.h>
#include <set>
#include <thread>

namespace {

// Sets TORVAN_EXTRA_PORTS for one test and restores it afterwards.
class TExtraPorts {
public:
    explicit TExtraPorts(const QStringList& paths) : FOld(qgetenv(ExtraPortsEnvVar)) { Set(paths); }
    ~TExtraPorts() { qputenv(ExtraPortsEnvVar, FOld); }
    void Set(const QStringList& paths) { qputenv(ExtraPortsEnvVar, QFile::encodeName(paths.join(QLatin1Char(':')))); }

private:
    QByteArray FOld;
};

double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(FRig.Start(&error)) << error.toStdString();
        // A link of our own names the device: a vanished device's name is
        // never taken over by another test's pseudo-terminal.
        FLink = FDir.filePath(QStringLiteral("ttyACM-test"));
        ASSERT_TRUE(FRig.LinkAt(FLink, &error)) << error.toStdString();
        FEnv = std::make_unique<TExtraPorts>(QStringList{FLink});
        FPort.SetParentInterfaceName(QStringLiteral("Test"));
        FPort.EnumComPorts(false);
        FPort.SetPort(FLink);
        ASSERT_EQ(FPort.Port(), FLink);
    }

    QTemporaryDir FDir;
    QString FLink;
    TSimRig FRig{std::make_unique<TEchoFrontEnd>()};
    std::unique_ptr<TExtraPorts> FEnv;
    TSerialPort FPort;
};

TEST_F(SerialPortTest, OpenWriteReadPurgeClose)
{
    ASSERT_TRUE(FPort.Open(false)) << FPort.LastErrorMsg().toStdString();
    EXPECT_TRUE(FPort.Connected());
    EXPECT_EQ(FPort.Baudrate(), 19200);

    ASSERT_TRUE(FPort.WriteBytes(QByteArrayLiteral("\x2F\x00\x41hello")));
    QByteArray echo;
    ASSERT_TRUE(FPort.ReadBytes(echo, 8));
    EXPECT_EQ(echo, QByteArrayLiteral("\x2F\x00\x41hello"));
    EXPECT_EQ(FRig.Journal().ReceivedBytes(), QByteArrayLiteral("\x2F\x00\x41hello"));

    // Bytes that wait in the input buffer are gone after a purge: an echo
    // (which the write itself may already have taken in), then bytes that
    // are on the line by the time of the purge.
    ASSERT_TRUE(FPort.WriteByte(0x55));
    ASSERT_TRUE(FRig.Journal().WaitFor([&] { return FRig.Journal().SentBytes().endsWith("U"); }, 5000));
    FRig.Send(QByteArrayLiteral("stale"));
    ASSERT_TRUE(FRig.WaitUntilHostCanRead(5));
    FPort.SetReadTotalTimeoutConstant(50);
    FPort.Clear();
    char c = 0;
    EXPECT_FALSE(FPort.Read(&c, 1));

    EXPECT_TRUE(FPort.Close());
    EXPECT_FALSE(FPort.Connected());
    EXPECT_FALSE(FPort.Close()); // already closed
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

TEST_F(SerialPortTest, ReadThatGetsNothingSleepsForTheTimeOut)
{
    ASSERT_TRUE(FPort.Open(false));
    FPort.SetReadTotalTimeoutConstant(400);
    char buf[4];
    QElapsedTimer wall;
    const double cpu0 = ProcessCpuMs();
    wall.start();
    EXPECT_FALSE(FPort.Read(buf, 4));
    const qint64 elapsed = wall.elapsed();
    const double cpu = ProcessCpuMs() - cpu0;
    EXPECT_GE(elapsed, 390);
    EXPECT_LT(elapsed, 2000) << "not one time-out but several";
    // The whole process (the rig's thread included) stays well under 10 % of a core.
    EXPECT_LT(cpu, 0.10 * double(elapsed)) << cpu << " ms of CPU in " << elapsed << " ms";
}

TEST_F(SerialPortTest, ReadBytesKeepsWhatArrivedBeforeTheTimeOut)
{
    ASSERT_TRUE(FPort.Open(false));
    FPort.SetReadTotalTimeoutConstant(150);
    FRig.Send(QByteArrayLiteral("abc"));
    // Three bytes on the line before the read; the other two never come.
    ASSERT_TRUE(FRig.WaitUntilHostCanRead(3));
    QByteArray got;
    EXPECT_FALSE(FPort.ReadBytes(got, 5));
    EXPECT_EQ(got, QByteArrayLiteral("abc"));
    // A time-out is no vanished device.
    EXPECT_TRUE(FPort.Connected());
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

TEST_F(SerialPortTest, ReadBytesTimesEachByteNotTheWhole)
{
    ASSERT_TRUE(FPort.Open(false));
    FPort.SetReadTotalTimeoutConstant(1000);
    // Eight bytes 200 ms apart: longer than the time-out in all, well
    // within it from byte to byte.
    std::thread trickle([&] {
        for (char c : QByteArrayLiteral("trickled")) {
            QThread::msleep(200);
            FRig.Send(QByteArray(1, c));
        }
    });
    QByteArray got;
    EXPECT_TRUE(FPort.ReadBytes(got, 8));
    trickle.join();
    EXPECT_EQ(got, QByteArrayLiteral("trickled"));
}

// What has arrived is taken at once: the device's presence is looked up
// when a read comes up empty, not for every byte.
TEST_F(SerialPortTest, LargeReadLooksForTheDeviceOnlyAFewTimes)
{
    ASSERT_TRUE(FPort.Open(false));
    QByteArray data(16384, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 256);
    FRig.Send(data);
    const qint64 checks0 = FPort.PresenceChecks();
    QByteArray got;
    ASSERT_TRUE(FPort.ReadBytes(got, 12288));
    // The rest byte by byte, as the STK500 clients read.
    for (int i = 12288; i < data.size(); ++i) {
        char c = 0;
        ASSERT_TRUE(FPort.Read(&c, 1)) << i;
        got.append(c);
    }
    EXPECT_EQ(got, data);
    EXPECT_LE(FPort.PresenceChecks() - checks0, 4);
}

TEST_F(SerialPortTest, VanishedDeviceIsReportedOnceAndThePortCloses)
{
    ASSERT_TRUE(FPort.Open(false));
    FRig.CloseLine();
    ASSERT_TRUE(FRig.Journal().WaitFor([&] { return !FRig.LineOpen(); }, 5000));
    char c = 0;
    EXPECT_FALSE(FPort.Read(&c, 1));
    EXPECT_FALSE(FPort.Connected());
    // Later calls fail quietly.
    EXPECT_FALSE(FPort.WriteByte(0));
    // The box waits until the caller is back in the event loop.
    EXPECT_TRUE(TestUi().Calls().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList{QStringLiteral("USB/Com port \"%1\" removed from System!").arg(FLink)});
}

TEST_F(SerialPortTest, ADeviceThatVanishesDuringAReadEndsItAtOnce)
{
    ASSERT_TRUE(FPort.Open(false));
    FPort.SetReadTotalTimeoutConstant(20000);
    std::thread unplug([&] {
        QThread::msleep(200);
        FRig.CloseLine();
    });
    QElapsedTimer wall;
    const double cpu0 = ProcessCpuMs();
    wall.start();
    char c = 0;
    EXPECT_FALSE(FPort.Read(&c, 1));
    const qint64 elapsed = wall.elapsed();
    const double cpu = ProcessCpuMs() - cpu0;
    unplug.join();
    EXPECT_LT(elapsed, 10000) << "the read waited for its time-out";
    EXPECT_LT(cpu, 0.25 * double(elapsed)) << cpu << " ms of CPU in " << elapsed << " ms"; // no spinning on the hang-up
    EXPECT_FALSE(FPort.Connected());
    QCoreApplication::processEvents();
    EXPECT_EQ(TestUi().Calls().size(), 1);
}

// An adapter whose Arduino is given 2 s to leave its bootloader after the
// open, unplugged in that wait: the open fails at once and tells once.
TEST_F(SerialPortTest, AnAdapterPulledWhileItsArduinoStartsEndsTheOpenAtOnce)
{
    FPort.SetWaitforArduinoBootloader(true);
    std::thread unplug([&] {
        QThread::msleep(300);
        FRig.CloseLine();
    });
    QElapsedTimer wall;
    wall.start();
    EXPECT_FALSE(FPort.Open(false));
    const qint64 elapsed = wall.elapsed();
    unplug.join();
    // Pulled 300 ms into the open: the whole wait would end 2 s after the open.
    EXPECT_LT(elapsed, 1900) << "the 2 s wait ran on after the pull";
    EXPECT_FALSE(FPort.Connected());
    QCoreApplication::processEvents();
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList{QStringLiteral("USB/Com port \"%1\" removed from System!").arg(FLink)});
}

// Unplugged while nothing is read: the hung-up line wakes the event loop, and
// the first wake-up closes the port instead of every turn of the loop.
TEST_F(SerialPortTest, AHangUpWhileIdleClosesThePortAtOnceAndTellsOnce)
{
    ASSERT_TRUE(FPort.Open(false));
    int vanished = 0;
    QObject::connect(&FPort, &TSerialPort::DeviceVanished, [&] { ++vanished; });
    FRig.CloseLine();
    QElapsedTimer wall;
    const double cpu0 = ProcessCpuMs();
    wall.start();
    QTest::qWait(300);
    const double cpu = ProcessCpuMs() - cpu0;
    EXPECT_LT(cpu, 0.25 * double(wall.elapsed())) << cpu << " ms of CPU in " << wall.elapsed() << " ms";
    EXPECT_FALSE(FPort.Connected());
    EXPECT_EQ(vanished, 1);
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList{QStringLiteral("USB/Com port \"%1\" removed from System!").arg(FLink)});
}

// Another device may take the name of the one that went (a pseudo-terminal
// number, a /dev/ttyACM0) before the program looks: the open line still hung up.
TEST_F(SerialPortTest, ADeviceWhoseNameWasTakenOverIsStillGone)
{
    ASSERT_TRUE(FPort.Open(false));
    TSimRig other{std::make_unique<TEchoFrontEnd>()};
    ASSERT_TRUE(other.Start());
    FRig.CloseLine();
    ASSERT_TRUE(FRig.Journal().WaitFor([&] { return !FRig.LineOpen(); }, 5000));
    ASSERT_TRUE(other.LinkAt(FLink));
    EXPECT_FALSE(FPort.IsPortAvailable());
    EXPECT_FALSE(FPort.WriteBytes("x"));
    EXPECT_FALSE(FPort.Connected());
    QCoreApplication::processEvents();
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList{QStringLiteral("USB/Com port \"%1\" removed from System!").arg(FLink)});
    EXPECT_TRUE(other.Journal().ReceivedBytes().isEmpty());
}

// A restart inside a wider window (a reboot during a replug the user was
// asked for), whose device goes and does not come back: the inner window
// says so, the outer one alone decides whether that is told, once.
TEST_F(SerialPortTest, ARestartWindowInsideAnotherLeavesTheTellingToTheOuterOne)
{
    for (const bool outerCameBack : {true, false}) {
        SCOPED_TRACE(outerCameBack ? "outer window ends as back" : "outer window ends as not back");
        TestUi().Clear();
        ASSERT_TRUE(FRig.Start());
        ASSERT_TRUE(FRig.LinkAt(FLink));
        ASSERT_TRUE(FPort.Open(false));
        int vanished = 0;
        const QMetaObject::Connection counter =
            QObject::connect(&FPort, &TSerialPort::DeviceVanished, [&] { ++vanished; });
        {
            TRestartWindow outer(&FPort);
            outer.CameBack = outerCameBack;
            {
                TRestartWindow inner(&FPort);
                FRig.CloseLine();
                ASSERT_TRUE(FRig.Journal().WaitFor([&] { return !FRig.LineOpen(); }, 2000));
                EXPECT_FALSE(FPort.WriteByte(0));
                EXPECT_FALSE(FPort.Connected());
                EXPECT_EQ(inner.End(), TSerialPort::TRestartEnd::Gone);
            }
            EXPECT_TRUE(FPort.RestartExpected());
            QCoreApplication::processEvents();
            EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << TestUi().MessageTexts().join("|").toStdString();
        }
        EXPECT_FALSE(FPort.RestartExpected());
        QCoreApplication::processEvents();
        EXPECT_EQ(vanished, outerCameBack ? 0 : 1);
        EXPECT_EQ(TestUi().RemovedNotices(), outerCameBack ? 0 : 1) << TestUi().MessageTexts().join("|").toStdString();
        QObject::disconnect(counter);
        FRig.Stop();
    }
}

TEST_F(SerialPortTest, BytesWrittenRightBeforeACloseReachTheDevice)
{
    // A write waits until its bytes are sent; the purge on closing drops
    // only what was never sent.
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        FRig.Journal().Clear();
        ASSERT_TRUE(FPort.Open(false));
        ASSERT_TRUE(FPort.WriteBytes(QByteArrayLiteral("reset!")));
        ASSERT_TRUE(FPort.Close());
        ASSERT_TRUE(FRig.Journal().WaitForReceived(6, 5000));
    }
}

TEST_F(SerialPortTest, VanishedDeviceIsFoundBeforeAWrite)
{
    ASSERT_TRUE(FPort.Open(false));
    FRig.CloseLine();
    ASSERT_TRUE(FRig.Journal().WaitFor([&] { return !FRig.LineOpen(); }, 5000));
    EXPECT_FALSE(FPort.IsConnectedAndPortAvailable());
    EXPECT_FALSE(FPort.WriteBytes("x"));
    EXPECT_FALSE(FPort.Connected());
    QCoreApplication::processEvents();
    EXPECT_EQ(TestUi().Calls().size(), 1);
}

TEST_F(SerialPortTest, OpenFailureKeepsTheSpecificText)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyUSB-gone"));
    ASSERT_TRUE(QFile::link(FRig.PortPath(), link));
    TExtraPorts env({link});
    TSerialPort port;
    port.EnumComPorts(false);
    port.SetPort(link);
    ASSERT_EQ(port.Port(), link);
    // The device goes away while it is still selected.
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nothing")), link));
    EXPECT_FALSE(port.Open(true));
    EXPECT_FALSE(port.Connected());
    const QString msg = port.LastErrorMsg();
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Unable to open port \"%1\"").arg(link))) << msg.toStdString();
    EXPECT_TRUE(msg.contains(QStringLiteral("System Error. Code "))) << msg.toStdString();
    // Open never shows a box; the caller decides.
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

TEST_F(SerialPortTest, RefusedRateFailsOpenAndLeavesThePortClosed)
{
    FPort.SetBaudrate(0);
    EXPECT_FALSE(FPort.Open(false));
    EXPECT_FALSE(FPort.Connected());
    EXPECT_TRUE(FPort.LastErrorMsg().endsWith(QStringLiteral("Unable to set baud rate 0")))
        << FPort.LastErrorMsg().toStdString();
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

TEST_F(SerialPortTest, ModemLinesAPtyRefusesAreLoggedNotFatal)
{
    LogClear();
    EnableLog();
    FPort.SetAutoSetDTR_RTS(true);
    EXPECT_TRUE(FPort.Open(false));
    // A refusal is no failure: nothing is left behind as the last error.
    EXPECT_EQ(FPort.LastErrorMsg(), QString());
    EXPECT_EQ(FPort.LastErrorCode(), 0);
    FPort.ClearDTR();
    FPort.ClearRTS();
    EXPECT_TRUE(FPort.Connected());
    EXPECT_TRUE(FPort.WriteByte(1));
    EXPECT_TRUE(TestUi().Calls().isEmpty());
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("DTR refused by"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Test Open "))) << log.toStdString();
    DisableLog();
    LogClear();
}

TEST_F(SerialPortTest, PortIndexIsFixedWhileOpen)
{
    const int index = FPort.PortIndex();
    ASSERT_TRUE(FPort.Open(false));
    FPort.SetPortIndex(-1);
    EXPECT_EQ(FPort.PortIndex(), index);
    FPort.Close();
    FPort.SetPortIndex(-1);
    EXPECT_EQ(FPort.Port(), QStringLiteral("..."));
}

TEST(SerialPortRates, EveryListedRateOpensExactly)
{
    TSimRig rig(std::make_unique<TEchoFrontEnd>());
    ASSERT_TRUE(rig.Start());
    TExtraPorts env({rig.PortPath()});
    TSerialPort port;
    port.EnumComPorts(false);
    port.SetPort(rig.PortPath());
    std::set<int> rates;
    for (const QStringList* list : {&InterfaceBaudrates, &FlightCtrlBaudrates, &ExtendedBaudrates})
        for (const QString& r : *list)
            rates.insert(r.toInt());
    ASSERT_EQ(rates.size(), 16u);
    for (int rate : rates) {
        SCOPED_TRACE(rate);
        port.SetBaudrate(rate);
        ASSERT_TRUE(port.Open(false)) << port.LastErrorMsg().toStdString();
        EXPECT_EQ(rig.LineSpeed(), rate);
        EXPECT_EQ(port.Baudrate(), rate);
        port.Close();
    }
    // Changing the rate of an open port sets it exactly too.
    port.SetBaudrate(9600);
    ASSERT_TRUE(port.Open(false));
    port.SetBaudrate(250000);
    EXPECT_EQ(rig.LineSpeed(), 250000);
    EXPECT_EQ(port.Baudrate(), 250000);
}

TEST(SerialPortRates, ListsHoldTheirRatesInOrder)
{
    EXPECT_EQ(InterfaceBaudrates.join(QLatin1Char(',')), QStringLiteral("9600,14400,19200,38400,57600,115200"));
    EXPECT_EQ(FlightCtrlBaudrates.join(QLatin1Char(',')),
              QStringLiteral("9600,14400,19200,38400,57600,115200,256000,460800"));
    EXPECT_EQ(ExtendedBaudrates.join(QLatin1Char(',')),
              QStringLiteral("9600,14400,19200,28800,38400,56000,57600,115200,128000,230400,250000,256000,"
                             "460800,500000,921600,1000000"));
}

// ---- the port list

class PortListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(FRig.Start());
    }
    // A symbolic link to the emulator's tty under the temporary folder.
    QString Link(const QString& relative)
    {
        const QString path = FDir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(QFile::link(FRig.PortPath(), path));
        return path;
    }
    QStringList List(TSerialPort& port)
    {
        QStringList all, ours;
        port.GetComPortList(all);
        for (const QString& p : all)
            if (p.startsWith(FDir.path()))
                ours << p.mid(FDir.path().size() + 1);
        return ours;
    }

    QTemporaryDir FDir;
    TSimRig FRig{std::make_unique<TEchoFrontEnd>()};
};

TEST_F(PortListTest, ExtraPortsAreFilteredAndSortedByName)
{
    const QStringList paths{Link(QStringLiteral("usbmodem10")),       Link(QStringLiteral("dev/tty.usbserial")),
                            Link(QStringLiteral("usbmodem9")),        Link(QStringLiteral("dev/cu.Bluetooth-Incoming-Port")),
                            FDir.filePath(QStringLiteral("missing"))};
    TExtraPorts env(paths);
    TSerialPort port;
    EXPECT_TRUE(port.EnumComPorts(false));
    EXPECT_EQ(List(port), (QStringList{QStringLiteral("usbmodem9"), QStringLiteral("usbmodem10")}));
    QStringList friendly;
    port.GetComPortFriendlyList(friendly);
    QStringList list;
    port.GetComPortList(list);
    EXPECT_EQ(friendly, list);
}

TEST_F(PortListTest, PortNamesLeaveOutTheDevicePrefix)
{
    // The emulator's tty lives under /dev, as real serial devices do.
    const QString path = FRig.PortPath();
    ASSERT_TRUE(path.startsWith(SerialDevicePrefix));
    const QString name = path.mid(SerialDevicePrefix.size());
    TExtraPorts env({path});
    TSerialPort port;
    port.EnumComPorts(false);
    EXPECT_EQ(port.Port(), QStringLiteral("..."));
    port.SetPort(name.toUpper());
    EXPECT_EQ(port.Port(), name);
    port.SetPortIndex(-1);
    port.SetPort(path);
    EXPECT_EQ(port.Port(), name);
    // No match leaves the selection alone.
    port.SetPort(QStringLiteral("ttyNOWHERE"));
    EXPECT_EQ(port.Port(), name);
    ASSERT_TRUE(port.Open(false));
    EXPECT_EQ(port.DeviceName(), path);
}

TEST_F(PortListTest, EnumerationKeepsTheSelectedDevice)
{
    const QString b = Link(QStringLiteral("usbserial-b"));
    TExtraPorts env({b});
    TSerialPort port;
    port.EnumComPorts(false);
    EXPECT_EQ(port.Port(), QStringLiteral("..."));
    port.SetPort(b.toUpper()); // any letter case
    ASSERT_GE(port.PortIndex(), 0);
    EXPECT_EQ(port.Port(), b);

    // The same ports again: no change, same selection.
    EXPECT_FALSE(port.EnumComPorts(false));
    EXPECT_EQ(port.Port(), b);

    // A port that sorts before the selected one: changed, same device selected.
    const int before = port.PortIndex();
    const QString a = Link(QStringLiteral("usbserial-a"));
    env.Set({a, b});
    EXPECT_TRUE(port.EnumComPorts(false));
    EXPECT_EQ(port.PortIndex(), before + 1);
    EXPECT_EQ(port.Port(), b);

    // The selected port goes away: nothing selected.
    env.Set({a});
    EXPECT_TRUE(port.EnumComPorts(false));
    EXPECT_EQ(port.Port(), QStringLiteral("..."));
}

} // namespace
