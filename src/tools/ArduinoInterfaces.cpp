/*
 * Turns a board record and a firmware kind into a file search, into hint texts and into a flash
 * run over the serial port. The search takes two steps: ArduinoHexMask builds folder, prefix and
 * pattern, and FindArduinoHexFiles lists what fits them. Flashing enters at FlashArduinoBoard,
 * which picks a protocol client by the board's Prog value and passes it to one shared template
 * that connects, compares signatures, checks the size, writes and disconnects. No state outlives a
 * call: the port and the image belong to the caller, and each flash builds its own client.
 */
#include "ArduinoInterfaces.h"

#include "Abort.h"
#include "DeviceInfo.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "SerialPort.h"
#include "StringFormat.h"
#include "TorvanSConst.h"
#include "stk500v1.h"
#include "stk500v2.h"

#include <QDir>
#include <memory>
#include <optional>

namespace {

const QString OneWirePrefix = QStringLiteral("Arduino1Wire_");
const QString FourWayPrefix = QStringLiteral("4w") + QStringLiteral("Arduino") + QStringLiteral("_");

// The MCU part of a 4-way file name: both Nano ATmega328 rows share "Nano";
// otherwise the board's part with its "ATMEGA" shortened to "m".
QString FourWayMcuPart(const TArduinoBoardInfo& board)
{
    if (board.FileID.compare(QStringLiteral("Nano_328"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Nano");
    // "ATMEGA2560" becomes "m2560"; a part without "ATMEGA" goes into the file name unchanged.
    QString part = board.Part;
    const qsizetype at = part.indexOf(QStringLiteral("ATMEGA"), 0, Qt::CaseInsensitive);
    if (at >= 0)
        part.replace(at, 6, QStringLiteral("m"));
    return part;
}

// The line break is spelled as a backslash and an n here, so the text has to go through FormatEsc.
const QString rsArduinoNoValidAnswer = QStringLiteral("No valid answer from the board!\\n(\"%s\" error)");

// The failed command and what came back (or did not).
QString AnswerErrorReason(const QString& command, const QString& error)
{
    // The command is put in front unless the error already starts with it: "CMD_SIGN_ON" and
    // "Timeout (no answer)" give "CMD_SIGN_ON: Timeout (no answer)".
    if (command.isEmpty() || error.startsWith(command))
        return error;
    return command + QStringLiteral(": ") + error;
}

// A template, so that both protocol clients share one sequence; a further client needs the same
// member names. True means that WriteFlash succeeded. A wrong MCU or an oversized image is
// reported to the user and gives false, while a failed Connect gives false with no message from
// here.
template <class TClient>
bool FlashWith(TClient& client, TSerialPort& port, const QByteArray& image, const TArduinoBoardInfo& board)
{
    // Closed on every way out, the silent abort of a version 2 client included.
    std::optional<TLogChildGuard> child;
    // The optional lets the guard start after the title line, and only when logging is on; it then
    // lives until the function returns, so the Disconnect below still runs inside it.
    if (LogEnabled()) {
        LogWriteLnBlue(Format(QStringLiteral("Flashing Arduino with %s:"), port.ParentInterfaceName()));
        child.emplace();
    }
    bool result = false;
    try {
        if (client.Connect()) {
            // A signature of 0 never counts as a match, even if the client reports 0 as well.
            // Without that test two unknown parts would look equal and the write would go ahead.
            const uint32_t wanted = AVRSignatureByName(board.Part);
            if (wanted != 0 && uint32_t(client.AVRSignatureConnected()) == wanted) {
                // The bootloader sits at the end of flash: an image reaching it
                // would leave a board that cannot be flashed again.
                if (image.size() > client.FlashSizeForApp())
                    ShowError(Format(QStringLiteral("The firmware (%d bytes) does not fit the application flash of "
                                                    "the %s (%d bytes)."),
                                     int(image.size()), client.AVRDeviceName(), client.FlashSizeForApp()));
                else
                    result = client.WriteFlash(image, 0, true);
            } else {
                ShowError(Format(QStringLiteral("\"Arduino %s\" should have a %s MCU on board.\n"
                                                "Found instead: %s. Please check the settings!"),
                                 board.Name, NormalizeAVRName(board.Part), client.AVRDeviceName()));
            }
        }
    } catch (const EAbort& e) {
        // Disconnecting comes first because both ways on from here leave the function: the
        // rethrow, and the message followed by false.
        client.Disconnect();
        // A missing or malformed answer ends the client's work silently, its
        // reason only in the log; the user is told it here, then that the
        // flash failed. An abort that has told the user goes on its way.
        if (client.LastError().isEmpty() || e.Message() != client.LastError())
            throw;
        ShowError(FormatEsc(rsArduinoNoValidAnswer, AnswerErrorReason(client.LastCMDStr(), client.LastError())));
        return false;
    }
    // Also reached after a failed connection, a wrong MCU or an oversized image, with result still
    // false.
    client.Disconnect();
    return result;
}

} // namespace

TArduinoHexMask ArduinoHexMask(const TArduinoBoardInfo& board, TArduinoFirmwareKind kind, const QString& currentDir)
{
    switch (kind) {
    case TArduinoFirmwareKind::OneWireBridge:
        // The pattern is one exact name built from FileID, such as "Arduino1Wire_Nano_328.hex" for
        // FileID "Nano_328", so boards that share a 4-way file name stay apart here.
        return {Arduino1WireDir, OneWirePrefix, OneWirePrefix + board.FileID + QStringLiteral(".hex")};
    case TArduinoFirmwareKind::FourWayIf: {
        // With Part "ATMEGA2560" and Freq 16 the prefix is "4wArduino_m2560" and the pattern
        // "4wArduino_m2560*_16_*.hex". The first star admits further text after the MCU, the
        // second any text after the frequency.
        const QString prefix = FourWayPrefix + FourWayMcuPart(board);
        return {Arduino4wifDir, prefix,
                prefix + QStringLiteral("*_") + QString::number(board.Freq) + QStringLiteral("_") +
                    QStringLiteral("*.hex")};
    }
    case TArduinoFirmwareKind::None:
        break;
    }
    return {currentDir, QString(), QString()};
}

QStringList FindArduinoHexFiles(const TArduinoHexMask& mask)
{
    QStringList found;
    // An empty folder must stop here as well, since QDir takes an empty path for the current
    // directory.
    if (mask.Mask.isEmpty() || mask.Dir.isEmpty())
        return found;
    const QDir dir(mask.Dir);
    const QString prefix = mask.Prefix.toLower();
    const QStringList names = dir.entryList(QStringList{mask.Mask}, QDir::Files | QDir::Readable,
                                            QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        const QString lower = name.toLower();
        if (!lower.startsWith(prefix))
            continue;
        const QString path = dir.filePath(name);
        // Prepending reverses the order of the "multi" files: a listing of a, b_multi, c, d_multi
        // comes out as d_multi, b_multi, a, c.
        if (lower.contains(QStringLiteral("multi")))
            found.prepend(path);
        else
            found.append(path);
    }
    return found;
}

QString ArduinoBaudHint(const TArduinoBoardInfo& board)
{
    return Format(QStringLiteral("Default baud rate for \"Arduino %s\" board is: %d"), board.Name, int(board.Baud));
}

QString ArduinoButtonHint(const TArduinoBoardInfo& board, TArduinoFirmwareKind kind)
{
    const QString head = Format(QStringLiteral("Flash \"Arduino %s\" \nwith "), board.Name);
    switch (kind) {
    case TArduinoFirmwareKind::FourWayIf:
        // The list below spells its line breaks as escapes and needs ExpandEscapes; the bridge
        // text further down holds real ones.
        return head + QStringLiteral("TorvanSuite 4way-interface firmware") + QStringLiteral(".\n\n") +
               ExpandEscapes(QStringLiteral("Use to connect ESC over either:"
                                            "\\n- Torvan32 bootloader"
                                            "\\n- SiLabs C2 interface"
                                            "\\n- Atmel/SiLabs Torvan bootloader"
                                            "\\n- Atmel SK bootloader"));
    case TArduinoFirmwareKind::OneWireBridge:
        return head + QStringLiteral("USB/UART 1-Wire bridge firmware") + QStringLiteral(".\n\n") +
               QStringLiteral("Use to connect ESC over:\n- Torvan32 bootloader\n- Atmel/SiLabs Torvan bootloader");
    case TArduinoFirmwareKind::None:
        break;
    }
    return QString();
}

QString ArduinoButtonHintCaption(TArduinoFirmwareKind kind)
{
    switch (kind) {
    case TArduinoFirmwareKind::FourWayIf:
        return QStringLiteral("Arduino 4way-interface");
    case TArduinoFirmwareKind::OneWireBridge:
        return QStringLiteral("Arduino Torvan Bootloader");
    case TArduinoFirmwareKind::None:
        break;
    }
    return QString();
}

// The client lives only for the length of its case, while the port stays the caller's. The
// interface name is set before FlashWith, which reads it for the log title.
bool FlashArduinoBoard(TSerialPort& port, const QByteArray& image, const TArduinoBoardInfo& board)
{
    switch (board.Prog) {
    case _Stk500v1Prog: {
        port.SetParentInterfaceName(QStringLiteral("Stk500v1"));
        auto client = std::make_unique<TStk500v1>(nullptr, &port);
        return FlashWith(*client, port, image, board);
    }
    case _Stk500v2Prog: {
        port.SetParentInterfaceName(QStringLiteral("Stk500v2"));
        auto client = std::make_unique<TStk500v2>(nullptr, &port);
        // The board's own bootloader, not an ISP programmer.
        client->SetArduinoBLMode(true);
        return FlashWith(*client, port, image, board);
    }
    // No client exists for this protocol here, so the result is false and the port is left
    // untouched.
    case _Avr109Prog:
        break;
    }
    return false;
}
