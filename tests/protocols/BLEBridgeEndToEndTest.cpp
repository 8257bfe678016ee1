// The 4-way client and the flight-controller link over a Bluetooth LE serial
// bridge: the fake central's bridge hands the bytes written to it to the
// emulators' state machines and notifies their answers back in 20-byte
// pieces, as a real bridge does.

#include "../links/FakeBleGatt.h"
#include "BLEInterface.h"
#include "CleanFlightInterface.h"
#include "FlightCtrlFrontEnd.h"
#include "FlightCtrlSim.h"
#include "FourWayAdapter.h"
#include "FourWayFrontEnd.h"
#include "MainIniStorage.h"
#include "ScriptedUi.h"
#include "SerialPort.h"
#include "SettingsFixtures.h"
#include "SimEsc.h"
#include "StopWatch.h"
#include "TestEnv.h"
#include "Torvan.h"
#include "UniSerialInterface.h"

#include <gtest/gtest.h>

namespace {

using namespace FakeBle;
using namespace SettingsFixtures;

// ESC models behind a 4-way implementation.
struct TEscs {
    // Each index gets a model, a 4-way wrapper around it and a plain pointer to that wrapper, so
    // the three lists stay parallel.
    explicit TEscs(int count)
    {
        for (int i = 0; i < count; ++i) {
            TBlockParams params;
            // Names count from one: Models[1] is "BLE ESC 2", which is what the tests expect after
            // selecting ESC 2.
            params.Name = QByteArray("BLE ESC ") + QByteArray::number(i + 1);
            Models.push_back(std::make_unique<TSimEsc>(i, SimEscConfig(params, false), &Journal));
            Sims.push_back(std::make_unique<TFourWaySimEsc>(*Models.back()));
            // The pointer stays valid while the lists grow, because the unique_ptr moves but the
            // wrapper it owns does not.
            Escs.push_back(Sims.back().get());
        }
    }
    // Declared ahead of the models, which are given its address, so it is built before them and
    // destroyed after them. Sims follows Models for the same reason.
    TSimJournal Journal;
    std::vector<std::unique_ptr<TSimEsc>> Models;
    std::vector<std::unique_ptr<TFourWaySimEsc>> Sims;
    std::vector<IFourWayEsc*> Escs;
};

// A flight controller whose line switches to its 4-way implementation
// after MSP 245 and back when the program leaves it.
struct TFlightCtrlPeer {
    explicit TFlightCtrlPeer(TEscs& escs) : Escs(escs), Fc(TFlightCtrlConfig{}, int(escs.Escs.size())) {}

    // Answers one write from the bridge. The mode is looked at again on each pass, because a
    // single write can end the MSP part and already carry the first 4-way bytes.
    QByteArray operator()(const QByteArray& bytes)
    {
        QByteArray out;
        QByteArrayView rest(bytes);
        while (!rest.isEmpty()) {
            const qint64 now = MsSinceStart();
            if (FourWay) {
                // The adapter reports no count of bytes taken, so it gets the whole remainder and
                // the loop ends below.
                out += FourWay->Feed(rest, now);
                // Checked after Feed, so the answer to the exit command is already in out when the
                // adapter is destroyed.
                if (FourWay->Exited()) {
                    FourWay.reset();
                    Fc.LeavePassThrough();
                }
                break;
            }
            // Feed appends its answers to out and returns how many bytes it used. If it takes 6 of
            // 10 and enters pass-through, the other 4 go to the new adapter on the next pass. The
            // loop needs at least one byte taken per call to end.
            const int taken = Fc.Feed(rest, now, out);
            // A fresh adapter for each entry, so no state carries over from an earlier 4-way
            // session.
            if (Fc.Mode(now) == TFlightCtrlSim::fmPassThrough)
                FourWay = std::make_unique<TFourWayAdapter>(FlightCtrlFourWayConfig(), Escs.Escs);
            rest = rest.sliced(taken);
        }
        return out;
    }

    // Held by reference: the ESCs must outlive the peer, so the test declares them first.
    TEscs& Escs;
    TFlightCtrlSim Fc;
    std::unique_ptr<TFourWayAdapter> FourWay;
};

class BLEEndToEnd : public ::testing::Test {
protected:
    // A failed assertion here is fatal, so the test body is not run without the ini storage.
    void SetUp() override { ASSERT_TRUE(OpenMainIni()); }

    // Session outlives the test body, while the peers passed in refer to its locals, so nothing
    // may be written to the bridge once the body has returned.
    TFakeBleGatt& InstallBridge(std::function<QByteArray(const QByteArray&)> peer)
    {
        return Session.Install(std::move(peer));
    }

    // A write of 20 bytes passes and one of 21 fails. An empty list passes too, so this says
    // nothing about whether anything was sent.
    static bool AllChunksFit(const TFakeBleGatt& fake)
    {
        for (const QByteArray& w : fake.Writes)
            if (w.size() > 20)
                return false;
        return true;
    }

    TTestFolders Folders;
    TFakeBleSession Session;
};

TEST_F(BLEEndToEnd, FourWayAdapterReadsAndWritesSettingsOverTheBridge)
{
    TEscs escs(2);
    TFourWayAdapter adapter(TFourWayAdapterConfig{}, escs.Escs);
    TFakeBleGatt& fake = InstallBridge([&](const QByteArray& b) { return adapter.Feed(b, MsSinceStart()); });

    TUniSerialInterface client;
    client.SetBluetoothLEenabled(true);
    client.EnumComPorts(false);
    ASSERT_TRUE(client.BLEselected());
    EXPECT_EQ(client.Port(), QStringLiteral("BLE: HMSoft"));
    client.SetAutoCheck1Wire(false);
    ASSERT_TRUE(client.ConnectInterface(false));
    EXPECT_EQ(client.InterfaceName(), QStringLiteral("m4wTVBif"));
    EXPECT_EQ(client.InterfaceVersion(), 20006);

    client.SetESCNum(2);
    ASSERT_TRUE(client.ConnectDevice(false));
    EXPECT_EQ(client.DeviceIDConnected(), 0x3306);
    QByteArray section;
    ASSERT_TRUE(client.Send_cmd_DeviceReadTorvanSetupSection(section));
    EXPECT_EQ(section, escs.Models[1]->Peek(escs.Models[1]->SetupStart(), 256));
    TTorvan esc;
    ASSERT_EQ(esc.ReadSetupFromBinString(section, false), _SetupReadSuccess);
    EXPECT_EQ(esc.Get_Eep_Name(), QStringLiteral("BLE ESC 2"));

    // A whole settings block goes out in the bridge's 20-byte chunks.
    esc.Set_Eep_Pgm_Beep_Strength(uint8_t(esc.Get_Eep_Pgm_Beep_Strength() == 40 ? 80 : 40));
    // The changed beep strength makes this block differ from what the ESC holds, so the final
    // comparison cannot pass on the old contents.
    QByteArray block;
    ASSERT_TRUE(esc.WriteSetupToString(block));
    // Drops the writes of the connect and the read, so the count below covers the settings write
    // alone.
    fake.Writes.clear();
    ASSERT_TRUE(client.Send_cmd_DeviceWriteTorvanSetupSection(block, true));
    // Integer division: a block of 192 bytes would give 9, so at least 10 writes would be needed.
    EXPECT_GT(fake.Writes.size(), block.size() / 20);
    EXPECT_TRUE(AllChunksFit(fake));
    EXPECT_EQ(escs.Models[1]->Peek(escs.Models[1]->SetupStart(), int(block.size())), block);

    EXPECT_TRUE(client.DisconnectInterface());
    client.ClosePort();
    EXPECT_FALSE(client.ComPort()->Connected());
    EXPECT_EQ(fake.ConnectedIndex(), -1);
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(BLEEndToEnd, FlightControllerIsIdentifiedAndPassesThroughOverTheBridge)
{
    TEscs escs(4);
    TFlightCtrlPeer peer(escs);
    // The lambda refers to the peer because std::function needs a copyable target, and the
    // unique_ptr member makes the peer move-only.
    TFakeBleGatt& fake = InstallBridge([&](const QByteArray& b) { return peer(b); });

    TFlightCtrlIntf fc;
    fc.SetBluetoothLEenabled(true);
    fc.EnumComPorts(false);
    ASSERT_TRUE(fc.BLEselected());
    ASSERT_TRUE(fc.ConnectInterfaceMSP(false));
    EXPECT_EQ(fc.FCVariant(), BETAFLIGHT);
    EXPECT_EQ(fc.VariantName(), "Betaflight");
    EXPECT_EQ(fc.ApiVersionStr(), "1.46");
    EXPECT_EQ(fc.FCVersionStr(), "4.5.1");
    EXPECT_EQ(fc.FC_BOARD_IDENTIFIER, "S405");
    EXPECT_EQ(fc.FC_BOARD_NAME, "SIMF405");
    EXPECT_EQ(fc.FC_BOARD_MANUFACTURER, "TVSM");
    EXPECT_EQ(fc.FC_GIT_REVISION, "1a2b3c4");
    // Follows from the four ESCs above, whose number the peer's constructor passes to the
    // simulated controller.
    EXPECT_EQ(fc.MaxValidESCNum(), 4);

    // The ESCs behind it over the same bridge.
    ASSERT_TRUE(fc.Connect4wayInterface(false));
    ASSERT_TRUE(fc.SetESCNum(3));
    ASSERT_TRUE(fc.ConnectDevice(false));
    QByteArray section;
    ASSERT_TRUE(fc.Send_cmd_DeviceReadTorvanSetupSection(section));
    TTorvan esc;
    ASSERT_EQ(esc.ReadSetupFromBinString(section, false), _SetupReadSuccess);
    EXPECT_EQ(esc.Get_Eep_Name(), QStringLiteral("BLE ESC 3"));
    EXPECT_TRUE(AllChunksFit(fake));

    // Unlike the 4-way client test, no ClosePort call follows: the disconnect alone must leave the
    // port closed and the bridge released.
    EXPECT_TRUE(fc.DisconnectInterface());
    EXPECT_FALSE(fc.ComPort()->Connected());
    EXPECT_EQ(fake.ConnectedIndex(), -1);
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

} // namespace
