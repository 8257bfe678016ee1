// The window's components: menus and actions, the tab control, the bottom
// button row, the port bar and the status bar, with their captions.

#include "TorvanSFormMain.h"

#include "Abort.h"
#include "TorvanSConst.h"
#include "VersionInfo.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Actions made here belong to the window, not to a menu, so one action can serve a menu entry and
// a button alike, as actVerifyTorvan does. The text stays empty until SetCaptions().
QAction* NewAction(QObject* owner, const char* name, bool checkable = false, bool checked = false)
{
    auto* a = new QAction(owner);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    a->setChecked(checked);
    return a;
}

// The menu starts without a title. Its entry in the bar is a separate object, the menu action, and
// gets a name of its own: mnuHelp yields mnuHelpItem.
QMenu* NewMenu(QMenuBar* bar, const char* name)
{
    auto* m = bar->addMenu(QString());
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name) + QStringLiteral("Item"));
    return m;
}

QAction* Separator(QMenu* menu, const char* name)
{
    QAction* s = menu->addSeparator();
    s->setObjectName(QString::fromLatin1(name));
    return s;
}

// A button with a default action takes text, tool tip and enabled state from it and triggers it
// when clicked, so the code changes the action and the button follows. Without an action the
// caller has to set the text and connect the click.
QToolButton* NewButton(QWidget* parent, const char* name, QAction* action = nullptr)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    if (action)
        b->setDefaultAction(action);
    return b;
}

} // namespace

// Builds the window in a fixed order: the menus first, since they create the actions that
// CreateBottom() hands to its buttons, then the central panel, the pages and the bars beneath.
// Texts follow in SetCaptions(), which needs these objects to exist.
void TfrmTorvanSuiteMain::CreateComponents()
{
    resize(788, 673);
    CreateMenus();

    pnlDialogHidden = new QWidget(this);
    pnlDialogHidden->setObjectName(QStringLiteral("pnlDialogHidden"));
    pnlDialogHidden->hide();

    pnlMain = new QWidget(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    setCentralWidget(pnlMain);
    auto* main = new QVBoxLayout(pnlMain);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    pgcMain = new QTabWidget(pnlMain);
    pgcMain->setObjectName(QStringLiteral("pgcMain"));
    // The position of a name is its page index. The tab constants index FTabs and the tab control
    // alike, and SetCaptions() sets the titles by the same positions, so names, constants and
    // titles have to be moved together.
    const char* tabNames[] = {"tbsESCSetup", "tbsESCTable", "tbsESCFlash", "tbsCFMotors",
                              "tbsExpertTools", "tbsMakeInterfaces", "tbsLog"};
    for (int i = 0; i < 7; ++i) {
        auto* tab = new QWidget;
        tab->setObjectName(QString::fromLatin1(tabNames[i]));
        pgcMain->addTab(tab, QString());
        FTabs[size_t(i)] = tab;
    }
    tbsESCSetup = FTabs[tabESCSetup];
    tbsESCTable = FTabs[tabESCTable];
    tbsESCFlash = FTabs[tabESCFlash];
    tbsCFMotors = FTabs[tabCFMotors];
    tbsExpertTools = FTabs[tabExpertTools];
    tbsMakeInterfaces = FTabs[tabMakeInterfaces];
    tbsLog = FTabs[tabLog];
    // Stretch 1 gives the pages all the spare height; the three bars below have fixed heights of
    // 37, 52 and 25 pixels.
    main->addWidget(pgcMain, 1);

    // Not part of any layout: the label floats over the tab control and gets only a size here, not
    // a position.
    HeaderLabel = new QLabel(pgcMain);
    HeaderLabel->setObjectName(QStringLiteral("HeaderLabel"));
    QFont headerFont(QStringLiteral("Tahoma"));
    headerFont.setPixelSize(16);
    HeaderLabel->setFont(headerFont);
    HeaderLabel->setStyleSheet(QStringLiteral("color: rgba(176, 196, 222, 230);"));
    // Lets clicks through to whatever lies under the label, which otherwise would swallow them.
    HeaderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    HeaderLabel->resize(260, 25);

    CreateBottom();
    main->addWidget(pnlBottomButtons);
    main->addWidget(pnlBottom);
    main->addWidget(stbMain);


    FLedTimer = new QTimer(this);
    FLedTimer->setObjectName(QStringLiteral("tmrLed"));
    // One start gives one repaint: ShowDeviceDataFlow() starts the timer again for the next
    // change. With 40 ms between start and timeout the lamps are repainted at most 25 times a
    // second.
    FLedTimer->setSingleShot(true);
    FLedTimer->setInterval(40);
    connect(FLedTimer, &QTimer::timeout, this, [this] { PaintLeds(); });
}

// Creates the actions as well as the menus, including those that appear in no menu, so it has to
// run before CreateBottom(). Entries made by addAction() belong to their menu, those made by
// NewAction() to the window. Nothing is connected here.
void TfrmTorvanSuiteMain::CreateMenus()
{
    mnuMain = menuBar();
    mnuMain->setObjectName(QStringLiteral("mnuMain"));
    // Keeps the bar inside the window on platforms that would otherwise move it to a global menu
    // bar.
    mnuMain->setNativeMenuBar(false);
    // The chevron the menu bar shows when the window is too narrow for its
    // menus shows only a sign.
    if (auto* more = mnuMain->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button")))
        more->setAccessibleName(QStringLiteral("More menus"));

    mnuESCSetup = NewMenu(mnuMain, "mnuESCSetup");
    actSaveSetupToIniFile = mnuESCSetup->addAction(QString());
    actSaveSetupToIniFile->setObjectName(QStringLiteral("actSaveSetupToIniFile"));
    actReadSetupFromIniFile = mnuESCSetup->addAction(QString());
    actReadSetupFromIniFile->setObjectName(QStringLiteral("actReadSetupFromIniFile"));
    Separator(mnuESCSetup, "sepESCSetup1");
    actReadSetupFromHexFile = mnuESCSetup->addAction(QString());
    actReadSetupFromHexFile->setObjectName(QStringLiteral("actReadSetupFromHexFile"));
    actWriteSetupToHexFile = mnuESCSetup->addAction(QString());
    actWriteSetupToHexFile->setObjectName(QStringLiteral("actWriteSetupToHexFile"));
    sepHexFile = Separator(mnuESCSetup, "sepHexFile");
    actSaveMultipleESCSetupToIniFile = mnuESCSetup->addAction(QString());
    actSaveMultipleESCSetupToIniFile->setObjectName(QStringLiteral("actSaveMultipleESCSetupToIniFile"));
    actReadMultipleESCSetupFromIniFile = mnuESCSetup->addAction(QString());
    actReadMultipleESCSetupFromIniFile->setObjectName(QStringLiteral("actReadMultipleESCSetupFromIniFile"));
    Separator(mnuESCSetup, "sepESCSetup2");
    actTestCheck1kTimes = mnuESCSetup->addAction(QString());
    actTestCheck1kTimes->setObjectName(QStringLiteral("actTestCheck1kTimes"));
    actTestDataFlashRead = mnuESCSetup->addAction(QString());
    actTestDataFlashRead->setObjectName(QStringLiteral("actTestDataFlashRead"));
    sepQuit = Separator(mnuESCSetup, "sepQuit");
    actExit = mnuESCSetup->addAction(QString());
    actExit->setObjectName(QStringLiteral("actExit"));

    mnuESCTools = NewMenu(mnuMain, "mnuESCTools");
    // Hiding the menu's own action takes the whole menu out of the bar. Its actions remain usable
    // elsewhere: btnVerify still runs actVerifyTorvan.
    mnuESCTools->menuAction()->setVisible(false);
    actVerifyTorvan = NewAction(this, "actVerifyTorvan");
    mnuESCTools->addAction(actVerifyTorvan);
    actShowMusicEditor = NewAction(this, "actShowMusicEditor");
    mnuESCTools->addAction(actShowMusicEditor);

    mnuInterface = NewMenu(mnuMain, "mnuInterface");
    // Checkable, but with no action group to make them exclusive. InterfaceTypeChanged() sets all
    // three marks from the current type.
    act_K_Torvan32_TVB_4wif_Intf = NewAction(this, "act_K_Torvan32_TVB_4wif_Intf", true);
    act_L_Torvan32_TVB_Com_Intf = NewAction(this, "act_L_Torvan32_TVB_Com_Intf", true);
    act_M_Torvan32_TVB_CF_Intf = NewAction(this, "act_M_Torvan32_TVB_CF_Intf", true);
    for (QAction* a : {act_K_Torvan32_TVB_4wif_Intf, act_L_Torvan32_TVB_Com_Intf, act_M_Torvan32_TVB_CF_Intf})
        mnuInterface->addAction(a);

    mnuOptions = NewMenu(mnuMain, "mnuOptions");
    actCheckForUpdateEnabled = NewAction(this, "actCheckForUpdateEnabled", true);
    // Checked from the start, like actMergeThrottle; the other checkable options begin unchecked.
    // Since ConnectActions() runs later, setting the marks calls none of the handlers it wires.
    actShowSuccessMsg = NewAction(this, "actShowSuccessMsg", true, true);
    actLogOn = NewAction(this, "actLogOn", true);
    actExpertMode = NewAction(this, "actExpertMode", true);
    actMergeMotorDir = NewAction(this, "actMergeMotorDir", true);
    actMergeThrottle = NewAction(this, "actMergeThrottle", true, true);
    actMergeLED = NewAction(this, "actMergeLED", true);
    actMergeCurrentSenseCalibration = NewAction(this, "actMergeCurrentSenseCalibration", true);
    actMergeMusic = NewAction(this, "actMergeMusic", true);
    actRebootF7FCOnDisconnect = NewAction(this, "actRebootF7FCOnDisconnect", true);
    actExtendedWaitTimeOnFCconnect = NewAction(this, "actExtendedWaitTimeOnFCconnect");
    actConnectDeviceRetry = NewAction(this, "actConnectDeviceRetry");
    actEnableBluetoothLE = NewAction(this, "actEnableBluetoothLE", true);
    actBluetoothLEScanTime = NewAction(this, "actBluetoothLEScanTime");
    actBluetoothLE_MTU = NewAction(this, "actBluetoothLE_MTU");
    mnuOptions->addAction(actCheckForUpdateEnabled);
    Separator(mnuOptions, "sepOptions1");
    mnuOptions->addAction(actShowSuccessMsg);
    Separator(mnuOptions, "sepOptions2");
    mnuOptions->addAction(actLogOn);
    Separator(mnuOptions, "sepOptions3");
    mnuOptions->addAction(actExpertMode);
    Separator(mnuOptions, "sepOptions4");
    // These five are switched on and off together by UpdateSyncOptions(), so a new sync option has
    // to be added there too.
    for (QAction* a : {actMergeMotorDir, actMergeThrottle, actMergeLED, actMergeCurrentSenseCalibration, actMergeMusic})
        mnuOptions->addAction(a);
    Separator(mnuOptions, "sepOptions5");
    for (QAction* a : {actRebootF7FCOnDisconnect, actExtendedWaitTimeOnFCconnect, actConnectDeviceRetry})
        mnuOptions->addAction(a);
    sepBluetoothLE = Separator(mnuOptions, "sepBluetoothLE");
    for (QAction* a : {actEnableBluetoothLE, actBluetoothLEScanTime, actBluetoothLE_MTU})
        mnuOptions->addAction(a);
    sepOptionsLast = Separator(mnuOptions, "sepOptionsLast");

    mnuHelp = NewMenu(mnuMain, "mnuHelp");
    actShowAbout = mnuHelp->addAction(QString());
    actShowAbout->setObjectName(QStringLiteral("actShowAbout"));
    actShowHistory = mnuHelp->addAction(QString());
    actShowHistory->setObjectName(QStringLiteral("actShowHistory"));
    actCheckForUpdate = mnuHelp->addAction(QString());
    actCheckForUpdate->setObjectName(QStringLiteral("actCheckForUpdate"));
    sepHelpManuals = Separator(mnuHelp, "sepHelpManuals");
    actShowProgAdapters = NewAction(this, "actShowProgAdapters");
    actShowBuildUSBUart = NewAction(this, "actShowBuildUSBUart");
    actShow4wifPinout = NewAction(this, "actShow4wifPinout");
    actShow4wifProtocol = NewAction(this, "actShow4wifProtocol");
    actShowMultipleESCmode = NewAction(this, "actShowMultipleESCmode");
    for (QAction* a : {actShowProgAdapters, actShowBuildUSBUart, actShow4wifPinout, actShow4wifProtocol,
                       actShowMultipleESCmode})
        mnuHelp->addAction(a);
    // The manual entries exist but stay hidden, together with their separator; showing them again
    // means showing all six.
    for (QAction* a : {sepHelpManuals, actShowProgAdapters, actShowBuildUSBUart, actShow4wifPinout,
                       actShow4wifProtocol, actShowMultipleESCmode})
        a->setVisible(false);

    mnuTorvanInfo = NewMenu(mnuMain, "mnuTorvanInfo");
    actLinkToTorvan32_32pdf = mnuTorvanInfo->addAction(QString());
    actLinkToTorvan32_32pdf->setObjectName(QStringLiteral("actLinkToTorvan32_32pdf"));

    actScreenshot = NewAction(this, "actScreenshot");
    // An action placed straight in the bar works like a button without a drop-down. mnuScreenshot
    // is a second pointer to this action, not a menu.
    mnuMain->addAction(actScreenshot);
    mnuScreenshot = actScreenshot;

    mnuStyles = NewMenu(mnuMain, "mnuStyles");
    mnuStyles->menuAction()->setVisible(false);

    // Bottom actions.
    actReadSetup = NewAction(this, "actReadSetup");
    actWriteSetup = NewAction(this, "actWriteSetup");
    // Writing starts out disabled, as no setup has been read yet. UpdateConnectionStateDisplay()
    // sets the state from FControlsEnabled and WriteSetupAllowed().
    actWriteSetup->setEnabled(false);
    actFlashTorvan = NewAction(this, "actFlashTorvan");
    actConnect = NewAction(this, "actConnect");
    actCheckMultiESC = NewAction(this, "actCheckMultiESC");
    actCopyTorvan = NewAction(this, "actCopyTorvan");
    actPasteTorvan = NewAction(this, "actPasteTorvan");
}

// Builds the three bars from top to bottom and then wires the controls. The actions must already
// exist: a button that was given a null action would get no default action and would do nothing
// when clicked.
void TfrmTorvanSuiteMain::CreateBottom()
{
    // The button row of the setup tab.
    pnlBottomButtons = new QWidget(pnlMain);
    pnlBottomButtons->setObjectName(QStringLiteral("pnlBottomButtons"));
    pnlBottomButtons->setFixedHeight(37);
    auto* row = new QHBoxLayout(pnlBottomButtons);
    row->setContentsMargins(8, 4, 8, 4);
    btnReadSetup = NewButton(pnlBottomButtons, "btnReadSetup", actReadSetup);
    btnWriteSetup = NewButton(pnlBottomButtons, "btnWriteSetup", actWriteSetup);
    btnFlash = NewButton(pnlBottomButtons, "btnFlash", actFlashTorvan);
    btnVerify = NewButton(pnlBottomButtons, "btnVerify", actVerifyTorvan);
    btnCopy = NewButton(pnlBottomButtons, "btnCopy", actCopyTorvan);
    btnPaste = NewButton(pnlBottomButtons, "btnPaste", actPasteTorvan);
    btnConstruction = NewButton(pnlBottomButtons, "btnConstruction");
    btnTest = NewButton(pnlBottomButtons, "btnTest");
    btnTestCheck1kTimes = NewButton(pnlBottomButtons, "btnTestCheck1kTimes", actTestCheck1kTimes);
    btnTestDataFlashRead = NewButton(pnlBottomButtons, "btnTestDataFlashRead", actTestDataFlashRead);
    for (QToolButton* b : {btnReadSetup, btnWriteSetup, btnFlash, btnVerify})
        row->addWidget(b);
    // Copy and Paste are set apart from the main buttons and from each other by fixed gaps.
    // UpdateCopyPasteButtons() shows and hides them, and a hidden widget takes no room in the
    // layout.
    row->addSpacing(20);
    row->addWidget(btnCopy);
    row->addSpacing(20);
    row->addWidget(btnPaste);
    row->addStretch(1);
    // Placed behind the stretch, so they would stand at the right edge. The explicit hide keeps
    // them hidden when the window is shown, which would otherwise show its children.
    for (QToolButton* b : {btnConstruction, btnTest, btnTestCheck1kTimes, btnTestDataFlashRead}) {
        row->addWidget(b);
        b->setVisible(false);
    }

    // The port bar.
    pnlBottom = new QWidget(pnlMain);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(52);
    auto* bar = new QHBoxLayout(pnlBottom);
    bar->setContentsMargins(6, 2, 6, 2);

    // This cell has no layout; its children sit at fixed places. The lamps cover y 8 to 20 and 26
    // to 38, the label 14 to 34, so the label overlaps both and must not be visible together with
    // them.
    lytLed = new QWidget(pnlBottom);
    lytLed->setObjectName(QStringLiteral("lytLed"));
    lytLed->setFixedWidth(40);
    Led_Read = new QFrame(lytLed);
    Led_Read->setObjectName(QStringLiteral("Led_Read"));
    Led_Read->setGeometry(4, 8, 29, 12);
    Led_Write = new QFrame(lytLed);
    Led_Write->setObjectName(QStringLiteral("Led_Write"));
    Led_Write->setGeometry(4, 26, 29, 12);
    lblSerialPort = new QLabel(QStringLiteral("Port:"), lytLed);
    lblSerialPort->setObjectName(QStringLiteral("lblSerialPort"));
    lblSerialPort->setGeometry(4, 14, 36, 20);
    bar->addWidget(lytLed);

    pnlBottomConnect = new QWidget(pnlBottom);
    pnlBottomConnect->setObjectName(QStringLiteral("pnlBottomConnect"));
    // Fits the 52 pixels of the bar less 2 at top and bottom. The children get no layout manager;
    // LayoutPortRow() is called once all of them exist.
    pnlBottomConnect->setFixedSize(380, 48);
    cbxComPorts = new TPopupComboBox(pnlBottomConnect);
    cbxComPorts->setObjectName(QStringLiteral("cbxComPorts"));
    // A child of the combo box, not of the panel: it moves with the box, and hiding or disabling
    // the box takes it along.
    btnComPorts = NewButton(cbxComPorts, "btnComPorts");
    btnComPorts->setText(QStringLiteral("..."));
    // The button shows only a sign (and nothing while an action runs): a
    // screen reader needs a name to read.
    btnComPorts->setAccessibleName(QStringLiteral("Scan ports"));
    lblSeriallBaud = new QLabel(QStringLiteral("Baud:"), pnlBottomConnect);
    lblSeriallBaud->setObjectName(QStringLiteral("lblSeriallBaud"));
    cbxSerialBaudrate = new TPopupComboBox(pnlBottomConnect);
    cbxSerialBaudrate->setObjectName(QStringLiteral("cbxSerialBaudrate"));
    cbxSerialBaudrate->setEditable(false);
    btnConnect = NewButton(pnlBottomConnect, "btnConnect", actConnect);
    bar->addWidget(pnlBottomConnect);

    grb_MultipleESC = new QGroupBox(QStringLiteral("Multiple ESC"), pnlBottom);
    grb_MultipleESC->setObjectName(QStringLiteral("grb_MultipleESC"));
    auto* escs = new QHBoxLayout(grb_MultipleESC);
    escs->setContentsMargins(4, 0, 4, 0);
    escs->setSpacing(2);
    QFont escFont(QStringLiteral("Arial"));
    escFont.setPixelSize(14);
    for (int i = 1; i <= 8; ++i) {
        auto* b = NewButton(grb_MultipleESC, "");
        b->setObjectName(QStringLiteral("sbtnESC_%1").arg(i));
        // Marks the button for eventFilter(), which looks for this property and not for a class or
        // name. The value is the ESC number from 1 to 8.
        b->setProperty("Tag", i);
        b->setText(QString::number(i));
        // The caption turns into a status sign ("x", "?", ...); the name stays.
        b->setAccessibleName(QStringLiteral("ESC %1").arg(i));
        b->setFont(escFont);
        b->setFixedSize(26, 26);
        // The filter sees the raw press with mouse button and modifiers. The clicked() signal
        // reports neither and does not come for the right button, so these buttons are not
        // connected to it here.
        b->installEventFilter(this);
        escs->addWidget(b);
    }
    bar->addWidget(grb_MultipleESC);

    pnlBottomCheckMultiESC = new QWidget(pnlBottom);
    pnlBottomCheckMultiESC->setObjectName(QStringLiteral("pnlBottomCheckMultiESC"));
    auto* check = new QHBoxLayout(pnlBottomCheckMultiESC);
    check->setContentsMargins(0, 0, 0, 0);
    btnCheckMultiESC = NewButton(pnlBottomCheckMultiESC, "btnCheckMultiESC", actCheckMultiESC);
    check->addWidget(btnCheckMultiESC);
    bar->addWidget(pnlBottomCheckMultiESC);
    bar->addStretch(1);

    // The status bar.
    stbMain = new QWidget(pnlMain);
    stbMain->setObjectName(QStringLiteral("stbMain"));
    stbMain->setFixedHeight(25);
    auto* status = new QHBoxLayout(stbMain);
    status->setContentsMargins(6, 0, 6, 0);
    lblStatusBar = new QLabel(stbMain);
    lblStatusBar->setObjectName(QStringLiteral("lblStatusBar"));
    status->addWidget(lblStatusBar, 1);
    pgbInfo = new QProgressBar(stbMain);
    pgbInfo->setObjectName(QStringLiteral("pgbInfo"));
    pgbInfo->setRange(0, 100);
    pgbInfo->setTextVisible(false);
    pgbInfo->setFixedWidth(160);
    status->addWidget(pgbInfo);
    // Drives the value property of the bar from 0 to 100 in one second. A loop count of -1 repeats
    // until stop() is called, so the animation suits work of unknown length. It is only set up
    // here, not started.
    aniGauge = new QPropertyAnimation(pgbInfo, "value", this);
    aniGauge->setObjectName(QStringLiteral("aniGauge"));
    aniGauge->setStartValue(0);
    aniGauge->setEndValue(100);
    aniGauge->setDuration(1000);
    aniGauge->setLoopCount(-1);

    // Control events.
    connect(btnComPorts, &QToolButton::clicked, this, [this] { CatchAbort([this] { btnComPortsClick(); }); });
    // The handlers run inside CatchAbort() because an exception must not travel through Qt's
    // signal code, which does not support it.
    connect(cbxComPorts, &TPopupComboBox::Popup, this, [this] { CatchAbort([this] { cbxComPortsPopup(); }); });
    connect(cbxComPorts, &TPopupComboBox::ClosePopup, this,
            [this] { CatchAbort([this] { cbxComPortsClosePopup(); }); });
    // The choice itself: a click in the list lands after the list has
    // closed, and the arrow keys and the wheel never open it. The window's
    // own changes of the index block these signals.
    connect(cbxComPorts, &QComboBox::currentIndexChanged, this,
            [this] { CatchAbort([this] { cbxComPortsChange(); }); });
    // Despite the handler's name it runs on each change of index, by list, arrow keys or wheel.
    // Code that changes the index for display has to block signals, as
    // UpdateConnectionStateDisplay() does.
    connect(cbxSerialBaudrate, &QComboBox::currentIndexChanged, this,
            [this] { CatchAbort([this] { cbxSerialBaudrateClosePopup(); }); });
    LayoutPortRow();
    ConnectActions();
}

// Sets the texts of the objects built by CreateComponents(), so it has to run after it. Buttons
// with a default action pick up the new text from the action. Some texts are only starting values:
// UpdateConnectionStateDisplay() changes Connect to Disconnect, and UpdateCopyPasteButtons()
// replaces the tool tips of Copy and Paste.
void TfrmTorvanSuiteMain::SetCaptions()
{
    const QString product = GetProductName();
    auto set = [](QAction* a, const QString& text, const QString& hint = QString()) {
        a->setText(text);
        // Without a hint the tool tip is left unset, and Qt then derives one from the action's
        // text.
        if (!hint.isEmpty())
            a->setToolTip(hint);
    };
    mnuESCSetup->setTitle(QStringLiteral("ESC setup"));
    set(actSaveSetupToIniFile, QStringLiteral("Save Setup to ini file"));
    set(actReadSetupFromIniFile, QStringLiteral("Read Setup from ini file"));
    set(actReadSetupFromHexFile, QStringLiteral("Read Setup From Hex File"));
    set(actWriteSetupToHexFile, QStringLiteral("Write Setup to Hex File"));
    set(actSaveMultipleESCSetupToIniFile, QStringLiteral("Save MultipleESC Setup to ini file"));
    set(actReadMultipleESCSetupFromIniFile, QStringLiteral("Read MultipleESC Setup from ini file"));
    set(actExit, QStringLiteral("Quit"));

    mnuESCTools->setTitle(QStringLiteral("ESC tools"));
    set(actVerifyTorvan, QStringLiteral("Verify Torvan"));
    set(actShowMusicEditor, QStringLiteral("Music Editor"));

    mnuInterface->setTitle(QStringLiteral("Select Torvan_32 Interface"));
    set(act_K_Torvan32_TVB_4wif_Intf, InterfaceTypeNames[_K_Torvan32_TVB_4wif_Intf]);
    set(act_L_Torvan32_TVB_Com_Intf, InterfaceTypeNames[_L_Torvan32_TVB_Com_Intf]);
    set(act_M_Torvan32_TVB_CF_Intf, InterfaceTypeNames[_M_Torvan32_TVB_CF_Intf]);

    mnuOptions->setTitle(QStringLiteral("Options"));
    set(actCheckForUpdateEnabled, QStringLiteral("Daily check for %1 updates").arg(product));
    set(actShowSuccessMsg, QStringLiteral("Show Success Infos"));
    set(actLogOn, QStringLiteral("Enable log"));
    set(actExpertMode, QStringLiteral("Expert Mode"));
    set(actMergeMotorDir, QStringLiteral("Sync motor direction to Multiple ESC"));
    set(actMergeThrottle, QStringLiteral("Sync Min/Center/Max throttle to Multiple ESC"));
    set(actMergeLED, QStringLiteral("Sync LED settings to Multiple ESC"));
    set(actMergeCurrentSenseCalibration, QStringLiteral("Sync Current Sense Calibration to Multiple ESC"));
    set(actMergeMusic, QStringLiteral("Sync Startup Music to Multiple ESC"));
    set(actRebootF7FCOnDisconnect, QStringLiteral("Reboot F7 FC on disconnect"));
    set(actExtendedWaitTimeOnFCconnect, QStringLiteral("Extended wait time on FC connect ..."));
    set(actConnectDeviceRetry, QStringLiteral("Connect ESC Retries ..."));
    set(actEnableBluetoothLE, QStringLiteral("Enable BluetoothLE"));
    set(actBluetoothLEScanTime, QStringLiteral("BluetoothLE Scan Time ..."));
    set(actBluetoothLE_MTU, QStringLiteral("BluetoothLE MTU ..."));

    mnuHelp->setTitle(QStringLiteral("?"));
    set(actShowAbout, QStringLiteral("About..."));
    set(actShowHistory, QStringLiteral("Show %1 history (local pdf)").arg(product));
    set(actCheckForUpdate, QStringLiteral("Check for %1 update").arg(product));
    set(actShowProgAdapters, QStringLiteral("Show Torvan programming adapters manual (local pdf)"));
    set(actShowBuildUSBUart, QStringLiteral("Show Building a Torvan bootloader interface with USB-UART board (local pdf)"));
    set(actShow4wifPinout, QStringLiteral("Show Pinout for 4w-if Interfaces (local pdf)"));
    set(actShow4wifProtocol, QStringLiteral("Show info about 4w-if Interface Protocol  (local pdf)"));
    set(actShowMultipleESCmode, QStringLiteral("Show info about TorvanSuite MultipleESC mode (local pdf)"));

    mnuTorvanInfo->setTitle(QStringLiteral("Torvan_32 info"));
    set(actLinkToTorvan32_32pdf, QStringLiteral("\"Operation manual for Torvan_32 ARM Rev32.x\" (pdf)"));
    set(actScreenshot, QStringLiteral("Save Screenshot"));
    mnuStyles->setTitle(QStringLiteral("Styles"));

    set(actReadSetup, QStringLiteral("Read Setup"), QStringLiteral("Get/Load Setup values from ESC."));
    set(actWriteSetup, QStringLiteral("Write Setup"), QStringLiteral("Write/save the current setup values to ESC."));
    set(actFlashTorvan, QStringLiteral("Flash Torvan"),
        QStringLiteral("Flash current ESC with Torvan Hex file either choosen from build-in ressources or from file "
                       "system..."));
    set(actCopyTorvan, QStringLiteral("Copy"), QStringLiteral("Copy current Torvan paramter values to clipboard"));
    set(actPasteTorvan, QStringLiteral("Paste"), QStringLiteral("Paste Torvan paramter values from clipboard"));
    set(actConnect, QStringLiteral("Connect"), QStringLiteral("Connect or disconnect Interface/Traget/ESC here"));
    set(actCheckMultiESC, QStringLiteral("Check"));
    btnComPorts->setToolTip(QStringLiteral("Choose available serial port here"));

    const char* tabs[] = {"ESC Setup", "ESC overview", "ESC Flash", "Motors", "Expert tools", "Make interfaces", "Log"};
    for (int i = 0; i < 7; ++i)
        pgcMain->setTabText(i, QString::fromLatin1(tabs[i]));
}

// Sees the events of the ESC buttons before the buttons do. A mouse press is handled and then
// passed on, so the button still reacts to it as usual; a key that ESCButtonKey() takes is
// swallowed.
bool TfrmTorvanSuiteMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->property("Tag").isValid()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            CatchAbort([&] { sbtnESC_MouseDown(watched, me->button(), me->modifiers()); });
        } else if (event->type() == QEvent::KeyPress && ESCButtonKey(watched, static_cast<QKeyEvent*>(event))) {
            // Returning true keeps the key from the button, which would otherwise also act on
            // Space by itself.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Translates a key into the mouse click it stands for and sends it through the same handler, so
// keyboard and mouse follow the same rules. The result tells eventFilter() whether the key was
// used up.
bool TfrmTorvanSuiteMain::ESCButtonKey(QObject* button, const QKeyEvent* key)
{
    // Enter on the numeric keypad carries KeypadModifier. Left in, it would fail the next test and
    // the key would not be taken here.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    // Only Shift may accompany a key: Shift+Space arrives as a left click with Shift, while
    // Ctrl+Space or Alt+Enter is left to the normal handling.
    if (mods & ~Qt::ShiftModifier)
        return false;
    Qt::MouseButton click = Qt::NoButton;
    switch (key->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        click = Qt::LeftButton;
        break;
    case Qt::Key_Menu:
        click = Qt::RightButton;
        break;
    // Shift+F10 is the usual substitute for the Menu key. F10 alone stays NoButton and is passed
    // on.
    case Qt::Key_F10:
        if (mods == Qt::ShiftModifier)
            click = Qt::RightButton;
        break;
    default:
        break;
    }
    if (click == Qt::NoButton)
        return false;
    // A held key repeats; a held mouse button does not, and a left click
    // turns a slave on and off.
    if (!key->isAutoRepeat())
        CatchAbort([&] { sbtnESC_MouseDown(button, click, mods); });
    // True for repeats as well: they are used up without a second click instead of reaching the
    // button.
    return true;
}
