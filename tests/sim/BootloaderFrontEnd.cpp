/*
 * Plays the bootloader end of an ESC's signal wire as a state machine over a byte buffer. Receive
 * appends each piece to FInput; outside the bootloader state TakeSignature hunts there for the
 * signature, inside it TakeFrames cuts out CRC-checked frames and passes the commands to Handle,
 * which works on the ESC model. Address and buffer frames only fill FAddress and FBuffer, so
 * erase, read, program and verify depend on what earlier frames left there. A run command or the
 * idle time-out leaves the bootloader state, and a new signature is needed to get back in.
 */
#include "BootloaderFrontEnd.h"

#include "SimEsc.h"
#include "SimRig.h"

namespace {

// The bootloader's own names for its bytes.
enum : uint8_t {
    cRun = 0x00,
    cProgFlash = 0x01,
    cEraseFlash = 0x02,
    cReadFlash = 0x03,
    cVerifyFlash = 0x04,
    cKeepAlive = 0xFD,
    cSetBuffer = 0xFE,
    cSetAddress = 0xFF,
};

enum : uint8_t {
    aVerify = 0xC0,
    aCommand = 0xC1,
    aCrc = 0xC2,
    aBounds = 0xC3,
};

constexpr int IncompleteFrameMs = 500;

QString Hex(uint32_t v, int width)
{
    return QStringLiteral("0x%1").arg(v, width, 16, QLatin1Char('0'));
}

} // namespace

// Bitwise CRC-16, low bit first, starting from 0, so empty input gives 0. The single byte 0x01
// gives 0xC0C1, which travels low byte first as C1 C0.
uint16_t TBootloaderFrontEnd::Crc(const QByteArray& bytes)
{
    uint16_t crc = 0;
    for (char c : bytes) {
        crc ^= uint8_t(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// Nine bytes without options, up to 14 with the extra leading byte and the software version. The
// MCU id goes out high byte first and the version from index 3 down to 0, so {1, 2, 3, 4} is sent
// as 4 3 2 1. The success code closes the answer.
QByteArray TBootloaderFrontEnd::BootInfo(TSimRig& rig) const
{
    const TSimEsc& esc = rig.Esc(FConfig.EscIndex);
    QByteArray info;
    if (FConfig.LeadingAck)
        info.append(char(0x30));
    info.append("471");
    info.append(char(esc.BootloaderRev()));
    info.append(char(esc.McuId() >> 8));
    info.append(char(esc.McuId() & 0xFF));
    info.append(char(esc.Config().BootloaderVersion));
    info.append(char(esc.BootloaderPages()));
    if (FConfig.AckFlags & 0x08)
        for (int i = 3; i >= 0; --i)
            info.append(char(FConfig.SoftwareVersion[size_t(i)]));
    info.append(char(SuccessAck()));
    return info;
}

void TBootloaderFrontEnd::Answer(TSimRig& rig, const QByteArray& bytes)
{
    rig.Send(bytes);
}

void TBootloaderFrontEnd::Ack(TSimRig& rig, uint8_t cmd, uint8_t code)
{
    rig.Journal().AddNote(QStringLiteral("boot cmd %1 @%2 -> %3").arg(Hex(cmd, 2), Hex(FAddress, 4), Hex(code, 2)));
    Answer(rig, QByteArray(1, char(code)));
}

void TBootloaderFrontEnd::Receive(TSimRig& rig, const QByteArray& bytes)
{
    if (FCorruptEcho) {
        // Only the copy is damaged; the bytes parsed below stay as received.
        QByteArray echo = bytes;
        echo[0] = char(~uint8_t(echo[0]));
        rig.Send(echo);
    }
    FInput.append(bytes);
    // One piece may hold noise, a signature and frames behind it, so a signature found here leads
    // straight on to TakeFrames. No further pass is needed after that: a run command clears the
    // input when it leaves the bootloader state.
    for (;;) {
        if (State() != stBootloader) {
            if (!TakeSignature(rig))
                return;
            continue;
        }
        TakeFrames(rig);
        return;
    }
}

// Returns true when the input should be looked at again, false when more bytes are needed.
bool TBootloaderFrontEnd::TakeSignature(TSimRig& rig)
{
    // Anything before the 0x0D that starts a signature is line noise to it.
    const qsizetype start = FInput.indexOf(char(0x0D));
    if (start < 0) {
        FInput.clear();
        return false;
    }
    FInput.remove(0, start);
    const QByteArray sign = rig.Esc(FConfig.EscIndex).BootSignature();
    // The 0x0D, the signature text and two CRC bytes; the CRC covers the text alone.
    const qsizetype need = 1 + sign.size() + 2;
    if (FInput.size() < need)
        return false;
    const QByteArray got = FInput.mid(1, sign.size());
    const uint16_t crc = uint16_t(uint8_t(FInput[1 + sign.size()]) | uint8_t(FInput[2 + sign.size()]) << 8);
    if (got != sign || crc != Crc(got)) {
        // Dropping just the 0x0D lets a genuine signature that begins inside the rejected bytes
        // still be found. Each retry shortens the input, so the loop in Receive ends.
        FInput.remove(0, 1);
        return true;
    }
    FInput.remove(0, need);
    const bool wasApp = State() == stApplication;
    FState = stBootloader;
    // A restart must not inherit a half-announced block or an old buffer from the session before.
    FAwaitData = -1;
    FBuffer.clear();
    rig.Esc(FConfig.EscIndex).Connect();
    rig.Journal().AddNote(wasApp ? QStringLiteral("boot: signature, bootloader restarted")
                                 : QStringLiteral("boot: signature"));
    QByteArray info = BootInfo(rig);
    {
        // The count, the flip and its base belong together, as SetBootInfoFlip may run on another
        // thread. With three answers sent when the flip was set, the base is 3 and the fourth
        // answer counts as number 1.
        std::lock_guard<std::mutex> lock(FFlipLock);
        const int answerNo = ++FBootAnswers;
        if (FFlip.Hits(answerNo - FFlipBase)) {
            info = FFlip.Apply(info);
            rig.Journal().AddNote(QStringLiteral("boot: ") + FFlip.ToString());
        }
    }
    Answer(rig, info);
    return true;
}

void TBootloaderFrontEnd::SetBootInfoFlip(const TSimBitFlip& flip)
{
    std::lock_guard<std::mutex> lock(FFlipLock);
    FFlip = flip;
    FFlipBase = FBootAnswers;
}

void TBootloaderFrontEnd::TakeFrames(TSimRig& rig)
{
    while (State() == stBootloader) {
        // A data block carries no command byte; only the length from the set-buffer header tells
        // it from a command, so this check comes first.
        if (FAwaitData >= 0) {
            if (FInput.size() < FAwaitData + 2)
                return;
            const QByteArray data = FInput.left(FAwaitData);
            const uint16_t crc = uint16_t(uint8_t(FInput[FAwaitData]) | uint8_t(FInput[FAwaitData + 1]) << 8);
            FInput.remove(0, FAwaitData + 2);
            // Reset before the CRC is judged, so that commands are expected again after a bad
            // block too.
            FAwaitData = -1;
            if (crc != Crc(data)) {
                // With the buffer empty, a later program or verify is refused instead of using
                // stale data.
                FBuffer.clear();
                Ack(rig, cSetBuffer, aCrc);
            } else {
                FBuffer = data;
                Ack(rig, cSetBuffer, SuccessAck());
            }
            continue;
        }
        if (FInput.isEmpty())
            return;
        const uint8_t cmd = uint8_t(FInput[0]);
        // Six bytes are command, three parameters and CRC; four are command, one parameter and
        // CRC. An unknown command is taken as the short form.
        const int length = cmd == cSetAddress || cmd == cSetBuffer ? 6 : 4;
        if (FInput.size() < length)
            return;
        const QByteArray frame = FInput.left(length);
        FInput.remove(0, length);
        const uint16_t crc = uint16_t(uint8_t(frame[length - 2]) | uint8_t(frame[length - 1]) << 8);
        if (crc != Crc(frame.left(length - 2))) {
            Ack(rig, cmd, aCrc);
            continue;
        }
        if (cmd == cSetAddress) {
            // High byte first: parameters 00 7C 00 give 0x7C00.
            FAddress = uint32_t(uint8_t(frame[1])) << 16 | uint32_t(uint8_t(frame[2])) << 8 | uint8_t(frame[3]);
            Ack(rig, cmd, SuccessAck());
        } else if (cmd == cSetBuffer) {
            const int size = uint8_t(frame[2]) << 8 | uint8_t(frame[3]);
            if (size == 0 || size > FConfig.BufferSize)
                Ack(rig, cmd, aBounds);
            else
                FAwaitData = size; // the header itself is not answered
        } else {
            Handle(rig, cmd, uint8_t(frame[1]));
        }
    }
}

// Each path gives exactly one answer. FAddress is not moved on after a read or write, so the
// sender has to set it for each new block.
void TBootloaderFrontEnd::Handle(TSimRig& rig, uint8_t cmd, uint8_t param)
{
    TSimEsc& esc = rig.Esc(FConfig.EscIndex);
    switch (cmd) {
    case cRun:
        if (param > 1) {
            Ack(rig, cmd, aCommand);
            return;
        }
        // The acknowledge comes before the state change; clearing the input then discards whatever
        // followed the run command, so it is not searched for a signature.
        Ack(rig, cmd, SuccessAck());
        FState = param == 0 ? stWaitSignature : stApplication;
        FInput.clear();
        rig.Journal().AddNote(param == 0 ? QStringLiteral("boot: restart bootloader")
                                         : QStringLiteral("boot: run application"));
        return;
    case cProgFlash:
        // The buffer is empty when no block was set in this session or the last one failed its
        // CRC. Programming does not empty it, so the same block can be verified afterwards.
        if (FBuffer.isEmpty())
            Ack(rig, cmd, aCommand);
        else
            Ack(rig, cmd, esc.Write(FAddress, FBuffer) ? SuccessAck() : uint8_t(aBounds));
        return;
    case cEraseFlash:
        Ack(rig, cmd, esc.ErasePage(FAddress) ? SuccessAck() : uint8_t(aBounds));
        return;
    case cReadFlash: {
        // The count is one byte, so 0 stands for a full 256; 0x80 reads 128.
        const int n = param == 0 ? 256 : param;
        bool ok = false;
        const QByteArray data = esc.Read(FAddress, n, &ok);
        // A failed read is answered with the error code alone, without data or CRC.
        if (!ok) {
            Ack(rig, cmd, aBounds);
            return;
        }
        // The answer is data, CRC low byte, CRC high byte, success code: 256 data bytes make 259
        // on the wire.
        const uint16_t crc = Crc(data);
        QByteArray out = data;
        out.append(char(crc & 0xFF));
        out.append(char(crc >> 8));
        out.append(char(SuccessAck()));
        rig.Journal().AddNote(QStringLiteral("boot cmd %1 @%2 -> %3 bytes").arg(Hex(cmd, 2), Hex(FAddress, 4)).arg(n));
        Answer(rig, out);
        return;
    }
    case cVerifyFlash:
        // The range is checked first so that an address outside the flash gives aBounds and only
        // differing content gives aVerify.
        if (FBuffer.isEmpty() || qint64(FAddress) + FBuffer.size() > esc.FlashSize())
            Ack(rig, cmd, FBuffer.isEmpty() ? uint8_t(aCommand) : uint8_t(aBounds));
        else
            Ack(rig, cmd, esc.Verify(FAddress, FBuffer) ? SuccessAck() : uint8_t(aVerify));
        return;
    case cKeepAlive:
        // The bootloader does not know the command; its answer is the sign of life.
        ++FKeepAlives;
        Ack(rig, cmd, aCommand);
        return;
    default:
        // EEPROM, SRAM and the other makers' commands: none on these MCUs.
        Ack(rig, cmd, aCommand);
        return;
    }
}

// The conditions and their order must match those in Idle, which works out afresh what the wait
// was for. Unfinished input comes first, and -1 means there is nothing to wait for.
int TBootloaderFrontEnd::IdleMs() const
{
    if (!FInput.isEmpty() || FAwaitData >= 0)
        return IncompleteFrameMs;
    if (State() == stBootloader && FConfig.AppTimeoutMs > 0)
        return FConfig.AppTimeoutMs;
    return -1;
}

void TBootloaderFrontEnd::Idle(TSimRig& rig)
{
    if (!FInput.isEmpty() || FAwaitData >= 0) {
        // A frame that stopped halfway is forgotten, as the bootloader's byte time-out does.
        FInput.clear();
        // The connection and FBuffer survive; only the unfinished part goes. The application is
        // not started in this call, so that takes a further quiet period.
        FAwaitData = -1;
        rig.Journal().AddNote(QStringLiteral("boot: incomplete frame dropped"));
        return;
    }
    // The rig calls this once the line has been quiet for IdleMs().
    if (State() == stBootloader && FConfig.AppTimeoutMs > 0) {
        FState = stApplication;
        rig.Journal().AddNote(QStringLiteral("boot: idle, application started"));
    }
}
