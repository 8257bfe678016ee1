#pragma once
// The manager's end-to-end set-up: a flight controller or a 4-way adapter
// emulator on a pseudo-terminal, up to eight ESC models behind it (any of
// them absent), the port in the port list, and the settings file; or the
// bootloader emulator on the signal wire of one ESC.
//
// The flight-controller front end of tests/sim builds a new 4-way front end
// for every pass-through session, with every ESC present. TPresenceFrontEnd
// is that flight controller, or a bare 4-way adapter, whose ESCs can be off
// the wire from the start, and which counts the device inits of each ESC.

#include "BootloaderFrontEnd.h"
#include "FlightCtrlFrontEnd.h"
#include "FlightCtrlSim.h"
#include "FourWayAdapter.h"
#include "FourWayFrontEnd.h"
#include "SimFrontEnd.h"
#include "SimRig.h"

#include <QByteArray>
#include <QSet>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class TTorvanInterfaceManager;

class TPresenceFrontEnd : public TSimFrontEnd, public TFlightCtrlSwitches {
public:
    // flightCtrl: a flight controller with pass-through; else a 4-way adapter.
    TPresenceFrontEnd(bool flightCtrl, TFlightCtrlConfig fc, TFourWayAdapterConfig adapter, QSet<int> absent)
        : TFlightCtrlSwitches(std::move(fc)), FFlightCtrl(flightCtrl), FAdapterConfig(std::move(adapter)), FAbsent(std::move(absent))
    {
    }
    QString Name() const override { return QStringLiteral("presence"); }
    void Started(TSimRig& rig) override;
    void Receive(TSimRig& rig, const QByteArray& bytes) override;

    // 4-way device inits (0x37) answered, per ESC index, over all sessions.
    int DeviceInits(int index) const;
    int FourWayRequests() const;
    // From now on ESC `index` refuses every flash write (the adapter answers
    // with an error), as an ESC whose flash no longer programs does.
    void SetWriteFails(int index, bool fails) { FWriteFails.at(size_t(index)) = fails; }
    // From now on ESC `index` refuses every flash read (the adapter answers
    // with an error), as an ESC whose settings no longer read does.
    void SetReadFails(int index, bool fails) { FReadFails.at(size_t(index)) = fails; }
    // From now on ESC `index` answers (absent false) or not, as one that lost its power.
    void SetAbsent(int index, bool absent);
    // ESC `index` answers until its next flash read, which it no longer
    // answers, nor anything after it: its power goes after its connect.
    void SetSilentFromNextRead(int index) { FSilentFromRead.at(size_t(index)) = true; }

private:
    void StartAdapter(TSimRig& rig, const TFourWayAdapterConfig& config);

    bool FFlightCtrl;
    TFourWayAdapterConfig FAdapterConfig;
    QSet<int> FAbsent;
    std::vector<std::unique_ptr<TFourWaySimEsc>> FEscs;
    std::unique_ptr<TFourWayAdapter> FAdapter;
    std::vector<int> FInits;
    int FRequests = 0;
    std::array<std::atomic<bool>, 8> FWriteFails{};
    std::array<std::atomic<bool>, 8> FSilentFromRead{};
    std::array<std::atomic<bool>, 8> FReadFails{};
};

// The ESC of slot n (1-based) for the rigs: an F051 with the fixture
// settings, named "ESC n"; motorDir sets the direction byte.
TSimEscConfig ManagerEscConfig(int n, uint8_t motorDir = 1);

struct TManagerRig {
    enum TKind { FlightCtrl, FourWay };
    // escs: the ESC models; absent: 0-based indexes that do not answer.
    // escAt: ESCs (0-based) that differ from ManagerEscConfig.
    TManagerRig(TKind kind, int escs, const QSet<int>& absent = {}, const TFlightCtrlConfig& fc = {},
                const TFourWayAdapterConfig& adapter = {}, const std::map<int, TSimEscConfig>& escAt = {});
    ~TManagerRig();

    TKind Kind;
    std::unique_ptr<TSimRig> Rig;
    TPresenceFrontEnd* FrontEnd = nullptr;
};

// A manager on the rig's port, with the interface type of the rig, the port
// scan off and a short settle time after pass-through starts.
std::unique_ptr<TTorvanInterfaceManager> ManagerOn(TManagerRig& rig);

// A direct bootloader adapter on the wire of one ESC (by default slot 1's
// model of the rigs), with the one-wire echo; its port is in the port list.
struct TManagerBootRig {
    explicit TManagerBootRig(const TSimEscConfig& esc = ManagerEscConfig(1), const TBootloaderFrontEndConfig& fe = {});
    ~TManagerBootRig();

    TSimEsc& Esc() { return Rig->Esc(0); }

    std::unique_ptr<TSimRig> Rig;
    TBootloaderFrontEnd* FrontEnd = nullptr;
};

// A manager with the bootloader interface on the rig's port and the port
// scan off. The emulator needs neither the boot-init pause nor the wait for
// an Arduino's reset: both are cut short.
std::unique_ptr<TTorvanInterfaceManager> ManagerOn(TManagerBootRig& rig);
