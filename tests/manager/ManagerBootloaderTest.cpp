// The manager on the direct bootloader adapter (interface type 13) end to
// end: the bootloader emulator on a pseudo-terminal with one ESC model on
// its wire, and the scripted UI.

#include "CleanFlightInterface.h"
#include "LogText.h"
#include "MainIniStorage.h"
#include "ManagerRig.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "SerialPort.h"
#include "TVBInterface.h"
#include "TestEnv.h"
#include "TorvanInterfaceManager.h"
#include "UniSerialInterface.h"
#include "UsbHid.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using TFlows = QList<std::pair<bool, bool>>;

// The ESC's settings block as its flash holds it.
QByteArray EscBlock(TManagerBootRig& rig)
{
    return rig.Esc().SetupSection().left(SetupBlockSize);
}

QByteArray BlockOf(TTorvan t)
{
    QByteArray block;
    EXPECT_TRUE(t.WriteSetupToString(block));
    return block;
}

QStringList WriteOps(TManagerBootRig& rig)
{
    QStringList ops;
    for (const QString& op : rig.Rig->Journal().DeviceOps(0))
        if (op.startsWith(QStringLiteral("erase")) || op.startsWith(QStringLiteral("write")))
            ops << op;
    return ops;
}

// Records the manager's events in the order they fire.
struct TEventLog {
    explicit TEventLog(TTorvanInterfaceManager& m)
    {
        auto add = [this](const char* name) { return [this, name] { Names << QString::fromLatin1(name); }; };
        QObject::connect(&m, &TTorvanInterfaceManager::OnUpdateInterfaceConnectionState, add("ConnectionState"));
        QObject::connect(&m, &TTorvanInterfaceManager::OnSetupToControls, add("SetupToControls"));
        QObject::connect(&m, &TTorvanInterfaceManager::OnUpdateCopyPasteBtnVisibility, add("CopyPaste"));
        QObject::connect(&m, &TTorvanInterfaceManager::OnESCInterfacetypeChange, add("TypeChange"));
        QObject::connect(&m, &TTorvanInterfaceManager::OnUpdateInterfacePanelVisiblity, add("PanelVisibility"));
        QObject::connect(&m, &TTorvanInterfaceManager::OnAfterEnumComports, add("AfterEnum"));
    }
    QStringList Names;
};

const QStringList TypeChangeEvents = {"AfterEnum",       "ConnectionState", "PanelVisibility",
                                      "PanelVisibility", "TypeChange",      "SetupToControls"};

class ManagerBoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogClear();
        EnableLog();
    }
    void TearDown() override { DisableLog(); }

    TTestFolders Folders;
};

TEST_F(ManagerBoot, ConnectReadWriteAndDisconnectOneEsc)
{
    TManagerBootRig rig;
    auto m = ManagerOn(rig);
    TFlows flows;
    QObject::connect(m.get(), &TTorvanInterfaceManager::OnDeviceDataFlow,
                     [&](bool write, bool on) { flows.append({write, on}); });

    ASSERT_TRUE(m->DoBtnConnect()) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_TRUE(m->InterfaceConnected());
    EXPECT_TRUE(m->DeviceConnected());
    EXPECT_EQ(rig.FrontEnd->State(), TBootloaderFrontEnd::stBootloader);
    // One ESC on the wire: no multi-ESC scan, one slot.
    EXPECT_FALSE(m->InterfaceMultiESCEnabled());
    EXPECT_EQ(m->GetMaxESCNumToCheck(), 1);
    EXPECT_EQ(m->DeviceConnectionMode(), con_Torvan32_Bootloader);
    EXPECT_EQ(m->GetDeviceIDConnected(), 0x3306);
    EXPECT_EQ(m->GetDeviceMCU32Pref(), "ST");
    EXPECT_EQ(m->DeviceBootloaderRev(), 105);
    EXPECT_EQ(m->GetDeviceFlashSize(), 32768);
    EXPECT_EQ(m->Baudrate(), 19200);
    const TESCrec& rec = m->ESCs_stored()[1];
    EXPECT_TRUE(rec.TargetFound);
    EXPECT_EQ(rec.ConnectionMode, con_Torvan32_Bootloader);
    EXPECT_EQ(rec.DeviceBrand, _BrandTorvan32);
    EXPECT_EQ(rec.MCUidRaw, 0x3306);
    // The read lamp went on and off around the handshake.
    EXPECT_EQ(flows, (TFlows{{false, true}, {false, false}}));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << TestUi().MessageTexts().join("|").toStdString();

    m->DoBtnReadSetup();
    const TTorvan& stored = m->Torvan_stored()[1];
    ASSERT_EQ(stored.GetReadSettingResult(), _SetupReadSuccess);
    // The bytes read are the ESC's section, and the stored object is what they hold.
    EXPECT_EQ(m->LastReadSetupMem().toHex(), rig.Esc().SetupSection().toHex());
    TTorvan esc;
    ASSERT_EQ(esc.ReadSetupFromBinString(rig.Esc().SetupSection(), false), _SetupReadSuccess);
    EXPECT_EQ(BlockOf(stored).toHex(), BlockOf(esc).toHex());
    EXPECT_EQ(m->TorvanWork().Get_Eep_Name(), "ESC 1");
    EXPECT_EQ(m->LastResultMsg(), "ESC#1 setup read successfully");
    EXPECT_EQ(TestUi().MessageTexts(), QStringList({"ESC#1 setup read successfully"}));
    EXPECT_TRUE(rec.Selected);

    TTorvan& w = m->TorvanWork();
    w.Set_Eep_Pgm_Beep_Strength(77);
    w.Set_Eep_Pgm_Direction(2);
    w.Set_Eep_Name(QStringLiteral("Edited"));
    const QByteArray expected = BlockOf(w);
    ASSERT_NE(expected.toHex(), EscBlock(rig).toHex());
    rig.Rig->Journal().Clear();
    flows.clear();
    TestUi().Clear();
    EXPECT_TRUE(m->WriteSetupAll(true));
    EXPECT_EQ(EscBlock(rig).toHex(), expected.toHex());
    // Bootloader 105 erases the settings page itself: the host only writes the block.
    const QString start = SimHex(SetupSectionStart(false));
    EXPECT_EQ(WriteOps(rig), QStringList({QStringLiteral("erase(implicit) ") + start,
                                          QStringLiteral("write %1+192").arg(start)}));
    EXPECT_EQ(TestUi().MessageTexts(), QStringList({"ESC#1: Write OK."}));
    EXPECT_EQ(BlockOf(m->TorvanStored()).toHex(), expected.toHex());
    EXPECT_TRUE(flows.contains(std::make_pair(true, true)));
    int on = 0;
    for (const auto& f : flows)
        on += f.second ? 1 : -1;
    EXPECT_EQ(on, 0) << "every lamp that went on went off";

    EXPECT_TRUE(m->DoBtnDisconnect());
    EXPECT_FALSE(m->InterfaceConnected());
    EXPECT_FALSE(m->TVBInterf()->Bootloader()->ComPort()->Connected());
    EXPECT_EQ(rig.FrontEnd->State(), TBootloaderFrontEnd::stApplication) << "the ESC runs its firmware again";
    EXPECT_FALSE(m->ESCs_stored()[1].TargetFound);
}

// Settings that were read but cannot be worked with (an erased section, an
// unknown revision, ...) are no successful read: the status line and the
// log say what the ESC holds, as the boxes of the read did, while the read
// itself still reports that the section came. The 4-way adapter reads the
// same way.
TEST_F(ManagerBoot, ReadOfSettingsThatCannotBeWorkedWithSaysWhatTheyHold)
{
    using SettingsFixtures::MakePlainBlock;
    using SettingsFixtures::TBlockParams;
    auto block = [](auto change) {
        TBlockParams params;
        change(params);
        return MakePlainBlock(params);
    };
    QByteArray unknownMcu = MakePlainBlock({});
    unknownMcu.replace(96, 32, QByteArray("#Torvan_32*NOSUCHMCU#").leftJustified(32, char(0xFF)));
    const QString repair = QStringLiteral(": flash it with Torvan to repair it");
    struct TCase {
        const char* What;
        QByteArray Section;
        QString Problem; // the log's word for the read; empty: "OK"
        QString Status;
        bool FourWay = false;
    };
    const TCase cases[] = {
        {"erased", QByteArray(), "setup section seems to be erased",
         "ESC#1 setup section seems to be erased" + repair},
        {"erased, on a 4-way adapter", QByteArray(), "setup section seems to be erased",
         "ESC#1 setup section seems to be erased" + repair, true},
        {"unreadable", QByteArray(192, char(0x5A)), "setup section is unreadable (memory most likely corrupted)",
         "ESC#1 setup section is unreadable (memory most likely corrupted)" + repair},
        {"newer revision", block([](TBlockParams& p) { p.Sub = 90; p.LayoutRev = 48; }),
         "firmware revision 32.9 is not supported",
         "ESC#1 firmware revision 32.9 is not supported: get the latest revision of TorvanSuite32xm"},
        {"unknown MCU", unknownMcu, "MCU \"NOSUCHMCU\" is not yet supported",
         "ESC#1 MCU \"NOSUCHMCU\" is not yet supported: get the latest revision of TorvanSuite32xm"},
        {"prototype sample", block([](TBlockParams& p) { p.Main = 31; }),
         "is a pre-release Rev31.x prototype sample",
         "ESC#1 is a pre-release Rev31.x prototype sample: it cannot be upgraded to a release version"},
        {"failed flash", block([](TBlockParams& p) { p.Name = FlashFailedNameBytes; }),
         "is marked as a failed flash", "ESC#1 is marked as a failed flash" + repair},
        {"proper settings", ManagerEscConfig(1).SetupSection, "", "ESC#1 setup read successfully"},
        {"proper settings, on a 4-way adapter", ManagerEscConfig(1).SetupSection, "",
         "ESC#1 setup read successfully", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        LogClear();
        TestUi().Clear();
        TSimEscConfig esc = ManagerEscConfig(1);
        esc.SetupSection = c.Section;
        std::unique_ptr<TManagerBootRig> boot;
        std::unique_ptr<TManagerRig> fourWay;
        std::unique_ptr<TTorvanInterfaceManager> m;
        if (c.FourWay) {
            fourWay = std::make_unique<TManagerRig>(TManagerRig::FourWay, 1, QSet<int>{}, TFlightCtrlConfig{},
                                                    TFourWayAdapterConfig{}, std::map<int, TSimEscConfig>{{0, esc}});
            m = ManagerOn(*fourWay);
        } else {
            boot = std::make_unique<TManagerBootRig>(esc);
            m = ManagerOn(*boot);
        }

        m->DoBtnReadSetup();
        EXPECT_EQ(m->LastResultMsg(), c.Status) << TestUi().MessageTexts().join("|").toStdString();
        const QStringList reads = LogText().split('\n').filter(QRegularExpression("^Reading Setup for"));
        ASSERT_FALSE(reads.isEmpty());
        EXPECT_EQ(reads.last(), "Reading Setup for ESC#1 " + (c.Problem.isEmpty() ? QStringLiteral("OK") : c.Problem));

        // What the read returns stays: the section came.
        ASSERT_TRUE(m->DeviceConnected());
        EXPECT_TRUE(m->ReadSetupCurrentESC(false));
        EXPECT_EQ(m->LastResultMsg(), c.Status);
    }
}

// An ESC that never answers: the connect waits until the user cancels, and
// nothing is remembered.
TEST_F(ManagerBoot, SilentEscIsWaitedForUntilCancelled)
{
    ASSERT_TRUE(OpenMainIni());
    TManagerBootRig rig;
    auto m = ManagerOn(rig);
    rig.Rig->Inject(TSimFault::Silence());
    TestUi().CancelInfoAtPoll(2);
    EXPECT_FALSE(m->DoBtnConnect());
    EXPECT_TRUE(TestUi().InfoTexts().contains(QStringLiteral("Please connect ESC and power up.")));
    EXPECT_FALSE(TestUi().InfoPanel().Open);
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_FALSE(m->InterfaceConnected());
    EXPECT_FALSE(m->TVBInterf()->Bootloader()->ComPort()->Connected());
    EXPECT_FALSE(m->ESCs_stored()[1].TargetFound);
    EXPECT_EQ(MainIni->ReadString("Interface", "TVBif_ComPort", "none"), "none");
    EXPECT_EQ(m->LastResultMsg(), "Connection to the ESC cancelled by user.");
}

// An AT32F415 (64 KiB) whose first boot answer carries one flipped bit of
// its MCU id (STM32F031, 32 KiB): the setup is read from its settings page
// at 0xF800, never from 0x7C00, which on this MCU is application code.
TEST_F(ManagerBoot, FlippedBootAnswerNeverMakesA64KiBEscA32KiBOne)
{
    SettingsFixtures::TBlockParams params;
    params.McuId = 0x0F06;
    params.Name = "AT32 ESC";
    TManagerBootRig rig(SimEscConfig(params, false));
    auto m = ManagerOn(rig);
    rig.FrontEnd->SetBootInfoFlip(TSimBitFlip::At(1, 4, 4));
    m->DoBtnReadSetup();
    EXPECT_EQ(m->GetDeviceIDConnected(), 0x0F06);
    EXPECT_EQ(m->GetDeviceFlashSize(), 65536);
    EXPECT_EQ(m->ESCs_stored()[1].MCUidRaw, 0x0F06);
    ASSERT_EQ(m->Torvan_stored()[1].GetReadSettingResult(), _SetupReadSuccess);
    EXPECT_EQ(m->LastReadSetupMem().toHex(), rig.Esc().SetupSection().toHex());
    QStringList reads;
    for (const TSimEvent& e : rig.Rig->Journal().Events())
        if (e.Kind == TSimEvent::Note && e.What.startsWith(QStringLiteral("boot cmd 0x03")))
            reads << e.What;
    EXPECT_EQ(reads, QStringList{QStringLiteral("boot cmd 0x03 @0xf800 -> 256 bytes")});
    EXPECT_EQ(m->TorvanWork().Get_Eep_Name(), "AT32 ESC");
}

// An ESC that stops answering after the connect: the alive probe before a
// read says so, and the keep-alive ends the connection.
TEST_F(ManagerBoot, EscFallingSilentIsReportedAndTheConnectionEnds)
{
    TManagerBootRig rig;
    auto m = ManagerOn(rig);
    QStringList events;
    QObject::connect(m.get(), &TTorvanInterfaceManager::OnInterfaceConnectionLost, [&](QObject* sender) {
        events << (sender == m->TVBInterf() ? "lost(bootloader)" : "lost(?)");
    });
    QObject::connect(m.get(), &TTorvanInterfaceManager::OnUpdateLastResultMsg, [&](const QString& s) {
        if (s == "Connection lost.")
            events << s;
    });
    ASSERT_TRUE(m->DoBtnConnect());
    rig.Rig->Inject(TSimFault::Silence());
    m->DoBtnReadSetup();
    EXPECT_EQ(TestUi().MessageTexts(), QStringList({"ESC connection lost."}));
    EXPECT_EQ(m->LastResultMsg(), "ESC#1 setup read failed");
    EXPECT_EQ(m->Torvan_stored()[1].GetReadSettingResult(), _SetupReadFailed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty() && !m->InterfaceConnected(); }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(events, QStringList({"lost(bootloader)", "Connection lost."}));
    EXPECT_EQ(m->LastResultMsg(), "Connection lost.");
    EXPECT_FALSE(m->TVBInterf()->Bootloader()->ComPort()->Connected());
}

// A bootloader that answers but is no ESC of ours: the link's own box (with
// ShowErrors) and the manager's identification of what answered; the status
// line says what the box said, not that the interface could not be reached.
TEST_F(ManagerBoot, WhatAnswersInsteadOfAnEscOfOursIsNamed)
{
    struct TCase {
        const char* Name;
        uint16_t McuId;
        uint8_t Rev;
        QStringList Texts;
        TMsgDlgType LastType;
        const char* Status;
    };
    const TCase cases[] = {
        {"unknown ARM MCU", 0x7706, 105,
         {"ESC#1: Torvan_32 MCU with ID \"0x7706\" is not yet supported by TorvanSuite32xm!\n\nPlease download the "
          "latest revsion.\nCheck for new revsion now?"},
         mtWarning, "ESC#1: Torvan_32 MCU with ID \"0x7706\" is not yet supported by TorvanSuite32xm!"},
        {"8-bit bootloader revision", 0x3306, 'A', {"ESC#1: Bootloader \"A\" #65 seems not valid for Torvan_32"}, mtError,
         "ESC#1: Bootloader \"A\" #65 seems not valid for Torvan_32"},
        {"Atmel ESC", 0x950F, 105,
         {"Torvan/Torvan_S 8Bit ESC found.\n\nTorvanSuite32xm is only intended to be used with Torvan_32 type ESCs!",
          "ESC#1: MCU with ID \"0x950F\" seems not valid for Torvan_32"},
         mtError, "Torvan/Torvan_S 8Bit ESC found.\n\nTorvanSuite32xm is only intended to be used with Torvan_32 type ESCs!"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSimEscConfig esc = ManagerEscConfig(1);
        esc.McuId = c.McuId;
        esc.BootloaderRev = c.Rev;
        TManagerBootRig rig(esc);
        auto m = ManagerOn(rig);
        TestUi().Clear();
        TestUi().QueueAnswer(mrNo);
        EXPECT_FALSE(m->DoBtnConnect());
        EXPECT_EQ(TestUi().MessageTexts(), c.Texts);
        EXPECT_EQ(TestUi().Calls().value(c.Texts.size() - 1).Type, c.LastType);
        EXPECT_EQ(m->LastResultMsg(), QString::fromUtf8(c.Status));
        EXPECT_FALSE(m->InterfaceConnected());
        const TESCrec& rec = m->ESCs_stored()[1];
        EXPECT_FALSE(rec.TargetFound);
        EXPECT_EQ(rec.MCUidRaw, c.McuId);
        EXPECT_EQ(rec.UnsupportedTorvan32MCU, c.McuId == 0x7706);
        EXPECT_EQ(m->Torvan_stored()[1].GetBootloaderRev(), c.Rev);
    }
}

// An adapter unplugged after a session: only the port's failure is told,
// nothing of the ESC that answered last time.
TEST_F(ManagerBoot, UnpluggedAdapterIsReportedWithoutTheLastEscsIdentity)
{
    TManagerBootRig rig;
    auto m = ManagerOn(rig);
    ASSERT_TRUE(m->DoBtnConnect());
    ASSERT_TRUE(m->DoBtnDisconnect());
    const QString port = m->Port();
    rig.Rig->Stop();
    TestUi().Clear();
    EXPECT_FALSE(m->DoBtnConnect());
    const QStringList texts = TestUi().MessageTexts();
    ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[0].startsWith("Connection to Torvan Bootloader at " + port + " failed!")) << texts[0].toStdString();
    EXPECT_EQ(m->LastResultMsg(), texts[0]);
    const TESCrec& rec = m->ESCs_stored()[1];
    EXPECT_FALSE(rec.TargetFound);
    EXPECT_EQ(rec.MCUidRaw, 0);
    EXPECT_EQ(rec.DeviceBrand, _BrandNone);
    EXPECT_EQ(m->Torvan_stored()[1].GetBootloaderRev(), 0);
}

TEST_F(ManagerBoot, TypeSwitchFromFourWayToBootloaderToFlightController)
{
    TManagerBootRig rig;
    TTorvanInterfaceManager m;
    m.SetAutoPortScan(false);
    m.SetUseHidDevices(true);
    TEventLog events(m);

    ASSERT_TRUE(m.SetESCInterfacetype(_K_Torvan32_TVB_4wif_Intf));
    EXPECT_EQ(events.Names, TypeChangeEvents);
    EXPECT_FALSE(m.TVBInterf()->AllowZIDLinkerMode());

    events.Names.clear();
    ASSERT_TRUE(m.SetESCInterfacetype(_L_Torvan32_TVB_Com_Intf));
    EXPECT_EQ(events.Names, TypeChangeEvents);
    // The HID option reaches the bootloader link with the type.
    EXPECT_TRUE(m.TVBInterf()->AllowZIDLinkerMode());
    // The per-link answers now come from the bootloader link.
    EXPECT_EQ(m.Baudrate(), 19200);
    m.TVBInterf()->SetWaitforArduinoBootloader(false);
    m.TVBInterf()->Bootloader()->SetBootInitPauseMs(10);
    m.EnumComPorts(false, false);
    m.SetPort(rig.Rig->PortPath());
    EXPECT_EQ(m.TVBInterf()->Port(), rig.Rig->PortPath().mid(5));
    EXPECT_EQ(m.UniSerialInterf()->Port(), "...");
    ASSERT_TRUE(m.DoBtnConnect());
    m.DoBtnReadSetup();
    ASSERT_EQ(m.TorvanWork().GetReadSettingResult(), _SetupReadSuccess);

    // Leaving a connected interface asks first; Cancel keeps it as it is.
    TestUi().Clear();
    events.Names.clear();
    TestUi().QueueAnswer(mrCancel);
    EXPECT_FALSE(m.SetESCInterfacetype(_M_Torvan32_TVB_CF_Intf));
    ASSERT_EQ(TestUi().Calls().size(), 1);
    EXPECT_EQ(TestUi().Calls()[0].Text, "Found active interface connection, close connection?");
    EXPECT_TRUE(events.Names.isEmpty());
    EXPECT_EQ(m.ESCInterfaceType(), _L_Torvan32_TVB_Com_Intf);
    EXPECT_TRUE(m.InterfaceConnected());

    TestUi().QueueAnswer(mrOk);
    EXPECT_TRUE(m.SetESCInterfacetype(_M_Torvan32_TVB_CF_Intf));
    EXPECT_FALSE(m.TVBInterf()->DeviceConnected());
    EXPECT_EQ(rig.FrontEnd->State(), TBootloaderFrontEnd::stApplication);
    EXPECT_EQ(m.ESCInterfaceType(), _M_Torvan32_TVB_CF_Intf);
    EXPECT_EQ(m.TorvanWork().GetReadSettingResult(), _SetupReadFailed);
    // The disconnect's own refresh, then the type change.
    EXPECT_EQ(events.Names, QStringList({"SetupToControls", "CopyPaste", "ConnectionState", "PanelVisibility",
                                         "PanelVisibility"})
                                + TypeChangeEvents);
    EXPECT_EQ(m.Baudrate(), m.CfIntf()->Baudrate());
    EXPECT_NE(m.Baudrate(), 19200);
}

TEST_F(ManagerBoot, PortIsStoredOnConnectAndRestoredByThePortTimer)
{
    ASSERT_TRUE(OpenMainIni());
    // Started first, the other line gets the lower number and comes first
    // in the list: a restore that fell back to the first port would show.
    TSimRig other(std::make_unique<TEchoFrontEnd>());
    ASSERT_TRUE(other.Start());
    TManagerBootRig rig;
    qputenv(ExtraPortsEnvVar, (other.PortPath() + ":" + rig.Rig->PortPath()).toLocal8Bit());
    const QString port = rig.Rig->PortPath().mid(5);
    {
        auto m = ManagerOn(rig);
        QStringList ports;
        ASSERT_TRUE(m->GetComPortList(ports));
        ASSERT_GT(ports.indexOf(rig.Rig->PortPath()), 0) << ports.join(" ").toStdString();
        ASSERT_TRUE(m->DoBtnConnect());
        EXPECT_EQ(MainIni->ReadString("Interface", "TVBif_ComPort", "none"), port);
        EXPECT_EQ(MainIni->ReadString("Interface", "4wif_ComPort", "none"), "none");
        EXPECT_EQ(MainIni->ReadString("Interface", "FC-4wif_ComPort", "none"), "none");
        EXPECT_TRUE(m->DoBtnDisconnect());
    }

    TTorvanInterfaceManager m;
    m.SetAutoPortScan(true);
    int enums = 0;
    QObject::connect(&m, &TTorvanInterfaceManager::OnBeforeEnumComports, [&] { ++enums; });
    ASSERT_TRUE(m.SetESCInterfacetype(_L_Torvan32_TVB_Com_Intf));
    EXPECT_TRUE(m.ComportListTimer()->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return enums == 1; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(m.Port(), port);
    EXPECT_GT(m.PortIndex(), 0);
    EXPECT_FALSE(m.ComportListTimer()->isActive()) << "a port was found: no further scans";
}

// The manager's end frees the process-wide HID layer, and a bootloader
// link that is still connected starts the ESC's application on the way.
TEST_F(ManagerBoot, DestructionLeavesTheEscRunningAndFreesTheHidLayer)
{
    TManagerBootRig rig;
    CreateHidMain();
    {
        auto m = ManagerOn(rig);
        ASSERT_TRUE(m->DoBtnConnect());
        EXPECT_TRUE(HidMainExists());
    }
    EXPECT_FALSE(HidMainExists());
    EXPECT_EQ(rig.FrontEnd->State(), TBootloaderFrontEnd::stApplication);
}

} // namespace
