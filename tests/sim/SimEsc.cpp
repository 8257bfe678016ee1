/*
 * Models the flash and bootloader of one ESC in memory. Operations that come over the line check
 * their range, change or read FFlash and note the result in the journal, if there is one, all
 * under FMutex. Erase and write keep to the application area, while Read and Verify may reach the
 * whole flash. FTouched holds the pages erased or written since the last Connect, which Write uses
 * to decide on implicit erases. Load, Peek and Flash serve the test itself and leave no journal
 * entry.
 */
#include "SimEsc.h"

#include "DeviceInfo.h"
#include "TorvanSConst.h"

#include <stdexcept>

TSimEscConfig SimEscConfig(const SettingsFixtures::TBlockParams& block, bool encipher)
{
    const int row = FindMCUidx(block.McuId);
    // Checked before the table is indexed, so a row below the first 32-bit one is not used.
    if (row < FirstArmMCUidx)
        throw std::invalid_argument("no 32-bit ESC MCU: " + std::to_string(block.McuId));
    const TMCUInfo& mcu = MCUInfoList[row];
    TSimEscConfig c;
    c.McuId = block.McuId;
    c.FlashSize = mcu.Flash;
    c.PageSize = mcu.Page;
    const QByteArray plain = SettingsFixtures::MakePlainBlock(block);
    c.SetupSection = encipher ? SettingsFixtures::EncipherBlock(plain, block.McuId) : plain;
    return c;
}

TSimEsc::TSimEsc(int index, const TSimEscConfig& config, TSimJournal* journal)
    : FIndex(index), FConfig(config), FJournal(journal), FFlash(config.FlashSize, char(0xFF))
{
    // The flash starts fully erased (0xFF) and the settings are laid over it. Load does not mark
    // pages as touched, so with ImplicitErase the first write to the settings page still erases
    // it.
    if (!config.SetupSection.isEmpty())
        Load(SetupStart(), config.SetupSection);
}

uint32_t TSimEsc::SetupStart() const
{
    return SetupSectionStart(Is64k());
}

int TSimEsc::BootloaderPages() const
{
    // A negative setting means the count is derived: the number of whole pages below AppStart.
    return FConfig.BootloaderPages >= 0 ? FConfig.BootloaderPages : int(AppStart) / FConfig.PageSize;
}

// Nine bytes in a fixed order. The MCU id goes high byte first: 0x1F06 is sent as 1F 06.
QByteArray TSimEsc::BootInfo() const
{
    QByteArray info("471");
    info.append(char(FConfig.BootloaderRev));
    info.append(char(FConfig.McuId >> 8));
    info.append(char(FConfig.McuId & 0xFF));
    info.append(char(FConfig.BootloaderVersion));
    info.append(char(BootloaderPages()));
    info.append(char(0x30));
    return info;
}

void TSimEsc::Connect()
{
    std::lock_guard lock(FMutex);
    // A new session: each page counts as untouched again, so the next implicit-erase write to it
    // starts with an erase.
    FTouched.clear();
    if (FJournal)
        FJournal->AddOp(FIndex, QStringLiteral("connect"), 0, 0);
}

// The sum is taken in 64 bits, since 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass.
bool TSimEsc::InApp(uint32_t address, int length) const
{
    return length >= 0 && address >= AppStart && qint64(address) + length <= FFlash.size();
}

// The caller holds FMutex, has checked the range and writes the journal entry.
void TSimEsc::EraseLocked(uint32_t pageStart)
{
    std::fill(FFlash.begin() + pageStart, FFlash.begin() + pageStart + FConfig.PageSize, char(0xFF));
    FTouched.insert(pageStart);
}

bool TSimEsc::ErasePage(uint32_t address)
{
    std::lock_guard lock(FMutex);
    // Rounds down to the page start: with 0x400-byte pages, 0x2C10 gives 0x2C00. The range check
    // then covers the whole page.
    const uint32_t page = address - address % uint32_t(FConfig.PageSize);
    if (!InApp(page, FConfig.PageSize)) {
        if (FJournal)
            FJournal->AddOp(FIndex, QStringLiteral("refused erase"), address, 0, false);
        return false;
    }
    EraseLocked(page);
    if (FJournal)
        FJournal->AddOp(FIndex, QStringLiteral("erase"), page, 0);
    return true;
}

bool TSimEsc::Write(uint32_t address, const QByteArray& data)
{
    std::lock_guard lock(FMutex);
    if (!InApp(address, int(data.size()))) {
        if (FJournal)
            FJournal->AddOp(FIndex, QStringLiteral("refused write"), address, int(data.size()), false);
        return false;
    }
    const uint32_t pageSize = uint32_t(FConfig.PageSize);
    if (FConfig.EraseAtPageStart) {
        const uint32_t end = uint32_t(address + data.size());
        // Rounds up, so a page entered in the middle is not erased. With 0x400-byte pages, 0x600
        // bytes at 0x2100 erase 0x2400 alone and leave the start of 0x2000 as it was.
        for (uint32_t page = (address + pageSize - 1) / pageSize * pageSize; page < end; page += pageSize) {
            EraseLocked(page);
            if (FJournal)
                FJournal->AddOp(FIndex, QStringLiteral("erase(implicit)"), page, 0);
        }
    } else if (FConfig.ImplicitErase && !data.isEmpty()) {
        const uint32_t first = address - address % pageSize;
        const uint32_t last = uint32_t(address + data.size() - 1);
        for (uint32_t page = first; page <= last; page += pageSize) {
            // The first write to a page in a session erases it. Later ones do so if some data bit
            // is 1 where the flash holds 0: 0x0F over 0xF0 needs an erase, 0x30 over 0xF0 does
            // not.
            bool needsErase = !FTouched.count(page);
            const uint32_t from = qMax(page, address);
            const uint32_t to = qMin(page + pageSize, uint32_t(address + data.size()));
            for (uint32_t a = from; a < to && !needsErase; ++a)
                needsErase = (uint8_t(data[a - address]) & ~uint8_t(FFlash[a])) != 0;
            if (needsErase) {
                EraseLocked(page);
                if (FJournal)
                    FJournal->AddOp(FIndex, QStringLiteral("erase(implicit)"), page, 0);
            }
        }
    }
    for (int i = 0; i < data.size(); ++i) {
        const uint32_t a = address + uint32_t(i);
        // Programming flash can clear bits but not set them, hence the AND: 0x3C over 0xF0 leaves
        // 0x30.
        FFlash[a] = char(uint8_t(FFlash[a]) & uint8_t(data[i]));
        FTouched.insert(a - a % pageSize);
    }
    if (FJournal)
        FJournal->AddOp(FIndex, QStringLiteral("write"), address, int(data.size()));
    return true;
}

QByteArray TSimEsc::Read(uint32_t address, int length, bool* ok)
{
    std::lock_guard lock(FMutex);
    const bool inside = length >= 0 && qint64(address) + length <= FFlash.size();
    if (ok)
        *ok = inside;
    if (FJournal)
        FJournal->AddOp(FIndex, inside ? QStringLiteral("read") : QStringLiteral("refused read"), address, length,
                        inside);
    return inside ? FFlash.mid(address, length) : QByteArray();
}

bool TSimEsc::Verify(uint32_t address, const QByteArray& data)
{
    std::lock_guard lock(FMutex);
    // The range is tested first because mid would silently shorten a block that runs past the end.
    const bool match = qint64(address) + data.size() <= FFlash.size() && FFlash.mid(address, data.size()) == data;
    if (FJournal)
        FJournal->AddOp(FIndex, QStringLiteral("verify"), address, int(data.size()), match);
    return match;
}

QByteArray TSimEsc::Flash() const
{
    std::lock_guard lock(FMutex);
    return FFlash;
}

// No range check: mid cuts at the end of the flash, so the result can be shorter than length.
QByteArray TSimEsc::Peek(uint32_t address, int length) const
{
    std::lock_guard lock(FMutex);
    return FFlash.mid(address, length);
}

void TSimEsc::Load(uint32_t address, const QByteArray& data)
{
    std::lock_guard lock(FMutex);
    // Data past the end is dropped; with an address beyond the flash n is negative and nothing is
    // copied. The bytes replace the old ones outright, without the AND that Write applies.
    const int n = int(qMin<qint64>(data.size(), FFlash.size() - qint64(address)));
    for (int i = 0; i < n; ++i)
        FFlash[address + uint32_t(i)] = data[i];
}
