/*
 * Measures every timed wait against one shared clock and lets the GUI thread handle events while
 * it waits. DelayMs and WaitFor run event handlers inside the call, so callers must expect their
 * own state to change before it returns. The two flag waits are WaitFor with a small condition,
 * while SleepMs handles no events at all.
 */
#include "StopWatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

QElapsedTimer& Clock()
{
    // A function-local static starts on first use, so even a static initialiser that runs before
    // gClockStarted gets a running clock.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}

// Started with the program, before any window exists.
[[maybe_unused]] const bool gClockStarted = (Clock(), true);

} // namespace

qint64 MsSinceStart()
{
    return Clock().elapsed();
}

void AppProcessMessages()
{
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void DelayMs(qint64 ms)
{
    const qint64 start = MsSinceStart();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        do {
            QThread::usleep(1000);
        } while (MsSinceStart() - start <= ms);
        return;
    }
    AppProcessMessages();
    // Sleep in the event loop until an event or the deadline: no polling
    // while nothing happens.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    for (;;) {
        const qint64 remaining = ms - (MsSinceStart() - start);
        if (remaining < 0)
            break;
        // The extra millisecond makes the wait end after more than ms: at remaining 0 a 1 ms timer
        // still runs. The cap keeps the value within int, and the loop restarts the timer for
        // longer waits.
        deadline.start(int(std::min<qint64>(remaining + 1, 1000000000)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

bool WaitFor(const std::function<bool()>& done, qint64 timeoutMs)
{
    const qint64 start = MsSinceStart();
    for (;;) {
        AppProcessMessages();
        // The condition is tested before the time, so it gets at least one test even with a
        // timeout of 0.
        if (done())
            return true;
        if (MsSinceStart() - start > timeoutMs)
            return false;
        QThread::usleep(1000);
    }
}

bool WaitForFlag(const bool& flag, qint64 timeoutMs)
{
    return WaitFor([&flag] { return flag; }, timeoutMs);
}

bool WaitWhileFlag(const bool& flag, qint64 timeoutMs)
{
    return WaitFor([&flag] { return !flag; }, timeoutMs);
}

void SleepMs(qint64 ms)
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}
