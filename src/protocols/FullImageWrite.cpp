#include "FullImageWrite.h"

#include "DeviceInfo.h"
#include "EscLink.h"
#include "FrameInfo.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StringFormat.h"
#include "SysParam.h"
#include "Torvan.h"
#include "TorvanParameters.h"
#include "TorvanSConst.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

constexpr uint32_t Block256Start = 0x2800;
constexpr int FirstBlockSize = 0x800;
constexpr int Block256Size = 0x100;
constexpr int MaxFlashCounter = 9;
constexpr int NameOffset = int(offsetof(TeeSetupTorvan32, Eep_Name));
constexpr int FlashCounterOffset = int(offsetof(TeeSetupTorvan32, Eep_FlashCounter));

// Current settings worth keeping a mark in: read, decoded and not already marked.
bool HasValidSettings(const TTorvan& target)
{
    return target.GetReadSettingResult() == _SetupReadSuccess && !target.IsWrongReleaseKind() &&
           !target.IsFlashFailed() && !target.IsSettingsRestored();
}

// Reads the ESC's settings section as plain bytes (deciphered when the ESC
// keeps it enciphered); false when the read failed.
bool ReadPlainSection(TEscLink& link, const TTorvan& target, uint16_t start, QByteArray& section)
{
    if (!link.Send_cmd_DeviceReadTorvanSetupSection(section))
        return false;
    if (target.IsEnciph())
        DecryptFlashData(target.UsesT2(), section, start, false, link.Is_64k());
    return section.size() > NameOffset + int(sizeof(TESC_Name));
}

bool WritePlainSection(TEscLink& link, const TTorvan& target, uint16_t start, QByteArray section)
{
    if (target.IsEnciph())
        EncryptFlashData(target.UsesT2(), section, start, link.Is_64k());
    return link.Send_cmd_DeviceWriteTorvanSetupSection(section, true);
}

// Marks the ESC before anything is erased, so that an interrupted flash
// leaves an ESC that says so.
bool ProtectBeforeErase(TEscLink& link, const TTorvan& target, uint16_t start)
{
    if (HasValidSettings(target)) {
        QByteArray section;
        if (!ReadPlainSection(link, target, start, section))
            return false;
        // Start-up fills FlashFailedNameBytes; the mark must not depend on it.
        const QByteArray mark = FlashFailedNameBytes.isEmpty() ? FlashFailedName.toLatin1() : FlashFailedNameBytes;
        section.replace(NameOffset, int(mark.size()), mark);
        section[FlashCounterOffset] = 0;
        return WritePlainSection(link, target, start, section);
    }
    if (target.IsFlashFailed() || target.IsSettingsRestored()) {
        QByteArray section;
        if (!ReadPlainSection(link, target, start, section))
            return false;
        const uint8_t stored = uint8_t(section[FlashCounterOffset]);
        const int counter = stored == 0xFF ? 0 : stored + 1;
        if (counter > MaxFlashCounter)
            return true;
        section[FlashCounterOffset] = char(counter);
        return WritePlainSection(link, target, start, section);
    }
    return true;
}

bool WritePart(TEscLink& link, const TFullImagePart& part, bool verify)
{
    if (part.Data.isEmpty())
        return true;
    if (!link.Send_cmd_DeviceWrite(part.Data, uint16_t(part.Address)))
        return false;
    if (verify && !link.Send_cmd_DeviceVerify(part.Data, uint16_t(part.Address), nullptr, true))
        ShowErrorAndAbort(QStringLiteral("Flash verify failed."));
    return true;
}

// The bytes of part that lie in the erase pages that later was written into.
TFullImagePart InPagesOf(const TFullImagePart& part, const TFullImagePart& later, int pageSize)
{
    if (part.Data.isEmpty() || later.Data.isEmpty() || pageSize <= 0)
        return {};
    const uint32_t page = uint32_t(pageSize);
    const uint32_t pagesStart = later.Address / page * page;
    const uint32_t pagesEnd = (later.Address + uint32_t(later.Data.size()) + page - 1) / page * page;
    const uint32_t from = std::max(part.Address, pagesStart);
    const uint32_t to = std::min(part.Address + uint32_t(part.Data.size()), pagesEnd);
    if (from >= to)
        return {};
    return {from, part.Data.mid(qsizetype(from - part.Address), qsizetype(to - from))};
}

// Some bootloaders erase a page when a write starts at its first byte, which
// wipes what an earlier part put into that page after it was verified (the
// block at 0x2800 goes after the main region from 0x2900). Checks those
// bytes again once every part is written; bytes found gone are written once
// more, and then they and the later parts must all hold.
bool VerifySharedPages(TEscLink& link, const std::vector<const TFullImagePart*>& parts, int pageSize)
{
    std::vector<TFullImagePart> shared;
    std::vector<const TFullImagePart*> later;
    for (size_t j = 1; j < parts.size(); ++j) {
        for (size_t i = 0; i < j; ++i) {
            TFullImagePart slice = InPagesOf(*parts[i], *parts[j], pageSize);
            if (slice.Data.isEmpty())
                continue;
            shared.push_back(std::move(slice));
            if (std::find(later.begin(), later.end(), parts[j]) == later.end())
                later.push_back(parts[j]);
        }
    }
    bool lost = false;
    for (const TFullImagePart& slice : shared) {
        // Quiet: a difference here is mended below, not reported.
        if (link.Send_cmd_DeviceVerify(slice.Data, uint16_t(slice.Address), nullptr, false))
            continue;
        lost = true;
        if (LogEnabled())
            LogWriteLnRed(Format(QStringLiteral("Flash at $%.4x lost after a later write, writing again"), int(slice.Address)));
        if (!link.Send_cmd_DeviceWrite(slice.Data, uint16_t(slice.Address)))
            return false;
    }
    if (!lost)
        return true;
    for (const TFullImagePart& slice : shared)
        if (!link.Send_cmd_DeviceVerify(slice.Data, uint16_t(slice.Address), nullptr, true))
            ShowErrorAndAbort(QStringLiteral("Flash verify failed."));
    for (const TFullImagePart* part : later)
        if (!link.Send_cmd_DeviceVerify(part->Data, uint16_t(part->Address), nullptr, true))
            ShowErrorAndAbort(QStringLiteral("Flash verify failed."));
    return true;
}

} // namespace

int TFullImagePlan::TotalBytes() const
{
    return int(FirstBlock.Data.size() + MainRegion.Data.size() + Block256.Data.size() + SettingsPage.Data.size());
}

int TrimmedImageLength(const QByteArray& region)
{
    int last = int(region.size()) - 1;
    while (last >= 0 && uint8_t(region[last]) == 0xFF)
        --last;
    const int kept = last + 1;
    return (kept + 7) / 8 * 8;
}

bool PlanFullImage(const QByteArray& image, int pageSize, uint16_t setupStart, bool settingsLast, TFullImagePlan& plan)
{
    plan = TFullImagePlan();
    const uint32_t mainStart = settingsLast ? Block256Start + Block256Size : ApplicationStart;
    if (pageSize <= 0 || setupStart < mainStart || image.size() < qsizetype(setupStart) + SetupBlockSize)
        return false;
    if (settingsLast) {
        plan.FirstBlock = {ApplicationStart, image.mid(ApplicationStart, FirstBlockSize)};
        plan.Block256 = {Block256Start, image.mid(Block256Start, Block256Size)};
    }
    const QByteArray main = image.mid(mainStart, setupStart - mainStart);
    // Rounding up to 8 never reaches past the region: its length is a multiple of 8.
    plan.MainRegion = {mainStart, main.left(TrimmedImageLength(main))};
    // Only what the image holds: padding it to a page would write (and
    // verify) 0xFF over bytes the image never had.
    plan.SettingsPage = {setupStart, image.mid(setupStart, pageSize)};
    return true;
}

bool WriteFullImage(TEscLink& link, const QByteArray& FlashStr, TTorvan& TorvanTarget, bool Verify, int eraseProgressStep)
{
    const uint16_t setupStart = SetupSectionStart(link.Is_64k());
    TFullImagePlan plan;
    if (!PlanFullImage(FlashStr, link.FlashPageSize(), setupStart,
                       IsSPSettingSectionFlashLast(link.DeviceIDConnected()), plan)) {
        // A truncated image is never half-written.
        ShowError(Format(QStringLiteral("Internal Error: unexpected length of hex file: %d"), int(FlashStr.size())));
        return false;
    }
    const int range = eraseProgressStep + (HasValidSettings(TorvanTarget) ? eraseProgressStep + 256 : 0) +
                      plan.TotalBytes() * (Verify ? 2 : 1);
    TInfoGuard info(ShowInfoProgress(range, true, false));

    if (!ProtectBeforeErase(link, TorvanTarget, setupStart))
        return false;
    if (!link.Send_cmd_DevicePageErase(int(ApplicationStart)))
        return false;
    const std::vector<const TFullImagePart*> parts = {&plan.FirstBlock, &plan.MainRegion, &plan.Block256};
    for (const TFullImagePart* part : parts)
        if (!WritePart(link, *part, Verify))
            return false;
    if (Verify && !VerifySharedPages(link, parts, link.FlashPageSize()))
        return false;
    const bool ok = link.Send_cmd_DeviceWriteTorvanSetupSection(plan.SettingsPage.Data, true);
    if (!ok)
        ShowError(QStringLiteral("Error writing to the Flash!"));
    return ok;
}
