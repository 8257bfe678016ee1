#pragma once
// A byte link over the ZID USB linker, a HID adapter that carries the byte
// stream in 61-byte reports: output report 2 holds a length byte and up to
// 58 data bytes, input reports the same; report 0xFD carries the linker's
// own commands ("CONN", "RESET"). HID errors end as a failed operation with
// their text in LastErrMsg, never as an exception to the caller.

#include "SerialInterfaceConst.h"

#include <QByteArray>
#include <QObject>
#include <QString>

constexpr int ZidReportSize = 61;
constexpr int ZidMaxDataPerReport = 58;
constexpr uint8_t ZidDataReportId = 2;
constexpr uint8_t ZidCommandReportId = 0xFD;

class TFVT_USBLinker : public QObject {
    Q_OBJECT
public:
    explicit TFVT_USBLinker(QObject* AOwner = nullptr); // also CreateHidMain
    ~TFVT_USBLinker() override;                         // Disconnect first

    int DeviceCount() const;
    QString FindDevice() const;
    bool OpenDevice();
    bool IsDeviceOpen() const { return !FHidDevPath.isEmpty(); }
    bool Connect();
    bool Reset();
    bool Disconnect();
    // Sends len bytes of Buffer in reports of up to 58 bytes; answers the
    // number of bytes sent.
    int Write(const QByteArray& Buffer, int len, bool AllowLog);
    // Collects reports until len bytes are there or a read brings nothing;
    // answers the number of bytes collected (may exceed len).
    int Read(QByteArray& Buffer, int len, bool AllowLog);
    void EnumHidDevices();

    bool Connected() const;
    void SetConnected(bool Value);
    QString LastErrMsg() const { return FLastErrMsg; }
    uint8_t InputReportID() const { return FInputReportID; }
    int ReadTotalTimeOut() const { return FReadTotalTimeOut; }
    void SetReadTotalTimeOut(int Value) { FReadTotalTimeOut = Value; }
    QString ConnectionId() const { return FConnectionId; }
    QString DevicePath() const { return FHidDevPath; }
    TInterfaceConnectionLostEvent OnConnectionLost() const { return FOnConnectionLost; }
    void SetOnConnectionLost(TInterfaceConnectionLostEvent Value) { FOnConnectionLost = std::move(Value); }

    // The linker's version text from the 8 bytes of its CONN answer.
    static QString VersionText(const QByteArray& answer);

    // Internal steps, public for tests.
    bool SetOutputReport(uint8_t ReportID, const QByteArray& Data, bool AllowLog);
    int GetInputReport(QByteArray& Data);

private:
    bool OpenDeviceChecked();

    QString FHidDevPath;
    QString FLastErrMsg;
    uint8_t FInputReportID = 0;
    int FReadTotalTimeOut = 500;
    TInterfaceConnectionLostEvent FOnConnectionLost;
    QString FConnectionId;
};
