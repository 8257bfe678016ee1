// Flashing end to end: the manager against the flight-controller and 4-way
// emulators, the loopback web service for the update check, the scripted UI
// for the assistant and the confirmation.

#include "Abort.h"
#include "FlashTestSupport.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "StopWatch.h"
#include "TorvanSConst.h"

#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <thread>
#include <gtest/gtest.h>

namespace {

using SettingsFixtures::TBlockParams;

// The block the image carries: the ESC's firmware with the image's own name.
TBlockParams ImageBlock(TBlockParams p)
{
    p.Name = "";
    p.FlashCounter = 0;
    return p;
}

QByteArray AppRange(const QByteArray& flash, int setupStart)
{
    return flash.mid(0x2000, setupStart - 0x2000);
}

struct FlashCase {
    const char* Name;
    TManagerRig::TKind Kind;
    TBlockParams (*Params)();
    bool Encipher;
};

class ManagerFlash : public FlashTestBase, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(ManagerFlash, FlashedEscHoldsTheImageAndTheResultSaysHowLong)
{
    const FlashCase& c = GetParam();
    const TSimEscConfig esc = EscFor(c.Params(), c.Encipher);
    const TSimEscConfig imageEsc = EscFor(ImageBlock(c.Params()), c.Encipher);
    const QByteArray image = FirmwareImage(imageEsc, 7);
    WriteHexLibrary({{2, 3280, c.Params().Layout, image}});
    TManagerRig rig(c.Kind, 1, {}, {}, {}, {{0, esc}});
    auto m = Manager(rig);
    TestUi().SetFlashAssistantDefault(AssistantOk());
    TestUi().SetConfirmFlashDefault(true);

    QStringList results;
    QObject::connect(m.get(), &TTorvanInterfaceManager::OnUpdateLastResultMsg, [&](const QString& t) { results << t; });
    EXPECT_TRUE(m->Flash());
    // The flash's result, before the rescan that ends the run.
    const QRegularExpression done(QStringLiteral("^ESC#1: Flashed \"%1\" successfully in \\d+\\.\\d\\d s$")
                                      .arg(QString::fromLatin1(c.Params().Layout)));
    ASSERT_GE(results.size(), 2);
    EXPECT_TRUE(done.match(results[results.size() - 2]).hasMatch()) << results.join("|").toStdString();
    const QStringList boxes = TestUi().MessageTexts();
    EXPECT_TRUE(boxes.contains(results[results.size() - 2] + "\n\nKEEP CAUTION WHILE TESTING THE ESC:\n\nAlways remove all "
                                                           "propellers!\nYou risk your health, when getting in touch with "
                                                           "running propellers.\n\nUse a power supply with overcurrent "
                                                           "protection!\nESCs with issues or wrong parameter settings might "
                                                           "fry itself or the motor, catch fire\nor parts might even explode "
                                                           "and cause serious injuries.\n"))
        << boxes.join("|").toStdString();
    const TSimEsc& model = rig.Rig->Esc(0);
    const int setupStart = int(model.SetupStart());
    EXPECT_EQ(AppRange(model.Flash(), setupStart), AppRange(image, setupStart));
    EXPECT_EQ(model.SetupSection(), image.mid(setupStart, 256));
    // The assistant offered the one image, the confirmation named it.
    const QList<TConfirmFlashRequest> confirms = TestUi().ConfirmFlashCalls();
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_TRUE(confirms[0].SevereWarning.isEmpty());
    EXPECT_TRUE(confirms[0].ConfirmFlashMsg.startsWith("Do You want to flash target ESC#1 :\n\"ESC 1\" "))
        << confirms[0].ConfirmFlashMsg.toStdString();
    EXPECT_TRUE(confirms[0].Warning.startsWith("ESC#1 and the hex file to flash already have the same firmware revision"))
        << confirms[0].Warning.toStdString();
    EXPECT_TRUE(m->ESCwasFlashedInCurrentIFConnection());
    EXPECT_TRUE(LogHasRun("#1", LogColor::Green)) << LogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EscKinds, ManagerFlash,
    ::testing::Values(FlashCase{"FlightCtrl_F051_32k_plain", TManagerRig::FlightCtrl, F051, false},
                      FlashCase{"FourWay_G071_64k_cipherA", TManagerRig::FourWay, G071, true},
                      FlashCase{"FlightCtrl_MM32_32k_cipherB", TManagerRig::FlightCtrl, MM32, true},
                      FlashCase{"FourWay_F051_32k_cipherA", TManagerRig::FourWay, F051, true}),
    [](const ::testing::TestParamInfo<FlashCase>& info) { return std::string(info.param.Name); });


// A 4-way adapter with ESCs "ESC 1".. as the manager rigs make them, and the
// catalogue holding one image for their layout.
class ManagerFlashRun : public FlashTestBase {
protected:
    void SetUpRig(int escs, TManagerRig::TKind kind = TManagerRig::FourWay)
    {
        FImage = FirmwareImage(EscFor(ImageBlock(F051()), false), 11);
        WriteHexLibrary({{2, 3280, "FIXTURE_ESC_32K", FImage}});
        FRig = std::make_unique<TManagerRig>(kind, escs);
        M = Manager(*FRig);
        TestUi().SetFlashAssistantDefault(AssistantOk());
        TestUi().SetConfirmFlashDefault(true);
    }
    bool HoldsImage(int esc) const
    {
        const QByteArray flash = FRig->Rig->Esc(esc).Flash();
        return AppRange(flash, 0x7C00) == AppRange(FImage, 0x7C00) && flash.mid(0x7C00, 256) == FImage.mid(0x7C00, 256);
    }

    QByteArray FImage;
    std::unique_ptr<TManagerRig> FRig;
    std::unique_ptr<TTorvanInterfaceManager> M;
};

TEST_F(ManagerFlashRun, WrongImagesAreRefusedBeforeAnythingIsWritten)
{
    SetUpRig(1);
    TBlockParams otherLayout = ImageBlock(F051());
    otherLayout.Layout = "OTHER_ESC_32K";
    TBlockParams banned = ImageBlock(F051());
    banned.Sub = 50;
    banned.LayoutRev = 42;
    const QByteArray tooLarge = FImage + QByteArray(1024, char(0xFF));
    const struct {
        const char* name;
        QByteArray image;
        const char* textStart;
        bool confirmAsked;
    } cases[] = {
        {"larger than the flash", tooLarge,
         "The size of the Hex you picked exceeds the available target space\nAvailable space: 32768 Bytes.\nRequired space: "
         "33792 Bytes.",
         true},
        {"other layout", FirmwareImage(EscFor(otherLayout, false), 11),
         "Found different ESC Layouts!\nCurrent Target ESC#1: FIXTURE_ESC_32K\nHex File is for: OTHER_ESC_32K\n\nChoosing "
         "the wrong MCU or ESC Layout may cause severe damages and/or injuries!",
         false},
        {"other MCU", FirmwareImage(EscFor(ImageBlock(G071()), true), 11),
         "Found different MCU classes!\nCurrent Target: ESC#1: STM32F051x6\nHex File is for: STM32G071x6", false},
        {"banned revision", FirmwareImage(EscFor(banned, false), 11),
         "The ESC hex file is of rev. 32.5, which was disabled for flashing due to a compatibility issue.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(M->ReadSetupCurrentESC(false));
        FRig->Rig->Journal().Clear();
        TestUi().Clear();
        TestUi().SetConfirmFlashDefault(true);
        EXPECT_FALSE(CatchAbort([&] { M->FlashTorvan_BinStringTorvan32(c.image, QString()); }));
        QStringList texts = TestUi().MessageTexts();
        texts << M->LastResultMsg();
        EXPECT_FALSE(texts.filter(QString::fromUtf8(c.textStart)).isEmpty()) << texts.join("|").toStdString();
        EXPECT_EQ(TestUi().ConfirmFlashCalls().size(), c.confirmAsked ? 1 : 0);
        EXPECT_TRUE(FlashChanges(*FRig->Rig, 0).isEmpty()) << FlashChanges(*FRig->Rig, 0).join("|").toStdString();
        EXPECT_FALSE(M->Flashing());
    }
    // An update the status service demands stops the flash before the assistant.
    Server->SetStatus(QStringLiteral("UPDATE>"), QStringLiteral("Version 1040 available"), QStringLiteral("https://x.invalid/"));
    TestUi().Clear();
    TestUi().SetFlashAssistantDefault(AssistantOk());
    FRig->Rig->Journal().Clear();
    EXPECT_FALSE(M->Flash());
    EXPECT_TRUE(FlashChanges(*FRig->Rig, 0).isEmpty());
    for (const TUiCall& call : TestUi().Calls())
        EXPECT_NE(call.kind, TUiCall::FlashAssistant);
    EXPECT_TRUE(LogHasRun("#1", LogColor::Purple)) << LogText().toStdString();
    EXPECT_EQ(LogDepth(), 1) << LogText().toStdString();
}

TEST_F(ManagerFlashRun, AnInterruptedFlashLeavesTheEscMarkedAndTheNextFlashRecoversIt)
{
    SetUpRig(1);
    // The line hangs up in the middle of the application's first block.
    TestUi().SetOnConfirmFlash([this](int) { FRig->Rig->Inject(TSimFault::CloseLine(12)); });
    EXPECT_FALSE(M->Flash());
    TTorvan left;
    left.ReadSetupFromBinString(FRig->Rig->Esc(0).SetupSection(), false);
    EXPECT_TRUE(left.IsFlashFailed());
    EXPECT_FALSE(FlashChanges(*FRig->Rig, 0).filter("write 0x2").isEmpty());
    EXPECT_FALSE(HoldsImage(0));
    EXPECT_EQ(LogDepth(), 1) << LogText().toStdString();
    EXPECT_FALSE(TestUi().InfoPanel().Open);
    QTest::qWait(100);

    // Plugged in again: the next read says what happened.
    FRig->Rig->Stop();
    ASSERT_TRUE(FRig->Rig->Start());
    M->DoDisconnectInterface();
    UsePort(*M, *FRig);
    TestUi().Clear();
    TestUi().QueueAnswer(mrNo); // do not flash from the read
    M->ReadSetupCurrentESC(false);
    EXPECT_EQ(M->TargetFlashState(), _FlashStatePriorFlashFailed);

    // A scan leaves such an ESC out of the selection; the read offers the flash.
    TestUi().Clear();
    TestUi().SetFlashAssistantDefault(AssistantOk());
    TestUi().SetConfirmFlashDefault(true);
    TestUi().QueueAnswer(mrYes);
    EXPECT_TRUE(M->ReadSetupCurrentESC(false)) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_EQ(TestUi().ConfirmFlashCalls().size(), 1);
    EXPECT_TRUE(HoldsImage(0));
    EXPECT_EQ(M->TargetFlashState(), _FlashStateTorvan);
}

TEST_F(ManagerFlashRun, AWriteFailureAtTheSecondOfFourEscsStopsTheRun)
{
    SetUpRig(4);
    ASSERT_TRUE(M->DoConnectInterface(true));
    ASSERT_TRUE(M->CheckMultiESC(1, 4, false));
    ASSERT_EQ(M->GetSelectedESCCount(), 4);
    TestUi().Clear();
    TestUi().SetFlashAssistantDefault(AssistantOk());
    TestUi().SetConfirmFlashDefault(true);
    // ESC 2's first application block and its second try go unanswered.
    TestUi().SetOnConfirmFlash([this](int n) {
        if (n == 2)
            FRig->Rig->Inject(TSimFault::Silence(5, 2));
    });
    LogClear();
    EXPECT_FALSE(M->Flash());
    EXPECT_TRUE(HoldsImage(0));
    EXPECT_FALSE(HoldsImage(1));
    EXPECT_TRUE(FlashChanges(*FRig->Rig, 2).isEmpty());
    EXPECT_TRUE(FlashChanges(*FRig->Rig, 3).isEmpty());
    EXPECT_EQ(TestUi().ConfirmFlashCalls().size(), 2);
    EXPECT_TRUE(LogHasRun("#1", LogColor::Green)) << LogText().toStdString();
    EXPECT_TRUE(LogHasRun("#2", LogColor::Red)) << LogText().toStdString();
    EXPECT_TRUE(LogText().contains("\nFlash  Torvan #1 #2 FAILED\n") || LogText().startsWith("Flash  Torvan #1 #2 FAILED\n"))
        << LogText().toStdString();
    EXPECT_EQ(LogDepth(), 1) << LogText().toStdString();
    EXPECT_FALSE(TestUi().InfoPanel().Open);
}

TEST_F(ManagerFlashRun, ARunWithARepairedEscFlashesEveryEscItStartedWith)
{
    SetUpRig(4);
    ASSERT_TRUE(M->DoConnectInterface(true));
    ASSERT_TRUE(M->CheckMultiESC(1, 4, false));
    ASSERT_EQ(M->GetSelectedESCCount(), 4);
    // ESC 2's settings turn unreadable after the scan; once its settings page
    // is erased and the interface reconnected, it answers with them again.
    const QByteArray good = FRig->Rig->Esc(1).SetupSection();
    QByteArray bad = good;
    bad[0] = 0;
    FRig->Rig->Esc(1).Load(0x7C00, QByteArray(256, char(0xFF)));
    FRig->Rig->Esc(1).Load(0x7C00, bad);
    FRig->Rig->Journal().Clear();
    bool restored = false;
    FRig->Rig->Journal().SetOnDeviceEvent([&](const TSimEvent& e) {
        if (!restored && e.Kind == TSimEvent::Note && e.What.contains("cmd 0x34")) {
            restored = true;
            FRig->Rig->Esc(1).Load(0x7C00, good);
        }
    });
    TestUi().Clear();
    TestUi().SetFlashAssistantDefault(AssistantOk());
    TestUi().SetConfirmFlashDefault(true);
    TestUi().QueueAnswer(mrNo);  // ESC 1: keep its settings? No
    TestUi().QueueAnswer(mrOk);  // ESC 1: flashed
    TestUi().QueueAnswer(mrOk);  // ESC 2: its settings do not read
    TestUi().QueueAnswer(mrYes); // ESC 2: erase the unknown settings
    const bool ok = M->Flash();
    FRig->Rig->Journal().SetOnDeviceEvent({});
    EXPECT_TRUE(restored);
    EXPECT_TRUE(ok) << TestUi().MessageTexts().join("|").toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(HoldsImage(i)) << i;
    EXPECT_EQ(TestUi().ConfirmFlashCalls().size(), 4);
    EXPECT_TRUE(LogHasRun("#4", LogColor::Green)) << LogText().toStdString();
}

// The cable is pulled at the second of four ESCs, in the Flash action (while
// its confirmation is up; then Yes) and in the Verify action (in its
// compare): after the one notice that the port went comes one report that
// names every ESC, claims no success for the run, and leaves the ESCs after
// the second untouched.
TEST_F(ManagerFlashRun, APullAtTheSecondOfFourEscsEndsWithOneReportNamingEveryEsc)
{
    // atRead: pulled as the second ESC's turn begins, before anything of it
    // was read; the connect that fails then clears the manager's slots, and
    // the report still names the second ESC as its own.
    const struct {
        const char* name;
        bool verify;
        bool atRead;
        const char* first;   // the first ESC's line
        const char* second;  // the second's, as a pattern
        const char* notReached;
    } cases[] = {
        {"Flash action", false, false, "ESC#1: Flashed \"FIXTURE_ESC_32K\" successfully in ",
         "ESC#2: (?!Not flashed)\\S", "Not flashed."},
        {"Verify action", true, false, "ESC#1: Verified \"FIXTURE_ESC_32K\" Rev. 32.8 against 32.8 hex file in ",
         "ESC#2: Verify \"FIXTURE_ESC_32K\" Rev\\. 32\\.8 against 32\\.8 hex file stopped after ", "Not verified."},
        {"Flash action, pulled at the second's read", false, true,
         "ESC#1: Flashed \"FIXTURE_ESC_32K\" successfully in ", "ESC#2: setup read failed\n\n", "Not flashed."},
        {"Verify action, pulled at the second's connect", true, true,
         "ESC#1: Verified \"FIXTURE_ESC_32K\" Rev. 32.8 against 32.8 hex file in ",
         "ESC#2: Verify stopped: the connection was lost\\.\nThe firmware was not checked\\.\n\n", "Not verified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpRig(4, TManagerRig::FlightCtrl);
        if (c.verify) {
            for (int i = 0; i < 4; ++i)
                FRig->Rig->Esc(i).Load(0x2000, AppRange(FImage, 0x7C00));
        }
        ASSERT_TRUE(M->DoConnectInterface(true));
        ASSERT_TRUE(M->CheckMultiESC(1, 4, false));
        ASSERT_EQ(M->GetSelectedESCCount(), 4);
        FRig->Rig->Journal().Clear();
        TestUi().Clear();
        TestUi().SetConfirmFlashDefault(true);
        int assistants = 0;
        TestUi().SetFlashAssistantDefault([&](TFlashAssistantView& view) {
            // The compare follows: its tenth block never gets an answer.
            if (c.verify && !c.atRead && ++assistants == 2)
                FRig->Rig->Inject(TSimFault::CloseLine(10));
            return AssistantOk()(view);
        });
        TestUi().SetOnConfirmFlash([&](int n) {
            if (n == 2 && !c.atRead)
                PullWhileABoxIsUp(*FRig->Rig);
        });
        bool pulledAtRead = false;
        QObject::connect(M.get(), &TTorvanInterfaceManager::OnUpdateCopyPasteBtnVisibility, M.get(), [&] {
            if (c.atRead && !pulledAtRead && M->CurrentESCNum() == 2) {
                pulledAtRead = true;
                FRig->Rig->Inject(TSimFault::CloseLine(1));
            }
        });
        if (c.verify)
            M->DoVerifyTorvan();
        else
            M->DoFlashTorvan();
        QTest::qWait(100);

        const QList<TUiCall> calls = TestUi().Calls();
        const QStringList texts = TestUi().MessageTexts();
        ASSERT_EQ(TestUi().RemovedNotices(), 1) << texts.join("|").toStdString();
        const int notice = int(texts.indexOf(texts.filter(QStringLiteral("removed from System!"))[0]));
        ASSERT_EQ(texts.size() - notice, 2) << "one report after the notice: " << texts.join("|").toStdString();
        const QString report = texts.last();
        EXPECT_EQ(calls.last().Type, mtError);
        const QString notReached = QString::fromUtf8(c.notReached);
        EXPECT_TRUE(report.startsWith(c.verify ? "Multiple ESC Verify stopped:\n\n" : "Multiple ESC Flash stopped:\n\n"))
            << report.toStdString();
        EXPECT_TRUE(report.contains("\n\n" + QString::fromUtf8(c.first))) << report.toStdString();
        EXPECT_TRUE(report.contains(QRegularExpression("\n\n" + QString::fromUtf8(c.second)))) << report.toStdString();
        EXPECT_TRUE(report.endsWith("\n\nESC#3: " + notReached + "\n\nESC#4: " + notReached)) << report.toStdString();
        EXPECT_EQ(report.count(QStringLiteral("ESC#1")), 1) << report.toStdString();
        EXPECT_EQ(pulledAtRead, c.atRead);
        EXPECT_TRUE(LogHasRun("#1", LogColor::Green)) << LogText().toStdString();
        // A verify that never began is logged as not done, not as failed.
        EXPECT_TRUE(LogHasRun("#2", c.verify && c.atRead ? LogColor::Purple : LogColor::Red)) << LogText().toStdString();
        EXPECT_EQ(HoldsImage(0), !c.verify);
        for (int i = 1; i < 4; ++i)
            EXPECT_TRUE(FlashChanges(*FRig->Rig, i).isEmpty()) << i;
        M.reset();
        FRig.reset();
    }
}

// The second of four ESCs stops answering before its verify (its power
// went; the adapter stays): that is a failure, not the user's stop. The one
// report comes as an error and names what the second ESC came to, not
// "Not verified." as for the ESCs the run did not reach.
TEST_F(ManagerFlashRun, AnEscThatNoLongerAnswersIsAFailureNamedInTheRunsReport)
{
    SetUpRig(4);
    for (int i = 0; i < 4; ++i)
        FRig->Rig->Esc(i).Load(0x2000, AppRange(FImage, 0x7C00));
    ASSERT_TRUE(M->DoConnectInterface(true));
    ASSERT_TRUE(M->CheckMultiESC(1, 4, false));
    ASSERT_EQ(M->GetSelectedESCCount(), 4);
    TestUi().Clear();
    TestUi().SetFlashAssistantDefault(AssistantOk());
    bool gone = false;
    QObject::connect(M.get(), &TTorvanInterfaceManager::OnUpdateCopyPasteBtnVisibility, M.get(), [&] {
        if (!gone && M->CurrentESCNum() == 2) {
            gone = true;
            FRig->FrontEnd->SetAbsent(1, true);
        }
    });
    M->DoVerifyTorvan();
    ASSERT_TRUE(gone);
    const QStringList texts = TestUi().MessageTexts();
    ASSERT_FALSE(texts.isEmpty());
    const QString report = texts.last();
    EXPECT_EQ(TestUi().Calls().last().Type, mtError) << report.toStdString();
    EXPECT_TRUE(report.startsWith("Multiple ESC Verify stopped:\n\nESC#1: Verified ")) << report.toStdString();
    EXPECT_TRUE(report.contains("\n\nESC#2: Verify stopped: the ESC did not answer.\nThe firmware was not checked.\n\n"))
        << report.toStdString();
    EXPECT_TRUE(report.endsWith("\n\nESC#3: Not verified.\n\nESC#4: Not verified.")) << report.toStdString();
    EXPECT_EQ(TestUi().RemovedNotices(), 0);
}

// The user stops a run of four ESCs at the second (No in the flash
// confirmation, Cancel in the assistant): one report still names every ESC,
// the second and those after it as not flashed, and no scan's report is
// piled on it.
TEST_F(ManagerFlashRun, AStopTheUserChoseIsOneReportThatNamesTheEscsNotFlashed)
{
    const struct {
        const char* name;
        bool confirmNo;
    } cases[] = {{"No in the confirmation", true}, {"Cancel in the flash assistant", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpRig(4);
        ASSERT_TRUE(M->DoConnectInterface(true));
        ASSERT_TRUE(M->CheckMultiESC(1, 4, false));
        TestUi().Clear();
        int assistants = 0;
        TestUi().SetFlashAssistantDefault([&](TFlashAssistantView& view) {
            return !c.confirmNo && ++assistants == 2 ? int(mrCancel) : AssistantOk()(view);
        });
        TestUi().QueueConfirmFlash(true);
        TestUi().QueueConfirmFlash(false);
        M->DoFlashTorvan();

        const QStringList texts = TestUi().MessageTexts();
        const QStringList flashed = texts.filter(QStringLiteral("KEEP CAUTION WHILE TESTING THE ESC:"));
        ASSERT_EQ(flashed.size(), 1) << texts.join("|").toStdString();
        ASSERT_EQ(texts.size() - texts.indexOf(flashed[0]), 2) << texts.join("|").toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Multiple ESC Flash stopped:\n\nESC#1: Flashed \"FIXTURE_ESC_32K\" "
                                                      "successfully in \\d+\\.\\d\\d s\n\nESC#2: Not flashed\\.\n\n"
                                                      "ESC#3: Not flashed\\.\n\nESC#4: Not flashed\\.$"))
                        .match(texts.last())
                        .hasMatch())
            << texts.last().toStdString();
        EXPECT_EQ(TestUi().Calls().last().Type, mtWarning);
        EXPECT_TRUE(HoldsImage(0));
        for (int i = 1; i < 4; ++i)
            EXPECT_TRUE(FlashChanges(*FRig->Rig, i).isEmpty()) << i;
        M.reset();
        FRig.reset();
    }
}

// A flight controller pulled while the box after the settings erase is up,
// or in the pause after the disconnect that follows it, ends the flash at
// once: no seconds of a window that does not answer, the loss told once,
// and no flash claimed.
TEST_F(ManagerFlashRun, AFlightControllerPulledAfterTheSettingsEraseEndsTheFlashAtOnce)
{
    const QString erased = QStringLiteral("The settings area was erased. Now the ESC should be disconnected and reconnected.");
    for (const bool inThePause : {false, true}) {
        SCOPED_TRACE(inThePause ? "pulled in the pause" : "pulled while the box is up");
        SetUpRig(1, TManagerRig::FlightCtrl);
        ASSERT_TRUE(M->DoConnectInterface(true));
        ASSERT_TRUE(M->CheckMultiESC(1, 1, false));
        // The ESC's settings no longer read: the flash offers to erase them.
        QByteArray bad = FRig->Rig->Esc(0).SetupSection();
        bad[0] = 0;
        FRig->Rig->Esc(0).Load(0x7C00, QByteArray(256, char(0xFF)));
        FRig->Rig->Esc(0).Load(0x7C00, bad);
        FRig->Rig->Journal().Clear();
        TestUi().Clear();
        TestUi().SetFlashAssistantDefault(AssistantOk());
        TestUi().SetConfirmFlashDefault(true);
        std::atomic<qint64> pulledAt = -1;
        bool boxShown = false;
        bool pullerStarted = false;
        std::thread puller;
        TestUi().SetOnMessage([&](const TUiCall& call) {
            if (call.Text.startsWith(QStringLiteral("The ESC is marked as \"unknown\"")))
                TestUi().QueueAnswer(mrYes);
            if (call.Text != erased)
                return;
            boxShown = true;
            if (!inThePause) {
                pulledAt = MsSinceStart();
                PullWhileABoxIsUp(*FRig->Rig);
            }
        });
        // The disconnect after the box has closed the port: the pause follows.
        QObject::connect(M.get(), &TTorvanInterfaceManager::OnUpdateInterfaceConnectionState, [&] {
            if (inThePause && boxShown && !M->InterfaceConnected() && !pullerStarted) {
                pullerStarted = true;
                puller = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    EXPECT_TRUE(FRig->Rig->CloseLineAndWait());
                    pulledAt = MsSinceStart();
                });
            }
        });
        M->DoFlashTorvan();
        const qint64 ended = MsSinceStart();
        if (puller.joinable())
            puller.join();
        ASSERT_TRUE(boxShown) << TestUi().MessageTexts().join("|").toStdString();
        ASSERT_GE(pulledAt, 0);
        // A flash that went on would wait out the rest of the 2 s pause
        // (1.8 s after a pull in it) before it tried to connect again.
        EXPECT_LT(ended - pulledAt, 1500) << "the flash went on after the pull";
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QStringList texts = TestUi().MessageTexts();
        EXPECT_EQ(TestUi().RemovedNotices(), 1) << texts.join("|").toStdString();
        EXPECT_TRUE(texts.filter("successfully").isEmpty()) << texts.join("|").toStdString();
        EXPECT_TRUE(TestUi().ConfirmFlashCalls().isEmpty());
        EXPECT_EQ(FlashChanges(*FRig->Rig, 0), QStringList({"erase 0x7C00"}));
        EXPECT_TRUE(LogHasRun("#1", LogColor::Red)) << LogText().toStdString();
        EXPECT_FALSE(M->InterfaceConnected());
        M.reset();
        FRig.reset();
    }
}

TEST_F(ManagerFlashRun, AnErasedEscIsReconnectedOnceAndNeverFlashedTwice)
{
    TSimEscConfig erased = ManagerEscConfig(2);
    erased.SetupSection.clear();
    FImage = FirmwareImage(EscFor(ImageBlock(F051()), false), 11);
    WriteHexLibrary({{2, 3280, "FIXTURE_ESC_32K", FImage}});
    FRig = std::make_unique<TManagerRig>(TManagerRig::FourWay, 2, QSet<int>{}, TFlightCtrlConfig{},
                                         TFourWayAdapterConfig{}, std::map<int, TSimEscConfig>{{1, erased}});
    M = Manager(*FRig);
    TestUi().SetFlashAssistantDefault(AssistantOk());
    TestUi().SetConfirmFlashDefault(true);
    ASSERT_TRUE(M->DoConnectInterface(true));
    M->CheckMultiESC(1, 2, false);
    M->SetCurrentESCNum(2, true);
    TestUi().Clear();
    TestUi().SetFlashAssistantDefault(AssistantOk());
    TestUi().SetConfirmFlashDefault(true);
    EXPECT_EQ(M->FlashESC(), -1);
    const QStringList texts = TestUi().MessageTexts();
    EXPECT_TRUE(texts.contains("Unable to flash target ESC \"\" Unknown ESC")) << texts.join("|").toStdString();
    // The rescan on the way offered no flash of its own.
    EXPECT_TRUE(texts.filter("Most likely a write or flash attempt").isEmpty()) << texts.join("|").toStdString();
    EXPECT_TRUE(TestUi().ConfirmFlashCalls().isEmpty());
    EXPECT_TRUE(FlashChanges(*FRig->Rig, 0).isEmpty());
    EXPECT_TRUE(FlashChanges(*FRig->Rig, 1).isEmpty());
}

// On the flash page's road the port goes while the second of two ESCs is
// written: the user is told once that the port went, and the run's report
// (which ESC was flashed, which failed, the caution text) still follows.
TEST_F(ManagerFlashRun, APortLostOnTheFlashPagesRoadStillTellsWhatWasFlashed)
{
    SetUpRig(2, TManagerRig::FlightCtrl);
    ASSERT_TRUE(M->DoConnectInterface(true));
    ASSERT_TRUE(M->CheckMultiESC(1, 2, false));
    TestUi().Clear();
    ASSERT_TRUE(M->FlashTorvan_BinStringTorvan32_New_Prepare());
    M->SetCurrentESCNum(1, true);
    EXPECT_TRUE(M->FlashTorvan_BinStringTorvan32_New(FImage, false));
    M->SetCurrentESCNum(2, true);
    FRig->Rig->Inject(TSimFault::CloseLine(12));
    EXPECT_FALSE(CatchAbort([&] { M->FlashTorvan_BinStringTorvan32_New(FImage, false); }));
    M->FlashTorvan_BinStringTorvan32_New_Finish(false);
    QTest::qWait(50);
    const QStringList texts = TestUi().MessageTexts();
    EXPECT_EQ(TestUi().RemovedNotices(), 1) << texts.join("|").toStdString();
    const QStringList report = texts.filter(QStringLiteral("ESC#1: Flashed \"FIXTURE_ESC_32K\" successfully"));
    ASSERT_EQ(report.size(), 1) << texts.join("|").toStdString();
    EXPECT_TRUE(report[0].contains(QStringLiteral("KEEP CAUTION WHILE TESTING THE ESC:")));
    EXPECT_LT(texts.indexOf(texts.filter(QStringLiteral("removed from System!"))[0]), texts.indexOf(report[0]));
}

TEST_F(ManagerFlashRun, TheFlashPagesRoadFlashesWithoutQuestionsAndCollectsTheResults)
{
    SetUpRig(2, TManagerRig::FlightCtrl);
    ASSERT_TRUE(M->DoConnectInterface(true));
    ASSERT_TRUE(M->CheckMultiESC(1, 2, false));
    TestUi().Clear();
    ASSERT_TRUE(M->FlashTorvan_BinStringTorvan32_New_Prepare());
    for (int slot = 1; slot <= 2; ++slot) {
        M->SetCurrentESCNum(uint8_t(slot), true);
        EXPECT_TRUE(M->FlashTorvan_BinStringTorvan32_New(FImage, false));
    }
    EXPECT_TRUE(M->AllFlashResults().startsWith("ESC#1: Flashed \"FIXTURE_ESC_32K\" successfully in "))
        << M->AllFlashResults().toStdString();
    EXPECT_TRUE(M->AllFlashResults().contains("\n\nESC#2: Flashed \"FIXTURE_ESC_32K\" successfully in "));
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_TRUE(TestUi().ConfirmFlashCalls().isEmpty());
    EXPECT_TRUE(M->FlashTorvan_BinStringTorvan32_New_Finish(true));
    EXPECT_TRUE(HoldsImage(0));
    EXPECT_TRUE(HoldsImage(1));
    ASSERT_EQ(TestUi().MessageTexts().size(), 1);
    for (const TUiCall& call : TestUi().Calls())
        if (call.kind == TUiCall::Message) {
            EXPECT_EQ(call.Type, mtInformation);
        }
    EXPECT_TRUE(M->AllFlashResults().isEmpty());
    // A refusal on this road ends with the silent abort and its reason.
    TBlockParams other = ImageBlock(F051());
    other.Layout = "OTHER_ESC_32K";
    EXPECT_FALSE(CatchAbort([&] { M->FlashTorvan_BinStringTorvan32_New(FirmwareImage(EscFor(other, false), 1), false); }));
    EXPECT_TRUE(M->LastResultMsg().startsWith("Found different ESC Layouts!")) << M->LastResultMsg().toStdString();
}

TEST_F(ManagerFlashRun, KeptSettingsAreWrittenIntoTheNewFirmware)
{
    const struct {
        const char* name;
        TManagerRig::TKind kind;
        bool flashPage;
    } cases[] = {{"asked, adapter", TManagerRig::FourWay, false}, {"flash page, flight controller", TManagerRig::FlightCtrl, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FImage = FirmwareImage(EscFor(ImageBlock(F051()), false), 11);
        WriteHexLibrary({{2, 3280, "FIXTURE_ESC_32K", FImage}});
        // The ESC runs reversed under its own name; the image's block has neither.
        FRig = std::make_unique<TManagerRig>(c.kind, 1, QSet<int>{}, TFlightCtrlConfig{}, TFourWayAdapterConfig{},
                                             std::map<int, TSimEscConfig>{{0, ManagerEscConfig(1, 2)}});
        M = Manager(*FRig);
        TestUi().Clear();
        TestUi().SetFlashAssistantDefault(AssistantOk());
        TestUi().SetConfirmFlashDefault(true);
        QString result;
        if (c.flashPage) {
            ASSERT_TRUE(M->ReadSetupCurrentESC(false));
            ASSERT_TRUE(M->FlashTorvan_BinStringTorvan32_New_Prepare());
            EXPECT_TRUE(M->FlashTorvan_BinStringTorvan32_New(FImage, true));
            result = M->AllFlashResults();
        } else {
            TestUi().QueueAnswer(mrOk);  // the scan's report
            TestUi().QueueAnswer(mrYes); // write the current settings
            EXPECT_TRUE(M->Flash());
            const QStringList asked = TestUi().MessageTexts().filter("Do You want to write current settings to ESC#1 ?");
            EXPECT_EQ(asked.size(), 1) << TestUi().MessageTexts().join("|").toStdString();
            const QStringList done = TestUi().MessageTexts().filter("successfully in");
            result = done.value(0);
        }
        EXPECT_TRUE(result.contains(QRegularExpression(
            QStringLiteral("^ESC#1: Flashed \"FIXTURE_ESC_32K\" successfully in \\d+\\.\\d\\d s\nCurrent settings written "
                           "to ESC successfully"))))
            << result.toStdString();
        TTorvan now;
        ASSERT_EQ(now.ReadSetupFromBinString(FRig->Rig->Esc(0).SetupSection(), false), _SetupReadSuccess);
        EXPECT_EQ(now.Get_Eep_Name(), "ESC 1");
        EXPECT_EQ(now.Get_Eep_Pgm_Direction(), 2);
        EXPECT_EQ(AppRange(FRig->Rig->Esc(0).Flash(), 0x7C00), AppRange(FImage, 0x7C00));
        M.reset();
        FRig.reset();
    }
}

TEST_F(ManagerFlashRun, AnEscReadUnderALegacyLayoutNameKeepsItsLayoutBytes)
{
    for (const bool encipher : {false, true}) {
        SCOPED_TRACE(encipher ? "enciphered" : "plain");
        TBlockParams legacy = F051();
        legacy.Layout = "iFLight_Force32";
        TBlockParams current = ImageBlock(F051());
        current.Layout = "iFlight_Force32";
        FImage = FirmwareImage(EscFor(current, encipher), 11);
        FRig = std::make_unique<TManagerRig>(TManagerRig::FourWay, 1, QSet<int>{}, TFlightCtrlConfig{},
                                             TFourWayAdapterConfig{}, std::map<int, TSimEscConfig>{{0, EscFor(legacy, encipher)}});
        M = Manager(*FRig);
        ASSERT_TRUE(M->ReadSetupCurrentESC(false));
        ASSERT_TRUE(M->TorvanStored().IsNeedLayoutNameFix());
        ASSERT_TRUE(M->FlashTorvan_BinStringTorvan32_New_Prepare());
        EXPECT_TRUE(M->FlashTorvan_BinStringTorvan32_New(FImage, false)) << M->LastResultMsg().toStdString();
        TTorvan now;
        ASSERT_EQ(now.ReadSetupFromBinString(FRig->Rig->Esc(0).SetupSection(), false), _SetupReadSuccess);
        const TESC_Layout& bytes = now.Get_Eep_ESC_Layout_Org_Bytes();
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(bytes.data()), 17), QByteArray("#iFLight_Force32#"));
        EXPECT_EQ(AppRange(FRig->Rig->Esc(0).Flash(), 0x7C00), AppRange(FImage, 0x7C00));
        M.reset();
        FRig.reset();
    }
}

} // namespace
