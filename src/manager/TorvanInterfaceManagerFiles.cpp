// Moving settings between ESCs, setup files and the clipboard object, and
// exchanging the start-up music of all slots with the music editor.
//
// A setup file is written whole through the ini class (and so through
// QSaveFile): a save that fails leaves the old file as it was. Every value
// read from a file is checked before anything of the file is applied.

#include "TorvanInterfaceManager.h"

#include "FileUtils.h"
#include "IniFile.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StringFormat.h"
#include "TorvanSConst.h"
#include "UiService.h"

#include <QDate>

namespace {

// Files are written with the current key names only. KeyNameOld and KeyLayoutOld serve
// ReadStringOr as fallbacks, so a file that holds just the older keys still loads.
const QString KeyName = QStringLiteral("Eep_Name");
const QString KeyNameOld = QStringLiteral("Name");
const QString KeyLayout = QStringLiteral("Eep_ESC_Layout");
const QString KeyLayoutOld = QStringLiteral("Eep_BESC_Layout");
const QString KeyMode = QStringLiteral("Eep_ESC_Mode");
const QString KeyNotes = QStringLiteral("Eep_Note_Array");

const QString rsSettingsNotReadNoSave = QStringLiteral("Settings are not initialized and cannnot be saved.");
const QString rsMusicEditorMissing = QStringLiteral("The music editor is not available in this version.");

// One callback for the whole process, shared by every manager object. It is empty until
// SetShowMusicEditorAll stores something, so DoShowMusicEditor tests it before the call.
TTorvanInterfaceManager::TShowMusicEditorAll& MusicEditorAll()
{
    static TTorvanInterfaceManager::TShowMusicEditorAll editor;
    return editor;
}

// Slot 0 gives "ESC0", the section of a single-ESC file; the multiple-ESC actions use "ESC1"
// upwards. A file saved by one kind of action therefore has no section that the other kind looks
// for.
QString SectionName(int ESCNum)
{
    return Format(QStringLiteral("ESC%d"), ESCNum);
}

// The old key counts only when the new one is absent: a new key that is present but empty still
// wins. With neither key the answer is an empty string.
QString ReadStringOr(const TMemIniFile& ini, const QString& section, const QString& key, const QString& oldKey)
{
    return ini.ValueExists(section, key) ? ini.ReadString(section, key, QString())
                                         : ini.ReadString(section, oldKey, QString());
}

// The parameters in the order a file holds them, and the order they are read
// in (revisions first, then the hardware facts the others depend on).
template <class F>
void ForEachFileParameter(const TTorvan& t, bool readOrder, F&& f)
{
    // Both ends of the range are included. The test is made right before each call of f, not in
    // advance, so while a file is being read the values f has already stored in t can decide which
    // later parameters are visited.
    auto valid = [&](int from, int to) {
        for (int i = from; i <= to; ++i)
            if (t.IsParameterValid(TTorvanParameterID(i)))
                f(TTorvanParameterID(i));
    };
    auto existing = [&](int from, int to) {
        for (int i = from; i <= to; ++i)
            if (t.IsParameterExisting(TTorvanParameterID(i)))
                f(TTorvanParameterID(i));
    };
    // The hardware facts move in front of the settings here, since the checks on the settings ask
    // t for its ranges. The write order below may differ freely, because reading finds every value
    // by its key and not by its place in the file.
    if (readOrder) {
        valid(Eep_FW_Main_Revision_ID, Eep_Layout_Revision_ID);
        existing(Eep_FlashCounter_ID, Eep_Nondamped_Capable_ID);
        valid(Eep_Pgm_Direction_ID, Eep_Pgm_Pwm_Frequency_Hi_ID);
    } else {
        valid(Eep_FW_Main_Revision_ID, Eep_Pgm_Pwm_Frequency_Hi_ID);
        existing(Eep_FlashCounter_ID, Eep_Nondamped_Capable_ID);
    }
}

// Writes t as section "ESC<ESCNum>" of ini, keys in table order.
void WriteSetupSection(TMemIniFile& ini, const TTorvan& t, int ESCNum)
{
    const QString section = SectionName(ESCNum);
    // Without this, keys of an earlier save that this ESC does not write would stay in the section
    // and be taken for its values at the next read.
    ini.EraseSection(section);
    ini.WriteString(section, KeyName, t.IsFlashFailed() ? QString() : t.Get_Eep_Name());
    ini.WriteString(section, KeyLayout, t.Get_Eep_ESC_Layout());
    ini.WriteInteger(section, KeyMode, int(t.GetESC_Mode()));
    ForEachFileParameter(t, false, [&](TTorvanParameterID id) {
        int v = t.GetParameterValue(id);
        // Only the low byte of a one-byte parameter goes to the file: 0xFFFF would be written as
        // 255. That keeps revisions and hardware facts inside the 0..255 that ReadSetupSection
        // accepts for them.
        if (GetParameterSize(id) == 1)
            v &= 0xFF;
        ini.WriteInteger(section, GetParameterName(id), v);
    });
    QString script;
    // When the notes cannot be turned into a script the key is left out, and the save goes on.
    // ReadSetupSection then takes the default music for the missing key.
    if (t.IsParameterExisting(Eep_Note_Array_ID) && MusicNotesToScript(t.Get_Eep_Note_Array(), false, false, script))
        ini.WriteString(section, KeyNotes, script);
}

// Builds t (a fresh object) from one section. False when the layout is
// refused (error stays empty) or a value is no number, out of range for the
// ESC the section describes, or no music (error names section, key, value).
bool ReadSetupSection(const TMemIniFile& ini, const QString& fileName, const QString& section, TTorvan& t,
                      QString& error)
{
    error.clear();
    t.Set_Eep_Name(ReadStringOr(ini, section, KeyName, KeyNameOld));
    // The layout has to be in place before any parameter is read, because validity, defaults and
    // ranges are all asked of t. A refused layout leaves error empty, and callers use that to tell
    // it from a bad value.
    if (!t.SetLayout(ReadStringOr(ini, section, KeyLayout, KeyLayoutOld)))
        return false;
    // This only composes the message and stops nothing by itself; the code around it has to check
    // error or return. The promise in the text holds because values go into t alone, which callers
    // merge only after the whole section has passed.
    auto refuse = [&](const QString& key, const QString& value, const QString& why) {
        error = Format(QStringLiteral("Setup file \"%s\" not loaded:\n[%s] %s=%s %s\n\nNothing of it was applied."),
                       fileName, section, key, value, why);
    };
    ForEachFileParameter(t, true, [&](TTorvanParameterID id) {
        // ForEachFileParameter cannot be left early, so after the first bad value the remaining
        // parameters are passed over. The message thus names the first offender, and later ones do
        // not overwrite it.
        if (!error.isEmpty())
            return;
        const QString key = GetParameterName(id);
        // A missing key is no error: the parameter gets the default that t gives at this point, so
        // a file with fewer keys still loads.
        if (!ini.ValueExists(section, key)) {
            t.SetParameterValue(id, t.GetParameterValueDefault(id));
            return;
        }
        const QString text = ini.ReadString(section, key, QString());
        bool isNumber = false;
        // The value is parsed as a full int and narrowed only after the range check. With a 16-bit
        // value from the start, 65537 would pass as 1; here it is refused, as is -1. Base 10 also
        // refuses "0x10", while blanks around the number are allowed.
        const int v = text.trimmed().toInt(&isNumber, 10);
        // Revisions and hardware facts are single bytes; the settings have
        // the ranges of the ESC as the keys read so far describe it.
        uint16_t min = 0;
        uint16_t max = 0xFF;
        if (id >= Eep_Pgm_Direction_ID && id <= Eep_Pgm_Pwm_Frequency_Hi_ID)
            t.GetParameterMinMaxRange(id, min, max);
        if (!isNumber)
            refuse(key, text, QStringLiteral("is not a number."));
        else if (v < min || v > max)
            refuse(key, text, Format(QStringLiteral("is out of range (%d..%d)."), min, max));
        else
            t.SetParameterValue(id, uint16_t(v));
    });
    if (!error.isEmpty())
        return false;
    // The notes come last because parsing them needs the note config, which is taken from t as it
    // stands after the parameters.
    if (t.IsParameterExisting(Eep_Note_Array_ID)) {
        const bool present = ini.ValueExists(section, KeyNotes);
        QString script;
        if (present)
            script = ini.ReadString(section, KeyNotes, QString());
        else
            MusicNotesToScript(DefaultNoteArray, false, false, script);
        TMusicNoteArray notes;
        // The two halves of the config byte go to the parser separately: 0x25 is passed on as 2
        // and 5.
        const uint8_t config = t.Get_Eep_Note_Config();
        // A key that is present but blank means no music and fills the array with 0xFF. That
        // differs from a missing key, which has just put the default music into script.
        if (script.trimmed().isEmpty()) {
            notes.fill(0xFF);
            t.Set_Eep_Note_Array(notes);
        } else if (MusicScriptToNotes(script, config >> 4, config & 0x0F, notes, nullptr, 1, false)) {
            t.Set_Eep_Note_Array(notes);
        } else if (present) {
            // Only a script that came from the file can refuse it. If the default script did not
            // convert, t would keep the notes it has and the read would still succeed.
            refuse(KeyNotes, script, QStringLiteral("is no valid music script."));
            return false;
        }
    }
    return true;
}

QString SlotHeading(int slot, const TTorvan& t, bool withName)
{
    const QString name = withName ? t.Get_Eep_Name() : QString();
    if (name.isEmpty())
        return Format(QStringLiteral("ESC# %d :\n\t"), slot);
    return Format(QStringLiteral("ESC# %d \"%s\":\n\t"), slot, name);
}

} // namespace

// -- setup files ---------------------------------------------------------------------

QString TTorvanInterfaceManager::DefaultSetupFileName(const TTorvan& aTorvan, bool IsMultiple)
{
    // Year, month and day get two digits each, so 7 March 2025 becomes "250307" and names sort by
    // date within a century.
    const QDate today = QDate::currentDate();
    const QString date = Format(QStringLiteral("%.2d%.2d%.2d"), today.year() - 2000, today.month(), today.day());
    return Format(QStringLiteral("Torvan32_%s_%s.%s"), SanitizeFileName(aTorvan.GetShortInfoString2()), date,
                  IsMultiple ? QStringLiteral("ixi") : QStringLiteral("ini"));
}

// Only a name is chosen here; no file is created or changed. Settings that were not read end in an
// abort rather than in false, while a cancelled dialog gives false and an empty FileName. The
// multiple-ESC save passes FTorvanWork as well, so the work copy must have been read even when the
// slots are what gets saved.
bool TTorvanInterfaceManager::CreateSetupFileName(QString& FileName, const TTorvan& aTorvan, bool IsMultiple)
{
    FileName.clear();
    if (aTorvan.GetReadSettingResult() != _SetupReadSuccess)
        ShowErrorAndAbort(rsSettingsNotReadNoSave);
    TFileDialogRequest request;
    request.Filter = IsMultiple ? QStringLiteral("Torvan32 Multiple-ESC Setup file (*.ixi)|*.ixi")
                                : QStringLiteral("Torvan32 Setup file (*.ini)|*.ini");
    request.DefaultExt = IsMultiple ? QStringLiteral("ixi") : QStringLiteral("ini");
    request.FileName = DefaultSetupFileName(aTorvan, IsMultiple);
    // The user's files, not the folder the program happened to start in.
    request.InitialDir = UserDataDir;
    request.OverwritePrompt = true;
    QString chosen;
    if (!Ui().SaveFileDialog(request, chosen) || chosen.isEmpty())
        return false;
    // The old file stays until the new one is written whole.
    FileName = chosen;
    return true;
}

// Opening the ini by its name loads what the file already holds, so the sections of other ESCs
// survive and only this one is replaced. A failed write is at most logged, so the caller has to
// tell the user.
bool TTorvanInterfaceManager::SaveSetupToIniFile_Multiple(const QString& IniFileName, TTorvan& aTorvan,
                                                          uint8_t ESCNum)
{
    if (IniFileName.isEmpty())
        return false;
    TMemIniFile ini(IniFileName);
    WriteSetupSection(ini, aTorvan, ESCNum);
    if (ini.UpdateFile())
        return true;
    if (LogEnabled())
        LogWriteLnRed(ini.LastError());
    return false;
}

// DataAvailable tells a missing section (false) from one that was found but refused or declined
// (true, with the result false). ESCLayoutRevMatch works both ways: true on entry demands the same
// layout, layout revision and firmware revision and returns whether they match; false on entry
// skips that test and stays false. Equal settings count as success without a question.
bool TTorvanInterfaceManager::ReadSetupFromIniFile_Multiple(const QString& FileName, TTorvan& aTorvan, uint8_t ESCNum,
                                                            bool& DataAvailable, bool& ESCLayoutRevMatch)
{
    DataAvailable = false;
    if (FileName.isEmpty() || aTorvan.GetReadSettingResult() != _SetupReadSuccess)
        return false;
    const TMemIniFile ini(FileName);
    const QString section = SectionName(ESCNum);
    if (!ini.SectionExists(section))
        return false;
    DataAvailable = true;
    TTorvan t;
    QString error;
    if (!ReadSetupSection(ini, FileName, section, t, error)) {
        if (!error.isEmpty())
            ShowError(error);
        return false;
    }
    // The calibration belongs to the hardware: only from the same layout.
    const bool sameLayout = t.Get_Eep_ESC_Layout() == aTorvan.Get_Eep_ESC_Layout();
    bool result = true;
    if (ESCLayoutRevMatch) {
        ESCLayoutRevMatch = sameLayout && t.Get_Eep_Layout_Revision() == aTorvan.Get_Eep_Layout_Revision()
                            && t.GetFirmwareRev() == aTorvan.GetFirmwareRev();
        result = ESCLayoutRevMatch;
    }
    // Comparison, question and merge get the same choice of groups, so the user is asked about
    // just what the merge would change. Change the flags in all three together.
    if (result && !aTorvan.Compare(&t, true, true, true, true, sameLayout, true, false)) {
        if (!ConfirmMerge(aTorvan, t, true, true, true, true, sameLayout, true))
            return false; // declined: nothing of the file applied
        aTorvan.MergeFrom(t, true, true, true, true, sameLayout, true, false);
    }
    return result;
}

void TTorvanInterfaceManager::DoSaveSetupToIniFile()
{
    TAction action(*this);
    if (!action.Acquired() || FTorvanWork.GetReadSettingResult() != _SetupReadSuccess)
        return;
    QString file;
    if (!CreateSetupFileName(file, FTorvanWork, false))
        return;
    // A new file of this one section: nothing of an older file is kept.
    TMemIniFile ini;
    ini.Rename(file, false);
    WriteSetupSection(ini, FTorvanWork, 0);
    if (ini.UpdateFile()) {
        ShowInfo(Format(QStringLiteral("Saved Setup to \"%s\""), file));
    } else {
        if (LogEnabled())
            LogWriteLnRed(ini.LastError());
        ShowError(Format(QStringLiteral("Saving Setup to \"%s\" failed"), file));
    }
}

void TTorvanInterfaceManager::DoSaveMultipleESCSetupToIniFile()
{
    TAction action(*this);
    if (!action.Acquired())
        return;
    // The loop below takes selected slots only, so a scan comes first when no ESC is a target yet.
    if (InterfaceMultiESCEnabled() && GetESCTargetsCount() == 0)
        CheckMultiESC(1, GetMaxESCNumToCheck(), true);
    QString file;
    if (!CreateSetupFileName(file, FTorvanWork, true))
        return;
    // The file holds exactly the sections of this save, written at once.
    TMemIniFile ini;
    ini.Rename(file, false);
    // Two lists, because a selected slot whose settings were never read gets no section but must
    // still show up in the summary.
    QList<int> saved;
    QList<int> selected;
    for (int i = 1; i <= GetMaxESCNumToCheck(); ++i) {
        if (!FESCs_stored[i].Selected)
            continue;
        selected << i;
        if (FTorvan_stored[i].GetReadSettingResult() == _SetupReadSuccess) {
            WriteSetupSection(ini, FTorvan_stored[i], i);
            saved << i;
        }
    }
    // With no section collected the file is not touched at all. The summary is built after this
    // point, so no slot is reported as saved when the write has failed.
    if (!saved.isEmpty() && !ini.UpdateFile()) {
        if (LogEnabled())
            LogWriteLnRed(ini.LastError());
        ShowError(Format(QStringLiteral("Saving Setup to \"%s\" failed"), file));
        return;
    }
    QString summary;
    for (int i : selected) {
        const TTorvan& t = FTorvan_stored[i];
        const bool hasData = saved.contains(i);
        const QString result = hasData ? QStringLiteral("Saved successfully.") : QStringLiteral("No data to save.");
        summary = Format(QStringLiteral("%s%s%s\n\n"), summary, SlotHeading(i, t, true), result);
    }
    ShowInfo(Format(QStringLiteral("Saved Setup to \"%s\"\n\n%s"), file, summary));
}

void TTorvanInterfaceManager::DoReadSetupFromIniFile()
{
    TAction action(*this);
    if (!action.Acquired() || FTorvanWork.GetReadSettingResult() != _SetupReadSuccess)
        return;
    QString file;
    if (!SetupFileDialog(file, false))
        return;
    bool available = false;
    bool match = false;
    if (ReadSetupFromIniFile_Multiple(file, FTorvanWork, 0, available, match)) {
        if (!DeviceConnected()) {
            // The old state has to be copied before CopyTo overwrites the slot, as
            // NoteStoredUnwritten is given both. Without a device the stored slot takes the file's
            // settings too; with one, only the work copy changes.
            const TTorvan before = TorvanStored();
            FTorvanWork.CopyTo(&TorvanStored(), TTorvanCopyOptions());
            NoteStoredUnwritten(FCurrentESCNum, before);
        }
        SetupToControls();
    } else if (!available) {
        // Reached when the section was not found. A section that was there but was refused or
        // declined ends without this message.
        ShowError(Format(QStringLiteral("No setup found in \"%s\""), file));
    }
}

void TTorvanInterfaceManager::DoReadMultipleESCSetupFromIniFile()
{
    TAction action(*this);
    if (!action.Acquired())
        return;
    if (InterfaceMultiESCEnabled() && GetESCTargetsCount() == 0)
        CheckMultiESC(1, GetMaxESCNumToCheck(), true);
    QString file;
    if (!SetupFileDialog(file, true))
        return;
    // A bad value anywhere refuses the whole file before any slot takes it.
    {
        // This pass reads into throwaway objects and changes no slot. It covers selected slots
        // that have a section, so a bad value in the section of an unselected slot does not stop
        // the read. The second pass opens the file again for each slot.
        const TMemIniFile ini(file);
        for (int i = 1; i <= GetMaxESCNumToCheck(); ++i) {
            const QString section = SectionName(i);
            if (!FESCs_stored[i].Selected || !ini.SectionExists(section))
                continue;
            TTorvan t;
            QString error;
            // A refused layout has no error text and does not stop the file here. That slot alone
            // is reported as "Read failed." in the second pass.
            if (!ReadSetupSection(ini, file, section, t, error) && !error.isEmpty()) {
                ShowError(error);
                return;
            }
        }
    }
    bool allRead = true;
    int read = 0;
    QString summary;
    for (int i = 1; i <= GetMaxESCNumToCheck(); ++i) {
        if (!FESCs_stored[i].Selected)
            continue;
        bool available = false;
        bool match = false;
        TTorvan& t = FTorvan_stored[i];
        // The read below merges straight into the stored slot, so its former state must be kept
        // first for NoteStoredUnwritten.
        const TTorvan before = t;
        QString result;
        if (ReadSetupFromIniFile_Multiple(file, t, uint8_t(i), available, match)) {
            NoteStoredUnwritten(i, before);
            ++read;
            result = SlotHeading(i, t, true) + QStringLiteral("Read successfully.");
        } else if (available) {
            allRead = false;
            result = SlotHeading(i, t, false) + QStringLiteral("Read failed.");
        } else {
            result = SlotHeading(i, t, false) + QStringLiteral("No data available to read.");
        }
        summary = Format(QStringLiteral("%s%s\n\n"), summary, result);
    }
    // A slot without a section does not clear allRead. With slots 1 to 4 selected and sections for
    // 1 and 2 only, read is 2 and the write is offered. One failed or declined slot is enough to
    // withhold it, yet the slots already read keep their new settings and stay noted as unwritten.
    if (allRead && read > 0) {
        if (ConfirmYesNo(FormatEsc(
                QStringLiteral("Read Setups from \"%s\"\\n\\n%s\\n\\nDo you want to write the paramters now to each "
                               "individual ESCs?\\n\\nNote: the application is now in a special mode, with the ability "
                               "to handle the ESCs individually.\\nRight after the write operation (Yes) or closing "
                               "this dialog (no) the application will fall back into the normal Master/Slave mode."
                               "\\nIn Master/Slave mode, the paramters loaded from the ini can be reviewed and/or "
                               "written individually, if each ESC is selected in single mode (right mouse button)."),
                file, summary)))
            WriteSetupAll(false);
    } else {
        ShowInfo(Format(QStringLiteral("Read Setups from \"%s\"\n\n%s\n\n"), file, summary));
    }
    SetCurrentESCNum(uint8_t(GetESCSelectedMasterOrFirstTarget()), true);
    UpdateMultiESCInfo();
}

// -- copy and paste --------------------------------------------------------------------

void TTorvanInterfaceManager::CopyTorvan()
{
    TAction action(*this);
    if (!action.Acquired())
        return;
    FTorvanWork.CopyTo(&FTorvanClipbrd, TTorvanCopyOptions(CopyBootlRev));
    UpdateCopyPasteBtnVisibility();
}

// The FMerge switches go alike into comparison, question and merge, so a difference in a group
// that is switched off neither asks nor changes anything. Only the work copy is altered; the ESC
// gets it with a later write. Declining leaves everything as it was.
void TTorvanInterfaceManager::PasteTorvan()
{
    TAction action(*this);
    if (!action.Acquired())
        return;
    // The name is never pasted: two ESCs with one name are no use.
    if (!FTorvanWork.Compare(&FTorvanClipbrd, true, FMergeMotorDir, FMergeThrottle, FMergeLED,
                             FMergeCurrentSenseCalibration, FMergeMusic, false)) {
        if (!ConfirmMerge(FTorvanWork, FTorvanClipbrd, false, FMergeMotorDir, FMergeThrottle, FMergeLED,
                          FMergeCurrentSenseCalibration, FMergeMusic))
            return;
        FTorvanWork.MergeFrom(FTorvanClipbrd, false, FMergeMotorDir, FMergeThrottle, FMergeLED,
                              FMergeCurrentSenseCalibration, FMergeMusic, false);
    }
    SetupToControls();
}

// -- music ---------------------------------------------------------------------------------

void TTorvanInterfaceManager::SetShowMusicEditorAll(TShowMusicEditorAll Editor)
{
    // A later call replaces the editor for every manager, and an empty function takes it away
    // again.
    MusicEditorAll() = std::move(Editor);
}

bool TTorvanInterfaceManager::DoShowMusicEditor()
{
    TAction action(*this);
    if (!action.Acquired())
        return false;
    const TShowMusicEditorAll& editor = MusicEditorAll();
    if (!editor) {
        ShowInfo(rsMusicEditorMissing);
        return false;
    }
    // Every slot is filled, selected or not, because musicToStored copies every slot back. A slot
    // left out here would get stale notes from an earlier call.
    for (int i = 1; i <= MaxESCs; ++i) {
        FTorvanMusicAr[i].Eep_Note_Array = FTorvan_stored[i].Get_Eep_Note_Array();
        FTorvanMusicAr[i].Eep_Note_Config = FTorvan_stored[i].Get_Eep_Note_Config();
    }
    const bool connected = InterfaceConnected();
    // Without a connection the music is always edited per ESC. With one, that takes FMergeMusic
    // off and more than one ESC selected: three selected with it off are edited singly, while one
    // selected, or any number with it on, goes through the work copy.
    const bool perEsc = !connected || (!FMergeMusic && GetSelectedESCCount() > 1);
    // The editor gets pointers to the members themselves, so whatever it changes through them
    // stays changed even when it returns false. Only the notes in FTorvanMusicAr wait for the
    // branch below to be carried on.
    const bool ok = editor(&FESCs_stored, &FTorvanWork, &FTorvan_stored, &FTorvanMusicAr, FCurrentESCNum, perEsc,
                           &FShowNumeratorInMusicScript, &FShowSpacesInMusicScript, &FPlaybackMinusOneOctave);
    auto musicToStored = [this] {
        for (int i = 1; i <= MaxESCs; ++i) {
            const TTorvan before = FTorvan_stored[i];
            FTorvan_stored[i].Set_Eep_Note_Array(FTorvanMusicAr[i].Eep_Note_Array);
            FTorvan_stored[i].Set_Eep_Note_Config(FTorvanMusicAr[i].Eep_Note_Config);
            NoteStoredUnwritten(i, before);
        }
    };
    if (ok) {
        if (!perEsc) {
            // Written later by Write Setup to every selected ESC.
            FTorvanWork.Set_Eep_Note_Array(FTorvanMusicAr[FCurrentESCNum].Eep_Note_Array);
            FTorvanWork.Set_Eep_Note_Config(FTorvanMusicAr[FCurrentESCNum].Eep_Note_Config);
            SetupToControls();
        } else if (connected) {
            // After a No the edited notes stay in FTorvanMusicAr alone and are overwritten from
            // the stored slots when the editor is next opened.
            if (ConfirmYesNo(FormatEsc(QStringLiteral(
                    "Do you want to write the Music paramters now to each individual ESC?\\n\\nNote: the application "
                    "is now in a special mode, with the ability to handle the ESCs individually.\\nRight after the "
                    "write operation (Yes) or closing this dialog (No) the application will fall back into the normal "
                    "Master/Slave mode.")))) {
                // The notes must be in the stored slots before FixMusicNoteCtoD runs on them,
                // since copying afterwards would undo its work. Both have to come before
                // WriteSetupAll.
                musicToStored();
                for (int i = 1; i <= MaxESCs; ++i)
                    FTorvan_stored[i].FixMusicNoteCtoD();
                // The window shows itself busy while the ESCs are written.
                EnableControls(false);
                // The destructor enables the controls on every way out, also when the write ends
                // in an exception, which would otherwise leave the window locked.
                struct TEnableAgain {
                    TTorvanInterfaceManager* m;
                    ~TEnableAgain() { m->EnableControls(true); }
                } enableAgain{this};
                WriteSetupAll(false);
            }
        } else {
            // With no connection there is nothing to write to, so the notes are kept in the stored
            // slots, and musicToStored hands each slot's former state to NoteStoredUnwritten.
            musicToStored();
        }
    }
    UpdateMultiESCInfo();
    return ok;
}
