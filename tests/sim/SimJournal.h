#pragma once
// The emulators' journal: every byte that crossed the line, every device
// operation of the ESC models, every fault applied and every line event,
// in order and with a time stamp. Tests read it to assert what the program
// sent and in which order it erased and wrote.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

struct TSimEvent {
    enum TKind { Received, Sent, DeviceOp, Fault, Line, Note };
    TKind Kind = Note;
    qint64 TimeMs = 0;   // since the journal was made
    int Esc = -1;        // DeviceOp: index of the ESC model
    QString What;        // DeviceOp: "connect", "erase", "erase(implicit)", "write", "read", "verify",
                         // "refused erase", "refused write", "refused read";
                         // Fault: "drop", "corrupt", "delay", "silence", "close";
                         // Line: "open", "closed"; Note: free text
    uint32_t Address = 0;
    int Length = 0;
    bool Ok = true;      // verify: the flash matched
    QByteArray Data;     // Received/Sent: the bytes

    // "erase 0x7C00", "write 0x7C00+256", "verify 0x2000+1024 failed", "delay answer 2 by 300 ms"
    QString ToString() const;
};

class TSimJournal {
public:
    TSimJournal();

    void Add(TSimEvent e);
    void AddOp(int esc, const QString& what, uint32_t address, int length, bool ok = true);
    void AddNote(const QString& text);
    void Clear();

    QList<TSimEvent> Events() const;
    // The events from index first on, for a reader that follows the journal
    // as it grows (a Clear starts the count again).
    QList<TSimEvent> EventsFrom(qsizetype first) const;
    qsizetype Size() const;
    // Everything the host sent, resp. the device answered, in order.
    QByteArray ReceivedBytes() const;
    QByteArray SentBytes() const;
    // Device operations of one ESC (ToString texts), or of all ESCs prefixed "esc<i> ".
    QStringList DeviceOps(int esc) const;
    QStringList DeviceOps() const;
    QStringList Faults() const;

    // Waits until pred holds, re-checking whenever the journal grows; no polling.
    bool WaitFor(const std::function<bool()>& pred, int timeoutMs) const;
    bool WaitForReceived(int byteCount, int timeoutMs) const;

    qint64 NowMs() const { return FClock.elapsed(); }

    // Called on the device's own thread for each device operation and note,
    // before the device answers it: a test acts at that exact step (a fault
    // injected there hits the answer that follows), where a thread of its
    // own that waits for the step may come too late on a busy machine.
    // Empty: none. The call must not wait for the device.
    void SetOnDeviceEvent(std::function<void(const TSimEvent&)> onEvent);

private:
    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    QList<TSimEvent> FEvents;
    uint64_t FVersion = 0;
    QElapsedTimer FClock;
    std::function<void(const TSimEvent&)> FOnDeviceEvent;
};

// "0x7C00": an address as the journal writes it.
QString SimHex(uint32_t value);
