#pragma once
// A 4-way client on a real tty, with the 4-way adapter emulator on the
// other side: the set-up of the client tests and the benchmark.

#include "FourWayFrontEnd.h"
#include "SerialPort.h"
#include "SimRig.h"
#include "UniSerialInterface.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>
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

// Traffic of a benchmark run, counted from the emulator's journal.
struct TTraffic {
    qint64 Payload = 0;   // data read, written or verified
    qint64 ToDevice = 0;  // frame bytes the program sent
    qint64 FromDevice = 0;
    int Exchanges = 0;
    qint64 Ms = 0;
    qint64 PresenceChecks = 0; // file-system checks of the port
};

// 4-way frames of both directions; keep-alive probes (0x30) are left out so
// that the figures do not depend on timing.
TTraffic CountFourWayTraffic(const TSimJournal& journal);
// One line of figures under the caption what.
void PrintTraffic(const char* what, const TTraffic& t);
