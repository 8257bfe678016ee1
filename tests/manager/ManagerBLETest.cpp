// The manager on a Bluetooth LE bridge (a fake central whose bridge feeds a
// 4-way adapter emulator): the chunk size set through the manager is the
// bridge's own, so the bridge's writes use it.

#include "../links/FakeBleGatt.h"
#include "BLEInterface.h"
#include "FourWayAdapter.h"
#include "FourWayFrontEnd.h"
#include "MainIniStorage.h"
#include "ScriptedUi.h"
#include "SerialPort.h"
#include "SettingsFixtures.h"
#include "SimEsc.h"
#include "StopWatch.h"
#include "TestEnv.h"
#include "TorvanInterfaceManager.h"
#include "UniSerialInterface.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

class ManagerBLE : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OpenMainIni()); }

    TTestFolders Folders;
    TFakeBleSession Session;
};

TEST_F(ManagerBLE, ChunkSizeSetThroughTheManagerIsTheBridges)
{
    SettingsFixtures::TBlockParams params;
    params.Name = "BLE ESC";
    TSimJournal journal;
    TSimEsc model(0, SimEscConfig(params, false), &journal);
    TFourWaySimEsc esc(model);
    TFourWayAdapter adapter(TFourWayAdapterConfig{}, {&esc});
    TFakeBleGatt& fake = Session.Install([&](const QByteArray& b) { return adapter.Feed(b, MsSinceStart()); });

    {
        TTorvanInterfaceManager m;
        m.SetAutoPortScan(false);
        ASSERT_TRUE(m.SetESCInterfacetype(_K_Torvan32_TVB_4wif_Intf));
        m.SetBluetoothLEenabled(true);
        m.EnumComPorts(false, false);
        m.SetPort(QStringLiteral("BLE: HMSoft"));
        ASSERT_TRUE(m.BLEselected());
        // The manager's 4-way link on the bridge, without the pause an
        // Arduino adapter needs after opening.
        TUniSerialInterface& link = *m.UniSerialInterf();
        link.SetAutoCheck1Wire(false);
        ASSERT_TRUE(link.ConnectInterface(false));
        link.SetESCNum(1);
        ASSERT_TRUE(link.ConnectDevice(false));
        EXPECT_EQ(m.BluetoothLE_MTU(), 20) << "the bridge's default";

        m.SetBluetoothLE_MTU(60);
        EXPECT_EQ(m.BluetoothLE_MTU(), 60);
        EXPECT_EQ(BLEInterfaceInstance()->MTUsize(), 60);
        m.SetBluetoothLE_MTU(257);
        EXPECT_EQ(m.BluetoothLE_MTU(), 60) << "the bridge's range holds";

        // One 4-way write frame of 200 data bytes leaves in chunks of 60.
        fake.Writes.clear();
        const QByteArray data(200, char(0x5A));
        ASSERT_TRUE(link.Send_cmd_DeviceWrite(data, 0x3000));
        EXPECT_EQ(model.Peek(0x3000, 200), data);
        QList<int> sizes;
        for (const QByteArray& w : fake.Writes)
            sizes << int(w.size());
        ASSERT_FALSE(sizes.isEmpty());
        EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 60) << "chunks of the size set";
        EXPECT_GE(sizes.count(60), 3);
        EXPECT_TRUE(link.DisconnectInterface());
    }
    // Closing the bridge stored its chunk size.
    EXPECT_EQ(MainIni->ReadInteger(QStringLiteral("BLE_Interface"),
                                   QStringLiteral("BLE_MTU_HMSoft_") + TBLEInterface::AddressToHash(QStringLiteral("00:11:22:33:44:55")), 0),
              60);
}

} // namespace
