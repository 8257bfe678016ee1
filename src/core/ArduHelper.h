/*
 * Defines the records for a board and for an AVRDUDE programmer, and gives access to the constant
 * board table.
 */
#pragma once
// Arduino boards that the Make Interfaces page turns into programming interfaces.

#include <QString>
#include <array>
#include <cstdint>

enum TArduinoProg { _Stk500v1Prog = 0, _Stk500v2Prog = 1, _Avr109Prog = 2 };

struct TArduinoBoardInfo {
    QString Name;
    QString FileID;
    QString Part;
    // In MHz, 8 or 16 in the table.
    uint8_t Freq;
    int32_t Baud;
    TArduinoProg Prog;
};

enum TAVRDudeConType { _none = 0, _parallel = 1, _serial = 2, _usb = 3 };

struct TAVRDudeProgrammer {
    QString Alias;
    QString AVRDudeProg;
    QString Description;
    QString sType;
    TAVRDudeConType Connection = _none;
    int32_t Baudrate = 0;
    QString bitclock;
    QString ParentProg;
};

// Must match the table's rows: too small fails to compile, too large leaves blank rows at the end.
constexpr int ArduinoBoardCount = 28;
const std::array<TArduinoBoardInfo, ArduinoBoardCount>& ArduinoBoards();
