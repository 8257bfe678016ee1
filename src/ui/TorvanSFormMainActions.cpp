// What the user does from the window outside the pages: the actions of the
// menus and bottom buttons, the option dialogs, the ESC buttons and the
// port and baud-rate row. Device actions are one manager call each.

#include "TorvanSFormMain.h"

#include "Abort.h"
#include "FrameAbout.h"
#include "FrameFCMotorTest.h"
#include "MsgDialogs.h"
#include "ScreenShotHelper.h"
#include "StringFormat.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSConst.h"
#include "UrlHelper.h"
#include "VersionInfo.h"
#include "web_intf.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Whole numbers only, as the runtime's StrToInt reads them.
bool ParseInt(const QString& text, int& value)
{
    // Surrounding blanks are dropped and the rest must be one decimal number that fits an int: "
    // 260 " gives 260, while an empty text, "2.5" or "12 ms" fail. On failure value becomes 0,
    // which some dialogs accept as an answer, so callers must test the result before using it.
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

} // namespace

// Call this once, after the actions exist: a second call would make each click run its handler
// twice. The handlers hang on triggered, which Qt sends for a user's choice but not for
// setChecked(), so they can correct their own check marks without being called again.
void TfrmTorvanSuiteMain::ConnectActions()
{
    // The member pointer is captured by value because the connection outlives this call. Running
    // it through CatchAbort gives every menu handler the same treatment of an aborted action.
    auto on = [this](QAction* a, auto f) {
        connect(a, &QAction::triggered, this, [this, f] { CatchAbort([this, f] { (this->*f)(); }); });
    };
    on(actReadSetup, &TfrmTorvanSuiteMain::actReadSetupExecute);
    on(actWriteSetup, &TfrmTorvanSuiteMain::actWriteSetupExecute);
    on(actFlashTorvan, &TfrmTorvanSuiteMain::actFlashTorvanExecute);
    on(actVerifyTorvan, &TfrmTorvanSuiteMain::actVerifyTorvanExecute);
    on(actCopyTorvan, &TfrmTorvanSuiteMain::actCopyTorvanExecute);
    on(actPasteTorvan, &TfrmTorvanSuiteMain::actPasteTorvanExecute);
    on(actSaveSetupToIniFile, &TfrmTorvanSuiteMain::actSaveSetupToIniFileExecute);
    on(actReadSetupFromIniFile, &TfrmTorvanSuiteMain::actReadSetupFromIniFileExecute);
    on(actSaveMultipleESCSetupToIniFile, &TfrmTorvanSuiteMain::actSaveMultipleESCSetupToIniFileExecute);
    on(actReadMultipleESCSetupFromIniFile, &TfrmTorvanSuiteMain::actReadMultipleESCSetupFromIniFileExecute);
    on(actConnect, &TfrmTorvanSuiteMain::actConnectExecute);
    on(actCheckMultiESC, &TfrmTorvanSuiteMain::actCheckMultiESCExecute);
    on(actExit, &TfrmTorvanSuiteMain::actExitExecute);
    on(actExpertMode, &TfrmTorvanSuiteMain::actExpertModeExecute);
    on(actLogOn, &TfrmTorvanSuiteMain::actLogOnExecute);
    on(actExtendedWaitTimeOnFCconnect, &TfrmTorvanSuiteMain::actExtendedWaitTimeOnFCconnectExecute);
    on(actConnectDeviceRetry, &TfrmTorvanSuiteMain::actConnectDeviceRetryExecute);
    on(actBluetoothLEScanTime, &TfrmTorvanSuiteMain::actBluetoothLEScanTimeExecute);
    on(actBluetoothLE_MTU, &TfrmTorvanSuiteMain::actBluetoothLE_MTUExecute);
    on(actCheckForUpdateEnabled, &TfrmTorvanSuiteMain::actCheckForUpdateEnabledExecute);
    on(actEnableBluetoothLE, &TfrmTorvanSuiteMain::actEnableBluetoothLEExecute);
    on(actCheckForUpdate, &TfrmTorvanSuiteMain::actCheckForUpdateExecute);
    on(actShowAbout, &TfrmTorvanSuiteMain::actShowAboutExecute);
    on(actScreenshot, &TfrmTorvanSuiteMain::actScreenshotExecute);

    // The three interfaces share one handler, which tells them apart by the action's pointer, so
    // the action itself is passed along.
    for (QAction* a : {act_K_Torvan32_TVB_4wif_Intf, act_L_Torvan32_TVB_Com_Intf, act_M_Torvan32_TVB_CF_Intf})
        connect(a, &QAction::triggered, this, [this, a] { CatchAbort([this, a] { InterfaceSelectExecute(a); }); });

    // Check options bound to the manager.
    auto bind = [this](QAction* a, void (TTorvanInterfaceManager::*set)(bool)) {
        // Qt flips the check mark before it sends triggered, so isChecked() is already the new
        // state and goes to the setter as it is. Fifm is read at the click, not when the
        // connection is made.
        connect(a, &QAction::triggered, this, [this, a, set] { CatchAbort([this, a, set] { (Fifm->*set)(a->isChecked()); }); });
    };
    bind(actShowSuccessMsg, &TTorvanInterfaceManager::SetShowSuccessMsg);
    bind(actMergeMotorDir, &TTorvanInterfaceManager::SetMergeMotorDir);
    bind(actMergeThrottle, &TTorvanInterfaceManager::SetMergeThrottle);
    bind(actMergeLED, &TTorvanInterfaceManager::SetMergeLED);
    bind(actMergeCurrentSenseCalibration, &TTorvanInterfaceManager::SetMergeCurrentSenseCalibration);
    bind(actMergeMusic, &TTorvanInterfaceManager::SetMergeMusic);
    bind(actRebootF7FCOnDisconnect, &TTorvanInterfaceManager::SetRebootF7FCOnDisconnect);

    // Documents of the manuals folder.
    auto doc = [this](QAction* a, QString file) {
        // The file name is copied into the handler, since the parameter is gone by the time the
        // menu item is chosen.
        connect(a, &QAction::triggered, this, [this, file] { CatchAbort([this, file] { OpenManual(file); }); });
    };
    doc(actShowHistory, FormatEsc(QStringLiteral("%sHistory.pdf"), GetProductName()));
    doc(actLinkToTorvan32_32pdf, QStringLiteral("Torvan_32 manual ARM Rev32.x.pdf"));
    doc(actShowProgAdapters, QStringLiteral("Torvan programming adapters.pdf"));
    doc(actShowBuildUSBUart, QStringLiteral("How to Build a Torvan bootloader interface with USB-UART board.pdf"));
    doc(actShow4wifPinout, QStringLiteral("TorvanSuite 4w-if interfaces pinout.pdf"));
    doc(actShow4wifProtocol, QStringLiteral("TorvanSuite 4w-if protocol.pdf"));
    doc(actShowMultipleESCmode, QStringLiteral("TorvanSuite MultipleESC mode.pdf"));
}

// -- device actions ---------------------------------------------------------------------

void TfrmTorvanSuiteMain::actReadSetupExecute()
{
    DeviceAction([this] { Fifm->DoBtnReadSetup(); });
}

void TfrmTorvanSuiteMain::actWriteSetupExecute()
{
    // Master-slave mode: the master takes everything, the others the Sync groups.
    DeviceAction([this] { Fifm->WriteSetupAll(true); });
}

void TfrmTorvanSuiteMain::actFlashTorvanExecute()
{
    DeviceAction([this] { Fifm->DoFlashTorvan(); });
}

void TfrmTorvanSuiteMain::actVerifyTorvanExecute()
{
    DeviceAction([this] { Fifm->DoVerifyTorvan(); });
}

void TfrmTorvanSuiteMain::actCopyTorvanExecute()
{
    // Copy and paste run outside DeviceAction, so the form controls are not disabled and enabled
    // around them.
    Fifm->CopyTorvan();
}

void TfrmTorvanSuiteMain::actPasteTorvanExecute()
{
    Fifm->PasteTorvan();
}

void TfrmTorvanSuiteMain::actSaveSetupToIniFileExecute()
{
    DeviceAction([this] { Fifm->DoSaveSetupToIniFile(); });
}

void TfrmTorvanSuiteMain::actReadSetupFromIniFileExecute()
{
    DeviceAction([this] { Fifm->DoReadSetupFromIniFile(); });
}

void TfrmTorvanSuiteMain::actSaveMultipleESCSetupToIniFileExecute()
{
    DeviceAction([this] { Fifm->DoSaveMultipleESCSetupToIniFile(); });
}

void TfrmTorvanSuiteMain::actReadMultipleESCSetupFromIniFileExecute()
{
    DeviceAction([this] { Fifm->DoReadMultipleESCSetupFromIniFile(); });
}

void TfrmTorvanSuiteMain::actConnectExecute()
{
    // One button serves both directions. The connection state is read inside the action, at the
    // moment it runs, rather than being remembered from an earlier display update.
    DeviceAction([this] {
        if (Fifm->InterfaceConnected())
            Fifm->DoBtnDisconnect();
        else
            Fifm->DoBtnConnect();
    });
}

void TfrmTorvanSuiteMain::actCheckMultiESCExecute()
{
    DeviceAction([this] {
        // This return leaves just the lambda, so the controls are enabled again after a failed
        // connect too.
        if (!Fifm->DoConnectInterface(true))
            return;
        // Whether several ESCs can be served is asked after the interface is connected. If not,
        // the check falls back to the ordinary setup read. On the flash tab the multi-ESC check
        // gets false, on the other tabs true.
        if (Fifm->InterfaceMultiESCEnabled())
            Fifm->DoBtnCheckMultiESC(CurrentTab() != tabESCFlash);
        else
            Fifm->DoBtnReadSetup();
    });
}

void TfrmTorvanSuiteMain::actExitExecute()
{
    // Closing stops the Motors page first and disconnects after it, so that
    // the page can still put the motor outputs back.
    close();
}

void TfrmTorvanSuiteMain::InterfaceSelectExecute(QAction* sender)
{
    // An unknown sender leaves the type invalid, and the manager is then not asked to change
    // anything.
    TESCInterfaceType type = _InterfaceInvalid;
    if (sender == act_K_Torvan32_TVB_4wif_Intf)
        type = _K_Torvan32_TVB_4wif_Intf;
    else if (sender == act_L_Torvan32_TVB_Com_Intf)
        type = _L_Torvan32_TVB_Com_Intf;
    else if (sender == act_M_Torvan32_TVB_CF_Intf)
        type = _M_Torvan32_TVB_CF_Intf;
    // The interface cannot be switched while the Motors page is active, because that page is still
    // using the current one.
    if (type != _InterfaceInvalid && !fraCFMotorTest1->Active())
        Fifm->SetESCInterfacetype(type);
    // A refused or repeated choice leaves the marks as the manager has them.
    const TESCInterfaceType now = Fifm->ESCInterfaceType();
    act_K_Torvan32_TVB_4wif_Intf->setChecked(now == _K_Torvan32_TVB_4wif_Intf);
    act_L_Torvan32_TVB_Com_Intf->setChecked(now == _L_Torvan32_TVB_Com_Intf);
    act_M_Torvan32_TVB_CF_Intf->setChecked(now == _M_Torvan32_TVB_CF_Intf);
}

// -- options ------------------------------------------------------------------------------

void TfrmTorvanSuiteMain::actExpertModeExecute()
{
    // The flag must be set before FillBaudrateList() runs, because that call passes it to the
    // manager to get the list of rates for the mode.
    FExpertMode = actExpertMode->isChecked();
    fraCFMotorTest1->btnAltSpeedTest->setVisible(FExpertMode);
    fraCFMotorTest1->btnThroLinearityTest->setVisible(FExpertMode);
    fraCFMotorTest1->btnErpmNoiseTest->setVisible(FExpertMode);
    pgcMain->setTabVisible(tabExpertTools, false);
    // The rate in use may be missing from the new list. The combo then shows no selection, while
    // the manager keeps its rate.
    FillBaudrateList();
    Fifm->UpdateInterfaceConnectionState();
}

void TfrmTorvanSuiteMain::actLogOnExecute()
{
    SetLogOn(actLogOn->isChecked());
}

void TfrmTorvanSuiteMain::actCheckForUpdateEnabledExecute()
{
    // A setting of 0 or less means off. The dialog then proposes 1 day instead of showing the
    // stored value.
    QString value = QString::number(FAutoCheckForUpdates > 0 ? FAutoCheckForUpdates : 1);
    for (;;) {
        QString text = value;
        // Cancel is turned into "0", which parses like typed input and ends the loop with the
        // automatic check off.
        if (!InputQueryDlg(QStringLiteral("Interval for update checks"),
                           QStringLiteral("Enter number of days (\"Cancel\" = off):"), text))
            text = QStringLiteral("0");
        int n = 0;
        // Any whole number is accepted: 7 stores 7 and marks the action, while -3 is stored but
        // counts as off. Text that is not a number comes back in the dialog for correction.
        if (ParseInt(text, n)) {
            FAutoCheckForUpdates = n;
            break;
        }
        value = text;
    }
    // The click has already flipped the mark, so it is set again from the interval. Choosing a
    // marked entry therefore opens the dialog, and the answer decides whether the mark stays.
    actCheckForUpdateEnabled->setChecked(FAutoCheckForUpdates > 0);
}

void TfrmTorvanSuiteMain::actExtendedWaitTimeOnFCconnectExecute()
{
    constexpr int MinWait = 260;
    // The prompt reads "min. 260 ms / 0 = automatic 5000 ms". The 5000 is text here; what reaches
    // the manager for automatic is 0.
    const QString prompt = FormatEsc(QStringLiteral("Enter ms (min. %d ms / %d = automatic %d ms):"), MinWait, 0, 5000);
    int current = Fifm->ExtendedWaitTimeOnFCconnect();
    // A stored 1 to 259 is below the accepted range and is offered as 260. A stored 0 stays 0, so
    // automatic is not lost by opening the dialog.
    if (current >= 1 && current < MinWait)
        current = MinWait;
    QString value = QString::number(current);
    for (;;) {
        QString text = value;
        // Cancel leaves the stored wait time untouched.
        if (!InputQueryDlg(QStringLiteral("Timespan for waiting after connect FC"), prompt, text))
            return;
        int n = 0;
        if (!ParseInt(text, n))
            continue; // again with the previous value
        // Either 0 or at least 260 is stored. An entry of 100, or a negative one, brings the
        // dialog back with 260 filled in.
        if (n == 0 || n >= MinWait) {
            Fifm->SetExtendedWaitTimeOnFCconnect(n);
            return;
        }
        value = QString::number(MinWait);
    }
}

void TfrmTorvanSuiteMain::actBluetoothLEScanTimeExecute()
{
    QString value = QString::number(Fifm->BluetoothLEScanTime());
    for (;;) {
        QString text = value;
        // Cancel becomes "-1", which parses and leaves the loop below without storing anything.
        // Typing a negative number has the same effect.
        if (!InputQueryDlg(QStringLiteral("Timespan for scanning appropriate Bluetooth LE devices"),
                           QStringLiteral("Enter number of ms (\"0\" = Scan 2000 ms or until first device found):"), text))
            text = QStringLiteral("-1");
        int n = 0;
        if (!ParseInt(text, n)) {
            value = text;
            continue;
        }
        // 0 is a valid choice with a meaning of its own, as the prompt says, so it is passed on;
        // there is no upper limit here.
        if (n >= 0)
            Fifm->SetBluetoothLEScanTime(n);
        return;
    }
}

void TfrmTorvanSuiteMain::actBluetoothLE_MTUExecute()
{
    const QString caption = FormatEsc(QStringLiteral("MTU for Bluetooth LE device \"%s\""), Fifm->Port());
    QString value = QString::number(Fifm->BluetoothLE_MTU());
    for (;;) {
        QString text = value;
        if (!InputQueryDlg(caption, QStringLiteral("            Range is 20 to 256 (Default = 20):"), text))
            text = QStringLiteral("-1");
        int n = 0;
        // Three outcomes: a negative number, which is also what Cancel gives, ends the dialog with
        // the MTU unchanged; 20 to 256 is stored; anything else asks again with the text as typed.
        // So 256 is stored, but 10, 257 and "abc" come back.
        if (ParseInt(text, n) && (n < 0 || (n >= 20 && n <= 256))) {
            if (n >= 0)
                Fifm->SetBluetoothLE_MTU(n);
            return;
        }
        value = text;
    }
}

void TfrmTorvanSuiteMain::actConnectDeviceRetryExecute()
{
    QString value = QString::number(Fifm->ConnectDeviceRetry());
    for (;;) {
        QString text = value;
        if (!InputQueryDlg(QStringLiteral("Number of retries when connecting ESC"),
                           QStringLiteral("           Range is 1 to 10 (Default = 5):"), text))
            text = QStringLiteral("-1");
        int n = 0;
        // 0 is neither negative nor in the range, so it asks again just as 11 does. Cancel arrives
        // as -1 and keeps the old number of retries.
        if (ParseInt(text, n) && (n < 0 || (n >= 1 && n <= 10))) {
            if (n >= 1)
                Fifm->SetConnectDeviceRetry(n);
            return;
        }
        value = text;
    }
}

void TfrmTorvanSuiteMain::actEnableBluetoothLEExecute()
{
    // The action has toggled its mark already: that is the wish. The
    // manager may refuse; the mark then shows what it kept.
    Fifm->SetBluetoothLEenabled(actEnableBluetoothLE->isChecked());
    actEnableBluetoothLE->setChecked(Fifm->BluetoothLEenabled());
}

void TfrmTorvanSuiteMain::actCheckForUpdateExecute()
{
    qint64 serverTime = 0;
    // A manual check runs whatever the interval setting is; FAutoCheckForUpdates is neither read
    // nor changed here.
    CheckSeverAndUpdate(_MANUAL_CHECK, serverTime, 0);
}

void TfrmTorvanSuiteMain::actShowAboutExecute()
{
    ShowAbout(this);
}

void TfrmTorvanSuiteMain::actScreenshotExecute()
{
    // The caption of the tab shown becomes part of the name, so pictures of different pages can be
    // told apart.
    SaveScreenshot(this, QString(), GetProductName() + pgcMain->tabText(CurrentTab()));
}

// Returns true once the desktop has accepted the document. Each failure shows its own message
// before false is returned, so a caller needs no message of its own; the menu handlers ignore the
// result.
bool TfrmTorvanSuiteMain::OpenManual(const QString& fileName)
{
    // The documents are installed beside the program, or not at all: a
    // missing one is said, not silently skipped.
    const QString path = ManualsDir + fileName;
    // The path is a plain concatenation, so ManualsDir has to end with a separator. A folder of
    // the same name does not count as the document.
    if (!QFileInfo(path).isFile()) {
        ShowError(FormatEsc(QStringLiteral("Document not found:\\n%s"), QDir::toNativeSeparators(path)));
        return false;
    }
    if (!OpenURL(path)) {
        ShowError(FormatEsc(QStringLiteral("Unable to open the document:\\n%s"), QDir::toNativeSeparators(path)));
        return false;
    }
    return true;
}

// -- ESC buttons ---------------------------------------------------------------------------

void TfrmTorvanSuiteMain::sbtnESC_MouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    // The flash tab gives these buttons no mouse action here, so the manager is not told.
    if (CurrentTab() == tabESCFlash)
        return;
    // The search starts at slot 1 because slot 0 is not used. The test for an empty slot is needed
    // as well: a null sender would match a slot that holds no button.
    const auto it = std::find(FESC_Buttons.begin() + 1, FESC_Buttons.end(), sender);
    if (it == FESC_Buttons.end() || !*it)
        return;
    // The ESC number comes from the button's Tag property, not from its place in the array. Every
    // button other than the right one counts as a left click.
    Fifm->DoBtnESC_MouseDown((*it)->property("Tag").toInt(), button == Qt::RightButton,
                             modifiers.testFlag(Qt::ShiftModifier));
}

// -- port and baud-rate row ---------------------------------------------------------------

void TfrmTorvanSuiteMain::btnComPortsClick()
{
    // The ports are not enumerated again while a connection is using one of them.
    if (Fifm->InterfaceConnected())
        return;
    btnComPorts->setEnabled(false);
    // The destructor enables the button on every way out, including an exception thrown by the
    // enumeration.
    struct TEnable {
        QToolButton* b;
        ~TEnable() { b->setEnabled(true); }
    } enable{btnComPorts};
    // The port is remembered by name, since its index may mean another device once the list has
    // been rebuilt.
    const QString port = Fifm->Port();
    Fifm->EnumComPorts(true, false);
    QStringList ports;
    Fifm->GetComPortList(ports);
    {
        // Clearing the combo and filling it again moves its index, to -1 and then to the first
        // entry. Unblocked, those changes would look like the user choosing a port.
        const QSignalBlocker block(cbxComPorts);
        cbxComPorts->clear();
        cbxComPorts->addItems(ports);
    }
    // With nothing found, the remembered port is not set again and no empty list drops down.
    if (!ports.isEmpty())
        Fifm->SetPort(port);
    ShowManagerPort();
    if (!ports.isEmpty())
        cbxComPorts->showPopup();
}

void TfrmTorvanSuiteMain::cbxComPortsPopup()
{
    // The button lies on top of the combo, so it is hidden while the list is open;
    // cbxComPortsClosePopup() shows it again.
    btnComPorts->hide();
}

void TfrmTorvanSuiteMain::cbxComPortsClosePopup()
{
    // The combo's index is not yet the item clicked (that comes with the
    // change event after this): only the row is put back here.
    ShowManagerPort();
    Fifm->UpdateInterfaceConnectionState();
    btnComPorts->show();
    LayoutPortRow();
}

void TfrmTorvanSuiteMain::cbxComPortsChange()
{
    const int index = cbxComPorts->currentIndex();
    // An emptied or unselected combo reports -1. That is not a choice, so the manager keeps its
    // port.
    if (index < 0 || index >= cbxComPorts->count())
        return;
    // The position alone identifies the port, which works because the combo is filled in the order
    // the manager delivers.
    Fifm->SetPortIndex(index);
    cbxComPorts->setToolTip(cbxComPorts->itemText(index));
    ShowManagerPort();
    Fifm->UpdateInterfaceConnectionState();
    // A Bluetooth LE port has a row of its own; the list closing lays it out otherwise.
    if (!cbxComPorts->PopupShown())
        LayoutPortRow();
}

void TfrmTorvanSuiteMain::cbxSerialBaudrateClosePopup()
{
    const int index = cbxSerialBaudrate->currentIndex();
    if (index < 0 || index >= cbxSerialBaudrate->count())
        return;
    int baud = 0;
    // An entry that is not a whole number leaves the manager's rate as it was.
    if (ParseInt(cbxSerialBaudrate->itemText(index), baud))
        Fifm->SetBaudrate(baud);
}

// Shows the list the manager already holds, without starting an enumeration as btnComPortsClick()
// does.
void TfrmTorvanSuiteMain::FillPortList()
{
    QStringList ports;
    Fifm->GetComPortList(ports);
    const QSignalBlocker block(cbxComPorts);
    cbxComPorts->clear();
    cbxComPorts->addItems(ports);
    // An empty list clears the choice. Otherwise the first port is taken if none was chosen, and
    // an existing choice is left alone.
    if (ports.isEmpty())
        Fifm->SetPortIndex(-1);
    else if (Fifm->PortIndex() == -1)
        Fifm->SetPortIndex(0);
    ShowManagerPort();
}

void TfrmTorvanSuiteMain::ShowManagerPort()
{
    // The list holds the device paths in the link's order; the link's index
    // names the chosen one.
    const QSignalBlocker block(cbxComPorts);
    // An index outside the list shows as no selection: with three ports, 0 to 2 select an entry,
    // while 3 or -1 leave the combo blank. Signals are blocked so that showing the manager's port
    // is not sent back to it as a new choice.
    const int index = Fifm->PortIndex();
    cbxComPorts->setCurrentIndex(index >= 0 && index < cbxComPorts->count() ? index : -1);
}

void TfrmTorvanSuiteMain::FillBaudrateList()
{
    QStringList rates;
    Fifm->GetBaudrateList(rates, FExpertMode);
    const QSignalBlocker block(cbxSerialBaudrate);
    cbxSerialBaudrate->clear();
    cbxSerialBaudrate->addItems(rates);
    // findText() gives -1 for a rate that is not listed, which leaves the combo blank. The blocked
    // signals keep the refill from changing the manager's rate.
    cbxSerialBaudrate->setCurrentIndex(cbxSerialBaudrate->findText(QString::number(Fifm->Baudrate())));
}

void TfrmTorvanSuiteMain::LayoutPortRow()
{
    constexpr int y = 12;
    constexpr int h = 24;
    // Without a manager yet, the ordinary serial layout is used. A Bluetooth LE port needs no baud
    // rate, so its combo takes over that space: 293 wide, it still ends before the Connect button
    // at 305. In the serial layout the port ends at 160, the label runs from 171 to 215 and the
    // rate from 216 to 300.
    if (Fifm && Fifm->BLEselected()) {
        cbxComPorts->setGeometry(0, y, 293, h);
        lblSeriallBaud->setVisible(false);
        cbxSerialBaudrate->setVisible(false);
    } else {
        cbxComPorts->setGeometry(0, y, 160, h);
        lblSeriallBaud->setGeometry(171, y, 44, h);
        cbxSerialBaudrate->setGeometry(216, y, 84, h);
        lblSeriallBaud->setVisible(true);
        cbxSerialBaudrate->setVisible(true);
    }
    btnConnect->setGeometry(305, y, 72, h);
    // The "..." button sits at the right end inside the port combo, over its arrow.
    btnComPorts->setGeometry(cbxComPorts->width() - 2 * h, 1, h, h - 2);
}
