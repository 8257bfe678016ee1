/*
 * Holds the echo device and the table that maps a name to a factory, from which both the list of
 * names and the creation by name are served.
 */
#include "SimFrontEnd.h"

#include "BootloaderFrontEnd.h"
#include "FlightCtrlFrontEnd.h"
#include "FourWayFrontEnd.h"
#include "SimRig.h"

void TEchoFrontEnd::Receive(TSimRig& rig, const QByteArray& bytes)
{
    rig.Send(bytes);
}

namespace {

struct TFrontEndEntry {
    const char* Name;
    std::unique_ptr<TSimFrontEnd> (*Create)();
};

// Each factory makes a new object per call, so two rigs never share protocol state. A new entry
// shows up in SimFrontEndNames and CreateSimFrontEnd alike.
const TFrontEndEntry FrontEnds[] = {
    {"echo", [] { return std::unique_ptr<TSimFrontEnd>(new TEchoFrontEnd); }},
    {"4way", [] { return std::unique_ptr<TSimFrontEnd>(new TFourWayFrontEnd); }},
    {"fc", [] { return std::unique_ptr<TSimFrontEnd>(new TFlightCtrlFrontEnd); }},
    {"boot", [] { return std::unique_ptr<TSimFrontEnd>(new TBootloaderFrontEnd); }},
};

} // namespace

QStringList SimFrontEndNames()
{
    QStringList names;
    for (const TFrontEndEntry& e : FrontEnds)
        names << QString::fromLatin1(e.Name);
    return names;
}

std::unique_ptr<TSimFrontEnd> CreateSimFrontEnd(const QString& name)
{
    // The match is exact and case-sensitive: "FC" finds nothing.
    for (const TFrontEndEntry& e : FrontEnds)
        if (name == QLatin1String(e.Name))
            return e.Create();
    return nullptr;
}
