#pragma once
// The widget-free part of the Make Interfaces page: which interface firmware
// files fit a board, the texts that describe the choice, and flashing a board
// through its own serial bootloader.

#include "ArduHelper.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class TSerialPort;

// The firmware the page makes of a board: the USB/UART 1-wire bridge for
// bootloader connections or the 4-way interface; None while neither is chosen.
enum class TArduinoFirmwareKind { None, OneWireBridge, FourWayIf };

// Where the firmware files of a board lie and which names fit.
struct TArduinoHexMask {
    QString Dir;     // with a trailing "/"
    QString Prefix;  // a file's name must start with it (letter case aside)
    QString Mask;    // file-name pattern for listing the folder
};

// With TArduinoFirmwareKind::None the folder is currentDir and nothing fits.
TArduinoHexMask ArduinoHexMask(const TArduinoBoardInfo& board, TArduinoFirmwareKind kind,
                               const QString& currentDir);

// Full paths of the fitting files: names that contain "multi" first, each
// ahead of those found before it, then the others in listing order.
QStringList FindArduinoHexFiles(const TArduinoHexMask& mask);

// The baud list's hint for a board.
QString ArduinoBaudHint(const TArduinoBoardInfo& board);
// The button's hint for a board and firmware kind, and the hint's caption.
QString ArduinoButtonHint(const TArduinoBoardInfo& board, TArduinoFirmwareKind kind);
QString ArduinoButtonHintCaption(TArduinoFirmwareKind kind);

// Flashes image from address 0 into the board on port (name and baud rate
// already set) with the board's bootloader protocol, after checking that the
// board's signature is the one of its MCU; verifies, disconnects. Boards of
// the AVR109 protocol are refused before anything is sent. A malformed
// answer of a version 2 bootloader aborts silently (EAbort), with the port
// closed.
bool FlashArduinoBoard(TSerialPort& port, const QByteArray& image, const TArduinoBoardInfo& board);
