#pragma once
// What the flash and verify tests share: firmware images made for an ESC
// model, a hex library holding them, the loopback web service that the
// update check before a flash asks, and the manager on a rig's port.

#include "HttpsTestServer.h"
#include "LogText.h"
#include "ManagerRig.h"
#include "SettingsFixtures.h"
#include "TestEnv.h"
#include "TorvanInterfaceManager.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

// A firmware image for an ESC like config: as long as its flash, the
// application from 0x2000 (appBytes bytes made from seed), the settings
// section (config's) at SetupSectionStart, 0xFF elsewhere.
QByteArray FirmwareImage(const TSimEscConfig& config, uint8_t seed, int appBytes = 6000);
// The ESC config for block params, plain or enciphered as the MCU keeps it.
TSimEscConfig EscFor(const SettingsFixtures::TBlockParams& params, bool encipher);
// Settings of an ESC named "ESC 1" at firmware 32.80, layout revision 46:
// the default 32 KiB F051, a 64 KiB G071 and a 32 KiB MM32.
SettingsFixtures::TBlockParams F051();
SettingsFixtures::TBlockParams G071();
SettingsFixtures::TBlockParams MM32();
// F051's settings as an ESC this program cannot work with as it is: a
// prototype sample (31.x), a revision newer than it knows (32.90), one
// marked as a failed flash.
SettingsFixtures::TBlockParams F051PrototypeSample();
SettingsFixtures::TBlockParams F051TooNew();
SettingsFixtures::TBlockParams F051FailedFlash();

struct TLibraryImage {
    quint8 Mode = 2; // _MULTI
    int Rev = 3280;
    QByteArray Layout = "FIXTURE_ESC_32K";
    QByteArray Image;
};
// Writes the hex library beside the program with these images.
void WriteHexLibrary(const QList<TLibraryImage>& images);

// Device operations of an ESC that change its flash (erases and writes).
QStringList FlashChanges(TSimRig& rig, int esc);

// Unplugs the rig's device while a box of the program is up and waits until
// the program has noticed: the notice then waits for the action's end.
void PullWhileABoxIsUp(TSimRig& rig);

// The colour of the first run of entry whose text is exactly text, searching every row.
bool LogHasRun(const QString& text, TAlphaColor color);

// One ESC behind the 4-way adapter, the flight controller or the bootloader
// adapter, and a manager on it (FlashTestBase::OneEsc).
struct TOneEsc {
    enum TLink { FourWay, FlightCtrl, Bootloader };
    std::unique_ptr<TManagerRig> Adapter;
    std::unique_ptr<TManagerBootRig> Boot;
    std::unique_ptr<TTorvanInterfaceManager> M;
    TSimRig& Sim() { return Adapter ? *Adapter->Rig : *Boot->Rig; }
};

class FlashTestBase : public ::testing::Test {
protected:
    // One ESC on link with the catalogue loaded.
    TOneEsc OneEsc(TOneEsc::TLink link, const TSimEscConfig& esc = ManagerEscConfig(1));

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A manager on the rig's port with the catalogue loaded.
    std::unique_ptr<TTorvanInterfaceManager> Manager(TManagerRig& rig);
    // The same on the direct bootloader adapter (interface type 13).
    std::unique_ptr<TTorvanInterfaceManager> Manager(TManagerBootRig& rig);
    // Points the manager at the rig's (new) port.
    static void UsePort(TTorvanInterfaceManager& m, TManagerRig& rig);
    static void UsePort(TTorvanInterfaceManager& m, TManagerBootRig& rig);
    // Links the rig's line at link and points the manager at that name, which
    // stays when the device is plugged in again (see PlugInAgain).
    static void UsePortNamed(TTorvanInterfaceManager& m, TManagerRig& rig, const QString& link);
    // The device plugged in again under that name: a new line, the ESCs as they were.
    static void PlugInAgain(TManagerRig& rig, const QString& link);

    static THttpsTestServer* Server;
    TTestFolders Folders;
};
