// Benchmark (run on demand, see README): a 32 KiB flash into one ESC behind
// the flight-controller emulator, three ways, measured in the same run:
// the window's Flash button, the manager's flash action alone (what the
// button calls), and the bare link's full-image write (the reference).
// What the window adds is the first against the second; the manager's own
// additions (the update check before a flash, the settings read before and
// after, the rescan) are the second against the third.

#include "CleanFlightInterface.h"
#include "HttpsTestServer.h"
#include "MainIniStorage.h"
#include "MainWindowTestRig.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QElapsedTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <vector>

namespace {

class MainWindowBenchmark : public TMainWindowFixture {};

// Takes its own copy, so the caller's list keeps its order. With 5 runs it returns the third
// smallest; an even count would give the upper of the two middle values. The list must not be
// empty.
qint64 Median(std::vector<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The DISABLED_ prefix makes GoogleTest skip this unless disabled tests are asked for. It sets no
// time limit: it fails only when a step or a flash goes wrong, and the times are just printed.
TEST_F(MainWindowBenchmark, DISABLED_Flash32KiBThroughTheWindowBesideTheManagerAndTheLink)
{
    constexpr int Runs = 5;
    constexpr int AppStart = 0x2000;
    constexpr int SetupStart = 0x7C00;
    SettingsFixtures::TBlockParams imageBlock;
    imageBlock.Name = "";
    TSimEscConfig imageEsc = WindowEscConfig(1);
    imageEsc.SetupSection = SettingsFixtures::MakePlainBlock(imageBlock);
    const QByteArray image = WindowFirmwareImage(imageEsc, 5, SetupStart - AppStart);
    WriteWindowHexLibrary(image);
    const auto server = StartUpdateServer();
    // Standing answers for both dialogs, so the timed flashes never wait for a user.
    TestUi().SetFlashAssistantDefault(AssistantOk());
    TestUi().SetConfirmFlashDefault(true);
    // Compares 0x2000 up to 0x7C00, that is 0x5C00 or 23552 bytes. The settings section from
    // 0x7C00 on is left out, so differing settings do not count as a failed flash.
    auto flashed = [&](TWindowRig& rig) {
        return rig.Rig->Esc(0).Flash().mid(AppStart, SetupStart - AppStart) == image.mid(AppStart, SetupStart - AppStart);
    };

    std::vector<qint64> windowMs;
    std::vector<qint64> managerMs;
    std::vector<qint64> linkMs;
    // Each pass measures all three ways in turn, so a slow spell of the machine tends to hit them
    // alike. Every way gets a new rig in its own block, closed before the next one starts.
    for (int run = 0; run < Runs; ++run) {
        {
            TWindowRig rig(TWindowRig::FlightCtrl, 1);
            auto w = NewWindow();
            w->show();
            ConnectThroughWindow(*w, rig);
            w->actReadSetup->trigger();
            // Started after connecting and reading the setup, so neither counts. The click returns
            // only when the flash is over; the check right after it relies on that.
            QElapsedTimer clock;
            clock.start();
            w->btnFlash->click();
            windowMs.push_back(clock.elapsed());
            ASSERT_TRUE(flashed(rig));
        }
        {
            TWindowRig rig(TWindowRig::FlightCtrl, 1);
            TTorvanInterfaceManager m;
            // Does by hand what the other block does through the window: choose the interface and
            // the port, then read the setup, all before the clock starts.
            m.SetAutoPortScan(false);
            m.SetShowSuccessMsg(true);
            m.SetESCInterfacetype(_M_Torvan32_TVB_CF_Intf);
            m.EnumComPorts(false, false);
            m.SetPort(rig.Rig->PortPath());
            m.SetExtendedWaitTimeOnFCconnect(50);
            m.InitFirmware();
            m.DoBtnReadSetup();
            QElapsedTimer clock;
            clock.start();
            m.DoFlashTorvan();
            managerMs.push_back(clock.elapsed());
            ASSERT_TRUE(flashed(rig));
            m.DoDisconnectInterface();
        }
        {
            // The bare link needs its steps in this order: connect the interface, select ESC 1,
            // connect to the device, then read its settings section. The decoded section goes into
            // the full write as an argument; only that write is timed.
            TWindowRig rig(TWindowRig::FlightCtrl, 1);
            TFlightCtrlIntf link;
            link.EnumComPorts(false);
            link.SetPort(rig.Rig->PortPath());
            link.SetExtendedWaitTimeOnConnect(50);
            ASSERT_TRUE(link.Connect4wayInterface(false));
            QByteArray section;
            ASSERT_TRUE(link.SetESCNum(1) && link.ConnectDevice(false));
            ASSERT_TRUE(link.Send_cmd_DeviceReadTorvanSetupSection(section));
            TTorvan esc;
            esc.ReadSetupFromBinString(section, false);
            QElapsedTimer clock;
            clock.start();
            ASSERT_TRUE(link.Send_cmd_DeviceWriteFull(image, esc, true));
            linkMs.push_back(clock.elapsed());
            ASSERT_TRUE(flashed(rig));
            link.DisconnectInterface(true);
        }
    }
    const qint64 window = Median(windowMs);
    const qint64 manager = Median(managerMs);
    const qint64 link = Median(linkMs);
    std::printf("\nFlash a 32 KiB image into 1 ESC through the flight-controller emulator (median of %d):\n", Runs);
    std::printf("window (Flash button)                  %6lld ms\n", (long long)window);
    std::printf("manager alone (its flash action)       %6lld ms\n", (long long)manager);
    std::printf("reference (link: full-image write)     %6lld ms\n", (long long)link);
    // Both percentages are of the same difference, window less manager. With 5200, 5000 and 4000
    // ms it is 200 ms, printed as 4.0 % and 5.0 %. It can be negative when the medians lie close
    // together. The lower bound of 1 keeps a 0 ms median from dividing by zero.
    std::printf("window beyond the manager              %6lld ms  (%.1f %% of the manager's, %.1f %% of the link's)\n",
                (long long)(window - manager), 100.0 * double(window - manager) / double(std::max<qint64>(manager, 1)),
                100.0 * double(window - manager) / double(std::max<qint64>(link, 1)));
}

} // namespace
