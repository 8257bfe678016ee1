/*
 * Gives an event-driven Bluetooth LE link the blocking open, read, write and close calls of a
 * serial port. Each step clears its flags, starts a request on FBLE and waits for a limited time
 * until a Gatt callback sets them, so callbacks have to run during the wait. The order of use is
 * Enable, a scan, a selection, OpenDevice, transfers and CloseDevice. Received values collect in
 * FRecvBuf, from which ReadBytes takes them, while WriteBytes cuts its data into chunks whose size
 * is remembered per bridge. The functions at the end keep one instance for the whole process.
 */
#include "BLEInterface.h"

#include "BLEGattQt.h"
#include "CursorHelper.h"
#include "IniFile.h"
#include "MainIniStorage.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "StopWatch.h"
#include "StringFormat.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <algorithm>

namespace {

// SetMTUsize accepts sizes from MinChunk to MaxChunk. 20 bytes is what the smallest Bluetooth LE
// MTU of 23 leaves for data.
constexpr int MinChunk = 20;
constexpr int MaxChunk = 256;
// The size WriteBytes drops to after a failure. A failed piece no longer than this is not
// repeated, which is what ends the retries.
constexpr int FallbackChunk = 20;
// Starting size for the device named REDIR_UZI; it has to lie within the range above.
constexpr int RedirUziChunk = 200;
// Qt Bluetooth connects, finds services, reads their details and switches
// notifications on as separate steps; each gets its own bounded wait.
constexpr int ConnectTimeoutMs = 5000;
constexpr int ServicesTimeoutMs = 1000;
constexpr int ServiceDetailsTimeoutMs = 2000;
constexpr int NotifyTimeoutMs = 1000;
constexpr int DisconnectTimeoutMs = 5000;
// Short, because this read serves only the log and holds up the opening of the device.
constexpr int LogReadTimeoutMs = 500;
constexpr int MaxHexDump = 2048;

const QString IniSection = QStringLiteral("BLE_Interface");

QBluetoothUuid Uuid16(quint16 v)
{
    return QBluetoothUuid(v);
}

// 16-bit UUIDs become four digits, so 0xFF gives "00FF"; longer ones are written out in full
// without braces.
QString UuidText(const QBluetoothUuid& uuid)
{
    bool is16 = false;
    const quint16 v = uuid.toUInt16(&is16);
    if (is16)
        return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// Compares the advertised UUID, which can differ from that of the service used later: gattSpBv2
// advertises 00FF but is served by ABF0.
bool AdvertisesProfile(const TBLEDeviceInfo& d)
{
    for (const TGattConnect& p : TBLEInterface::GattConnectList())
        if (d.ServiceUuids.contains(p.AdvertUUID))
            return true;
    return false;
}

// The level must be exceeded, not just reached: Verbose(3) needs a LogLevel of 4 or more.
bool Verbose(int level)
{
    return LogEnabled() && LogLevel > level;
}

TBLEInterface* gInstance = nullptr;
bool gPostRoutineAdded = false;

// Resetting the pointer makes a second run harmless, and the next BLEInterfaceInstance call
// creates a new object.
void FreeBLEInterfaceInstance()
{
    delete gInstance;
    gInstance = nullptr;
}

} // namespace

QString GattDeviceClassName(TGattDeviceClass c)
{
    switch (c) {
    case gattSpB: return QStringLiteral("SpB");
    case gattSpBv2: return QStringLiteral("SpBv2");
    case gattHM10: return QStringLiteral("HM10");
    case gattNone: break;
    }
    return QStringLiteral("None");
}

// OpenDevice tries the entries in this order and takes the first that works. The gattHM10 entry
// names FFE1 twice because it reads and writes through one characteristic. The list is static, so
// pointers to its entries stay valid.
const std::vector<TGattConnect>& TBLEInterface::GattConnectList()
{
    static const std::vector<TGattConnect> list = {
        {gattSpB, Uuid16(0x1000), Uuid16(0x1000), Uuid16(0x1001), Uuid16(0x1002)},
        {gattSpBv2, Uuid16(0x00FF), Uuid16(0xABF0), Uuid16(0xABF1), Uuid16(0xABF2)},
        {gattHM10, Uuid16(0xFFE0), Uuid16(0xFFE0), Uuid16(0xFFE1), Uuid16(0xFFE1)},
    };
    return list;
}

// Takes ownership of the GATT object and registers as its listener.
TBLEInterface::TBLEInterface(std::unique_ptr<TBLEGatt> gatt, QObject* AOwner) : QObject(AOwner), FBLE(std::move(gatt))
{
    FBLE->SetEvents(this);
    FMTUsizeDefault = 20;
    FMTUsize = 20;
    // Set before SetInputTimeout, which uses it as the lower bound.
    FMinInputTimeout = 2500;
    SetInputTimeout(2500);
}

// Events stay connected during Disable, because closing a device waits for its disconnect; only
// then is the listener taken away.
TBLEInterface::~TBLEInterface()
{
    Disable();
    FBLE->SetEvents(nullptr);
}

// ---- adapter, enable, disable

bool TBLEInterface::CheckAdaper(bool ShowError)
{
    // A check without an error box is logged only from LogLevel 2 upwards.
    const bool log = LogEnabled() && (ShowError || LogLevel > 1);
    if (log)
        LogWriteLnBlue(QStringLiteral("Checking Bluetooth LE Adapter"));
    const bool ok = FBLE->AdapterOn();
    if (log) {
        if (ok)
            LogWriteLnGreen(QStringLiteral("Connected"));
        else
            LogWriteLnRed(QStringLiteral("Disconnected"));
        LogResult(ok);
    }
    if (ShowError && !ok)
        ShowWarning(ExpandEscapes(QStringLiteral(
            "Bluetooth adapter/device not found, maybe disconnected or turned off.\\nPlease enable Bluetooth first...")));
    return ok;
}

// The adapter is checked only on the way from disabled to enabled; a repeated call returns true
// without looking again.
bool TBLEInterface::Enable(bool ShowError)
{
    if (!FEnabled && CheckAdaper(ShowError))
        FEnabled = true;
    return FEnabled;
}

// The device is closed while FEnabled is still set, since CloseDevice does nothing without it. The
// lists and the selection are cleared even if the interface was not enabled.
void TBLEInterface::Disable()
{
    if (FEnabled) {
        if (FDeviceConnected)
            CloseDevice();
        // Lets a scan that is waiting further up the call stack come to its end.
        CancelEnumDevices();
        FBLE->StopScan();
        FEnabled = false;
    }
    FDeviceList.clear();
    FDeviceFriendlyList.clear();
    FDevices.clear();
    FDeviceIndex = -1;
}

// ---- scan

bool TBLEInterface::RequestScanPermission()
{
    // Qt 6.4 has no permission API: the request is granted at once.
    FPermissionGranted = true;
    FPermissionRequested = true;
    return FPermissionGranted;
}

// Returns the number of devices found, and 0 as well when disabled or when a scan is already
// running. SBBUAOnly filters by advertised profile, not by name. The options are stored in fields
// because the scan callbacks need them.
int TBLEInterface::EnumDevicesSync(bool SBBUAOnly, bool FindFirstOnly, int ScanTimout)
{
    if (!FEnabled)
        return 0;
    FFindFirstOnly = FindFirstOnly;
    FSBBUAOnly = SBBUAOnly;
    FScanTimout = ScanTimout;
    if (!RequestScanPermission()) {
        ShowError(QStringLiteral("Bluetooth LE scan permissions not granted"));
        return 0;
    }
    return DiscoverBLEDevices();
}

// DiscoverBLEDevices waits for as long as this flag is set, so clearing it ends the scan early;
// devices found up to then are still listed.
void TBLEInterface::CancelEnumDevices()
{
    FIsDiscoveringDevices = false;
}

// Events run during the wait, so a second call can arrive in the middle of a scan; the flag turns
// it away with 0.
int TBLEInterface::DiscoverBLEDevices()
{
    if (!FEnabled || FIsDiscoveringDevices || !CheckAdaper(false))
        return 0;
    FIsDiscoveringDevices = true;
    if (LogEnabled()) {
        LogWriteLnBlue(QStringLiteral("DiscoverBLEDevices"));
        LogBeginChild();
    }
    {
        TBusyCursor busy;
        FDevices.clear();
        // Device reports are accepted only between these two assignments. A late one would change
        // FDevices while it is being filtered, sorted or matched to the text lists.
        FScanActive = true;
        // The scan gets 100 ms more than the wait, for example 3100 against 3000, so the wait
        // normally ends first and StopScan finishes it.
        if (FBLE->StartScan(FScanTimout + 100))
            WaitWhileFlag(FIsDiscoveringDevices, FScanTimout);
        FScanActive = false;
        FBLE->StopScan();
    }
    int n = int(FDevices.size());
    if (n > 0 && FSBBUAOnly) {
        const TLogSuspendGuard quiet;
        FilterProfileDevices();
        n = int(FDevices.size());
    }
    if (n > 0) {
        // Sorted before the texts are built: one index has to mean the same device in FDevices,
        // FDeviceList and FDeviceFriendlyList.
        SortDevicesByRSSI();
        FDeviceList.clear();
        FDeviceFriendlyList.clear();
        for (const TBLEDeviceInfo& d : FDevices) {
            if (LogEnabled()) {
                LogWriteGreen(DeviceName(d));
                LogWriteNavy(QStringLiteral(" RSSI:"));
                LogWriteLnFuchsia(QString::number(d.Rssi));
                LogBeginChild();
                LogWriteNavy(QStringLiteral("LocalName:"));
                LogWriteLnFuchsia(FormatEsc(QStringLiteral("[%s]"), d.LocalName));
                LogEndChild();
            }
            FDeviceList << FormatEsc(QStringLiteral("BLE: %s"), DeviceName(d));
            FDeviceFriendlyList << FormatEsc(QStringLiteral("BluetoothLE: %s (RSSI:%d)"), DeviceName(d), d.Rssi);
        }
        if (OnAfterEnumDevices)
            OnAfterEnumDevices();
    }
    if (LogEnabled()) {
        LogEndChild();
        LogAppend(QString::number(n), LogColor::Green);
        LogResult(n > 0);
    }
    // Still set when the wait ran into its time limit; left that way, it would block further
    // scans.
    FIsDiscoveringDevices = false;
    return n;
}

void TBLEInterface::FilterProfileDevices()
{
    FDevices.erase(std::remove_if(FDevices.begin(), FDevices.end(),
                                  [](const TBLEDeviceInfo& d) { return !AdvertisesProfile(d); }),
                   FDevices.end());
}

// Strongest signal first: -50 comes before -80. Equal values keep the order in which the devices
// were found.
void TBLEInterface::SortDevicesByRSSI()
{
    std::stable_sort(FDevices.begin(), FDevices.end(),
                     [](const TBLEDeviceInfo& a, const TBLEDeviceInfo& b) { return a.Rssi > b.Rssi; });
}

void TBLEInterface::GattDeviceDiscovered(const TBLEDeviceInfo& device)
{
    if (!FScanActive)
        return;
    if (Verbose(3)) {
        LogWriteNavy(QStringLiteral("DoOnDiscoverLEDevice:"));
        LogWriteLnFuchsia(DeviceName(device));
    }
    // The platform reports a device again when its signal changes.
    auto it = std::find_if(FDevices.begin(), FDevices.end(),
                           [&](const TBLEDeviceInfo& d) { return d.Address == device.Address; });
    // A known address is overwritten in place, so there is one entry per device, with its latest
    // name and signal strength.
    if (it == FDevices.end())
        FDevices.push_back(device);
    else
        *it = device;
    // Ends the scan at the first named device with a known profile. One first seen without a name
    // does not count yet, but a later report that brings the name does.
    if (FFindFirstOnly && AdvertisesProfile(device) && !device.Name.isEmpty()
        && device.Name != QLatin1String("Unknown"))
        FIsDiscoveringDevices = false;
}

// Ends the wait early when the scan is over before its time, for example after an error.
void TBLEInterface::GattScanFinished()
{
    if (Verbose(3))
        LogWriteLnNavy(QStringLiteral("DoOnEndDiscoverDevices"));
    FIsDiscoveringDevices = false;
}

QString TBLEInterface::DeviceName(const TBLEDeviceInfo& d)
{
    return d.Name.isEmpty() ? QStringLiteral("Unknown") : d.Name;
}

// ---- device selection

const TBLEDeviceInfo* TBLEInterface::BLEDevice() const
{
    // The pointer leads into FDevices, which a new scan or Disable empties, so it must not be kept
    // across a wait.
    if (!FEnabled || FDeviceIndex < 0 || FDeviceIndex >= int(FDevices.size()))
        return nullptr;
    return &FDevices[size_t(FDeviceIndex)];
}

QString TBLEInterface::Device() const
{
    return (FDeviceIndex >= 0 && FDeviceIndex < FDeviceList.size()) ? FDeviceList[FDeviceIndex] : QString();
}

// An unknown text gives -1, which means no device. If two devices share a name, the first and
// therefore stronger one is selected.
void TBLEInterface::SetDevice(const QString& Value)
{
    FDeviceIndex = int(FDeviceList.indexOf(Value));
}

// -1 is allowed and clears the selection; other values outside the list leave it unchanged.
void TBLEInterface::SetDeviceIndex(int Value)
{
    if (Value >= -1 && Value < DeviceCount())
        FDeviceIndex = Value;
}

// Raises short values to the minimum: 1000 becomes 2500, while 4000 stays.
void TBLEInterface::SetInputTimeout(int Value)
{
    FInputTimeout = qMax(Value, FMinInputTimeout);
}

// A size outside 20 to 256 is ignored rather than clamped, so 300 leaves the present size in
// force.
void TBLEInterface::SetMTUsize(int Value)
{
    if (Value >= MinChunk && Value <= MaxChunk)
        FMTUsize = Value;
}

// ---- open and close

bool TBLEInterface::ConnectSync(const TBLEDeviceInfo& ADevice)
{
    if (LogEnabled())
        LogWriteLnBlue(QStringLiteral("BLE Connect"));
    // Both flags are cleared before the request, so that an earlier connection cannot answer for
    // this one.
    FGattLinkUp = false;
    FGattLinkDown = false;
    // The wait ends on either outcome or after its time limit, so the result must be checked
    // again: the link has to be up and not lost since.
    const bool ok = FBLE->ConnectDevice(ADevice)
                    && WaitFor([this] { return FGattLinkUp || FGattLinkDown; }, ConnectTimeoutMs) && FGattLinkUp
                    && !FGattLinkDown;
    if (LogEnabled())
        LogResult(ok);
    return ok;
}

bool TBLEInterface::DiscoverServicesSync(const TBLEDeviceInfo& /*ADevice*/)
{
    if (LogEnabled()) {
        LogWriteLnBlue(QStringLiteral("BLE DiscoverServices"));
        LogBeginChild();
    }
    FIsServicesDiscovered = false;
    if (FBLE->DiscoverServices())
        WaitForFlag(FIsServicesDiscovered, ServicesTimeoutMs);
    // The list of services decides, not the flag: services known by the end of a timed-out wait
    // still count.
    const int found = int(FBLE->Services().size());
    LogServices();
    if (LogEnabled()) {
        LogEndChild();
        LogAppend(FormatEsc(QStringLiteral("Found: %d"), found), LogColor::Green);
        LogResult(found > 0);
    }
    return found > 0;
}

void TBLEInterface::LogServices()
{
    if (!LogEnabled())
        return;
    const QList<QBluetoothUuid> services = FBLE->Services();
    if (services.isEmpty()) {
        LogWriteLnRed(QStringLiteral("DiscoverServices failed or no services found"));
        return;
    }
    // Qt has names for 16-bit service classes only; for other UUIDs the last column stays empty.
    for (const QBluetoothUuid& s : services) {
        bool is16 = false;
        const quint16 v = s.toUInt16(&is16);
        LogWriteNavy(QStringLiteral("Service"));
        LogWriteFuchsia(UuidText(s));
        LogWriteLnGreen(is16 ? QBluetoothUuid::serviceClassToString(QBluetoothUuid::ServiceClassUuid(v)) : QString());
    }
}

void TBLEInterface::LogCharacteristic(const TBLECharacteristicInfo& c)
{
    if (!LogEnabled())
        return;
    bool is16 = false;
    const quint16 v = c.Uuid.toUInt16(&is16);
    LogWriteNavy(QStringLiteral("Characteristic"));
    LogWriteFuchsia(UuidText(c.Uuid));
    LogWriteGreen(is16 ? QBluetoothUuid::characteristicToString(QBluetoothUuid::CharacteristicType(v)) : QString());
    QString props;
    using P = QLowEnergyCharacteristic;
    const std::pair<P::PropertyType, const char*> names[] = {
        {P::Broadcasting, "Broadcast "}, {P::ExtendedProperty, "ExtendedProps "}, {P::Notify, "Notify "},
        {P::Indicate, "Indicate "},      {P::Read, "Read "},                      {P::Write, "Write "},
        {P::WriteNoResponse, "WriteNoResponse "}, {P::WriteSigned, "SignedWrite "},
    };
    for (const auto& [flag, name] : names)
        if (c.Properties & flag)
            props += QLatin1String(name);
    LogWriteNavy(QStringLiteral(" Properties: "));
    LogWriteLnFuchsia(props);
    // The value of a plain readable characteristic often names the bridge.
    if (LogLevel > 2 && (c.Properties & P::Read) && !(c.Properties & P::Notify) && !FBLEService.isNull()
        && ReadCharacteristic(c.Uuid, LogReadTimeoutMs)) {
        LogBeginChild();
        LogWriteNavy(QStringLiteral("Value:"));
        LogWriteLnFuchsia(QString::fromLatin1(FRecvBuf));
        LogEndChild();
        // The value came in through the same buffer as bridge data; left there, it would be taken
        // for the start of an answer.
        FRecvBuf.clear();
    }
}

// Acts on FBLEService and FBLEReadCharacteristic, which must be set beforehand. The status starts
// as a failure, and success needs both the callback and a good status within the time limit.
bool TBLEInterface::SetNotifySync(bool on)
{
    FNotifyDone = false;
    FLastGattStatus = GattStatusFailure;
    if (!FBLE->SetNotify(FBLEService, FBLEReadCharacteristic, on))
        return false;
    return WaitForFlag(FNotifyDone, NotifyTimeoutMs) && FLastGattStatus == GattStatusSuccess;
}

// Checks whether the connected device works with one profile and, if so, leaves its service,
// characteristics and notifications ready for transfers. After a failure FBLEService is null, so
// the next profile starts afresh.
bool TBLEInterface::TryProfile(const TGattConnect& profile)
{
    // A profile the device does not offer is the normal case while the list is tried, so it is
    // passed over without a log line.
    if (!FBLE->Services().contains(profile.ServiceUUID))
        return false;
    auto failure = [](const QString& step) {
        if (LogEnabled()) {
            LogWriteBlue(step);
            LogWriteLnRed(QStringLiteral("failure"));
        }
        return false;
    };
    FDetailsDone = false;
    FDetailsOk = false;
    // The wait also ends when the details failed, which is why FDetailsOk is checked after it.
    const bool details = FBLE->DiscoverServiceDetails(profile.ServiceUUID)
                         && WaitForFlag(FDetailsDone, ServiceDetailsTimeoutMs) && FDetailsOk;
    const QList<TBLECharacteristicInfo> chars =
        details ? FBLE->Characteristics(profile.ServiceUUID) : QList<TBLECharacteristicInfo>();
    if (chars.isEmpty())
        return failure(QStringLiteral("BLE GetCharacteristics:"));
    auto find = [&chars](const QBluetoothUuid& uuid) -> const TBLECharacteristicInfo* {
        for (const TBLECharacteristicInfo& c : chars)
            if (c.Uuid == uuid)
                return &c;
        return nullptr;
    };
    // Set before the characteristics are checked, because LogCharacteristic may read a value and
    // needs the service for that. The failures below take it back.
    FBLEService = profile.ServiceUUID;
    const TBLECharacteristicInfo* write = find(profile.WriteCharUUID);
    if (!write) {
        FBLEService = QBluetoothUuid();
        return failure(QStringLiteral("BLE GetWriteCharacteristic:"));
    }
    LogCharacteristic(*write);
    const TBLECharacteristicInfo* read = find(profile.ReadCharUUID);
    if (!read) {
        FBLEService = QBluetoothUuid();
        return failure(QStringLiteral("BLE GetReadCharacteristic:"));
    }
    LogCharacteristic(*read);
    // Both must be in place before SetNotifySync, which subscribes to FBLEReadCharacteristic.
    FBLEWriteCharacteristic = write->Uuid;
    FBLEReadCharacteristic = read->Uuid;
    if (!SetNotifySync(true)) {
        FBLEService = FBLEWriteCharacteristic = FBLEReadCharacteristic = QBluetoothUuid();
        return failure(QStringLiteral("BLE SetCharacteristicNotification:"));
    }
    // Writing without response is preferred wherever the characteristic offers it;
    // GattCharacteristicWritten can still switch it off.
    FWriteNoResponse = bool(write->Properties & QLowEnergyCharacteristic::WriteNoResponse);
    return true;
}

// Connects, discovers the services and takes the first profile that works; only then does the
// device count as open. Without a valid selection it returns false before anything is sent.
bool TBLEInterface::OpenDevice(bool ShowWarnings)
{
    FMTUsizeDefault = 20;
    FWriteNoResponse = false;
    if (!FEnabled)
        return false;
    FDeviceConnected = false;
    const TBLEDeviceInfo* selected = BLEDevice();
    if (!selected)
        return false;
    // The scan list may change while the open waits.
    FOpenDevice = *selected;
    if (LogEnabled()) {
        LogWriteBlue(QStringLiteral("BLE OpenDevice "));
        LogWriteLnFuchsia(Device());
        LogBeginChild();
    }
    const TGattConnect* profile = nullptr;
    if (ConnectSync(FOpenDevice) && DiscoverServicesSync(FOpenDevice)) {
        for (const TGattConnect& p : GattConnectList()) {
            if (TryProfile(p)) {
                profile = &p;
                break;
            }
        }
    }
    // The link can be lost while the profile is being set up, so a profile found is not enough.
    bool ok = profile != nullptr && !FGattLinkDown;
    if (ok) {
        // The hash and FDeviceConnected have to be set before MTUfromIni, which returns without
        // reading when either is missing.
        FAddressHash = AddressToHash(FOpenDevice.Address);
        FGattDeviceClass = profile->GattDeviceClass;
        FDeviceConnected = true;
        // This device starts with chunks of 200 instead of 20 bytes; a valid size stored for it
        // takes precedence.
        if (FOpenDevice.Name == QLatin1String("REDIR_UZI")) {
            FMTUsizeDefault = RedirUziChunk;
        } else if (FOpenDevice.Name.startsWith(QLatin1String("SBBUA_")) && ShowWarnings) {
            const QString msg = FormatEsc(
                QStringLiteral("Please note: The device \"%s\" may have a reading issue\\nthat can be triggered from "
                               "time to time and cause an operation to fail.\\nThis might cause the necessity to "
                               "reflash an ESC."),
                FOpenDevice.Name);
            if (WarningAbortIgnore(msg, mbAbort)) {
                CloseDevice();
                ok = false;
            }
        }
        if (ok) {
            FMTUsize = FMTUsizeDefault;
            MTUfromIni();
        }
    }
    // Drops what arrived while the device was being opened, so that the first read sees only
    // answers to later requests.
    ClearRecvBuf();
    if (LogEnabled()) {
        LogEndChild();
        if (ok)
            LogAppend(GattDeviceClassName(FGattDeviceClass), LogColor::Green);
        LogResult(ok);
    }
    return ok;
}

// Returns true when there was something to close, also after an open that got no further than the
// link.
bool TBLEInterface::CloseDevice()
{
    bool ok = false;
    // A device that is open is closed even when a scan has replaced the list since.
    if (FEnabled && (BLEDevice() || FDeviceConnected || FGattLinkUp)) {
        if (LogEnabled()) {
            LogWriteBlue(QStringLiteral("Close "));
            LogWriteLnFuchsia(Device());
            LogBeginChild();
        }
        if (FDeviceConnected) {
            // Comes first because it needs FDeviceConnected and FAddressHash, both of which are
            // cleared further down.
            MTUtoIni();
            // Unsubscribing needs the link and the characteristic, so it happens before the
            // disconnect. Its result does not matter here, as closing goes on regardless.
            if (!FBLEReadCharacteristic.isNull())
                SetNotifySync(false);
        }
        // Noted before the disconnect is requested, since GattDisconnected clears both flags.
        const bool linked = FDeviceConnected || FGattLinkUp;
        FBLE->DisconnectDevice();
        FAddressHash.clear();
        FBLEService = FBLEWriteCharacteristic = FBLEReadCharacteristic = QBluetoothUuid();
        FIsCharacteristicRead = false;
        // Also after an open that failed half-way, so that its disconnect
        // cannot end the next connect.
        if (linked)
            WaitFor([this] { return !FDeviceConnected && !FGattLinkUp; }, DisconnectTimeoutMs);
        // Cleared by hand as well, in case no disconnect was reported within the time limit.
        FGattLinkUp = false;
        FDeviceConnected = false;
        ok = true;
        if (LogEnabled()) {
            LogEndChild();
            LogResult(ok);
        }
    }
    FGattDeviceClass = gattNone;
    return ok;
}

void TBLEInterface::GattConnected()
{
    if (Verbose(3))
        LogWriteLnNavy(QStringLiteral("DoOnConnect"));
    FGattLinkUp = true;
}

// FGattLinkDown sets a failed or lost link apart from one that is not up yet, so ConnectSync can
// give up at once instead of waiting 5000 ms. Clearing FDeviceConnected marks the device as closed
// if the link breaks during use.
void TBLEInterface::GattDisconnected()
{
    if (Verbose(3))
        LogWriteLnNavy(QStringLiteral("DoOnDisconnect"));
    FGattLinkDown = true;
    FGattLinkUp = false;
    FDeviceConnected = false;
}

void TBLEInterface::GattServicesDiscovered()
{
    if (Verbose(3))
        LogWriteLnNavy(QStringLiteral("DoOnServicesDiscovered"));
    FIsServicesDiscovered = true;
}

// Success and failure both set FDetailsDone, so a failure does not cost the full waiting time.
void TBLEInterface::GattServiceDetailsDiscovered(const QBluetoothUuid& /*service*/, bool ok)
{
    FDetailsOk = ok;
    FDetailsDone = true;
}

void TBLEInterface::GattNotifyChanged(const QBluetoothUuid& /*characteristic*/, bool on, uint16_t status)
{
    if (Verbose(3))
        LogWriteLnNavy(on ? QStringLiteral("DoOnCharacteristicSubscribed") : QStringLiteral("DoOnCharacteristicUnSubscribed"));
    FLastGattStatus = status;
    FNotifyDone = true;
}

// ---- chunk size per bridge

QString TBLEInterface::MTUKey() const
{
    // Bridges name themselves; a name holding "=" or "[" must not break the line.
    return IniSafeKey(FormatEsc(QStringLiteral("%s_%s_%s"), QStringLiteral("BLE_MTU"), DeviceName(FOpenDevice), FAddressHash));
}

void TBLEInterface::MTUfromIni()
{
    if (!FDeviceConnected || FAddressHash.isEmpty() || !MainIni)
        return;
    // Through the setter's range: a damaged value (0 would never end a write)
    // leaves the default.
    const int stored = MainIni->ReadInteger(IniSection, MTUKey(), FMTUsizeDefault);
    // The setter ignores a size out of range, so the default must already be in place: with a
    // default of 200, a stored 300 leaves 200 and a stored 128 gives 128.
    FMTUsize = FMTUsizeDefault;
    SetMTUsize(stored);
}

// Writes only a changed size. A missing entry reads as the default, so a bridge that runs at its
// default size adds nothing to the settings.
void TBLEInterface::MTUtoIni()
{
    if (!FDeviceConnected || FAddressHash.isEmpty() || !MainIni)
        return;
    if (FMTUsize != MainIni->ReadInteger(IniSection, MTUKey(), FMTUsizeDefault))
        MainIni->WriteInteger(IniSection, MTUKey(), FMTUsize);
}

// Gives 32 upper-case hex digits, so the settings key has a uniform form whatever the platform's
// address text looks like.
QString TBLEInterface::AddressToHash(const QString& Addr)
{
    return QString::fromLatin1(QCryptographicHash::hash(Addr.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

QString TBLEInterface::LastGattStatusToString() const
{
    switch (FLastGattStatus) {
    case 0: return QStringLiteral("Success");
    case 2: return QStringLiteral("ReadNotPermitted");
    case 3: return QStringLiteral("WriteNotPermitted");
    case 5: return QStringLiteral("InsufficientAutentication");
    case 6: return QStringLiteral("RequestNotSupported");
    case 7: return QStringLiteral("InvalidOffset");
    case 13: return QStringLiteral("InvalidAttributeLength");
    case 15: return QStringLiteral("InsufficientEncryption");
    case 257: return QStringLiteral("Failure");
    default: return QStringLiteral("unknown");
    }
}

// ---- write

bool TBLEInterface::WriteCharacteristic(const QByteArray& Data)
{
    // Starts as a failure, so that a refused request or a wait without an answer is not taken for
    // success.
    FLastGattStatus = GattStatusFailure;
    if (!FEnabled)
        return false;
    const bool verbose = Verbose(3);
    if (verbose) {
        LogWriteNavy(QStringLiteral("BLE WriteCharacteristic"));
        LogWriteLnNavy(FWriteNoResponse ? QStringLiteral("[WriteNoResponse]") : QStringLiteral("[Write]"));
        LogBeginChild();
    }
    const qint64 start = MsSinceStart();
    FIsCharacteristicWritten = false;
    FWriteAnswered = false;
    bool ok = false;
    // Copied, because a callback during the wait can clear FWriteNoResponse while this write has
    // to finish the way it began.
    const bool noResponse = FWriteNoResponse;
    if (FBLE->WriteCharacteristic(FBLEService, FBLEWriteCharacteristic, Data, !noResponse)) {
        if (noResponse) {
            // Nothing confirms these: pace them at 1 ms per byte.
            DelayMs(Data.size());
            // With no confirmation to come, handing the data over counts as success. The pause
            // before it grows with the data: 200 bytes take 200 ms.
            FLastGattStatus = GattStatusSuccess;
            ok = true;
        } else {
            // A refused write ends the wait at once.
            WaitForFlag(FWriteAnswered, qint64(Data.size()) * 25 + 500);
            // The wait allows 25 ms per byte plus 500: 1000 ms for 20 bytes, 6900 ms for 256. It
            // ends on refusals too, so success is checked separately.
            ok = FIsCharacteristicWritten && FLastGattStatus == GattStatusSuccess;
        }
    }
    if (verbose) {
        LogWriteNavy(QStringLiteral("Duration ms: "));
        LogWriteLnGreen(QString::number(MsSinceStart() - start));
        LogHexDump(Data, true, MaxHexDump);
        if (ok)
            LogWriteLnGreen(QStringLiteral("OK"));
        else
            LogWriteLnRed(QStringLiteral("TIMEOUT Gatt: ") + LastGattStatusToString());
        LogEndChild();
    }
    return ok;
}

void TBLEInterface::GattCharacteristicWritten(const QBluetoothUuid& characteristic, uint16_t status)
{
    if (Verbose(3))
        LogWriteLnNavy(QStringLiteral("DoOnCharacteristicWrite"));
    FLastGattStatus = status;
    // A confirmation for a write that asked for none shows that the bridge does answer, so later
    // writes ask for a response and wait for it.
    if (characteristic == FBLEWriteCharacteristic && FWriteNoResponse) {
        FWriteNoResponse = false;
        if (LogEnabled())
            LogWriteLnNavy(QStringLiteral("[Response while WriteNoResponse]"));
    }
    // Set for any answer, while FIsCharacteristicWritten is set for a good one only; that lets a
    // refused write end its wait early.
    FWriteAnswered = true;
    if (status == GattStatusSuccess)
        FIsCharacteristicWritten = true;
}

// Sends the buffer in order, in pieces of up to FMTUsize bytes: 450 bytes at 200 go out as 200,
// 200 and 50. An empty buffer succeeds without a transfer.
bool TBLEInterface::WriteBytes(const QByteArray& Buf)
{
    if (!FEnabled)
        return false;
    if (Buf.isEmpty())
        return true;
    int chunk = FMTUsize;
    int remaining = int(Buf.size());
    int offset = 0;
    bool ok = false;
    for (;;) {
        const int n = qMin(remaining, chunk);
        ok = WriteCharacteristic(Buf.mid(offset, n));
        // Nothing has been counted as sent yet, so the repeat starts at the same offset. From then
        // on n is at most 20, which makes this condition false and allows one fallback per call.
        if (!ok && n > FallbackChunk) {
            // The bridge takes less than we hoped: the same bytes again in
            // the chunk size every bridge takes.
            chunk = FallbackChunk;
            continue;
        }
        remaining -= n;
        offset += n;
        // Reached with ok false only when a piece of 20 bytes or fewer failed; the rest is then
        // not sent.
        if (!ok || remaining <= 0)
            break;
    }
    // The smaller size is adopted only after the whole buffer went through with it, so a dead link
    // does not shrink it. CloseDevice later stores it for this bridge.
    if (ok && chunk != FMTUsize) {
        FMTUsize = chunk;
        if (LogEnabled()) {
            LogAppend(QStringLiteral("BLE WriteCharacteristic failed:"), LogColor::Red);
            LogAppend(QStringLiteral("Setting MTU to default succeeded."), LogColor::Green);
        }
    }
    return ok;
}

// With a count of zero or less Buf is not touched, so it may be null; the call then succeeds if
// the interface is enabled.
bool TBLEInterface::Write(const void* Buf, int Count)
{
    if (Count <= 0)
        return WriteBytes(QByteArray());
    return WriteBytes(QByteArray(static_cast<const char*>(Buf), Count));
}

bool TBLEInterface::WriteByte(uint8_t Buf)
{
    return WriteBytes(QByteArray(1, char(Buf)));
}

// ---- receive

void TBLEInterface::GattCharacteristicRead(const QBluetoothUuid& characteristic, const QByteArray& value,
                                           uint16_t status)
{
    FLastGattStatus = status;
    if (Verbose(3))
        LogWriteLnNavy(FormatEsc(QStringLiteral("DoOnCharacteristicRead: %s: %s"), UuidText(characteristic),
                                 LastGattStatusToString()));
    // A failed read adds nothing to the buffer and leaves FIsCharacteristicRead unset, so
    // ReadCharacteristic returns false.
    if (status != GattStatusSuccess) {
        ShowError(LastGattStatusToString());
        return;
    }
    // Everything runs on the GUI thread: appending needs no lock.
    FRecvBuf.append(value);
    FIsCharacteristicRead = true;
}

// The value does not come back through the result: it is appended to FRecvBuf, and the caller has
// to take it out.
bool TBLEInterface::ReadCharacteristic(const QBluetoothUuid& characteristic, int TimeOut)
{
    FLastGattStatus = GattStatusFailure;
    FIsCharacteristicRead = false;
    if (!FBLE->ReadCharacteristic(FBLEService, characteristic))
        return false;
    return WaitForFlag(FIsCharacteristicRead, TimeOut) && FLastGattStatus == GattStatusSuccess;
}

// Succeeds only with the full count. If 10 bytes are wanted and 6 arrive in time, Buf gets those
// 6, they leave FRecvBuf and the result is false. If 10 are buffered and 4 are wanted, the other 6
// stay for the next read.
bool TBLEInterface::ReadBytes(QByteArray& Buf, int BytesToRead)
{
    Buf.clear();
    if (!FEnabled)
        return false;
    const bool verbose = Verbose(3);
    if (verbose) {
        LogWriteLnNavy(QStringLiteral("BLE ReadBytes:"));
        LogBeginChild();
    }
    const qint64 start = MsSinceStart();
    // Returns at once when enough bytes are already buffered; otherwise notifications fill the
    // buffer during the wait.
    WaitFor([this, BytesToRead] { return FRecvBuf.size() >= BytesToRead; }, FInputTimeout);
    if (!FRecvBuf.isEmpty()) {
        const int n = qMin(BytesToRead, int(FRecvBuf.size()));
        Buf = FRecvBuf.left(n);
        FRecvBuf.remove(0, n);
    }
    const bool ok = Buf.size() == BytesToRead;
    if (verbose) {
        LogWriteNavy(QStringLiteral("Bytes: "));
        LogWriteLnGreen(QString::number(Buf.size()));
        LogWriteNavy(QStringLiteral("Duration ms: "));
        LogWriteLnGreen(QString::number(MsSinceStart() - start));
        LogHexDump(Buf, true, MaxHexDump);
        LogEndChild();
        LogResult(ok);
    }
    return ok;
}

// Buf needs room for BytesToRead bytes. After a time-out the bytes that did arrive are copied too,
// although the result is false.
bool TBLEInterface::Read(void* Buf, int BytesToRead)
{
    QByteArray got;
    const bool ok = ReadBytes(got, BytesToRead);
    if (!got.isEmpty())
        std::copy(got.cbegin(), got.cend(), static_cast<char*>(Buf));
    return ok;
}

// The short delay lets notifications already on their way arrive, so that they are dropped as
// well. The last known value is added only to be shown in the log and cleared with the rest.
void TBLEInterface::ClearInput()
{
    DelayMs(10);
    if (FDeviceConnected && !FBLEReadCharacteristic.isNull())
        FRecvBuf.append(FBLE->CharacteristicValue(FBLEService, FBLEReadCharacteristic));
    ClearRecvBuf();
}

void TBLEInterface::ClearRecvBuf()
{
    if (Verbose(3) && !FRecvBuf.isEmpty()) {
        LogWriteLnBlue(QStringLiteral("ClearRecvBuf"));
        LogHexDump(FRecvBuf, true, MaxHexDump);
    }
    FRecvBuf.clear();
}

// ---- the process-wide instance

TBLEInterface* BLEInterfaceInstance()
{
    // The first call creates the instance on Qt Bluetooth, unless ResetBLEInterfaceInstance has
    // already installed one on another TBLEGatt.
    if (!gInstance)
        ResetBLEInterfaceInstance(std::make_unique<TBLEGattQt>());
    return gInstance;
}

// Frees the old instance, which closes its device, before the new one is made. A null argument
// just removes it. Pointers obtained earlier from BLEInterfaceInstance are invalid afterwards.
void ResetBLEInterfaceInstance(std::unique_ptr<TBLEGatt> gatt)
{
    FreeBLEInterfaceInstance();
    if (gatt)
        gInstance = new TBLEInterface(std::move(gatt));
    // The routine runs when the application object is destroyed, so the Bluetooth objects are not
    // left until static destruction. It is registered once; without an application object yet, a
    // later call makes up for it.
    if (!gPostRoutineAdded && QCoreApplication::instance()) {
        qAddPostRoutine(FreeBLEInterfaceInstance);
        gPostRoutineAdded = true;
    }
}

// Lets callers find out whether an instance exists without creating one.
bool BLEInterfaceInstanceExists()
{
    return gInstance != nullptr;
}
