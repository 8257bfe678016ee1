// The torvan-sim executable: help text, and a started simulator whose link
// TSerialPort opens like any other port.

#include "ScriptedUi.h"
#include "SerialPort.h"
#include "SimEsc.h"
#include "TorvanSConst.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The build directory is a string macro joined to the literal at compile time, so the test runs
// the simulator of its own build tree, whatever PATH holds.
QString SimPath()
{
    return QStringLiteral(TORVAN_BINARY_DIR "/tests/sim/torvan-sim");
}

TEST(TorvanSim, HelpWorks)
{
    ASSERT_TRUE(QFileInfo::exists(SimPath())) << "build the torvan-sim target first";
    QProcess sim;
    sim.start(SimPath(), {QStringLiteral("--help")});
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(sim.readAllStandardOutput());
    for (const char* word : {"LINK", "--escs", "--mcu", "--frontend", "echo"})
        EXPECT_TRUE(out.contains(QLatin1String(word))) << word;
}

// The first five cases pair one bad option with a usable link path, and the last gives two link
// paths. An exit within 5 s with a non-zero code shows that the simulator refused instead of
// starting to serve.
TEST(TorvanSim, BadArgumentsFailWithAMessage)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("never-made"));
    const QStringList cases[] = {
        {"--escs", "9", link},
        {"--mcu", "ATmega328P", link},
        {"--firmware", "32", link},
        {"--frontend", "nonesuch", link},
        {"--answer-delay", "-1", link},
        {link, dir.filePath(QStringLiteral("second"))},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        QProcess sim;
        sim.start(SimPath(), args);
        ASSERT_TRUE(sim.waitForFinished(5000));
        EXPECT_NE(sim.exitCode(), 0);
        EXPECT_TRUE(sim.readAllStandardError().startsWith("torvan-sim: "));
        EXPECT_FALSE(QFileInfo(link).isSymLink());
    }
}

TEST(TorvanSim, StartedSimulatorLeavesALinkThatTheSerialPortOpens)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyACM-sim0"));
    QProcess sim;
    sim.start(SimPath(), {QStringLiteral("--escs"), QStringLiteral("2"), QStringLiteral("--mcu"),
                          QStringLiteral("STM32G071x6"), link});
    ASSERT_TRUE(sim.waitForStarted(5000));
    // The first line of output is the ready signal. The link is checked right after it with no
    // further wait, so the simulator has to make the link before it prints.
    ASSERT_TRUE(sim.waitForReadyRead(5000));
    const QString line = QString::fromLocal8Bit(sim.readLine()).trimmed();
    EXPECT_TRUE(line.startsWith(link + QStringLiteral(" -> /dev/pts/"))) << line.toStdString();
    ASSERT_TRUE(QFileInfo(link).isSymLink());

    // The variable must be set before EnumComPorts, which is how the port object learns of a link
    // in a temporary directory. The old value is put back once the port is closed.
    const QByteArray oldEnv = qgetenv(ExtraPortsEnvVar);
    qputenv(ExtraPortsEnvVar, QFile::encodeName(link));
    {
        TSerialPort port;
        port.EnumComPorts(false);
        port.SetPort(link);
        ASSERT_EQ(port.Port(), link);
        port.SetBaudrate(115200);
        ASSERT_TRUE(port.Open(false)) << port.LastErrorMsg().toStdString();
        ASSERT_TRUE(port.WriteBytes("ping"));
        QByteArray answer;
        EXPECT_TRUE(port.ReadBytes(answer, 4));
        EXPECT_EQ(answer, "ping");
        port.Close();
    }
    qputenv(ExtraPortsEnvVar, oldEnv);

    // On Unix this sends SIGTERM. A process that simply died of the signal would be reported as
    // CrashExit, so NormalExit below means that the simulator handled it and shut down in order.
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFileInfo(link).isSymLink()); // cleaned up on stop
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

// The flash file outlives the emulator, also when it is killed: it holds
// every ESC's flash, one after another, from the start.
TEST(TorvanSim, FlashFileHoldsTheEscsFlashAndOutlivesAKill)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyACM-sim0"));
    const QString flashFile = dir.filePath(QStringLiteral("flash.bin"));
    QProcess sim;
    sim.start(SimPath(), {QStringLiteral("--escs"), QStringLiteral("2"), QStringLiteral("--plain"),
                          QStringLiteral("--flash-file"), flashFile, link});
    ASSERT_TRUE(sim.waitForStarted(5000));
    ASSERT_TRUE(sim.waitForReadyRead(5000));
    // On Unix this is SIGKILL, which leaves no chance to flush or tidy up. Whatever the file holds
    // afterwards was written while the simulator ran.
    sim.kill();
    ASSERT_TRUE(sim.waitForFinished(5000));
    QFile f(flashFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray flash = f.readAll();
    // The false matches --plain on the command line: both sides use settings that are not
    // enciphered, so the bytes can be compared directly.
    const TSimEscConfig esc = SimEscConfig({}, false);
    ASSERT_EQ(flash.size(), 2 * esc.FlashSize);
    // ESC i's flash begins at i * FlashSize, so the section of ESC 1 lies one whole flash size
    // behind that of ESC 0.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(flash.mid(i * esc.FlashSize + SetupSectionStart(false), esc.SetupSection.size()), esc.SetupSection) << i;
    // Killed, it leaves its link behind, to a pseudo-terminal that is gone
    // (whose number another one may take at once).
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

} // namespace
