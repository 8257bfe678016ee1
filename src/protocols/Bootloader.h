#pragma once
// The client of the ESC's own bootloader: a signature handshake wakes it and
// brings the boot information (MCU id, bootloader revision, flags); short
// command frames protected by a CRC-16 then read, write, verify and erase
// flash, each answered by an acknowledge byte. It runs over a serial port
// (one-wire adapters echo every byte) or over the USB linker. A keep-alive
// timer stops the bootloader from starting the ESC's application while the
// link is idle; it is off during every exchange.
//
// Bootloader.cpp holds the frames, the exchange, the handshake and the
// keep-alive; BootloaderMem.cpp the memory operations.

#include "DeviceInfo.h"
#include "SerialInterfaceConst.h"
#include "TorvanSConst.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <mutex>

class QTimer;
class TSerialPort;
class TFVT_USBLinker;

// Boot information of the connected ESC.
struct TDeviceInfo {
    int MCUidx = 0;               // catalogue row of the reported MCU id; 0 = not found
    int BootloaderPages = 0;
    int BuffersizeForData = 0;    // largest block of one buffer transfer
    uint8_t BootloaderVersion = 0;
    bool VersioningSupported = false; // flag bit 3
    bool CryptSupported = false;      // flag bit 0
    bool FLASH_Encrypted = false;     // flag bit 1
    bool EEPROM_Encrypted = false;    // flag bit 2
    QByteArray BootloaderInformation; // "471" and the revision byte
    uint16_t BootloaderInformationCRC = 0;
    std::array<uint8_t, 4> Software_Version{};
};

// Command bytes.
namespace BootCmd {
constexpr uint8_t Run = 0x00;
constexpr uint8_t ProgFlash = 0x01;
constexpr uint8_t EraseFlash = 0x02;
constexpr uint8_t ReadFlashSil = 0x03;   // ARM and SiLabs read; Atmel verify
constexpr uint8_t VerifyFlashArm = 0x04; // ARM verify; SiLabs and Atmel EEPROM read
constexpr uint8_t ProgEeprom = 0x05;
constexpr uint8_t ReadSram = 0x06;
constexpr uint8_t ReadFlashAtm = 0x07;
constexpr uint8_t BootInit = 0x0A;
constexpr uint8_t BootSign = 0x0B;
constexpr uint8_t SetBaudRate = 0xFC;
constexpr uint8_t KeepAlive = 0xFD;
constexpr uint8_t SetBuffer = 0xFE;
constexpr uint8_t SetAddress = 0xFF;
} // namespace BootCmd

// Acknowledge bytes and the local codes of the client.
namespace BootAck {
constexpr uint8_t Success = 0x30;      // 0x30..0x3F, the low bits are flags
constexpr uint8_t ErrorVerify = 0xC0;
constexpr uint8_t ErrorCommand = 0xC1;
constexpr uint8_t ErrorCrc = 0xC2;
constexpr uint8_t ErrorBounds = 0xC3;
constexpr uint8_t ErrorCrypt = 0xC4;
constexpr uint8_t ErrorProg = 0xC5;
constexpr uint8_t ErrorVersion = 0xC6;
constexpr uint8_t ErrorComWrite = 0xC7; // local: sending failed
constexpr uint8_t ErrorComRead = 0xC8;
constexpr uint8_t ErrorComEcho = 0xC9;  // local: the echo differs
constexpr uint8_t ErrorComCrc = 0xCA;   // local: data answer with a wrong CRC
constexpr uint8_t ErrorUnknown = 0xCB;
constexpr uint8_t NoAnswer = 0xFF;      // local: nothing received
} // namespace BootAck

inline bool IsBootSuccessAck(uint8_t ack)
{
    return ack >= 0x30 && ack <= 0x3F;
}

// -- frames (pure) ---------------------------------------------------------------
// CRC-16/ARC: reflected polynomial 0xA001, start 0, no final XOR.
void BootByteCrc(uint8_t data, uint16_t& crc);
uint16_t BootStringCrc(const QByteArray& s);
// Bytes followed by their CRC, low byte first.
QByteArray BootWithCrc(const QByteArray& s);
QByteArray BootCommandFrame(uint8_t cmd, uint8_t param);
QByteArray BootAddressFrame(uint32_t address);
QByteArray BootSetBufferHeader(uint8_t option, int length);
// Eight 0x00, 0x0D, the signature, the CRC of the signature only.
QByteArray BootSignatureFrame(const QByteArray& signature);
// How long an answer of BytesToGet bytes may take after lastCmd (ms).
int BootAckTimeOut(TFirmwareBrand brand, uint8_t lastCmd, int lastBuffSendSize, bool linker, int BytesToGet);

class TBootloader : public QObject {
    Q_OBJECT
public:
    using TStatusChangedEvent = std::function<void(QObject* Sender, TBootloaderStatus NewStatus)>;
    using TConnectEvent = std::function<void(QObject* Sender, const TDeviceInfo& DeviceInfo)>;

    static TBootloader* NewCreate(QObject* AOwner, const QString& InterfName);
    TBootloader(QObject* AOwner, const QString& InterfName);
    ~TBootloader() override;

    // -- connection
    // A connect believes a boot answer only when the next one agrees with it
    // byte for byte. Within a session, a reconnect on the same port whose
    // first answer equals the answer confirmed there is believed at once.
    // The session ends with every close that does not keep it (a lost
    // connection, a vanished port, a failed connect, a change of port).
    bool Connect();
    bool Disconnect(bool KeepSession = false);
    bool OpenPort();
    bool ClosePort(bool KeepSession = false);
    void EndSession();
    void DoAbort() { FAborted = true; }
    bool Detect1WireCon();
    // Parses a boot-signature answer into the device information; false
    // when it is no valid boot information.
    bool ParseBootInfo(const QByteArray& Answer);

    // -- frames and answers
    bool SendStr(const QByteArray& Str, bool WithCRC);
    bool SendStrCRC(const QByteArray& Str) { return SendStr(Str, true); }
    QByteArray RecvString(int len);
    // Reads an answer of len bytes; a data answer is cut to its data and its
    // CRC checked. True when the ACK is the connection's success code.
    bool CheckStrACK(QByteArray& Input, int len, bool AddLogIndent);
    bool CheckAck();
    int CalcCMDAckTimeOut(int BytesToGet) const;
    static void ByteCrc(uint8_t data, uint16_t& crc) { BootByteCrc(data, crc); }
    static uint16_t StringCrc(const QByteArray& s) { return BootStringCrc(s); }
    bool AllowLog() const;
    bool ReadByte(uint8_t& Buffer, qint64 TimeOut);
    static QString CmdToString(uint8_t cmd, TFirmwareBrand brand);
    static QString AckToString(uint8_t ack, bool showFlags);

    // -- commands
    bool SendCMD_Param(uint8_t aCMD, uint8_t aParam);
    bool SendCMDBootInitAndSign(const QByteArray& ABootSign);
    bool SendCMDBootstart(const QByteArray& ABootSign);
    bool SendCMDRun(bool RestartBootloader);
    bool SendCMDProgramFlash(uint8_t RepeatCount);
    bool SendCMDEraseFlash(uint8_t PageCount);
    bool SendCMDVerifyFlashAtm(uint8_t RepeatCount);
    bool SendCMDVerifyFlashArm(uint8_t RepeatCount);
    bool SendCMDFlashRead(uint8_t BytesToRead);
    bool SendCMDe2Read(uint8_t BytesToRead);
    bool SendCMDe2Write(uint8_t RepeatCount);
    bool SendCMDReadSRAM();
    bool SendCMDKeepAlive();
    bool SendCMDSetAddress(int iAddress);
    bool SendCMDSetBuffer(uint8_t Option, const QByteArray& BuffStr);

    // -- memory (BootloaderMem.cpp). NumBytes 0: the whole flash resp. EEPROM.
    QByteArray ReadFlash(uint16_t StartAddress, int NumBytes);
    QByteArray ReadEEProm(uint16_t StartAddress, int NumBytes);
    bool WriteFlashAtm(int StartAddress, const QByteArray& BuffStr, uint16_t StartOffset);
    bool VerifyFlashAtm(int StartAddress, const QByteArray& BuffStr, uint16_t StartOffset);
    bool WriteFlashARM(int StartAddress, const QByteArray& BuffStr);
    // CompareEnded runs once the last exchange is over, before a box about
    // a difference: what happens while that box is up came after the compare.
    bool VerifyFlashArm(int StartAddress, const QByteArray& BuffStr, bool* PUserAborted, bool Verbose,
                        const std::function<void()>& CompareEnded = {});
    bool WriteEEProm(int StartAddress, const QByteArray& BuffStr);

    // -- ports (serial entries, then the USB linker when one is present)
    bool EnumComPorts(bool ShowErrors);
    bool GetComPortList(QStringList& List);
    int PortCount() const;
    int PortIndex() const;
    void SetPortIndex(int Value);
    QString Port() const;
    void SetPort(const QString& Value);
    int Baudrate() const;
    void SetBaudrate(int Value);

    void SetReadTimeOut(int ReadTotalConst);
    int GetReadTimeOut() const;
    void SetWriteTimeOut(int Value);
    int GetWriteTimeOut() const;

    // -- properties
    TBootloaderStatus Status() const { return FStatus; }
    void SetStatus(TBootloaderStatus Value);
    bool Connected() const { return FStatus > stConnecting; }
    bool ConnectAborted() const { return FAborted; }
    bool ZIDLinkerMode() const { return FFVTLinkerMode; }
    void SetZIDLinkerMode(bool Value);
    bool AllowZIDLinkerMode() const { return FAllowZIDLinkerMode; }
    void SetAllowZIDLinkerMode(bool Value);
    bool IsZIDPresent() const { return FIsZIDPresent; }
    int KeepAliveInterval() const { return FKeepAliveInterval; }
    void SetKeepAliveInterval(int Value) { FKeepAliveInterval = Value; }
    bool KeepAliveRunning() const;
    TFirmwareBrand DeviceBrand() const { return FDeviceBrand; }
    const TDeviceInfo& DeviceInfo() const { return FDeviceInfo; }
    const TMCUInfo& MCUInfo() const;
    int FlashSize() const { return MCUInfo().Flash; }
    int FlashPageSize() const { return MCUInfo().Page; }
    int EEPromSize() const { return MCUInfo().EEPROM; }
    int FlashSizeForApp() const { return FlashSize() > 8192 ? FlashSize() - 8192 : 0; }
    QString InterfaceName() const { return FInterfaceName; }
    uint16_t DeviceIDConnected() const { return Connected() ? MCUInfo().ID : 0; }
    TBootloaderMode BootloaderMode() const { return FBootloaderMode; }
    void SetBootloaderMode(TBootloaderMode Value);
    TSerialPort* ComPort() const { return FComPort.get(); }
    TFVT_USBLinker* Linker() const { return FLinker.get(); }
    int SizeOfBootInfo() const { return FSizeOfBootInfo; }
    QByteArray Bootsign() const { return FBootsign; }
    bool OneWire() const { return FOneWire; }
    void SetOneWire(bool Value) { FOneWire = Value; }
    uint8_t BootloaderRev() const { return FBootloaderRev; }
    bool TestPortOnEnum() const;
    void SetTestPortOnEnum(bool Value);
    bool WaitforArduinoBootloader() const;
    void SetWaitforArduinoBootloader(bool Value);
    uint16_t MCUIdRaw() const { return FMCUIdRaw; }
    uint8_t LastACK() const { return FLastACK; }
    uint8_t SuccessAck() const { return FbrOK; }
    QByteArray BootstartAnswer() const { return FBootstartAnswer; }
    QByteArray LastEcho() const { return FLastEcho; }
    void SetOnStatusChanged(TStatusChangedEvent Value) { FOnStatusChanged = std::move(Value); }
    void SetOnConnect(TConnectEvent Value) { FOnConnect = std::move(Value); }
    // The pause after the boot init frame, in which the bootloader gets
    // ready for the signature (2500 ms; emulators need none).
    int BootInitPauseMs() const { return FBootInitPauseMs; }
    void SetBootInitPauseMs(int Value) { FBootInitPauseMs = Value; }

    // -- keep-alive (public for the guards of the memory operations)
    void KeepAliveStart();
    void KeepAliveStop();
    void KeepAliveSuspend();
    void KeepAliveResume();

private:
    bool LinkOpen() const;
    // Reads and drops what arrives until the line is quiet (before a retry).
    void DrainLine();
    void KeepAliveTimerHandler();
    void LogConnection();
    bool ExpectsAck(uint8_t cmd) const;

    // Declaration order follows the design's field list.
    TBootloaderStatus FStatus = stDisconnected;
    std::unique_ptr<QTimer> FKeepAliveTimer;
    std::unique_ptr<TSerialPort> FComPort;
    TStatusChangedEvent FOnStatusChanged;
    TDeviceInfo FDeviceInfo;
    uint8_t FbrOK = 0;
    uint8_t FLastACK = BootAck::NoAnswer;
    bool FAborted = false;
    TConnectEvent FOnConnect;
    int FLastBuffSendSize = 0;
    uint8_t FLastCMD = 0;
    uint8_t FLastCMDParam = 0;
    QByteArray FBootstartAnswer;

public:
    uint16_t LastOutCRC = 0;
    uint16_t LastInCRC = 0;

private:
    int FSizeOfBootInfo = 256;
    mutable std::mutex FCriticalSection;
    QByteArray FBootsign;
    bool FOneWire = true;
    QString FName = QStringLiteral("AutoTVB");
    TFirmwareBrand FDeviceBrand = _BrandNone;
    std::unique_ptr<TFVT_USBLinker> FLinker;
    bool FFVTLinkerMode = false;
    QString FInfName = QStringLiteral("COM");
    bool FIsZIDPresent = false;
    int FKeepAliveInterval = 2000;
    QString FInterfaceName;
    bool FAllowZIDLinkerMode = false;
    QByteArray FLastEcho;
    TBootloaderMode FBootloaderMode = BootClassic;
    uint8_t FBootloaderRev = 0;
    bool FKeepAliveTimerSupended = false;
    qint64 FStartTime = 0;
    qint64 FEndTime = 0;
    uint16_t FMCUIdRaw = 0;
    int FBootInitPauseMs = 2500;
    // The boot answer confirmed in this session, and the port it came from.
    QByteArray FSessionAnswer;
    QString FSessionPort;
};

// Stops the keep-alive for a memory operation and starts it again on every
// way out, the silent abort included, when the link is still connected.
class TBootKeepAliveStop {
public:
    explicit TBootKeepAliveStop(TBootloader& boot);
    ~TBootKeepAliveStop();
    TBootKeepAliveStop(const TBootKeepAliveStop&) = delete;
    TBootKeepAliveStop& operator=(const TBootKeepAliveStop&) = delete;

private:
    TBootloader& FBoot;
    bool FWasRunning;
};
