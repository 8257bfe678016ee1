/*
 * Turns Qt Bluetooth's signals into TBLEGattEvents calls, with one scan agent and one central
 * controller at a time. A request returns at once and tells whether it was started; its outcome
 * comes later from a lambda bound to FContext. A scan fills FFound, ConnectDevice looks its device
 * up there, and DiscoverServiceDetails creates the service objects that notifications, reads and
 * writes need. Qt's service errors name no characteristic, so the pending UUIDs remember which
 * request an error belongs to. They hold one write, one read and one notification change at a
 * time.
 */
#include "BLEGattQt.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QLowEnergyController>
#include <QLowEnergyDescriptor>
#include <QTimer>

TBLEGattQt::TBLEGattQt() : FContext(std::make_unique<QObject>()) {}

TBLEGattQt::~TBLEGattQt()
{
    // Cleared first, so that nothing during the teardown calls a listener that may be going away
    // as well.
    FEvents = nullptr;
    DropController();
    if (FAgent) {
        // Signals are cut before the stop, so that stopping cannot run a handler of this
        // half-destroyed object. The agent has no parent, hence the explicit delete.
        FAgent->disconnect();
        FAgent->stop();
        delete FAgent;
    }
}

bool TBLEGattQt::AdapterOn()
{
    // A new local device object per call reads the present state, so switching the adapter on or
    // off is noticed. It is invalid when there is no adapter.
    const QBluetoothLocalDevice local;
    return local.isValid() && local.hostMode() != QBluetoothLocalDevice::HostPoweredOff;
}

// The address text made here is the key of FFound and thus what ConnectDevice searches for. Qt
// supplies a single name, which fills both Name and LocalName.
TBLEDeviceInfo TBLEGattQt::ToInfo(const QBluetoothDeviceInfo& info)
{
    TBLEDeviceInfo d;
    d.Name = info.name();
    // macOS hides addresses and gives a device id instead.
    d.Address = info.address().isNull() ? info.deviceUuid().toString(QUuid::WithoutBraces).toUpper()
                                        : info.address().toString();
    d.Rssi = info.rssi();
    d.ServiceUuids = info.serviceUuids();
    d.LocalName = info.name();
    return d;
}

// The agent is created by the first scan and kept, so its signals are connected once however many
// scans follow.
bool TBLEGattQt::StartScan(int timeoutMs)
{
    if (!FAgent) {
        FAgent = new QBluetoothDeviceDiscoveryAgent();
        // Serves first sightings and updates alike: an update refreshes the entry in FFound and
        // reports the device again with its new signal strength.
        auto found = [this](const QBluetoothDeviceInfo& info) {
            // The configurations are flags: a dual-mode device has the low-energy bit set too and
            // passes, a classic-only device is dropped.
            if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration))
                return;
            const TBLEDeviceInfo d = ToInfo(info);
            // Qt's own device record is kept because a controller can only be created from it;
            // TBLEDeviceInfo carries just text and numbers.
            FFound.insert(d.Address, info);
            if (FEvents)
                FEvents->GattDeviceDiscovered(d);
        };
        QObject::connect(FAgent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, FContext.get(), found);
        QObject::connect(FAgent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, FContext.get(),
                         [found](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) { found(info); });
        // Qt does not emit finished() when a discovery ends with an error, so both signals report
        // the end; otherwise a caller would wait out its full time.
        auto finished = [this] {
            if (FEvents)
                FEvents->GattScanFinished();
        };
        QObject::connect(FAgent, &QBluetoothDeviceDiscoveryAgent::finished, FContext.get(), finished);
        QObject::connect(FAgent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, FContext.get(),
                         [finished](QBluetoothDeviceDiscoveryAgent::Error) { finished(); });
    }
    // A new time-out has no effect on a discovery that is already running, so that one is stopped
    // first.
    if (FAgent->isActive())
        FAgent->stop();
    // Zero would mean a scan without end to Qt; the lower bound turns 0 or a negative value into 1
    // ms.
    FAgent->setLowEnergyDiscoveryTimeout(qMax(1, timeoutMs));
    FAgent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    // start() returns nothing; whether the agent is active afterwards tells if the scan was
    // accepted.
    return FAgent->isActive();
}

// A stopped agent emits canceled(), which is not connected here, so no GattScanFinished follows a
// StopScan.
void TBLEGattQt::StopScan()
{
    if (FAgent && FAgent->isActive())
        FAgent->stop();
}

// Service objects belong to one controller, so they go together with it. deleteLater is used
// because this can run from inside a handler of one of these objects.
void TBLEGattQt::DropController()
{
    for (auto& [uuid, service] : FServices) {
        service->disconnect();
        service->deleteLater();
    }
    FServices.clear();
    if (FController) {
        // With the signals cut before the disconnect, replacing a device stays silent: the
        // listener gets no GattDisconnected that it could take for the next connection's.
        FController->disconnect();
        FController->disconnectFromDevice();
        FController->deleteLater();
    }
    FController = nullptr;
}

// True means only that the attempt has started; GattConnected or GattDisconnected tells how it
// went. The previous device is dropped even when the new one turns out to be unknown.
bool TBLEGattQt::ConnectDevice(const TBLEDeviceInfo& device)
{
    DropController();
    // Only devices a scan of this object has seen can be connected, as the lookup goes by their
    // address text.
    const auto it = FFound.constFind(device.Address);
    if (it == FFound.constEnd())
        return false;
    // Created without a parent, so DropController is responsible for deleting it.
    FController = QLowEnergyController::createCentral(*it);
    if (!FController)
        return false;
    QObject::connect(FController, &QLowEnergyController::connected, FContext.get(), [this] {
        if (FEvents)
            FEvents->GattConnected();
    });
    QObject::connect(FController, &QLowEnergyController::disconnected, FContext.get(), [this] {
        if (FEvents)
            FEvents->GattDisconnected();
    });
    // A failed attempt may end without disconnected(), so an error that leaves the controller
    // unconnected is reported as a lost link. Errors on a link that still stands are not. The
    // listener may get the event twice and must cope with that.
    QObject::connect(FController, &QLowEnergyController::errorOccurred, FContext.get(),
                     [this](QLowEnergyController::Error) {
                         if (FController && FController->state() == QLowEnergyController::UnconnectedState
                             && FEvents)
                             FEvents->GattDisconnected();
                     });
    QObject::connect(FController, &QLowEnergyController::discoveryFinished, FContext.get(), [this] {
        if (FEvents)
            FEvents->GattServicesDiscovered();
    });
    FController->connectToDevice();
    return true;
}

void TBLEGattQt::DisconnectDevice()
{
    if (!FController)
        return;
    // The event goes through a zero timer, so it arrives after this method has returned, just like
    // that of a real disconnect.
    if (FController->state() == QLowEnergyController::UnconnectedState) {
        // Nothing to wait for: report it as the platform would.
        QTimer::singleShot(0, FContext.get(), [this] {
            if (FEvents)
                FEvents->GattDisconnected();
        });
        return;
    }
    FController->disconnectFromDevice();
}

// Needs a fresh connection: once a discovery is running or finished, the state is no longer
// ConnectedState and a second request gives false.
bool TBLEGattQt::DiscoverServices()
{
    if (!FController || FController->state() != QLowEnergyController::ConnectedState)
        return false;
    FController->discoverServices();
    return true;
}

QList<QBluetoothUuid> TBLEGattQt::Services() const
{
    return FController ? FController->services() : QList<QBluetoothUuid>();
}

// Null until DiscoverServiceDetails has been called for the UUID on this connection; the
// characteristic methods then fail or return empty results.
QLowEnergyService* TBLEGattQt::Service(const QBluetoothUuid& uuid) const
{
    const auto it = FServices.find(uuid);
    return it == FServices.end() ? nullptr : it->second;
}

// The service object is created on the first request and reused afterwards, so its signals are not
// connected twice. Qt returns null for a service the device does not have.
bool TBLEGattQt::DiscoverServiceDetails(const QBluetoothUuid& uuid)
{
    if (!FController)
        return false;
    QLowEnergyService* service = Service(uuid);
    if (!service) {
        service = FController->createServiceObject(uuid);
        if (!service)
            return false;
        FServices[uuid] = service;
        // The state passes through discovering first; only the final state counts as success.
        // Failures come in through OnServiceError.
        QObject::connect(service, &QLowEnergyService::stateChanged, FContext.get(),
                         [this, uuid](QLowEnergyService::ServiceState state) {
                             if (state == QLowEnergyService::RemoteServiceDiscovered && FEvents)
                                 FEvents->GattServiceDetailsDiscovered(uuid, true);
                         });
        // Notifications and read answers end in the same event, so the listener handles both as
        // received data.
        QObject::connect(service, &QLowEnergyService::characteristicChanged, FContext.get(),
                         [this](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                             if (FEvents)
                                 FEvents->GattCharacteristicRead(c.uuid(), value, GattStatusSuccess);
                         });
        QObject::connect(service, &QLowEnergyService::characteristicRead, FContext.get(),
                         [this](const QLowEnergyCharacteristic& c, const QByteArray& value) {
                             // The read is answered, so a later read error must not be charged to
                             // it.
                             FPendingRead = QBluetoothUuid();
                             if (FEvents)
                                 FEvents->GattCharacteristicRead(c.uuid(), value, GattStatusSuccess);
                         });
        QObject::connect(service, &QLowEnergyService::characteristicWritten, FContext.get(),
                         [this](const QLowEnergyCharacteristic& c, const QByteArray&) {
                             // Writes without response are counted by their sender.
                             if (FPendingWrite.isNull())
                                 return;
                             // Cleared before the event, because the handler may start the next
                             // write at once and its entry must survive.
                             FPendingWrite = QBluetoothUuid();
                             if (FEvents)
                                 FEvents->GattCharacteristicWritten(c.uuid(), GattStatusSuccess);
                         });
        QObject::connect(service, &QLowEnergyService::descriptorWritten, FContext.get(),
                         [this](const QLowEnergyDescriptor& d, const QByteArray&) {
                             // Only the descriptor that switches notifications matters here. The
                             // signal names the descriptor but not its characteristic, so that
                             // comes from FPendingNotify.
                             if (d.uuid() != QBluetoothUuid(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration)
                                 || FPendingNotify.isNull())
                                 return;
                             const QBluetoothUuid c = FPendingNotify;
                             FPendingNotify = QBluetoothUuid();
                             if (FEvents)
                                 FEvents->GattNotifyChanged(c, FPendingNotifyOn, GattStatusSuccess);
                         });
        QObject::connect(service, &QLowEnergyService::errorOccurred, FContext.get(),
                         [this, uuid](QLowEnergyService::ServiceError error) { OnServiceError(uuid, error); });
    }
    // Details already read cause no further state change, so success is reported by a timer;
    // without it a repeated request would never be answered.
    if (service->state() == QLowEnergyService::RemoteServiceDiscovered) {
        QTimer::singleShot(0, FContext.get(), [this, uuid] {
            if (FEvents)
                FEvents->GattServiceDetailsDiscovered(uuid, true);
        });
        return true;
    }
    service->discoverDetails();
    return true;
}

// Assigns an error to the request that was pending for its kind; without a pending one it is
// dropped. The entry is cleared before the event, so the handler can start a new request.
void TBLEGattQt::OnServiceError(const QBluetoothUuid& service, QLowEnergyService::ServiceError error)
{
    if (!FEvents)
        return;
    switch (error) {
    case QLowEnergyService::CharacteristicWriteError:
        if (!FPendingWrite.isNull()) {
            const QBluetoothUuid c = FPendingWrite;
            FPendingWrite = QBluetoothUuid();
            FEvents->GattCharacteristicWritten(c, GattStatusFailure);
        }
        break;
    case QLowEnergyService::CharacteristicReadError:
        if (!FPendingRead.isNull()) {
            const QBluetoothUuid c = FPendingRead;
            FPendingRead = QBluetoothUuid();
            FEvents->GattCharacteristicRead(c, QByteArray(), GattStatusFailure);
        }
        break;
    case QLowEnergyService::DescriptorWriteError:
        if (!FPendingNotify.isNull()) {
            const QBluetoothUuid c = FPendingNotify;
            FPendingNotify = QBluetoothUuid();
            FEvents->GattNotifyChanged(c, FPendingNotifyOn, GattStatusFailure);
        }
        break;
    // Other errors count as failed details only while the details are neither read nor being read;
    // on a service in normal use they raise no event.
    default: {
        QLowEnergyService* s = Service(service);
        if (s && s->state() != QLowEnergyService::RemoteServiceDiscovered
            && s->state() != QLowEnergyService::RemoteServiceDiscovering)
            FEvents->GattServiceDetailsDiscovered(service, false);
        break;
    }
    }
}

// Empty for an unknown service as well as for one whose details have not been read.
QList<TBLECharacteristicInfo> TBLEGattQt::Characteristics(const QBluetoothUuid& uuid) const
{
    QList<TBLECharacteristicInfo> out;
    if (const QLowEnergyService* service = Service(uuid)) {
        for (const QLowEnergyCharacteristic& c : service->characteristics())
            out.append({c.uuid(), c.properties()});
    }
    return out;
}

// Switches notifications by writing the characteristic's configuration descriptor. Descriptors are
// known only after the details were read, so an earlier call gives false.
bool TBLEGattQt::SetNotify(const QBluetoothUuid& uuid, const QBluetoothUuid& characteristic, bool on)
{
    QLowEnergyService* service = Service(uuid);
    if (!service)
        return false;
    const QLowEnergyCharacteristic c = service->characteristic(characteristic);
    const QLowEnergyDescriptor d =
        c.descriptor(QBluetoothUuid(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration));
    if (!c.isValid() || !d.isValid())
        return false;
    // The value is 16 bits, low byte first: 0x0000 is off, 0x0001 notifications, 0x0002
    // indications. A characteristic that offers both gets notifications.
    QByteArray value = QByteArray::fromHex("0000");
    if (on)
        value = (c.properties() & QLowEnergyCharacteristic::Notify) ? QByteArray::fromHex("0100")
                                                                     : QByteArray::fromHex("0200");
    // Noted before the write, so that its confirmation or error finds the characteristic and the
    // direction.
    FPendingNotify = characteristic;
    FPendingNotifyOn = on;
    service->writeDescriptor(d, value);
    return true;
}

bool TBLEGattQt::WriteCharacteristic(const QBluetoothUuid& uuid, const QBluetoothUuid& characteristic,
                                     const QByteArray& data, bool withResponse)
{
    QLowEnergyService* service = Service(uuid);
    if (!service)
        return false;
    const QLowEnergyCharacteristic c = service->characteristic(characteristic);
    if (!c.isValid() || service->state() != QLowEnergyService::RemoteServiceDiscovered)
        return false;
    // Nothing would tell that a write without response longer than the
    // link's payload was lost: refuse it, so that the sender falls back.
    const int payload = FController ? FController->mtu() - 3 : 0;
    // A write spends three bytes of the MTU on its header: an MTU of 23 leaves 20, so 21 bytes are
    // refused. An unknown MTU of -1 gives -4 and skips the check.
    if (!withResponse && payload > 0 && data.size() > payload)
        return false;
    // Left null for a write without response, so that neither a late confirmation nor an error is
    // reported for it.
    FPendingWrite = withResponse ? characteristic : QBluetoothUuid();
    service->writeCharacteristic(c, data,
                                 withResponse ? QLowEnergyService::WriteWithResponse
                                              : QLowEnergyService::WriteWithoutResponse);
    return true;
}

// The answer arrives as GattCharacteristicRead; FPendingRead names the characteristic should the
// read fail.
bool TBLEGattQt::ReadCharacteristic(const QBluetoothUuid& uuid, const QBluetoothUuid& characteristic)
{
    QLowEnergyService* service = Service(uuid);
    if (!service)
        return false;
    const QLowEnergyCharacteristic c = service->characteristic(characteristic);
    if (!c.isValid())
        return false;
    FPendingRead = characteristic;
    service->readCharacteristic(c);
    return true;
}

// Returns the value Qt has cached, without asking the device.
QByteArray TBLEGattQt::CharacteristicValue(const QBluetoothUuid& uuid, const QBluetoothUuid& characteristic) const
{
    const QLowEnergyService* service = Service(uuid);
    return service ? service->characteristic(characteristic).value() : QByteArray();
}
