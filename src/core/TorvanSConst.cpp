/*
 * Holds the lookup tables for interfaces and connection modes, a few small range tests, and the
 * global folder variables, which start out empty. InitGlobalPaths fills those variables, so code
 * that reads a folder before that call gets an empty string. The folders form two trees: one
 * beside the program (manuals, interfaces, settings) and one in the documents folder under the
 * product name (music, screenshots, hex files). The product name must therefore be set before
 * InitGlobalPaths runs.
 */
#include "TorvanSConst.h"

#include "FileUtils.h"
#include "StringFormat.h"
#include "VersionInfo.h"

#include <QDir>
#include <QOperatingSystemVersion>
#include <QStandardPaths>

// Indexed by TESCInterfaceType, so the order must follow the enum: entry 5 is "[1]" for
// _1_Atm_TVB_Com_Intf. A new interface needs a row at the same place in all three tables.
const std::array<QString, InterfaceTypeCount> InterfaceTypeCodes = {
    QStringLiteral("[A]"), QStringLiteral("[B]"), QStringLiteral("[C]"), QStringLiteral("[D]"),
    QStringLiteral("[E]"), QStringLiteral("[1]"), QStringLiteral("[2]"), QStringLiteral("[3]"),
    QStringLiteral("[4]"), QStringLiteral("[5]"), QStringLiteral("[6]"), QStringLiteral("[X]"),
    QStringLiteral("[K]"), QStringLiteral("[L]"), QStringLiteral("[M]"), QStringLiteral("[]"),
};

const std::array<QString, InterfaceTypeCount> InterfaceTypeNames = {
    QStringLiteral("SILABS C2 (Toolstick)"),
    QStringLiteral("SILABS C2 (4way-if)"),
    QStringLiteral("SILABS Torvan Bootloader (USB/Com)"),
    QStringLiteral("SILABS Torvan Bootloader (4way-if)"),
    QStringLiteral("SILABS Torvan Bootloader (Betaflight/Cleanflight)"),
    QStringLiteral("ATMEL Torvan Bootloader (USB/Com)"),
    QStringLiteral("ATMEL Torvan Bootloader (4way-if)"),
    QStringLiteral("ATMEL SK Bootloader (4way-if)"),
    QStringLiteral("ATMEL SK Bootloader (ArduinoUSBLinker)"),
    QStringLiteral("ATMEL SK Bootloader (Afro/Turnigy USB Linker)"),
    QStringLiteral("ATMEL Torvan/SK Bootloader (Betaflight/Cleanflight)"),
    QStringLiteral("ATMEL ISP Interface (AVRDude)"),
    QStringLiteral("Torvan32 Bootloader (4way-if)"),
    QStringLiteral("Torvan32 Bootloader (USB/Com)"),
    QStringLiteral("Torvan32 Bootloader (Betaflight/Cleanflight)"),
    QStringLiteral("[]"),
};

// Entries 0 to 10 are empty but must stay, since they keep "AVRDude" at index 11, where
// _X_Atm_Isp_Intf looks it up.
const std::array<QString, InterfaceTypeCount> InterfaceTypeShortNames = {
    QString(), QString(), QString(), QString(), QString(), QString(), QString(), QString(),
    QString(), QString(), QString(),
    QStringLiteral("AVRDude"), QStringLiteral("4way-if"), QStringLiteral("USB/Com"),
    QStringLiteral("BF/CF"), QStringLiteral("[]"),
};

// Indexed by TConnectionMode; con_None has an empty name.
const std::array<QString, ConnectionModeCount> ConnectionModeNames = {
    QString(),
    QStringLiteral("Torvan32 Bootloader"),
    QStringLiteral("SiLabs C2 interface"),
    QStringLiteral("Torvan Bootloader"),
    QStringLiteral("SK Bootloader"),
    QStringLiteral("Atmel ISP interface"),
};

uint16_t SetupSectionStart(bool is64K)
{
    return is64K ? 0xF800 : 0x7C00;
}

// The distance from start to end depends on the flag: 0x700 bytes when is64K is set, 0x400
// otherwise.
uint16_t SetupSectionEnd(bool is64K)
{
    return is64K ? 0xFF00 : 0x8000;
}

bool IsTorvan32BootloaderRev(uint8_t rev)
{
    // Both ends count, so 101 ("e") and 122 ("z") pass while 100 and 123 do not.
    return rev >= 101 && rev <= 122;
}

bool IsNonTorvan32BootloaderRev(uint8_t rev)
{
    // Revision 0 belongs to neither group, so this is not simply the opposite of
    // IsTorvan32BootloaderRev: both return false for 0.
    return rev != 0 && !IsTorvan32BootloaderRev(rev);
}

QString BootloaderRevToStr(uint8_t rev)
{
    // Codes above the blank are shown as their character, so 101 gives "e"; the blank and the
    // control codes are shown as a number, so 5 gives "#5".
    if (rev > 32)
        return QString(QChar(char16_t(rev)));
    return Format(QStringLiteral("#%d"), int(rev));
}

// Both reserved names are exactly 16 characters long, to fill the name field; keep that length
// when changing them.
const QString FlashFailedName = QStringLiteral("**FLASH*FAILED**");
const QString InvalidName = QStringLiteral("*****INVALID****");
QByteArray FlashFailedNameBytes;
QByteArray InvalidNameBytes;

QString AppDir;
QString ManualsDir;
QString InterfacesDir;
QString SettingsDir;
QString UserDataDir;
QString MusicDir;
QString ScreenShotsDir;
QString Torvan32HexFilesDir;
QString ArduinoISPDir;
QString Arduino1WireDir;
QString ArduinoUSBLinkerDir;
QString Arduino4wifDir;
QString ModBoxes4wifDir;
QString Atmega4wifDir;
QString AtmelBootloaderDir;
QString SavedDirsFile;
QString AVRDudeDir;
QStringList AVRDudeFiles;
const QString MusicTestWavFile = QStringLiteral("MusicTest.wav");

QString OSCodeName;
bool StylesEnabled = true;
bool BLESupported = true;

QString OSCodeNameFor(int major, int minor)
{
    static const char* const names[] = {
        "Cheetah", "Puma", "Jaguar", "Panther", "Tiger", "Leopard", "Snow Leopard", "Lion",
        "Mountain Lion", "Mavericks", "Yosemite", "El Capitan", "Sierra", "High Sierra", "Mojave",
        "Catalina", "Big Sur",
    };
    // The bounds match the 17 names in the table, which minor indexes directly.
    if (major == 10 && minor >= 0 && minor <= 16)
        return QString::fromLatin1(names[minor]);
    return QString();
}

namespace {

QString WithDelimiter(const QString& dir)
{
    QString d = QDir::cleanPath(dir);
    // cleanPath drops a trailing "/" except on the root folder, so the test keeps "/" from
    // becoming "//".
    if (!d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return d;
}

QString Combine(const QString& base, const QString& name)
{
    return WithDelimiter(QDir(base).filePath(name));
}

QString DocumentsDir()
{
    const QByteArray env = qgetenv("TORVAN_DOCUMENTS_DIR");
    // A variable that is set but empty counts as not set.
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace

bool InitGlobalPaths(QString* errorMessage)
{
    // Latin-1 keeps one byte per character, as the 16-byte name field needs.
    FlashFailedNameBytes = FlashFailedName.toLatin1();
    InvalidNameBytes = InvalidName.toLatin1();

    StylesEnabled = true;
    OSCodeName.clear();
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    if (os.type() == QOperatingSystemVersion::MacOS)
        OSCodeName = OSCodeNameFor(os.majorVersion(), os.minorVersion());
    BLESupported = true;

    AppDir = WithDelimiter(GetAppDir());
    // GetProductName reports an error when no name has been set.
    UserDataDir = Combine(DocumentsDir(), GetProductName());
    ManualsDir = Combine(AppDir, QStringLiteral("Manuals"));
    InterfacesDir = Combine(AppDir, QStringLiteral("Interfaces"));
    SettingsDir = Combine(AppDir, QStringLiteral("Settings"));
    MusicDir = Combine(UserDataDir, QStringLiteral("Music"));
    ScreenShotsDir = Combine(UserDataDir, QStringLiteral("ScreenShots"));

    // mkpath also succeeds when the folder already exists. On failure the function stops here, so
    // the variables assigned further down keep their earlier values.
    if (!QDir().mkpath(SettingsDir)) {
        if (errorMessage)
            *errorMessage = Format(QStringLiteral("Please copy the %s to \"Applications\" or another folder with write access..."),
                                   GetProductName());
        return false;
    }
    // The results are ignored on purpose: a missing user folder does not stop the program from
    // starting.
    QDir().mkpath(UserDataDir);
    QDir().mkpath(MusicDir);
    QDir().mkpath(ScreenShotsDir);

    Torvan32HexFilesDir = Combine(UserDataDir, QStringLiteral("Torvan32_HexFiles"));
    QDir().mkpath(Torvan32HexFilesDir);

    // Plain joining works because InterfacesDir already ends with "/". The folders below are only
    // named here, not created.
    ArduinoISPDir = InterfacesDir + QStringLiteral("ArduinoISP") + QStringLiteral("/");
    Arduino1WireDir = InterfacesDir + QStringLiteral("Arduino1Wire") + QStringLiteral("/");
    ArduinoUSBLinkerDir = InterfacesDir + QStringLiteral("ArduinoUSBLinker") + QStringLiteral("/");
    Arduino4wifDir = InterfacesDir + QStringLiteral("Arduino4w-if") + QStringLiteral("/");
    ModBoxes4wifDir = InterfacesDir + QStringLiteral("ModBoxes4w-if") + QStringLiteral("/");
    Atmega4wifDir = InterfacesDir + QStringLiteral("Atmega4w-if") + QStringLiteral("/");
    AtmelBootloaderDir = UserDataDir + QStringLiteral("Torvan_HexFiles") + QStringLiteral("/") + QStringLiteral("Bootloader")
                         + QStringLiteral("/") + QStringLiteral("Atmel") + QStringLiteral("/");
    SavedDirsFile = SettingsDir + QStringLiteral("SavedDirs.cfg");
    AVRDudeDir = InterfacesDir + QStringLiteral("AVRDude") + QStringLiteral("/");
    // Emptied first so that a second call does not list the files twice.
    AVRDudeFiles.clear();
    for (const char* f : {"AVRDudeProg.ini", "Arduino.conf", "r_eeprom.eep", "w_eeprom.eep", "r_flash.hex",
                          "w_flash.hex", "r_lfuse.hex", "r_hfuse.hex", "r_efuse.hex", "r_lock.hex"})
        AVRDudeFiles << AVRDudeDir + QString::fromLatin1(f);
    return true;
}
