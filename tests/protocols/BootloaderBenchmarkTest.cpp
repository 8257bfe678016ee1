// Benchmarks of the direct bootloader link over the emulator (not timed
// tests; they are disabled by default). Run them with
//   ./build/tests/tests_protocols --gtest_also_run_disabled_tests --gtest_filter='BootloaderBenchmark.*'
// One reads the settings section and writes and verifies a 32 KiB image over
// the one-wire bootloader link, and the same image through the 4-way client
// as the reference of the same run; it prints the payload, the bytes on the
// wire in both directions, the exchanges and the time. The other connects at
// the bootloader's real pause after the boot init frame, first and again in
// the same session, beside one bare handshake.

#include "BootBench.h"
#include "FourWayBench.h"
#include "FourWayFrame.h"
#include "SettingsFixtures.h"
#include "TestEnv.h"
#include "Torvan.h"

#include <QElapsedTimer>
#include <cstdio>
#include <gtest/gtest.h>

namespace {


// Frames of the bootloader protocol from the journal; keep-alives and their
// answers are left out so that the figures do not depend on timing.
TTraffic CountBoot(const TSimJournal& journal)
{
    TTraffic t;
    const QByteArray in = journal.ReceivedBytes();
    int keepAlives = 0;
    for (qsizetype i = 0; i < in.size();) {
        const uint8_t cmd = uint8_t(in[i]);
        int length = cmd == 0xFF || cmd == 0xFE ? 6 : 4;
        if (cmd == 0xFE && i + 4 <= in.size()) {
            const int data = uint8_t(in[i + 2]) << 8 | uint8_t(in[i + 3]);
            length += data + 2;
            t.Payload += data;
        } else if (cmd == 0x03 && i + 1 < in.size()) {
            t.Payload += uint8_t(in[i + 1]) == 0 ? 256 : uint8_t(in[i + 1]);
        }
        if (cmd == 0xFD)
            ++keepAlives;
        else
            t.ToDevice += length;
        i += length;
    }
    for (const TSimEvent& e : journal.Events())
        if (e.Kind == TSimEvent::Sent) {
            t.FromDevice += e.Data.size();
            ++t.Exchanges;
        }
    t.FromDevice -= keepAlives;
    t.Exchanges -= keepAlives;
    return t;
}


// A 32 KiB image whose code fills the whole application area.
QByteArray Image32k()
{
    QByteArray image(32768, char(0xFF));
    for (int i = 0x2000; i < 0x7C00; ++i)
        image[i] = char((i * 13 + 5) & 0x7F);
    SettingsFixtures::TBlockParams params;
    params.Name = "Flashed";
    image.replace(0x7C00, 192, SettingsFixtures::MakePlainBlock(params));
    return image;
}

TEST(BootloaderBenchmark, DISABLED_SettingsAndA32KiBImage)
{
    TTestFolders folders;
    const QByteArray image = Image32k();

    TBootBench bench;
    ASSERT_TRUE(bench.Connect());
    bench.Rig->Journal().Clear();
    QElapsedTimer clock;
    clock.start();
    QByteArray section;
    ASSERT_TRUE(bench.Link->Send_cmd_DeviceReadTorvanSetupSection(section));
    TTorvan settings;
    ASSERT_EQ(settings.ReadSetupFromBinString(section, false), _SetupReadSuccess);
    TTraffic read = CountBoot(bench.Rig->Journal());
    read.Ms = clock.elapsed();

    bench.Rig->Journal().Clear();
    clock.restart();
    ASSERT_TRUE(bench.Link->Send_cmd_DeviceWriteFull(image, settings, true));
    TTraffic flash = CountBoot(bench.Rig->Journal());
    flash.Ms = clock.elapsed();
    EXPECT_EQ(bench.Esc().Peek(0x2000, 0x5C00 + 192), image.mid(0x2000, 0x5C00 + 192));

    // The reference: the same through the 4-way client and adapter.
    TFourWayBench fourWay;
    fourWay.Rig->Esc(0).Load(0x7C00, SettingsFixtures::MakePlainBlock({}));
    ASSERT_TRUE(fourWay.ConnectEsc(1));
    fourWay.Rig->Journal().Clear();
    clock.restart();
    QByteArray fwSection;
    ASSERT_TRUE(fourWay.Client->Send_cmd_DeviceReadTorvanSetupSection(fwSection));
    TTraffic fwRead = CountFourWayTraffic(fourWay.Rig->Journal());
    fwRead.Ms = clock.elapsed();
    TTorvan fwSettings;
    ASSERT_EQ(fwSettings.ReadSetupFromBinString(fwSection, false), _SetupReadSuccess);
    fourWay.Rig->Journal().Clear();
    clock.restart();
    ASSERT_TRUE(fourWay.Client->Send_cmd_DeviceWriteFull(image, fwSettings, true));
    TTraffic fwFlash = CountFourWayTraffic(fourWay.Rig->Journal());
    fwFlash.Ms = clock.elapsed();

    PrintTraffic("bootloader: settings read", read);
    PrintTraffic("bootloader: 32 KiB image, write+verify", flash);
    PrintTraffic("4-way (reference): settings read", fwRead);
    PrintTraffic("4-way (reference): 32 KiB image", fwFlash);
}

// The connect at the real pause of 2.5 s after the boot init frame: a first
// connect confirms the boot answer with a second handshake, a reconnect in
// the session whose answer equals the confirmed one takes one. The reference
// is one bare handshake of the same run.
TEST(BootloaderBenchmark, DISABLED_ConnectAtTheRealPause)
{
    TTestFolders folders;
    TBootBench bench;
    bench.Boot().SetBootInitPauseMs(2500);
    QElapsedTimer clock;

    ASSERT_TRUE(bench.Boot().OpenPort());
    clock.start();
    ASSERT_TRUE(bench.Boot().SendCMDBootstart(bench.Boot().Bootsign()));
    const qint64 handshake = clock.elapsed();
    bench.Boot().ClosePort();

    int answers = bench.FrontEnd->BootAnswers();
    clock.restart();
    ASSERT_TRUE(bench.Connect());
    const qint64 first = clock.elapsed();
    const int firstAnswers = bench.FrontEnd->BootAnswers() - answers;
    {
        TTVBInterface::TSessionHold hold(*bench.Link);
        bench.Link->DisconnectDevice();
    }
    answers = bench.FrontEnd->BootAnswers();
    clock.restart();
    ASSERT_TRUE(bench.Connect());
    const qint64 again = clock.elapsed();
    const int againAnswers = bench.FrontEnd->BootAnswers() - answers;

    std::printf("%-40s %6lld ms  handshakes %d\n", "one handshake (reference)", (long long)handshake, 1);
    std::printf("%-40s %6lld ms  handshakes %d\n", "first connect", (long long)first, firstAnswers);
    std::printf("%-40s %6lld ms  handshakes %d\n", "reconnect in the session", (long long)again, againAnswers);
}

} // namespace
