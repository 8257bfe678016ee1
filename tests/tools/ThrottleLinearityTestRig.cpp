/*
 * Ties the requests an emulated flight controller receives to the time of the dialog's test clock.
 * The clock writes its time into the journal that also holds the received bytes, so the order of
 * the entries alone links the two. Timeline parses that journal into text, and SetMotorFrames
 * filters the text for the motor outputs. The constructor installs the clock for dialogs and the
 * destructor removes it.
 */
#include "ThrottleLinearityTestRig.h"
#include "MotorsTestRig.h"

#include "MspCommands.h"
#include "MspFrame.h"
#include "SerialPort.h"

#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

int TLinTestClock::CallAt(qint64 at, std::function<void()> fn)
{
    // The time is noted before fn runs, so requests sent by the step come after their own time in
    // the journal.
    return FInner.CallAt(at, [this, fn = std::move(fn)] {
        Note();
        fn();
        if (OnStep)
            OnStep(FInner.Now());
    });
}

void TLinTestClock::ExchangeDone()
{
    FInner.ExchangeDone();
    Note();
}

void TLinTestClock::Note()
{
    // Steps at the same time share one note; FNoted starts at -1, so time 0 is noted too.
    if (FInner.Now() == FNoted)
        return;
    FNoted = FInner.Now();
    FJournal.AddNote(QStringLiteral("clock ") + QString::number(FNoted));
}

TFlightCtrlConfig LinTestFcConfig()
{
    TFlightCtrlConfig c;
    c.MotorCount = 4;
    c.MotorProtocol = 7; // DSHOT600
    c.DshotTelemetry = true;
    c.RpmNoise = 400;
    c.RpmNoiseSeed = 7;
    return c;
}

TLinTestRig::TLinTestRig(const TFlightCtrlConfig& config, bool connect)
{
    auto frontEnd = std::make_unique<TFlightCtrlFrontEnd>(config);
    // Taken before the move: the rig owns the front end, and this pointer is good only while the
    // rig lives.
    FrontEnd = frontEnd.get();
    Rig = StartFcRig(std::move(frontEnd), 0);
    Link = FcLinkOn(*Rig);
    if (connect) {
        EXPECT_TRUE(Link->ConnectInterfaceMSP(false));
    }
    Clock = std::make_unique<TLinTestClock>(Rig->Journal());
    SetTestDialogClock(Clock.get());
}

TLinTestRig::~TLinTestRig()
{
    // The dialogs let go of the clock before the member is destroyed, and the link goes before the
    // rig it talks to stops.
    SetTestDialogClock(nullptr);
    Link.reset();
    Rig->Stop();
    qunsetenv(ExtraPortsEnvVar);
}

namespace {

QString RequestText(const TMspFrame& f)
{
    switch (f.Cmd) {
    case Msp::MSP_SET_MOTOR: {
        QStringList values{QStringLiteral("SET")};
        // Outputs are 16 bits, low byte first: 0x2E 0x04 gives 46 + 1024 = 1070. An odd last byte
        // is left out.
        for (int i = 0; i + 1 < f.Payload.size(); i += 2)
            values << QString::number(uint8_t(f.Payload[i]) | uint8_t(f.Payload[i + 1]) << 8);
        return values.join(QLatin1Char(' '));
    }
    case Msp::MSP_MOTOR:
        return QStringLiteral("MOTOR");
    case Msp::MSP_MOTOR_TELEMETRY:
        return QStringLiteral("TLM");
    default:
        return QStringLiteral("MSP ") + QString::number(f.Cmd);
    }
}

} // namespace

QStringList TLinTestRig::Timeline() const
{
    QStringList out;
    QByteArray pending;
    QString time = QStringLiteral("-");
    for (const TSimEvent& e : Rig->Journal().Events()) {
        if (e.Kind == TSimEvent::Note && e.What.startsWith(QStringLiteral("clock ")))
            time = e.What.mid(6);
        if (e.Kind != TSimEvent::Received)
            continue;
        // A request may be split over several events or share one with others, so unparsed bytes
        // carry over; it gets the time in force when its last bytes arrived.
        pending += e.Data;
        while (!pending.isEmpty()) {
            const TMspParseResult r = ParseMspRequest(pending);
            if (r.Status == TMspParseStatus::NeedMore)
                break;
            if (r.Status == TMspParseStatus::Complete)
                out << time + QLatin1Char(' ') + RequestText(r.Frame);
            pending.remove(0, r.Consumed);
        }
    }
    return out;
}

QList<std::array<uint16_t, 8>> TLinTestRig::SetMotorFrames() const
{
    QList<std::array<uint16_t, 8>> out;
    for (const QString& line : Timeline()) {
        // Drops the time: "2000 SET 1070 1000" leaves SET first.
        QStringList v = line.split(QLatin1Char(' ')).mid(1);
        if (v.value(0) != QStringLiteral("SET"))
            continue;
        v.removeFirst();
        // Outputs missing from a short request stay 0.
        std::array<uint16_t, 8> m{};
        for (int i = 0; i < 8 && i < v.size(); ++i)
            m[size_t(i)] = uint16_t(v[i].toUInt());
        out << m;
    }
    return out;
}

int TLinTestRig::RunShown(TfraMotorTestDialog& dialog, bool resizable)
{
    // Counted before the click, so runs that ended earlier on this dialog don't close it.
    const int ended = dialog.RunsEnded();
    // Queued because ShowModal blocks; the click comes once events are processed.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.btnRunTest->click(); });
    QTimer closer;
    closer.setInterval(2);
    QObject::connect(&closer, &QTimer::timeout, &dialog, [this, &closer, &dialog, ended] {
        if (dialog.RunsEnded() > ended && dialog.window() != &dialog && dialog.window()->isVisible()) {
            // Stopped first, so a BeforeClose that processes events can't enter this handler
            // again.
            closer.stop();
            if (BeforeClose)
                BeforeClose();
            dialog.window()->close();
        }
    });
    closer.start();
    const int result = dialog.ShowModal(resizable);
    // The program's event loop goes on after the dialog: boxes that follow a
    // lost port's notice are shown from there.
    QCoreApplication::processEvents();
    return result;
}
