#pragma once
// The flight-controller link on a real tty, with the flight-controller
// emulator on the other side and ESC models behind its 4-way pass-through.

#include "CleanFlightInterface.h"
#include "FlightCtrlFrontEnd.h"
#include "LogText.h"
#include "MspFrame.h"
#include "SimRig.h"

#include <QByteArray>
#include <QList>
#include <memory>

struct TFlightCtrlBench {
    explicit TFlightCtrlBench(const TFlightCtrlConfig& config = {},
                              const TSimRigOptions& options = TSimRigOptions().WithEscs(4));
    ~TFlightCtrlBench();

    // The MSP requests the flight controller received, in order.
    QList<TMspFrame> Requests() const;
    int Requests(uint8_t cmd) const;

    TFlightCtrlFrontEnd* FrontEnd = nullptr;
    std::unique_ptr<TSimRig> Rig;
    std::unique_ptr<TFlightCtrlIntf> Link;
};

// A recording of a real flight controller in tests/fixtures/fc: one row per
// line, fields separated by "|", "#" lines are comments.
QList<QStringList> ReadFlightCtrlFixture(const QString& name);
// A hex field of such a row; "-" (nothing) gives an empty array.
QByteArray FixtureBytes(const QString& field);
