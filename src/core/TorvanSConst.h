#pragma once
// What every layer shares about ESC slots and interfaces: the slot status
// record, the interface and connection enumerations with their names, the
// settings-section addresses, the bootloader-revision tests, the reserved
// ESC names and the program's folders.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

using TAlphaColor = uint32_t;

enum TESCInterfaceType : int {
    _A_Sil_C2_Toolstick_Intf = 0,
    _B_Sil_C2_4wif_Intf = 1,
    _C_Sil_TVB_Com_Intf = 2,
    _D_Sil_TVB_4wif_Intf = 3,
    _E_Sil_TVB_CF_Intf = 4,
    _1_Atm_TVB_Com_Intf = 5,
    _2_Atm_TVB_4wif_Intf = 6,
    _3_Atm_SK_4wif_Intf = 7,
    _4_Atm_SK_AULinker_Intf = 8,
    _5_Atm_SK_TGYLinker_Intf = 9,
    _6_Atm_TVB_CF_Intf = 10,
    _X_Atm_Isp_Intf = 11,
    _K_Torvan32_TVB_4wif_Intf = 12,
    _L_Torvan32_TVB_Com_Intf = 13,
    _M_Torvan32_TVB_CF_Intf = 14,
    _InterfaceInvalid = 15,
};
constexpr int InterfaceTypeCount = 16;

enum TConnectionMode : int {
    con_None = 0,
    con_Torvan32_Bootloader = 1,
    con_Silabs_C2 = 2,
    con_Torvan_Bootloader = 3,
    con_SK_Bootloader = 4,
    con_ISP = 5,
};
constexpr int ConnectionModeCount = 6;

enum TFirmwareBrand : int { _BrandNone = 0, _BrandSiLabs = 1, _BrandAtmel = 2, _BrandTorvan32 = 3 };

enum TMemTarget : int { _FlashMem = 0, _EEprom = 1, _Ram = 2, _XRam = 3, _ScratchPad = 4 };

extern const std::array<QString, InterfaceTypeCount> InterfaceTypeCodes;
extern const std::array<QString, InterfaceTypeCount> InterfaceTypeNames;
extern const std::array<QString, InterfaceTypeCount> InterfaceTypeShortNames;
extern const std::array<QString, ConnectionModeCount> ConnectionModeNames;

struct TESCrec {
    QString ButtonHint;
    QString ButtonCaption;
    TAlphaColor ButtonFontColor = 0;
    bool ButtonVisible = false;
    bool Locked = false;
    bool MotorDirectionDiff = false;
    bool ThrottleDiff = false;
    bool ModeDiff = false;
    bool InSync = false;
    bool EEpLayoutDiff = false;
    bool TargetFound = false;
    uint16_t MCUidRaw = 0;
    bool UnsupportedTorvan32MCU = false;
    bool Selected = false;
    QString LastOpResult;
    TConnectionMode ConnectionMode = con_None;
    TFirmwareBrand DeviceBrand = _BrandNone;
    QString TableHint;
};

// ESC slots are numbered 1 to 8; index 0 is unused.
constexpr int MaxESCs = 8;
class TESCArray {
public:
    TESCrec& operator[](int slot) { return FItems.at(size_t(slot - 1)); }
    const TESCrec& operator[](int slot) const { return FItems.at(size_t(slot - 1)); }
    auto begin() { return FItems.begin(); }
    auto end() { return FItems.end(); }

private:
    std::array<TESCrec, MaxESCs> FItems{};
};
using PESCrec = TESCrec*;
using PESCArray = TESCArray*;

uint16_t SetupSectionStart(bool is64K);
uint16_t SetupSectionEnd(bool is64K);
bool IsTorvan32BootloaderRev(uint8_t rev);
bool IsNonTorvan32BootloaderRev(uint8_t rev);
QString BootloaderRevToStr(uint8_t rev);

// Reserved ESC names.
extern const QString FlashFailedName;   // "**FLASH*FAILED**"
extern const QString InvalidName;       // "*****INVALID****"
extern QByteArray FlashFailedNameBytes;
extern QByteArray InvalidNameBytes;

// Folders (each with a trailing "/") and files, set by InitGlobalPaths.
extern QString AppDir;
extern QString ManualsDir;
extern QString InterfacesDir;
extern QString SettingsDir;
extern QString UserDataDir;
extern QString MusicDir;
extern QString ScreenShotsDir;
extern QString Torvan32HexFilesDir;
extern QString ArduinoISPDir;
extern QString Arduino1WireDir;
extern QString ArduinoUSBLinkerDir;
extern QString Arduino4wifDir;
extern QString ModBoxes4wifDir;
extern QString Atmega4wifDir;
extern QString AtmelBootloaderDir;
extern QString SavedDirsFile;
extern QString AVRDudeDir;
extern QStringList AVRDudeFiles;
extern const QString MusicTestWavFile;

extern QString OSCodeName;
extern bool StylesEnabled;
extern bool BLESupported;

// macOS code names for 10.0 .. 10.16; empty for every other version.
QString OSCodeNameFor(int major, int minor);

// Computes the folders and creates the settings folder (and, best effort, the
// user folders). The program and documents folders follow TORVAN_APP_DIR and
// TORVAN_DOCUMENTS_DIR when they are set. Returns false, with the message to
// show in errorMessage, when the settings folder cannot be created.
bool InitGlobalPaths(QString* errorMessage = nullptr);
