/*
 * Turns a settings object and a few per-slot flags into what the user sees and may select, without
 * touching a device. FlashStateOf reduces the read status and the marks to one state, and
 * FlashStateAskFor and ReadResultTextFor word that state as a question and as a status line.
 * ESCButtonLookFor works from the settings object and the slot's record directly, not from that
 * state. ApplyESCClick changes only the selection passed to it, and the master is simply the
 * lowest selected slot, as SelectedMaster finds it. Nothing is kept between calls.
 */
#include "ManagerTables.h"

#include "StringFormat.h"
#include "Torvan.h"
#include "VersionInfo.h"

namespace {

constexpr TAlphaColor ColGrey = 0xff808080;
constexpr TAlphaColor ColBlue = 0xff0000ff;
constexpr TAlphaColor ColGreen = 0xff008000;
constexpr TAlphaColor ColOrange = 0xffffa500;
constexpr TAlphaColor ColPurple = 0xff800080;

// The marks that rule an ESC out even if its settings were read; shared by IsUsableESC and the
// button colour so that both judge alike.
bool HasBadMark(const TTorvan& t)
{
    return t.IsWrongReleaseKind() || t.IsFlashFailed() || t.IsSettingsRestored();
}

QString MotorDirectionText(const TTorvan& t)
{
    return t.GetParameterValueDesc(Eep_Pgm_Direction_ID, t.Get_Eep_Pgm_Direction());
}

} // namespace

// The marks count only where settings were decoded, since the other statuses settle the state by
// themselves. The prototype mark is tested first and wins over a failed flash, because such an ESC
// must not be offered another flash.
TFlashState FlashStateOf(const TTorvan& t)
{
    switch (t.GetReadSettingResult()) {
    case _SetupReadSuccess:
    case _SetupAlternateKey:
        if (t.IsWrongReleaseKind())
            return _FlashIsWrongReleaseKind;
        if (t.IsFlashFailed() || t.IsSettingsRestored())
            return _FlashStatePriorFlashFailed;
        return _FlashStateTorvan;
    case _SetupUnsupportedRevision: return _FlashStateUnsupportedRev;
    case _SetupMCUid_Error: return _FlashStateUnsupportedMCU;
    case _SetupReadFailed: return _FlashStateUnknown;
    case _SetupErased: return _FlashStateErased;
    case _SetupSectionTooSmall: return _FlashStateReadFailed;
    }
    // Reached only by a status that has no case above; it is treated like a failed read.
    return _FlashStateUnknown;
}

// The texts hold a backslash and an n as two characters, which FormatEsc expands, so they must go
// through it and not through Format. An answer whose Kind stays None means there is nothing to
// show.
TFlashStateAsk FlashStateAskFor(TFlashState state, const QString& slotText, const TTorvan& t)
{
    TFlashStateAsk a;
    const QString corrupted =
        QStringLiteral("Now the memory content is most likely corrupted, so do not try to use this ESC.\\n\\n");
    switch (state) {
    case _FlashStateTorvan:
        break;
    case _FlashStateReadFailed:
        a.Kind = TFlashStateAsk::Warning;
        a.Text = FormatEsc(QStringLiteral("%s: Reading the Setup of this ESC has failed for unknown reason.\\n\\n"
                                          "Please check the connections and try again."),
                           slotText);
        break;
    case _FlashStateUnknown:
    case _FlashStateErased:
        a.Kind = TFlashStateAsk::WarningYesNo;
        a.FlashOnYes = true;
        // The pieces are joined before formatting, so the single %s at the start is the only
        // placeholder and takes slotText.
        a.Text = FormatEsc((state == _FlashStateUnknown
                                ? QStringLiteral("%s: Most likely a write attempt to this ESC has failed.\\n")
                                : QStringLiteral("%s: Most likely a write or flash attempt to this ESC has failed.\\n"))
                               + corrupted
                               + QStringLiteral("Do you want to try to flash the again with Torvan, to remedy the failure?"),
                           slotText);
        break;
    case _FlashStateUnsupportedRev:
        a.Kind = TFlashStateAsk::WarningYesNo;
        a.UpdateCheckOnYes = true;
        // Each piece is formatted with its own arguments and the results are then joined, which
        // keeps every placeholder next to the value meant for it.
        a.Text = FormatEsc(QStringLiteral("%s\\n"), t.GetDetectedESCLayout())
                 + FormatEsc(rsAppSupportsFwRev, MaxSupportedMainRevision, MaxSupportedSubRevision)
                 + FormatEsc(QStringLiteral("\\n") + rsFoundFirmwareRev, t.GetFirmwareRevStr())
                 + FormatEsc(QStringLiteral("\\n\\n") + rsPleaseGetLatestRev + QStringLiteral("\\nCheck for new revsion now?"),
                             GetProductName());
        break;
    case _FlashStateUnsupportedMCU:
        a.Kind = TFlashStateAsk::WarningYesNo;
        a.UpdateCheckOnYes = true;
        a.Text = FormatEsc(QStringLiteral("%s\\n"), t.GetDetectedESCLayout())
                 + FormatEsc(QStringLiteral("%s: Torvan_32 MCU \"%s\" is not yet supported by %s!\\n\\n"
                                            "Please download the latest revsion.\\nCheck for new revsion now?"),
                             slotText, t.GetMCU_Name(), GetProductName());
        break;
    case _FlashStatePriorFlashFailed:
        a.Kind = TFlashStateAsk::WarningYesNo;
        a.FlashOnYes = true;
        // The joined text has two placeholders, one before and one after the corruption warning,
        // so slotText is passed twice.
        a.Text = FormatEsc(QStringLiteral("Obviously an attempt to flash %s has failed.\\n") + corrupted
                               + QStringLiteral("Do you want to try to flash %s again with Torvan, to remedy the failure?"),
                           slotText, slotText);
        break;
    case _FlashIsWrongReleaseKind:
        a.Kind = TFlashStateAsk::Error;
        a.Text = FormatEsc(rsNoUpdateWrongReleaseKind, slotText, t.Get_Eep_ESC_Layout(), rsWrongReleaseKind);
        break;
    default:
        // Declared states that no judgement produces show nothing.
        break;
    }
    return a;
}

// Keeps problem and remedy apart until the end, because the status line needs both and the log
// only the problem. For "ESC#2" and an erased section the status is "ESC#2 setup section seems to
// be erased: flash it with Torvan to repair it".
TReadResultText ReadResultTextFor(TFlashState state, const QString& slotText, const TTorvan& t)
{
    const QString repair = QStringLiteral("flash it with Torvan to repair it");
    const QString latest = Format(QStringLiteral("get the latest revision of %s"), GetProductName());
    QString problem;
    QString todo;
    switch (state) {
    case _FlashStateTorvan:
        // The one state that returns early, with an empty Problem as the sign of a proper read.
        return {slotText + QStringLiteral(" setup read successfully"), QString()};
    case _FlashStateErased:
        problem = QStringLiteral("setup section seems to be erased");
        todo = repair;
        break;
    case _FlashStateReadFailed:
        problem = QStringLiteral("setup read failed (setup section too small)");
        todo = QStringLiteral("check the connections and try again");
        break;
    case _FlashStateUnsupportedRev:
        problem = Format(QStringLiteral("firmware revision %s is not supported"), t.GetFirmwareRevStr());
        todo = latest;
        break;
    case _FlashStateUnsupportedMCU:
        problem = Format(QStringLiteral("MCU \"%s\" is not yet supported"), t.GetMCU_Name());
        todo = latest;
        break;
    case _FlashStatePriorFlashFailed:
        problem = QStringLiteral("is marked as a failed flash");
        todo = repair;
        break;
    case _FlashIsWrongReleaseKind:
        problem = QStringLiteral("is a ") + rsWrongReleaseKind;
        todo = QStringLiteral("it cannot be upgraded to a release version");
        break;
    default:
        // Read, but not as settings of ours: most likely a write that failed.
        problem = QStringLiteral("setup section is unreadable (memory most likely corrupted)");
        todo = repair;
        break;
    }
    return {slotText + QLatin1Char(' ') + problem + QStringLiteral(": ") + todo, problem};
}

// Stricter than FlashStateOf: a read that ended with _SetupAlternateKey can be judged
// _FlashStateTorvan there, yet is not usable here.
bool IsUsableESC(const TTorvan& t)
{
    return t.GetReadSettingResult() == _SetupReadSuccess && !HasBadMark(t) && !t.IsUnsupportedRevision();
}

// Builds the caption, then the colour with the first part of the hint, then the details. The three
// follow separate chains of tests, so a new condition may have to be added to each of them.
TESCButtonLook ESCButtonLookFor(int slot, const TESCrec& rec, const TTorvan& t, bool isMaster)
{
    TESCButtonLook look;
    const bool read = t.GetReadSettingResult() == _SetupReadSuccess;

    // The first match wins, so the order is the priority: a missing or locked target hides all
    // else, and the marks come before the plain unread "u". A selected slot that was read shows
    // its number even if its mode differs; "m" appears only on an unselected one.
    if (!rec.TargetFound)
        look.Caption = rec.Selected ? QStringLiteral("?") : QString();
    else if (rec.Locked)
        look.Caption = QStringLiteral("x");
    else if (t.IsWrongReleaseKind())
        look.Caption = QStringLiteral("t");
    else if (t.IsFlashFailed())
        look.Caption = QStringLiteral("f");
    else if (t.IsSettingsRestored())
        look.Caption = QStringLiteral("i");
    else if (!read)
        look.Caption = QStringLiteral("u");
    else if (rec.Selected)
        look.Caption = QString::number(slot);
    else if (rec.ModeDiff)
        look.Caption = QStringLiteral("m");
    else
        look.Caption = QStringLiteral("..");

    QString h = Format(QStringLiteral("ESC#%d: "), slot);
    const QString motorDir = QStringLiteral("\n     -> Motor Direction: ") + MotorDirectionText(t);
    if (!rec.Selected) {
        h += QStringLiteral("deselected\n\n");
        // These slots get neither a master nor a slave heading, as their settings cannot be
        // compared in a useful way.
        look.Color = ColGrey;
    } else if (HasBadMark(t) || !read) {
        look.Color = ColBlue;
    } else if (isMaster) {
        h += QStringLiteral("[MASTER]\n\n");
        look.Color = ColBlue;
    } else {
        h += QStringLiteral("[SLAVE]\n\n");
        if (rec.InSync) {
            h += QStringLiteral("Setup in Sync with Master");
            if (rec.EEpLayoutDiff)
                h += QStringLiteral("\nEEprom Layout different from Master");
            // Green is only provisional: a different motor direction turns it orange below,
            // although the slot still counts as in sync.
            look.Color = ColGreen;
            if (rec.MotorDirectionDiff) {
                h += motorDir;
                look.Color = ColOrange;
            }
        } else {
            // A different EEprom layout is named instead of the general "NOT in Sync" text and has
            // its own colour, purple rather than grey.
            if (rec.EEpLayoutDiff) {
                h += QStringLiteral("EEprom Layout different from Master");
                look.Color = ColPurple;
            } else {
                h += QStringLiteral("Setup NOT in Sync with Master");
                look.Color = ColGrey;
            }
            if (rec.MotorDirectionDiff)
                h += motorDir;
        }
        // Added whether or not the slot is in sync.
        if (rec.ThrottleDiff)
            h += QStringLiteral("\n     -> Min/Center/Max Throttle diff");
        h += QStringLiteral("\n\n");
    }

    // Settings that were read take precedence here; the branches below explain why there are none,
    // from the most definite cause to the general one.
    if (read) {
        if (rec.ModeDiff)
            h += QStringLiteral("ESC Mode different from Master\n\n");
        h += t.GetShortInfoString();
    } else if (rec.Locked) {
        h += QStringLiteral("Unknown firmware (Memory is locked)");
    } else if (!rec.TargetFound) {
        h += QStringLiteral("No ESC Found");
    } else if (t.IsWrongReleaseKind()) {
        h += Format(QStringLiteral("Found \"%s\" %s"), t.Get_Eep_ESC_Layout(), rsWrongReleaseKind);
    } else if (t.GetReadSettingResult() == _SetupUnsupportedRevision) {
        h += t.GetlastErrorMsg();
    } else {
        h += QStringLiteral("Found: Erased or of unknown firmware");
    }

    if (rec.TargetFound) {
        // The range is checked before the value is used as an array index; a mode outside the
        // table gives an empty name, and the bootloader revision still follows.
        const int mode = int(rec.ConnectionMode);
        const QString modeName = mode >= 0 && mode < ConnectionModeCount ? ConnectionModeNames[size_t(mode)] : QString();
        h += QStringLiteral("\n\n") + modeName + QLatin1Char(' ') + BootloaderRevToStr(t.GetBootloaderRev());
    }
    look.TableHint = h;
    // Stored before the click help is appended, since that help makes sense only on the button.
    look.ButtonHint = h + Format(QStringLiteral("\n\nLeft click adds ESC#%d to Multiple ESC configuration.\n"
                                                "Right click selects ESC#%d as a Single target."),
                                 slot, slot);
    return look;
}

// All three conditions must hold for a repeat: a link with 0 ports and Bluetooth LE off gives
// 2000, and the same link with 1 port gives 0.
int PortScanNextIntervalMs(bool hasLink, int portCount, bool bluetoothLEenabled)
{
    return hasLink && portCount == 0 && !bluetoothLEenabled ? PortScanRepeatIntervalMs : 0;
}

// The search runs upwards, so the lowest selected slot is the master, and unselecting it passes
// the role to the next one. The array index is one less than the slot number.
int SelectedMaster(const TESCSelection& s)
{
    for (int i = 0; i < MaxESCs; ++i)
        if (s.Selected[size_t(i)])
            return i + 1;
    return 0;
}

void ApplyESCClick(TESCSelection& s, int master, int clicked, bool buttonRight, bool isShift)
{
    // Slot numbers become array indexes below, so a click outside 1 to MaxESCs must end here.
    if (clicked < 1 || clicked > MaxESCs)
        return;
    auto at = [](auto& a, int slot) -> auto& { return a[size_t(slot - 1)]; };
    // Happens for every kind of click, before the click itself is applied, so an unusable master
    // does not stay on as the reference for other slots.
    if (master >= 1 && master <= MaxESCs && !at(s.Usable, master))
        at(s.Selected, master) = false;
    const bool masterKept = master >= 1 && master <= MaxESCs && at(s.Usable, master);

    // Selects the slot alone and does not ask whether it is usable, so an ESC that needs repair
    // can still be picked as a single target.
    if (buttonRight) {
        s.Selected.fill(false);
        at(s.Selected, clicked) = true;
    } else if (isShift) {
        s.Selected.fill(false);
        if (masterKept)
            at(s.Selected, master) = true;
        // Takes the slots after the master up to the clicked one and leaves out those that are
        // unusable or in another mode. With master 2, a click on 5 and a different mode in 4, the
        // result is 2, 3 and 5. A click at or below the master adds nothing.
        for (int i = master + 1; i <= clicked; ++i)
            if (at(s.Usable, i) && !at(s.ModeDiff, i))
                at(s.Selected, i) = true;
    } else if (at(s.Selected, clicked)) {
        int count = 0;
        for (bool b : s.Selected)
            count += b;
        // The last selected slot cannot be clicked away, so a plain click does not empty the
        // selection.
        if (count > 1)
            at(s.Selected, clicked) = false;
    } else if (at(s.Usable, clicked) && !at(s.ModeDiff, clicked)) {
        // Only a usable slot in the master's mode may join; a plain click on another one changes
        // nothing here.
        at(s.Selected, clicked) = true;
    }
}

QString EscNumStr(int slot)
{
    return QStringLiteral("ESC#") + QString::number(slot);
}

// Strips the slot's own name and the colons and blanks after it before putting the name in front
// again. For slot 2 both "ESC#2: setup read failed" and "setup read failed" become "ESC#2: setup
// read failed".
QString RunReportLine(int slot, const QString& result)
{
    const QString slotText = EscNumStr(slot);
    QString text = result;
    if (text.startsWith(slotText)) {
        text.remove(0, slotText.size());
        while (text.startsWith(QLatin1Char(':')) || text.startsWith(QLatin1Char(' ')))
            text.remove(0, 1);
    }
    return slotText + QStringLiteral(": ") + text;
}

void AddRunReportLine(QString& report, int slot, const QString& result)
{
    // The report so far is passed as an argument and not as part of the format, so a percent sign
    // in an earlier result is not taken for a placeholder.
    report = Format(QStringLiteral("%s%s\n\n"), report, RunReportLine(slot, result));
}
