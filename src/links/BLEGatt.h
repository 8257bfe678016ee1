#pragma once
// The few things the Bluetooth LE bridge needs of a Bluetooth LE central:
// the adapter state, a scan, and per device connect, service discovery,
// characteristics, notifications, reads and writes. Requests only start
// here; their outcomes come back later, on the GUI thread, through
// TBLEGattEvents. The program uses Qt Bluetooth (BLEGattQt); tests drive a
// fake bridge through the same interface.

#include <QBluetoothUuid>
#include <QByteArray>
#include <QList>
#include <QLowEnergyCharacteristic>
#include <QString>
#include <cstdint>

// One device seen by a scan.
struct TBLEDeviceInfo {
    QString Name;       // empty when the device reports none
    QString Address;    // the address as text (a device id where the platform hides addresses)
    int Rssi = 0;
    QList<QBluetoothUuid> ServiceUuids; // advertised services
    QString LocalName;  // advertised local name
};

struct TBLECharacteristicInfo {
    QBluetoothUuid Uuid;
    QLowEnergyCharacteristic::PropertyTypes Properties;
};

// GATT status codes as the bridge reports them; what the platform gives
// without a code counts as the generic failure.
inline constexpr uint16_t GattStatusSuccess = 0;
inline constexpr uint16_t GattStatusFailure = 257;

class TBLEGattEvents {
public:
    virtual ~TBLEGattEvents() = default;
    virtual void GattDeviceDiscovered(const TBLEDeviceInfo& device) = 0;
    // The scan ended by itself (time-out or error).
    virtual void GattScanFinished() = 0;
    virtual void GattConnected() = 0;
    // The connection failed or was lost.
    virtual void GattDisconnected() = 0;
    virtual void GattServicesDiscovered() = 0;
    virtual void GattServiceDetailsDiscovered(const QBluetoothUuid& service, bool ok) = 0;
    // A notification, or the answer to ReadCharacteristic.
    virtual void GattCharacteristicRead(const QBluetoothUuid& characteristic, const QByteArray& value,
                                        uint16_t status) = 0;
    // The confirmation of a write with response.
    virtual void GattCharacteristicWritten(const QBluetoothUuid& characteristic, uint16_t status) = 0;
    // Notifications of a characteristic switched on or off.
    virtual void GattNotifyChanged(const QBluetoothUuid& characteristic, bool on, uint16_t status) = 0;
};

class TBLEGatt {
public:
    virtual ~TBLEGatt() = default;
    void SetEvents(TBLEGattEvents* events) { FEvents = events; }

    virtual bool AdapterOn() = 0;
    // Starts a scan that ends by itself after timeoutMs; false when it cannot start.
    virtual bool StartScan(int timeoutMs) = 0;
    virtual void StopScan() = 0;

    // One device at a time; a new connect drops the previous device.
    virtual bool ConnectDevice(const TBLEDeviceInfo& device) = 0;
    virtual void DisconnectDevice() = 0;
    virtual bool DiscoverServices() = 0;
    virtual QList<QBluetoothUuid> Services() const = 0;
    virtual bool DiscoverServiceDetails(const QBluetoothUuid& service) = 0;
    // Valid once the service's details are discovered.
    virtual QList<TBLECharacteristicInfo> Characteristics(const QBluetoothUuid& service) const = 0;
    virtual bool SetNotify(const QBluetoothUuid& service, const QBluetoothUuid& characteristic, bool on) = 0;
    virtual bool WriteCharacteristic(const QBluetoothUuid& service, const QBluetoothUuid& characteristic,
                                     const QByteArray& data, bool withResponse) = 0;
    virtual bool ReadCharacteristic(const QBluetoothUuid& service, const QBluetoothUuid& characteristic) = 0;
    // The last value known of the characteristic (read or notified).
    virtual QByteArray CharacteristicValue(const QBluetoothUuid& service,
                                           const QBluetoothUuid& characteristic) const = 0;

protected:
    TBLEGattEvents* FEvents = nullptr;
};
