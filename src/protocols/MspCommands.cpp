/*
 * Turns a command byte into the label that log lines show, through one switch over the constants
 * in namespace Msp; it keeps no state and has an answer for every byte value, so a caller needs no
 * check of its own.
 */
#include "MspCommands.h"

QString MspCommandName(uint8_t cmd)
{
    using namespace Msp;
    switch (cmd) {
    case MSP_API_VERSION: return QStringLiteral("MSP_API_VERSION");
    case MSP_FC_VARIANT: return QStringLiteral("MSP_FC_VARIANT");
    case MSP_FC_VERSION: return QStringLiteral("MSP_FC_VERSION");
    case MSP_BOARD_INFO: return QStringLiteral("MSP_BOARD_INFO");
    case MSP_BUILD_INFO: return QStringLiteral("MSP_BUILD_INFO");
    case MSP_FEATURE_CONFIG: return QStringLiteral("MSP_FEATURE_CONFIG");
    case MSP_REBOOT: return QStringLiteral("MSP_REBOOT");
    case MSP_DATAFLASH_SUMMARY: return QStringLiteral("MSP_DATAFLASH_SUMMARY");
    case MSP_DATAFLASH_READ: return QStringLiteral("MSP_DATAFLASH_READ");
    case MSP_ADVANCED_CONFIG: return QStringLiteral("MSP_ADVANCED_CONFIG");
    case MSP_STATUS: return QStringLiteral("MSP_STATUS");
    case MSP_MOTOR: return QStringLiteral("MSP_MOTOR");
    case MSP_MISC: return QStringLiteral("MSP_MISC");
    case MSP_BOXNAMES: return QStringLiteral("MSP_BOXNAMES");
    case MSP_BOXIDS: return QStringLiteral("MSP_BOXIDS");
    case MSP_MOTOR_3D_CONFIG: return QStringLiteral("MSP_MOTOR_3D_CONFIG");
    case MSP_RC_DEADBAND: return QStringLiteral("MSP_RC_DEADBAND");
    case MSP_MOTOR_CONFIG: return QStringLiteral("MSP_MOTOR_CONFIG");
    case MSP_ESC_SENSOR_DATA: return QStringLiteral("MSP_ESC_SENSOR_DATA");
    case MSP_MOTOR_TELEMETRY: return QStringLiteral("MSP_MOTOR_TELEMETRY");
    case MSP_SET_MOTOR: return QStringLiteral("MSP_SET_MOTOR");
    // This label differs from the constant's name, so searching a log for MSP_SET_4WAY_IF finds
    // nothing.
    case MSP_SET_4WAY_IF: return QStringLiteral("MSP 4wayInit");
    // The uint8_t reaches arg() as an integer, not as a character, so code 200 gives "MSP_200".
    default: return QStringLiteral("MSP_%1").arg(cmd);
    }
}
