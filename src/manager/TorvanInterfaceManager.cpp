// The manager's objects, its options in the settings file, its events and
// the properties it routes to the link of the current interface type.

#include "TorvanInterfaceManager.h"

#include "Abort.h"
#include "BLEInterface.h"
#include "CleanFlightInterface.h"
#include "DeviceInfo.h"
#include "HexRes.h"
#include "MainIniStorage.h"
#include "MsgDialogs.h"
#include "SerialPort.h"
#include "StringFormat.h"
#include "TVBInterface.h"
#include "UniSerialInterface.h"
#include "UsbHid.h"

#include <QTimer>

namespace {

// ReadIniSettings and WriteIniSettings share these section names. Renaming one leaves the values
// already stored in users' files unread, and the defaults given to the read calls apply instead.
const QString SecGeneral = QStringLiteral("General");
const QString SecInterface = QStringLiteral("Interface");
const QString SecBLE = QStringLiteral("BLE_Interface");
const QString SecMerge = QStringLiteral("MergeSettings");
const QString SecMusic = QStringLiteral("MusicEditor");

// Every value of the settings block, the name, the layout and the music:
// what an edit or a load can change.
bool SameSettings(const TTorvan& a, const TTorvan& b)
{
    // The read result is compared along with the data, so an object that was read and one that was
    // not differ even when their bytes agree. These few comparisons also spare the parameter loop
    // when they already decide the answer.
    if (a.GetReadSettingResult() != b.GetReadSettingResult() || a.Get_Eep_Name_Bytes() != b.Get_Eep_Name_Bytes()
        || a.Get_Eep_ESC_Layout_Org_Bytes() != b.Get_Eep_ESC_Layout_Org_Bytes()
        || a.Get_Eep_Note_Array() != b.Get_Eep_Note_Array())
        return false;
    // The loop steps through the parameter IDs as integers, so it depends on the enumerators from
    // the first to the last named here lying in one run. A parameter added outside that range
    // would not be compared, and edits to it alone would go unnoticed.
    for (int i = Eep_FW_Main_Revision_ID; i <= Eep_Nondamped_Capable_ID; ++i)
        if (a.GetParameterValue(TTorvanParameterID(i)) != b.GetParameterValue(TTorvanParameterID(i)))
            return false;
    return true;
}

} // namespace

// -- the action guard -------------------------------------------------------------

TTorvanInterfaceManager::TAction::TAction(TTorvanInterfaceManager& m, bool refuseWhenBusy)
    : FManager(m), FAcquired(!refuseWhenBusy || m.FBusyDepth == 0)
{
    // This is a depth, not a flag, because a TOperation may nest. An action raises it from 0 to 1,
    // a connect inside it to 2, and the manager counts as busy until both have ended.
    if (FAcquired)
        ++m.FBusyDepth;
}

TTorvanInterfaceManager::TAction::~TAction()
{
    // A refused guard did not raise the depth. Lowering it here would release the action that is
    // still running and let another one start inside it.
    if (!FAcquired)
        return;
    --FManager.FBusyDepth;
    // A connection lost during the action is handled now that it is over.
    if (FManager.FBusyDepth == 0 && FManager.FConnectionLostPending) {
        // The queued call runs after this guard is destroyed, so it captures the manager's pointer
        // and not the guard. The manager is also the context object: Qt drops the call if the
        // manager is deleted before it is delivered.
        TTorvanInterfaceManager* m = &FManager;
        // Queued rather than called directly, so the handling starts from the event loop once the
        // stack of the finished action has unwound, and not from inside a destructor.
        QMetaObject::invokeMethod(
            m, [m] { CatchAbort([m] { m->HandleConnectionLost(); }); }, Qt::QueuedConnection);
    }
}

// -- life cycle ------------------------------------------------------------------------

TTorvanInterfaceManager::TTorvanInterfaceManager(QObject* owner) : QObject(owner)
{
    // One pair of handlers serves all three links. Both capture the manager itself, which is why
    // the destructor replaces them with empty ones before it deletes the links.
    auto dataFlow = [this](bool write, bool on) { DoDeviceDataFlow(write, on); };
    auto lost = [this](QObject* sender) { DoInterfaceConnectionLost(sender); };

    FUniSerialInterf = new TUniSerialInterface(this);
    FUniSerialInterf->SetOnDeviceDataFlow(dataFlow);
    FUniSerialInterf->SetOnInterfaceConnectionLost(lost);

    FTVBInterf = new TTVBInterface(this);
    FTVBInterf->SetOnDeviceDataFlow(dataFlow);
    FTVBInterf->SetOnInterfaceConnectionLost(lost);
    FTVBInterf->SetBootloaderMode(BootTorvan);
    // An Arduino made into a bootloader adapter restarts when its port
    // opens: wait until its own bootloader has passed.
    FTVBInterf->SetWaitforArduinoBootloader(true);

    FCfIntf = new TFlightCtrlIntf(this);
    FCfIntf->SetOnDeviceDataFlow(dataFlow);
    FCfIntf->SetOnInterfaceConnectionLost(lost);
    FCfIntf->SetRebootF7FCOnDisconnect(true);
    FCfIntf->SetExtendedWaitTimeOnConnect(5000);
    FCfIntf->SetAutoSetDTR_RTS(true);
    WatchPortsForVanish();

    ResetInterfaceData();
    // This passes the value on to all three links, so it has to come after they are created.
    SetTestPortOnEnum(false);

    // The timer is prepared here but left stopped. Each timeout enters DoOnEnumComPortsTimer
    // through CatchAbort, since no caller above a timer event could handle an abort.
    FComportListTimer = new QTimer(this);
    FComportListTimer->setInterval(PortScanFirstIntervalMs);
    FComportListTimer->stop();
    connect(FComportListTimer, &QTimer::timeout, this, [this] { CatchAbort([this] { DoOnEnumComPortsTimer(); }); });

    UpdateInterfaceConnectionState();
    FLastServerTime = 0;
}

TTorvanInterfaceManager::~TTorvanInterfaceManager()
{
    // The timer goes first, so no port scan can start while the links it would use are being taken
    // down.
    delete FComportListTimer;
    FComportListTimer = nullptr;
    // No event of a link may reach a manager that is going away.
    FUniSerialInterf->SetOnDeviceDataFlow({});
    FUniSerialInterf->SetOnInterfaceConnectionLost({});
    FTVBInterf->SetOnDeviceDataFlow({});
    FTVBInterf->SetOnInterfaceConnectionLost({});
    FCfIntf->SetOnDeviceDataFlow({});
    FCfIntf->SetOnInterfaceConnectionLost({});
    delete FUniSerialInterf;
    FUniSerialInterf = nullptr;
    // Its destructor starts the ESC's application when one is connected.
    delete FTVBInterf;
    FTVBInterf = nullptr;
    delete FCfIntf;
    FCfIntf = nullptr;
    FreeHidMain();
    // The catalogue is process-wide; deleting it clears its global, so a
    // later FirmwareHexFiles() starts a new, empty one.
    delete FirmwareHexFiles();
}

bool TTorvanInterfaceManager::InitFirmware()
{
    SetLastResultMsg(QStringLiteral("ESC Data loading..."));
    const bool ok = FirmwareHexFiles()->InitFirmware();
    // Nothing ships the library: without it the user's own hex files are the
    // catalogue, which is no failure to report on every start.
    const bool loaded = ok || !TFirmwareHexFiles::LibraryFileExists();
    SetLastResultMsg(loaded ? QStringLiteral("ESC Data loaded.") : QStringLiteral("Loading ESC Data FAILED."));
    // The raw result is returned, not the one the status text was chosen by. Without a library
    // file InitFirmware can return false while the status line says the data was loaded, so a
    // caller must not take false alone as a failure to report.
    return ok;
}

// -- settings file ----------------------------------------------------------------------

void TTorvanInterfaceManager::ReadIniSettings(TMemIniFile* ini)
{
    // A null argument selects the application's settings file. When that does not exist either,
    // the options keep the values they have.
    if (!ini)
        ini = MainIni;
    if (!ini)
        return;
    FShowSuccessMsg = ini->ReadBool(SecGeneral, QStringLiteral("ShowSuccessMsg"), true);
    SetAutoPortScan(ini->ReadBool(SecInterface, QStringLiteral("AutoPortScan"), true));
    SetTestPortOnEnum(ini->ReadBool(SecInterface, QStringLiteral("TestPortOnEnum"), true));
    SetUseHidDevices(ini->ReadBool(SecInterface, QStringLiteral("UseHidDevices"), true));
    // The default is the value in force, so a missing key changes nothing. The setter raises a
    // stored 0 or negative number to 1.
    SetConnectDeviceRetry(ini->ReadInteger(SecInterface, QStringLiteral("4wifConnectDeviceRetry"), ConnectDeviceRetry()));
    FDontShowBLEFlashWarning = ini->ReadBool(SecBLE, QStringLiteral("DontShowBLEFlashWarning"), false);
    // The adapter link and the flight controller link each have their own Bluetooth LE switch in
    // the file. They are set on the links directly, because the interface type that Link() goes by
    // is read further down.
    FUniSerialInterf->SetBluetoothLEenabled(ini->ReadBool(SecBLE, QStringLiteral("4wif_BLEenabled"), false));
    FCfIntf->SetBluetoothLEenabled(ini->ReadBool(SecBLE, QStringLiteral("FC-4wif_BLEenabled"), false));
    // A negative scan time in the file means the automatic scan.
    SetBluetoothLEScanTime(qMax(0, ini->ReadInteger(SecBLE, QStringLiteral("BLEScanTime"), BluetoothLEScanTime())));

    int type = ini->ReadInteger(SecInterface, QStringLiteral("InterfaceType"), _M_Torvan32_TVB_CF_Intf);
    // The number is checked before it is cast to the enumeration. The valid types are 12 to 14, so
    // a stored 3 or 15 becomes 14, the flight controller.
    if (type < _K_Torvan32_TVB_4wif_Intf || type > _M_Torvan32_TVB_CF_Intf)
        type = _M_Torvan32_TVB_CF_Intf;
    SetESCInterfacetype(TESCInterfaceType(type));

    SetRebootF7FCOnDisconnect(ini->ReadBool(SecInterface, QStringLiteral("RebootF7FCOnDisconnect"), RebootF7FCOnDisconnect()));
    SetExtendedWaitTimeOnFCconnect(
        ini->ReadInteger(SecInterface, QStringLiteral("ExtendedWaitTimeOnFCconnect"), ExtendedWaitTimeOnFCconnect()));
    SetAutoSetDTR_RTS(ini->ReadBool(SecInterface, QStringLiteral("FC-4wifFCAutoSetDTR_RTS"), AutoSetDTR_RTS()));

    // The merge options go straight into their fields. Their setters would each call
    // DoUpdateMergeSettings and rebuild the multi-ESC information five times during one load, so a
    // caller that needs the display renewed has to ask for it.
    FMergeMotorDir = ini->ReadBool(SecMerge, QStringLiteral("MergeMotorDir"), FMergeMotorDir);
    FMergeThrottle = ini->ReadBool(SecMerge, QStringLiteral("MergeThrottle"), FMergeThrottle);
    FMergeLED = ini->ReadBool(SecMerge, QStringLiteral("MergeLED"), FMergeLED);
    FMergeCurrentSenseCalibration =
        ini->ReadBool(SecMerge, QStringLiteral("MergeCurrentSenseCalibration"), FMergeCurrentSenseCalibration);
    FMergeMusic = ini->ReadBool(SecMerge, QStringLiteral("MergeMusic"), FMergeMusic);

    FShowNumeratorInMusicScript =
        ini->ReadBool(SecMusic, QStringLiteral("ShowNumeratorInMusicScript"), FShowNumeratorInMusicScript);
    FShowSpacesInMusicScript = ini->ReadBool(SecMusic, QStringLiteral("ShowSpacesInMusicScript"), FShowSpacesInMusicScript);
    FPlaybackMinusOneOctave = ini->ReadBool(SecMusic, QStringLiteral("PlaybackMinusOneOctave"), FPlaybackMinusOneOctave);
}

void TTorvanInterfaceManager::WriteIniSettings(TMemIniFile* ini)
{
    if (!ini)
        ini = MainIni;
    if (!ini)
        return;
    // Each key and section must match its counterpart in ReadIniSettings. An option added to one
    // of the two methods needs its line in the other, or it will not survive a restart.
    ini->WriteInteger(SecInterface, QStringLiteral("InterfaceType"), int(FESCInterfaceType));
    ini->WriteBool(SecInterface, QStringLiteral("AutoPortScan"), FAutoPortScan);
    ini->WriteBool(SecInterface, QStringLiteral("TestPortOnEnum"), FTestPortOnEnum);
    ini->WriteBool(SecInterface, QStringLiteral("UseHidDevices"), FUseHidDevices);
    ini->WriteInteger(SecInterface, QStringLiteral("4wifConnectDeviceRetry"), ConnectDeviceRetry());
    ini->WriteBool(SecInterface, QStringLiteral("RebootF7FCOnDisconnect"), RebootF7FCOnDisconnect());
    ini->WriteInteger(SecInterface, QStringLiteral("ExtendedWaitTimeOnFCconnect"), ExtendedWaitTimeOnFCconnect());
    ini->WriteBool(SecInterface, QStringLiteral("FC-4wifFCAutoSetDTR_RTS"), AutoSetDTR_RTS());
    ini->WriteBool(SecBLE, QStringLiteral("DontShowBLEFlashWarning"), FDontShowBLEFlashWarning);
    ini->WriteBool(SecBLE, QStringLiteral("4wif_BLEenabled"), FUniSerialInterf->BluetoothLEenabled());
    ini->WriteBool(SecBLE, QStringLiteral("FC-4wif_BLEenabled"), FCfIntf->BluetoothLEenabled());
    // The getter gives 0 for the scan that ends at the first device, and reading 0 back selects
    // that mode again. Storing BLEScanTime itself would turn it into a fixed scan of 2000.
    ini->WriteInteger(SecBLE, QStringLiteral("BLEScanTime"), BluetoothLEScanTime());
    ini->WriteBool(SecGeneral, QStringLiteral("ShowSuccessMsg"), FShowSuccessMsg);
    ini->WriteBool(SecMerge, QStringLiteral("MergeMotorDir"), FMergeMotorDir);
    ini->WriteBool(SecMerge, QStringLiteral("MergeThrottle"), FMergeThrottle);
    ini->WriteBool(SecMerge, QStringLiteral("MergeLED"), FMergeLED);
    ini->WriteBool(SecMerge, QStringLiteral("MergeCurrentSenseCalibration"), FMergeCurrentSenseCalibration);
    ini->WriteBool(SecMerge, QStringLiteral("MergeMusic"), FMergeMusic);
    ini->WriteBool(SecMusic, QStringLiteral("ShowNumeratorInMusicScript"), FShowNumeratorInMusicScript);
    ini->WriteBool(SecMusic, QStringLiteral("ShowSpacesInMusicScript"), FShowSpacesInMusicScript);
    ini->WriteBool(SecMusic, QStringLiteral("PlaybackMinusOneOctave"), FPlaybackMinusOneOctave);
}

// -- events --------------------------------------------------------------------------

void TTorvanInterfaceManager::SetupToControls()
{
    // Every load of the working object from a slot's settings ends here:
    // what it holds now is the base that later edits are changes to.
    if (SameSettings(FTorvanWork, TorvanStored())) {
        // The base is renewed only while the working object equals the stored settings of the
        // current slot. A refresh of the controls in the middle of an edit finds them different
        // and keeps the old base, so the edit still counts as unwritten.
        TorvanStored().CopyTo(&FWorkLoaded, TTorvanCopyOptions(CopyStatus) | CopyBootlRev);
        FWorkLoadedSlot = FCurrentESCNum;
    }
    // Sent after the base is settled, so a receiver that asks for UnwrittenChangesSlot gets the
    // answer for the settings it is about to show.
    emit OnSetupToControls();
}

int TTorvanInterfaceManager::UnwrittenChangesSlot() const
{
    // Changes are found by comparing values, not by a dirty mark. Loading slot 3 and editing a
    // value gives 3; setting the value back by hand gives 0 again. The answer is the slot the
    // settings were loaded from, even if the current slot has moved since.
    if (FWorkLoadedSlot == 0 || FTorvanWork.GetReadSettingResult() != _SetupReadSuccess
        || SameSettings(FTorvanWork, FWorkLoaded))
        return 0;
    return FWorkLoadedSlot;
}

QList<int> TTorvanInterfaceManager::UnwrittenChangesSlots() const
{
    // Two sources are joined here: edits in the working object, and stored settings marked by
    // NoteStoredUnwritten. A slot found in both is listed once, and a mark counts only while the
    // slot's stored settings are valid.
    const int edited = UnwrittenChangesSlot();
    QList<int> found;
    for (int i = 1; i <= MaxESCs; ++i)
        if (i == edited
            || (FStoredUnwritten.contains(i) && FTorvan_stored[i].GetReadSettingResult() == _SetupReadSuccess))
            found << i;
    return found;
}

QList<int> TTorvanInterfaceManager::AllSlots()
{
    // Slots are numbered from 1, so index 0 of the slot arrays is not part of the list.
    QList<int> all;
    for (int i = 1; i <= MaxESCs; ++i)
        all << i;
    return all;
}

bool TTorvanInterfaceManager::MayDropUnwrittenChanges(const QString& happens, const QString& ifNo,
                                                      const QList<int>& reread, bool work)
{
    // With work false the working object survives the action, so its edits are not at stake and 0
    // matches no slot. Example: slot 2 is being edited, slot 5 has a stored mark, reread holds 5
    // and work is false; then only slot 5 is asked about.
    const int edited = work ? UnwrittenChangesSlot() : 0;
    QList<int> lost;
    QStringList names;
    for (int i : UnwrittenChangesSlots())
        if (i == edited || (reread.contains(i) && FStoredUnwritten.contains(i))) {
            lost << i;
            names << EscNumStr(i);
        }
    if (lost.isEmpty())
        return true;
    // The last name is taken off to be joined with "and": A, B and C becomes "A, B and C", while a
    // single name leaves the list empty and stands alone.
    QString who = names.takeLast();
    if (!names.isEmpty())
        who = names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + who;
    // Write Setup writes the working object: to the master, and to a slave
    // only what the master shares with it. A slave's own settings need it
    // selected alone.
    const bool direct = lost.size() == 1 && (lost[0] == edited || lost[0] == GetESCSelectedMasterOrFirstTarget());
    const QString to = (lost.size() == 1 ? who : QStringLiteral("each of these ESCs"))
                       + (direct ? QString() : QStringLiteral(" selected alone (right mouse button)"));
    // The inner Format puts the ESCs into the %s of ifNo before the outer one builds the question.
    // Yes returns true and lets the caller go on; No is the preset button.
    return ConfirmYesNo(Format(QStringLiteral("%s %s changes that are not written yet.\n\n%s: these changes would be "
                                              "lost.\n\nDrop the changes?\n(No: %s.)"),
                               who, lost.size() == 1 ? QStringLiteral("has") : QStringLiteral("have"), happens,
                               Format(ifNo, to)),
                        mbNo);
}

void TTorvanInterfaceManager::NoteStoredUnwritten(int slot, const TTorvan& before)
{
    // This refers to the live slot, so before must be a copy taken ahead of the change. Passing
    // the slot itself would compare it with itself and mark nothing.
    const TTorvan& now = FTorvan_stored[slot];
    // A mark is only ever added here. A second change that happens to leave the settings equal to
    // before does not remove it; ForgetStoredUnwritten does that.
    if (now.GetReadSettingResult() == _SetupReadSuccess && !SameSettings(before, now))
        FStoredUnwritten.insert(slot);
}

bool TTorvanInterfaceManager::AllValidSelected() const
{
    // The test works in both directions: a usable ESC left out fails it, and so does a selected
    // one that is unusable or has ModeDiff set. With no usable ESC and nothing selected the result
    // is true.
    for (int i = 1; i <= MaxESCs; ++i)
        if (FESCs_stored[i].Selected != (IsUsableESC(FTorvan_stored[i]) && !FESCs_stored[i].ModeDiff))
            return false;
    return true;
}

void TTorvanInterfaceManager::UpdateCopyPasteBtnVisibility() { emit OnUpdateCopyPasteBtnVisibility(); }
void TTorvanInterfaceManager::SetInterfacePanelVisiblity() { emit OnUpdateInterfacePanelVisiblity(); }
// The signal carries "disable", so true is sent here and false from EnableUpdateControls, the
// opposite sense of the argument of EnableControls.
void TTorvanInterfaceManager::DisableUpdateControls() { emit OnUpdateControlsDisable(true); }
void TTorvanInterfaceManager::EnableUpdateControls() { emit OnUpdateControlsDisable(false); }
void TTorvanInterfaceManager::EnableControls(bool Enable) { emit OnEnableControls(Enable); }

void TTorvanInterfaceManager::DoUpdateMergeSettings()
{
    UpdateMultiESCInfo();
    UpdateCopyPasteBtnVisibility();
}

void TTorvanInterfaceManager::DoDeviceDataFlow(bool Data_write, bool Data_on)
{
    emit OnDeviceDataFlow(Data_write, Data_on);
}

void TTorvanInterfaceManager::SetLastResultMsg(const QString& Value)
{
    // The text is stored before the signal goes out, so a receiver that calls LastResultMsg
    // already gets the new one.
    FLastResultMsg = Value;
    emit OnUpdateLastResultMsg(Value);
}

// -- properties ------------------------------------------------------------------------

TEscLink* TTorvanInterfaceManager::Link() const
{
    // The properties below go through this choice. Until a valid type is set the result is
    // nullptr, so each caller checks it and falls back to 0, false, an empty string or doing
    // nothing.
    switch (FESCInterfaceType) {
    case _K_Torvan32_TVB_4wif_Intf: return FUniSerialInterf;
    case _L_Torvan32_TVB_Com_Intf: return FTVBInterf;
    case _M_Torvan32_TVB_CF_Intf: return FCfIntf;
    default: return nullptr;
    }
}

QString TTorvanInterfaceManager::GetESCNumStr() const
{
    return EscNumStr(FCurrentESCNum);
}

void TTorvanInterfaceManager::SetMergeMotorDir(bool Value)
{
    // There is no test for an unchanged value: setting the same one again still renews the
    // multi-ESC information and the copy and paste buttons. The other merge setters work alike.
    FMergeMotorDir = Value;
    DoUpdateMergeSettings();
}

void TTorvanInterfaceManager::SetMergeThrottle(bool Value)
{
    FMergeThrottle = Value;
    DoUpdateMergeSettings();
}

void TTorvanInterfaceManager::SetMergeLED(bool Value)
{
    FMergeLED = Value;
    DoUpdateMergeSettings();
}

void TTorvanInterfaceManager::SetMergeCurrentSenseCalibration(bool Value)
{
    FMergeCurrentSenseCalibration = Value;
    DoUpdateMergeSettings();
}

void TTorvanInterfaceManager::SetMergeMusic(bool Value)
{
    FMergeMusic = Value;
    DoUpdateMergeSettings();
}

// These options belong to the flight controller link alone, so they are routed to it whatever the
// current type is and can be set before that type is chosen.
bool TTorvanInterfaceManager::RebootF7FCOnDisconnect() const { return FCfIntf->RebootF7FCOnDisconnect(); }
void TTorvanInterfaceManager::SetRebootF7FCOnDisconnect(bool Value) { FCfIntf->SetRebootF7FCOnDisconnect(Value); }
int TTorvanInterfaceManager::ExtendedWaitTimeOnFCconnect() const { return FCfIntf->ExtendedWaitTimeOnConnect(); }
void TTorvanInterfaceManager::SetExtendedWaitTimeOnFCconnect(int Value) { FCfIntf->SetExtendedWaitTimeOnConnect(Value); }
bool TTorvanInterfaceManager::AutoSetDTR_RTS() const { return FCfIntf->AutoSetDTR_RTS(); }
void TTorvanInterfaceManager::SetAutoSetDTR_RTS(bool Value) { FCfIntf->SetAutoSetDTR_RTS(Value); }

void TTorvanInterfaceManager::SetTestPortOnEnum(bool Value)
{
    FTestPortOnEnum = Value;
    // All three links get the value, so a later change of the interface type needs no second call.
    FUniSerialInterf->SetTestPortOnEnum(Value);
    FTVBInterf->SetTestPortOnEnum(Value);
    FCfIntf->SetTestPortOnEnum(Value);
}

bool TTorvanInterfaceManager::BluetoothLEenabled() const
{
    const TEscLink* link = Link();
    return link && link->BluetoothLEenabled();
}

int TTorvanInterfaceManager::BluetoothLEScanTime() const
{
    // The mode is reported as 0, so the stored time of 2000 is not mistaken for a time the user
    // chose.
    return BLEScanFirstOnly ? 0 : BLEScanTime;
}

void TTorvanInterfaceManager::SetBluetoothLEScanTime(int Value)
{
    // Only exactly 0 selects the mode that ends at the first device, which is why ReadIniSettings
    // raises negative numbers to 0 beforehand. A value of 5000 is kept as a fixed time and read
    // back as 5000; 0 stores 2000, sets the flag and reads back as 0.
    if (Value != 0) {
        BLEScanTime = Value;
        BLEScanFirstOnly = false;
    } else {
        BLEScanTime = 2000;
        BLEScanFirstOnly = true;
    }
}

// The chunk size lives in the one Bluetooth LE bridge, which keeps its range
// (20 to 256) and stores it per bridge when the bridge is closed.
int TTorvanInterfaceManager::BluetoothLE_MTU() const
{
    return BLEInterfaceInstance()->MTUsize();
}

void TTorvanInterfaceManager::SetBluetoothLE_MTU(int Value)
{
    BLEInterfaceInstance()->SetMTUsize(Value);
}

bool TTorvanInterfaceManager::BLEselected() const
{
    const TEscLink* link = Link();
    return link && link->BLEselected();
}

int TTorvanInterfaceManager::ConnectDeviceRetry()
{
    // The getter repairs the field as well as returning it, which is why it is not const. Callers
    // can count on at least one attempt.
    if (FConnectDeviceRetry <= 0)
        FConnectDeviceRetry = 1;
    return FConnectDeviceRetry;
}

void TTorvanInterfaceManager::SetConnectDeviceRetry(int Value)
{
    FConnectDeviceRetry = qMax(1, Value);
}

int TTorvanInterfaceManager::Baudrate() const
{
    TEscLink* link = Link();
    return link ? link->Baudrate() : 0;
}

int TTorvanInterfaceManager::PortCount() const
{
    const TEscLink* link = Link();
    return link ? link->PortCount() : 0;
}

int TTorvanInterfaceManager::PortIndex() const
{
    const TEscLink* link = Link();
    return link ? link->PortIndex() : 0;
}

void TTorvanInterfaceManager::SetPortIndex(int Value)
{
    // Without a link the call is dropped and the caller is not told.
    if (TEscLink* link = Link())
        link->SetPortIndex(Value);
}

QString TTorvanInterfaceManager::Port() const
{
    const TEscLink* link = Link();
    return link ? link->Port() : QString();
}

void TTorvanInterfaceManager::SetPort(const QString& Value)
{
    if (TEscLink* link = Link())
        link->SetPort(Value);
}

bool TTorvanInterfaceManager::BootloaderIs_64k() const
{
    const TEscLink* link = Link();
    return link && link->Is_64k();
}

int TTorvanInterfaceManager::GetDeviceFlashSize() const
{
    const TEscLink* link = Link();
    return link ? link->FlashSize() : 0;
}

uint16_t TTorvanInterfaceManager::GetDeviceFlashPageSize() const
{
    const TEscLink* link = Link();
    // The result has 16 bits, so a page size has to stay below 65536; 2048, for instance, passes
    // unchanged.
    return link ? uint16_t(link->FlashPageSize()) : 0;
}

int TTorvanInterfaceManager::GetDeviceFlashSizeForApp() const
{
    const TEscLink* link = Link();
    return link ? link->FlashSizeForApp() : 0;
}

uint16_t TTorvanInterfaceManager::GetMCUidRaw() const
{
    const TEscLink* link = Link();
    return link ? link->MCUIdRaw() : 0;
}

TFirmwareBrand TTorvanInterfaceManager::GetDeviceBrand() const
{
    const TEscLink* link = Link();
    return link ? link->DeviceBrand() : _BrandNone;
}

uint8_t TTorvanInterfaceManager::DeviceBootloaderRevRaw() const
{
    // The link's value is passed on without asking whether a device is connected.
    // DeviceBootloaderRev adds that test and gives 0 when there is none.
    const TEscLink* link = Link();
    return link ? link->BootloaderRev() : 0;
}

uint8_t TTorvanInterfaceManager::DeviceBootloaderRev() const
{
    return DeviceConnected() ? DeviceBootloaderRevRaw() : 0;
}

uint16_t TTorvanInterfaceManager::GetDeviceIDConnected() const
{
    const TEscLink* link = Link();
    // The && binds before the ?:, so both conditions guard the ID, and the link is tested before
    // the connection is looked at.
    return link && DeviceConnected() ? link->DeviceIDConnected() : 0;
}

QString TTorvanInterfaceManager::GetDeviceMCU32Pref() const
{
    // A maker outside this list gives an empty prefix, so a caller that builds a name from it must
    // cope with none.
    switch (GetMCUManuf(GetDeviceIDConnected())) {
    case _ST: return QStringLiteral("ST");
    case _GD: return QStringLiteral("GD");
    case _MM: return QStringLiteral("MM");
    case _AT: return QStringLiteral("AT");
    case _CK: return QStringLiteral("CK");
    default: return QString();
    }
}
