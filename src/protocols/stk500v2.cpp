/*
 * Drives an STK500 version 2 programmer with framed messages that carry a sequence number and a
 * checksum. SendCommand is the single way out: it pauses the keep-alive timer, sends one frame,
 * lets ReadAnswer fill FAnswerID, FCMD_Status and FParameter, and steps the number. A well-formed
 * answer with a bad status returns false, while a broken or absent one closes the port and leaves
 * through Abort. Connect signs on and reads the signature, which selects the ISP row and the
 * device sizes that the memory methods work with.
 */
#include "stk500v2.h"

#include "Abort.h"
#include "DeviceInfo.h"
#include "FrameInfo.h"
#include "LangRes.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "SerialPort.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "stk500v1cmd.h"

#include <QCoreApplication>
#include <QTimer>

#include <optional>

using namespace Stk500v2;

namespace {

// Commands restart the timer when they end, so a heartbeat goes out only after two seconds without
// one.
constexpr int KeepAliveIntervalMs = 2000;
// Flash write block while FArduinoBLMode is set; otherwise the ISP row gives the size.
constexpr int ArduinoBlockSize = 256;
// Even, so that a flash read split into blocks keeps each block on whole words.
constexpr int ReadBlockSize = 256;
// Also sets the longest extra wait for an EEPROM answer: 256 * 15 ms = 3840 ms.
constexpr int EEPromBlockSize = 256;
// After a bad answer the rest of it is read away; a board that runs a sketch
// printing forever would keep that going for good.
constexpr int DiscardMaxBytes = 4096;
// Ends the reading away for a slow sender that would need long to reach the byte limit.
constexpr int DiscardMaxMs = 3000;

QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Decides which lamp a command lights. A chip erase counts as writing; loading an address counts
// as reading.
bool IsWriteCommand(uint8_t cmd)
{
    return cmd == CMD_CHIP_ERASE_ISP || cmd == CMD_PROGRAM_FLASH_ISP || cmd == CMD_PROGRAM_EEPROM_ISP;
}

// The read/write lamps: on before a request, off after it on every path.
class TDataFlowGuard {
public:
    TDataFlowGuard(const TDeviceDataFlow& flow, bool write) : FFlow(flow), FWrite(write)
    {
        if (!FFlow)
            return;
        // The first argument picks the lamp, the second switches it on or off.
        FFlow(FWrite, true);
        // Lets the lamp be painted before the blocking read. The keep-alive timer is stopped by
        // now, for a heartbeat by KeepAliveTick, so no tick is handled in the middle of an
        // exchange.
        if (!FWrite)
            QCoreApplication::processEvents();
    }
    // Also runs when Abort unwinds the stack out of ReadAnswer.
    ~TDataFlowGuard()
    {
        if (FFlow)
            FFlow(FWrite, false);
    }
    // A copy would switch the lamp off a second time, and too early.
    TDataFlowGuard(const TDataFlowGuard&) = delete;
    TDataFlowGuard& operator=(const TDataFlowGuard&) = delete;

private:
    // A reference, not a copy: the function object must outlive the guard, as the member that
    // SendCommand passes does.
    const TDeviceDataFlow& FFlow;
    bool FWrite;
};

// Builds a message body from a list. Braces refuse narrowing, so a wider value must be cast to
// uint8_t first, as LoadAddress does.
QByteArray Body(std::initializer_list<uint8_t> bytes)
{
    QByteArray body;
    for (uint8_t b : bytes)
        body.append(char(b));
    return body;
}

// The common start of the memory commands: command byte, then the length high byte first, so 256
// gives 01 00. Callers append the remaining fields.
QByteArray SizedBody(uint8_t cmd, int length)
{
    QByteArray body;
    body.append(char(cmd));
    body.append(char((length >> 8) & 0xFF));
    body.append(char(length & 0xFF));
    return body;
}

} // namespace

// The timer is a child of this object, so Qt deletes it. It is only set up here; SetStatus and
// SendCommand start it.
TStk500v2::TStk500v2(QObject* AOwner) : QObject(AOwner)
{
    FKeepAliveTimer = new QTimer(this);
    FKeepAliveTimer->setInterval(KeepAliveIntervalMs);
    connect(FKeepAliveTimer, &QTimer::timeout, this, &TStk500v2::KeepAliveTick);
}

// Once the delegated constructor has finished, an abort in this body runs the destructor, which
// copes with a port that is still null.
TStk500v2::TStk500v2(QObject* AOwner, TSerialPort* AComPort) : TStk500v2(AOwner)
{
    if (!AComPort)
        ShowErrorAndAbort(rsComportNotAssigned);
    FComPort = AComPort;
}

// Goes to the port directly instead of through ClosePort, so destruction causes no change of
// status.
TStk500v2::~TStk500v2()
{
    StopKeepAlive();
    if (FComPort)
        FComPort->Close();
}

void TStk500v2::CheckPortAssigned() const
{
    if (!FComPort)
        ShowErrorAndAbort(rsComportNotAssigned);
}

// ---- port

void TStk500v2::ResetPortTimeouts()
{
    if (!FComPort)
        return;
    FComPort->SetReadTotalTimeoutConstant(1000);
    FComPort->SetReadIntervalTimeout(200);
    // Bounds a whole answer in ReadAnswer, while the two values above belong to the port's single
    // reads. WriteEEPromAttempt raises it for a slow block and calls this method to bring it back.
    FReadWaitTimeout = 500;
}

bool TStk500v2::OpenPort(bool ShowErrors)
{
    // Each connection counts from 0 again, whatever number the last one ended with.
    SEQENCE_NUMBER = 0;
    CheckPortAssigned();
    ResetPortTimeouts();
    if (!FComPort->Open(ShowErrors)) {
        FLastStk500v2Err = FComPort->LastErrorMsg();
        if (ShowErrors)
            ShowError(rsOpenFailed);
        return false;
    }
    return true;
}

void TStk500v2::ClosePort()
{
    if (FComPort)
        FComPort->Close();
    // The status follows the port's real state: if it still reports a connection after Close, the
    // status stays.
    if (!FComPort || !FComPort->Connected())
        SetStatus(stDisconnected);
}

bool TStk500v2::PortOpened() const
{
    return FComPort && FComPort->Connected();
}

void TStk500v2::ResetPulse()
{
    if (PortOpened())
        Stk500ResetPulse(*FComPort);
}

bool TStk500v2::Connect()
{
    FDeviceID = 0;
    bool ok = OpenPort(true);
    if (ok) {
        ResetPulse();
        uint8_t major = 0, minor = 0;
        // SignOn comes first because it sets the status to stConnected, the only one in which
        // KeepAliveTick sends heartbeats. The version numbers are read and dropped. An answer that
        // cannot be parsed does not come back here, as AnswerError closes the port and aborts.
        ok = SignOn(true) && GetParameter(PARAM_SW_MAJOR, major) && GetParameter(PARAM_SW_MINOR, minor) &&
             ReadSignature();
        if (!ok)
            ClosePort();
    }
    FConnected = ok;
    return ok;
}

// FAVRSignature is kept, so the size and name getters, which go by it, still describe the last
// part.
void TStk500v2::Disconnect()
{
    FDeviceID = 0;
    ClosePort();
    FConnected = false;
}

// ---- status and keep-alive

void TStk500v2::SetStatus(TBootloaderStatus Value)
{
    // Setting the present status again does nothing, so one loss of the connection is reported
    // once.
    if (Value == FStatus)
        return;
    FIsFixedSKBootErase = false;
    const TBootloaderStatus old = FStatus;
    // Relies on the order of the enumeration: the keep-alive belongs to the states above
    // stConnecting, and only a change across that line starts or stops it here.
    if (old > stConnecting && Value <= stConnecting)
        StopKeepAlive();
    if (old <= stConnecting && Value > stConnecting)
        StartKeepAlive();
    FStatus = Value;
    if (Value <= stConnecting)
        FProgSignature.clear();
    // Comes last, so that the handler finds the status and the timer already settled.
    if (Value == stLostConnection && FOnInterfaceConnectionLost)
        FOnInterfaceConnectionLost(this);
}

// The lock covers the timer call only, not an exchange. The mutex is not recursive, so code that
// holds it must not call this method, StartKeepAlive or KeepAliveActive.
void TStk500v2::StopKeepAlive()
{
    std::lock_guard<std::mutex> lock(FCriticalSection);
    FKeepAliveTimer->stop();
}

// Starting a running timer begins its interval anew, so each command puts off the next heartbeat
// by the full two seconds.
void TStk500v2::StartKeepAlive()
{
    std::lock_guard<std::mutex> lock(FCriticalSection);
    FKeepAliveTimer->start();
}

bool TStk500v2::KeepAliveActive() const
{
    std::lock_guard<std::mutex> lock(FCriticalSection);
    return FKeepAliveTimer->isActive();
}

void TStk500v2::KeepAliveTick()
{
    // Makes the tick a single shot: a slow heartbeat cannot be overtaken by the next tick.
    StopKeepAlive();
    // SendCommand starts the timer after other commands whatever the status, so a tick can come in
    // another state; it ends here and the timer stays off.
    if (FStatus != stConnected)
        return;
    bool alive = false;
    // A board that is gone ends the heartbeat with the silent abort; it
    // must not leave the timer's slot.
    CatchAbort([&] { alive = HeartBeat(); });
    // SendCommand does not restart the timer after a heartbeat, so it is done here. After an abort
    // ClosePort has already set stDisconnected; the change to stLostConnection is what calls the
    // handler.
    if (alive)
        StartKeepAlive();
    else
        SetStatus(stLostConnection);
}

// ---- one exchange

bool TStk500v2::SendCommand(const QByteArray& body)
{
    // Returns false when the write fails or the peer refuses the command. A broken or missing
    // answer does not return at all, because ReadAnswer aborts.
    CheckPortAssigned();
    const uint8_t cmd = body.isEmpty() ? 0 : uint8_t(body[0]);
    const bool heartbeat = cmd == CMD_HEARTBEAT;
    // A heartbeat sent in between would use the same sequence number and could take this command's
    // answer.
    if (!heartbeat)
        StopKeepAlive();
    // Set beforehand, so that a failed write does not leave the status of the previous command.
    FCMD_Status = STATUS_CMD_FAILED;
    FLastCMDStr = Stk500v2CmdName(cmd);
    // Still empty after a successful exchange. ReadSignature and ReadMemory depend on that to tell
    // unexpected content in an OK answer from a failed command.
    FLastStk500v2Err.clear();
    const bool logging = LogEnabled();
    if (logging) {
        LogWriteNavy(QStringLiteral("stk500v2"));
        LogWriteLnBlue(FLastCMDStr);
    }
    bool ok = false;
    {
        TLogChildGuard child;
        const QByteArray frame = Stk500v2BuildMessage(SEQENCE_NUMBER, body);
        if (logging) {
            LogWriteLnNavy(Format(QStringLiteral("MESSAGE_START: $%.2x  SEQENCE_NUMBER: %d  MESSAGE_SIZE: %d  "
                                                 "TOKEN: $%.2x  CHECKSUM: $%.2x"),
                                  MESSAGE_START, SEQENCE_NUMBER, int(body.size()), TOKEN, uint8_t(frame.back())));
            LogWriteBlack(QStringLiteral("MESSAGE_BODY (hex):"));
            LogHexDump(body, true, LogLevel >= 2 ? 2048 : 16);
        }
        TDataFlowGuard flow(FOnDeviceDataFlow, IsWriteCommand(cmd));
        if (FComPort->WriteBytes(frame))
            ok = ReadAnswer();
        else
            FLastStk500v2Err = QStringLiteral("write to port failed");
        if (!ok) {
            // What came back, by its command and status names.
            const QString detail = FLastStk500v2Err.isEmpty()
                ? Stk500v2CmdName(FAnswerID) + QStringLiteral(" => ") + Stk500v2StatusName(FCMD_Status)
                : FLastStk500v2Err;
            FLastStk500v2Err = FLastCMDStr + QStringLiteral(": ") + detail;
        }
    }
    if (logging) {
        if (ok)
            LogResult(true);
        else
            LogAppend(FLastStk500v2Err, LogColor::Red);
    }
    // Steps after a refused command too. The header check compares numbers, so a late answer to
    // this command is not taken for the next one's.
    ++SEQENCE_NUMBER;
    if (!heartbeat)
        StartKeepAlive();
    return ok;
}

bool TStk500v2::ReadAnswer()
{
    FLastStk500v2Err.clear();
    FParameter.clear();
    // One clock for header and body: FReadWaitTimeout limits the whole answer, not each byte.
    const qint64 t0 = MsSinceStart();
    QByteArray bytes;
    // Once the answer's time is over, no byte is waited for any more; but
    // bytes that have come are taken: on a busy machine this thread may look
    // late at an answer that came in time.
    auto readArrived = [&](char& c) {
        if (FComPort->BLEselected())
            return false; // the bridge has no look without a wait
        const int old = FComPort->ReadTotalTimeoutConstant();
        // With a timeout of 0 Read takes only what has already arrived. The old value goes back at
        // once, as other reads need their wait.
        FComPort->SetReadTotalTimeoutConstant(0);
        const bool got = FComPort->Read(&c, 1);
        FComPort->SetReadTotalTimeoutConstant(old);
        return got;
    };
    // count is the size that bytes should reach, not a number of bytes to add, so the second call
    // goes on where the first stopped.
    auto readUntil = [&](int count) {
        char c = 0;
        while (bytes.size() < count) {
            if (MsSinceStart() - t0 > qint64(FReadWaitTimeout)) {
                if (!readArrived(c))
                    break;
                bytes.append(c);
            } else if (FComPort->Read(&c, 1)) {
                bytes.append(c);
            } else if (!FComPort->Connected()) {
                // A read that brings nothing is no error while the port is connected: the loop
                // tries again until the time is over. A lost port ends it at once.
                break;
            }
        }
    };
    // The header comes first because it holds the body size. A body of 2 bytes makes a frame of 8:
    // the second call adds the body and the checksum.
    readUntil(Stk500v2HeaderLength);
    QString error = Stk500v2CheckHeader(bytes, SEQENCE_NUMBER);
    // AnswerError does not return, so the frame length below is taken from a checked header only.
    if (!error.isEmpty())
        AnswerError(error);
    readUntil(Stk500v2FrameLength(bytes));
    const TStk500v2Answer answer = Stk500v2ParseAnswer(bytes, SEQENCE_NUMBER);
    FAnswerID = answer.AnswerID;
    FCMD_Status = answer.Status;
    if (!answer.Ok())
        AnswerError(answer.Error);
    FParameter = answer.Data;
    // The heartbeat is no command the peer knows; any other answer must be OK.
    const bool ok = FAnswerID == CMD_HEARTBEAT
        ? (FCMD_Status == STATUS_CMD_FAILED || FCMD_Status == STATUS_CMD_UNKNOWN)
        : FCMD_Status == STATUS_CMD_OK;
    LogAnswer(bytes, MsSinceStart() - t0, ok);
    return ok;
}

// Runs only after the frame was parsed without error, which is why the bytes can be indexed here
// without a size test.
void TStk500v2::LogAnswer(const QByteArray& bytes, qint64 ms, bool ok)
{
    if (!LogEnabled())
        return;
    LogWriteLnNavy(QStringLiteral("stk500v2 <:"));
    TLogChildGuard child;
    LogWriteBlack(QStringLiteral("Reading Header (hex):"));
    LogHexDump(bytes.left(Stk500v2HeaderLength), true, 0);
    if (LogLevel >= 2) {
        LogWriteLnBlack(Format(QStringLiteral("%d ms"), int(ms)));
        // The body size is the frame length less 6, for five header bytes and the checksum.
        LogWriteLnNavy(Format(QStringLiteral("MESSAGE_START: $%.2x  SEQENCE_NUMBER: %d  MESSAGE_SIZE: %d  TOKEN: $%.2x"),
                              uint8_t(bytes[0]), uint8_t(bytes[1]), Stk500v2FrameLength(bytes) - 6,
                              uint8_t(bytes[4])));
    }
    LogWriteBlack(QStringLiteral("Answer ID:"));
    LogWriteLnBlue(Stk500v2CmdName(FAnswerID) + Format(QStringLiteral(" $%.2x"), FAnswerID));
    LogWriteBlack(QStringLiteral("Status:"));
    LogWriteLnBlue(Stk500v2StatusName(FCMD_Status));
    LogWriteLnBlack(Format(QStringLiteral("CHECKSUM: $%.2x"), uint8_t(bytes.back())));
    if (!FParameter.isEmpty()) {
        // Up to level 1 a body above 16 bytes is cut to 16; otherwise up to 1024 are shown.
        const int maxLen = LogLevel <= 1 && FParameter.size() > 16 ? 16 : 1024;
        LogWriteBlack(QStringLiteral("MESSAGE_BODY (hex): \"") + BytesToPrintable(FParameter, maxLen) +
                      QStringLiteral("\""));
        LogHexDump(FParameter, true, maxLen);
    }
    LogWriteBlack(QString());
    LogResult(ok);
}

// Ends the exchange for good: notes the error, reads the rest away, closes the port and aborts, so
// nothing after a call to it is run.
void TStk500v2::AnswerError(const QString& text)
{
    FLastStk500v2Err = text;
    if (LogEnabled())
        LogWriteLnRed(text + QStringLiteral(" ERROR"));
    // Read away what is still coming, within bounds.
    const qint64 t0 = MsSinceStart();
    int discarded = 0;
    char c = 0;
    bool endless = false;
    // Normally ends at the first read that brings nothing.
    while (FComPort->Connected() && FComPort->Read(&c, 1)) {
        ++discarded;
        if (discarded >= DiscardMaxBytes || MsSinceStart() - t0 > DiscardMaxMs) {
            endless = true;
            break;
        }
    }
    // The board that keeps sending ends like any other bad answer: silently,
    // with what it did in the log and the last error.
    if (endless) {
        FLastStk500v2Err = Format(QStringLiteral("%s: %s; the board keeps sending (%d bytes in %d ms)"),
                                  FLastCMDStr, text, discarded, int(MsSinceStart() - t0));
        if (LogEnabled())
            LogWriteLnRed(FLastStk500v2Err);
    }
    // Brings the status to stDisconnected before the abort, so no heartbeat follows on the broken
    // link.
    ClosePort();
    if (LogEnabled())
        LogResult(false);
    Abort(FLastStk500v2Err);
}

// ---- commands

bool TStk500v2::SignOn(bool ShowErrors)
{
    if (LogEnabled())
        LogWriteLnBlack(QStringLiteral("stk500v2 SignOn:"));
    FProgSignature.clear();
    bool ok;
    {
        TLogChildGuard child;
        ok = SendCommand(QByteArray(1, char(CMD_SIGN_ON)));
    }
    if (ok) {
        // The first byte is the length of the name behind it: a name of 8 needs at least 9 bytes.
        // A length of 0, or one that runs past the data, is refused.
        const int n = FParameter.isEmpty() ? 0 : uint8_t(FParameter[0]);
        ok = n >= 1 && n < FParameter.size();
        if (ok)
            FProgSignature = FParameter.mid(1, n);
        else
            FLastStk500v2Err = FLastCMDStr + QStringLiteral(": no programmer name in the answer");
    }
    if (LogEnabled()) {
        if (ok)
            LogAppend(Format(QStringLiteral("OK %s"), FProgSignature), LogColor::Green);
        else
            LogAppend(FLastStk500v2Err, LogColor::Red);
    }
    // Reached after a normal return only; after an abort ClosePort has set the status.
    SetStatus(ok ? stConnected : stDisconnected);
    if (!ok && ShowErrors)
        ShowError(FormatEsc(QStringLiteral("Failed to connect Device!\\n(\"%s\" error)"), FLastStk500v2Err));
    return ok;
}

// An OK answer without data counts as a failure too, and value is written only on success.
bool TStk500v2::GetParameter(uint8_t param, uint8_t& value)
{
    if (!SendCommand(Body({CMD_GET_PARAMETER, param})) || FParameter.isEmpty())
        return false;
    value = uint8_t(FParameter[0]);
    return true;
}

// Four bytes, high byte first: 0x00012345 goes out as 00 01 23 45. The caller chooses the unit:
// words for flash, bytes for EEPROM.
bool TStk500v2::LoadAddress(uint32_t address)
{
    return SendCommand(Body({CMD_LOAD_ADDRESS, uint8_t(address >> 24), uint8_t(address >> 16),
                             uint8_t(address >> 8), uint8_t(address)}));
}

bool TStk500v2::HeartBeat()
{
    // At the usual log levels the heartbeat would bury everything else.
    std::optional<TLogSuspendGuard> quiet;
    // Held in an optional, so the log is suspended only at these levels and comes back when the
    // method is left, by an abort too.
    if (LogEnabled() && LogLevel <= 3)
        quiet.emplace();
    // ReadAnswer counts the refusal of this command as success, since even a refusal shows that
    // the peer is there.
    return SendCommand(QByteArray(1, char(CMD_HEARTBEAT)));
}

bool TStk500v2::ReadSignature()
{
    if (LogEnabled())
        LogWriteLnBlack(QStringLiteral("stk500v2 Read Signature:"));
    // Cleared first, so that after a failed read the getters do not go on describing an earlier
    // chip.
    FAVRSignature = 0;
    int signature = 0;
    bool ok = true;
    std::optional<TLogChildGuard> child(std::in_place);
    for (int index = 0; index < 3 && ok; ++index) {
        // Passes the AVR serial instruction 30 00 index 00 through to the chip, four bytes out and
        // four back. The last byte back is the signature byte; the three before it are checked as
        // the echo, whose second byte may be 30 or 00.
        ok = SendCommand(Body({CMD_SPI_MULTI, 4, 4, 0, 0x30, 0x00, uint8_t(index), 0x00})) && FParameter.size() >= 4 && uint8_t(FParameter[0]) == 0x00 &&
             (uint8_t(FParameter[1]) == 0x30 || uint8_t(FParameter[1]) == 0x00) && uint8_t(FParameter[2]) == 0x00;
        // Shifts in one byte per round, high byte first: 1E, 98 and 01 give 0x1E, 0x1E98 and
        // 0x1E9801.
        if (ok)
            signature = (signature << 8) | uint8_t(FParameter[3]);
        else if (FLastStk500v2Err.isEmpty())
            FLastStk500v2Err = FLastCMDStr + QStringLiteral(": unexpected answer ") + Hex(FParameter);
    }
    // Ends the nested log level before the result is written.
    child.reset();
    if (ok) {
        FAVRSignature = signature;
        // An index of 0 later makes WriteFlash refuse to work, unless FArduinoBLMode is set.
        FISPParamIxd = FindISPParamIndex(signature);
        FDeviceID = FindMCUidxBySignature(uint32_t(signature));
    }
    if (LogEnabled()) {
        if (ok)
            LogAppend(Format(QStringLiteral("OK %s"), AVRDeviceName()), LogColor::Green);
        else
            LogResult(false);
    }
    if (!ok)
        ShowError(FormatEsc(QStringLiteral("Failed to read Signature!\\n(\"%s\" error)"), FLastStk500v2Err));
    return ok;
}

// The shared course of entering and leaving programming mode. failText needs one %s, which takes
// the last error.
bool TStk500v2::ProgModeStep(const QString& title, const QByteArray& body, const QString& failText)
{
    if (LogEnabled())
        LogWriteLnBlack(title);
    bool ok;
    {
        TLogChildGuard child;
        ok = SendCommand(body);
    }
    if (LogEnabled())
        LogResult(ok);
    if (!ok)
        ShowError(FormatEsc(failText, FLastStk500v2Err));
    return ok;
}

bool TStk500v2::EnterProgMode()
{
    // The timing and poll values come from the chip's ISP row; AC 53 00 00 at the end is the AVR
    // instruction that enables serial programming.
    const TISP_Parameter& r = ISPRow();
    return ProgModeStep(QStringLiteral("stk500v2 Enter Prog Mode:"),
                        Body({CMD_ENTER_PROGMODE_ISP, r.EnterProgMode_timeout, r.EnterProgMode_stabDelay,
                              r.EnterProgMode_cmdexeDelay, r.EnterProgMode_synchLoops, r.EnterProgMode_byteDelay,
                              r.EnterProgMode_pollValue, r.EnterProgMode_pollIndex, 0xAC, 0x53, 0x00, 0x00}),
                        QStringLiteral("Enter Programming Mode failed!\\n(\"%s\" error)"));
}

bool TStk500v2::LeaveProgMode()
{
    const TISP_Parameter& r = ISPRow();
    return ProgModeStep(QStringLiteral("stk500v2 Leave Prog Mode:"),
                        Body({CMD_LEAVE_PROGMODE_ISP, r.LeaveProgMode_preDelay, r.LeaveProgMode_postDelay}),
                        QStringLiteral("Leave Programming Mode failed!\\n(\"%s\" error)"));
}

// Does not rely on the erase command's answer: it writes a pattern, erases, and reads the same
// place back. Without the pattern an area that was blank before would pass for erased.
bool TStk500v2::ChipErase(bool FixSKBootLoader, bool /*ShowProgress*/)
{
    if (LogEnabled())
        LogWriteLnBlack(QStringLiteral("stk500v2 ChipErase:"));
    FIsFixedSKBootErase = false;
    const int flashSize = FlashSize();
    const int pageSize = FlashPageSize();
    // A byte address in the middle of the application area.
    const int testAddress = (flashSize - 1024) / 2;
    // The first two bytes must not both be FF, since the probe looks for FF FF. The explicit
    // lengths keep the zero byte, which would otherwise end the string.
    const QByteArray pattern = flashSize == 8192 ? QByteArray("\xFF\xC6", 2) : QByteArray("\x0C\x94\x00\x1E", 4);
    SetInfoText(QStringLiteral("Erase chip ..."));
    bool ok = false;
    QByteArray probe;
    {
        TLogChildGuard child;
        const TISP_Parameter& r = ISPRow();
        const QByteArray body =
            Body({CMD_CHIP_ERASE_ISP, r.ChipErase_eraseDelay, r.ChipErase_pollMethod, 0xAC, 0x88, 0x13, 0x76});
        bool erased = WriteFlash(pattern, testAddress, false);
        if (erased) {
            // Erasing takes longer than the other commands, so its answer may take up to 2000 ms.
            FReadWaitTimeout = 2000;
            erased = SendCommand(body);
        }
        erased = erased && ReadFlash(probe, testAddress, 2);
        if (erased) {
            FIsFixedSKBootErase = probe == QByteArray(2, char(0xFF));
            // Without FixSKBootLoader an incomplete erase still counts as success;
            // FIsFixedSKBootErase then tells the difference.
            ok = FIsFixedSKBootErase || !FixSKBootLoader;
            if (!ok) {
                // Some bootloaders erase only part of the flash: clear the rest by hand.
                const int from = testAddress + pageSize;
                // Runs from the page after the test page up to the last 1024 bytes. With 262144
                // bytes of flash and 256-byte pages the test address is 130560, the start 130816
                // and the count 130304, which ends at 261120.
                const int count = flashSize - pageSize - testAddress - 1024;
                ok = WriteFlash(QByteArray(qMax(0, count), char(0xFF)), from, true) &&
                     WriteFlash(QByteArray(pageSize, char(0xFF)), testAddress, true);
            }
        }
    }
    if (LogEnabled()) {
        if (!ok)
            LogAppend(QStringLiteral("FAILED"), LogColor::Red);
        else if (FIsFixedSKBootErase)
            LogAppend(QStringLiteral("OK [fixed]"), LogColor::Green);
        else
            LogAppend(QStringLiteral("OK [unfixed]"), LogColor::Fuchsia);
    }
    return ok;
}

// ---- memory

bool TStk500v2::ReadMemory(QByteArray& mem, int StartAddress, int NumBytes, bool flash)
{
    // Stays empty unless the whole range was read: the blocks gather in fetched and are copied
    // over at the end.
    mem.clear();
    if (LogEnabled())
        LogWriteLnBlack(flash ? QStringLiteral("stk500v2 Read Flash:") : QStringLiteral("stk500v2 Read EEprom:"));
    bool ok = true;
    {
        TLogChildGuard child;
        if (NumBytes == 0) {
            // The whole memory: its size comes from the signature.
            if (FAVRSignature == 0)
                ReadSignature();
            // From the start to the end of the memory: 1024 in an EEPROM of 4096 bytes leaves
            // 3072.
            NumBytes = (flash ? FlashSize() : EEPromSize()) - StartAddress;
            if (FAVRSignature == 0 || NumBytes <= 0) {
                FLastStk500v2Err = QStringLiteral("Device signature missing");
                ok = false;
            }
        }
        if (ok) {
            TInfoGuard info(ShowInfoProgress(NumBytes, NumBytes > ReadBlockSize, false));
            AddInfoText(flash ? QStringLiteral("Reading Flash ...\n") : QStringLiteral("Reading EEprom ..."));
            // Flash is read in whole words: the Mega 2560 bootloader counts a
            // read down two bytes at a time and never ends an odd count. The
            // bytes before and after the ones asked for are dropped.
            const int skip = flash ? StartAddress % 2 : 0;
            const int first = StartAddress - skip;
            // Four flash bytes from 0x101 give skip 1, first 0x100 and total 6; mid(1, 4) at the
            // end then drops one byte on each side.
            const int total = flash ? (skip + NumBytes + 1) / 2 * 2 : NumBytes;
            // Flash: one word address, the device counts on; EEPROM: a byte address per block.
            if (flash)
                ok = LoadAddress(uint32_t(first) / 2);
            QByteArray fetched;
            int address = first;
            int rest = total;
            while (ok && rest > 0) {
                const int n = qMin(rest, ReadBlockSize);
                if (!flash && !LoadAddress(uint32_t(address))) {
                    ok = false;
                    break;
                }
                QByteArray body = SizedBody(flash ? CMD_READ_FLASH_ISP : CMD_READ_EEPROM_ISP, n);
                // The AVR serial instruction for reading: 0x20 for flash, 0xA0 for EEPROM.
                body.append(char(flash ? 0x20 : 0xA0));
                // A second status byte follows the data, so 256 bytes asked must bring 257.
                ok = SendCommand(body) && FParameter.size() == n + 1 && uint8_t(FParameter.back()) == STATUS_CMD_OK;
                if (!ok) {
                    // Empty means that the command itself was OK and only the amount or the
                    // closing status was wrong.
                    if (FLastStk500v2Err.isEmpty())
                        FLastStk500v2Err = Format(QStringLiteral("%s: %d bytes asked, %d came"), FLastCMDStr, n,
                                                  qMax(0, int(FParameter.size()) - 1));
                    break;
                }
                // Progress counts only the bytes asked for. With skip 1 and 4 bytes wanted, a
                // block of 6 moves it from 0 to 4, not to 6.
                const int before = qBound(0, int(fetched.size()) - skip, NumBytes);
                fetched += FParameter.left(n);
                address += n;
                rest -= n;
                AddInfoProgress(qBound(0, int(fetched.size()) - skip, NumBytes) - before);
            }
            if (ok)
                mem = fetched.mid(skip, NumBytes);
        }
        if (LogEnabled() && LogLevel >= 2) {
            LogWriteLnGreen(flash ? QStringLiteral("Flash (hex):") : QStringLiteral("EEProm (hex):"));
            TLogChildGuard dump;
            LogHexDump(mem, true, 0);
        }
    }
    if (LogEnabled()) {
        LogAppend(Format(QStringLiteral("(%d Bytes)"), int(mem.size())), LogColor::Blue);
        LogResult(ok);
    }
    if (!ok)
        ShowError(FormatEsc(flash ? rsFailedToReadFlashErr : QStringLiteral("Failed to read EEProm!\\n(\"%s\" error)"),
                            FLastStk500v2Err));
    return ok;
}

// Address and count are in bytes; a count of 0 reads up to the end of the memory, here and in
// ReadEEProm.
bool TStk500v2::ReadFlash(QByteArray& FlashMem, int StartAddress, int NumBytes)
{
    return ReadMemory(FlashMem, StartAddress, NumBytes, true);
}

bool TStk500v2::ReadEEProm(QByteArray& EEpromMem, int StartAddress, int NumBytes)
{
    return ReadMemory(EEpromMem, StartAddress, NumBytes, false);
}

// Loads the address once and lets the device count on, so the blocks must go out in order and
// without gaps.
bool TStk500v2::WriteFlash(const QByteArray& FlashMem, int StartAddress, bool Verify)
{
    if (LogEnabled())
        LogWriteLnBlack(QStringLiteral("stk500v2 Write Flash:"));
    const int length = int(FlashMem.size());
    const int blockSize = FArduinoBLMode ? ArduinoBlockSize : ISPRow().ProgramFlash_blockSize;
    QString error;
    bool ok = false;
    {
        TLogChildGuard child;
        // Comes before the division below, as only a known ISP row gives a usable block size
        // outside Arduino mode.
        if (!FArduinoBLMode && FISPParamIxd == 0) {
            error = QStringLiteral("Device signature missing");
        } else if (StartAddress % blockSize != 0) {
            error = Format(QStringLiteral("flash must start at block: 0 or X * %d"), blockSize);
        } else if (length == 0) {
            error = Format(QStringLiteral("Flash block size cannot be handled! (%d)"), 0);
            ShowError(error);
        } else {
            TInfoGuard info(ShowInfoProgress(Verify ? length * 2 : length, length > blockSize, false));
            AddInfoText(QStringLiteral("Writing Flash ...\n"));
            // A word address: 0x1FE00 goes out as 0xFF00.
            ok = LoadAddress(uint32_t(StartAddress) / 2);
            for (int offset = 0; ok && offset < length; offset += blockSize) {
                QByteArray block = FlashMem.mid(offset, blockSize);
                const int dataBytes = int(block.size());
                // Flash takes whole words: the Mega 2560 bootloader copies two
                // bytes at a time until its count is 0, so an odd last block
                // gets one byte of erased flash.
                if (block.size() % 2 != 0)
                    block.append(char(0xFF));
                QByteArray body = SizedBody(CMD_PROGRAM_FLASH_ISP, int(block.size()));
                // The mode, delay, command and poll fields that the protocol places between size
                // and data; they are sent as zero here.
                body.append(QByteArray(7, '\0'));
                body.append(block);
                ok = SendCommand(body);
                if (ok)
                    AddInfoProgress(dataBytes);
            }
            if (!ok)
                error = FLastStk500v2Err;
            if (ok && Verify) {
                QByteArray readBack;
                // ReadFlash returns exactly length bytes, so whole arrays can be compared; a
                // filler byte after an odd end is not checked.
                ok = ReadFlash(readBack, StartAddress, length) && readBack == FlashMem;
                if (!ok) {
                    // A locked chip reads the same byte everywhere in the application area.
                    const int end = qMin(length, FlashSizeForApp() - StartAddress);
                    // A read that failed leaves readBack empty, and then the message about a
                    // locked chip is not given.
                    bool uniform = !readBack.isEmpty();
                    for (int i = 1; uniform && i < qMin(end, int(readBack.size())); ++i)
                        uniform = readBack[i] == readBack[0];
                    error = uniform ? QStringLiteral("Chip seems to be locked; please use ISP 6-pin interface...")
                                    : QStringLiteral("Flash verify failed");
                }
            }
        }
        // The text is kept in a local until here, because each command empties FLastStk500v2Err.
        if (!error.isEmpty()) {
            FLastStk500v2Err = error;
            if (LogEnabled())
                LogWriteLnRed(error);
        }
    }
    if (LogEnabled()) {
        LogAppend(Format(QStringLiteral("(%d Bytes)"), length), LogColor::Blue);
        LogResult(ok);
    }
    if (!ok)
        ShowError(FormatEsc(rsFailedToWriteFlashErr, FLastStk500v2Err));
    return ok;
}

// One full pass over the data; WriteEEProm decides about a repeat.
bool TStk500v2::WriteEEPromAttempt(const QByteArray& EEpromMem, int StartAddress, bool Verify)
{
    const int length = int(EEpromMem.size());
    TInfoGuard info(ShowInfoProgress(Verify ? length * 2 : length, length > 128, false));
    AddInfoText(QStringLiteral("Writing EEprom ..."));
    bool ok = true;
    // 300 bytes go as 256 and 44. The address is loaded for each block and, unlike flash, counts
    // bytes.
    for (int offset = 0; ok && offset < length; offset += EEPromBlockSize) {
        const QByteArray block = EEpromMem.mid(offset, EEPromBlockSize);
        if (!LoadAddress(uint32_t(StartAddress + offset)))
            return false;
        QByteArray body = SizedBody(CMD_PROGRAM_EEPROM_ISP, int(block.size()));
        body.append(QByteArray(7, '\0'));
        body.append(block);
        // EEPROM cells take their time: 15 ms per byte more to answer.
        FReadWaitTimeout += unsigned(15 * block.size());
        ok = SendCommand(body);
        // Takes back the wait added above; otherwise it would grow by up to 3840 ms with each
        // block.
        ResetPortTimeouts();
        if (ok)
            AddInfoProgress(int(block.size()));
    }
    if (ok && Verify) {
        QByteArray readBack;
        ok = ReadEEProm(readBack, StartAddress, length) && readBack == EEpromMem;
        if (!ok)
            FLastStk500v2Err = QStringLiteral("EEprom verify failed");
    }
    return ok;
}

bool TStk500v2::WriteEEProm(const QByteArray& EEpromMem, int StartAddress, bool Verify)
{
    if (EEpromMem.isEmpty()) {
        ShowError(Format(QStringLiteral("EEProm block size cannot be handled! (%d)"), 0));
        return false;
    }
    bool ok = false;
    // The second attempt writes everything again from the start. An abort during the first one
    // leaves the method, so there is no repeat on a closed port.
    for (int attempt = 1; attempt <= 2 && !ok; ++attempt) {
        if (LogEnabled())
            LogWriteLnBlack(attempt == 1 ? QStringLiteral("stk500v2 Write EEprom:")
                                         : Format(QStringLiteral("stk500v2 Write EEprom(#%d):"), attempt));
        {
            TLogChildGuard child;
            ok = WriteEEPromAttempt(EEpromMem, StartAddress, Verify);
        }
        if (LogEnabled())
            LogResult(ok);
    }
    if (!ok)
        ShowError(FormatEsc(QStringLiteral("Failed to write EEProm!\\n(\"%s\" error)"), FLastStk500v2Err));
    return ok;
}

// ---- properties

int TStk500v2::FlashSize() const
{
    // Looked up by signature on each call, not through FDeviceID, so the result follows
    // FAVRSignature alone.
    return MCUInfoList.value(FindMCUidxBySignature(uint32_t(FAVRSignature))).Flash;
}

int TStk500v2::FlashPageSize() const
{
    return MCUInfoList.value(FindMCUidxBySignature(uint32_t(FAVRSignature))).Page;
}

int TStk500v2::EEPromSize() const
{
    return MCUInfoList.value(FindMCUidxBySignature(uint32_t(FAVRSignature))).EEPROM;
}

QString TStk500v2::AVRDeviceName() const
{
    return MCUInfoList.value(FindMCUidxBySignature(uint32_t(FAVRSignature))).DeviceName;
}

QString TStk500v2::Port() const
{
    return FComPort ? FComPort->Port() : QString();
}

void TStk500v2::SetPort(const QString& Value)
{
    if (!FComPort || Value == FComPort->Port())
        return;
    // ClosePort also sets the status to stDisconnected, which ends the keep-alive on the old port.
    // The caller has to connect again.
    if (FComPort->Connected())
        ClosePort();
    FComPort->SetPort(Value);
}

int TStk500v2::Baudrate() const
{
    return FComPort ? FComPort->Baudrate() : 0;
}

// Follows the rule of SetPort: another rate ends an open connection, the same rate leaves it
// running.
void TStk500v2::SetBaudrate(int Value)
{
    if (!FComPort || Value == FComPort->Baudrate())
        return;
    if (FComPort->Connected())
        ClosePort();
    FComPort->SetBaudrate(Value);
}
