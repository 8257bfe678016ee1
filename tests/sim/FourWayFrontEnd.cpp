/*
 * Joins the 4-way adapter state machine to the rig: host bytes go in through Receive, and the
 * adapter's calls reach the ESC models through thin wrappers. Started has to run before Receive
 * and Idle, since it builds the adapter they use without a check. An answer that must wait is
 * announced by IdleMs and sent by Idle.
 */
#include "FourWayFrontEnd.h"

#include "SimEsc.h"
#include "SimRig.h"

bool TFourWaySimEsc::Connect()
{
    // An absent ESC fails here before the model is asked, so the journal gets no connect entry and
    // the record of touched pages stays.
    FConnected = FPresent;
    if (FConnected)
        FEsc.Connect();
    return FConnected;
}

uint16_t TFourWaySimEsc::McuId() const
{
    return FEsc.McuId();
}

uint8_t TFourWaySimEsc::BootloaderRev() const
{
    return FEsc.BootloaderRev();
}

bool TFourWaySimEsc::Read(uint32_t address, int length, QByteArray& out)
{
    bool ok = false;
    out = FEsc.Read(address, length, &ok);
    return ok;
}

bool TFourWaySimEsc::Write(uint32_t address, const QByteArray& data)
{
    return FEsc.Write(address, data);
}

bool TFourWaySimEsc::ErasePage(uint32_t address)
{
    return FEsc.ErasePage(address);
}

bool TFourWaySimEsc::Verify(uint32_t address, const QByteArray& data, bool& equal)
{
    // A mismatch is a valid result: it shows in equal while the return value stays true.
    equal = FEsc.Verify(address, data);
    return true;
}

void TFourWayFrontEnd::Started(TSimRig& rig)
{
    FRig = &rig;
    std::vector<IFourWayEsc*> escs;
    for (int i = 0; i < rig.EscCount(); ++i) {
        // Held by pointer, so the raw pointers given to the adapter survive growth of FEscs.
        FEscs.push_back(std::make_unique<TFourWaySimEsc>(rig.Esc(i)));
        escs.push_back(FEscs.back().get());
    }
    FAdapter = std::make_unique<TFourWayAdapter>(FConfig, escs);
    FAdapter->SetOnCommand([&rig](const QString& line) { rig.Journal().AddNote(line); });
}

void TFourWayFrontEnd::Receive(TSimRig& rig, const QByteArray& bytes)
{
    const QByteArray answer = FAdapter->Feed(bytes, rig.Journal().NowMs());
    if (!answer.isEmpty())
        rig.Send(answer);
}

int TFourWayFrontEnd::IdleMs() const
{
    if (!FAdapter || !FRig)
        return -1;
    // The rig counts the idle time from the host's last bytes, not from
    // now: a power-up answer falls due at its own time however late the
    // rig's thread looked.
    return int(FAdapter->PendingMs(FRig->LastInputMs()));
}

void TFourWayFrontEnd::Idle(TSimRig& rig)
{
    const QByteArray answer = FAdapter->Poll(rig.Journal().NowMs());
    if (!answer.isEmpty())
        rig.Send(answer);
}

void TFourWayFrontEnd::SetEscPresent(int index, bool present)
{
    if (index >= 0 && index < int(FEscs.size()))
        FEscs[size_t(index)]->SetPresent(present);
}
