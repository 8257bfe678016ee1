// Bringing the settings of the ESCs into the program: reading one ESC,
// scanning the slots of a multi-ESC interface, comparing the slaves with the
// master and keeping the slot records and the selection up to date.

#include "TorvanInterfaceManager.h"

#include "CleanFlightInterface.h"
#include "CursorHelper.h"
#include "HexRes.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StringFormat.h"
#include "UniSerialInterface.h"
#include "VersionInfo.h"

#include <QScopedValueRollback>
#include <optional>
#include <utility>

namespace {

// Fires the enabling event on every way out of a scan, the silent abort included.
struct TUpdateControlsOff {
    TTorvanInterfaceManager& M;
    explicit TUpdateControlsOff(TTorvanInterfaceManager& m) : M(m) { M.DisableUpdateControls(); }
    ~TUpdateControlsOff() { M.EnableUpdateControls(); }
};

// The bound is inclusive: an interface reporting 20004 still counts as outdated, and the warning
// in DoBtnCheckMultiESCImpl adds one to it to name 20005 as the lowest accepted version.
constexpr uint16_t LastOutdatedInterfaceVersion = 20004;

// CheckMultiESC compares its finished summary with this text to learn whether an ESC was added, so
// nothing else may be appended to the summary on the way.
const QString ScanSummaryStart = QStringLiteral("Found Multiple ESC: ");
const QString ScanFoundNothingMsg =
    QStringLiteral("Found no ESC.\nPlease check the power and the connections of the ESCs, then try again.");

} // namespace

// -- the current slot -----------------------------------------------------------------

void TTorvanInterfaceManager::SetCurrentESCNum(uint8_t Value, bool LoadWorkSpace)
{
    // Slots count from 1, so 0 becomes 1 and a number above MaxESCs becomes MaxESCs. The result
    // can index the slot records without a further check.
    FCurrentESCNum = uint8_t(qBound(1, int(Value), MaxESCs));
    // Without the load only the slot number moves, and the work copy and the controls keep what
    // they showed. A scan relies on this while it steps through the slots.
    if (LoadWorkSpace) {
        TorvanStored().CopyTo(&FTorvanWork, TTorvanCopyOptions(CopyStatus) | CopyBootlRev);
        SetupToControls();
    }
    UpdateCopyPasteBtnVisibility();
}

// -- reading ---------------------------------------------------------------------------

void TTorvanInterfaceManager::DoBtnReadSetup()
{
    TAction action(*this);
    if (!action.Acquired())
        return;
    // The master is read again, or every ESC when none is known yet.
    const QList<int> reread = GetESCTargetsCount() > 0 ? QList<int>{GetESCSelectedMasterOrFirstTarget()} : AllSlots();
    // Asked before the interface is touched, so a refusal leaves the connection, the slot records
    // and the edited settings as they were.
    if (!MayDropUnwrittenChanges(QStringLiteral("Read Setup reads the settings again from the ESCs"),
                                 QStringLiteral("nothing is read; Write Setup writes them to %s"), reread))
        return;
    if (!DoConnectInterface(true))
        return;
    // A single-ESC interface goes straight to the read. A multi-ESC interface does so only when an
    // earlier scan found an ESC and the device still answers; otherwise the whole scan runs, with
    // the repair of ESCs that have a firmware problem switched on.
    if (!InterfaceMultiESCEnabled() || (GetESCTargetsCount() > 0 && DoCheckDeviceIsPresent(true))) {
        FirmwareHexFiles()->ClearServerTimoutList();
        // No load here, because ReadSetupCurrentESC copies the slot to the work copy and fills the
        // controls itself after the read.
        SetCurrentESCNum(uint8_t(GetESCSelectedMasterOrFirstTarget()), false);
        ReadSetupCurrentESC(true);
    } else {
        DoBtnCheckMultiESCImpl(true);
    }
    UpdateInterfaceConnectionState();
}

// Reads the current slot, loads it into the work copy and the controls, and may offer a flash if
// the firmware state calls for it. The return value tells whether the section could be read, not
// whether it is usable: an erased ESC can return true while the log and the status line name the
// problem.
bool TTorvanInterfaceManager::ReadSetupCurrentESC(bool ShowMsg)
{
    TOperation op(*this);
    if (!DoConnectInterface(true))
        return false;
    // The slot may move on the way (a cleared slot makes the master current).
    const int slot = FCurrentESCNum;
    const QString slotText = GetESCNumStr();
    LogWriteLnBlue(QStringLiteral("Reading Setup for"));
    bool result = false;
    {
        TLogChildGuard child;
        LogAppend(slotText, LogColor::Blue);
        SetLastResultMsg(QString());
        TorvanStored().Init();
        // Only a failure told already goes to the log: once the settings
        // have read, their state and a repair flash are news.
        std::optional<TFailureBoxesToLog> quiet;
        // The exchange takes the flag and clears it in one step, so a read started from within
        // FlashESC finds it false and shows its own failures. The flag's value from before the run
        // comes back through the rollback in ReadBackAfterRun.
        if (std::exchange(FReadFailureToldAlready, false)) // not for a repair's reads
            quiet.emplace();
        // One pass is the normal case, as each path but one ends at the break. Only a flash that
        // the user agreed to and that reported more than zero repeats the connect and the read.
        for (;;) {
            if (DoConnectDevice(true, false) && DoCheckDeviceIsPresent(true)) {
                result = ReadDeviceSetupSection(ShowMsg);
                if (result)
                    quiet.reset();
                // The copy is made after a failed read too. The slot was invalidated by then, and
                // the controls must not go on showing settings from before it.
                TorvanStored().CopyTo(&FTorvanWork, TTorvanCopyOptions(CopyStatus) | CopyBootlRev);
                SetupToControls();
                // The order of the tests matters: a state told already skips the question, and
                // FlashESC runs only after a yes to a question that offers a flash.
                if (CheckInTargetFlashState()) {
                    if (!FFlashStateToldAlready && CheckOnFlashStateAndAsk() && FlashESC() > 0)
                        continue; // read the freshly flashed ESC once more
                    // With a firmware problem on the ESC, the closing success box would contradict
                    // what was just told or asked.
                    ShowMsg = false;
                }
            } else {
                // Uses the slot number saved at the start and clears that one slot only, so the
                // results of the other ESCs survive a single one that does not answer.
                ClearMultiESC(slot, slot);
                UpdateMultiESCInfo();
                SetupToControls();
                result = false;
            }
            break;
        }
    }
    // A section that was read but holds nothing to work with (erased, of an
    // unknown revision, ...) is no successful read for the user: the log and
    // the status line say what it holds, as its boxes did.
    const TReadResultText read = result ? ReadResultTextFor(FTargetFlashState, slotText, FTorvan_stored[slot])
                                        : TReadResultText{slotText + QStringLiteral(" setup read failed"), QString()};
    // Problem is empty for a failed read as well, whose text sits in Status, so LogResult covers
    // plain success and plain failure. The red text is for a section that was read but cannot be
    // worked with.
    if (read.Problem.isEmpty())
        LogResult(result);
    else
        LogAppend(read.Problem, LogColor::Red);
    LogEndEntry();
    const QString text = read.Status;
    SetLastResultMsg(text);
    FESCs_stored[slot].LastOpResult = text;
    if (ShowMsg && result && FShowSuccessMsg)
        ShowInfo(text);
    return result;
}

// Fetches the raw section and parses it into the stored slot. True means only that the bytes
// arrived; what they hold is kept in the slot's read result, which callers have to check
// separately.
bool TTorvanInterfaceManager::ReadDeviceSetupSection(bool ShowError)
{
    TOperation op(*this);
    // Emptied first, so that bytes of a previously read ESC cannot pass for those of this one.
    FLastReadSetupMem.clear();
    const int slot = FCurrentESCNum;
    // Whatever the read brings, the slot holds no settings of a file any more.
    ForgetStoredUnwritten(slot);
    LogWriteLnBlack(QStringLiteral("DeviceReadSetup:"));
    bool ok = false;
    {
        TLogChildGuard child;
        if (DoConnectDevice(true, false)) {
            TEscLink* link = Link();
            // A missing link counts as a failed read and takes the same path as an ESC that does
            // not answer.
            ok = link && link->Send_cmd_DeviceReadTorvanSetupSection(FLastReadSetupMem);
        }
        TTorvan& stored = FTorvan_stored[slot];
        if (ok) {
            stored.SetBootloaderRev(DeviceBootloaderRev());
            const TSetupStatus status = stored.ReadSetupFromBinString(FLastReadSetupMem, ShowError);
            // This compares by the order of the enum values, so a new status has to be placed on
            // the right side of _SetupMCUid_Error to be let in or kept out here.
            if (status <= _SetupMCUid_Error) {
                if (LogEnabled() && stored.IsCurrentProtectionFalselyHardEnabled()) {
                    LogWriteBlack(QStringLiteral("ESC "));
                    LogWriteGreen(stored.Get_Eep_ESC_Layout());
                    LogWriteLnBlue(QStringLiteral(" with falsely indicating current sensor firmware."));
                }
                // Only ESCs that can be worked with join the selection; the
                // others show their problem in the captions and the report.
                if (IsUsableESC(stored)) {
                    // ModeDiff has to be fresh, since it is judged against the lowest selected
                    // slot. With nothing selected there is no master and no difference, so the
                    // first usable ESC joins and becomes master; if slot 1 joins and slot 2 runs
                    // in another mode, slot 2 stays out.
                    AnalyzeESCMasterSlaveData();
                    if (!FESCs_stored[slot].ModeDiff)
                        FESCs_stored[slot].Selected = true;
                }
            }
        } else {
            NoteReachFailed(slot);
            // The former settings must not outlive a failed read, because the comparison with the
            // master and the report go by the stored read result.
            stored.Invalidate();
            stored.ReadSetupFromBinString(QByteArray(), false);
        }
    }
    LogResult(ok);
    LogEndEntry();
    UpdateMultiESCInfo();
    return ok;
}

void TTorvanInterfaceManager::NoteReachFailed(int slot)
{
    // Without a collector in place the failure is simply not noted, so reads outside such a run
    // need no special case.
    if (FToldFailures)
        FToldFailures->Note(slot);
}

void TTorvanInterfaceManager::NoteFlashStateTold(int slot)
{
    // A failed read is a failure, noted as such; the state that a later
    // read finds is still news.
    if (FToldFailures && FTargetFlashState != _FlashStateReadFailed)
        FToldFailures->NoteStateTold(slot);
}

void TTorvanInterfaceManager::ReadBackAfterRun(const TToldFailures& told)
{
    // No ESC answered the action's scan, whose report said so: there is
    // nothing to read.
    if (!InterfaceConnected() || told.NoEscFound())
        return;
    const int master = GetESCSelectedMasterOrFirstTarget();
    // The read that follows loads the slot, so only the number is set here. The two rollbacks
    // below restore their flags on every way out of this method.
    SetCurrentESCNum(uint8_t(master), false);
    // An ESC that did not answer or read in the action, which said so: the
    // same failure again is no news, and the log keeps it.
    QScopedValueRollback<bool> failureTold(FReadFailureToldAlready, told.Told(master));
    // Its firmware state was told or asked about in the action: a second
    // box, or a flash offered outside the action, is not wanted.
    QScopedValueRollback<bool> stateTold(FFlashStateToldAlready, told.StateTold(master));
    ReadSetupCurrentESC(false);
}

// -- master and slaves ----------------------------------------------------------------

void TTorvanInterfaceManager::AnalyzeESCMasterSlaveData()
{
    // Zero means nothing is selected; then the loop only clears the records. A merely found ESC
    // does not serve as reference here, unlike in UpdateMultiESCInfo.
    const int m = GetESCSelectedMaster();
    for (int i = 1; i <= MaxESCs; ++i) {
        TESCrec& rec = FESCs_stored[i];
        // The captions and hints are wiped as well, so a caller that uses this method alone has to
        // run UpdateMultiESCInfo afterwards to get them back.
        rec.ButtonHint.clear();
        rec.ButtonCaption.clear();
        rec.TableHint.clear();
        rec.MotorDirectionDiff = false;
        rec.ThrottleDiff = false;
        rec.ModeDiff = false;
        // The master keeps false here because the loop leaves before comparing it with itself.
        // Readers of InSync must therefore sort out the master first, as GenerateMultiESCInfo
        // does.
        rec.InSync = false;
        rec.EEpLayoutDiff = false;
        if (m == 0 || i == m)
            continue;
        const TTorvan& t = FTorvan_stored[i];
        const TTorvan& master = FTorvan_stored[m];
        // Settings that were not read cannot be compared. Such a slot shows no differences, yet
        // does not count as in sync either.
        if (t.GetReadSettingResult() != _SetupReadSuccess || master.GetReadSettingResult() != _SetupReadSuccess)
            continue;
        rec.MotorDirectionDiff = t.Get_Eep_Pgm_Direction() != master.Get_Eep_Pgm_Direction();
        rec.ThrottleDiff = !t.CompareThrottle(&master);
        rec.ModeDiff = t.GetESC_Mode() != master.GetESC_Mode();
        // A slave is in sync when a write would change nothing it copies from the master.
        rec.InSync = t.Compare(&master, false, FMergeMotorDir, FMergeThrottle, FMergeLED, FMergeCurrentSenseCalibration,
                               FMergeMusic, false);
        rec.EEpLayoutDiff = t.Get_Eep_Layout_Revision() != master.Get_Eep_Layout_Revision();
    }
}

void TTorvanInterfaceManager::UpdateMultiESCInfo()
{
    if (!InterfaceMultiESCEnabled())
        return;
    // Has to come before the loop: it sets the differences the captions are made from, and it
    // would wipe captions written earlier.
    AnalyzeESCMasterSlaveData();
    const int m = GetESCSelectedMasterOrFirstTarget();
    for (int i = 1; i <= MaxESCs; ++i) {
        TESCrec& rec = FESCs_stored[i];
        const TESCButtonLook look = ESCButtonLookFor(i, rec, FTorvan_stored[i], i == m);
        rec.ButtonCaption = look.Caption;
        rec.ButtonFontColor = look.Color;
        rec.TableHint = look.TableHint;
        rec.ButtonHint = look.ButtonHint;
    }
    emit OnUpdateMultiESCInfo();
}

// -- scanning --------------------------------------------------------------------------

bool TTorvanInterfaceManager::CheckMultiESC(int First, int Last, bool ShowInfo)
{
    TOperation op(*this);
    const bool multi = InterfaceMultiESCEnabled();
    QString summary;
    bool result;
    {
        // The inner block ends before the report, so the busy cursor is gone by the time the
        // report boxes open.
        TBusyCursor busy;
        LogWriteLnBlue(QStringLiteral("Checking Multiple ESC:"));
        {
            TLogChildGuard child;
            if (!multi) {
                if (InterfaceConnected()) {
                    SetLastResultMsg(QStringLiteral("Interface does not support Mutiple ESC configuration."));
                    ::ShowInfo(FLastResultMsg);
                }
            } else {
                // Only the requested range is cleared. Without it, an ESC unplugged since the last
                // scan would still count as found and selected.
                ClearMultiESC(First, Last);
                summary = ScanSummaryStart;
                // The slots are eight, whatever range is asked for. The limit
                // is asked anew per slot: an interface may learn its count
                // from the first channel it refuses.
                for (int i = qMax(First, 1); i <= qMin(Last, MaxESCs); ++i) {
                    // Skips instead of leaving the loop, so each slot beyond the limit gets its
                    // own log line. If the limit drops from 8 to 4 while slot 5 is tried, slots 6,
                    // 7 and 8 are logged as skipped.
                    if (i > GetMaxESCNumToCheck()) {
                        if (LogEnabled()) {
                            LogWriteBlue(QStringLiteral("Check for ESC#"));
                            LogWriteLnFuchsia(Format(QStringLiteral("%d skipped"), i));
                            TLogChildGuard skipped;
                            LogWriteLnFuchsia(Format(
                                QStringLiteral("Channel number %d exceeds the capabilities of the current interface!"), i));
                        }
                        continue;
                    }
                    LogWriteBlue(QStringLiteral("Check for ESC#"));
                    LogWriteLnFuchsia(QString::number(i));
                    bool interfaceGone = false;
                    {
                        TLogChildGuard slotChild;
                        SetCurrentESCNum(uint8_t(i), false);
                        const bool connected = DoConnectDevice(false, true);
                        if (connected && FESCs_stored[i].TargetFound) {
                            ReadDeviceSetupSection(false);
                            // An ESC that answered is named here even if reading its settings
                            // failed, since the result of the read is not consulted.
                            summary = Format(QStringLiteral("%sESC#%d ;"), summary, i);
                        }
                        // An ESC that does not answer is normal and the scan goes on; only the
                        // loss of the interface itself ends it. The break waits until the log
                        // entry is closed.
                        interfaceGone = !connected && !InterfaceConnected();
                    }
                    if (FESCs_stored[i].TargetFound && FTorvan_stored[i].GetReadSettingResult() == _SetupReadSuccess)
                        LogAppend(FTorvan_stored[i].GetShortInfoString2(), LogColor::Green);
                    LogEndEntry();
                    if (interfaceGone)
                        break;
                }
            }
            // Counts selected ESCs, not found ones: four ESCs that answer but are all erased give
            // false.
            result = GetSelectedESCCount() > 0;
        }
        if (LogEnabled()) {
            const int n = GetSelectedESCCount();
            LogAppend(QString::number(n), n > 0 ? LogColor::Green : LogColor::Red);
            LogAppend(QStringLiteral("found"), LogColor::Navy);
            LogEndEntry();
        }
    }
    if (!multi)
        return result;
    // A summary that names no ESC would leave the user guessing.
    SetLastResultMsg(summary == ScanSummaryStart ? ScanFoundNothingMsg : summary);
    UpdateMultiESCInfo();
    // A scan that lost its line on the way has no report to give: it would
    // list as missing the ESCs it never got to ask.
    if (ShowInfo && !FConnectionLostPending) {
        QString report;
        // The report is filled either way; the return value only picks the info or the error box.
        // The leading colons are needed because the parameter ShowInfo hides the function of that
        // name.
        if (GenerateMultiESCInfo(report)) {
            ::ShowInfo(report);
        } else {
            if (GetWrongDeviceBrandTargetsCount() > 0)
                ShowError(FormatEsc(QStringLiteral("One or more Torvan/Torvan_S 8Bit ESC found.\\n\\n%s is only intended "
                                                   "to be used with Torvan_32 type ESCs!"),
                                    GetProductName()));
            ShowError(report);
        }
    }
    return result;
}

void TTorvanInterfaceManager::DoBtnCheckMultiESC(bool ReflashFailedTargets)
{
    TAction action(*this);
    if (!action.Acquired())
        return;
    if (!MayDropUnwrittenChanges(QStringLiteral("Check reads the settings again from the ESCs"),
                                 QStringLiteral("nothing is checked; Write Setup writes them to %s")))
        return;
    DoBtnCheckMultiESCImpl(ReflashFailedTargets);
}

// Neither acquires an action nor asks about unwritten changes. Both callers have done so before,
// DoBtnReadSetup included, which comes here when it has no ESC to read directly.
void TTorvanInterfaceManager::DoBtnCheckMultiESCImpl(bool ReflashFailedTargets)
{
    auto scan = [this] {
        FirmwareHexFiles()->ClearServerTimoutList();
        // Lives only as long as the lambda, so the control updates are on again for the reads and
        // questions that follow each scan.
        TUpdateControlsOff off(*this);
        CheckMultiESC(1, GetMaxESCNumToCheck(), true);
    };
    scan();
    if (GetESCTargetsCount() > 0) {
        if (ReflashFailedTargets) {
            // A scan selects only usable ESCs: the found ones left out have a firmware problem.
            QList<int> failed;
            for (int i = 1; i <= MaxESCs; ++i)
                if (FESCs_stored[i].TargetFound && !FESCs_stored[i].Selected)
                    failed << i;
            // The slots were collected beforehand because SingleSelectESC changes the very
            // Selected flags that the collecting loop tests.
            for (int slot : failed) {
                SingleSelectESC(slot);
                SetCurrentESCNum(uint8_t(slot), true);
                // This is where a repair happens: the read finds the firmware state, asks about it
                // and flashes on a yes.
                ReadSetupCurrentESC(false);
            }
            // The repairs narrowed the selection to single slots, so a second scan rebuilds it
            // from what the ESCs hold now.
            if (!failed.isEmpty())
                scan();
        }
        // The scan leaves its last slot current, so the master has to be made current again before
        // it is read.
        SetCurrentESCNum(uint8_t(GetESCSelectedMasterOrFirstTarget()), true);
        ReadSetupCurrentESC(false);
    } else if (FESCInterfaceType == _M_Torvan32_TVB_CF_Intf && !FConnectionLostPending
               && FCfIntf->InterfaceVersion4way() != 0
               && FCfIntf->InterfaceVersion4way() <= LastOutdatedInterfaceVersion) {
        // Only a version the interface told, on a line that is still there:
        // a lost connection leaves nothing to judge by.
        const QString version = FCfIntf->InterfaceVersion4wayStr();
        if (LogEnabled())
            LogWriteLnRed(Format(QStringLiteral("Found outdated interface v%s"), version));
        ShowWarning(FormatEsc(QStringLiteral("Found outdated 4way-interface revision v%s\\n\\nPlease update \"%s\" "
                                             "firmware to the most recent revision.\\n(4way-interface v%s or higher)"),
                              version, FCfIntf->VariantName(),
                              TUniSerialInterface::InterfaceVersionToStr(LastOutdatedInterfaceVersion + 1)));
    }
}

// Writes one paragraph per slot and returns true only if an ESC was found and none has a firmware
// problem. Being out of sync or in another mode is reported but does not make it false. Each
// slot's LastOpResult is replaced by its paragraph.
bool TTorvanInterfaceManager::GenerateMultiESCInfo(QString& aInfoMsg)
{
    bool ok = true;
    bool anyFound = false;
    QString report;
    const int max = GetMaxESCNumToCheck();
    const int master = GetESCSelectedMasterOrFirstTarget();
    for (int i = 1; i <= max; ++i) {
        TESCrec& rec = FESCs_stored[i];
        const TTorvan& t = FTorvan_stored[i];
        QString text;
        if (rec.TargetFound) {
            anyFound = true;
            // Tested ahead of the read result, or a locked ESC whose settings could not be read
            // would be listed as erased.
            if (rec.Locked) {
                text = QStringLiteral("Unknown firmware (Memory is locked)");
                ok = false;
            } else if (t.GetReadSettingResult() != _SetupReadSuccess) {
                if (t.IsWrongReleaseKind())
                    text = Format(QStringLiteral("%s %s"), t.Get_Eep_ESC_Layout(), rsWrongReleaseKind);
                else if (t.GetReadSettingResult() == _SetupUnsupportedRevision)
                    text = t.GetlastErrorMsg();
                else
                    text = QStringLiteral("Erased or unknown firmware");
                ok = false;
            } else {
                text = t.Get_Eep_ESC_Layout() + QStringLiteral(" - Rev. ") + t.GetFirmwareRevStr() + QStringLiteral(" - ")
                       + t.GetModeString();
                if (t.IsFlashFailed()) {
                    text = Format(QStringLiteral("%s\n\t%s"), text, FlashFailedName);
                    ok = false;
                } else if (t.IsSettingsRestored()) {
                    text = Format(QStringLiteral("%s\n\t%s"), text, InvalidName);
                    ok = false;
                } else if (!t.Get_Eep_Name().isEmpty()) {
                    text += QStringLiteral(" - \"") + t.Get_Eep_Name() + QLatin1Char('"');
                }
                // Each readable slot other than the master is listed as a slave, whether it is
                // selected or not.
                if (i == master) {
                    text = Format(QStringLiteral("%s\n\t%s"), text, QStringLiteral("[MASTER]"));
                } else {
                    text = Format(QStringLiteral("%s\n\t%s"), text, QStringLiteral("[SLAVE]"));
                    if (rec.MotorDirectionDiff)
                        text = Format(QStringLiteral("%s\n\tMotor Direction: %s"), text,
                                      t.GetParameterValueDesc(Eep_Pgm_Direction_ID, t.Get_Eep_Pgm_Direction()));
                    if (!rec.InSync)
                        text += QStringLiteral("\n\tSetup NOT In SYNC with Master");
                    if (rec.EEpLayoutDiff)
                        text += QStringLiteral("\n\tEEprom Layout different from Master");
                    if (rec.ModeDiff)
                        text += QStringLiteral("\n\tESC Mode different from Master");
                }
            }
            // A mode outside the table, such as -1, gives an empty name instead of an access
            // beyond the array.
            const int mode = int(rec.ConnectionMode);
            const QString modeName =
                mode >= 0 && mode < ConnectionModeCount ? ConnectionModeNames[size_t(mode)] : QString();
            text = Format(QStringLiteral("%s\n\t(%s %s)"), text, modeName, BootloaderRevToStr(t.GetBootloaderRev()));
        } else if (rec.DeviceBrand == _BrandSiLabs || rec.DeviceBrand == _BrandAtmel) {
            text += QStringLiteral(" Torvan/_S 8bit!");
            ok = false;
        } else if (rec.UnsupportedTorvan32MCU) {
            text += Format(QStringLiteral("Torvan_32 MCU \"0x%.4x\" not yet supported."), rec.MCUidRaw);
            ok = false;
        } else {
            // An empty slot is no problem: four ESCs on an interface with eight channels still
            // give a good report.
            text += QStringLiteral(" ---");
        }
        rec.LastOpResult = text;
        report += Format(QStringLiteral("ESC# %d : %s\n\n"), i, text);
    }
    if (!anyFound)
        ok = false;
    aInfoMsg = (anyFound ? QStringLiteral("Found Multiple ESC configuration:\n\n")
                         : QStringLiteral("Found no valid ESC configuration:\n\n"))
               + report.trimmed();
    return ok;
}

// -- selecting -----------------------------------------------------------------------

TESCSelection TTorvanInterfaceManager::SelectionFacts() const
{
    // The snapshot counts from 0 and the slots from 1, so slot 3 is found at index 2.
    // ApplySelection shifts the same way back, and writes only Selected.
    TESCSelection s;
    for (int i = 1; i <= MaxESCs; ++i) {
        s.Selected[size_t(i - 1)] = FESCs_stored[i].Selected;
        s.Usable[size_t(i - 1)] = IsUsableESC(FTorvan_stored[i]);
        s.ModeDiff[size_t(i - 1)] = FESCs_stored[i].ModeDiff;
    }
    return s;
}

void TTorvanInterfaceManager::ApplySelection(const TESCSelection& s)
{
    for (int i = 1; i <= MaxESCs; ++i)
        FESCs_stored[i].Selected = s.Selected[size_t(i - 1)];
}

void TTorvanInterfaceManager::DoBtnESC_MouseDown(int CurrentBtnNum, bool ButtonRight, bool IsShift)
{
    if (CurrentBtnNum < 1 || CurrentBtnNum > MaxESCs)
        return;
    TAction action(*this);
    if (!action.Acquired())
        return;
    // Taken before the click has any effect, to tell later whether the master changed.
    const int master = GetESCSelectedMasterOrFirstTarget();
    const TESCSelection before = SelectionFacts();
    TESCSelection s = before;
    // An unusable master leaves the selection before the click is judged. The record is changed
    // along with the snapshot, because the comparison and the new snapshot below start from the
    // records. The earlier copy still holds the old state for a refusal.
    if (!s.Usable[size_t(master - 1)] && s.Selected[size_t(master - 1)]) {
        FESCs_stored[master].Selected = false;
        s.Selected[size_t(master - 1)] = false;
    }
    if (!ButtonRight && !IsShift && !s.Selected[size_t(CurrentBtnNum - 1)]) {
        // The click adds a slave: judge it against the master as it stands now.
        AnalyzeESCMasterSlaveData();
        s = SelectionFacts();
    }
    ApplyESCClick(s, master, CurrentBtnNum, ButtonRight, IsShift);
    // Must be stored before the new master is looked up, which reads the records. With slots 1, 2
    // and 3 selected, taking out slot 1 makes slot 2 the master and may bring up the question;
    // taking out slot 3 does not.
    ApplySelection(s);
    const int newMaster = GetESCSelectedMasterOrFirstTarget();
    const QString becomesMaster = Format(QStringLiteral("Making %s the master loads its settings"), EscNumStr(newMaster));
    if (newMaster != master
        && !MayDropUnwrittenChanges(becomesMaster,
                                    QStringLiteral("the selection stays as it is; Write Setup writes them to %s"), {})) {
        ApplySelection(before);
        UpdateMultiESCInfo();
        return;
    }
    // The settings are loaded only for a new master, so edits in the controls survive adding or
    // removing a slave.
    SetCurrentESCNum(uint8_t(newMaster), newMaster != master);
    UpdateMultiESCInfo();
    UpdateInterfaceConnectionState();
}

void TTorvanInterfaceManager::DeSelectESCAll()
{
    for (TESCrec& rec : FESCs_stored)
        rec.Selected = false;
}

void TTorvanInterfaceManager::SelectESCAllValid()
{
    // Only adds to the selection. ModeDiff is used as last computed, so it has to have been
    // analysed against the present master.
    for (int i = 1; i <= MaxESCs; ++i)
        if (IsUsableESC(FTorvan_stored[i]) && !FESCs_stored[i].ModeDiff)
            FESCs_stored[i].Selected = true;
}

void TTorvanInterfaceManager::SingleSelectESC(int ESCNum)
{
    // A number that matches no slot, such as 0, clears the whole selection.
    for (int i = 1; i <= MaxESCs; ++i)
        FESCs_stored[i].Selected = i == ESCNum;
    UpdateMultiESCInfo();
}

int TTorvanInterfaceManager::GetESCSelectedMaster() const
{
    // The lowest selected slot is the master: with 3 and 5 selected it is 3, and
    // GetESCLastSelected gives 5. Zero stands for no selection and must not be taken for a slot.
    for (int i = 1; i <= MaxESCs; ++i)
        if (FESCs_stored[i].Selected)
            return i;
    return 0;
}

int TTorvanInterfaceManager::GetESCLastSelected() const
{
    for (int i = MaxESCs; i >= 1; --i)
        if (FESCs_stored[i].Selected)
            return i;
    return 0;
}

int TTorvanInterfaceManager::GetESCFirstTargetFound() const
{
    for (int i = 1; i <= MaxESCs; ++i)
        if (FESCs_stored[i].TargetFound)
            return i;
    return 0;
}

int TTorvanInterfaceManager::GetESCSelectedMasterOrFirstTarget() const
{
    // The selected master comes first, then the first ESC found, then slot 1. The result is never
    // 0, so callers index the records with it directly, even before any scan.
    if (const int m = GetESCSelectedMaster())
        return m;
    if (const int f = GetESCFirstTargetFound())
        return f;
    return 1;
}

bool TTorvanInterfaceManager::CurrentESCisMaster() const
{
    return FCurrentESCNum == GetESCSelectedMasterOrFirstTarget();
}

int TTorvanInterfaceManager::GetSelectedESCCount() const
{
    int n = 0;
    for (int i = 1; i <= MaxESCs; ++i)
        n += FESCs_stored[i].Selected;
    return n;
}

int TTorvanInterfaceManager::GetESCTargetsCount() const
{
    int n = 0;
    for (int i = 1; i <= MaxESCs; ++i)
        n += FESCs_stored[i].TargetFound;
    return n;
}

int TTorvanInterfaceManager::GetWrongDeviceBrandTargetsCount() const
{
    int n = 0;
    for (int i = 1; i <= MaxESCs; ++i) {
        const TFirmwareBrand b = FESCs_stored[i].DeviceBrand;
        // Slots without a known brand are left out, so only ESCs recognised as another make add to
        // the count.
        n += b != _BrandNone && b != _BrandTorvan32;
    }
    return n;
}

void TTorvanInterfaceManager::ClearESCLastResults()
{
    for (TESCrec& rec : FESCs_stored)
        rec.LastOpResult.clear();
}
