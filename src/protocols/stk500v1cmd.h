#pragma once
// The STK500 version 1 vocabulary (Atmel AVR061): command, answer and
// parameter bytes and the names the log shows for them.

#include <QString>
#include <cstdint>

class TSerialPort;

namespace Stk500v1 {

// Answer framing.
constexpr uint8_t Resp_STK_OK = 0x10;
constexpr uint8_t Resp_STK_INSYNC = 0x14;
constexpr uint8_t Sync_CRC_EOP = 0x20;

// Commands.
constexpr uint8_t Cmnd_STK_GET_SYNC = 0x30;
constexpr uint8_t Cmnd_STK_GET_SIGN_ON = 0x31;
constexpr uint8_t Cmnd_STK_RESET = 0x32;
constexpr uint8_t Cmnd_STK_SINGLE_CLOCK = 0x33;
constexpr uint8_t Cmnd_STK_STORE_PARAMETERS = 0x34;
constexpr uint8_t Cmnd_STK_SET_PARAMETER = 0x40;
constexpr uint8_t Cmnd_STK_GET_PARAMETER = 0x41;
constexpr uint8_t Cmnd_STK_SET_DEVICE = 0x42;
constexpr uint8_t Cmnd_STK_GET_DEVICE = 0x43;
constexpr uint8_t Cmnd_STK_GET_STATUS = 0x44;
constexpr uint8_t Cmnd_STK_SET_DEVICE_EXT = 0x45;
constexpr uint8_t Cmnd_STK_ENTER_PROGMODE = 0x50;
constexpr uint8_t Cmnd_STK_LEAVE_PROGMODE = 0x51;
constexpr uint8_t Cmnd_STK_CHIP_ERASE = 0x52;
constexpr uint8_t Cmnd_STK_CHECK_AUTOINC = 0x53;
constexpr uint8_t Cmnd_STK_CHECK_DEVICE = 0x54;
constexpr uint8_t Cmnd_STK_LOAD_ADDRESS = 0x55;
constexpr uint8_t Cmnd_STK_UNIVERSAL = 0x56;
constexpr uint8_t Cmnd_STK_PROG_FLASH = 0x60;
constexpr uint8_t Cmnd_STK_PROG_DATA = 0x61;
constexpr uint8_t Cmnd_STK_PROG_FUSE = 0x62;
constexpr uint8_t Cmnd_STK_PROG_LOCK = 0x63;
constexpr uint8_t Cmnd_STK_PROG_PAGE = 0x64;
constexpr uint8_t Cmnd_STK_PROG_FUSE_EXT = 0x65;
constexpr uint8_t Cmnd_STK_READ_FLASH = 0x70;
constexpr uint8_t Cmnd_STK_READ_DATA = 0x71;
constexpr uint8_t Cmnd_STK_READ_FUSE = 0x72;
constexpr uint8_t Cmnd_STK_READ_LOCK = 0x73;
constexpr uint8_t Cmnd_STK_READ_PAGE = 0x74;
constexpr uint8_t Cmnd_STK_READ_SIGN = 0x75;
constexpr uint8_t Cmnd_STK_READ_OSCCAL = 0x76;
constexpr uint8_t Cmnd_STK_READ_FUSE_EXT = 0x77;
constexpr uint8_t Cmnd_STK_READ_OSCCAL_EXT = 0x78;

// Parameters.
constexpr uint8_t Parm_STK_HW_VER = 0x80;
constexpr uint8_t Parm_STK_SW_MAJOR = 0x81;
constexpr uint8_t Parm_STK_SW_MINOR = 0x82;
constexpr uint8_t Parm_STK_LEDS = 0x83;
constexpr uint8_t Parm_STK_VTARGET = 0x84;
constexpr uint8_t Parm_STK_VADJUST = 0x85;
constexpr uint8_t Parm_STK_OSC_PSCALE = 0x86;
constexpr uint8_t Parm_STK_OSC_CMATCH = 0x87;
constexpr uint8_t Parm_STK_RESET_DURATION = 0x88;
constexpr uint8_t Parm_STK_SCK_DURATION = 0x89;
constexpr uint8_t Parm_STK_BUFSIZEL = 0x90;
constexpr uint8_t Parm_STK_BUFSIZEH = 0x91;
constexpr uint8_t Parm_STK_DEVICE = 0x92;
constexpr uint8_t Parm_STK_PROGMODE = 0x93;
constexpr uint8_t Parm_STK_PARAMODE = 0x94;
constexpr uint8_t Parm_STK_POLLING = 0x95;
constexpr uint8_t Parm_STK_SELFTIMED = 0x96;

// Memory types of the page commands.
constexpr uint8_t MemType_Flash = 'F';
constexpr uint8_t MemType_EEPROM = 'E';

} // namespace Stk500v1

// "Cmnd_STK_GET_SYNC" for 0x30; "Unknown" for a byte that is no command.
QString Stk500v1CmdName(uint8_t cmd);
// "Parm_STK_SW_MAJOR" for 0x81; "Unknown" for a byte that is no parameter.
QString Stk500v1ParamName(uint8_t param);

// The reset pulse both STK500 versions give an Arduino board through DTR and
// RTS (they drive its reset pin), then the time its bootloader needs to start.
void Stk500ResetPulse(TSerialPort& port);
