// The flight-controller link: identification over MSP, the connect chain
// with its fall-backs, 4-way pass-through on and off, reboot and disconnect.

#include "CleanFlightInterface.h"

#include "BitUtils.h"
#include "CursorHelper.h"
#include "FrameInfo.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "MspCommands.h"
#include "MspFrame.h"
#include "SerialPort.h"
#include "StopWatch.h"
#include "StringFormat.h"
#include "UniSerialInterface.h"

#include <QScopedValueRollback>
#include <algorithm>

// Stores a decoded field and logs it under its own name.
#define FC_TAKE(field, value) Take(field, value, #field)

namespace {

// Bounds the retry loop in cmd_MSP_Version. Only the first request is repeated; the queries after
// it get one try each.
constexpr int ApiVersionTries = 3;
// Wait after a successful 4-way init when FExtendedWaitTimeOnConnect is zero or less; a positive
// value there replaces it.
constexpr int PassThroughSettleMs = 260;
constexpr int StalePassThroughExitMs = 1000;
constexpr int DisconnectSettleMs = 2000;
constexpr int DefaultExtendedWaitMs = 5000;
// Spent before the first attempt to reopen the port, whatever the caller's time limit. With a
// limit of 3000 ms there is still one attempt after about 5 s, and then the wait ends because the
// limit has passed.
constexpr int RebootFirstWaitMs = 5000;
constexpr int RebootRetryWaitMs = 1000;
constexpr int RebootRequestLeaveMs = 50;
// MSP_BUILD_INFO: date, time and the short source revision; from API 1.46
// build-option ids follow the revision without a terminator.
constexpr int BuildDateLength = 11;
// The fields follow each other without separators: the date takes characters 0 to 10, the time 11
// to 18, and the revision starts at 19.
constexpr int BuildTimeLength = 8;
constexpr int GitRevisionLength = 7;

// Turns each byte into exactly one character, zero bytes included, so byte offsets in a payload
// stay valid as character offsets in the text.
QString Latin1(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.data(), bytes.size());
}

} // namespace

// -- identification ---------------------------------------------------------------

bool TFlightCtrlIntf::cmd_MSP_API_Version()
{
    BeginCommand(QStringLiteral("MSP_API_VERSION"));
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_API_VERSION, {}, a);
    if (ok) {
        FC_TAKE(FC_MSP_PROTOCOL_VERSION, MspU8(a, 0));
        FC_TAKE(FC_API_VERSION_MAJOR, MspU8(a, 1));
        FC_TAKE(FC_API_VERSION_MINOR, MspU8(a, 2));
        // Major and minor become one number that can be compared: 1.46 gives 146. Tests such as ">
        // 141" elsewhere therefore mean API 1.42 or later. A failed exchange leaves the former
        // value in place.
        FApiVersion = FC_API_VERSION_MAJOR * 100 + FC_API_VERSION_MINOR;
        FApiVersionStr = Format(QStringLiteral("%d.%d"), FC_API_VERSION_MAJOR, FC_API_VERSION_MINOR);
    }
    EndCommand(ok);
    return ok;
}

// Reads the four-character firmware identifier. The resulting FC_VARIANT steers later choices:
// whether box ids are asked for, whether MSP_MISC or MSP_MOTOR_CONFIG reports the limits, and
// whether MSP_SET_MOTOR waits for an answer.
bool TFlightCtrlIntf::cmd_MSP_FC_VARIANT()
{
    BeginCommand(QStringLiteral("MSP_FC_VARIANT"));
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_FC_VARIANT, {}, a);
    if (ok) {
        const QByteArray id = a.left(4);
        FC_VARIANT = FCVariantFromId(id);
        FIntfPref = MspPrintable(id) + QStringLiteral(" MSP");
        LogField(QStringLiteral("FC_VARIANT"), MspPrintable(id) + QStringLiteral(" = ") + VariantName());
    }
    EndCommand(ok);
    return ok;
}

bool TFlightCtrlIntf::cmd_MSP_FC_VERSION()
{
    BeginCommand(QStringLiteral("MSP_FC_VERSION"));
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_FC_VERSION, {}, a);
    if (ok) {
        FC_VERSION_MAJOR = MspU8(a, 0);
        FC_VERSION_MINOR = MspU8(a, 1);
        FC_VERSION_PATCH_LEVEL = MspU8(a, 2);
        // One number for comparisons: 3.3.0 gives 330, the value cmd_MSP_SET_MOTOR tests against.
        FFCVersion = FC_VERSION_MAJOR * 100 + FC_VERSION_MINOR * 10 + FC_VERSION_PATCH_LEVEL;
        LogField(QStringLiteral("FC_VERSION"), FCVersionStr());
    }
    EndCommand(ok);
    return ok;
}

// The answer can end early, so each later part is read only if the length reaches it. The
// capability flags and the MCU type are reset before the request, so that a short or failed answer
// does not leave those of a board read before.
bool TFlightCtrlIntf::cmd_MSP_BOARD_INFO()
{
    BeginCommand(QStringLiteral("MSP_BOARD_INFO"));
    // 255 stays in place as the type when the answer ends before the MCU byte.
    FC_MCU_TYPE_ID = 255;
    FC_TARGET_HAS_VCP = FC_TARGET_HAS_SOFTSERIAL = FC_TARGET_IS_UNIFIED = FC_TARGET_HAS_FLASH_BOOTLOADER = false;
    FC_TARGET_SUPPORTS_CUSTOM_DEFAULTS = FC_TARGET_HAS_CUSTOM_DEFAULTS = FC_TARGET_SUPPORTS_RX_BIND = false;
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_BOARD_INFO, {}, a);
    if (ok) {
        const int len = int(a.size());
        // first() must not be asked for more bytes than there are, hence the smaller of 4 and the
        // length.
        FC_TAKE(FC_BOARD_IDENTIFIER, Latin1(QByteArrayView(a).first(qMin(4, len))).trimmed());
        FC_TAKE(FC_BOARD_HARDWARE_REVISION, MspU16(a, 4));
        if (len > 6)
            FC_TAKE(FC_BOARD_OSD, MspU8(a, 6));
        if (len > 7) {
            // One bit for each capability: 0x25, for example, is 0x20 + 0x04 + 0x01 and sets
            // HAS_CUSTOM_DEFAULTS, IS_UNIFIED and HAS_VCP, with the others false.
            const uint8_t caps = MspU8(a, 7);
            FC_TAKE(FC_TARGET_HAS_VCP, caps & 0x01);
            FC_TAKE(FC_TARGET_HAS_SOFTSERIAL, caps & 0x02);
            FC_TAKE(FC_TARGET_IS_UNIFIED, caps & 0x04);
            FC_TAKE(FC_TARGET_HAS_FLASH_BOOTLOADER, caps & 0x08);
            FC_TAKE(FC_TARGET_SUPPORTS_CUSTOM_DEFAULTS, caps & 0x10);
            FC_TAKE(FC_TARGET_HAS_CUSTOM_DEFAULTS, caps & 0x20);
            FC_TAKE(FC_TARGET_SUPPORTS_RX_BIND, caps & 0x40);
        }
        if (len > 8) {
            // Lengths come from the outside: each text is cut at the payload's end.
            int pos = 8;
            // The call moves pos behind the text it took, so the three texts must be read in this
            // order. When pos reaches len, the answer has no further fields.
            FC_TAKE(FC_BOARD_TARGETNAME, Latin1(TakeLengthPrefixedText(a, pos)));
            if (pos < len)
                FC_TAKE(FC_BOARD_NAME, Latin1(TakeLengthPrefixedText(a, pos)));
            if (pos < len)
                FC_TAKE(FC_BOARD_MANUFACTURER, Latin1(TakeLengthPrefixedText(a, pos)));
            // The signature has a fixed size and no length byte. If fewer than 32 bytes are left,
            // both it and the MCU type behind it are skipped, and the type stays 255.
            if (pos + 32 <= len) {
                FC_TAKE(FC_BOARD_SIGNATURE, MspPrintable(QByteArrayView(a).sliced(pos, 32)));
                pos += 32;
                if (pos < len)
                    FC_MCU_TYPE_ID = MspU8(a, pos);
            }
        }
        LogField(QStringLiteral("FC_MCU_TYPE_ID"), QString::number(FC_MCU_TYPE_ID) + QLatin1Char(' ')
                                                         + McuTypeName(FC_MCU_TYPE_ID));
    }
    EndCommand(ok);
    return ok;
}

bool TFlightCtrlIntf::cmd_MSP_BUILD_INFO()
{
    BeginCommand(QStringLiteral("MSP_BUILD_INFO"));
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_BUILD_INFO, {}, a);
    if (ok) {
        const QString text = Latin1(a).trimmed();
        FC_TAKE(FC_BUILD_DATE, text.mid(0, BuildDateLength));
        FC_TAKE(FC_BUILD_TIME, text.mid(BuildDateLength, BuildTimeLength));
        // Takes at most seven characters from offset 19, so build-option ids behind a full-length
        // revision are left out.
        const QString rest = text.mid(BuildDateLength + BuildTimeLength, GitRevisionLength);
        // Cuts the revision at a zero character if there is one. Without one indexOf returns -1,
        // and left(-1) returns the whole string.
        FC_TAKE(FC_GIT_REVISION, rest.left(rest.indexOf(QChar(0))));
    }
    EndCommand(ok);
    return ok;
}

// Turns the 32-bit feature mask into one bool for each known feature. The flags are cleared before
// the request, so after a failure no feature of an earlier answer remains. FC_FEATURE_3D matters
// most here, because cmd_MSP_MOTOR decodes the motor outputs with it.
bool TFlightCtrlIntf::cmd_MSP_FEATURE_CONFIG()
{
    BeginCommand(QStringLiteral("MSP_FEATURE_CONFIG"));
    ClearFeatures();
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_FEATURE_CONFIG, {}, a);
    if (ok) {
        const int32_t mask = int32_t(MspU32(a, 0));
        // Ties a bit number to the member it sets and the name it is logged under. The pointers
        // refer to this object's own members and are used only within this call.
        struct TFeature {
            int Bit;
            bool* Flag;
            const char* Name;
        };
        // A further feature needs just one more row, since the loop below does both the storing
        // and the logging. Bits without a row are ignored.
        const TFeature features[] = {
            {_RX_PPM, &FC_FEATURE_RX_PPM, "FC_FEATURE_RX_PPM"},
            {_INFLIGHT_ACC_CAL, &FC_FEATURE_INFLIGHT_ACC_CAL, "FC_FEATURE_INFLIGHT_ACC_CAL"},
            {_RX_SERIAL, &FC_FEATURE_RX_SERIAL, "FC_FEATURE_RX_SERIAL"},
            {_MOTOR_STOP, &FC_FEATURE_MOTOR_STOP, "FC_FEATURE_MOTOR_STOP"},
            {_SERVO_TILT, &FC_FEATURE_SERVO_TILT, "FC_FEATURE_SERVO_TILT"},
            {_SOFTSERIAL, &FC_FEATURE_SOFTSERIAL, "FC_FEATURE_SOFTSERIAL"},
            {_GPS, &FC_FEATURE_GPS, "FC_FEATURE_GPS"},
            {_RANGEFINDER, &FC_FEATURE_RANGEFINDER, "FC_FEATURE_RANGEFINDER"},
            {_TELEMETRY, &FC_FEATURE_TELEMETRY, "FC_FEATURE_TELEMETRY"},
            {_3D, &FC_FEATURE_3D, "FC_FEATURE_3D"},
            {_RX_PARALLEL_PWM, &FC_FEATURE_RX_PARALLEL_PWM, "FC_FEATURE_RX_PARALLEL_PWM"},
            {_RX_MSP, &FC_FEATURE_RX_MSP, "FC_FEATURE_RX_MSP"},
            {_RSSI_ADC, &FC_FEATURE_RSSI_ADC, "FC_FEATURE_RSSI_ADC"},
            {_LED_STRIP, &FC_FEATURE_LED_STRIP, "FC_FEATURE_LED_STRIP"},
            {_DASHBOARD, &FC_FEATURE_DASHBOARD, "FC_FEATURE_DASHBOARD"},
            {_OSD, &FC_FEATURE_OSD, "FC_FEATURE_OSD"},
            {_CHANNEL_FORWARDING, &FC_FEATURE_CHANNEL_FORWARDING, "FC_FEATURE_CHANNEL_FORWARDING"},
            {_TRANSPONDER, &FC_FEATURE_TRANSPONDER, "FC_FEATURE_TRANSPONDER"},
            {_AIRMODE, &FC_FEATURE_AIRMODE, "FC_FEATURE_AIRMODE"},
            {_RX_SPI, &FC_FEATURE_RX_SPI, "FC_FEATURE_RX_SPI"},
            {_SOFTSPI, &FC_FEATURE_SOFTSPI, "FC_FEATURE_SOFTSPI"},
            {_ESC_SENSOR, &FC_FEATURE_ESC_SENSOR, "FC_FEATURE_ESC_SENSOR"},
            {_ANTI_GRAVITY, &FC_FEATURE_ANTI_GRAVITY, "FC_FEATURE_ANTI_GRAVITY"},
            {_DYNAMIC_FILTER, &FC_FEATURE_DYNAMIC_FILTER, "FC_FEATURE_DYNAMIC_FILTER"},
        };
        // Each listed flag is written, whether its bit is set or not.
        for (const TFeature& f : features) {
            *f.Flag = IsBitSet(mask, uint8_t(f.Bit));
            LogField(QLatin1String(f.Name), *f.Flag);
        }
    }
    EndCommand(ok);
    return ok;
}

// Up to API 1.20 this only clears the fields and returns false without sending anything.
// ConnectInterfaceMSP ignores the result, so a flight controller without this command can still be
// connected.
bool TFlightCtrlIntf::cmd_MSP_ADVANCED_CONFIG()
{
    ClearAdvancedConfig();
    if (FApiVersion <= 120)
        return false;
    BeginCommand(QStringLiteral("MSP_ADVANCED_CONFIG"));
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_ADVANCED_CONFIG, {}, a);
    if (ok) {
        FC_TAKE(FC_gyro_sync_denom, MspU8(a, 0));
        FC_TAKE(FC_pid_process_denom, MspU8(a, 1));
        FC_TAKE(FC_useUnsyncedPwm, MspU8(a, 2));
        // The value is moved up by one above 7 so that it fits TMotorPwmProtocol: at API 1.43 a
        // reported 8 becomes 9 and 7 stays 7, while at API 1.42 an 8 stays 8.
        int protocol = MspU8(a, 3);
        // Newer firmwares dropped DSHOT1200 from their count.
        if (FApiVersion > 142 && protocol > 7)
            ++protocol;
        FC_TAKE(FC_motorPwmProtocol, TMotorPwmProtocol(protocol));
        FC_TAKE(FC_motorPwmRate, MspU16(a, 4));
        FC_TAKE(FC_digitalIdleOffsetPercent, MspU16(a, 6));
        FC_TAKE(FC_gyro_use_32khz, MspU8(a, 8));
        if (FApiVersion > 135)
            FC_TAKE(FC_motorPwmInversion, MspU8(a, 9));
        // The answer is longer from API 1.42 on. The two values at offsets 13 and 15 are two bytes
        // wide, which is why the offsets do not rise evenly.
        if (FApiVersion > 141) {
            FC_TAKE(FC_gyro_to_use, MspU8(a, 10));
            FC_TAKE(FC_gyro_high_fsr, MspU8(a, 11));
            FC_TAKE(FC_gyroMovementCalibrationThreshold, MspU8(a, 12));
            FC_TAKE(FC_gyroCalibrationDuration, MspU16(a, 13));
            FC_TAKE(FC_gyro_offset_yaw, MspU16(a, 15));
            FC_TAKE(FC_checkOverflow, MspU8(a, 17));
            FC_TAKE(FC_debug_mode, MspU8(a, 18));
            FC_TAKE(FC_DEBUG_COUNT, MspU8(a, 19));
        }
    }
    EndCommand(ok);
    return ok;
}

// Keeps the payload as it comes, one id in each byte. The position of an id is also the number of
// its flag in the status answer: if the ARM id stands at index 2, flag 2 tells whether the
// controller is armed. GetBoxStatus and cmd_MSP_STATUS rely on this order, so the list must not be
// sorted or filtered.
bool TFlightCtrlIntf::cmd_MSP_BOXIDS()
{
    BeginCommand(QStringLiteral("MSP_BOXIDS"));
    const bool ok = Exchange(Msp::MSP_BOXIDS, {}, FBOX_IDS);
    if (ok && LogEnabled()) {
        QStringList ids;
        // char may be signed; without the cast an id of 200 would be logged as -56.
        for (char id : FBOX_IDS)
            ids << QString::number(uint8_t(id));
        LogField(QStringLiteral("FBOX_IDS"), ids.join(QLatin1Char(',')));
    }
    EndCommand(ok);
    return ok;
}

bool TFlightCtrlIntf::cmd_MSP_BOXNAMES()
{
    BeginCommand(QStringLiteral("MSP_BOXNAMES"));
    FBOX_NAMES.clear();
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_BOXNAMES, {}, a);
    if (ok) {
        // The names end with a separator, so "ARM;ANGLE;" splits into "ARM", "ANGLE" and an empty
        // text, which is removed below. An empty answer splits into one empty text and so ends as
        // an empty list.
        FBOX_NAMES = Latin1(a).split(QLatin1Char(';'));
        if (!FBOX_NAMES.isEmpty() && FBOX_NAMES.last().isEmpty())
            FBOX_NAMES.removeLast();
        LogField(QStringLiteral("FBOX_NAMES"), FBOX_NAMES.join(QLatin1Char(',')));
    }
    EndCommand(ok);
    return ok;
}

bool TFlightCtrlIntf::cmd_MSP_DATAFLASH_SUMMARY()
{
    BeginCommand(QStringLiteral("MSP_DATAFLASH_SUMMARY"));
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_DATAFLASH_SUMMARY, {}, a);
    EndCommand(ok);
    return ok;
}

// The request is the address in four bytes followed by the length in two. A true result says that
// the exchange worked, not that len bytes came; the number received goes to the log.
bool TFlightCtrlIntf::cmd_MSP_DATAFLASH_READ(uint32_t Address, uint16_t len)
{
    BeginCommand(QStringLiteral("MSP_DATAFLASH_READ"));
    QByteArray p;
    MspPutU32(p, Address);
    MspPutU16(p, len);
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_DATAFLASH_READ, p, a);
    if (ok)
        LogField(QStringLiteral("Length"), a.size());
    EndCommand(ok);
    return ok;
}

// Sends the same request as cmd_MSP_API_Version but does not decode the answer, so a heartbeat
// leaves the stored version fields and what depends on them alone.
bool TFlightCtrlIntf::cmd_MSP_HeartBeat()
{
    BeginCommand(QStringLiteral("MSP_API_VERSION (HeartBeat)"));
    QByteArray a;
    const bool ok = Exchange(Msp::MSP_API_VERSION, {}, a);
    EndCommand(ok);
    return ok;
}

// The whole identification, ending at the first query that fails. The API request comes first and
// is the one that is retried, so it also serves as the test whether anybody answers MSP at all.
bool TFlightCtrlIntf::cmd_MSP_Version()
{
    bool ok = false;
    for (int i = 0; i < ApiVersionTries && !ok; ++i)
        ok = cmd_MSP_API_Version();
    return ok && cmd_MSP_FC_VARIANT() && cmd_MSP_FC_VERSION() && cmd_MSP_BOARD_INFO() && cmd_MSP_BUILD_INFO();
}

// Sends one raw byte instead of an MSP frame and takes an MSP_SET_MOTOR frame as the confirmation.
// The port is closed whether or not that frame arrives, so the caller cannot go on using the link.
bool TFlightCtrlIntf::cmd_Start_Booloader()
{
    BeginCommand(QStringLiteral("START_BOOTLOADER: "));
    QByteArray a;
    const bool ok = WriteRawByte(Msp::StartBootloaderByte) && recv_msp(Msp::MSP_SET_MOTOR, a);
    ClosePort();
    EndCommand(ok);
    return ok;
}

// -- connection ---------------------------------------------------------------------

bool TFlightCtrlIntf::ConnectInterfaceMSP(bool ShowErrors)
{
    // An open link is reused without identifying again. Otherwise the order is: open the port,
    // flush it, identify, and on silence first try to leave pass-through, then reboot and look for
    // the command line. Each stage runs only if the one before it failed.
    if (FInterfaceConnectedMSP)
        return true;
    const bool log = LogEnabled();
    if (log) {
        LogWriteBlue(QStringLiteral("Connect FlightCtrl MSP @"));
        LogWriteFuchsia(Port() + QLatin1Char(' '));
        LogBeginChild();
    }
    // Controls the general failure message at the end. It is switched off when the port could not
    // be opened, at the start or after the reboot.
    bool showError = ShowErrors;
    bool ok = false;
    if (!OpenPort(ShowErrors)) {
        showError = false;
    } else {
        if (log)
            LogWriteLnNavy(QStringLiteral("Ping MSP_API_VERSION and ClearInput"));
        // The answer to this first request is not read but thrown away with anything else still in
        // the input. Otherwise leftover bytes could be taken for the answer to the identification
        // that follows.
        send_msp(Msp::MSP_API_VERSION, {}, 0);
        if (FComPort->BLEselected()) {
            SleepMs(50);
            FComPort->ClearInput();
        } else {
            ClearRecvBuffer(8192);
        }
        // The recoveries are for a flight controller that is there but does
        // not answer; one that has gone is not worked on, nor waited for.
        if (cmd_MSP_Version()) {
            FInterfaceConnectedMSP = true;
        } else if (PortPresent()) {
            // Perhaps still in pass-through from an earlier session.
            cmd_MSP_4Way_Deactivate(true);
            // The wait returns false as soon as the port disappears, and then no further
            // identification is tried.
            if (SleepWhilePortPresent(StalePassThroughExitMs))
                FInterfaceConnectedMSP = cmd_MSP_Version();
            if (!FInterfaceConnectedMSP && PortPresent()) {
                // Perhaps stuck: reboot it, then look for its command line.
                QScopedValueRollback<bool> recovering(FRecoveringConnect, true);
                // The result is not used: a controller sitting in its command line does not answer
                // the MSP request in the reboot wait, and that is the case looked for next. The
                // wait also leaves the port closed, so it must be opened again before CLI text can
                // be exchanged.
                cmd_MSP_REBOOT(3000);
                if (!OpenPort(false))
                    showError = false;
                else if (CheckIsCliActive())
                    FInterfaceConnectedMSP = cmd_CLI_Exit() && cmd_MSP_Version();
            }
        }
        if (FInterfaceConnectedMSP) {
            // Identification alone is not enough for a link. The feature flags tell whether 3D
            // mode is on and the box ids tell which status flag is ARM, and the motors-stopped
            // gate uses both. ARDUPILOT is exempt from the box ids.
            FInterfaceConnectedMSP = cmd_MSP_FEATURE_CONFIG() && (FC_VARIANT == ARDUPILOT || cmd_MSP_BOXIDS());
            // Last on every path, the recoveries included: the motor protocol
            // decides what a stopped motor reads in the motors-stopped gate.
            if (FInterfaceConnectedMSP)
                cmd_MSP_ADVANCED_CONFIG();
        }
        ok = FInterfaceConnectedMSP;
    }
    if (log) {
        LogEndChild();
        LogResult(ok);
        if (ok) {
            LogAppend(QStringLiteral(":"), LogColor::Black);
            LogAppend(VariantName(), LogColor::Fuchsia);
            LogAppend(QStringLiteral("Rev. ") + InterfaceVersionStr(), LogColor::Blue);
        }
        LogEndEntry();
    }
    // After a failure the port is closed and the flag is false, so the next call starts from the
    // beginning rather than from a half-finished link.
    if (!ok) {
        if (showError)
            ShowError(ExpandEscapes(rsFCConnectFailed));
        ClosePort();
        FInterfaceConnectedMSP = false;
    }
    return ok;
}

bool TFlightCtrlIntf::Connect4wayInterface(bool ShowErrors)
{
    if (FMSP_4way_Active)
        return true;
    // Allows the extended wait once more for this connection.
    FExtendedWaitTimeOnConnectDone = false;
    const bool log = LogEnabled();
    if (log) {
        LogWriteBlue(QStringLiteral("Connect FlightCtrl 1Wire or 4Way @"));
        LogWriteFuchsia(Port() + QLatin1Char(' '));
        LogBeginChild();
    }
    bool ok = false;
    if (ConnectInterfaceMSP(ShowErrors)) {
        // Tick1 holds the start of the motor check, Tick2 its duration in milliseconds.
        Tick1 = MsSinceStart();
        bool stopped = false;
        // The return value is not needed, as stopped stays false both for running or armed motors
        // and for a check that could not be completed. Passing true makes the gate show its own
        // message, so a refusal gets no second one here.
        cmd_MSP_CheckMotorStopped(stopped, true);
        Tick2 = MsSinceStart() - Tick1;
        if (stopped) {
            // The count comes from cmd_MSP_MOTOR, which ran inside the gate just before. Without
            // active motors the pass-through is not even requested.
            if (FC_MOTOR_ACTIVE_COUNT > 0)
                ok = cmd_MSP_4Way_Init();
            if (!ok && ShowErrors) {
                if (FCurrentEscCount > 0 && FC_MOTOR_ACTIVE_COUNT > 0)
                    ShowError(FormatEsc(rsFC4wayInitFailed, VariantName(), QStringLiteral("Torvan32")));
                else
                    ShowError(FormatEsc(rsFC4wayNoActiveMotors, VariantName()));
            }
        }
    }
    if (log) {
        LogEndChild();
        LogResult(ok);
        LogEndEntry();
    }
    // A failure at any stage takes down the MSP link as well; there is no state in which only the
    // 4-way part has failed and MSP stays connected.
    if (!ok)
        DisconnectInterface(true);
    return ok;
}

// MSP_SET_4WAY_IF switches the flight controller from MSP to pass-through, and its one-byte answer
// is the ESC count. From then on the same port belongs to FUniSerialIntf. FMSP_4way_Active is set
// only at the end, once the client has connected and the device has outlasted the settling wait.
bool TFlightCtrlIntf::cmd_MSP_4Way_Init()
{
    if (FMSP_4way_Active)
        return true;
    const qint64 start = MsSinceStart();
    BeginCommand(QStringLiteral("MSP 4wayInit"));
    QByteArray a;
    bool ok = false;
    if (Exchange(Msp::MSP_SET_4WAY_IF, {}, a)) {
        // An answer that is not exactly one byte long leaves the count at zero, which makes the
        // test below fail and takes the controller out of pass-through again.
        FCurrentEscCount = 0;
        if (a.size() == 1) {
            const int reported = uint8_t(a[0]);
            // One byte from the outside bounds arrays of eight.
            if (reported > FCMaxMotors && LogEnabled())
                LogWriteLnRed(Format(QStringLiteral("FC reports %d ESCs, using %d"), reported, FCMaxMotors));
            FCurrentEscCount = uint8_t(qMin(reported, FCMaxMotors));
        }
        LogField(QStringLiteral("ESC count"), FCurrentEscCount);
        FUniSerialIntf->SetMaxValidESCNum(FCurrentEscCount);
        FUniSerialIntf->SetInterfaceMode(imTorvan32_TVB, true, false);
        // The order of the conditions matters: with no ESCs no connection is tried, and the second
        // SetInterfaceMode runs only with a connected client.
        ok = FCurrentEscCount > 0 && FUniSerialIntf->ConnectInterface(true)
             && FUniSerialIntf->SetInterfaceMode(imTorvan32_TVB, false, true);
        if (!ok) {
            // The FC entered its 4-way loop with its answer, whatever the
            // count: take it out again, or it stops answering MSP.
            if (InnerInterfaceConnected())
                FUniSerialIntf->DisconnectInterface();
            else
                FUniSerialIntf->Transact(_InterfaceExit, {}, 0);
        }
    }
    if (ok) {
        if (FExtendedWaitTimeOnConnect <= 0) {
            if (LogEnabled()) {
                LogWriteNavy(QStringLiteral("Waiting:"));
                LogWriteLnBlack(Format(QStringLiteral("%d ms"), PassThroughSettleMs));
            }
            SleepWhilePortPresent(PassThroughSettleMs);
        } else {
            // The result is ignored because false can also mean that the wait was already done for
            // this connection. Whether the device is still there is tested separately below.
            DoExtendedWaitTimeOnConnect();
        }
        // A device that went during the wait leaves no pass-through behind.
        if (!PortPresent()) {
            ok = false;
            FUniSerialIntf->DisconnectInterface();
        }
    }
    LogField(QStringLiteral("elapsed time ms"), MsSinceStart() - start);
    FMSP_4way_Active = ok;
    EndCommand(ok);
    return ok;
}

// Without ForceExit and without a connected client there is nothing to leave, and the call
// succeeds at once. ForceExit serves ConnectInterfaceMSP, where the controller may still be in
// pass-through although this program has no client open.
bool TFlightCtrlIntf::cmd_MSP_4Way_Deactivate(bool ForceExit)
{
    const qint64 start = MsSinceStart();
    BeginCommand(QStringLiteral("MSP 4Way deactivate"));
    bool ok;
    const bool connected = InnerInterfaceConnected();
    if (!ForceExit && !connected) {
        ok = true;
    } else {
        // A connected client resets the ESCs and exits; otherwise a bare exit.
        const bool exited = connected ? FUniSerialIntf->DisconnectInterface()
                                      : FUniSerialIntf->Transact(_InterfaceExit, {}, 0);
        ok = exited;
        // A forced exit counts only if the controller then sends an MSP_SET_4WAY_IF frame, which
        // shows that it speaks MSP again.
        if (exited && ForceExit) {
            SleepMs(20);
            QByteArray a;
            ok = recv_msp(Msp::MSP_SET_4WAY_IF, a);
        }
    }
    // Cleared even if the exit failed; otherwise Connect4wayInterface would return true at once
    // instead of initialising again.
    FMSP_4way_Active = false;
    LogField(QStringLiteral("elapsed time ms"), MsSinceStart() - start);
    EndCommand(ok);
    return ok;
}

// Returns true in every case, also when nothing was connected; then only the extended-wait flag is
// reset. With the command line active and ExitCLI true the exit command is used, otherwise an
// active pass-through is ended.
bool TFlightCtrlIntf::DisconnectInterface(bool ExitCLI)
{
    FExtendedWaitTimeOnConnectDone = false;
    if (!FInterfaceConnectedMSP)
        return true;
    const bool log = LogEnabled();
    if (log) {
        LogWriteLnBlue(QStringLiteral("Disconnect FlightCtrl:"));
        LogBeginChild();
    }
    if (FCLI_Mode_Active && ExitCLI) {
        cmd_CLI_Exit();
    } else if (FMSP_4way_Active) {
        cmd_MSP_4Way_Deactivate(false);
        // A flight controller whose port has gone is neither rebooted nor
        // waited for.
        const bool present = PortPresent();
        // The reboot needs both the option and a 7 in the board identifier, as in "S7X2". Other
        // boards get the fixed settling wait instead.
        if (present && FRebootF7FCOnDisconnect && FC_BOARD_IDENTIFIER.contains(QLatin1Char('7'))) {
            cmd_MSP_REBOOT(20000);
        } else if (present) {
            // The FC needs a moment to fall back into MSP.
            TBusyCursor busy;
            SleepWhilePortPresent(DisconnectSettleMs);
        }
    }
    // The reboot wait may have closed the port already, hence the test.
    if (FComPort->Connected())
        ClosePort();
    FInterfaceConnectedMSP = false;
    Clear();
    if (log) {
        LogEndChild();
        LogEndEntry();
    }
    return true;
}

// With a positive msWaitfor the result tells whether the controller answered MSP again in time.
// With zero or less it tells only whether the request was sent.
bool TFlightCtrlIntf::cmd_MSP_REBOOT(int msWaitfor)
{
    BeginCommand(QStringLiteral("MSP_REBOOT"));
    bool ok = false;
    // A flight controller that has gone is neither rebooted nor waited for.
    if (PortPresent()) {
        TInfoGuard info(ShowInfoWaiting(rsFCRebooting, false));
        TRestartWindow restart(FComPort);
        const QByteArray type(1, char(MSP_REBOOT_FIRMWARE));
        ok = send_msp(Msp::MSP_REBOOT, type, 1);
        // Closing the port purges what it has not sent yet; let the request leave first.
        SleepMs(RebootRequestLeaveMs);
        // Replaces the result of sending: a controller that answers after the wait counts as a
        // success.
        if (msWaitfor > 0)
            ok = cmd_MSP_WaitForReboot(msWaitfor);
        // The window must know the outcome before End is asked for its verdict. The waiting notice
        // is closed in between, so that it is gone before a message about a silent controller
        // appears.
        restart.CameBack = ok;
        info.Close();
        if (restart.End() == TSerialPort::TRestartEnd::Silent && msWaitfor > 0)
            TellSilentAfterReboot();
    }
    EndCommand(ok);
    return ok;
}

// Opens the port, asks for the API version and closes the port again, until an answer comes or
// TimeOut has passed. The port is closed on return even after a success, so callers that want to
// go on must open it themselves. The limit is tested only after an attempt, so the call can last
// longer than TimeOut.
bool TFlightCtrlIntf::cmd_MSP_WaitForReboot(int TimeOut)
{
    BeginCommand(QStringLiteral("MSP_WaitForReboot"));
    const qint64 start = MsSinceStart();
    if (FComPort->Connected())
        FComPort->Close();
    DelayMs(RebootFirstWaitMs);
    bool ok = false;
    for (;;) {
        // A port that cannot be opened yet is no reason to stop, because the device may still be
        // starting; the loop simply tries again after the retry wait.
        if (FComPort->Open(false)) {
            ok = cmd_MSP_API_Version();
            FComPort->Close();
        }
        if (ok || MsSinceStart() - start > TimeOut)
            break;
        DelayMs(RebootRetryWaitMs);
    }
    LogField(QStringLiteral("elapsed time ms"), MsSinceStart() - start);
    if (FComPort->Connected())
        FComPort->Close();
    EndCommand(ok);
    return ok;
}

// Says nothing while ConnectInterfaceMSP is recovering a link, since that method decides itself
// which message ends a failed connect.
void TFlightCtrlIntf::TellSilentAfterReboot()
{
    if (FRecoveringConnect)
        return;
    const QString msg = FormatEsc(rsFCSilentAfterReboot, FComPort->Port());
    LogWriteLnRed(msg);
    ShowError(msg);
}

bool TFlightCtrlIntf::PortPresent()
{
    return FComPort->CheckConnectedAndPortAvailable();
}

// Waits at most once for each connection. The flag set here is cleared by Connect4wayInterface and
// DisconnectInterface. True means that the full time passed with the port present; false means
// either that the wait was already done or that the port went away.
bool TFlightCtrlIntf::DoExtendedWaitTimeOnConnect()
{
    if (FExtendedWaitTimeOnConnectDone)
        return false;
    FExtendedWaitTimeOnConnectDone = true;
    const int ms = FExtendedWaitTimeOnConnect > 0 ? FExtendedWaitTimeOnConnect : DefaultExtendedWaitMs;
    if (LogEnabled()) {
        LogWriteNavy(QStringLiteral("Waiting:"));
        LogWriteLnBlack(Format(QStringLiteral("%d ms"), ms));
    }
    // A device gone during the wait is worth no second try.
    return SleepWhilePortPresent(ms);
}

bool TFlightCtrlIntf::SleepWhilePortPresent(int ms)
{
    return FComPort->SleepWhilePresent(ms);
}
