// The bootloader client's memory operations: flash and EEPROM read, write
// and verify in blocks. Each stops the keep-alive for its whole run and
// closes its progress panel on every way out.

#include "Bootloader.h"

#include "FrameInfo.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StringFormat.h"

#include <algorithm>

namespace {

// Moves flash and EEPROM contents to and from the connected ESC as a chain of short exchanges: set
// the address, fill the bootloader's buffer or request data, then check the answer. Reads go in
// 256-byte blocks, writes and verifies in blocks sized from the buffer the ESC reported. Flash
// reads and the ARM operations can repeat a failed block after draining the line; the EEPROM and
// Atmel paths stop at the first failure. The progress count follows the caller's bytes, block by
// block.
constexpr int ReadBlockSize = 256;
constexpr int ReadAttempts = 4;
constexpr int WriteAttempts = 4;

// Opens a counting panel with text when more than one block moves.
bool OpenProgress(int bytes, const QString& text, bool canAbort = false)
{
    // A transfer of 256 bytes gets no panel, one of 257 does. The result tells the caller's
    // TInfoGuard whether there is a panel to look after.
    if (bytes <= 256)
        return false;
    const bool opened = ShowInfoProgress(bytes, true, canAbort);
    SetInfoText(text);
    return opened;
}

// A read that stays empty for 250 ms ends the drain. The second limit bounds it on a line that
// never falls silent: at most 16 reads of 64 bytes, 1024 bytes in all.
constexpr int DrainQuietMs = 250;
constexpr int DrainMaxReads = 16;

} // namespace

void TBootloader::DrainLine()
{
    // A late answer of the failed try would otherwise be read as the answer
    // of the next command: wait until the line has been quiet for an answer's time.
    const int old = GetReadTimeOut();
    SetReadTimeOut(DrainQuietMs);
    qsizetype dropped = 0;
    for (int i = 0; i < DrainMaxReads; ++i) {
        const QByteArray late = RecvString(64);
        if (late.isEmpty())
            break;
        dropped += late.size();
    }
    // Commands that follow must wait with the caller's time-out again, not with the short one of
    // the drain.
    SetReadTimeOut(old);
    if (dropped > 0 && LogEnabled())
        LogWriteLnRed(QStringLiteral("Late bytes dropped: ") + QString::number(dropped));
}

// Reads block by block and returns what arrived. After a block has failed all four tries the
// result holds only the blocks before it, so a caller must compare its size with the size
// requested.
QByteArray TBootloader::ReadFlash(uint16_t StartAddress, int NumBytes)
{
    QByteArray result;
    if (!Connected())
        return result;
    if (NumBytes == 0)
        NumBytes = FlashSize();
    TBootKeepAliveStop keepAlive(*this);
    TInfoGuard info(OpenProgress(NumBytes, QStringLiteral("Reading Flash...")));
    uint32_t address = StartAddress;
    int remaining = NumBytes;
    while (remaining > 0) {
        const int n = std::min(remaining, ReadBlockSize);
        QByteArray block;
        bool ok = false;
        for (int attempt = 0; attempt < ReadAttempts && !ok; ++attempt) {
            if (attempt > 0)
                DrainLine();
            // Each try sets the address again, so a repeat starts at the block's first byte. The
            // count is one byte, hence 256 is sent as 0. The answer is three bytes longer than the
            // data, for the CRC and the acknowledge: 259 for a full block. The size is checked
            // after CheckStrACK has cut these off.
            ok = SendCMDSetAddress(int(address & 0xFFFF)) && SendCMDFlashRead(uint8_t(n == 256 ? 0 : n)) &&
                 CheckStrACK(block, n + 3, false) && block.size() == n;
            if (LogEnabled()) {
                LogAppend(QStringLiteral("(") + QString::number(block.size()) + QStringLiteral(" Bytes)"), LogColor::Blue);
                LogResult(ok);
            }
        }
        if (!ok) {
            ShowError(FormatEsc(QStringLiteral("Error reading from Flash!\\n(%s)"), AckToString(FLastACK, false)));
            break;
        }
        result.append(block);
        address += uint32_t(n);
        remaining -= n;
        AddInfoProgress(n);
    }
    return result;
}

// Sets the address once and then relies on the bootloader moving on after each read. Unlike
// ReadFlash it makes one try per block and returns an empty array on failure, dropping the blocks
// already read.
QByteArray TBootloader::ReadEEProm(uint16_t StartAddress, int NumBytes)
{
    QByteArray result;
    if (NumBytes == 0)
        NumBytes = EEPromSize();
    TInfoGuard info(OpenProgress(NumBytes, QStringLiteral("Reading EEProm ...")));
    if (!SendCMDSetAddress(StartAddress)) {
        ShowError(FormatEsc(QStringLiteral("Error reading from EEProm!\\n(%s)"), AckToString(FLastACK, false)));
        return {};
    }
    int remaining = NumBytes;
    while (remaining > 0) {
        const int n = std::min(remaining, ReadBlockSize);
        QByteArray block;
        if (!(SendCMDe2Read(uint8_t(n == 256 ? 0 : n)) && CheckStrACK(block, n + 3, false) && block.size() == n)) {
            ShowError(FormatEsc(QStringLiteral("Error reading from EEProm!\\n(%s)"), AckToString(FLastACK, false)));
            return {};
        }
        result.append(block);
        remaining -= n;
        AddInfoProgress(n);
    }
    return result;
}

bool TBootloader::WriteFlashAtm(int StartAddress, const QByteArray& BuffStr, uint16_t StartOffset)
{
    // The lower limit of 1 keeps a page size of 0 from causing a division by zero below.
    const int page = std::max(1, FlashPageSize());
    // Rounds the buffer size down to whole pages, but never below one page: page 64 and buffer 200
    // give 64 * 3 = 192, page 128 and buffer 100 give 128.
    const int blockSize = std::max(page, page * (FDeviceInfo.BuffersizeForData / page));
    TBootKeepAliveStop keepAlive(*this);
    TInfoGuard info(OpenProgress(int(BuffStr.size()), QStringLiteral("Writing Flash ...")));
    // The address is sent only here; the blocks after the first count on the bootloader advancing
    // it.
    bool ok = SendCMDSetAddress(StartAddress + StartOffset);
    for (int done = 0; ok && done < BuffStr.size(); done += blockSize) {
        QByteArray block = BuffStr.mid(done, blockSize);
        // Fills the last page with 0xFF, the value of erased flash. With a page of 64, a rest of
        // 100 bytes gets 28 more and goes out as 128.
        if (block.size() % page)
            block.append(QByteArray(page - block.size() % page, char(0xFF)));
        ok = SendCMDSetBuffer(0, block) && SendCMDProgramFlash(1);
        AddInfoProgress(int(std::min<qsizetype>(blockSize, BuffStr.size() - done)));
    }
    if (!ok)
        ShowError(QStringLiteral("Error writing to the Flash!"));
    return ok;
}

// Cuts and pads the data exactly as WriteFlashAtm does, so the fill bytes of the last page are
// compared as well.
bool TBootloader::VerifyFlashAtm(int StartAddress, const QByteArray& BuffStr, uint16_t StartOffset)
{
    const int page = std::max(1, FlashPageSize());
    const int blockSize = std::max(page, page * (FDeviceInfo.BuffersizeForData / page));
    TBootKeepAliveStop keepAlive(*this);
    TInfoGuard info(OpenProgress(int(BuffStr.size()), QStringLiteral("Verifying Flash...")));
    bool ok = SendCMDSetAddress(StartAddress + StartOffset);
    for (int done = 0; ok && done < BuffStr.size(); done += blockSize) {
        QByteArray block = BuffStr.mid(done, blockSize);
        if (block.size() % page)
            block.append(QByteArray(page - block.size() % page, char(0xFF)));
        ok = SendCMDSetBuffer(0, block) && SendCMDVerifyFlashAtm(1);
        AddInfoProgress(int(std::min<qsizetype>(blockSize, BuffStr.size() - done)));
    }
    if (!ok)
        ShowError(QStringLiteral("Error verifying flash!"));
    return ok;
}

bool TBootloader::WriteFlashARM(int StartAddress, const QByteArray& BuffStr)
{
    if (!Connected())
        return false;
    // A reported buffer size of 0 would leave the loop standing still; 1 keeps it advancing.
    const int blockSize = std::max(1, FDeviceInfo.BuffersizeForData);
    TBootKeepAliveStop keepAlive(*this);
    TInfoGuard info(OpenProgress(int(BuffStr.size()), QStringLiteral("Writing Flash ...")));
    bool ok = true;
    for (int done = 0; ok && done < BuffStr.size(); done += blockSize) {
        const QByteArray block = BuffStr.mid(done, blockSize);
        const int address = StartAddress + done;
        ok = false;
        bool retried = false;
        for (int attempt = 0; attempt < WriteAttempts && !ok; ++attempt) {
            if (attempt > 0)
                DrainLine();
            // The address is sent with every try, because a failed one may have moved it or never
            // set it. The chain stops at the first command that fails, so nothing is programmed
            // from a buffer that was not accepted.
            ok = SendCMDSetAddress(address) && SendCMDSetBuffer(0, block) && SendCMDProgramFlash(1);
            if (!ok)
                retried = true;
        }
        // Written only after a failed try: make sure that try did no harm.
        if (ok && retried)
            ok = SendCMDSetAddress(address) && SendCMDSetBuffer(0, block) && SendCMDVerifyFlashArm(1);
        AddInfoProgress(int(block.size()));
    }
    if (!ok)
        ShowError(QStringLiteral("Error writing flash!"));
    return ok;
}

bool TBootloader::VerifyFlashArm(int StartAddress, const QByteArray& BuffStr, bool* PUserAborted, bool Verbose,
                                 const std::function<void()>& CompareEnded)
{
    if (PUserAborted)
        *PUserAborted = false;
    if (!Connected())
        return false;
    const int blockSize = std::max(1, FDeviceInfo.BuffersizeForData);
    // Without Verbose the first failure decides; with it, the fourth failure in one block does.
    const int retries = Verbose ? 3 : 0;
    TBootKeepAliveStop keepAlive(*this);
    // Without Verbose no panel opens, and the panel offers an abort only when the caller has a
    // place to receive it.
    TInfoGuard info(Verbose && OpenProgress(int(BuffStr.size()), QStringLiteral("Verifying Flash ..."), PUserAborted != nullptr));
    bool ok = true;
    bool aborted = false;
    for (int done = 0; ok && !aborted && done < BuffStr.size(); done += blockSize) {
        const QByteArray block = BuffStr.mid(done, blockSize);
        const int address = (StartAddress + done) & 0xFFFF;
        // A match adds 1 and a failure takes 2, and the block passes once the score is above 0. A
        // clean first try passes at once; after one failure the score runs -2, -1, 0, 1, so three
        // matches must outweigh it.
        int score = 0;
        int failures = 0;
        for (;;) {
            if (failures > 0)
                DrainLine();
            if (SendCMDSetAddress(address) && SendCMDSetBuffer(0, block) && SendCMDVerifyFlashArm(1)) {
                ++score;
            } else {
                score -= 2;
                ++failures;
            }
            // Checked after each exchange, so no command is cut off halfway. An abort makes the
            // result false even if this block matched.
            if (PUserAborted && InfoAborted()) {
                aborted = true;
                break;
            }
            if (score > 0)
                break;
            if (failures > retries) {
                ok = false;
                break;
            }
        }
        AddInfoProgress(int(block.size()));
    }
    if (aborted)
        ok = false;
    if (PUserAborted)
        *PUserAborted = aborted;
    // Runs after a match, a difference or an abort alike, but not when the missing connection
    // ended the call at the top.
    if (CompareEnded)
        CompareEnded();
    if (!ok && Verbose && !aborted)
        ShowError(QStringLiteral("Error verifying flash!"));
    return ok;
}

// Sends an address with every block and leaves the last block unpadded, so no byte beyond the
// caller's data is handed over. An empty buffer sends nothing and returns true.
bool TBootloader::WriteEEProm(int StartAddress, const QByteArray& BuffStr)
{
    const int blockSize = std::max(1, FDeviceInfo.BuffersizeForData);
    TBootKeepAliveStop keepAlive(*this);
    TInfoGuard info(OpenProgress(int(BuffStr.size()), QStringLiteral("Writing EEProm ...")));
    bool ok = true;
    for (int done = 0; ok && done < BuffStr.size(); done += blockSize) {
        const QByteArray block = BuffStr.mid(done, blockSize);
        ok = SendCMDSetAddress(StartAddress + done) && SendCMDSetBuffer(0, block) && SendCMDe2Write(1);
        AddInfoProgress(int(block.size()));
    }
    if (!ok)
        ShowError(QStringLiteral("Error writing to the EEPROM!"));
    return ok;
}
