// Benchmark of the 4-way client over the emulator (not a timed test; it is
// disabled by default). Run it with
//   ./build/tests/tests_protocols --gtest_also_run_disabled_tests --gtest_filter='FourWayBenchmark.*'
// It reads the settings of 8 ESCs and writes and verifies a 32 KiB image,
// then prints the payload, the bytes on the wire in both directions and the
// number of exchanges, the time and the port's presence checks. The
// payload-to-wire ratio is the figure to compare.

#include "FourWayBench.h"
#include "FourWayFrame.h"
#include "SettingsFixtures.h"
#include "TestEnv.h"
#include "Torvan.h"

#include <QElapsedTimer>
#include <cstdio>
#include <gtest/gtest.h>

namespace {


TEST(FourWayBenchmark, DISABLED_SettingsOf8EscsAndA32KiBImage)
{
    TTestFolders folders;
    TFourWayBench bench(TSimRigOptions().WithEscs(8));
    for (int i = 0; i < 8; ++i) {
        SettingsFixtures::TBlockParams params;
        params.Name = QByteArray("ESC ") + QByteArray::number(i + 1);
        bench.Rig->Esc(i).Load(0x7C00, SettingsFixtures::MakePlainBlock(params));
    }
    ASSERT_TRUE(bench.Connect());
    bench.Rig->Journal().Clear();

    const TSerialPort& port = *bench.Client->ComPort();
    qint64 checks0 = port.PresenceChecks();
    QElapsedTimer clock;
    clock.start();
    TTorvan settings[8];
    for (int n = 1; n <= 8; ++n) {
        ASSERT_TRUE(bench.ConnectEsc(n));
        QByteArray section;
        ASSERT_TRUE(bench.Client->Send_cmd_DeviceReadTorvanSetupSection(section));
        ASSERT_EQ(settings[n - 1].ReadSetupFromBinString(section, false), _SetupReadSuccess);
    }
    TTraffic read = CountFourWayTraffic(bench.Rig->Journal());
    read.Ms = clock.elapsed();
    read.PresenceChecks = port.PresenceChecks() - checks0;

    // A 32 KiB image whose code fills the whole application area.
    QByteArray image(32768, char(0xFF));
    for (int i = 0x2000; i < 0x7C00; ++i)
        image[i] = char((i * 13 + 5) & 0x7F);
    SettingsFixtures::TBlockParams params;
    params.Name = "Flashed";
    image.replace(0x7C00, 192, SettingsFixtures::MakePlainBlock(params));
    bench.Rig->Journal().Clear();
    checks0 = port.PresenceChecks();
    clock.restart();
    ASSERT_TRUE(bench.ConnectEsc(1));
    ASSERT_TRUE(bench.Client->Send_cmd_DeviceWriteFull(image, settings[0], true));
    TTraffic flash = CountFourWayTraffic(bench.Rig->Journal());
    flash.Ms = clock.elapsed();
    flash.PresenceChecks = port.PresenceChecks() - checks0;
    EXPECT_EQ(bench.Rig->Esc(0).Peek(0x2000, 0x5C00 + 192), image.mid(0x2000, 0x5C00 + 192));

    TTraffic total;
    for (const TTraffic* t : {&read, &flash}) {
        total.Payload += t->Payload;
        total.ToDevice += t->ToDevice;
        total.FromDevice += t->FromDevice;
        total.Exchanges += t->Exchanges;
        total.Ms += t->Ms;
        total.PresenceChecks += t->PresenceChecks;
    }
    PrintTraffic("settings of 8 ESCs", read);
    PrintTraffic("32 KiB image, write+verify", flash);
    PrintTraffic("total", total);
}

} // namespace
