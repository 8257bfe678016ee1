// The ESC operations of the 4-way client on top of its framing layer:
// connecting the interface and the ESC, and the flash operations of the
// link operation set.

#include "UniSerialInterface.h"

#include "Abort.h"
#include "FrameInfo.h"
#include "FullImageWrite.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "SerialPort.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "VersionInfo.h"

#include <QTimer>
#include <algorithm>

namespace {

// Talks to a serial 4-way interface and, through it, to one selected ESC at a time.
// ConnectInterface opens the port, asks for protocol version, name and interface version and
// checks them; ConnectDevice then resets the ESC and identifies its MCU and bootloader. The flash
// operations refuse to run without a connected device and cut their data into blocks of at most
// 256 bytes. Commands go through Transact, and the methods judge the answer by I_PARAM, I_ADRESS
// and FLast_ACK. ClosePort wipes the connection state through Clear, so both connect steps are
// needed again afterwards.
constexpr int MinProtocolVersion = 107;
constexpr uint16_t MinInterfaceVersion = 20001;
constexpr uint16_t MinArduinoInterfaceVersion = 20005;
// The own port keeps this rate; SetBaudrate lets the caller's value through only on a shared port.
constexpr int OwnPortBaudrate = 38400;

// Keeps only the low eight bits, so 256 becomes 0. Send_cmd_DeviceRead relies on this: a full
// 256-byte block is requested with a length byte of 0, while the answer is still checked for 256
// bytes.
QByteArray OneByte(int value)
{
    return QByteArray(1, char(value & 0xFF));
}

// Raises write-on now and write-off on every way out, the silent abort included.
class TDataFlowGuard {
public:
    // FFlow is a reference, not a copy, so the callback object passed in must outlive the guard.
    // It is tested again in the destructor and may therefore be emptied in between.
    TDataFlowGuard(const TDeviceDataFlow& flow, bool write) : FFlow(flow), FWrite(write)
    {
        if (FFlow)
            FFlow(FWrite, true);
    }
    ~TDataFlowGuard()
    {
        if (FFlow)
            FFlow(FWrite, false);
    }
    TDataFlowGuard(const TDataFlowGuard&) = delete;
    TDataFlowGuard& operator=(const TDataFlowGuard&) = delete;

private:
    const TDeviceDataFlow& FFlow;
    bool FWrite;
};

// One logged operation: a blue heading with a child group under it. The
// group is closed on every way out; Done puts the result on the heading's row.
class TLogOperation {
public:
    // The log state is sampled once here, so the closing of the child group matches its opening
    // even if logging is switched on or off during the operation.
    explicit TLogOperation(const QString& heading) : FOn(LogEnabled())
    {
        if (FOn) {
            LogWriteLnBlue(heading);
            LogBeginChild();
        }
    }
    ~TLogOperation()
    {
        if (FOn && !FDone)
            LogEndChild();
    }
    TLogOperation(const TLogOperation&) = delete;
    TLogOperation& operator=(const TLogOperation&) = delete;

    void Done(bool ok, const QString& detail = QString(), TAlphaColor detailColor = LogColor::Blue)
    {
        if (!FOn || FDone)
            return;
        // Set before the log calls, so the destructor cannot close the group a second time. The
        // group must end before LogAppend, or the detail would land on the last child row instead
        // of the heading.
        FDone = true;
        LogEndChild();
        if (!detail.isEmpty())
            LogAppend(detail, detailColor);
        LogResult(ok);
    }

private:
    bool FOn;
    bool FDone = false;
};

// Opens the progress panel with text when asked. Inside a full-image write
// the outer panel stays and takes the text and the progress of every step.
bool OpenProgress(bool show, int max, const QString& text, bool canAbort = false)
{
    // False means that no panel was opened by this call, either because none was asked for or
    // because ShowInfoProgress reported so. The callers hand the result to a TInfoGuard.
    if (!show)
        return false;
    const bool opened = ShowInfoProgress(max, true, canAbort);
    SetInfoText(text);
    return opened;
}

} // namespace

// -- creation ----------------------------------------------------------------

TUniSerialInterface::TUniSerialInterface(QObject* owner) : QObject(owner)
{
    // The port object is created but not opened; OpenPort does that. FComPort must be set before
    // Clear, which puts the timeouts on it.
    FOwnPort.reset(TSerialPort::NewCreate(nullptr, QStringLiteral("4-way Interface")));
    FComPort = FOwnPort.get();
    FComPort->SetPort(QStringLiteral("COM1"));
    FComPort->SetBaudrate(OwnPortBaudrate);
    // The offline flag makes this only record the mode and its log prefix; no command is sent.
    SetInterfaceMode(imTorvan32_TVB, true, false);
    Clear();
}

TUniSerialInterface::~TUniSerialInterface()
{
    // The callbacks are dropped first, because the disconnect below still sends commands and must
    // not call into owners that may already be going away.
    FOnDeviceDataFlow = nullptr;
    FOnInterfaceConnectionLost = nullptr;
    // An abort raised while disconnecting must not leave the destructor, since an exception
    // escaping from one ends the program.
    CatchAbort([this] { DisconnectInterface(); });
    // DisconnectInterface normally stops the timer through ClosePort; this call covers the case
    // where an abort cut it short.
    KeepAliveStop();
}

QString TUniSerialInterface::InterfaceVersionToStr(uint16_t v)
{
    // Splits the packed number into four decimal digits groups: 20105 gives h = 201 and l = 5,
    // which is shown as 20.1.0.5.
    const int h = (v / 100) % 256;
    const int l = v % 100;
    return Format(QStringLiteral("%d.%d.%d.%d"), h / 10, h % 10, l / 10, l % 10);
}

void TUniSerialInterface::Clear()
{
    // Resets what was learned from the interface and the ESC. The chosen interface mode, its log
    // prefix and the shared-port flag are settings and survive.
    ClearDevice();
    // A starting assumption: an ACK_I_INVALID_CHANNEL answer to a reset or init command lowers it
    // to what the interface really serves.
    FMaxValidEscNum = 8;
    FAborted = false;
    FESCNum = 1;
    FInterfaceConnected = false;
    FInterfaceVersion = 0;
    FInterfaceName.clear();
    FLast_ACK = ACK_OK;
    FLineState = 0;
    FOneWire = false;
    FProtocolVersion = 0;
    FSupportsMultiESC = false;
    O_CMD_ID = I_CMD_ID = _UNKNOWN;
    O_ADRESS = I_ADRESS = 0;
    O_PARAM.clear();
    I_PARAM.clear();
    O_PARAM_LEN = I_PARAM_LEN = 0;
    if (FComPort) {
        FComPort->SetReadTotalTimeoutConstant(500);
        FComPort->SetWriteTotalTimeoutConstant(3000);
    }
    FInterfaceModeDetected = imTorvan32_TVB;
}

void TUniSerialInterface::ClearDevice()
{
    // Entry 0 of the MCU list stands for no known MCU. FDeviceBrand is not touched here; it keeps
    // its last value until the next Send_cmd_DeviceInitFlash.
    FDeviceConnected = false;
    FMCUInfo = MCUInfoList.value(0);
    FMCUidRaw = 0;
    FBootloaderRev = 0;
}

void TUniSerialInterface::Abort()
{
    FAborted = true;
}

// -- properties that go to the port -------------------------------------------

int TUniSerialInterface::Baudrate()
{
    return FComPort ? FComPort->Baudrate() : 0;
}

void TUniSerialInterface::SetBaudrate(int value)
{
    if (FComPort)
        FComPort->SetBaudrate(FSharedPort ? value : OwnPortBaudrate);
}

int TUniSerialInterface::PortCount() const { return FComPort ? FComPort->PortCount() : 0; }
int TUniSerialInterface::PortIndex() const { return FComPort ? FComPort->PortIndex() : -1; }
QString TUniSerialInterface::Port() const { return FComPort ? FComPort->Port() : QString(); }
bool TUniSerialInterface::TestPortOnEnum() const { return FComPort && FComPort->TestPortOnEnum(); }
void TUniSerialInterface::SetTestPortOnEnum(bool value) { if (FComPort) FComPort->SetTestPortOnEnum(value); }
bool TUniSerialInterface::BluetoothLEenabled() const { return FComPort && FComPort->BluetoothLEenabled(); }
void TUniSerialInterface::SetBluetoothLEenabled(bool value) { if (FComPort) FComPort->SetBluetoothLEenabled(value); }
bool TUniSerialInterface::BLEselected() const { return FComPort && FComPort->BLEselected(); }

void TUniSerialInterface::SetPortIndex(int value)
{
    // Disconnecting comes first, while the old port is still selected, so that the ESC resets and
    // the exit command reach the old interface.
    DisconnectInterface();
    if (FComPort)
        FComPort->SetPortIndex(value);
}

void TUniSerialInterface::SetPort(const QString& value)
{
    DisconnectInterface();
    if (FComPort)
        FComPort->SetPort(value);
}

bool TUniSerialInterface::EnumComPorts(bool ShowErrors)
{
    return FComPort && FComPort->EnumComPorts(ShowErrors);
}

bool TUniSerialInterface::GetComPortList(QStringList& List)
{
    return FComPort && FComPort->GetComPortList(List);
}

// -- port and interface -------------------------------------------------------

bool TUniSerialInterface::OpenPort(bool ShowErrors)
{
    FDontUseKeepAliveTimer = false;
    if (FSharedPort) {
        // A shared port is neither opened nor configured here; it must already be connected by its
        // owner. It runs without the keep-alive timer, as does a Bluetooth LE port below.
        FDontUseKeepAliveTimer = true;
        return FComPort && FComPort->Connected();
    }
    FDontUseKeepAliveTimer = FComPort->BLEselected();
    FComPort->SetWaitforArduinoBootloader(FIsArduino4wayInterface);
    const bool ok = FComPort->Open(ShowErrors);
    if (!ok && ShowErrors)
        ShowError(FormatEsc(QStringLiteral("Connection to Interface at %s failed!\\n\\nError: %s\\n\\nPlease check usb/serial port settings!"),
                            FComPort->Port(), FComPort->LastErrorMsg()));
    return ok;
}

bool TUniSerialInterface::ClosePort()
{
    // The state is cleared even when the port itself stays open, so a shared port also ends up
    // with the interface marked as disconnected.
    Clear();
    KeepAliveStop();
    // A shared port belongs to someone else, so leaving it open counts as success.
    if (FSharedPort || !FComPort)
        return true;
    FComPort->Close();
    return !FComPort->Connected();
}

void TUniSerialInterface::SharePort(TSerialPort* AComPort)
{
    if (!AComPort || AComPort == FComPort)
        return;
    // Raised before disconnecting, so ClosePort leaves the own port alone; that port is destroyed
    // by the reset below. FComPort is moved to the new port before that, so it never points at a
    // deleted object. Ownership of AComPort stays with the caller.
    FSharedPort = true;
    DisconnectInterface();
    FComPort = AComPort;
    FOwnPort.reset();
    FDontUseKeepAliveTimer = true;
}

bool TUniSerialInterface::Send_cmd_ProtocolGetVersion()
{
    // A version answer without its byte fails the step: no version is not version 0.
    const bool ok = Transact(_ProtocolGetVersion, {}, 0) && !I_PARAM.isEmpty();
    if (ok) {
        FProtocolVersion = uint8_t(I_PARAM[0]);
        if (LogEnabled())
            LogAppend(QStringLiteral(" v") + QString::number(FProtocolVersion), LogColor::Blue);
    }
    return ok;
}

bool TUniSerialInterface::Send_cmd_InterfaceGetName()
{
    const bool ok = Transact(_InterfaceGetName, {}, 0);
    if (!ok)
        return false;
    FInterfaceName = QString::fromLatin1(I_PARAM).trimmed();
    // A lower-case m among the first two characters marks an interface serving several ESCs: a
    // name starting with "m4" qualifies. "ARDU" has no such mark and is therefore handled
    // separately below.
    FSupportsMultiESC = FInterfaceName.mid(0, 2).contains(QLatin1Char('m'));
    if (FInterfaceName == QLatin1String("ARDU")) {
        FSupportsMultiESC = true;
        FDontUseKeepAliveTimer = true;
    }
    if (LogEnabled())
        LogAppend(QStringLiteral(" ") + FInterfaceName, LogColor::Fuchsia);
    return true;
}

bool TUniSerialInterface::Send_cmd_InterfaceGetVersion()
{
    const bool ok = Transact(_InterfaceGetVersion, {}, 0) && !I_PARAM.isEmpty();
    // Bytes 200 and 1 give 20001, exactly the minimum. If only the first byte arrives, the second
    // counts as 0, and the resulting 20000 is below it.
    if (ok)
        FInterfaceVersion = uint16_t(uint8_t(I_PARAM[0]) * 100 + (I_PARAM.size() > 1 ? uint8_t(I_PARAM[1]) : 0));
    return ok;
}

bool TUniSerialInterface::Send_cmd_InterfaceExit()
{
    return Transact(_InterfaceExit, {}, 0);
}

bool TUniSerialInterface::CheckVersionGates()
{
    // An old protocol is refused outright. An old interface version, checked further down, is left
    // to the user, who may ignore the warning and go on.
    if (FProtocolVersion < MinProtocolVersion) {
        if (LogEnabled())
            LogWriteLnRed(Format(QStringLiteral("Found outdated protocol v%d"), FProtocolVersion));
        ShowError(FormatEsc(QStringLiteral("Connection to 4-way Interface \"%s\" succeeded.\\n\\nFound outdated protocol revision %d!\\n\\nPlease update the Interface to a supported revision!\\n(Protocol %d or higher)"),
                            FInterfaceName, FProtocolVersion, MinProtocolVersion));
        // Sent while the port is still open; ConnectInterface closes it once this method has
        // returned false.
        Send_cmd_InterfaceExit();
        return false;
    }
    // The higher minimum applies to Arduino interfaces with a name other than "ARDU". With version
    // 20003, "ARDU" passes the check and the others bring up the warning.
    const bool arduinoKind = FIsArduino4wayInterface && FInterfaceName != QLatin1String("ARDU");
    const uint16_t minVersion = arduinoKind ? MinArduinoInterfaceVersion : MinInterfaceVersion;
    if (FInterfaceVersion >= minVersion)
        return true;
    if (LogEnabled())
        LogWriteLnRed(Format(QStringLiteral("Found outdated interface v%d"), FInterfaceVersion));
    if (WarningAbortIgnore(FormatEsc(QStringLiteral("Connection to 4-way Interface \"%s\" succeeded.\\n\\nFound outdated interface revision %d!\\n\\nPlease update the Interface to a supported revision!\\n(Protocol %d or higher)"),
                                     FInterfaceName, FInterfaceVersion, minVersion),
                           mbAbort)) {
        Send_cmd_InterfaceExit();
        return false;
    }
    return true;
}

bool TUniSerialInterface::ConnectInterface(bool ShowErrors)
{
    // An existing connection is taken as it is, without asking the interface again; ConnectDevice
    // does the liveness check.
    if (FInterfaceConnected) {
        KeepAliveStart();
        return true;
    }
    if (!OpenPort(ShowErrors))
        return false;
    TLogOperation log(FIntfPref + QStringLiteral("Serial Connect To Interface:"));
    if (FAutoCheck1Wire)
        Check1WireConnection();
    // The first failing query skips the rest. All three are needed before CheckVersionGates, which
    // compares both versions and depends on the name.
    const bool answered = Send_cmd_ProtocolGetVersion() && Send_cmd_InterfaceGetName() && Send_cmd_InterfaceGetVersion();
    FInterfaceConnected = answered;
    if (FInterfaceConnected)
        FInterfaceConnected = CheckVersionGates();
    // Only missing answers are reported here. When a version check refused the interface, it has
    // already shown its own message, which is why the result is kept apart in answered.
    if (!answered && ShowErrors)
        ShowError(ExpandEscapes(QStringLiteral("Connection to 4-way Interface failed!\\n\\nPlease check usb/serial Port- und power-connections to the Interface!")));
    log.Done(FInterfaceConnected);
    if (FInterfaceConnected && LogEnabled()) {
        LogAppend(QStringLiteral(": "), LogColor::Black);
        LogAppend(FInterfaceName, LogColor::Fuchsia);
        LogAppend(QStringLiteral("v") + InterfaceVersionStr(), LogColor::Blue);
    }
    // ClosePort also clears the name and versions, so it must come after the log lines that use
    // them.
    if (!FInterfaceConnected)
        ClosePort();
    else
        KeepAliveStart();
    return FInterfaceConnected;
}

bool TUniSerialInterface::Send_cmd_InterfaceSetMode(TUniInterfaceMode mode)
{
    return Transact(_InterfaceSetMode, OneByte(mode), 0);
}

bool TUniSerialInterface::SetInterfaceMode(TUniInterfaceMode NewInterfaceMode, bool offline, bool ShowErrors)
{
    bool ok = true;
    // Three cases: offline only records the mode, a connected interface must accept it first, and
    // without a connection it is recorded without being sent. If the interface refuses, the old
    // mode and prefix stay.
    if (offline) {
        if (LogEnabled() && NewInterfaceMode == imTorvan32_TVB)
            LogWriteLnFuchsia(QStringLiteral("ArmTVB"));
    } else if (FInterfaceConnected) {
        ok = Send_cmd_InterfaceSetMode(NewInterfaceMode);
        if (ok && LogEnabled() && NewInterfaceMode == imTorvan32_TVB)
            LogWriteLnFuchsia(QStringLiteral("Torvan32"));
        if (!ok && ShowErrors)
            ShowError(QStringLiteral("Failed to set interface to appropriate mode!"));
    }
    if (ok) {
        FInterfaceMode = NewInterfaceMode;
        FIntfPref = NewInterfaceMode == imTorvan32_TVB ? QStringLiteral("imTorvan32_TVB: ") : QString();
    }
    return ok;
}

bool TUniSerialInterface::DisconnectInterface()
{
    if (FInterfaceConnected) {
        if (FSupportsMultiESC) {
            // No forced reset is needed for the selected ESC here, because the loop below resets
            // the ESCs one by one from number 1.
            DisconnectDevice(false);
            for (int n = 1; n <= FMaxValidEscNum; ++n) {
                FESCNum = uint8_t(n);
                // Stops at the first failure. With an interface for four ESCs, number 5 is
                // answered with ACK_I_INVALID_CHANNEL, FMaxValidEscNum drops to 4 and the loop
                // ends. The changed FESCNum does no harm, as Clear puts it back to 1.
                if (!DeviceReset())
                    break;
            }
        } else {
            DisconnectDevice(true);
        }
        if (FComPort && FComPort->Connected())
            Send_cmd_InterfaceExit();
    }
    // Also runs when no interface was connected, so callers may disconnect at any time; the result
    // is true in either case.
    ClosePort();
    return true;
}

// -- ESC selection and connection ---------------------------------------------

void TUniSerialInterface::SetESCNum(uint8_t value)
{
    const QString text = FIntfPref + QStringLiteral("New target ESC") + QStringLiteral("#") + QString::number(value) + QStringLiteral(":");
    // A number out of range is logged and the current selection stays. After the interface has
    // lowered FMaxValidEscNum to 4, number 5 is refused here without asking it.
    if (value < 1 || value > FMaxValidEscNum) {
        if (LogEnabled())
            LogWriteLnRed(text);
        return;
    }
    if (value == FESCNum)
        return;
    if (LogEnabled())
        LogWriteLnBlue(text);
    // Must run before FESCNum changes, because the reset goes to the ESC that FESCNum names. It
    // also clears the device data, so the new ESC has to be connected with ConnectDevice.
    DisconnectDevice(FDeviceBrand == _BrandSiLabs || FDeviceBrand == _BrandTorvan32);
    FESCNum = value;
}

bool TUniSerialInterface::Send_cmd_DeviceReset()
{
    // Channels on the wire count from 0, so ESC 1 is sent as 0.
    const bool ok = Transact(_DeviceReset, OneByte(FESCNum - 1), 0);
    // A refused ESC 5 leaves 4 as the highest valid number. A refused ESC 1 leaves 0, and
    // ConnectDevice then stops asking.
    if (!ok && FLast_ACK == ACK_I_INVALID_CHANNEL)
        FMaxValidEscNum = FESCNum - 1;
    return ok;
}

bool TUniSerialInterface::DeviceReset()
{
    TLogOperation log(Format(QStringLiteral("DeviceReset ESC#%d:"), FESCNum));
    const bool ok = Send_cmd_DeviceReset();
    log.Done(ok);
    return ok;
}

bool TUniSerialInterface::Send_cmd_DeviceInitFlash()
{
    // Forgotten before asking, so that a failed attempt cannot be explained with the brand of the
    // previous ESC.
    FDeviceBrand = _BrandNone;
    FMCUidRaw = 0;
    bool ok = Transact(_DeviceInitFlash, OneByte(FESCNum - 1), 0);
    // More than four bytes only bring up this log line; the surplus is ignored and the connection
    // goes on.
    if (ok && I_PARAM.size() != 4 && LogEnabled())
        LogWriteLnRed(QStringLiteral("unexpected parameter length"));
    // Fewer than four bytes cannot name an MCU and a bootloader.
    if (ok && I_PARAM.size() < 4)
        ok = false;
    if (ok) {
        FInterfaceModeDetected = FInterfaceMode;
        if (FInterfaceMode == imTorvan32_TVB) {
            FMCUInfo = MCUInfoList.value(0);
            // The low byte comes first: 0x06 followed by 0x1F gives 0x1F06.
            FMCUidRaw = uint16_t(uint8_t(I_PARAM[0]) + 256 * uint8_t(I_PARAM[1]));
            FBootloaderRev = uint8_t(I_PARAM[2]);
            ok = FBootloaderRev >= 50;
            FInterfaceModeDetected = TUniInterfaceMode(uint8_t(I_PARAM[3]));
            FMCUInfo = MCUInfoList.value(FindMCUidx(FMCUidRaw));
            if (ok) {
                // The ID decides: 0 is an unknown MCU, above 0xDFFF is SiLabs and 0x9000 to 0xDFFF
                // is Atmel. All of these fail, but the brand is kept so that ConnectDevice can
                // stop retrying and name the reason. IDs from 1 to 0x8FFF also need a Torvan32
                // bootloader revision.
                if (FMCUInfo.ID == 0) {
                    ok = false;
                } else if (FMCUInfo.ID > 0x8FFF) {
                    ok = false;
                    FDeviceBrand = FMCUInfo.ID > 0xDFFF ? _BrandSiLabs : _BrandAtmel;
                } else if (IsTorvan32BootloaderRev(FBootloaderRev)) {
                    FDeviceBrand = _BrandTorvan32;
                } else {
                    ok = false;
                }
            }
            if (LogEnabled()) {
                if (ok) {
                    LogAppend(QStringLiteral(": "), LogColor::Black);
                    LogAppend(FMCUInfo.DeviceName, LogColor::Fuchsia);
                }
                LogWriteLnBlue(QStringLiteral("FOUND: ") + FMCUInfo.DeviceName);
                TLogChildGuard child;
                if (ok)
                    LogWriteLnBlack(QStringLiteral("Device family:    ARM 32 Bit"));
                // On failure the raw signature is logged instead of the table's ID, so an unknown
                // chip can still be identified from the log.
                LogWriteLnBlack(QStringLiteral("Device signature: ") + Format(QStringLiteral("$%.4x"), ok ? FMCUInfo.ID : FMCUidRaw));
                if (ok)
                    LogWriteLnBlack(QStringLiteral("FlashSize:        ") + Format(QStringLiteral("$%.4x"), FMCUInfo.Flash));
                // The revision is shown as a character and as a number: 50 appears as "2" #50.
                LogWriteLnBlack(QStringLiteral("Bootloader:       ") +
                                Format(QStringLiteral("\"%s\" #%d"), QString(QChar(FBootloaderRev)), FBootloaderRev));
            }
        }
    }
    if (!ok && FLast_ACK == ACK_I_INVALID_CHANNEL)
        FMaxValidEscNum = FESCNum - 1;
    FDeviceConnected = ok;
    return ok;
}

bool TUniSerialInterface::ConnectDevice(bool ShowErrors)
{
    if (!FInterfaceConnected) {
        ClearDevice();
        return false;
    }
    // Either check can change the state tested next. If only the ESC was lost, the device data is
    // cleared and the block below reconnects at once; if the interface was dropped, the method
    // returns false.
    if (FDeviceConnected)
        CheckDeviceConnectionAlive();
    else
        CheckInterfaceConnectionAlive();
    if (FInterfaceConnected && !FDeviceConnected) {
        TLogOperation log(FIntfPref + QStringLiteral("Connect to ESC") + QStringLiteral("#") + QString::number(FESCNum) +
                          QStringLiteral(":"));
        if (FESCNum > FMaxValidEscNum) {
            // The interface serves fewer ESCs (none at all when it reported
            // 0): no channel to ask.
            FLast_ACK = ACK_I_INVALID_CHANNEL;
        } else {
            // The return value is ignored on purpose of the logic below: only FLast_ACK decides
            // whether an init is worth trying.
            Send_cmd_DeviceReset();
            // "ARDU" interfaces up to version 20004 that answer the reset with a general error get
            // no init attempts at all.
            const bool arduOld = FLast_ACK == ACK_D_GENERAL_ERROR && FIsArduino4wayInterface &&
                                 FInterfaceName == QLatin1String("ARDU") && FInterfaceVersion <= 20004;
            if (FLast_ACK != ACK_I_INVALID_CHANNEL && !arduOld) {
                for (int attempt = 0; attempt < FConnectDeviceRetry; ++attempt) {
                    SleepMs(100);
                    // Only ACK_D_GENERAL_ERROR is worth another attempt. Success, a different
                    // acknowledge or a recognised 8-bit brand ends the loop, since repeating would
                    // not change the outcome.
                    if (Send_cmd_DeviceInitFlash() || FLast_ACK != ACK_D_GENERAL_ERROR ||
                        FDeviceBrand == _BrandSiLabs || FDeviceBrand == _BrandAtmel)
                        break;
                }
            }
        }
        if (!FDeviceConnected && ShowErrors) {
            // The order matters: a recognised wrong ESC type is a more precise reason than the
            // last acknowledge, so it is tested first.
            if (FDeviceBrand == _BrandSiLabs || FDeviceBrand == _BrandAtmel)
                ShowError(FormatEsc(QStringLiteral("Torvan/Torvan_S 8Bit ESC found.\\n\\n%s can only be used with Torvan_32 type ESCs!"), GetProductName()));
            else if (FDeviceBrand == _BrandNone && IsNonTorvan32BootloaderRev(FBootloaderRev))
                ShowError(FormatEsc(QStringLiteral("Unknown ESC found.\\n\\n%s can only be used with Torvan_32 type ESCs!"), GetProductName()));
            else if (FLast_ACK == ACK_I_INVALID_CHANNEL)
                ShowWarning(FormatEsc(QStringLiteral("Serial Interface \"%s\" connected succesfully.\\n\\nConnection to ESC#%d failed!\\nChannel number %d exceeds the capabilities of the current interface!"),
                                      FInterfaceName, FESCNum, FESCNum));
            else
                ShowWarning(FormatEsc(QStringLiteral("Serial Interface \"%s\" connected succesfully.\\n\\nConnection to ESC#%d failed!\\nPlease check data- und power-connections to the ESC!"),
                                      FInterfaceName, FESCNum));
        }
        log.Done(FDeviceConnected);
        if (FDeviceConnected && LogEnabled())
            LogAppend(QStringLiteral(": ") + FMCUInfo.DeviceName, LogColor::Fuchsia);
    }
    // The progress share of one page erase: a page size of 1024 gives 102.
    // Send_cmd_DevicePageErase and the full-image write use it, so it has to follow the device
    // identification.
    PgEraseProg = FlashPageSize() / 10;
    return FDeviceConnected;
}

bool TUniSerialInterface::DisconnectDevice(bool ForceResetDevice)
{
    if (LogEnabled())
        LogWriteLnBlue(Format(QStringLiteral("DisconnectDevice ESC#%d:"), FESCNum));
    // The reset is sent only to a connected device and before ClearDevice forgets it. The device
    // data is cleared in any case.
    if (FDeviceConnected && ForceResetDevice) {
        TLogChildGuard child;
        Send_cmd_DeviceReset();
    }
    ClearDevice();
    return true;
}

bool TUniSerialInterface::Send_cmd_DeviceTestAlive()
{
    return Transact(_InterfaceTestAlive, {}, 0);
}

bool TUniSerialInterface::Send_cmd_InterfaceTestAlive()
{
    // The version query is used because it works without a connected ESC, as in ConnectInterface.
    // The returned byte is not stored.
    return Transact(_ProtocolGetVersion, {}, 0);
}

bool TUniSerialInterface::CheckDeviceConnectionAlive()
{
    if (!FDeviceConnected)
        return false;
    if (Send_cmd_DeviceTestAlive())
        return true;
    // A general error is still an answer, so the interface is alive and only the ESC is forgotten.
    // Any other failure means the link itself is in doubt, and the whole interface is dropped.
    const bool deviceGone = FLast_ACK == ACK_D_GENERAL_ERROR;
    if (LogEnabled())
        LogWriteLnRed(deviceGone ? QStringLiteral("Device disconnected or connection lost...")
                                 : QStringLiteral("Interface hangs Disconnecting..."));
    if (deviceGone)
        ClearDevice();
    else
        DropInterface();
    return false;
}

bool TUniSerialInterface::CheckInterfaceConnectionAlive()
{
    if (Send_cmd_InterfaceTestAlive())
        return true;
    DropInterface();
    return false;
}

// -- flash operations -----------------------------------------------------------

bool TUniSerialInterface::NeedsTorvan32Device() const
{
    return FDeviceConnected && FInterfaceMode == imTorvan32_TVB;
}

bool TUniSerialInterface::Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes)
{
    return Send_cmd_DeviceRead(Buff, StartAddress, NumBytes);
}

bool TUniSerialInterface::Send_cmd_DeviceRead(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes)
{
    // Emptied first, so old content never passes as read data. After a failed read it holds the
    // blocks received before the failing one.
    Buff.clear();
    if (!FDeviceConnected)
        return false;
    TLogOperation log(QStringLiteral("Send_cmd_DeviceRead:"));
    bool ok = true;
    {
        TInfoGuard info(OpenProgress(NumBytes > 256, NumBytes, QStringLiteral("Reading Flash ...")));
        uint32_t address = StartAddress;
        int remaining = NumBytes;
        while (ok && remaining > 0) {
            // With 600 bytes and a limit of 256, the blocks are 256, 256 and 88 bytes. The lower
            // bound of 1 keeps the loop moving if FMaxRXByteCount is 0.
            const int length = std::min(remaining, std::max(1, std::min(FMaxRXByteCount, 256)));
            ok = false;
            for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
                // Every block must be the one asked for: a short or shifted
                // block would otherwise pass as read.
                ok = Transact(_DeviceRead, OneByte(length), uint16_t(address)) &&
                     I_PARAM.size() == length && I_ADRESS == uint16_t(address);
                // Transact may have succeeded with a wrong block, which leaves no error text; this
                // supplies one for the log without overwriting an existing message.
                if (!ok && FLastUniSerErr.isEmpty() && Last_ACK() == ACK_OK)
                    FLastUniSerErr = Format(QStringLiteral("Unexpected block: %d bytes at $%.4x"), int(I_PARAM.size()), I_ADRESS);
            }
            if (!ok)
                break;
            Buff.append(I_PARAM);
            address += uint32_t(length);
            remaining -= length;
            AddInfoProgress(length);
        }
    }
    ok = ok && Buff.size() == NumBytes;
    if (!FLastUniSerErr.isEmpty() && LogEnabled())
        LogWriteLnRed(FLastUniSerErr);
    log.Done(ok, Format(QStringLiteral("(%d Bytes)"), int(Buff.size())));
    if (!ok)
        ShowError(QStringLiteral("Failed to read Flash!"));
    return ok;
}

bool TUniSerialInterface::Send_cmd_DeviceWrite(const QByteArray& BuffStr, uint16_t StartAddress)
{
    if (!FDeviceConnected) {
        ShowError(QStringLiteral("Failed to write Flash!"));
        return false;
    }
    TLogOperation log(QStringLiteral("Send_cmd_DeviceWrite"));
    bool ok = true;
    int written = 0;
    {
        TInfoGuard info(OpenProgress(BuffStr.size() > 256, int(BuffStr.size()), QStringLiteral("Writing Flash ...")));
        const int blockSize = std::max(1, std::min(FMaxTXByteCount, 256));
        // Nothing is erased here, so the caller has to see to that. Blocks written before a
        // failure stay in the flash, and written counts only the successful ones: if the third
        // 256-byte block fails, the log says 512 bytes.
        while (written < BuffStr.size()) {
            const QByteArray block = BuffStr.mid(written, blockSize);
            const uint16_t address = uint16_t(StartAddress + written);
            ok = Transact(_DeviceWrite, block, address);
            if (!ok) {
                // Written only at the second try: make sure the first did no harm.
                ok = Transact(_DeviceWrite, block, address) && Transact(_DeviceVerify, block, address);
            }
            if (!ok) {
                FLastUniSerErr = QStringLiteral("Flash writing Block failed");
                if (LogEnabled())
                    LogWriteLnRed(FLastUniSerErr);
                break;
            }
            written += int(block.size());
            AddInfoProgress(int(block.size()));
        }
    }
    log.Done(ok, Format(QStringLiteral("(%d Bytes)"), written));
    if (!ok)
        ShowError(QStringLiteral("Failed to write Flash!"));
    return ok;
}

bool TUniSerialInterface::Send_cmd_DeviceVerify(const QByteArray& BuffStr, uint16_t StartAddress, bool* PUserAborted, bool Verbose)
{
    // This early return leaves *PUserAborted unchanged, so the caller should initialise it.
    if (!FDeviceConnected)
        return false;
    TLogOperation log(QStringLiteral("cmd_DeviceVerify:"));
    bool ok = true;
    bool aborted = false;
    {
        TInfoGuard info(OpenProgress(BuffStr.size() > 256 && Verbose, int(BuffStr.size()),
                                     QStringLiteral("Verifying Flash ..."), PUserAborted != nullptr));
        const int blockSize = std::max(1, std::min(FMaxTXByteCount, 256));
        for (int done = 0; ok && !aborted && done < BuffStr.size(); done += blockSize) {
            const QByteArray block = BuffStr.mid(done, blockSize);
            // A pass adds 1, a failure takes 2, and the block is accepted above 0. A clean first
            // try is enough, but after one failure (-2) it takes three passes (-1, 0, 1). Verbose
            // gives up at the fourth failure, otherwise the first one ends it.
            int score = 0;
            int failures = 0;
            const uint16_t address = uint16_t(StartAddress + done);
            for (;;) {
                // A late answer to an earlier block must not pass this one.
                if (Transact(_DeviceVerify, block, address) && I_ADRESS == address) {
                    ++score;
                } else {
                    score -= 2;
                    ++failures;
                }
                // Looked at after each exchange, so a running transaction is completed first. An
                // abort wins even if the block has just passed.
                if (PUserAborted && InfoPanelOpen() && InfoAborted()) {
                    aborted = true;
                    break;
                }
                if (score > 0)
                    break;
                if (Verbose ? failures > 3 : failures >= 1) {
                    ok = false;
                    break;
                }
            }
            if (!aborted)
                AddInfoProgress(int(block.size()));
        }
    }
    // An abort also returns false; *PUserAborted is how the caller tells it from a real mismatch.
    // No error dialog follows an abort.
    if (aborted)
        ok = false;
    if (!ok)
        FLastUniSerErr = aborted ? QStringLiteral("Verifying flash aborted.") : QStringLiteral("Error verifying flash!");
    if (PUserAborted)
        *PUserAborted = aborted;
    if (!ok && LogEnabled())
        LogWriteLnRed(FLastUniSerErr);
    log.Done(ok);
    if (!ok && !aborted && Verbose)
        ShowError(QStringLiteral("Failed to verify Flash!"));
    return ok;
}

bool TUniSerialInterface::Send_cmd_DevicePageErase(int StartAddress)
{
    if (!NeedsTorvan32Device())
        return false;
    if (LogEnabled())
        LogWriteLnBlack(Format(QStringLiteral("cmd_DevicePageErase ($%.4x)"), StartAddress));
    SetInfoText(QStringLiteral("Erasing Flash ..."));
    TDataFlowGuard flow(FOnDeviceDataFlow, true);
    TLogChildGuard child;
    // The page is sent as a number in units of 1024 bytes, whatever the real page size, and
    // limited to 0 to 63: address 0x7C00 becomes 31.
    const bool ok = Transact(_DevicePageErase, OneByte((StartAddress >> 10) & 0x3F), 0);
    AddInfoProgress(PgEraseProg);
    return ok;
}

bool TUniSerialInterface::Send_cmd_DeviceEraseAll(bool /*Verify*/, bool ShowProgress, bool Silent)
{
    if (!NeedsTorvan32Device())
        return false;
    // Declared before the child guard and so destroyed after it: the log group is closed before
    // the suspension ends.
    std::unique_ptr<TLogSuspendGuard> quiet;
    if (Silent && LogEnabled())
        quiet = std::make_unique<TLogSuspendGuard>();
    if (LogEnabled())
        LogWriteLnBlue(QStringLiteral("cmd_DeviceErase_ARM_TVB_All:"));
    TLogChildGuard child;
    const int page = FlashPageSize();
    TInfoGuard info(OpenProgress(ShowProgress, PgEraseProg + (FlashSize() - page - 8192) + (page / 4 * 3),
                                 QStringLiteral("Erasing Flash ...")));
    // Sends two page erases: the page containing address 8192 and the one where the setup section
    // starts. The second is skipped if the first fails.
    const bool ok = Send_cmd_DevicePageErase(uint16_t((8192 / page) * page)) &&
                    Send_cmd_DevicePageErase(SetupSectionStart(Is_64k()));
    return ok;
}

bool TUniSerialInterface::Send_cmd_DeviceReadTorvanSetupSection(QByteArray& SetupMem)
{
    // Cleared before the device check, so a refused call also leaves an empty buffer.
    SetupMem.clear();
    if (!NeedsTorvan32Device())
        return false;
    return Send_cmd_DeviceRead(SetupMem, SetupSectionStart(Is_64k()), 256);
}

bool TUniSerialInterface::Send_cmd_DeviceWriteTorvanSetupSection(const QByteArray& WriteMem, bool Verify)
{
    if (!NeedsTorvan32Device())
        return false;
    TDataFlowGuard flow(FOnDeviceDataFlow, true);
    const uint16_t address = SetupSectionStart(Is_64k());
    // Newer bootloaders erase the page themselves.
    if (FBootloaderRev <= 101 && !Send_cmd_DevicePageErase(address))
        return false;
    if (!Send_cmd_DeviceWrite(WriteMem, address))
        return false;
    // A failed erase or write returns false, but a failed verify raises an abort, so callers must
    // be ready for control not to come back here.
    if (Verify && !Send_cmd_DeviceVerify(WriteMem, address, nullptr, true))
        ShowErrorAndAbort(QStringLiteral("Flash verify failed."));
    return true;
}

bool TUniSerialInterface::Send_cmd_DeviceWriteFull(const QByteArray& FlashStr, TTorvan& TorvanTarget, bool Verify)
{
    if (!NeedsTorvan32Device())
        return false;
    // PgEraseProg must already fit the connected MCU, which ConnectDevice takes care of.
    return WriteFullImage(*this, FlashStr, TorvanTarget, Verify, PgEraseProg);
}
