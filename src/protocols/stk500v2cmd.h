#pragma once
// The STK500 version 2 vocabulary (Atmel AVR068): command and status bytes
// with their log names, the message frame (builder and answer checks as
// plain functions over bytes), and the ISP parameter table.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace Stk500v2 {

constexpr uint8_t MESSAGE_START = 0x1B;
constexpr uint8_t TOKEN = 0x0E;

constexpr uint8_t CMD_SIGN_ON = 0x01;
constexpr uint8_t CMD_SET_PARAMETER = 0x02;
constexpr uint8_t CMD_GET_PARAMETER = 0x03;
constexpr uint8_t CMD_SET_DEVICE_PARAMETERS = 0x04;
constexpr uint8_t CMD_OSCCAL = 0x05;
constexpr uint8_t CMD_LOAD_ADDRESS = 0x06;
constexpr uint8_t CMD_FIRMWARE_UPGRADE = 0x07;
constexpr uint8_t CMD_ENTER_PROGMODE_ISP = 0x10;
constexpr uint8_t CMD_LEAVE_PROGMODE_ISP = 0x11;
constexpr uint8_t CMD_CHIP_ERASE_ISP = 0x12;
constexpr uint8_t CMD_PROGRAM_FLASH_ISP = 0x13;
constexpr uint8_t CMD_READ_FLASH_ISP = 0x14;
constexpr uint8_t CMD_PROGRAM_EEPROM_ISP = 0x15;
constexpr uint8_t CMD_READ_EEPROM_ISP = 0x16;
constexpr uint8_t CMD_PROGRAM_FUSE_ISP = 0x17;
constexpr uint8_t CMD_READ_FUSE_ISP = 0x18;
constexpr uint8_t CMD_PROGRAM_LOCK_ISP = 0x19;
constexpr uint8_t CMD_READ_LOCK_ISP = 0x1A;
constexpr uint8_t CMD_READ_SIGNATURE_ISP = 0x1B;
constexpr uint8_t CMD_READ_OSCCAL_ISP = 0x1C;
constexpr uint8_t CMD_SPI_MULTI = 0x1D;
constexpr uint8_t CMD_HEARTBEAT = 0x3D;

constexpr uint8_t STATUS_CMD_OK = 0x00;
constexpr uint8_t STATUS_CMD_TOUT = 0x80;
constexpr uint8_t STATUS_RDY_BSY_TOUT = 0x81;
constexpr uint8_t STATUS_SET_PARAM_MISSING = 0x82;
constexpr uint8_t STATUS_CMD_FAILED = 0xC0;
constexpr uint8_t STATUS_CKSUM_ERROR = 0xC1;
constexpr uint8_t STATUS_CMD_UNKNOWN = 0xC9;

constexpr uint8_t PARAM_SW_MAJOR = 0x91;
constexpr uint8_t PARAM_SW_MINOR = 0x92;

} // namespace Stk500v2

// "CMD_SIGN_ON" for 0x01; "Unknown" for a byte that is no command.
QString Stk500v2CmdName(uint8_t cmd);
// "STATUS_CMD_OK" for 0x00; "UNKNOWN" for any other byte than the known ones.
QString Stk500v2StatusName(uint8_t status);

// The frame: start, sequence number, body size (high byte first), token,
// body, and the XOR of all bytes before it.
QByteArray Stk500v2BuildMessage(uint8_t seq, const QByteArray& body);

// One answer read from the line. The read takes the 5 header bytes, and when
// Stk500v2CheckHeader finds them sound, up to Stk500v2FrameLength bytes in
// all; it stops early only at its deadline.
struct TStk500v2Answer {
    QString Error;           // empty: a sound answer
    uint8_t AnswerID = 0;
    uint8_t Status = 0xC0;
    QByteArray Data;         // the body after answer id and status
    bool Ok() const { return Error.isEmpty(); }
};
constexpr int Stk500v2HeaderLength = 5;
// The header's fault ("Timeout (no answer)", "Wrong SEQENCE_NUMBER", ...);
// empty when it is sound.
QString Stk500v2CheckHeader(const QByteArray& bytes, uint8_t seq);
// The whole frame's length from a sound header: size + 6.
int Stk500v2FrameLength(const QByteArray& header);
// The verdict on all bytes read for one answer.
TStk500v2Answer Stk500v2ParseAnswer(const QByteArray& bytes, uint8_t seq);

// One row of the ISP parameter table.
struct TISP_Parameter {
    int32_t SIGNATURE;
    uint8_t EnterProgMode_timeout, EnterProgMode_stabDelay, EnterProgMode_cmdexeDelay,
        EnterProgMode_synchLoops, EnterProgMode_byteDelay, EnterProgMode_pollIndex, EnterProgMode_pollValue;
    uint8_t LeaveProgMode_preDelay, LeaveProgMode_postDelay;
    uint8_t ChipErase_eraseDelay, ChipErase_pollMethod;
    uint8_t ProgramFlash_mode, ProgramFlash_blockSize, ProgramFlash_delay, ProgramFlash_cmd1,
        ProgramFlash_cmd2, ProgramFlash_cmd3, ProgramFlash_pollVal1, ProgramFlash_pollVal2;
    uint8_t ProgramEeprom_mode, ProgramEeprom_blockSize, ProgramEeprom_delay, ProgramEeprom_cmd1,
        ProgramEeprom_cmd2, ProgramEeprom_cmd3, ProgramEeprom_pollVal1, ProgramEeprom_pollVal2;
    uint16_t ReadFlash_blockSize, ReadEeprom_blockSize;
    uint8_t ReadFuse_pollIndex, ReadLock_pollIndex, ReadSign_pollIndex, ReadOsccal_pollIndex;
};
constexpr int ISPParamCount = 6;
extern const TISP_Parameter ISPParams[ISPParamCount];
// The first row with that signature; 0 (the default row) when none.
int FindISPParamIndex(int signature);
