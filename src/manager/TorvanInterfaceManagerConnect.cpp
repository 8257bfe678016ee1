// Choosing the interface type, finding and remembering the port, connecting
// and disconnecting the interface and the ESC behind it.

#include "TorvanInterfaceManager.h"

#include "Abort.h"
#include "Bootloader.h"
#include "CleanFlightInterface.h"
#include "CursorHelper.h"
#include "DeviceInfo.h"
#include "MainIniStorage.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "SerialBaudrates.h"
#include "SerialPort.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "TVBInterface.h"
#include "UniSerialInterface.h"
#include "VersionInfo.h"
#include "web_intf.h"

#include <QTimer>

#include <optional>

namespace {

const QString SecInterface = QStringLiteral("Interface");
const QString ConnectionLostMsg = QStringLiteral("Connection lost.");
// Status texts of a connect that failed without a message of its own.
const QString ConnectInterfaceFailedMsg = QStringLiteral(
    "Connection to the interface failed.\nPlease check the port, the connections and the power, then try again.");
const QString ConnectDeviceFailedMsg = QStringLiteral(
    "%s: no answer from the ESC.\nPlease check its connections and its power, then try again.");
const QString ConnectCancelledMsg = QStringLiteral("Connection to the ESC cancelled by user.");
constexpr int FCRebootPauseMs = 2000;

QString PortKey(TESCInterfaceType type)
{
    switch (type) {
    case _K_Torvan32_TVB_4wif_Intf: return QStringLiteral("4wif_ComPort");
    case _L_Torvan32_TVB_Com_Intf: return QStringLiteral("TVBif_ComPort");
    case _M_Torvan32_TVB_CF_Intf: return QStringLiteral("FC-4wif_ComPort");
    default: return QString();
    }
}

// The serial port under the current link; none through the USB linker.
TSerialPort* LinkSerialPort(const TTorvanInterfaceManager& m)
{
    switch (m.ESCInterfaceType()) {
    case _K_Torvan32_TVB_4wif_Intf: return m.UniSerialInterf()->ComPort();
    case _L_Torvan32_TVB_Com_Intf:
        return m.TVBInterf()->ZIDLinkerMode() ? nullptr : m.TVBInterf()->Bootloader()->ComPort();
    case _M_Torvan32_TVB_CF_Intf: return m.CfIntf()->ComPort();
    default: return nullptr;
    }
}

// A disconnect now shows the box that asks for the ESC's power to be cycled.
bool AsksForPowerCycle(const TTorvanInterfaceManager& m)
{
    return m.InterfaceConnected() && m.ESCwasFlashedInCurrentIFConnection()
           && (m.ESCInterfaceType() == _K_Torvan32_TVB_4wif_Intf || m.ESCInterfaceType() == _M_Torvan32_TVB_CF_Intf);
}

// The replug that box asks for: unplugging the flight controller or the
// adapter is how many users cycle the power. From the box until the user's
// disconnect is over, the device may go and come back without a word; gone
// or back at the end, nothing is told. A device already gone when the window
// would open is a loss from before: told now, as ever.
class TReplugWindow {
public:
    explicit TReplugWindow(TSerialPort* port)
    {
        if (port && port->CheckConnectedAndPortAvailable()) {
            FWindow.emplace(port);
            FWindow->CameBack = true;
        }
    }

private:
    std::optional<TRestartWindow> FWindow;
};

} // namespace

// -- connection state ---------------------------------------------------------------

bool TTorvanInterfaceManager::InterfaceConnected() const
{
    switch (FESCInterfaceType) {
    case _K_Torvan32_TVB_4wif_Intf: return FUniSerialInterf->InterfaceConnected();
    // The bootloader link has no interface of its own: it is connected with the ESC.
    case _L_Torvan32_TVB_Com_Intf: return FTVBInterf->DeviceConnected();
    case _M_Torvan32_TVB_CF_Intf: return FCfIntf->InterfaceConnected();
    default: return false;
    }
}

bool TTorvanInterfaceManager::DeviceConnected() const
{
    switch (FESCInterfaceType) {
    case _K_Torvan32_TVB_4wif_Intf: return FUniSerialInterf->DeviceConnected();
    case _L_Torvan32_TVB_Com_Intf: return FTVBInterf->DeviceConnected();
    case _M_Torvan32_TVB_CF_Intf: return FCfIntf->DeviceConnected();
    default: return false;
    }
}

bool TTorvanInterfaceManager::InterfaceMultiESCEnabled() const
{
    if (!InterfaceConnected())
        return false;
    // The bootloader link (13) serves the one ESC on its wire.
    return (FESCInterfaceType == _K_Torvan32_TVB_4wif_Intf && FUniSerialInterf->SupportsMultiESC())
           || FESCInterfaceType == _M_Torvan32_TVB_CF_Intf;
}

uint8_t TTorvanInterfaceManager::GetMaxESCNumToCheck() const
{
    if (!InterfaceMultiESCEnabled())
        return 1;
    int n = 1;
    if (FESCInterfaceType == _K_Torvan32_TVB_4wif_Intf)
        n = FUniSerialInterf->MaxValidESCNum();
    else if (FESCInterfaceType == _M_Torvan32_TVB_CF_Intf)
        n = FCfIntf->MaxValidESCNum();
    // The count comes from the interface; the slots are eight.
    return uint8_t(qBound(1, n, MaxESCs));
}

TConnectionMode TTorvanInterfaceManager::DeviceConnectionMode() const
{
    if (!DeviceConnected())
        return con_None;
    switch (FESCInterfaceType) {
    case _K_Torvan32_TVB_4wif_Intf:
        return FUniSerialInterf->InterfaceMode() == imTorvan32_TVB ? con_Torvan32_Bootloader : con_None;
    case _L_Torvan32_TVB_Com_Intf:
        return con_Torvan32_Bootloader;
    case _M_Torvan32_TVB_CF_Intf:
        return FCfIntf->IntfMode() == if_4way && FCfIntf->Interface4wayModeDetected() == imTorvan32_TVB
                   ? con_Torvan32_Bootloader
                   : con_None;
    default:
        return con_None;
    }
}

// -- interface type ---------------------------------------------------------------------

bool TTorvanInterfaceManager::SetESCInterfacetype(TESCInterfaceType Value)
{
    if (Value == FESCInterfaceType)
        return true;
    TAction action(*this);
    if (!action.Acquired())
        return false;
    if (InterfaceConnected()) {
        if (!ConfirmOkCancel(QStringLiteral("Found active interface connection, close connection?")))
            return false;
        DoDisconnectInterface();
    }
    FESCInterfaceType = Value;
    FTorvanWork.Init();
    TorvanStored().Init();
    FTorvanClipbrd.Init();
    if (Value == _K_Torvan32_TVB_4wif_Intf)
        FUniSerialInterf->SetInterfaceMode(imTorvan32_TVB, false, true);
    // The USB linker is offered on the bootloader link only.
    if (Value == _L_Torvan32_TVB_Com_Intf)
        FTVBInterf->SetAllowZIDLinkerMode(FUseHidDevices);
    if (FAutoPortScan) {
        FComportListTimer->setInterval(PortScanFirstIntervalMs);
        FComportListTimer->start();
    } else {
        RestoreInterfacePort();
    }
    UpdateInterfaceConnectionState();
    emit OnESCInterfacetypeChange();
    SetupToControls();
    return Value != _InterfaceInvalid;
}

// -- ports ------------------------------------------------------------------------------

void TTorvanInterfaceManager::DoOnEnumComPortsTimer()
{
    FComportListTimer->stop();
    if (!FAutoPortScan)
        return;
    TAction action(*this);
    if (!action.Acquired()) {
        // An action runs (this tick came from inside one of its waits): later.
        FComportListTimer->start();
        return;
    }
    const bool quiet = LogEnabled() && LogLevel <= 1;
    if (quiet)
        LogSuspend();
    struct TResume {
        bool On;
        ~TResume()
        {
            if (On)
                LogResume();
        }
    } resume{quiet};
    EnumComPortsImpl(false, true);
    RestoreInterfacePort();
    // Keep looking while nothing is plugged in.
    if (const int next = PortScanNextIntervalMs(Link() != nullptr, PortCount(), BluetoothLEenabled())) {
        FComportListTimer->setInterval(next);
        FComportListTimer->start();
    }
}

bool TTorvanInterfaceManager::EnumComPorts(bool ShowErrors, bool TimerMode)
{
    // A window request while an action runs (the port list popped up inside
    // a wait) would change the port under the running action.
    TAction action(*this);
    if (!action.Acquired())
        return false;
    return EnumComPortsImpl(ShowErrors, TimerMode);
}

bool TTorvanInterfaceManager::EnumComPortsImpl(bool ShowErrors, bool TimerMode)
{
    TEscLink* link = Link();
    if (InterfaceConnected() || FIsComPortsEmuerating || !link)
        return false;
    FIsComPortsEmuerating = true;
    struct TFlag {
        bool& F;
        ~TFlag() { F = false; }
    } flag{FIsComPortsEmuerating};
    emit OnBeforeEnumComports();
    bool ok;
    {
        std::unique_ptr<TBusyCursor> busy;
        if (!TimerMode)
            busy = std::make_unique<TBusyCursor>();
        ok = link->EnumComPorts(ShowErrors);
    }
    emit OnAfterEnumComports();
    return ok;
}

bool TTorvanInterfaceManager::GetComPortList(QStringList& List) const
{
    TEscLink* link = Link();
    return link && link->GetComPortList(List);
}

bool TTorvanInterfaceManager::GetBaudrateList(QStringList& List, bool Extended) const
{
    switch (FESCInterfaceType) {
    case _K_Torvan32_TVB_4wif_Intf:
    case _L_Torvan32_TVB_Com_Intf:
        List = Extended ? ExtendedBaudrates : InterfaceBaudrates;
        break;
    case _M_Torvan32_TVB_CF_Intf:
        List = Extended ? ExtendedBaudrates : FlightCtrlBaudrates;
        break;
    default:
        break;
    }
    return false;
}

void TTorvanInterfaceManager::SetSerialBaudrate(int NewBaudrate)
{
    if (TEscLink* link = Link())
        link->SetBaudrate(NewBaudrate);
    UpdateInterfaceConnectionState();
}

void TTorvanInterfaceManager::StoreInterfacePort()
{
    const QString key = PortKey(FESCInterfaceType);
    if (!MainIni || key.isEmpty() || !Link())
        return;
    MainIni->WriteString(SecInterface, key, Port());
    if (FESCInterfaceType == _M_Torvan32_TVB_CF_Intf)
        MainIni->WriteInteger(SecInterface, QStringLiteral("FC-4wif_Baudrate"), FCfIntf->Baudrate());
}

void TTorvanInterfaceManager::RestoreInterfacePort()
{
    const QString key = PortKey(FESCInterfaceType);
    if (Link() && !key.isEmpty()) {
        const QString none = QStringLiteral("...");
        const QString name = MainIni ? MainIni->ReadString(SecInterface, key, none) : none;
        if (FESCInterfaceType == _M_Torvan32_TVB_CF_Intf) {
            FCfIntf->SetBaudrate(MainIni ? MainIni->ReadInteger(SecInterface, QStringLiteral("FC-4wif_Baudrate"), 115200)
                                         : 115200);
            if (MainIni)
                FCfIntf->SetAutoSetDTR_RTS(
                    MainIni->ReadBool(SecInterface, QStringLiteral("FC-4wifFCAutoSetDTR_RTS"), FCfIntf->AutoSetDTR_RTS()));
        }
        SetPort(name);
        // A name no longer in the list leaves the selection as it was: take the first port.
        if (Port() == none || Port().compare(name, Qt::CaseInsensitive) != 0)
            SetPortIndex(0);
    }
    emit OnAfterEnumComports();
}

void TTorvanInterfaceManager::SetBluetoothLEenabled(bool Value)
{
    if (FIsComPortsEmuerating || Value == BluetoothLEenabled())
        return;
    TAction action(*this);
    if (!action.Acquired())
        return;
    if (FESCInterfaceType == _K_Torvan32_TVB_4wif_Intf)
        FUniSerialInterf->SetBluetoothLEenabled(Value);
    else if (FESCInterfaceType == _L_Torvan32_TVB_Com_Intf)
        FTVBInterf->SetBluetoothLEenabled(false); // the bootloader link never uses Bluetooth LE ports
    else if (FESCInterfaceType == _M_Torvan32_TVB_CF_Intf)
        FCfIntf->SetBluetoothLEenabled(Value);
    if (!InterfaceConnected()) {
        SetPortIndex(-1);
        EnumComPortsImpl(true, false);
        RestoreInterfacePort();
    }
}

// -- connecting -------------------------------------------------------------------------

bool TTorvanInterfaceManager::DoConnectInterface(bool ShowErrors)
{
    TOperation op(*this);
    FComportListTimer->stop();
    if (InterfaceConnected())
        return true;
    TFailureTextCapture shown;
    const int notesBefore = FConnectFailNotes;
    {
        TBusyCursor busy;
        ResetInterfaceData();
        switch (FESCInterfaceType) {
        case _K_Torvan32_TVB_4wif_Intf:
            FUniSerialInterf->SetIsArduino4wayInterface(true);
            if (FUniSerialInterf->ConnectInterface(ShowErrors)
                && !FUniSerialInterf->SetInterfaceMode(FUniSerialInterf->InterfaceMode(), false, true))
                FUniSerialInterf->DisconnectInterface();
            break;
        case _L_Torvan32_TVB_Com_Intf:
            // For the bootloader link connecting the interface is connecting the ESC.
            DoConnectDevice(ShowErrors, false);
            break;
        case _M_Torvan32_TVB_CF_Intf:
            FCfIntf->Connect4wayInterface(ShowErrors);
            break;
        default:
            break;
        }
    }
    if (InterfaceConnected() && LinkPortPresent()) {
        // Plugged in again during the action that saw it go: that loss is
        // over, and neither its notice nor its disconnect may follow the
        // new connection. A link that only believes it is connected, on a
        // port that has gone, is no such case.
        if (FConnectionLostPending) {
            FConnectionLostPending = false;
            DiscardDeferredNotices();
        }
    }
    UpdateInterfaceConnectionState();
    UpdateMultiESCInfo();
    if (InterfaceConnected())
        StoreInterfacePort();
    else if (FConnectFailNotes == notesBefore)
        // The ESC's own connect (the bootloader link's) may have said
        // better why: an unsupported MCU asks a question, which no capture
        // keeps.
        NoteConnectFailed(shown.Text(), ConnectInterfaceFailedMsg);
    SetupToControls();
    return InterfaceConnected();
}

bool TTorvanInterfaceManager::DoConnectDevice(bool ShowErrors, bool ForceConnect)
{
    TOperation op(*this);
    TFailureTextCapture shown;
    // The slot this call started with: a reset of the interface data on the
    // way may move the current slot, but the record of this slot is the one
    // the connection attempt is about.
    const int slot = FCurrentESCNum;
    bool attempt = false;
    switch (FESCInterfaceType) {
    case _K_Torvan32_TVB_4wif_Intf:
        FUniSerialInterf->SetConnectDeviceRetry(ConnectDeviceRetry());
        if (ForceConnect || !FUniSerialInterf->DeviceConnected() || FUniSerialInterf->ESCNum() != slot) {
            attempt = true;
            FUniSerialInterf->SetESCNum(uint8_t(slot));
            if (FUniSerialInterf->ESCNum() == slot)
                FUniSerialInterf->ConnectDevice(ShowErrors);
        }
        break;
    case _L_Torvan32_TVB_Com_Intf:
        if (ForceConnect || !FTVBInterf->DeviceConnected()) {
            attempt = true;
            // The link answers a connected ESC at once: forcing does not
            // break a working connection.
            if (FTVBInterf->ConnectDevice(ShowErrors))
                StoreInterfacePort();
        }
        break;
    case _M_Torvan32_TVB_CF_Intf:
        FCfIntf->SetConnectDeviceRetry(ConnectDeviceRetry());
        if (ForceConnect || !FCfIntf->DeviceConnected() || FCfIntf->GetESCNum() != slot) {
            attempt = true;
            if (FCfIntf->SetESCNum(slot))
                FCfIntf->ConnectDevice(ShowErrors);
            if (!FCfIntf->InterfaceConnected())
                ResetInterfaceData();
        }
        break;
    default:
        break;
    }

    const bool connected = DeviceConnected();
    TESCrec& rec = FESCs_stored[slot];
    TTorvan& stored = FTorvan_stored[slot];
    if (!connected) {
        rec.TargetFound = false;
        rec.MCUidRaw = GetMCUidRaw();
        // A brand without an MCU id is what an earlier ESC left in the link
        // (a refused channel asks no ESC at all).
        rec.DeviceBrand = rec.MCUidRaw != 0 ? GetDeviceBrand() : _BrandNone;
        stored.SetBootloaderRev(DeviceBootloaderRevRaw());
        rec.UnsupportedTorvan32MCU = IsTorvan32BootloaderRev(stored.GetBootloaderRev()) && IsArmMCUid(rec.MCUidRaw);
    } else if (attempt) {
        rec.TargetFound = true;
        rec.ConnectionMode = DeviceConnectionMode();
        rec.DeviceBrand = GetDeviceBrand();
        rec.MCUidRaw = GetMCUidRaw();
        rec.UnsupportedTorvan32MCU = false;
        stored.SetBootloaderRev(DeviceBootloaderRev());
    }
    if (attempt)
        UpdateInterfaceConnectionState();

    if (!connected) {
        // These identify what answered instead of an ESC of ours: shown always.
        const QString slotText = EscNumStr(slot);
        const uint8_t rev = stored.GetBootloaderRev();
        QString unsupported;
        if (rec.UnsupportedTorvan32MCU) {
            unsupported = FormatEsc(QStringLiteral("%s: Torvan_32 MCU with ID \"0x%.4x\" is not yet supported by %s!"),
                                    slotText, rec.MCUidRaw, GetProductName());
            if (WarningYesNo(unsupported
                             + ExpandEscapes(QStringLiteral(
                                 "\\n\\nPlease download the latest revsion.\\nCheck for new revsion now?"))))
                CheckSeverAndUpdate(_MANUAL_CHECK, FLastServerTime, 0);
        } else if (rev != 0 && IsNonTorvan32BootloaderRev(rev)) {
            ShowError(FormatEsc(QStringLiteral("%s: Bootloader \"%s\" #%d seems not valid for Torvan_32"), slotText,
                                QString(QChar(rev)), rev));
        } else if (rec.MCUidRaw != 0) {
            ShowError(FormatEsc(QStringLiteral("%s: MCU with ID \"0x%.4x\" seems not valid for Torvan_32"), slotText,
                                rec.MCUidRaw));
        }
        // A scan asks empty slots quietly; its summary is its result.
        if (ShowErrors) {
            NoteReachFailed(slot);
            NoteConnectFailed(unsupported.isEmpty() ? shown.Text() : unsupported,
                              Format(ConnectDeviceFailedMsg, slotText));
        }
    }
    return connected;
}

bool TTorvanInterfaceManager::DoFullConnect(bool ShowErrors)
{
    return DoConnectInterface(ShowErrors) && DoConnectDevice(ShowErrors, false);
}

bool TTorvanInterfaceManager::DoCheckDeviceIsPresent(bool ShowErrors)
{
    TOperation op(*this);
    if (!DeviceConnected())
        return false;
    bool alive = false;
    switch (FESCInterfaceType) {
    case _K_Torvan32_TVB_4wif_Intf: alive = FUniSerialInterf->DeviceConnected(); break;
    case _L_Torvan32_TVB_Com_Intf: alive = FTVBInterf->DeviceConnectionAlive(); break;
    case _M_Torvan32_TVB_CF_Intf: alive = FCfIntf->DeviceConnectionAlive(); break;
    default: break;
    }
    if (!alive && ShowErrors) {
        const QString lost = QStringLiteral("ESC connection lost.");
        ShowError(lost);
        NoteReachFailed(FCurrentESCNum);
        NoteConnectFailed(lost, QString());
    }
    return alive;
}

bool TTorvanInterfaceManager::DoDisconnectInterface(TDisconnectBy By)
{
    TOperation op(*this);
    std::optional<TReplugWindow> replug;
    if (AsksForPowerCycle(*this)) {
        if (By == TDisconnectBy::User)
            replug.emplace(LinkSerialPort(*this));
        ShowInfo(FormatEsc(rsPowerDownESCafterFlash));
    }
    ResetInterfaceData();
    {
        TBusyCursor busy;
        switch (FESCInterfaceType) {
        case _K_Torvan32_TVB_4wif_Intf: FUniSerialInterf->DisconnectInterface(); break;
        case _L_Torvan32_TVB_Com_Intf: FTVBInterf->DisconnectDevice(); break;
        case _M_Torvan32_TVB_CF_Intf: FCfIntf->DisconnectInterface(true); break;
        default: break;
        }
    }
    UpdateInterfaceConnectionState();
    return !InterfaceConnected();
}

bool TTorvanInterfaceManager::DoBtnConnect()
{
    TAction action(*this);
    if (!action.Acquired())
        return false;
    LogWriteLnBlue(rsConnectToInterfaceDevice);
    bool result;
    {
        TLogChildGuard child;
        if (InterfaceConnected()) {
            result = true;
            LogWriteLnBlack(rsInterfaceConnected);
        } else {
            result = DoConnectInterface(true);
        }
        if (result && !InterfaceMultiESCEnabled() && FCurrentESCNum == 1
            && FESCInterfaceType == _L_Torvan32_TVB_Com_Intf)
            result = DoConnectDevice(true, false);
    }
    // The device is back: the status line no longer tells of its loss, nor
    // of a connect that failed before.
    if (result && (FLastResultMsg == ConnectionLostMsg || FLastResultMsg == FConnectFailedMsg))
        SetLastResultMsg(QString());
    LogResult(result);
    LogEndEntry();
    return result;
}

bool TTorvanInterfaceManager::DoBtnDisconnect()
{
    TAction action(*this);
    if (!action.Acquired())
        return false;
    LogWriteLnBlue(rsDisconnectInterfaceDevice);
    bool result;
    {
        TLogChildGuard child;
        if (InterfaceConnected()) {
            result = DoDisconnectInterface();
            if (FESCInterfaceType == _M_Torvan32_TVB_CF_Intf) {
                // Time for the flight controller to reboot; none for one that
                // has gone. The port is closed: its going is told to nobody.
                TBusyCursor busy;
                FCfIntf->SleepWhilePortPresent(FCRebootPauseMs);
            }
        } else {
            result = true;
            LogWriteLnBlack(rsInterfaceDeviceNotConnected);
        }
    }
    LogResult(result);
    LogEndEntry();
    return result;
}

void TTorvanInterfaceManager::NoteConnectFailed(const QString& shown, const QString& fallback)
{
    QString text = shown.isEmpty() ? fallback : shown;
    if (FESCInterfaceType == _L_Torvan32_TVB_Com_Intf && FTVBInterf->Bootloader()->ConnectAborted())
        text = ConnectCancelledMsg;
    FConnectFailedMsg = text;
    ++FConnectFailNotes;
    SetLastResultMsg(text);
}

void TTorvanInterfaceManager::ResetInterfaceData()
{
    ClearMultiESC(1, MaxESCs);
    FESCwasFlashedIncurrentIFConnection = false;
}

void TTorvanInterfaceManager::ClearMultiESC(int First, int Last)
{
    const int max = GetMaxESCNumToCheck();
    for (int i = 1; i <= MaxESCs; ++i) {
        if ((i < First || i > Last) && i <= max)
            continue;
        FTorvan_stored[i].Init();
        ForgetStoredUnwritten(i);
        TESCrec& rec = FESCs_stored[i];
        rec.ButtonHint.clear();
        rec.ButtonCaption.clear();
        rec.LastOpResult.clear();
        rec.TableHint.clear();
        rec.Locked = false;
        rec.MotorDirectionDiff = false;
        rec.ThrottleDiff = false;
        rec.ModeDiff = false;
        rec.InSync = false;
        rec.EEpLayoutDiff = false;
        rec.TargetFound = false;
        rec.UnsupportedTorvan32MCU = false;
        rec.Selected = false;
        rec.MCUidRaw = 0;
        rec.ConnectionMode = con_None;
        rec.DeviceBrand = _BrandNone;
    }
    UpdateMultiESCInfo();
    SetCurrentESCNum(uint8_t(GetESCSelectedMasterOrFirstTarget()), true);
}

void TTorvanInterfaceManager::UpdateInterfaceConnectionState()
{
    emit OnUpdateInterfaceConnectionState();
    SetInterfacePanelVisiblity();
    UpdateMultiESCButtonVisibility();
    SetInterfacePanelVisiblity();
}

void TTorvanInterfaceManager::UpdateMultiESCButtonVisibility()
{
    if (!InterfaceMultiESCEnabled())
        return;
    const int max = GetMaxESCNumToCheck();
    for (int i = 1; i <= MaxESCs; ++i)
        FESCs_stored[i].ButtonVisible = i <= max;
    emit OnUpdateMultiESCButtonVisibility();
}

void TTorvanInterfaceManager::DoInterfaceConnectionLost(QObject* Sender)
{
    // A device expected to go (a restart, a replug the user was asked for)
    // is no loss, also when a keep-alive finds it gone first.
    if (TSerialPort* port = LinkSerialPort(*this); port && port->RestartExpected())
        return;
    // Called from inside the link (its read or keep-alive): only note it here
    // and handle it once control is back in the event loop.
    FLostSender = Sender;
    if (FConnectionLostPending)
        return;
    FConnectionLostPending = true;
    QMetaObject::invokeMethod(this, [this] { CatchAbort([this] { HandleConnectionLost(); }); }, Qt::QueuedConnection);
}

bool TTorvanInterfaceManager::LinkPortPresent() const
{
    // Through the USB linker the bootloader link has no serial port to ask.
    const TSerialPort* port = LinkSerialPort(*this);
    return !port || port->IsConnectedAndPortAvailable();
}

void TTorvanInterfaceManager::WatchPortsForVanish()
{
    // The port is closed by then; the link still believes it is connected
    // until the loss is handled after the running action.
    auto watch = [this](TSerialPort* port, QObject* link) {
        if (port)
            connect(port, &TSerialPort::DeviceVanished, this, [this, link] { DoInterfaceConnectionLost(link); });
    };
    watch(FUniSerialInterf->ComPort(), FUniSerialInterf);
    watch(FTVBInterf->Bootloader()->ComPort(), FTVBInterf);
    watch(FCfIntf->ComPort(), FCfIntf);
}

void TTorvanInterfaceManager::HandleConnectionLost()
{
    if (!FConnectionLostPending || Busy())
        return; // a running action hands it back when it ends
    TAction action(*this);
    FConnectionLostPending = false;
    emit OnInterfaceConnectionLost(FLostSender);
    SetLastResultMsg(ConnectionLostMsg);
    DoDisconnectInterface(TDisconnectBy::Program);
    UpdateInterfaceConnectionState();
}

bool TTorvanInterfaceManager::AbortConfirmBLEFlashWarning()
{
    if (FDontShowBLEFlashWarning)
        return false;
    if (WarningAbortIgnore(FormatEsc(QStringLiteral(
            "Caution: BluetoothLE connection may be very slow and not always stable and reliable!\\nBetter use USB "
            "connection for ESC flashing.\\n(after selcting \"ignore\", this message will not show up again)"))))
        return true;
    FDontShowBLEFlashWarning = true;
    return false;
}
