// Benchmark (run on demand, see README): the time from starting the program
// to its first shown window and its resident memory then, beside an empty Qt
// window started the same way. Each start is a fresh process (this test
// program again, running only the child case), so neither start inherits
// the other's caches of the process.

#include "Startup.h"
#include "TestEnv.h"
#include "TorvanSFormMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

constexpr const char* ChildKindVar = "TORVAN_STARTUP_BENCH_CHILD";

// VmRSS of this process in KiB, from /proc.
long ResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

struct TStart {
    qint64 ShownMs = -1;
    long RssKiB = -1;
};

// Starts a child process of the given kind and waits for its "SHOWN" line.
TStart StartChild(const QString& kind)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildKindVar), kind);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=StartupBenchmark.DISABLED_Child")});
    TStart result;
    QByteArray out;
    while (result.ShownMs < 0 && child.waitForReadyRead(30000)) {
        out += child.readAllStandardOutput();
        const int at = out.indexOf("SHOWN ");
        if (at >= 0 && out.indexOf('\n', at) > at) {
            result.ShownMs = clock.elapsed();
            result.RssKiB = out.mid(at + 6, out.indexOf('\n', at) - at - 6).trimmed().toLong();
        }
    }
    child.waitForFinished(30000);
    return result;
}

qint64 Median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

TEST(StartupBenchmark, DISABLED_FirstShownWindowBesideAnEmptyQtWindow)
{
    constexpr int Runs = 5;
    std::printf("start to first shown window, resident memory then (median of %d fresh processes,\n"
                "each the test program starting the window on the platform %s):\n",
                Runs, qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen"))));
    for (const QString& kind : {QStringLiteral("empty"), QStringLiteral("main")}) {
        std::vector<qint64> ms;
        std::vector<qint64> kib;
        for (int i = 0; i < Runs; ++i) {
            const TStart s = StartChild(kind);
            ASSERT_GE(s.ShownMs, 0) << kind.toStdString();
            ms.push_back(s.ShownMs);
            kib.push_back(s.RssKiB);
        }
        std::printf("  %-28s %6lld ms  %8lld KiB\n",
                    kind == QStringLiteral("main") ? "TfrmTorvanSuiteMain" : "empty QMainWindow (reference)",
                    static_cast<long long>(Median(ms)), static_cast<long long>(Median(kib)));
    }
}

// One start, in a child process of the case above.
TEST(StartupBenchmark, DISABLED_Child)
{
    const QString kind = qEnvironmentVariable(ChildKindVar);
    if (kind.isEmpty())
        GTEST_SKIP() << "started by StartupBenchmark.DISABLED_FirstShownWindowBesideAnEmptyQtWindow";
    if (kind == QStringLiteral("main")) {
        TTestFolders folders(false);
        QString error;
        ASSERT_TRUE(PrepareStartup(error)) << error.toStdString();
        TMainForms forms = CreateMainForms();
        forms.Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(forms.Window.get(), 10000));
        std::printf("SHOWN %ld\n", ResidentKiB());
        std::fflush(stdout);
    } else {
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("empty"));
        window.resize(788, 673);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
        std::printf("SHOWN %ld\n", ResidentKiB());
        std::fflush(stdout);
    }
}

} // namespace
