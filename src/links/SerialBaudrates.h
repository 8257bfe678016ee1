#pragma once
// The baud rates the interface manager offers in its rate selector, one
// decimal text per rate.

#include <QStringList>

// 4-way adapter and bootloader link.
extern const QStringList InterfaceBaudrates;
// Flight-controller link.
extern const QStringList FlightCtrlBaudrates;
// Every link, when the extended list is asked for.
extern const QStringList ExtendedBaudrates;
