#pragma once
// The ESC every emulator front end shares: the flash of its microcontroller
// with the bootloader at the bottom, the application from 0x2000 and the
// settings section at SetupSectionStart; the bootloader's identity (boot
// signature, revision, MCU id); and page erase, write, read and verify with
// the rules of real flash: an erased page reads 0xFF and programming only
// clears bits. Every operation goes into the journal. Thread-safe: the rig's
// thread serves the host while a test inspects the flash.

#include "SimJournal.h"
#include "../support/SettingsFixtures.h"

#include <QByteArray>
#include <cstdint>
#include <mutex>
#include <set>

struct TSimEscConfig {
    uint16_t McuId = 0x3306;         // STM32F051x6
    int FlashSize = 32768;
    int PageSize = 1024;
    uint8_t BootloaderRev = 105;     // 101..122 is the 32-bit family
    uint8_t BootloaderVersion = 1;
    int BootloaderPages = -1;        // -1: the pages below 0x2000
    QByteArray BootSignature = QByteArrayLiteral("Torvan");
    // Bytes placed at SetupSectionStart (plain or enciphered as the MCU
    // needs); empty leaves the section erased.
    QByteArray SetupSection;
    // As the ESC's bootloader does: erase a page before the first write into
    // it after a connect, and whenever a write needs a bit to go from 0 to 1.
    bool ImplicitErase = true;
    // Instead of those rules, the rule of some other bootloaders: erase a
    // page whenever a write starts at its first byte (a write over several
    // pages erases each page whose first byte it covers), and never else.
    bool EraseAtPageStart = false;
};

// An ESC of a catalogue MCU (block.McuId): flash and page size from its row,
// and a settings section holding a fixture block for the firmware revision
// and layout of `block`, enciphered as the ESC stores it unless plain is
// asked for. Throws std::invalid_argument for an id that is no ARM row of the
// catalogue.
TSimEscConfig SimEscConfig(const SettingsFixtures::TBlockParams& block = {}, bool encipher = true);

class TSimEsc {
public:
    static constexpr uint32_t AppStart = 0x2000; // below it: the bootloader, never written
    static constexpr int SetupSectionSize = 256;

    TSimEsc(int index, const TSimEscConfig& config, TSimJournal* journal);

    int Index() const { return FIndex; }
    const TSimEscConfig& Config() const { return FConfig; }
    uint16_t McuId() const { return FConfig.McuId; }
    uint8_t BootloaderRev() const { return FConfig.BootloaderRev; }
    int FlashSize() const { return FConfig.FlashSize; }
    int PageSize() const { return FConfig.PageSize; }
    bool Is64k() const { return FConfig.FlashSize == 65536; }
    uint32_t SetupStart() const;
    int BootloaderPages() const;
    // What the bootloader answers to its signature: "471", revision, MCU id
    // (high byte first), bootloader version, bootloader pages, ACK 0x30.
    QByteArray BootInfo() const;
    QByteArray BootSignature() const { return FConfig.BootSignature; }

    // A new connection: every page counts as not yet written again.
    void Connect();
    // Erases the page that holds address; false outside the application area.
    bool ErasePage(uint32_t address);
    // Programs data at address (see ImplicitErase and EraseAtPageStart);
    // false when any byte lies outside the application area.
    bool Write(uint32_t address, const QByteArray& data);
    // false (and an empty result) when the range leaves the flash.
    QByteArray Read(uint32_t address, int length, bool* ok = nullptr);
    bool Verify(uint32_t address, const QByteArray& data);

    // Test set-up and inspection; not journaled.
    QByteArray Flash() const;
    QByteArray Peek(uint32_t address, int length) const;
    void Load(uint32_t address, const QByteArray& data);
    QByteArray SetupSection() const { return Peek(SetupStart(), SetupSectionSize); }

private:
    bool InApp(uint32_t address, int length) const;
    void EraseLocked(uint32_t pageStart);

    int FIndex;
    TSimEscConfig FConfig;
    TSimJournal* FJournal;
    mutable std::mutex FMutex;
    QByteArray FFlash;
    std::set<uint32_t> FTouched; // pages erased or written since the last connect
};
