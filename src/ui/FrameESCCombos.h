#pragma once
// The "ESC Setup" page: the editor of the current ESC's settings. Every
// parameter the ESC's firmware supports is a small group (value text, track
// bar, undo and default buttons) in a matrix of 4 columns and 9 rows. The
// page edits the manager's working object and compares it with the stored
// settings of the current ESC; writing to the ESC is the manager's business.

#include "ParameterControlGroup.h"

#include <QFrame>
#include <QIcon>
#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TTorvanInterfaceManager;

// Matrix steps: column x positions 1..4 and row y positions 1..9 (index 0
// unused); the layout step recomputes them.
extern std::array<float, 5> SetupMatrixColX;
extern std::array<float, 10> SetupMatrixRowY;

class TfraESCCombos : public QFrame {
    Q_OBJECT
public:
    explicit TfraESCCombos(QWidget* owner = nullptr);

    void Init(TTorvanInterfaceManager* ifm);
    void UpdateWorkspace();
    void ApplyStyleToControls();

    void BuildControlGroups();
    void LayoutControlGroups();
    // Moves box to the matrix cell; an error outside the matrix, a warning
    // when checkOccupied finds a supported group there already.
    void PlaceGroupAtCell(int col, int row, QWidget* box, bool checkOccupied);
    void ShowESCDescription();
    void ParameterToControl(TTorvanParameterID id);
    void UpdateEnableState();
    void UpdateButtonStates();
    void UpdateLEDs();

    // The handlers of the controls.
    void ValueChange(QObject* sender);
    void sbtnUNDO_Click(QObject* sender);
    void sbtnDEFAULT_Click(QObject* sender);
    void cbx_Eep_Pgm_Enable_Throttle_CalChange();
    void ShowMusicEditor();

    // The sanity checks: false when they had to repair the working object.
    bool CheckMinMaxThrottle();
    bool CheckCenterThrottle();
    bool CheckPwmFrequency();

    TTorvanInterfaceManager* Fifm = nullptr;
    int UpdateWorkspaceCalls = 0;

    TTorvanParameterControlGroupArray ParamGroupAr{};
    bool FUpdating = false;
    std::array<TLEDrec, 5> ArLed{};       // 1..4
    std::array<QLabel*, 5> ArLedLbl{};    // 1..4
    float FRowLenOffset = 10;
    float FRowHeight = 67;
    float FRowLen = 190;
    float FRowHeightOffset = 6;

    // -- components
    QWidget* pnlSetupMain = nullptr;
    TValueBox* shp_ESC_Info = nullptr;
    QLabel* lblESC = nullptr;
    QLabel* lblESC_InfoTitle = nullptr;
    QCheckBox* cbxPositionRunTime = nullptr;
    QGroupBox* grb_ESC_Description = nullptr;
    QWidget* lyt_ESC_Description1 = nullptr;
    QWidget* lyt_ESC_Description2 = nullptr;
    QLabel* lblConfigAs = nullptr;
    QLabel* lblESCMode = nullptr;
    QLabel* lblMotors = nullptr;
    QLabel* lblTorvan_header = nullptr;
    QLabel* lblTorvan_Revsion = nullptr;
    QLabel* lblFirmwareRevision = nullptr;
    QGroupBox* grb_Misc = nullptr;
    QLabel* lblWarnInfo = nullptr;
    QCheckBox* cbx_Eep_Pgm_Enable_Throttle_Cal = nullptr;
    QToolButton* sbtnUNDO_Misc = nullptr;
    QToolButton* sbtnDEFAULT_Misc = nullptr;
    QGroupBox* grb_Eep_Name = nullptr;
    QLineEdit* edt_Eep_Name = nullptr;
    QToolButton* sbtnUNDO_Eep_Name = nullptr;
    QToolButton* sbtnDEFAULT_Eep_Name = nullptr;
    QGroupBox* grb_Eep_Note_Config = nullptr;
    QPushButton* btnShowMusicEditor = nullptr;
    QGroupBox* grb_Eep_Pgm_LED_Control = nullptr;
    TValueBox* shp_Eep_Pgm_LED_Control = nullptr;
    // undo and default images: 0, 1 disabled; 2, 3 enabled
    std::array<QIcon, 4> imlESCCombos;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateComponents();
    QGroupBox* CreateGroup(const TGroupCell& cell);
    QToolButton* NewSmallButton(QWidget* owner, const QString& name, int image);
    void SetButtonState(QToolButton* b, bool enabled, int image);
    void UpdatePageSize();
    void UpdateTabOrder();
    TTorvanParameterID GroupIDAtCell(int col, int row, const QWidget* except) const;
};
