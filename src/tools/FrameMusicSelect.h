#pragma once
// The picker that assigns, when a music script file holds several
// sections, one section to each ESC.

#include <QStringList>
#include <QWidget>
#include <array>

class QComboBox;
class QLabel;
class QPushButton;

// One flag per ESC, index 1 to 8 (index 0 unused).
using TESCBool = std::array<bool, 9>;

class TfraMusicSelect : public QWidget {
    Q_OBJECT
public:
    explicit TfraMusicSelect(QWidget* AOwner = nullptr);

    // AMusicList: the section names (the caller's list, replaced on OK by one
    // name per ESC); ESCNum: the ESC of the active tab; AActiveESCs: the rows shown.
    void Init(QStringList* AMusicList, int ESCNum, const TESCBool& AActiveESCs);

    int ModalResult() const { return FModalResult; }
    void SetModalResult(int result);

    void btnOKClick();
    void btnAbortClick();
    void btnSaveScreenShotClick();

    QWidget* pnlMain;
    QWidget* pnlButton;
    std::array<QComboBox*, 9> ComboBoxAr{}; // 1..8
    std::array<QWidget*, 9> PanelAr{};      // 1..8
    QPushButton* btnOK;
    QPushButton* btnAbort;
    QPushButton* btnSaveScreenShot;

private:
    QStringList* FMusicList = nullptr;
    int FModalResult = 0;
};

// Shows the picker modally; true when closed with OK. Then the list holds
// exactly eight entries, entry n - 1 the section chosen for ESC n or "" for none.
bool ShowMusicSelect(QStringList* AMusicList, int ESCNum, const TESCBool& AActiveESCs);
