#pragma once
// The vocabulary every ESC link shares: bootloader variants and link states,
// the modes of a 4-way interface, the 4-way command ids with their wire bytes
// and log names, the acknowledge codes with their texts, and the two events
// through which a link reports traffic and a lost connection.

#include <QString>
#include <cstdint>
#include <functional>

class QObject;

enum TBootloaderMode : int { BootClassic = 0, BootTorvan = 1, BootATMInterface = 2, BootWiiESC = 3 };

enum TBootloaderStatus : int { stLostConnection = 0, stDisconnected = 1, stConnecting = 2, stConnected = 3 };

// The ordinal is the parameter of _InterfaceSetMode and the fourth byte of
// the _DeviceInitFlash answer.
enum TUniInterfaceMode : int { imC2 = 0, imSIL_TVB = 1, imATM_TVB = 2, imSK = 3, imTorvan32_TVB = 4 };

enum TInterfaceOption : int {
    _None = 0, _C2 = 1, _SIL_TVB = 2, _SIL_TVB_Servo = 3, _ATM_TVB = 4, _ATM_TVB_Servo = 5,
    _SK = 6, _SK_Servo = 7, _C2_TVB_SK = 8, _TVB_SK_Servo = 9
};
using TInterfaceOptions = uint16_t; // bit n set = option n

// 4-way interface commands; the wire byte is the ordinal plus 45 (ordinals 1..19).
enum TSerialInterfaceCmd_ID : int {
    _UNKNOWN = 0,
    _Remote_Escape, _Local_Escape, _InterfaceTestAlive, _ProtocolGetVersion, _InterfaceGetName,
    _InterfaceGetVersion, _InterfaceExit, _DeviceReset, _DeviceGetID, _DeviceInitFlash,
    _DeviceEraseAll, _DevicePageErase, _DeviceRead, _DeviceWrite, _DeviceC2CK_LOW,
    _DeviceReadEEprom, _DeviceWriteEEprom, _InterfaceSetMode, _DeviceVerify,
    _Reserved_0, _Reserved_1, _Reserved_2, _Reserved_3, _Reserved_4, _Reserved_5,
    _Reserved_6, _Reserved_7, _Reserved_8, _Reserved_9, _Reserved_10,
};
constexpr int SerialInterfaceCmdCount = 31;

// Acknowledge codes: 0..15 come from the interface ("_I_") or the ESC behind
// it ("_D_"); 16..20 are set by the client itself.
enum TAckErrorCode : int {
    ACK_OK = 0,
    ACK_I_UNKNOWN_ERROR = 1,
    ACK_I_INVALID_CMD = 2,
    ACK_I_INVALID_CRC = 3,
    ACK_I_VERIFY_ERROR = 4,
    ACK_D_INVALID_COMMAND = 5,
    ACK_D_COMMAND_FAILED = 6,
    ACK_D_UNKNOWN_ERROR = 7,
    ACK_I_INVALID_CHANNEL = 8,
    ACK_I_INVALID_PARAM = 9,
    ACK_I_INVALID_PACKAGE = 10,
    ACK_RESERVED_4 = 11,
    ACK_RESERVED_5 = 12,
    ACK_RESERVED_6 = 13,
    ACK_RESERVED_7 = 14,
    ACK_D_GENERAL_ERROR = 15,
    ACK_ERROR_COM_READ = 16,
    ACK_ERROR_COM_WRITE = 17,
    ACK_ERROR_COM_ECHO = 18,
    ACK_ERROR_COM_TIMEOUT = 19,
    ACK_ERROR_COM_CRC = 20,
};

// Texts of the acknowledge codes (line breaks as the two characters "\n").
inline const QString rsOK = QStringLiteral("OK");
inline const QString rsUnknownError = QStringLiteral("Unknown Error");
inline const QString rsInvalidCommand = QStringLiteral("Invalid Command");
inline const QString rsCRCError = QStringLiteral("CRC Error");
inline const QString rsVerifyError = QStringLiteral("Verify Error");
inline const QString rsCommandFailed = QStringLiteral("Command Failed");
inline const QString rsInvalidESCChannel = QStringLiteral("Invalid ESC Channel");
inline const QString rsInvalidParameter = QStringLiteral("Invalid Parameter");
inline const QString rsInvalidPackage = QStringLiteral("Invalid Package");
inline const QString rsGeneralError = QStringLiteral("General Error");
inline const QString rsCOMReadError = QStringLiteral("COM Read Error");
inline const QString rsCOMWriteError = QStringLiteral("COM Write Error");
inline const QString rsCOMEchoError = QStringLiteral("COM Echo Error");
inline const QString rsCOMTimeoutError = QStringLiteral("COM Timeout Error");
inline const QString rsLocalCRCError = QStringLiteral("Local CRC Error");
inline const QString rsUnknownACK = QStringLiteral("Unknown ACK");

// Wire byte of a command; 0 for ids that have none.
uint8_t CmdIdToByte(TSerialInterfaceCmd_ID id);
// Command id of a received command byte; _UNKNOWN outside 0x2E..0x40.
TSerialInterfaceCmd_ID ByteToCmdId(uint8_t b);
// Log name of a command ("cmd_DeviceRead"); "UNKNOWN" for ids outside the table.
QString CmdIdToName(TSerialInterfaceCmd_ID id);
// Prefix of device-side error texts for a mode ("armTVB:"); empty outside 0..4.
QString InterfaceModePrefix(TUniInterfaceMode mode);
// Text of an acknowledge code; any int is accepted ("Unknown ACK" outside 0..20).
QString AckErrorToText(TUniInterfaceMode mode, int code);

// Link events. Data_write tells writing traffic (erase, write) from reading
// traffic; Data_on tells whether it starts or stops.
using TDeviceDataFlow = std::function<void(bool Data_write, bool Data_on)>;
// The interface stopped answering and the link has closed itself; Sender is the link.
using TInterfaceConnectionLostEvent = std::function<void(QObject* Sender)>;
