/*
 * Talks to a serial bootloader in pairs of one request and one answer. Exchange clears the last
 * error, SendCmdParam frames and sends the bytes, and CheckACKShort or CheckACKLong judges the
 * reply. Connect opens the port, pulses reset, synchronises and reads version and signature; the
 * catalogue row found by the signature then decides the page size that WriteFlash aligns and pads
 * to. ReadFlash and WriteFlash repeat a load address and a page command per block. A failed
 * exchange returns false and leaves its reason in FLastStk500v2Err, which log and dialogs share.
 */
#include "stk500v1.h"

#include "DeviceInfo.h"
#include "FrameInfo.h"
#include "LangRes.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "SerialPort.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "stk500v1cmd.h"

using namespace Stk500v1;

namespace {

// Bytes per read request and the smallest write block: a part with 64-byte pages is still written
// 128 bytes, two pages, at a time.
constexpr int BlockSize = 128;
// No AVR page is larger, and the bootloaders' buffers hold no more.
constexpr int MaxPageSize = 256;
// Answers of unknown length end when no byte follows within this time.
constexpr int TrailingByteTimeoutMs = 100;
// A board that runs a sketch printing forever would keep an answer of
// unknown length open for good: give up after this much.
constexpr int UnknownLengthMaxBytes = 1024;
// Bounds the same loop by time, for a board that sends slowly, with gaps under 100 ms, and would
// take long to reach the byte limit.
constexpr int UnknownLengthMaxMs = 2000;
// Word addresses are 16 bits: flash up to 128 KiB.
constexpr int MaxFlashAddress = 0x20000;
// Addresses outside flash are sent unhalved in the same 16 bits, so they end at 64 KiB.
constexpr int MaxByteAddress = 0x10000;

// Spaced upper-case hex for error texts: the bytes 0x14 0x10 give "14 10".
QString HexBytes(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

// FComPort stays null: the port getters then answer with defaults and the setters do nothing,
// while opening or sending ends in CheckPortAssigned.
TStk500v1::TStk500v1(QObject* AOwner) : QObject(AOwner) {}

TStk500v1::TStk500v1(QObject* AOwner, TSerialPort* AComPort) : QObject(AOwner)
{
    if (!AComPort)
        ShowErrorAndAbort(rsComportNotAssigned);
    FComPort = AComPort;
}

// Closes the caller's port but does not delete it.
TStk500v1::~TStk500v1()
{
    Disconnect();
}

// Guards the places that use the port pointer without a test of their own. They rely on the abort
// not returning here.
void TStk500v1::CheckPortAssigned() const
{
    if (!FComPort)
        ShowErrorAndAbort(rsComportNotAssigned);
}

// Runs before each open, so timeouts changed during an earlier session do not carry over.
void TStk500v1::ResetPortTimeouts()
{
    if (!FComPort)
        return;
    FComPort->SetReadTotalTimeoutConstant(500);
    FComPort->SetReadIntervalTimeout(200);
    FReadWaitTimeout = 500;
}

bool TStk500v1::OpenPort(bool ShowErrors)
{
    CheckPortAssigned();
    ResetPortTimeouts();
    if (!FComPort->Open(ShowErrors)) {
        FLastStk500v2Err = FComPort->LastErrorMsg();
        if (ShowErrors)
            ShowError(rsOpenFailed);
        return false;
    }
    // Both lines are raised on opening, so that Reset, which drops and raises them, starts from a
    // known level.
    FComPort->SetRTS();
    FComPort->SetDTR();
    return true;
}

void TStk500v1::ClosePort()
{
    if (FComPort)
        FComPort->Close();
}

bool TStk500v1::PortOpened() const
{
    return FComPort && FComPort->Connected();
}

// True means the pulse was given, not that a bootloader answered; that shows in the sync that
// follows. Blocks for about 300 ms (50 + 250).
bool TStk500v1::Reset()
{
    if (!PortOpened())
        return false;
    Stk500ResetPulse(*FComPort);
    return true;
}

bool TStk500v1::Connect()
{
    FDeviceID = 0;
    FAVRSignature = 0;
    // The order matters and the chain stops at the first failure: the sync must reach the
    // bootloader freshly started by the reset, and the signature comes last because it fills
    // FAVRSignature and FDeviceID.
    const bool ok = OpenPort(true) && Reset() && SendCmnd_STK_GET_SYNC() && ReadVersion() &&
                    SendCmnd_STK_READ_SIGN();
    // Disconnect leaves FLastStk500v2Err alone, so LastError can still be asked for the reason.
    if (!ok)
        Disconnect();
    return ok;
}

// Forgets the part and both buffers, then closes the port. The sign-on text, the last command name
// and the last error are kept.
void TStk500v1::Disconnect()
{
    FDeviceID = 0;
    FAVRSignature = 0;
    FOutBuf.clear();
    FInBuf.clear();
    ClosePort();
}

// Both numbers are dropped after reading: the point is that the bootloader answers parameter
// requests, and ReadParameterValue logs the values.
bool TStk500v1::ReadVersion()
{
    uint8_t major = 0, minor = 0;
    return ReadParameterValue(Parm_STK_SW_MAJOR, major) && ReadParameterValue(Parm_STK_SW_MINOR, minor);
}

// ---- building blocks

bool TStk500v1::SendCmd(uint8_t Cmd)
{
    return SendCmdParam(Cmd, {}, {});
}

// Sends the command byte, the parameters and the closing 0x20; loading word address 0x0040 goes
// out as 55 40 00 20. The answer has to be read before the next command, or it would be taken for
// that command's answer.
bool TStk500v1::SendCmdParam(uint8_t Cmd, const QByteArray& Param, const QString& LogParam)
{
    CheckPortAssigned();
    // Remembered for the answer's side, where error texts name the command they belong to.
    FLastCMDStr = Stk500v1CmdName(Cmd);
    FOutBuf = char(Cmd) + Param + char(Sync_CRC_EOP);
    if (LogEnabled()) {
        LogWriteBlue(QStringLiteral("stk500: ") + FLastCMDStr);
        if (!LogParam.isEmpty())
            LogWritePurple(LogParam);
        LogEndEntry();
        LogBeginChild();
        LogWriteBlack(QStringLiteral(">:"));
        LogHexDump(FOutBuf, true, LogLevel >= 2 ? 0 : 16);
        LogEndChild();
    }
    if (!FComPort->WriteBytes(FOutBuf)) {
        FLastStk500v2Err = Format(QStringLiteral("%s write to port failed"), FLastCMDStr);
        LogResult(false);
        return false;
    }
    return true;
}

// Collects each received byte in FInBuf, so that a wrong answer can be shown in full. When nothing
// comes, b is left as it was and the error text is set.
bool TStk500v1::ReadByte(uint8_t& b)
{
    char c = 0;
    if (!FComPort->Read(&c, 1)) {
        FLastStk500v2Err = Format(QStringLiteral("%s read port failed"), FLastCMDStr);
        return false;
    }
    b = uint8_t(c);
    FInBuf.append(c);
    return true;
}

// Accepts 14 10 and nothing else. Another first byte ends the check at once, so the error shows
// that byte alone.
bool TStk500v1::CheckACKShort()
{
    FInBuf.clear();
    uint8_t first = 0, second = 0;
    bool ok = ReadByte(first);
    // Both bytes of the answer, never a lone OK byte.
    if (ok && first == Resp_STK_INSYNC)
        ok = ReadByte(second) && second == Resp_STK_OK;
    else
        ok = false;
    // When nothing came, the read error from ReadByte stands. After 14 11 the text becomes
    // "expected 14 10, got 14 11".
    if (!ok && FInBuf.size() > 0)
        FLastStk500v2Err = Format(QStringLiteral("%s: expected 14 10, got %s"), FLastCMDStr, HexBytes(FInBuf));
    if (LogEnabled()) {
        LogBeginChild();
        LogWriteBlack(QStringLiteral("<:"));
        LogHexDump(FInBuf, true, 0);
        LogEndChild();
        LogResult(ok);
    }
    // Shows a dialog on failure, which CheckACKLong does not.
    if (!ok)
        ShowError(FLastCMDStr);
    return ok;
}

// With DataLen above 0 the answer is 14, the data, then 10: three signature bytes make five on the
// line. After a failure data may hold part of the answer, so callers must go by the result.
bool TStk500v1::CheckACKLong(QByteArray& data, int DataLen)
{
    data.clear();
    FInBuf.clear();
    uint8_t b = 0;
    bool ok = ReadByte(b) && b == Resp_STK_INSYNC;
    if (ok && DataLen > 0) {
        QByteArray block;
        ok = FComPort->ReadBytes(block, DataLen);
        // Added before the result is looked at, so a short block still shows in the log and the
        // error text.
        FInBuf += block;
        data = block;
        if (!ok)
            FLastStk500v2Err = Format(QStringLiteral("%s read port failed"), FLastCMDStr);
        ok = ok && ReadByte(b) && b == Resp_STK_OK;
    } else if (ok) {
        // Unknown length: read until the line stays quiet, within bounds.
        const int oldTimeout = FComPort->ReadTotalTimeoutConstant();
        FComPort->SetReadTotalTimeoutConstant(TrailingByteTimeoutMs);
        const qint64 t0 = MsSinceStart();
        char c = 0;
        bool endless = false;
        while (FComPort->Read(&c, 1)) {
            data.append(c);
            FInBuf.append(c);
            // Tested after the byte is stored, so the loop stops at 1025 bytes at the latest.
            if (data.size() > UnknownLengthMaxBytes || MsSinceStart() - t0 > UnknownLengthMaxMs) {
                endless = true;
                break;
            }
        }
        FComPort->SetReadTotalTimeoutConstant(oldTimeout);
        if (endless) {
            FLastStk500v2Err = Format(QStringLiteral("%s: the board keeps sending (%d bytes in %d ms)"),
                                      FLastCMDStr, int(data.size()), int(MsSinceStart() - t0));
            ok = false;
        } else {
            // Only silence tells which byte was the status: the last one. Three text bytes and 10
            // arrive as four, and chop leaves three. A lone 10 is refused, as at least one data
            // byte must come before it.
            ok = data.size() >= 2 && uint8_t(data.back()) == Resp_STK_OK;
            if (ok)
                data.chop(1);
        }
    }
    // Keeps a more exact text set above, such as a read failure. This works because Exchange
    // empties the text before sending.
    if (!ok && FLastStk500v2Err.isEmpty())
        FLastStk500v2Err = Format(QStringLiteral("%s: unexpected answer %s"), FLastCMDStr, HexBytes(FInBuf));
    if (LogEnabled()) {
        LogResult(ok);
        if (!FInBuf.isEmpty()) {
            LogBeginChild();
            LogWriteBlack(QStringLiteral("<: \"") + BytesToPrintable(data, 64) + QStringLiteral("\""));
            LogHexDump(FInBuf, true, LogLevel >= 2 ? 0 : 16);
            LogEndChild();
        }
    }
    return ok;
}

// A null data pointer selects the two-byte acknowledgement; otherwise CheckACKLong reads the
// answer, and DataLen 0 there means unknown length.
bool TStk500v1::Exchange(uint8_t Cmd, const QByteArray& Param, const QString& LogParam, QByteArray* data,
                         int DataLen)
{
    FLastStk500v2Err.clear();
    if (!SendCmdParam(Cmd, Param, LogParam))
        return false;
    if (!data)
        return CheckACKShort();
    return CheckACKLong(*data, DataLen);
}

// ---- commands

bool TStk500v1::SendCmnd_STK_GET_SYNC()
{
    return Exchange(Cmnd_STK_GET_SYNC, {}, {}, nullptr, 0);
}

// The answer carries no length, so even a good one costs 100 ms of silence at its end. After a
// failure FSignOnMsg is empty, not the text of an earlier call.
bool TStk500v1::SendCmnd_STK_GET_SIGN_ON()
{
    FSignOnMsg.clear();
    QByteArray text;
    const bool ok = Exchange(Cmnd_STK_GET_SIGN_ON, {}, {}, &text, 0);
    if (ok)
        FSignOnMsg = text;
    return ok;
}

bool TStk500v1::SendCmnd_STK_READ_SIGN()
{
    QByteArray sig;
    if (!Exchange(Cmnd_STK_READ_SIGN, {}, {}, &sig, 3))
        return false;
    // High byte first: 1E 95 0F becomes 0x1E950F. Without the casts to uint8_t a byte such as 0x95
    // would be sign-extended where char is signed and spoil the bits above it.
    FAVRSignature = (int(uint8_t(sig[0])) << 16) | (int(uint8_t(sig[1])) << 8) | uint8_t(sig[2]);
    FDeviceID = FindMCUidxBySignature(uint32_t(FAVRSignature));
    if (LogEnabled())
        LogAppend(AVRDeviceName(), LogColor::Purple);
    return true;
}

// Value is written only on success, so the caller's initial value survives a failure.
bool TStk500v1::ReadParameterValue(uint8_t Param, uint8_t& Value)
{
    QByteArray v;
    if (!Exchange(Cmnd_STK_GET_PARAMETER, QByteArray(1, char(Param)), Stk500v1ParamName(Param), &v, 1))
        return false;
    Value = uint8_t(v[0]);
    if (LogEnabled())
        LogAppend(Format(QStringLiteral("%d"), Value), LogColor::Purple);
    return true;
}

// The parameter number goes before its value: setting 0x89 to 1 sends 40 89 01 20.
bool TStk500v1::WriteParameterValue(uint8_t Param, uint8_t Value)
{
    QByteArray p;
    p.append(char(Param));
    p.append(char(Value));
    return Exchange(Cmnd_STK_SET_PARAMETER, p, Format(QStringLiteral("%s %d"), Stk500v1ParamName(Param), Value),
                    nullptr, 0);
}

// Refuses an address out of range before anything is sent. Only 16 bits go out, so flash address
// 0x20000, halved to 0x10000, would arrive as 0 and hit the start of flash.
bool TStk500v1::SendCmnd_STK_LOAD_ADDRESS(int Address, bool Flash)
{
    const int limit = Flash ? MaxFlashAddress : MaxByteAddress;
    if (Address < 0 || Address >= limit) {
        // Set by hand, because SendCmdParam does not run here and the name of the previous command
        // would stay.
        FLastCMDStr = Stk500v1CmdName(Cmnd_STK_LOAD_ADDRESS);
        FLastStk500v2Err = Format(QStringLiteral("Address $%.4x out of reach"), Address);
        if (LogEnabled())
            LogWriteLnRed(QStringLiteral("stk500: ") + FLastStk500v2Err);
        return false;
    }
    // Sent low byte first: flash byte address 0x1F80 becomes word 0x0FC0 and goes out as C0 0F.
    const int a = Flash ? Address / 2 : Address;
    QByteArray p;
    p.append(char(a & 0xFF));
    p.append(char((a >> 8) & 0xFF));
    return Exchange(Cmnd_STK_LOAD_ADDRESS, p, Format(QStringLiteral("$%.4x"), a), nullptr, 0);
}

bool TStk500v1::SendCmnd_STK_ENTER_PROGMODE()
{
    return Exchange(Cmnd_STK_ENTER_PROGMODE, {}, {}, nullptr, 0);
}

bool TStk500v1::SendCmnd_STK_LEAVE_PROGMODE()
{
    return Exchange(Cmnd_STK_LEAVE_PROGMODE, {}, {}, nullptr, 0);
}

bool TStk500v1::SendCmnd_STK_CHIP_ERASE()
{
    return Exchange(Cmnd_STK_CHIP_ERASE, {}, {}, nullptr, 0);
}

// Reads from the address loaded last, so SendCmnd_STK_LOAD_ADDRESS has to come first. The length
// goes high byte first, unlike the address: 128 is 00 80.
bool TStk500v1::SendCmnd_STK_READ_PAGE(QByteArray& data, int DataLen, uint8_t memtype)
{
    QByteArray p;
    p.append(char((DataLen >> 8) & 0xFF));
    p.append(char(DataLen & 0xFF));
    p.append(char(memtype));
    return Exchange(Cmnd_STK_READ_PAGE, p, Format(QStringLiteral("%d %s"), DataLen, QChar(memtype)), &data, DataLen);
}

// Programs at the address loaded last. data must hold at least DataLen bytes: left() gives fewer
// when it is shorter, and the announced length would no longer match what follows.
bool TStk500v1::SendCmnd_STK_PROG_PAGE(const QByteArray& data, int DataLen, uint8_t memtype)
{
    QByteArray p;
    p.append(char((DataLen >> 8) & 0xFF));
    p.append(char(DataLen & 0xFF));
    p.append(char(memtype));
    p.append(data.left(DataLen));
    return Exchange(Cmnd_STK_PROG_PAGE, p, Format(QStringLiteral("%d %s"), DataLen, QChar(memtype)), nullptr, 0);
}

// ---- flash

bool TStk500v1::ReadFlash(QByteArray& data, int StartAddress, int NumBytes)
{
    // After an error data keeps the blocks read so far, so its size alone does not show success.
    data.clear();
    if (LogEnabled())
        LogWriteLnBlack(QStringLiteral("stk500 Read Flash:"));
    bool ok = true;
    {
        TLogChildGuard child;
        TInfoGuard info(ShowInfoProgress(NumBytes, NumBytes > BlockSize, false));
        AddInfoText(QStringLiteral("Reading Flash ...\n"));
        int address = StartAddress;
        int rest = NumBytes;
        while (rest > 0) {
            // 300 bytes are read as 128, 128 and 44. The address is loaded for each block, so
            // nothing depends on the board counting on.
            const int n = qMin(rest, BlockSize);
            QByteArray block;
            if (!SendCmnd_STK_LOAD_ADDRESS(address, true) || !SendCmnd_STK_READ_PAGE(block, n, MemType_Flash)) {
                ok = false;
                break;
            }
            data += block;
            address += n;
            rest -= n;
            AddInfoProgress(n);
        }
        info.Close();
        if (LogEnabled() && LogLevel >= 2) {
            LogWriteLnGreen(QStringLiteral("Flash (hex):"));
            TLogChildGuard dump;
            LogHexDump(data, true, 0);
        }
    }
    if (LogEnabled()) {
        LogAppend(Format(QStringLiteral("(%d Bytes)"), int(data.size())), LogColor::Blue);
        LogResult(ok);
    }
    if (!ok)
        ShowError(FormatEsc(rsFailedToReadFlashErr, FLastStk500v2Err));
    return ok;
}

bool TStk500v1::WriteFlash(const QByteArray& FlashMem, int StartAddress, bool Verify)
{
    if (LogEnabled())
        LogWriteLnBlack(QStringLiteral("stk500 Write Flash:"));
    const int length = int(FlashMem.size());
    bool ok = false;
    QByteArray readBack;
    {
        TLogChildGuard child;
        // The bootloaders program whole pages: a start inside a page would
        // lose what the page holds before it (ATmegaBOOT on the Mega 1280
        // even wraps the address into page 0, the reset vector).
        const int page = PageSize();
        // Refused before anything is sent: with 256-byte pages 0x200 is accepted and 0x180 is not.
        if (StartAddress % page != 0) {
            FLastStk500v2Err = Format(QStringLiteral("flash must start at page: 0 or X * %d"), page);
            if (LogEnabled())
                LogWriteLnRed(FLastStk500v2Err);
        } else {
            TInfoGuard info(ShowInfoProgress(Verify ? length * 2 : length, length > BlockSize, false));
            AddInfoText(QStringLiteral("Writing Flash ...\n"));
            if (SendCmnd_STK_ENTER_PROGMODE()) {
                ok = true;
                const int blockSize = WriteBlockSize();
                // With 256-byte pages, 600 bytes go out in blocks at 0, 256 and 512; the last
                // holds 88 bytes and gets 168 bytes of 0xFF.
                for (int offset = 0; offset < length; offset += blockSize) {
                    QByteArray block = FlashMem.mid(offset, blockSize);
                    const int dataBytes = int(block.size());
                    // A page is programmed whole, and optiboot fills the rest of
                    // a short block's page from what its buffer last held: the
                    // last block is made up to its page with erased flash.
                    if (block.size() % page != 0)
                        block.append(QByteArray(page - block.size() % page, char(0xFF)));
                    if (!SendCmnd_STK_LOAD_ADDRESS(StartAddress + offset, true) ||
                        !SendCmnd_STK_PROG_PAGE(block, int(block.size()), MemType_Flash)) {
                        ok = false;
                        break;
                    }
                    // Counts the caller's bytes without the padding, so the progress of writing
                    // ends at length.
                    AddInfoProgress(dataBytes);
                }
                if (ok && Verify) {
                    // Reads back the caller's bytes only, still in programming mode; the padding
                    // is not compared.
                    ok = ReadFlash(readBack, StartAddress, length);
                    if (ok) {
                        for (int i = 0; i < length; ++i) {
                            if (readBack[i] != FlashMem[i]) {
                                FLastStk500v2Err = Format(QStringLiteral("Verify failed at $%.4x"), StartAddress + i);
                                ok = false;
                                break;
                            }
                        }
                    }
                }
                // Each Exchange empties the error text, so it is saved before the leave command,
                // which is sent after a failed block too.
                const QString lastErr = FLastStk500v2Err;
                AddInfoText(QStringLiteral("Cmnd_STK_LEAVE_PROGMODE\n"));
                SendCmnd_STK_LEAVE_PROGMODE();
                // Leaving is best effort; the error that matters is the write's.
                FLastStk500v2Err = lastErr;
            }
            info.Close();
            LogVerifyDump(FlashMem, readBack, Verify, LogEnabled());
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

// ATmegaBOOT (the Mega 1280's bootloader) erases the whole page on every
// page write: on parts with pages above 128 bytes a write must fill a page.
int TStk500v1::WriteBlockSize() const
{
    // 256 gives 256; a page of 64, 128, 0 or more than 256 gives 128.
    const int page = FlashPageSize();
    return page > BlockSize && page <= MaxPageSize ? page : BlockSize;
}

// The flash page of the part; a 128-byte block for a part the catalogue
// does not know.
int TStk500v1::PageSize() const
{
    // Keeps small pages, unlike WriteBlockSize: with 64 a write may start at 0x40. As AVR pages
    // are powers of two, each write block is a multiple of this, which keeps the later blocks on
    // page starts too.
    const int page = FlashPageSize();
    return page > 0 && page <= MaxPageSize ? page : BlockSize;
}

// ---- properties

int TStk500v1::FlashSize() const
{
    return MCUInfoList.value(FDeviceID).Flash;
}

int TStk500v1::FlashPageSize() const
{
    return MCUInfoList.value(FDeviceID).Page;
}

QString TStk500v1::AVRDeviceName() const
{
    return MCUInfoList.value(FDeviceID).DeviceName;
}

QString TStk500v1::Port() const
{
    return FComPort ? FComPort->Port() : QString();
}

// A new name closes an open port and does not reopen it; the caller has to connect again. The
// signature read before stays until Connect or Disconnect clears it.
void TStk500v1::SetPort(const QString& Value)
{
    if (!FComPort || Value == FComPort->Port())
        return;
    if (FComPort->Connected())
        ClosePort();
    FComPort->SetPort(Value);
}

int TStk500v1::Baudrate() const
{
    return FComPort ? FComPort->Baudrate() : 0;
}

// The same rate leaves a running connection alone; another one closes the port first, as in
// SetPort.
void TStk500v1::SetBaudrate(int Value)
{
    if (!FComPort || Value == FComPort->Baudrate())
        return;
    if (FComPort->Connected())
        ClosePort();
    FComPort->SetBaudrate(Value);
}
