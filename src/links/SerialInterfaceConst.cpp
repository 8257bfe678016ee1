/*
 * Translates 4-way command ids to wire bytes and back, and turns command ids, interface modes and
 * acknowledge codes into text. Both byte conversions share one offset and one pair of limits, so
 * they stay inverse for ids 1 to 19. Values outside the known ranges yield a fallback instead of
 * an error, and the only state is a name table that stays unchanged once built.
 */
#include "SerialInterfaceConst.h"

#include "StringFormat.h"

#include <array>

namespace {

// Ties the enum to the wire: id 1 gives 46 (0x2E) and id 19 gives 64 (0x40), so renumbering the
// enum changes the bytes sent.
constexpr int CmdByteOffset = 45;
constexpr uint8_t FirstCmdByte = 0x2E;
constexpr uint8_t LastCmdByte = 0x40;

// Indexed by the command's ordinal, so the entries must keep the order of the enum. The table is
// built on the first call.
const std::array<QString, SerialInterfaceCmdCount>& CmdNames()
{
    static const std::array<QString, SerialInterfaceCmdCount> names = [] {
        std::array<QString, SerialInterfaceCmdCount> n{
            QStringLiteral("UNKNOWN"),
            QStringLiteral("cmd_Remote_Escape"),
            QStringLiteral("cmd_Local_Escape"),
            QStringLiteral("cmd_InterfaceTestAlive"),
            QStringLiteral("cmd_ProtocolGetVersion"),
            QStringLiteral("cmd_InterfaceGetName"),
            QStringLiteral("cmd_InterfaceGetVersion"),
            QStringLiteral("cmd_InterfaceExit"),
            QStringLiteral("cmd_DeviceReset"),
            QStringLiteral("cmd_DeviceGetID"),
            QStringLiteral("cmd_DeviceInitFlash"),
            QStringLiteral("cmd_DeviceEraseAll"),
            QStringLiteral("cmd_DevicePageErase"),
            QStringLiteral("cmd_DeviceRead"),
            QStringLiteral("cmd_DeviceWrite"),
            QStringLiteral("cmd_DeviceC2CK_LOW"),
            QStringLiteral("cmd_DeviceReadEEprom"),
            QStringLiteral("cmd_DeviceWriteEEprom"),
            QStringLiteral("cmd_InterfaceSetMode"),
            QStringLiteral("cmd_DeviceVerify"),
        };
        // The list above fills slots 0 to 19 and leaves the rest null; this loop fills 20 to 30,
        // so id 23 becomes "cmd_Reserved_3".
        for (int i = _Reserved_0; i <= _Reserved_10; ++i)
            n[size_t(i)] = QStringLiteral("cmd_Reserved_") + QString::number(i - _Reserved_0);
        return n;
    }();
    return names;
}

} // namespace

uint8_t CmdIdToByte(TSerialInterfaceCmd_ID id)
{
    const int b = int(id) + CmdByteOffset;
    // _UNKNOWN gives 45 and _Reserved_0 gives 65, both just outside the limits, so they return 0.
    return (b >= FirstCmdByte && b <= LastCmdByte) ? uint8_t(b) : 0;
}

TSerialInterfaceCmd_ID ByteToCmdId(uint8_t b)
{
    if (b < FirstCmdByte || b > LastCmdByte)
        return _UNKNOWN;
    // The range check above keeps the result within 1 to 19; 0x3A, for example, gives 13,
    // _DeviceRead.
    return TSerialInterfaceCmd_ID(b - CmdByteOffset);
}

QString CmdIdToName(TSerialInterfaceCmd_ID id)
{
    // Guards the array index, since an enum variable can hold a cast value outside the table.
    if (int(id) < 0 || int(id) >= SerialInterfaceCmdCount)
        return CmdNames()[0];
    return CmdNames()[size_t(id)];
}

QString InterfaceModePrefix(TUniInterfaceMode mode)
{
    switch (mode) {
    case imC2: return QStringLiteral("C2:");
    case imSIL_TVB: return QStringLiteral("silTVB:");
    case imATM_TVB: return QStringLiteral("atmTVB:");
    case imSK: return QStringLiteral("SK:");
    case imTorvan32_TVB: return QStringLiteral("armTVB:");
    }
    return QString();
}

QString AckErrorToText(TUniInterfaceMode mode, int code)
{
    const QString intf = QStringLiteral("I:");
    // The same text can serve both sides, so the prefix tells them apart: in mode imSK, code 5
    // reads "SK:Invalid Command" while code 2 reads "I:Invalid Command".
    auto device = [mode](const QString& rs) { return InterfaceModePrefix(mode) + ExpandEscapes(rs); };
    auto local = [&intf](const QString& rs) { return intf + ExpandEscapes(rs); };
    // Codes 16 to 20 arise in the client, so they carry no prefix.
    switch (code) {
    case ACK_OK: return ExpandEscapes(rsOK);
    case ACK_I_UNKNOWN_ERROR: return local(rsUnknownError);
    case ACK_I_INVALID_CMD: return local(rsInvalidCommand);
    case ACK_I_INVALID_CRC: return local(rsCRCError);
    case ACK_I_VERIFY_ERROR: return local(rsVerifyError);
    case ACK_D_INVALID_COMMAND: return device(rsInvalidCommand);
    case ACK_D_COMMAND_FAILED: return device(rsCommandFailed);
    case ACK_D_UNKNOWN_ERROR: return device(rsUnknownError);
    case ACK_I_INVALID_CHANNEL: return local(rsInvalidESCChannel);
    case ACK_I_INVALID_PARAM: return local(rsInvalidParameter);
    case ACK_I_INVALID_PACKAGE: return local(rsInvalidPackage);
    case ACK_RESERVED_4: return QStringLiteral("?4");
    case ACK_RESERVED_5: return QStringLiteral("?5");
    case ACK_RESERVED_6: return QStringLiteral("?6");
    case ACK_RESERVED_7: return QStringLiteral("?7");
    case ACK_D_GENERAL_ERROR: return device(rsGeneralError);
    case ACK_ERROR_COM_READ: return ExpandEscapes(rsCOMReadError);
    case ACK_ERROR_COM_WRITE: return ExpandEscapes(rsCOMWriteError);
    case ACK_ERROR_COM_ECHO: return ExpandEscapes(rsCOMEchoError);
    case ACK_ERROR_COM_TIMEOUT: return ExpandEscapes(rsCOMTimeoutError);
    case ACK_ERROR_COM_CRC: return ExpandEscapes(rsLocalCRCError);
    default: return ExpandEscapes(rsUnknownACK);
    }
}
