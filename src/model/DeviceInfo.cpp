/*
 * Keeps one table of microcontrollers and answers questions about a chip by id, signature or name.
 * A static object fills the global MCUInfoList at program start, with an "Unknown" entry at index
 * 0 and the constant rows after it, and FirstArmMCUidx marks where the ARM rows begin. The general
 * look-ups walk the whole list and answer an unlisted chip with 0 or an empty name. The functions
 * that return a property of an ARM chip search only the ARM rows, and an unlisted id other than 0
 * ends there in an error box and an abort.
 */
#include "DeviceInfo.h"

#include "Abort.h"
#include "MsgDialogs.h"
#include "StringFormat.h"

#include <iterator>

// Must stay above mcuTableInit: objects of one source file are initialised in the order of their
// definition, and the table may be filled only after the list has been constructed. Static objects
// in other files have no such order and must not rely on a filled list.
TMCUInfoList MCUInfoList;
// Index in MCUInfoList, not in KnownMCUs. With 120 rows before the first ARM row and "Unknown" in
// front, it becomes 121. Inserting a row above the ARM block moves it, and BuildMCUTable works it
// out anew.
int FirstArmMCUidx = 0;

namespace {

// One constant row, with the name as a plain C string that becomes a QString when it is copied
// into the list. The memory sizes are in bytes, so 32768 is 32 KB.
struct TMCURow {
    uint16_t ID;
    const char* Name;
    int32_t Flash, EEPROM, SRAM, Page;
    TMCUManufacturer Manuf;
    bool Last;
    uint8_t Enc;
};

// Rows 1 to 132 in catalogue order; row 0 ("Unknown") is added in front.
// Several AVR rows share an id, and two names occur twice: look-ups take the first.
const TMCURow KnownMCUs[] = {
    {0x9007, "ATtiny13", 1024, 64, 64, 32, _NO_MANUF, false, 0}, // 1
    {0x9007, "ATtiny13A", 1024, 64, 64, 32, _NO_MANUF, false, 0}, // 2
    {0x9108, "ATtiny25", 2048, 128, 128, 32, _NO_MANUF, false, 0}, // 3
    {0x910A, "ATtiny2313", 2048, 128, 128, 32, _NO_MANUF, false, 0}, // 4
    {0x910B, "ATtiny24", 2048, 128, 128, 32, _NO_MANUF, false, 0}, // 5
    {0x910B, "ATtiny24A", 2048, 128, 128, 32, _NO_MANUF, false, 0}, // 6
    {0x910C, "ATtiny261", 2048, 128, 128, 32, _NO_MANUF, false, 0}, // 7
    {0x9205, "ATmega48", 4096, 256, 512, 64, _NO_MANUF, false, 0}, // 8
    {0x9206, "ATtiny45", 4096, 256, 256, 64, _NO_MANUF, false, 0}, // 9
    {0x9207, "ATtiny44", 4096, 256, 256, 64, _NO_MANUF, false, 0}, // 10
    {0x9207, "ATtiny44A", 4096, 256, 256, 64, _NO_MANUF, false, 0}, // 11
    {0x9208, "ATtiny461", 4096, 256, 256, 64, _NO_MANUF, false, 0}, // 12
    {0x9209, "ATtiny48", 4096, 64, 256, 64, _NO_MANUF, false, 0}, // 13
    {0x920A, "ATmega48P", 4096, 256, 512, 64, _NO_MANUF, false, 0}, // 14
    {0x920A, "ATmega48P", 4096, 256, 512, 64, _NO_MANUF, false, 0}, // 15
    {0x920A, "ATmega48PA", 4096, 256, 512, 64, _NO_MANUF, false, 0}, // 16
    {0x920C, "ATtiny43U", 4096, 64, 256, 32, _NO_MANUF, false, 0}, // 17
    {0x920D, "ATtiny4313", 4096, 256, 256, 64, _NO_MANUF, false, 0}, // 18
    {0x9301, "AT90S8515comp", 8192, 512, 512, 64, _NO_MANUF, false, 0}, // 19
    {0x9303, "AT90S8535comp", 8192, 512, 512, 64, _NO_MANUF, false, 0}, // 20
    {0x9306, "ATmega8515", 8192, 512, 512, 64, _NO_MANUF, false, 0}, // 21
    {0x9307, "ATmega8", 8192, 512, 1024, 64, _NO_MANUF, false, 0}, // 22
    {0x9307, "ATmega8A", 8192, 512, 1024, 64, _NO_MANUF, false, 0}, // 23
    {0x9308, "ATmega8535", 8192, 512, 512, 64, _NO_MANUF, false, 0}, // 24
    {0x930A, "ATmega88", 8192, 512, 1024, 64, _NO_MANUF, false, 0}, // 25
    {0x930B, "ATtiny85", 8192, 512, 512, 64, _NO_MANUF, false, 0}, // 26
    {0x930C, "ATtiny84", 8192, 512, 512, 64, _NO_MANUF, false, 0}, // 27
    {0x930D, "ATtiny861A", 8192, 512, 512, 64, _NO_MANUF, false, 0}, // 28
    {0x930F, "ATmega88P", 8192, 512, 1024, 64, _NO_MANUF, false, 0}, // 29
    {0x930F, "ATmega88PA", 8192, 512, 1024, 64, _NO_MANUF, false, 0}, // 30
    {0x9310, "ATmega8HVA", 8192, 256, 512, 128, _NO_MANUF, false, 0}, // 31
    {0x9311, "ATtiny88", 8192, 64, 512, 64, _NO_MANUF, false, 0}, // 32
    {0x9381, "AT90PWM2", 8192, 512, 512, 64, _NO_MANUF, false, 0}, // 33
    {0x9381, "AT90PWM3", 8192, 512, 512, 64, _NO_MANUF, false, 0}, // 34
    {0x9382, "AT90USB82", 8192, 512, 512, 128, _NO_MANUF, false, 0}, // 35
    {0x9383, "AT90PWM2B", 8192, 512, 512, 64, _NO_MANUF, false, 0}, // 36
    {0x9383, "AT90PWM3B", 8192, 512, 512, 64, _NO_MANUF, false, 0}, // 37
    {0x9387, "ATtiny87", 8192, 512, 512, 128, _NO_MANUF, false, 0}, // 38
    {0x9388, "AT90PWM81", 8192, 512, 256, 64, _NO_MANUF, false, 0}, // 39
    {0x9401, "ATmega161", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 40
    {0x9401, "ATmega161comp", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 41
    {0x9402, "ATmega163", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 42
    {0x9403, "ATmega16", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 43
    {0x9403, "ATmega16A", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 44
    {0x9404, "ATmega162", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 45
    {0x9405, "ATmega169", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 46
    {0x9405, "ATmega169P", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 47
    {0x9406, "ATmega168", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 48
    {0x9407, "ATmega165", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 49
    {0x9407, "ATmega165P", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 50
    {0x940A, "ATmega164P", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 51
    {0x940B, "ATmega168P", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 52
    {0x940B, "ATmega168PA", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 53
    {0x940C, "ATmega16HVA", 16384, 256, 512, 128, _NO_MANUF, false, 0}, // 54
    {0x9482, "AT90USB162", 16384, 512, 512, 128, _NO_MANUF, false, 0}, // 55
    {0x9483, "AT90PWM216", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 56
    {0x9483, "AT90PWM316", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 57
    {0x9484, "ATmega16M1", 16384, 512, 1024, 128, _NO_MANUF, false, 0}, // 58
    {0x9487, "ATtiny167", 16384, 512, 512, 128, _NO_MANUF, false, 0}, // 59
    {0x9488, "ATmega16U4", 16384, 512, 1280, 128, _NO_MANUF, false, 0}, // 60
    {0x9489, "ATmega16U2", 16384, 512, 512, 128, _NO_MANUF, false, 0}, // 61
    {0x9501, "ATmega323", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 62
    {0x9502, "ATmega32", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 63
    {0x9502, "ATmega32A", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 64
    {0x9503, "ATmega329", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 65
    {0x9503, "ATmega329P", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 66
    {0x9504, "ATmega3290", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 67
    {0x9505, "ATmega325", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 68
    {0x9506, "ATmega3250", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 69
    {0x9507, "ATmega406", 40960, 512, 2048, 128, _NO_MANUF, false, 0}, // 70
    {0x9508, "ATmega324P", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 71
    {0x950C, "ATmega3290P", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 72
    {0x950D, "ATmega325P", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 73
    {0x950E, "ATmega3250P", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 74
    {0x950F, "ATmega328P", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 75
    {0x9510, "ATmega32HVB", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 76
    {0x9511, "ATmega324PA", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 77
    {0x9514, "ATmega328", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 78
    {0x956E, "ATmega3250P", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 79
    {0x9581, "AT90CAN32", 32768, 1024, 2048, 256, _NO_MANUF, false, 0}, // 80
    {0x9584, "AT90PWM324", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 81
    {0x9584, "ATmega32M1", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 82
    {0x9586, "ATmega32C1", 32768, 1024, 2048, 128, _NO_MANUF, false, 0}, // 83
    {0x9587, "ATmega32U4", 32768, 1024, 2560, 128, _NO_MANUF, false, 0}, // 84
    {0x9588, "ATmega32U6", 32768, 1024, 2560, 128, _NO_MANUF, false, 0}, // 85
    {0x958A, "ATmega32U2", 32768, 1024, 1024, 128, _NO_MANUF, false, 0}, // 86
    {0x9602, "ATmega64", 65536, 2048, 4096, 256, _NO_MANUF, false, 0}, // 87
    {0x9602, "ATmega64A", 65536, 2048, 4096, 256, _NO_MANUF, false, 0}, // 88
    {0x9603, "ATmega649", 65536, 2048, 4096, 256, _NO_MANUF, false, 0}, // 89
    {0x9604, "ATmega6490", 65536, 2048, 4096, 256, _NO_MANUF, false, 0}, // 90
    {0x9605, "ATmega645", 65536, 2048, 4096, 256, _NO_MANUF, false, 0}, // 91
    {0x9606, "ATmega6450", 65536, 2048, 4096, 256, _NO_MANUF, false, 0}, // 92
    {0x9608, "ATmega640", 65536, 4096, 8192, 256, _NO_MANUF, false, 0}, // 93
    {0x9609, "ATmega644", 65536, 2048, 4096, 256, _NO_MANUF, false, 0}, // 94
    {0x960A, "ATmega644P", 65536, 2048, 4096, 256, _NO_MANUF, false, 0}, // 95
    {0x9681, "AT90CAN64", 65536, 2048, 4096, 256, _NO_MANUF, false, 0}, // 96
    {0x9682, "AT90USB646", 65536, 2048, 4096, 256, _NO_MANUF, false, 0}, // 97
    {0x9682, "AT90USB647", 65536, 2048, 4096, 256, _NO_MANUF, false, 0}, // 98
    {0x9684, "ATmega64M1", 65536, 2048, 4096, 256, _NO_MANUF, false, 0}, // 99
    {0x9686, "ATmega64C1", 65536, 2048, 4096, 256, _NO_MANUF, false, 0}, // 100
    {0x9702, "ATmega128", 131072, 4096, 4096, 256, _NO_MANUF, false, 0}, // 101
    {0x9702, "ATmega128A", 131072, 4096, 4096, 256, _NO_MANUF, false, 0}, // 102
    {0x9703, "ATmega1280", 131072, 4096, 8192, 256, _NO_MANUF, false, 0}, // 103
    {0x9704, "ATmega1281", 131072, 4096, 8192, 256, _NO_MANUF, false, 0}, // 104
    {0x9705, "ATmega1284P", 131072, 4096, 16384, 256, _NO_MANUF, false, 0}, // 105
    {0x9781, "AT90CAN128", 131072, 4096, 4096, 256, _NO_MANUF, false, 0}, // 106
    {0x9782, "AT90USB1286", 131072, 4096, 8192, 256, _NO_MANUF, false, 0}, // 107
    {0x9782, "AT90USB1287", 131072, 4096, 8192, 256, _NO_MANUF, false, 0}, // 108
    {0x9801, "ATmega2560", 262144, 4096, 8192, 256, _NO_MANUF, false, 0}, // 109
    {0x9802, "ATmega2561", 262144, 4096, 8192, 256, _NO_MANUF, false, 0}, // 110
    {0xE8B1, "EFM8BB10F8G_x", 8192, 0, 256, 512, _NO_MANUF, false, 0}, // 111
    {0xE8B2, "EFM8BB2xF16G_x", 16384, 0, 256, 512, _NO_MANUF, false, 0}, // 112
    {0xF310, "C8051F310", 16384, 0, 768, 512, _NO_MANUF, false, 0}, // 113
    {0xF330, "C8051F330", 8192, 0, 768, 512, _NO_MANUF, false, 0}, // 114
    {0xF390, "C8051F390", 16384, 0, 768, 512, _NO_MANUF, false, 0}, // 115
    {0xF410, "C8051F410", 32768, 0, 768, 512, _NO_MANUF, false, 0}, // 116
    {0xF850, "C8051F850-GM/IM", 8192, 0, 256, 512, _NO_MANUF, false, 0}, // 117
    {0xF853, "C8051F853-GM/IM", 8192, 0, 256, 512, _NO_MANUF, false, 0}, // 118
    {0xF860, "C8051F860-GM/IM", 8192, 0, 256, 512, _NO_MANUF, false, 0}, // 119
    {0xF863, "C8051F863-GM/IM", 8192, 0, 256, 512, _NO_MANUF, false, 0}, // 120
    {0x1F06, "STM32F031x6", 32768, 0, 8192, 1024, _ST, true, 1}, // 121
    {0x2B06, "STM32L431x6", 65536, 0, 8192, 2048, _ST, false, 1}, // 122
    {0x3306, "STM32F051x6", 32768, 0, 8192, 1024, _ST, true, 1}, // 123
    {0x3406, "GD32F150x6", 32768, 0, 8192, 1024, _GD, true, 1}, // 124
    {0x3506, "GD32F350x6", 32768, 0, 8192, 1024, _GD, true, 1}, // 125
    {0x4706, "STM32G071x6", 65536, 0, 8192, 2048, _ST, false, 1}, // 126
    {0x3606, "MM32SPIN05", 32768, 0, 8192, 1024, _MM, false, 2}, // 127
    {0x0F06, "AT32F415", 65536, 0, 8192, 1024, _AT, false, 1}, // 128
    {0x1506, "AT32F421", 32768, 0, 8192, 1024, _AT, true, 1}, // 129
    {0x2F06, "CKS32F051x6", 32768, 0, 8192, 1024, _CK, true, 1}, // 130
    {0x3706, "GD32E230x6", 32768, 0, 8192, 1024, _GD, false, 1}, // 131
    {0x0D06, "AT32F413", 65536, 0, 8192, 1024, _AT, false, 1}, // 132
};

// Its constructor fills the table before main() starts, so no caller has to build it first.
struct TMCUTableInit {
    TMCUTableInit() { BuildMCUTable(); }
} mcuTableInit;

} // namespace

// Appends without looking for duplicates. The position matters: the first of several rows with one
// id wins in the look-ups, and a row added after BuildMCUTable falls into the ARM range, which
// runs to the end of the list.
void AddMCU(uint16_t ID, const QString& name, int32_t flash, int32_t eeprom, int32_t sram, int32_t page,
            TMCUManufacturer manuf, bool settingSectionFlashLast, uint8_t enc)
{
    MCUInfoList.append(TMCUInfo{ID, name, flash, eeprom, sram, page, manuf, settingSectionFlashLast, enc});
}

// Can be called again: list and index are reset first, so a second call gives the same table and
// not a doubled one.
void BuildMCUTable()
{
    MCUInfoList.clear();
    MCUInfoList.reserve(int(std::size(KnownMCUs)) + 1);
    FirstArmMCUidx = 0;
    // Has to be the first entry, because the look-ups use index 0 for "not found" and the loop
    // below uses it for "no ARM row met yet".
    AddMCU(0, QStringLiteral("Unknown"), 0, 0, 0, 0, _NO_MANUF, false, 0);
    for (const TMCURow& r : KnownMCUs) {
        // ARM rows are the ones with a chip maker; they close the table.
        if (r.Manuf != _NO_MANUF && FirstArmMCUidx == 0)
            FirstArmMCUidx = int(MCUInfoList.size());
        AddMCU(r.ID, QString::fromLatin1(r.Name), r.Flash, r.EEPROM, r.SRAM, r.Page, r.Manuf, r.Last, r.Enc);
    }
}

// Returns the first match, so 0x9007 gives index 1 (ATtiny13) and not ATtiny13A at index 2. An
// unlisted id gives 0, the "Unknown" entry, so the result is a valid index in either case.
int FindMCUidx(uint16_t ID)
{
    for (int i = 0; i < MCUInfoList.size(); ++i)
        if (MCUInfoList[i].ID == ID)
            return i;
    return 0;
}

// Takes a three-byte AVR signature or a plain id. 0x1E950F is reduced to 0x950F and gives index 75
// (ATmega328P); 0x1F06 lies below the limit, stays as it is and gives 121.
int FindMCUidxBySignature(uint32_t signature)
{
    if (signature >= 0x1E9001)
        signature -= 0x1E0000;
    return FindMCUidx(uint16_t(signature));
}

// An unlisted id gives an empty string, while id 0 is listed and gives "Unknown".
QString GetMCUName(uint16_t ID)
{
    for (const TMCUInfo& m : MCUInfoList)
        if (m.ID == ID)
            return m.DeviceName;
    return QString();
}

// Expands the short form, an M followed by a digit: "m328p" becomes "ATmega328P". "MM32SPIN05" has
// no digit in second place and comes back unchanged. The length is tested first, so name[1] exists
// when it is read.
QString NormalizeAVRName(const QString& name)
{
    if (name.size() >= 2 && (name[0] == QLatin1Char('M') || name[0] == QLatin1Char('m')) && name[1].isDigit())
        return QStringLiteral("ATmega") + name.mid(1).toUpper();
    return name;
}

// Ignores case, as both names are put in upper case. A name listed twice gives its first row:
// "ATmega3250P" yields 0x1E950E, not the id 0x956E. 0 means not found.
uint32_t AVRSignatureByName(const QString& name)
{
    if (name.size() < 2)
        return 0;
    const QString wanted = NormalizeAVRName(name).toUpper();
    for (const TMCUInfo& m : MCUInfoList) {
        if (m.DeviceName.toUpper() != wanted)
            continue;
        // Ids in this range get the 0x1E prefix of a full AVR signature, so 0x9307 becomes
        // 0x1E9307. Others are returned as they are, such as 0xE8B1 or the ARM id 0x1F06.
        // FindMCUidxBySignature accepts both forms.
        if (m.ID > 0x9000 && m.ID <= 0xDFFF)
            return 0x1E0000u + m.ID;
        return m.ID;
    }
    return 0;
}

// Strict look-up for ARM chips. Id 0 gives the "Unknown" entry; any other id that is not in the
// ARM rows, an AVR id such as 0x950F included, ends in the error box and the abort. Callers can
// thus use the result as an index without testing it.
int FindTorvan32MCUidx(uint16_t ID)
{
    if (ID == 0)
        return 0;
    for (int i = FirstArmMCUidx; i < MCUInfoList.size(); ++i)
        if (MCUInfoList[i].ID == ID)
            return i;
    const QString msg = Format(QStringLiteral("Internal Error: MCU $%.4x is not registered!"), int(ID));
    ShowError(msg);
    Abort(msg);
}

// Id 0 gives _NO_MANUF, for which ReadDeviceFlashSize has no address and returns false.
TMCUManufacturer GetMCUManuf(uint16_t ID)
{
    return MCUInfoList[FindTorvan32MCUidx(ID)].Torvan32Manuf;
}

// 0 for id 0; the ARM rows hold 1 or 2.
uint8_t GetMCUEnc(uint16_t ID)
{
    return MCUInfoList[FindTorvan32MCUidx(ID)].Enc;
}

// Comes from the table row and does not follow from the flash size: 0x1F06 gives true and 0x3706
// false, though both have 32768 bytes.
bool IsSPSettingSectionFlashLast(uint16_t ID)
{
    return MCUInfoList[FindTorvan32MCUidx(ID)].SPSettingSectionFlashLast;
}

// Tests for exactly 65536 bytes, so a larger chip added to the table would give false. 0x2B06
// gives true, 0x1F06 with 32768 bytes gives false.
bool IsMCU_64k(uint16_t ID)
{
    if (ID == 0)
        return false;
    return MCUInfoList[FindTorvan32MCUidx(ID)].Flash == 65536;
}

// In this table only 0x3606 has the value 2.
bool MCUUsesT2(uint16_t ID)
{
    return GetMCUEnc(ID) == 2;
}

// Judges by the form of the id alone, without the table: the low byte must be 0x06 and the whole
// value between 0x0100 and 0x8FFF. 0x1F06 passes, 0x950F does not. An id of the right form may
// still be unlisted, as 0x0A06 is, and GetMCUManuf would then abort.
bool IsArmMCUid(uint16_t ID)
{
    return ID >= 0x0100 && ID <= 0x8FFF && (ID & 0xFF) == 0x06;
}
