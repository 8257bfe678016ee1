// The manager end to end: the flight-controller and 4-way adapter emulators
// on pseudo-terminals, the ESC models behind them, and the scripted UI.

#include "CleanFlightInterface.h"
#include "LogText.h"
#include "ManagerRig.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SerialPort.h"
#include "SettingsFixtures.h"
#include "TestEnv.h"
#include "TorvanInterfaceManager.h"
#include "UniSerialInterface.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The four font colours expected on the ESC buttons, as opaque values with alpha in the top byte.
// The eight-slot scan below uses them all: grey for a slot without an ESC, blue for slot 1, orange
// for a slave that differs in motor direction and green for the other slaves.
constexpr TAlphaColor Grey = 0xff808080;
constexpr TAlphaColor Blue = 0xff0000ff;
constexpr TAlphaColor Green = 0xff008000;
constexpr TAlphaColor Orange = 0xffffa500;

// Gives each test its own log, folders and manager setup. The rig runs the emulators, the manager
// talks to them through the rig's port, and the tests then compare the manager's stored ESC
// records, its log and the boxes captured by TestUi(). The rig numbers its ESC models from 0,
// while the manager numbers its slots from 1, so slot i belongs to model i - 1 throughout.
class ManagerDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Several tests search the whole log text, so lines left by an earlier test must be gone
        // before logging starts.
        LogClear();
        EnableLog();
    }
    void TearDown() override { DisableLog(); }

    // A manager on the rig's port, with the interface type of the rig.
    std::unique_ptr<TTorvanInterfaceManager> Manager(TManagerRig& rig)
    {
        auto m = std::make_unique<TTorvanInterfaceManager>();
        m->SetAutoPortScan(false);
        // EXPECT is used in this helper because the ASSERT macros return without a value and so
        // only compile in void functions. A failure here is recorded and the test carries on.
        EXPECT_TRUE(m->SetESCInterfacetype(rig.Kind == TManagerRig::FlightCtrl ? _M_Torvan32_TVB_CF_Intf
                                                                                 : _K_Torvan32_TVB_4wif_Intf));
        m->EnumComPorts(false, false);
        m->SetPort(rig.Rig->PortPath());
        // The manager reports the port without its first five characters, the length of "/dev/": a
        // path like "/dev/pts/3" comes back as "pts/3".
        EXPECT_EQ(m->Port(), rig.Rig->PortPath().mid(5));
        // The settle time after pass-through starts; the real one is 5 s.
        m->SetExtendedWaitTimeOnFCconnect(50);
        return m;
    }

    // The settings object of the ESC model as its flash holds it.
    static TTorvan EscSettings(TManagerRig& rig, int index)
    {
        // The expected settings come from the bytes in the model's own setup section, not from the
        // manager, so a comparison with the stored record checks the whole read path over the
        // line. The index counts from 0.
        TTorvan t;
        t.ReadSetupFromBinString(rig.Rig->Esc(index).SetupSection(), false);
        return t;
    }

    // As a fixture member it is built before SetUp and destroyed after the locals of the test
    // body, so it outlives every rig and manager.
    TTestFolders Folders;
};

TEST_F(ManagerDevice, FourWayAdapterConnectsScansAndReads)
{
    TManagerRig rig(TManagerRig::FourWay, 4);
    auto m = Manager(rig);
    ASSERT_TRUE(m->DoBtnConnect());
    EXPECT_TRUE(m->InterfaceConnected());
    EXPECT_TRUE(m->InterfaceMultiESCEnabled());

    // The first Read Setup after a connect does not know the ESCs yet, so it runs the full scan.
    // The second one further down takes the short way.
    m->DoBtnReadSetup();
    EXPECT_EQ(m->GetESCTargetsCount(), 4);
    EXPECT_EQ(m->GetSelectedESCCount(), 4);
    // Slot 5 was refused by the adapter; from then on it offers four.
    EXPECT_EQ(m->GetMaxESCNumToCheck(), 4);
    for (int i = 1; i <= 4; ++i) {
        const TTorvan& stored = m->Torvan_stored()[i];
        // This one is an ASSERT because comparing settings says nothing when the slot was not
        // read.
        ASSERT_EQ(stored.GetReadSettingResult(), _SetupReadSuccess) << i;
        const TTorvan esc = EscSettings(rig, i - 1);
        EXPECT_TRUE(stored.Compare(&esc, true, true, true, true, true, true, true)) << i;
        EXPECT_EQ(stored.Get_Eep_Name(), QStringLiteral("ESC %1").arg(i));
        EXPECT_EQ(m->ESCs_stored()[i].ConnectionMode, con_Torvan32_Bootloader);
    }
    // The scan ends on the master: slot 1 is current again and its settings are in the working
    // copy, although slot 4 was the last one looked for successfully.
    EXPECT_EQ(m->CurrentESCNum(), 1);
    EXPECT_EQ(m->TorvanWork().Get_Eep_Name(), "ESC 1");
    EXPECT_EQ(m->LastResultMsg(), "ESC#1 setup read successfully");
    const QStringList texts = TestUi().MessageTexts();
    // The scan shows a single box, its report. The successful read of ESC 1 goes to the status
    // line only, unlike the second read below, which shows its result in a box.
    ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[0].startsWith("Found Multiple ESC configuration:\n\nESC# 1 : FIXTURE_ESC_32K - Rev. "))
        << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("\"ESC 1\"\n\t[MASTER]\n\t(Torvan32 Bootloader ")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("ESC# 4 : ")) << texts[0].toStdString();
    EXPECT_FALSE(texts[0].contains("ESC# 5")) << texts[0].toStdString();
    EXPECT_EQ(TestUi().Calls()[0].Type, mtInformation);

    // Read Setup again: the ESCs are known and answer, so only the master is read.
    TestUi().Clear();
    // The first scan has already logged "Checking Multiple ESC", so without this the search below
    // would find the old line.
    LogClear();
    m->DoBtnReadSetup();
    EXPECT_FALSE(LogText().contains("Checking Multiple ESC")) << LogText().toStdString();
    EXPECT_EQ(TestUi().MessageTexts(), QStringList({"ESC#1 setup read successfully"}));
    EXPECT_EQ(TestUi().Calls()[0].Type, mtInformation);

    // Disconnecting also drops the scan result: the target count goes from 4 back to 0.
    EXPECT_TRUE(m->DoBtnDisconnect());
    EXPECT_FALSE(m->InterfaceConnected());
    EXPECT_EQ(m->GetESCTargetsCount(), 0);
}

TEST_F(ManagerDevice, ScanReadsAnErasedEscAgainAndAsksToFlashIt)
{
    // An ESC without a setup section plays the erased one. The config is made for slot 2 but goes
    // into the map under key 1, because the map counts models from 0.
    TSimEscConfig erased = ManagerEscConfig(2);
    erased.SetupSection.clear();
    TManagerRig rig(TManagerRig::FourWay, 2, {}, {}, {}, {{1, erased}});
    auto m = Manager(rig);
    ASSERT_TRUE(m->DoConnectInterface(true));
    // Answers must be queued in the order in which the boxes come up. The first goes to the scan
    // report and the second to the question whether to flash.
    TestUi().QueueAnswer(mrOk);  // the first report
    TestUi().QueueAnswer(mrNo);  // no flash
    m->DoBtnCheckMultiESC(true);
    const QList<TUiCall> calls = TestUi().Calls();
    // Three boxes: the report, the flash question for ESC 2 and the report of the repeated scan.
    // Answering No still leads to that second scan.
    ASSERT_EQ(calls.size(), 3) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_EQ(calls[0].Type, mtError);
    EXPECT_TRUE(calls[0].Text.endsWith("ESC# 2 : Erased or unknown firmware\n\t(Torvan32 Bootloader i)")
                || calls[0].Text.contains("ESC# 2 : Erased or unknown firmware"))
        << calls[0].Text.toStdString();
    EXPECT_EQ(calls[1].Type, mtWarning);
    EXPECT_TRUE(calls[1].Text.startsWith("ESC#2: Most likely a write or flash attempt to this ESC has failed."))
        << calls[1].Text.toStdString();
    EXPECT_EQ(calls[1].Buttons, TMsgDlgButtons({mbYes, mbNo}));
    EXPECT_EQ(calls[2].Type, mtError); // the second scan's report
    const TESCrec& rec = m->ESCs_stored()[2];
    // Found and selected are separate states. The bootloader of this ESC answers, so the target
    // counts as found, but without known firmware it is left out of the selection and its button
    // shows "u" in place of the slot number.
    EXPECT_TRUE(rec.TargetFound);
    EXPECT_FALSE(rec.Selected);
    EXPECT_EQ(rec.ButtonCaption, "u");
    EXPECT_TRUE(rec.ButtonHint.contains("Found: Erased or of unknown firmware"));
    EXPECT_EQ(m->TargetFlashState(), _FlashStateTorvan); // the master was read last
    EXPECT_EQ(m->CurrentESCNum(), 1);
}

TEST_F(ManagerDevice, FlightCtrlWithEightEscsTwoAbsent)
{
    // ESC models 2 and 5 (slots 3 and 6) do not answer; slot 4 turns the other way.
    std::map<int, TSimEscConfig> escAt{{3, ManagerEscConfig(4, 2)}};
    TManagerRig rig(TManagerRig::FlightCtrl, 8, {2, 5}, {}, {}, escAt);
    auto m = Manager(rig);
    // Sets the number of attempts that the DeviceInits checks below count. With 3 here, each of
    // the two absent ESCs must see exactly 3 inits.
    m->SetConnectDeviceRetry(3);
    int multiInfo = 0;
    QObject::connect(m.get(), &TTorvanInterfaceManager::OnUpdateMultiESCInfo, [&] { ++multiInfo; });

    m->DoBtnReadSetup();
    ASSERT_TRUE(m->InterfaceConnected());
    EXPECT_EQ(m->GetMaxESCNumToCheck(), 8);
    // Eight channels less the two silent models leaves 6 found, and all 6 are selected. The limit
    // stays at 8, since the flight controller does offer those channels.
    EXPECT_EQ(m->GetESCTargetsCount(), 6);
    EXPECT_EQ(m->GetSelectedESCCount(), 6);
    EXPECT_GT(multiInfo, 0);

    // An absent ESC costs exactly the configured device inits.
    EXPECT_EQ(rig.FrontEnd->DeviceInits(2), 3);
    EXPECT_EQ(rig.FrontEnd->DeviceInits(5), 3);

    for (int i = 1; i <= 8; ++i) {
        const TESCrec& rec = m->ESCs_stored()[i];
        EXPECT_TRUE(rec.ButtonVisible) << i;
        // An absent slot keeps a visible button, but with no caption and in grey, so the row of
        // buttons still shows all eight channels. The settings checks below are skipped because
        // nothing was read from it.
        if (i == 3 || i == 6) {
            EXPECT_FALSE(rec.TargetFound) << i;
            EXPECT_EQ(rec.ButtonCaption, "") << i;
            EXPECT_EQ(rec.ButtonFontColor, Grey) << i;
            EXPECT_TRUE(rec.ButtonHint.contains("No ESC Found")) << i;
            continue;
        }
        const TTorvan& stored = m->Torvan_stored()[i];
        ASSERT_EQ(stored.GetReadSettingResult(), _SetupReadSuccess) << i;
        const TTorvan esc = EscSettings(rig, i - 1);
        EXPECT_TRUE(stored.Compare(&esc, true, true, true, true, true, true, true)) << i;
        EXPECT_EQ(rec.ButtonCaption, QString::number(i)) << i;
        // Slots 3 and 6 have already left the loop, so this gives blue for 1, orange for 4 and
        // green for 2, 5, 7 and 8.
        const TAlphaColor expected = i == 1 ? Blue : i == 4 ? Orange : Green;
        EXPECT_EQ(rec.ButtonFontColor, expected) << i;
        // Slot 4 is held to the same "in Sync" text as the other slaves: a different motor
        // direction changes the button colour but does not count as a setup that differs from the
        // master.
        EXPECT_TRUE(rec.ButtonHint.startsWith(i == 1 ? QStringLiteral("ESC#1: [MASTER]")
                                                     : QStringLiteral("ESC#%1: [SLAVE]\n\nSetup in Sync with Master").arg(i)))
            << rec.ButtonHint.toStdString();
    }
    const QStringList texts = TestUi().MessageTexts();
    ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[0].contains("ESC# 3 :  ---")) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains("[SLAVE]\n\tMotor Direction: ")) << texts[0].toStdString();

    // Reading an absent slot fails quietly: no information box, only the link's warning.
    TestUi().Clear();
    // Slot 3 was found absent by the scan. Making it current and reading it must return false and
    // set the status line.
    m->SetCurrentESCNum(3, false);
    EXPECT_FALSE(m->ReadSetupCurrentESC(true));
    EXPECT_EQ(m->LastResultMsg(), "ESC#3 setup read failed");
    for (const TUiCall& c : TestUi().Calls())
        EXPECT_NE(c.Type, mtInformation) << c.Text.toStdString();
}

TEST_F(ManagerDevice, ScanLogsSlotsBeyondTheInterfaceAsSkipped)
{
    TManagerRig rig(TManagerRig::FlightCtrl, 4);
    auto m = Manager(rig);
    ASSERT_TRUE(m->DoConnectInterface(true));
    ASSERT_EQ(m->GetMaxESCNumToCheck(), 4);
    // Asks for slots 1 to 8 on an interface with four channels. Slots 5 to 8 must be logged as
    // skipped, and the scan still succeeds with the four it found.
    EXPECT_TRUE(m->CheckMultiESC(1, 8, false));
    EXPECT_EQ(m->GetESCTargetsCount(), 4);
    const QString log = LogText();
    for (int i = 1; i <= 8; ++i) {
        // QString::arg replaces every %1 at once, so for slot 5 both the heading and the channel
        // number in the second line read 5.
        const bool skipped = log.contains(QStringLiteral("Check for ESC# %1 skipped\n"
                                                         "Channel number %1 exceeds the capabilities of the current interface!")
                                              .arg(i));
        EXPECT_EQ(skipped, i > 4) << i;
    }
    EXPECT_TRUE(log.contains("Checking Multiple ESC: 4 found")) << log.toStdString();
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty());
    // One init per model shows that the ESCs answered at the first attempt and that the skipped
    // slots were not sent to one of the real channels.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rig.FrontEnd->DeviceInits(i), 1) << i;
}

// Three ESCs are refused for three different reasons: an unknown ARM MCU, a bootloader revision
// that does not fit and an MCU of another brand. Each must show its own box.
TEST_F(ManagerDevice, IdentificationMessagesShowEvenWithoutShowErrors)
{
    TSimEscConfig unknownArm = ManagerEscConfig(1);
    unknownArm.McuId = 0x7706; // the ARM pattern, not in the catalogue
    TSimEscConfig oldBootloader = ManagerEscConfig(2);
    // The expected message prints the revision both as a character and as its code, and 'A' is 65.
    oldBootloader.BootloaderRev = 'A';
    TSimEscConfig atmel;
    atmel.McuId = 0x9307; // ATmega8
    atmel.FlashSize = 8192;
    atmel.PageSize = 64;
    TManagerRig rig(TManagerRig::FourWay, 3, {}, {}, {}, {{0, unknownArm}, {1, oldBootloader}, {2, atmel}});
    auto m = Manager(rig);
    ASSERT_TRUE(m->DoConnectInterface(false));
    struct TCase {
        int Slot;
        TMsgDlgType Type;
        QString Text;
    };
    // The texts are compared in full, so each character, line break and spelling must match what
    // the manager builds.
    const TCase cases[] = {
        {1, mtWarning,
         "ESC#1: Torvan_32 MCU with ID \"0x7706\" is not yet supported by TorvanSuite32xm!\n\nPlease download the "
         "latest revsion.\nCheck for new revsion now?"},
        {2, mtError, "ESC#2: Bootloader \"A\" #65 seems not valid for Torvan_32"},
        {3, mtError, "ESC#3: MCU with ID \"0x9307\" seems not valid for Torvan_32"},
    };
    for (const TCase& c : cases) {
        TestUi().Clear();
        // Each case selects its slot first, because DoConnectDevice works on the current ESC. The
        // boxes are cleared before that, so the size of 1 below counts this slot alone.
        m->SetCurrentESCNum(uint8_t(c.Slot), false);
        EXPECT_FALSE(m->DoConnectDevice(false, true)) << c.Slot;
        ASSERT_EQ(TestUi().Calls().size(), 1) << c.Slot << TestUi().MessageTexts().join("|").toStdString();
        EXPECT_EQ(TestUi().Calls()[0].Text, c.Text) << c.Slot;
        EXPECT_EQ(TestUi().Calls()[0].Type, c.Type) << c.Slot;
        EXPECT_FALSE(m->ESCs_stored()[c.Slot].TargetFound) << c.Slot;
    }
    // The reason for the refusal stays in the slot's own record: slot 1 still carries its flag
    // after slots 2 and 3 have been tried.
    EXPECT_TRUE(m->ESCs_stored()[1].UnsupportedTorvan32MCU);
    EXPECT_EQ(m->ESCs_stored()[3].DeviceBrand, _BrandAtmel);
}

TEST_F(ManagerDevice, ScanFindingAn8BitEscShowsItsErrorBeforeTheReport)
{
    TSimEscConfig atmel;
    atmel.McuId = 0x9307;
    atmel.FlashSize = 8192;
    atmel.PageSize = 64;
    // Key 1 puts the 8-bit ESC into slot 2, so slot 1 stays a usable master.
    TManagerRig rig(TManagerRig::FourWay, 2, {}, {}, {}, {{1, atmel}});
    auto m = Manager(rig);
    ASSERT_TRUE(m->DoConnectInterface(true));
    m->DoBtnCheckMultiESC(false);
    EXPECT_EQ(m->GetWrongDeviceBrandTargetsCount(), 1);
    const QList<TUiCall> calls = TestUi().Calls();
    // The order matters: first the refusal of the single device, then the general 8-bit error,
    // then the report. One such ESC is enough to turn the report into an error box.
    ASSERT_EQ(calls.size(), 3) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_EQ(calls[0].Text, "ESC#2: MCU with ID \"0x9307\" seems not valid for Torvan_32");
    EXPECT_EQ(calls[1].Type, mtError);
    EXPECT_EQ(calls[1].Text, "One or more Torvan/Torvan_S 8Bit ESC found.\n\nTorvanSuite32xm is only intended to be "
                             "used with Torvan_32 type ESCs!");
    EXPECT_EQ(calls[2].Type, mtError);
    EXPECT_TRUE(calls[2].Text.startsWith("Found Multiple ESC configuration:\n\nESC# 1 : ")) << calls[2].Text.toStdString();
    EXPECT_TRUE(calls[2].Text.endsWith("ESC# 2 :  Torvan/_S 8bit!")) << calls[2].Text.toStdString();
    // The leading blank belongs to the stored text. It is why the report line above has two blanks
    // after the colon.
    EXPECT_EQ(m->ESCs_stored()[2].LastOpResult, " Torvan/_S 8bit!");
}

TEST_F(ManagerDevice, TypeChangeWhileConnectedAsksFirst)
{
    TManagerRig rig(TManagerRig::FourWay, 1);
    auto m = Manager(rig);
    ASSERT_TRUE(m->DoBtnConnect());
    // Cancel must leave everything as it was: the call returns false, the link stays up and the
    // interface type is unchanged. With OK below, the link is closed first and the new type is
    // taken.
    TestUi().QueueAnswer(mrCancel);
    EXPECT_FALSE(m->SetESCInterfacetype(_M_Torvan32_TVB_CF_Intf));
    ASSERT_EQ(TestUi().Calls().size(), 1);
    EXPECT_EQ(TestUi().Calls()[0].Text, "Found active interface connection, close connection?");
    EXPECT_EQ(TestUi().Calls()[0].Buttons, TMsgDlgButtons({mbOK, mbCancel}));
    EXPECT_TRUE(m->InterfaceConnected());
    EXPECT_EQ(m->ESCInterfaceType(), _K_Torvan32_TVB_4wif_Intf);

    TestUi().QueueAnswer(mrOk);
    EXPECT_TRUE(m->SetESCInterfacetype(_M_Torvan32_TVB_CF_Intf));
    EXPECT_FALSE(m->UniSerialInterf()->InterfaceConnected());
    EXPECT_EQ(m->ESCInterfaceType(), _M_Torvan32_TVB_CF_Intf);
}

// A connect that fails on any road leaves the status line telling that
// failure, in the words of its box, not what an earlier read said; a connect
// that works again clears it. A scan that finds no ESC says so.
TEST_F(ManagerDevice, AFailedConnectOrScanTellsItsFailureInTheStatusLine)
{
    const QString denied = QStringLiteral("Initialization of flight controller denied!\nPlease check all motors are disarmed!");
    const QString noEsc =
        QStringLiteral("Found no ESC.\nPlease check the power and the connections of the ESCs, then try again.");
    // One row for each way a user action can lead to a connect or a scan. Run is called on a fresh
    // manager with a rig of its own.
    struct TCase {
        const char* Road;
        std::function<void(TTorvanInterfaceManager&)> Run;
        bool NoEscAnswers = false; // else the flight controller is armed and refuses the connect
    };
    const TCase cases[] = {
        {"Read Setup", [](TTorvanInterfaceManager& m) { m.DoBtnReadSetup(); }},
        {"the Connect button", [](TTorvanInterfaceManager& m) { m.DoBtnConnect(); }},
        {"the Check button's connect", [](TTorvanInterfaceManager& m) { m.DoConnectInterface(true); }},
        {"Flash", [](TTorvanInterfaceManager& m) { m.DoFlashTorvan(); }},
        {"Verify", [](TTorvanInterfaceManager& m) { m.DoVerifyTorvan(); }},
        {"the flash page's verify", [](TTorvanInterfaceManager& m) { m.VerifyFlashMemoryArm_Prepare(); }},
        {"a scan", [](TTorvanInterfaceManager& m) { m.DoBtnCheckMultiESC(true); }, true},
    };
    for (const TCase& c : cases) {
        // Adds the name of the road to any failure message, since all rows share the same checks.
        SCOPED_TRACE(c.Road);
        TestUi().Clear();
        // For the scan row both models, 0 and 1, stay silent. The connect itself then works and
        // only the search for ESCs fails.
        TManagerRig rig(TManagerRig::FlightCtrl, 2, c.NoEscAnswers ? QSet<int>{0, 1} : QSet<int>{});
        auto m = ManagerOn(rig);
        if (c.NoEscAnswers)
            ASSERT_TRUE(m->DoBtnConnect());
        else
            rig.FrontEnd->SetArmed(true);
        // Plants the success text of an earlier read, so the check fails if the road leaves the
        // status line untouched.
        m->SetLastResultMsg(QStringLiteral("ESC#1 setup read successfully"));

        c.Run(*m);
        // The scan row is already connected and no connect was refused, so the checks for the
        // denial below do not apply to it.
        if (c.NoEscAnswers) {
            EXPECT_EQ(m->LastResultMsg(), noEsc);
            continue;
        }
        EXPECT_FALSE(m->InterfaceConnected());
        // Exactly one box: a road that runs into the refused connect must stop there and not add
        // an error of its own.
        EXPECT_EQ(TestUi().MessageTexts(), QStringList{denied});
        EXPECT_EQ(m->LastResultMsg(), denied);

        // The flight controller is disarmed on the same rig and manager, so the next connect shows
        // that the failure text goes away once a connect works.
        rig.FrontEnd->SetArmed(false);
        ASSERT_TRUE(m->DoBtnConnect());
        EXPECT_EQ(m->LastResultMsg(), QString());
    }
}

TEST_F(ManagerDevice, ConnectionLostEndsInACleanDisconnect)
{
    TManagerRig rig(TManagerRig::FourWay, 2);
    auto m = Manager(rig);
    // Both handlers write into one list, which records the order as well as the number of events.
    QStringList events;
    QObject::connect(m.get(), &TTorvanInterfaceManager::OnInterfaceConnectionLost,
                     [&](QObject* sender) { events << (sender == m->UniSerialInterf() ? "lost(4way)" : "lost(?)"); });
    QObject::connect(m.get(), &TTorvanInterfaceManager::OnUpdateLastResultMsg, [&](const QString& s) {
        // The signal also carries other status texts, for instance during the connect, so only the
        // one of interest is kept.
        if (s == "Connection lost.")
            events << s;
    });
    ASSERT_TRUE(m->DoBtnConnect());
    rig.Rig->CloseLine();
    // The 4-way keep-alive notices; the manager handles it back in the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty() && !m->InterfaceConnected(); }, 10000));
    // Gives a repeated report time to arrive. A second loss or message would make the list longer
    // than the two entries expected next.
    QTest::qWait(50);
    EXPECT_EQ(events, QStringList({"lost(4way)", "Connection lost."}));
    EXPECT_EQ(m->LastResultMsg(), "Connection lost.");
    EXPECT_FALSE(m->UniSerialInterf()->ComPort()->Connected());
}

TEST_F(ManagerDevice, AConnectAfterTheDeviceCameBackNoLongerSaysTheConnectionIsLost)
{
    TManagerRig rig(TManagerRig::FourWay, 1);
    QTemporaryDir dir;
    // A pseudo-terminal can get another number when the rig is started again. The link gives the
    // port a fixed name, so the manager can reconnect without a new SetPort.
    const QString link = dir.filePath(QStringLiteral("ttyACM-back"));
    ASSERT_TRUE(rig.Rig->LinkAt(link));
    auto m = Manager(rig);
    // The variable must be set before the ports are listed again, so that the link is among them
    // when it is chosen as the port.
    qputenv(ExtraPortsEnvVar, QFile::encodeName(link));
    m->EnumComPorts(false, false);
    m->SetPort(link);
    ASSERT_TRUE(m->DoBtnConnect());
    rig.Rig->CloseLine();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m->InterfaceConnected() && m->LastResultMsg() == "Connection lost."; }, 10000));

    // Plugged in again: the status line must not tell of a loss that was mended.
    rig.Rig->Stop();
    ASSERT_TRUE(rig.Rig->Start());
    // The link has to be made anew, because it must lead to the terminal of the restarted rig.
    ASSERT_TRUE(rig.Rig->LinkAt(link));
    TestUi().Clear();
    EXPECT_TRUE(m->DoBtnConnect());
    EXPECT_TRUE(m->InterfaceConnected());
    EXPECT_NE(m->LastResultMsg(), "Connection lost.");
    // A connect that fails does not clear the line either.
    m->DoBtnDisconnect();
    rig.Rig->CloseLine();
    // The connect below must fail for lack of a port, so the test first waits until the link is
    // really gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(link); }, 5000));
    m->SetLastResultMsg(QStringLiteral("Connection lost."));
    TestUi().Clear();
    EXPECT_FALSE(m->DoBtnConnect());
    // The status line then tells why the new connect failed.
    ASSERT_EQ(TestUi().MessageTexts().size(), 1) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_EQ(m->LastResultMsg(), TestUi().MessageTexts().first());
    // The environment belongs to the whole process, so the variable is removed for the tests that
    // run after this one.
    qunsetenv(ExtraPortsEnvVar);
}

TEST_F(ManagerDevice, ActionsDoNotNestAndALostConnectionWaitsForTheRunningOne)
{
    TManagerRig rig(TManagerRig::FourWay, 1);
    auto m = Manager(rig);
    bool inside = false;
    bool once = false;
    bool nestedRefused = false;
    bool lostDuringAction = false;
    bool lost = false;
    QObject::connect(m.get(), &TTorvanInterfaceManager::OnInterfaceConnectionLost, [&] {
        lost = true;
        lostDuringAction = inside;
    });
    QObject::connect(m.get(), &TTorvanInterfaceManager::OnUpdateInterfaceConnectionState, [&] {
        // The signal also comes for the disconnect at the end, and the handler must act only on
        // the first report of a working connection.
        if (once || !m->InterfaceConnected())
            return;
        once = inside = true;
        // A click and a lost connection arrive while the connect action runs.
        nestedRefused = !m->DoBtnDisconnect();
        // The loss is reported by hand while the line is intact. Running the event loop right
        // after gives the manager the chance to handle it too early, which the flag would then
        // show.
        m->DoInterfaceConnectionLost(m->UniSerialInterf());
        QCoreApplication::processEvents();
        inside = false;
    });
    EXPECT_TRUE(m->DoBtnConnect());
    EXPECT_TRUE(nestedRefused);
    // Still false once DoBtnConnect has returned: the loss is kept back and handled only when the
    // event loop runs again, in the wait below.
    EXPECT_FALSE(lost);
    EXPECT_TRUE(m->InterfaceConnected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return lost; }, 5000));
    EXPECT_FALSE(lostDuringAction);
    EXPECT_FALSE(m->InterfaceConnected());
    EXPECT_EQ(m->LastResultMsg(), "Connection lost.");
}

// A read that a page runs directly marks the manager busy too: a click on an
// ESC button inside its waits is refused and a lost connection waits for it.
TEST_F(ManagerDevice, DirectReadIsNotInterruptedByClicksOrALostConnection)
{
    TManagerRig rig(TManagerRig::FourWay, 2);
    auto m = Manager(rig);
    ASSERT_TRUE(m->DoConnectInterface(true));
    m->DoBtnCheckMultiESC(false);
    // Two selected ESCs are the starting point. A click that got through would select ESC 2 alone
    // and bring the count down to 1.
    ASSERT_EQ(m->GetSelectedESCCount(), 2);
    bool once = false;
    bool lost = false;
    bool lostInside = false;
    bool inside = false;
    QObject::connect(m.get(), &TTorvanInterfaceManager::OnInterfaceConnectionLost, [&] {
        lost = true;
        lostInside = inside;
    });
    // This signal comes from the middle of the read, when the settings go to the controls, which
    // makes it a place to act while the read is running.
    QObject::connect(m.get(), &TTorvanInterfaceManager::OnSetupToControls, [&] {
        if (once)
            return;
        once = inside = true;
        m->DoBtnESC_MouseDown(2, true, false); // would select ESC 2 alone
        m->DoInterfaceConnectionLost(m->UniSerialInterf());
        QCoreApplication::processEvents();
        inside = false;
    });
    m->SetCurrentESCNum(1, false);
    // The read must succeed in spite of both interruptions, and the count of 2 after it proves
    // that the click was dropped, not merely put off.
    EXPECT_TRUE(m->ReadSetupCurrentESC(false));
    EXPECT_EQ(m->GetSelectedESCCount(), 2);
    EXPECT_FALSE(lost);
    EXPECT_TRUE(m->InterfaceConnected());
    // The loss, unlike the click, is not dropped: it is handled after the read and ends in a
    // disconnect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lost; }, 5000));
    EXPECT_FALSE(lostInside);
    EXPECT_FALSE(m->InterfaceConnected());
}

} // namespace
