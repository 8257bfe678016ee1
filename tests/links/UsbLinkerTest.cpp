// The HID layer and the ZID USB linker over a fake hidapi table (there is
// no USB device here), the loader against the real library when the machine
// has it, and a program without hidapi.

#include "Bootloader.h"
#include "BootloaderFrontEnd.h"
#include "FHid.h"
#include "SerialPort.h"
#include "SettingsFixtures.h"
#include "SimRig.h"
#include "Torvan.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "TVBInterface.h"
#include "TestEnv.h"
#include "UsbHid.h"
#include "ZID_USBLinker.h"

#include <QByteArray>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One linker on the fake bus. Whatever the program writes is recorded as
// handed to hid_write; input reports are queued by the test or by the
// fake's answer to "CONN".
struct TFakeBus {
    struct TDevice {
        // FakeEnumerate hands out pointers into this string, so Devices must not change while an
        // enumerated list is still being read.
        std::string Path;
        unsigned short Vendor, Product;
    };
    std::vector<TDevice> Devices;
    // Storage for the list that FakeEnumerate returns. It stays valid until the next enumeration
    // or until the bus is reset.
    std::vector<hid_device_info> Infos;
    // What hid_init returns: 0 is success, -1 a library that fails to start. A test sets it before
    // it makes the linker, because the library is started along with that.
    int InitResult = 0;
    int Inits = 0, Exits = 0;
    bool Open = false;
    std::string OpenedPath;
    QList<QByteArray> Written;
    std::deque<QByteArray> Input;
    // The data of the answer to CONN, without report id and length. D7 marks a good answer; 01 and
    // 02 give "V1.02", and 15 06 30, each byte taken as a number (21, 6, 48), gives "210648".
    QByteArray ConnAnswer = QByteArray::fromHex("D7 01 00 02 00 15 06 30");
    bool AnswerConn = true;
    int Handle = 0; // its address is the device handle
};

// The hidapi table holds plain function pointers with no context argument, so the fakes share
// their state through this global. The fixture's SetUp replaces it, which keeps tests apart.
TFakeBus Bus;
// When set, the linker's data reports go to this port and its answers come
// back as input reports: a linker with an ESC behind it.
TSerialPort* Bridge = nullptr;

int FakeInit() { ++Bus.Inits; return Bus.InitResult; }
int FakeExit() { ++Bus.Exits; return 0; }

// An id of 0 matches any device, as in hidapi. With no match the result is null, which is also how
// hidapi reports an empty list.
hid_device_info* FakeEnumerate(unsigned short vid, unsigned short pid)
{
    Bus.Infos.clear();
    Bus.Infos.reserve(Bus.Devices.size());
    for (TFakeBus::TDevice& d : Bus.Devices) {
        if ((vid && vid != d.Vendor) || (pid && pid != d.Product))
            continue;
        hid_device_info info{};
        info.path = d.Path.data();
        info.vendor_id = d.Vendor;
        info.product_id = d.Product;
        Bus.Infos.push_back(info);
    }
    // The nodes are linked in a second pass, when the vector no longer grows and their addresses
    // are final. The last node keeps the null next from its zero initialisation and so ends the
    // list.
    for (size_t i = 0; i + 1 < Bus.Infos.size(); ++i)
        Bus.Infos[i].next = &Bus.Infos[i + 1];
    return Bus.Infos.empty() ? nullptr : Bus.Infos.data();
}

// There is nothing to free: the nodes belong to Bus.Infos and the paths to Bus.Devices.
void FakeFreeEnumeration(hid_device_info*) {}
// Opening by vendor and product id fails here, so a linker can be opened only through a path,
// which is what OpenedPath records.
hid_device_handle FakeOpen(unsigned short, unsigned short, const wchar_t*) { return nullptr; }

hid_device_handle FakeOpenPath(const char* path)
{
    for (const TFakeBus::TDevice& d : Bus.Devices)
        if (d.Path == path) {
            Bus.Open = true;
            Bus.OpenedPath = path;
            return &Bus.Handle;
        }
    return nullptr;
}

// Builds a report of full size: id 1, the data length, the data, then zeros. "abc" becomes 01 03
// 61 62 63 00 and so on.
QByteArray InputReportOf(const QByteArray& data)
{
    QByteArray r(ZidReportSize, '\0');
    r[0] = 1;
    r[1] = char(data.size());
    r.replace(2, data.size(), data);
    return r;
}

// Records the report first, then plays the device: it queues the answer to CONN or passes data on
// to the bridge. It reports full success in every case, so write errors are not simulated.
int FakeWrite(hid_device_handle, const unsigned char* data, size_t length)
{
    const QByteArray report(reinterpret_cast<const char*>(data), int(length));
    Bus.Written.append(report);
    // The whole report must match, five bytes with nothing after them. Other commands, such as
    // RESET, are recorded but get no answer.
    if (Bus.AnswerConn && report == QByteArray::fromHex("FD") + "CONN") {
        QByteArray answer(ZidReportSize, '\0');
        answer[0] = char(0xFD);
        answer[1] = char(Bus.ConnAnswer.size());
        answer.replace(2, Bus.ConnAnswer.size(), Bus.ConnAnswer);
        Bus.Input.push_back(answer);
    }
    // Byte 1 says how many data bytes follow the two header bytes. Just those go to the ESC's
    // line, so neither header nor padding reaches the bootloader.
    if (Bridge && report.size() >= 2 && uint8_t(report[0]) == ZidDataReportId)
        Bridge->WriteBytes(report.mid(2, uint8_t(report[1])));
    return int(length);
}

// Follows hidapi: the result is the number of bytes copied, or 0 when the time ran out. Queued
// reports go first and the bridge is asked only when the queue is empty, so an answer to CONN is
// delivered ahead of bytes from the ESC.
int FakeReadTimeout(hid_device_handle, unsigned char* data, size_t length, int ms)
{
    if (Bus.Input.empty() && Bridge) {
        // What the ESC sent, up to one report's worth.
        QByteArray got;
        // The caller's time-out covers the wait for the first byte alone. The rest is collected
        // with a short 5 ms limit; asking for a full report at once would make every short answer
        // last the whole time-out.
        Bridge->SetReadTotalTimeoutConstant(ms);
        Bridge->ReadBytes(got, 1);
        if (got.isEmpty())
            return 0;
        QByteArray more;
        Bridge->SetReadTotalTimeoutConstant(5);
        Bridge->ReadBytes(more, ZidMaxDataPerReport - 1);
        got += more;
        Bus.Input.push_back(InputReportOf(got));
    }
    if (Bus.Input.empty())
        return 0;
    const QByteArray r = Bus.Input.front();
    Bus.Input.pop_front();
    // A report is taken from the queue whole. If the caller's buffer is smaller, the remainder is
    // lost and does not show up in the next read.
    const size_t n = std::min(length, size_t(r.size()));
    std::memcpy(data, r.constData(), n);
    return int(n);
}

int FakeRead(hid_device_handle dev, unsigned char* data, size_t length) { return FakeReadTimeout(dev, data, length, 0); }
int FakeSetNonblocking(hid_device_handle, int) { return 0; }
// Feature reports fail with -1, hidapi's error value; the linker tests get by without them.
int FakeSendFeature(hid_device_handle, const unsigned char*, size_t) { return -1; }
int FakeGetFeature(hid_device_handle, unsigned char*, size_t) { return -1; }
void FakeClose(hid_device_handle) { Bus.Open = false; }

// n counts wide characters, not bytes. wcsncpy adds the closing zero only when the text is shorter
// than n, so the texts below have to stay shorter than the caller's buffer.
int CopyWide(const wchar_t* text, wchar_t* s, size_t n)
{
    std::wcsncpy(s, text, n);
    return 0;
}

int FakeManufacturer(hid_device_handle, wchar_t* s, size_t n) { return CopyWide(L"Fake", s, n); }
int FakeProduct(hid_device_handle, wchar_t* s, size_t n) { return CopyWide(L"ZID USB Linker", s, n); }
int FakeSerial(hid_device_handle, wchar_t* s, size_t n) { return CopyWide(L"0001", s, n); }
int FakeIndexed(hid_device_handle, int, wchar_t*, size_t) { return -1; }
const wchar_t* FakeError(hid_device_handle) { return L"fake error"; }

// The table is filled by position, so the order must be that of THidApi's members. Some entries
// share a signature, for example the manufacturer, product and serial functions: swapping those
// would still compile.
const THidApi FakeApi = {
    FakeInit, FakeExit, FakeEnumerate, FakeFreeEnumeration, FakeOpen, FakeOpenPath, FakeWrite, FakeReadTimeout,
    FakeRead, FakeSetNonblocking, FakeSendFeature, FakeGetFeature, FakeClose, FakeManufacturer, FakeProduct,
    FakeSerial, FakeIndexed, FakeError,
};

// Makes a report that may have arrived incomplete. With received set, the report is cut to that
// many bytes while the length byte keeps its claim: ("abcdefgh", 7) says 8 but carries 5 data
// bytes after the two header bytes.
QByteArray InputReport(const QByteArray& data, int received = -1, uint8_t id = 1)
{
    QByteArray r(ZidReportSize, '\0');
    r[0] = char(id);
    r[1] = char(data.size());
    r.replace(2, data.size(), data);
    return received < 0 ? r : r.left(received);
}

class UsbLinker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shared HID object is dropped before the table is exchanged, so that the next linker
        // creates a new one on the fake. TearDown keeps the same order, which closes everything
        // while the fake is still in place.
        FreeHidMain();
        Bus = TFakeBus();
        Bus.Devices.push_back({"/dev/hidraw7", ZidLinkerVendorId, ZidLinkerProductId});
        Bus.Devices.push_back({"/dev/hidraw8", 0x046D, 0xC52B}); // someone's mouse
        SetHidApiOverride(&FakeApi);
    }
    void TearDown() override
    {
        Bridge = nullptr;
        FreeHidMain();
        SetHidApiOverride(nullptr);
    }
    // A linker that found the fake device and connected.
    std::unique_ptr<TFVT_USBLinker> Connected()
    {
        auto linker = std::make_unique<TFVT_USBLinker>();
        linker->EnumHidDevices();
        EXPECT_TRUE(linker->Connect());
        // By now Bus.Written already holds the CONN report. A test that counts the reports of its
        // own writes has to clear the list first.
        return linker;
    }
    TTestFolders Folders;
};

TEST_F(UsbLinker, ConnHandshakeGivesTheVersionText)
{
    auto linker = std::make_unique<TFVT_USBLinker>();
    linker->EnumHidDevices();
    EXPECT_EQ(linker->DeviceCount(), 1) << "only the linker's ids count";
    ASSERT_TRUE(linker->Connect());
    EXPECT_TRUE(linker->Connected());
    EXPECT_EQ(Bus.OpenedPath, "/dev/hidraw7");
    ASSERT_EQ(Bus.Written.size(), 1);
    EXPECT_EQ(Bus.Written[0], QByteArray::fromHex("FD 43 4F 4E 4E")) << "the command and its 4 bytes";
    EXPECT_EQ(linker->ConnectionId(), QStringLiteral("ZID USB Linker V1.02_210648"));
    EXPECT_EQ(TFVT_USBLinker::VersionText(QByteArray::fromHex("D7 01 00 02 00 15 06 30")), QStringLiteral("V1.02_210648"));
    EXPECT_EQ(linker->ReadTotalTimeOut(), 500) << "the answer's 1000 ms were restored";
    EXPECT_TRUE(linker->Connect()) << "an open linker answers at once";
    // The count is still 1, so the second Connect sent no new handshake.
    EXPECT_EQ(Bus.Written.size(), 1);
    EXPECT_TRUE(linker->Reset());
    ASSERT_EQ(Bus.Written.size(), 2);
    EXPECT_EQ(Bus.Written[1], QByteArray::fromHex("FD") + "RESET") << "no answer is read";
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
}

TEST_F(UsbLinker, WrongConnAnswerFailsAndCloses)
{
    // Differs from the good answer in the first byte alone, D6 for D7, so it is that byte which
    // decides between success and failure.
    Bus.ConnAnswer = QByteArray::fromHex("D6 01 00 02 00 15 06 30");
    TFVT_USBLinker linker;
    linker.EnumHidDevices();
    EXPECT_FALSE(linker.Connect());
    EXPECT_FALSE(linker.IsDeviceOpen());
    EXPECT_FALSE(Bus.Open);
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    EXPECT_TRUE(TestUi().MessageTexts().first().startsWith(QStringLiteral("Connection to ZID-Linker failed!")));
}

TEST_F(UsbLinker, NoLinkerGivesDeviceNotFound)
{
    // What remains on the bus is the device with foreign ids, so this also shows that the linker
    // does not fall back on some other HID device.
    Bus.Devices.erase(Bus.Devices.begin());
    TFVT_USBLinker linker;
    linker.EnumHidDevices();
    EXPECT_EQ(linker.DeviceCount(), 0);
    EXPECT_FALSE(linker.Connect());
    EXPECT_EQ(linker.LastErrMsg(), QStringLiteral("Device not found"));
    EXPECT_EQ(TestUi().MessageTexts(), QStringList({"Connection to ZID-Linker failed!\n\nError: \"Device not found\""}));
}

TEST_F(UsbLinker, WritesInReportsOf58Bytes)
{
    auto linker = Connected();
    Bus.Written.clear();
    QByteArray data(130, '\0');
    // The bytes run from 1 to 130 with no value twice, so a report that starts at a wrong offset
    // or repeats a piece cannot compare equal.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i + 1);
    EXPECT_EQ(linker->Write(data, 130, true), 130);
    ASSERT_EQ(Bus.Written.size(), 3);
    // 130 bytes split as 58 + 58 + 14. The last report is short and is not padded.
    const int lengths[] = {58, 58, 14};
    int offset = 0;
    for (int i = 0; i < 3; ++i) {
        const QByteArray& r = Bus.Written[i];
        EXPECT_EQ(r.size(), lengths[i] + 2) << "the report as far as its data goes";
        EXPECT_EQ(uint8_t(r[0]), ZidDataReportId);
        EXPECT_EQ(uint8_t(r[1]), lengths[i]);
        EXPECT_EQ(r.mid(2), data.mid(offset, lengths[i]));
        offset += lengths[i];
    }
}

TEST_F(UsbLinker, InputReportsAreCheckedBeforeTheirDataIsTaken)
{
    auto linker = Connected();
    struct TReportCase {
        QByteArray Report;
        int Expected;
        bool Error;
    };
    const TReportCase cases[] = {
        {InputReport("ab", 2), 0, true},         // 2 bytes: not even the length and one byte
        {InputReport("abcdefgh", 7), 0, true},   // the length says 8, 5 came
        {InputReport("abcde", 7), 5, false},
        {InputReport(QByteArray(58, 'x')), 58, false},
    };
    for (const auto& c : cases) {
        Bus.Input.push_back(c.Report);
        QByteArray data;
        const int n = linker->GetInputReport(data);
        EXPECT_EQ(n, c.Expected) << c.Report.toHex().constData();
        if (c.Error) {
            EXPECT_EQ(linker->LastErrMsg(), QStringLiteral("GetInputReport Error"));
        }
        EXPECT_EQ(data.size(), c.Expected);
        // After a rejected report the id reads 0, not the 1 that the report carried.
        EXPECT_EQ(linker->InputReportID(), c.Error ? 0 : 1);
    }
    // A read collects reports until it has enough or one brings nothing.
    Bus.Input.push_back(InputReport("0123456789"));
    Bus.Input.push_back(InputReport("abc"));
    QByteArray got;
    // Reports are taken whole: 10 bytes are fewer than the 12 wanted, so the next 3 are added and
    // the result is 13. A caller must be ready for more than it asked for.
    EXPECT_EQ(linker->Read(got, 12, true), 13);
    EXPECT_EQ(got, QByteArray("0123456789abc"));
    Bus.Input.push_back(InputReport("xy"));
    // The queue is empty after these two bytes, so the fake returns 0 and the read ends with 2 of
    // the 5.
    EXPECT_EQ(linker->Read(got, 5, true), 2) << "a time-out ends it";
}

TEST_F(UsbLinker, DisconnectRaisesTheEventOncePerOpenLinker)
{
    auto linker = Connected();
    int lost = 0;
    linker->SetOnConnectionLost([&](QObject* sender) {
        EXPECT_EQ(sender, linker.get());
        ++lost;
    });
    EXPECT_TRUE(linker->Disconnect());
    EXPECT_FALSE(Bus.Open);
    // Disconnecting a closed linker still succeeds, but it raises no second event, which lost == 1
    // confirms.
    EXPECT_TRUE(linker->Disconnect());
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(linker->Connected());
    EXPECT_EQ(linker->Write("abc", 3, true), 0) << "a closed linker sends nothing";
}

TEST_F(UsbLinker, LibraryThatWillNotStartDisablesHidOnly)
{
    Bus.InitResult = -1;
    // The log has to be on before the linker is made, because the failed library start is logged
    // at that moment.
    EnableLog();
    LogClear();
    TFVT_USBLinker linker;
    ASSERT_TRUE(HidMainExists());
    EXPECT_EQ(HidMain()->Controller(), nullptr);
    EXPECT_EQ(HidMain()->StartError(), QStringLiteral("Can't initialize HIDAPI library"));
    linker.EnumHidDevices();
    EXPECT_EQ(linker.DeviceCount(), 0);
    EXPECT_FALSE(linker.Connect());
    EXPECT_EQ(linker.LastErrMsg(), QStringLiteral("Device not found"));
    bool logged = false;
    // Log entries form a tree and the message may sit at any depth, so every branch is walked. The
    // type is std::function because the lambda calls itself by name.
    std::function<void(const TColTreeViewItem*)> scan = [&](const TColTreeViewItem* e) {
        logged = logged || e->Text().contains(QStringLiteral("HID adapters disabled: Can't initialize HIDAPI library"));
        for (int i = 0; i < e->Count(); ++i)
            scan(e->Items(i));
    };
    for (const auto& e : LogTopEntries())
        scan(e.get());
    // The finding is already kept in logged, so the log can be switched off and emptied before the
    // check, and no entries are left for later tests.
    DisableLog();
    LogClear();
    EXPECT_TRUE(logged);
}

TEST_F(UsbLinker, BootloaderListsTheLinkerAfterItsSerialPorts)
{
    TTVBInterface link;
    link.Bootloader()->SetBootInitPauseMs(0);
    link.SetAllowZIDLinkerMode(true);
    link.EnumComPorts(false);
    EXPECT_TRUE(link.IsZIDPresent());
    QStringList ports;
    ASSERT_TRUE(link.GetComPortList(ports));
    EXPECT_EQ(ports.last(), QStringLiteral("ZID USB Linker [HID]"));
    EXPECT_EQ(link.PortCount(), ports.size());
    // The linker comes last in the list, so the last index selects it. From then on the port is
    // called "ZID USB", not by its longer list text, and SetPort accepts that short name too.
    link.SetPortIndex(link.PortCount() - 1);
    EXPECT_TRUE(link.ZIDLinkerMode());
    EXPECT_EQ(link.Port(), QStringLiteral("ZID USB"));
    EXPECT_EQ(link.Baudrate(), 19200);
    link.SetPort(QStringLiteral("ttyS0"));
    EXPECT_FALSE(link.ZIDLinkerMode());
    link.SetPort(QStringLiteral("ZID USB"));
    EXPECT_TRUE(link.ZIDLinkerMode());
    // No ESC behind the linker: two tries, then the linker's own message.
    EXPECT_FALSE(link.ConnectDevice(true));
    EXPECT_TRUE(Bus.Written.size() >= 2) << "CONN and the boot frames went out as reports";
    const QStringList texts = TestUi().MessageTexts();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts.last().contains(QStringLiteral("Disconnect and reconnect the ZID-USB-Tool"))) << qPrintable(texts.last());
}

// A linker with the bootloader emulator behind it: the linker's data reports
// go to the emulator's line and its answers come back as input reports. The
// link is in linker mode on it.
struct TLinkerRig {
    // The order matters: the emulator must run before its port path is known, the path must be in
    // the environment before Line enumerates, and Line must be open before Bridge points to it,
    // because FakeWrite uses Bridge at once.
    explicit TLinkerRig(const TSimEscConfig& esc)
    {
        auto frontEnd = std::make_unique<TBootloaderFrontEnd>();
        // The plain pointer is taken before ownership moves into the rig. It is valid as long as
        // Rig lives.
        FrontEnd = frontEnd.get();
        Rig = std::make_unique<TSimRig>(std::move(frontEnd), TSimRigOptions().WithEsc(esc));
        EXPECT_TRUE(Rig->Start());
        qputenv(ExtraPortsEnvVar, Rig->PortPath().toLocal8Bit());
        Line.EnumComPorts(false);
        Line.SetPort(Rig->PortPath());
        EXPECT_TRUE(Line.Open(false));
        Bridge = &Line;
        Link = std::make_unique<TTVBInterface>();
        Link->Bootloader()->SetBootInitPauseMs(0);
        Link->SetAllowZIDLinkerMode(true);
        Link->EnumComPorts(false);
        Link->SetPort(QStringLiteral("ZID USB"));
    }
    ~TLinkerRig()
    {
        // The link goes first, while the bridge can still carry what it sends on closing. Bridge
        // is then cleared before Line closes, so the fake does not use a closed port.
        Link.reset();
        Bridge = nullptr;
        Line.Close();
        Rig->Stop();
        qunsetenv(ExtraPortsEnvVar);
    }

    TBootloaderFrontEnd* FrontEnd = nullptr;
    std::unique_ptr<TSimRig> Rig;
    TSerialPort Line;
    std::unique_ptr<TTVBInterface> Link;
};

TEST_F(UsbLinker, BootloaderLinkWorksThroughTheLinker)
{
    SettingsFixtures::TBlockParams params;
    params.Name = "Behind USB";
    // With true the settings are stored enciphered. The name read back below therefore shows that
    // the section came through the linker's reports intact and was deciphered.
    TLinkerRig r(SimEscConfig(params, true));
    TTVBInterface& link = *r.Link;
    ASSERT_TRUE(link.ZIDLinkerMode());
    ASSERT_TRUE(link.ConnectDevice(true)) << qPrintable(TestUi().MessageTexts().join('|'));
    EXPECT_EQ(link.DeviceIDConnected(), 0x3306);
    QByteArray section;
    ASSERT_TRUE(link.Send_cmd_DeviceReadTorvanSetupSection(section));
    TTorvan esc;
    ASSERT_EQ(esc.ReadSetupFromBinString(section, false), _SetupReadSuccess);
    EXPECT_EQ(esc.Get_Eep_Name(), QStringLiteral("Behind USB"));
    // Blocks of 1 KiB leave in reports of at most 58 bytes.
    const QByteArray data(1500, 0x42);
    ASSERT_TRUE(link.Send_cmd_DeviceWrite(data, 0x3000));
    EXPECT_TRUE(link.Send_cmd_DeviceVerify(data, 0x3000, nullptr, true));
    EXPECT_EQ(r.Rig->Esc(0).Peek(0x3000, 1500), data);
    // 60 is the id, the length byte and at most 58 data bytes. The loop covers every report since
    // the connect, not just those of the write.
    for (const QByteArray& report : Bus.Written)
        EXPECT_LE(report.size(), 60);
    EXPECT_TRUE(link.DisconnectDevice());
    EXPECT_FALSE(Bus.Open) << "the linker is closed with the link";
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << qPrintable(TestUi().MessageTexts().join('|'));
}

// Through the linker the connect has two attempts. A boot answer with one
// flipped bit of the MCU id (AT32F415 0x0F06 -> STM32F031 0x1F06) ends on the
// ESC's own MCU or fails; it never names the other one.
TEST_F(UsbLinker, FlippedBootAnswerThroughTheLinkerEndsOnTheRightMcuOrFails)
{
    const struct {
        int FlipAnswer;
        bool Connects;
    } cases[] = {
        {1, true},  // 1 differs from 2 (one failure), 2 and 3 agree
        {2, false}, // 1 differs from 2, 2 from 3: the two attempts are spent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.FlipAnswer);
        SettingsFixtures::TBlockParams params;
        params.McuId = 0x0F06;
        TLinkerRig r(SimEscConfig(params, false));
        TTVBInterface& link = *r.Link;
        // Flips bit 4 of byte 4 in the chosen answer. Four bytes precede the MCU id in the boot
        // info, so byte 4 is its high byte: 0x0F XOR 0x10 = 0x1F, which turns 0x0F06 into 0x1F06.
        r.FrontEnd->SetBootInfoFlip(TSimBitFlip::At(c.FlipAnswer, 4, 4));
        ASSERT_TRUE(link.ZIDLinkerMode());
        EXPECT_EQ(link.ConnectDevice(true), c.Connects);
        // Each answer is compared with the one before it, so both cases need three: in the first
        // the third confirms the second, in the other it brings the second mismatch.
        EXPECT_EQ(r.FrontEnd->BootAnswers(), 3);
        if (c.Connects) {
            EXPECT_EQ(link.DeviceIDConnected(), 0x0F06);
            EXPECT_TRUE(link.Is_64k());
            QByteArray section;
            ASSERT_TRUE(link.Send_cmd_DeviceReadTorvanSetupSection(section));
            EXPECT_EQ(section, r.Rig->Esc(0).SetupSection());
            EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << qPrintable(TestUi().MessageTexts().join('|'));
        } else {
            EXPECT_EQ(link.DeviceIDConnected(), 0);
            EXPECT_EQ(link.MCUIdRaw(), 0) << "no id came twice alike";
            const QStringList texts = TestUi().MessageTexts();
            ASSERT_EQ(texts.size(), 1);
            EXPECT_TRUE(texts.first().startsWith(QStringLiteral("Connection to ESC failed!"))) << qPrintable(texts.first());
        }
        link.DisconnectDevice();
        // The messages are shared by all cases. Without this, the failure text of one case would
        // be counted in the next.
        TestUi().Clear();
    }
}

// -- without the fake ----------------------------------------------------------------

class HidLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        FreeHidMain();
        // Without an override, loading goes to the shared library by its names.
        SetHidApiOverride(nullptr);
        FNames = HidApiLibraryNames();
    }
    void TearDown() override
    {
        FreeHidMain();
        // The list of names is global to the process, so the saved one is put back for the tests
        // that follow.
        SetHidApiLibraryNames(FNames);
    }
    QStringList FNames;
    TTestFolders Folders;
};

TEST_F(HidLibrary, ProgramRunsWithoutHidapi)
{
    SetHidApiLibraryNames({QStringLiteral("libhidapi-not-installed.so.0")});
    // Loading directly throws, while creating the link below must not: there the failure ends up
    // in StartError and the controller stays null.
    EXPECT_THROW(LoadHidApi(), EFHidError);
    // What start-up creates: the bootloader link with its linker.
    std::unique_ptr<TTVBInterface> link;
    ASSERT_NO_THROW(link = std::make_unique<TTVBInterface>());
    ASSERT_TRUE(HidMainExists());
    EXPECT_EQ(HidMain()->Controller(), nullptr);
    EXPECT_TRUE(HidMain()->StartError().endsWith(QStringLiteral(": libhidapi-not-installed.so.0")))
        << qPrintable(HidMain()->StartError());
    link->SetAllowZIDLinkerMode(true);
    link->EnumComPorts(false);
    EXPECT_FALSE(link->IsZIDPresent());
}

TEST_F(HidLibrary, ResolvesEveryFunctionOfTheInstalledLibrary)
{
    try {
        const THidApi& api = LoadHidApi();
        // Reads the table as a plain array of pointers to check each entry without naming it. This
        // holds as long as THidApi consists of function pointers and nothing else.
        const void* const* slot = reinterpret_cast<const void* const*>(&api);
        for (size_t i = 0; i < sizeof(THidApi) / sizeof(void*); ++i)
            EXPECT_NE(slot[i], nullptr) << i;
    } catch (const EFHidError& e) {
        // A machine without the library is skipped, not failed. An entry that is null in a loaded
        // table still fails the test.
        GTEST_SKIP() << "no hidapi here: " << e.what();
    }
}

} // namespace
