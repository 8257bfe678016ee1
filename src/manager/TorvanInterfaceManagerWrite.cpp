// Writing edited settings back into the ESCs. A write never sends the
// working object as it stands: it reads the ESC, merges the wanted groups
// into a copy of what the ESC holds, writes that copy, reads it back and
// compares.

#include "TorvanInterfaceManager.h"

#include "Abort.h"
#include "EscLink.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StringFormat.h"
#include "SysParam.h"

#include <functional>

namespace {

// The line breaks in these texts are a backslash and an n, two characters, so a text that has them
// must go through FormatEsc before it is shown.
const QString rsRevDiffTransform = QStringLiteral(
    "Found different versions of Torvan.\\nSource: %s\\nDestination: %s\\nDo you want to transform the parameters to "
    "the best match?");
const QString rsCannotApplyESCMode =
    QStringLiteral("Cannot apply settings: ESC mode (MAIN - TAIL - MULTI) does not match.");
const QString rsEscIsWrongReleaseKindText = QStringLiteral(
    "The current ESC is a prototype sample, made for testing only.\\nIt may not be upgraded with a release revision");
const QString rsPriorFlashFailed = QStringLiteral(
    "Prior atempt to flash the ESC failed\\nWriting settings is prohibited.\\n\\nPlease retry the flash procedure first");
const QString rsWriteFailed = QStringLiteral("Write Failed.");

// Runs body between a log heading and its result: a silent abort on the way
// still ends the entry (as failed) before it goes on unwinding.
template <class F>
void LoggedStep(F&& body)
{
    try {
        body();
    } catch (const EAbort&) {
        // The body's TLogChildGuard has already been destroyed when this handler runs, so the
        // failed result lands on the level of the heading.
        LogResult(false);
        LogEndEntry();
        throw;
    }
}

} // namespace

bool TTorvanInterfaceManager::ConfirmMerge(TTorvan& Dest, const TTorvan& Source, bool MergeName, bool MergeMotorDir,
                                           bool MergeThrottle, bool MergeLED, bool MergeCurrentSenseCal,
                                           bool MergeMusic)
{
    // Asks for the outcome of the merge with the last argument true; WriteSetup repeats the call
    // with false once this returns true. The default case lets other failures through as well, and
    // that second merge then reports them.
    switch (Dest.MergeFrom(Source, MergeName, MergeMotorDir, MergeThrottle, MergeLED, MergeCurrentSenseCal, MergeMusic,
                           true)) {
    case _MergeSucceededByDifferentRev:
        return ConfirmYesNo(FormatEsc(rsRevDiffTransform, Source.GetESCLayoutRevInfoString(),
                                      Dest.GetESCLayoutRevInfoString()));
    case _MergeFailedByMode:
        // Relies on ShowErrorAndAbort leaving by an abort: a return would fall into the default
        // case and count as consent.
        ShowErrorAndAbort(rsCannotApplyESCMode);
    default:
        return true;
    }
}

// Goes through the selected ESCs in slot order and stops writing at the first failure. With 1, 2
// and 3 chosen and 2 failing, 1 keeps its new settings and 3 is listed as not written. Returns
// true only if no ESC failed and at least one succeeded.
bool TTorvanInterfaceManager::WriteSetupAll(bool MasterSlaveMode)
{
    TOperation op(*this);
    if (GetSelectedESCCount() == 0)
        return false;
    // The slots chosen now are the run: a failed ESC's rescan may change the
    // selection, and the report still names every ESC the user chose.
    QList<int> runSlots;
    for (int k = 1; k <= GetMaxESCNumToCheck(); ++k)
        if (FESCs_stored[k].Selected)
            runSlots << k;
    const bool multiple = runSlots.size() > 1;
    LogWriteLnBlue(QStringLiteral("Write Setup:"));
    bool result = false;
    QString summary;
    LoggedStep([&] {
        TLogChildGuard child;
        ClearESCLastResults();
        int successes = 0;
        int failures = 0;
        for (int k : runSlots) {
            if (failures > 0) {
                // After the first failure the rest stay as they are; the
                // user must know which ESCs kept their old settings.
                summary = Format(QStringLiteral("%s%s \n\n"), summary, RunReportLine(k, rsNotWritten));
                continue;
            }
            bool ok;
            if (MasterSlaveMode) {
                // The working object keeps the master's edited settings.
                SetCurrentESCNum(uint8_t(k), false);
                const bool m = CurrentESCisMaster();
                // The master takes all groups; another ESC takes only those whose FMerge flag is
                // set, and never the name. With FMergeLED alone set, such an ESC gets false,
                // false, false, true, false, false. ShowErrors is false because the summary
                // reports the failures.
                ok = WriteSetup(m, m || FMergeMotorDir, m || FMergeThrottle, m || FMergeLED,
                                m || FMergeCurrentSenseCalibration, m || FMergeMusic, false);
            } else {
                SetCurrentESCNum(uint8_t(k), true);
                ok = WriteSetup(true, true, true, true, true, true, false);
            }
            ok ? ++successes : ++failures;
            summary = Format(QStringLiteral("%s%s \n\n"), summary, RunReportLine(k, FLastResultMsg));
        }
        result = failures == 0 && successes > 0;
        // The loop leaves the last slot it wrote as the current one; this goes back to the master
        // or the first target before the settings are read again.
        SetCurrentESCNum(uint8_t(GetESCSelectedMasterOrFirstTarget()), false);
        ReadSetupCurrentESC(false);
        if (!result) {
            if (multiple)
                summary = Format(QStringLiteral("Multiple ESC Write failed:\n\n%s"), summary);
            ShowRunReport(summary.trimmed(), false);
        } else if (FShowSuccessMsg) {
            if (multiple)
                summary = Format(QStringLiteral("Multiple ESC Write successfull:\n\n%s"), summary);
            ShowRunReport(summary.trimmed(), true);
        }
        UpdateMultiESCInfo();
    });
    LogResult(result);
    LogEndEntry();
    if (!result && InterfaceMultiESCEnabled())
        DoBtnCheckMultiESCImpl(false);
    return result;
}

// Brings the chosen groups of FTorvanWork into the current ESC. Returns true also when nothing had
// to be written, and false for a declined question as well as for a failure.
bool TTorvanInterfaceManager::WriteSetup(bool MergeName, bool MergeMotorDir, bool MergeThrottle, bool MergeLED,
                                         bool MergeCurrentSenseCal, bool MergeMusic, bool ShowErrors)
{
    TOperation op(*this);
    const int slot = FCurrentESCNum;
    // Set before anything can go wrong: an abort leaves through LoggedStep without reaching the
    // lines after it, and the last result then already says that the write failed.
    SetLastResultMsg(rsWriteFailed);
    QString text = rsWriteFailed;
    bool ok = false;
    bool declined = false;
    LogWriteLnBlue(QStringLiteral("Writing Setup for ") + GetESCNumStr());
    LoggedStep([&] {
        TLogChildGuard child;
        TTorvan t;
        const bool connected = DoConnectInterface(true) && DoConnectDevice(GetSelectedESCCount() < 2, false)
                               && DoCheckDeviceIsPresent(true);
        if (!connected) {
            text = rsWriteFailed + QStringLiteral(" Unable to Connect.");
        } else if (ReadDeviceSetupSection(true) && TorvanStored().GetReadSettingResult() == _SetupReadSuccess) {
            TTorvan& stored = TorvanStored();
            stored.CopyTo(&t, TTorvanCopyOptions(CopyStatus) | CopyBootlRev);
            // Looks only at the groups this call merges, so a difference in another group neither
            // causes a write nor fails the check after it. As stored is a reference, the compare
            // after the read-back sees what the ESC holds by then.
            auto sameAsStored = [&](const TTorvan& other) {
                return stored.Compare(&other, MergeName, MergeMotorDir, MergeThrottle, MergeLED, MergeCurrentSenseCal,
                                      MergeMusic, false);
            };
            // The two refusals come before the compares, so such an ESC is refused even if its
            // settings already match.
            if (stored.IsWrongReleaseKind()) {
                text = FormatEsc(rsEscIsWrongReleaseKindText);
            } else if (stored.IsFlashFailed() || stored.IsSettingsRestored()) {
                text = FormatEsc(rsPriorFlashFailed);
            } else if (sameAsStored(FTorvanWork)) {
                text = QStringLiteral("Nothing to write. ESC already updated.");
                ok = true;
            } else if (!ConfirmMerge(t, FTorvanWork, MergeName, MergeMotorDir, MergeThrottle, MergeLED,
                                     MergeCurrentSenseCal, MergeMusic)) {
                declined = true;
            } else if (t.MergeFrom(FTorvanWork, MergeName, MergeMotorDir, MergeThrottle, MergeLED, MergeCurrentSenseCal,
                                   MergeMusic, false)
                       > _MergeSucceededByDifferentRev) {
                // Merge results above _MergeSucceededByDifferentRev are taken as failures, so the
                // order of that enum matters here.
                text = QStringLiteral("Failed to apply parameter settings.");
            } else if (sameAsStored(t)) {
                // The working object differed from the ESC, yet merging it changed nothing in the
                // copy, so there is nothing a write could bring.
                text = QStringLiteral("Nothing to write. ESC already matches with the parameters.");
                ok = true;
            } else {
                QByteArray block;
                // Each step runs only if the one before it succeeded, and the write counts only
                // when the settings read back agree with t.
                ok = t.WriteSetupToString(block) && WriteDeviceSetupSection(block) && ReadDeviceSetupSection(true)
                     && TorvanStored().GetReadSettingResult() == _SetupReadSuccess && sameAsStored(t);
                if (ok) {
                    // Only the master's read-back goes into the working object; for another ESC it
                    // would overwrite the edited settings that the next slots still need.
                    if (CurrentESCisMaster()) {
                        TorvanStored().CopyTo(&FTorvanWork, TTorvanCopyOptions(CopyStatus) | CopyBootlRev);
                        SetupToControls();
                    }
                    text = QStringLiteral("Write OK.");
                }
            }
        }
    });
    if (declined) {
        // The user kept the ESC as it is: no result for the slot, but the
        // log entry ends like every other.
        LogResult(false);
        LogEndEntry();
        SetLastResultMsg(rsWriteFailed);
        return false;
    }
    SetLastResultMsg(text);
    LogResult(ok);
    LogEndEntry();
    FESCs_stored[slot].LastOpResult = text;
    if (!ok && InterfaceMultiESCEnabled()) {
        // A rescan of this slot restores what the ESC holds now.
        TorvanStored().Invalidate();
        CheckMultiESC(slot, slot, false);
        SetCurrentESCNum(uint8_t(slot), CurrentESCisMaster());
        // Set again, because the rescan may have replaced both texts.
        FESCs_stored[slot].LastOpResult = text;
        SetLastResultMsg(text);
    }
    UpdateMultiESCInfo();
    if (!ok && ShowErrors)
        ShowWarning(text.trimmed());
    return ok;
}

bool TTorvanInterfaceManager::WriteDeviceSetupSection(const QByteArray& Buff)
{
    TOperation op(*this);
    TEscLink* link = Link();
    const TTorvan& stored = TorvanStored();
    // A copy, since enciphering works in place and the caller's block must stay as it is.
    QByteArray data = Buff;
    // ESCs that keep their settings enciphered take them only so.
    if (stored.IsEnciph()) {
        const bool is64k = BootloaderIs_64k();
        EncryptFlashData(stored.UsesT2(), data, SetupSectionStart(is64k), is64k);
    }
    // If this fails, the box shows the layout information from the last read, as the ESC itself
    // may no longer be able to supply it.
    const bool ok = link && link->Send_cmd_DeviceWriteTorvanSetupSection(data, false);
    if (!ok)
        ShowWarning(FormatEsc(QStringLiteral("Write Setup section to ESC Failed!\\nThis means: the ESC layout might no "
                                             "longer be identified automatically until next power cycle.\\nThe layout "
                                             "information is:\\n\\n %s\\n\\nPlease analyze the reason of failure, "
                                             "cycle power and try to reflash the ESC."),
                              stored.GetShortInfoString2()));
    return ok;
}
