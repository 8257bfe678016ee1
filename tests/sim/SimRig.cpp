/*
 * Runs an emulated device on one thread that sleeps in poll, reads what the host sends and writes
 * the answers back. Bytes go from Run through HandleInput to the front end; it answers with Send,
 * which applies the armed faults and queues the result in FOut, and FlushOutput writes it once
 * due. Other threads leave faults, answers and close requests under FMutex, with Wake ending the
 * poll where needed. The line is closed by the rig's thread, or by Stop after that thread has
 * ended; FLineMutex keeps other threads' queries apart from a close.
 */
#include "SimRig.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A real device answers on its own hardware, whatever else the host runs;
// an emulator's thread has to share the host's cores. On a machine busy
// with other work it could wake later than the program's shortest
// time-outs allow, which no device would. Where the system allows it the
// device's thread goes ahead of ordinary work (it only ever runs briefly:
// it sleeps in poll between answers); elsewhere it runs as it is.
void RunAheadOfOrdinaryWork()
{
    sched_param param{};
    param.sched_priority = 1;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
        return;
    errno = 0;
    // On Linux the nice value belongs to a thread, so the thread id raises this one alone and not
    // the whole test process. A refusal is accepted, hence the unused result.
    [[maybe_unused]] const int rc = setpriority(PRIO_PROCESS, pid_t(gettid()), -10);
}

} // namespace

TSimRig::TSimRig(std::unique_ptr<TSimFrontEnd> frontEnd, const TSimRigOptions& options)
    : FFrontEnd(std::move(frontEnd)), FEcho(options.Echo), FAnswerDelayMs(qMax(0, options.AnswerDelayMs))
{
    // At least one and at most eight ESCs are made: a count of 0 gives one, 12 gives eight. An
    // entry in EscAt replaces the common configuration for its index.
    for (int i = 0; i < qBound(1, options.EscCount, 8); ++i) {
        const auto own = options.EscAt.find(i);
        FEscs.push_back(std::make_unique<TSimEsc>(i, own != options.EscAt.end() ? own->second : options.Esc, &FJournal));
    }
}

TSimRig::~TSimRig()
{
    Stop();
}

bool TSimRig::Start(QString* error)
{
    if (Running())
        return true;
    if (!FLine.Open(error))
        return false;
    // Non-blocking at both ends: Run drains the pipe until a read fails, and Wake must not hang on
    // a full pipe.
    if (pipe2(FWake, O_NONBLOCK | O_CLOEXEC) != 0) {
        if (error)
            *error = QStringLiteral("pipe failed");
        FLine.Close();
        return false;
    }
    FPortPath = FLine.SlavePath();
    FLineOpen = true;
    // Everything Run looks at is reset before the thread exists. Armed faults and their counters
    // are left alone, so a fault injected before Start still hits.
    FStop = false;
    {
        // Nothing of an earlier run reaches the new line.
        std::lock_guard lock(FMutex);
        FOut.clear();
        FCloseRequested = false;
        FLastDueMs = 0;
    }
    JournalLine(QStringLiteral("open ") + FPortPath);
    FThread = std::thread([this] { Run(); });
    return true;
}

// Must not be called on the rig's own thread, which cannot join itself. A second call finds
// nothing left to do.
void TSimRig::Stop()
{
    if (FThread.joinable()) {
        // The flag goes up before the wake-up, otherwise Run could wake, see no stop and sleep
        // again. The join comes before the descriptors are closed because Run still polls them.
        FStop = true;
        Wake();
        FThread.join();
    }
    for (int& fd : FWake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    {
        std::lock_guard lock(FLineMutex);
        FLine.Close();
    }
    FLineOpen = false;
    RemoveLink();
}

void TSimRig::RemoveLink()
{
    std::lock_guard lock(FLinkMutex);
    if (FLinkPath.isEmpty())
        return;
    // Only our own link goes.
    const QFileInfo link(FLinkPath);
    // If the link has since been pointed at another port, it belongs to someone else and stays.
    // Both sides are compared as absolute paths.
    if (link.isSymLink() && link.symLinkTarget() == QFileInfo(FPortPath).absoluteFilePath())
        ::unlink(QFile::encodeName(FLinkPath).constData());
    FLinkPath.clear();
}

// Needs a started rig, since FPortPath is set by Start. An existing symbolic link is replaced;
// anything else at that path is refused.
bool TSimRig::LinkAt(const QString& linkPath, QString* error)
{
    const QFileInfo existing(linkPath);
    // exists() follows a link and is false for one whose target is gone, so a stale link from an
    // earlier run is found only by isSymLink().
    if (existing.exists() || existing.isSymLink()) {
        if (!existing.isSymLink()) {
            if (error)
                *error = QStringLiteral("\"%1\" exists and is not a symbolic link").arg(linkPath);
            return false;
        }
        ::unlink(QFile::encodeName(linkPath).constData());
    }
    if (::symlink(QFile::encodeName(FPortPath).constData(), QFile::encodeName(linkPath).constData()) != 0) {
        if (error)
            *error = QStringLiteral("cannot create \"%1\": %2").arg(linkPath, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    std::lock_guard lock(FLinkMutex);
    FLinkPath = linkPath;
    return true;
}

int TSimRig::LineSpeed() const
{
    // The rig's thread may be closing the line (and freeing its descriptors) right now.
    std::lock_guard lock(FLineMutex);
    return FLine.LineSpeed();
}

bool TSimRig::WaitUntilHostHasRead(int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        bool sent = false;
        {
            std::lock_guard lock(FMutex);
            // The queue is looked at before the line. FlushOutput writes an answer first and pops
            // it afterwards, so one that leaves the queue is already counted as unread; checked
            // the other way round, it could slip between the two looks.
            sent = FOut.empty();
        }
        int unread = 0;
        {
            std::lock_guard lock(FLineMutex);
            unread = FLine.HostUnread();
        }
        if (sent && unread <= 0)
            return true;
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool TSimRig::WaitUntilHostCanRead(int n, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int unread = 0;
        {
            std::lock_guard lock(FLineMutex);
            unread = FLine.HostUnread();
        }
        if (unread >= n)
            return true;
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TSimRig::Wake()
{
    if (FWake[1] >= 0) {
        const char c = 1;
        // A full pipe makes the write fail, which does no harm: the bytes already in it end the
        // poll just as well.
        [[maybe_unused]] const ssize_t n = ::write(FWake[1], &c, 1);
    }
}

void TSimRig::JournalLine(const QString& what)
{
    TSimEvent e;
    e.Kind = TSimEvent::Line;
    e.What = what;
    FJournal.Add(std::move(e));
}

// Send and HandleInput call this with FMutex held. That cannot deadlock with a test's handler that
// injects a fault, because the journal calls the handler for device operations and notes only, not
// for faults.
void TSimRig::JournalFault(const QString& what)
{
    TSimEvent e;
    e.Kind = TSimEvent::Fault;
    e.What = what;
    FJournal.Add(std::move(e));
}

void TSimRig::Inject(const TSimFault& fault)
{
    std::lock_guard lock(FMutex);
    // The current counter becomes the fault's zero point. After 5 answers, a fault for answer 1
    // hits answer 6; after 10 received bytes, index 0 means the byte at stream position 10.
    FFaults.push_back({fault, fault.Side == TSimFault::sdToHost ? FAnswers : FReceivedCount, 0});
}

void TSimRig::ClearFaults()
{
    std::lock_guard lock(FMutex);
    FFaults.clear();
}

void TSimRig::CloseLine()
{
    {
        std::lock_guard lock(FMutex);
        FCloseRequested = true;
    }
    Wake();
}

// Waits for the rig's thread to do the closing, so a call from that thread would only run into the
// time-out.
bool TSimRig::CloseLineAndWait(int timeoutMs)
{
    CloseLine();
    const QDeadlineTimer deadline(timeoutMs);
    while (FLineOpen && !deadline.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !FLineOpen;
}

void TSimRig::Send(const QByteArray& bytes)
{
    {
        std::lock_guard lock(FMutex);
        // Every call counts as one answer, even if it is then silenced or left empty, so later
        // faults keep their numbering.
        const int64_t answer = ++FAnswers;
        QByteArray out = bytes;
        qint64 delay = FAnswerDelayMs;
        bool silent = false;
        bool close = false;
        // Byte faults name positions in the answer as the front end made it;
        // apply corruptions first and drops from the back so positions hold.
        std::vector<int> drops;
        for (TArmedFault& a : FFaults) {
            const TSimFault& f = a.Fault;
            if (f.Side != TSimFault::sdToHost)
                continue;
            const int64_t target = a.Base + f.Answer;
            switch (f.Kind) {
            case TSimFault::fkDrop:
            case TSimFault::fkCorrupt:
                // An index beyond the answer neither changes it nor leaves a fault in the journal.
                if (answer == target && f.Index >= 0 && f.Index < out.size()) {
                    if (f.Kind == TSimFault::fkCorrupt)
                        out[f.Index] = char(uint8_t(out[f.Index]) ^ f.Mask);
                    else
                        drops.push_back(f.Index);
                    JournalFault(f.ToString());
                }
                break;
            case TSimFault::fkDelay:
                if (answer == target) {
                    // The longer delay wins, they are not added: 50 ms from the options and 300 ms
                    // from the fault give 300 ms.
                    delay = qMax<qint64>(delay, f.DelayMs);
                    JournalFault(f.ToString());
                }
                break;
            case TSimFault::fkSilence:
                // Used counts the answers already swallowed. Silence(2, 2) injected after 5
                // answers has target 7 and swallows answers 7 and 8.
                if (answer >= target && (f.Count == 0 || a.Used < f.Count)) {
                    ++a.Used;
                    silent = true;
                    // ToString would name the first silenced answer each time; this text gives the
                    // number of the one swallowed now, counted from the injection.
                    JournalFault(QStringLiteral("silence answer %1").arg(answer - a.Base));
                }
                break;
            case TSimFault::fkCloseLine:
                if (answer == target) {
                    close = true;
                    JournalFault(f.ToString());
                }
                break;
            }
        }
        // Highest position first: dropping 1 and 3 from A B C D removes D, then B, and leaves A C.
        // In the other order, index 3 would no longer exist after the first removal.
        std::sort(drops.begin(), drops.end(), std::greater<int>());
        for (int i : drops)
            out.remove(i, 1);
        // An answer made at 100 with a 300 ms delay is due at 400; one made at 120 without delay
        // is then due at 400 too.
        const qint64 now = FJournal.NowMs();
        // Answers never overtake one another.
        FLastDueMs = qMax(FLastDueMs, now + delay);
        // A close takes the place of the answer and waits its turn in the queue, so earlier
        // answers still go out, unlike with CloseLine. An answer with no bytes left is not queued.
        if (close)
            FOut.push_back({FLastDueMs, {}, true, false});
        else if (!silent && !out.isEmpty())
            FOut.push_back({FLastDueMs, out, false, true});
    }
    Wake();
}

void TSimRig::HandleInput(QByteArray bytes)
{
    TSimEvent rx;
    rx.Kind = TSimEvent::Received;
    rx.Data = bytes;
    // The journal gets the bytes as the host sent them, before any fault changes them.
    FJournal.Add(rx);
    if (FEcho) {
        std::lock_guard lock(FMutex);
        // The echo holds the unfaulted bytes. It is neither journaled as sent nor counted as an
        // answer, so SentBytes and the answer faults see only what the front end says.
        FOut.push_back({FJournal.NowMs(), bytes, false, false});
    }
    {
        std::lock_guard lock(FMutex);
        std::vector<int> drops;
        for (TArmedFault& a : FFaults) {
            const TSimFault& f = a.Fault;
            if (f.Side != TSimFault::sdFromHost)
                continue;
            // With Base 10, Index 3 and 12 bytes received before this piece, the position is 1,
            // the second byte here. A negative result lies in an earlier piece, a too large one in
            // a later piece.
            const qsizetype pos = qsizetype(a.Base + f.Index - FReceivedCount); // position inside this piece
            if (pos < 0 || pos >= bytes.size())
                continue;
            if (f.Kind == TSimFault::fkCorrupt)
                bytes[pos] = char(uint8_t(bytes[pos]) ^ f.Mask);
            else if (f.Kind == TSimFault::fkDrop)
                drops.push_back(int(pos));
            else
                continue;
            JournalFault(f.ToString());
        }
        // Advanced only after the loop, which needs the count before this piece, and by the
        // original size, since dropped bytes were sent by the host all the same.
        FReceivedCount += rx.Data.size();
        std::sort(drops.begin(), drops.end(), std::greater<int>());
        for (int i : drops)
            bytes.remove(i, 1);
    }
    // FMutex is free again here, as the front end will call Send, which takes it. A piece dropped
    // entirely is not passed on.
    if (!bytes.isEmpty())
        FFrontEnd->Receive(*this, bytes);
}

void TSimRig::DoCloseLine()
{
    // Remembered so that a second close adds no second "closed" event.
    const bool wasOpen = FLineOpen;
    {
        std::lock_guard lock(FLineMutex);
        FLine.Close();
    }
    // The link goes before FLineOpen turns false, so it is gone when CloseLineAndWait reports
    // success.
    RemoveLink();
    FLineOpen = false;
    {
        std::lock_guard lock(FMutex);
        FOut.clear();
    }
    if (wasOpen)
        JournalLine(QStringLiteral("closed"));
}

// Writes answers until none is due or the line takes no more. In the latter case blocked tells Run
// to wait for the line to become writable.
void TSimRig::FlushOutput(bool& blocked)
{
    blocked = false;
    for (;;) {
        TOutItem item;
        {
            std::lock_guard lock(FMutex);
            if (FOut.empty() || FOut.front().DueMs > FJournal.NowMs())
                return;
            // Works on a copy, so the lock is not held during the write. The front stays this item
            // meanwhile: other threads only append, and removal happens on this thread.
            item = FOut.front();
        }
        if (item.Close) {
            // DoCloseLine empties the queue, this item included, so there is nothing to pop.
            DoCloseLine();
            return;
        }
        if (!FLineOpen) {
            // Nobody is there to hear an answer made after the line went away.
            std::lock_guard lock(FMutex);
            FOut.pop_front();
            continue;
        }
        if (item.Journal) {
            // Journaled before the write, so that whatever the host has read
            // is already in the journal; a retry after a full buffer is not
            // journaled again.
            TSimEvent tx;
            tx.Kind = TSimEvent::Sent;
            tx.Data = item.Bytes;
            FJournal.Add(std::move(tx));
            std::lock_guard lock(FMutex);
            FOut.front().Journal = false;
        }
        const ssize_t n = ::write(FLine.MasterFd(), item.Bytes.constData(), size_t(item.Bytes.size()));
        if (n < 0) {
            // A full buffer keeps the item for a later try; any other error discards it, or the
            // queue would be stuck behind it.
            blocked = (errno == EAGAIN || errno == EWOULDBLOCK);
            if (!blocked) {
                std::lock_guard lock(FMutex);
                FOut.pop_front();
            }
            return;
        }
        std::lock_guard lock(FMutex);
        if (n < item.Bytes.size()) {
            // If the line takes 60 of 100 bytes, the remaining 40 stay at the front and go out
            // before any later answer.
            FOut.front().Bytes.remove(0, n);
            blocked = true;
            return;
        }
        FOut.pop_front();
    }
}

void TSimRig::Run()
{
    RunAheadOfOrdinaryWork();
    FFrontEnd->Started(*this);
    FLastInputMs = FJournal.NowMs();
    // Set by received bytes and cleared when Idle runs, so Idle comes once per pause and not
    // before the first byte.
    bool idlePending = false;
    bool blocked = false;
    while (!FStop) {
        // Sleep in poll until bytes come, an answer falls due, or a wake-up.
        int timeout = -1;
        bool closeNow = false;
        {
            std::lock_guard lock(FMutex);
            closeNow = FCloseRequested;
            FCloseRequested = false;
        }
        // An unplug is immediate: answers still waiting are lost with the line.
        if (closeNow && FLineOpen) {
            DoCloseLine();
            blocked = false;
        }
        {
            std::lock_guard lock(FMutex);
            // While the line is full the due time is ignored; an overdue answer would make the
            // time-out 0 and the loop would spin. POLLOUT ends the wait instead.
            if (!FOut.empty() && !blocked)
                timeout = int(qMax<qint64>(0, FOut.front().DueMs - FJournal.NowMs()));
        }
        const int idleMs = FFrontEnd->IdleMs();
        if (idlePending && idleMs >= 0) {
            // With IdleMs 50, the last byte at 1000 and the time now 1030, 20 ms are left; an
            // answer due in 5 ms shortens the sleep to 5.
            const int idleLeft = int(qMax<qint64>(0, FLastInputMs + idleMs - FJournal.NowMs()));
            timeout = timeout < 0 ? idleLeft : qMin(timeout, idleLeft);
        }
        pollfd fds[2] = {{FWake[0], POLLIN, 0}, {FLine.MasterFd(), short(POLLIN | (blocked ? POLLOUT : 0)), 0}};
        // Once the line is closed only the wake-up pipe is polled, and the second entry keeps its
        // revents of 0.
        const nfds_t n = FLineOpen ? 2 : 1;
        if (::poll(fds, n, timeout) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            char buf[64];
            while (::read(FWake[0], buf, sizeof buf) > 0) {
            }
        }
        if (FLineOpen && (fds[1].revents & (POLLHUP | POLLERR)) && !(fds[1].revents & POLLIN)) {
            // Not expected while we hold the host side open; never spin on it.
            pollfd wake = {FWake[0], POLLIN, 0};
            ::poll(&wake, 1, 10);
        }
        if (FLineOpen && (fds[1].revents & POLLIN)) {
            char buf[4096];
            const ssize_t got = ::read(FLine.MasterFd(), buf, sizeof buf);
            if (got > 0) {
                FLastInputMs = FJournal.NowMs();
                idlePending = true;
                HandleInput(QByteArray(buf, int(got)));
            }
        }
        // Checked after the read, so bytes that arrive just as the time runs out restart the pause
        // instead of being overtaken by Idle.
        if (idlePending && idleMs >= 0 && FJournal.NowMs() - FLastInputMs >= idleMs) {
            idlePending = false;
            FFrontEnd->Idle(*this);
        }
        // Flushing at the end of each turn sends what Receive or Idle has just queued without
        // another round through poll.
        FlushOutput(blocked);
    }
}
