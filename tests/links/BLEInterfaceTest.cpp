// The Bluetooth LE serial bridge against a fake central: profile choice,
// chunked writes and their fall-back, the receive buffer, the chunk size
// kept per bridge, the scan and the bridge-specific rules.

#include "BLEInterface.h"
#include "FakeBleGatt.h"
#include "MainIniStorage.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "StopWatch.h"
#include "TestEnv.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace FakeBle;

const QString Addr1 = QStringLiteral("00:11:22:33:44:55");
// The expected hash is written out, not computed, so a change to AddressToHash fails here. It also
// ends the settings key of a stored chunk size, so another hash would no longer find sizes stored
// before.
const QString Addr1Hash = QStringLiteral("4A7074688EA4A32CD257F7C672D56365");

class BLEBridge : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use MainIni without
    // checking it.
    void SetUp() override { ASSERT_TRUE(OpenMainIni()); }

    // A bridge interface on a fake central with the given bridges; enabled
    // and scanned, the first device selected.
    std::unique_ptr<TBLEInterface> Make(std::vector<TFakeBridge> bridges)
    {
        auto gatt = std::make_unique<TFakeBleGatt>();
        // The pointer is taken before the move below, after which the interface owns the fake.
        // Fake is valid only while the returned interface lives, and another call of Make points
        // it to the new fake.
        Fake = gatt.get();
        Fake->Bridges = std::move(bridges);
        auto ble = std::make_unique<TBLEInterface>(std::move(gatt));
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(ble->Enable(false));
        // The first false lists bridges without a known profile too, so the count must match the
        // whole set.
        EXPECT_EQ(ble->EnumDevicesSync(false, false, 100), int(Fake->Bridges.size()));
        // The scan sorts by signal, so index 0 is the strongest bridge and not always the first
        // one passed in.
        ble->SetDeviceIndex(0);
        return ble;
    }

    static TFakeBridge HM10(const QString& name = QStringLiteral("HMSoft"), const QString& addr = Addr1)
    {
        return Bridge(name, addr, -60, {0xFFE0}, {HM10Service()});
    }

    TTestFolders Folders;
    TFakeBleGatt* Fake = nullptr;
};

// Counts up from start, so a lost, doubled or swapped chunk shows when the written bytes are
// compared: Bytes(3, 50) gives 50, 51, 52. The values repeat after 256 bytes; the tests stay below
// that.
QByteArray Bytes(int n, char start = 0)
{
    QByteArray b(n, 0);
    for (int i = 0; i < n; ++i)
        b[i] = char(start + i);
    return b;
}

QList<int> Sizes(const QList<QByteArray>& chunks)
{
    QList<int> out;
    for (const QByteArray& c : chunks)
        out << int(c.size());
    return out;
}

// -- opening: the profile table ------------------------------------------------------

struct TProfileCase {
    const char* Name;
    // What the scan sees; Services is what the bridge offers once connected. The two are set apart
    // because a bridge may advertise less than it has.
    QList<quint16> Advert;
    QList<TFakeService> Services;
    // Characteristics on which the fake refuses to turn notifications on, which makes their
    // profile unusable.
    std::set<QBluetoothUuid> NotifyRefused;
    TGattDeviceClass Expected; // gattNone: the open fails
    // Write and Read are the short UUIDs of the characteristics the open must settle on. They stay
    // 0 where the open fails, since the loop leaves before it looks at them.
    quint16 Write;
    quint16 Read;
};

TEST_F(BLEBridge, OpensTheFirstProfileOfTheTableThatWorks)
{
    // In the second case the bridge lists HM-10 first and SpB is still expected: the order of the
    // profile table decides, not that of the bridge's services. In the fourth, SpB is found but
    // 0x1002 refuses notifications, so the open has to go on to HM-10 on the same connection
    // attempt's bridge instead of giving up.
    const TProfileCase cases[] = {
        {"HM-10 alone", {0xFFE0}, {HM10Service()}, {}, gattHM10, 0xFFE1, 0xFFE1},
        {"SpB and HM-10 together", {0x1000, 0xFFE0}, {HM10Service(), SpBService()}, {}, gattSpB, 0x1001, 0x1002},
        {"SpBv2", {0x00FF}, {SpBv2Service()}, {}, gattSpBv2, 0xABF1, 0xABF2},
        {"SpB without notifications falls to HM-10", {0x1000}, {SpBService(), HM10Service()},
         {QBluetoothUuid(quint16(0x1002))}, gattHM10, 0xFFE1, 0xFFE1},
        {"no known service", {}, {{QBluetoothUuid(quint16(0x180F)), {Char(0x2A19, P::Read)}}}, {}, gattNone, 0, 0},
    };
    for (const TProfileCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeBridge b = Bridge(QStringLiteral("Bridge"), Addr1, -50, c.Advert, c.Services);
        b.NotifyRefused = c.NotifyRefused;
        auto ble = Make({b});
        const bool opened = ble->OpenDevice(true);
        EXPECT_EQ(opened, c.Expected != gattNone);
        // Checked for a failed open too: the class must then be gattNone, not the last profile
        // tried.
        EXPECT_EQ(ble->GattDeviceClass(), c.Expected);
        EXPECT_EQ(ble->DeviceConnected(), opened);
        if (!opened) {
            // The caller closes a bridge that did not open.
            ble->CloseDevice();
            EXPECT_EQ(Fake->Disconnects, 1);
            EXPECT_EQ(Fake->ConnectedIndex(), -1);
            continue;
        }
        // The last subscription counts, since a profile tried earlier may have been given up.
        EXPECT_EQ(Fake->NotifyOn.last(), QBluetoothUuid(c.Read));
        ASSERT_TRUE(ble->WriteBytes("hi"));
        EXPECT_EQ(Fake->WrittenTo.last(), QBluetoothUuid(c.Write));
        EXPECT_EQ(ble->AddressHash(), Addr1Hash);
        EXPECT_TRUE(ble->CloseDevice());
        // Closing must undo all of the open: the state, the class, the connection and the
        // notifications.
        EXPECT_FALSE(ble->DeviceConnected());
        EXPECT_EQ(ble->GattDeviceClass(), gattNone);
        EXPECT_EQ(Fake->ConnectedIndex(), -1);
        EXPECT_FALSE(Fake->Notifying());
    }
    // The opens above ask for warnings, so this shows that neither a normal bridge nor one without
    // a known service brings up a message.
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(BLEBridge, OpenFailsWhenTheBridgeCannotBeReachedOrNothingIsSelected)
{
    TFakeBridge b = HM10();
    b.ConnectFails = true;
    auto ble = Make({b});
    EXPECT_FALSE(ble->OpenDevice(true));
    EXPECT_FALSE(ble->DeviceConnected());
    ble->SetDeviceIndex(-1);
    EXPECT_FALSE(ble->OpenDevice(true));
    // The refused connect counts as one. The open with index -1 must stop before it reaches the
    // central, or this would be 2.
    EXPECT_EQ(Fake->Connects, 1);
    ble->Disable();
    EXPECT_FALSE(ble->OpenDevice(true));
    // Disable also empties the device list, so a selection from the earlier scan cannot be opened.
    EXPECT_EQ(ble->DeviceCount(), 0);
}

// -- bridge-specific rules ------------------------------------------------------------

TEST_F(BLEBridge, RedirUziWritesInChunksOf200)
{
    auto ble = Make({HM10(QStringLiteral("REDIR_UZI"))});
    ASSERT_TRUE(ble->OpenDevice(true));
    // The larger default comes from the bridge's name alone: the services are those of a plain
    // HM-10, which starts at 20.
    EXPECT_EQ(ble->MTUsizeDefault(), 200);
    EXPECT_EQ(ble->MTUsize(), 200);
    ASSERT_TRUE(ble->WriteBytes(Bytes(250)));
    // 250 bytes at 200 make one full chunk and a rest of 50.
    EXPECT_EQ(Sizes(Fake->Writes), (QList<int>{200, 50}));
}

TEST_F(BLEBridge, SbbuaBridgeWarnsAndAbortLeavesItClosed)
{
    const QString warning = QStringLiteral(
        "Please note: The device \"SBBUA_X1\" may have a reading issue\nthat can be triggered from time to time "
        "and cause an operation to fail.\nThis might cause the necessity to reflash an ESC.");
    auto ble = Make({HM10(QStringLiteral("SBBUA_X1"))});

    // The warning is answered inside OpenDevice, so the answer must be queued before the call.
    TestUi().QueueAnswer(mrAbort);
    EXPECT_FALSE(ble->OpenDevice(true));
    ASSERT_EQ(TestUi().Calls().size(), 1);
    const TUiCall& call = TestUi().Calls().first();
    EXPECT_EQ(call.Text, warning);
    EXPECT_EQ(call.Type, mtWarning);
    EXPECT_EQ(call.Buttons, (TMsgDlgButtons{mbAbort, mbIgnore}));
    EXPECT_EQ(call.DefaultButton, mbAbort);
    EXPECT_FALSE(ble->DeviceConnected());
    EXPECT_EQ(Fake->ConnectedIndex(), -1);
    // No CloseDevice was called here, so OpenDevice itself must drop the connection after Abort.
    EXPECT_EQ(Fake->Disconnects, 1);

    // The same interface must open after an abort without a new scan, so the abort may not lose
    // the selection.
    TestUi().QueueAnswer(mrIgnore);
    EXPECT_TRUE(ble->OpenDevice(true));
    EXPECT_TRUE(ble->DeviceConnected());
    ble->CloseDevice();

    // Clears the two warnings recorded so far, which would otherwise fail the check for no calls
    // below.
    TestUi().Clear();
    EXPECT_TRUE(ble->OpenDevice(false)) << "no warning without ShowWarnings";
    EXPECT_TRUE(TestUi().Calls().isEmpty());
}

// -- writing ----------------------------------------------------------------------------

TEST_F(BLEBridge, WritesInChunksAndFallsBackTo20WhenABigChunkFails)
{
    struct TCase {
        const char* Name;
        TFakeService Service; // write with response (refused by status) or without (refused at start)
    };
    // The two services differ in how a refusal is reported, and the fall-back has to work for
    // both.
    const TCase cases[] = {
        {"with response", SpBService()},
        {"without response", SpBv2Service()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeBridge b = Bridge(QStringLiteral("Bridge"), Addr1, -50, {}, {c.Service});
        // The fake refuses any larger write, whatever chunk size the interface is set to.
        b.MaxWrite = 20;
        auto ble = Make({b});
        ASSERT_TRUE(ble->OpenDevice(false));
        ASSERT_EQ(ble->MTUsize(), 20);

        ASSERT_TRUE(ble->WriteBytes(Bytes(45)));
        EXPECT_EQ(Sizes(Fake->Writes), (QList<int>{20, 20, 5}));
        EXPECT_EQ(Fake->AllWritten(), Bytes(45));

        // 45 bytes at 200 fail as one chunk and go again as 20, 20, 5.
        Fake->Writes.clear();
        Fake->WriteAttempts.clear();
        // Set by hand to a size this bridge cannot take, to force the first write to fail.
        ble->SetMTUsize(200);
        ASSERT_TRUE(ble->WriteBytes(Bytes(45, 50)));
        // WriteAttempts holds refused writes as well, while AllWritten joins only the accepted
        // ones. The refused 45 bytes must therefore be sent again in full, without a gap or a
        // double.
        EXPECT_EQ(Fake->WriteAttempts, (QList<int>{45, 20, 20, 5}));
        EXPECT_EQ(Fake->AllWritten(), Bytes(45, 50));
        // The fall-back lasts: later writes start at 20 and do not run into the same refusal
        // again.
        EXPECT_EQ(ble->MTUsize(), 20);

        // A full 200-byte chunk that fails: the rest follows in 20s.
        Fake->Writes.clear();
        Fake->WriteAttempts.clear();
        ble->SetMTUsize(200);
        ASSERT_TRUE(ble->WriteBytes(Bytes(230, 7)));
        EXPECT_EQ(Fake->WriteAttempts.first(), 200);
        // One refused chunk of 200, then all 230 bytes in 20s: eleven full chunks and one of 10,
        // twelve in all.
        EXPECT_EQ(Fake->WriteAttempts.size(), 1 + 12);
        EXPECT_EQ(Fake->AllWritten(), Bytes(230, 7));
        EXPECT_EQ(ble->MTUsize(), 20);
    }
}

TEST_F(BLEBridge, ChunkSizeAndInputTimeoutKeepTheirRanges)
{
    auto ble = Make({HM10()});
    // 257 and 19 lie just outside the accepted range of 20 to 256. A bad value leaves the size as
    // it was, here the default of 20.
    for (int bad : {300, 257, 19, 10, 0, -1}) {
        ble->SetMTUsize(bad);
        EXPECT_EQ(ble->MTUsize(), 20) << bad;
    }
    ble->SetMTUsize(256);
    EXPECT_EQ(ble->MTUsize(), 256);
    ble->SetInputTimeout(1000);
    // Times below 2500 ms are raised to 2500; longer ones, as 4000 below, are kept as given.
    EXPECT_EQ(ble->InputTimeout(), 2500);
    ble->SetInputTimeout(4000);
    EXPECT_EQ(ble->InputTimeout(), 4000);
}

// -- the chunk size kept per bridge --------------------------------------------------------

TEST_F(BLEBridge, StoredChunkSizeIsUsedAtTheNextOpenOfTheSameBridge)
{
    // The key holds both name and address hash, as many bridges may carry the same name.
    const QString key = QStringLiteral("BLE_MTU_HMSoft_") + Addr1Hash;
    // The two bridges differ only in their address, so only the hash can keep their sizes apart.
    auto ble = Make({HM10(), HM10(QStringLiteral("HMSoft"), QStringLiteral("AA:BB:CC:DD:EE:FF"))});
    ASSERT_TRUE(ble->OpenDevice(false));
    ble->SetMTUsize(60);
    ASSERT_TRUE(ble->CloseDevice());
    // The size is in the settings once the bridge is closed; the next open reads it from there.
    EXPECT_EQ(MainIni->ReadInteger(QStringLiteral("BLE_Interface"), key, 0), 60);

    ASSERT_TRUE(ble->OpenDevice(false));
    EXPECT_EQ(ble->MTUsize(), 60);
    ASSERT_TRUE(ble->WriteBytes(Bytes(100)));
    // 100 bytes at the stored 60 go out as 60 and 40, so the stored size is used for writing and
    // not just reported.
    EXPECT_EQ(Sizes(Fake->Writes), (QList<int>{60, 40}));
    ble->CloseDevice();

    // Another bridge of the same name keeps its own.
    ble->SetDeviceIndex(1);
    ASSERT_TRUE(ble->OpenDevice(false));
    EXPECT_EQ(ble->MTUsize(), 20);
    ble->CloseDevice();
    EXPECT_FALSE(MainIni->ValueExists(QStringLiteral("BLE_Interface"),
                                      QStringLiteral("BLE_MTU_HMSoft_") + TBLEInterface::AddressToHash(
                                                                              QStringLiteral("AA:BB:CC:DD:EE:FF"))))
        << "an unchanged default is not written";
}

// Bridges name themselves. The key made from the name keeps its value
// through the settings file on disk: characters the ini format uses become
// "_"; the keys of ordinary names read as before.
TEST_F(BLEBridge, StoredChunkSizeOfABridgeWhoseNameTheIniFormatUsesRoundTrips)
{
    // Each "=", "[", "]", ";" and line break becomes one "_", while spaces stay. "A=B [x];y" gives
    // "A_B _x__y", and the "_" before the hash follows.
    const struct {
        QString Name;
        QString Key; // as it stands in the file
    } cases[] = {
        {QStringLiteral("A=B [x];y"), QStringLiteral("BLE_MTU_A_B _x__y_") + Addr1Hash},
        {QStringLiteral("Two\nlines\r"), QStringLiteral("BLE_MTU_Two_lines__") + Addr1Hash},
        {QStringLiteral("HMSoft"), QStringLiteral("BLE_MTU_HMSoft_") + Addr1Hash},
    };
    int mtu = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        // The cases use 41, 42 and 43, so neither the default of 20 nor the size of an earlier
        // case can pass for the right one.
        ++mtu;
        {
            // The block ends the first interface before the settings are reopened, so the size can
            // come back only through the file.
            auto ble = Make({HM10(c.Name)});
            ASSERT_TRUE(ble->OpenDevice(false));
            ble->SetMTUsize(mtu);
            ASSERT_TRUE(ble->CloseDevice());
        }
        // Without the write to disk and the reopening, the key would only be looked up in memory
        // and a name that breaks the ini format would go unnoticed.
        ASSERT_TRUE(MainIni->UpdateFile()) << MainIni->LastError().toStdString();
        CloseMainIni();
        ASSERT_TRUE(OpenMainIni());
        EXPECT_EQ(MainIni->ReadInteger(QStringLiteral("BLE_Interface"), c.Key, 0), mtu);
        auto ble = Make({HM10(c.Name)});
        ASSERT_TRUE(ble->OpenDevice(false));
        EXPECT_EQ(ble->MTUsize(), mtu);
        ASSERT_TRUE(ble->WriteBytes(Bytes(mtu + 5)));
        // Five bytes more than the chunk size give one full chunk and a rest of 5, as 46 bytes at
        // 41 do.
        EXPECT_EQ(Sizes(Fake->Writes), (QList<int>{mtu, 5}));
        ble->CloseDevice();
    }
}

TEST_F(BLEBridge, StoredChunkSizeOutsideItsRangeIsIgnored)
{
    const QString key = QStringLiteral("BLE_MTU_HMSoft_") + Addr1Hash;
    for (int stored : {300, 19, -5, 0}) {
        SCOPED_TRACE(stored);
        // Written straight into the settings, because SetMTUsize would not take these values and
        // closing would not store them.
        MainIni->WriteInteger(QStringLiteral("BLE_Interface"), key, stored);
        auto ble = Make({HM10()});
        ASSERT_TRUE(ble->OpenDevice(false));
        EXPECT_EQ(ble->MTUsize(), 20);
        // A stored 0 would never end a write.
        ASSERT_TRUE(ble->WriteBytes(Bytes(45)));
        EXPECT_EQ(Sizes(Fake->Writes), (QList<int>{20, 20, 5}));
    }
}

// -- receiving ------------------------------------------------------------------------------

TEST_F(BLEBridge, ReadsTakeFromTheReceiveBufferInOrder)
{
    auto ble = Make({HM10()});
    ASSERT_TRUE(ble->OpenDevice(false));
    // The two notifications arrive as separate packets. The read of 4 has to join them across the
    // border and leave 05 06 for the next read.
    Fake->Notify("\x01\x02\x03");
    Fake->Notify("\x04\x05\x06");
    QByteArray got;
    ASSERT_TRUE(ble->ReadBytes(got, 4));
    EXPECT_EQ(got, QByteArray("\x01\x02\x03\x04"));
    char two[2] = {};
    ASSERT_TRUE(ble->Read(two, 2));
    EXPECT_EQ(QByteArray(two, 2), QByteArray("\x05\x06"));

    // A short read answers false with what came, and takes it out.
    Fake->Notify("\x07\x08");
    // Only two of the three bytes are there, so this read fails once the input timeout has passed.
    EXPECT_FALSE(ble->ReadBytes(got, 3));
    EXPECT_EQ(got, QByteArray("\x07\x08"));
    Fake->Notify("\x09");
    // Getting 09 here shows that the failed read left nothing behind in the buffer.
    ASSERT_TRUE(ble->ReadBytes(got, 1));
    EXPECT_EQ(got, QByteArray("\x09"));

    // ClearInput drops what waits.
    Fake->Notify("\x0A\x0B");
    // Gives the notification time to reach the buffer. If it came in only after ClearInput, the
    // read below would get 0A and not 0C.
    DelayMs(20);
    ble->ClearInput();
    Fake->Notify("\x0C");
    ASSERT_TRUE(ble->ReadBytes(got, 1));
    EXPECT_EQ(got, QByteArray("\x0C"));
}

TEST_F(BLEBridge, ReadWaitsAtLeast2500ms)
{
    auto ble = Make({HM10()});
    ASSERT_TRUE(ble->OpenDevice(false));
    // Raised to the minimum of 2500 ms. The byte sent at 1600 ms falls between the two times, so
    // the read succeeds only if the minimum holds.
    ble->SetInputTimeout(1000);
    // Bytes that come well after the 1000 ms asked for still arrive in time.
    Fake->Notify("\x42", GattStatusSuccess, 1600);
    QByteArray got;
    EXPECT_TRUE(ble->ReadBytes(got, 1));
    EXPECT_EQ(got, QByteArray("\x42"));
}

TEST_F(BLEBridge, NotificationWithGattErrorIsShownAndDropped)
{
    auto ble = Make({HM10()});
    ASSERT_TRUE(ble->OpenDevice(false));
    // The second argument is the GATT status. With 5, the two bytes must not enter the buffer, so
    // the one-byte read further down gets 33 and not 11.
    Fake->Notify("\x11\x22", 5);
    Fake->Notify("\x33");
    QByteArray got;
    ASSERT_TRUE(ble->ReadBytes(got, 1));
    EXPECT_EQ(got, QByteArray("\x33"));
    // The message is the text of the status, and the good notification after it adds none.
    EXPECT_EQ(TestUi().MessageTexts(), QStringList{QStringLiteral("InsufficientAutentication")});
}

TEST_F(BLEBridge, GattStatusTexts)
{
    // The status of a notification is what the texts name.
    const std::pair<uint16_t, const char*> cases[] = {
        {0, "Success"}, {2, "ReadNotPermitted"}, {3, "WriteNotPermitted"}, {5, "InsufficientAutentication"},
        {6, "RequestNotSupported"}, {7, "InvalidOffset"}, {13, "InvalidAttributeLength"},
        {15, "InsufficientEncryption"}, {257, "Failure"}, {1, "unknown"}, {128, "unknown"},
    };
    auto ble = Make({HM10()});
    ASSERT_TRUE(ble->OpenDevice(false));
    // 1 and 128 have no text of their own and read "unknown". 257 needs more than a byte: cut to 8
    // bits it would be 1 and read "unknown" instead of "Failure".
    for (const auto& [status, text] : cases) {
        Fake->Notify("x", status);
        // The status is taken over when the notification is delivered, so it is read only after a
        // short wait.
        DelayMs(10);
        EXPECT_EQ(ble->LastGattStatus(), status);
        EXPECT_EQ(ble->LastGattStatusToString(), QLatin1String(text));
    }
    EXPECT_EQ(TBLEInterface::AddressToHash(Addr1), Addr1Hash);
}

// -- the log ----------------------------------------------------------------------------------

QStringList LogText()
{
    QStringList rows;
    // Flattens the tree with each parent before its children. It is a std::function because the
    // lambda has to call itself by name.
    std::function<void(const TColTreeViewItem&)> dump = [&](const TColTreeViewItem& e) {
        rows << e.Text();
        for (int i = 0; i < e.Count(); ++i)
            dump(*e.Items(i));
    };
    for (const auto& e : LogTopEntries())
        dump(*e);
    return rows;
}

TEST_F(BLEBridge, EveryStepClosesItsLogGroupAtEveryDetailLevel)
{
    // LogLevel is global, so the old value is put back at the end for the tests that follow.
    const int oldLevel = LogLevel;
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        LogClear();
        EnableLog();
        LogLevel = level;
        // Without any services its open must fail. At -90 it sorts behind the HM-10 at -60, which
        // makes it index 1.
        TFakeBridge odd = Bridge(QStringLiteral("Odd"), QStringLiteral("09"), -90, {}, {});
        auto ble = Make({HM10(), odd});
        ASSERT_TRUE(ble->OpenDevice(false));
        ASSERT_TRUE(ble->WriteBytes(Bytes(45)));
        Fake->Notify("\x01\x02");
        QByteArray got;
        ASSERT_TRUE(ble->ReadBytes(got, 2));
        ble->ClearInput();
        ble->CloseDevice();
        ble->SetDeviceIndex(1);
        // The failing open leaves by another path than the good one and must close its log group
        // there too.
        EXPECT_FALSE(ble->OpenDevice(false));
        ble->CloseDevice();
        // A row written now is a top-level row again.
        LogWriteLnBlack(QStringLiteral("end"));
        ASSERT_FALSE(LogTopEntries().empty());
        // With a group left open, "end" would become a child of it, and the last top-level row
        // would be that group.
        EXPECT_EQ(LogTopEntries().back()->Text(), QStringLiteral("end"));
        // The result rows are looked for in the whole tree, as they may stand inside a group.
        const QStringList rows = LogText();
        EXPECT_TRUE(rows.contains(QStringLiteral("BLE OpenDevice  BLE: HMSoft HM10 OK")));
        EXPECT_TRUE(rows.contains(QStringLiteral("BLE OpenDevice  BLE: Odd FAILED")));
    }
    LogLevel = oldLevel;
    DisableLog();
    LogClear();
}

// -- scanning -------------------------------------------------------------------------------

TEST_F(BLEBridge, ScanListsBridgesByStrongestSignalWithTheirTexts)
{
    auto gatt = std::make_unique<TFakeBleGatt>();
    // Taken before the fake is moved into the interface, and valid as long as that interface
    // lives.
    TFakeBleGatt& fake = *gatt;
    // Listed out of signal order, so the sorting shows. The mouse is the strongest but advertises
    // no known profile, and the fourth bridge has no name.
    fake.Bridges = {
        Bridge(QStringLiteral("Weak"), QStringLiteral("01"), -80, {0x1000}, {SpBService()}),
        Bridge(QStringLiteral("Strong"), QStringLiteral("02"), -40, {0xFFE0}, {HM10Service()}),
        Bridge(QStringLiteral("Mouse"), QStringLiteral("03"), -30, {0x1812}, {}),
        Bridge(QString(), QStringLiteral("04"), -60, {0x00FF}, {SpBv2Service()}),
    };
    TBLEInterface ble(std::move(gatt));
    EXPECT_EQ(ble.EnumDevicesSync(true, false, 100), 0) << "not enabled";
    ASSERT_TRUE(ble.Enable(false));

    ASSERT_EQ(ble.EnumDevicesSync(false, false, 100), 4);
    // By signal: -30, -40, -60, -80. The nameless bridge is listed as "Unknown".
    EXPECT_EQ(ble.DeviceList(), (QStringList{"BLE: Mouse", "BLE: Strong", "BLE: Unknown", "BLE: Weak"}));

    // Only bridges that advertise a known profile.
    ASSERT_EQ(ble.EnumDevicesSync(true, false, 100), 3);
    EXPECT_EQ(ble.DeviceList(), (QStringList{"BLE: Strong", "BLE: Unknown", "BLE: Weak"}));
    EXPECT_EQ(ble.DeviceFriendlyList(),
              (QStringList{"BluetoothLE: Strong (RSSI:-40)", "BluetoothLE: Unknown (RSSI:-60)",
                           "BluetoothLE: Weak (RSSI:-80)"}));
    // Selects by the text in the list. The index is that of the latest scan, 2 of three entries,
    // and would have been 3 in the unfiltered list.
    ble.SetDevice(QStringLiteral("BLE: Weak"));
    EXPECT_EQ(ble.DeviceIndex(), 2);
    EXPECT_EQ(ble.Device(), QStringLiteral("BLE: Weak"));
    ASSERT_NE(ble.BLEDevice(), nullptr);
    EXPECT_EQ(ble.BLEDevice()->Address, QStringLiteral("01"));
    // The list has indexes 0 to 2, so 3 is the first one beyond it and the selection must stay.
    ble.SetDeviceIndex(3);
    EXPECT_EQ(ble.DeviceIndex(), 2) << "beyond the list: ignored";
}

TEST_F(BLEBridge, ScanForTheFirstEndsAtANamedBridgeOfAKnownProfile)
{
    auto gatt = std::make_unique<TFakeBleGatt>();
    TFakeBleGatt& fake = *gatt;
    // Sets the time at which the fake central reports a bridge. It works on a copy, so it can wrap
    // the bridges inside the list below.
    auto at = [](TFakeBridge b, int ms) {
        b.SeenAfterMs = ms;
        return b;
    };
    // The third bridge really calls itself "Unknown", the text used for a missing name, so it
    // counts as nameless and does not end the scan.
    fake.Bridges = {
        at(Bridge(QStringLiteral("Mouse"), QStringLiteral("01"), -30, {0x1812}, {}), 1),
        at(Bridge(QString(), QStringLiteral("02"), -30, {0xFFE0}, {HM10Service()}), 2),
        at(Bridge(QStringLiteral("Unknown"), QStringLiteral("05"), -30, {0xFFE0}, {HM10Service()}), 3),
        at(Bridge(QStringLiteral("First"), QStringLiteral("03"), -70, {0xFFE0}, {HM10Service()}), 30),
        at(Bridge(QStringLiteral("Late"), QStringLiteral("04"), -20, {0x1000}, {SpBService()}), 4000),
    };
    TBLEInterface ble(std::move(gatt));
    ASSERT_TRUE(ble.Enable(false));
    // Neither the mouse nor the nameless bridges end it; the first named
    // bridge does, long before the late one.
    ASSERT_EQ(ble.EnumDevicesSync(true, true, 8000), 3);
    // Sorted by signal, not by time: the bridge that ended the scan stands last with -70.
    EXPECT_EQ(ble.DeviceList(), (QStringList{"BLE: Unknown", "BLE: Unknown", "BLE: First"}));
}

TEST_F(BLEBridge, AdapterOffDisablesWithTheWarning)
{
    auto gatt = std::make_unique<TFakeBleGatt>();
    gatt->Adapter = false;
    TBLEInterface ble(std::move(gatt));
    // The argument decides only whether the warning is shown; Enable fails either way.
    EXPECT_FALSE(ble.Enable(false));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
    EXPECT_FALSE(ble.Enable(true));
    EXPECT_EQ(TestUi().MessageTexts(),
              QStringList{QStringLiteral("Bluetooth adapter/device not found, maybe disconnected or turned off.\n"
                                         "Please enable Bluetooth first...")});
    // After a failed Enable a scan finds nothing, and the interface stays disabled.
    EXPECT_EQ(ble.EnumDevicesSync(true, false, 100), 0);
    EXPECT_FALSE(ble.Enabled());
}

} // namespace
