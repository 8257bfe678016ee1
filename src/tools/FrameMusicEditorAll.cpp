/*
 * Runs the dialog page that edits start-up music for up to eight ESCs, one editor per tab, plus
 * actions that work on all shown tabs together. Init hands in the caller's settings and decides
 * which tabs show; later loops ask TabShown, so tab visibility records which ESCs take part. The
 * editors share one sound array and play through this frame's single player. Saving and loading go
 * through INI-style text files in the music folder. Apply lets each shown editor save its music,
 * and the modal result tells ShowMusicEditorAll's caller whether anything was applied.
 */
#include "FrameMusicEditorAll.h"

#include "Abort.h"
#include "FormModalDlg.h"
#include "FrameMusicSelect.h"
#include "IniFile.h"
#include "MsgDialogs.h"
#include "ScreenShotHelper.h"
#include "ScreenshotButton.h"
#include "StringFormat.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int FrameWidth = 780;
constexpr int FrameHeight = 540;

// An editable drop-down that refreshes its list each time it opens.
class TPopupComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    // May stay empty, in which case the list opens as it is; showPopup tests for that before
    // calling.
    std::function<void()> OnPopup;
    void showPopup() override
    {
        // Has to run before the base class opens the list, so that the drop-down already holds the
        // refreshed entries.
        if (OnPopup)
            CatchAbort(OnPopup);
        QComboBox::showPopup();
    }
};

QToolButton* ActionButton(QWidget* parent, QAction* action, const char* name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    // The button takes its text, tooltip and enabled state from the action, so code elsewhere
    // changes the action and leaves the button alone.
    b->setDefaultAction(action);
    return b;
}

QAction* NewAction(QObject* parent, const QString& caption, const char* name)
{
    auto* a = new QAction(caption, parent);
    a->setObjectName(QLatin1String(name));
    return a;
}

// The script file of a name: ".txt" is added unless the name ends in it.
// (Replacing whatever follows the last "." instead would send a listed name
// such as "my.song" to "my.txt".)
QString MusicFileName(const QString& name)
{
    // The test ignores case: "song.TXT" stays as it is, "song" becomes "song.txt" and "my.song"
    // becomes "my.song.txt".
    return name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".txt");
}

void PopupAt(QMenu* menu, QWidget* w, const QPoint& pos)
{
    // The position arrives in the widget's own coordinates, while a menu opens at a screen
    // position. popup() returns at once instead of waiting for a choice; the chosen action reports
    // through its triggered signal.
    menu->popup(w->mapToGlobal(pos));
}

// Replaces the widget's own context menu with the given one. The menu is shared by several
// editors, so it doesn't know which one was clicked; the propagate handlers take the current tab
// as their source. The connection lives as long as the widget, and the menu must do so too.
void AttachMenu(QWidget* w, QMenu* menu)
{
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(w, &QWidget::customContextMenuRequested, w, [w, menu](const QPoint& pos) { PopupAt(menu, w, pos); });
}

// Section name per ESC as the save writes it, so ESC 3 goes to "MUSIC#3". Loading doesn't rely on
// this pattern, because the user picks sections there.
const QString MusicSectionFmt = QStringLiteral("MUSIC#%d");

} // namespace

// Builds the widgets, then connects signals, then sets the starting state. Signals sent while the
// widgets are being filled therefore reach no handler, and the two calls at the end do that work
// once. The frame still has no ESC data afterwards; Init supplies it.
TfraMusicEditorAll::TfraMusicEditorAll(QWidget* AOwner)
    : QWidget(AOwner)
{
    setObjectName(QStringLiteral("Music_Editor"));
    resize(FrameWidth, FrameHeight);

    actAnalyzeScript = NewAction(this, QStringLiteral("Analyze Script"), "actAnalyzeScript");
    actPlayMusic = NewAction(this, QStringLiteral("Play"), "actPlayMusic");
    actStopMusic = NewAction(this, QStringLiteral("Stop"), "actStopMusic");
    actLoadMusic = NewAction(this, QStringLiteral("Load"), "actLoadMusic");
    actSaveMusic = NewAction(this, QStringLiteral("Save"), "actSaveMusic");
    actDeleteMusic = NewAction(this, QStringLiteral("Delete"), "actDeleteMusic");
    // The three propagate actions start without a caption, because theirs names the current tab;
    // pcgMusicEditorsChange fills it in.
    actPropagateMusicToAllESC = NewAction(this, QString(), "actPropagateMusicToAllESC");
    actPropagateGenLengthToAllESC = NewAction(this, QString(), "actPropagateGenLengthToAllESC");
    actPropagateGenIntervalToAllESC = NewAction(this, QString(), "actPropagateGenIntervalToAllESC");
    pmnPropagateMusic = new QMenu(this);
    pmnPropagateMusic->setObjectName(QStringLiteral("pmnPropagateMusic"));
    pmnPropagateMusic->addAction(actPropagateMusicToAllESC);
    pmnPropagateLength = new QMenu(this);
    pmnPropagateLength->setObjectName(QStringLiteral("pmnPropagateLength"));
    pmnPropagateLength->addAction(actPropagateGenLengthToAllESC);
    pmnPropagateInterval = new QMenu(this);
    pmnPropagateInterval->setObjectName(QStringLiteral("pmnPropagateInterval"));
    pmnPropagateInterval->addAction(actPropagateGenIntervalToAllESC);

    pcgMusicEditors = new QTabWidget(this);
    pcgMusicEditors->setObjectName(QStringLiteral("pcgMusicEditors"));
    pcgMusicEditors->setTabPosition(QTabWidget::South);
    // ESC numbers count from 1 while tab indexes count from 0, so ESC n sits at tab n - 1. The two
    // arrays are indexed by ESC number, and slot 0 isn't filled. Other loops run to MaxESCs over
    // the same slots, so that limit and this one must agree.
    for (int n = 1; n <= 8; ++n) {
        auto* tab = new QWidget;
        tab->setObjectName(QStringLiteral("tbsESC_%1").arg(n));
        auto* editor = new TfraMusicEditor(tab);
        editor->setObjectName(QStringLiteral("fraMusicEditor%1").arg(n));
        auto* l = new QVBoxLayout(tab);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(editor);
        pcgMusicEditors->addTab(tab, QStringLiteral("ESC#%1").arg(n));
        FTabSheetAr[size_t(n)] = tab;
        FMusicEditorFrameAr[size_t(n)] = editor;
    }

    grbAllESC = new QGroupBox(QStringLiteral("All ESC together"), this);
    grbAllESC->setObjectName(QStringLiteral("grbAllESC"));
    cbxShowNumerator = new QCheckBox(QStringLiteral("Show 1/X for length"), grbAllESC);
    cbxShowNumerator->setObjectName(QStringLiteral("cbxShowNumerator"));
    cbxShowSpaces = new QCheckBox(QStringLiteral("Show Spaces"), grbAllESC);
    cbxShowSpaces->setObjectName(QStringLiteral("cbxShowSpaces"));
    cbxPlaybackMinusOneOctave = new QCheckBox(QStringLiteral("Play 1 Octave lower"), grbAllESC);
    cbxPlaybackMinusOneOctave->setObjectName(QStringLiteral("cbxPlaybackMinusOneOctave"));
    sbtnPlayMusic = ActionButton(grbAllESC, actPlayMusic, "sbtnPlayMusic");
    sbtnStopMusic = ActionButton(grbAllESC, actStopMusic, "sbtnStopMusic");
    btnAnalyzeScript = ActionButton(grbAllESC, actAnalyzeScript, "btnAnalyzeScript");

    pnlMusicFileManager = new QWidget(grbAllESC);
    pnlMusicFileManager->setObjectName(QStringLiteral("pnlMusicFileManager"));
    auto* fileLabel = new QLabel(QStringLiteral("Music Script File Manager"), pnlMusicFileManager);
    auto* combo = new TPopupComboBox(pnlMusicFileManager);
    // Set after construction, since the inherited constructors take no callback. It rereads the
    // folder at each opening, so files added or removed meanwhile show up.
    combo->OnPopup = [this] { cbbLoadSaveMusicPopup(); };
    cbbLoadSaveMusic = combo;
    cbbLoadSaveMusic->setObjectName(QStringLiteral("cbbLoadSaveMusic"));
    cbbLoadSaveMusic->setEditable(true);
    // Without this, pressing Enter would add the typed text to the list, which is meant to hold
    // names of files found in the folder.
    cbbLoadSaveMusic->setInsertPolicy(QComboBox::NoInsert);
    cbbLoadSaveMusic->setMinimumWidth(160);
    sbtnLoadMusic = ActionButton(pnlMusicFileManager, actLoadMusic, "sbtnLoadMusic");
    sbtnSaveMusic = ActionButton(pnlMusicFileManager, actSaveMusic, "sbtnSaveMusic");
    sbtnDeleteMusic = ActionButton(pnlMusicFileManager, actDeleteMusic, "sbtnDeleteMusic");
    auto* files = new QHBoxLayout(pnlMusicFileManager);
    files->setContentsMargins(0, 0, 0, 0);
    files->addWidget(fileLabel);
    files->addWidget(cbbLoadSaveMusic, 1);
    files->addWidget(sbtnLoadMusic);
    files->addWidget(sbtnSaveMusic);
    files->addWidget(sbtnDeleteMusic);

    auto* group = new QVBoxLayout(grbAllESC);
    auto* options = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{cbxShowNumerator, cbxShowSpaces, cbxPlaybackMinusOneOctave})
        options->addWidget(w);
    options->addStretch();
    for (QWidget* w : std::initializer_list<QWidget*>{sbtnPlayMusic, sbtnStopMusic, btnAnalyzeScript})
        options->addWidget(w);
    group->addLayout(options);
    group->addWidget(pnlMusicFileManager);

    btnSaveScreenShot = NewScreenshotButton(QStringLiteral("btnSaveScreenShot"), this);
    btnAbort = new QPushButton(QStringLiteral("Cancel"), this);
    btnAbort->setObjectName(QStringLiteral("btnAbort"));
    // Keeps Cancel from becoming the Enter key's button when it gets the focus; Apply Music is the
    // default button of the hosting dialog.
    btnAbort->setAutoDefault(false);
    btnApplyMusic = new QPushButton(QStringLiteral("Apply Music"), this);
    btnApplyMusic->setObjectName(QStringLiteral("btnApplyMusic"));
    btnApplyMusic->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnSaveScreenShot);
    bottom->addStretch();
    bottom->addWidget(btnAbort);
    bottom->addWidget(btnApplyMusic);

    auto* main = new QVBoxLayout(this);
    main->addWidget(pcgMusicEditors, 1);
    main->addWidget(grbAllESC);
    main->addLayout(bottom);

    btnApplyMusic->setToolTip(QStringLiteral("Save Music Script to the current ESC(s) workspace and close Music Editor."));
    btnAbort->setToolTip(QStringLiteral("Close Music Editor without saving the Music Script."));
    cbxPlaybackMinusOneOctave->setToolTip(ExpandEscapes(QStringLiteral(
        "Affects only playback through the speakers: Although the frequency is halved, usually the simulation\\nthrough "
        "the audio system sounds more motor-like realistic, if played back one octave lower.")));
    cbxShowNumerator->setToolTip(QStringLiteral("Show or hide numerator for Note/Pause length fraction in script text."));
    cbxShowSpaces->setToolTip(QStringLiteral("Show or hide between characters in script text."));
    actAnalyzeScript->setToolTip(QStringLiteral("Analyze the Music Scripts in the editors and show errors or success."));
    sbtnPlayMusic->setToolTip(
        QStringLiteral("Analyze the Music Scripts in the editors and playback combined Music through the speakers."));
    sbtnStopMusic->setToolTip(QStringLiteral("Stop playback through the speakers."));
    cbbLoadSaveMusic->setToolTip(ExpandEscapes(QStringLiteral(
        "Enter a name for the current Music\\nto save the Music Script as a text file,\\nor pick a file name from the "
        "drop down list to\\nload, overwrite or delete an existing Script.")));

    // Wraps a member function as a slot that runs inside CatchAbort. The lambda takes no
    // parameters, so signals that carry a bool, an int or a string all fit, and it drops a return
    // value such as that of actAnalyzeScriptExecute.
    auto entry = [this](auto handler) { return [this, handler] { CatchAbort([&] { (this->*handler)(); }); }; };
    // Changing tabs ends playback, also when code changes the tab, as actAnalyzeScriptExecute does
    // while it walks through the editors.
    connect(pcgMusicEditors, &QTabWidget::currentChanged, this, [this] {
        CatchAbort([this] {
            StopMusic();
            pcgMusicEditorsChange();
        });
    });
    connect(cbxShowNumerator, &QCheckBox::toggled, this, entry(&TfraMusicEditorAll::cbxShowNumeratorChange));
    connect(cbxShowSpaces, &QCheckBox::toggled, this, entry(&TfraMusicEditorAll::cbxShowSpacesChange));
    connect(cbxPlaybackMinusOneOctave, &QCheckBox::toggled, this,
            entry(&TfraMusicEditorAll::cbxPlaybackMinusOneOctaveChange));
    connect(actAnalyzeScript, &QAction::triggered, this, entry(&TfraMusicEditorAll::actAnalyzeScriptExecute));
    connect(actPlayMusic, &QAction::triggered, this, entry(&TfraMusicEditorAll::actPlayMusicExecute));
    connect(actStopMusic, &QAction::triggered, this, entry(&TfraMusicEditorAll::actStopMusicExecute));
    connect(actSaveMusic, &QAction::triggered, this, entry(&TfraMusicEditorAll::actSaveMusicExecute));
    connect(actLoadMusic, &QAction::triggered, this, entry(&TfraMusicEditorAll::actLoadMusicExecute));
    connect(actDeleteMusic, &QAction::triggered, this, entry(&TfraMusicEditorAll::actDeleteMusicExecute));
    // Typing and picking from the list are reported by different signals, and both can change
    // which file the three file buttons would act on.
    connect(cbbLoadSaveMusic, &QComboBox::editTextChanged, this, entry(&TfraMusicEditorAll::cbbLoadSaveMusicChange));
    connect(cbbLoadSaveMusic, &QComboBox::currentIndexChanged, this,
            entry(&TfraMusicEditorAll::cbbLoadSaveMusicChange));
    connect(actPropagateMusicToAllESC, &QAction::triggered, this,
            entry(&TfraMusicEditorAll::actPropagateMusicToAllESCExecute));
    connect(actPropagateGenLengthToAllESC, &QAction::triggered, this,
            entry(&TfraMusicEditorAll::actPropagateGenLengthToAllESCExecute));
    connect(actPropagateGenIntervalToAllESC, &QAction::triggered, this,
            entry(&TfraMusicEditorAll::actPropagateGenIntervalToAllESCExecute));
    connect(btnApplyMusic, &QPushButton::clicked, this, entry(&TfraMusicEditorAll::btnApplyMusicClick));
    connect(btnAbort, &QPushButton::clicked, this, entry(&TfraMusicEditorAll::btnAbortClick));
    connect(btnSaveScreenShot, &QPushButton::clicked, this, entry(&TfraMusicEditorAll::btnSaveScreenshotClick));

    // Besides filling the list, this sets the enabled state of Save, Load and Delete for the still
    // empty name.
    FillMusicFileList();
    // The first tab became current before the signal was connected, so the propagate captions must
    // be set by hand here.
    pcgMusicEditorsChange();
}

TfraMusicEditorAll::~TfraMusicEditorAll()
{
    // Stops and frees the player while the frame is still whole, so sound doesn't outlive the
    // dialog.
    StopMusic();
}

// Takes over the caller's data, chooses the tabs and loads the music into the editors. The
// pointers are kept, not what they point to, so the caller's objects must outlive the frame. The
// three bool pointers are both input and output: they set the checkboxes now and receive each
// later change.
bool TfraMusicEditorAll::Init(PESCArray _pESCArray, PTorvan _pTorvanWork, PTorvanArray _pTorvanAr,
                              PTorvanMusicAr _pTorvanMusicAr, quint8 /*_CurrentESCNum*/, bool _ShowMulti,
                              bool* ApShowNumeratorOnScript, bool* ApShowSpacesInScript,
                              bool* ApPlaybackMinusOneOctave)
{
    // Checked before anything is stored, so a refused call leaves the frame as it was.
    // ShowMusicEditorAll then doesn't open the dialog.
    if (!_pESCArray || !_pTorvanWork || !_pTorvanAr || !_pTorvanMusicAr || !ApShowNumeratorOnScript
        || !ApShowSpacesInScript || !ApPlaybackMinusOneOctave)
        return false;
    FpESCArray = _pESCArray;
    FpTorvanWork = _pTorvanWork;
    FpTorvanAr = _pTorvanAr;
    FpTorvanMusicAr = _pTorvanMusicAr;
    FShowMulti = _ShowMulti;
    FpShowNumeratorInScript = ApShowNumeratorOnScript;
    FpShowSpacesInScript = ApShowSpacesInScript;
    FpPlaybackMinusOneOctave = ApPlaybackMinusOneOctave;

    // Counting down makes the lowest selected number the last one written: with ESCs 2 and 4
    // selected the result is 2. With none selected it stays 1.
    int firstSelected = 1;
    for (int n = MaxESCs; n >= 1; --n)
        if ((*FpESCArray)[n].Selected)
            firstSelected = n;
    // True once at least one ESC was found or had its settings read. If not, there is nothing to
    // choose by, and all tabs are shown.
    bool known = false;
    for (int n = 1; n <= MaxESCs; ++n)
        if ((*FpESCArray)[n].TargetFound || (*FpTorvanAr)[n].GetReadSettingResult() == _SetupReadSuccess)
            known = true;

    for (int n = 1; n <= MaxESCs; ++n) {
        bool shown = true;
        if (known) {
            // In multi mode the selected ESCs show, and firstSelected is added so that ESC 1
            // remains a candidate when none is selected. In single mode only firstSelected
            // qualifies. Either way the ESC's settings must also hold a valid note array, so a
            // candidate can still drop out.
            shown = FShowMulti ? ((*FpESCArray)[n].Selected || n == firstSelected) : n == firstSelected;
            shown = shown && (*FpTorvanAr)[n].IsParameterValid(Eep_Note_Array_ID);
        }
        pcgMusicEditors->setTabVisible(n - 1, shown);
        if (!shown)
            continue;
        TfraMusicEditor* ed = Editor(n);
        // Each editor gets the same FSoundsAr, which RenderAllMusic later turns into one wave. The
        // two callbacks route an editor's own playback through this frame's player, so tabs don't
        // play over each other.
        ed->Init(FpTorvanAr, FpTorvanMusicAr, &FSoundsAr, quint8(n),
                 [this](const QString& file) { PlayMusicFile(file); }, [this] { StopMusic(); });
        // The display options are set before the music is loaded, so they are in place when the
        // loaded notes are turned into text.
        ed->SetShowNumeratorInMusicScript(*FpShowNumeratorInScript);
        ed->SetShowSpacesInMusicScript(*FpShowSpacesInScript);
        ed->SetPlaybackMinusOneOctave(*FpPlaybackMinusOneOctave);
        AttachMenu(ed->memMusicNotes, pmnPropagateMusic);
        AttachMenu(ed->lblLength, pmnPropagateLength);
        AttachMenu(ed->cbbLength, pmnPropagateLength);
        AttachMenu(ed->lblInterval, pmnPropagateInterval);
        AttachMenu(ed->cbbInterval, pmnPropagateInterval);
        // In multi mode each ESC shows its own stored music. In single mode the music comes from
        // the working copy, and only for firstSelected; if all tabs show because no ESC is known,
        // the other editors get no music loaded here.
        if (FShowMulti)
            ed->LoadInitMusic((*FpTorvanAr)[n].Get_Eep_Note_Array(), (*FpTorvanAr)[n].Get_Eep_Note_Config());
        else if (n == firstSelected)
            ed->LoadInitMusic(FpTorvanWork->Get_Eep_Note_Array(), FpTorvanWork->Get_Eep_Note_Config());
    }

    {
        // The editors already have these values, so the toggled handlers are kept quiet while the
        // checkboxes catch up.
        const QSignalBlocker b1(cbxShowNumerator);
        const QSignalBlocker b2(cbxShowSpaces);
        const QSignalBlocker b3(cbxPlaybackMinusOneOctave);
        cbxShowNumerator->setChecked(*FpShowNumeratorInScript);
        cbxShowSpaces->setChecked(*FpShowSpacesInScript);
        cbxPlaybackMinusOneOctave->setChecked(*FpPlaybackMinusOneOctave);
    }
    for (int n = 1; n <= MaxESCs; ++n)
        if (TabShown(n)) {
            // Signals are blocked here, and none would come anyway if this tab were already
            // current, so the captions are refreshed by the explicit call after the loop.
            const QSignalBlocker b(pcgMusicEditors);
            pcgMusicEditors->setCurrentIndex(n - 1);
            break;
        }
    pcgMusicEditorsChange();
    return true;
}

bool TfraMusicEditorAll::TabShown(int escNum) const
{
    // Asks about the tab's own flag as set by Init, not whether its page is on screen, so
    // background tabs count as shown.
    return pcgMusicEditors->isTabVisible(escNum - 1);
}

TfraMusicEditor* TfraMusicEditorAll::ActiveEditor() const
{
    // Finds the editor by comparing page widgets instead of computing from the index. If no page
    // is current, editor 1 is returned, so callers get a pointer without having to test it.
    for (int n = 1; n <= MaxESCs; ++n)
        if (pcgMusicEditors->currentWidget() == FTabSheetAr[size_t(n)])
            return Editor(n);
    return Editor(1);
}

void TfraMusicEditorAll::SetModalResult(int result)
{
    FModalResult = result;
    // 0 keeps the dialog open.
    if (result != mrNone)
        SetHostModalResult(this, result);
}

void TfraMusicEditorAll::pcgMusicEditorsChange()
{
    const int index = pcgMusicEditors->currentIndex();
    // A tab widget without a current tab reports -1; the captions then stay as they are.
    if (index < 0)
        return;
    const QString caption = pcgMusicEditors->tabText(index);
    actPropagateMusicToAllESC->setText(
        QStringLiteral("Propagate Music of Editor for \"") + caption + QStringLiteral("\" to all other ESC Editors"));
    actPropagateGenIntervalToAllESC->setText(QStringLiteral("Propagate general Note interval of Editor for \"") + caption
                                             + QStringLiteral("\" to all other ESC Editors"));
    actPropagateGenLengthToAllESC->setText(QStringLiteral("Propagate general Note length of Editor for \"") + caption
                                           + QStringLiteral("\" to all other ESC Editors"));
}

// Passes the option on to the shown editors and rebuilds the text only where the value really
// changes. The caller's bool is written at once, so closing with Cancel doesn't bring the old
// setting back.
void TfraMusicEditorAll::cbxShowNumeratorChange()
{
    const bool v = cbxShowNumerator->isChecked();
    for (int n = 1; n <= MaxESCs; ++n)
        if (TabShown(n) && Editor(n)->ShowNumeratorInMusicScript() != v) {
            Editor(n)->SetShowNumeratorInMusicScript(v);
            Editor(n)->UpdateMusicText();
        }
    // The pointer is null until Init has succeeded, while the checkbox is already connected.
    if (FpShowNumeratorInScript)
        *FpShowNumeratorInScript = v;
}

void TfraMusicEditorAll::cbxShowSpacesChange()
{
    const bool v = cbxShowSpaces->isChecked();
    for (int n = 1; n <= MaxESCs; ++n)
        if (TabShown(n) && Editor(n)->ShowSpacesInMusicScript() != v) {
            Editor(n)->SetShowSpacesInMusicScript(v);
            Editor(n)->UpdateMusicText();
        }
    if (FpShowSpacesInScript)
        *FpShowSpacesInScript = v;
}

void TfraMusicEditorAll::cbxPlaybackMinusOneOctaveChange()
{
    // The octave is fixed when the wave is rendered, so a running sound would go on with the old
    // setting; the next Play uses the new one.
    StopMusic();
    const bool v = cbxPlaybackMinusOneOctave->isChecked();
    for (int n = 1; n <= MaxESCs; ++n)
        if (TabShown(n))
            Editor(n)->SetPlaybackMinusOneOctave(v);
    if (FpPlaybackMinusOneOctave)
        *FpPlaybackMinusOneOctave = v;
}

// Analyzes the shown editors in turn, bringing each to the front so that what it reports is seen
// beside its script, then returns to the tab the user was on. The result is true only if all of
// them pass.
bool TfraMusicEditorAll::actAnalyzeScriptExecute()
{
    const int before = pcgMusicEditors->currentIndex();
    bool all = true;
    for (int n = 1; n <= MaxESCs; ++n) {
        if (!TabShown(n))
            continue;
        pcgMusicEditors->setCurrentIndex(n - 1);
        // AnalyzeScript stands on the left of && on purpose: the other way round, the first
        // failure would keep the remaining editors from being analyzed.
        all = Editor(n)->AnalyzeScript(true) && all;
    }
    pcgMusicEditors->setCurrentIndex(before);
    return all;
}

void TfraMusicEditorAll::actPropagateMusicToAllESCExecute()
{
    TfraMusicEditor* source = ActiveEditor();
    // A source that fails its analysis is not copied, so the other editors keep their scripts.
    if (!source->AnalyzeScript(false))
        return;
    QString text;
    quint8 len = 0, intv = 0;
    source->GetMusicScript(text, len, intv);
    for (int n = 1; n <= MaxESCs; ++n)
        if (TabShown(n) && Editor(n) != source) {
            Editor(n)->SetMusicScript(text, len, intv);
            Editor(n)->UpdateMusicText();
        }
}

// Changes only the general length of the other shown editors. Each target's text and interval are
// read and written back: a target with length 4 and interval 9 ends up at 7 and 9 if the source
// has length 7.
void TfraMusicEditorAll::actPropagateGenLengthToAllESCExecute()
{
    TfraMusicEditor* source = ActiveEditor();
    for (int n = 1; n <= MaxESCs; ++n)
        if (TabShown(n) && Editor(n) != source) {
            QString text;
            quint8 len = 0, intv = 0;
            Editor(n)->GetMusicScript(text, len, intv);
            Editor(n)->SetMusicScript(text, source->Note_Len_Work(), intv);
            Editor(n)->UpdateMusicText();
        }
}

// Counterpart of the length version: here the target's own text and length are put back, and only
// the interval comes from the source.
void TfraMusicEditorAll::actPropagateGenIntervalToAllESCExecute()
{
    TfraMusicEditor* source = ActiveEditor();
    for (int n = 1; n <= MaxESCs; ++n)
        if (TabShown(n) && Editor(n) != source) {
            QString text;
            quint8 len = 0, intv = 0;
            Editor(n)->GetMusicScript(text, len, intv);
            Editor(n)->SetMusicScript(text, len, source->Note_Intv_Work());
            Editor(n)->UpdateMusicText();
        }
}

void TfraMusicEditorAll::actPlayMusicExecute()
{
    // Playback ends before rendering, because the player may still have the same test wave file
    // open that is about to be written.
    StopMusic();
    const QString file = MusicDir + MusicTestWavFile;
    if (RenderAllMusic(file))
        PlayMusicFile(file);
}

void TfraMusicEditorAll::actStopMusicExecute()
{
    StopMusic();
}

// Converts the shown editors' scripts and mixes the result into one wave file. False means there
// is nothing to play, either because a script has an error or because writing the wave failed.
bool TfraMusicEditorAll::RenderAllMusic(const QString& AFileName)
{
    // All slots are emptied first, including those of hidden tabs. An editor skipped below would
    // otherwise leave notes from an earlier run in the mix.
    for (int n = 1; n <= MaxESCs; ++n)
        FSoundsAr[n].clear();
    for (int n = 1; n <= MaxESCs; ++n) {
        TfraMusicEditor* ed = Editor(n);
        if (!TabShown(n) || ed->GetEep_Note_Config_Work() == MusicOffConfig)
            continue;
        // A failed conversion counts only if the editor holds text; an empty one just stays silent
        // beside the others.
        if (!ed->TextToData(false) && ed->TextHasData())
            return false;
    }
    return MusicToWave(AFileName, &FSoundsAr, 0, wfSawtooth, cbxPlaybackMinusOneOctave->isChecked());
}

// Plays a file with a fresh player, for the combined music as well as for single editors through
// the callback given in Init. Stopping first keeps it to one player at a time.
void TfraMusicEditorAll::PlayMusicFile(const QString& AFileName)
{
    StopMusic();
    FPlayerAll = CreateMusicPlayer();
    QString error;
    if (!FPlayerAll->Play(AFileName, error)) {
        // A player that could not start is dropped before the message box opens, so FPlayerAll is
        // set only while there is something to stop.
        FPlayerAll.reset();
        ShowWarning(error);
    }
}

// May be called at any time and more than once; without a player it does nothing.
void TfraMusicEditorAll::StopMusic()
{
    if (FPlayerAll) {
        FPlayerAll->Stop();
        FPlayerAll.reset();
    }
}

void TfraMusicEditorAll::FillMusicFileList()
{
    // Clearing the list and adding the first entry both change the edit field, so the user's text
    // is saved here and put back at the end.
    const QString text = cbbLoadSaveMusic->currentText();
    {
        const QSignalBlocker b(cbbLoadSaveMusic);
        cbbLoadSaveMusic->clear();
        FSearchFiles.clear();
        const QDir dir(MusicDir);
        for (const QFileInfo& fi : dir.entryInfoList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
            FSearchFiles << fi.filePath();
            // Cuts only the last suffix: "my.song.txt" is listed as "my.song", which MusicFileName
            // turns back into the same file.
            const QString name = fi.completeBaseName();
            if (!name.isEmpty())
                cbbLoadSaveMusic->addItem(name);
        }
        // Deselects first, since this also empties the edit field; setting the text before it
        // would lose the text.
        cbbLoadSaveMusic->setCurrentIndex(-1);
        cbbLoadSaveMusic->setEditText(text);
    }
    // The combo's signals were blocked during the refill, so the button states are brought up to
    // date with one direct call.
    cbbLoadSaveMusicChange();
}

void TfraMusicEditorAll::cbbLoadSaveMusicPopup()
{
    FillMusicFileList();
}

// Builds the full path for a typed name without looking at the disk. An empty name gives true with
// an empty path, so callers test for that case themselves. With tell false a refused name is
// reported only by the return value.
bool TfraMusicEditorAll::MusicFilePath(const QString& name, QString& path, bool tell) const
{
    path.clear();
    if (name.isEmpty())
        return true;
    // A name is a file in the music folder, never a way out of it.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String(".."))) {
        if (tell)
            ShowWarning(Format(QStringLiteral("The Music Script name \"%s\" must not hold a folder (\"/\", \"\\\" or \"..\")."),
                               name));
        return false;
    }
    path = MusicDir + MusicFileName(name);
    return true;
}

void TfraMusicEditorAll::cbbLoadSaveMusicChange()
{
    actSaveMusic->setToolTip(ExpandEscapes(Format(
        QStringLiteral("Analyze and save Music Script in the editor to a text file into\\n\"%s\" folder."), MusicDir)));
    actLoadMusic->setToolTip(
        ExpandEscapes(Format(QStringLiteral("Load Music Script file found in\\n\"%s\" folder."), MusicDir)));
    actDeleteMusic->setToolTip(
        ExpandEscapes(Format(QStringLiteral("Delete Music Script file found in\\n\"%s\" folder."), MusicDir)));
    const QString name = cbbLoadSaveMusic->currentText();
    if (name.isEmpty()) {
        actSaveMusic->setEnabled(false);
        actLoadMusic->setEnabled(false);
        actDeleteMusic->setEnabled(false);
        return;
    }
    actSaveMusic->setEnabled(true);
    QString path;
    // Runs on each change of the text, so a refused name must not raise a message box while the
    // user is still typing. Save stays enabled, and clicking it shows the reason.
    const bool nameOk = MusicFilePath(name, path, false);
    actSaveMusic->setToolTip(Format(QStringLiteral("Analyze Music Script in the editor and save to a file \"%s\"."), path));
    const bool exists = nameOk && QFileInfo::exists(path);
    if (exists) {
        actSaveMusic->setToolTip(
            Format(QStringLiteral("Analyze Music Script in the editor and overwrite file \"%s\"."), path));
        actLoadMusic->setToolTip(Format(QStringLiteral("Load Music Script file \"%s\"."), path));
        actDeleteMusic->setToolTip(Format(QStringLiteral("Delete Music Script file \"%s\"."), path));
    }
    actLoadMusic->setEnabled(exists);
    actDeleteMusic->setEnabled(exists);
}

// Tells whether an ESC has music worth writing. The order matters: && stops at a hidden tab or an
// empty editor before AnalyzeScript runs on it, and the notes are converted only after the
// analysis has passed.
bool TfraMusicEditorAll::SavableEditor(int escNum)
{
    TfraMusicEditor* ed = Editor(escNum);
    QString script;
    return TabShown(escNum) && ed->TextHasData() && ed->AnalyzeScript(false)
           && MusicNotesToScript(ed->Eep_Note_Array_Work(), false, false, script);
}

void TfraMusicEditorAll::actSaveMusicExecute()
{
    const QString name = cbbLoadSaveMusic->currentText();
    if (name.isEmpty()) {
        ShowWarning(QStringLiteral("Please enter a Music Script name."));
        return;
    }
    QString path;
    if (!MusicFilePath(name, path, true))
        return;
    if (QFileInfo::exists(path)
        && !WarningYesNo(
            FormatEsc(QStringLiteral("Music script %s already exists!\\nProceed and overwrite the file?"), path), mbNo))
        return;
    // Analysed once: a second pass would show the same error boxes again.
    std::array<bool, 9> savable{};
    bool any = false;
    for (int n = 1; n <= MaxESCs; ++n) {
        savable[size_t(n)] = SavableEditor(n);
        // Editors that can't be saved are left out rather than stopping the save; one usable
        // script is enough to write the file.
        any = any || savable[size_t(n)];
    }
    if (!any) {
        ShowWarning(QStringLiteral("No valid Music Script found."));
        return;
    }
    // Built whole in memory and put in place of the old file only when
    // written completely; the old file stays whole when that fails.
    TMemIniFile ini;
    ini.Rename(path, false);
    for (int n = 1; n <= MaxESCs; ++n) {
        if (!savable[size_t(n)])
            continue;
        const QString section = Format(MusicSectionFmt, n);
        TfraMusicEditor* ed = Editor(n);
        QString script;
        // Same call and arguments as in SavableEditor, where it succeeded, so the text checked
        // there is the text written here.
        MusicNotesToScript(ed->Eep_Note_Array_Work(), false, false, script);
        ini.WriteString(section, QStringLiteral("NOTES"), script);
        ini.WriteInteger(section, QStringLiteral("NOTE_LENGTH"), ed->Note_Len_Work());
        ini.WriteInteger(section, QStringLiteral("NOTE_INTERVAL"), ed->Note_Intv_Work());
    }
    if (!ini.UpdateFile()) {
        ShowError(FormatEsc(QStringLiteral("Saving Music Script to\\n\\n\"%s\"\\n\\nfailed: %s"), path, ini.LastError()));
        return;
    }
    // The file now exists, so Load and Delete become available and the Save tooltip speaks of
    // overwriting.
    cbbLoadSaveMusicChange();
    ShowInfo(FormatEsc(QStringLiteral("Music Script saved to\\n\\n\"%s\"\\n\\nsuccessfully."), path));
}

void TfraMusicEditorAll::actLoadMusicExecute()
{
    const QString name = cbbLoadSaveMusic->currentText().trimmed();
    if (name.isEmpty()) {
        ShowWarning(QStringLiteral("Please pick a file name."));
        return;
    }
    QString path;
    if (!MusicFilePath(name, path, true))
        return;
    if (!QFileInfo::exists(path)) {
        ShowError(Format(QStringLiteral("Music file \"%s\" does not exist."), path));
        return;
    }
    const TMemIniFile ini(path);
    QStringList names = ini.ReadSections();
    // Any section may be picked for any ESC, but one without notes has
    // nothing to load: a file with none of them is no music script.
    const bool holdsMusic = std::any_of(names.cbegin(), names.cend(), [&ini](const QString& section) {
        return !ini.ReadString(section, QStringLiteral("NOTES"), QString()).trimmed().isEmpty();
    });
    if (!holdsMusic) {
        ShowError(FormatEsc(QStringLiteral("Music file \"%s\" holds no Music Script.\\nPlease pick a file saved "
                                           "with the Save button of the Music Editor."),
                            path));
        return;
    }
    TESCBool shown{};
    // Tells the selection dialog which ESCs can receive music; indexed by ESC number like the
    // other arrays.
    for (int n = 1; n <= MaxESCs; ++n)
        shown[size_t(n)] = TabShown(n);
    // The list goes in as the sections found in the file and is read afterwards as the choice per
    // ESC, with entry 0 belonging to ESC 1. Declining the dialog changes nothing.
    if (!ShowMusicSelect(&names, ActiveEditor()->CurrentESCNum(), shown))
        return;

    // A load is all or nothing: each section is first tried, whole as the
    // file holds it, on a scratch editor of its ESC, which shows the boxes
    // the ESC's own editor would;
    // the editors take the music only when every section loads, so a failed
    // load leaves the user's scripts as they were.
    struct TSectionMusic {
        // ESC number, counted from 1, of the editor that will take this music.
        int Esc;
        QString Notes;
        quint8 Len, Intv;
    };
    QList<TSectionMusic> music;
    bool allGood = true;
    // Counts the sections tried, not those that passed. Without it, a choice that matches no
    // section would leave allGood true and be reported as a success.
    int loaded = 0;
    QString loadedEscs;
    for (int n = 1; n <= MaxESCs; ++n) {
        // value() yields an empty string beyond the end of the list, so a short list just means no
        // music for the remaining ESCs.
        const QString section = names.value(n - 1);
        if (!TabShown(n) || section.isEmpty() || !ini.SectionExists(section))
            continue;
        ++loaded;
        const QString notes = ini.ReadString(section, QStringLiteral("NOTES"), QString()).trimmed();
        if (notes.isEmpty()) {
            allGood = false;
            continue;
        }
        auto nibble = [&](const QString& key) {
            // Brings the stored number into 0 to 15. The low byte is taken first and then capped:
            // 7 stays 7, 40 becomes 15, and 300 gives 44 and then 15. A missing key counts as 15.
            const int v = ini.ReadInteger(section, key, 15) & 0xFF;
            return quint8(std::min(v, 15));
        };
        const TSectionMusic m{n, notes, nibble(QStringLiteral("NOTE_LENGTH")), nibble(QStringLiteral("NOTE_INTERVAL"))};
        TSoundsArray sounds;
        TfraMusicEditor trial;
        // The scratch editor gets its own sound array and empty playback callbacks, so the trial
        // doesn't touch FSoundsAr or the player.
        trial.Init(FpTorvanAr, FpTorvanMusicAr, &sounds, quint8(n), {}, {});
        trial.SetShowNumeratorInMusicScript(Editor(n)->ShowNumeratorInMusicScript());
        trial.SetShowSpacesInMusicScript(Editor(n)->ShowSpacesInMusicScript());
        trial.SetMusicScript(m.Notes, m.Len, m.Intv);
        trial.UpdateMusicText();
        if (trial.AnalyzeScript(false)) {
            // Collects the numbers for the success message: ESCs 1 and 2 give " 1, 2,", whose last
            // comma later becomes a full stop.
            loadedEscs += QStringLiteral(" %1,").arg(n);
            music << m;
        } else {
            allGood = false;
        }
    }
    if (loaded > 0 && allGood) {
        for (const TSectionMusic& m : music) {
            Editor(m.Esc)->SetMusicScript(m.Notes, m.Len, m.Intv);
            Editor(m.Esc)->UpdateMusicText();
        }
        if (loadedEscs.endsWith(QLatin1Char(',')))
            loadedEscs[loadedEscs.size() - 1] = QLatin1Char('.');
        ShowInfo(FormatEsc(QStringLiteral("Music Script\\n\\n\"%s\"\\n\\nloaded successfully for ESC#%s"), path,
                           loadedEscs));
    } else {
        ShowWarning(FormatEsc(QStringLiteral("Music Script\\n\\n\"%s\"\\n\\nload failed."), path));
    }
}

void TfraMusicEditorAll::actDeleteMusicExecute()
{
    const QString name = cbbLoadSaveMusic->currentText();
    if (name.isEmpty()) {
        ShowWarning(QStringLiteral("Please pick a Music Script name."));
        return;
    }
    QString path;
    if (!MusicFilePath(name, path, true))
        return;
    if (!QFileInfo::exists(path)) {
        ShowError(Format(QStringLiteral("Music Script \"%s\" does not exist."), path));
        return;
    }
    if (!WarningYesNo(Format(QStringLiteral("Delete Music Script \"%s\"?"), path), mbYes))
        return;
    if (!QFile::remove(path)) {
        ShowError(FormatEsc(QStringLiteral("Music Script\\n\\n\"%s\"\\n\\ncould not be deleted."), path));
        return;
    }
    // The refill keeps the typed name. As its file is gone, Load and Delete turn off, while Save
    // can still write the script again under that name.
    FillMusicFileList();
    ShowInfo(FormatEsc(QStringLiteral("Music Script\\n\\n\"%s\"\\n\\ndeleted successfully."), path));
}

// Saves only if at least one shown editor reports a change, but then runs SaveMusic on all shown
// editors, changed or not. The first one that fails ends the loop and keeps the dialog open for
// correction.
void TfraMusicEditorAll::btnApplyMusicClick()
{
    bool changed = false;
    for (int n = 1; n <= MaxESCs; ++n)
        if (TabShown(n) && Editor(n)->MusicChanged())
            changed = true;
    if (!changed) {
        // Nothing to save closes the dialog with a result other than mrOk, so the caller of
        // ShowMusicEditorAll sees false, just as after Cancel.
        SetModalResult(mrAbort);
        return;
    }
    for (int n = 1; n <= MaxESCs; ++n)
        if (TabShown(n) && !Editor(n)->SaveMusic()) {
            SetModalResult(mrNone);
            return;
        }
    SetModalResult(mrOk);
}

void TfraMusicEditorAll::btnAbortClick()
{
    StopMusic();
    SetModalResult(mrCancel);
}

void TfraMusicEditorAll::btnSaveScreenshotClick()
{
    // A picture is taken only when the frame sits inside a host window; on its own it would be its
    // own window.
    if (window() != this)
        SaveScreenshot(window(), objectName(), QString());
}

// Shows the editor as a modal dialog and returns true only if music was applied. Cancel, closing
// without changes and a refused Init all give false.
bool ShowMusicEditorAll(PESCArray _pESCArray, PTorvan _pTorvanWork, PTorvanArray _pTorvanAr,
                        PTorvanMusicAr _pTorvanMusicAr, uint8_t _CurrentESCNum, bool _ShowMulti,
                        bool* ApShowNumeratorOnScript, bool* ApShowSpacesInScript, bool* ApPlaybackMinusOneOctave)
{
    auto* frame = new TfraMusicEditorAll;
    int result = mrNone;
    if (frame->Init(_pESCArray, _pTorvanWork, _pTorvanAr, _pTorvanMusicAr, _CurrentESCNum, _ShowMulti,
                    ApShowNumeratorOnScript, ApShowSpacesInScript, ApPlaybackMinusOneOctave))
        result = ShowModalDlg(DialogMainWindow(), frame);
    // The frame has no parent and is freed here, so the dialog that hosts it must not have
    // destroyed it by then.
    delete frame;
    return result == mrOk;
}
