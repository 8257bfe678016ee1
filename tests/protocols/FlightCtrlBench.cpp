/*
 * Joins a flight-controller link and its emulator over one serial line and reads back what crossed
 * it. The constructor starts the rig before the link looks for ports, and the destructor takes the
 * link down before the rig. Requests are parsed anew from the rig's journal on each call, while
 * the fixture readers need no bench.
 */
#include "FlightCtrlBench.h"

#include "MsgLog.h"
#include "SerialPort.h"
#include "TestEnv.h"

#include <QFile>

#include <functional>
#include <gtest/gtest.h>

TFlightCtrlBench::TFlightCtrlBench(const TFlightCtrlConfig& config, const TSimRigOptions& options)
{
    auto frontEnd = std::make_unique<TFlightCtrlFrontEnd>(config);
    // Taken before the move below hands ownership to the rig; the bench must not delete it.
    FrontEnd = frontEnd.get();
    Rig = std::make_unique<TSimRig>(std::move(frontEnd), options);
    QString error;
    EXPECT_TRUE(Rig->Start(&error)) << error.toStdString();
    // Set before EnumComPorts, so that the emulator's port is in the list when SetPort looks for
    // it.
    qputenv(ExtraPortsEnvVar, Rig->PortPath().toLocal8Bit());
    Link = std::make_unique<TFlightCtrlIntf>();
    Link->EnumComPorts(false);
    Link->SetPort(Rig->PortPath());
    EXPECT_GE(Link->PortIndex(), 0) << "the emulator is in the port list";
}

TFlightCtrlBench::~TFlightCtrlBench()
{
    Link.reset();
    Rig->Stop();
    qunsetenv(ExtraPortsEnvVar);
}

QList<TMspFrame> TFlightCtrlBench::Requests() const
{
    QByteArray stream = Rig->Journal().ReceivedBytes();
    QList<TMspFrame> out;
    while (!stream.isEmpty()) {
        const TMspParseResult r = ParseMspRequest(stream);
        // An incomplete request at the end stops the loop; other bytes that form no request are
        // removed unlisted.
        if (r.Status == TMspParseStatus::NeedMore)
            break;
        if (r.Status == TMspParseStatus::Complete)
            out.append(r.Frame);
        stream.remove(0, r.Consumed);
    }
    return out;
}

int TFlightCtrlBench::Requests(uint8_t cmd) const
{
    int n = 0;
    for (const TMspFrame& f : Requests())
        n += f.Cmd == cmd;
    return n;
}

QList<QStringList> ReadFlightCtrlFixture(const QString& name)
{
    QFile f(FixturePath(QStringLiteral("fc/") + name));
    // A missing file fails the test but does not stop it: the caller then gets an empty list.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    QList<QStringList> rows;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QStringList fields = line.split(QLatin1Char('|'));
        for (QString& field : fields)
            field = field.trimmed();
        rows << fields;
    }
    return rows;
}

QByteArray FixtureBytes(const QString& field)
{
    return field == QStringLiteral("-") ? QByteArray() : QByteArray::fromHex(field.toLatin1());
}

