// The manager without a device: its defaults, its options in the settings
// file, the interface type with its events, and the port timer.

#include "CleanFlightInterface.h"
#include "HexRes.h"
#include "IniFile.h"
#include "MainIniStorage.h"
#include "ScriptedUi.h"
#include "SerialBaudrates.h"
#include "SerialPort.h"
#include "SimRig.h"
#include "TVBInterface.h"
#include "TestEnv.h"
#include "TorvanSConst.h"
#include "TorvanInterfaceManager.h"
#include "UniSerialInterface.h"

#include <QFile>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The scan settings and the environment outlive a single test, so each test starts from the same
// values; reading a settings file changes the two scan variables.
class ManagerSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        BLEScanTime = 2000;
        BLEScanFirstOnly = false;
        // Extra ports left in the environment would appear in the port list of tests that expect
        // none.
        qunsetenv(ExtraPortsEnvVar);
    }
    TTestFolders Folders;
};

// Records the names of the manager's events in the order they fire.
struct TEventLog {
    // The connected lambdas hold this object's address, so the log must stay in place, neither
    // copied nor moved, while the manager fires events.
    explicit TEventLog(TTorvanInterfaceManager& m)
    {
        // The returned lambda takes no arguments. Qt lets a slot accept fewer arguments than its
        // signal sends, so one helper serves signals of different shapes.
        auto add = [this](const char* name) { return [this, name] { Names << QString::fromLatin1(name); }; };
        QObject::connect(&m, &TTorvanInterfaceManager::OnUpdateInterfaceConnectionState, add("ConnectionState"));
        QObject::connect(&m, &TTorvanInterfaceManager::OnSetupToControls, add("SetupToControls"));
        QObject::connect(&m, &TTorvanInterfaceManager::OnUpdateCopyPasteBtnVisibility, add("CopyPaste"));
        QObject::connect(&m, &TTorvanInterfaceManager::OnUpdateMultiESCInfo, add("MultiESCInfo"));
        QObject::connect(&m, &TTorvanInterfaceManager::OnUpdateMultiESCButtonVisibility, add("ButtonVisibility"));
        QObject::connect(&m, &TTorvanInterfaceManager::OnESCInterfacetypeChange, add("TypeChange"));
        QObject::connect(&m, &TTorvanInterfaceManager::OnUpdateInterfacePanelVisiblity, add("PanelVisibility"));
        QObject::connect(&m, &TTorvanInterfaceManager::OnAfterEnumComports, add("AfterEnum"));
        QObject::connect(&m, &TTorvanInterfaceManager::OnBeforeEnumComports, add("BeforeEnum"));
        // This event also records its text, so a test can tell one result message from another.
        QObject::connect(&m, &TTorvanInterfaceManager::OnUpdateLastResultMsg,
                         [this](const QString& s) { Names << QStringLiteral("LastResult:") + s; });
    }
    QStringList Names;
};

// These are the values before any settings file is read, and they differ from the read defaults:
// the port scan, the port test and the HID devices are off here, but an empty file turns them on.
TEST_F(ManagerSettings, DefaultsAfterConstruction)
{
    TTorvanInterfaceManager m;
    EXPECT_EQ(m.ESCInterfaceType(), _InterfaceInvalid);
    EXPECT_EQ(m.CurrentESCNum(), 1);
    EXPECT_EQ(m.ConnectDeviceRetry(), 5);
    EXPECT_TRUE(m.ShowSuccessMsg());
    EXPECT_TRUE(m.MergeThrottle());
    // Joined with ||, so a single option that is on fails the check; the groups of options
    // expected on are joined with && for the same reason.
    EXPECT_FALSE(m.MergeMotorDir() || m.MergeLED() || m.MergeCurrentSenseCalibration() || m.MergeMusic());
    EXPECT_TRUE(m.PlaybackMinusOneOctave() && m.ShowSpacesInMusicScript() && m.ShowNumeratorInMusicScript());
    EXPECT_FALSE(m.AutoPortScan() || m.TestPortOnEnum() || m.UseHidDevices() || m.DontShowBLEFlashWarning());
    EXPECT_TRUE(m.RebootF7FCOnDisconnect());
    EXPECT_EQ(m.ExtendedWaitTimeOnFCconnect(), 5000);
    EXPECT_TRUE(m.AutoSetDTR_RTS());
    EXPECT_EQ(m.LastServerTime(), 0);
    EXPECT_FALSE(m.ComportListTimer()->isActive());
    EXPECT_EQ(m.ComportListTimer()->interval(), 100);
    // With no type chosen the per-link answers are empty.
    EXPECT_EQ(m.Port(), QString());
    EXPECT_EQ(m.PortCount(), 0);
    EXPECT_EQ(m.Baudrate(), 0);
    EXPECT_FALSE(m.InterfaceConnected() || m.DeviceConnected() || m.InterfaceMultiESCEnabled());
    EXPECT_EQ(m.GetMaxESCNumToCheck(), 1);
    EXPECT_EQ(m.GetESCNumStr(), "ESC#1");
    EXPECT_EQ(m.GetESCSelectedMasterOrFirstTarget(), 1);
    // Slots are numbered from 1 to 8, like the ESC numbers the user sees, so the loop does not
    // start at 0.
    for (int i = 1; i <= 8; ++i) {
        EXPECT_FALSE(m.ESCs_stored()[i].TargetFound);
        EXPECT_EQ(m.Torvan_stored()[i].GetReadSettingResult(), _SetupReadFailed);
    }
}

// InitFirmware answers false in both cases, so its return value cannot tell a missing library from
// a corrupt one; the second message does.
TEST_F(ManagerSettings, InitFirmwareReportsTheCatalogueLoad)
{
    // No library file is no failure (nothing ships it: the user's own files
    // are the catalogue then); a library that cannot be read is one.
    const struct {
        const char* name;
        bool writeLibrary;
        const char* said;
    } cases[] = {
        {"no library file", false, "ESC Data loaded."},
        {"a corrupt library file", true, "Loading ESC Data FAILED."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each case, so that the first really has no library and the outcome does
        // not depend on what an earlier run left.
        QFile::remove(AppDir + HexLibraryFileName);
        if (c.writeLibrary) {
            // The file object goes out of scope at the end of this block, which closes the file
            // and flushes its bytes before the manager tries to load them.
            QFile f(AppDir + HexLibraryFileName);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("Torvan32Hex not a library at all"));
        }
        TTorvanInterfaceManager m;
        QStringList texts;
        // Connected before InitFirmware is called, since the "loading" message is sent during that
        // call.
        QObject::connect(&m, &TTorvanInterfaceManager::OnUpdateLastResultMsg, [&](const QString& s) { texts << s; });
        EXPECT_FALSE(m.InitFirmware());
        EXPECT_EQ(texts, QStringList({"ESC Data loading...", c.said}));
    }
    // The last case leaves its corrupt library behind; it is removed so that later code in the
    // same folder does not load it.
    QFile::remove(AppDir + HexLibraryFileName);
}

// With no key in the file, each value read is the default of ReadIniSettings, not the one set by
// the constructor. The interface type shows it: invalid after construction, the flight-controller
// type after reading.
TEST_F(ManagerSettings, EmptyFileGivesTheReadDefaults)
{
    TMemIniFile ini;
    TTorvanInterfaceManager m;
    m.ReadIniSettings(&ini);
    EXPECT_TRUE(m.AutoPortScan());
    EXPECT_TRUE(m.TestPortOnEnum());
    // The option has to reach both link objects as well as the manager, whichever type is chosen.
    EXPECT_TRUE(m.UniSerialInterf()->TestPortOnEnum());
    EXPECT_TRUE(m.CfIntf()->TestPortOnEnum());
    EXPECT_TRUE(m.UseHidDevices());
    EXPECT_EQ(m.ESCInterfaceType(), _M_Torvan32_TVB_CF_Intf);
    EXPECT_EQ(m.ConnectDeviceRetry(), 5);
    EXPECT_TRUE(m.ShowSuccessMsg());
    EXPECT_EQ(m.BluetoothLEScanTime(), 2000);
}

// Each case writes one key and checks all three results, so mending one value must not disturb the
// others. Types 3 and 15 fall back to the flight-controller type while 12 and 13 are kept; retries
// of 0 and -7 both become 1; scan times of 0 and -300 both read as 0.
TEST_F(ManagerSettings, ValuesOutOfRangeAreMended)
{
    struct TCase {
        const char* Key;
        const char* Value;
        TESCInterfaceType Type;
        int Retry;
        int ScanTime;
    };
    const TCase cases[] = {
        {"InterfaceType", "3", _M_Torvan32_TVB_CF_Intf, 5, 2000},
        {"InterfaceType", "15", _M_Torvan32_TVB_CF_Intf, 5, 2000},
        {"InterfaceType", "12", _K_Torvan32_TVB_4wif_Intf, 5, 2000},
        {"InterfaceType", "13", _L_Torvan32_TVB_Com_Intf, 5, 2000},
        {"4wifConnectDeviceRetry", "0", _M_Torvan32_TVB_CF_Intf, 1, 2000},
        {"4wifConnectDeviceRetry", "-7", _M_Torvan32_TVB_CF_Intf, 1, 2000},
        {"BLEScanTime", "0", _M_Torvan32_TVB_CF_Intf, 5, 0},
        {"BLEScanTime", "-300", _M_Torvan32_TVB_CF_Intf, 5, 0},
        {"BLEScanTime", "4500", _M_Torvan32_TVB_CF_Intf, 5, 4500},
    };
    for (const TCase& c : cases) {
        // Both are globals shared by the cases. Without the reset, the case with -300 would leave
        // BLEScanFirstOnly true for the case with 4500.
        BLEScanTime = 2000;
        BLEScanFirstOnly = false;
        TMemIniFile ini;
        // The scan time is stored in a section of its own; written under "Interface" it would not
        // test the key that is read.
        const QString section = QString::fromLatin1(c.Key) == "BLEScanTime" ? "BLE_Interface" : "Interface";
        ini.WriteString(section, QString::fromLatin1(c.Key), QString::fromLatin1(c.Value));
        TTorvanInterfaceManager m;
        m.ReadIniSettings(&ini);
        EXPECT_EQ(m.ESCInterfaceType(), c.Type) << c.Key << "=" << c.Value;
        EXPECT_EQ(m.ConnectDeviceRetry(), c.Retry) << c.Key << "=" << c.Value;
        EXPECT_EQ(m.BluetoothLEScanTime(), c.ScanTime) << c.Key << "=" << c.Value;
        // The manager reports 0 for the automatic scan, yet the global does not hold 0: the real
        // limit is kept there, and the flag marks the mode.
        if (c.ScanTime == 0) {
            // The automatic scan: the first bridge found, within 2000 ms.
            EXPECT_TRUE(BLEScanFirstOnly);
            EXPECT_EQ(BLEScanTime, 2000);
        }
    }
}

// Writes from one manager and reads into another. Values such as 3 retries, 1234 ms and 3500 ms
// differ from the defaults of 5, 5000 and 2000, so a key that was skipped on either side shows up.
TEST_F(ManagerSettings, RoundTripKeepsEveryOptionInTheKeyOrder)
{
    TMemIniFile ini;
    {
        TTorvanInterfaceManager m;
        // Switched off first, so that choosing the type does not start the port timer.
        m.SetAutoPortScan(false);
        m.SetESCInterfacetype(_K_Torvan32_TVB_4wif_Intf);
        m.SetTestPortOnEnum(true);
        m.SetUseHidDevices(true);
        m.SetConnectDeviceRetry(3);
        m.SetRebootF7FCOnDisconnect(false);
        m.SetExtendedWaitTimeOnFCconnect(1234);
        m.SetAutoSetDTR_RTS(false);
        m.SetDontShowBLEFlashWarning(true);
        // The two links get opposite values on purpose: if their keys were swapped, both the
        // expected lines and the values read back would differ.
        m.UniSerialInterf()->SetBluetoothLEenabled(true);
        m.CfIntf()->SetBluetoothLEenabled(false);
        m.SetBluetoothLEScanTime(3500);
        m.SetShowSuccessMsg(false);
        m.SetMergeMotorDir(true);
        m.SetMergeThrottle(false);
        m.SetMergeLED(true);
        m.SetMergeCurrentSenseCalibration(true);
        m.SetMergeMusic(true);
        m.SetShowNumeratorInMusicScript(false);
        m.SetShowSpacesInMusicScript(false);
        m.SetPlaybackMinusOneOctave(false);
        m.WriteIniSettings(&ini);
    }
    // The comparison is by whole lines, so the order of sections and keys is fixed as well as the
    // values. A new option in the file needs its line here at the right place.
    const QStringList expected = {
        "[Interface]", "InterfaceType=12", "AutoPortScan=0", "TestPortOnEnum=1", "UseHidDevices=1",
        "4wifConnectDeviceRetry=3", "RebootF7FCOnDisconnect=0", "ExtendedWaitTimeOnFCconnect=1234",
        "FC-4wifFCAutoSetDTR_RTS=0", "", "[BLE_Interface]", "DontShowBLEFlashWarning=1", "4wif_BLEenabled=1",
        "FC-4wif_BLEenabled=0", "BLEScanTime=3500", "", "[General]", "ShowSuccessMsg=0", "", "[MergeSettings]",
        "MergeMotorDir=1", "MergeThrottle=0", "MergeLED=1", "MergeCurrentSenseCalibration=1", "MergeMusic=1", "",
        "[MusicEditor]", "ShowNumeratorInMusicScript=0", "ShowSpacesInMusicScript=0", "PlaybackMinusOneOctave=0"};
    // Only blank lines at the very end are dropped; those between sections are part of the
    // expected text.
    QStringList lines = ini.GetStrings();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    EXPECT_EQ(lines, expected);

    // The first manager left 3500 in this global. Set back to 2000, it can reach 3500 again only
    // through the file.
    BLEScanTime = 2000;
    TTorvanInterfaceManager m;
    m.ReadIniSettings(&ini);
    EXPECT_EQ(m.ESCInterfaceType(), _K_Torvan32_TVB_4wif_Intf);
    EXPECT_FALSE(m.AutoPortScan());
    EXPECT_TRUE(m.TestPortOnEnum());
    EXPECT_TRUE(m.UseHidDevices());
    EXPECT_EQ(m.ConnectDeviceRetry(), 3);
    EXPECT_FALSE(m.RebootF7FCOnDisconnect());
    EXPECT_EQ(m.ExtendedWaitTimeOnFCconnect(), 1234);
    EXPECT_FALSE(m.AutoSetDTR_RTS());
    // The manager hands this option on to the flight-controller link, so it is checked at both
    // places.
    EXPECT_FALSE(m.CfIntf()->AutoSetDTR_RTS());
    EXPECT_TRUE(m.DontShowBLEFlashWarning());
    EXPECT_TRUE(m.UniSerialInterf()->BluetoothLEenabled());
    EXPECT_FALSE(m.CfIntf()->BluetoothLEenabled());
    EXPECT_EQ(m.BluetoothLEScanTime(), 3500);
    EXPECT_FALSE(m.ShowSuccessMsg());
    EXPECT_TRUE(m.MergeMotorDir());
    EXPECT_FALSE(m.MergeThrottle());
    EXPECT_TRUE(m.MergeLED() && m.MergeCurrentSenseCalibration() && m.MergeMusic());
    EXPECT_FALSE(m.ShowNumeratorInMusicScript() || m.ShowSpacesInMusicScript() || m.PlaybackMinusOneOctave());
}

// Pins the events of a type change and their order, which depends on the port scan. With the scan
// off the ports are enumerated inside the call, so "AfterEnum" comes first; with it on that event
// is absent, because the timer does the work later. "PanelVisibility" fires twice in either case.
TEST_F(ManagerSettings, TypeChangeEventsAndNoRepeat)
{
    TTorvanInterfaceManager m;
    m.SetAutoPortScan(false);
    TEventLog events(m);
    EXPECT_TRUE(m.SetESCInterfacetype(_M_Torvan32_TVB_CF_Intf));
    EXPECT_EQ(events.Names, QStringList({"AfterEnum", "ConnectionState", "PanelVisibility", "PanelVisibility",
                                         "TypeChange", "SetupToControls"}));
    // Three dots stand for "no port selected" once a type is chosen; without a type the port is an
    // empty string.
    EXPECT_EQ(m.Port(), "...");

    // The same type again: nothing at all.
    events.Names.clear();
    EXPECT_TRUE(m.SetESCInterfacetype(_M_Torvan32_TVB_CF_Intf));
    EXPECT_TRUE(events.Names.isEmpty());
    EXPECT_TRUE(TestUi().Calls().isEmpty());

    // "No interface" is a valid choice but answers False.
    EXPECT_FALSE(m.SetESCInterfacetype(_InterfaceInvalid));
    EXPECT_EQ(m.ESCInterfaceType(), _InterfaceInvalid);

    // With automatic port scan, the timer enumerates after 100 ms instead.
    m.SetAutoPortScan(true);
    events.Names.clear();
    EXPECT_TRUE(m.SetESCInterfacetype(_K_Torvan32_TVB_4wif_Intf));
    EXPECT_EQ(events.Names, QStringList({"ConnectionState", "PanelVisibility", "PanelVisibility", "TypeChange",
                                         "SetupToControls"}));
    // No event loop has run since the timer started, so it is still waiting for its first tick.
    EXPECT_TRUE(m.ComportListTimer()->isActive());
    EXPECT_EQ(m.ComportListTimer()->interval(), 100);
}

// The direct bootloader adapter without a port: its link says why it cannot
// connect, and the type takes the HID option to the link.
TEST_F(ManagerSettings, BootloaderTypeRoutesToItsLink)
{
    for (const bool hid : {false, true}) {
        SCOPED_TRACE(hid ? "HID devices on" : "HID devices off");
        // The recorded messages are shared by both passes. The list is compared whole below, so
        // the message of the first pass would make the second fail.
        TestUi().Clear();
        TTorvanInterfaceManager m;
        m.SetAutoPortScan(false);
        // Set before the type is chosen. The link still answers false at this point, even with the
        // option on; it takes the value over only when its type is selected.
        m.SetUseHidDevices(hid);
        EXPECT_TRUE(m.TVBInterf()->WaitforArduinoBootloader());
        EXPECT_EQ(m.TVBInterf()->BootloaderMode(), BootTorvan);
        EXPECT_FALSE(m.TVBInterf()->AllowZIDLinkerMode());
        ASSERT_TRUE(m.SetESCInterfacetype(_L_Torvan32_TVB_Com_Intf));
        EXPECT_EQ(m.TVBInterf()->AllowZIDLinkerMode(), hid);
        EXPECT_EQ(m.Port(), "...");
        EXPECT_EQ(m.Baudrate(), 19200);
        // With this type chosen the option reaches the link at once, without another type change.
        m.SetTestPortOnEnum(true);
        EXPECT_TRUE(m.TVBInterf()->TestPortOnEnum());
        m.SetTestPortOnEnum(false);

        // There is no port to open, so the connection fails, and the three dots of the empty
        // selection appear in the message in place of a port name.
        EXPECT_FALSE(m.DoBtnConnect());
        EXPECT_FALSE(m.InterfaceConnected());
        EXPECT_FALSE(m.ESCs_stored()[1].TargetFound);
        EXPECT_EQ(TestUi().MessageTexts(),
                  QStringList({"Connection to Torvan Bootloader at ... failed!\n\nError:\"Unable to open port "
                               "\"...\"\"\n\nPlease check usb/serial port settings!"}));
    }
}

// Switching Bluetooth LE on with the bootloader interface chosen leaves its
// link on serial ports, but the ports are enumerated again.
TEST_F(ManagerSettings, BluetoothOnTheBootloaderTypeOnlyReenumerates)
{
    TTorvanInterfaceManager m;
    m.SetAutoPortScan(false);
    ASSERT_TRUE(m.SetESCInterfacetype(_L_Torvan32_TVB_Com_Intf));
    // Counting starts after the type was chosen, because that choice enumerates once itself; the
    // single count expected below belongs to the Bluetooth switch.
    int enums = 0;
    QObject::connect(&m, &TTorvanInterfaceManager::OnBeforeEnumComports, [&] { ++enums; });
    m.SetBluetoothLEenabled(true);
    EXPECT_FALSE(m.BluetoothLEenabled());
    EXPECT_FALSE(m.TVBInterf()->BluetoothLEenabled());
    EXPECT_EQ(enums, 1);
}

// Follows the timer through its two intervals: the first enumeration comes after 100 ms, and as
// long as no port is found the next ones follow at 2000 ms. Once a port is found, the timer stops.
TEST_F(ManagerSettings, PortTimerRepeatsWhileNoPortThenStops)
{
    TTorvanInterfaceManager m;
    m.SetAutoPortScan(false);
    ASSERT_TRUE(m.SetESCInterfacetype(_M_Torvan32_TVB_CF_Intf));
    // Turned on only after the first type is set, so that the change to the 4-way type below is
    // what starts the timer.
    m.SetAutoPortScan(true);
    int enums = 0;
    QObject::connect(&m, &TTorvanInterfaceManager::OnBeforeEnumComports, [&] { ++enums; });
    ASSERT_TRUE(m.SetESCInterfacetype(_K_Torvan32_TVB_4wif_Intf));
    ASSERT_EQ(m.ComportListTimer()->interval(), 100);
    // The 5000 ms is only an upper limit for a slow machine; the wait ends as soon as the first
    // enumeration is seen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return enums == 1; }, 5000));
    // The counter rises before the enumeration begins, so pending events are handled once more
    // before its outcome is checked.
    QCoreApplication::processEvents();
    if (m.PortCount() > 0) {
        // A machine with serial ports of its own: found at once, no repeat.
        EXPECT_FALSE(m.ComportListTimer()->isActive());
        GTEST_SKIP() << "this machine has serial ports of its own; the repeat while none is found is not reachable";
    }
    EXPECT_TRUE(m.ComportListTimer()->isActive());
    EXPECT_EQ(m.ComportListTimer()->interval(), 2000);

    // A port appears: the next tick finds it, selects it and stops.
    TSimRig rig(std::make_unique<TEchoFrontEnd>());
    ASSERT_TRUE(rig.Start());
    // Set only once the rig runs, since its path is not known before. The manager is not told
    // about it: the next tick has to find the port by itself.
    qputenv(ExtraPortsEnvVar, rig.PortPath().toLocal8Bit());
    // The limit leaves room for several 2000 ms intervals. A count of exactly 2 means that the
    // first repeat already found the port.
    ASSERT_TRUE(QTest::qWaitFor([&] { return enums == 2; }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(m.PortCount(), 1);
    EXPECT_EQ(m.Port(), rig.PortPath().mid(5)); // shown without "/dev/"
    EXPECT_FALSE(m.ComportListTimer()->isActive());
    qunsetenv(ExtraPortsEnvVar);
}

// A stored name that is in the list selects that port together with its baud rate; a name that is
// not there falls back to the first entry.
TEST_F(ManagerSettings, StoredPortIsRestoredOrTheFirstTaken)
{
    ASSERT_TRUE(OpenMainIni());
    TSimRig a(std::make_unique<TEchoFrontEnd>());
    TSimRig b(std::make_unique<TEchoFrontEnd>());
    ASSERT_TRUE(a.Start() && b.Start());
    // The variable takes several paths, separated by a colon.
    qputenv(ExtraPortsEnvVar, (a.PortPath() + ":" + b.PortPath()).toLocal8Bit());
    {
        TTorvanInterfaceManager m;
        m.SetAutoPortScan(false);
        ASSERT_TRUE(m.SetESCInterfacetype(_M_Torvan32_TVB_CF_Intf));
        m.EnumComPorts(false, false);
        // Names are stored as the manager shows them, without "/dev/". The second port is used, so
        // that a restore which did nothing but take the first would be noticed.
        MainIni->WriteString("Interface", "FC-4wif_ComPort", b.PortPath().mid(5));
        MainIni->WriteInteger("Interface", "FC-4wif_Baudrate", 57600);
        m.RestoreInterfacePort();
        EXPECT_EQ(m.Port(), b.PortPath().mid(5));
        EXPECT_EQ(m.Baudrate(), 57600);

        MainIni->WriteString("Interface", "FC-4wif_ComPort", "ttyGONE");
        m.RestoreInterfacePort();
        // Checked by index and not by the name of the first rig, since a machine's own serial
        // ports may be in the list too.
        EXPECT_EQ(m.PortIndex(), 0);
    }
    qunsetenv(ExtraPortsEnvVar);
    CloseMainIni();
}

// The list depends on the type only while the extended rates are off: the flight-controller type
// has its own, the other two share one. With them on, both types tried get the same extended list.
// With no interface chosen the caller's list stays as it was, even when extended rates are asked
// for.
TEST_F(ManagerSettings, BaudrateListsPerType)
{
    struct TCase {
        TESCInterfaceType Type;
        bool Extended;
        QStringList Expected;
    };
    // A marker that is no baud rate: it shows whether the list was replaced, left alone or merely
    // added to.
    const QStringList untouched = {"keep"};
    const TCase cases[] = {
        {_K_Torvan32_TVB_4wif_Intf, false, InterfaceBaudrates},
        {_L_Torvan32_TVB_Com_Intf, false, InterfaceBaudrates},
        {_M_Torvan32_TVB_CF_Intf, false, FlightCtrlBaudrates},
        {_M_Torvan32_TVB_CF_Intf, true, ExtendedBaudrates},
        {_K_Torvan32_TVB_4wif_Intf, true, ExtendedBaudrates},
        {_InterfaceInvalid, true, untouched},
    };
    for (const TCase& c : cases) {
        TTorvanInterfaceManager m;
        m.SetAutoPortScan(false);
        m.SetESCInterfacetype(c.Type);
        QStringList list = untouched;
        // The answer is false in each of these cases, also when the list was filled, so callers
        // have to look at the list itself.
        EXPECT_FALSE(m.GetBaudrateList(list, c.Extended));
        EXPECT_EQ(list, c.Expected) << int(c.Type) << " " << c.Extended;
    }
}

// Clearing a range keeps the slots outside it, except those the interface
// cannot serve: without multi-ESC that is every slot above 1.
TEST_F(ManagerSettings, ClearingSlotsKeepsOnlyServedSlotsOutsideTheRange)
{
    TTorvanInterfaceManager m;
    for (TESCrec& rec : m.ESCs_stored()) {
        // Each slot is filled first, so that an empty one afterwards can only come from the
        // clearing.
        rec.TargetFound = rec.Selected = true;
        rec.LastOpResult = "read";
        rec.ButtonVisible = true;
        rec.ButtonFontColor = 0xff008000;
    }
    // The range is slot 3 alone. Slot 3 is cleared because it is in the range, slots 2 and 4 to 8
    // because no interface is chosen and the highest ESC number is then 1. Slot 1 is outside the
    // range and served, so it keeps its data.
    m.ClearMultiESC(3, 3);
    EXPECT_TRUE(m.ESCs_stored()[1].TargetFound);
    EXPECT_EQ(m.ESCs_stored()[1].LastOpResult, "read");
    for (int i = 2; i <= 8; ++i) {
        const TESCrec& rec = m.ESCs_stored()[i];
        EXPECT_FALSE(rec.TargetFound || rec.Selected) << i;
        EXPECT_TRUE(rec.LastOpResult.isEmpty()) << i;
        // The button's look stays until the next update.
        EXPECT_TRUE(rec.ButtonVisible) << i;
        EXPECT_EQ(rec.ButtonFontColor, 0xff008000) << i;
    }
    EXPECT_EQ(m.CurrentESCNum(), 1);
}

} // namespace
