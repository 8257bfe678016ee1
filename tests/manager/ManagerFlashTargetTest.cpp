// Which ESC a flash acts on and what the user is told: a flash that has to
// connect again takes the ESC it started with and reads it anew before any
// check; the flash page refuses what the Flash action refuses; an image may
// end right after its settings block; and why a flash was refused or failed
// stays in the status line after the scan that ends the run. The manager
// against the 4-way, flight-controller and bootloader emulators, with the
// scripted UI as the user.

#include "Abort.h"
#include "FlashTestSupport.h"
#include "HexLibraryFixture.h"
#include "ScriptedUi.h"
#include "SerialPort.h"
#include "TorvanSConst.h"
#include "web_intf.h"
#include "MainIniStorage.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using SettingsFixtures::TBlockParams;

const QString NoLongerIdentified = QStringLiteral("the ESC will no longer be identified");
const QString SetupReadFailed3 = QStringLiteral(
    "ESC#3: Reading the Setup of this ESC has failed for unknown reason.\n\n\nPlease check the connections and try again.");

// The block an image carries: the ESC's firmware without a name of its own.
TBlockParams ImageBlock(TBlockParams p)
{
    p.Name = "";
    p.FlashCounter = 0;
    return p;
}

TBlockParams OtherLayout()
{
    TBlockParams p = ImageBlock(F051());
    p.Layout = "OTHER_ESC_32K";
    return p;
}

// Erases and writes on any ESC of the rig, "esc<i> " in front.
QStringList AllFlashChanges(TSimRig& rig)
{
    QStringList r;
    for (int i = 0; i < rig.EscCount(); ++i)
        for (const QString& op : FlashChanges(rig, i))
            r << QStringLiteral("esc%1 %2").arg(i).arg(op);
    return r;
}

QString SettingsName(TSimEsc& esc)
{
    TTorvan t;
    EXPECT_EQ(t.ReadSetupFromBinString(esc.SetupSection(), false), _SetupReadSuccess);
    return t.Get_Eep_Name();
}

QByteArray App(const QByteArray& flash)
{
    return flash.mid(0x2000, 0x7C00 - 0x2000);
}

// -- a flash that connects again ---------------------------------------------------------------

// Three ESCs "ESC 1".."ESC 3" of one layout behind a 4-way adapter whose port
// the program knows by a name of its own, so that the adapter can be
// unplugged and plugged in again under that name; the catalogue holds an
// image of their layout and one of another.
class ManagerFlashReconnect : public FlashTestBase {
protected:
    void SetUp() override
    {
        FlashTestBase::SetUp();
        FImage = FirmwareImage(EscFor(ImageBlock(F051()), false), 11);
        FOther = FirmwareImage(EscFor(OtherLayout(), false), 12);
        WriteHexLibrary({{2, 3280, "FIXTURE_ESC_32K", FImage}, {2, 3280, "OTHER_ESC_32K", FOther}});
        FRig = std::make_unique<TManagerRig>(TManagerRig::FourWay, 3);
        FLink = FDir.filePath(QStringLiteral("ttyACM-flash"));
        M = Manager(*FRig);
        UsePortNamed(*M, *FRig, FLink);
        ASSERT_TRUE(M->DoConnectInterface(true));
        ASSERT_TRUE(M->CheckMultiESC(1, 3, false));
        // Only ESC 3, as a right click on its button selects it.
        M->DoBtnESC_MouseDown(3, true, false);
        ASSERT_EQ(M->GetSelectedESCCount(), 1);
        ASSERT_EQ(M->GetESCSelectedMaster(), 3);
        FRig->Rig->Journal().Clear();
        TestUi().Clear();
        TestUi().SetConfirmFlashDefault(true);
    }
    void TearDown() override
    {
        M.reset();
        FRig.reset();
        FlashTestBase::TearDown();
    }

    // The adapter is unplugged; once the program has noticed, it is plugged
    // in again (a new line under the same name).
    void Replug()
    {
        FRig->Rig->CloseLine();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !M->InterfaceConnected(); }, 5000));
        PlugInAgain(*FRig, FLink);
    }
    // The assistant as a user who, while it is open, sees the adapter drop
    // out and come back, then picks the image: the catalogue's for the ESC's
    // layout, or (another layout) a hex file.
    void ReplugInAssistant(bool otherLayout, std::function<void()> afterReplug = {})
    {
        if (otherLayout) {
            const QString file = FDir.filePath(QStringLiteral("OTHER_ESC_32K_Multi_32_test.hex"));
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(HexTextOf(FOther));
            f.close();
            TestUi().QueueFile(file);
        }
        TestUi().QueueFlashAssistant([this, otherLayout, afterReplug](TFlashAssistantView& view) {
            Replug();
            if (afterReplug)
                afterReplug();
            if (otherLayout)
                return int(mrIgnore);
            return view.Accept(0) ? int(mrOk) : int(mrCancel);
        });
    }

    QTemporaryDir FDir;
    QString FLink;
    QByteArray FImage;
    QByteArray FOther;
    std::unique_ptr<TManagerRig> FRig;
    std::unique_ptr<TTorvanInterfaceManager> M;
};

TEST_F(ManagerFlashReconnect, AnotherLayoutsImageIsRefusedOnTheSelectedEscAndNothingIsErased)
{
    ReplugInAssistant(true);
    EXPECT_FALSE(M->Flash());

    const QString refusal = QStringLiteral(
        "Found different ESC Layouts!\nCurrent Target ESC#3: FIXTURE_ESC_32K\nHex File is for: OTHER_ESC_32K\n\n"
        "Choosing the wrong MCU or ESC Layout may cause severe damages and/or injuries!");
    EXPECT_TRUE(M->LastResultMsg().startsWith(refusal)) << M->LastResultMsg().toStdString();
    EXPECT_FALSE(TestUi().MessageTexts().filter(refusal).isEmpty()) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_TRUE(TestUi().ConfirmFlashCalls().isEmpty());
    EXPECT_TRUE(AllFlashChanges(*FRig->Rig).isEmpty()) << AllFlashChanges(*FRig->Rig).join("|").toStdString();
    EXPECT_EQ(SettingsName(FRig->Rig->Esc(0)), "ESC 1");
    EXPECT_EQ(SettingsName(FRig->Rig->Esc(2)), "ESC 3");
}

TEST_F(ManagerFlashReconnect, ASameLayoutImageFlashesOnlyTheSelectedEscAndKeepsItsSettings)
{
    ReplugInAssistant(false);
    TestUi().QueueAnswer(mrYes); // write the current settings to ESC#3
    EXPECT_TRUE(M->Flash()) << TestUi().MessageTexts().join("|").toStdString();

    const QList<TConfirmFlashRequest> confirms = TestUi().ConfirmFlashCalls();
    ASSERT_EQ(confirms.size(), 1);
    // The ESC that was read again, with the same-revision hint its settings give.
    EXPECT_TRUE(confirms[0].ConfirmFlashMsg.startsWith("Do You want to flash target ESC#3 :\n\"ESC 3\" "))
        << confirms[0].ConfirmFlashMsg.toStdString();
    EXPECT_TRUE(confirms[0].Warning.startsWith("ESC#3 and the hex file to flash already have the same firmware revision"))
        << confirms[0].Warning.toStdString();
    EXPECT_EQ(TestUi().MessageTexts().filter("Do You want to write current settings to ESC#3 ?").size(), 1)
        << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_TRUE(FlashChanges(*FRig->Rig, 0).isEmpty());
    EXPECT_TRUE(FlashChanges(*FRig->Rig, 1).isEmpty());
    EXPECT_EQ(App(FRig->Rig->Esc(2).Flash()), App(FImage));
    EXPECT_EQ(SettingsName(FRig->Rig->Esc(2)), "ESC 3") << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_EQ(SettingsName(FRig->Rig->Esc(0)), "ESC 1");
    // The loss ended with the new connection: neither its notice nor its
    // disconnect follows the flash.
    QTest::qWait(50);
    EXPECT_TRUE(M->InterfaceConnected());
    EXPECT_NE(M->LastResultMsg().toStdString(), "Connection lost.");
    EXPECT_TRUE(TestUi().MessageTexts().filter("removed from System").isEmpty())
        << TestUi().MessageTexts().join("|").toStdString();
}

TEST_F(ManagerFlashReconnect, SettingsThatNoLongerReadStopTheFlashOfThatEsc)
{
    // After the replug ESC 3 answers its reads with garbage.
    QByteArray garbled = FRig->Rig->Esc(2).SetupSection();
    garbled[0] = 0;
    garbled[1] = 0;
    ReplugInAssistant(false, [&] {
        FRig->Rig->Esc(2).Load(0x7C00, QByteArray(256, char(0xFF)));
        FRig->Rig->Esc(2).Load(0x7C00, garbled);
    });
    EXPECT_FALSE(M->Flash());

    EXPECT_EQ(M->LastResultMsg(), SetupReadFailed3);
    EXPECT_TRUE(TestUi().MessageTexts().contains(SetupReadFailed3)) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_TRUE(TestUi().ConfirmFlashCalls().isEmpty());
    EXPECT_TRUE(AllFlashChanges(*FRig->Rig).isEmpty()) << AllFlashChanges(*FRig->Rig).join("|").toStdString();
}

TEST_F(ManagerFlashReconnect, TheFlashPagesRoadTakesTheSameEscAgainAndKeepsItsSettings)
{
    // The page read ESC 3 and made it current; as its flash starts, the
    // adapter drops out and comes back.
    ASSERT_TRUE(M->FlashTorvan_BinStringTorvan32_New_Prepare());
    M->SetCurrentESCNum(3, false);
    ASSERT_TRUE(M->ReadDeviceSetupSection(true));
    bool replug = true;
    QObject::connect(M.get(), &TTorvanInterfaceManager::OnUpdateLastResultMsg, M.get(), [&](const QString& text) {
        if (replug && text.isEmpty()) {
            replug = false;
            Replug();
        }
    });
    EXPECT_TRUE(CatchAbort([&] { EXPECT_TRUE(M->FlashTorvan_BinStringTorvan32_New(FImage, true)); }));
    EXPECT_FALSE(replug);
    EXPECT_TRUE(M->LastResultMsg().startsWith("ESC#3: Flashed \"FIXTURE_ESC_32K\" successfully in "))
        << M->LastResultMsg().toStdString();
    EXPECT_TRUE(M->LastResultMsg().endsWith("\nCurrent settings written to ESC successfully"))
        << M->LastResultMsg().toStdString();
    EXPECT_TRUE(FlashChanges(*FRig->Rig, 0).isEmpty());
    EXPECT_TRUE(FlashChanges(*FRig->Rig, 1).isEmpty());
    EXPECT_EQ(App(FRig->Rig->Esc(2).Flash()), App(FImage));
    EXPECT_EQ(SettingsName(FRig->Rig->Esc(2)), "ESC 3");
}

// -- what the flash page refuses ---------------------------------------------------------------

class ManagerFlashPageRefusal : public FlashTestBase {};

TEST_F(ManagerFlashPageRefusal, SettingsToKeepThatDidNotReadAreSaidBeforeAnythingIsWritten)
{
    const QByteArray image = FirmwareImage(EscFor(ImageBlock(F051()), false), 11);
    TManagerBootRig rig;
    auto m = Manager(rig);
    ASSERT_TRUE(m->ReadSetupCurrentESC(false));
    ASSERT_TRUE(m->FlashTorvan_BinStringTorvan32_New_Prepare());
    // The page's read before the flash gets a garbled block.
    QByteArray garbled = rig.Rig->Esc(0).SetupSection();
    garbled[0] = 0;
    rig.Rig->Esc(0).Load(0x7C00, QByteArray(256, char(0xFF)));
    rig.Rig->Esc(0).Load(0x7C00, garbled);
    ASSERT_TRUE(m->ReadDeviceSetupSection(true));
    ASSERT_NE(m->TorvanStored().GetReadSettingResult(), _SetupReadSuccess);
    rig.Rig->Journal().Clear();
    TestUi().Clear();

    EXPECT_FALSE(CatchAbort([&] { m->FlashTorvan_BinStringTorvan32_New(image, true); }));
    const QString refusal = QStringLiteral(
        "ESC#1: Its current settings were not read as valid settings, so they cannot be kept.\nUntick \"Keep settings\" "
        "to flash it with the settings of the hex file.");
    EXPECT_EQ(m->LastResultMsg(), refusal);
    EXPECT_TRUE(m->AllFlashResults().contains(refusal)) << m->AllFlashResults().toStdString();
    EXPECT_TRUE(FlashChanges(*rig.Rig, 0).isEmpty()) << FlashChanges(*rig.Rig, 0).join("|").toStdString();
    EXPECT_EQ(rig.Rig->Esc(0).SetupSection(), garbled.left(256));
}

TEST_F(ManagerFlashPageRefusal, AnEscReadUnderTheAlternateKeyIsRefusedOnBothRoads)
{
    const QByteArray image = FirmwareImage(EscFor(ImageBlock(F051()), false), 11);
    TSimEscConfig prototype = EscFor(F051(), true);
    prototype.SetupSection = SettingsFixtures::LoadFixture(QStringLiteral("f051_enc_a_alt.bin"));
    const QString refusal = QStringLiteral(
        "The current ESC is a prototype sample, made for testing only.\nIt may not be upgraded with a release revision");
    for (const bool flashPage : {true, false}) {
        SCOPED_TRACE(flashPage ? "flash page" : "Flash action");
        TManagerBootRig rig(prototype);
        auto m = Manager(rig);
        ASSERT_TRUE(m->DoConnectInterface(true));
        ASSERT_TRUE(m->ReadDeviceSetupSection(true));
        ASSERT_EQ(m->TorvanStored().GetReadSettingResult(), _SetupAlternateKey);
        rig.Rig->Journal().Clear();
        TestUi().Clear();
        TestUi().SetConfirmFlashDefault(true);
        if (flashPage) {
            ASSERT_TRUE(m->FlashTorvan_BinStringTorvan32_New_Prepare());
            EXPECT_FALSE(CatchAbort([&] { m->FlashTorvan_BinStringTorvan32_New(image, false); }));
            EXPECT_TRUE(m->AllFlashResults().contains(refusal)) << m->AllFlashResults().toStdString();
        } else {
            // As the Flash action judges it before the assistant.
            EXPECT_TRUE(m->CheckInTargetFlashState());
            EXPECT_FALSE(CatchAbort([&] { m->FlashTorvan_BinStringTorvan32(image, QString()); }));
            EXPECT_TRUE(TestUi().MessageTexts().contains(refusal)) << TestUi().MessageTexts().join("|").toStdString();
        }
        EXPECT_EQ(m->LastResultMsg(), refusal);
        EXPECT_TRUE(FlashChanges(*rig.Rig, 0).isEmpty()) << FlashChanges(*rig.Rig, 0).join("|").toStdString();
        EXPECT_EQ(rig.Rig->Esc(0).SetupSection(), prototype.SetupSection.left(256));
    }
}

// The port goes while the assistant is open and comes back with another ESC
// in slot 3. On the flight controller the link itself need not notice (no
// keep-alive there): the loss of the port is what tells. Either way the ESC
// is read again and judged on what it holds now.
class ManagerFlashReplug : public FlashTestBase, public ::testing::WithParamInterface<TManagerRig::TKind> {};

TEST_P(ManagerFlashReplug, TheEscIsJudgedOnWhatItHoldsAfterThePortCameBack)
{
    const QByteArray image = FirmwareImage(EscFor(ImageBlock(F051()), false), 11);
    WriteHexLibrary({{2, 3280, "FIXTURE_ESC_32K", image}});
    TManagerRig rig(GetParam(), 3);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyACM-replug"));
    ASSERT_TRUE(rig.Rig->LinkAt(link));
    auto m = Manager(rig);
    qputenv(ExtraPortsEnvVar, QFile::encodeName(link));
    m->EnumComPorts(false, false);
    m->SetPort(link);
    ASSERT_TRUE(m->DoConnectInterface(true));
    ASSERT_TRUE(m->CheckMultiESC(1, 3, false));
    m->DoBtnESC_MouseDown(3, true, false);
    ASSERT_EQ(m->GetESCSelectedMaster(), 3);
    TestUi().Clear();
    TestUi().SetConfirmFlashDefault(true);
    TestUi().QueueFlashAssistant([&](TFlashAssistantView& view) {
        rig.Rig->CloseLine();
        QTest::qWait(300);
        rig.Rig->Stop();
        TBlockParams other = F051();
        other.Layout = "OTHER_ESC_32K";
        other.Name = "ESC 3";
        rig.Rig->Esc(2).Load(0x7C00, QByteArray(1024, char(0xFF)));
        rig.Rig->Esc(2).Load(0x7C00, SettingsFixtures::MakePlainBlock(other));
        EXPECT_TRUE(rig.Rig->Start());
        EXPECT_TRUE(rig.Rig->LinkAt(link));
        rig.Rig->Journal().Clear();
        return view.Accept(0) ? int(mrOk) : int(mrCancel);
    });
    EXPECT_FALSE(m->Flash());
    EXPECT_TRUE(m->LastResultMsg().startsWith(
        "Found different ESC Layouts!\nCurrent Target ESC#3: OTHER_ESC_32K\nHex File is for: FIXTURE_ESC_32K"))
        << m->LastResultMsg().toStdString();
    EXPECT_TRUE(TestUi().ConfirmFlashCalls().isEmpty());
    EXPECT_TRUE(AllFlashChanges(*rig.Rig).isEmpty()) << AllFlashChanges(*rig.Rig).join("|").toStdString();
    qunsetenv(ExtraPortsEnvVar);
}

INSTANTIATE_TEST_SUITE_P(Links, ManagerFlashReplug, ::testing::Values(TManagerRig::FourWay, TManagerRig::FlightCtrl),
                         [](const auto& info) {
                             return std::string(info.param == TManagerRig::FourWay ? "FourWay" : "FlightCtrl");
                         });

// -- the reason after the run --------------------------------------------------------------------

class ManagerFlashReason : public FlashTestBase {};

TEST_F(ManagerFlashReason, ARefusalStaysInTheStatusLineAfterTheRescanAndIsShownOnce)
{
    // An image for another MCU, as a file beside the program.
    const QByteArray wrongMcu = FirmwareImage(EscFor(ImageBlock(G071()), true), 11);
    WriteHexLibrary({{2, 3280, "FIXTURE_ESC_32K", FirmwareImage(EscFor(ImageBlock(F051()), false), 11)}});
    const QString refusal = QStringLiteral(
        "Found different MCU classes!\nCurrent Target: ESC#1: STM32F051x6\nHex File is for: STM32G071x6");
    TManagerRig rig(TManagerRig::FlightCtrl, 2);
    auto m = Manager(rig);
    ASSERT_TRUE(m->DoConnectInterface(true));
    ASSERT_TRUE(m->CheckMultiESC(1, 2, false));
    m->DoBtnESC_MouseDown(1, true, false);
    rig.Rig->Journal().Clear();

    // The Flash action: an error box, and the status line after the run.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("wrong.hex"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(HexTextOf(wrongMcu));
    f.close();
    TestUi().Clear();
    TestUi().QueueFlashAssistant([](TFlashAssistantView&) { return int(mrIgnore); });
    TestUi().QueueFile(file);
    m->DoFlashTorvan();
    EXPECT_EQ(m->LastResultMsg(), refusal);
    int boxes = 0;
    for (const TUiCall& call : TestUi().Calls())
        if (call.kind == TUiCall::Message && call.Text == refusal) {
            ++boxes;
            EXPECT_EQ(call.Type, mtError);
        }
    EXPECT_EQ(boxes, 1) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_TRUE(AllFlashChanges(*rig.Rig).isEmpty());

    // The flash page: its report at the end says it, and so does the status line.
    TestUi().Clear();
    ASSERT_TRUE(m->FlashTorvan_BinStringTorvan32_New_Prepare());
    m->SetCurrentESCNum(1, false);
    ASSERT_TRUE(m->ReadDeviceSetupSection(true));
    EXPECT_FALSE(CatchAbort([&] { m->FlashTorvan_BinStringTorvan32_New(wrongMcu, false); }));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_TRUE(m->FlashTorvan_BinStringTorvan32_New_Finish(false));
    EXPECT_EQ(m->LastResultMsg(), refusal);
    ASSERT_EQ(TestUi().MessageTexts().size(), 1) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_TRUE(TestUi().MessageTexts()[0].startsWith("ESC#1: " + refusal + "\n\nKEEP CAUTION WHILE TESTING THE ESC:"))
        << TestUi().MessageTexts()[0].toStdString();
    EXPECT_TRUE(AllFlashChanges(*rig.Rig).isEmpty());

    // The user's own No is no news to the user: no box.
    TestUi().Clear();
    TestUi().SetFlashAssistantDefault(AssistantOk());
    TestUi().SetConfirmFlashDefault(false);
    EXPECT_FALSE(m->Flash());
    EXPECT_EQ(m->LastResultMsg(), "Operation aborted by user");
    EXPECT_TRUE(TestUi().MessageTexts().filter("Operation aborted by user").isEmpty())
        << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_TRUE(AllFlashChanges(*rig.Rig).isEmpty());
}

TEST_F(ManagerFlashReason, AFlashTheUpdateCheckStopsSaysSoInTheStatusLineOnBothRoads)
{
    // A configured server that cannot be reached: the check's box says why
    // and that nothing was flashed, and the status line keeps the latter.
    MainIni->WriteString(WebSettingKeys::Section, WebSettingKeys::StatusServerBase,
                         QStringLiteral("https://127.0.0.1:9/status"));
    TManagerRig rig(TManagerRig::FourWay, 2);
    auto m = Manager(rig);
    ASSERT_TRUE(m->DoConnectInterface(true));
    ASSERT_TRUE(m->CheckMultiESC(1, 2, false));
    rig.Rig->Journal().Clear();
    // runReport: the box is followed by the report of the run over both ESCs.
    const auto boxSaysSo = [](bool runReport) {
        const QStringList texts = TestUi().MessageTexts();
        ASSERT_EQ(texts.size(), runReport ? 2 : 1) << texts.join("|").toStdString();
        EXPECT_TRUE(texts[0].contains("Unable to establish server connection!")) << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains("\n\nNot flashed: the update check before flashing did not pass.\n\n"))
            << texts[0].toStdString();
        if (runReport) {
            EXPECT_EQ(texts[1], "Multiple ESC Flash stopped:\n\nESC#1: Not flashed: the update check before flashing "
                                "did not pass.\n\nESC#2: Not flashed.");
        }
    };
    TestUi().Clear();
    m->DoFlashTorvan();
    boxSaysSo(true);
    EXPECT_EQ(m->LastResultMsg(), "ESC#1: Not flashed: the update check before flashing did not pass.");

    TestUi().Clear();
    EXPECT_FALSE(m->FlashTorvan_BinStringTorvan32_New_Prepare());
    boxSaysSo(false);
    EXPECT_EQ(m->LastResultMsg(), "Not flashed: the update check before flashing did not pass.");
    EXPECT_TRUE(AllFlashChanges(*rig.Rig).isEmpty());
}

// -- images that end inside their settings page -----------------------------------------------

struct TShortImageCase {
    const char* Name;
    TOneEsc::TLink Link;
    TBlockParams (*Params)();
    bool Encipher;
};

class ManagerFlashShortImage : public FlashTestBase, public ::testing::WithParamInterface<TShortImageCase> {};

// The image ends with its settings block (256 bytes where the ESC keeps it
// enciphered): the settings page is what the image holds.
TEST_P(ManagerFlashShortImage, FlashesAndVerifies)
{
    const TShortImageCase& c = GetParam();
    const TSimEscConfig esc = EscFor(c.Params(), c.Encipher);
    const TSimEscConfig imageEsc = EscFor(ImageBlock(c.Params()), c.Encipher);
    const int setupStart = SetupSectionStart(esc.FlashSize == 65536);
    const int blockBytes = c.Encipher ? 256 : 192;
    const QByteArray image = FirmwareImage(imageEsc, 7).left(setupStart + blockBytes);
    TOneEsc rig = OneEsc(c.Link, esc);
    auto& m = rig.M;
    TSimRig& sim = rig.Sim();
    ASSERT_TRUE(m->ReadSetupCurrentESC(false));
    ASSERT_TRUE(m->FlashTorvan_BinStringTorvan32_New_Prepare());
    TestUi().Clear();
    sim.Journal().Clear();

    EXPECT_TRUE(m->FlashTorvan_BinStringTorvan32_New(image, false)) << m->LastResultMsg().toStdString();
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << TestUi().MessageTexts().join("|").toStdString();
    const QString settingsWrite = QStringLiteral("write %1+%2").arg(SimHex(uint32_t(setupStart))).arg(blockBytes);
    EXPECT_TRUE(FlashChanges(sim, 0).contains(settingsWrite)) << FlashChanges(sim, 0).join("|").toStdString();
    const QByteArray flash = sim.Esc(0).Flash();
    EXPECT_EQ(flash.mid(0x2000, setupStart + blockBytes - 0x2000), image.mid(0x2000));

    ASSERT_TRUE(m->ReadDeviceSetupSection(true));
    bool aborted = false;
    EXPECT_TRUE(m->VerifyFlashMemoryArm(image, aborted)) << m->LastResultMsg().toStdString();
    EXPECT_TRUE(m->LastResultMsg().endsWith("Target successfully verified.\nNo differences found."))
        << m->LastResultMsg().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Links, ManagerFlashShortImage,
    ::testing::Values(TShortImageCase{"FourWay_F051_32k_plain", TOneEsc::FourWay, F051, false},
                      TShortImageCase{"FlightCtrl_G071_64k_plain", TOneEsc::FlightCtrl, G071, false},
                      TShortImageCase{"Bootloader_F051_32k_plain", TOneEsc::Bootloader, F051, false},
                      TShortImageCase{"Bootloader_G071_64k_cipherA", TOneEsc::Bootloader, G071, true}),
    [](const ::testing::TestParamInfo<TShortImageCase>& info) { return std::string(info.param.Name); });

class ManagerFlashFailure : public FlashTestBase {};

TEST_F(ManagerFlashFailure, TheNoLongerIdentifiedWarningComesOnlyWhenTheEscWasTouched)
{
    const QByteArray image = FirmwareImage(EscFor(ImageBlock(F051()), false), 11);
    const struct {
        const char* name;
        bool fourWay;
        QByteArray image;
        int silenceFrom; // the answer (after the confirmation) from which the ESC stays silent; 0: none
        bool warned;
    } cases[] = {
        // Too short to hold the settings block: refused before the link is asked.
        {"image without a whole settings block", false, image.left(0x7C00 + 191), 0, false},
        // The read before the mark gets no answer.
        {"silent before the mark", true, image, 1, false},
        // The mark is written and the application erased, its first block is not written.
        {"silent after the erase", false, image, 12, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TOneEsc esc = OneEsc(c.fourWay ? TOneEsc::FourWay : TOneEsc::Bootloader);
        auto& m = esc.M;
        TSimRig& sim = esc.Sim();
        ASSERT_TRUE(m->ReadSetupCurrentESC(false));
        TestUi().Clear();
        TestUi().SetConfirmFlashDefault(true);
        TestUi().SetOnConfirmFlash([&](int) { sim.Inject(TSimFault::Silence(c.silenceFrom, 0)); });
        sim.Journal().Clear();
        if (c.silenceFrom > 0) {
            EXPECT_FALSE(CatchAbort([&] { m->FlashTorvan_BinStringTorvan32(c.image, QString()); }));
            EXPECT_TRUE(TestUi().MessageTexts().contains("ESC Flash Failed!")) << TestUi().MessageTexts().join("|").toStdString();
        } else {
            // An image this short does not read as one; the full write itself refuses it too.
            EXPECT_FALSE(CatchAbort([&] { m->WriteDeviceFull(c.image, true); }));
            EXPECT_EQ(TestUi().MessageTexts(),
                      QStringList{"Internal Error: unexpected length of hex file: 31935\n\nOperation aborted"});
        }
        const QStringList texts = TestUi().MessageTexts();
        EXPECT_EQ(!texts.filter(NoLongerIdentified).isEmpty(), c.warned) << texts.join("|").toStdString();
        EXPECT_EQ(!FlashChanges(sim, 0).isEmpty(), c.warned) << FlashChanges(sim, 0).join("|").toStdString();
        TestUi().SetOnConfirmFlash({});
        sim.ClearFaults();
    }
}

// The line goes while the written application is being verified: the ESC
// holds the failed-flash mark, and the user is told what that means after
// the notice that the port went, on each link.
TEST_F(ManagerFlashFailure, APullDuringTheVerifyOfTheWrittenImageStillWarnsThatTheEscIsNoLongerIdentified)
{
    const QByteArray image = FirmwareImage(EscFor(ImageBlock(F051()), false), 11);
    for (const bool fourWay : {true, false}) {
        SCOPED_TRACE(fourWay ? "4-way adapter" : "bootloader adapter");
        TOneEsc esc = OneEsc(fourWay ? TOneEsc::FourWay : TOneEsc::Bootloader);
        auto& m = esc.M;
        TSimRig& sim = esc.Sim();
        ASSERT_TRUE(m->ReadSetupCurrentESC(false));
        TestUi().Clear();
        TestUi().SetConfirmFlashDefault(true);
        sim.Journal().Clear();
        // Unplugged as the first block of the application is compared: the
        // line goes instead of that compare's answer.
        std::atomic<bool> pulled = false;
        sim.Journal().SetOnDeviceEvent([&](const TSimEvent& e) {
            if (!pulled && e.Kind == TSimEvent::DeviceOp && e.ToString().startsWith(QStringLiteral("verify 0x2000+"))) {
                pulled = true;
                sim.Inject(TSimFault::CloseLine(1));
            }
        });
        EXPECT_FALSE(CatchAbort([&] { m->FlashTorvan_BinStringTorvan32(image, QString()); }));
        sim.Journal().SetOnDeviceEvent({});
        ASSERT_TRUE(pulled) << sim.Journal().DeviceOps(0).join("|").toStdString();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QStringList texts = TestUi().MessageTexts();
        ASSERT_EQ(TestUi().RemovedNotices(), 1) << texts.join("|").toStdString();
        EXPECT_EQ(texts.filter(NoLongerIdentified).size(), 1) << texts.join("|").toStdString();
    }
}

} // namespace
