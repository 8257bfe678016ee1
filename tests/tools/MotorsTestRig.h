#pragma once
// The Motors page's set-up: the flight-controller emulator on a
// pseudo-terminal (a journal of every set-motor it receives, switches for
// arming, 3D and a refused set-motor, fault injection on the line), a
// manager whose flight-controller link has that port, and the page itself,
// entered as the main window enters it. Also for the tools that the page
// opens (calibration and motor tests).

#include "FlightCtrlFrontEnd.h"
#include "FlightCtrlSim.h"
#include "SimRig.h"

#include <QList>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

class TFlightCtrlIntf;
class TTorvanInterfaceManager;
class TfraCFMotorTest;

// A DShot600 flight controller with four motors and DShot telemetry, as the
// emulator's defaults.
TFlightCtrlConfig MotorsFcConfig();

// The emulator serving frontEnd over a pseudo-terminal, started, with its
// port in the program's port list.
std::unique_ptr<TSimRig> StartFcRig(std::unique_ptr<TSimFrontEnd> frontEnd, int escs);
// A flight-controller link on the rig's port (not connected yet).
std::unique_ptr<TFlightCtrlIntf> FcLinkOn(const TSimRig& rig);
// A manager with the flight-controller interface on the rig's port.
std::unique_ptr<TTorvanInterfaceManager> FcManagerOn(const TSimRig& rig);

// Eight outputs: the given ones, then 0 (outputs the flight controller does not drive).
QList<uint16_t> MotorOutputs(std::initializer_list<uint16_t> first);

struct TMotorsTestRig {
    // escs: ESC models behind the flight controller (for pass-through).
    explicit TMotorsTestRig(const TFlightCtrlConfig& fc = MotorsFcConfig(), int escs = 4);
    ~TMotorsTestRig();
    TMotorsTestRig(const TMotorsTestRig&) = delete;
    TMotorsTestRig& operator=(const TMotorsTestRig&) = delete;

    TFlightCtrlFrontEnd& Fc() const { return *FrontEnd; }
    TFlightCtrlIntf* Link() const;
    // Every MSP_SET_MOTOR the flight controller received, with its time.
    QList<TSetMotorNote> SetMotorJournal() const { return FrontEnd->SetMotorJournal(); }
    // The last values the flight controller took (refused ones left out);
    // empty when none came.
    QList<uint16_t> LastSetMotor() const;
    // MSP command codes of the requests received from journal event `from` on.
    QList<uint8_t> MspRequests(int from = 0) const;
    int JournalSize() const;

    // The page, shown and entered (Init with the manager); made on first use.
    TfraCFMotorTest& Page();
    // Ticks the activation box as the user does; true when the mode is on.
    bool Activate();
    // Waits (processing events) until the page is no longer active.
    bool WaitInactive(int timeoutMs = 5000);
    // Lets the page's timer run until the flight controller has answered
    // `cycles` more status requests.
    bool RunPolls(int cycles, int timeoutMs = 5000);

    std::unique_ptr<TSimRig> Rig;
    TFlightCtrlFrontEnd* FrontEnd = nullptr;
    std::unique_ptr<TTorvanInterfaceManager> Ifm;

private:
    std::unique_ptr<TfraCFMotorTest> FPage;
};
