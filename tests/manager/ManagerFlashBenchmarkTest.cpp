// Benchmark of flashing and verifying through the manager (not a timed test;
// disabled by default). Run it with
//   ./build/tests/tests_manager --gtest_also_run_disabled_tests --gtest_filter='ManagerFlashBenchmark.*'
// It flashes a 32 KiB image into 4 ESCs behind the flight-controller
// emulator and verifies them (Flash, then Verify, with the assistant and the
// confirmation answered at once), and prints the manager's total time beside
// the reference measured in the same run: the sum of the bare link's own
// full-image writes and application verifies for the same ESCs and image.

#include "CleanFlightInterface.h"
#include "FlashTestSupport.h"
#include "FullImageWrite.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SerialPort.h"
#include "Torvan.h"
#include "web_intf.h"

#include <QElapsedTimer>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

class ManagerFlashBenchmark : public FlashTestBase {};

TEST_F(ManagerFlashBenchmark, DISABLED_FlashAndVerifyA32KImageIntoFourEscsThroughTheFlightController)
{
    DisableLog();
    constexpr int Escs = 4;
    SettingsFixtures::TBlockParams block;
    block.Name = "";
    block.FlashCounter = 0;
    const QByteArray image = FirmwareImage(EscFor(block, false), 5, 0x7C00 - 0x2000);
    WriteHexLibrary({{2, 3280, "FIXTURE_ESC_32K", image}});

    qint64 managerMs = 0;
    qint64 flashMs = 0;
    QStringList requests;
    {
        TManagerRig rig(TManagerRig::FlightCtrl, Escs);
        auto m = Manager(rig);
        ASSERT_TRUE(m->DoConnectInterface(true));
        ASSERT_TRUE(m->CheckMultiESC(1, Escs, false));
        TestUi().Clear();
        TestUi().SetFlashAssistantDefault(AssistantOk());
        TestUi().SetConfirmFlashDefault(true);
        Server->ClearJournal();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(m->Flash());
        flashMs = clock.elapsed();
        ASSERT_TRUE(m->Verify());
        managerMs = clock.elapsed();
        requests = Server->Journal();
    }
    // One status check alone: the fixed cost the flash of each ESC starts with.
    QElapsedTimer checkClock;
    checkClock.start();
    qint64 serverTime = 0;
    CheckSeverAndUpdate(_FLASH_CHECK, serverTime, 0);
    const qint64 checkMs = checkClock.elapsed();
    const int statusChecks = int(requests.filter(QStringLiteral("status")).size());

    qint64 writeMs = 0;
    qint64 verifyMs = 0;
    {
        TManagerRig rig(TManagerRig::FlightCtrl, Escs);
        TFlightCtrlIntf link;
        link.EnumComPorts(false);
        link.SetPort(rig.Rig->PortPath());
        link.SetExtendedWaitTimeOnConnect(50);
        ASSERT_TRUE(link.Connect4wayInterface(false));
        const QByteArray appRegion = image.mid(ApplicationStart, 0x7C00 - ApplicationStart);
        const QByteArray app = appRegion.left(TrimmedImageLength(appRegion));
        for (int i = 1; i <= Escs; ++i) {
            QByteArray section;
            ASSERT_TRUE(link.SetESCNum(i) && link.ConnectDevice(false)) << i;
            ASSERT_TRUE(link.Send_cmd_DeviceReadTorvanSetupSection(section)) << i;
            TTorvan esc;
            esc.ReadSetupFromBinString(section, false);
            QElapsedTimer clock;
            clock.start();
            ASSERT_TRUE(link.Send_cmd_DeviceWriteFull(image, esc, true)) << i;
            writeMs += clock.elapsed();
            clock.restart();
            ASSERT_TRUE(link.Send_cmd_DeviceVerify(app, ApplicationStart, nullptr, true)) << i;
            verifyMs += clock.elapsed();
        }
    }

    std::printf("\nFlash and verify a 32 KiB image into %d ESCs through the flight-controller emulator:\n", Escs);
    std::printf("manager (Flash, then Verify)          %6lld ms  (flash %lld ms, verify %lld ms)\n",
                (long long)managerMs, (long long)flashMs, (long long)(managerMs - flashMs));
    std::printf("reference (link: full writes, verifies) %6lld ms  (writes %lld ms, verifies %lld ms)\n",
                (long long)(writeMs + verifyMs), (long long)writeMs, (long long)verifyMs);
    std::printf("manager beyond the link                %6lld ms  (%.0f ms per ESC)\n",
                (long long)(managerMs - writeMs - verifyMs), double(managerMs - writeMs - verifyMs) / Escs);
    std::printf("web service: %d status checks (one alone takes %lld ms), %d requests in all\n", statusChecks,
                (long long)checkMs, int(requests.size()));
}

} // namespace
