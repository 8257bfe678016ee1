// The bootloader client's frames, its one exchange (send with the echo
// check, receive with the CRC and ACK checks), the handshake, the connect
// loop, the ports and the keep-alive.

#include "Bootloader.h"

#include "Abort.h"
#include "FrameInfo.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "SerialPort.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "ZID_USBLinker.h"

#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

constexpr int ReadTimeoutDefault = 500;
constexpr int WriteTimeoutDefault = 3000;
// Failed handshakes after which Connect gives up through the linker. On a serial port it keeps
// trying until the user aborts or the port goes away.
constexpr int LinkerAttempts = 2;
// Port() returns this name in linker mode and SetPort compares against it, so it also serves as
// the port key of a remembered session.
const QString LinkerPortName = QStringLiteral("ZID USB");

QString Hex2(int v)
{
    return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

void LogCRC(uint16_t crc)
{
    // Shows the low byte first, the order in which the CRC travels in a frame.
    LogWriteNavy(QStringLiteral("$[") + Hex2(crc & 0xFF) + QLatin1Char(' ') + Hex2(crc >> 8) + QStringLiteral("] CRC"));
}

} // namespace

// -- frames -----------------------------------------------------------------------

void BootByteCrc(uint8_t data, uint16_t& crc)
{
    // Bitwise CRC-16 with the reflected polynomial 0xA001, lowest bit first. The caller carries
    // crc from byte to byte, so a string is processed by repeated calls.
    for (int i = 0; i < 8; ++i) {
        // Both lowest bits must be compared before the shift drops the one in crc.
        const bool bit = ((data ^ crc) & 1) != 0;
        crc >>= 1;
        if (bit)
            crc ^= 0xA001;
        data >>= 1;
    }
}

uint16_t BootStringCrc(const QByteArray& s)
{
    // Starting from 0 means leading zero bytes leave the CRC at 0. The bytes 00 01 therefore give
    // the same value as 01 alone, 0xC0C1.
    uint16_t crc = 0;
    for (char c : s)
        BootByteCrc(uint8_t(c), crc);
    return crc;
}

QByteArray BootWithCrc(const QByteArray& s)
{
    const uint16_t crc = BootStringCrc(s);
    QByteArray out = s;
    // Low byte first, the order CheckStrACK expects in answers as well: 00 01 becomes 00 01 C1 C0.
    out.append(char(crc & 0xFF));
    out.append(char(crc >> 8));
    return out;
}

QByteArray BootCommandFrame(uint8_t cmd, uint8_t param)
{
    QByteArray f;
    f.append(char(cmd));
    f.append(char(param));
    return BootWithCrc(f);
}

QByteArray BootAddressFrame(uint32_t address)
{
    QByteArray f;
    f.append(char(BootCmd::SetAddress));
    // The address goes out high byte first and only its lower 24 bits are sent, so 0x012345
    // becomes 01 23 45. The CRC, by contrast, is low byte first.
    f.append(char((address >> 16) & 0xFF));
    f.append(char((address >> 8) & 0xFF));
    f.append(char(address & 0xFF));
    return BootWithCrc(f);
}

QByteArray BootSetBufferHeader(uint8_t option, int length)
{
    QByteArray f;
    f.append(char(BootCmd::SetBuffer));
    f.append(char(option));
    // The length is also high byte first; 1024 is sent as 04 00.
    f.append(char((length >> 8) & 0xFF));
    f.append(char(length & 0xFF));
    return BootWithCrc(f);
}

QByteArray BootSignatureFrame(const QByteArray& signature)
{
    QByteArray f(8, '\0');
    f.append(char(0x0D));
    f.append(signature);
    // Only the signature is covered by this CRC, not the eight zeros and the 0x0D before it. That
    // is why the handshake sends this frame with WithCRC off: a second CRC over the whole frame
    // would be appended otherwise.
    const uint16_t crc = BootStringCrc(signature);
    f.append(char(crc & 0xFF));
    f.append(char(crc >> 8));
    return f;
}

// -- names --------------------------------------------------------------------------

QString TBootloader::CmdToString(uint8_t cmd, TFirmwareBrand brand)
{
    switch (cmd) {
    case BootCmd::Run: return QStringLiteral("CMD_RUN");
    case BootCmd::ProgFlash: return QStringLiteral("CMD_PROG_FLASH");
    case BootCmd::EraseFlash: return QStringLiteral("CMD_ERASE_FLASH");
    // The same command byte stands for different operations depending on the brand, so the name
    // can't be chosen from the byte alone. Without a known brand the name is empty.
    case BootCmd::ReadFlashSil:
        switch (brand) {
        case _BrandTorvan32: return QStringLiteral("CMD_READ_FLASH_ARM");
        case _BrandSiLabs: return QStringLiteral("CMD_READ_FLASH_SIL");
        case _BrandAtmel: return QStringLiteral("CMD_VERIFY_FLASH");
        default: return QString();
        }
    case BootCmd::VerifyFlashArm:
        switch (brand) {
        case _BrandTorvan32: return QStringLiteral("CMD_VERIFY_FLASH_ARM");
        case _BrandSiLabs:
        case _BrandAtmel: return QStringLiteral("CMD_READ_EEPROM");
        default: return QString();
        }
    case BootCmd::ProgEeprom: return QStringLiteral("CMD_PROG_EEPROM");
    case BootCmd::ReadSram: return QStringLiteral("CMD_READ_SRAM");
    case BootCmd::ReadFlashAtm: return QStringLiteral("CMD_READ_FLASH_ATM");
    case BootCmd::BootInit: return QStringLiteral("CMD_BOOTINIT");
    case BootCmd::BootSign: return QStringLiteral("CMD_BOOTSIGN");
    case BootCmd::SetBaudRate: return QStringLiteral("CMD_SET_BAUD_RATE");
    case BootCmd::KeepAlive: return QStringLiteral("CMD_KEEP_ALIVE");
    case BootCmd::SetBuffer: return QStringLiteral("CMD_SET_BUFFER");
    case BootCmd::SetAddress: return QStringLiteral("CMD_SET_ADDRESS");
    default: return QStringLiteral("UNKNOWN Command");
    }
}

QString TBootloader::AckToString(uint8_t ack, bool showFlags)
{
    // Tested before the switch because a success code carries feature flags in its low four bits
    // and so has more than one value. ParseBootInfo reads the same four bits into FDeviceInfo.
    if (IsBootSuccessAck(ack)) {
        QString s = QStringLiteral("SUCCESS");
        if (showFlags) {
            if (ack & 0x01) s += QStringLiteral("|FLAG_Crypt");
            if (ack & 0x02) s += QStringLiteral("|FLAG_CryptFLASH");
            if (ack & 0x04) s += QStringLiteral("|FLAG_CryptE2");
            if (ack & 0x08) s += QStringLiteral("|FLAG_Versioning");
        }
        return s;
    }
    switch (ack) {
    case BootAck::ErrorVerify: return QStringLiteral("ERROR_VERIFY");
    case BootAck::ErrorCommand: return QStringLiteral("ERROR_COMMAND");
    case BootAck::ErrorCrc: return QStringLiteral("ERROR_CRC");
    case BootAck::ErrorBounds: return QStringLiteral("ERROR_BOUNDS");
    case BootAck::ErrorCrypt: return QStringLiteral("ERROR_CRYPT");
    case BootAck::ErrorProg: return QStringLiteral("ERROR_PROG");
    case BootAck::ErrorVersion: return QStringLiteral("ERROR_VERSION");
    case BootAck::ErrorComWrite: return QStringLiteral("ERROR_COM_WRITE");
    case BootAck::ErrorComRead: return QStringLiteral("ERROR_COM_READ");
    case BootAck::ErrorComEcho: return QStringLiteral("ERROR_COM_ECHO");
    case BootAck::ErrorComCrc: return QStringLiteral("ERROR_COM_CRC");
    case BootAck::ErrorUnknown: return QStringLiteral("ERROR_UNKNOWN");
    case BootAck::NoAnswer: return QStringLiteral("NO_ANSWER");
    default: return QStringLiteral("UNKNOWN ACK");
    }
}

// -- creation -------------------------------------------------------------------------

TBootloader* TBootloader::NewCreate(QObject* AOwner, const QString& InterfName)
{
    return new TBootloader(AOwner, InterfName);
}

TBootloader::TBootloader(QObject* AOwner, const QString& InterfName) : QObject(AOwner), FInterfaceName(InterfName)
{
    FKeepAliveTimer = std::make_unique<QTimer>();
    FKeepAliveTimer->setInterval(FKeepAliveInterval);
    connect(FKeepAliveTimer.get(), &QTimer::timeout, this, [this] {
        // Never let an exception reach the event loop.
        CatchAbort([this] { KeepAliveTimerHandler(); });
    });
    SetBootloaderMode(BootClassic);
    FBootsign.clear();
    FComPort.reset(TSerialPort::NewCreate(nullptr, FInterfaceName));
    FComPort->SetPort(QStringLiteral("COM1"));
    FComPort->SetBaudrate(115200);
    FLinker = std::make_unique<TFVT_USBLinker>();
    // A port that went away may come back with another ESC on it.
    connect(FComPort.get(), &TSerialPort::DeviceVanished, this, [this] { EndSession(); });
    // The time-outs come last because SetReadTimeOut writes to both the serial port and the
    // linker, which must exist by then.
    SetWriteTimeOut(WriteTimeoutDefault);
    SetReadTimeOut(ReadTimeoutDefault);
}

TBootloader::~TBootloader()
{
    // Cleared first, so the status change made by Disconnect does not call back into an owner that
    // may be going away too.
    FOnStatusChanged = nullptr;
    // An abort is an exception here and must not leave a destructor, hence the catch. The
    // keep-alive is stopped afterwards in any case, even if Disconnect was cut short.
    CatchAbort([this] { Disconnect(); });
    KeepAliveStop();
}

void TBootloader::SetBootloaderMode(TBootloaderMode Value)
{
    // Signature and answer size change together. The size is the number of bytes CheckStrACK asks
    // for, which is an upper bound: a shorter answer is still accepted once the line falls silent.
    FBootloaderMode = Value;
    switch (Value) {
    case BootClassic: FBootsign = QByteArrayLiteral("Bootloader"); FSizeOfBootInfo = 256; break;
    case BootTorvan: FBootsign = QByteArrayLiteral("Torvan"); FSizeOfBootInfo = 9; break;
    case BootATMInterface: FBootsign = QByteArrayLiteral("BOOT"); FSizeOfBootInfo = 256; break;
    case BootWiiESC: FBootsign = QByteArrayLiteral("ESCBL1"); FSizeOfBootInfo = 256; break;
    }
}

const TMCUInfo& TBootloader::MCUInfo() const
{
    // A static empty entry lets the function return a reference that stays valid when no MCU is
    // known. Index 0 counts as unknown, like an index outside the catalogue.
    static const TMCUInfo none;
    const int idx = FDeviceInfo.MCUidx;
    return idx > 0 && idx < MCUInfoList.size() ? MCUInfoList[idx] : none;
}

bool TBootloader::AllowLog() const
{
    switch (FDeviceBrand) {
    case _BrandSiLabs:
    case _BrandAtmel:
        return true;
    case _BrandNone:
    case _BrandTorvan32:
        // Without a brand or with Torvan32, just these commands give true; setting the address,
        // filling the buffer and reading or verifying memory give false. The answer depends on
        // FLastCMD, so a command must set that before it sends.
        switch (FLastCMD) {
        case BootCmd::Run: case BootCmd::ProgFlash: case BootCmd::EraseFlash: case BootCmd::ProgEeprom:
        case BootCmd::BootInit: case BootCmd::BootSign: case BootCmd::SetBaudRate: case BootCmd::KeepAlive:
            return true;
        default:
            return false;
        }
    }
    return false;
}

// -- time-outs ----------------------------------------------------------------------------

void TBootloader::SetReadTimeOut(int ReadTotalConst)
{
    // Values below 1 are raised to 1. The linker gets the value too, whichever link is in use, so
    // switching the mode later keeps the read time-out.
    const int value = ReadTotalConst < 1 ? 1 : ReadTotalConst;
    if (FComPort->ReadTotalTimeoutConstant() != value)
        FComPort->SetReadTotalTimeoutConstant(value);
    FLinker->SetReadTotalTimeOut(value);
}

int TBootloader::GetReadTimeOut() const
{
    return FFVTLinkerMode ? FLinker->ReadTotalTimeOut() : FComPort->ReadTotalTimeoutConstant();
}

void TBootloader::SetWriteTimeOut(int Value)
{
    FComPort->SetWriteTotalTimeoutConstant(Value);
}

int TBootloader::GetWriteTimeOut() const
{
    return FComPort->WriteTotalTimeoutConstant();
}

int BootAckTimeOut(TFirmwareBrand brand, uint8_t lastCmd, int lastBuffSendSize, bool linker, int BytesToGet)
{
    // Picks a waiting time in milliseconds by what the last command makes the device do, then
    // raises it if the expected bytes need longer. The brand matters because commands take
    // different times on different MCUs.
    int base = 250;
    const bool armOrNone = brand == _BrandNone || brand == _BrandTorvan32;
    // A size of 0 means just the header has gone out, when little or no answer is due, so the wait
    // is short. SendCMDSetBuffer sets the real size only after the data was sent, which selects
    // 250.
    if (lastCmd == BootCmd::SetBuffer)
        base = lastBuffSendSize == 0 ? 50 : 250;
    else if (armOrNone && (lastCmd == BootCmd::Run || lastCmd == BootCmd::KeepAlive))
        base = 50;
    else if (armOrNone && lastCmd == BootCmd::EraseFlash)
        base = 3500;
    else if ((brand == _BrandSiLabs || brand == _BrandAtmel) && lastCmd == BootCmd::Run)
        base = 50;
    else if (brand == _BrandAtmel && lastCmd == BootCmd::ProgEeprom)
        base = lastBuffSendSize * 10;
    // For 256 bytes this gives 306 ms on a serial port and 562 ms through the linker. For a single
    // ACK it gives 51 or 52, so a base of 50 is slightly exceeded.
    const int byteTime = linker ? 2 * BytesToGet + 50 : BytesToGet + 50;
    return std::max(base, byteTime);
}

int TBootloader::CalcCMDAckTimeOut(int BytesToGet) const
{
    return BootAckTimeOut(FDeviceBrand, FLastCMD, FLastBuffSendSize, FFVTLinkerMode, BytesToGet);
}

// -- send and receive ------------------------------------------------------------------

bool TBootloader::LinkOpen() const
{
    return FFVTLinkerMode ? FLinker->Connected() : FComPort->Connected();
}

// Sends one frame and, on a one-wire line, verifies its echo. The caller must have set FLastCMD,
// since logging and keep-alive handling depend on it. The result is also left in FLastACK:
// success, a write error or an echo error. The device's own answer is not read here; CheckStrACK
// does that.
bool TBootloader::SendStr(const QByteArray& Str, bool WithCRC)
{
    if (Str.isEmpty() || !LinkOpen()) {
        FLastACK = BootAck::ErrorComWrite;
        return false;
    }
    // A keep-alive frame comes from KeepAliveTimerHandler, which has already suspended the timer.
    // Resuming it here would restart the timer before the handler has judged the answer.
    const bool keepAlive = FLastCMD == BootCmd::KeepAlive;
    if (!keepAlive)
        KeepAliveSuspend();
    const bool log = LogEnabled();
    if (log) {
        LogWriteLnBlue(QStringLiteral(">") + FInfName + QStringLiteral(": "));
        LogBeginChild();
    }
    QByteArray out = Str;
    if (WithCRC) {
        LastOutCRC = BootStringCrc(Str);
        out = BootWithCrc(Str);
    }
    bool ok = false;
    FLastEcho.clear();
    if (FFVTLinkerMode) {
        // A partial write counts as a failure, because the device would wait for the rest of the
        // frame.
        ok = FLinker->Write(out, int(out.size()), AllowLog()) == out.size();
        FLastACK = ok ? BootAck::Success : BootAck::ErrorComWrite;
    } else {
        // Bytes left over from an earlier exchange would otherwise be taken for the echo or the
        // answer of this one.
        FComPort->ClearOutput();
        FComPort->ClearInput();
        if (!FComPort->WriteBytes(out)) {
            FLastACK = BootAck::ErrorComWrite;
        } else if (FOneWire) {
            // On one wire the receiver hears what was sent, so exactly that many bytes must be
            // taken off before the answer can be read. The time-out grows with the frame: 6 bytes
            // allow 262 ms, 1026 bytes allow 2302 ms. The old value is put back right after.
            const int old = FComPort->ReadTotalTimeoutConstant();
            FComPort->SetReadTotalTimeoutConstant(int(out.size()) * 2 + 250);
            FComPort->ReadBytes(FLastEcho, int(out.size()));
            FComPort->SetReadTotalTimeoutConstant(old);
            // A missing, short or altered echo all end as ErrorComEcho. Detect1WireCon relies on
            // this code to recognise a two-wire connection.
            ok = FLastEcho == out;
            FLastACK = ok ? BootAck::Success : BootAck::ErrorComEcho;
        } else {
            ok = true;
            FLastACK = BootAck::Success;
        }
    }
    if (log) {
        if (ok) {
            LogWriteBlue(QStringLiteral(">"));
            LogHexDump(out, AllowLog(), 2048);
            if (WithCRC) {
                LogCRC(LastOutCRC);
                LogEndEntry();
            }
        } else {
            LogWriteBlue(QStringLiteral(">: "));
            LogWriteRed(QString::number(out.size()));
            LogWriteBlue(QStringLiteral(" Bytes = "));
            LogHexDump(out, AllowLog(), 2048);
            if (FLastACK == BootAck::ErrorComEcho) {
                LogWritePurple(QStringLiteral("E: "));
                LogWriteRed(QString::number(FLastEcho.size()));
                LogWriteBlue(QStringLiteral(" Bytes = "));
                LogHexDump(FLastEcho, AllowLog(), 2048);
                LogWriteBlack(QStringLiteral("Time elapsed (ms): "));
                LogWriteLnBlue(QString::number(GetReadTimeOut()));
            }
        }
        LogEndChild();
        LogAppend(AckToString(FLastACK, false), ok ? LogColor::Green : LogColor::Red);
    }
    if (!keepAlive)
        KeepAliveResume();
    return ok;
}

QByteArray TBootloader::RecvString(int len)
{
    QByteArray buf;
    // The result may be shorter than asked for when the time-out strikes; callers judge by its
    // size, not by a return flag.
    if (len <= 0)
        return buf;
    if (FFVTLinkerMode)
        FLinker->Read(buf, len, AllowLog());
    else
        FComPort->ReadBytes(buf, len);
    return buf;
}

// Reads an answer of up to len bytes and judges it. A data answer is laid out as data, CRC low,
// CRC high, ACK, so len must include those last three bytes. Input receives the data alone, except
// for the boot signature, whose answer is passed on whole. Returns true only when the ACK is
// accepted and the CRC, where there is one, matches; FLastACK holds the reason otherwise.
bool TBootloader::CheckStrACK(QByteArray& Input, int len, bool AddLogIndent)
{
    bool ok = false;
    // Stays in place when nothing arrives. SendCMDSetBuffer depends on it to tell silence from an
    // answer.
    FLastACK = BootAck::NoAnswer;
    const bool keepAlive = FLastCMD == BootCmd::KeepAlive;
    const bool bootSign = FLastCMD == BootCmd::BootSign;
    if (!keepAlive)
        KeepAliveSuspend();
    FStartTime = MsSinceStart();
    const int oldTimeout = GetReadTimeOut();
    QByteArray in;
    // The first byte is awaited for 50 ms only, so an absent bootloader is noticed quickly. Once
    // it has arrived, the rest gets a time-out matching its length: 306 ms for 256 bytes.
    if (bootSign && !FFVTLinkerMode) {
        SetReadTimeOut(50);
        in = RecvString(1);
        if (!in.isEmpty()) {
            SetReadTimeOut(len + 50);
            in.append(RecvString(len - 1));
        }
    } else {
        SetReadTimeOut(CalcCMDAckTimeOut(len));
        in = RecvString(len);
    }
    QStringList repeated;
    // Collects an answer that arrives in pieces, at most 10 bytes at a time, until it is complete
    // or a read brings nothing. With 120 of 131 bytes received it asks for 10 and then for 1.
    while (!in.isEmpty() && in.size() < len) {
        const QByteArray more = RecvString(int(std::min<qsizetype>(10, len - in.size())));
        if (more.isEmpty())
            break;
        repeated << QString::number(more.size());
        in.append(more);
    }
    FEndTime = MsSinceStart();

    QString problem;
    uint16_t receivedCrc = 0;
    bool crcChecked = false;
    if (!in.isEmpty()) {
        FLastACK = uint8_t(in.back());
        // While FbrOK is 0 any success code is accepted; afterwards just that exact code counts,
        // since its flag bits belong to the connected device. A keep-alive may also be answered
        // with ErrorCommand: the device rejects the command but is evidently alive.
        ok = (FbrOK == 0 && IsBootSuccessAck(FLastACK)) || (FbrOK != 0 && FLastACK == FbrOK) ||
             (FLastACK == BootAck::ErrorCommand && keepAlive);
        if (ok && FbrOK == 0)
            FbrOK = FLastACK;
    }
    Input.clear();
    if (in.isEmpty()) {
        ok = false;
    } else if (in.size() == 1) {
        // The ACK alone.
    } else if (in.size() < 4) {
        // Two or three bytes can't hold one data byte together with the CRC and the ACK, so such
        // an answer is refused even if its last byte looks like success.
        ok = false;
        problem = QStringLiteral("Wrong Size of received String");
    } else if (bootSign) {
        // This answer has no CRC. ParseBootInfo takes it apart, and Connect makes up for the
        // missing check by comparing answers.
        Input = in;
    } else {
        // Of 10 bytes, 0 to 6 are data, 7 and 8 the CRC, 9 the ACK. The CRC covers the data only.
        Input = in.left(in.size() - 3);
        receivedCrc = uint16_t(uint8_t(in[in.size() - 3]) | uint8_t(in[in.size() - 2]) << 8);
        LastInCRC = BootStringCrc(Input);
        crcChecked = true;
        if (LastInCRC != receivedCrc) {
            // A wrong CRC overrides a success ACK, so callers never treat damaged data as valid.
            ok = false;
            FLastACK = BootAck::ErrorComCrc;
            problem = QStringLiteral("Wrong CRC of received String");
        }
    }

    // Expected outcomes stay out of the log at lower levels: a keep-alive rejected by a living
    // device, and silence while waiting for a bootloader.
    const bool quiet = (keepAlive && FLastACK == BootAck::ErrorCommand && LogLevel <= 3) ||
                       (bootSign && in.isEmpty() && LogLevel <= 2);
    if (LogEnabled() && !quiet) {
        if (AddLogIndent)
            LogBeginChild();
        if (bootSign)
            LogWriteLnMaroon(QStringLiteral("<BOOLOADER ANSWER: "));
        else
            LogWriteLnBlue(QStringLiteral("<") + FInfName + QStringLiteral(": "));
        LogBeginChild();
        for (const QString& r : repeated)
            LogWriteLnRed(QStringLiteral("Repeated Read: ") + r);
        if (!problem.isEmpty())
            LogWriteLnRed(problem);
        if (in.size() > 1) {
            LogHexDump(in, AllowLog(), 2048);
            if (crcChecked) {
                LogCRC(receivedCrc);
                if (LastInCRC == receivedCrc) {
                    LogAppend(QStringLiteral(" OK"), LogColor::Green);
                } else {
                    LogAppend(QStringLiteral(" ERROR -> expected "), LogColor::Red);
                    LogAppend(QStringLiteral("$[") + Hex2(LastInCRC & 0xFF) + QLatin1Char(' ') + Hex2(LastInCRC >> 8) +
                                  QStringLiteral("]"),
                              LogColor::Navy);
                }
                LogEndEntry();
            }
            LogWriteMaroon(QStringLiteral("ACK: "));
            LogWriteLnBlack(AckToString(FLastACK, true));
        }
        LogWriteBlack(QStringLiteral("Time elapsed (ms): "));
        LogWriteLnBlue(QString::number(FEndTime - FStartTime));
        LogEndChild();
        if (in.size() > 1) {
            LogAppend(QString::number(in.size()), LogColor::Red);
            LogAppend(QStringLiteral(" Bytes "), LogColor::Blue);
        } else {
            LogAppend(QStringLiteral(" ACK: "), LogColor::Maroon);
        }
        LogAppend(AckToString(FLastACK, true), ok ? LogColor::Green : LogColor::Red);
        if (AddLogIndent)
            LogEndChild();
    }
    // The time-out chosen for this answer is undone before the keep-alive resumes, so it doesn't
    // leak into the next exchange.
    if (GetReadTimeOut() != oldTimeout)
        SetReadTimeOut(oldTimeout);
    if (!keepAlive)
        KeepAliveResume();
    return ok;
}

bool TBootloader::CheckAck()
{
    QByteArray dummy;
    // Asks for one byte only, which takes the branch without data or CRC in CheckStrACK.
    return CheckStrACK(dummy, 1, false);
}

bool TBootloader::ReadByte(uint8_t& Buffer, qint64 TimeOut)
{
    const qint64 start = MsSinceStart();
    const int old = FComPort->ReadTotalTimeoutConstant();
    // Polls with 1 ms reads so that the loop itself controls the waiting time up to TimeOut. It
    // reads the serial port directly, whatever the mode, and leaves Buffer untouched when nothing
    // arrives.
    FComPort->SetReadTotalTimeoutConstant(1);
    bool got = false;
    while (!got && MsSinceStart() - start <= TimeOut) {
        QByteArray b;
        if (FComPort->ReadBytes(b, 1) && b.size() == 1) {
            Buffer = uint8_t(b[0]);
            got = true;
        }
    }
    FComPort->SetReadTotalTimeoutConstant(old);
    if (LogEnabled()) {
        LogWriteBlue(QStringLiteral("<"));
        if (got)
            LogWriteLnGreen(FormatEsc(QStringLiteral("%.3d ms \"%s\",%.3d,0x%.2x"), MsSinceStart() - start,
                                      QString(QChar(Buffer)), int(Buffer), int(Buffer)));
        else
            LogWriteLnRed(FormatEsc(QStringLiteral("%d ms"), MsSinceStart() - start));
    }
    return got;
}

// -- commands -----------------------------------------------------------------------

bool TBootloader::ExpectsAck(uint8_t cmd) const
{
    // Tells SendCMD_Param whether a bare ACK follows the command. For a byte that isn't listed the
    // ACK comes at the end of a data answer, which the caller must fetch itself; the lists differ
    // by brand.
    switch (FDeviceBrand) {
    case _BrandSiLabs:
        return cmd == 0x00 || cmd == 0x01 || cmd == 0x02 || cmd == 0xFD || cmd == 0xFF;
    case _BrandAtmel:
        return cmd == 0x00 || cmd == 0x01 || cmd == 0x02 || cmd == 0x03 || cmd == 0x05 || cmd == 0xFD || cmd == 0xFF;
    default:
        return cmd == 0x00 || cmd == 0x01 || cmd == 0x02 || cmd == 0x04 || cmd == 0xFC || cmd == 0xFD || cmd == 0xFF;
    }
}

bool TBootloader::SendCMD_Param(uint8_t aCMD, uint8_t aParam)
{
    const bool log = LogEnabled();
    if (log) {
        LogWriteNavy(CmdToString(aCMD, FDeviceBrand));
        LogWriteLnPurple(QStringLiteral("[$") + Hex2(aParam) + QStringLiteral("]"));
        LogBeginChild();
    }
    // Set before sending, because AllowLog, the ACK time-out and the keep-alive handling all look
    // at the last command.
    FLastCMD = aCMD;
    FLastCMDParam = aParam;
    QByteArray frame;
    frame.append(char(aCMD));
    frame.append(char(aParam));
    bool ok = SendStrCRC(frame);
    bool closeWithResult = true;
    // BootInit is not waited for at all: success means that the frame was sent.
    if (ok && aCMD != BootCmd::BootInit) {
        if (ExpectsAck(aCMD))
            ok = CheckAck();
        else
            closeWithResult = false; // the caller reads the data answer
    }
    if (log) {
        LogEndChild();
        // For a data command the outcome is still open here, so a result is logged only if the
        // send already failed.
        if (closeWithResult || !ok)
            LogResult(ok);
    }
    return ok;
}

bool TBootloader::SendCMDRun(bool RestartBootloader)
{
    // The parameter is inverted: 0 asks for a restart of the bootloader, 1 does not.
    return SendCMD_Param(BootCmd::Run, RestartBootloader ? 0 : 1);
}

bool TBootloader::SendCMDProgramFlash(uint8_t)
{
    return SendCMD_Param(BootCmd::ProgFlash, 1);
}

bool TBootloader::SendCMDEraseFlash(uint8_t PageCount)
{
    // ARM and SiLabs take no page count, so any value but 1 aborts before a frame is sent. Atmel
    // passes the count on; without a known brand nothing is sent and the call fails.
    switch (FDeviceBrand) {
    case _BrandTorvan32:
        if (PageCount != 1)
            ShowErrorAndAbort(QStringLiteral("SendCMDEraseFlash: for ARM pageCount is ignored and set to 1"));
        return SendCMD_Param(BootCmd::EraseFlash, 1);
    case _BrandSiLabs:
        if (PageCount != 1)
            ShowErrorAndAbort(QStringLiteral("SendCMDEraseFlash: for SiLabs pageCount is ignored and set to 1"));
        return SendCMD_Param(BootCmd::EraseFlash, 1);
    case _BrandAtmel:
        return SendCMD_Param(BootCmd::EraseFlash, PageCount);
    default:
        return false;
    }
}

bool TBootloader::SendCMDVerifyFlashAtm(uint8_t RepeatCount)
{
    // On Atmel this byte means verify; on the other brands the same byte reads flash, as in
    // SendCMDFlashRead.
    return SendCMD_Param(BootCmd::ReadFlashSil, RepeatCount);
}

bool TBootloader::SendCMDVerifyFlashArm(uint8_t RepeatCount)
{
    return SendCMD_Param(BootCmd::VerifyFlashArm, RepeatCount);
}

bool TBootloader::SendCMDFlashRead(uint8_t BytesToRead)
{
    // A true result means that the request was sent. The data has still to be collected with
    // CheckStrACK, asking for three bytes more than the data for CRC and ACK.
    switch (FDeviceBrand) {
    case _BrandTorvan32:
    case _BrandSiLabs:
        return SendCMD_Param(BootCmd::ReadFlashSil, BytesToRead);
    case _BrandAtmel:
        return SendCMD_Param(BootCmd::ReadFlashAtm, BytesToRead);
    default:
        return false;
    }
}

bool TBootloader::SendCMDe2Read(uint8_t BytesToRead)
{
    // Shares its command byte with SendCMDVerifyFlashArm: SiLabs and Atmel read EEPROM with it,
    // while Torvan32 verifies flash. The caller has to know the brand.
    return SendCMD_Param(BootCmd::VerifyFlashArm, BytesToRead);
}

bool TBootloader::SendCMDe2Write(uint8_t)
{
    return SendCMD_Param(BootCmd::ProgEeprom, 1);
}

bool TBootloader::SendCMDReadSRAM()
{
    return SendCMD_Param(BootCmd::ReadSram, 0);
}

bool TBootloader::SendCMDKeepAlive()
{
    // The guard lives until the function returns, so the whole exchange stays out of the log at
    // levels up to 3. A timer-driven frame would otherwise fill it.
    std::unique_ptr<TLogSuspendGuard> quiet;
    if (LogEnabled() && LogLevel <= 3)
        quiet = std::make_unique<TLogSuspendGuard>();
    return SendCMD_Param(BootCmd::KeepAlive, 0);
}

bool TBootloader::SendCMDSetAddress(int iAddress)
{
    const bool log = LogEnabled();
    if (log) {
        LogWriteNavy(QStringLiteral("CMD_SET_ADDRESS"));
        LogWriteLnBlue(QStringLiteral(" ($") + QStringLiteral("%1").arg(iAddress & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper() +
                       QStringLiteral(") : "));
        LogBeginChild();
    }
    FLastCMD = BootCmd::SetAddress;
    const QByteArray frame = BootAddressFrame(uint32_t(iAddress));
    // The first four bytes are the command and the 24-bit address. The CRC that BootAddressFrame
    // added is cut off because SendStrCRC takes frames without one. The log line above shows just
    // the lower 16 bits of the address.
    const bool ok = SendStrCRC(frame.left(4)) && CheckAck();
    if (log) {
        LogEndChild();
        LogResult(ok);
    }
    return ok;
}

bool TBootloader::SendCMDSetBuffer(uint8_t Option, const QByteArray& BuffStr)
{
    FLastCMD = BootCmd::SetBuffer;
    // Zero during the header stage, which gives the short wait in BootAckTimeOut.
    FLastBuffSendSize = 0;
    const int length = int(BuffStr.size());
    // Checked before anything is sent, so the device is never told of a block that it can't hold.
    // The limit is 0 until ParseBootInfo has set it.
    if (length > FDeviceInfo.BuffersizeForData)
        ShowErrorAndAbort(FormatEsc(QStringLiteral("Length of data exeeds buffer size: %d > %d"), length,
                                    FDeviceInfo.BuffersizeForData));
    const bool log = LogEnabled();
    if (log) {
        LogWriteNavy(QStringLiteral("CMD_SET_BUFFER"));
        LogWritePurple(QStringLiteral("[$") + Hex2(Option) + QStringLiteral("]"));
        LogWriteLnBlue(QStringLiteral(" (") + QString::number(length) + QStringLiteral(") : "));
        LogBeginChild();
    }
    // Two steps: the header announces option and length, then the data follows as a frame with a
    // CRC of its own. Only the data is acknowledged.
    bool ok = SendStrCRC(BootSetBufferHeader(Option, length).left(4));
    // For the brands other than Torvan32 silence is the good outcome after the header. Any byte,
    // even a success code, means that the bootloader won't take the data, and the call fails.
    if (ok && FDeviceBrand != _BrandTorvan32) {
        // The bootloader takes the data without a word in between.
        CheckAck();
        ok = FLastACK == BootAck::NoAnswer;
    }
    if (ok) {
        ok = SendStrCRC(BuffStr);
        if (ok) {
            // Set before CheckAck, so that the wait for the ACK of the data uses the longer
            // time-out.
            FLastBuffSendSize = length;
            ok = CheckAck();
        }
    }
    if (log) {
        LogEndChild();
        LogResult(ok);
    }
    return ok;
}

// -- handshake ----------------------------------------------------------------------

bool TBootloader::SendCMDBootInitAndSign(const QByteArray& ABootSign)
{
    FBootloaderRev = 0;
    FMCUIdRaw = 0;
    // Run also selects a short ACK wait. Connect has reset the brand to none by now, so CheckAck
    // waits about 50 ms.
    FLastCMD = BootCmd::Run;
    LastOutCRC = 0;
    const bool log = LogEnabled();
    if (log) {
        LogWriteLnNavy(QStringLiteral("CMD_RUN"));
        LogBeginChild();
    }
    const qint64 sent = MsSinceStart();
    // Four zeros are sent without an added CRC. Since the CRC of two zero bytes is 0, they equal a
    // complete 00 00 frame with its CRC.
    bool ok = SendStr(QByteArray(4, '\0'), false);
    if (ok) {
        // A bootloader already running answers; one that is not stays silent.
        // Through the linker too: the handshake that confirms the boot answer
        // always finds the bootloader running, and its ACK must not be taken
        // for the start of the boot answer.
        CheckAck();
        // An ESC pulled in the pause is not waited for to its end.
        const qint64 left = FBootInitPauseMs - (MsSinceStart() - sent);
        if (FFVTLinkerMode) {
            if (left > 0)
                SleepMs(left);
        } else if (!FComPort->SleepWhilePresent(int(std::max<qint64>(left, 0)))) {
            // The port lost its device during the pause. Sending the signature is pointless then,
            // and the write error tells the caller why.
            ok = false;
            FLastACK = BootAck::ErrorComWrite;
        }
    }
    if (log) {
        LogEndChild();
        if (ok)
            LogAppend(QStringLiteral("OK"), LogColor::Green);
        else
            LogAppend(AckToString(FLastACK, false), LogColor::Red);
    }
    if (!ok)
        return false;
    FLastCMD = BootCmd::BootSign;
    // The signature's answer sets the connection's success code afresh.
    FbrOK = 0;
    if (log) {
        LogWriteLnNavy(QStringLiteral("CMD_BOOTSIGN"));
        LogBeginChild();
    }
    // The signature frame already contains its CRC, hence the false. FSizeOfBootInfo must match
    // the mode that FBootsign belongs to.
    ok = SendStr(BootSignatureFrame(ABootSign), false) && CheckStrACK(FBootstartAnswer, FSizeOfBootInfo, false);
    // No remains of a failed answer may be parsed or compared later.
    if (!ok)
        FBootstartAnswer.clear();
    if (log) {
        LogEndChild();
        if (ok)
            LogAppend(QStringLiteral("OK"), LogColor::Green);
        else
            LogAppend(AckToString(FLastACK, false), LogColor::Red);
    }
    return ok;
}

bool TBootloader::SendCMDBootstart(const QByteArray& ABootSign)
{
    // Drops bytes that arrived between two attempts, for example noise from an ESC being plugged
    // in.
    if (!FFVTLinkerMode && FComPort->Connected())
        FComPort->Clear();
    std::unique_ptr<TLogSuspendGuard> quiet;
    // On a serial port this runs again and again while waiting for the user, so low log levels
    // suppress it. The guard outlasts both log checks below, which keeps opening and closing of
    // the log level paired.
    if (LogEnabled() && LogLevel <= 2 && !FFVTLinkerMode)
        quiet = std::make_unique<TLogSuspendGuard>();
    if (LogEnabled()) {
        LogWriteLnNavy(QStringLiteral("BOOTSTART"));
        LogBeginChild();
    }
    const bool ok = SendCMDBootInitAndSign(ABootSign);
    if (LogEnabled()) {
        LogEndChild();
        LogAppend(AckToString(FLastACK, ok), ok ? LogColor::Green : LogColor::Red);
    }
    return ok;
}

// Reads the answer from its end, because the information text in front has no fixed length. Before
// the ACK come the bootloader pages, the bootloader version, and the MCU id with its high byte
// first; four version bytes may sit directly before the ACK. In a 9-byte answer the ACK is at 8,
// pages at 7, version at 6, the id at 4 and 5, and the text at 0 to 3.
bool TBootloader::ParseBootInfo(const QByteArray& Answer)
{
    FMCUIdRaw = 0;
    FBootloaderRev = 0;
    FDeviceInfo = TDeviceInfo();
    FDeviceBrand = _BrandNone;
    FName = QStringLiteral("AutoTVB");
    int ackAt = int(Answer.size()) - 1;
    // Looks for the last success code from the back, so trailing bytes that aren't one are
    // ignored.
    while (ackAt >= 0 && !IsBootSuccessAck(uint8_t(Answer[ackAt])))
        --ackAt;
    // The four fixed bytes and at least one byte of text must precede the ACK.
    if (ackAt <= 4)
        return false;
    const uint8_t ack = uint8_t(Answer[ackAt]);
    FDeviceInfo.CryptSupported = (ack & 0x01) != 0;
    FDeviceInfo.FLASH_Encrypted = (ack & 0x02) != 0;
    FDeviceInfo.EEPROM_Encrypted = (ack & 0x04) != 0;
    FDeviceInfo.VersioningSupported = (ack & 0x08) != 0;
    int p = ackAt;
    if (FDeviceInfo.VersioningSupported) {
        // Four version bytes and four fixed bytes must fit in front, or the indexes below would
        // become negative.
        if (p < 8)
            return false;
        // The bytes are stored in reverse: the one just before the ACK becomes
        // Software_Version[0]. Moving p back by 4 afterwards lets the same offsets serve answers
        // with and without versions.
        for (int i = 0; i < 4; ++i)
            FDeviceInfo.Software_Version[size_t(i)] = uint8_t(Answer[p - 1 - i]);
        p -= 4;
    }
    FDeviceInfo.BootloaderPages = uint8_t(Answer[p - 1]);
    FDeviceInfo.BootloaderVersion = uint8_t(Answer[p - 2]);
    FMCUIdRaw = uint16_t(uint8_t(Answer[p - 4]) << 8 | uint8_t(Answer[p - 3]));
    QByteArray info = Answer.left(p - 4);
    // A leading '0' is removed so that the text starts with the characters tested at the end.
    if (!info.isEmpty() && uint8_t(info[0]) == 0x30)
        info.remove(0, 1);
    FDeviceInfo.BootloaderInformation = info;
    FDeviceInfo.MCUidx = FindMCUidx(FMCUIdRaw);
    FDeviceInfo.BootloaderInformationCRC = BootStringCrc(info.left(info.size() - 1));
    FDeviceInfo.BuffersizeForData = 1024;
    // Fixes the success code for the connection; from here on CheckStrACK accepts no other, flag
    // bits included.
    FbrOK = ack;
    // The length test protects more than this line: Connect reads the fourth character as the
    // bootloader revision without checking again.
    return info.size() >= 4 && info.startsWith("471") && uint8_t(info[3]) >= 0x32;
}

// -- connection -------------------------------------------------------------------------

bool TBootloader::OpenPort()
{
    if (FFVTLinkerMode) {
        const bool log = LogEnabled();
        if (log) {
            LogWriteNavy(FName + QStringLiteral(" Open "));
            LogWriteLnFuchsia(QStringLiteral("USB"));
            LogBeginChild();
        }
        bool ok = FLinker->Connected();
        if (ok && log)
            LogAppend(QStringLiteral("allready open"), LogColor::Green);
        if (!ok)
            ok = FLinker->Connect();
        if (log) {
            LogEndChild();
            LogResult(ok);
        }
        return ok;
    }
    return FComPort->Open(true);
}

void TBootloader::EndSession()
{
    // Without a remembered answer the next Connect has to see two equal answers again.
    FSessionAnswer.clear();
    FSessionPort.clear();
}

bool TBootloader::ClosePort(bool KeepSession)
{
    if (!KeepSession)
        EndSession();
    // Keeps the timer from sending on a link that is being closed.
    KeepAliveSuspend();
    bool closed = true;
    // Both links are checked whatever the mode, so neither stays open after a switch.
    if (FLinker->IsDeviceOpen()) {
        if (LogEnabled()) {
            LogWriteNavy(QStringLiteral("USB: "));
            LogWriteLnGreen(QStringLiteral("CLOSED"));
        }
        FLinker->Disconnect();
        closed = !FLinker->IsDeviceOpen();
    }
    if (FComPort->Connected()) {
        FComPort->Close();
        closed = closed && !FComPort->Connected();
    }
    // The status changes only if everything was really closed; Disconnect sets it regardless.
    if (closed)
        SetStatus(stDisconnected);
    return closed;
}

bool TBootloader::Disconnect(bool KeepSession)
{
    const bool ok = ClosePort(KeepSession);
    SetStatus(stDisconnected);
    return ok;
}

bool TBootloader::Connect()
{
    FAborted = false;
    if (Connected())
        return true;
    // The loop below processes messages, so a click can call Connect again while it is still
    // running. The second call must not start another handshake on the same port.
    if (FStatus == stConnecting)
        return false;
    const bool linker = FFVTLinkerMode;
    // Nothing of the ESC of an earlier connection may outlive a port that
    // no longer opens: callers name what answered by these.
    FDeviceBrand = _BrandNone;
    FMCUIdRaw = 0;
    FBootloaderRev = 0;
    FName = QStringLiteral("AutoTVB");
    FbrOK = 0;
    if (!OpenPort()) {
        Disconnect();
        return false;
    }
    SetStatus(stConnecting);
    std::unique_ptr<TLogChildGuard> group;
    if (LogEnabled()) {
        LogWriteLnBlue(QStringLiteral("Waiting for Device:"));
        group = std::make_unique<TLogChildGuard>();
    }
    // The boot answer carries no CRC, and one flipped bit in the MCU id names
    // another MCU with another flash layout, or one the catalogue lacks. So an
    // answer is believed only when the next one agrees with it byte for byte;
    // an answer that differs from the one before counts as a failed attempt.
    // A reconnect in the session needs no second answer when its first one
    // equals the answer confirmed on this port: a flipped bit makes it differ.
    // Whatever comes now confirms an answer anew or ends the session.
    QByteArray known = FSessionPort == Port() ? FSessionAnswer : QByteArray();
    // Done before the loop, so that leaving by any path other than success keeps no old answer.
    EndSession();
    QByteArray unconfirmed;
    bool valid = false;
    int failures = 0;
    bool waitShown = false;
    std::unique_ptr<TInfoGuard> waiting;
    const QString waitText = QStringLiteral("Please connect ESC and power up.");
    const auto waitAgain = [] {
        if (!LogEnabled())
            return;
        LogEndChild();
        LogWriteLnBlue(QStringLiteral("Waiting for Device:"));
        LogBeginChild();
    };
    while (!FAborted) {
        AppProcessMessages();
        bool failed = true;
        // Only the first answer of a reconnect may equal the known one.
        const QByteArray confirmedBefore = std::exchange(known, QByteArray());
        // The two matching answers must follow each other directly; a silent or failed attempt in
        // between discards the first.
        if (!SendCMDBootstart(FBootsign)) {
            unconfirmed.clear();
        } else if (!ParseBootInfo(FBootstartAnswer)) {
            unconfirmed.clear();
            if (LogEnabled())
                LogWriteLnRed(QStringLiteral("BOOTINFO WRONG"));
            waitAgain();
        } else if (FBootstartAnswer == unconfirmed
                   || (!confirmedBefore.isEmpty() && FBootstartAnswer == confirmedBefore)) {
            valid = true;
            if (LogEnabled()) {
                if (unconfirmed.isEmpty())
                    LogWriteLnNavy(QStringLiteral("BOOTINFO: as confirmed before on this port"));
                LogWriteGreen(QStringLiteral("OK: "));
                LogWriteLnFuchsia(MCUInfoList.value(FDeviceInfo.MCUidx).DeviceName);
            }
            break;
        } else if (unconfirmed.isEmpty()) {
            unconfirmed = FBootstartAnswer;
            // A first good answer is no failure, so the loop asks again without the pause and
            // without counting it.
            failed = false;
            if (LogEnabled())
                LogWriteLnNavy(Format(QStringLiteral("BOOTINFO: MCU ID $%.4x, to be confirmed"), int(FMCUIdRaw)));
        } else {
            // The newer answer becomes the one to confirm. With answers A, B, B the second differs
            // and counts as a failure, and the third confirms B.
            unconfirmed = FBootstartAnswer;
            if (LogEnabled())
                LogWriteLnRed(QStringLiteral("BOOTINFO WRONG: differs from the answer before"));
            waitAgain();
        }
        if (!failed)
            continue; // ask at once for the answer that confirms this one
        ++failures;
        // A line that has gone (the port closed when its device vanished,
        // and told so) has no ESC to wait for.
        if (!LinkOpen() || (linker && failures >= LinkerAttempts)) {
            if (LogEnabled())
                LogWriteLnRed(QStringLiteral("FAILED"));
            break;
        }
        // One failure is normal while the bootloader starts, so the user is asked to connect the
        // ESC after the second. The text is shown once and the loop goes on.
        if (!linker && failures >= 2) {
            if (!waitShown) {
                waitShown = true;
                // Inside a caller's panel the wait shows its text there.
                if (ShowInfoWaiting(waitText, true, [this](QObject*) { FAborted = true; }))
                    waiting = std::make_unique<TInfoGuard>(true);
                else
                    SetInfoText(waitText);
            }
            // Covers the wait shown inside a caller's panel, which has no callback of its own to
            // set FAborted.
            if (InfoAborted())
                FAborted = true;
        }
        if (!FAborted)
            DelayMs(50);
    }
    // The message is taken down before any outcome is handled, so it doesn't stay up during the
    // connect callback.
    waiting.reset();
    group.reset();
    if (!valid) {
        // No id came twice alike: none was received.
        FMCUIdRaw = 0;
        FDeviceInfo = TDeviceInfo();
    }
    // Tested before the result: an abort made while the confirming answer came in still wins.
    if (FAborted) {
        if (LogEnabled())
            LogWriteLnRed(QStringLiteral("ABORTED"));
        Disconnect();
        return false;
    }
    if (!valid) {
        Disconnect();
        return false;
    }
    FBootloaderRev = uint8_t(FDeviceInfo.BootloaderInformation[3]);
    const uint16_t id = MCUInfoList.value(FDeviceInfo.MCUidx).ID;
    bool ok = false;
    // An id of 0 means that the catalogue has no such MCU, so the connection is refused even
    // though the answer was confirmed.
    if (id == 0) {
        ok = false;
    } else if (id > 0x8FFF) {
        // Ids from 0x9000 to 0xDFFF are Atmel, those from 0xE000 up SiLabs. Brand and name are set
        // for the log and for callers, but ok stays false and the port is closed again.
        FDeviceBrand = id > 0xDFFF ? _BrandSiLabs : _BrandAtmel;
        FName = FDeviceBrand == _BrandSiLabs ? QStringLiteral("silTVB") : QStringLiteral("atmTVB");
    } else if (IsTorvan32BootloaderRev(FBootloaderRev)) {
        FDeviceBrand = _BrandTorvan32;
        FName = QStringLiteral("armTVB");
        ok = true;
    } else {
        FDeviceBrand = _BrandNone;
    }
    LogConnection();
    if (ok) {
        // Remembered only for an accepted device, together with its port. A reconnect there can
        // then succeed with a single equal answer.
        FSessionAnswer = FBootstartAnswer;
        FSessionPort = Port();
        // The status comes before the callback, so the handler finds a connected object with the
        // keep-alive started.
        SetStatus(stConnected);
        if (FOnConnect)
            FOnConnect(this, FDeviceInfo);
    } else {
        Disconnect();
    }
    return ok;
}

void TBootloader::LogConnection()
{
    if (!LogEnabled())
        return;
    TLogChildGuard child;
    const TMCUInfo& mcu = MCUInfoList.value(FDeviceInfo.MCUidx);
    LogWriteBlack(QStringLiteral("Connection:      "));
    LogWriteLnGreen(!FFVTLinkerMode && FOneWire ? QStringLiteral("1-Wire") : QStringLiteral("2-Wire"));
    LogWriteBlack(QStringLiteral("Device name:     "));
    LogWriteLnFuchsia(mcu.DeviceName);
    // Without a catalogue entry there are no sizes to show; the raw id from the answer is logged
    // in red to help identify the MCU.
    if (mcu.ID != 0) {
        LogWriteBlack(QStringLiteral("MCU ID:          "));
        LogWriteLnBlue(Format(QStringLiteral("$%.4x"), int(mcu.ID)));
        LogWriteBlack(QStringLiteral("SRAM size:       "));
        LogWriteLnBlue(QString::number(mcu.SRAM));
        if (mcu.EEPROM > 0) {
            LogWriteBlack(QStringLiteral("EEPROM size:     "));
            LogWriteLnBlue(QString::number(mcu.EEPROM));
        }
        LogWriteBlack(QStringLiteral("FLASH size:      "));
        LogWriteLnBlue(QString::number(mcu.Flash));
        LogWriteBlack(QStringLiteral("FLASH page size: "));
        LogWriteLnBlue(QString::number(mcu.Page));
        LogWriteBlack(QStringLiteral("FLASH size app:  "));
        // 8192 bytes are not counted as application space: 65536 leaves 57344. Smaller parts show
        // 0 and not a negative number.
        LogWriteLnBlue(QString::number(mcu.Flash > 8192 ? mcu.Flash - 8192 : 0));
    } else {
        LogWriteBlack(QStringLiteral("MCU ID:          "));
        LogWriteLnRed(Format(QStringLiteral("$%.4x"), int(FMCUIdRaw)));
    }
    LogWriteBlack(QStringLiteral("Buffersize:      "));
    LogWriteLnBlue(QString::number(FDeviceInfo.BuffersizeForData));
    LogWriteBlack(QStringLiteral("Bootloader pages:"));
    LogWriteLnBlue(QString::number(FDeviceInfo.BootloaderPages));
    LogWriteBlack(QStringLiteral("Bootloader rev.: "));
    LogWriteLnBlue(QString::number(FBootloaderRev));
    const auto yesNo = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
    if (FDeviceInfo.CryptSupported) {
        LogWriteBlack(QStringLiteral("Cryptography:    "));
        LogWriteLnBlue(yesNo(true));
        LogWriteBlack(QStringLiteral("FLASH encrypted: "));
        LogWriteLnBlue(yesNo(FDeviceInfo.FLASH_Encrypted));
        LogWriteBlack(QStringLiteral("EEPROM encrypted:"));
        LogWriteLnBlue(yesNo(FDeviceInfo.EEPROM_Encrypted));
    }
    if (FDeviceInfo.VersioningSupported) {
        const auto& v = FDeviceInfo.Software_Version;
        LogWriteBlack(QStringLiteral("Versioning:      "));
        LogWriteLnBlue(yesNo(true));
        LogWriteBlack(QStringLiteral("Software ver.:   "));
        LogWriteLnBlue(Format(QStringLiteral("%d.%d.%d.%d"), int(v[0]), int(v[1]), int(v[2]), int(v[3])));
    }
    LogWriteBlack(QStringLiteral("Bootloader info: "));
    LogWriteLnFuchsia(QString::fromLatin1(FDeviceInfo.BootloaderInformation));
}

bool TBootloader::Detect1WireCon()
{
    if (FFVTLinkerMode)
        return false;
    // The test sends a restart command, which would disturb a running session or handshake.
    if (FStatus == stConnecting || FStatus == stConnected) {
        if (LogEnabled()) {
            LogWriteNavy(QStringLiteral("Detect 1-Wire Connection:"));
            LogWriteLnRed(QStringLiteral("Port in use"));
        }
        return false;
    }
    if (!FComPort->Connected()) {
        ShowError(FormatEsc(QStringLiteral("Test of the 1-Wire connection failed.\\n\\nThe port is not open.%s"), QString()));
        return false;
    }
    if (LogEnabled())
        LogWriteLnNavy(QStringLiteral("Check 1-Wire Connection:"));
    bool ok = false;
    {
        TLogChildGuard child;
        FComPort->Clear();
        const bool old = FOneWire;
        // One-wire is assumed for the test, so that SendStr looks for an echo. An echo followed by
        // an ACK proves one wire, and a missing echo means two.
        FOneWire = true;
        if (SendCMDRun(true)) {
            ok = true;
        } else if (FLastACK == BootAck::ErrorComEcho) {
            FOneWire = false;
            ok = true;
        } else {
            // Some other failure, such as an echo without an ACK, proves nothing, so the previous
            // setting returns.
            FOneWire = old;
            ShowError(FormatEsc(QStringLiteral("Test of the 1-Wire connection failed.\\n%s"), QString()));
        }
    }
    if (LogEnabled()) {
        LogResult(ok);
        LogAppend(FOneWire ? QStringLiteral("1-wire") : QStringLiteral("2-wire"), LogColor::Green);
    }
    return ok;
}

// -- ports --------------------------------------------------------------------------------

bool TBootloader::EnumComPorts(bool ShowErrors)
{
    bool changed = FComPort->EnumComPorts(ShowErrors);
    if (FAllowZIDLinkerMode) {
        FLinker->EnumHidDevices();
        // Only presence matters: a change is reported when the linker appears or disappears, not
        // when the number of linkers differs.
        const bool present = FLinker->DeviceCount() > 0;
        changed = changed || present != FIsZIDPresent;
        FIsZIDPresent = present;
    }
    return changed;
}

bool TBootloader::GetComPortList(QStringList& List)
{
    List.clear();
    FComPort->GetComPortFriendlyList(List);
    // The linker is always the last entry, right after the serial ports. With three serial ports
    // it has index 3, which is what PortIndex returns and SetPortIndex compares against.
    if (FIsZIDPresent)
        List.append(LinkerPortName + QStringLiteral(" Linker [HID]"));
    return !List.isEmpty();
}

int TBootloader::PortCount() const
{
    return FComPort->PortCount() + (FIsZIDPresent ? 1 : 0);
}

int TBootloader::PortIndex() const
{
    return FFVTLinkerMode ? FComPort->PortCount() : FComPort->PortIndex();
}

void TBootloader::SetPortIndex(int Value)
{
    const QString before = Port();
    if (Value == FComPort->PortCount() && FIsZIDPresent) {
        SetZIDLinkerMode(true);
    } else {
        SetZIDLinkerMode(false);
        FComPort->SetPortIndex(Value);
    }
    // A confirmed answer belongs to one port; on another there may be another ESC. Choosing the
    // same port again keeps the session.
    if (Port() != before)
        EndSession();
}

QString TBootloader::Port() const
{
    return FFVTLinkerMode ? LinkerPortName : FComPort->Port();
}

void TBootloader::SetPort(const QString& Value)
{
    const QString before = Port();
    // The linker's name selects it only while one is present; otherwise the text goes to the
    // serial port like any other name.
    if (Value == LinkerPortName && FIsZIDPresent) {
        SetZIDLinkerMode(true);
    } else {
        if (FIsZIDPresent)
            SetZIDLinkerMode(false);
        FComPort->SetPort(Value);
    }
    if (Port() != before)
        EndSession();
}

int TBootloader::Baudrate() const
{
    // The linker's rate is fixed from this side, and SetBaudrate leaves the serial setting alone
    // in that mode.
    return FFVTLinkerMode ? 19200 : FComPort->Baudrate();
}

void TBootloader::SetBaudrate(int Value)
{
    if (!FFVTLinkerMode)
        FComPort->SetBaudrate(Value);
}

void TBootloader::SetZIDLinkerMode(bool Value)
{
    if (Value == FFVTLinkerMode)
        return;
    // Must come before the flag changes, because Disconnect should end the connection while the
    // mode still describes the link in use. It also ends the session.
    Disconnect();
    FFVTLinkerMode = Value;
    FInfName = Value ? QStringLiteral("HID") : QStringLiteral("COM");
}

void TBootloader::SetAllowZIDLinkerMode(bool Value)
{
    FAllowZIDLinkerMode = Value;
    if (!Value)
        SetZIDLinkerMode(false);
}

bool TBootloader::TestPortOnEnum() const { return FComPort->TestPortOnEnum(); }
void TBootloader::SetTestPortOnEnum(bool Value) { FComPort->SetTestPortOnEnum(Value); }
bool TBootloader::WaitforArduinoBootloader() const { return FComPort->WaitforArduinoBootloader(); }
void TBootloader::SetWaitforArduinoBootloader(bool Value) { FComPort->SetWaitforArduinoBootloader(Value); }

// -- status and keep-alive ---------------------------------------------------------------

void TBootloader::SetStatus(TBootloaderStatus Value)
{
    // Repeated calls with the same status, as ClosePort and Disconnect make them, therefore notify
    // just once.
    if (Value == FStatus)
        return;
    const TBootloaderStatus old = FStatus;
    FStatus = Value;
    // The comparison relies on the order of the status values: those below stConnected end the
    // keep-alive. The callback runs last, when the timer already fits the new status.
    if (old == stConnected && Value < stConnected)
        KeepAliveStop();
    if (Value == stConnected)
        KeepAliveStart();
    if (FOnStatusChanged)
        FOnStatusChanged(this, Value);
}

bool TBootloader::KeepAliveRunning() const
{
    std::lock_guard lock(FCriticalSection);
    // A suspended timer counts as running, since it will resume; TBootKeepAliveStop would
    // otherwise forget to restart it.
    return FKeepAliveTimer->isActive() || FKeepAliveTimerSupended;
}

void TBootloader::KeepAliveStart()
{
    std::lock_guard lock(FCriticalSection);
    // An interval of 0 or less turns the keep-alive off.
    if (FKeepAliveInterval > 0) {
        FKeepAliveTimer->setInterval(FKeepAliveInterval);
        FKeepAliveTimer->start();
    }
    FKeepAliveTimerSupended = false;
}

void TBootloader::KeepAliveStop()
{
    std::lock_guard lock(FCriticalSection);
    FKeepAliveTimer->stop();
    // Clearing the flag matters: a KeepAliveResume still to come from an exchange in progress
    // would otherwise start the timer again.
    FKeepAliveTimerSupended = false;
}

void TBootloader::KeepAliveSuspend()
{
    std::lock_guard lock(FCriticalSection);
    // Does nothing when the timer is idle, so one that was stopped is not revived later.
    // Suspending isn't counted: after two suspends the first resume restarts the timer.
    if (FKeepAliveTimer->isActive()) {
        FKeepAliveTimer->stop();
        FKeepAliveTimerSupended = true;
    }
}

void TBootloader::KeepAliveResume()
{
    std::lock_guard lock(FCriticalSection);
    if (FKeepAliveTimerSupended) {
        FKeepAliveTimerSupended = false;
        FKeepAliveTimer->start();
    }
}

void TBootloader::KeepAliveTimerHandler()
{
    // A slow answer must not let a second keep-alive overlap this one. The timer resumes only
    // after success.
    KeepAliveSuspend();
    if (!Connected()) {
        KeepAliveStop();
        return;
    }
    if (SendCMDKeepAlive()) {
        KeepAliveResume();
        return;
    }
    // Called without KeepSession, so the next Connect must confirm the device anew. The lost
    // status is set after closing, because ClosePort would replace it with stDisconnected.
    ClosePort();
    SetStatus(stLostConnection);
}

// The running state is read in the initialiser, before the body stops the timer; afterwards it
// would be false.
TBootKeepAliveStop::TBootKeepAliveStop(TBootloader& boot) : FBoot(boot), FWasRunning(boot.KeepAliveRunning())
{
    FBoot.KeepAliveStop();
}

TBootKeepAliveStop::~TBootKeepAliveStop()
{
    // The connection may have ended while the guard was alive, and a keep-alive without a link
    // would be useless.
    if (FWasRunning && FBoot.Connected())
        FBoot.KeepAliveStart();
}
