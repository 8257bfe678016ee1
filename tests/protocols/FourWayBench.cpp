/*
 * Joins a real client to an emulated adapter over a tty, and turns the emulator's byte journal
 * back into 4-way frames for checks and traffic figures. The emulator has to run and its port has
 * to be announced through the environment before the client looks for ports; teardown goes the
 * other way. The parsing works on copies of the journal, so it can be repeated, and it covers what
 * was recorded since the journal was last cleared.
 */
#include "FourWayBench.h"
#include "FourWayFrame.h"

#include <cstdio>
#include <gtest/gtest.h>

TFourWayBench::TFourWayBench(const TSimRigOptions& options, const TFourWayAdapterConfig& adapter)
{
    auto frontEnd = std::make_unique<TFourWayFrontEnd>(adapter);
    // Rig takes ownership on the next line, so the plain pointer is fetched first; it must not be
    // used once Rig is gone.
    FrontEnd = frontEnd.get();
    Rig = std::make_unique<TSimRig>(std::move(frontEnd), options);
    QString error;
    EXPECT_TRUE(Rig->Start(&error)) << error.toStdString();
    // Must precede EnumComPorts, or the client would not find the emulator's port in its list.
    qputenv(ExtraPortsEnvVar, Rig->PortPath().toLocal8Bit());
    Client = std::make_unique<TUniSerialInterface>();
    Client->EnumComPorts(false);
    Client->SetPort(Rig->PortPath());
    EXPECT_GE(Client->PortIndex(), 0) << "the emulator is in the port list";
}

TFourWayBench::~TFourWayBench()
{
    // The client goes first, while the emulator still holds the other end of its port.
    Client.reset();
    Rig->Stop();
    qunsetenv(ExtraPortsEnvVar);
}

bool TFourWayBench::Connect(bool probeOneWire)
{
    Client->SetAutoCheck1Wire(probeOneWire);
    return Client->ConnectInterface(false);
}

bool TFourWayBench::ConnectEsc(int escNum)
{
    if (!Client->InterfaceConnected() && !Connect())
        return false;
    Client->SetESCNum(uint8_t(escNum));
    return Client->ConnectDevice(false);
}

QList<QByteArray> TFourWayBench::Requests() const
{
    QByteArray stream = Rig->Journal().ReceivedBytes();
    QList<QByteArray> out;
    while (!stream.isEmpty()) {
        const TFourWayParseResult r = ParseFourWayRequest(stream);
        // An unfinished frame consumes nothing, so going on would loop forever. Invalid bytes are
        // dropped below and the search continues.
        if (r.Status == TFourWayParseStatus::NeedMore)
            break;
        if (r.Status == TFourWayParseStatus::Complete)
            out.append(stream.left(r.Consumed));
        stream.remove(0, r.Consumed);
    }
    return out;
}

QList<QByteArray> TFourWayBench::Requests(uint8_t cmd) const
{
    QList<QByteArray> out;
    for (const QByteArray& r : Requests())
        if (uint8_t(r[1]) == cmd)
            out.append(r);
    return out;
}

// Data is counted on the side where it travels: writes and verifies in the requests, reads in the
// answers. A 256-byte read gives an 8-byte request and a 264-byte answer, so payload 256 on 272
// wire bytes, a ratio of 0.941. Exchanges counts requests; Ms and PresenceChecks stay 0 for the
// caller to fill in.
TTraffic CountFourWayTraffic(const TSimJournal& journal)
{
    TTraffic t;
    QByteArray in = journal.ReceivedBytes();
    while (!in.isEmpty()) {
        const TFourWayParseResult r = ParseFourWayRequest(in);
        if (r.Status == TFourWayParseStatus::NeedMore)
            break;
        if (r.Status == TFourWayParseStatus::Complete && r.Frame.Cmd != 0x30) {
            t.ToDevice += r.Consumed;
            ++t.Exchanges;
            if (r.Frame.Cmd == 0x3B || r.Frame.Cmd == 0x40)
                t.Payload += r.Frame.Payload.size();
        }
        in.remove(0, r.Consumed);
    }
    QByteArray out = journal.SentBytes();
    while (!out.isEmpty()) {
        const TFourWayParseResult r = ParseFourWayAnswer(out);
        if (r.Status == TFourWayParseStatus::NeedMore)
            break;
        if (r.Status == TFourWayParseStatus::Complete && r.Frame.Cmd != 0x30) {
            t.FromDevice += r.Consumed;
            if (r.Frame.Cmd == 0x3A)
                t.Payload += r.Frame.Payload.size();
        }
        out.remove(0, r.Consumed);
    }
    return t;
}

void PrintTraffic(const char* what, const TTraffic& t)
{
    const qint64 wire = t.ToDevice + t.FromDevice;
    std::printf("%-40s payload %7lld  wire %7lld (to device %7lld, from device %7lld)  exchanges %5d  "
                "payload/wire %.3f  %lld ms  presence checks %lld\n",
                what, (long long)t.Payload, (long long)wire, (long long)t.ToDevice, (long long)t.FromDevice,
                t.Exchanges, wire ? double(t.Payload) / double(wire) : 0.0, (long long)t.Ms,
                (long long)t.PresenceChecks);
}
