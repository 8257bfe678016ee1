/*
 * Edits the start-up music of one ESC as script text, holding the result as work notes plus a
 * length and an interval that together form the configuration byte. A text change parses the
 * script into the work notes at once, while loading, the example tune, the default and undo go the
 * other way: notes are rendered to text, and new text is parsed again by the same change handler.
 * Handlers end in UpdateControls, which brings the combo boxes, the on/off box and the Undo and
 * Default actions in line with the work values. Init supplies the shared arrays, the ESC number
 * and the playback callbacks; until then there is nothing to undo to or save into. SaveMusic
 * writes the work values to the music record, while undo and change detection compare with the
 * separate settings array.
 */
#include "FrameMusicEditor.h"

#include "Abort.h"
#include "MsgDialogs.h"
#include "StringFormat.h"
#include "TorvanSConst.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton* ActionButton(QWidget* parent, QAction* action, const char* name)
{
    // The default action gives the button its text, tooltip, enabled state and click, so the rest
    // of the class only has to enable or disable the action.
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setDefaultAction(action);
    return b;
}

} // namespace

// The example tune: the opening of a well-known fantasy series' theme,
// G54 D54 D#58 F58 (three times) G52 P8 F54 A#44 D#58 D58 (twice) D52.
const TMusicNoteArray GotMusicNoteArray = [] {
    TMusicNoteArray notes;
    // The tune fills the first 23 bytes; the rest of the array keeps 0xFF.
    notes.fill(0xFF);
    const quint8 tune[] = {0x57, 0x52, 0x13, 0x15, 0x57, 0x52, 0x13, 0x15, 0x57, 0x52, 0x13, 0x15,
                           0x97, 0x3C, 0x55, 0x4A, 0x13, 0x12, 0x55, 0x4A, 0x13, 0x12, 0x92};
    std::copy(std::begin(tune), std::end(tune), notes.begin());
    return notes;
}();

TfraMusicEditor::TfraMusicEditor(QWidget* AOwner)
    : QWidget(AOwner)
{
    setObjectName(QStringLiteral("fraMusicEditor"));
    // The array has no initial value of its own, and UpdateControls compares it with the default
    // notes before any music is loaded.
    FEep_Note_Array_Work.fill(0xFF);

    actAnalyzeScript = new QAction(QStringLiteral("Analyze Script"), this);
    actSetGotMusic = new QAction(QStringLiteral("Set GOT Music"), this);
    actPlayMusic = new QAction(QStringLiteral("Play"), this);
    actStopMusic = new QAction(QStringLiteral("Stop"), this);
    actSetDefault = new QAction(QStringLiteral("Default"), this);
    actUndo = new QAction(QStringLiteral("Undo"), this);
    actAnalyzeScript->setObjectName(QStringLiteral("actAnalyzeScript"));
    actSetGotMusic->setObjectName(QStringLiteral("actSetGotMusic"));
    actPlayMusic->setObjectName(QStringLiteral("actPlayMusic"));
    actStopMusic->setObjectName(QStringLiteral("actStopMusic"));
    actSetDefault->setObjectName(QStringLiteral("actSetDefault"));
    actUndo->setObjectName(QStringLiteral("actUndo"));

    memMusicNotes = new QPlainTextEdit(this);
    memMusicNotes->setObjectName(QStringLiteral("memMusicNotes"));
    memMusicNotes->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    pnlSriptTools = new QWidget(this);
    pnlSriptTools->setObjectName(QStringLiteral("pnlSriptTools"));
    lblLength = new QLabel(QStringLiteral("Gen. Length"), pnlSriptTools);
    lblLength->setObjectName(QStringLiteral("lblLength"));
    cbbLength = new QComboBox(pnlSriptTools);
    cbbLength->setObjectName(QStringLiteral("cbbLength"));
    lblInterval = new QLabel(QStringLiteral("Gen. Interval"), pnlSriptTools);
    lblInterval->setObjectName(QStringLiteral("lblInterval"));
    cbbInterval = new QComboBox(pnlSriptTools);
    cbbInterval->setObjectName(QStringLiteral("cbbInterval"));
    // Items are added in order from 0 to 15, so an item's index is its value; the change handlers
    // and UpdateControls rely on this and never read the item text.
    for (int i = 0; i <= 15; ++i) {
        cbbLength->addItem(QString::number(i));
        cbbInterval->addItem(QString::number(i));
    }
    cbxMusicOnOff = new QCheckBox(QStringLiteral("Music On"), pnlSriptTools);
    cbxMusicOnOff->setObjectName(QStringLiteral("cbxMusicOnOff"));
    sbtnPlayMusic = ActionButton(pnlSriptTools, actPlayMusic, "sbtnPlayMusic");
    sbtnStopMusic = ActionButton(pnlSriptTools, actStopMusic, "sbtnStopMusic");
    sbtnDEFAULT_Eep_Note_Config = ActionButton(pnlSriptTools, actSetDefault, "sbtnDEFAULT_Eep_Note_Config");
    sbtnUNDO_Eep_Note_Config = ActionButton(pnlSriptTools, actUndo, "sbtnUNDO_Eep_Note_Config");
    btnAnalyzeScript = ActionButton(pnlSriptTools, actAnalyzeScript, "btnAnalyzeScript");
    btnSetGOTMusic = ActionButton(pnlSriptTools, actSetGotMusic, "btnSetGOTMusic");

    auto* tools = new QHBoxLayout(pnlSriptTools);
    tools->setContentsMargins(4, 4, 4, 4);
    for (QWidget* w : std::initializer_list<QWidget*>{lblLength, cbbLength, lblInterval, cbbInterval, cbxMusicOnOff,
                                                      sbtnPlayMusic, sbtnStopMusic, sbtnDEFAULT_Eep_Note_Config,
                                                      sbtnUNDO_Eep_Note_Config})
        tools->addWidget(w);
    tools->addStretch();
    tools->addWidget(btnAnalyzeScript);
    tools->addWidget(btnSetGOTMusic);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->addWidget(memMusicNotes, 1);
    main->addWidget(pnlSriptTools);

    actSetDefault->setToolTip(QStringLiteral("Restore factory default value"));
    actUndo->setToolTip(QStringLiteral("Undo changes"));
    actAnalyzeScript->setToolTip(QStringLiteral("Analyze the Music Script in the editor and show errors or success."));
    actSetGotMusic->setToolTip(QStringLiteral("Load GOT Music as example."));
    cbxMusicOnOff->setToolTip(QStringLiteral("Enable play Music at ESC startup"));
    const QString lengthHint = ExpandEscapes(QStringLiteral("Scale general length for all Music Notes.\\n8 = neutral length"));
    cbbLength->setToolTip(lengthHint);
    lblLength->setToolTip(lengthHint);
    const QString intervalHint =
        ExpandEscapes(QStringLiteral("Set general interval for all Music Notes.\\n0 = no pause between Notes"));
    cbbInterval->setToolTip(intervalHint);
    lblInterval->setToolTip(intervalHint);
    actPlayMusic->setToolTip(
        QStringLiteral("Analyze the Music Script in the editor and playback through the speakers."));
    actStopMusic->setToolTip(QStringLiteral("Stop playback through the speakers."));

    // Every handler is an entry from the event loop: a silent abort ends there.
    auto entry = [this](void (TfraMusicEditor::*handler)()) { return [this, handler] { CatchAbort([&] { (this->*handler)(); }); }; };
    // Connected only after the combo boxes are filled: the first addItem moves the index from -1
    // to 0, and with the handlers attached that would replace the initial length and interval of
    // 15 with 0.
    connect(memMusicNotes, &QPlainTextEdit::textChanged, this, entry(&TfraMusicEditor::memMusicNotesChange));
    connect(cbxMusicOnOff, &QCheckBox::toggled, this, entry(&TfraMusicEditor::cbxMusicOnOffChange));
    connect(cbbLength, &QComboBox::currentIndexChanged, this, entry(&TfraMusicEditor::cbbLengthChange));
    connect(cbbInterval, &QComboBox::currentIndexChanged, this, entry(&TfraMusicEditor::cbbIntervalChange));
    connect(actAnalyzeScript, &QAction::triggered, this, entry(&TfraMusicEditor::actAnalyzeScriptExecute));
    connect(actPlayMusic, &QAction::triggered, this, entry(&TfraMusicEditor::actPlayMusicExecute));
    connect(actStopMusic, &QAction::triggered, this, entry(&TfraMusicEditor::actStopMusicExecute));
    connect(actSetGotMusic, &QAction::triggered, this, entry(&TfraMusicEditor::actSetGotMusicExecute));
    connect(actSetDefault, &QAction::triggered, this, entry(&TfraMusicEditor::actSetDefaultExecute));
    connect(actUndo, &QAction::triggered, this, entry(&TfraMusicEditor::actUndoExecute));

    // No text change has been signalled yet, so the handler is called by hand to give the play,
    // stop and analyze actions their state for an empty editor.
    memMusicNotesChange();
    UpdateControls();
}

void TfraMusicEditor::Init(PTorvanArray _pTorvanAr, PTorvanMusicAr _pTorvanMusicAr, PSoundsArray _PSoundsAr,
                           quint8 _CurrentESCNum, TOnPlayMusic OnPlayMusic, TOnStopMusic OnStopMusic)
{
    // Only the pointers are kept, so the arrays must outlive their use here. No music is loaded by
    // this call; LoadInitMusic does that.
    FpTorvanAr = _pTorvanAr;
    FpTorvanMusicAr = _pTorvanMusicAr;
    FPSoundsAr = _PSoundsAr;
    FCurrentESCNum = _CurrentESCNum;
    FOnPlayMusic = std::move(OnPlayMusic);
    FOnStopMusic = std::move(OnStopMusic);
    if (const TTorvan* t = StoredTorvan())
        memMusicNotes->setToolTip(t->GetParameterHint(Eep_Note_Array_ID));
    UpdateControls();
}

const TTorvan* TfraMusicEditor::StoredTorvan() const
{
    // ESC numbers count from 1 and index the array directly, so 0 is refused as well as numbers
    // above MaxESCs.
    if (!FpTorvanAr || FCurrentESCNum < 1 || FCurrentESCNum > MaxESCs)
        return nullptr;
    return &(*FpTorvanAr)[FCurrentESCNum];
}

void TfraMusicEditor::LoadInitMusic(const TMusicNoteArray& aEep_Note_Array, quint8 aEep_Note_Config)
{
    SetNotesAndConfig(aEep_Note_Array, aEep_Note_Config);
    // Forgets what was remembered from earlier music. If the loaded byte is 0xFF, ticking the box
    // then gives 8 * 16 + 0 = 0x80.
    FNote_Len_LastOn = 8;
    FNote_Intv_LastOn = 0;
}

quint8 TfraMusicEditor::GetEep_Note_Config_Work() const
{
    // Length is the high four bits and interval the low four: 10 and 2 give 0xA2, while 15 and 15
    // give 0xFF, the value that means off.
    return quint8(FNote_Len_Work * 16 + FNote_Intv_Work);
}

void TfraMusicEditor::UpdateMusicOnState()
{
    // Must be set before setChecked, which runs cbxMusicOnOffChange at once. In the other order
    // the handler would take the change for a user's click and overwrite length and interval.
    FIsMusicOn = GetEep_Note_Config_Work() != MusicOffConfig;
    if (cbxMusicOnOff->isChecked() != FIsMusicOn)
        cbxMusicOnOff->setChecked(FIsMusicOn); // the change handler sees agreement and does nothing
}

bool TfraMusicEditor::SetNotesAndConfig(const TMusicNoteArray& notes, quint8 config)
{
    // UpdateMusicText passes the work array itself as notes, so notes must not be read after
    // setPlainText below, whose parse writes to that array.
    FEep_Note_Array_Work = notes;
    // Length and interval have to be in place before the text is replaced, because the parse
    // started by the change signal uses them. For 0x80 they become 8 and 0.
    FNote_Len_Work = config >> 4;
    FNote_Intv_Work = config & 0x0F;
    UpdateMusicOnState();
    QString script;
    const bool rendered = MusicNotesToScript(notes, FShowNumerator, FShowSpaces, script);
    const bool result = rendered && !script.isEmpty();
    if (memMusicNotes->toPlainText().trimmed() != script) {
        memMusicNotes->setPlainText(script); // parsed by the change handler
    } else {
        // The text already matches, so no change handler runs and the actions take their state
        // from the rendering result.
        actPlayMusic->setEnabled(result);
        actStopMusic->setEnabled(result);
    }
    UpdateControls();
    return result;
}

void TfraMusicEditor::UpdateControls()
{
    {
        // Without the blockers, setting an index would re-enter the change handlers. When 15 and
        // 15 arrive while FIsMusicOn is still true, cbbLengthChange would turn the interval into
        // 14 and music could not be shown as off.
        const QSignalBlocker b1(cbbLength);
        const QSignalBlocker b2(cbbInterval);
        cbbLength->setCurrentIndex(FNote_Len_Work);
        cbbInterval->setCurrentIndex(FNote_Intv_Work);
    }
    UpdateMusicOnState();
    const bool on = GetEep_Note_Config_Work() != MusicOffConfig;
    // While music is off both boxes stand at 15 and are locked; the way back on is the check box,
    // which restores the remembered values.
    cbbLength->setEnabled(on);
    cbbInterval->setEnabled(on);
    actUndo->setEnabled(MusicChanged());
    // Both parts must match: music that is switched off but still has other notes can be reset to
    // the default.
    actSetDefault->setEnabled(!(GetEep_Note_Config_Work() == MusicOffConfig && FEep_Note_Array_Work == DefaultNoteArray));
}

void TfraMusicEditor::memMusicNotesChange()
{
    // Runs on every edit, so errors stay silent here. Analyze needs only some text, not a valid
    // script, since it is the way to see the errors.
    const bool ok = TextToData(false);
    actPlayMusic->setEnabled(ok);
    actStopMusic->setEnabled(ok);
    actAnalyzeScript->setEnabled(TextHasData());
}

bool TfraMusicEditor::TextToData(bool ShowErrors)
{
    const QString text = memMusicNotes->toPlainText();
    // A failed parse also changes the work notes, leaving those before the error, so the controls
    // are refreshed whatever the result.
    const bool ok = MusicScriptToNotes(text, FNote_Len_Work, FNote_Intv_Work, FEep_Note_Array_Work, FPSoundsAr,
                                       FCurrentESCNum, ShowErrors);
    UpdateControls();
    // Text such as "1/" alone is no script once cleaned, and the codec has
    // nothing to say about it: the user still learns why it fails.
    if (!ok && ShowErrors && TextHasData() && MusicScriptIsEmpty(text))
        ShowNoScriptCommands();
    return ok;
}

void TfraMusicEditor::ShowNoScriptCommands() const
{
    ShowInfo(Format(QStringLiteral("No Script commands for ESC#%d found."), int(FCurrentESCNum)));
}

bool TfraMusicEditor::TextHasData() const
{
    return !memMusicNotes->toPlainText().trimmed().isEmpty();
}

bool TfraMusicEditor::AnalyzeScript(bool ShowSuccess)
{
    // Blank text is reported here and never reaches TextToData, whose own message covers only text
    // that is not blank but holds no commands; the user sees one message in either case.
    if (!TextHasData()) {
        ShowNoScriptCommands();
        return false;
    }
    const bool ok = TextToData(true);
    if (ok && ShowSuccess)
        ShowInfo(Format(QStringLiteral("All Script commands for ESC#%d seem to be valid."), int(FCurrentESCNum)));
    return ok;
}

void TfraMusicEditor::cbxMusicOnOffChange()
{
    // Equal states mean that UpdateMusicOnState moved the box, not the user, so the work values
    // must stay as they are.
    if (cbxMusicOnOff->isChecked() == FIsMusicOn)
        return;
    FIsMusicOn = cbxMusicOnOff->isChecked();
    if (FIsMusicOn) {
        FNote_Len_Work = FNote_Len_LastOn;
        FNote_Intv_Work = FNote_Intv_LastOn;
        // A remembered 15 and 15 would still read as off, and UpdateControls would untick the box
        // again, so the neutral 8 and 0 are used instead.
        if (GetEep_Note_Config_Work() == MusicOffConfig) {
            FNote_Len_Work = 8;
            FNote_Intv_Work = 0;
        }
    } else {
        // Remembered before being overwritten: 0xA2 becomes 0xFF on switching off and returns as
        // 0xA2 on switching on.
        FNote_Len_LastOn = FNote_Len_Work;
        FNote_Intv_LastOn = FNote_Intv_Work;
        FNote_Len_Work = 15;
        FNote_Intv_Work = 15;
    }
    UpdateControls();
}

void TfraMusicEditor::cbbLengthChange()
{
    const int v = cbbLength->currentIndex();
    // An index of -1 means no selection and would become 255 in the quint8.
    if (v < 0)
        return;
    FNote_Len_Work = quint8(v);
    // While music is on, the configuration never becomes "off".
    if (FIsMusicOn && FNote_Len_Work == 15 && FNote_Intv_Work == 15)
        FNote_Intv_Work = 14;
    UpdateControls();
}

void TfraMusicEditor::cbbIntervalChange()
{
    const int v = cbbInterval->currentIndex();
    if (v < 0)
        return;
    FNote_Intv_Work = quint8(v);
    // The value just picked stands and the other one gives way: choosing interval 15 at length 15
    // gives 14 and 15, which is 0xEF and still on.
    if (FIsMusicOn && FNote_Intv_Work == 15 && FNote_Len_Work == 15)
        FNote_Len_Work = 14;
    UpdateControls();
}

void TfraMusicEditor::actAnalyzeScriptExecute()
{
    AnalyzeScript(true);
}

void TfraMusicEditor::actPlayMusicExecute()
{
    if (GetEep_Note_Config_Work() == MusicOffConfig)
        return;
    const QString file = MusicDir + MusicTestWavFile;
    // Earlier playback is stopped before the wave file is written again.
    DoPlayerExit();
    // The order matters: TextToData fills the tone list that MusicToWave then reads, and playback
    // starts only if both succeed.
    if (TextToData(true) && MusicToWave(file, FPSoundsAr, FCurrentESCNum, wfSawtooth, FPlaybackMinusOneOctave)
        && FOnPlayMusic)
        FOnPlayMusic(file);
}

void TfraMusicEditor::actStopMusicExecute()
{
    DoPlayerExit();
}

void TfraMusicEditor::DoPlayerExit()
{
    // Calling an empty std::function throws, so a callback that was not supplied is skipped.
    if (FOnStopMusic)
        FOnStopMusic();
}

void TfraMusicEditor::actSetGotMusicExecute()
{
    SetNotesAndConfig(GotMusicNoteArray, GotMusicNoteConfig);
}

void TfraMusicEditor::actSetDefaultExecute()
{
    SetNotesAndConfig(DefaultNoteArray, DefaultNoteConfig);
}

void TfraMusicEditor::actUndoExecute()
{
    // Returns to the notes and configuration in the ESC's settings object in one step, not edit by
    // edit; without such an object nothing happens.
    if (const TTorvan* t = StoredTorvan())
        SetNotesAndConfig(t->Get_Eep_Note_Array(), t->Get_Eep_Note_Config());
}

bool TfraMusicEditor::MusicChanged() const
{
    const TTorvan* t = StoredTorvan();
    if (!t)
        return false;
    return t->Get_Eep_Note_Config() != GetEep_Note_Config_Work() || t->Get_Eep_Note_Array() != FEep_Note_Array_Work;
}

bool TfraMusicEditor::SaveMusic()
{
    DoPlayerExit();
    // Text that does not parse blocks saving, but a blank script passes and the current work
    // values are stored.
    if (!TextToData(true) && TextHasData())
        return false;
    if (!FpTorvanMusicAr || FCurrentESCNum < 1 || FCurrentESCNum > MaxESCs)
        return false;
    TTorvanMusic& record = (*FpTorvanMusicAr)[FCurrentESCNum];
    // Only the music record is written. MusicChanged compares with the settings array, so saving
    // does not by itself make the music count as unchanged.
    record.Eep_Note_Config = GetEep_Note_Config_Work();
    record.Eep_Note_Array = FEep_Note_Array_Work;
    return true;
}

bool TfraMusicEditor::GetMusicScript(QString& aText, quint8& aNote_Len_Work, quint8& aNote_Intv_Work) const
{
    // The text does not contain the general length and interval, so they are handed out beside it;
    // SetMusicScript takes the same three values.
    aText = memMusicNotes->toPlainText().trimmed();
    aNote_Len_Work = FNote_Len_Work;
    aNote_Intv_Work = FNote_Intv_Work;
    return true;
}

void TfraMusicEditor::SetMusicScript(const QString& aText, quint8 aNote_Len_Work, quint8 aNote_Intv_Work)
{
    // Set before the text, because setPlainText parses at once and uses them.
    FNote_Len_Work = aNote_Len_Work;
    FNote_Intv_Work = aNote_Intv_Work;
    if (memMusicNotes->toPlainText() == aText)
        memMusicNotesChange(); // no change signal, but the length or interval may have changed
    else
        memMusicNotes->setPlainText(aText);
    // Rewrites the script with this editor's own numerator and spacing options, provided that it
    // parses.
    UpdateMusicText();
}

bool TfraMusicEditor::ScriptParses() const
{
    // The local array and the null tone list take the place of the real targets, so checking a
    // faulty script cannot cut short the work notes.
    TMusicNoteArray notes;
    return MusicScriptToNotes(memMusicNotes->toPlainText(), FNote_Len_Work, FNote_Intv_Work, notes, nullptr,
                              FCurrentESCNum, false);
}

void TfraMusicEditor::UpdateMusicText()
{
    // The work notes of a script with an error are those before the error:
    // redrawn from them, the script would lose the error and everything after
    // it without a word, and Analyze would then call the rest valid.
    if (TextHasData() && !ScriptParses()) {
        UpdateControls();
        return;
    }
    // The configuration byte splits back into the same length and interval, so only the way the
    // text is written can change. Blank text also gets here and is redrawn from the work notes.
    SetNotesAndConfig(FEep_Note_Array_Work, GetEep_Note_Config_Work());
}
