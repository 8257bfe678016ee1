/*
 * Puts simulated ESCs behind a flight controller, a 4-way adapter or a bootloader front end on a
 * pseudo-terminal, and hands out a manager already set to that port. Incoming bytes go to the
 * flight-controller simulator until pass-through begins and to the 4-way adapter from then on;
 * answers return through the rig. One mutex guards the simulators, the absent set and the
 * counters, while the fault switches are atomics that the ESC wrappers read by reference. A rig
 * must exist before its manager, since its constructor starts the port and publishes the path in
 * the environment.
 */
#include "ManagerRig.h"

#include "SerialPort.h"
#include "FlightCtrlFrontEnd.h"
#include "SettingsFixtures.h"
#include "TVBInterface.h"
#include "TorvanInterfaceManager.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Counts the bootloader handshakes the adapter asks of an ESC.
class TCountingEsc : public TFourWaySimEsc {
public:
    // gone: called when the ESC falls silent at a read (under the front end's lock).
    TCountingEsc(TSimEsc& esc, int& count, const std::atomic<bool>& writeFails, const std::atomic<bool>& readFails,
                 std::atomic<bool>& silentFromRead, std::function<void()> gone)
        : TFourWaySimEsc(esc), FCount(count), FWriteFails(writeFails), FReadFails(readFails),
          FSilentFromRead(silentFromRead), FGone(std::move(gone))
    {
    }
    bool Connect() override
    {
        // Counted before the base class answers, so an attempt on an ESC that stays silent counts
        // too.
        ++FCount;
        return TFourWaySimEsc::Connect();
    }
    bool Write(uint32_t address, const QByteArray& data) override
    {
        return !FWriteFails && TFourWaySimEsc::Write(address, data);
    }
    bool Read(uint32_t address, int length, QByteArray& out) override
    {
        // The exchange takes the switch and clears it in one step, so it fires for one read;
        // SetPresent(false) keeps the ESC silent afterwards. FGone must not lock FMutex, which
        // Receive already holds here.
        if (FSilentFromRead.exchange(false)) {
            SetPresent(false);
            FGone();
            return false;
        }
        return !FReadFails && TFourWaySimEsc::Read(address, length, out);
    }

private:
    int& FCount;
    const std::atomic<bool>& FWriteFails;
    const std::atomic<bool>& FReadFails;
    std::atomic<bool>& FSilentFromRead;
    std::function<void()> FGone;
};

} // namespace

void TPresenceFrontEnd::Started(TSimRig& rig)
{
    std::lock_guard lock(FMutex);
    // Reset here and not in StartAdapter, so the counts run on over several pass-through sessions.
    // The wrappers keep references to these elements, so the vector must not be resized while they
    // live.
    FInits.assign(size_t(rig.EscCount()), 0);
    FRig = &rig;
    if (FFlightCtrl) {
        FSim = std::make_unique<TFlightCtrlSim>(FConfig, rig.EscCount());
        FSim->SetOnNote([&rig](const QString& note) { rig.Journal().AddNote(note); });
    } else
        StartAdapter(rig, FAdapterConfig);
}

void TPresenceFrontEnd::StartAdapter(TSimRig& rig, const TFourWayAdapterConfig& config)
{
    // The previous adapter still holds raw pointers to these wrappers, so it must not be fed again
    // before it is replaced below.
    FEscs.clear();
    std::vector<IFourWayEsc*> escs;
    for (int i = 0; i < rig.EscCount(); ++i) {
        FEscs.push_back(std::make_unique<TCountingEsc>(rig.Esc(i), FInits[size_t(i)], FWriteFails.at(size_t(i)),
                                                       FReadFails.at(size_t(i)), FSilentFromRead.at(size_t(i)),
                                                       [this, i] { FAbsent.insert(i); }));
        // An ESC that went silent in an earlier session stays silent in the new one.
        FEscs.back()->SetPresent(!FAbsent.contains(i));
        escs.push_back(FEscs.back().get());
    }
    FAdapter = std::make_unique<TFourWayAdapter>(config, escs);
    FAdapter->SetOnCommand([&rig](const QString& line) { rig.Journal().AddNote(line); });
}

void TPresenceFrontEnd::SetAbsent(int index, bool absent)
{
    std::lock_guard lock(FMutex);
    if (absent)
        FAbsent.insert(index);
    else
        FAbsent.remove(index);
    // Before the first session there is no wrapper yet: the set alone changes, and StartAdapter
    // applies it later.
    if (size_t(index) < FEscs.size())
        FEscs[size_t(index)]->SetPresent(!absent);
}

void TPresenceFrontEnd::Receive(TSimRig& rig, const QByteArray& bytes)
{
    std::lock_guard lock(FMutex);
    QByteArrayView rest(bytes);
    while (!rest.isEmpty()) {
        const qint64 now = rig.Journal().NowMs();
        if (!FSim || FSim->Mode(now) == TFlightCtrlSim::fmPassThrough) {
            // Each new adapter brings its own counter, so the difference is added up to keep a
            // total over all sessions.
            const int before = FAdapter->Requests();
            const QByteArray answer = FAdapter->Feed(rest, now);
            FRequests += FAdapter->Requests() - before;
            if (!answer.isEmpty())
                rig.Send(answer);
            if (FSim && FAdapter->Exited())
                FSim->LeavePassThrough();
            return;
        }
        QByteArray out;
        // The simulator may take only part of the bytes: if 3 of 10 complete the switch to
        // pass-through, the other 7 go to the new adapter on the next turn. The loop relies on
        // progress at each turn.
        const int taken = FSim->Feed(rest, now, out);
        if (!out.isEmpty())
            rig.Send(out);
        if (FSim->Mode(now) == TFlightCtrlSim::fmPassThrough)
            StartAdapter(rig, FlightCtrlFourWayConfig());
        rest = rest.sliced(taken);
    }
}

int TPresenceFrontEnd::DeviceInits(int index) const
{
    std::lock_guard lock(FMutex);
    return index >= 0 && index < int(FInits.size()) ? FInits[size_t(index)] : 0;
}

int TPresenceFrontEnd::FourWayRequests() const
{
    std::lock_guard lock(FMutex);
    return FRequests;
}

TSimEscConfig ManagerEscConfig(int n, uint8_t motorDir)
{
    SettingsFixtures::TBlockParams params;
    params.Name = QByteArray("ESC ") + QByteArray::number(n);
    QByteArray block = SettingsFixtures::MakePlainBlock(params);
    // Byte 3 holds the motor direction; it is patched before the block is copied into the
    // configuration.
    block[3] = char(motorDir);
    TSimEscConfig c = SimEscConfig(params, false);
    c.SetupSection = block;
    return c;
}

TManagerRig::TManagerRig(TKind kind, int escs, const QSet<int>& absent, const TFlightCtrlConfig& fc,
                         const TFourWayAdapterConfig& adapter, const std::map<int, TSimEscConfig>& escAt)
    : Kind(kind)
{
    TSimRigOptions options = TSimRigOptions().WithEscs(escs).WithEsc(ManagerEscConfig(1));
    for (int i = 1; i < escs; ++i)
        options.WithEscAt(i, ManagerEscConfig(i + 1));
    // Applied after the default models, so an entry here replaces the "ESC n" of its slot. Index 0
    // goes through WithEsc, as above.
    for (const auto& [index, config] : escAt) {
        if (index == 0)
            options.WithEsc(config);
        else
            options.WithEscAt(index, config);
    }
    auto frontEnd = std::make_unique<TPresenceFrontEnd>(kind == FlightCtrl, fc, adapter, absent);
    // The raw pointer is taken before the move; the rig owns the front end, so the pointer is good
    // only as long as Rig.
    FrontEnd = frontEnd.get();
    Rig = std::make_unique<TSimRig>(std::move(frontEnd), options);
    QString error;
    EXPECT_TRUE(Rig->Start(&error)) << error.toStdString();
    qputenv(ExtraPortsEnvVar, Rig->PortPath().toLocal8Bit());
}

TManagerRig::~TManagerRig()
{
    Rig->Stop();
    qunsetenv(ExtraPortsEnvVar);
}

std::unique_ptr<TTorvanInterfaceManager> ManagerOn(TManagerRig& rig)
{
    auto m = std::make_unique<TTorvanInterfaceManager>();
    // Must come before the type is chosen: with the scan on, that choice would start the port
    // timer instead of enumerating at once.
    m->SetAutoPortScan(false);
    EXPECT_TRUE(m->SetESCInterfacetype(rig.Kind == TManagerRig::FlightCtrl ? _M_Torvan32_TVB_CF_Intf
                                                                             : _K_Torvan32_TVB_4wif_Intf));
    m->EnumComPorts(false, false);
    m->SetPort(rig.Rig->PortPath());
    // The manager shows the port without its first five characters, "/dev/": "/dev/pts/3" becomes
    // "pts/3".
    EXPECT_EQ(m->Port(), rig.Rig->PortPath().mid(5));
    m->SetExtendedWaitTimeOnFCconnect(50);
    return m;
}

TManagerBootRig::TManagerBootRig(const TSimEscConfig& esc, const TBootloaderFrontEndConfig& fe)
{
    auto frontEnd = std::make_unique<TBootloaderFrontEnd>(fe);
    FrontEnd = frontEnd.get();
    Rig = std::make_unique<TSimRig>(std::move(frontEnd), TSimRigOptions().WithEsc(esc).WithEcho(true));
    QString error;
    EXPECT_TRUE(Rig->Start(&error)) << error.toStdString();
    qputenv(ExtraPortsEnvVar, Rig->PortPath().toLocal8Bit());
}

TManagerBootRig::~TManagerBootRig()
{
    Rig->Stop();
    qunsetenv(ExtraPortsEnvVar);
}

std::unique_ptr<TTorvanInterfaceManager> ManagerOn(TManagerBootRig& rig)
{
    auto m = std::make_unique<TTorvanInterfaceManager>();
    m->SetAutoPortScan(false);
    EXPECT_TRUE(m->SetESCInterfacetype(_L_Torvan32_TVB_Com_Intf));
    // Checks that the wait is on by default, so that switching it off next has an effect.
    EXPECT_TRUE(m->TVBInterf()->WaitforArduinoBootloader());
    m->TVBInterf()->SetWaitforArduinoBootloader(false);
    m->TVBInterf()->Bootloader()->SetBootInitPauseMs(10);
    m->EnumComPorts(false, false);
    m->SetPort(rig.Rig->PortPath());
    EXPECT_EQ(m->Port(), rig.Rig->PortPath().mid(5));
    return m;
}
