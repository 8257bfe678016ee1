#pragma once
// The start-up music editor of one ESC: the script text, the general note
// length and interval (the configuration byte), music on/off, analysis,
// playback of this ESC's music, the example tune, the factory default and
// undo to the music the ESC holds. It converts between the script and the
// 48 note bytes with the music codec and stores the result in the ESC's
// music record (SaveMusic). Lives on one tab of the music editor dialog.

#include "MusicNotes.h"
#include "Torvan.h"

#include <QWidget>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QToolButton;

using TOnPlayMusic = std::function<void(const QString& AFileName)>;
using TOnStopMusic = std::function<void()>;

// The example tune, loaded with the configuration GotMusicNoteConfig.
extern const TMusicNoteArray GotMusicNoteArray;
constexpr quint8 GotMusicNoteConfig = 0x80;
// Configuration byte of music that is off.
constexpr quint8 MusicOffConfig = 0xFF;

class TfraMusicEditor : public QWidget {
    Q_OBJECT
public:
    explicit TfraMusicEditor(QWidget* AOwner = nullptr);

    void Init(PTorvanArray _pTorvanAr, PTorvanMusicAr _pTorvanMusicAr, PSoundsArray _PSoundsAr, quint8 _CurrentESCNum,
              TOnPlayMusic OnPlayMusic, TOnStopMusic OnStopMusic);
    // Shows the given music; switching music on later starts from length 8, interval 0.
    void LoadInitMusic(const TMusicNoteArray& aEep_Note_Array, quint8 aEep_Note_Config);

    // Empty script: says so and fails. Otherwise parses with error boxes and,
    // on success and ShowSuccess, says that the script is valid.
    bool AnalyzeScript(bool ShowSuccess);
    // Parses the script into the work notes and this ESC's tone list.
    bool TextToData(bool ShowErrors);
    bool TextHasData() const;
    // The work music differs from what the ESC's settings object holds.
    bool MusicChanged() const;
    // Stores the work music in this ESC's music record; false (after the
    // parse error boxes) when the script holds text that does not parse.
    bool SaveMusic();
    bool GetMusicScript(QString& aText, quint8& aNote_Len_Work, quint8& aNote_Intv_Work) const;
    void SetMusicScript(const QString& aText, quint8 aNote_Len_Work, quint8 aNote_Intv_Work);
    // Redraws the script from the work notes with the current display options;
    // a script that does not parse stays as written.
    void UpdateMusicText();
    quint8 GetEep_Note_Config_Work() const;
    void DoPlayerExit();

    quint8 CurrentESCNum() const { return FCurrentESCNum; }
    quint8 Note_Len_Work() const { return FNote_Len_Work; }
    quint8 Note_Intv_Work() const { return FNote_Intv_Work; }
    const TMusicNoteArray& Eep_Note_Array_Work() const { return FEep_Note_Array_Work; }
    bool IsMusicOn() const { return FIsMusicOn; }

    bool PlaybackMinusOneOctave() const { return FPlaybackMinusOneOctave; }
    void SetPlaybackMinusOneOctave(bool v) { FPlaybackMinusOneOctave = v; }
    bool ShowNumeratorInMusicScript() const { return FShowNumerator; }
    void SetShowNumeratorInMusicScript(bool v) { FShowNumerator = v; }
    bool ShowSpacesInMusicScript() const { return FShowSpaces; }
    void SetShowSpacesInMusicScript(bool v) { FShowSpaces = v; }

    // Event handlers (also driven by tests through the controls).
    void memMusicNotesChange();
    void cbxMusicOnOffChange();
    void cbbLengthChange();
    void cbbIntervalChange();
    void actAnalyzeScriptExecute();
    void actPlayMusicExecute();
    void actStopMusicExecute();
    void actSetGotMusicExecute();
    void actSetDefaultExecute();
    void actUndoExecute();

    QPlainTextEdit* memMusicNotes;
    QWidget* pnlSriptTools;
    QLabel* lblLength;
    QComboBox* cbbLength;
    QLabel* lblInterval;
    QComboBox* cbbInterval;
    QCheckBox* cbxMusicOnOff;
    QToolButton* sbtnPlayMusic;
    QToolButton* sbtnStopMusic;
    QToolButton* sbtnDEFAULT_Eep_Note_Config;
    QToolButton* sbtnUNDO_Eep_Note_Config;
    QToolButton* btnAnalyzeScript;
    QToolButton* btnSetGOTMusic;

    QAction* actAnalyzeScript;
    QAction* actSetGotMusic;
    QAction* actPlayMusic;
    QAction* actStopMusic;
    QAction* actSetDefault;
    QAction* actUndo;

private:
    bool SetNotesAndConfig(const TMusicNoteArray& notes, quint8 config);
    void UpdateMusicOnState();
    void UpdateControls();
    const TTorvan* StoredTorvan() const;
    // The whole script text parses (nothing shown, nothing changed).
    bool ScriptParses() const;
    // "No Script commands for ESC#%d found."
    void ShowNoScriptCommands() const;

    PTorvanArray FpTorvanAr = nullptr;
    PTorvanMusicAr FpTorvanMusicAr = nullptr;
    quint8 FCurrentESCNum = 1;
    PSoundsArray FPSoundsAr = nullptr;
    quint8 FNote_Len_Work = 15;
    quint8 FNote_Intv_Work = 15;
    quint8 FNote_Len_LastOn = 8;
    quint8 FNote_Intv_LastOn = 0;
    TMusicNoteArray FEep_Note_Array_Work;
    bool FPlaybackMinusOneOctave = true;
    bool FShowNumerator = true;
    bool FShowSpaces = true;
    bool FIsMusicOn = false;
    TOnPlayMusic FOnPlayMusic;
    TOnStopMusic FOnStopMusic;
};
