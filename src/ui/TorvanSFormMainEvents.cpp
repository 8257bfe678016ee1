// The handlers of the manager's events: lamps, connection state and caption,
// the pages' refresh, the ESC buttons, Copy and Paste, the interface type
// and panel, the update lock and the port enumeration.

#include "TorvanSFormMain.h"

#include "CleanFlightInterface.h"
#include "FrameESCCombos.h"
#include "FrameESCFlash.h"
#include "FrameESCTable.h"
#include "FrameFCMotorTest.h"
#include "StringFormat.h"
#include "TVBInterface.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSConst.h"
#include "UniSerialInterface.h"
#include "VersionInfo.h"

#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// The caption colour of a tool button; also kept as a property for the tests.
void SetFontColor(QToolButton* b, uint32_t argb)
{
    // Restyling a widget is costly; events repeat the same colours often.
    const QVariant old = b->property("FontColor");
    // An unset property reads as an invalid variant, whose toUInt() is 0, so isValid() is needed
    // to tell a first call with colour 0 from a repeated one.
    if (old.isValid() && old.toUInt() == argb)
        return;
    b->setProperty("FontColor", QVariant::fromValue(argb));
    // An alpha byte of zero means no colour of its own: the empty style sheet gives the button
    // back its inherited look.
    if ((argb >> 24) == 0) {
        b->setStyleSheet(QString());
        return;
    }
    // The mask drops alpha and arg() pads to six hex digits: 0xFF008000 becomes 0x8000 and then
    // #008000. Without the padding it would be #8000, which is not the same colour.
    b->setStyleSheet(QStringLiteral("QToolButton { color: #%1; }").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0')));
}

} // namespace

// -- lamps ----------------------------------------------------------------------------------

void TfrmTorvanSuiteMain::ShowDeviceDataFlow(bool Data_write, bool Data_on)
{
    // 1.
    if (Data_on) {
        // The lamps take the label's place as soon as data flows, without waiting for
        // UpdateConnectionStateDisplay(); label and lamps share the same spot in lytLed.
        lblSerialPort->hide();
        Led_Read->show();
        Led_Write->show();
    }
    // 2. Only marked here; the timer repaints shortly after, so a transfer
    // never runs the event loop from inside its lamp.
    if (Led_Write->isHidden())
        return;
    // Data_on false wins over the direction, so the lamp named by Data_write goes to the off
    // colour; otherwise Data_write picks both the colour and the field that stores it.
    const uint32_t color = !Data_on ? FLedOffColor : Data_write ? LedWriteColor : LedReadColor;
    (Data_write ? FLedWriteColor : FLedReadColor) = color;
    // A running timer is left alone. Restarting it on each call would push the repaint back for as
    // long as calls arrive faster than its 40 ms interval.
    if (!FLedTimer->isActive())
        FLedTimer->start();
}

// Runs from FLedTimer's timeout and brings both lamps to the colours last stored by
// ShowDeviceDataFlow(). Colours that were set and replaced within one interval are never painted.
void TfrmTorvanSuiteMain::PaintLeds()
{
    auto paint = [](QFrame* led, uint32_t argb) {
        const QVariant old = led->property("LedColor");
        if (old.isValid() && old.toUInt() == argb)
            return;
        led->setProperty("LedColor", QVariant::fromValue(argb));
        // Splits ARGB into the decimal parts a style sheet wants, alpha last: 0xFF008000 gives
        // rgba(0, 128, 0, 255).
        led->setStyleSheet(QStringLiteral("background-color: rgba(%1, %2, %3, %4);")
                               .arg((argb >> 16) & 0xFF)
                               .arg((argb >> 8) & 0xFF)
                               .arg(argb & 0xFF)
                               .arg(argb >> 24));
        led->update();
    };
    paint(Led_Read, FLedReadColor);
    paint(Led_Write, FLedWriteColor);
}

// Puts out both lamps, write first and then read. Data_on is false in both calls, so hidden lamps
// stay hidden, and the colours reach the screen through the timer.
void TfrmTorvanSuiteMain::ShowConnectionLost(QObject*)
{
    ShowDeviceDataFlow(true, false);
    ShowDeviceDataFlow(false, false);
}

// -- connection state --------------------------------------------------------------------

void TfrmTorvanSuiteMain::UpdateConnectionStateDisplay()
{
    const TESCInterfaceType type = Fifm->ESCInterfaceType();
    const bool connected = Fifm->InterfaceConnected();
    const bool mspConnected = Fifm->CfIntf()->InterfaceConnectedMSP();

    // 1. Action states.
    const bool setupRead = CurrentTab() == tabESCSetup
                           && Fifm->TorvanWork().GetReadSettingResult() == _SetupReadSuccess;
    actSaveSetupToIniFile->setEnabled(setupRead);
    actReadSetupFromIniFile->setEnabled(setupRead);
    const bool multi = setupRead && Fifm->InterfaceMultiESCEnabled();
    actSaveMultipleESCSetupToIniFile->setEnabled(multi);
    actReadMultipleESCSetupFromIniFile->setEnabled(multi);
    actEnableBluetoothLE->setEnabled(type != _L_Torvan32_TVB_Com_Intf && !connected && !mspConnected);
    actBluetoothLE_MTU->setEnabled(Fifm->BluetoothLEenabled() && Fifm->BLEselected() && connected);
    actWriteSetup->setEnabled(FControlsEnabled && WriteSetupAllowed());

    // 2. Caption and baud field.
    const QString title = GetProductTitle();
    const QString port = Fifm->Port();
    QString baudText = QString::number(Fifm->Baudrate());
    QString baudLabel = QStringLiteral("Baud:");
    QString caption = title;
    switch (type) {
    case _K_Torvan32_TVB_4wif_Intf:
        if (connected)
            caption = title + QStringLiteral(" [") + InterfaceTypeShortNames[type] + QStringLiteral(": ")
                      + Fifm->UniSerialInterf()->InterfaceName() + QStringLiteral("v")
                      + Fifm->UniSerialInterf()->InterfaceVersionStr() + QStringLiteral(" @") + port + QStringLiteral("]");
        else
            caption = title + QStringLiteral(" [") + InterfaceTypeShortNames[type] + QStringLiteral(" @") + port
                      + QStringLiteral("]");
        break;
    case _L_Torvan32_TVB_Com_Intf:
        if (Fifm->TVBInterf()->ZIDLinkerMode()) {
            // The USB linker in HID mode has no port and no baud rate.
            baudText = QStringLiteral("[HID]");
            // The empty label also serves as a mark further down: it lets the text [HID] into the
            // list even when the rate is 0.
            baudLabel.clear();
            caption = title + QStringLiteral(" [") + InterfaceTypeShortNames[type] + QStringLiteral(" @HID]");
        } else {
            caption = title + QStringLiteral(" [") + InterfaceTypeShortNames[type] + QStringLiteral(" @") + port
                      + QStringLiteral("]");
        }
        break;
    case _M_Torvan32_TVB_CF_Intf: {
        // Only a flight controller in pass-through has reported a 4-way interface.
        const QString name4way =
            Fifm->CfIntf()->MSP_4way_Active() ? Fifm->CfIntf()->InterfaceName4way() : QString();
        caption = title + QStringLiteral(" [") + (name4way.isEmpty() ? InterfaceTypeShortNames[type] : name4way)
                  + QStringLiteral(" @") + port + QStringLiteral("]");
        break;
    }
    default:
        break;
    }
    setWindowTitle(caption);
    lblSeriallBaud->setText(baudLabel);
    {
        // A change of index is wired to cbxSerialBaudrateClosePopup(). Without the blocker,
        // showing the current rate would run that handler as if the user had chosen it.
        const QSignalBlocker block(cbxSerialBaudrate);
        int i = cbxSerialBaudrate->findText(baudText);
        // A rate missing from the list is appended and selected: 57600, absent from a list of five
        // entries, becomes index 5. With rate 0 and a visible label nothing is added, and index -1
        // leaves the field without a selection.
        if (i < 0 && (Fifm->Baudrate() > 0 || baudLabel.isEmpty())) {
            cbxSerialBaudrate->addItem(baudText);
            i = cbxSerialBaudrate->count() - 1;
        }
        cbxSerialBaudrate->setCurrentIndex(i);
    }

    // 3.
    cbxComPorts->setToolTip(cbxComPorts->currentText());

    // 4.
    lblSerialPort->setVisible(!connected);
    Led_Read->setVisible(connected);
    Led_Write->setVisible(connected);
    actConnect->setText(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    UpdatePortRowEnabled();
}

// -- pages ------------------------------------------------------------------------------------

void TfrmTorvanSuiteMain::SetupToFrames()
{
    switch (CurrentTab()) {
    case tabESCTable: fraESCTable1->UpdateWorkspace(); break;
    case tabESCSetup: fraESCCombos1->UpdateWorkspace(); break;
    case tabESCFlash: fraESCFlash1->UpdateWorkspace(); break;
    default: break;
    }
    FitWindowToPage();
}

// Copy needs one selected ESC that was read; Paste also needs a filled clipboard of the same mode
// that differs from the ESC. Both hide on the flash page, without multi mode, or with a selection
// of none or several.
void TfrmTorvanSuiteMain::UpdateCopyPasteButtons()
{
    // 1.
    if (CurrentTab() == tabESCFlash || !Fifm->InterfaceMultiESCEnabled() || Fifm->GetSelectedESCCount() != 1) {
        btnCopy->hide();
        btnPaste->hide();
        return;
    }
    const TTorvan& work = Fifm->TorvanWork();
    const TTorvan& clip = Fifm->TorvanClipbrd();
    const bool workRead = work.GetReadSettingResult() == _SetupReadSuccess;
    const bool clipRead = clip.GetReadSettingResult() == _SetupReadSuccess;
    // A lambda, so the comparison runs only when called. In the test for Paste it stands last, and
    // && stops earlier unless both setups were read and their modes match; the test for Copy
    // likewise calls it only with both read.
    auto equal = [&] {
        return work.Compare(&clip, false, Fifm->MergeMotorDir(), Fifm->MergeThrottle(), Fifm->MergeLED(),
                            Fifm->MergeCurrentSenseCalibration(), Fifm->MergeMusic(), false);
    };
    // 2.
    const bool paste = clipRead && workRead && !work.IsWrongReleaseKind() && !work.IsFlashFailed()
                       && !work.IsSettingsRestored() && clip.GetESC_Mode() == work.GetESC_Mode() && !equal();
    btnPaste->setVisible(paste);
    if (paste)
        actPasteTorvan->setToolTip(FormatEsc(QStringLiteral("Paste:\\n%s"), clip.GetInfoString()));
    // 3.
    if (!workRead) {
        btnCopy->hide();
        return;
    }
    btnCopy->show();
    SetFontColor(btnCopy, 0xFF000000);
    if (clipRead) {
        if (equal())
            SetFontColor(btnCopy, 0xFF008000);
        actCopyTorvan->setToolTip(FormatEsc(QStringLiteral("Clipboard:\\n%s"), clip.GetInfoString()));
    } else {
        actCopyTorvan->setToolTip(QStringLiteral("Copy current Torvan paramter values to clipboard"));
    }
}

void TfrmTorvanSuiteMain::UpdateMultiESCInfoDisplay()
{
    // 1.
    for (int i = 1; i <= 8; ++i) {
        const TESCrec& rec = Fifm->ESCs_stored()[i];
        QToolButton* b = FESC_Buttons[size_t(i)];
        b->setToolTip(rec.ButtonHint);
        b->setText(rec.ButtonCaption);
        SetFontColor(b, rec.ButtonFontColor);
        b->setVisible(rec.ButtonVisible);
    }
    // 2.
    if (CurrentTab() == tabESCTable)
        fraESCTable1->UpdateWorkspace();
    if (CurrentTab() == tabESCFlash)
        fraESCFlash1->UpdateWorkspace();
    // 3.
    const int selected = Fifm->GetSelectedESCCount();
    // With one ESC selected and number 3 returned, the title is Single ESC#3; with several it is
    // Multiple ESC / Master#3. The flash page keeps the plain title whatever the selection.
    const int master = Fifm->GetESCSelectedMasterOrFirstTarget();
    QString caption = QStringLiteral("Multiple ESC");
    if (CurrentTab() != tabESCFlash && selected == 1)
        caption = FormatEsc(QStringLiteral("Single ESC#%d"), master);
    else if (CurrentTab() != tabESCFlash && selected > 1)
        caption = FormatEsc(QStringLiteral("Multiple ESC / Master#%d"), master);
    grb_MultipleESC->setTitle(caption);
}

// Light counterpart of UpdateMultiESCInfoDisplay(): it takes over visibility alone and leaves
// captions, colours, pages and title as they are.
void TfrmTorvanSuiteMain::UpdateESCButtonVisibility()
{
    for (int i = 1; i <= 8; ++i)
        FESC_Buttons[size_t(i)]->setVisible(Fifm->ESCs_stored()[i].ButtonVisible);
}

// -- interface ---------------------------------------------------------------------------------

void TfrmTorvanSuiteMain::InterfaceTypeChanged()
{
    const TESCInterfaceType type = Fifm->ESCInterfaceType();
    FillPortList();
    FillBaudrateList();
    // Never hidden under a running motor test: the page must stay reachable to end it.
    const bool motors = type == _M_Torvan32_TVB_CF_Intf || fraCFMotorTest1->Active();
    if (!motors && CurrentTab() == tabCFMotors) {
        // The tab control would move on to the next tab, a page without the
        // port row: the user lands on the setup page instead.
        const QSignalBlocker block(pgcMain);
        // The tab constants double as page indexes, so the pages must keep the order in which
        // CreateComponents() adds them.
        pgcMain->setCurrentIndex(tabESCSetup);
    }
    pgcMain->setTabVisible(tabCFMotors, motors);
    // Called directly because the switch above may have been made with the tab control's signals
    // blocked.
    pgcMainChange();
    // All three marks are set from the type, so a click that toggled one of them is corrected and
    // at most one stays checked.
    act_K_Torvan32_TVB_4wif_Intf->setChecked(type == _K_Torvan32_TVB_4wif_Intf);
    act_L_Torvan32_TVB_Com_Intf->setChecked(type == _L_Torvan32_TVB_Com_Intf);
    act_M_Torvan32_TVB_CF_Intf->setChecked(type == _M_Torvan32_TVB_CF_Intf);
    actEnableBluetoothLE->setChecked(Fifm->BluetoothLEenabled());
}

void TfrmTorvanSuiteMain::UpdateInterfacePanel()
{
    const TESCInterfaceType type = Fifm->ESCInterfaceType();
    const bool connected = Fifm->InterfaceConnected();
    const int tab = CurrentTab();
    // 1.
    pgcMain->setTabVisible(tabESCTable, true);
    if (type == _K_Torvan32_TVB_4wif_Intf || type == _L_Torvan32_TVB_Com_Intf)
        cbxSerialBaudrate->setEnabled(false);
    else if (type == _M_Torvan32_TVB_CF_Intf)
        // Also the Motors page's link: a rate set on the open port cuts the
        // flight controller off while motors may spin.
        cbxSerialBaudrate->setEnabled(!connected && !Fifm->CfIntf()->InterfaceConnectedMSP() && FControlsEnabled);
    // 2. Copy and Paste follow Verify in the button row.
    if (Fifm->InterfaceMultiESCEnabled()) {
        grb_MultipleESC->show();
        pnlBottomCheckMultiESC->show();
    } else {
        grb_MultipleESC->hide();
        pnlBottomCheckMultiESC->setVisible(tab == tabESCFlash || tab == tabESCTable);
        btnCopy->hide();
        btnPaste->hide();
    }
    // 3.
    UpdateSyncOptions();
}

void TfrmTorvanSuiteMain::UpdateSyncOptions()
{
    const int tab = CurrentTab();
    // The sync options are locked when a single ESC is connected outside multi mode. Disconnected,
    // or connected in multi mode, they are open on the setup and overview pages.
    const bool sync = (tab == tabESCSetup || tab == tabESCTable)
                      && !(Fifm->InterfaceConnected() && !Fifm->InterfaceMultiESCEnabled());
    for (QAction* a : {actMergeMotorDir, actMergeThrottle, actMergeLED, actMergeCurrentSenseCalibration, actMergeMusic})
        a->setEnabled(sync);
}

void TfrmTorvanSuiteMain::LockControlsUpdate(bool Disable)
{
    // The table frame keeps its own flag, so both must change together or one side could go on
    // updating while the other is locked.
    FUpdateControlsLocked = Disable;
    fraESCTable1->FUpdateLocked = Disable;
}

// -- port enumeration ----------------------------------------------------------------------

void TfrmTorvanSuiteMain::BeforeEnumPorts()
{
    // Clearing the index would otherwise run cbxComPortsChange(). Index -1 is also what makes the
    // placeholder text visible.
    const QSignalBlocker block(cbxComPorts);
    cbxComPorts->setPlaceholderText(QStringLiteral("Wait, scanning..."));
    cbxComPorts->setCurrentIndex(-1);
}

void TfrmTorvanSuiteMain::AfterEnumPorts()
{
    FillPortList();
    cbxComPorts->setPlaceholderText(QString());
    Fifm->UpdateInterfaceConnectionState();
    // An open list or a disabled scan button leaves the port row as it is, so the combo box is not
    // moved under its open list.
    if (!cbxComPorts->PopupShown() && btnComPorts->isEnabled())
        LayoutPortRow();
}
