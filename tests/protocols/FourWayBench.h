#pragma once
// A 4-way client on a real tty, with the 4-way adapter emulator on the
// other side: the set-up of the client tests and the benchmark.

#include "FourWayFrontEnd.h"
#include "SerialPort.h"
#include "SimRig.h"
#include "UniSerialInterface.h"

#include <QByteArray>
#include <QList>
#include <memory>

struct TFourWayBench {
    explicit TFourWayBench(const TSimRigOptions& options = {}, const TFourWayAdapterConfig& adapter = {});
    ~TFourWayBench();

    // Opens the port and connects the interface (no one-wire probe unless asked).
    bool Connect(bool probeOneWire = false);
    // Connects the interface and ESC number escNum (1-based).
    bool ConnectEsc(int escNum);

    // Requests the adapter received, in order (parsed from the journal).
    QList<QByteArray> Requests() const;
    // The requests of one command byte.
    QList<QByteArray> Requests(uint8_t cmd) const;

    TFourWayFrontEnd* FrontEnd = nullptr;
    std::unique_ptr<TSimRig> Rig;
    std::unique_ptr<TUniSerialInterface> Client;
};
