#include "SerialPort.h"

#include "BLEInterface.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StopWatch.h"
#include "StringFormat.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

int BLEScanTime = 2000;
bool BLEScanFirstOnly = false;

#ifdef Q_OS_MACOS
const QString SerialDevicePrefix = QStringLiteral("/dev/cu.");
#else
const QString SerialDevicePrefix = QStringLiteral("/dev/");
#endif

namespace {

constexpr int DefaultBaudrate = 19200;
constexpr int WriteTimeoutMs = 3000;
constexpr int ArduinoBootloaderWaitMs = 2000;
// Turn of a sleep that watches for the device going away.
constexpr int PresenceSliceMs = 50;
// The error code of a rejected parameter, as the rate check reports it.
constexpr int ErrInvalidParameter = 87;

// Error codes of the serial device: time-outs and "no error" end the running
// operation quietly, everything else is a system error.
int ErrorCode(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::TimeoutError:
        return 0;
    default:
        return int(error);
    }
}

} // namespace

TSerialPort::TSerialPort(QObject* AOwner) : QObject(AOwner)
{
    FComPort = new QSerialPort(this);
    connect(FComPort, &QSerialPort::errorOccurred, this, &TSerialPort::OnSerialError, Qt::DirectConnection);
    FComPort->setDataBits(QSerialPort::Data8);
    FComPort->setParity(QSerialPort::NoParity);
    FComPort->setStopBits(QSerialPort::OneStop);
    FComPort->setFlowControl(QSerialPort::NoFlowControl);
    FComPort->setBaudRate(DefaultBaudrate);
}

TSerialPort* TSerialPort::NewCreate(QObject* AOwner, const QString& IntfName)
{
    auto* port = new TSerialPort(AOwner);
    port->FParentInterfaceName = IntfName;
    return port;
}

TSerialPort::~TSerialPort()
{
    // No messages from a port that goes away, nor a report of its device.
    FComPort->disconnect(this);
    FHideErrorsTmp = true;
    Close();
}

// ---- errors

void TSerialPort::OnSerialError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError)
        return;
    // A hung-up line reports a read error for as long as the port stays
    // open, from every turn of the event loop: the first one closes it.
    if (FComPort->isOpen() && (error == QSerialPort::ResourceError || !IsPortAvailable())) {
        VanishedDevice();
        return;
    }
    DoComPortError(ErrorCode(error), FComPort->errorString());
}

void TSerialPort::DoComPortError(int Code, const QString& Msg)
{
    FLastErrorCode = Code;
    if (Code <= 0)
        return;
    FLastErrorMsg = QStringLiteral("System Error. Code ") + QString::number(Code) + QLatin1Char('\n') + Msg;
    // A device that went away gets its own message from the vanish check.
    if (FHideErrorsTmp || FQuietErrors || (FComPort->isOpen() && !IsPortAvailable()))
        return;
    ShowLastErrMsg();
}

void TSerialPort::ShowLastErrMsg()
{
    if (!FLastErrorMsg.isEmpty())
        ShowError(FLastErrorMsg);
}

// ---- open and close

bool TSerialPort::Open(bool ShowWarnings)
{
    FClosing = false;
    FLastErrorMsg.clear();
    if (Connected())
        return true;
    if (LogEnabled()) {
        LogWriteBlue(FParentInterfaceName + QStringLiteral(" Open "));
        LogWriteFuchsia(Port());
        LogWriteBlue(QStringLiteral(" @"));
        LogWriteLnFuchsia(QString::number(Baudrate()));
        LogBeginChild();
    }
    FHideErrorsTmp = true;
    bool rateRefused = false;
    try {
        OpenSelectedPort(ShowWarnings);
        // Open on a device that is there: its going is news again.
        if (Connected())
            FToldVanished = false;
        rateRefused = !Connected() && FLastErrorCode == ErrInvalidParameter;
        if (FAutoSetDTR_RTS) {
            SetDTR();
            SetRTS();
        }
        if (FWaitforArduinoBootloader && IsConnectedAndPortAvailable()) {
            if (LogEnabled()) {
                LogWriteNavy(QStringLiteral("Wait for Arduino bootloader timeout: "));
                LogWriteFuchsia(QString::number(ArduinoBootloaderWaitMs));
                LogWriteLnGreen(QStringLiteral(" ms"));
            }
            SleepWhilePresent(ArduinoBootloaderWaitMs);
        }
    } catch (...) {
        if (FComPort->isOpen())
            FComPort->close();
        if (IsBLERouted())
            BLEInterfaceInstance()->CloseDevice();
    }
    FHideErrorsTmp = false;
    const bool result = Connected();
    if (LogEnabled()) {
        LogEndChild();
        LogResult(IsConnectedAndPortAvailable());
    }
    if (!result && !rateRefused) {
        // The general text leads; what the device said stays beside it.
        const QString specific = FLastErrorMsg;
        FLastErrorMsg = FormatEsc(QStringLiteral("Unable to open port \"%s\""), Port());
        if (!specific.isEmpty())
            FLastErrorMsg += QLatin1Char('\n') + specific;
    }
    return result;
}

bool TSerialPort::OpenSelectedPort(bool ShowWarnings)
{
    if (Connected() || FPortIndex < 0 || FPortIndex >= PortCount())
        return IsConnectedAndPortAvailable();
    if (LogEnabled()) {
        LogWriteLnNavy(FormatEsc(QStringLiteral("Open %s"), Port()));
        LogBeginChild();
    }
    if (IsBLEPort()) {
        TBLEInterface* ble = BLEInterfaceInstance();
        ble->SetDeviceIndex(BLEDeviceIndex());
        if (!ble->OpenDevice(ShowWarnings))
            ble->CloseDevice();
        if (LogEnabled()) {
            LogEndChild();
            LogResult(Connected());
        }
        return IsConnectedAndPortAvailable();
    }
    FDeviceName = FPortList[FPortIndex];
    FComPort->setPortName(FDeviceName);
    FLastErrorCode = 0;
    FComPort->setBaudRate(DefaultBaudrate);
    if (FComPort->open(QIODevice::ReadWrite)) {
        FComPort->setFlowControl(QSerialPort::NoFlowControl);
        if (!ApplyBaudrate(FBaudrate))
            FComPort->close();
    }
    if (LogEnabled()) {
        LogEndChild();
        LogResult(Connected());
    }
    return IsConnectedAndPortAvailable();
}

bool TSerialPort::ApplyBaudrate(int rate)
{
    // Every rate is set exactly; a rate the device refuses is an error,
    // never a quiet fall-back to another rate.
    const bool quiet = FQuietErrors;
    FQuietErrors = true;
    FLastErrorMsg.clear();
    const bool ok = rate > 0 && FComPort->setBaudRate(rate) && FComPort->baudRate() == rate;
    FQuietErrors = quiet;
    if (ok)
        return true;
    FLastErrorMsg = FLastErrorMsg.isEmpty()
                        ? Format(QStringLiteral("Unable to set baud rate %d"), rate)
                        : FormatEsc(QStringLiteral("%s.\\nUnable to set baud rate %d"), FLastErrorMsg, rate);
    FLastErrorCode = ErrInvalidParameter;
    return false;
}

bool TSerialPort::Close()
{
    if (!Connected())
        return false;
    if (LogEnabled()) {
        LogWriteBlue(FParentInterfaceName + QStringLiteral(" Close "));
        LogWriteLnFuchsia(Port());
        LogBeginChild();
    }
    FClosing = true;
    if (IsBLERouted()) {
        BLEInterfaceInstance()->CloseDevice();
    } else if (IsPortAvailable()) {
        const bool quiet = FQuietErrors;
        FQuietErrors = true;
        Clear();
        FQuietErrors = quiet;
        FComPort->close();
    } else {
        FComPort->close();
    }
    const bool result = !Connected();
    if (LogEnabled()) {
        LogEndChild();
        LogResult(result);
    }
    return result;
}

bool TSerialPort::Connected() const
{
    if (IsBLERouted())
        return BLEInterfaceInstance()->DeviceConnected();
    return FComPort->isOpen();
}

// ---- availability

bool TSerialPort::IsPortAvailable() const
{
    if (IsBLERouted())
        return true;
    const QString name = FComPort->portName();
    if (name.isEmpty())
        return true;
    // The device path as opened; symbolic links are followed.
    ++FPresenceChecks;
    return QFileInfo::exists(FDeviceName.isEmpty() ? name : FDeviceName) && !LineHungUp();
}

bool TSerialPort::LineHungUp() const
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Opened with the modem lines ignored, a tty hangs up only when its
    // device is gone; the hang-up stays on our descriptor. (macOS cannot
    // poll a tty.)
    const int fd = FComPort->isOpen() ? FComPort->handle() : -1;
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLNVAL)) != 0;
#else
    return false;
#endif
}

bool TSerialPort::IsConnectedAndPortAvailable() const
{
    return Connected() && IsPortAvailable();
}

bool TSerialPort::CheckConnectedAndPortAvailable()
{
    if (!Connected())
        return false;
    if (IsPortAvailable())
        return true;
    VanishedDevice();
    return false;
}

bool TSerialPort::SleepWhilePresent(int ms)
{
    // A plain sleep, in slices: a device pulled meanwhile ends the wait at
    // once instead of after seconds of a window that does not answer.
    const bool open = Connected();
    auto present = [&] { return open ? CheckConnectedAndPortAvailable() : IsPortAvailable(); };
    const qint64 until = MsSinceStart() + ms;
    for (qint64 left = ms; left > 0; left = until - MsSinceStart()) {
        if (!present())
            return false;
        SleepMs(std::min<qint64>(left, PresenceSliceMs));
    }
    return present();
}

void TSerialPort::TellGoneWhileClosed()
{
    if (Connected() || FToldVanished || IsPortAvailable())
        return;
    TellVanished();
}

void TSerialPort::VanishedDevice()
{
    // Closed first: an open port on a hung-up line keeps calling back, and
    // a box waiting here would let it.
    const bool quiet = FQuietErrors;
    FQuietErrors = true;
    FComPort->close();
    FQuietErrors = quiet;
    if (RestartExpected()) {
        FGoneInRestart = true;
        if (LogEnabled())
            LogWriteLnNavy(
                FormatEsc(QStringLiteral("USB/Com port \"%s\" gone while the device restarts"), FDeviceName));
        return;
    }
    TellVanished();
}

void TSerialPort::TellVanished()
{
    FToldVanished = true;
    const QString msg = FormatEsc(QStringLiteral("USB/Com port \"%s\" removed from System!"), FDeviceName);
    LogWriteLnRed(msg);
    emit DeviceVanished();
    // The running operation ends through its own failure path first; the
    // user is told once it is over.
    ShowErrorDeferred(msg);
}

void TSerialPort::ExpectRestart()
{
    if (FRestartDepth++ > 0)
        return;
    FGoneInRestart = false;
    FThereAtRestart = IsConnectedAndPortAvailable();
}

TSerialPort::TRestartEnd TSerialPort::EndRestart(bool cameBack)
{
    if (FRestartDepth == 0)
        return TRestartEnd::Back;
    const bool outer = --FRestartDepth == 0;
    const bool wentOrWasThere = FGoneInRestart || FThereAtRestart;
    if (outer)
        FGoneInRestart = false;
    if (cameBack)
        return TRestartEnd::Back;
    // Back under its name, whether it went or not: plugged in, but silent.
    if (IsPortAvailable())
        return TRestartEnd::Silent;
    // The device may well leave once the port is closed for the wait, where
    // nothing notices: one that was there, or went meanwhile, and is not
    // back under its name is gone.
    if (outer && wentOrWasThere)
        TellVanished();
    return TRestartEnd::Gone;
}

// ---- write and read

bool TSerialPort::WriteBuf(const void* Buf, int dwBytesToWrite)
{
    if (!CheckConnectedAndPortAvailable())
        return false;
    if (IsBLERouted())
        return BLEInterfaceInstance()->Write(Buf, dwBytesToWrite);
    if (dwBytesToWrite <= 0)
        return true;
    if (FComPort->write(static_cast<const char*>(Buf), dwBytesToWrite) != dwBytesToWrite)
        return false;
    const QDeadlineTimer deadline(WriteTimeoutMs);
    while (FComPort->bytesToWrite() > 0) {
        if (!FComPort->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())))) {
            CheckConnectedAndPortAvailable();
            return false;
        }
    }
    // Then until the driver has sent them, so that a purge that follows
    // cannot take them back; no polling of the output queue.
    if (!DrainOutput(deadline)) {
        CheckConnectedAndPortAvailable();
        return false;
    }
    return true;
}

bool TSerialPort::DrainOutput(const QDeadlineTimer& Deadline)
{
#ifdef Q_OS_UNIX
    const int fd = FComPort->handle();
    if (fd < 0)
        return false;
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued == 0)
        return true;
    // tcdrain sleeps in the system until the driver has put the bytes on the
    // line, but knows no time limit: a device that stops taking data would
    // hang the program. It runs on a thread of its own, on a duplicate of the
    // descriptor so that a port closed meanwhile cannot hand the number to
    // another file; when time runs out, the unsent output is dropped, which
    // wakes it.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    struct TDrain {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
        bool Ok = false;
    };
    auto state = std::make_shared<TDrain>();
    std::thread([own, state] {
        int rc;
        do {
            rc = ::tcdrain(own);
        } while (rc != 0 && errno == EINTR);
        ::close(own);
        const std::lock_guard<std::mutex> g(state->Lock);
        state->Finished = true;
        state->Ok = rc == 0;
        state->Done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(state->Lock);
    const auto left = std::chrono::milliseconds(qMax<qint64>(0, Deadline.remainingTime()));
    if (state->Done.wait_for(lock, left, [&] { return state->Finished; }))
        return state->Ok;
    lock.unlock();
    ::tcflush(fd, TCOFLUSH);
    lock.lock();
    state->Done.wait_for(lock, std::chrono::milliseconds(100), [&] { return state->Finished; });
    return false;
#else
    Q_UNUSED(Deadline);
    return true;
#endif
}

int TSerialPort::UnsentOutput() const
{
    int pending = int(FComPort->bytesToWrite());
#ifdef Q_OS_UNIX
    int queued = 0;
    if (FComPort->handle() >= 0 && ::ioctl(FComPort->handle(), TIOCOUTQ, &queued) == 0)
        pending += queued;
#endif
    return pending;
}

bool TSerialPort::WriteBytes(const QByteArray& Buf)
{
    return WriteBuf(Buf.constData(), int(Buf.size()));
}

bool TSerialPort::WriteByte(uint8_t Buf)
{
    return WriteBuf(&Buf, 1);
}

int TSerialPort::ReadArrived(char* Buf, int MaxBytes, const QDeadlineTimer& Deadline)
{
    // waitForReadyRead sleeps in the system until bytes come or time runs
    // out; one call then takes everything that has arrived.
    if (FComPort->bytesAvailable() == 0
        && !FComPort->waitForReadyRead(int(qMax<qint64>(0, Deadline.remainingTime())))
        && FComPort->bytesAvailable() == 0) {
        // Nothing came: a time-out, or the device is gone.
        CheckConnectedAndPortAvailable();
        return 0;
    }
    const qint64 n = FComPort->read(Buf, MaxBytes);
    if (n <= 0) {
        CheckConnectedAndPortAvailable();
        return 0;
    }
    return int(n);
}

bool TSerialPort::Read(void* Buf, int BytesToRead)
{
    // The device's presence is looked up only when a read comes up empty;
    // a device that vanishes wakes the wait with an error.
    if (!Connected())
        return false;
    if (IsBLERouted())
        return BLEInterfaceInstance()->Read(Buf, BytesToRead);
    char* out = static_cast<char*>(Buf);
    int got = 0;
    const QDeadlineTimer deadline(FReadTimeout);
    while (got < BytesToRead) {
        const int n = ReadArrived(out + got, BytesToRead - got, deadline);
        if (n == 0)
            break;
        got += n;
    }
    return got == BytesToRead;
}

bool TSerialPort::ReadBytes(QByteArray& Buf, int BytesToRead)
{
    if (!Connected()) {
        Buf.clear();
        return BytesToRead <= 0;
    }
    if (IsBLERouted()) {
        // One byte at a time: the read time-out applies to each byte.
        Buf.clear();
        QByteArray one;
        while (Buf.size() < BytesToRead && BLEInterfaceInstance()->ReadBytes(one, 1))
            Buf.append(one);
        return Buf.size() == BytesToRead;
    }
    Buf.resize(qMax(0, BytesToRead));
    int got = 0;
    // The time-out starts afresh after every piece, so each byte has the
    // whole read time-out to come, as if they were read one by one.
    while (got < BytesToRead) {
        const int n = ReadArrived(Buf.data() + got, BytesToRead - got, QDeadlineTimer(FReadTimeout));
        if (n == 0)
            break;
        got += n;
    }
    Buf.truncate(got);
    return got == BytesToRead;
}

// ---- purge

void TSerialPort::ClearOutput()
{
    // Only output that was never sent is dropped. Bytes already sent stay
    // sent; on a pseudo-terminal a flush would take them back from the
    // other side before it has read them.
    if (BLEInterfaceInstanceExists())
        BLEInterfaceInstance()->ClearOutput();
    if (FComPort->isOpen() && IsConnectedAndPortAvailable() && UnsentOutput() > 0)
        FComPort->clear(QSerialPort::Output);
}

void TSerialPort::ClearInput()
{
    if (BLEselected())
        BLEInterfaceInstance()->ClearInput();
    if (FComPort->isOpen() && IsConnectedAndPortAvailable())
        FComPort->clear(QSerialPort::Input);
}

void TSerialPort::Clear()
{
    ClearOutput();
    ClearInput();
}

// ---- modem lines

bool TSerialPort::SetModemLine(bool dtr, bool on)
{
    if (IsBLERouted() || !CheckConnectedAndPortAvailable())
        return false;
    const bool quiet = FQuietErrors;
    const QString lastMsg = FLastErrorMsg;
    const int lastCode = FLastErrorCode;
    FQuietErrors = true;
    const bool ok = dtr ? FComPort->setDataTerminalReady(on) : FComPort->setRequestToSend(on);
    FQuietErrors = quiet;
    if (ok)
        return true;
    // Pseudo-terminals and some adapters have no modem lines: worth a log
    // line, not a failure, so it leaves no error behind.
    FComPort->clearError();
    FLastErrorMsg = lastMsg;
    FLastErrorCode = lastCode;
    if (LogEnabled())
        LogWriteLnMaroon(FormatEsc(QStringLiteral("%s refused by \"%s\""),
                                   dtr ? QStringLiteral("DTR") : QStringLiteral("RTS"), FDeviceName));
    return ok;
}

void TSerialPort::SetDTR()
{
    SetModemLine(true, true);
}

void TSerialPort::ClearDTR()
{
    SetModemLine(true, false);
}

void TSerialPort::SetRTS()
{
    SetModemLine(false, true);
}

void TSerialPort::ClearRTS()
{
    SetModemLine(false, false);
}

// ---- port list

void TSerialPort::ListDevicePorts()
{
    FPortList.clear();
    auto add = [this](const QString& name) {
        const QString upper = name.toUpper();
        if (name.isEmpty() || upper.contains(QStringLiteral("DEV/TTY."))
            || upper.contains(QStringLiteral("DEV/CU.BLUETOOTH-INCOMING")) || FPortList.contains(name))
            return;
        FPortList << name;
    };
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        add(info.systemLocation());
    const QString extra = qEnvironmentVariable(ExtraPortsEnvVar);
    for (const QString& path : extra.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QFileInfo::exists(path))
            add(path);
    }
    SortByNameSortKey(FPortList);
    FPortFriendlyList = FPortList;
}

bool TSerialPort::EnumComPorts(bool ShowErrors)
{
    const QString selected = (FPortIndex >= 0 && FPortIndex < PortCount()) ? FPortList[FPortIndex] : QString();
    const QStringList oldList = FPortList;
    ListDevicePorts();
    FFirstBLEPort = -1;
    if (FBluetoothLEenabled) {
        TBLEInterface* ble = BLEInterfaceInstance();
        if (ble->Enable(ShowErrors)) {
            if (ble->EnumDevicesSync(true, BLEScanFirstOnly, BLEScanTime) > 0) {
                FFirstBLEPort = PortCount();
                FPortList << ble->DeviceList();
                FPortFriendlyList << ble->DeviceFriendlyList();
            }
        } else {
            ble->Disable();
        }
    }
    const bool changed = FPortList != oldList;
    if (changed) {
        FPortIndex = selected.isEmpty() ? -1 : int(FPortList.indexOf(selected));
    }
    if (FBluetoothLEenabled && BLEInterfaceInstance()->Enabled() && FPortIndex < 0 && FFirstBLEPort >= 0)
        FPortIndex = FFirstBLEPort;
    if (changed) {
        if (LogEnabled()) {
            LogWriteLnGreen(QStringLiteral("Getting Ports"));
            LogBeginChild();
            for (const QString& name : FPortFriendlyList)
                LogWriteLnGreen(name);
            LogEndChild();
            LogAppend(FormatEsc(QStringLiteral("%d found"), PortCount()), LogColor::Fuchsia);
        }
    }
    return changed;
}

bool TSerialPort::GetComPortList(QStringList& List) const
{
    List = FPortList;
    return !List.isEmpty();
}

bool TSerialPort::GetComPortFriendlyList(QStringList& List) const
{
    List = FPortFriendlyList;
    return !List.isEmpty();
}

// ---- properties

QString TSerialPort::Port() const
{
    if (FPortIndex < 0 || FPortIndex >= PortCount())
        return QStringLiteral("...");
    const QString& entry = FPortList[FPortIndex];
    return entry.startsWith(SerialDevicePrefix) ? entry.mid(SerialDevicePrefix.size()) : entry;
}

void TSerialPort::SetPort(const QString& Value)
{
    const QString upper = Value.toUpper();
    const QString prefixed = SerialDevicePrefix.toUpper() + upper;
    for (int i = 0; i < PortCount(); ++i) {
        const QString entry = FPortList[i].toUpper();
        if (entry == upper || entry == prefixed) {
            SetPortIndex(i);
            return;
        }
    }
}

void TSerialPort::SetPortIndex(int Value)
{
    if (!Connected())
        FPortIndex = Value;
}

int TSerialPort::Baudrate()
{
    if (!IsBLERouted() && Connected())
        FBaudrate = FComPort->baudRate();
    return FBaudrate;
}

void TSerialPort::SetBaudrate(int Value)
{
    FBaudrate = Value;
    if (IsBLERouted() || !Connected())
        return;
    if (!ApplyBaudrate(Value) && !FHideErrorsTmp)
        ShowLastErrMsg();
}

int TSerialPort::ReadTotalTimeoutConstant() const
{
    if (IsBLERouted())
        return BLEInterfaceInstance()->InputTimeout();
    return FReadTimeout;
}

void TSerialPort::SetReadTotalTimeoutConstant(int Value)
{
    // The bridge keeps its own floor.
    BLEInterfaceInstance()->SetInputTimeout(Value);
    FReadTimeout = qMax(0, Value);
}

void TSerialPort::SetBluetoothLEenabled(bool Value)
{
    if (Value == FBluetoothLEenabled)
        return;
    FBluetoothLEenabled = Value;
    if (!Value && BLEInterfaceInstanceExists())
        BLEInterfaceInstance()->Disable();
}

bool TSerialPort::IsBLEPort() const
{
    return FPortIndex >= 0 && FFirstBLEPort >= 0 && FPortIndex >= FFirstBLEPort;
}

int TSerialPort::BLEDeviceIndex() const
{
    return IsBLEPort() ? FPortIndex - FFirstBLEPort : -1;
}

bool TSerialPort::IsBLERouted() const
{
    return FBluetoothLEenabled && IsBLEPort() && BLEInterfaceInstance()->Enabled();
}
