#pragma once
// The byte transport under every serial link: a serial device opened raw
// with an exact baud rate, blocking reads with a read time-out, writes that
// wait until the bytes are sent, buffer purges, the modem lines, and the
// machine's port list. Operations never throw: failures come back as false
// with the text in FLastErrorMsg.

#include <QDeadlineTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

// Bluetooth LE scan settings read by every enumeration; only the interface
// manager writes them.
extern int BLEScanTime;        // ms
extern bool BLEScanFirstOnly;  // stop the scan at the first suitable device

// The prefix that Port leaves out when it names a device ("/dev/cu." on macOS).
extern const QString SerialDevicePrefix;

// Paths in this environment variable (separated by ":") join the port list,
// so that ports such as pseudo-terminals can be chosen like real ones.
inline constexpr const char* ExtraPortsEnvVar = "TORVAN_EXTRA_PORTS";

class TSerialPort : public QObject {
    Q_OBJECT
public:
    explicit TSerialPort(QObject* AOwner = nullptr);
    // The links use this one: IntfName prefixes the log lines.
    static TSerialPort* NewCreate(QObject* AOwner, const QString& IntfName);
    ~TSerialPort() override;

    bool Open(bool ShowWarnings);
    bool Close();

    // The device is still there: its path exists (links followed) and, while
    // open, the line has not hung up (a device that went away, even when
    // another one has taken its name since).
    bool IsPortAvailable() const;
    // File-system checks of the device's presence made by this port so far
    // (a benchmark figure; tests use it to see how often a transfer looks).
    qint64 PresenceChecks() const { return FPresenceChecks; }
    bool IsConnectedAndPortAvailable() const;
    // False when not connected; a vanished device closes the port at once and
    // is told once, after the running operation (see VanishedDevice).
    bool CheckConnectedAndPortAvailable();
    // Sleeps ms, or less when the device goes away meanwhile: an open port
    // is then closed and the loss told, a closed one's device node is gone.
    // True when the device is still there at the end.
    bool SleepWhilePresent(int ms);
    // The device of the closed port went while nothing used it (a pause
    // between a disconnect and the next connect found it gone): told as
    // vanished, once; not again when its going was told while it was open.
    void TellGoneWhileClosed();
    // A device asked to restart leaves and comes back under its name (a USB
    // flight controller enumerates anew): from ExpectRestart on, its going
    // closes the port without a word. EndRestart ends that; a device that
    // went and did not come back (cameBack false) is then reported and told
    // as vanished, once. One that is there again but did not answer is no
    // loss: the caller tells that (TRestartEnd::Silent). Windows nest: an
    // inner one (a reboot inside a replug the user was asked for) says how
    // the device came out of it and leaves the telling to the outer one.
    enum class TRestartEnd { Back, Silent, Gone };
    void ExpectRestart();
    TRestartEnd EndRestart(bool cameBack);
    bool RestartExpected() const { return FRestartDepth > 0; }

    bool WriteBuf(const void* Buf, int dwBytesToWrite);
    bool WriteBytes(const QByteArray& Buf);
    bool WriteByte(uint8_t Buf);

    // Exactly BytesToRead bytes within the read time-out; on a time-out the
    // bytes that did arrive are in Buf and the answer is false.
    bool Read(void* Buf, int BytesToRead);
    // Byte by byte, so the read time-out applies to each byte; Buf is cut to
    // the bytes read.
    bool ReadBytes(QByteArray& Buf, int BytesToRead);

    void ClearOutput();
    void ClearInput();
    void Clear();

    void SetDTR();
    void ClearDTR();
    void SetRTS();
    void ClearRTS();

    // Rebuilds the port list; true when it changed. The selected device stays selected.
    bool EnumComPorts(bool ShowErrors);
    bool GetComPortList(QStringList& List) const;
    bool GetComPortFriendlyList(QStringList& List) const;
    void ShowLastErrMsg();

    // "..." when nothing is selected, else the entry without SerialDevicePrefix.
    QString Port() const;
    void SetPort(const QString& Value);
    int PortIndex() const { return FPortIndex; }
    void SetPortIndex(int Value);
    int PortCount() const { return int(FPortList.size()); }
    QString ParentInterfaceName() const { return FParentInterfaceName; }
    void SetParentInterfaceName(const QString& Value) { FParentInterfaceName = Value; }

    int Baudrate();
    void SetBaudrate(int Value);
    int CustomBaudrate() { return Baudrate(); }
    void SetCustomBaudrate(int Value) { SetBaudrate(Value); }

    // Routed to Bluetooth LE: the bridge's input time-out (never below 2500 ms).
    int ReadTotalTimeoutConstant() const;
    void SetReadTotalTimeoutConstant(int Value);
    // Kept for the links' sake; they always read 0 and writing has no effect.
    int ReadIntervalTimeout() const { return 0; }
    void SetReadIntervalTimeout(int) {}
    int ReadTotalTimeoutMultiplier() const { return 0; }
    void SetReadTotalTimeoutMultiplier(int) {}
    int WriteTotalTimeoutMultiplier() const { return 0; }
    void SetWriteTotalTimeoutMultiplier(int) {}
    int WriteTotalTimeoutConstant() const { return 0; }
    void SetWriteTotalTimeoutConstant(int) {}

    bool Connected() const;

    QString LastErrorMsg() const { return FLastErrorMsg; }
    int LastErrorCode() const { return FLastErrorCode; }
    QString DeviceName() const { return FDeviceName; }
    bool HideErrorsTmp() const { return FHideErrorsTmp; }
    void SetHideErrorsTmp(bool Value) { FHideErrorsTmp = Value; }
    bool ListenToEvents() const { return FListenToEvents; }
    void SetListenToEvents(bool Value) { FListenToEvents = Value; }
    bool TestPortOnEnum() const { return FTestPortOnEnum; }
    void SetTestPortOnEnum(bool Value) { FTestPortOnEnum = Value; }
    bool AutoSetDTR_RTS() const { return FAutoSetDTR_RTS; }
    void SetAutoSetDTR_RTS(bool Value) { FAutoSetDTR_RTS = Value; }
    bool WaitforArduinoBootloader() const { return FWaitforArduinoBootloader; }
    void SetWaitforArduinoBootloader(bool Value) { FWaitforArduinoBootloader = Value; }
    QString LogFile() const { return FLogFile; }
    void SetLogFile(const QString& Value) { FLogFile = Value; }

    bool BluetoothLEenabled() const { return FBluetoothLEenabled; }
    void SetBluetoothLEenabled(bool Value);
    bool BLEselected() const { return IsBLEPort(); }
    bool IsBLEPort() const;
    int BLEDeviceIndex() const;

    // Error callback of the serial device: code <= 0 fails the running
    // operation quietly; a positive code records "System Error. Code ..."
    // and shows it unless errors are hidden.
    void DoComPortError(int Code, const QString& Msg);

signals:
    // The open device went away; the port is already closed. Owners that
    // keep a connection state learn of it here, once.
    void DeviceVanished();

private:
    bool OpenSelectedPort(bool ShowWarnings);
    void ListDevicePorts();
    bool IsBLERouted() const;
    // Closes the port before anything else can run, logs the loss, tells
    // DeviceVanished and leaves the box for when the operation is over.
    void VanishedDevice();
    // Logs the loss, tells DeviceVanished and leaves the box for later.
    void TellVanished();
    bool LineHungUp() const;
    void OnSerialError(QSerialPort::SerialPortError error);
    bool SetModemLine(bool dtr, bool on);
    bool ApplyBaudrate(int rate);
    // Bytes written but not yet sent: ours and the driver's.
    int UnsentOutput() const;
    // Waits until the driver has sent everything written; false when the
    // line fails or the deadline passes (the unsent rest is then dropped).
    bool DrainOutput(const QDeadlineTimer& Deadline);
    // Waits until bytes have arrived or the deadline passes and takes what
    // is there, up to MaxBytes; 0 when nothing came.
    int ReadArrived(char* Buf, int MaxBytes, const QDeadlineTimer& Deadline);

    bool FClosing = false;
    int FRestartDepth = 0; // restart windows open
    bool FGoneInRestart = false; // the device went while its restart was expected
    bool FThereAtRestart = false; // open on a present device when its restart began
    bool FToldVanished = false; // since the last open
    QString FDeviceName;
    QStringList FPortList;
    QStringList FPortFriendlyList;
    QString FLastErrorMsg;
    QString FParentInterfaceName;
    QSerialPort* FComPort = nullptr;
    bool FHideErrorsTmp = false;
    int FPortIndex = -1;
    int FBaudrate = 19200;
    int FLastErrorCode = 0;
    bool FListenToEvents = false;
    bool FTestPortOnEnum = false;
    bool FAutoSetDTR_RTS = false;
    bool FWaitforArduinoBootloader = false;
    bool FBluetoothLEenabled = false;
    int FFirstBLEPort = -1;

    int FReadTimeout = 500;
    mutable qint64 FPresenceChecks = 0;
    QString FLogFile;
    bool FQuietErrors = false; // errors of a step that reports them itself (modem lines)
};

// The port's restart window for a scope (ExpectRestart .. EndRestart); any
// way out before CameBack is set counts as a device that did not come back.
// End closes the window early and tells how the device came out of it.
class TRestartWindow {
public:
    explicit TRestartWindow(TSerialPort* port) : FPort(port) { FPort->ExpectRestart(); }
    ~TRestartWindow() { End(); }
    TRestartWindow(const TRestartWindow&) = delete;
    TRestartWindow& operator=(const TRestartWindow&) = delete;

    TSerialPort::TRestartEnd End()
    {
        if (!FEnded) {
            FEnded = true;
            FEnd = FPort->EndRestart(CameBack);
        }
        return FEnd;
    }

    bool CameBack = false;

private:
    TSerialPort* FPort;
    bool FEnded = false;
    TSerialPort::TRestartEnd FEnd = TSerialPort::TRestartEnd::Back;
};
