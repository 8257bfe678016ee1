// The framing layer of the 4-way client: one exchange is SendFrame, then
// ReceiveFrame, repeated on the acknowledge codes that ask for it. Local
// failures end as codes 16..20 in FLast_ACK and are never repeated.

#include "UniSerialInterface.h"

#include "Abort.h"
#include "FourWayFrame.h"
#include "FrameInfo.h"
#include "MsgLog.h"
#include "SerialPort.h"
#include "StopWatch.h"
#include "StringFormat.h"

#include <QTimer>

namespace {

// Also sets the pace for draining the line after a local failure, which uses a tenth of it, 50 ms.
constexpr int HeaderTimeoutMs = 500;
constexpr int HeaderTimeoutArduMs = 2000;
constexpr int HeaderTimeoutEraseMs = 3500;
// The clock is checked between one-byte reads, so the wait can overrun this limit by one header
// timeout.
constexpr qint64 PowerUpWaitMs = 25000;
// Counts the first send too, so a request goes out at most four times.
constexpr int MaxAttempts = 4;
constexpr int KeepAliveIntervalMs = 1000;

// Decides which data-flow lamp an exchange drives; a verify counts as a read.
bool IsWriteCommand(TSerialInterfaceCmd_ID cmd)
{
    return cmd == _DeviceEraseAll || cmd == _DevicePageErase || cmd == _DeviceWrite || cmd == _DeviceWriteEEprom;
}

// Commands whose frames carry bulk data: the log shows no text column for them.
bool IsBulkCommand(TSerialInterfaceCmd_ID cmd)
{
    switch (cmd) {
    case _Remote_Escape: case _Local_Escape: case _DeviceRead: case _DeviceWrite:
    case _DeviceReadEEprom: case _DeviceWriteEEprom: case _DeviceVerify:
        return true;
    default:
        return cmd >= _Reserved_0;
    }
}

// These codes come from the interface's own answer. A checksum mismatch found on this side becomes
// ACK_ERROR_COM_CRC instead, so it ends the exchange at once, as do a timeout and a failed echo.
bool IsRetryAck(int ack)
{
    return ack == ACK_I_UNKNOWN_ERROR || ack == ACK_I_INVALID_CRC || ack == ACK_I_INVALID_PACKAGE;
}

} // namespace

// -- exchange --------------------------------------------------------------

bool TUniSerialInterface::Transact(TSerialInterfaceCmd_ID cmd, const QByteArray& param, uint16_t address)
{
    FLastUniSerErr.clear();
    O_CMD_ID = cmd;
    bool resumeKeepAlive = false;
    // The timer rests during the exchange: a tick that started its own exchange while messages are
    // processed would overwrite the O_ and I_ fields in use here. It is resumed only if it was
    // running before.
    if (cmd != _InterfaceTestAlive && KeepAliveRunning()) {
        KeepAlivePause();
        resumeKeepAlive = true;
    }
    O_PARAM = param;
    O_ADRESS = address;
    const bool log = LogEnabled();
    if (log) {
        LogWriteLnBlue(CmdIdToName(cmd));
        LogBeginChild();
    }
    const bool write = IsWriteCommand(cmd);
    DataFlow(write, true);

    bool good = false;
    int attempt = 0;
    while (attempt < MaxAttempts) {
        good = false;
        FAnswerReceived = false;
        if (SendFrame())
            good = ReceiveFrame();
        if (!IsRetryAck(FLast_ACK))
            break;
        ++attempt;
        if (LogEnabled())
            LogWriteLnRed(QStringLiteral("Send again...#") + QString::number(attempt));
    }

    DataFlow(write, false);
    const bool cmdMatch = I_CMD_ID == O_CMD_ID;
    const bool result = good && cmdMatch;
    if (log) {
        LogEndChild();
        // When no intact answer arrived, I_CMD_ID may be left over from an earlier exchange or
        // unset, so a mismatch means nothing and is not logged.
        if (FAnswerReceived && !cmdMatch)
            LogAppend(QStringLiteral("CMD_ID match failed"), LogColor::Red);
        LogAppend(AckErrorToText(FInterfaceMode, FLast_ACK), result ? LogColor::Green : LogColor::Red);
    }
    if (resumeKeepAlive)
        KeepAliveResume();
    return result;
}

bool TUniSerialInterface::SendFrame()
{
    // A length byte of 0 means 256 on the wire, so an empty parameter has to travel as a single
    // zero byte. The mask below gives the other end of the range: 256 bytes become 0, 255 stay
    // 255.
    if (O_PARAM.isEmpty())
        O_PARAM = QByteArray(1, '\0');
    O_PARAM_LEN = uint8_t(O_PARAM.size() & 0xFF);
    const QByteArray frame = BuildFourWayRequest(CmdIdToByte(O_CMD_ID), O_ADRESS, O_PARAM);
    const bool log = LogEnabled();
    if (log)
        FStartTime = MsSinceStart();
    const bool ok = SendRawWithEcho(frame);
    if (log) {
        FEndTime = MsSinceStart();
        FTimeDifference = FEndTime - FStartTime;
        if (!frame.isEmpty())
            LogFrame(true, frame);
    }
    return ok;
}

// The buffer is emptied first, so without a port it comes back empty. The callers here ignore the
// result and judge by the size of the buffer, because a partly filled one still matters to them.
bool TUniSerialInterface::ReadPort(QByteArray& buf, int count)
{
    buf.clear();
    if (count <= 0)
        return true;
    return FComPort && FComPort->ReadBytes(buf, count);
}

int TUniSerialInterface::ReadTimeout() const
{
    return FComPort ? FComPort->ReadTotalTimeoutConstant() : 0;
}

void TUniSerialInterface::SetReadTimeout(int ms)
{
    if (FComPort)
        FComPort->SetReadTotalTimeoutConstant(ms);
}

// The write error is set in advance and stands for each early return. Success means only that the
// bytes went out, and on one-wire that they were echoed; no answer has been read yet.
bool TUniSerialInterface::SendRawWithEcho(const QByteArray& bytes)
{
    FLast_ACK = ACK_ERROR_COM_WRITE;
    if (bytes.isEmpty() || !FComPort || !FComPort->Connected())
        return false;
    if (!FComPort->WriteBytes(bytes))
        return false;
    if (!FOneWire) {
        FLast_ACK = ACK_OK;
        return true;
    }
    // A one-wire adapter hears everything it is sent: it must come back unchanged.
    const int oldTimeout = ReadTimeout();
    // Two milliseconds a byte plus a fixed reserve: the 4-byte listen probe gets 2 * 4 + 250 = 258
    // ms.
    SetReadTimeout(2 * int(bytes.size()) + 250);
    QByteArray echo;
    ReadPort(echo, int(bytes.size()));
    bool ok = echo == bytes;
    if (ok) {
        FLast_ACK = ACK_OK;
    } else {
        // Takes what else is on the line, so that a late or shifted echo is not read as the next
        // answer's header and the log can show all that came back.
        QByteArray rest;
        ReadPort(rest, 512);
        echo.append(rest);
        FLast_ACK = ACK_ERROR_COM_ECHO;
        if (LogEnabled()) {
            LogWriteGreen(QStringLiteral("->"));
            LogHexDump(bytes, true, 2048);
            LogWriteBlue(QStringLiteral("<-"));
            LogHexDump(echo, true, 2048);
        }
    }
    SetReadTimeout(oldTimeout);
    return ok;
}

// The caller's flag limits this to one resynchronisation per exchange. It returns false when one
// was sent earlier, so ReceiveFrame tests the flag and not this result to know whether an answer
// is due.
bool TUniSerialInterface::SendResync(bool& resyncSent)
{
    if (resyncSent || FIsArduino4wayInterface || !FComPort)
        return false;
    // Straight to the port: the echo check would swallow the answer we wait for.
    resyncSent = FComPort->WriteBytes(FourWay::ResyncRequest());
    return resyncSent;
}

bool TUniSerialInterface::ReadResyncAnswer()
{
    const QByteArray expected = FourWay::ResyncAnswer();
    QByteArray got;
    ReadPort(got, int(expected.size()));
    return got == expected;
}

void TUniSerialInterface::EmptyLine(int maxBytes)
{
    QByteArray junk;
    ReadPort(junk, maxBytes);
    if (junk.isEmpty() || !LogEnabled())
        return;
    LogWriteRed(QStringLiteral("Empty buffer:") + QString::number(junk.size()));
    if (!IsBulkCommand(O_CMD_ID))
        LogHexDump(junk, true, 2048);
    LogEndEntry();
}

// Reads a single byte at a time so that messages are processed and a Cancel is noticed between
// reads. The first byte to arrive ends the wait and becomes the start of the header; the rest is
// then read under the same timeout.
bool TUniSerialInterface::WaitForPowerUp(QByteArray& header, int headerTimeout)
{
    const QString text = QStringLiteral("Please connect ESC in the next 15 seconds and power up (cycle power)");
    const bool opened = ShowInfoWaiting(text, true, [this](QObject*) { FAborted = true; });
    // A caller's panel (the manager's) stays the caller's: the wait shows its
    // text there and ends on that panel's Cancel, which the caller sees too.
    if (!opened)
        SetInfoText(text);
    FAborted = false;
    const qint64 start = MsSinceStart();
    SetReadTimeout(headerTimeout);
    QByteArray first;
    for (;;) {
        ReadPort(first, 1);
        AppProcessMessages();
        // Polling lets the panel report a Cancel; our own panel's handler sets FAborted.
        const bool callerCancelled = InfoAborted() && !opened;
        if (!first.isEmpty() || MsSinceStart() - start > PowerUpWaitMs)
            break;
        // Cancel on our own panel does not leave the loop: the flag is cleared, one 0xFF goes out,
        // and reading goes on until the interface answers or the time limit passes.
        if (FAborted || callerCancelled) {
            // One byte makes the interface give up its own wait.
            FAborted = false;
            SendRawWithEcho(QByteArray(1, char(0xFF)));
            // That send's code is not the answer's: nothing has been read yet.
            FLast_ACK = ACK_ERROR_COM_READ;
            if (callerCancelled) {
                // A caller's Cancel stays set, so waiting on would only repeat
                // it: take the interface's answer off the line and stop.
                ReadPort(first, 1);
                break;
            }
        }
    }
    CloseInfo(opened);
    header = first;
    if (header.isEmpty())
        return false;
    QByteArray rest;
    ReadPort(rest, FourWay::HeaderSize - 1);
    header.append(rest);
    return header.size() == FourWay::HeaderSize;
}

bool TUniSerialInterface::ReceiveHeader(QByteArray& header, bool& resyncSent, int headerTimeout)
{
    // Only an interface without multi-ESC support waits for the user to cycle the power; the
    // others answer within the normal header timeout.
    if (O_CMD_ID == _DeviceInitFlash && !FSupportsMultiESC)
        return WaitForPowerUp(header, headerTimeout);
    ReadPort(header, FourWay::HeaderSize);
    // The bytes already read are kept, and the late ones only fill the gap. The resynchronisation
    // answer stays on the line for ReceiveFrame to collect.
    if (header.size() < FourWay::HeaderSize && SendResync(resyncSent)) {
        QByteArray late;
        ReadPort(late, FourWay::HeaderSize - int(header.size()));
        header.append(late);
    }
    return header.size() == FourWay::HeaderSize;
}

bool TUniSerialInterface::ReceiveFrame()
{
    const int oldTimeout = ReadTimeout();
    int headerTimeout = HeaderTimeoutMs;
    if (O_CMD_ID == _DeviceEraseAll || O_CMD_ID == _DevicePageErase)
        headerTimeout = HeaderTimeoutEraseMs;
    else if (FInterfaceName == QLatin1String("ARDU"))
        headerTimeout = HeaderTimeoutArduMs;
    const bool log = LogEnabled();
    if (log)
        FStartTime = MsSinceStart();

    // This code stands for a wrong start byte or a short frame; later steps replace it with a
    // timeout, the received ACK or a CRC error. Resetting the I_ fields keeps the previous answer
    // from matching this request.
    FLast_ACK = ACK_ERROR_COM_READ;
    I_CMD_ID = _UNKNOWN;
    I_ADRESS = 0;
    I_PARAM_LEN = 0;
    I_PARAM.clear();

    SetReadTimeout(headerTimeout);
    bool resyncSent = false;
    bool resyncChecked = false;
    QByteArray header;
    bool headerOk = ReceiveHeader(header, resyncSent, headerTimeout);
    if (headerOk) {
        I_CMD_ID = ByteToCmdId(uint8_t(header[1]));
        I_PARAM_LEN = uint8_t(header[4]);
        // With a wrong start byte the length cannot be relied on, so no body is read and the drain
        // at the end removes what follows.
        headerOk = uint8_t(header[0]) == FourWay::AnswerStart;
        if (headerOk)
            I_ADRESS = uint16_t(uint8_t(header[2]) << 8 | uint8_t(header[3]));
    } else if (header.isEmpty()) {
        FLast_ACK = ACK_ERROR_COM_TIMEOUT;
    }

    int bodyLength = 0;
    if (headerOk) {
        // The body is the payload, then one ACK byte, then two CRC bytes, high byte first.
        bodyLength = FourWayAnswerBodyLength(uint8_t(header[1]), I_PARAM_LEN);
        const int baud = FComPort ? FComPort->Baudrate() : 0;
        // Ten bits a byte on the line, in milliseconds, plus 50 in reserve: 259 bytes at 38400
        // baud give 67 + 50 = 117 ms.
        SetReadTimeout(int(qint64(bodyLength) * 10000 / (baud > 0 ? baud : 1)) + 50);
        ReadPort(I_PARAM, bodyLength);
        if (I_PARAM.size() < bodyLength) {
            // Short answer: the resynchronisation frame pushes out what is
            // still in flight; its own answer must follow the late bytes.
            const int missing = bodyLength - int(I_PARAM.size());
            SendResync(resyncSent);
            QByteArray late;
            ReadPort(late, missing);
            if (late.size() == missing) {
                bool take = true;
                // The flag may have been set while the header was read; in either case the answer
                // comes after the late bytes and has to be taken off the line here.
                if (resyncSent) {
                    resyncChecked = true;
                    take = ReadResyncAnswer();
                }
                if (take) {
                    I_PARAM.append(late);
                    if (LogEnabled())
                        LogWriteLnRed(QStringLiteral("Repeated Read: ") + QString::number(missing));
                }
            }
        }
    }
    // Covers a resynchronisation whose answer has not been read yet, such as one sent for the
    // header before a complete body. Left on the line, it would be taken for the next header. If
    // it does not match, the body is discarded and the size check below fails.
    if (resyncSent && !resyncChecked && !ReadResyncAnswer())
        I_PARAM.clear();

    // Joined before the ACK and CRC are cut off, so that the log shows the whole frame.
    const QByteArray received = header + I_PARAM;
    bool good = false;
    if (headerOk && I_PARAM.size() == bodyLength) {
        const uint16_t crcReceived =
            uint16_t(uint8_t(I_PARAM[bodyLength - 2]) << 8 | uint8_t(I_PARAM[bodyLength - 1]));
        FLast_ACK = uint8_t(I_PARAM[bodyLength - 3]);
        I_PARAM.chop(FourWay::CrcSize);
        // The checksum runs over the header, then over payload and ACK, which is why only the CRC
        // has been cut off so far. The ACK stored above is overwritten if it fails.
        if (Crc16Xmodem(I_PARAM, Crc16Xmodem(header)) != crcReceived) {
            FLast_ACK = ACK_ERROR_COM_CRC;
        } else {
            FAnswerReceived = true;
            good = FLast_ACK == ACK_OK;
        }
        I_PARAM.chop(1);
    }

    if (log) {
        FEndTime = MsSinceStart();
        FTimeDifference = FEndTime - FStartTime;
        LogFrame(false, received);
    }
    // The tail of a broken answer may still be arriving. It is read away with a 50 ms timeout so
    // that the next exchange starts on an empty line.
    if (FLast_ACK >= ACK_ERROR_COM_READ) {
        SetReadTimeout(HeaderTimeoutMs / 10);
        EmptyLine(1024);
    }
    SetReadTimeout(oldTimeout);
    return good;
}

// -- log lines of one exchange ----------------------------------------------

void TUniSerialInterface::LogFrame(bool request, const QByteArray& frame)
{
    // Frames can be cut short, so each field is logged only once the size shows it is there. The
    // elapsed time comes from FTimeDifference, which the caller must set first.
    if (!LogEnabled() || frame.isEmpty())
        return;
    const TSerialInterfaceCmd_ID cmd = frame.size() > 1 ? ByteToCmdId(uint8_t(frame[1])) : _UNKNOWN;
    const bool bulk = IsBulkCommand(cmd);
    LogWriteMaroon(request ? QStringLiteral(">") : QStringLiteral("<"));
    LogHexDump(frame, !bulk, LogLevel < 2 ? 16 : 2048);
    LogEndEntry();
    TLogChildGuard child;
    LogWriteRed(QString::number(frame.size()));
    LogWriteLnBlue(request ? QStringLiteral(" Bytes") : QStringLiteral(" Bytes = "));
    LogWriteLnBlack(bulk ? QStringLiteral("\"...\"") : QStringLiteral("\"") + BytesToPrintable(frame, 2048) + QStringLiteral("\""));
    LogWriteLnBlack(QStringLiteral("ESC = ") + CmdIdToName(ByteToCmdId(uint8_t(frame[0]))));
    LogWriteLnBlack(QStringLiteral("CMD = ") + CmdIdToName(cmd));
    if (frame.size() < FourWay::HeaderSize)
        return;
    const uint16_t address = uint16_t(uint8_t(frame[2]) << 8 | uint8_t(frame[3]));
    const uint8_t len = uint8_t(frame[4]);
    LogWriteLnBlack(Format(QStringLiteral("ADRESS = %d [$%.4x]"), address, address));
    LogWriteLnBlack(Format(QStringLiteral("PARAM_LEN = %d [$%.2x"), len, len) +
                    (len == 0 ? QStringLiteral("] (0 = 256)") : QStringLiteral("]")));
    const int payloadLen = request ? (len == 0 ? 256 : len) : FourWayAnswerPayloadLength(uint8_t(frame[1]), len);
    LogWriteBlack(QStringLiteral("PARAM = "));
    LogHexDump(frame.mid(FourWay::HeaderSize, payloadLen), !bulk, LogLevel < 2 ? 16 : 2048);
    LogEndEntry();
    // In an answer the ACK sits between payload and CRC, so the CRC starts one byte later than in
    // a request.
    const int crcPos = FourWay::HeaderSize + payloadLen + (request ? 0 : 1);
    if (!request && frame.size() > crcPos - 1 && crcPos - 1 >= FourWay::HeaderSize) {
        LogWriteBlack(QStringLiteral("ACK = "));
        LogWriteLnFuchsia(AckErrorToText(FInterfaceMode, uint8_t(frame[crcPos - 1])));
    }
    if (frame.size() >= crcPos + 2) {
        const uint16_t crc = uint16_t(uint8_t(frame[crcPos]) << 8 | uint8_t(frame[crcPos + 1]));
        LogWriteLnBlack(Format(QStringLiteral("CRC = %d [$%.4x]"), crc, crc));
    }
    LogWriteLnBlack(QStringLiteral("Time elapsed (ms): ") + QString::number(FTimeDifference));
}

// -- one-wire detection -------------------------------------------------------

bool TUniSerialInterface::Send_InterfaceListen()
{
    const QByteArray probe(4, char(0xFF));
    if (LogEnabled())
        LogWriteBlue(QStringLiteral("send_InterfaceListen"));
    const bool ok = SendRawWithEcho(probe);
    if (LogEnabled()) {
        LogAppend(AckErrorToText(FInterfaceMode, FLast_ACK), ok ? LogColor::Green : LogColor::Red);
        LogHexDump(probe, true, 16);
        LogEndEntry();
    }
    return ok;
}

// The result says whether the test could run, not what it found; the finding is left in FOneWire.
bool TUniSerialInterface::Check1WireConnection()
{
    if (!FComPort || !FComPort->Connected())
        return false;
    if (LogEnabled())
        LogWriteBlue(QStringLiteral("Check 1-Wire Connection:"));
    DataFlow(false, true);
    // Must be set before the probe: only then does SendRawWithEcho compare the echo, and without
    // it any successful write would look like one-wire.
    FOneWire = true;
    const bool echoed = Send_InterfaceListen();
    FComPort->ClearInput();
    FComPort->ClearOutput();
    if (!echoed)
        FOneWire = false;
    DataFlow(false, false);
    if (LogEnabled())
        LogAppend(FOneWire ? QStringLiteral("1-Wire") : QStringLiteral("2-Wire"), LogColor::Green);
    return true;
}

// -- keep-alive ---------------------------------------------------------------

bool TUniSerialInterface::KeepAliveRunning() const
{
    return FKeepAliveTimer && FKeepAliveTimer->isActive();
}

void TUniSerialInterface::KeepAliveStart()
{
    // An existing timer is left alone even when paused; KeepAliveResume is what restarts it.
    if (FKeepAliveTimer || FDontUseKeepAliveTimer)
        return;
    FKeepAliveTimer = std::make_unique<QTimer>();
    FKeepAliveTimer->setInterval(KeepAliveIntervalMs);
    connect(FKeepAliveTimer.get(), &QTimer::timeout, this, [this] {
        // Never let an exception reach the event loop.
        CatchAbort([this] { KeepAliveTick(); });
    });
    FKeepAliveTimer->start();
}

void TUniSerialInterface::KeepAlivePause()
{
    std::lock_guard<std::mutex> lock(FCriticalSection);
    if (FKeepAliveTimer)
        FKeepAliveTimer->stop();
}

void TUniSerialInterface::KeepAliveResume()
{
    std::lock_guard<std::mutex> lock(FCriticalSection);
    if (FKeepAliveTimer)
        FKeepAliveTimer->start();
}

void TUniSerialInterface::KeepAliveStop()
{
    // Runs before the pointer is tested because it takes and releases the lock itself. Once the
    // timer is released below, the pointer is null, so a later KeepAliveStart can build a new one.
    KeepAlivePause();
    if (!FKeepAliveTimer)
        return;
    // The tick itself may end here: the timer goes once its signal has returned.
    FKeepAliveTimer->disconnect(this);
    FKeepAliveTimer.release()->deleteLater();
}

void TUniSerialInterface::KeepAliveTick()
{
    bool wasEnabled = false;
    {
        // The lock covers only this block. The mutex is not recursive, and KeepAliveResume takes
        // it again after the probe, so holding it longer would lock the thread against itself.
        std::lock_guard<std::mutex> lock(FCriticalSection);
        // A repeating timer is still active while its own signal is handled, so an inactive one
        // means that the keep-alive was paused and this tick must not probe.
        wasEnabled = FKeepAliveTimer && FKeepAliveTimer->isActive();
        if (FKeepAliveTimer)
            FKeepAliveTimer->stop();
    }
    if (!wasEnabled || !FInterfaceConnected)
        return;
    bool alive = false;
    {
        // One probe a second would flood the log below the highest level.
        std::unique_ptr<TLogSuspendGuard> quiet;
        if (LogLevel <= 3)
            quiet = std::make_unique<TLogSuspendGuard>();
        if (FComPort)
            FComPort->SetHideErrorsTmp(true);
        alive = Send_cmd_DeviceTestAlive();
        if (FComPort)
            FComPort->SetHideErrorsTmp(false);
    }
    // The timer was stopped above, and this method restarts it only after a good answer, so a lost
    // ESC or interface is not probed again from here.
    if (alive) {
        KeepAliveResume();
    } else if (FLast_ACK == ACK_D_GENERAL_ERROR) {
        // The ESC is gone, the interface is still there.
        ClearDevice();
    } else {
        DropInterface();
    }
}

void TUniSerialInterface::DataFlow(bool write, bool on)
{
    if (FOnDeviceDataFlow)
        FOnDeviceDataFlow(write, on);
}

void TUniSerialInterface::DropInterface()
{
    // Both lamps go off first, whichever direction was active. The event comes last, so its
    // handler runs after the port has been closed and the state cleared.
    DataFlow(false, false);
    DataFlow(true, false);
    ClosePort();
    Clear();
    if (FOnInterfaceConnectionLost)
        FOnInterfaceConnectionLost(this);
}
