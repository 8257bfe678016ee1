#pragma once
// The direct bootloader link: one ESC on the other end of a serial adapter,
// a Bluetooth LE bridge or the USB linker, spoken to through its bootloader
// (TBootloader). It offers the link operation set the interface manager
// drives; every operation is logged, raises the data-flow events that drive
// the read/write lamps, and reports its failures. Writes, and page erases,
// below the application (0x2000) never reach the ESC: there sits its
// bootloader.

#include "Bootloader.h"
#include "EscLink.h"

#include <QObject>
#include <memory>

class TTVBInterface : public QObject, public TEscLink {
    Q_OBJECT
public:
    explicit TTVBInterface(QObject* AOwner = nullptr);
    ~TTVBInterface() override;

    virtual bool ConnectDevice(bool ShowErrors) override;
    bool DisconnectDevice();

    // Within its scope a disconnect keeps the bootloader's session, so that
    // reconnecting to the same ESC on the same port believes a first boot
    // answer equal to the one confirmed before (a lost or changed port
    // still ends the session). Every other disconnect ends it.
    class TSessionHold {
    public:
        explicit TSessionHold(TTVBInterface& link) : FLink(link) { ++FLink.FSessionHolds; }
        ~TSessionHold() { --FLink.FSessionHolds; }
        TSessionHold(const TSessionHold&) = delete;
        TSessionHold& operator=(const TSessionHold&) = delete;

    private:
        TTVBInterface& FLink;
    };
    bool DeviceReset();
    bool DeviceConnectionAlive();
    bool Send_cmd_DeviceRestartBootlooder();
    bool Send_cmd_DeviceRestartApp();
    bool Send_cmd_DevicePageErase(int PageStartAddress) override;
    bool Send_cmd_DeviceEraseAll(bool Verify, bool ShowProgress, bool Silent) override;
    bool Send_cmd_DeviceReadTorvanSetupSection(QByteArray& SetupMem) override;
    bool Send_cmd_DeviceWriteTorvanSetupSection(const QByteArray& Buff, bool Verify) override;
    bool Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes) override;
    bool Send_cmd_DeviceWrite(const QByteArray& BuffStr, uint16_t StartAddress) override;
    bool Send_cmd_DeviceVerify(const QByteArray& BuffStr, uint16_t StartAddress, bool* PUserAborted,
                               bool Verbose) override;
    bool Send_cmd_DeviceWriteFull(const QByteArray& FlashStr, TTorvan& TorvanTarget, bool Verify) override;
    bool Send_cmd_DeviceWriteArmFull(const QByteArray& FlashStr, TTorvan& TorvanTarget, bool Verify);
    bool DoAutoAdjust1Wire();
    void DoAbort() { FAborted = true; }
    bool EnumComPorts(bool ShowErrors) override;
    bool GetComPortList(QStringList& List) override;

    // -- properties
    TBootloader* Bootloader() const { return FBootloader.get(); }
    int Baudrate() override { return FBootloader->Baudrate(); }
    void SetBaudrate(int Value) override { FBootloader->SetBaudrate(Value); }
    int PortIndex() const override { return FBootloader->PortIndex(); }
    void SetPortIndex(int Value) override;
    QString Port() const override { return FBootloader->Port(); }
    void SetPort(const QString& Value) override;
    int PortCount() const override { return FBootloader->PortCount(); }
    uint16_t DeviceIDConnected() const override { return FBootloader->DeviceIDConnected(); }
    uint16_t MCUIdRaw() const override { return FBootloader->MCUIdRaw(); }
    bool DeviceConnected() const override { return FBootloader->Connected(); }
    TFirmwareBrand DeviceBrand() const override { return FBootloader->DeviceBrand(); }
    int FlashSize() const override { return FBootloader->FlashSize(); }
    int FlashSizeForApp() const override { return FBootloader->FlashSizeForApp(); }
    int FlashPageSize() const override { return FBootloader->FlashPageSize(); }
    uint8_t Last_ACK() const { return FBootloader->LastACK(); }
    bool AllowZIDLinkerMode() const { return FBootloader->AllowZIDLinkerMode(); }
    void SetAllowZIDLinkerMode(bool Value) { FBootloader->SetAllowZIDLinkerMode(Value); }
    bool ZIDLinkerMode() const { return FBootloader->ZIDLinkerMode(); }
    void SetZIDLinkerMode(bool Value) { FBootloader->SetZIDLinkerMode(Value); }
    bool IsZIDPresent() const { return FBootloader->IsZIDPresent(); }
    TBootloaderMode BootloaderMode() const { return FBootloader->BootloaderMode(); }
    void SetBootloaderMode(TBootloaderMode Value) { FBootloader->SetBootloaderMode(Value); }
    uint8_t BootloaderRev() const override { return FBootloader->BootloaderRev(); }
    bool OneWire() const { return FBootloader->OneWire(); }
    void SetOneWire(bool Value) { FBootloader->SetOneWire(Value); }
    bool TestPortOnEnum() const override { return FBootloader->TestPortOnEnum(); }
    void SetTestPortOnEnum(bool Value) override { FBootloader->SetTestPortOnEnum(Value); }
    bool WaitforArduinoBootloader() const { return FBootloader->WaitforArduinoBootloader(); }
    void SetWaitforArduinoBootloader(bool Value) { FBootloader->SetWaitforArduinoBootloader(Value); }
    bool BluetoothLEenabled() const override;
    void SetBluetoothLEenabled(bool Value) override;
    bool BLEselected() const override;
    bool Is_64k() const override { return FlashSize() == 65536; }
    bool VerifyEnabled() const;
    bool CanReadFlash() const;
    uint8_t ESCNum() const { return FESCNum; }
    bool Aborted() const { return FAborted; }
    TDeviceDataFlow OnDeviceDataFlow() const { return FOnDeviceDataFlow; }
    void SetOnDeviceDataFlow(TDeviceDataFlow Value) override { FOnDeviceDataFlow = std::move(Value); }
    TInterfaceConnectionLostEvent OnInterfaceConnectionLost() const { return FOnInterfaceConnectionLost; }
    void SetOnInterfaceConnectionLost(TInterfaceConnectionLostEvent Value) override
    {
        FOnInterfaceConnectionLost = std::move(Value);
    }

    // What one page erase adds to the progress panel.
    static constexpr int PageEraseProgress = 30;

private:
    void StatusChanged(TBootloaderStatus NewStatus);

    std::unique_ptr<TBootloader> FBootloader;
    bool FAborted = false;
    uint8_t FESCNum = 1;
    int FSessionHolds = 0;
    TDeviceDataFlow FOnDeviceDataFlow;
    TInterfaceConnectionLostEvent FOnInterfaceConnectionLost;
};
