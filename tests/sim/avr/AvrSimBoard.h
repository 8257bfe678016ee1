#pragma once
// A simulated Arduino board for the STK500 client tests: torvan-avrsim runs
// the real bootloader of arduino-core-avr in simavr, and an emulator-rig line
// sits in front of it, so that the rig's journal records every byte and a
// test can spoil a chosen byte of the board's answers.
//
//   TAvrSimBoard board;
//   ASSERT_TRUE(board.Start(AvrBoardUno, &error));
//   port.SetPort(board.PortPath());        // after SelectPort below
//   board.Connect(client);                 // reset button + Connect: the DTR pulse
//   board.Bridge().SpoilAnswer(readPageRequest, 3, 0xFF);
//   board.Sent();                          // what the host sent, from the journal
//   board.Flash();                         // the board's whole flash, as programmed

#include "SerialPort.h"
#include "SimRig.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

inline QByteArray Bytes(std::initializer_list<uint8_t> bytes)
{
    QByteArray out;
    for (uint8_t b : bytes)
        out.append(char(b));
    return out;
}

// Bytes as hex text, for readable test failures.
inline std::string HexOf(const QByteArray& bytes)
{
    return bytes.toHex(' ').toStdString();
}

// A flash image of random bytes, the same for the same seed.
inline QByteArray RandomImage(int size, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray image(size, '\0');
    for (char& c : image)
        c = char(gen.bounded(256));
    return image;
}

struct TAvrBoard {
    const char* Mcu;   // simavr core
    const char* Hex;   // under the bootloaders folder of arduino-core-avr
};
// Uno: optiboot, STK500 version 1 at 115200.
inline constexpr TAvrBoard AvrBoardUno{"atmega328p", "optiboot/optiboot_atmega328.hex"};
// Mega 2560: the stk500v2 bootloader, STK500 version 2 at 115200.
inline constexpr TAvrBoard AvrBoardMega2560{"atmega2560", "stk500v2/stk500boot_v2_mega2560.hex"};
// Mega (ATmega1280): ATmegaBOOT, STK500 version 1 at 57600, 128 KiB of flash.
inline constexpr TAvrBoard AvrBoardMega1280{"atmega1280", "atmega/ATmegaBOOT_168_atmega1280.hex"};

// Forwards the host's bytes to the board and the board's bytes back.
class TAvrBridge : public TSimFrontEnd {
public:
    explicit TAvrBridge(int boardFd) : FBoard(boardFd) {}
    ~TAvrBridge() override { Stop(); }

    QString Name() const override { return QStringLiteral("avr-bridge"); }

    void Started(TSimRig& rig) override
    {
        FReader = std::thread([this, &rig] { Pump(rig); });
    }

    void Receive(TSimRig&, const QByteArray& bytes) override
    {
        {
            std::lock_guard lock(FMutex);
            FHost += bytes;
            if (FSpoilArmed && FSpoilAt < 0) {
                const qsizetype at = FHost.indexOf(FSpoilAfter, FSpoilFrom);
                if (at >= 0)
                    FSpoilAt = FBoardCount + FSpoilOffset;
            }
        }
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(FBoard, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                return; // the board is gone: the host hears nothing
            done += n;
        }
    }

    // Once the host has sent `request`, byte `offset` of what the board
    // sends from then on goes out XOR `mask`.
    void SpoilAnswer(const QByteArray& request, int offset, uint8_t mask)
    {
        std::lock_guard lock(FMutex);
        FSpoilAfter = request;
        FSpoilFrom = FHost.size();
        FSpoilOffset = offset;
        FSpoilMask = mask;
        FSpoilAt = -1;
        FSpoilArmed = true;
    }

    void Stop()
    {
        FStop = true;
        if (FReader.joinable())
            FReader.join();
    }

private:
    void Pump(TSimRig& rig)
    {
        char buf[512];
        while (!FStop) {
            pollfd p{FBoard, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            if (!(p.revents & POLLIN)) {
                ::usleep(20000); // hung up: the board is off
                continue;
            }
            const ssize_t n = ::read(FBoard, buf, sizeof buf);
            if (n <= 0)
                continue;
            QByteArray bytes(buf, int(n));
            {
                std::lock_guard lock(FMutex);
                if (FSpoilArmed && FSpoilAt >= FBoardCount && FSpoilAt < FBoardCount + n) {
                    bytes[int(FSpoilAt - FBoardCount)] = char(uint8_t(bytes[int(FSpoilAt - FBoardCount)]) ^ FSpoilMask);
                    FSpoilArmed = false;
                }
                FBoardCount += n;
            }
            rig.Send(bytes);
        }
    }

    int FBoard;
    std::thread FReader;
    std::atomic<bool> FStop{false};
    std::mutex FMutex;
    QByteArray FHost;
    qint64 FBoardCount = 0;
    bool FSpoilArmed = false;
    QByteArray FSpoilAfter;
    qsizetype FSpoilFrom = 0;
    int FSpoilOffset = 0;
    uint8_t FSpoilMask = 0;
    qint64 FSpoilAt = -1;
};

// A simulated board keeps about half a core busy to hold real time, and
// the bootloaders' time-outs need real time. Tests run in parallel, so the
// boards of all test processes on the machine share a few slots (a quarter
// of the cores, at least one): a board waits for a free slot.
class TAvrSimSlot {
public:
    ~TAvrSimSlot() { Release(); }
    bool Acquire(int timeoutMs)
    {
        const int slotCount = qMax(1, QThread::idealThreadCount() / 4);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            for (int i = 0; i < slotCount; ++i) {
                const QByteArray path =
                    QFile::encodeName(QDir::temp().filePath(QStringLiteral("torvan-avrsim-slot-%1.lock").arg(i)));
                const int fd = ::open(path.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
                if (fd < 0)
                    continue;
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                    FFd = fd;
                    return true;
                }
                ::close(fd);
            }
            QThread::msleep(50);
        }
        return false;
    }
    void Release()
    {
        if (FFd >= 0)
            ::close(FFd); // releases the lock
        FFd = -1;
    }

private:
    int FFd = -1;
};

class TAvrSimBoard {
public:
    ~TAvrSimBoard() { Stop(); }

    bool Start(const TAvrBoard& board, QString* error = nullptr)
    {
        auto fail = [&](const QString& why) {
            if (error)
                *error = why;
            Stop();
            return false;
        };
        if (!FSlot.Acquire(240000))
            return fail(QStringLiteral("no free slot for a simulated board"));
        const QString hex = QStringLiteral(TORVAN_ARDUINO_BOOTLOADERS "/") + QLatin1String(board.Hex);
        FProcess.setProgram(QStringLiteral(TORVAN_AVRSIM));
        static std::atomic<int> boards{0};
        FDumpPath = QDir::temp().filePath(
            QStringLiteral("torvan-avrsim-%1-%2.flash").arg(QCoreApplication::applicationPid()).arg(++boards));
        QFile::remove(FDumpPath);
        QStringList args{QStringLiteral("--mcu"), QLatin1String(board.Mcu), QStringLiteral("--hex"), hex,
                         QStringLiteral("--dump"), FDumpPath};
        // TORVAN_AVRSIM_VERBOSE=1 shows every restart of the board on stderr.
        if (qEnvironmentVariableIntValue("TORVAN_AVRSIM_VERBOSE"))
            args << QStringLiteral("--verbose");
        FProcess.setArguments(args);
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start();
        if (!FProcess.waitForStarted(5000))
            return fail(QStringLiteral("torvan-avrsim did not start: ") + FProcess.errorString());
        QString pty;
        while (pty.isEmpty()) {
            if (!FProcess.canReadLine() && !FProcess.waitForReadyRead(5000))
                return fail(QStringLiteral("torvan-avrsim gave no pty: ") +
                            QString::fromLocal8Bit(FProcess.readAllStandardError()));
            while (FProcess.canReadLine()) {
                const QString line = QString::fromLocal8Bit(FProcess.readLine()).trimmed();
                if (line.startsWith(QLatin1String("PTY ")))
                    pty = line.mid(4);
            }
        }
        FBoardFd = ::open(QFile::encodeName(pty).constData(), O_RDWR | O_NOCTTY);
        if (FBoardFd < 0)
            return fail(QStringLiteral("cannot open ") + pty);
        termios tio{};
        ::tcgetattr(FBoardFd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(FBoardFd, TCSANOW, &tio);
        auto bridge = std::make_unique<TAvrBridge>(FBoardFd);
        FBridge = bridge.get();
        FRig = std::make_unique<TSimRig>(std::move(bridge));
        QString why;
        if (!FRig->Start(&why))
            return fail(why);
        return true;
    }

    // The reset button (a pty has no DTR line to do it): the bootloader starts
    // afresh, as when a client pulses DTR. Press it right before a connect.
    void PressReset()
    {
        if (FProcess.state() == QProcess::Running)
            ::kill(pid_t(FProcess.processId()), SIGUSR1);
    }

    // A client's connect, with the reset its DTR pulse would give.
    template <class TClient>
    bool Connect(TClient& client)
    {
        PressReset();
        return client.Connect();
    }
    // The board's whole flash as it is now (empty when the board gives none
    // within the time): what the bootloader programmed, read beside it.
    QByteArray Flash(int timeoutMs = 5000)
    {
        if (FProcess.state() != QProcess::Running)
            return {};
        QFile::remove(FDumpPath);
        ::kill(pid_t(FProcess.processId()), SIGUSR2);
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(FDumpPath)) {
            if (clock.elapsed() > timeoutMs)
                return {};
            QThread::msleep(5);
        }
        QFile file(FDumpPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Everything the host sent the board so far.
    QByteArray Sent() const { return FRig->Journal().ReceivedBytes(); }

    // The board loses power: the simulator ends, the line stays.
    void PowerOff()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(3000))
                FProcess.kill();
        }
    }

    void Stop()
    {
        if (FRig)
            FRig->Stop();
        if (FBridge)
            FBridge->Stop();
        FRig.reset();
        FBridge = nullptr;
        PowerOff();
        FProcess.waitForFinished(3000);
        if (FBoardFd >= 0)
            ::close(FBoardFd);
        FBoardFd = -1;
        FSlot.Release();
        if (!FDumpPath.isEmpty())
            QFile::remove(FDumpPath);
    }

    QString PortPath() const { return FRig ? FRig->PortPath() : QString(); }
    TSimRig& Rig() { return *FRig; }
    TAvrBridge& Bridge() { return *FBridge; }

private:
    TAvrSimSlot FSlot;
    QProcess FProcess;
    int FBoardFd = -1;
    QString FDumpPath;
    TAvrBridge* FBridge = nullptr; // owned by the rig
    std::unique_ptr<TSimRig> FRig;
};

// Makes a pty selectable on the port like a real device and selects it.
inline bool SelectSimPort(TSerialPort& port, const QString& path)
{
    QStringList extra = qEnvironmentVariable(ExtraPortsEnvVar).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (!extra.contains(path))
        extra << path;
    qputenv(ExtraPortsEnvVar, QFile::encodeName(extra.join(QLatin1Char(':'))));
    port.EnumComPorts(false);
    port.SetPort(path);
    return port.Port() == (path.startsWith(SerialDevicePrefix) ? path.mid(SerialDevicePrefix.size()) : path);
}
