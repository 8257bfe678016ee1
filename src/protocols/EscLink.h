#pragma once
// The operation set that the three ESC links offer under the same names
// (the direct bootloader link, the 4-way interface client and the
// flight-controller link), so that the interface manager can drive whichever
// link its interface type selects. What differs between the links -
// connecting the interface, disconnecting, the alive probe, choosing the ESC
// number - stays on each link class.

#include "SerialInterfaceConst.h"
#include "TorvanSConst.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

class TTorvan;

class TEscLink {
public:
    virtual ~TEscLink() = default;

    // Connects the ESC behind the link; messages only with ShowErrors.
    virtual bool ConnectDevice(bool ShowErrors) = 0;

    // Flash operations on the connected ESC. Addresses are flash addresses;
    // the settings section is the ESC's 256-byte section at SetupSectionStart.
    virtual bool Send_cmd_DeviceEraseAll(bool Verify, bool ShowProgress, bool Silent) = 0;
    virtual bool Send_cmd_DevicePageErase(int PageStartAddress) = 0;
    virtual bool Send_cmd_DeviceReadTorvanSetupSection(QByteArray& SetupMem) = 0;
    virtual bool Send_cmd_DeviceWriteTorvanSetupSection(const QByteArray& Buff, bool Verify) = 0;
    virtual bool Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes) = 0;
    virtual bool Send_cmd_DeviceWrite(const QByteArray& BuffStr, uint16_t StartAddress) = 0;
    // PUserAborted, when given, receives whether the user cancelled.
    virtual bool Send_cmd_DeviceVerify(const QByteArray& BuffStr, uint16_t StartAddress, bool* PUserAborted,
                                       bool Verbose) = 0;
    // FlashStr is the whole flash image; TorvanTarget the ESC's settings object.
    virtual bool Send_cmd_DeviceWriteFull(const QByteArray& FlashStr, TTorvan& TorvanTarget, bool Verify) = 0;

    // Port list of the link's transport; EnumComPorts answers whether it changed.
    virtual bool EnumComPorts(bool ShowErrors) = 0;
    virtual bool GetComPortList(QStringList& List) = 0;

    // Port and transport.
    virtual QString Port() const = 0;
    virtual void SetPort(const QString& Value) = 0;
    virtual int PortIndex() const = 0;
    virtual void SetPortIndex(int Value) = 0;
    virtual int PortCount() const = 0;
    virtual int Baudrate() = 0;
    virtual void SetBaudrate(int Value) = 0;
    virtual bool TestPortOnEnum() const = 0;
    virtual void SetTestPortOnEnum(bool Value) = 0;
    virtual bool BluetoothLEenabled() const = 0;
    virtual void SetBluetoothLEenabled(bool Value) = 0;
    virtual bool BLEselected() const = 0;

    // The connected ESC.
    virtual bool DeviceConnected() const = 0;
    virtual uint16_t DeviceIDConnected() const = 0; // MCU id of the catalogue row
    virtual uint16_t MCUIdRaw() const = 0;
    virtual TFirmwareBrand DeviceBrand() const = 0;
    virtual int FlashSize() const = 0;
    virtual int FlashSizeForApp() const = 0;
    virtual int FlashPageSize() const = 0;
    virtual uint8_t BootloaderRev() const = 0;
    virtual bool Is_64k() const = 0;

    // Events the manager installs; an unset event is not raised.
    virtual void SetOnDeviceDataFlow(TDeviceDataFlow Value) = 0;
    virtual void SetOnInterfaceConnectionLost(TInterfaceConnectionLostEvent Value) = 0;
};
