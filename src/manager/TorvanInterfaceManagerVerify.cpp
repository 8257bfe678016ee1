// Comparing the flash of the ESCs with a firmware image, and the direct
// flash operations (erase, read, write, verify) on the link of the current
// interface type.

#include "TorvanInterfaceManager.h"

#include "CursorHelper.h"
#include "DeviceInfo.h"
#include "EscLink.h"
#include "FlashAssistantModel.h"
#include "FrameInfo.h"
#include "FullImageWrite.h"
#include "HexRes.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "SysParam.h"
#include "hexfile.h"

#include <QScopedValueRollback>

namespace {

// Start addresses of the flash-size word for the two bootloader layouts, used by
// ReadDeviceFlashSize. Both fit into 16 bits, which they must, since ReadDeviceFlash casts the
// start address to uint16_t.
constexpr int FlashSizeWordST64k = 0xFDE0;
constexpr int FlashSizeWordST32k = 0xF7CC;

// Clears the progress panel's title on every way out.
struct TInfoTitleGuard {
    explicit TInfoTitleGuard(const QString& title) { SetInfoTitle(title); }
    ~TInfoTitleGuard() { SetInfoTitle(QString()); }
};

void WipeBytes(QByteArray& b)
{
    b.fill('\0');
}

// Why the ESC in slot was not verified, by the firmware state its settings read gave.
QString NotVerifiableText(TFlashState state, int slot, const TTorvan& t)
{
    QString why;
    switch (state) {
    case _FlashStateReadFailed: return EscNumStr(slot) + QLatin1Char(' ') + rsSetupReadFailed;
    case _FlashStateUnsupportedRev:
        why = Format(QStringLiteral("its firmware revision %s is not supported"), t.GetFirmwareRevStr());
        break;
    case _FlashStateUnsupportedMCU:
        why = Format(QStringLiteral("its MCU \"%s\" is not yet supported"), t.GetMCU_Name());
        break;
    case _FlashIsWrongReleaseKind: why = QStringLiteral("it is a ") + rsWrongReleaseKind; break;
    default: why = QStringLiteral("its settings are not those of a firmware it can check"); break;
    }
    return Format(QStringLiteral("%s: Verify stopped: %s.\nThe firmware was not checked."), EscNumStr(slot), why);
}

} // namespace

// -- the Verify action ---------------------------------------------------------------

void TTorvanInterfaceManager::DoVerifyTorvan()
{
    TAction action(*this);
    if (!action.Acquired())
        return;
    if (!MayDropUnwrittenChanges(QStringLiteral("Verify reads the settings again from the ESCs"),
                                 QStringLiteral("nothing is verified; Write Setup writes them to %s")))
        return;
    TToldFailures told(*this);
    // The scan that ends the run puts its summary in the status line, and
    // the read after it its own result: what the verify came to is the
    // status line's text after them.
    QString last;
    RunSelectedSlots(true, nullptr, &last);
    ReadBackAfterRun(told);
    if (!last.isEmpty())
        SetLastResultMsg(last);
    UpdateInterfaceConnectionState();
}

// Runs the selected slots without the question about unwritten changes, the read-back and the
// status line handling that DoVerifyTorvan puts around the same run.
bool TTorvanInterfaceManager::Verify()
{
    return RunSelectedSlots(true);
}

// Verifies the ESC in the result slot, from connecting to the final text. Returns 1 when the
// compare passed, 0 when it did not or when a repair flash returned 0, and -1 when no compare
// decided the matter: a user stop, a line lost beforehand, no answer, nothing to compare, or a
// repair that did flash. -2 means that the flash state rules a verify out.
int TTorvanInterfaceManager::VerifyESCHeld(bool& UserAborted)
{
    TOperation op(*this);
    UserAborted = false;
    FAllVerifyResults.clear();
    const int slot = ResultSlot();
    QScopedValueRollback<int> resultSlot(FResultSlot, slot);
    auto stoppedText = [&](const QString& why) {
        return EscNumStr(slot) + QStringLiteral(": Verify stopped: ") + why
               + QStringLiteral(".\nThe firmware was not checked.");
    };
    // The line went before the compare began: there is nothing to judge the
    // ESC by, and the user learns that it was not checked.
    auto stoppedByLoss = [&] {
        const QString text = stoppedText(QStringLiteral("the connection was lost"));
        SetLastResultMsg(text);
        FESCs_stored[slot].LastOpResult = text;
        FAllVerifyResults = Format(QStringLiteral("%s\n\n"), text);
        return -1;
    };
    if (!DoConnectDevice(true, false) || !DoCheckDeviceIsPresent(true)) {
        ClearMultiESC(slot, slot);
        UpdateMultiESCInfo();
        SetupToControls();
        // Tested before the general text is set, because a lost line also makes the connect above
        // fail and would otherwise be reported as an ESC that did not answer.
        if (FConnectionLostPending)
            return stoppedByLoss();
        // Its box said why; a run's report names the ESC with it.
        FESCs_stored[slot].LastOpResult = stoppedText(QStringLiteral("the ESC did not answer"));
        return -1;
    }
    // The result is not tested here: a read that failed is met below as a flash state, and a lost
    // line through FConnectionLostPending.
    ReadDeviceSetupSection(true);
    TorvanStored().CopyTo(&FTorvanWork, TTorvanCopyOptions(CopyStatus) | CopyBootlRev);
    SetupToControls();
    if (FConnectionLostPending)
        return stoppedByLoss();
    if (CheckInTargetFlashState()) {
        const TFlashStateAnswer answer = AskOnFlashState();
        if (answer != TFlashStateAnswer::NothingShown)
            NoteFlashStateTold(slot);
        switch (answer) {
        case TFlashStateAnswer::FlashWanted: {
            // What the repair came to is this ESC's result; its failures end
            // it as they end a flash, a No or Cancel inside it as the user's stop.
            const int flashed = FlashESC();
            // A repair that did flash returns -1 just as a failed one does, so this flag is what
            // marks the difference. FlashESC returning 1 gives true and -1, while 0 gives false
            // and 0.
            FRepairFlashed = flashed > 0;
            return flashed == 0 ? 0 : -1;
        }
        case TFlashStateAnswer::FlashDeclined:
            FUserStopped = true;
            return -1;
        default:
            // Not the user's stop: a read that failed, or an ESC that this
            // program cannot verify as it is.
            NoteFlashRefused(NotVerifiableText(FTargetFlashState, slot, TorvanStored()));
            return -2;
        }
    }
    const int index = ShowFlashAssistant(GetDeviceIDConnected(), TorvanStored(), uint8_t(slot),
                                         TorvanStored().GetFirmwareRevStr(), QStringLiteral("Verify Assistant"));
    // -1 means that the assistant was left without a choice. An index from 0 up picks one of the
    // program's own images, and any other negative value leads to the file dialog below.
    if (index == -1) {
        FUserStopped = true;
        return -1;
    }
    VerifyFlashMemoryArm_Prepare();
    int result = -1;
    if (index >= 0) {
        result = VerifyFlashMemoryArm(FirmwareHexFiles()->LoadTorvanHexResAsBinString(index), UserAborted) ? 1 : 0;
    } else {
        QString fileName;
        if (AskHexFile(fileName))
            result = VerifyFlashMemoryArm(LoadHexImage(fileName), UserAborted) ? 1 : 0;
        else
            FUserStopped = true;
    }
    // A file without firmware left nothing to compare: the ESC was not
    // verified, and it did not fail a compare either.
    return FVerifyComparedNothing ? -1 : result;
}

// -- the flash page's road -------------------------------------------------------------

bool TTorvanInterfaceManager::VerifyFlashMemoryArm_Prepare()
{
    TOperation op(*this);
    if (!DoConnectInterface(true) || GetESCTargetsCount() == 0)
        return false;
    // Earlier results are dropped only once the interface is connected and there is a target; on a
    // false return they are still there. VerifyFlashMemoryArm then adds to FAllVerifyResults for
    // each ESC, and VerifyFlashMemoryArm_Finish shows and clears it.
    ClearESCLastResults();
    FAllVerifyResults.clear();
    return true;
}

// Compares one ESC with a firmware image in two parts: the application over the link, the settings
// section against the bytes of the last settings read. The settings of the current ESC must
// therefore have been read before the call. A true result may still mean differing parameters,
// which the text then says.
bool TTorvanInterfaceManager::VerifyFlashMemoryArm(const QByteArray& MemFlashFile, bool& UserAborted)
{
    TOperation op(*this);
    UserAborted = false;
    FVerifyComparedNothing = false;
    const int slot = FCurrentESCNum;
    const QString slotText = GetESCNumStr();
    TTorvan& esc = TorvanStored();
    const QString escLayout = esc.Get_Eep_ESC_Layout();
    const QString escRev = esc.GetFirmwareRevStr();
    SetLastResultMsg(QString());
    LogWriteLnBlue(QStringLiteral("Verify flash memory"));
    bool result = false;
    QString text;
    {
        TLogChildGuard child;
        auto verify = [&]() -> bool {
            if (MemFlashFile.isEmpty()) {
                text = Format(QStringLiteral("%s: Verify \"%s\" Rev. %s failed.\nRev %s Hex file not available."), slotText,
                              escLayout, escRev, escRev);
                return false;
            }
            TTorvan h;
            // The checks build on each other: both sides must have been parsed before revision,
            // MCU and mode can be compared, and the section offsets and the settings compare below
            // rest on fields of both objects.
            if (h.ReadSetupFromBinString(MemFlashFile, false) != _SetupReadSuccess) {
                text = QStringLiteral("Target verification failed!\nEither the Flash file is wrong or corrupted\nor of an unsupported revision.");
                return false;
            }
            if (esc.GetReadSettingResult() != _SetupReadSuccess) {
                text = QStringLiteral("Target verification failed!\nEither the ESC flash is wrong or corrupted\nor of an unsupported revision.");
                return false;
            }
            if (h.GetFirmwareRev() != esc.GetFirmwareRev()) {
                text = QStringLiteral("Target verification failed!\nFlash file and ESC are of different revision.");
                return false;
            }
            if (h.Get_Eep_ESC_MCU() != esc.Get_Eep_ESC_MCU() || h.GetESC_Mode() != esc.GetESC_Mode()) {
                text = QStringLiteral("Target verification failed!\nFlash file and ESC are of different MCU type or mode.");
                return false;
            }

            // Working copies, as patching and deciphering change the bytes in place while
            // FLastReadSetupMem and the caller's image have to stay as they are.
            QByteArray e = FLastReadSetupMem;
            QByteArray image = MemFlashFile;
            PatchTorvan32HexFile(image);
            const uint16_t hStart = SetupSectionStart(h.Is_64k());
            // The image is split at hStart: x takes the settings section and whatever follows it,
            // and the firmware is what lies between ApplicationStart and hStart.
            QByteArray x = image.mid(hStart);
            // A negative length would make mid() return everything up to the end, settings
            // included, so an hStart below ApplicationStart is turned into a length of 0.
            const QByteArray appRegion = image.mid(ApplicationStart, qMax(0, int(hStart) - int(ApplicationStart)));
            const QByteArray app = appRegion.left(TrimmedImageLength(appRegion));
            // Only settings, no firmware below them: nothing is compared, so
            // nothing is said to differ.
            if (app.isEmpty()) {
                FVerifyComparedNothing = true;
                text = Format(QStringLiteral("%s: Verify \"%s\" Rev. %s against %s hex file: nothing to verify.\n"
                                             "The hex file holds no firmware, only settings: the ESC was not checked.\n"
                                             "Choose a hex file that holds the firmware."),
                              slotText, escLayout, escRev, h.GetFirmwareRevStr());
                return false;
            }

            const qint64 start = MsSinceStart();
            TInfoTitleGuard title(Format(QStringLiteral("Verifying ESC# %d %s Rev. %s against %s hex file"), slot,
                                         escLayout, escRev, h.GetFirmwareRevStr()));
            // The loss cut the compare when one of its exchanges ended with
            // the port gone (or it began so). A loss seen only while the
            // link's failure box was up came after a difference was found.
            bool cutByLoss = FConnectionLostPending;
            const QMetaObject::Connection watch =
                connect(this, &TTorvanInterfaceManager::OnDeviceDataFlow, this, [&](bool, bool on) {
                    if (!on && FConnectionLostPending)
                        cutByLoss = true;
                });
            bool ok = VerifyDeviceFlash(app, ApplicationStart, &UserAborted, true);
            // The lambda writes to cutByLoss, a local variable, so the connection must end before
            // this scope does; a later signal would write to a variable that is gone.
            disconnect(watch);
            bool paramDiff = false;
            bool sectionDiff = false;
            if (ok) {
                // Reached only when the firmware itself matched, so a difference found from here
                // on lies in the settings. The fields are compared first, and the raw section only
                // if they agree.
                if (!esc.Compare(&h, true, true, true, true, true, true, false)) {
                    ok = false;
                    paramDiff = true;
                } else {
                    // Both sides must be plain before their bytes can be compared. The file and
                    // the ESC may each be enciphered or not, so each is deciphered by its own
                    // flags and layout.
                    if (h.IsEnciph())
                        DecryptFlashData(h.UsesT2(), x, hStart, false, h.Is_64k());
                    if (esc.IsEnciph())
                        DecryptFlashData(esc.UsesT2(), e, SetupSectionStart(esc.Is_64k()), false, esc.Is_64k());
                    // Only what the image holds was written: an image may end
                    // right after its settings block, and what follows it in
                    // the ESC is no part of the image.
                    const qsizetype n = qMin(x.size(), e.size());
                    if (x.left(n) != e.left(n)) {
                        ok = false;
                        sectionDiff = true;
                    }
                    WipeBytes(x);
                    WipeBytes(e);
                }
            }
            // A loss counts as the reason only when nothing else explains the failure. If a
            // difference was found while cutByLoss was still false, lost stays false and the text
            // says that the verification failed.
            const bool lost = !ok && !paramDiff && !sectionDiff && !UserAborted && cutByLoss;
            bool verified = ok;
            bool aborted = false;
            if (ok) {
                text = QStringLiteral("Target successfully verified.\nNo differences found.");
            } else if (paramDiff || sectionDiff) {
                // Differing settings on matching firmware still count as verified, since settings
                // are there to be edited. Only when IsSettingsRestored is true does the same
                // difference become a failure.
                if (!esc.IsSettingsRestored()) {
                    text = QStringLiteral("Target successfully verified.\nOnly Parameters seems to be different.");
                    verified = true;
                } else {
                    text = QStringLiteral("Target verification failed!\nParameters seems to be invalidated by the bootloader.");
                }
            } else if (UserAborted) {
                text = QStringLiteral("Target verification aborted.");
                aborted = true;
            } else if (lost) {
                text = QStringLiteral("The connection was lost: the firmware was not checked to its end.");
            } else {
                text = QStringLiteral("Target verification failed!");
            }
            const double seconds = double(MsSinceStart() - start) / 1000.0;
            const QString how = verified ? QStringLiteral("%s: Verified \"%s\" Rev. %s against %s hex file in %f s.\n%s")
                                : aborted ? QStringLiteral("%s: Verify \"%s\" Rev. %s against %s hex file aborted after %f s.\n%s")
                                : lost    ? QStringLiteral("%s: Verify \"%s\" Rev. %s against %s hex file stopped after %f s.\n%s")
                                          : QStringLiteral("%s: Verify \"%s\" Rev. %s against %s hex file failed in %f s.\n%s");
            text = Format(how, slotText, escLayout, escRev, h.GetFirmwareRevStr(), seconds, text);
            return verified;
        };
        result = verify();
        SetLastResultMsg(text);
        if (LogEnabled()) {
            LogWrite(text, result ? LogColor::Green : UserAborted ? LogColor::Purple : LogColor::Red);
            LogEndEntry();
        }
    }
    if (UserAborted && !result)
        LogAppend(QStringLiteral("Aborted"), LogColor::Purple);
    else
        LogResult(result);
    LogEndEntry();
    FESCs_stored[slot].LastOpResult = FLastResultMsg;
    // The run's report names the ESC of every line.
    AddRunReportLine(FAllVerifyResults, slot, FLastResultMsg);
    return result;
}

// Shows the collected results once and clears them for the next round. A user abort without full
// success gets a warning box instead of the run report; the return value is true either way.
bool TTorvanInterfaceManager::VerifyFlashMemoryArm_Finish(bool NoErrorsOccured, bool UserAborted)
{
    const QString text = Format(QStringLiteral("%s"), FAllVerifyResults.trimmed());
    if (UserAborted && !NoErrorsOccured)
        ShowWarning(text);
    else
        ShowRunReport(text, NoErrorsOccured);
    FAllVerifyResults.clear();
    return true;
}

// -- primitives ------------------------------------------------------------------------

bool TTorvanInterfaceManager::VerifyDeviceFlash(const QByteArray& FlashStr, int StartAddress, bool* PUserAborted,
                                                bool Verbose)
{
    TOperation op(*this);
    TBusyCursor busy;
    if (FlashStr.isEmpty()) {
        ShowError(QStringLiteral("Nothing to verify (memory size = 0)."));
        return false;
    }
    TEscLink* link = Link();
    const qint64 start = MsSinceStart();
    const bool ok = link && link->Send_cmd_DeviceVerify(FlashStr, uint16_t(StartAddress), PUserAborted, Verbose);
    if (LogEnabled() && !Verbose) {
        LogWriteBlack(QStringLiteral("Time elapsed (s): "));
        LogWriteLnBlue(Format(QStringLiteral("%f"), double(MsSinceStart() - start) / 1000.0));
    }
    return ok;
}

// Makes the connection itself, unlike the page, read and write primitives below, which use the
// link as it stands. With Silent set, the log stays suspended until the method returns, so the
// heading and the result are covered too.
bool TTorvanInterfaceManager::EraseChip(bool Verify, bool ShowProgress, bool Silent)
{
    TOperation op(*this);
    std::unique_ptr<TLogSuspendGuard> quiet;
    if (Silent && LogEnabled())
        quiet = std::make_unique<TLogSuspendGuard>();
    LogWriteLnBlue(QStringLiteral("Erase chip"));
    bool ok = false;
    {
        TLogChildGuard child;
        if (DoConnectInterface(true) && DoConnectDevice(true, false)) {
            TEscLink* link = Link();
            ok = link && link->Send_cmd_DeviceEraseAll(Verify, ShowProgress, Silent);
        }
    }
    LogResult(ok);
    LogEndEntry();
    return ok;
}

bool TTorvanInterfaceManager::EraseSinglePage(int Address)
{
    TOperation op(*this);
    TEscLink* link = Link();
    return link && link->Send_cmd_DevicePageErase(Address);
}

bool TTorvanInterfaceManager::EraseSetupPage()
{
    return EraseSinglePage(SetupSectionStart(BootloaderIs_64k()));
}

// Erases from FirstPage to LastPage, both included, counting down when LastPage is the lower one:
// 5 to 3 erases 5, 4 and 3, and equal numbers erase one page. Pages erased before a failure stay
// erased.
bool TTorvanInterfaceManager::EraseMultiplePages(int FirstPage, int LastPage)
{
    TOperation op(*this);
    TBusyCursor busy;
    TEscLink* link = Link();
    if (!link)
        return false;
    const int step = LastPage < FirstPage ? -1 : 1;
    const int pageSize = GetDeviceFlashPageSize();
    // A page that did not erase ends it: the pages after it are no better off.
    for (int page = FirstPage;; page += step) {
        // The command takes an address, not a page number: page 3 with 1024-byte pages is 3072
        // (0x0C00).
        if (!link->Send_cmd_DevicePageErase(page * pageSize))
            return false;
        if (page == LastPage)
            return true;
    }
}

// The buffer is emptied first, so old bytes cannot pass for a fresh read when there is no link.
// Start and length must fit into 16 bits: a length of 65536 would be cast to 0.
bool TTorvanInterfaceManager::ReadDeviceFlash(QByteArray& FlashMem, int StartAddress, int len)
{
    TOperation op(*this);
    FlashMem.clear();
    TEscLink* link = Link();
    return link && link->Send_cmd_DeviceReadFlash(FlashMem, uint16_t(StartAddress), uint16_t(len));
}

bool TTorvanInterfaceManager::ReadDeviceFlashSize(int& FSize)
{
    FSize = 0;
    // Stays -1 when no address is known for the chip and layout, and the method then returns false
    // before the link is used. An _AT chip without the 64k layout ends up there, as does a maker
    // that has no case below.
    int address = -1;
    const bool is64k = BootloaderIs_64k();
    switch (GetMCUManuf(GetDeviceIDConnected())) {
    case _ST: address = is64k ? FlashSizeWordST64k : FlashSizeWordST32k; break;
    case _AT: address = is64k ? FlashSizeWordST64k : -1; break;
    default: break;
    }
    QByteArray bytes;
    if (address < 0 || !ReadDeviceFlash(bytes, address, 8) || bytes.size() < 2)
        return false;
    // The low byte comes first: 0x40 0x00 gives 64. The casts are needed because char may be
    // signed; without them a low byte of 0x80 would turn negative and set all the higher bits.
    FSize = uint8_t(bytes[0]) | uint8_t(bytes[1]) << 8;
    return true;
}

bool TTorvanInterfaceManager::WriteDeviceFlash(const QByteArray& FlashStr, int StartAddress)
{
    TOperation op(*this);
    TBusyCursor busy;
    // An empty buffer ends the whole operation by an abort here, whereas VerifyDeviceFlash shows
    // its error and returns false.
    if (FlashStr.isEmpty())
        ShowErrorAndAbort(QStringLiteral("Nothing to write (memory size = 0)."));
    TEscLink* link = Link();
    const qint64 start = MsSinceStart();
    const bool ok = link && link->Send_cmd_DeviceWrite(FlashStr, uint16_t(StartAddress));
    if (LogEnabled()) {
        LogWriteBlack(QStringLiteral("Time elapsed (s): "));
        LogWriteLnBlue(Format(QStringLiteral("%f"), double(MsSinceStart() - start) / 1000.0));
    }
    return ok;
}
