#pragma once
// Types of the flight-controller link and the pure decoders of the MSP
// answers that carry motor outputs, telemetry and board texts, kept apart
// from the link so that they can be checked byte by byte.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>

enum TIntfMode : int { if_None = 0, if_MSP = 1, if_4way = 2 };

enum TFCVariant : int {
    FCFW_UNKNOWN = 0, MULTIWII, BASEFLIGHT, CLEANFLIGHT, BETAFLIGHT, INAVFLIGHT, RACEFLIGHT, DRONIN, ARDUPILOT, KISS
};

enum TRebootType : int {
    MSP_REBOOT_FIRMWARE = 0, MSP_REBOOT_BOOTLOADER, MSP_REBOOT_MSC, MSP_REBOOT_MSC_UTC, MSP_REBOOT_COUNT
};

// Box (flight mode) ids; only BOXARM is looked up.
enum TBoxId : uint8_t {
    BOXARM = 0, BOXANGLE, BOXHORIZON, BOXBARO, BOXANTIGRAVITY, BOXMAG, BOXHEADFREE, BOXHEADADJ, BOXCAMSTAB,
    BOXCAMTRIG, BOXGPSHOME, BOXGPSHOLD, BOXPASSTHRU, BOXBEEPERON, BOXLEDMAX, BOXLEDLOW, BOXLLIGHTS, BOXCALIB,
    BOXGOV, BOXOSD, BOXTELEMETRY, BOXGTUNE, BOXRANGEFINDER, BOXSERVO1, BOXSERVO2, BOXSERVO3, BOXBLACKBOX,
    BOXFAILSAFE, BOXAIRMODE, BOX3D, BOXFPVANGLEMIX, BOXBLACKBOXERASE, BOXCAMERA1, BOXCAMERA2, BOXCAMERA3,
    BOXFLIPOVERAFTERCRASH, BOXPREARM, BOXBEEPGPSCOUNT, BOX3DONASWITCH, BOXVTXPITMODE, BOXUSER1, BOXUSER2,
    BOXUSER3, BOXUSER4, BOXPIDAUDIO, BOXPARALYZE, BOXGPSRESCUE, BOXACROTRAINER, BOXVTXCONTROLDISABLE,
    BOXLAUNCHCONTROL
};

// Bit numbers of the feature mask.
enum FC_Features : int {
    _RX_PPM = 0, _VBAT, _INFLIGHT_ACC_CAL, _RX_SERIAL, _MOTOR_STOP, _SERVO_TILT, _SOFTSERIAL, _GPS, _FAILSAFE,
    _RANGEFINDER, _TELEMETRY, _CURRENT_METER, _3D, _RX_PARALLEL_PWM, _RX_MSP, _RSSI_ADC, _LED_STRIP, _DASHBOARD,
    _OSD, _BLACKBOX, _CHANNEL_FORWARDING, _TRANSPONDER, _AIRMODE, _NONAME1, _NONAME2, _RX_SPI, _SOFTSPI,
    _ESC_SENSOR, _ANTI_GRAVITY, _DYNAMIC_FILTER
};

enum T1WireType : int { serial_uart_old = 0, serial_vcp, serial_uart };

enum TMotorPwmProtocol : int {
    PWM_TYPE_STANDARD = 0, PWM_TYPE_ONESHOT125, PWM_TYPE_ONESHOT42, PWM_TYPE_MULTISHOT, PWM_TYPE_BRUSHED,
    PWM_TYPE_DSHOT150, PWM_TYPE_DSHOT300, PWM_TYPE_DSHOT600, PWM_TYPE_DSHOT1200, PWM_TYPE_PROSHOT1000,
    PWM_TYPE_DISABLED
};

// Eight values indexed by motor number 1..8; callers check the number.
template <class T>
struct TMotorArray {
    std::array<T, 8> Items{};
    T& operator[](int motor) { return Items[size_t(motor - 1)]; }
    const T& operator[](int motor) const { return Items[size_t(motor - 1)]; }
    bool operator==(const TMotorArray&) const = default;
};

// Motor outputs in the flight controller's units (typically 1000..2000).
using TFC_MOTOR = TMotorArray<uint16_t>;

// Telemetry of one ESC.
struct TFC_ESC_Tlm {
    uint8_t TEMP = 0;   // degrees Celsius
    uint32_t RPM = 0;
    uint16_t IVP = 0;   // invalid DShot telemetry frames, hundredths of a percent
    uint16_t VOLT = 0;  // hundredths of a volt
    uint16_t CUR = 0;   // hundredths of an ampere
    uint16_t CONS = 0;  // mAh
    bool operator==(const TFC_ESC_Tlm&) const = default;
};

using TFC_ESC_TLM_DATA = TMotorArray<TFC_ESC_Tlm>;

constexpr int FCMaxMotors = 8;

// The four-character ids that MSP_FC_VARIANT answers, and the display names.
TFCVariant FCVariantFromId(const QByteArray& id);
QString FCVariantId(TFCVariant v);
QString FCVariantName(TFCVariant v);
// Name of an MCU type of MSP_BOARD_INFO ("F40X"; "Unknown MCU").
QString McuTypeName(uint8_t id);

// MSP_MOTOR: the eight outputs and which motors are active (output not 0)
// and running (above minRunCommand, or away from neutral3d in 3D mode).
struct TMotorOutputs {
    TFC_MOTOR Motor;
    TMotorArray<bool> Active;
    TMotorArray<bool> Running;
    int ActiveCount = 0;
    int RunningCount = 0;
};
TMotorOutputs DecodeMotorOutputs(QByteArrayView payload, bool feature3D, uint16_t minRunCommand, uint16_t neutral3d);

// The telemetry answers overwrite the entries of the motors they carry (at
// most 8) and sum their RPM. Both return the count byte as sent.
// MSP_MOTOR_TELEMETRY: per motor u32 RPM, u16 invalid share, u8 temperature,
// u16 voltage, u16 current, u16 consumption.
int DecodeMotorTelemetry(QByteArrayView payload, TFC_ESC_TLM_DATA& data, uint32_t& cumulativeRpm);
// MSP_ESC_SENSOR_DATA: per ESC u8 temperature, u16 speed in hundreds of
// electrical RPM; with a pole count the speed becomes motor RPM.
int DecodeEscSensorData(QByteArrayView payload, uint8_t poleCount, TFC_ESC_TLM_DATA& data, uint32_t& cumulativeRpm);

// A length-prefixed text at pos, clamped to the payload; pos moves past it.
QByteArray TakeLengthPrefixedText(QByteArrayView payload, int& pos);

// Printable text of raw bytes (control and high characters dropped).
QString MspPrintable(QByteArrayView bytes);
