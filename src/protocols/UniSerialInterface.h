#pragma once
// The client of a 4-way interface: a 4-way adapter on its own serial port, or
// a flight controller in pass-through sharing the flight controller's port.
// It identifies the interface, selects one of up to eight ESCs behind it,
// connects that ESC's bootloader and reads, writes, erases and verifies its
// flash and its settings section. Only ARM ESCs of the 32-bit firmware are
// served: every flash operation needs the mode imTorvan32_TVB.
//
// Two layers live here: the framing (frames, retries, resynchronisation, the
// one-wire echo, the power-up wait and the keep-alive; UniSerialInterface.cpp)
// and the ESC operations on top (UniSerialInterfaceOps.cpp).

#include "DeviceInfo.h"
#include "EscLink.h"
#include "SerialInterfaceConst.h"
#include "TorvanSConst.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class QTimer;
class TSerialPort;
class TTorvan;

class TUniSerialInterface : public QObject, public TEscLink {
    Q_OBJECT
public:
    explicit TUniSerialInterface(QObject* owner = nullptr);
    ~TUniSerialInterface() override;

    // -- port and interface connection
    bool OpenPort(bool ShowErrors);
    bool ClosePort();
    bool ConnectInterface(bool ShowErrors);
    bool DisconnectInterface();
    bool SetInterfaceMode(TUniInterfaceMode NewInterfaceMode, bool offline, bool ShowErrors);
    // Uses someone else's open port from now on (the flight controller's):
    // no keep-alive, the port is never opened, closed or freed here.
    void SharePort(TSerialPort* AComPort);
    bool EnumComPorts(bool ShowErrors) override;
    bool GetComPortList(QStringList& List) override;
    void Abort();
    void Clear();
    static QString InterfaceVersionToStr(uint16_t v);

    // -- ESC selection and connection
    bool ConnectDevice(bool ShowErrors) override;
    bool DisconnectDevice(bool ForceResetDevice);
    void ClearDevice();
    bool CheckDeviceConnectionAlive();
    bool CheckInterfaceConnectionAlive();
    bool DeviceReset();

    // -- the link operation set
    bool Send_cmd_DeviceEraseAll(bool Verify, bool ShowProgress, bool Silent) override;
    // Erases the page at StartAddress (a 1 KiB page number goes on the wire).
    bool Send_cmd_DevicePageErase(int StartAddress) override;
    bool Send_cmd_DeviceReadTorvanSetupSection(QByteArray& SetupMem) override;
    bool Send_cmd_DeviceWriteTorvanSetupSection(const QByteArray& WriteMem, bool Verify) override;
    bool Send_cmd_DeviceRead(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes);
    bool Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes) override;
    bool Send_cmd_DeviceWrite(const QByteArray& BuffStr, uint16_t StartAddress) override;
    bool Send_cmd_DeviceVerify(const QByteArray& BuffStr, uint16_t StartAddress, bool* PUserAborted,
                               bool Verbose) override;
    bool Send_cmd_DeviceWriteFull(const QByteArray& FlashStr, TTorvan& TorvanTarget, bool Verify) override;

    // -- properties
    int Baudrate() override;
    // A shared port takes the given rate; the own port always runs at 38400.
    void SetBaudrate(int value) override;
    uint8_t ESCNum() const { return FESCNum; }
    void SetESCNum(uint8_t value);
    bool IsArduino4wayInterface() const { return FIsArduino4wayInterface; }
    void SetIsArduino4wayInterface(bool value) { FIsArduino4wayInterface = value; }
    TSerialPort* ComPort() const { return FComPort; }
    bool DeviceConnected() const override { return FDeviceConnected; }
    uint16_t DeviceIDConnected() const override { return FDeviceConnected ? FMCUInfo.ID : 0; }
    uint16_t MCUIdRaw() const override { return FMCUidRaw; }
    TFirmwareBrand DeviceBrand() const override { return FDeviceBrand; }
    int FlashSize() const override { return FDeviceConnected ? FMCUInfo.Flash : 0; }
    int FlashSizeForApp() const override { return FDeviceConnected ? FMCUInfo.Flash - 8192 : 0; }
    int FlashPageSize() const override { return FDeviceConnected ? FMCUInfo.Page : 0; }
    uint8_t BootloaderRev() const override { return FBootloaderRev; }
    bool Is_64k() const override { return FDeviceConnected && FMCUInfo.Flash == 65536; }
    bool InterfaceConnected() const { return FInterfaceConnected; }
    uint16_t InterfaceVersion() const { return FInterfaceVersion; }
    QString InterfaceVersionStr() const { return InterfaceVersionToStr(FInterfaceVersion); }
    TUniInterfaceMode InterfaceMode() const { return FInterfaceMode; }
    TUniInterfaceMode InterfaceModeDetected() const { return FInterfaceModeDetected; }
    QString InterfaceName() const { return FInterfaceName; }
    uint8_t ProtocolVersion() const { return FProtocolVersion; }
    bool IsFixedSKBootErase() const { return FIsFixedSKBootErase; }
    bool AutoCheck1Wire() const { return FAutoCheck1Wire; }
    void SetAutoCheck1Wire(bool value) { FAutoCheck1Wire = value; }
    int Last_ACK() const { return FLast_ACK; }
    QString LastUniSerErr() const { return FLastUniSerErr; }
    uint8_t LineState() const { return FLineState; }
    bool OneWire() const { return FOneWire; }
    void SetOneWire(bool value) { FOneWire = value; }
    QString Port() const override;
    void SetPort(const QString& value) override;
    int PortIndex() const override;
    void SetPortIndex(int value) override;
    int PortCount() const override;
    bool SupportsMultiESC() const { return FInterfaceMode == imTorvan32_TVB && FSupportsMultiESC; }
    int MaxTXByteCount() const { return FMaxTXByteCount; }
    void SetMaxTXByteCount(int value) { FMaxTXByteCount = value; }
    int MaxRXByteCount() const { return FMaxRXByteCount; }
    void SetMaxRXByteCount(int value) { FMaxRXByteCount = value; }
    uint8_t MaxValidESCNum() const { return uint8_t(FMaxValidEscNum); }
    void SetMaxValidESCNum(uint8_t value) { FMaxValidEscNum = value; }
    bool TestPortOnEnum() const override;
    void SetTestPortOnEnum(bool value) override;
    bool BluetoothLEenabled() const override;
    void SetBluetoothLEenabled(bool value) override;
    bool BLEselected() const override;
    int ConnectDeviceRetry() const { return FConnectDeviceRetry; }
    void SetConnectDeviceRetry(int value) { FConnectDeviceRetry = value; }
    // Progress of one page erase on the progress panel (page size / 10).
    int EraseProgressStep() const { return PgEraseProg; }
    bool KeepAliveRunning() const;
    TDeviceDataFlow OnDeviceDataFlow() const { return FOnDeviceDataFlow; }
    void SetOnDeviceDataFlow(TDeviceDataFlow value) override { FOnDeviceDataFlow = std::move(value); }
    TInterfaceConnectionLostEvent OnInterfaceConnectionLost() const { return FOnInterfaceConnectionLost; }
    void SetOnInterfaceConnectionLost(TInterfaceConnectionLostEvent value) override
    {
        FOnInterfaceConnectionLost = std::move(value);
    }

    // -- the framing layer (public for the flight-controller link and tests)
    // One request/answer exchange with the retries on ACK 1, 3 and 10.
    bool Transact(TSerialInterfaceCmd_ID cmd, const QByteArray& param, uint16_t address);
    // The last request and answer.
    TSerialInterfaceCmd_ID O_CMD_ID = _UNKNOWN;
    uint16_t O_ADRESS = 0;
    QByteArray O_PARAM;
    uint8_t O_PARAM_LEN = 0;
    TSerialInterfaceCmd_ID I_CMD_ID = _UNKNOWN;
    uint16_t I_ADRESS = 0;
    QByteArray I_PARAM;
    uint8_t I_PARAM_LEN = 0;

private:
    // framing (UniSerialInterface.cpp)
    bool SendFrame();
    bool ReceiveFrame();
    bool ReceiveHeader(QByteArray& header, bool& resyncSent, int headerTimeout);
    bool WaitForPowerUp(QByteArray& header, int headerTimeout);
    bool SendResync(bool& resyncSent);
    bool ReadResyncAnswer();
    void EmptyLine(int maxBytes);
    bool SendRawWithEcho(const QByteArray& bytes);
    bool Send_InterfaceListen();
    bool Check1WireConnection();
    void KeepAliveStart();
    void KeepAlivePause();
    void KeepAliveResume();
    void KeepAliveStop();
    void KeepAliveTick();
    void DataFlow(bool write, bool on);
    void DropInterface();
    void LogFrame(bool request, const QByteArray& frame);
    bool ReadPort(QByteArray& buf, int count);
    int ReadTimeout() const;
    void SetReadTimeout(int ms);

    // ESC operations (UniSerialInterfaceOps.cpp)
    bool Send_cmd_ProtocolGetVersion();
    bool Send_cmd_InterfaceGetName();
    bool Send_cmd_InterfaceGetVersion();
    bool Send_cmd_InterfaceSetMode(TUniInterfaceMode mode);
    bool Send_cmd_InterfaceExit();
    bool Send_cmd_InterfaceTestAlive();
    bool Send_cmd_DeviceTestAlive();
    bool Send_cmd_DeviceReset();
    bool Send_cmd_DeviceInitFlash();
    bool CheckVersionGates();
    bool NeedsTorvan32Device() const;

    // Declaration order follows the design's field list.
    bool FAborted = false;
    uint8_t FESCNum = 1;
    bool FIsArduino4wayInterface = false;
    TSerialPort* FComPort = nullptr;
    std::mutex FCriticalSection;
    bool FDeviceConnected = false;
    TMCUInfo FMCUInfo;
    uint16_t FMCUidRaw = 0;
    qint64 FEndTime = 0;
    bool FInterfaceConnected = false;
    QString FInterfaceName;
    std::unique_ptr<QTimer> FKeepAliveTimer;
    int FLast_ACK = ACK_OK;
    uint8_t FLineState = 0;
    QString FLastUniSerErr;
    bool FOneWire = false;
    uint8_t FProtocolVersion = 0;
    uint16_t FInterfaceVersion = 0;
    qint64 FStartTime = 0;
    bool FSupportsMultiESC = false;
    qint64 FTimeDifference = 0;
    TUniInterfaceMode FInterfaceMode = imTorvan32_TVB;
    QString FIntfPref;
    TFirmwareBrand FDeviceBrand = _BrandNone;
    TUniInterfaceMode FInterfaceModeDetected = imTorvan32_TVB;
    uint8_t FBootloaderRev = 0;
    bool FIsFixedSKBootErase = false;
    int PgEraseProg = 0;
    bool FSharedPort = false;
    bool FAutoCheck1Wire = true;
    bool FDontUseKeepAliveTimer = false;
    int FMaxTXByteCount = 256;
    int FMaxRXByteCount = 256;
    int FMaxValidEscNum = 8;
    int FConnectDeviceRetry = 5;
    TDeviceDataFlow FOnDeviceDataFlow;
    TInterfaceConnectionLostEvent FOnInterfaceConnectionLost;
    std::unique_ptr<TSerialPort> FOwnPort;
    bool FAnswerReceived = false;
};
