// Bluetooth LE bridges in the serial port: they join the port list after
// the serial devices, and a selected bridge takes opening, reading, writing
// and clearing; without an adapter the list is the serial devices alone.

#include "BLEInterface.h"
#include "FakeBleGatt.h"
#include "MainIniStorage.h"
#include "ScriptedUi.h"
#include "SerialPort.h"
#include "StopWatch.h"
#include "TestEnv.h"

#include <QBluetoothLocalDevice>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using namespace FakeBle;

// The scan time, the extra-ports variable and the BLE interface are process-wide, so TearDown puts
// all three back for the tests that follow.
class SerialPortBLE : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenMainIni());
        // One serial device that is always there, whatever the machine has.
        FExtra = Folders.AppDir() + QStringLiteral("ttyFAKE0");
        // Opening for writing creates the file, empty; the first test asserts that the port list
        // shows it.
        QFile f(FExtra);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        qputenv(ExtraPortsEnvVar, FExtra.toLocal8Bit());
        FOldScanTime = BLEScanTime;
        BLEScanTime = 100;
    }
    void TearDown() override
    {
        BLEScanTime = FOldScanTime;
        qunsetenv(ExtraPortsEnvVar);
        ResetBLEInterfaceInstance();
    }

    // The interface owns the fake from here on; the reference lets a test steer and inspect it
    // until the next reset.
    TFakeBleGatt& InstallFake(std::vector<TFakeBridge> bridges)
    {
        auto gatt = std::make_unique<TFakeBleGatt>();
        TFakeBleGatt& fake = *gatt;
        fake.Bridges = std::move(bridges);
        ResetBLEInterfaceInstance(std::move(gatt));
        return fake;
    }

    // The machine may have serial devices of its own, so the expected list is taken from a port on
    // which Bluetooth was not enabled.
    static QStringList SerialOnly()
    {
        TSerialPort plain;
        plain.EnumComPorts(false);
        QStringList list;
        plain.GetComPortList(list);
        return list;
    }

    TTestFolders Folders;
    QString FExtra;
    // Has a usable value from the start, because TearDown runs even when an assertion ends SetUp
    // before the real one is saved.
    int FOldScanTime = 2000;
};

TEST_F(SerialPortBLE, BridgesFollowTheSerialDevicesAndTheFirstIsSelected)
{
    // Mouse has the strongest signal of the three but advertises 0x1812, and the lists below must
    // leave it out.
    InstallFake({Bridge(QStringLiteral("Strong"), QStringLiteral("01"), -40, {0xFFE0}, {HM10Service()}),
                 Bridge(QStringLiteral("Weak"), QStringLiteral("02"), -70, {0x1000}, {SpBService()}),
                 Bridge(QStringLiteral("Mouse"), QStringLiteral("03"), -20, {0x1812}, {})});
    const QStringList serial = SerialOnly();
    ASSERT_TRUE(serial.contains(FExtra));

    TSerialPort port;
    port.SetBluetoothLEenabled(true);
    EXPECT_TRUE(port.EnumComPorts(false));
    QStringList list, friendly;
    port.GetComPortList(list);
    port.GetComPortFriendlyList(friendly);
    EXPECT_EQ(list, (serial + QStringList{"BLE: Strong", "BLE: Weak"}));
    EXPECT_EQ(friendly, (serial + QStringList{"BluetoothLE: Strong (RSSI:-40)", "BluetoothLE: Weak (RSSI:-70)"}));
    EXPECT_TRUE(port.BLEselected());
    // Bridges are numbered on from the serial devices: with three of those at 0 to 2, the first
    // bridge is port 3, while its BLEDeviceIndex is 0.
    EXPECT_EQ(port.PortIndex(), serial.size());
    EXPECT_EQ(port.BLEDeviceIndex(), 0);
    EXPECT_EQ(port.Port(), QStringLiteral("BLE: Strong"));

    // The same list again: unchanged, the selection kept.
    port.SetPort(QStringLiteral("ble: weak"));
    EXPECT_EQ(port.BLEDeviceIndex(), 1);
    // False means the list did not change.
    EXPECT_FALSE(port.EnumComPorts(false));
    EXPECT_EQ(port.Port(), QStringLiteral("BLE: Weak"));

    // A serial device that was selected stays selected, and stays serial.
    port.SetPort(FExtra);
    ASSERT_EQ(port.Port(), FExtra);
    port.EnumComPorts(false);
    EXPECT_EQ(port.Port(), FExtra);
    EXPECT_FALSE(port.BLEselected());
    EXPECT_EQ(port.BLEDeviceIndex(), -1);
}

TEST_F(SerialPortBLE, SelectedBridgeCarriesOpenReadWriteAndClose)
{
    TFakeBleGatt& fake =
        InstallFake({Bridge(QStringLiteral("Strong"), QStringLiteral("01"), -40, {0xFFE0}, {HM10Service()}),
                     Bridge(QStringLiteral("Weak"), QStringLiteral("02"), -70, {0x1000}, {SpBService()})});
    TSerialPort port;
    port.SetBluetoothLEenabled(true);
    port.SetBaudrate(115200);
    port.SetReadTotalTimeoutConstant(500);
    port.EnumComPorts(false);
    // The second bridge, not the one selected by default, so that index 1 and gattSpB below show
    // the choice was followed.
    port.SetPort(QStringLiteral("BLE: Weak"));
    ASSERT_TRUE(port.Open(false)) << port.LastErrorMsg().toStdString();
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(fake.ConnectedIndex(), 1);
    EXPECT_EQ(BLEInterfaceInstance()->GattDeviceClass(), gattSpB);
    EXPECT_EQ(port.Baudrate(), 115200);
    // The 500 set above is raised to 2500 for a bridge.
    EXPECT_EQ(port.ReadTotalTimeoutConstant(), 2500) << "the bridge's floor";

    const QByteArray frame = QByteArray::fromHex("2F3100000100658544");
    ASSERT_TRUE(port.WriteBytes(frame));
    ASSERT_TRUE(port.WriteByte(0x55));
    EXPECT_EQ(fake.AllWritten(), frame + QByteArray(1, 0x55));

    // Five bytes in one notification, read as three and then two: what the first read leaves must
    // be kept. They arrive by timer, so the read has to let the event loop run while it waits.
    fake.Notify(QByteArray::fromHex("0102030405"));
    QByteArray got;
    ASSERT_TRUE(port.ReadBytes(got, 3));
    EXPECT_EQ(got, QByteArray::fromHex("010203"));
    char two[2];
    ASSERT_TRUE(port.Read(two, 2));
    EXPECT_EQ(QByteArray(two, 2), QByteArray::fromHex("0405"));

    // Modem lines do nothing on a bridge; ClearInput drops what waits.
    port.SetDTR();
    port.ClearRTS();
    fake.Notify(QByteArray::fromHex("AA"));
    // Gives AA, which is 1 ms away, time to arrive. Without the wait ClearInput would find nothing
    // to drop and the read below would get AA instead of BB.
    DelayMs(20);
    port.ClearInput();
    fake.Notify(QByteArray::fromHex("BB"));
    ASSERT_TRUE(port.ReadBytes(got, 1));
    EXPECT_EQ(got, QByteArray::fromHex("BB"));

    // Index 0 is a serial device, since FExtra is always listed, so BLEselected would turn false
    // if the change were taken.
    port.SetPortIndex(0);
    EXPECT_TRUE(port.BLEselected()) << "the selection cannot change while open";
    EXPECT_TRUE(port.Close());
    EXPECT_FALSE(port.Connected());
    // The fake drops the link only when its timer fires, so this holds only if Close waits for the
    // disconnect.
    EXPECT_EQ(fake.ConnectedIndex(), -1);
    EXPECT_FALSE(port.WriteBytes(frame));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(SerialPortBLE, BridgeThatDoesNotOpenLeavesTheTextAndIsClosed)
{
    TFakeBleGatt& fake =
        InstallFake({Bridge(QStringLiteral("Odd"), QStringLiteral("01"), -40, {0xFFE0}, {SpBv2Service()})});
    fake.Bridges[0].Info.ServiceUuids = {QBluetoothUuid(quint16(0xFFE0))};
    // The advert still names 0xFFE0, which gets the bridge listed, but discovery now finds one
    // readable characteristic and nothing to write to or be notified by. The connection succeeds
    // and the open fails after it.
    fake.Bridges[0].Services = {{QBluetoothUuid(quint16(0x180F)), {Char(0x2A19, P::Read)}}};
    TSerialPort port(nullptr);
    port.SetParentInterfaceName(QStringLiteral("FlightCtrl"));
    port.SetBluetoothLEenabled(true);
    port.EnumComPorts(false);
    ASSERT_TRUE(port.BLEselected());
    EXPECT_FALSE(port.Open(true));
    EXPECT_EQ(port.LastErrorMsg(), QStringLiteral("Unable to open port \"BLE: Odd\""));
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(fake.ConnectedIndex(), -1);
    // The failed open has to end the link it made, and only once.
    EXPECT_EQ(fake.Disconnects, 1);
}

TEST_F(SerialPortBLE, SwitchingBluetoothOffDisablesTheBridgeAndItsRouting)
{
    TFakeBleGatt& fake =
        InstallFake({Bridge(QStringLiteral("Strong"), QStringLiteral("01"), -40, {0xFFE0}, {HM10Service()})});
    TSerialPort port;
    port.SetBluetoothLEenabled(true);
    port.EnumComPorts(false);
    ASSERT_TRUE(port.Open(false));
    // Done while the port is open: the link must go down with it, without a call to Close.
    port.SetBluetoothLEenabled(false);
    EXPECT_FALSE(BLEInterfaceInstance()->Enabled());
    EXPECT_EQ(fake.ConnectedIndex(), -1);
    EXPECT_FALSE(port.Connected());
    // The bridge is expected to leave the list with this new enumeration, which must also drop the
    // selection.
    port.EnumComPorts(false);
    QStringList list;
    port.GetComPortList(list);
    EXPECT_EQ(list, SerialOnly());
    EXPECT_FALSE(port.BLEselected());
}

TEST_F(SerialPortBLE, WithoutAnAdapterThePortsAreListedAsEver)
{
    // Qt Bluetooth itself, on a machine that has no adapter.
    if (QBluetoothLocalDevice().isValid())
        GTEST_SKIP() << "this machine has a Bluetooth adapter";
    ResetBLEInterfaceInstance();
    const QStringList serial = SerialOnly();

    TSerialPort port;
    port.SetBluetoothLEenabled(true);
    port.EnumComPorts(false);
    QStringList list;
    port.GetComPortList(list);
    EXPECT_EQ(list, serial);
    EXPECT_FALSE(port.BLEselected());
    // Bluetooth was asked for above, yet without an adapter the interface must end up disabled.
    EXPECT_FALSE(BLEInterfaceInstance()->Enabled());
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());

    // Asked to show errors, the enumeration says why there are no bridges.
    TSerialPort shown;
    // Asked for again, as the first port's attempt left the interface disabled.
    shown.SetBluetoothLEenabled(true);
    shown.EnumComPorts(true);
    // The list still holds the earlier result, so the comparison also needs GetComPortList to
    // replace the contents, not add to them.
    shown.GetComPortList(list);
    EXPECT_EQ(list, serial);
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList{QStringLiteral("Bluetooth adapter/device not found, maybe disconnected or turned off.\n"
                                         "Please enable Bluetooth first...")});

    // The serial device opens as before.
    shown.SetPort(FExtra);
    EXPECT_FALSE(shown.BLEselected());
}

} // namespace
