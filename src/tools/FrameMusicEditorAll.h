#pragma once
// The music editor dialog: one tab per ESC with the editor of that ESC,
// playback of all ESCs' music mixed, copying music or its general length
// or interval from one ESC to the others, and music script files ("*.txt"
// ini files in the music folder). It edits the interface manager's music
// records in place; Apply says whether the user applied the music.

#include "FrameMusicEditor.h"
#include "MusicPlayer.h"
#include "TorvanSConst.h"

#include <QWidget>
#include <array>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;

class TfraMusicEditorAll : public QWidget {
    Q_OBJECT
public:
    explicit TfraMusicEditorAll(QWidget* AOwner = nullptr);
    ~TfraMusicEditorAll() override;

    // _CurrentESCNum is accepted and not used: single mode edits the first
    // selected ESC. The three flags are read now and written back whenever
    // the user changes the matching check box.
    bool Init(PESCArray _pESCArray, PTorvan _pTorvanWork, PTorvanArray _pTorvanAr, PTorvanMusicAr _pTorvanMusicAr,
              quint8 _CurrentESCNum, bool _ShowMulti, bool* ApShowNumeratorOnScript, bool* ApShowSpacesInScript,
              bool* ApPlaybackMinusOneOctave);

    int ModalResult() const { return FModalResult; }
    // Stores the result; any result but 0 ends the hosting window's modal run.
    void SetModalResult(int result);

    TfraMusicEditor* Editor(int escNum) const { return FMusicEditorFrameAr[size_t(escNum)]; }
    bool TabShown(int escNum) const;
    // The editor whose tab is active (ESC 1 when none).
    TfraMusicEditor* ActiveEditor() const;
    // Every ESC whose music is on, mixed into a WAV file.
    bool RenderAllMusic(const QString& AFileName);
    void PlayMusicFile(const QString& AFileName);
    void StopMusic();
    void FillMusicFileList();

    // Event handlers (also driven by tests through the controls).
    void pcgMusicEditorsChange();
    void cbxShowNumeratorChange();
    void cbxShowSpacesChange();
    void cbxPlaybackMinusOneOctaveChange();
    bool actAnalyzeScriptExecute();
    void actPlayMusicExecute();
    void actStopMusicExecute();
    void actSaveMusicExecute();
    void actLoadMusicExecute();
    void actDeleteMusicExecute();
    void cbbLoadSaveMusicChange();
    void cbbLoadSaveMusicPopup();
    void actPropagateMusicToAllESCExecute();
    void actPropagateGenLengthToAllESCExecute();
    void actPropagateGenIntervalToAllESCExecute();
    void btnApplyMusicClick();
    void btnAbortClick();
    void btnSaveScreenshotClick();

    QTabWidget* pcgMusicEditors;
    std::array<QWidget*, 9> FTabSheetAr{}; // 1..8
    QGroupBox* grbAllESC;
    QCheckBox* cbxShowNumerator;
    QCheckBox* cbxShowSpaces;
    QCheckBox* cbxPlaybackMinusOneOctave;
    QToolButton* sbtnPlayMusic;
    QToolButton* sbtnStopMusic;
    QToolButton* btnAnalyzeScript;
    QWidget* pnlMusicFileManager;
    QComboBox* cbbLoadSaveMusic;
    QToolButton* sbtnLoadMusic;
    QToolButton* sbtnSaveMusic;
    QToolButton* sbtnDeleteMusic;
    QPushButton* btnApplyMusic;
    QPushButton* btnAbort;
    QPushButton* btnSaveScreenShot;

    QAction* actAnalyzeScript;
    QAction* actPlayMusic;
    QAction* actStopMusic;
    QAction* actLoadMusic;
    QAction* actSaveMusic;
    QAction* actDeleteMusic;
    QAction* actPropagateMusicToAllESC;
    QAction* actPropagateGenLengthToAllESC;
    QAction* actPropagateGenIntervalToAllESC;
    QMenu* pmnPropagateMusic;
    QMenu* pmnPropagateLength;
    QMenu* pmnPropagateInterval;

private:
    // The script file of the name in the drop-down; false (and told) when the
    // name holds a folder, empty path when there is no name.
    bool MusicFilePath(const QString& name, QString& path, bool tell) const;
    // Shown, holds text, analyses (with its error boxes) and renders back.
    bool SavableEditor(int escNum);

    PTorvan FpTorvanWork = nullptr;
    PTorvanArray FpTorvanAr = nullptr;
    PESCArray FpESCArray = nullptr;
    PTorvanMusicAr FpTorvanMusicAr = nullptr;
    TSoundsArray FSoundsAr;
    std::array<TfraMusicEditor*, 9> FMusicEditorFrameAr{}; // 1..8
    std::unique_ptr<TMusicPlayer> FPlayerAll;
    QStringList FSearchFiles;
    bool FShowMulti = false;
    int FModalResult = 0;
    bool* FpShowNumeratorInScript = nullptr;
    bool* FpShowSpacesInScript = nullptr;
    bool* FpPlaybackMinusOneOctave = nullptr;
};

// Shows the music editor modally; true when closed with Apply (OK).
bool ShowMusicEditorAll(PESCArray _pESCArray, PTorvan _pTorvanWork, PTorvanArray _pTorvanAr,
                        PTorvanMusicAr _pTorvanMusicAr, uint8_t _CurrentESCNum, bool _ShowMulti,
                        bool* ApShowNumeratorOnScript, bool* ApShowSpacesInScript, bool* ApPlaybackMinusOneOctave);
