#pragma once
// A Bluetooth LE serial bridge as a byte stream: scans for bridges, opens
// one that offers a known GATT profile, collects what the bridge notifies in
// a receive buffer and writes outgoing bytes in chunks of the negotiated
// size. The platform is asynchronous; every operation here blocks its caller
// with the program's waits, which let the platform's events in. Everything
// runs on the GUI thread. One process-wide instance serves every serial port.

#include "BLEGatt.h"

#include <QBluetoothUuid>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum TGattDeviceClass { gattNone = 0, gattSpB = 1, gattSpBv2 = 2, gattHM10 = 3 };

// "None", "SpB", "SpBv2", "HM10".
QString GattDeviceClassName(TGattDeviceClass c);

// One profile of a serial bridge.
struct TGattConnect {
    TGattDeviceClass GattDeviceClass = gattNone;
    QBluetoothUuid AdvertUUID;
    QBluetoothUuid ServiceUUID;
    QBluetoothUuid WriteCharUUID;
    QBluetoothUuid ReadCharUUID;
};

class TBLEInterface : public QObject, private TBLEGattEvents {
public:
    explicit TBLEInterface(std::unique_ptr<TBLEGatt> gatt, QObject* AOwner = nullptr);
    ~TBLEInterface() override;

    bool Enable(bool ShowError);
    void Disable();
    bool CheckAdaper(bool ShowError);
    // Scans and answers the number of devices found (0 when not enabled).
    int EnumDevicesSync(bool SBBUAOnly, bool FindFirstOnly, int ScanTimout);
    void CancelEnumDevices();

    bool OpenDevice(bool ShowWarnings);
    bool CloseDevice();
    bool DiscoverServicesSync(const TBLEDeviceInfo& ADevice);

    bool Read(void* Buf, int BytesToRead);
    bool ReadBytes(QByteArray& Buf, int BytesToRead);
    bool Write(const void* Buf, int Count);
    bool WriteByte(uint8_t Buf);
    bool WriteBytes(const QByteArray& Buf);
    void ClearInput();
    void ClearOutput() {}

    void MTUfromIni();
    void MTUtoIni();
    // MD5 of the address text as 32 upper-case hexadecimal digits.
    static QString AddressToHash(const QString& Addr);
    QString LastGattStatusToString() const;

    // The three profiles, in the order an open tries them.
    static const std::vector<TGattConnect>& GattConnectList();

    // The scanned device of the selected entry; nullptr when disabled or none.
    const TBLEDeviceInfo* BLEDevice() const;
    QString AddressHash() const { return FAddressHash; }
    QString Device() const;
    void SetDevice(const QString& Value);
    bool DeviceConnected() const { return FDeviceConnected; }
    int DeviceCount() const { return int(FDeviceList.size()); }
    QStringList DeviceFriendlyList() const { return FDeviceFriendlyList; }
    QStringList DeviceList() const { return FDeviceList; }
    int DeviceIndex() const { return FDeviceIndex; }
    void SetDeviceIndex(int Value);
    bool Enabled() const { return FEnabled; }
    int InputTimeout() const { return FInputTimeout; }
    void SetInputTimeout(int Value);
    int MTUsize() const { return FMTUsize; }
    void SetMTUsize(int Value);
    int MTUsizeDefault() const { return FMTUsizeDefault; }
    TGattDeviceClass GattDeviceClass() const { return FGattDeviceClass; }
    uint16_t LastGattStatus() const { return FLastGattStatus; }
    // Raised after a scan that found devices.
    std::function<void()> OnAfterEnumDevices;

    TBLEGatt& Gatt() const { return *FBLE; }

private:
    // TBLEGattEvents
    void GattDeviceDiscovered(const TBLEDeviceInfo& device) override;
    void GattScanFinished() override;
    void GattConnected() override;
    void GattDisconnected() override;
    void GattServicesDiscovered() override;
    void GattServiceDetailsDiscovered(const QBluetoothUuid& service, bool ok) override;
    void GattCharacteristicRead(const QBluetoothUuid& characteristic, const QByteArray& value,
                                uint16_t status) override;
    void GattCharacteristicWritten(const QBluetoothUuid& characteristic, uint16_t status) override;
    void GattNotifyChanged(const QBluetoothUuid& characteristic, bool on, uint16_t status) override;

    bool RequestScanPermission();
    int DiscoverBLEDevices();
    void FilterProfileDevices();
    void SortDevicesByRSSI();
    bool ConnectSync(const TBLEDeviceInfo& ADevice);
    bool TryProfile(const TGattConnect& profile);
    bool SetNotifySync(bool on);
    bool WriteCharacteristic(const QByteArray& Data);
    bool ReadCharacteristic(const QBluetoothUuid& characteristic, int TimeOut);
    void ClearRecvBuf();
    void LogServices();
    void LogCharacteristic(const TBLECharacteristicInfo& c);
    QString MTUKey() const;
    static QString DeviceName(const TBLEDeviceInfo& d);

    std::unique_ptr<TBLEGatt> FBLE;
    QBluetoothUuid FBLEReadCharacteristic;   // null: none
    QBluetoothUuid FBLEService;
    QBluetoothUuid FBLEWriteCharacteristic;
    bool FDeviceConnected = false;
    QStringList FDeviceFriendlyList;
    int FDeviceIndex = -1;
    QStringList FDeviceList;
    bool FFindFirstOnly = false;
    TGattDeviceClass FGattDeviceClass = gattNone;
    int FInputTimeout = 2500;
    bool FIsCharacteristicRead = false;
    bool FIsCharacteristicWritten = false;
    bool FIsDiscoveringDevices = false;
    bool FIsServicesDiscovered = false;
    uint16_t FLastGattStatus = GattStatusFailure;
    int FMTUsize = 20;
    int FMTUsizeDefault = 20;
    int FMinInputTimeout = 2500;
    bool FPermissionGranted = false;
    bool FPermissionRequested = false;
    QByteArray FRecvBuf;
    bool FSBBUAOnly = false;
    int FScanTimout = 0;
    bool FWriteNoResponse = false;
    QString FAddressHash;

    bool FEnabled = false;
    // The devices of the last scan, in list order.
    std::vector<TBLEDeviceInfo> FDevices;
    // What the platform reported for the request being waited on.
    bool FGattLinkUp = false;
    bool FGattLinkDown = false;
    bool FDetailsDone = false;
    bool FDetailsOk = false;
    bool FNotifyDone = false;
    bool FWriteAnswered = false;
    bool FScanActive = false;
    TBLEDeviceInfo FOpenDevice; // the device of the last open
};

// The process-wide bridge, created on first use on Qt Bluetooth and freed
// when the application ends.
TBLEInterface* BLEInterfaceInstance();
// Replaces it with one on the given GATT central (tests: a fake bridge);
// nullptr: back to Qt Bluetooth on next use.
void ResetBLEInterfaceInstance(std::unique_ptr<TBLEGatt> gatt = nullptr);
// True when the instance exists (asking does not create it).
bool BLEInterfaceInstanceExists();
