/*
 * Records events from any thread under one mutex and lets tests query them, format them or wait
 * for them. Add is the single way in: it stamps the event, appends it, raises FVersion, wakes the
 * waiters and finally calls the device handler. The queries work on the list under the lock and
 * return copies, so a result does not change as the journal grows.
 */
#include "SimJournal.h"

#include <chrono>

QString SimHex(uint32_t value)
{
    // Only the digits are upper-cased, so the prefix keeps its small x. Four digits are the
    // minimum, not a limit: 0x10000 prints with five.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

QString TSimEvent::ToString() const
{
    switch (Kind) {
    case Received: return QStringLiteral("rx ") + QString::fromLatin1(Data.toHex(' ').toUpper());
    case Sent: return QStringLiteral("tx ") + QString::fromLatin1(Data.toHex(' ').toUpper());
    case DeviceOp: {
        if (What == QStringLiteral("connect"))
            return What;
        QString s = What + QLatin1Char(' ') + SimHex(Address);
        // Erases act on a page, so they print without a length. The endsWith test covers "erase"
        // and "refused erase"; "erase(implicit)" ends in a bracket and needs its own test.
        if (Length > 0 && !What.endsWith(QStringLiteral("erase")) && What != QStringLiteral("erase(implicit)"))
            s += QLatin1Char('+') + QString::number(Length);
        if (What == QStringLiteral("verify"))
            s += Ok ? QStringLiteral(" ok") : QStringLiteral(" failed");
        return s;
    }
    case Fault:
    case Line:
    case Note: return What;
    }
    return What;
}

TSimJournal::TSimJournal()
{
    FClock.start();
}

void TSimJournal::Add(TSimEvent e)
{
    // The handler is copied under the lock but called after it is released, because it may use the
    // journal itself and the mutex is not recursive. By then the event is already recorded. A
    // handler that adds a note is called again for that note.
    std::function<void(const TSimEvent&)> onEvent;
    {
        std::lock_guard lock(FMutex);
        e.TimeMs = FClock.elapsed();
        if (e.Kind == TSimEvent::DeviceOp || e.Kind == TSimEvent::Note)
            onEvent = FOnDeviceEvent;
        FEvents.append(e);
        ++FVersion;
    }
    FChanged.notify_all();
    if (onEvent)
        onEvent(e);
}

void TSimJournal::SetOnDeviceEvent(std::function<void(const TSimEvent&)> onEvent)
{
    std::lock_guard lock(FMutex);
    FOnDeviceEvent = std::move(onEvent);
}

void TSimJournal::AddOp(int esc, const QString& what, uint32_t address, int length, bool ok)
{
    TSimEvent e;
    e.Kind = TSimEvent::DeviceOp;
    e.Esc = esc;
    e.What = what;
    e.Address = address;
    e.Length = length;
    e.Ok = ok;
    Add(std::move(e));
}

void TSimJournal::AddNote(const QString& text)
{
    TSimEvent e;
    e.Kind = TSimEvent::Note;
    e.What = text;
    Add(std::move(e));
}

void TSimJournal::Clear()
{
    {
        std::lock_guard lock(FMutex);
        FEvents.clear();
        ++FVersion;
    }
    FChanged.notify_all();
}

QList<TSimEvent> TSimJournal::Events() const
{
    std::lock_guard lock(FMutex);
    return FEvents;
}

QList<TSimEvent> TSimJournal::EventsFrom(qsizetype first) const
{
    std::lock_guard lock(FMutex);
    // A start at or past the end gives an empty list, and a negative one counts as 0.
    return first >= FEvents.size() ? QList<TSimEvent>() : FEvents.mid(qMax<qsizetype>(0, first));
}

qsizetype TSimJournal::Size() const
{
    std::lock_guard lock(FMutex);
    return FEvents.size();
}

QByteArray TSimJournal::ReceivedBytes() const
{
    std::lock_guard lock(FMutex);
    QByteArray all;
    for (const TSimEvent& e : FEvents)
        if (e.Kind == TSimEvent::Received)
            all += e.Data;
    return all;
}

QByteArray TSimJournal::SentBytes() const
{
    std::lock_guard lock(FMutex);
    QByteArray all;
    for (const TSimEvent& e : FEvents)
        if (e.Kind == TSimEvent::Sent)
            all += e.Data;
    return all;
}

QStringList TSimJournal::DeviceOps(int esc) const
{
    std::lock_guard lock(FMutex);
    QStringList ops;
    for (const TSimEvent& e : FEvents)
        if (e.Kind == TSimEvent::DeviceOp && e.Esc == esc)
            ops << e.ToString();
    return ops;
}

QStringList TSimJournal::DeviceOps() const
{
    std::lock_guard lock(FMutex);
    QStringList ops;
    for (const TSimEvent& e : FEvents)
        if (e.Kind == TSimEvent::DeviceOp)
            ops << QStringLiteral("esc%1 ").arg(e.Esc) + e.ToString();
    return ops;
}

QStringList TSimJournal::Faults() const
{
    std::lock_guard lock(FMutex);
    QStringList faults;
    for (const TSimEvent& e : FEvents)
        if (e.Kind == TSimEvent::Fault)
            faults << e.What;
    return faults;
}

bool TSimJournal::WaitFor(const std::function<bool()>& pred, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(FMutex);
    for (;;) {
        // The version is noted before pred runs without the lock, which pred needs free to call
        // the journal's own queries. An event added meanwhile makes FVersion differ from seen, so
        // the inner loop is skipped and pred runs again instead of sleeping through the change.
        const uint64_t seen = FVersion;
        lock.unlock();
        if (pred())
            return true;
        lock.lock();
        while (FVersion == seen) {
            if (FChanged.wait_until(lock, deadline) == std::cv_status::timeout && FVersion == seen) {
                // Time is up with nothing new, yet pred may look at state outside the journal, so
                // it gets one last try.
                lock.unlock();
                return pred();
            }
        }
    }
}

bool TSimJournal::WaitForReceived(int byteCount, int timeoutMs) const
{
    // Counts all bytes recorded since the last Clear, not just those after this call.
    return WaitFor([this, byteCount] { return ReceivedBytes().size() >= byteCount; }, timeoutMs);
}
