/*
 * Puts the flight-controller model on the rig's line and lends the line to a 4-way front end while
 * pass-through lasts. Receive feeds bytes to FSim until its mode changes, hands what is left to
 * FFourWay, and takes the line back once the adapter reports its exit. Started builds the model
 * and has to run before Receive. FMutex guards the state shared with the test's thread; it is not
 * recursive, and StartPassThrough and NoteMode expect it to be held already.
 */
#include "FlightCtrlFrontEnd.h"

#include "FourWayFrontEnd.h"
#include "SimRig.h"

TFourWayAdapterConfig FlightCtrlFourWayConfig()
{
    TFourWayAdapterConfig c;
    c.Name = "m4wFCIntf";
    c.ProtocolVersion = 108;
    c.VersionHi = 200;
    c.VersionLo = 6;
    return c;
}

TFlightCtrlFrontEnd::TFlightCtrlFrontEnd(TFlightCtrlConfig config, TFourWayAdapterConfig fourWay)
    : TFlightCtrlSwitches(std::move(config)), FFourWayConfig(std::move(fourWay))
{
}

// Defined here because the header only forward-declares TFourWayFrontEnd, and the unique_ptr needs
// the full type to delete it.
TFlightCtrlFrontEnd::~TFlightCtrlFrontEnd() = default;

void TFlightCtrlFrontEnd::Started(TSimRig& rig)
{
    std::lock_guard lock(FMutex);
    FRig = &rig;
    FSim = std::make_unique<TFlightCtrlSim>(FConfig, rig.EscCount());
    // The note callback runs inside Feed with FMutex held, so it must not call a method here that
    // locks. It keeps a reference to the rig, which has to outlive the model's use.
    FSim->SetOnNote([&rig](const QString& note) { rig.Journal().AddNote(note); });
    // When the model starts in pass-through, no request will come to create FFourWay, and Receive
    // uses it without a check.
    if (FSim->Mode(0) == TFlightCtrlSim::fmPassThrough)
        StartPassThrough(rig);
    FNotedMode = FSim->Mode(0);
}

void TFlightCtrlFrontEnd::StartPassThrough(TSimRig& rig)
{
    FFourWay = std::make_unique<TFourWayFrontEnd>(FFourWayConfig);
    FFourWay->Started(rig);
}

// Runs only from Receive and Idle, so the end of a reboot is noted with the next bytes received,
// not when the reboot time runs out.
void TFlightCtrlFrontEnd::NoteMode(TSimRig& rig)
{
    const TFlightCtrlSim::TMode mode = FSim->Mode(rig.Journal().NowMs());
    if (mode == FNotedMode)
        return;
    FNotedMode = mode;
    switch (mode) {
    case TFlightCtrlSim::fmMsp: rig.Journal().AddNote(QStringLiteral("fc MSP")); break;
    case TFlightCtrlSim::fmCli: rig.Journal().AddNote(QStringLiteral("fc CLI")); break;
    case TFlightCtrlSim::fmRebooting: rig.Journal().AddNote(QStringLiteral("fc reboot")); break;
    case TFlightCtrlSim::fmPassThrough:
        rig.Journal().AddNote(QStringLiteral("fc pass-through %1 ESCs").arg(FSim->EscCountAnswered()));
        break;
    }
}

void TFlightCtrlFrontEnd::Receive(TSimRig& rig, const QByteArray& bytes)
{
    std::lock_guard lock(FMutex);
    QByteArrayView rest(bytes);
    while (!rest.isEmpty()) {
        const qint64 now = rig.Journal().NowMs();
        if (FSim->Mode(now) == TFlightCtrlSim::fmPassThrough) {
            // Each session gets a new adapter front end, so the total grows by differences: 5
            // before and 7 after adds 2.
            const int before = FFourWay->Adapter()->Requests();
            FFourWay->Receive(rig, rest.toByteArray());
            FFourWayRequests += FFourWay->Adapter()->Requests() - before;
            if (FFourWay->Adapter()->Exited()) {
                FSim->LeavePassThrough();
                NoteMode(rig);
            }
            return;
        }
        QByteArray out;
        // Feed stops right behind the request that opens pass-through. If a 6-byte request is
        // followed by 10 more bytes in the same piece, it takes 6 and the next pass gives the 10
        // to the 4-way side. Otherwise it takes everything and the loop ends.
        const int taken = FSim->Feed(rest, now, out);
        if (!out.isEmpty())
            rig.Send(out);
        if (FSim->Mode(now) == TFlightCtrlSim::fmPassThrough)
            StartPassThrough(rig);
        NoteMode(rig);
        rest = rest.sliced(taken);
    }
}

int TFlightCtrlFrontEnd::IdleMs() const
{
    std::lock_guard lock(FMutex);
    if (FSim && FSim->CliEntryPending())
        return FConfig.CliEntryQuietMs;
    // Time matters to Mode only for the end of a reboot, so 0 is enough to recognise pass-through.
    if (FSim && FFourWay && FSim->Mode(0) == TFlightCtrlSim::fmPassThrough)
        return FFourWay->IdleMs();
    return -1;
}

void TFlightCtrlFrontEnd::Idle(TSimRig& rig)
{
    std::lock_guard lock(FMutex);
    if (FSim && FSim->CliEntryPending()) {
        // The line went quiet after a "#": the command line opens now.
        QByteArray out;
        FSim->LineQuiet(rig.Journal().NowMs(), out);
        if (!out.isEmpty())
            rig.Send(out);
        NoteMode(rig);
        return;
    }
    if (FSim && FFourWay && FSim->Mode(0) == TFlightCtrlSim::fmPassThrough)
        FFourWay->Idle(rig);
}

TFlightCtrlSim::TMode TFlightCtrlFrontEnd::Mode() const
{
    std::lock_guard lock(FMutex);
    if (!FSim)
        return TFlightCtrlSim::fmMsp;
    // Asked with the current time, so a reboot that has run out already reads as MSP.
    return FSim->Mode(FRig ? FRig->Journal().NowMs() : 0);
}

std::array<uint16_t, 8> TFlightCtrlFrontEnd::Motors() const
{
    std::lock_guard lock(FMutex);
    return FSim ? FSim->Motors() : std::array<uint16_t, 8>{};
}

TFlightCtrlSwitches::~TFlightCtrlSwitches() = default;

// Like the two switches below, it stores the value in FConfig, from which Started builds the
// model, and passes it on if the model already runs; it therefore works before and after the
// start.
void TFlightCtrlSwitches::SetArmed(bool on)
{
    std::lock_guard lock(FMutex);
    FConfig.Armed = on;
    if (FSim)
        FSim->SetArmed(on);
}

void TFlightCtrlSwitches::SetFeature3D(bool on)
{
    std::lock_guard lock(FMutex);
    FConfig.Feature3D = on;
    if (FSim)
        FSim->SetFeature3D(on);
}

void TFlightCtrlSwitches::SetRefuseSetMotor(bool on)
{
    std::lock_guard lock(FMutex);
    FConfig.RefuseSetMotor = on;
    if (FSim)
        FSim->SetRefuseSetMotor(on);
}

QList<TSetMotorNote> TFlightCtrlSwitches::SetMotorJournal() const
{
    TSimRig* rig = nullptr;
    {
        // Only the pointer is fetched under the lock, so scanning a long journal does not hold up
        // Receive.
        std::lock_guard lock(FMutex);
        rig = FRig;
    }
    return rig ? SetMotorNotes(rig->Journal()) : QList<TSetMotorNote>{};
}

// Reads back the text built by SetMotorNoteText, so the two must change together. "fc set motor
// refused 1000 1200" gives Refused and the values 1000 and 1200.
QList<TSetMotorNote> SetMotorNotes(const TSimJournal& journal)
{
    static const QString prefix = QStringLiteral("fc set motor");
    static const QString refused = QStringLiteral("refused");
    QList<TSetMotorNote> notes;
    for (const TSimEvent& e : journal.Events()) {
        if (e.Kind != TSimEvent::Note || !e.What.startsWith(prefix))
            continue;
        TSetMotorNote n;
        n.TimeMs = e.TimeMs;
        const QStringList words = e.What.mid(prefix.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& w : words) {
            if (w == refused)
                n.Refused = true;
            else
                n.Values << uint16_t(w.toUInt());
        }
        notes << n;
    }
    return notes;
}

int TFlightCtrlFrontEnd::Requests(uint8_t cmd) const
{
    std::lock_guard lock(FMutex);
    return FSim ? FSim->Requests(cmd) : 0;
}

int TFlightCtrlFrontEnd::Reboots() const
{
    std::lock_guard lock(FMutex);
    return FSim ? FSim->Reboots() : 0;
}

// Unlike the model's own counts, this one is kept here and would run on if Started built a new
// model.
int TFlightCtrlFrontEnd::FourWayRequests() const
{
    std::lock_guard lock(FMutex);
    return FFourWayRequests;
}
