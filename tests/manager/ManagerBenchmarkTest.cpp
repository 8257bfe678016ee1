// Benchmark of the interface manager over the flight-controller emulator
// (not a timed test; it is disabled by default). Run it with
//   ./build/tests/tests_manager --gtest_also_run_disabled_tests --gtest_filter='ManagerBenchmark.*'
// It connects and reads the setups of 8 ESCs through the manager (Read Setup:
// connect, scan, read the master), and beside it, as the reference, the
// same ESCs through the bare flight-controller link (pass-through, then per
// ESC select, connect and read the settings section). It prints the time,
// the 4-way exchanges per ESC and the bytes on the wire of both.

#include "CleanFlightInterface.h"
#include "FourWayFrame.h"
#include "ManagerRig.h"
#include "MsgLog.h"
#include "SerialPort.h"
#include "TestEnv.h"
#include "TorvanInterfaceManager.h"

#include <QElapsedTimer>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

struct TTraffic {
    int FourWay = 0;      // 4-way requests the ESC side answered
    int DeviceInits = 0;  // of them, device inits (0x37)
    int Reads = 0;        // of them, reads (0x3A)
    qint64 ToDevice = 0;  // bytes on the wire, both protocols
    qint64 FromDevice = 0;
    qint64 Ms = 0;
};

TTraffic Count(const TSimJournal& journal, qint64 ms)
{
    TTraffic t;
    t.Ms = ms;
    t.ToDevice = journal.ReceivedBytes().size();
    t.FromDevice = journal.SentBytes().size();
    for (const TSimEvent& e : journal.Events()) {
        if (e.Kind != TSimEvent::Note || !e.What.startsWith(QLatin1String("4way cmd ")))
            continue;
        ++t.FourWay;
        t.DeviceInits += e.What.startsWith(QLatin1String("4way cmd 0x37"));
        t.Reads += e.What.startsWith(QLatin1String("4way cmd 0x3a"));
    }
    return t;
}

void Print(const char* what, const TTraffic& t, int escs)
{
    std::printf("%-34s %6lld ms  4-way exchanges %4d (%.1f per ESC; inits %d, reads %d)  wire %7lld bytes "
                "(to device %6lld, from device %6lld)\n",
                what, (long long)t.Ms, t.FourWay, double(t.FourWay) / escs, t.DeviceInits, t.Reads,
                (long long)(t.ToDevice + t.FromDevice), (long long)t.ToDevice, (long long)t.FromDevice);
}

TEST(ManagerBenchmark, DISABLED_ConnectAndReadEightEscsThroughTheFlightController)
{
    TTestFolders folders;
    DisableLog();

    TTraffic manager;
    {
        TManagerRig rig(TManagerRig::FlightCtrl, 8);
        TTorvanInterfaceManager m;
        m.SetAutoPortScan(false);
        ASSERT_TRUE(m.SetESCInterfacetype(_M_Torvan32_TVB_CF_Intf));
        m.EnumComPorts(false, false);
        m.SetPort(rig.Rig->PortPath());
        m.SetExtendedWaitTimeOnFCconnect(50);
        rig.Rig->Journal().Clear();
        QElapsedTimer clock;
        clock.start();
        m.DoBtnReadSetup();
        manager = Count(rig.Rig->Journal(), clock.elapsed());
        ASSERT_EQ(m.GetSelectedESCCount(), 8);
    }

    TTraffic reference;
    {
        TManagerRig rig(TManagerRig::FlightCtrl, 8);
        TFlightCtrlIntf link;
        link.EnumComPorts(false);
        link.SetPort(rig.Rig->PortPath());
        link.SetExtendedWaitTimeOnConnect(50);
        rig.Rig->Journal().Clear();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(link.Connect4wayInterface(false));
        for (int i = 1; i <= 8; ++i) {
            QByteArray section;
            ASSERT_TRUE(link.SetESCNum(i) && link.ConnectDevice(false)) << i;
            ASSERT_TRUE(link.Send_cmd_DeviceReadTorvanSetupSection(section)) << i;
        }
        reference = Count(rig.Rig->Journal(), clock.elapsed());
    }

    std::printf("\nConnect and read the setups of 8 ESCs through the flight-controller emulator:\n");
    Print("manager (Read Setup)", manager, 8);
    Print("reference (bare link)", reference, 8);
}

} // namespace
