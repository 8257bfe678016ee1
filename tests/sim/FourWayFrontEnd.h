#pragma once
// The 4-way adapter front end of the emulator rig: TFourWayAdapter on the
// rig's line, serving the rig's ESC models (1 to 8). Every command it
// answers goes into the journal as a note ("4way cmd 0x3a @0x7c00 -> ack 0").

#include "FourWayAdapter.h"
#include "SimFrontEnd.h"

#include <atomic>
#include <memory>
#include <vector>

class TSimEsc;

// One ESC model as the adapter sees it. An absent ESC does not answer its
// bootloader (the adapter then reports a general error).
class TFourWaySimEsc : public IFourWayEsc {
public:
    explicit TFourWaySimEsc(TSimEsc& esc) : FEsc(esc) {}
    bool Connect() override;
    void Disconnect() override { FConnected = false; }
    bool Connected() const override { return FConnected && FPresent; }
    uint16_t McuId() const override;
    uint8_t BootloaderRev() const override;
    bool Read(uint32_t address, int length, QByteArray& out) override;
    bool Write(uint32_t address, const QByteArray& data) override;
    bool ErasePage(uint32_t address) override;
    bool Verify(uint32_t address, const QByteArray& data, bool& equal) override;

    void SetPresent(bool present) { FPresent = present; }

private:
    TSimEsc& FEsc;
    std::atomic<bool> FPresent{true};
    bool FConnected = false;
};

class TFourWayFrontEnd : public TSimFrontEnd {
public:
    explicit TFourWayFrontEnd(TFourWayAdapterConfig config = {}) : FConfig(std::move(config)) {}
    QString Name() const override { return QStringLiteral("4way"); }
    void Started(TSimRig& rig) override;
    void Receive(TSimRig& rig, const QByteArray& bytes) override;
    int IdleMs() const override;
    void Idle(TSimRig& rig) override;

    // Valid once the rig has started. Present(i, false) takes ESC i off the wire.
    void SetEscPresent(int index, bool present);
    const TFourWayAdapter* Adapter() const { return FAdapter.get(); }

private:
    TFourWayAdapterConfig FConfig;
    std::vector<std::unique_ptr<TFourWaySimEsc>> FEscs;
    std::unique_ptr<TFourWayAdapter> FAdapter;
    TSimRig* FRig = nullptr;
};
