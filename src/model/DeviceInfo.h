#pragma once
// The microcontrollers the program knows: AVR parts (programmers and old
// bootloaders), SiLabs parts, and the ARM parts that run the 32-bit ESC
// firmware. Rows are found by device id, AVR signature or name.

#include <QList>
#include <QString>
#include <cstdint>

enum TMCUManufacturer : int { _NO_MANUF = 0, _ST = 1, _GD = 2, _MM = 3, _AT = 4, _CK = 5 };

struct TMCUInfo {
    uint16_t ID = 0;            // AVR: low two signature bytes; ARM: low byte 6
    QString DeviceName;         // as it stands in MCU tags
    int32_t Flash = 0;
    int32_t EEPROM = 0;
    int32_t SRAM = 0;
    int32_t Page = 0;
    TMCUManufacturer Torvan32Manuf = _NO_MANUF;
    bool SPSettingSectionFlashLast = false;  // full-flash writes put the settings section last
    uint8_t Enc = 0;            // ARM cipher variant: 1 = A, 2 = B; 0 for others
};

using TMCUInfoList = QList<TMCUInfo>;

// Built at start-up: row 0 "Unknown", AVR rows, SiLabs rows, then ARM rows.
extern TMCUInfoList MCUInfoList;
// Index of the first ARM row.
extern int FirstArmMCUidx;

void AddMCU(uint16_t ID, const QString& name, int32_t flash, int32_t eeprom, int32_t sram, int32_t page,
            TMCUManufacturer manuf, bool settingSectionFlashLast, uint8_t enc);
void BuildMCUTable();

// First row with the id; 0 (the "Unknown" row) when none.
int FindMCUidx(uint16_t ID);
// A 24-bit AVR signature (0x1E....) or a plain id.
int FindMCUidxBySignature(uint32_t signature);
// Name of the first row with the id; empty when none.
QString GetMCUName(uint16_t ID);
// "m328p" -> "ATmega328P"; other names unchanged.
QString NormalizeAVRName(const QString& name);
// Full 24-bit signature for AVR ids, the plain id otherwise; 0 when unknown.
uint32_t AVRSignatureByName(const QString& name);

// Index of the ARM row with the id; 0 for id 0. An id that is no ARM row
// shows "Internal Error: MCU $xxxx is not registered!" and ends the running
// operation (silent abort).
int FindTorvan32MCUidx(uint16_t ID);
TMCUManufacturer GetMCUManuf(uint16_t ID);
uint8_t GetMCUEnc(uint16_t ID);
bool IsSPSettingSectionFlashLast(uint16_t ID);
bool IsMCU_64k(uint16_t ID);
bool MCUUsesT2(uint16_t ID);
bool IsArmMCUid(uint16_t ID);
