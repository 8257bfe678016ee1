// The flight-controller link: creation, port, MSP transport, the link
// operations forwarded to the inner 4-way client, and the properties.

#include "CleanFlightInterface.h"

#include "MsgDialogs.h"
#include "MsgLog.h"
#include "MspCommands.h"
#include "MspFrame.h"
#include "SerialPort.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "UniSerialInterface.h"

namespace {

// Talks to a flight controller over one serial port in two protocols: MSP, handled here, and the
// 4-way protocol, handled by an inner client that shares the port. An MSP command runs from
// Exchange through send_msp and recv_msp down to single bytes, each read with a time-out of its
// own. Operations on the ESC are handed to the inner client, and ConnectDevice reaches it only
// while FMSP_4way_Active is set. That flag and FInterfaceConnectedMSP also decide which mode is
// reported. A change of port disconnects first.
constexpr int MspByteTimeOutMs = 500;
// Limits how long recv_msp goes on skipping answers to other commands.
constexpr int MspSkipWindowMs = 5000;
constexpr int ClearByteTimeOutMs = 50;
// Limits only what the log shows of dropped bytes, not how many are dropped.
constexpr int ClearLogMaxBytes = 128;

// Restores the port's read time-out after a read with a time-out of its own.
class TReadTimeOut {
public:
    // The old time-out is saved before the body overwrites it. The port must outlive this object,
    // since the destructor writes to it.
    TReadTimeOut(TSerialPort* port, int ms) : FPort(port), FOld(port->ReadTotalTimeoutConstant())
    {
        FPort->SetReadTotalTimeoutConstant(ms);
    }
    ~TReadTimeOut() { FPort->SetReadTotalTimeoutConstant(FOld); }
    TReadTimeOut(const TReadTimeOut&) = delete;
    TReadTimeOut& operator=(const TReadTimeOut&) = delete;

private:
    // Borrowed, not owned.
    TSerialPort* FPort;
    int FOld;
};

// Shows a byte as character, decimal and hex: 0x41 becomes "A",65,0x41.
QString ByteText(uint8_t b)
{
    return Format(QStringLiteral("\"%s\",%d,0x%.2x"), QString(CtrlToSpace(b)), b, b);
}

} // namespace

// The port has to exist before the time-outs are set, as SetReadTimeOut writes through it, and
// before the inner client is told to share it. Clear touches neither object, so it can run first.
TFlightCtrlIntf::TFlightCtrlIntf(QObject* owner) : QObject(owner)
{
    Clear();
    FIntfPref = QStringLiteral("FC MSP");
    FBaudrate = 115200;
    FComPort = TSerialPort::NewCreate(this, QStringLiteral("FlightCtrl"));
    FComPort->SetBaudrate(FBaudrate);
    SetWriteTimeOut(3000);
    SetReadTimeOut(500);
    FUniSerialIntf = new TUniSerialInterface(this);
    FUniSerialIntf->SetIsArduino4wayInterface(false);
    FUniSerialIntf->SetMaxTXByteCount(256);
    FUniSerialIntf->SetMaxRXByteCount(256);
    FUniSerialIntf->SetAutoCheck1Wire(false);
    // From here both protocols run over one port object, which this class deletes in its
    // destructor.
    FUniSerialIntf->SharePort(FComPort);
}

TFlightCtrlIntf::~TFlightCtrlIntf()
{
    // Disconnecting comes first, while both the inner client and the port still exist.
    DisconnectInterface(true);
    // The inner client uses the port: it goes first.
    delete FUniSerialIntf;
    FUniSerialIntf = nullptr;
    delete FComPort;
    FComPort = nullptr;
}

// Puts the data read from a controller and the connection flags back to their start values. It
// sends nothing and leaves the port, its settings, the time-outs, the callbacks and the inner
// client alone. A new field for controller data needs its reset here, or the value of one
// controller would outlive the change to the next.
void TFlightCtrlIntf::Clear()
{
    FC_alt_hold_deadband = 0;
    FC_API_VERSION_MAJOR = FC_API_VERSION_MINOR = 0;
    FC_averageSystemLoadPercent = 0;
    FC_TARGET_HAS_SOFTSERIAL = FC_TARGET_HAS_VCP = FC_TARGET_IS_UNIFIED = FC_TARGET_HAS_FLASH_BOOTLOADER = false;
    FC_TARGET_SUPPORTS_CUSTOM_DEFAULTS = FC_TARGET_HAS_CUSTOM_DEFAULTS = FC_TARGET_SUPPORTS_RX_BIND = false;
    FC_BOARD_HARDWARE_REVISION = 0;
    FC_BOARD_IDENTIFIER.clear();
    FC_BOARD_MANUFACTURER.clear();
    FC_BOARD_NAME.clear();
    FC_BOARD_OSD = 0;
    FC_BOARD_SIGNATURE.clear();
    FC_BOARD_TARGETNAME.clear();
    FC_BOXARM = false;
    FC_BUILD_DATE.clear();
    FC_BUILD_TIME.clear();
    FC_current_profile_index = 0;
    FC_cycleTime = 0;
    FC_deadband = 0;
    FC_deadband3d_high = FC_deadband3d_low = FC_deadband3d_throttle = 0;
    FC_ESC_TLM_Data = {};
    FC_failsafe_throttle = 0;
    ClearFeatures();
    ClearAdvancedConfig();
    FC_flightModeFlags = 0;
    FFlightModeFlagsExtra.clear();
    FFlightModeFlagsRead = false;
    FC_GIT_REVISION.clear();
    FC_GPS_baudrate = FC_GPS_Pprovider = FC_GPS_sbasMode = 0;
    FC_i2cErrorCounter = FC_mag_declination = FC_maxthrottle = 0;
    FC_MCU_TYPE_ID = 0;
    FC_midrc = FC_mincommand = FC_minthrottle = 0;
    FC_MOTOR = {};
    FC_MOTOR_ACTIVE = {};
    FC_MOTOR_ACTIVE_COUNT = 0;
    FC_MOTOR_RUNNING = {};
    FC_MOTOR_RUNNING_COUNT = 0;
    FC_MotorCount = FC_MotorPoleCount = 0;
    FC_MSP_PROTOCOL_VERSION = 0;
    FC_multiwiiCurrentMeterOutput = 0;
    FC_neutral3d = 0;
    FC_rssi_channel = 0;
    FC_SET_MOTOR = {};
    FC_useDshotTelemetry = FC_useESCSensor = false;
    FC_VARIANT = FCFW_UNKNOWN;
    FC_vbatmaxcellvoltage = FC_vbatmincellvoltage = FC_vbatscale = FC_vbatwarningcellvoltage = 0;
    FC_VERSION_MAJOR = FC_VERSION_MINOR = FC_VERSION_PATCH_LEVEL = 0;
    FC_yaw_deadband = 0;
    FApiVersion = 0;
    FApiVersionStr = QStringLiteral("0");
    FBOX_IDS.clear();
    FBOX_NAMES.clear();
    FCurrentEscCount = 0;
    FFCVersion = 0;
    FCumulativRPM = 0;
    // With this flag down IntfMode reports if_None, whatever the 4-way flag says.
    FInterfaceConnectedMSP = false;
    FCLI_Mode_Active = false;
    FMSP_4way_Active = false;
}

// Resets the feature flags alone, so they can be cleared without losing the other controller data
// that Clear wipes.
void TFlightCtrlIntf::ClearFeatures()
{
    FC_FEATURE_3D = FC_FEATURE_AIRMODE = FC_FEATURE_ANTI_GRAVITY = FC_FEATURE_CHANNEL_FORWARDING = false;
    FC_FEATURE_DASHBOARD = FC_FEATURE_DYNAMIC_FILTER = FC_FEATURE_ESC_SENSOR = FC_FEATURE_GPS = false;
    FC_FEATURE_INFLIGHT_ACC_CAL = FC_FEATURE_LED_STRIP = FC_FEATURE_MOTOR_STOP = FC_FEATURE_OSD = false;
    FC_FEATURE_RANGEFINDER = FC_FEATURE_RSSI_ADC = FC_FEATURE_RX_MSP = FC_FEATURE_RX_PARALLEL_PWM = false;
    FC_FEATURE_RX_PPM = FC_FEATURE_RX_SERIAL = FC_FEATURE_RX_SPI = FC_FEATURE_SERVO_TILT = false;
    FC_FEATURE_SOFTSERIAL = FC_FEATURE_SOFTSPI = FC_FEATURE_TELEMETRY = FC_FEATURE_TRANSPONDER = false;
}

// Like ClearFeatures, a part of Clear that can run alone. The motor protocol goes back to a named
// enum value, the rest to 0.
void TFlightCtrlIntf::ClearAdvancedConfig()
{
    FC_gyro_sync_denom = FC_pid_process_denom = FC_useUnsyncedPwm = 0;
    FC_motorPwmProtocol = PWM_TYPE_STANDARD;
    FC_motorPwmRate = FC_digitalIdleOffsetPercent = 0;
    FC_gyro_use_32khz = FC_motorPwmInversion = FC_gyro_to_use = FC_gyro_high_fsr = 0;
    FC_gyroMovementCalibrationThreshold = 0;
    FC_gyroCalibrationDuration = FC_gyro_offset_yaw = 0;
    FC_checkOverflow = FC_debug_mode = FC_DEBUG_COUNT = 0;
}

// -- port ---------------------------------------------------------------------

bool TFlightCtrlIntf::OpenPort(bool ShowWarnings)
{
    // ShowWarnings reaches only the port; ShowError below is called on a failure whatever its
    // value.
    const bool ok = FComPort->Open(ShowWarnings);
    if (!ok)
        ShowError(FormatEsc(rsFCPortOpenFailed, FComPort->Port(), FComPort->LastErrorMsg()));
    return ok;
}

bool TFlightCtrlIntf::ClosePort()
{
    FComPort->Close();
    // The result is the port's state after closing, so a port that stayed open gives false.
    return !FComPort->Connected();
}

bool TFlightCtrlIntf::EnumComPorts(bool ShowErrors)
{
    return FComPort->EnumComPorts(ShowErrors);
}

bool TFlightCtrlIntf::GetComPortList(QStringList& List)
{
    return FComPort->GetComPortList(List);
}

void TFlightCtrlIntf::SetWriteTimeOut(int ms)
{
    // The port waits for its writes with a fixed time-out of its own.
    Q_UNUSED(ms);
}

// Remembers the value and makes it the port's standing time-out. ReadOne replaces that for a
// single read and then puts it back.
void TFlightCtrlIntf::SetReadTimeOut(int ms)
{
    FReadTimeOut = ms;
    FComPort->SetReadTotalTimeoutConstant(ms);
}

// -- MSP transport ------------------------------------------------------------

bool TFlightCtrlIntf::ReadOne(uint8_t& b, int timeOutMs)
{
    // A closed port and a silent line both give false, and b then keeps its old value.
    if (!FComPort->Connected())
        return false;
    // Lives until the method returns, so both ways out below restore the port's time-out.
    TReadTimeOut t(FComPort, timeOutMs);
    char c = 0;
    if (!FComPort->Read(&c, 1))
        return false;
    // The cast keeps bytes from 0x80 up positive where char is signed.
    b = uint8_t(c);
    return true;
}

// Wraps ReadOne with a log entry above log level 3. The time shown covers the wait for the byte,
// and a failed read logs the time alone because b holds nothing new.
bool TFlightCtrlIntf::ReadRawByte(uint8_t& b, int timeOutMs)
{
    const qint64 start = MsSinceStart();
    const bool ok = ReadOne(b, timeOutMs);
    if (LogEnabled() && LogLevel > 3) {
        LogWriteNavy(QStringLiteral("<"));
        if (ok)
            LogWriteLnBlack(Format(QStringLiteral("%.3d ms \"%s\",%.3d,0x%.2x"), MsSinceStart() - start,
                                   QString(CtrlToSpace(b)), b, b));
        else
            LogWriteLnRed(Format(QStringLiteral("%d ms"), MsSinceStart() - start));
    }
    return ok;
}

// The log shows the byte that was to be sent; only the result tells whether the port took it.
bool TFlightCtrlIntf::WriteRawByte(uint8_t b)
{
    const bool ok = FComPort->Connected() && FComPort->WriteByte(b);
    if (LogEnabled() && LogLevel > 3) {
        LogWriteNavy(QStringLiteral(">"));
        LogWriteLnBlack(Format(QStringLiteral("\"%s\",%.3d,0x%.2x"), QString(CtrlToSpace(b)), b, b));
    }
    return ok;
}

bool TFlightCtrlIntf::WriteText(const QByteArray& text)
{
    return FComPort->Connected() && FComPort->WriteBytes(text);
}

// Drops input until the line has been silent for 50 ms or nBytesToRead bytes have come. An empty
// line therefore still costs one wait of 50 ms.
void TFlightCtrlIntf::ClearRecvBuffer(int nBytesToRead)
{
    QByteArray got;
    uint8_t b = 0;
    while (got.size() < nBytesToRead && ReadOne(b, ClearByteTimeOutMs))
        got.append(char(b));
    if (!LogEnabled())
        return;
    if (got.isEmpty()) {
        LogWriteLnNavy(QStringLiteral("Clear Input Buffer: <empty>"));
        return;
    }
    LogWriteLnNavy(Format(QStringLiteral("Clear Input Buffer (%d bytes):"), got.size()));
    TLogChildGuard child;
    // The heading above gives the full count, the dump only the start: of 300 dropped bytes the
    // log says 300 and shows 128.
    const QByteArray shown = got.left(ClearLogMaxBytes);
    LogWriteLnBlack(BytesToPrintable(shown, ClearLogMaxBytes));
    LogHexDump(shown, true, ClearLogMaxBytes);
}

// Returns 1 for an accepted byte, 0 for silence and -1 for a byte that is not in expected. In the
// last case b is set as well, so the caller can keep the wrong byte for its dump. An empty list
// accepts any byte.
int TFlightCtrlIntf::ReadByteTimeout(std::initializer_list<uint8_t> expected, const QString& name, uint8_t& b)
{
    if (!ReadOne(b, MspByteTimeOutMs)) {
        if (LogEnabled())
            LogWriteRed(QStringLiteral("timeout "));
        return 0;
    }
    const bool any = expected.size() == 0;
    if (any || std::find(expected.begin(), expected.end(), b) != expected.end()) {
        if (LogEnabled() && LogLevel > 1)
            LogWriteGreen(ByteText(b) + QLatin1Char(' '));
        return 1;
    }
    if (LogEnabled())
        LogWriteRed(Format(QStringLiteral("fault: %s = %s "), name, ByteText(b)));
    return -1;
}

bool TFlightCtrlIntf::send_msp(uint8_t opcode, const QByteArray& data, int size)
{
    // The size is clamped to the data at hand: 10 with 4 bytes of data sends 4, and a negative
    // size sends an empty payload.
    const QByteArray frame = BuildMspRequest(opcode, QByteArrayView(data).first(qBound(0, size, int(data.size()))));
    // An empty frame from BuildMspRequest counts as a failure, and nothing is written.
    const bool ok = !frame.isEmpty() && WriteText(frame);
    if (LogEnabled()) {
        LogWriteNavy(QStringLiteral("send_msp: "));
        if (ok) {
            LogWriteNavy(QStringLiteral(">:"));
            LogWriteLnBlack(MspPrintable(frame));
            TLogChildGuard child;
            LogHexDump(frame, true, 0);
        } else {
            LogWriteLnRed(QStringLiteral("FAILED"));
        }
    }
    return ok;
}

// Collects one answer byte by byte; the length of buf says which part of the frame comes next. It
// returns true only for a complete frame with the normal answer direction. A complete error answer
// returns false but still fills opcode and data, while a broken frame empties data and leaves
// opcode as it was.
bool TFlightCtrlIntf::recv_msp_raw(uint8_t& opcode, QByteArray& data)
{
    const bool log = LogEnabled();
    if (log)
        LogWriteNavy(QStringLiteral("recv_msp: "));
    QByteArray buf;
    QString note;
    TMspParseResult frame;
    bool complete = false;
    for (;;) {
        const int pos = int(buf.size());
        // The fourth byte holds the payload size, so the size counts as 0 until that byte is in.
        // Without the cast a size of 200 would turn into -56 where char is signed.
        const int size = pos > 3 ? uint8_t(buf[3]) : 0;
        const QString name = MspFramePartName(pos, size);
        uint8_t b = 0;
        int r;
        // The first three bytes have known values, so a wrong one ends the read at once instead of
        // after a whole frame of noise. From the fourth byte on any value is accepted here and the
        // parser judges it.
        switch (pos) {
        case 0: r = ReadByteTimeout({Msp::Preamble1}, name, b); break;
        case 1: r = ReadByteTimeout({Msp::Preamble2}, name, b); break;
        case 2: r = ReadByteTimeout({Msp::DirAnswer, Msp::DirError, Msp::DirUnsupported}, name, b); break;
        default: r = ReadByteTimeout({}, name, b); break;
        }
        if (r == 0) {
            // Silence ends the payload of an open-length answer.
            if (pos > Msp::HeaderSize && size == Msp::OpenSize) {
                // The size byte gave no real length, so the parser is told that no more bytes will
                // follow and can now check what has arrived. In any other place silence means an
                // unfinished frame.
                frame = ParseMspAnswer(buf, true);
                complete = frame.Status == TMspParseStatus::Complete;
                if (!complete)
                    note += QStringLiteral("Checksum ");
            } else {
                note += QStringLiteral("TimeOut ");
            }
            break;
        }
        // Appended before the check for a wrong byte, so that the dump of a broken frame shows the
        // byte that broke it.
        buf.append(char(b));
        if (r < 0) {
            note += name + QLatin1Char(' ');
            break;
        }
        // An error answer is noted but read to its end; leaving here would let its remaining bytes
        // pass for the start of the next answer.
        if (pos == 2 && b != Msp::DirAnswer)
            note += QStringLiteral("MSP_Error response ");
        // The whole buffer is parsed again after each byte: NeedMore fetches another one, Complete
        // ends the loop with a frame, and any other status ends it as a fault.
        frame = ParseMspAnswer(buf);
        if (frame.Status == TMspParseStatus::NeedMore)
            continue;
        complete = frame.Status == TMspParseStatus::Complete;
        if (!complete) {
            if (log)
                LogWriteRed(Format(QStringLiteral("fault: %s = %s "), name, ByteText(b)));
            note += name + QLatin1Char(' ');
        }
        break;
    }

    const bool ok = complete && frame.Frame.Direction == Msp::DirAnswer;
    if (complete) {
        // A complete MSP frame, even an error answer, shows that the controller is speaking MSP
        // and not its command line.
        FCLI_Mode_Active = false;
        opcode = frame.Frame.Cmd;
        data = frame.Frame.Payload;
    } else {
        data.clear();
    }
    if (log) {
        if (complete)
            LogWriteBlue(MspCommandName(frame.Frame.Cmd) + QLatin1Char(' '));
        if (!note.isEmpty())
            LogWriteRed(note);
        LogResult(ok);
        LogEndEntry();
    }
    if (!complete) {
        if (log) {
            LogWriteLnRed(QStringLiteral("Buffer:"));
            TLogChildGuard child;
            LogHexDump(buf, true, 0);
        }
        // Throws away the rest of the broken frame, so the next read can begin at a preamble.
        ClearRecvBuffer(2048);
    }
    return ok;
}

// Waits for the answer to opcode and skips complete answers to other commands, such as a late one
// to an earlier request. A failed read ends the wait at once, and so does an error answer,
// whichever command it belongs to. On each failure data is emptied.
bool TFlightCtrlIntf::recv_msp(uint8_t opcode, QByteArray& data)
{
    const qint64 start = MsSinceStart();
    for (;;) {
        uint8_t got = 0;
        QByteArray answer;
        if (!recv_msp_raw(got, answer)) {
            data.clear();
            return false;
        }
        if (got == opcode) {
            data = answer;
            return true;
        }
        if (LogEnabled())
            LogWriteLnRed(Format(QStringLiteral("recv_msp skipped: %s = %s "), QStringLiteral("CMD"), ByteText(got)));
        // Checked only after a skipped answer: one skipped at 4900 ms still allows another read,
        // one at 5000 ms ends the wait. A call can thus last somewhat longer than the window.
        if (MsSinceStart() - start >= MspSkipWindowMs) {
            data.clear();
            return false;
        }
    }
}

uint8_t TFlightCtrlIntf::GetMSPdata_u8(const QByteArray& data, int ByteIdx, uint8_t DefaultVal)
{
    return MspU8(data, ByteIdx, DefaultVal);
}

uint16_t TFlightCtrlIntf::GetMSPdata_u16(const QByteArray& data, int ByteIdx, uint16_t DefaultVal)
{
    return MspU16(data, ByteIdx, DefaultVal);
}

uint32_t TFlightCtrlIntf::GetMSPdata_u32(const QByteArray& data, int ByteIdx, uint32_t DefaultVal)
{
    return MspU32(data, ByteIdx, DefaultVal);
}

// -- command framing in the log -------------------------------------------------

void TFlightCtrlIntf::BeginCommand(const QString& name)
{
    if (!LogEnabled())
        return;
    LogWriteBlue(FIntfPref + QStringLiteral(": ") + name + QLatin1Char(' '));
    // Lines logged from here on sit one level below the command until EndCommand closes that
    // level, so each BeginCommand needs its EndCommand on every way out.
    LogBeginChild();
}

void TFlightCtrlIntf::EndCommand(bool ok)
{
    if (!LogEnabled())
        return;
    // The child level is closed before the result is written, which puts the result on the level
    // of the command itself.
    LogEndChild();
    LogResult(ok);
    LogEndEntry();
}

void TFlightCtrlIntf::LogField(const QString& name, const QString& value)
{
    if (LogEnabled())
        LogWriteLnBlack(name + QStringLiteral(": ") + value);
}

// Sends one request and waits for the answer to the same command. The answer is emptied first, so
// a failed send leaves no old data in it, and after such a failure no time is spent waiting.
bool TFlightCtrlIntf::Exchange(uint8_t cmd, const QByteArray& payload, QByteArray& answer)
{
    answer.clear();
    return send_msp(cmd, payload, int(payload.size())) && recv_msp(cmd, answer);
}

// -- the link operation set ------------------------------------------------------

bool TFlightCtrlIntf::InnerInterfaceConnected() const
{
    return FUniSerialIntf->InterfaceConnected();
}

bool TFlightCtrlIntf::ConnectDevice(bool ShowErrors)
{
    // The inner client can reach an ESC only after the controller has been switched to 4-way mode
    // and the client itself is connected.
    if (!FMSP_4way_Active || !InnerInterfaceConnected())
        return false;
    bool ok = FUniSerialIntf->ConnectDevice(ShowErrors);
    // One more try after the extra wait: some ESCs start slowly behind an FC.
    while (!ok && InnerInterfaceConnected() && DoExtendedWaitTimeOnConnect())
        ok = FUniSerialIntf->ConnectDevice(ShowErrors);
    // The connection to the interface can be lost during the tries. In that case the whole link is
    // taken down, so that the flags here do not go on claiming a 4-way mode that is gone.
    if (!InnerInterfaceConnected()) {
        DisconnectInterface(false);
        return false;
    }
    // After a successful connect the mode the inner client detected becomes the mode it works in.
    if (ok)
        FUniSerialIntf->SetInterfaceMode(FUniSerialIntf->InterfaceModeDetected(), true, false);
    return ok;
}

// This and the following Send_cmd_ methods hand their arguments to the inner client unchanged and
// return its result. They do not look at FMSP_4way_Active themselves, so they belong after a
// successful ConnectDevice.
bool TFlightCtrlIntf::Send_cmd_DeviceEraseAll(bool Verify, bool ShowProgress, bool Silent)
{
    return FUniSerialIntf->Send_cmd_DeviceEraseAll(Verify, ShowProgress, Silent);
}

bool TFlightCtrlIntf::Send_cmd_DevicePageErase(int PageStartAddress)
{
    return FUniSerialIntf->Send_cmd_DevicePageErase(PageStartAddress);
}

bool TFlightCtrlIntf::Send_cmd_DeviceReadTorvanSetupSection(QByteArray& SetupMem)
{
    return FUniSerialIntf->Send_cmd_DeviceReadTorvanSetupSection(SetupMem);
}

bool TFlightCtrlIntf::Send_cmd_DeviceWriteTorvanSetupSection(const QByteArray& Buff, bool Verify)
{
    return FUniSerialIntf->Send_cmd_DeviceWriteTorvanSetupSection(Buff, Verify);
}

bool TFlightCtrlIntf::Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes)
{
    return FUniSerialIntf->Send_cmd_DeviceReadFlash(Buff, StartAddress, NumBytes);
}

bool TFlightCtrlIntf::Send_cmd_DeviceWrite(const QByteArray& BuffStr, uint16_t StartAddress)
{
    return FUniSerialIntf->Send_cmd_DeviceWrite(BuffStr, StartAddress);
}

bool TFlightCtrlIntf::Send_cmd_DeviceVerify(const QByteArray& BuffStr, uint16_t StartAddress, bool* PUserAborted,
                                            bool Verbose)
{
    return FUniSerialIntf->Send_cmd_DeviceVerify(BuffStr, StartAddress, PUserAborted, Verbose);
}

bool TFlightCtrlIntf::Send_cmd_DeviceWriteFull(const QByteArray& FlashStr, TTorvan& TorvanTarget, bool Verify)
{
    return FUniSerialIntf->Send_cmd_DeviceWriteFull(FlashStr, TorvanTarget, Verify);
}

bool TFlightCtrlIntf::DeviceConnectionAlive()
{
    return FUniSerialIntf->CheckDeviceConnectionAlive();
}

// Takes a number from 1 to FCMaxMotors. The range is checked before the cast to one byte, since
// 257 would otherwise arrive as 1 and select the wrong ESC.
bool TFlightCtrlIntf::SetESCNum(int NewESCNum)
{
    if (NewESCNum < 1 || NewESCNum > FCMaxMotors) {
        const QString text = rsFCEscNumOutOfRange + QString::number(NewESCNum) + QStringLiteral(" (max ")
                             + QString::number(FCMaxMotors) + QLatin1Char(')');
        if (LogEnabled())
            LogWriteLnRed(text);
        ShowError(text);
        return false;
    }
    FUniSerialIntf->SetESCNum(uint8_t(NewESCNum));
    // Read back from the inner client, so a number it did not take over gives false.
    return FUniSerialIntf->ESCNum() == NewESCNum;
}

int TFlightCtrlIntf::GetESCNum() const
{
    return FUniSerialIntf->ESCNum();
}

// -- properties -------------------------------------------------------------------

bool TFlightCtrlIntf::DeviceConnected() const { return FUniSerialIntf->DeviceConnected(); }
// The device properties are asked from the inner client on each call; no copy is kept here that
// could go stale.
uint16_t TFlightCtrlIntf::DeviceIDConnected() const { return FUniSerialIntf->DeviceIDConnected(); }
uint16_t TFlightCtrlIntf::MCUIdRaw() const { return FUniSerialIntf->MCUIdRaw(); }
TFirmwareBrand TFlightCtrlIntf::DeviceBrand() const { return FUniSerialIntf->DeviceBrand(); }
int TFlightCtrlIntf::FlashSize() const { return FUniSerialIntf->FlashSize(); }
int TFlightCtrlIntf::FlashSizeForApp() const { return FUniSerialIntf->FlashSizeForApp(); }
int TFlightCtrlIntf::FlashPageSize() const { return FUniSerialIntf->FlashPageSize(); }
uint8_t TFlightCtrlIntf::BootloaderRev() const { return FUniSerialIntf->BootloaderRev(); }

bool TFlightCtrlIntf::Is_64k() const
{
    // Without 4-way mode the answer is false and the inner client is not asked.
    return FMSP_4way_Active && FUniSerialIntf->Is_64k();
}

TIntfMode TFlightCtrlIntf::IntfMode() const
{
    // The MSP connection is the base of both modes, so it is checked before the 4-way flag.
    if (!FInterfaceConnectedMSP)
        return if_None;
    return FMSP_4way_Active ? if_4way : if_MSP;
}

uint16_t TFlightCtrlIntf::InterfaceVersion4way() const
{
    return FUniSerialIntf->InterfaceVersion();
}

QString TFlightCtrlIntf::InterfaceVersion4wayStr() const
{
    return FUniSerialIntf->InterfaceVersionStr();
}

// Gives a fixed text until 4-way mode is active, another until the inner client is connected, and
// only then the real name with mode and version.
QString TFlightCtrlIntf::InterfaceName4way() const
{
    if (!FMSP_4way_Active)
        return QStringLiteral("FC-4way");
    if (!InnerInterfaceConnected())
        return QStringLiteral("4way-Interface");
    // Indexed by the number of the interface mode, so the order must follow the values of
    // TUniInterfaceMode. Mode 2 adds " ATM-TVB"; a number outside 0 to 3 adds nothing.
    static const char* const ModeSuffix[] = {" C2", " SIL-TVB", " ATM-TVB", " SK"};
    QString name = FUniSerialIntf->InterfaceName();
    const int mode = FUniSerialIntf->InterfaceMode();
    if (mode >= 0 && mode < 4)
        name += QLatin1String(ModeSuffix[mode]);
    return name + QStringLiteral(" v") + InterfaceVersion4wayStr();
}

TUniInterfaceMode TFlightCtrlIntf::Interface4wayModeDetected() const
{
    return FUniSerialIntf->InterfaceModeDetected();
}

TUniInterfaceMode TFlightCtrlIntf::Interface4wayMode() const
{
    return FUniSerialIntf->InterfaceMode();
}

void TFlightCtrlIntf::SetBaudrate(int Value)
{
    FComPort->SetBaudrate(Value);
    FBaudrate = Value;
}

int TFlightCtrlIntf::PortCount() const { return FComPort->PortCount(); }
QString TFlightCtrlIntf::Port() const { return FComPort->Port(); }
int TFlightCtrlIntf::PortIndex() const { return FComPort->PortIndex(); }

void TFlightCtrlIntf::SetPort(const QString& Value)
{
    // Choosing the same port again must not cut a running connection.
    if (Value == FComPort->Port())
        return;
    // Has to come before the change, while the port object still stands for the port that is in
    // use.
    DisconnectInterface(true);
    FComPort->SetPort(Value);
}

void TFlightCtrlIntf::SetPortIndex(int Value)
{
    // Same rule as in SetPort: an unchanged index keeps the connection, a new one ends it before
    // the port is switched.
    if (Value == FComPort->PortIndex())
        return;
    DisconnectInterface(true);
    FComPort->SetPortIndex(Value);
}

int TFlightCtrlIntf::MaxValidESCNum() const
{
    // The count of ESCs is used only in 4-way mode; before that the limit is a fixed 4.
    return FMSP_4way_Active ? FCurrentEscCount : 4;
}

// Joins the three version numbers with dots: 4, 2 and 11 give "4.2.11", and after Clear the text
// is "0.0.0".
QString TFlightCtrlIntf::InterfaceVersionStr() const
{
    return QString::number(FC_VERSION_MAJOR) + QLatin1Char('.') + QString::number(FC_VERSION_MINOR)
           + QLatin1Char('.') + QString::number(FC_VERSION_PATCH_LEVEL);
}

QString TFlightCtrlIntf::FCVersionStr() const
{
    return Format(QStringLiteral("%d.%d.%d"), FC_VERSION_MAJOR, FC_VERSION_MINOR, FC_VERSION_PATCH_LEVEL);
}

void TFlightCtrlIntf::SetOnDeviceDataFlow(TDeviceDataFlow Value)
{
    // The copy is taken first, because the move in the next line may leave Value empty. Both this
    // object and the inner client then hold the callback.
    FOnDeviceDataFlow = Value;
    FUniSerialIntf->SetOnDeviceDataFlow(std::move(Value));
}

void TFlightCtrlIntf::SetOnInterfaceConnectionLost(TInterfaceConnectionLostEvent Value)
{
    // Copy before move here too, so that a loss can be reported from either level.
    FOnInterfaceConnectionLost = Value;
    FUniSerialIntf->SetOnInterfaceConnectionLost(std::move(Value));
}

// These settings live in the port object and are not stored here, so Clear does not reset them.
bool TFlightCtrlIntf::HideComErrors() const { return FComPort->HideErrorsTmp(); }
void TFlightCtrlIntf::SetHideComErrors(bool Value) { FComPort->SetHideErrorsTmp(Value); }
bool TFlightCtrlIntf::TestPortOnEnum() const { return FComPort->TestPortOnEnum(); }
void TFlightCtrlIntf::SetTestPortOnEnum(bool Value) { FComPort->SetTestPortOnEnum(Value); }
bool TFlightCtrlIntf::AutoSetDTR_RTS() const { return FComPort->AutoSetDTR_RTS(); }
void TFlightCtrlIntf::SetAutoSetDTR_RTS(bool Value) { FComPort->SetAutoSetDTR_RTS(Value); }
bool TFlightCtrlIntf::BluetoothLEenabled() const { return FComPort->BluetoothLEenabled(); }
void TFlightCtrlIntf::SetBluetoothLEenabled(bool Value) { FComPort->SetBluetoothLEenabled(Value); }
bool TFlightCtrlIntf::BLEselected() const { return FComPort->BLEselected(); }
// The retry setting belongs to the inner client, which makes the connect tries.
int TFlightCtrlIntf::ConnectDeviceRetry() const { return FUniSerialIntf->ConnectDeviceRetry(); }
void TFlightCtrlIntf::SetConnectDeviceRetry(int Value) { FUniSerialIntf->SetConnectDeviceRetry(Value); }
