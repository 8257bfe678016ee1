#pragma once
// The program's one window: it owns the interface manager, hosts every page
// on its tab control, and reaches the ESCs only through the manager. Each
// device action is one manager call between EnableFormControls(false) and
// EnableFormControls(true); the manager tells the window what to show
// through its fourteen events.
//
// TorvanSFormMain.cpp: construction, showing, closing, tabs, window fit,
//   status text, settings and the update check.
// TorvanSFormMainActions.cpp: menus, actions, option dialogs, port row.
// TorvanSFormMainEvents.cpp: the handlers of the manager's events.

#include <QComboBox>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <atomic>
#include <functional>

class QAction;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QScrollArea;
class QPropertyAnimation;
class QTabWidget;
class QThread;
class QTimer;
class QToolButton;
class TTorvanInterfaceManager;
class TfraCFMotorTest;
class TfraESCCombos;
class TfraESCFlash;
class TfraESCTable;
class TfraMakeInterfaces;
class TfraMsgLog;

// A combo box that reports its list dropping down and closing.
class TPopupComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
    void hidePopup() override;
    bool PopupShown() const { return FPopupShown; }

signals:
    void Popup();
    void ClosePopup();

private:
    bool FPopupShown = false;
};

// Tab indexes of pgcMain.
enum TMainTab : int {
    tabESCSetup = 0,
    tabESCTable = 1,
    tabESCFlash = 2,
    tabCFMotors = 3,
    tabExpertTools = 4,
    tabMakeInterfaces = 5,
    tabLog = 6,
};

class TfrmTorvanSuiteMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmTorvanSuiteMain(QWidget* owner = nullptr);
    ~TfrmTorvanSuiteMain() override;

    // -- window (TorvanSFormMain.cpp)
    void FormShow();
    void pgcMainChange();
    void ReadFormSettings();
    void WriteFormSettings();
    void FitWindowToPage();
    void SetStatusText(const QString& msg);
    void EnableFormControls(bool Enable);
    void UpdatePortRowEnabled();
    void TriggerCheckUpdates();
    void ApplyStyleColors();
    void SetLogOn(bool on);
    // The automatic update check is running on its thread.
    bool UpdateCheckRunning() const;

    // -- actions and controls (TorvanSFormMainActions.cpp)
    void actReadSetupExecute();
    void actWriteSetupExecute();
    void actFlashTorvanExecute();
    void actVerifyTorvanExecute();
    void actCopyTorvanExecute();
    void actPasteTorvanExecute();
    void actSaveSetupToIniFileExecute();
    void actReadSetupFromIniFileExecute();
    void actSaveMultipleESCSetupToIniFileExecute();
    void actReadMultipleESCSetupFromIniFileExecute();
    void actConnectExecute();
    void actCheckMultiESCExecute();
    void actExitExecute();
    void InterfaceSelectExecute(QAction* sender);
    void actExpertModeExecute();
    void actLogOnExecute();
    void actExtendedWaitTimeOnFCconnectExecute();
    void actConnectDeviceRetryExecute();
    void actBluetoothLEScanTimeExecute();
    void actBluetoothLE_MTUExecute();
    void actCheckForUpdateEnabledExecute();
    void actEnableBluetoothLEExecute();
    void actCheckForUpdateExecute();
    void actShowAboutExecute();
    void actScreenshotExecute();
    // Opens a document of the manuals folder with the desktop's viewer.
    bool OpenManual(const QString& fileName);
    void sbtnESC_MouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void btnComPortsClick();
    void cbxComPortsPopup();
    void cbxComPortsClosePopup();
    // The user chose a port (in the list, with the keys or the wheel).
    void cbxComPortsChange();
    // The user chose a baud rate; also the baud combo's change event.
    void cbxSerialBaudrateClosePopup();
    void FillPortList();
    void FillBaudrateList();
    void LayoutPortRow();
    // The port combo shows the manager's port.
    void ShowManagerPort();

    // -- manager events (TorvanSFormMainEvents.cpp)
    void ShowDeviceDataFlow(bool Data_write, bool Data_on);
    void ShowConnectionLost(QObject* Sender);
    void UpdateConnectionStateDisplay();
    void SetupToFrames();
    void UpdateCopyPasteButtons();
    void UpdateMultiESCInfoDisplay();
    void UpdateESCButtonVisibility();
    void InterfaceTypeChanged();
    void UpdateInterfacePanel();
    // The five Sync options: only on the setup and overview tabs, and not
    // while connected to an interface that serves a single ESC.
    void UpdateSyncOptions();
    void LockControlsUpdate(bool Disable);
    void BeforeEnumPorts();
    void AfterEnumPorts();

    // The colour a lamp shows once repainted.
    static constexpr uint32_t LedOffColor = 0x00000000;
    static constexpr uint32_t LedReadColor = 0xFF00FF00;
    static constexpr uint32_t LedWriteColor = 0xFFFF0000;
    uint32_t LedColor(bool write) const { return write ? FLedWriteColor : FLedReadColor; }

    // -- fields
    TTorvanInterfaceManager* Fifm = nullptr;
    std::array<QToolButton*, 9> FESC_Buttons{}; // 1..8
    bool FExpertMode = false;
    QString FLastResultMsg;
    bool FTabChanging = false;
    bool FIsAutoCheckUpdateTriggert = false;
    int FAutoCheckForUpdates = 1;
    TfraESCFlash* fraESCFlash1 = nullptr;
    TfraESCCombos* fraESCCombos1 = nullptr;
    TfraESCTable* fraESCTable1 = nullptr;
    TfraCFMotorTest* fraCFMotorTest1 = nullptr;
    TfraMakeInterfaces* fraMakeInterfaces1 = nullptr;
    TfraMsgLog* fraMsgLog1 = nullptr;
    int FPageIndexCurrent = -1;
    bool FUpdateControlsLocked = false;
    bool FUpdatingFormSize = false;
    double NewWidth = 0;
    double NewHeight = 0;
    bool FControlsEnabled = true;
    // How long the window waits for the Motors page to end motor test mode
    // before it gives up and tells the user.
    int MotorsStopLimitMs = 10000;

    // -- components
    QMenuBar* mnuMain = nullptr;
    QMenu* mnuESCSetup = nullptr;
    QMenu* mnuESCTools = nullptr;
    QMenu* mnuInterface = nullptr;
    QMenu* mnuOptions = nullptr;
    QMenu* mnuHelp = nullptr;
    QMenu* mnuTorvanInfo = nullptr;
    QMenu* mnuStyles = nullptr;
    QAction* mnuScreenshot = nullptr; // a menu-bar item of its own

    QAction* actReadSetup = nullptr;
    QAction* actWriteSetup = nullptr;
    QAction* actFlashTorvan = nullptr;
    QAction* actVerifyTorvan = nullptr;
    QAction* actConnect = nullptr;
    QAction* actCheckMultiESC = nullptr;
    QAction* actCopyTorvan = nullptr;
    QAction* actPasteTorvan = nullptr;
    QAction* actSaveSetupToIniFile = nullptr;
    QAction* actReadSetupFromIniFile = nullptr;
    QAction* actReadSetupFromHexFile = nullptr;
    QAction* actWriteSetupToHexFile = nullptr;
    QAction* sepHexFile = nullptr;
    QAction* actSaveMultipleESCSetupToIniFile = nullptr;
    QAction* actReadMultipleESCSetupFromIniFile = nullptr;
    QAction* sepQuit = nullptr;
    QAction* actExit = nullptr;
    QAction* actShowMusicEditor = nullptr;
    QAction* act_K_Torvan32_TVB_4wif_Intf = nullptr;
    QAction* act_L_Torvan32_TVB_Com_Intf = nullptr;
    QAction* act_M_Torvan32_TVB_CF_Intf = nullptr;
    QAction* actCheckForUpdateEnabled = nullptr;
    QAction* actShowSuccessMsg = nullptr;
    QAction* actLogOn = nullptr;
    QAction* actExpertMode = nullptr;
    QAction* actMergeMotorDir = nullptr;
    QAction* actMergeThrottle = nullptr;
    QAction* actMergeLED = nullptr;
    QAction* actMergeCurrentSenseCalibration = nullptr;
    QAction* actMergeMusic = nullptr;
    QAction* actRebootF7FCOnDisconnect = nullptr;
    QAction* actExtendedWaitTimeOnFCconnect = nullptr;
    QAction* actConnectDeviceRetry = nullptr;
    QAction* sepBluetoothLE = nullptr;
    QAction* actEnableBluetoothLE = nullptr;
    QAction* actBluetoothLEScanTime = nullptr;
    QAction* actBluetoothLE_MTU = nullptr;
    QAction* sepOptionsLast = nullptr;
    QAction* actShowAbout = nullptr;
    QAction* actShowHistory = nullptr;
    QAction* actCheckForUpdate = nullptr;
    QAction* sepHelpManuals = nullptr;
    QAction* actShowProgAdapters = nullptr;
    QAction* actShowBuildUSBUart = nullptr;
    QAction* actShow4wifPinout = nullptr;
    QAction* actShow4wifProtocol = nullptr;
    QAction* actShowMultipleESCmode = nullptr;
    QAction* actLinkToTorvan32_32pdf = nullptr;
    QAction* actScreenshot = nullptr;
    QAction* actTestCheck1kTimes = nullptr;
    QAction* actTestDataFlashRead = nullptr;

    QWidget* pnlMain = nullptr;
    QTabWidget* pgcMain = nullptr;
    std::array<QWidget*, 7> FTabs{}; // by TMainTab
    // The scroll area around each tab's page (none on the empty expert tab).
    std::array<QScrollArea*, 7> FPageScrolls{};
    QWidget* tbsESCSetup = nullptr;
    QWidget* tbsESCTable = nullptr;
    QWidget* tbsESCFlash = nullptr;
    QWidget* tbsCFMotors = nullptr;
    QWidget* tbsExpertTools = nullptr;
    QWidget* tbsMakeInterfaces = nullptr;
    QWidget* tbsLog = nullptr;

    QWidget* pnlBottomButtons = nullptr;
    QToolButton* btnReadSetup = nullptr;
    QToolButton* btnWriteSetup = nullptr;
    QToolButton* btnFlash = nullptr;
    QToolButton* btnVerify = nullptr;
    QToolButton* btnCopy = nullptr;
    QToolButton* btnPaste = nullptr;
    QToolButton* btnConstruction = nullptr;
    QToolButton* btnTest = nullptr;
    QToolButton* btnTestCheck1kTimes = nullptr;
    QToolButton* btnTestDataFlashRead = nullptr;

    QWidget* pnlBottom = nullptr;
    QWidget* lytLed = nullptr;
    QFrame* Led_Read = nullptr;
    QFrame* Led_Write = nullptr;
    QLabel* lblSerialPort = nullptr;
    QWidget* pnlBottomConnect = nullptr;
    TPopupComboBox* cbxComPorts = nullptr;
    QToolButton* btnComPorts = nullptr;
    QLabel* lblSeriallBaud = nullptr;
    TPopupComboBox* cbxSerialBaudrate = nullptr;
    QToolButton* btnConnect = nullptr;
    QGroupBox* grb_MultipleESC = nullptr;
    QWidget* pnlBottomCheckMultiESC = nullptr;
    QToolButton* btnCheckMultiESC = nullptr;

    QWidget* stbMain = nullptr;
    QProgressBar* pgbInfo = nullptr;
    QPropertyAnimation* aniGauge = nullptr;
    QLabel* lblStatusBar = nullptr;
    QLabel* HeaderLabel = nullptr;
    QWidget* pnlDialogHidden = nullptr;

    // Repaints the lamps shortly after a data-flow event.
    QTimer* FLedTimer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateComponents();
    void CreateMenus();
    void CreateBottom();
    void SetCaptions();
    void ConnectActions();
    void ConnectManagerEvents();
    void FormClose(QCloseEvent* event);
    // Polls every 100 ms while the Motors page is active, then runs then().
    // After MotorsStopLimitMs it stops waiting and warns instead.
    void WaitForMotorsPage(std::function<void()> then);
    void PaintLeds();
    void ApplyMergeChecks();
    void StopUpdateCheck();
    // Runs a device action between disabling and enabling the controls.
    void DeviceAction(const std::function<void()>& action);
    bool WriteSetupAllowed() const;
    // Gives every page area the size page and answers the client size the
    // window's layout then needs.
    QSize ClientSizeForPage(const QSize& page);
    // The height of the bars (button row, port bar, status bar) shown on a tab.
    int BarsHeightOn(int tab) const;
    // The window manager's frame around the client area (0 x 0 before it
    // has framed the window, and under none).
    QSize FrameBorder() const;
    // The window manager framed the window, or framed it anew, after the
    // last fit: the fit runs again (from the event loop) with the new frame.
    void FollowFrame();
    int CurrentTab() const;
    // What showing a tab does with the working settings: load them again
    // from the master as last read, keep unwritten changes, or (the user
    // would not drop those changes) stay on the tab shown.
    enum class TTabEntry { Load, Keep, Stay };
    TTabEntry AskTabEntry(int tab);
    // The ESC buttons: a key does what a click does (Space, Return, Enter:
    // the left button; the menu key and Shift+F10: the right button).
    bool ESCButtonKey(QObject* button, const QKeyEvent* key);

    uint32_t FLedReadColor = LedOffColor;
    uint32_t FLedWriteColor = LedOffColor;
    uint32_t FLedOffColor = LedOffColor;
    bool FShownOnce = false;
    // The frame the last fit counted with.
    QSize FFitBorder;
    bool FFollowFrameQueued = false;
    QPointer<QTimer> FMotorsWait;
    QThread* FUpdateThread = nullptr;
    std::atomic<bool> FUpdateCancel{false};
};
