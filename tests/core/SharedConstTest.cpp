/*
 * Compares shared constants, name tables, the board list and the path globals with literal values,
 * so a shifted table entry or changed address fails here. The table tests need no set-up. The path
 * tests build a TTestFolders first; one compares the globals with the folders it reports, and the
 * other redirects the program folder through the environment and calls InitGlobalPaths itself to
 * reach its failure result.
 */
#include "ArduHelper.h"
#include "BitUtils.h"
#include "TestEnv.h"
#include "TorvanSConst.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

TEST(SharedConstTest, SettingsSectionAddresses)
{
    // The two addresses lie 0x700 bytes apart for true and 0x400 for false.
    EXPECT_EQ(SetupSectionStart(true), 0xF800);
    EXPECT_EQ(SetupSectionStart(false), 0x7C00);
    EXPECT_EQ(SetupSectionEnd(true), 0xFF00);
    EXPECT_EQ(SetupSectionEnd(false), 0x8000);
}

TEST(SharedConstTest, BootloaderRevisions)
{
    // The rows sit on both sides of each change: the text turns from "#32" into the character with
    // that code at 33, and the two predicates swap between 100 and 101 and again between 122 and
    // 123. For 0 both are false.
    struct {
        uint8_t Rev;
        bool Torvan32, NonTorvan32;
        QString Text;
    } cases[] = {
        {0, false, false, QStringLiteral("#0")},
        {32, false, true, QStringLiteral("#32")},
        {33, false, true, QStringLiteral("!")},
        {100, false, true, QStringLiteral("d")},
        {101, true, false, QStringLiteral("e")},
        {110, true, false, QStringLiteral("n")},
        {122, true, false, QStringLiteral("z")},
        {123, false, true, QStringLiteral("{")},
    };
    for (const auto& c : cases) {
        // Without the int cast a failure would print the uint8_t as a character, which is
        // unreadable for 0.
        EXPECT_EQ(IsTorvan32BootloaderRev(c.Rev), c.Torvan32) << int(c.Rev);
        EXPECT_EQ(IsNonTorvan32BootloaderRev(c.Rev), c.NonTorvan32) << int(c.Rev);
        EXPECT_EQ(BootloaderRevToStr(c.Rev), c.Text) << int(c.Rev);
    }
}

TEST(SharedConstTest, BitTestWrapsAt32)
{
    // The bit number counts modulo 32, so 32 tests bit 0.
    EXPECT_TRUE(IsBitSet(1, 32));
    EXPECT_TRUE(IsBitSet(-1, 31));
    EXPECT_FALSE(IsBitSet(2, 0));
    EXPECT_TRUE(IsBitSet(2, 1));
}

TEST(SharedConstTest, NameTables)
{
    EXPECT_EQ(InterfaceTypeNames[_M_Torvan32_TVB_CF_Intf], QStringLiteral("Torvan32 Bootloader (Betaflight/Cleanflight)"));
    EXPECT_EQ(InterfaceTypeShortNames[_K_Torvan32_TVB_4wif_Intf], QStringLiteral("4way-if"));
    EXPECT_EQ(InterfaceTypeShortNames[_L_Torvan32_TVB_Com_Intf], QStringLiteral("USB/Com"));
    EXPECT_TRUE(InterfaceTypeShortNames[10].isEmpty());
    EXPECT_EQ(InterfaceTypeCodes[_InterfaceInvalid], QStringLiteral("[]"));
    EXPECT_EQ(ConnectionModeNames[con_SK_Bootloader], QStringLiteral("SK Bootloader"));
    EXPECT_TRUE(ConnectionModeNames[con_None].isEmpty());
}

TEST(SharedConstTest, MacOSCodeNames)
{
    EXPECT_EQ(OSCodeNameFor(10, 0), QStringLiteral("Cheetah"));
    EXPECT_EQ(OSCodeNameFor(10, 16), QStringLiteral("Big Sur"));
    // Minor 16 is the last one named under 10; the next minor and 11.0 give an empty text, not the
    // nearest name.
    EXPECT_TRUE(OSCodeNameFor(10, 17).isEmpty());
    EXPECT_TRUE(OSCodeNameFor(11, 0).isEmpty());
}

TEST(SharedConstTest, BoardTable)
{
    const auto& boards = ArduinoBoards();
    int v1 = 0, v2 = 0, avr109 = 0;
    for (const auto& b : boards) {
        // Each comparison adds 1 or 0. The expected totals make 28, which agrees with index 27
        // being read below.
        v1 += b.Prog == _Stk500v1Prog;
        v2 += b.Prog == _Stk500v2Prog;
        avr109 += b.Prog == _Avr109Prog;
    }
    EXPECT_EQ(v1, 21);
    EXPECT_EQ(v2, 1);
    EXPECT_EQ(avr109, 6);
    EXPECT_EQ(boards[0].Name, QStringLiteral("Uno w/ ATmega328"));
    EXPECT_EQ(boards[6].Part, QStringLiteral("m2560"));
    EXPECT_EQ(boards[25].FileID, QStringLiteral("NG-m8"));
    EXPECT_EQ(boards[27].Baud, 57600);
    EXPECT_EQ(boards[14].Freq, 8);
}

TEST(GlobalPathsTest, FoldersFollowTheRedirectedProgramAndDocumentsFolders)
{
    TTestFolders folders;
    EXPECT_EQ(AppDir, folders.AppDir());
    EXPECT_EQ(SettingsDir, folders.AppDir() + QStringLiteral("Settings/"));
    EXPECT_EQ(ManualsDir, folders.AppDir() + QStringLiteral("Manuals/"));
    EXPECT_EQ(UserDataDir, folders.DocumentsDir() + QStringLiteral("TorvanSuite32xm/"));
    EXPECT_EQ(MusicDir, UserDataDir + QStringLiteral("Music/"));
    EXPECT_EQ(ScreenShotsDir, UserDataDir + QStringLiteral("ScreenShots/"));
    EXPECT_EQ(Torvan32HexFilesDir, UserDataDir + QStringLiteral("Torvan32_HexFiles/"));
    EXPECT_EQ(Arduino4wifDir, InterfacesDir + QStringLiteral("Arduino4w-if/"));
    EXPECT_EQ(AtmelBootloaderDir, UserDataDir + QStringLiteral("Torvan_HexFiles/Bootloader/Atmel/"));
    EXPECT_EQ(SavedDirsFile, SettingsDir + QStringLiteral("SavedDirs.cfg"));
    // A wrong size ends the test here, because first() and last() need a non-empty list.
    ASSERT_EQ(AVRDudeFiles.size(), 10);
    EXPECT_EQ(AVRDudeFiles.first(), AVRDudeDir + QStringLiteral("AVRDudeProg.ini"));
    EXPECT_EQ(AVRDudeFiles.last(), AVRDudeDir + QStringLiteral("r_lock.hex"));
    for (const QString& d : {SettingsDir, UserDataDir, MusicDir, ScreenShotsDir, Torvan32HexFilesDir})
        EXPECT_TRUE(QFileInfo(d).isDir()) << d.toStdString();
    // Only the path of this folder is set up; unlike those in the loop, it is not created.
    EXPECT_FALSE(QFileInfo::exists(InterfacesDir));
    EXPECT_EQ(FlashFailedNameBytes, QByteArray("**FLASH*FAILED**"));
    EXPECT_EQ(InvalidNameBytes.size(), 16);
}

TEST(GlobalPathsTest, AnUncreatableSettingsFolderGivesTheMessage)
{
    TTestFolders folders(false);
    // A file where the program folder should be: no folder can be made below it.
    QFile blocker(folders.AppDir() + QStringLiteral("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // This must come before InitGlobalPaths, so that the Settings folder would have to be made
    // below a plain file.
    qputenv("TORVAN_APP_DIR", blocker.fileName().toLocal8Bit());
    QString message;
    EXPECT_FALSE(InitGlobalPaths(&message));
    EXPECT_EQ(message, QStringLiteral("Please copy the TorvanSuite32xm to \"Applications\" or another folder with write access..."));
}

} // namespace
