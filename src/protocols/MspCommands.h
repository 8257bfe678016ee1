#pragma once
// Command codes of the MultiWii Serial Protocol that the flight-controller
// link sends, with the names its log uses.

#include <QString>
#include <cstdint>

namespace Msp {

constexpr uint8_t MSP_API_VERSION = 1;
constexpr uint8_t MSP_FC_VARIANT = 2;
constexpr uint8_t MSP_FC_VERSION = 3;
constexpr uint8_t MSP_BOARD_INFO = 4;
constexpr uint8_t MSP_BUILD_INFO = 5;
constexpr uint8_t MSP_FEATURE_CONFIG = 36;
constexpr uint8_t MSP_REBOOT = 68;
constexpr uint8_t MSP_DATAFLASH_SUMMARY = 70;
constexpr uint8_t MSP_DATAFLASH_READ = 71;
constexpr uint8_t MSP_ADVANCED_CONFIG = 90;
constexpr uint8_t MSP_STATUS = 101;
constexpr uint8_t MSP_MOTOR = 104;
constexpr uint8_t MSP_MISC = 114;
constexpr uint8_t MSP_BOXNAMES = 116;
constexpr uint8_t MSP_BOXIDS = 119;
constexpr uint8_t MSP_MOTOR_3D_CONFIG = 124;
constexpr uint8_t MSP_RC_DEADBAND = 125;
constexpr uint8_t MSP_MOTOR_CONFIG = 131;
constexpr uint8_t MSP_ESC_SENSOR_DATA = 134;
constexpr uint8_t MSP_MOTOR_TELEMETRY = 139;
constexpr uint8_t MSP_SET_MOTOR = 214;
constexpr uint8_t MSP_SET_4WAY_IF = 245;

// The byte that asks some flight controllers to start their bootloader.
constexpr uint8_t StartBootloaderByte = 0x52;

} // namespace Msp

// "MSP_API_VERSION", ..., "MSP 4wayInit"; "MSP_" and the number for codes the link does not use.
QString MspCommandName(uint8_t cmd);
