/*
 * Checks that the waiting helpers sleep instead of spinning, let timers run meanwhile, and report
 * whether the flag changed before the time limit.
 */
#include "StopWatch.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <ctime>

namespace {

double CpuSeconds()
{
    timespec ts{};
    // This clock counts the processor time of the whole process, so time spent asleep adds
    // nothing.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

TEST(WaitsTest, DelayUsesLittleCpu)
{
    const double cpu0 = CpuSeconds();
    const qint64 t0 = MsSinceStart();
    DelayMs(2000);
    const qint64 elapsed = MsSinceStart() - t0;
    const double cpu = CpuSeconds() - cpu0;
    EXPECT_GT(elapsed, 2000);
    EXPECT_LT(elapsed, 2500);
    EXPECT_LT(cpu, 0.1) << "DelayMs(2000) used " << cpu << " s of CPU";
}

TEST(WaitsTest, FlagsSetByTimersEndTheWait)
{
    bool flag = false;
    // The timer fires only if the wait processes events; otherwise the flag would stay false until
    // the limit.
    QTimer::singleShot(30, [&] { flag = true; });
    const qint64 t0 = MsSinceStart();
    EXPECT_TRUE(WaitForFlag(flag, 2000));
    EXPECT_LT(MsSinceStart() - t0, 1000);

    bool busy = true;
    QTimer::singleShot(30, [&] { busy = false; });
    EXPECT_TRUE(WaitWhileFlag(busy, 2000));

    bool never = false;
    const qint64 t1 = MsSinceStart();
    EXPECT_FALSE(WaitForFlag(never, 50));
    EXPECT_GT(MsSinceStart() - t1, 50);
}

TEST(WaitsTest, ZeroDelayProcessesEventsOnce)
{
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    DelayMs(0);
    EXPECT_TRUE(ran);
}

} // namespace
