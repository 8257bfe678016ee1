#pragma once
// The ESC bootloader front end of the emulator rig: one ESC model on its
// signal wire, speaking the bootloader's byte protocol. Before the handshake
// (and after the application was started) it listens only for the boot
// signature frame; it answers with the boot information built from the
// ESC's MCU and bootloader, then serves command, address and buffer frames
// with their acknowledge and error codes. It keeps its own frame code (CRC,
// lengths) so that a fault on the program's side shows up in the tests.
// Every command goes into the journal as a note ("boot cmd 0x03 @0x7c00 ->
// 0x30"). The line's plain one-wire echo is the rig's (TSimRigOptions::Echo);
// the corrupt echo is the front end's, and so is the bit flip in a boot
// answer (SetBootInfoFlip).

#include "SimFault.h"
#include "SimFrontEnd.h"

#include <QByteArray>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

struct TBootloaderFrontEndConfig {
    int EscIndex = 0;             // the ESC model on the wire
    uint8_t AckFlags = 0;         // low bits of the success code: crypt, flash, EEPROM, versioning
    std::array<uint8_t, 4> SoftwareVersion{}; // sent when the versioning flag is set
    bool LeadingAck = false;      // the boot information starts with an extra 0x30
    int BufferSize = 1024;        // largest set-buffer block
    // A connected bootloader that hears nothing this long starts the
    // application, as a real one does; 0 = never.
    int AppTimeoutMs = 0;
    bool CorruptEcho = false;     // echo every piece with its first byte inverted
};

class TBootloaderFrontEnd : public TSimFrontEnd {
public:
    enum TState { stWaitSignature = 0, stBootloader = 1, stApplication = 2 };

    explicit TBootloaderFrontEnd(TBootloaderFrontEndConfig config = {}) : FConfig(config), FCorruptEcho(config.CorruptEcho) {}
    QString Name() const override { return QStringLiteral("boot"); }
    void Receive(TSimRig& rig, const QByteArray& bytes) override;
    int IdleMs() const override;
    void Idle(TSimRig& rig) override;

    // What the ESC answers to a valid signature.
    QByteArray BootInfo(TSimRig& rig) const;
    uint8_t SuccessAck() const { return uint8_t(0x30 | (FConfig.AckFlags & 0x0F)); }

    // Safe from any thread.
    TState State() const { return TState(FState.load()); }
    int KeepAlives() const { return FKeepAlives; }
    void SetCorruptEcho(bool on) { FCorruptEcho = on; }
    // Boot answers counted from now on: flip.Answer = 1 is the next one.
    void SetBootInfoFlip(const TSimBitFlip& flip);
    int BootAnswers() const { return FBootAnswers; }

    static uint16_t Crc(const QByteArray& bytes);

private:
    void Answer(TSimRig& rig, const QByteArray& bytes);
    void Ack(TSimRig& rig, uint8_t cmd, uint8_t code);
    bool TakeSignature(TSimRig& rig);
    void TakeFrames(TSimRig& rig);
    void Handle(TSimRig& rig, uint8_t cmd, uint8_t param);

    TBootloaderFrontEndConfig FConfig;
    std::atomic<bool> FCorruptEcho;
    std::atomic<int> FState{stWaitSignature};
    std::atomic<int> FKeepAlives{0};
    std::atomic<int> FBootAnswers{0};
    mutable std::mutex FFlipLock;
    TSimBitFlip FFlip;
    int FFlipBase = 0; // boot answers already sent when the flip was set
    QByteArray FInput;
    uint32_t FAddress = 0;
    QByteArray FBuffer;
    int FAwaitData = -1; // length of the data frame after a set-buffer header
};
