#pragma once
// The flight-controller link: reaches the ESCs of a multicopter through its
// flight controller. It opens the flight controller's port, identifies the
// firmware and board over MSP version 1, checks that the motors are stopped
// and disarmed, switches the flight controller into 4-way pass-through
// (MSP 245) and then drives the ESCs with an inner 4-way client on the same
// port. While in MSP it also reads and sets motor outputs, reads the ESC
// telemetry the flight controller collects, and enters and leaves the
// flight controller's command line.
//
// Three layers: the port (TSerialPort), the MSP frames (MspFrame.h) and the
// commands here. CleanFlightInterface.cpp holds the port, the MSP transport
// and the forwarded link operations; CleanFlightInterfaceConnect.cpp the
// identification, the connect chain and pass-through;
// CleanFlightInterfaceMotors.cpp motors, telemetry and the command line.

#include "CleanFlightInterfaceTypes.h"
#include "EscLink.h"
#include "SerialInterfaceConst.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <type_traits>

class TSerialPort;
class TUniSerialInterface;
class TTorvan;

// User texts of the link (line breaks as the two characters "\n").
inline const QString rsFCPortOpenFailed = QStringLiteral(
    "Connection to Flightcontroller at %s failed!\\n\\nError: %s\\n\\nPlease check usb/serial port settings and make "
    "sure that the FC\\nconfiguration software is not connected to the port at the same time.");
inline const QString rsFCConnectFailed = QStringLiteral(
    "Connection to Flightcontroller failed!\\nPlease check usb/serial Port- und power-connections to the Interface!");
inline const QString rsFC4wayInitFailed = QStringLiteral(
    "Initialization of serial 4way interface failed!\\n\\nPlease check %s revision for support of %s serial 4way "
    "interface!");
inline const QString rsFC4wayNoActiveMotors = QStringLiteral(
    "Initialization of serial 4way interface failed, no active motor outputs found!\\n\\nPlease select an apropriate "
    "motor output protocol in %s!");
inline const QString rsFCEscNumOutOfRange = QStringLiteral("ESC number out of range for current board: ");
inline const QString rsFCRebooting = QStringLiteral("Rebooting Flight Controller ...");
inline const QString rsFCSilentAfterReboot = QStringLiteral(
    "Flight controller at %s did not answer after its reboot.\\n\\nPlease check the flight controller, or unplug it "
    "and plug it in again, then connect again.");
inline const QString rsFCDeniedArmed =
    QStringLiteral("Initialization of flight controller denied!\\nPlease check all motors are disarmed!");
inline const QString rsFCDeniedUnchecked =
    QStringLiteral("Initialization of flight controller denied!\\nPlease check all motors are stopped and disarmed!");
inline const QString rsFCDenied3D = QStringLiteral(
    "Initialization of flight controller denied!\\n\\nFound %s %s with API ver %s in 3D mode which\\ndoes not "
    "support check of running motors with %s\\nPlease update %s to a newer revision!");
inline const QString rsFCDeniedRunning =
    QStringLiteral("Initialization of flight controller denied!\\nPlease check all motors are stopped!");

class TFlightCtrlIntf : public QObject, public TEscLink {
    Q_OBJECT
public:
    explicit TFlightCtrlIntf(QObject* owner = nullptr);
    ~TFlightCtrlIntf() override;

    void Clear();

    // -- port
    bool OpenPort(bool ShowWarnings);
    bool ClosePort();
    bool EnumComPorts(bool ShowErrors) override;
    bool GetComPortList(QStringList& List) override;
    // Forwarded to the port (the write time-out is the port's own).
    void SetWriteTimeOut(int ms);
    void SetReadTimeOut(int ms);

    // -- MSP transport
    bool send_msp(uint8_t opcode, const QByteArray& data, int size);
    bool recv_msp_raw(uint8_t& opcode, QByteArray& data);
    bool recv_msp(uint8_t opcode, QByteArray& data);
    // 1: one of the expected bytes came (any byte when none are given);
    // -1: another byte; 0: nothing within 500 ms.
    int ReadByteTimeout(std::initializer_list<uint8_t> expected, const QString& name, uint8_t& b);
    bool ReadRawByte(uint8_t& b, int timeOutMs);
    bool WriteRawByte(uint8_t b);
    void ClearRecvBuffer(int nBytesToRead);
    static uint8_t GetMSPdata_u8(const QByteArray& data, int ByteIdx, uint8_t DefaultVal = 0);
    static uint16_t GetMSPdata_u16(const QByteArray& data, int ByteIdx, uint16_t DefaultVal = 0);
    static uint32_t GetMSPdata_u32(const QByteArray& data, int ByteIdx, uint32_t DefaultVal = 0);

    // -- identification
    bool cmd_MSP_API_Version();
    bool cmd_MSP_FC_VARIANT();
    bool cmd_MSP_FC_VERSION();
    bool cmd_MSP_BOARD_INFO();
    bool cmd_MSP_BUILD_INFO();
    bool cmd_MSP_FEATURE_CONFIG();
    bool cmd_MSP_ADVANCED_CONFIG();
    bool cmd_MSP_BOXIDS();
    bool cmd_MSP_BOXNAMES();
    bool cmd_MSP_DATAFLASH_SUMMARY();
    bool cmd_MSP_DATAFLASH_READ(uint32_t Address, uint16_t len);
    bool cmd_MSP_HeartBeat();
    bool cmd_MSP_Version();
    bool cmd_Start_Booloader();

    // -- connection
    bool ConnectInterfaceMSP(bool ShowErrors);
    bool Connect4wayInterface(bool ShowErrors);
    bool cmd_MSP_4Way_Init();
    bool cmd_MSP_4Way_Deactivate(bool ForceExit);
    bool DisconnectInterface(bool ExitCLI = true);
    bool InterfaceConnected() const { return IntfMode() == if_4way; }
    TIntfMode IntfMode() const;
    bool cmd_MSP_REBOOT(int msWaitfor);
    bool cmd_MSP_WaitForReboot(int TimeOut);
    bool DoExtendedWaitTimeOnConnect();
    // Sleeps ms, or less when the device goes away meanwhile: an open port
    // is then closed and the loss told, a closed one's device node is gone.
    // True when the device is still there at the end.
    bool SleepWhilePortPresent(int ms);
    // The port is open on a device that is there; a device found gone here
    // closes the port and is told once.
    bool PortPresent();

    // -- the link operation set, forwarded to the inner 4-way client
    bool ConnectDevice(bool ShowErrors) override;
    bool Send_cmd_DeviceEraseAll(bool Verify, bool ShowProgress, bool Silent) override;
    bool Send_cmd_DevicePageErase(int PageStartAddress) override;
    bool Send_cmd_DeviceReadTorvanSetupSection(QByteArray& SetupMem) override;
    bool Send_cmd_DeviceWriteTorvanSetupSection(const QByteArray& Buff, bool Verify) override;
    bool Send_cmd_DeviceReadFlash(QByteArray& Buff, uint16_t StartAddress, uint16_t NumBytes) override;
    bool Send_cmd_DeviceWrite(const QByteArray& BuffStr, uint16_t StartAddress) override;
    bool Send_cmd_DeviceVerify(const QByteArray& BuffStr, uint16_t StartAddress, bool* PUserAborted,
                               bool Verbose) override;
    bool Send_cmd_DeviceWriteFull(const QByteArray& FlashStr, TTorvan& TorvanTarget, bool Verify) override;
    bool DeviceConnectionAlive();
    bool SetESCNum(int NewESCNum);
    int GetESCNum() const;

    // -- motors and telemetry (MSP mode only)
    void SetMotor(int ESCNum, uint16_t Value);
    void SetMotors(const TFC_MOTOR& Motors);
    void SetMotorsAllActive(uint16_t Value);
    uint16_t GetMotor(int ESCNum) const;
    TFC_MOTOR GetMotors() const { return FC_MOTOR; }
    bool IsMotorActive(int ESCNum) const;
    TFC_ESC_TLM_DATA GetESCTlmData() const { return FC_ESC_TLM_Data; }
    bool cmd_MSP_SET_MOTOR();
    bool cmd_MSP_STATUS();
    bool cmd_MSP_MOTOR();
    bool cmd_MSP_MISC();
    bool cmd_MSP_3D();
    bool cmd_MSP_RC_DEADBAND();
    bool cmd_MSP_MOTOR_CONFIG();
    bool cmd_MSP_MOTOR_TELEMETRY();
    bool cmd_MSP_ESC_SENSOR_DATA();
    bool GetBoxStatus(uint8_t BoxId, bool& Value) const;
    // The motors-stopped gate before pass-through and motor tests.
    bool cmd_MSP_CheckMotorStopped(bool& IsMotorStopped, bool WarnMotorIsRunning);

    // -- command line
    QString CLI_Clear();
    bool CheckIsCliActive();
    bool cmd_CLI_Enter();
    bool cmd_CLI_Exit();
    bool cmd_CLI_Version();
    bool CLI_Mode() const { return FCLI_Mode_Active; }
    void SetCLI_Mode(bool Value);

    // -- properties: the connected ESC (the inner client's, in pass-through)
    bool DeviceConnected() const override;
    uint16_t DeviceIDConnected() const override;
    uint16_t MCUIdRaw() const override;
    TFirmwareBrand DeviceBrand() const override;
    int FlashSize() const override;
    int FlashSizeForApp() const override;
    int FlashPageSize() const override;
    uint8_t BootloaderRev() const override;
    bool Is_64k() const override;

    // -- properties: interface and port
    uint16_t InterfaceVersion4way() const;
    QString InterfaceVersion4wayStr() const;
    QString InterfaceName4way() const;
    TUniInterfaceMode Interface4wayModeDetected() const;
    TUniInterfaceMode Interface4wayMode() const;
    int Baudrate() override { return FBaudrate; }
    void SetBaudrate(int Value) override;
    int PortCount() const override;
    QString Port() const override;
    void SetPort(const QString& Value) override;
    int PortIndex() const override;
    void SetPortIndex(int Value) override;
    int MaxValidESCNum() const;
    bool InterfaceConnectedMSP() const { return FInterfaceConnectedMSP; }
    QString InterfaceVersionStr() const;
    QString VariantName() const { return FCVariantName(FC_VARIANT); }
    TFCVariant FCVariant() const { return FC_VARIANT; }
    QString FCVersionStr() const;
    int ApiVersion() const { return FApiVersion; }
    QString ApiVersionStr() const { return FApiVersionStr; }
    int FCVersion() const { return FFCVersion; }
    QString IntfPref() const { return FIntfPref; }
    int CurrentEscCount() const { return FCurrentEscCount; }
    bool MSP_4way_Active() const { return FMSP_4way_Active; }
    bool RebootF7FCOnDisconnect() const { return FRebootF7FCOnDisconnect; }
    void SetRebootF7FCOnDisconnect(bool Value) { FRebootF7FCOnDisconnect = Value; }
    int ExtendedWaitTimeOnConnect() const { return FExtendedWaitTimeOnConnect; }
    void SetExtendedWaitTimeOnConnect(int Value) { FExtendedWaitTimeOnConnect = Value; }
    bool ExtendedWaitTimeOnConnectDone() const { return FExtendedWaitTimeOnConnectDone; }
    void SetExtendedWaitTimeOnConnectDone(bool Value) { FExtendedWaitTimeOnConnectDone = Value; }
    TDeviceDataFlow OnDeviceDataFlow() const { return FOnDeviceDataFlow; }
    void SetOnDeviceDataFlow(TDeviceDataFlow Value) override;
    TInterfaceConnectionLostEvent OnInterfaceConnectionLost() const { return FOnInterfaceConnectionLost; }
    void SetOnInterfaceConnectionLost(TInterfaceConnectionLostEvent Value) override;
    bool HideComErrors() const;
    void SetHideComErrors(bool Value);
    bool TestPortOnEnum() const override;
    void SetTestPortOnEnum(bool Value) override;
    bool AutoSetDTR_RTS() const;
    void SetAutoSetDTR_RTS(bool Value);
    bool BluetoothLEenabled() const override;
    void SetBluetoothLEenabled(bool Value) override;
    bool BLEselected() const override;
    int ConnectDeviceRetry() const;
    void SetConnectDeviceRetry(int Value);
    const QByteArray& BoxIds() const { return FBOX_IDS; }
    const QStringList& BoxNames() const { return FBOX_NAMES; }
    TSerialPort* ComPort() const { return FComPort; }
    TUniSerialInterface* UniSerialIntf() const { return FUniSerialIntf; }

    // -- properties: motors and telemetry
    uint16_t Minthrottle() const { return FC_minthrottle; }
    uint16_t Maxthrottle() const { return FC_maxthrottle; }
    uint16_t Mincommand() const { return FC_mincommand; }
    uint16_t MinRunCommand() const { return IsDShot() ? 1000 : FC_mincommand; }
    uint16_t Neutral3d() const { return IsDShot() ? 1500 : FC_neutral3d; }
    bool IsArmed() const { return FC_BOXARM; }
    bool IsFeature3D() const { return FC_FEATURE_3D; }
    bool IsDShot() const { return FC_motorPwmProtocol > PWM_TYPE_BRUSHED; }
    uint16_t CycleTime() const { return FC_cycleTime; }
    uint8_t MotorCount() const { return FC_MotorCount; }
    bool useDshotTelemetry() const { return FC_useDshotTelemetry; }
    bool useESCSensor() const { return FC_useESCSensor || FC_FEATURE_ESC_SENSOR; }
    bool useRealRPMTelemetry() const { return FC_MotorPoleCount != 0; }
    uint32_t CumulativRPM() const { return FCumulativRPM; }

    // -- what the flight controller reported (declaration order as designed)
    uint8_t FC_alt_hold_deadband = 0;
    uint8_t FC_API_VERSION_MAJOR = 0;
    uint8_t FC_API_VERSION_MINOR = 0;
    uint32_t FC_averageSystemLoadPercent = 0;
    bool FC_TARGET_HAS_SOFTSERIAL = false;
    bool FC_TARGET_HAS_VCP = false;
    bool FC_TARGET_IS_UNIFIED = false;
    bool FC_TARGET_HAS_FLASH_BOOTLOADER = false;
    bool FC_TARGET_SUPPORTS_CUSTOM_DEFAULTS = false;
    bool FC_TARGET_HAS_CUSTOM_DEFAULTS = false;
    bool FC_TARGET_SUPPORTS_RX_BIND = false;
    uint16_t FC_BOARD_HARDWARE_REVISION = 0;
    QString FC_BOARD_IDENTIFIER;
    QString FC_BOARD_MANUFACTURER;
    QString FC_BOARD_NAME;
    uint8_t FC_BOARD_OSD = 0;
    QString FC_BOARD_SIGNATURE;
    QString FC_BOARD_TARGETNAME;
    bool FC_BOXARM = false;
    QString FC_BUILD_DATE;
    QString FC_BUILD_TIME;
    uint8_t FC_checkOverflow = 0;
    uint8_t FC_current_profile_index = 0;
    uint16_t FC_cycleTime = 0;
    uint8_t FC_deadband = 0;
    uint16_t FC_deadband3d_high = 0;
    uint16_t FC_deadband3d_low = 0;
    uint16_t FC_deadband3d_throttle = 0;
    uint8_t FC_DEBUG_COUNT = 0;
    uint8_t FC_debug_mode = 0;
    uint16_t FC_digitalIdleOffsetPercent = 0;
    TFC_ESC_TLM_DATA FC_ESC_TLM_Data;
    uint16_t FC_failsafe_throttle = 0;
    bool FC_FEATURE_3D = false;
    bool FC_FEATURE_AIRMODE = false;
    bool FC_FEATURE_ANTI_GRAVITY = false;
    bool FC_FEATURE_CHANNEL_FORWARDING = false;
    bool FC_FEATURE_DASHBOARD = false;
    bool FC_FEATURE_DYNAMIC_FILTER = false;
    bool FC_FEATURE_ESC_SENSOR = false;
    bool FC_FEATURE_GPS = false;
    bool FC_FEATURE_INFLIGHT_ACC_CAL = false;
    bool FC_FEATURE_LED_STRIP = false;
    bool FC_FEATURE_MOTOR_STOP = false;
    bool FC_FEATURE_OSD = false;
    bool FC_FEATURE_RANGEFINDER = false;
    bool FC_FEATURE_RSSI_ADC = false;
    bool FC_FEATURE_RX_MSP = false;
    bool FC_FEATURE_RX_PARALLEL_PWM = false;
    bool FC_FEATURE_RX_PPM = false;
    bool FC_FEATURE_RX_SERIAL = false;
    bool FC_FEATURE_RX_SPI = false;
    bool FC_FEATURE_SERVO_TILT = false;
    bool FC_FEATURE_SOFTSERIAL = false;
    bool FC_FEATURE_SOFTSPI = false;
    bool FC_FEATURE_TELEMETRY = false;
    bool FC_FEATURE_TRANSPONDER = false;
    uint32_t FC_flightModeFlags = 0;
    QString FC_GIT_REVISION;
    uint8_t FC_GPS_baudrate = 0;
    uint8_t FC_GPS_Pprovider = 0;
    uint8_t FC_GPS_sbasMode = 0;
    uint8_t FC_gyro_high_fsr = 0;
    uint16_t FC_gyro_offset_yaw = 0;
    uint8_t FC_gyro_sync_denom = 0;
    uint8_t FC_gyro_to_use = 0;
    uint8_t FC_gyro_use_32khz = 0;
    uint16_t FC_gyroCalibrationDuration = 0;
    uint8_t FC_gyroMovementCalibrationThreshold = 0;
    uint16_t FC_i2cErrorCounter = 0;
    uint16_t FC_mag_declination = 0;
    uint16_t FC_maxthrottle = 0;
    uint8_t FC_MCU_TYPE_ID = 255;
    uint16_t FC_midrc = 0;
    uint16_t FC_mincommand = 0;
    uint16_t FC_minthrottle = 0;
    TFC_MOTOR FC_MOTOR;
    TMotorArray<bool> FC_MOTOR_ACTIVE;
    int FC_MOTOR_ACTIVE_COUNT = 0;
    TMotorArray<bool> FC_MOTOR_RUNNING;
    int FC_MOTOR_RUNNING_COUNT = 0;
    uint8_t FC_MotorCount = 0;
    uint8_t FC_MotorPoleCount = 0;
    uint8_t FC_motorPwmInversion = 0;
    TMotorPwmProtocol FC_motorPwmProtocol = PWM_TYPE_STANDARD;
    uint16_t FC_motorPwmRate = 0;
    uint8_t FC_MSP_PROTOCOL_VERSION = 0;
    uint8_t FC_multiwiiCurrentMeterOutput = 0;
    uint16_t FC_neutral3d = 0;
    uint8_t FC_pid_process_denom = 0;
    uint8_t FC_rssi_channel = 0;
    TFC_MOTOR FC_SET_MOTOR;
    bool FC_useDshotTelemetry = false;
    bool FC_useESCSensor = false;
    uint8_t FC_useUnsyncedPwm = 0;
    TFCVariant FC_VARIANT = FCFW_UNKNOWN;
    uint8_t FC_vbatmaxcellvoltage = 0;
    uint8_t FC_vbatmincellvoltage = 0;
    uint8_t FC_vbatscale = 0;
    uint8_t FC_vbatwarningcellvoltage = 0;
    uint8_t FC_VERSION_MAJOR = 0;
    uint8_t FC_VERSION_MINOR = 0;
    uint8_t FC_VERSION_PATCH_LEVEL = 0;
    uint8_t FC_yaw_deadband = 0;
    // Time stamp before, and duration of, the motor check.
    qint64 Tick1 = 0;
    qint64 Tick2 = 0;

private:
    // One MSP request and its answer, framed in the log by the command name.
    bool Exchange(uint8_t cmd, const QByteArray& payload, QByteArray& answer);
    void BeginCommand(const QString& name);
    void EndCommand(bool ok);
    void LogField(const QString& name, const QString& value);
    void LogField(const QString& name, qint64 value) { LogField(name, QString::number(value)); }
    // Stores a decoded field and logs it as a child line under its name (FC_TAKE).
    template <class T, class V>
    void Take(T& field, const V& value, const char* name)
    {
        field = T(value);
        if constexpr (std::is_same_v<T, QString>)
            LogField(QLatin1String(name), field);
        else
            LogField(QLatin1String(name), qint64(field));
    }
    void ClearAdvancedConfig();
    void ClearFeatures();
    // The flag bit of the box at position pos of FBOX_IDS; false when the
    // last status answer does not reach that far.
    bool FlightModeFlag(int pos, bool& Value) const;
    bool ReadOne(uint8_t& b, int timeOutMs);
    // Bytes until the line is quiet for byteTimeOutMs; the first may take
    // firstByteTimeOutMs when that is longer.
    QString CollectText(int maxBytes, int byteTimeOutMs, bool ctrlAsBlank, int firstByteTimeOutMs = 0);
    bool WriteText(const QByteArray& text);
    bool InnerInterfaceConnected() const;
    // A flight controller that is there after a reboot it was asked for but
    // did not answer: told, unless the reboot was a connect's recovery,
    // whose failure says it.
    void TellSilentAfterReboot();

    TSerialPort* FComPort = nullptr;
    QString FIntfPref;
    int FApiVersion = 0;
    QString FApiVersionStr;
    int FBaudrate = 115200;
    QByteArray FBOX_IDS;
    QStringList FBOX_NAMES;
    bool FCLI_Mode_Active = false;
    uint8_t FCurrentEscCount = 0;
    int FFCVersion = 0;
    bool FInterfaceConnectedMSP = false;
    bool FMSP_4way_Active = false;
    TDeviceDataFlow FOnDeviceDataFlow;
    bool FRebootF7FCOnDisconnect = false;
    TUniSerialInterface* FUniSerialIntf = nullptr;
    uint32_t FCumulativRPM = 0;
    TInterfaceConnectionLostEvent FOnInterfaceConnectionLost;
    // Flight-mode flag bits from 32 on, as the status answer carries them.
    QByteArray FFlightModeFlagsExtra;
    bool FFlightModeFlagsRead = false; // the status answer held the first 32 flags
    int FExtendedWaitTimeOnConnect = 0;
    bool FExtendedWaitTimeOnConnectDone = false;
    int FReadTimeOut = 500;
    bool FRecoveringConnect = false; // ConnectInterfaceMSP works on an FC that does not answer
};
