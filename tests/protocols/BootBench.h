#pragma once
// The direct bootloader link on a real tty, with the bootloader emulator on
// the other side (one-wire echo on unless asked otherwise): the set-up of
// the bootloader tests and the benchmark.

#include "BootloaderFrontEnd.h"
#include "SerialPort.h"
#include "SimRig.h"
#include "TVBInterface.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <memory>

// An ESC of that MCU holding the plain or enciphered fixture block named name.
TSimEscConfig BootEscConfig(uint16_t mcuId = 0x3306, uint8_t bootRev = 105, bool encipher = false,
                            const QByteArray& name = "ESC 1");

struct TBootBench {
    explicit TBootBench(const TSimEscConfig& esc = BootEscConfig(), const TBootloaderFrontEndConfig& fe = {},
                        bool echo = true);
    ~TBootBench();

    bool Connect(bool showErrors = false) { return Link->ConnectDevice(showErrors); }
    TBootloader& Boot() { return *Link->Bootloader(); }
    TSimEsc& Esc() { return Rig->Esc(0); }

    // The emulator's notes of the commands it answered ("boot cmd 0x03 @0x7c00 -> 256 bytes").
    QStringList Notes() const;
    // The device operations of the ESC model.
    QStringList Ops() const { return Rig->Journal().DeviceOps(0); }

    TBootloaderFrontEnd* FrontEnd = nullptr;
    std::unique_ptr<TSimRig> Rig;
    std::unique_ptr<TTVBInterface> Link;
};
