#pragma once
// The Bluetooth LE central on Qt Bluetooth. Nothing touches the system's
// Bluetooth stack before the first request, so a machine without an adapter
// pays nothing for it.

#include "BLEGatt.h"

#include <QBluetoothDeviceInfo>
#include <QLowEnergyService>
#include <QMap>
#include <QPointer>
#include <map>
#include <memory>

class QBluetoothDeviceDiscoveryAgent;
class QLowEnergyController;

class TBLEGattQt : public TBLEGatt {
public:
    TBLEGattQt();
    ~TBLEGattQt() override;

    bool AdapterOn() override;
    bool StartScan(int timeoutMs) override;
    void StopScan() override;

    bool ConnectDevice(const TBLEDeviceInfo& device) override;
    void DisconnectDevice() override;
    bool DiscoverServices() override;
    QList<QBluetoothUuid> Services() const override;
    bool DiscoverServiceDetails(const QBluetoothUuid& service) override;
    QList<TBLECharacteristicInfo> Characteristics(const QBluetoothUuid& service) const override;
    bool SetNotify(const QBluetoothUuid& service, const QBluetoothUuid& characteristic, bool on) override;
    bool WriteCharacteristic(const QBluetoothUuid& service, const QBluetoothUuid& characteristic,
                             const QByteArray& data, bool withResponse) override;
    bool ReadCharacteristic(const QBluetoothUuid& service, const QBluetoothUuid& characteristic) override;
    QByteArray CharacteristicValue(const QBluetoothUuid& service,
                                   const QBluetoothUuid& characteristic) const override;

private:
    static TBLEDeviceInfo ToInfo(const QBluetoothDeviceInfo& info);
    QLowEnergyService* Service(const QBluetoothUuid& uuid) const;
    void OnServiceError(const QBluetoothUuid& service, QLowEnergyService::ServiceError error);
    void DropController();

    std::unique_ptr<QObject> FContext; // receiver of every connection; gone with this object
    QBluetoothDeviceDiscoveryAgent* FAgent = nullptr;
    QMap<QString, QBluetoothDeviceInfo> FFound; // by address text
    QPointer<QLowEnergyController> FController;
    std::map<QBluetoothUuid, QLowEnergyService*> FServices;
    // The request whose failure an error of the service reports.
    QBluetoothUuid FPendingWrite;
    QBluetoothUuid FPendingRead;
    QBluetoothUuid FPendingNotify;
    bool FPendingNotifyOn = false;
};
