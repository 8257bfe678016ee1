#pragma once
// STK500 version 2 programmer client (Atmel AVR068 message frames), for ISP
// programmers and, in Arduino bootloader mode, for the serial bootloader of
// the Mega 2560 board. Resets the board through DTR and RTS, signs on, reads
// the AVR signature through SPI commands, erases, reads and writes flash and
// EEPROM with verification, and sends a heartbeat every 2000 ms while
// connected. The port belongs to the caller.
//
// A malformed or missing answer closes the port and aborts the running
// operation silently (EAbort); the caller releases the client all the same.

#include "SerialInterfaceConst.h"
#include "stk500v2cmd.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <mutex>

class QTimer;
class TSerialPort;

class TStk500v2 : public QObject {
    Q_OBJECT
public:
    // Create: no port yet.
    explicit TStk500v2(QObject* AOwner = nullptr);
    // NewCreate: on the caller's port; without one the operation is aborted
    // after "Comport not assigned".
    TStk500v2(QObject* AOwner, TSerialPort* AComPort);
    // Closes the port.
    ~TStk500v2() override;

    void ResetPortTimeouts();
    bool OpenPort(bool ShowErrors);
    void ClosePort();
    bool Connect();
    void Disconnect();

    bool SignOn(bool ShowErrors);
    bool HeartBeat();
    // ShowProgress has no effect.
    bool ChipErase(bool FixSKBootLoader, bool ShowProgress);
    bool EnterProgMode();
    bool LeaveProgMode();
    bool ReadSignature();
    // Start addresses are byte addresses. NumBytes 0 reads up to the end of flash.
    bool ReadFlash(QByteArray& FlashMem, int StartAddress, int NumBytes);
    bool ReadEEProm(QByteArray& EEpromMem, int StartAddress, int NumBytes);
    bool WriteFlash(const QByteArray& FlashMem, int StartAddress, bool Verify);
    bool WriteEEProm(const QByteArray& EEpromMem, int StartAddress, bool Verify);

    // One request and its answer (see the class comment for a bad answer).
    bool SendCommand(const QByteArray& body);

    bool ArduinoBLMode() const { return FArduinoBLMode; }
    void SetArduinoBLMode(bool Value) { FArduinoBLMode = Value; }
    TBootloaderStatus Status() const { return FStatus; }
    void SetStatus(TBootloaderStatus Value);
    bool Connected() const { return FConnected; }
    bool IsFixedSKBootErase() const { return FIsFixedSKBootErase; }
    uint8_t SequenceNumber() const { return SEQENCE_NUMBER; }
    QByteArray Parameter() const { return FParameter; }
    uint8_t AnswerID() const { return FAnswerID; }
    uint8_t CMD_Status() const { return FCMD_Status; }
    QByteArray ProgSignature() const { return FProgSignature; }
    QString LastError() const { return FLastStk500v2Err; }
    QString LastCMDStr() const { return FLastCMDStr; }
    int ISPParamIxd() const { return FISPParamIxd; }
    int ReadWaitTimeout() const { return int(FReadWaitTimeout); }
    uint8_t hfuse() const { return Fhfuse; }
    uint8_t lfuse() const { return Flfuse; }
    uint8_t lockbyte() const { return Flockbyte; }
    uint8_t efuse() const { return Fefuse; }
    bool KeepAliveActive() const;

    // Properties by the catalogue row of the signature (row 0 when unknown).
    int FlashSize() const;
    int FlashPageSize() const;
    int FlashSizeForApp() const { return FlashSize() - 1024; }
    int EEPromSize() const;
    QString AVRDeviceName() const;
    int AVRSignatureConnected() const { return FAVRSignature; }
    bool PortOpened() const;
    QString Port() const;
    void SetPort(const QString& Value);
    int Baudrate() const;
    void SetBaudrate(int Value);
    TSerialPort* ComPort() const { return FComPort; }
    TDeviceDataFlow OnDeviceDataFlow() const { return FOnDeviceDataFlow; }
    void SetOnDeviceDataFlow(TDeviceDataFlow Value) { FOnDeviceDataFlow = std::move(Value); }
    TInterfaceConnectionLostEvent OnInterfaceConnectionLost() const { return FOnInterfaceConnectionLost; }
    void SetOnInterfaceConnectionLost(TInterfaceConnectionLostEvent Value) { FOnInterfaceConnectionLost = std::move(Value); }

private:
    bool ReadAnswer();
    [[noreturn]] void AnswerError(const QString& text);
    void LogAnswer(const QByteArray& bytes, qint64 ms, bool ok);
    void StopKeepAlive();
    void StartKeepAlive();
    void KeepAliveTick();
    void CheckPortAssigned() const;
    void ResetPulse();
    bool GetParameter(uint8_t param, uint8_t& value);
    bool ProgModeStep(const QString& title, const QByteArray& body, const QString& failText);
    bool LoadAddress(uint32_t address);
    bool ReadMemory(QByteArray& mem, int StartAddress, int NumBytes, bool flash);
    bool WriteEEPromAttempt(const QByteArray& EEpromMem, int StartAddress, bool Verify);
    const TISP_Parameter& ISPRow() const { return ISPParams[FISPParamIxd]; }

    QTimer* FKeepAliveTimer = nullptr;
    mutable std::mutex FCriticalSection;
    uint8_t SEQENCE_NUMBER = 0;
    QByteArray FParameter;
    uint8_t FAnswerID = 0;
    uint8_t FCMD_Status = 0;
    TSerialPort* FComPort = nullptr;
    QByteArray FProgSignature;
    int FAVRSignature = 0;
    uint8_t Fhfuse = 0, Flfuse = 0, Flockbyte = 0, Fefuse = 0;
    QString FLastCMDStr;
    QString FLastStk500v2Err;
    int FISPParamIxd = 0;
    unsigned FReadWaitTimeout = 500;
    TBootloaderStatus FStatus = stDisconnected;
    TInterfaceConnectionLostEvent FOnInterfaceConnectionLost;
    TDeviceDataFlow FOnDeviceDataFlow;
    bool FIsFixedSKBootErase = false;
    int FDeviceID = 0;
    bool FConnected = false;
    bool FArduinoBLMode = false;
};
