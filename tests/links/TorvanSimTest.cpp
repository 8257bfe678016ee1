// The torvan-sim executable: help text, and a started simulator whose link
// TSerialPort opens like any other port.

#include "ScriptedUi.h"
#include "SerialPort.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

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

TEST(TorvanSim, BadArgumentsFailWithAMessage)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("never-made"));
    const QStringList cases[] = {
        {"--escs", "9", link},
        {"--mcu", "ATmega328P", link},
        {"--firmware", "32", link},
        {"--frontend", "nonesuch", link},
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
    ASSERT_TRUE(sim.waitForReadyRead(5000));
    const QString line = QString::fromLocal8Bit(sim.readLine()).trimmed();
    EXPECT_TRUE(line.startsWith(link + QStringLiteral(" -> /dev/pts/"))) << line.toStdString();
    ASSERT_TRUE(QFileInfo(link).isSymLink());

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

    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFileInfo(link).isSymLink()); // cleaned up on stop
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

} // namespace
