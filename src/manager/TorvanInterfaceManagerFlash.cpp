// Writing firmware images into the ESCs: the Flash action over the selected
// ESCs with its repairs and questions, the checks and confirmation before
// one image is written, the flash page's quiet road, and the full write
// with the image's settings section adapted to the ESC.

#include "TorvanInterfaceManager.h"

#include "Abort.h"
#include "CleanFlightInterface.h"
#include "CursorHelper.h"
#include "DeviceInfo.h"
#include "EscLink.h"
#include "FlashAssistantModel.h"
#include "FrameInfo.h"
#include "HexRes.h"
#include "MainIniStorage.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "SerialPort.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "SysParam.h"
#include "TVBInterface.h"
#include "TorvanParameters.h"
#include "VersionInfo.h"
#include "hexfile.h"
#include "web_intf.h"

#include <QFileInfo>
#include <QScopedValueRollback>
#include <cstddef>

namespace {

const QString sEscIsWrongReleaseKind = QStringLiteral(
    "The current ESC is a prototype sample, made for testing only.\nIt may not be upgraded with a release revision");
const QString sHexIsWrongReleaseKind = QStringLiteral(
    "The ESC hex file is only for prototype, made for testing only.\nIt may not be flashed with this application revision");
const QString sHexIsBannedFromFlashRevision = QStringLiteral(
    "The ESC hex file is of rev. %s, which was disabled for flashing due to a compatibility issue.\nIt may not be flashed.");
const QString sFlashFileWrong =
    QStringLiteral("Either the Flash file is wrong or corrupted\nor of an unsupported revision.");
const QString sFlashStdLayoutWarning = QStringLiteral(
    "Choosing the wrong MCU or ESC Layout may cause severe damages and/or injuries!\n\nPlease always check very "
    "carefully, that you are flashing the exact matching hex file to your ESC.\nIf you are unsure, do not flash the "
    "ESC, and ask someone else for help.\n\nThe author of this software does not take either warranty nor "
    "responsibility for damages, injuries\nor unwanted results caused by the use of this software.");
const QString sFlashStdAfterFlashWarning = QStringLiteral(
    "KEEP CAUTION WHILE TESTING THE ESC:\\n\\nAlways remove all propellers!\\nYou risk your health, when getting in "
    "touch with running propellers.\\n\\nUse a power supply with overcurrent protection!\\nESCs with issues or wrong "
    "parameter settings might fry itself or the motor, catch fire\\nor parts might even explode and cause serious "
    "injuries.\\n");
const QString sUnknownEsc = QStringLiteral("Unknown ESC");
const QString sAbortedByUser = QStringLiteral("Operation aborted by user");
const QString sConnectionLost = QStringLiteral("Connection to device lost.");
const QString sSetupReadFailed = QStringLiteral(
    "%s: Reading the Setup of this ESC has failed for unknown reason.\n\n\nPlease check the connections and try again.");
// What a run's report says of an ESC it did not get to.
const QString& NotReachedText(bool verify)
{
    return verify ? rsNotVerified : rsNotFlashed;
}
const QString sCannotKeepSettings = QStringLiteral(
    "%s: Its current settings were not read as valid settings, so they cannot be kept.\nUntick \"Keep settings\" to "
    "flash it with the settings of the hex file.");
constexpr int FCReconnectPauseMs = 2000;
constexpr int LayoutOffset = int(offsetof(TeeSetupTorvan32, Eep_ESC_Layout));
constexpr int CurrentSenseCapableOffset = int(offsetof(TeeSetupTorvan32, Eep_Hw_Current_Sense_Capable));

// Clears the progress panel's title on every way out.
struct TInfoTitleGuard {
    explicit TInfoTitleGuard(const QString& title) { SetInfoTitle(title); }
    ~TInfoTitleGuard() { SetInfoTitle(QString()); }
};

// Marks a flash as running for its scope.
struct TFlashingGuard {
    bool& F;
    explicit TFlashingGuard(bool& f) : F(f) { F = true; }
    ~TFlashingGuard() { F = false; }
};

// "\"name\" " or nothing, then layout, mode and revision.
QString EscDescription(const TTorvan& t)
{
    const QString name = t.Get_Eep_Name();
    const QString namePart = name.isEmpty() ? QString() : QLatin1Char('"') + name + QStringLiteral("\" ");
    return Format(QStringLiteral("%s%s (%s) Torvan Rev: %s"), namePart, t.Get_Eep_ESC_Layout(), t.GetModeString(),
                  t.GetFirmwareRevStr());
}

} // namespace

// -- the Flash action ------------------------------------------------------------------

void TTorvanInterfaceManager::DoFlashTorvan()
{
    TAction action(*this);
    if (!action.Acquired())
        return;
    if (!MayDropUnwrittenChanges(QStringLiteral("After the flash the settings are read again from the ESCs"),
                                 QStringLiteral("nothing is flashed; Write Setup writes them to %s")))
        return;
    TToldFailures told(*this);
    QString reason;
    QString last;
    RunSelectedSlots(false, &reason, &last);
    ReadBackAfterRun(told);
    // That read tells how the ESC is now; what its flash came to, and why
    // it failed, matter more.
    if (!reason.isEmpty())
        SetLastResultMsg(reason);
    else if (!last.isEmpty())
        SetLastResultMsg(last);
    UpdateInterfaceConnectionState();
}

bool TTorvanInterfaceManager::Flash()
{
    return RunSelectedSlots(false);
}

bool TTorvanInterfaceManager::RunSelectedSlots(bool verify, QString* reason, QString* last)
{
    TOperation op(*this);
    if (!DoConnectInterface(true))
        return false;
    if (verify && BLEselected() && AbortConfirmBLEFlashWarning())
        return false;
    const bool scanned = InterfaceMultiESCEnabled() && GetESCTargetsCount() == 0;
    if (scanned) {
        CheckMultiESC(1, GetMaxESCNumToCheck(), true);
        if (GetESCTargetsCount() == 0 && FToldFailures)
            FToldFailures->NoteNoEscFound();
    }
    // The slots chosen now are the run: repairs on the way select anew.
    QList<int> runSlots;
    for (int j = 1; j <= GetMaxESCNumToCheck(); ++j)
        if (!InterfaceMultiESCEnabled() || FESCs_stored[j].Selected)
            runSlots << j;
    // Nothing to run on after the scan: its report and its status text are
    // the run's, with no second scan to repeat them.
    const bool scanIsAll = scanned && runSlots.isEmpty();
    const int expected = InterfaceMultiESCEnabled() ? int(runSlots.size()) : 1;
    ClearESCLastResults();

    const QString verb = verify ? QStringLiteral("Verify") : QStringLiteral("Flash");
    LogWriteBlue(verb);
    LogWriteLnFuchsia(QStringLiteral(" Torvan"));
    int count = 0;
    int r = 0;
    bool flashedAny = false;
    QString failure;
    // What each ESC the run got to got, for the report of a run that stops
    // before its last ESC.
    QString report;
    qsizetype reached = 0;
    bool stoppedEarly = false;
    bool userAborted = false;
    bool userStop = false; // the last ESC ended with the user's No or Cancel
    bool repaired = false; // the last ESC's verify became a repair flash that succeeded
    bool stopped = false;  // the last ESC is logged as aborted: nothing done (-1), or the user's stop
    {
        TLogChildGuard child;
        for (int j : runSlots) {
            SetCurrentESCNum(uint8_t(j), true);
            LogWriteLnBlue(verb + QLatin1Char(' ') + GetESCNumStr());
            // A reconnect on the way may move the current slot: what this
            // ESC came to is still noted as its own.
            QScopedValueRollback<int> resultSlot(FResultSlot, j);
            FUserStopped = false;
            FRepairFlashed = false;
            TFailureTextCapture shown;
            {
                TLogChildGuard slotChild;
                // A refusal inside ends this ESC as failed, not the whole run unseen.
                const bool ran = CatchAbort([&] {
                    if (verify) {
                        r = VerifyESCHeld(userAborted);
                    } else if (ReadDeviceSetupSection(true)) {
                        r = FlashESC();
                    } else {
                        r = -2;
                        NoteFlashRefused(EscNumStr(j) + QLatin1Char(' ') + rsSetupReadFailed);
                    }
                });
                if (!ran)
                    r = 0;
            }
            ++reached;
            stoppedEarly = r <= 0 && reached < runSlots.size();
            QString result = FESCs_stored[j].LastOpResult;
            // The user's own No is no news to the user: that ESC was just not flashed.
            userStop = userAborted || FUserStopped || result == sAbortedByUser;
            repaired = FRepairFlashed;
            flashedAny = flashedAny || repaired;
            // A failure with no result of its own (a connect that failed)
            // is told by the box it showed.
            if (result.isEmpty() && r <= 0 && !userStop)
                result = shown.Text();
            const bool told = !result.isEmpty() && result != sAbortedByUser;
            AddRunReportLine(report, j, told ? result : NotReachedText(verify));
            if (last)
                *last = told ? result : RunReportLine(j, NotReachedText(verify));
            // A verify's own report, unless the run's report takes it in.
            if (verify && !stoppedEarly && !FAllVerifyResults.isEmpty())
                VerifyFlashMemoryArm_Finish(r == 1, userAborted);
            FAllVerifyResults.clear();
            if (!verify && r <= 0)
                failure = result;
            // The slot's line gets its result, the heading the slot number.
            const bool done = r > 0 || repaired;
            stopped = !done && (r == -1 || userStop);
            if (stopped)
                LogAppend(QStringLiteral("Aborted"), LogColor::Purple);
            else
                LogResult(done);
            LogEndEntry();
            LogEndChild();
            LogAppend(Format(QStringLiteral("#%d"), j),
                      done ? LogColor::Green : stopped ? LogColor::Purple : LogColor::Red);
            LogBeginChild();
            if (r <= 0)
                break;
            ++count;
            flashedAny = true;
        }
    }
    const bool result = r != 0 && count == expected && r > 0;
    if (result)
        LogResult(true);
    else if (r == -1 || stopped)
        LogAppend(QStringLiteral("Aborted"), LogColor::Purple);
    else
        LogResult(false);
    LogEndEntry();
    // A run that stopped part-way ends with its one report: no scan's report beside it.
    if (InterfaceMultiESCEnabled() && (flashedAny || r == 0) && !scanIsAll)
        CheckMultiESC(1, GetMaxESCNumToCheck(), !stoppedEarly);
    SetCurrentESCNum(uint8_t(GetESCSelectedMasterOrFirstTarget()), true);
    if (stoppedEarly) {
        // Every ESC of the run is named, those it did not get to as well;
        // nothing in it may read as a run that succeeded.
        for (int j : runSlots.mid(reached))
            AddRunReportLine(report, j, NotReachedText(verify));
        report = Format(QStringLiteral("Multiple ESC %s stopped:\n\n%s"), verb, report).trimmed();
        // Only a failure makes it an error: not the user's stop, nor a
        // repair flash that went well.
        if (userStop || repaired)
            ShowWarning(report);
        else
            ShowRunReport(report, false);
    }
    // The scan's summary must not hide why the flash failed.
    if (!failure.isEmpty())
        SetLastResultMsg(failure);
    if (reason)
        *reason = failure;
    return result;
}

bool TTorvanInterfaceManager::ReconnectAfterSettingsErase(int slot, bool showInfo, bool singleSelect)
{
    // The same ESC on the same port: on the bootloader link its boot answer,
    // confirmed at the first connect, is not confirmed a second time.
    TTVBInterface::TSessionHold keepBootSession(*FTVBInterf);
    if (FESCInterfaceType == _M_Torvan32_TVB_CF_Intf) {
        if (showInfo)
            ShowInfo(QStringLiteral("The settings area was erased. Now the ESC should be disconnected and reconnected."));
        DoDisconnectInterface(TDisconnectBy::Program);
        // The pause ends when the flight controller goes: that is a lost
        // connection, told once, and nothing to connect to again.
        if (!FCfIntf->SleepWhilePortPresent(FCReconnectPauseMs)) {
            FCfIntf->ComPort()->TellGoneWhileClosed();
            return false;
        }
    } else {
        DoDisconnectInterface(TDisconnectBy::Program);
    }
    DoConnectInterface(true);
    if (!InterfaceMultiESCEnabled())
        return true;
    if (singleSelect) {
        CheckMultiESC(1, GetMaxESCNumToCheck(), true);
        SingleSelectESC(slot);
    } else {
        // Never the scan that offers to flash failed ESCs: this is a flash already.
        DoBtnCheckMultiESCImpl(false);
    }
    SetCurrentESCNum(uint8_t(slot), true);
    return true;
}

int TTorvanInterfaceManager::FlashESC()
{
    // A flash asked for inside a running flash (a scan's question) would
    // write the same ESC twice.
    if (FFlashing) {
        if (LogEnabled())
            LogWriteLnPurple(QStringLiteral("A flash is running already."));
        return -1;
    }
    TOperation op(*this);
    TFlashingGuard flashing(FFlashing);
    const int slot = ResultSlot();
    QScopedValueRollback<int> resultSlot(FResultSlot, slot);
    const QString slotText = EscNumStr(slot);
    auto userStopped = [this] {
        FUserStopped = true;
        return -1;
    };
    if (BLEselected() && AbortConfirmBLEFlashWarning())
        return userStopped();
    if (!CheckSeverAndUpdate(_FLASH_CHECK, FLastServerTime, 0)) {
        // The check has said why in its box; the status line keeps it after the run.
        NoteFlashRefused(slotText + QStringLiteral(": ") + rsFlashStoppedByUpdateCheck);
        return -1;
    }

    // The device went in the pause of a reconnect: the flash failed there.
    auto lostInReconnect = [&] {
        NoteFlashRefused(sConnectionLost);
        return 0;
    };
    bool toAssistant = false;
    for (int attempt = 1; attempt <= 2 && !toAssistant; ++attempt) {
        if (!DoConnectDevice(true, false)) {
            // Its box said why; a run's report names the ESC with it.
            FESCs_stored[slot].LastOpResult = slotText + QStringLiteral(": Flash stopped: the ESC did not answer.\nIt "
                                                                        "was not flashed.");
            return -1;
        }
        TorvanStored().CopyTo(&FTorvanWork, TTorvanCopyOptions(CopyStatus) | CopyBootlRev);
        SetupToControls();
        // Each state below is told, asked about or is what this flash repairs.
        if (CheckInTargetFlashState())
            NoteFlashStateTold(slot);
        switch (FTargetFlashState) {
        case _FlashStateReadFailed:
            NoteFlashRefused(Format(sSetupReadFailed, slotText));
            ShowWarning(FLastResultMsg);
            return -1;
        case _FlashStateUnknown:
            if (attempt == 2)
                return -1;
            if (!ConfirmYesNo(QStringLiteral(
                    "The ESC is marked as \"unknown\", probably the parameter-writing to the ESC failed.\nIn order to "
                    "revive the information of ESC layout data it is recommended to erase the settings area "
                    "completely.\n\nDo You want to erase the settings area now?")))
                return userStopped();
            if (CheckSeverAndUpdate(_FLASH_CHECK, FLastServerTime, 0)) {
                if (!EraseSetupPage()) {
                    NoteFlashRefused(
                        QStringLiteral("The settings erase failed! Disconnected and reconnected the ESC and retry."));
                    ShowError(FLastResultMsg);
                    return -1;
                }
                if (!ReconnectAfterSettingsErase(slot, true, true))
                    return lostInReconnect();
            }
            break;
        case _FlashStateErased:
            if (attempt == 2) {
                NoteFlashRefused(Format(QStringLiteral("Unable to flash target ESC \"%s\" %s"),
                                        FTorvanWork.Get_Eep_ESC_Layout(), sUnknownEsc));
                ShowError(FLastResultMsg);
                return -1;
            }
            if (!ReconnectAfterSettingsErase(slot, false, false))
                return lostInReconnect();
            break;
        case _FlashStateUnsupportedRev:
            // Asked once; the assistant has no image for a revision this
            // program does not know.
            CheckOnFlashStateAndAsk();
            NoteFlashRefused(Format(QStringLiteral("%s: Flash stopped: its firmware revision %s is not supported.\nIt "
                                                   "was not flashed."),
                                    slotText, TorvanStored().GetFirmwareRevStr()));
            return -1;
        case _FlashStateUnsupportedMCU: {
            const QString unsupported = Format(QStringLiteral("%s: Torvan_32 MCU \"%s\" is not yet supported by %s %s!"),
                                               slotText, TorvanStored().GetMCU_Name(), GetProductName(),
                                               GetProductVersion());
            NoteFlashRefused(unsupported);
            if (WarningYesNo(Format(QStringLiteral("%s\n"), TorvanStored().GetDetectedESCLayout()) + unsupported
                             + QStringLiteral("\n\nPlease download the latest revsion.\nCheck the for new revsion now?")))
                CheckSeverAndUpdate(_MANUAL_CHECK, FLastServerTime, 0);
            return -1;
        }
        case _FlashIsWrongReleaseKind:
            NoteFlashRefused(Format(QStringLiteral("Unable to flash target ESC \"%s\" %s"),
                                    FTorvanWork.Get_Eep_ESC_Layout(), rsWrongReleaseKind));
            ShowError(FLastResultMsg);
            return -1;
        default:
            toAssistant = true;
            break;
        }
    }
    if (!toAssistant)
        return -1;

    const int master = GetESCSelectedMasterOrFirstTarget();
    QString prefer;
    if (InterfaceMultiESCEnabled() && slot != master
        && FTorvan_stored[master].GetReadSettingResult() == _SetupReadSuccess)
        prefer = FTorvan_stored[master].GetFirmwareRevStr();
    const int index = ShowFlashAssistant(GetDeviceIDConnected(), TorvanStored(), uint8_t(slot), prefer,
                                         QStringLiteral("Flash Assistant"));
    if (index >= 0)
        return FlashTorvan_BinStringTorvan32(FirmwareHexFiles()->LoadTorvanHexResAsBinString(index), QString()) ? 1 : 0;
    if (index == -2) {
        QString fileName;
        if (AskHexFile(fileName))
            return FlashTorvan_HexFile(fileName) ? 1 : 0;
    }
    // The assistant or the file dialog was cancelled.
    return userStopped();
}

bool TTorvanInterfaceManager::AskHexFile(QString& FileName)
{
    const TTorvan& t = TorvanStored();
    TFileDialogRequest request;
    request.Filter = QStringLiteral("Hex file (*.hex)|*.hex");
    request.DefaultExt = QStringLiteral("hex");
    request.InitialDir = MainIni ? MainIni->FlashTorvanDir() : Torvan32HexFilesDir;
    request.FileName = t.Get_Eep_ESC_Layout() + QLatin1Char('_') + GetESCModeName(t.GetESC_Mode()) + QLatin1Char('_')
                       + QStringLiteral("32") + QStringLiteral("_*.hex");
    request.MustExist = true;
    if (!Ui().OpenFileDialog(request, FileName))
        return false;
    if (MainIni)
        MainIni->SetFlashTorvanDir(QFileInfo(FileName).absolutePath());
    return true;
}

// -- one image into the current ESC ----------------------------------------------------------

void TTorvanInterfaceManager::NoteFlashRefused(const QString& text)
{
    SetLastResultMsg(text);
    FESCs_stored[ResultSlot()].LastOpResult = text;
}

void TTorvanInterfaceManager::RefuseFlash(const QString& text, bool tell)
{
    FFlashRefused = true;
    NoteFlashRefused(text);
    if (!text.isEmpty()) {
        if (LogEnabled()) {
            LogWrite(text, LogColor::Red);
            LogEndEntry();
        }
        // The log is often off: a refusal the user must act on is shown.
        if (FFlashPageRoad)
            AddRunReportLine(FAllFlashResults, ResultSlot(), text);
        else if (tell && text != sAbortedByUser)
            ShowError(text);
    }
    Abort(text);
}

bool TTorvanInterfaceManager::RunFlashRoad(bool flashPage, const std::function<bool()>& body)
{
    struct TRestore {
        bool& Page;
        bool& Refused;
        bool OldPage;
        bool OldRefused;
        ~TRestore()
        {
            Page = OldPage;
            Refused = OldRefused;
        }
    } restore{FFlashPageRoad, FFlashRefused, FFlashPageRoad, FFlashRefused};
    QScopedValueRollback<int> resultSlot(FResultSlot, ResultSlot());
    FFlashPageRoad = flashPage;
    FFlashRefused = false;
    try {
        return body();
    } catch (const EAbort& e) {
        // Aborted from below after its own box: its text is the reason.
        if (!FFlashRefused && !e.Message().isEmpty()) {
            NoteFlashRefused(e.Message());
            if (flashPage)
                AddRunReportLine(FAllFlashResults, ResultSlot(), e.Message());
        }
        throw;
    }
}

void TTorvanInterfaceManager::ConnectFlashTarget()
{
    const int slot = FCurrentESCNum;
    const TSetupStatus before = TorvanStored().GetReadSettingResult();
    // The port went away while the user chose (the link may not know yet):
    // whatever answers now is connected anew and read again.
    if (FConnectionLostPending && InterfaceConnected())
        DoDisconnectInterface(TDisconnectBy::Program);
    const bool again = !InterfaceConnected();
    bool connected = DoConnectInterface(true);
    if (connected && again)
        SetCurrentESCNum(uint8_t(slot), false);
    connected = connected && DoConnectDevice(true, false);
    if (!connected) {
        // A connection made anew forgets the ESCs: the reason belongs to this one.
        SetCurrentESCNum(uint8_t(slot), false);
        // The connect has shown what failed.
        RefuseFlash(sConnectionLost, false);
    }
    if (!again)
        return;
    // Connecting again forgot every ESC, this one's settings too: they are
    // read anew, so that every check judges what this ESC holds now.
    const bool read = ReadDeviceSetupSection(true);
    TorvanStored().CopyTo(&FTorvanWork, TTorvanCopyOptions(CopyStatus) | CopyBootlRev);
    SetupToControls();
    CheckInTargetFlashState();
    if (before <= _SetupMCUid_Error && (!read || TorvanStored().GetReadSettingResult() != before))
        RefuseFlash(Format(sSetupReadFailed, GetESCNumStr()));
}

bool TTorvanInterfaceManager::FlashTorvan_HexFile(const QString& FileName)
{
    return FlashTorvan_BinStringTorvan32(LoadHexImage(FileName), FileName);
}

bool TTorvanInterfaceManager::FlashTorvan_BinStringTorvan32(const QByteArray& CodeMem, const QString& SourceDesc)
{
    TOperation op(*this);
    return RunFlashRoad(false, [&] { return FlashImageAsked(CodeMem, SourceDesc); });
}

bool TTorvanInterfaceManager::FlashImageAsked(const QByteArray& CodeMem, const QString& SourceDesc)
{
    SetLastResultMsg(QString());
    if (CodeMem.isEmpty())
        ShowErrorAndAbort(QStringLiteral("CodeMem empty."));
    TTorvan h;
    if (h.ReadSetupFromBinString(CodeMem, false) != _SetupReadSuccess)
        RefuseFlash(sFlashFileWrong);
    ConnectFlashTarget();
    const int slot = FCurrentESCNum;
    const QString slotText = GetESCNumStr();
    const uint16_t connected = GetDeviceIDConnected();
    if (connected != h.GetMCU_DeviceID())
        RefuseFlash(Format(QStringLiteral("Found different MCU classes!\nCurrent Target: %s: %s\nHex File is for: %s"),
                           slotText, GetMCUName(connected), GetMCUName(h.GetMCU_DeviceID())));

    TTorvan& esc = TorvanStored();
    QString severe;
    QString modeText;
    QString revHint;
    QString d;
    bool layoutsDiffer = false;
    if (esc.GetReadSettingResult() == _SetupReadSuccess) {
        if (esc.IsWrongReleaseKind())
            RefuseFlash(sEscIsWrongReleaseKind);
        if (h.IsWrongReleaseKind())
            RefuseFlash(sHexIsWrongReleaseKind);
        if (h.IsBannedFromFlashRevision())
            RefuseFlash(Format(sHexIsBannedFromFlashRevision, h.GetFirmwareRevStr()));
        if (esc.Get_Eep_ESC_Layout() != h.Get_Eep_ESC_Layout()) {
            layoutsDiffer = true;
            severe = Format(QStringLiteral("Found different ESC Layouts!\nCurrent Target %s: %s\nHex File is for: %s"),
                            slotText, esc.Get_Eep_ESC_Layout(), h.Get_Eep_ESC_Layout());
        }
        if (esc.GetESC_Mode() != h.GetESC_Mode())
            modeText = Format(QStringLiteral("Found different ESC modes!\nCurrent %s Mode (%s)\ndoes not match ESC Mode "
                                             "of the Hex File (%s)"),
                              slotText, esc.GetModeString(), h.GetModeString());
        if (!esc.IsFlashFailed() && !FTorvanWork.IsSettingsRestored()) {
            if (h.GetFirmwareRev() < esc.GetFirmwareRev())
                revHint = slotText
                          + Format(QStringLiteral(" Firmware Revision is higher: %s\nthan the Revision of the Hex File: %s"),
                                   esc.GetFirmwareRevStr(), h.GetFirmwareRevStr());
            else if (h.GetFirmwareRev() == esc.GetFirmwareRev())
                revHint = Format(QStringLiteral("%s and the hex file to flash already have the same firmware revision: "
                                                "%s\nPlease consider a VERIFY of the flash memory before doing an\n"
                                                "unnecessary reflashing."),
                                 slotText, esc.GetFirmwareRevStr());
        }
        d = EscDescription(esc);
    }
    QStringList severeParts;
    if (FTargetFlashState == _FlashStateUnknown)
        severeParts << QStringLiteral("WARNING: The code memory will be erased.\nAfter doing so, there is no way back to "
                                      "the original state....");
    if (!severe.isEmpty())
        severeParts << severe;
    if (FTargetFlashState == _FlashStateUnknown || FTargetFlashState == _FlashStateErased || layoutsDiffer)
        severeParts << sFlashStdLayoutWarning;
    severe = severeParts.join(QStringLiteral("\n\n"));
    // No ESC of another layout, and none whose settings are erased or unknown.
    if (!severe.isEmpty())
        RefuseFlash(severe);
    const QString warning = !modeText.isEmpty() ? modeText : revHint;

    TConfirmFlashRequest confirm;
    confirm.SevereWarning = severe;
    confirm.Warning = warning;
    confirm.ConfirmFlashMsg = Format(QStringLiteral("Do You want to flash target %s :\n%s\n%sto:"), slotText, d, QString());
    confirm.FlashToInfo = EscDescription(h);
    confirm.FlashToDetail = SourceDesc.isEmpty() ? QString() : QLatin1Char('(') + SourceDesc + QLatin1Char(')');
    if (!Ui().ConfirmFlash(confirm))
        RefuseFlash(sAbortedByUser);
    // Also for an ESC whose settings were read under the other key only.
    if (esc.IsWrongReleaseKind())
        RefuseFlash(sEscIsWrongReleaseKind);
    if (h.IsWrongReleaseKind())
        RefuseFlash(sHexIsWrongReleaseKind);

    TTorvan kept;
    esc.CopyTo(&kept, TTorvanCopyOptions(CopyStatus) | CopyBootlRev);
    QString text = WriteFlashAndCheck(CodeMem, h, slot, slotText);
    QString finalText = text;
    const bool result = KeepSettingsAfterFlash(kept, true, text, finalText);
    SetLastResultMsg(finalText);
    FESCs_stored[slot].LastOpResult = finalText;
    ShowInfo(FormatEsc(QStringLiteral("%s"), finalText + QStringLiteral("\n\n")) + ExpandEscapes(sFlashStdAfterFlashWarning));
    return result;
}

// Writes the image with verify, reads the settings back and compares them
// with the image's; any failure ends the flash. Answers the result text.
QString TTorvanInterfaceManager::WriteFlashAndCheck(const QByteArray& CodeMem, const TTorvan& h, int slot,
                                                    const QString& slotText)
{
    const qint64 start = MsSinceStart();
    const TTorvan& esc = TorvanStored();
    TInfoTitleGuard title(Format(QStringLiteral("Flashing ESC# %d %s Rev. %s to %s"), slot, esc.Get_Eep_ESC_Layout(),
                                 esc.GetFirmwareRevStr(), h.GetFirmwareRevStr()));
    bool written = false;
    try {
        written = WriteDeviceFull(CodeMem, true);
    } catch (const EAbort&) {
        if (!FFullWriteCutByLoss)
            throw;
    }
    // Not a failure of the ESC: the write did not get to its end.
    if (FFullWriteCutByLoss)
        RefuseFlash(FFullWriteTouched
                        ? slotText + QStringLiteral(": Flash stopped: the connection was lost during its flash.\nThe ESC "
                                                    "is left half written: flash it again once it is connected.")
                        : slotText + QStringLiteral(": Flash stopped: the connection was lost before its flash "
                                                    "began.\nThe ESC was not changed."),
                    false);
    if (!written)
        RefuseFlash(QStringLiteral("Failed to write/verify flash!"), false);
    if (!ReadDeviceSetupSection(true))
        RefuseFlash(QStringLiteral("Failed to read back setup after successful flash!"));
    if (!h.Compare(&TorvanStored(), true, true, true, true, true, true, false))
        RefuseFlash(QStringLiteral("Settings are different!"));
    UpdateMultiESCInfo();
    const QString text = Format(QStringLiteral("%s: Flashed \"%s\" successfully in %f s%s"), slotText,
                                h.Get_Eep_ESC_Layout(), double(MsSinceStart() - start) / 1000.0, QString());
    SetLastResultMsg(text);
    FESCs_stored[slot].LastOpResult = text;
    return text;
}

bool TTorvanInterfaceManager::KeepSettingsAfterFlash(TTorvan& kept, bool ask, const QString& flashedText, QString& text)
{
    text = flashedText;
    TTorvan& esc = TorvanStored();
    const bool master = CurrentESCisMaster();
    const bool keep = esc.GetESC_Mode() == kept.GetESC_Mode() && !esc.IsSettingsRestored() && !kept.IsSettingsRestored()
                      && !esc.IsFlashFailed() && kept.GetReadSettingResult() == _SetupReadSuccess
                      && !esc.Compare(&kept, true, true, true, true, true, true, false);
    bool result = true;
    bool wrote = false;
    if (keep && (!ask || ConfirmYesNo(Format(QStringLiteral("Do You want to write current settings to %s ?"), GetESCNumStr())))) {
        wrote = true;
        TTorvan saved;
        FTorvanWork.CopyTo(&saved, TTorvanCopyOptions(CopyStatus) | CopyBootlRev);
        kept.CopyTo(&FTorvanWork, TTorvanCopyOptions(CopyStatus) | CopyBootlRev);
        struct TRestoreWork {
            TTorvan& Saved;
            TTorvan& Work;
            ~TRestoreWork() { Saved.CopyTo(&Work, TTorvanCopyOptions(CopyStatus) | CopyBootlRev); }
        } restore{saved, FTorvanWork};
        // The old settings go into the new firmware; the name only when it was the ESC's own.
        const bool ok = WriteSetup(!kept.IsFlashFailed(), true, true, true, true, true, true);
        text = Format(ok ? QStringLiteral("%s\nCurrent settings written to ESC successfully")
                         : QStringLiteral("%s\nCurrent settings write to ESC failed"),
                      flashedText);
        result = ok;
    }
    if (!ask)
        return result;
    if (master) {
        if (wrote) {
            if (DoFullConnect(true) && ReadDeviceSetupSection(true)) {
                TorvanStored().CopyTo(&FTorvanWork, TTorvanCopyOptions(CopyStatus) | CopyBootlRev);
                SetupToControls();
            }
        } else {
            TorvanStored().CopyTo(&FTorvanWork, TTorvanCopyOptions(CopyStatus) | CopyBootlRev);
            SetupToControls();
        }
    }
    return result;
}

// -- the flash page's road --------------------------------------------------------------

bool TTorvanInterfaceManager::FlashTorvan_BinStringTorvan32_New_Prepare()
{
    ClearESCLastResults();
    FAllFlashResults.clear();
    if (CheckSeverAndUpdate(_FLASH_CHECK, FLastServerTime, 0))
        return true;
    SetLastResultMsg(rsFlashStoppedByUpdateCheck);
    return false;
}

bool TTorvanInterfaceManager::FlashTorvan_BinStringTorvan32_New(const QByteArray& CodeMem, bool KeepSettings)
{
    if (FFlashing)
        return false;
    TOperation op(*this);
    TFlashingGuard flashing(FFlashing);
    return RunFlashRoad(true, [&] { return FlashImageQuiet(CodeMem, KeepSettings); });
}

bool TTorvanInterfaceManager::FlashImageQuiet(const QByteArray& CodeMem, bool KeepSettings)
{
    SetLastResultMsg(QString());
    if (CodeMem.isEmpty())
        RefuseFlash(QStringLiteral("Flash file is empty."));
    TTorvan h;
    if (h.ReadSetupFromBinString(CodeMem, false) != _SetupReadSuccess)
        RefuseFlash(sFlashFileWrong);
    if (h.IsWrongReleaseKind())
        RefuseFlash(sHexIsWrongReleaseKind);
    if (h.IsBannedFromFlashRevision())
        RefuseFlash(Format(sHexIsBannedFromFlashRevision, h.GetFirmwareRevStr()));
    ConnectFlashTarget();
    const int slot = FCurrentESCNum;
    const QString slotText = GetESCNumStr();
    const uint16_t connected = GetDeviceIDConnected();
    if (connected != h.GetMCU_DeviceID())
        RefuseFlash(Format(QStringLiteral("Found different MCU classes!\nCurrent Target: %s: %s\nHex File is for: %s"),
                           slotText, GetMCUName(connected), GetMCUName(h.GetMCU_DeviceID())));
    TTorvan& esc = TorvanStored();
    // Also for an ESC whose settings were read under the other key only.
    if (esc.IsWrongReleaseKind())
        RefuseFlash(sEscIsWrongReleaseKind);
    if (esc.GetReadSettingResult() == _SetupReadSuccess) {
        if (esc.Get_Eep_ESC_Layout() != h.Get_Eep_ESC_Layout())
            RefuseFlash(Format(QStringLiteral("Found different ESC Layouts!\nCurrent Target %s: %s\nHex File is for: %s"),
                               slotText, esc.Get_Eep_ESC_Layout(), h.Get_Eep_ESC_Layout()));
        if (esc.GetESC_Mode() != h.GetESC_Mode())
            RefuseFlash(Format(QStringLiteral("Found different ESC modes!\nCurrent %s Mode (%s)\ndoes not match ESC "
                                              "Mode of the Hex File (%s)"),
                               slotText, esc.GetModeString(), h.GetModeString()));
    }
    // Settings asked to be kept that are not there to keep are said before
    // the flash, not replaced by the image's unseen.
    if (KeepSettings && (esc.GetReadSettingResult() != _SetupReadSuccess || esc.IsSettingsRestored()))
        RefuseFlash(Format(sCannotKeepSettings, slotText));

    TTorvan kept;
    esc.CopyTo(&kept, TTorvanCopyOptions(CopyStatus) | CopyBootlRev);
    QString text = WriteFlashAndCheck(CodeMem, h, slot, slotText);
    QString finalText = text;
    bool result = true;
    if (KeepSettings)
        result = KeepSettingsAfterFlash(kept, false, text, finalText);
    SetLastResultMsg(finalText);
    FESCs_stored[slot].LastOpResult = finalText;
    FAllFlashResults = Format(QStringLiteral("%s%s\n\n"), FAllFlashResults, finalText);
    return result;
}

void TTorvanInterfaceManager::NoteRunSetupReadFailed(int Slot, bool Verify)
{
    AddRunReportLine(Verify ? FAllVerifyResults : FAllFlashResults, Slot, rsSetupReadFailed);
}

void TTorvanInterfaceManager::NoteRunHexFileUnreadable(int Slot, bool Verify)
{
    const QString text = RunReportLine(Slot, Format(QStringLiteral("Its hex file could not be read, so it was not %s."),
                                                    Verify ? QStringLiteral("verified") : QStringLiteral("flashed")));
    SetLastResultMsg(text);
    FESCs_stored[Slot].LastOpResult = text;
    AddRunReportLine(Verify ? FAllVerifyResults : FAllFlashResults, Slot, text);
}

void TTorvanInterfaceManager::NoteRunNotReached(int Slot, bool Verify)
{
    AddRunReportLine(Verify ? FAllVerifyResults : FAllFlashResults, Slot, NotReachedText(Verify));
}

bool TTorvanInterfaceManager::FlashTorvan_BinStringTorvan32_New_Finish(bool NoErrorsOccured)
{
    TOperation op(*this);
    // The run ended at the failed ESC: its reason is the last result.
    const QString failure = NoErrorsOccured ? QString() : FLastResultMsg;
    if (InterfaceMultiESCEnabled()) {
        CheckMultiESC(1, GetMaxESCNumToCheck(), false);
    } else {
        SetCurrentESCNum(uint8_t(GetESCSelectedMasterOrFirstTarget()), false);
        ReadSetupCurrentESC(false);
    }
    if (!failure.isEmpty())
        SetLastResultMsg(failure);
    UpdateInterfaceConnectionState();
    const QString text =
        Format(QStringLiteral("%s\n\n%s"), FAllFlashResults.trimmed(), ExpandEscapes(sFlashStdAfterFlashWarning));
    ShowRunReport(text, NoErrorsOccured);
    FAllFlashResults.clear();
    return true;
}

// -- the full write -----------------------------------------------------------------------

bool TTorvanInterfaceManager::WriteDeviceFull(const QByteArray& FlashStr, bool Verify)
{
    TOperation op(*this);
    // Whether the link went as far as changing the flash (marking the ESC,
    // erasing, writing): only then is the ESC no longer what it was.
    bool& touched = FFullWriteTouched;
    // The loss cut the write when one of its exchanges ended with the port
    // gone (or it began so); a loss while the link's failure box was up
    // came after the failure.
    bool& cutByLoss = FFullWriteCutByLoss;
    touched = false;
    cutByLoss = false;
    const int flashSize = GetDeviceFlashSize();
    if (FlashStr.size() > flashSize)
        ShowErrorAndAbort(Format(QStringLiteral("The size of the Hex you picked exceeds the available target space\n"
                                                "Available space: %d Bytes.\nRequired space: %d Bytes."),
                                 flashSize, int(FlashStr.size())));
    // An image may end right after the settings block, never inside it.
    if (FlashStr.size() < SetupSectionStart(BootloaderIs_64k()) + SetupBlockSize)
        ShowErrorAndAbort(Format(QStringLiteral("Internal Error: unexpected length of hex file: %d"), int(FlashStr.size())));
    QByteArray image = FlashStr;
    PatchTorvan32HexFile(image);
    FESCwasFlashedIncurrentIFConnection = true;
    TEscLink* link = Link();
    cutByLoss = FConnectionLostPending;
    struct TWatch {
        QMetaObject::Connection C;
        ~TWatch() { QObject::disconnect(C); }
    } watch{connect(this, &TTorvanInterfaceManager::OnDeviceDataFlow, this,
                    [this, &touched, &cutByLoss](bool write, bool on) {
        if (write && on)
            touched = true;
        if (!on && FConnectionLostPending)
            cutByLoss = true;
    })};
    auto warnNoLongerIdentified = [&] {
        if (touched && TorvanStored().GetReadSettingResult() == _SetupReadSuccess)
            ShowWarning(Format(QStringLiteral("ESC Flash Failed!\nThis means: the ESC will no longer be identified "
                                              "automatically before next power cycle.\nThe layout information is:\n\n "
                                              "%s\n\nPlease analyze the reason of failure, cycle power and  and try to "
                                              "reflash the ESC."),
                               TorvanStored().GetShortInfoString2()));
    };
    bool ok = false;
    try {
        ok = link && link->Send_cmd_DeviceWriteFull(image, TorvanStored(), Verify);
    } catch (const EAbort&) {
        // A verify that failed on the way (a difference, or a line that went)
        // has said so and ends the flash; the ESC is marked as a failed
        // flash all the same, and the user must learn what that means.
        warnNoLongerIdentified();
        throw;
    }
    if (!ok) {
        ShowError(QStringLiteral("ESC Flash Failed!"));
        warnNoLongerIdentified();
    }
    cutByLoss = cutByLoss && !ok;
    return ok;
}

bool TTorvanInterfaceManager::PatchTorvan32HexFile(QByteArray& FlashStr)
{
    const TTorvan& esc = TorvanStored();
    const bool fixLayout = esc.IsNeedLayoutNameFix();
    const bool adaptCurrentSense = esc.IsNeedAdaptHw_Current_Sense_Capable();
    if (!fixLayout && !adaptCurrentSense)
        return false;
    const bool is64k = BootloaderIs_64k();
    const int a = SetupSectionStart(is64k);
    const int p = GetDeviceFlashPageSize();
    const int sectionLen = esc.IsEnciph() ? 256 : p;
    // The layout names come from images that fill their settings page;
    // otherwise the image may end once the block is whole.
    const bool lengthOk = fixLayout ? FlashStr.size() == a + p
                                    : FlashStr.size() >= a + (esc.IsEnciph() ? sectionLen : int(SetupBlockSize));
    if (!lengthOk)
        ShowErrorAndAbort(Format(QStringLiteral("Internal Error: unexpected length of hex file: %d"), int(FlashStr.size())));
    // The block is deciphered, changed and enciphered again where the ESC keeps it so.
    QByteArray section = FlashStr.mid(a, sectionLen);
    if (esc.IsEnciph())
        DecryptFlashData(esc.UsesT2(), section, uint16_t(a), false, is64k);
    bool changed = false;
    if (fixLayout) {
        const TESC_Layout& org = esc.Get_Eep_ESC_Layout_Org_Bytes();
        const QByteArray orgBytes(reinterpret_cast<const char*>(&org), int(sizeof(org)));
        if (section.mid(LayoutOffset, orgBytes.size()) != orgBytes) {
            section.replace(LayoutOffset, orgBytes.size(), orgBytes);
            changed = true;
        }
    }
    if (adaptCurrentSense && section.size() > CurrentSenseCapableOffset
        && uint8_t(section[CurrentSenseCapableOffset]) != esc.Get_Eep_Hw_Current_Sense_Capable()) {
        section[CurrentSenseCapableOffset] = char(esc.Get_Eep_Hw_Current_Sense_Capable());
        changed = true;
    }
    if (!changed)
        return false;
    if (esc.IsEnciph())
        EncryptFlashData(esc.UsesT2(), section, uint16_t(a), is64k);
    FlashStr.replace(a, section.size(), section);
    return true;
}
