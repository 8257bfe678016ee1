/*
 * Supplies the fixed table of Arduino boards: for each one its display name, a short ID, the chip,
 * the clock, the baud rate and the protocol to program it with. The table is built on the first
 * call and shared by every later one, so callers read the same rows and can't change them.
 */
#include "ArduHelper.h"

// The reference stays valid until the program's static objects are destroyed, so callers may keep
// pointers to rows. Building on first use also lets the initializer of another static object call
// this without depending on the order in which source files are initialized.
const std::array<TArduinoBoardInfo, ArduinoBoardCount>& ArduinoBoards()
{
    // Rows are filled by position, in the field order of TArduinoBoardInfo: two swapped strings
    // would still compile. FileID is not a unique key: both Nano w/ ATmega328 rows use Nano_328
    // and differ in Name and in Baud, 57600 for the old bootloader and 115200 for the new one.
    // Name is unique. The protocol follows the board, not just the chip family: the ATmega32u4
    // rows use _Avr109Prog, the Mega 2560 row _Stk500v2Prog, and the ATmega1280 row _Stk500v1Prog
    // like the rest.
    static const std::array<TArduinoBoardInfo, ArduinoBoardCount> boards = {{
        {QStringLiteral("Uno w/ ATmega328"), QStringLiteral("Uno"), QStringLiteral("m328p"), 16, 115200, _Stk500v1Prog},
        {QStringLiteral("Duemilanove w/ ATmega328"), QStringLiteral("Due_328"), QStringLiteral("m328p"), 16, 57600, _Stk500v1Prog},
        {QStringLiteral("Diecimila or Duemilanove w/ ATmega168"), QStringLiteral("Dieci_Due_168"), QStringLiteral("m168"), 16, 19200, _Stk500v1Prog},
        {QStringLiteral("Nano w/ ATmega328 (old Bootloader)"), QStringLiteral("Nano_328"), QStringLiteral("m328p"), 16, 57600, _Stk500v1Prog},
        {QStringLiteral("Nano w/ ATmega328 (new Bootloader)"), QStringLiteral("Nano_328"), QStringLiteral("m328p"), 16, 115200, _Stk500v1Prog},
        {QStringLiteral("Nano w/ ATmega168"), QStringLiteral("Nano_168"), QStringLiteral("m168"), 16, 19200, _Stk500v1Prog},
        {QStringLiteral("Mega 2560 or Mega ADK w/ ATmega2560"), QStringLiteral("Mega_2560_ADK"), QStringLiteral("m2560"), 16, 115200, _Stk500v2Prog},
        {QStringLiteral("Mega (ATmega1280)"), QStringLiteral("Mega_1280"), QStringLiteral("m1280"), 16, 57600, _Stk500v1Prog},
        {QStringLiteral("Leonardo w/ ATmega32u4"), QStringLiteral("Leonardo"), QStringLiteral("atmega32u4"), 16, 57600, _Avr109Prog},
        {QStringLiteral("Esplora w/ ATmega32u4"), QStringLiteral("Esplora"), QStringLiteral("atmega32u4"), 16, 57600, _Avr109Prog},
        {QStringLiteral("Micro w/ ATmega32u4"), QStringLiteral("Micro"), QStringLiteral("atmega32u4"), 16, 57600, _Avr109Prog},
        {QStringLiteral("Mini w/ ATmega328"), QStringLiteral("Mini_328"), QStringLiteral("m328p"), 16, 115200, _Stk500v1Prog},
        {QStringLiteral("Mini w/ ATmega168"), QStringLiteral("Mini_168"), QStringLiteral("m168"), 16, 19200, _Stk500v1Prog},
        {QStringLiteral("Ethernet w/ ATmega328"), QStringLiteral("Ethernet"), QStringLiteral("m328p"), 16, 115200, _Stk500v1Prog},
        {QStringLiteral("Fio w/ ATmega328"), QStringLiteral("Fio"), QStringLiteral("m328p"), 8, 57600, _Stk500v1Prog},
        {QStringLiteral("BT w/ ATmega328"), QStringLiteral("BT_328"), QStringLiteral("m328p"), 16, 19200, _Stk500v1Prog},
        {QStringLiteral("BT w/ ATmega168"), QStringLiteral("BT_168"), QStringLiteral("m168"), 16, 19200, _Stk500v1Prog},
        {QStringLiteral("LilyPad USB w/ ATmega32u4"), QStringLiteral("LilyPad_USB"), QStringLiteral("atmega32u4"), 8, 57600, _Avr109Prog},
        {QStringLiteral("LilyPad w/ ATmega328"), QStringLiteral("LilyPad_328"), QStringLiteral("m328p"), 8, 57600, _Stk500v1Prog},
        {QStringLiteral("LilyPad w/ ATmega168"), QStringLiteral("LilyPad_168"), QStringLiteral("m168"), 8, 19200, _Stk500v1Prog},
        {QStringLiteral("Pro or Pro Mini (5V, 16 MHz) w/ ATmega328"), QStringLiteral("ProMini_328_16"), QStringLiteral("m328p"), 16, 57600, _Stk500v1Prog},
        {QStringLiteral("Pro or Pro Mini (5V, 16 MHz) w/ ATmega168"), QStringLiteral("ProMini_168_16"), QStringLiteral("m168"), 16, 19200, _Stk500v1Prog},
        {QStringLiteral("Pro or Pro Mini (3.3V, 8 MHz) w/ ATmega328"), QStringLiteral("ProMini_328_8"), QStringLiteral("m328p"), 8, 57600, _Stk500v1Prog},
        {QStringLiteral("Pro or Pro Mini (3.3V, 8 MHz) w/ ATmega168"), QStringLiteral("ProMini_168_8"), QStringLiteral("m168"), 8, 19200, _Stk500v1Prog},
        {QStringLiteral("NG or older w/ ATmega168"), QStringLiteral("NG_168"), QStringLiteral("m168"), 16, 19200, _Stk500v1Prog},
        {QStringLiteral("NG or older w/ ATmega8"), QStringLiteral("NG-m8"), QStringLiteral("m8"), 16, 19200, _Stk500v1Prog},
        {QStringLiteral("Robot Control w/ ATmega32u4"), QStringLiteral("RobotControl"), QStringLiteral("atmega32u4"), 16, 57600, _Avr109Prog},
        {QStringLiteral("Robot Motor w/ ATmega32u4"), QStringLiteral("RobotMotor"), QStringLiteral("atmega32u4"), 16, 57600, _Avr109Prog},
    }};
    // Returned by reference, so no call copies the rows; the order is the one written above.
    return boards;
}
