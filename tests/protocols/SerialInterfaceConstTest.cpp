/*
 * Checks two sets of lookups: from an interface mode and an acknowledge code to its text, and
 * between command ids, their bytes and their names. Each test runs through a local table of cases
 * and puts a trace on each, so a failure names the row it came from. The tests share no state and
 * open no port, so they can run in any order.
 */
#include "SerialInterfaceConst.h"

#include <gtest/gtest.h>

namespace {

// Code is a plain int, so that a row can also hold values outside the named codes, such as 21, 255
// and -1.
struct TAckCase {
    TUniInterfaceMode Mode;
    int Code;
    const char* Text;
};

TEST(SerialInterfaceConst, AckErrorToText)
{
    // The ACK_D_ texts depend on the mode: ACK_D_GENERAL_ERROR gives "C2:General Error" for imC2,
    // but no prefix for mode 5. The ACK_I_ texts start with "I:" whatever the mode, which the two
    // CRC rows show.
    const TAckCase cases[] = {
        {imTorvan32_TVB, ACK_D_GENERAL_ERROR, "armTVB:General Error"},
        {imC2, ACK_D_GENERAL_ERROR, "C2:General Error"},
        {imSIL_TVB, ACK_D_INVALID_COMMAND, "silTVB:Invalid Command"},
        {imATM_TVB, ACK_D_COMMAND_FAILED, "atmTVB:Command Failed"},
        {imSK, ACK_D_UNKNOWN_ERROR, "SK:Unknown Error"},
        {TUniInterfaceMode(5), ACK_D_GENERAL_ERROR, "General Error"},
        {imC2, ACK_I_INVALID_CRC, "I:CRC Error"},
        {imTorvan32_TVB, ACK_I_INVALID_CRC, "I:CRC Error"},
        {imTorvan32_TVB, ACK_OK, "OK"},
        {imTorvan32_TVB, ACK_I_UNKNOWN_ERROR, "I:Unknown Error"},
        {imTorvan32_TVB, ACK_I_INVALID_CMD, "I:Invalid Command"},
        {imTorvan32_TVB, ACK_I_VERIFY_ERROR, "I:Verify Error"},
        {imTorvan32_TVB, ACK_I_INVALID_CHANNEL, "I:Invalid ESC Channel"},
        {imTorvan32_TVB, ACK_I_INVALID_PARAM, "I:Invalid Parameter"},
        {imTorvan32_TVB, ACK_I_INVALID_PACKAGE, "I:Invalid Package"},
        {imTorvan32_TVB, ACK_RESERVED_4, "?4"},
        {imTorvan32_TVB, ACK_RESERVED_7, "?7"},
        {imTorvan32_TVB, ACK_ERROR_COM_READ, "COM Read Error"},
        {imTorvan32_TVB, ACK_ERROR_COM_WRITE, "COM Write Error"},
        {imTorvan32_TVB, ACK_ERROR_COM_ECHO, "COM Echo Error"},
        {imTorvan32_TVB, ACK_ERROR_COM_TIMEOUT, "COM Timeout Error"},
        {imTorvan32_TVB, ACK_ERROR_COM_CRC, "Local CRC Error"},
        {imTorvan32_TVB, 21, "Unknown ACK"},
        {imTorvan32_TVB, 255, "Unknown ACK"},
        {imTorvan32_TVB, -1, "Unknown ACK"},
    };
    for (const TAckCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.Mode << " code " << c.Code);
        EXPECT_EQ(AckErrorToText(c.Mode, c.Code), QString::fromLatin1(c.Text));
    }
}

TEST(SerialInterfaceConst, CommandIdsAndWireBytes)
{
    struct TIdCase {
        TSerialInterfaceCmd_ID Id;
        uint8_t Byte;
        const char* Name;
    };
    // _UNKNOWN and both reserved ids share the byte 0x00, so only the name tells them apart.
    const TIdCase cases[] = {
        {_UNKNOWN, 0x00, "UNKNOWN"},
        {_Remote_Escape, 0x2E, "cmd_Remote_Escape"},
        {_Local_Escape, 0x2F, "cmd_Local_Escape"},
        {_InterfaceTestAlive, 0x30, "cmd_InterfaceTestAlive"},
        {_ProtocolGetVersion, 0x31, "cmd_ProtocolGetVersion"},
        {_InterfaceExit, 0x34, "cmd_InterfaceExit"},
        {_DeviceInitFlash, 0x37, "cmd_DeviceInitFlash"},
        {_DevicePageErase, 0x39, "cmd_DevicePageErase"},
        {_DeviceRead, 0x3A, "cmd_DeviceRead"},
        {_DeviceWrite, 0x3B, "cmd_DeviceWrite"},
        {_InterfaceSetMode, 0x3F, "cmd_InterfaceSetMode"},
        {_DeviceVerify, 0x40, "cmd_DeviceVerify"},
        {_Reserved_0, 0x00, "cmd_Reserved_0"},
        {_Reserved_10, 0x00, "cmd_Reserved_10"},
    };
    for (const TIdCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CmdIdToByte(c.Id), c.Byte);
        EXPECT_EQ(CmdIdToName(c.Id), QString::fromLatin1(c.Name));
    }
    // Every valid byte maps back to its id; the bytes around the range do not.
    for (int b = 0x2E; b <= 0x40; ++b)
        EXPECT_EQ(CmdIdToByte(ByteToCmdId(uint8_t(b))), b);
    // 0x2D and 0x41 lie one outside the range on either side. 0x00 must give _UNKNOWN and not one
    // of the reserved ids that are also sent as 0x00.
    EXPECT_EQ(ByteToCmdId(0x2D), _UNKNOWN);
    EXPECT_EQ(ByteToCmdId(0x41), _UNKNOWN);
    EXPECT_EQ(ByteToCmdId(0x00), _UNKNOWN);
    EXPECT_EQ(ByteToCmdId(0xFF), _UNKNOWN);
}

} // namespace
