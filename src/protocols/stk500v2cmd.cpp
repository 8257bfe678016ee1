/*
 * Builds and checks STK500v2 message frames, turns command and status bytes into readable names,
 * and looks up programming parameters by device signature. An outgoing body is wrapped with header
 * and checksum by one function. A received buffer goes through the parser, which runs the header
 * check first, then uses the length field to cut out the frame, verify it and extract its data.
 * The functions share only constant tables, so the caller must supply the sequence number that an
 * answer has to carry.
 */
#include "stk500v2cmd.h"

#include <utility>

namespace {

// The order is significant: the position is the command code's offset from 0x20 or 0x30, so
// inserting or moving an entry renames the codes after it.
const char* const ModeCmds[13] = {
    "ENTER_PROGMODE", "LEAVE_PROGMODE", "CHIP_ERASE", "PROGRAM_FLASH", "READ_FLASH",
    "PROGRAM_EEPROM", "READ_EEPROM",    "PROGRAM_FUSE", "READ_FUSE",  "PROGRAM_LOCK",
    "READ_LOCK",      "READ_SIGNATURE", "READ_OSCCAL",
};

constexpr std::pair<uint8_t, const char*> CmdNames[] = {
    {0x01, "CMD_SIGN_ON"},
    {0x02, "CMD_SET_PARAMETER"},
    {0x03, "CMD_GET_PARAMETER"},
    {0x04, "CMD_SET_DEVICE_PARAMETERS"},
    {0x05, "CMD_OSCCAL"},
    {0x06, "CMD_LOAD_ADDRESS"},
    {0x07, "CMD_FIRMWARE_UPGRADE"},
    {0x10, "CMD_ENTER_PROGMODE_ISP"},
    {0x11, "CMD_LEAVE_PROGMODE_ISP"},
    {0x12, "CMD_CHIP_ERASE_ISP"},
    {0x13, "CMD_PROGRAM_FLASH_ISP"},
    {0x14, "CMD_READ_FLASH_ISP"},
    {0x15, "CMD_PROGRAM_EEPROM_ISP"},
    {0x16, "CMD_READ_EEPROM_ISP"},
    {0x17, "CMD_PROGRAM_FUSE_ISP"},
    {0x18, "CMD_READ_FUSE_ISP"},
    {0x19, "CMD_PROGRAM_LOCK_ISP"},
    {0x1A, "CMD_READ_LOCK_ISP"},
    {0x1B, "CMD_READ_SIGNATURE_ISP"},
    {0x1C, "CMD_READ_OSCCAL_ISP"},
    {0x1D, "CMD_SPI_MULTI"},
    {0x2D, "CMD_SET_CONTROL_STACK"},
    {0x3D, "CMD_HEARTBEAT"},
};

constexpr std::pair<uint8_t, const char*> StatusNames[] = {
    {0x00, "STATUS_CMD_OK"},        {0x80, "STATUS_CMD_TOUT"},
    {0x81, "STATUS_RDY_BSY_TOUT"},  {0x82, "STATUS_SET_PARAM_MISSING"},
    {0xC0, "STATUS_CMD_FAILED"},    {0xC1, "STATUS_CKSUM_ERROR"},
    {0xC9, "STATUS_CMD_UNKNOWN"},
};

// XOR over a frame without its checksum gives the checksum byte; over a complete intact frame it
// gives 0, because the checksum cancels itself out. Empty input also gives 0.
uint8_t XorOf(const QByteArray& bytes)
{
    uint8_t x = 0;
    for (char c : bytes)
        x ^= uint8_t(c);
    return x;
}

} // namespace

// The two ranges are limited to the 13 entries of the shared name table, so 0x2D and 0x3D fall
// through to the explicit list. For example, 0x24 has index 4 and gives CMD_READ_FLASH_PP, while
// 0x34 gives CMD_READ_FLASH_HVSP.
QString Stk500v2CmdName(uint8_t cmd)
{
    // Parallel and high-voltage serial programming share one set of names.
    if (cmd >= 0x20 && cmd <= 0x2C)
        return QStringLiteral("CMD_%1_PP").arg(QLatin1String(ModeCmds[cmd - 0x20]));
    if (cmd >= 0x30 && cmd <= 0x3C)
        return QStringLiteral("CMD_%1_HVSP").arg(QLatin1String(ModeCmds[cmd - 0x30]));
    for (const auto& n : CmdNames)
        if (n.first == cmd)
            return QString::fromLatin1(n.second);
    return QStringLiteral("Unknown");
}

QString Stk500v2StatusName(uint8_t status)
{
    for (const auto& n : StatusNames)
        if (n.first == status)
            return QString::fromLatin1(n.second);
    return QStringLiteral("UNKNOWN");
}

// The length field counts the body alone, high byte first, and has 16 bits, so a body must not
// exceed 65535 bytes. A 275-byte body (0x0113) is sent with length bytes 01 13 and makes a
// 281-byte frame.
QByteArray Stk500v2BuildMessage(uint8_t seq, const QByteArray& body)
{
    QByteArray frame;
    frame.reserve(body.size() + 6);
    frame.append(char(Stk500v2::MESSAGE_START));
    frame.append(char(seq));
    frame.append(char((body.size() >> 8) & 0xFF));
    frame.append(char(body.size() & 0xFF));
    frame.append(char(Stk500v2::TOKEN));
    frame.append(body);
    // Must come last, since the checksum covers every byte before it, including the header.
    frame.append(char(XorOf(frame)));
    return frame;
}

// Returns the text of the first fault found, or a null string when the header is acceptable. The
// size tests come first because the later ones index into the buffer.
QString Stk500v2CheckHeader(const QByteArray& bytes, uint8_t seq)
{
    if (bytes.isEmpty())
        return QStringLiteral("Timeout (no answer)");
    if (bytes.size() < Stk500v2HeaderLength)
        return QStringLiteral("First Paket too small");
    if (uint8_t(bytes[0]) != Stk500v2::MESSAGE_START)
        return QStringLiteral("Wrong MESSAGE_START");
    if (uint8_t(bytes[1]) != seq)
        return QStringLiteral("Wrong SEQENCE_NUMBER");
    // The smallest accepted body is an answer ID plus a status byte; the parser's data length
    // relies on this to never go negative.
    if (Stk500v2FrameLength(bytes) - 6 < 2)
        return QStringLiteral("Wrong MESSAGE_SIZE (<2)");
    if (uint8_t(bytes[4]) != Stk500v2::TOKEN)
        return QStringLiteral("Wrong TOKEN");
    return {};
}

int Stk500v2FrameLength(const QByteArray& header)
{
    if (header.size() < Stk500v2HeaderLength)
        return 0;
    // The 6 extra bytes are the five header bytes and the trailing checksum. Length bytes 01 02
    // mean a body of 258 and a frame of 264. The uint8_t casts prevent sign extension of bytes
    // from 0x80 up.
    return ((int(uint8_t(header[2])) << 8) | uint8_t(header[3])) + 6;
}

TStk500v2Answer Stk500v2ParseAnswer(const QByteArray& bytes, uint8_t seq)
{
    TStk500v2Answer a;
    a.Error = Stk500v2CheckHeader(bytes, seq);
    if (!a.Ok())
        return a;
    const int length = Stk500v2FrameLength(bytes);
    // Index 6 is read below, so at least 7 bytes must be present.
    if (bytes.size() <= 6) {
        a.Error = QStringLiteral("Second Paket too small");
        return a;
    }
    a.AnswerID = uint8_t(bytes[5]);
    a.Status = uint8_t(bytes[6]);
    // Bytes received beyond the announced frame are dropped, keeping them out of the checksum.
    const QByteArray frame = bytes.left(length);
    if (XorOf(frame) != 0)
        a.Error = QStringLiteral("Wrong CHECKSUM");
    else if (frame.size() < length)
        a.Error = QStringLiteral("MESSAGE_BODY Paket too small");
    else
        a.Data = frame.mid(7, length - 6 - 2);
    return a;
}

// Rows: default, ATmega8, ATmega88, ATmega88P, ATmega168, ATmega168P.
const TISP_Parameter ISPParams[ISPParamCount] = {
    {0x000000, 0xC8, 0x64, 0x19, 0x20, 0x00, 0x03, 0x53, 0x01, 0x01, 0x14, 0x00,
     0x21, 0x40, 0x0A, 0x40, 0x4C, 0x20, 0xFF, 0x00, 0x04, 0x80, 0x14, 0xC0, 0x00, 0xA0, 0xFF, 0xFF,
     256, 256, 0x04, 0x04, 0x04, 0x04},
    {0x1E9307, 0xC8, 0x64, 0x19, 0x20, 0x00, 0x03, 0x53, 0x01, 0x01, 0x14, 0x00,
     0x21, 0x40, 0x0A, 0x40, 0x4C, 0x20, 0xFF, 0x00, 0x04, 0x80, 0x14, 0xC0, 0x00, 0xA0, 0xFF, 0xFF,
     256, 256, 0x04, 0x04, 0x04, 0x04},
    {0x1E930A, 0xC8, 0x64, 0x19, 0x20, 0x00, 0x03, 0x53, 0x01, 0x01, 0x2D, 0x01,
     0x41, 0x40, 0x0A, 0x40, 0x4C, 0x00, 0x00, 0x00, 0x41, 0x04, 0x14, 0xC1, 0xC2, 0x00, 0x00, 0x00,
     256, 256, 0x04, 0x04, 0x04, 0x04},
    {0x1E930F, 0xC8, 0x64, 0x19, 0x20, 0x00, 0x03, 0x53, 0x01, 0x01, 0x2D, 0x01,
     0x41, 0x40, 0x0A, 0x40, 0x4C, 0x00, 0x00, 0x00, 0x41, 0x04, 0x14, 0xC1, 0xC2, 0x00, 0x00, 0x00,
     256, 256, 0x04, 0x04, 0x04, 0x04},
    {0x1E9406, 0xC8, 0x64, 0x19, 0x20, 0x00, 0x03, 0x53, 0x01, 0x01, 0x2D, 0x01,
     0x41, 0x80, 0x0A, 0x40, 0x4C, 0x00, 0x00, 0x00, 0x41, 0x04, 0x14, 0xC1, 0xC2, 0x00, 0x00, 0x00,
     256, 256, 0x04, 0x04, 0x04, 0x04},
    {0x1E940B, 0xC8, 0x64, 0x19, 0x20, 0x00, 0x03, 0x53, 0x01, 0x01, 0x2D, 0x01,
     0x41, 0x80, 0x0A, 0x40, 0x4C, 0x00, 0x00, 0x00, 0x41, 0x04, 0x14, 0xC1, 0xC2, 0x00, 0x00, 0x00,
     256, 256, 0x04, 0x04, 0x04, 0x04},
};

// The result is always a valid row index: an unlisted signature gets the default row 0, so 0
// doubles as "not found". 0x1E930F yields 3.
int FindISPParamIndex(int signature)
{
    for (int i = 0; i < ISPParamCount; ++i)
        if (ISPParams[i].SIGNATURE == signature)
            return i;
    return 0;
}
