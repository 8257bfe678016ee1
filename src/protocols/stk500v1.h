#pragma once
// STK500 version 1 programmer client (Atmel AVR061): the serial bootloader
// of most Arduino boards. Resets the board through DTR and RTS, synchronises,
// reads the bootloader version and the AVR signature, and reads flash in
// 128-byte blocks and writes it in blocks of the part's flash page (at least
// 128 bytes) with a read-back verification. A write starts on a page and
// ends on one, padded with 0xFF. The port belongs to the caller.

#include "SerialInterfaceConst.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

class TSerialPort;

class TStk500v1 : public QObject {
    Q_OBJECT
public:
    // Create: no port yet.
    explicit TStk500v1(QObject* AOwner = nullptr);
    // NewCreate: on the caller's port; without one the operation is aborted
    // after "Comport not assigned".
    TStk500v1(QObject* AOwner, TSerialPort* AComPort);
    // Disconnects.
    ~TStk500v1() override;

    void ResetPortTimeouts();
    bool OpenPort(bool ShowErrors);
    void ClosePort();
    // DTR/RTS pulse that restarts the board into its bootloader.
    bool Reset();
    bool Connect();
    void Disconnect();
    bool ReadVersion();

    bool ReadParameterValue(uint8_t Param, uint8_t& Value);
    bool WriteParameterValue(uint8_t Param, uint8_t Value);

    bool SendCmnd_STK_GET_SYNC();
    bool SendCmnd_STK_GET_SIGN_ON();
    bool SendCmnd_STK_READ_SIGN();
    // Address is a byte address; for flash the word address (half of it) is
    // sent, which reaches 128 KiB.
    bool SendCmnd_STK_LOAD_ADDRESS(int Address, bool Flash);
    bool SendCmnd_STK_ENTER_PROGMODE();
    bool SendCmnd_STK_LEAVE_PROGMODE();
    bool SendCmnd_STK_CHIP_ERASE();
    bool SendCmnd_STK_READ_PAGE(QByteArray& data, int DataLen, uint8_t memtype);
    bool SendCmnd_STK_PROG_PAGE(const QByteArray& data, int DataLen, uint8_t memtype);

    bool ReadFlash(QByteArray& data, int StartAddress, int NumBytes);
    bool WriteFlash(const QByteArray& FlashMem, int StartAddress, bool Verify);

    // Building blocks: one request, then its answer.
    bool SendCmd(uint8_t Cmd);
    bool SendCmdParam(uint8_t Cmd, const QByteArray& Param, const QString& LogParam);
    bool CheckACKShort();
    // DataLen 0: an answer of unknown length, read until no byte follows.
    bool CheckACKLong(QByteArray& data, int DataLen);

    // Properties by the catalogue row of the signature read (row 0 when unknown).
    int FlashSize() const;
    int FlashPageSize() const;
    int FlashSizeForApp() const { return FlashSize() - 1024; }
    QString AVRDeviceName() const;
    int AVRSignatureConnected() const { return FAVRSignature; }
    int DeviceID() const { return FDeviceID; }
    bool PortOpened() const;
    QString Port() const;
    void SetPort(const QString& Value);
    int Baudrate() const;
    void SetBaudrate(int Value);
    TSerialPort* ComPort() const { return FComPort; }
    QString LastError() const { return FLastStk500v2Err; }
    QString LastCMDStr() const { return FLastCMDStr; }
    QByteArray SignOnMsg() const { return FSignOnMsg; }
    int ReadWaitTimeout() const { return int(FReadWaitTimeout); }
    TDeviceDataFlow OnDeviceDataFlow() const { return FOnDeviceDataFlow; }
    void SetOnDeviceDataFlow(TDeviceDataFlow Value) { FOnDeviceDataFlow = std::move(Value); }
    TInterfaceConnectionLostEvent OnInterfaceConnectionLost() const { return FOnInterfaceConnectionLost; }
    void SetOnInterfaceConnectionLost(TInterfaceConnectionLostEvent Value) { FOnInterfaceConnectionLost = std::move(Value); }

private:
    bool Exchange(uint8_t Cmd, const QByteArray& Param, const QString& LogParam, QByteArray* data, int DataLen);
    bool ReadByte(uint8_t& b);
    // Flash is written a page at a time, at least 128 bytes.
    int WriteBlockSize() const;
    // The unit a write starts on and is padded to.
    int PageSize() const;
    void CheckPortAssigned() const;

    TSerialPort* FComPort = nullptr;
    unsigned FReadWaitTimeout = 500;
    TInterfaceConnectionLostEvent FOnInterfaceConnectionLost;
    QString FLastStk500v2Err;
    int FDeviceID = 0;
    QString FLastCMDStr;
    QByteArray FSignOnMsg;
    QByteArray FOutBuf;
    QByteArray FInBuf;
    int FAVRSignature = 0;
    TDeviceDataFlow FOnDeviceDataFlow;
};
