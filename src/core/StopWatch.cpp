#include "StopWatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace {

QElapsedTimer& Clock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}

// Started with the program, before any window exists.
[[maybe_unused]] const bool gClockStarted = (Clock(), true);

void OneTurn()
{
    AppProcessMessages();
    QThread::usleep(1000);
}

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
    do {
        OneTurn();
    } while (MsSinceStart() - start <= ms);
}

bool WaitFor(const std::function<bool()>& done, qint64 timeoutMs)
{
    const qint64 start = MsSinceStart();
    for (;;) {
        AppProcessMessages();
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
