#pragma once
// The 4-way adapter front end of the emulator rig: the interface side of the
// 4-way protocol as a pure state machine. Bytes from the program go in
// through Feed; what the adapter sends back comes out. It serves 1 to 8 ESCs
// through IFourWayEsc and answers ACK_I_INVALID_CHANNEL beyond the last.
// Answers follow the common adapter firmware: a payload of one zero byte
// unless the command returns data.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// What the front end needs of one ESC behind it.
class IFourWayEsc {
public:
    virtual ~IFourWayEsc() = default;
    // Bootloader handshake; false when the ESC does not answer.
    virtual bool Connect() = 0;
    // The bootloader is left (the ESC restarts its application).
    virtual void Disconnect() = 0;
    virtual bool Connected() const = 0;
    virtual uint16_t McuId() const = 0;
    virtual uint8_t BootloaderRev() const = 0;
    virtual bool Read(uint32_t address, int length, QByteArray& out) = 0;
    virtual bool Write(uint32_t address, const QByteArray& data) = 0;
    // Erases the flash page that holds address.
    virtual bool ErasePage(uint32_t address) = 0;
    // Compares data with the flash; false when the ESC could not be asked.
    virtual bool Verify(uint32_t address, const QByteArray& data, bool& equal) = 0;
};

struct TFourWayAdapterConfig {
    QByteArray Name = "m4wTVBif";   // "m" at position 1 or 2: serves several ESCs itself
    uint8_t ProtocolVersion = 108;
    uint8_t VersionHi = 200;        // interface version = hi * 100 + lo
    uint8_t VersionLo = 6;
    // A single-ESC adapter waits this long for the ESC to be powered before
    // it answers a device init; a byte from the program ends the wait.
    int PowerUpDelayMs = 0;
    // Faults of an adapter's own logic, correctly framed: read answers that
    // leave out bytes at their end, or that carry another address.
    int ReadAnswerShort = 0;
    int ReadAnswerAddressShift = 0;
    // Answers of these commands carry this payload instead (ACK 0), as a
    // misbehaving interface might send them.
    std::map<uint8_t, QByteArray> Payloads;
};

class TFourWayAdapter {
public:
    TFourWayAdapter(TFourWayAdapterConfig config, std::vector<IFourWayEsc*> escs);

    // Takes bytes from the program; returns the bytes sent back at once.
    QByteArray Feed(QByteArrayView bytes, qint64 nowMs);
    // Answers whose time has come (the delayed device init).
    QByteArray Poll(qint64 nowMs);
    // Milliseconds from fromMs until Poll has something to send (0 when
    // already due); -1 when nothing waits.
    qint64 PendingMs(qint64 fromMs) const;

    // Short lines such as "cmd 0x3B @0x2000 len 256 -> ack 0" for the journal.
    void SetOnCommand(std::function<void(const QString&)> onCommand) { FOnCommand = std::move(onCommand); }
    const TFourWayAdapterConfig& Config() const { return FConfig; }
    int EscCount() const { return int(FEscs.size()); }
    bool Exited() const { return FExited; }
    int Requests() const { return FRequests; }

private:
    QByteArray Handle(uint8_t cmd, uint16_t address, const QByteArray& payload, qint64 nowMs);
    QByteArray Answer(uint8_t cmd, uint16_t address, const QByteArray& payload, uint8_t ack);
    IFourWayEsc* Esc(const QByteArray& payload, uint8_t& ack);
    QByteArray InitAnswer(uint16_t address, int index);
    IFourWayEsc* Current();

    TFourWayAdapterConfig FConfig;
    std::vector<IFourWayEsc*> FEscs;
    QByteArray FInput;
    int FSelected = -1;
    bool FDeviceActive = false;
    uint8_t FMode = 4;
    bool FExited = false;
    int FRequests = 0;
    // Delayed device init.
    bool FInitPending = false;
    qint64 FInitDue = 0;
    uint16_t FInitAddress = 0;
    int FInitIndex = 0;
    std::function<void(const QString&)> FOnCommand;
};
