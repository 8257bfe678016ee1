#pragma once
// The "ESC Flash" page: one row per ESC the manager found (up to eight),
// showing what each runs and offering the catalogue's images for its layout;
// the ticked ESCs are flashed or verified one after another through the
// manager's flash page road. Qt has no idle-driven action updates, so
// aclESCFlashUpdate runs after every state change.

#include <QFrame>
#include <QList>
#include <array>
#include <cstdint>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class TTorvanInterfaceManager;

struct TESCFlashRec {
    QFrame* Panel = nullptr;
    QCheckBox* CheckFlash = nullptr;
    QLabel* CurrentESC = nullptr;
    QComboBox* FlashTo = nullptr;
    QList<int> FirmwareIdxs;  // catalogue index of each combo item
    QCheckBox* CheckKeepSettings = nullptr;
};

class TfraESCFlash : public QFrame {
    Q_OBJECT
public:
    static constexpr int MaxRows = 8;
    static constexpr uint32_t ColorFailed = 0xFFFF0000;
    static constexpr uint32_t ColorHealthy = 0xFF000000;
    static constexpr uint32_t ColorRunning = 0xFF0000FF;
    static constexpr uint32_t ColorDone = 0xFF008000;

    explicit TfraESCFlash(QWidget* owner = nullptr);

    // Called each time the tab is entered.
    void Init(TTorvanInterfaceManager* ifm);
    void UpdateWorkspace();

    void FlashSelectedESC();
    void VerifySelectedESC();
    // True when the user chose to abort.
    bool CheckSelectedESCtoFlashSameVersion();
    void SelectLatestFW_ID(int row);
    void aclESCFlashUpdate();
    // A row's flash box changed.
    void cbxESCChange(int row);
    // The user picked an item in row's combo.
    void ccbFlashFirmwareClosePopup(int row);
    // The colour the row's label shows.
    uint32_t LabelColor(int row) const { return FLabelColors[row]; }

    std::array<TESCFlashRec, MaxRows + 1> FFlashESCAr{};  // 1..8
    bool IsFlashInProgress = false;
    bool IsVerifyInProgress = false;
    int FMaxESCNumToCheck = 0;
    TTorvanInterfaceManager* Fifm = nullptr;
    int InitCalls = 0;
    int UpdateWorkspaceCalls = 0;
    // The counters of the last run.
    int LastSuccessCount = 0;
    int LastErrorCount = 0;

    QFrame* pnlTop = nullptr;
    QFrame* pnlBottom = nullptr;
    QAction* actFlashSelectedESC = nullptr;
    QAction* actVerifySelectedESC = nullptr;

private:
    void UpdateWorkspaceNoFlashing();
    void UpdateWorkspaceWhileFlashing();
    void FillRow(int row);
    QString LabelText(int row) const;
    void SetLabelColor(int row, uint32_t color);
    bool AnyFlashChecked() const;
    void RunSelected(bool verify);

    std::array<uint32_t, MaxRows + 1> FLabelColors{};
};
