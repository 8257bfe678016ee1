// A flight controller pulled while Read Setup connects and reads, end to end
// on the flight-controller emulator: wherever the line goes, the read fails,
// the action ends at once, and the user is told exactly once that the port
// went, from the event loop after the action.

#include "CleanFlightInterface.h"
#include "ManagerRig.h"
#include "ScriptedUi.h"
#include "SimFault.h"
#include "StopWatch.h"
#include "TestEnv.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

QString Texts()
{
    return TestUi().MessageTexts().join(QLatin1Char('|'));
}

class ManagerFlightCtrlLoss : public ::testing::Test {
protected:
    TTestFolders Folders;
};

TEST_F(ManagerFlightCtrlLoss, APullAnywhereInReadSetupFailsTheReadAndIsToldOnce)
{
    enum TPoint { BeforeMsp, PassThroughStart, SettleWait, Read };
    struct TCase {
        const char* What;
        TPoint Point;
        int SettleMs; // the wait after pass-through starts
    };
    const TCase cases[] = {
        {"before the flight controller answers MSP", BeforeMsp, 50},
        {"while pass-through starts", PassThroughStart, 50},
        // The wait as the program has it: seconds long.
        {"during the wait after pass-through started", SettleWait, 5000},
        {"while the first ESC's settings are read", Read, 50},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TestUi().Clear();
        TManagerRig rig(TManagerRig::FlightCtrl, 4);
        auto m = ManagerOn(rig);
        m->SetExtendedWaitTimeOnFCconnect(c.SettleMs);
        std::atomic<qint64> pulledAt = -1;
        std::thread puller;
        // Each pull point arms the line to go away instead of the next
        // answer, from inside the action; the settle wait sleeps, so a
        // thread pulls the line there.
        auto pullAtNextAnswer = [&] {
            if (pulledAt >= 0)
                return;
            rig.Rig->Inject(TSimFault::CloseLine(1));
            pulledAt = MsSinceStart();
        };
        int transactions = 0;
        QObject::connect(m.get(), &TTorvanInterfaceManager::OnDeviceDataFlow, [&](bool, bool on) {
            if (on) {
                if (c.Point == PassThroughStart)
                    pullAtNextAnswer();
                return;
            }
            // The inner 4-way connect ends with its fourth exchange (the mode); the wait follows.
            if (++transactions == 4 && c.Point == SettleWait && !puller.joinable())
                puller = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    EXPECT_TRUE(rig.Rig->CloseLineAndWait());
                    pulledAt = MsSinceStart();
                });
        });
        QObject::connect(m.get(), &TTorvanInterfaceManager::OnUpdateInterfaceConnectionState, [&] {
            if (c.Point == Read && m->DeviceConnected())
                pullAtNextAnswer();
        });
        if (c.Point == BeforeMsp)
            pullAtNextAnswer();

        m->DoBtnReadSetup();
        const qint64 ended = MsSinceStart();
        if (puller.joinable())
            puller.join();
        ASSERT_GE(pulledAt, 0) << "never got to the pull point";
        EXPECT_LT(ended - pulledAt, 1000) << "the action went on after the pull";
        if (c.Point == SettleWait) {
            EXPECT_EQ(rig.FrontEnd->FourWayRequests(), 4) << "pulled outside the wait";
        }
        // Not from inside the action: after it, from the event loop.
        EXPECT_EQ(TestUi().RemovedNotices(), 0) << Texts().toStdString();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(TestUi().RemovedNotices(), 1) << Texts().toStdString();
        EXPECT_FALSE(m->InterfaceConnected());
        EXPECT_EQ(m->GetSelectedESCCount(), 0);
        for (int slot = 1; slot <= 4; ++slot)
            EXPECT_NE(m->Torvan_stored()[slot].GetReadSettingResult(), _SetupReadSuccess) << slot;
    }
}

// The Disconnect button leaves a flight controller a moment to reboot: not
// one that has gone.
TEST_F(ManagerFlightCtrlLoss, DisconnectDoesNotWaitForAGoneFlightController)
{
    TManagerRig rig(TManagerRig::FlightCtrl, 2);
    auto m = ManagerOn(rig);
    ASSERT_TRUE(m->DoBtnConnect());
    TestUi().Clear();
    ASSERT_TRUE(rig.Rig->CloseLineAndWait());
    const qint64 start = MsSinceStart();
    EXPECT_TRUE(m->DoBtnDisconnect());
    EXPECT_LT(MsSinceStart() - start, 1000);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(TestUi().RemovedNotices(), 1) << Texts().toStdString();
    EXPECT_FALSE(m->InterfaceConnected());
}

} // namespace
