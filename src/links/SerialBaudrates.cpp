/*
 * Builds three fixed rate lists at program start by turning integers into decimal texts, keeping
 * the order in which they are written.
 */
#include "SerialBaudrates.h"

#include <initializer_list>

namespace {

QStringList RateList(std::initializer_list<int> rates)
{
    QStringList list;
    for (int r : rates)
        list << QString::number(r);
    return list;
}

} // namespace

// Filled during static initialisation, so static initialisers in other files must not rely on it.
const QStringList InterfaceBaudrates = RateList({9600, 14400, 19200, 38400, 57600, 115200});

const QStringList FlightCtrlBaudrates =
    RateList({9600, 14400, 19200, 38400, 57600, 115200, 256000, 460800});

const QStringList ExtendedBaudrates = RateList({9600, 14400, 19200, 28800, 38400, 56000, 57600, 115200, 128000,
                                                230400, 250000, 256000, 460800, 500000, 921600, 1000000});
