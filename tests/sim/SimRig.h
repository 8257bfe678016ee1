#pragma once
// The emulator rig: a pseudo-terminal pair whose device side is served on a
// thread of its own by a front end (the protocol) over up to eight ESC
// models, with per-test fault injection and a journal of everything.
//
//   TSimRig rig(std::make_unique<TEchoFrontEnd>(),
//               TSimRigOptions().WithEscs(2).WithEsc(SimEscConfig()));  // F051s with fixture settings
//   rig.Start();                         // pty pair + thread
//   port.SetPort(rig.PortPath());        // the host side is a real tty
//   rig.Inject(TSimFault::CorruptByte(1, 0));
//   rig.Journal().WaitForReceived(4, 1000);
//   rig.Esc(0).Flash(); rig.Journal().DeviceOps(0);

#include "PtyLine.h"
#include "SimEsc.h"
#include "SimFault.h"
#include "SimFrontEnd.h"
#include "SimJournal.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct TSimRigOptions {
    int EscCount = 1;
    TSimEscConfig Esc;     // every ESC starts from this
    bool Echo = false;     // the line echoes what the host sends (one-wire adapter)
    int AnswerDelayMs = 0; // every answer leaves this much later (a slow device)

    std::map<int, TSimEscConfig> EscAt; // ESCs that differ from Esc, by index

    TSimRigOptions& WithEscs(int count) { EscCount = count; return *this; }
    TSimRigOptions& WithEsc(const TSimEscConfig& config) { Esc = config; return *this; }
    TSimRigOptions& WithEscAt(int index, const TSimEscConfig& config) { EscAt[index] = config; return *this; }
    TSimRigOptions& WithEcho(bool on = true) { Echo = on; return *this; }
    TSimRigOptions& WithAnswerDelay(int ms) { AnswerDelayMs = ms; return *this; }
};

class TSimRig {
public:
    explicit TSimRig(std::unique_ptr<TSimFrontEnd> frontEnd, const TSimRigOptions& options = {});
    ~TSimRig();
    TSimRig(const TSimRig&) = delete;
    TSimRig& operator=(const TSimRig&) = delete;

    // Opens the pseudo-terminal pair and starts serving it.
    bool Start(QString* error = nullptr);
    // Stops the thread, closes the line and removes the symlink, if any.
    void Stop();
    bool Running() const { return FThread.joinable(); }

    // The host side, a real tty (/dev/pts/N).
    QString PortPath() const { return FPortPath; }
    // A symbolic link to the host side (replaces an older link there, never
    // another kind of file); removed by Stop and when the line closes, as
    // an unplugged adapter's device links are.
    bool LinkAt(const QString& linkPath, QString* error = nullptr);
    // The rate the host has set on the line, read back from the kernel.
    int LineSpeed() const;
    // Waits until the host has taken every answer sent so far off the line
    // (the kernel holds none for it); false when it had not within timeoutMs.
    bool WaitUntilHostHasRead(int timeoutMs = 5000) const;
    // Waits until at least n bytes sent wait on the line for the host to
    // take them; false when they were not there within timeoutMs.
    bool WaitUntilHostCanRead(int n, int timeoutMs = 5000) const;

    // One answer of the device; may be called from any thread.
    void Send(const QByteArray& bytes);

    int EscCount() const { return int(FEscs.size()); }
    TSimEsc& Esc(int index) { return *FEscs.at(size_t(index)); }
    TSimJournal& Journal() { return FJournal; }
    TSimFrontEnd& FrontEnd() { return *FFrontEnd; }

    void Inject(const TSimFault& fault);
    void ClearFaults();
    // Unplugs the device now: the tty's node and the link disappear.
    void CloseLine();
    // CloseLine, back once the line has gone; false when it had not within timeoutMs.
    bool CloseLineAndWait(int timeoutMs = 5000);
    bool LineOpen() const { return FLineOpen; }
    // When the last bytes from the host arrived (journal time): the front
    // end's IdleMs() counts from here.
    qint64 LastInputMs() const { return FLastInputMs; }
    void SetEcho(bool on) { FEcho = on; }

private:
    struct TArmedFault {
        TSimFault Fault;
        int64_t Base = 0; // answer or byte count when injected
        int Used = 0;     // Silence: answers swallowed so far
    };
    struct TOutItem {
        qint64 DueMs = 0;
        QByteArray Bytes;
        bool Close = false;
        bool Journal = true;
    };

    void Run();
    void Wake();
    void HandleInput(QByteArray bytes);
    void FlushOutput(bool& blocked);
    void DoCloseLine();
    void JournalFault(const QString& what);
    void JournalLine(const QString& what);
    void RemoveLink();

    std::unique_ptr<TSimFrontEnd> FFrontEnd;
    std::vector<std::unique_ptr<TSimEsc>> FEscs;
    TSimJournal FJournal;
    TPtyLine FLine;
    mutable std::mutex FLineMutex; // closing the line against LineSpeed from other threads
    QString FPortPath;
    std::mutex FLinkMutex;
    QString FLinkPath;
    std::thread FThread;
    int FWake[2] = {-1, -1};
    std::atomic<bool> FStop{false};
    std::atomic<bool> FLineOpen{false};
    std::atomic<bool> FEcho{false};
    std::atomic<qint64> FLastInputMs{0};
    const int FAnswerDelayMs;

    mutable std::mutex FMutex; // guards everything below
    std::vector<TArmedFault> FFaults;
    int64_t FAnswers = 0;
    int64_t FReceivedCount = 0;
    std::deque<TOutItem> FOut;
    qint64 FLastDueMs = 0;
    bool FCloseRequested = false;
};
