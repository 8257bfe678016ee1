// Flashing and verifying through the manager on the direct bootloader
// adapter (interface type 13): the bootloader emulator on a pseudo-terminal
// with one ESC on its wire, the loopback web service for the update check
// and the scripted UI for the assistant and the questions.

#include "Abort.h"
#include "FlashTestSupport.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "TVBInterface.h"
#include "TorvanSConst.h"

#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using SettingsFixtures::TBlockParams;

// The block an image carries: the ESC's firmware without a name of its own.
TBlockParams ImageBlock()
{
    TBlockParams p;
    p.Name = "";
    p.FlashCounter = 0;
    return p;
}

const QRegularExpression FlashedText(
    QStringLiteral("^ESC#1: Flashed \"FIXTURE_ESC_32K\" successfully in \\d+\\.\\d\\d s($|\n)"));

struct TEscKind {
    const char* Name;
    TBlockParams (*Params)();
    bool Encipher;
};

class ManagerBootFlashKinds : public FlashTestBase, public ::testing::WithParamInterface<TEscKind> {};

// Every MCU family through the assistant and the confirmation: the ESC ends
// up holding the image, as the manager adapted it, and verifies.
TEST_P(ManagerBootFlashKinds, FlashedEscHoldsThePatchedImageAndVerifies)
{
    const TEscKind& c = GetParam();
    TBlockParams imageParams = c.Params();
    imageParams.Name = "";
    imageParams.FlashCounter = 0;
    const QByteArray image = FirmwareImage(EscFor(imageParams, c.Encipher), 7);
    WriteHexLibrary({{2, 3280, c.Params().Layout, image}});
    TManagerBootRig rig(EscFor(c.Params(), c.Encipher));
    auto m = Manager(rig);
    TestUi().SetFlashAssistantDefault(AssistantOk());
    TestUi().SetConfirmFlashDefault(true);
    ASSERT_TRUE(m->DoBtnConnect());
    m->DoBtnReadSetup();
    ASSERT_EQ(m->TorvanStored().GetReadSettingResult(), _SetupReadSuccess);
    QByteArray patched = image;
    m->PatchTorvan32HexFile(patched);
    TestUi().Clear();
    TestUi().SetFlashAssistantDefault(AssistantOk());
    TestUi().SetConfirmFlashDefault(true);
    TestUi().QueueAnswer(mrNo);
    EXPECT_TRUE(m->Flash()) << TestUi().MessageTexts().join("|").toStdString();
    const QRegularExpression done(QStringLiteral("^ESC#1: Flashed \"%1\" successfully in \\d+\\.\\d\\d s$")
                                      .arg(QString::fromLatin1(c.Params().Layout)));
    EXPECT_TRUE(done.match(m->ESCs_stored()[1].LastOpResult).hasMatch()) << m->ESCs_stored()[1].LastOpResult.toStdString();
    EXPECT_EQ(TestUi().ConfirmFlashCalls().size(), 1);
    EXPECT_EQ(rig.Esc().Flash().mid(0x2000).toHex(), patched.mid(0x2000).toHex());
    TestUi().Clear();
    TestUi().SetFlashAssistantDefault(AssistantOk());
    EXPECT_TRUE(m->Verify()) << TestUi().MessageTexts().join("|").toStdString();
}

INSTANTIATE_TEST_SUITE_P(EscKinds, ManagerBootFlashKinds,
                         ::testing::Values(TEscKind{"F051_32k_plain", F051, false}, TEscKind{"G071_64k_cipherA", G071, true},
                                           TEscKind{"MM32_32k_cipherB", MM32, true}),
                         [](const ::testing::TestParamInfo<TEscKind>& info) { return std::string(info.param.Name); });

class ManagerBootFlash : public FlashTestBase {
protected:
    // image: the block the catalogue's one image carries.
    void SetUpRig(const TSimEscConfig& esc = ManagerEscConfig(1), const TBlockParams& image = ImageBlock(),
                  bool encipher = false)
    {
        FImage = FirmwareImage(EscFor(image, encipher), 11);
        WriteHexLibrary({{2, 3280, image.Layout, FImage}});
        FRig = std::make_unique<TManagerBootRig>(esc);
        M = Manager(*FRig);
        TestUi().SetFlashAssistantDefault(AssistantOk());
        TestUi().SetConfirmFlashDefault(true);
    }
    // The image as the manager adapts it to the ESC it has read.
    QByteArray Patched(const QByteArray& image)
    {
        QByteArray r = image;
        M->PatchTorvan32HexFile(r);
        return r;
    }
    // The ESC's flash above its bootloader.
    QByteArray Flashed() const { return FRig->Esc().Flash().mid(0x2000); }
    TTorvan EscSettings() const
    {
        TTorvan t;
        EXPECT_EQ(t.ReadSetupFromBinString(FRig->Esc().SetupSection(), false), _SetupReadSuccess);
        return t;
    }

    QByteArray FImage;
    std::unique_ptr<TManagerBootRig> FRig;
    std::unique_ptr<TTorvanInterfaceManager> M;
};

TEST_F(ManagerBootFlash, TheFlashActionFlashesTheEscAndVerifyFindsTheImage)
{
    SetUpRig();
    ASSERT_NE(Flashed().toHex(), FImage.mid(0x2000).toHex());
    QStringList results;
    QObject::connect(M.get(), &TTorvanInterfaceManager::OnUpdateLastResultMsg, [&](const QString& t) { results << t; });
    TestUi().QueueAnswer(mrNo); // keep the ESC's settings? No
    M->DoFlashTorvan();
    const QStringList flashed = results.filter(FlashedText);
    ASSERT_FALSE(flashed.isEmpty()) << results.join("|").toStdString();
    EXPECT_TRUE(TestUi().MessageTexts().contains(flashed.last() + "\n\nKEEP CAUTION WHILE TESTING THE ESC:\n\nAlways "
                                                                  "remove all propellers!\nYou risk your health, when "
                                                                  "getting in touch with running propellers.\n\nUse a "
                                                                  "power supply with overcurrent protection!\nESCs with "
                                                                  "issues or wrong parameter settings might fry itself "
                                                                  "or the motor, catch fire\nor parts might even "
                                                                  "explode and cause serious injuries.\n"))
        << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_EQ(TestUi().ConfirmFlashCalls().size(), 1);
    EXPECT_EQ(TestUi().MessageTexts().filter("Do You want to write current settings to ESC#1 ?").size(), 1)
        << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_EQ(Flashed().toHex(), Patched(FImage).mid(0x2000).toHex());
    EXPECT_TRUE(LogHasRun("#1", LogColor::Green)) << LogText().toStdString();
    // The action's closing read left the manager with the new settings.
    EXPECT_EQ(M->TorvanStored().GetReadSettingResult(), _SetupReadSuccess);
    EXPECT_EQ(M->TorvanStored().Get_Eep_Name(), "");
    EXPECT_TRUE(M->InterfaceConnected());

    TestUi().Clear();
    TestUi().SetFlashAssistantDefault(AssistantOk());
    FRig->Rig->Journal().Clear();
    EXPECT_TRUE(M->Verify()) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ESC#1: Verified \"FIXTURE_ESC_32K\" Rev\\. 32\\.8 against 32\\.8 hex "
                                                  "file in \\d+\\.\\d\\d s\\.\nTarget successfully verified\\."))
                    .match(M->LastResultMsg())
                    .hasMatch())
        << M->LastResultMsg().toStdString();
    EXPECT_TRUE(FlashChanges(*FRig->Rig, 0).isEmpty()) << FlashChanges(*FRig->Rig, 0).join("|").toStdString();
    // A byte changed behind the manager's back is found.
    FRig->Esc().Load(0x2000 + 100, QByteArray(1, char(FImage[0x2000 + 100] ^ 0x10)));
    TestUi().Clear();
    TestUi().SetFlashAssistantDefault(AssistantOk());
    EXPECT_FALSE(M->Verify());
    EXPECT_TRUE(M->LastResultMsg().endsWith("\nTarget verification failed!")) << M->LastResultMsg().toStdString();

    // The bootloader link starts the new firmware itself: no power-cycle note.
    TestUi().Clear();
    EXPECT_TRUE(M->DoBtnDisconnect());
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_EQ(FRig->FrontEnd->State(), TBootloaderFrontEnd::stApplication);
}

// A flash that finds the settings page erased reconnects to the same ESC on
// the same port: its boot answer, confirmed by the user's connect, needs one
// handshake then (one pause of 2.5 s on a real bootloader), not two. After
// the user's own disconnect the next connect confirms it again.
TEST_F(ManagerBootFlash, TheFlashsOwnReconnectTakesOneHandshake)
{
    TSimEscConfig erased = ManagerEscConfig(1);
    erased.SetupSection.clear();
    SetUpRig(erased);
    const auto notes = [this](const QString& start) {
        QStringList r;
        for (const TSimEvent& e : FRig->Rig->Journal().Events())
            if (e.Kind == TSimEvent::Note && e.What.startsWith(start))
                r << e.What;
        return r;
    };
    const auto handshakes = [&] { return notes(QStringLiteral("boot: signature")).size(); };
    ASSERT_TRUE(M->DoBtnConnect());
    EXPECT_EQ(handshakes(), 2) << "the first connect confirms the answer";

    FRig->Rig->Journal().Clear();
    TestUi().Clear();
    EXPECT_FALSE(M->Flash());
    const QStringList boot = notes(QStringLiteral("boot:"));
    EXPECT_EQ(boot.filter(QStringLiteral("boot: run application")).size(), 1) << boot.join("|").toStdString();
    EXPECT_EQ(handshakes(), 1) << boot.join("|").toStdString();
    EXPECT_TRUE(FlashChanges(*FRig->Rig, 0).isEmpty()) << FlashChanges(*FRig->Rig, 0).join("|").toStdString();
    EXPECT_TRUE(M->InterfaceConnected());

    FRig->Rig->Journal().Clear();
    ASSERT_TRUE(M->DoBtnDisconnect());
    ASSERT_TRUE(M->DoBtnConnect());
    EXPECT_EQ(handshakes(), 2);
}

// The legacy layout name the ESC was read under goes into the image, and the
// flash page's road writes it without a question.
TEST_F(ManagerBootFlash, TheFlashPagesRoadWritesThePatchedImage)
{
    TBlockParams legacy;
    legacy.Name = "ESC 1";
    legacy.Layout = "iFLight_Force32";
    TBlockParams current = ImageBlock();
    current.Layout = "iFlight_Force32";
    SetUpRig(EscFor(legacy, false));
    const QByteArray image = FirmwareImage(EscFor(current, false), 11);
    ASSERT_TRUE(M->ReadSetupCurrentESC(false));
    ASSERT_TRUE(M->TorvanStored().IsNeedLayoutNameFix());
    const QByteArray patched = Patched(image);
    ASSERT_NE(patched.toHex(), image.toHex());
    TestUi().Clear();
    ASSERT_TRUE(M->FlashTorvan_BinStringTorvan32_New_Prepare());
    EXPECT_TRUE(M->FlashTorvan_BinStringTorvan32_New(image, false)) << M->LastResultMsg().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^ESC#1: Flashed \"iFlight_Force32\" successfully in \\d+\\.\\d\\d s$"))
                    .match(M->LastResultMsg())
                    .hasMatch())
        << M->LastResultMsg().toStdString();
    EXPECT_EQ(M->AllFlashResults(), M->LastResultMsg() + "\n\n");
    EXPECT_TRUE(TestUi().MessageTexts().isEmpty()) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_TRUE(TestUi().ConfirmFlashCalls().isEmpty());
    EXPECT_EQ(Flashed().toHex(), patched.mid(0x2000).toHex());
    EXPECT_TRUE(M->FlashTorvan_BinStringTorvan32_New_Finish(true));
    ASSERT_EQ(TestUi().MessageTexts().size(), 1) << TestUi().MessageTexts().join("|").toStdString();
    EXPECT_TRUE(TestUi().MessageTexts()[0].startsWith("ESC#1: Flashed \"iFlight_Force32\" successfully in "))
        << TestUi().MessageTexts()[0].toStdString();
    for (const TUiCall& call : TestUi().Calls())
        if (call.kind == TUiCall::Message) {
            EXPECT_EQ(call.Type, mtInformation);
        }
    EXPECT_TRUE(M->AllFlashResults().isEmpty());
}

TEST_F(ManagerBootFlash, KeptSettingsAreWrittenIntoTheNewFirmware)
{
    TBlockParams g071Image = G071();
    g071Image.Name = "";
    g071Image.FlashCounter = 0;
    const struct {
        const char* name;
        bool flashPage;
        TSimEscConfig esc;
        TBlockParams image;
        bool encipher;
        uint8_t direction;
    } cases[] = {
        // The F051 runs reversed under its own name; the image's block has neither.
        {"flash action, F051", false, ManagerEscConfig(1, 2), ImageBlock(), false, 2},
        {"flash page, F051", true, ManagerEscConfig(1, 2), ImageBlock(), false, 2},
        {"flash action, G071 enciphered", false, EscFor(G071(), true), g071Image, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpRig(c.esc, c.image, c.encipher);
        QString result;
        if (c.flashPage) {
            ASSERT_TRUE(M->ReadSetupCurrentESC(false));
            ASSERT_TRUE(M->FlashTorvan_BinStringTorvan32_New_Prepare());
            EXPECT_TRUE(M->FlashTorvan_BinStringTorvan32_New(FImage, true));
            result = M->AllFlashResults();
        } else {
            TestUi().QueueAnswer(mrYes); // write the current settings
            EXPECT_TRUE(M->Flash());
            result = M->LastResultMsg();
            // The master's settings as the ESC now holds them are the ones shown.
            EXPECT_EQ(M->TorvanWork().Get_Eep_Name(), "ESC 1");
        }
        EXPECT_TRUE(result.contains(QRegularExpression(
            QStringLiteral("^ESC#1: Flashed \"%1\" successfully in \\d+\\.\\d\\d s\nCurrent settings written "
                           "to ESC successfully")
                .arg(QString::fromLatin1(c.image.Layout)))))
            << result.toStdString();
        const int setupStart = int(FRig->Esc().SetupStart());
        TTorvan now;
        ASSERT_EQ(now.ReadSetupFromBinString(FRig->Esc().SetupSection(), false), _SetupReadSuccess);
        EXPECT_EQ(now.Get_Eep_Name(), "ESC 1");
        EXPECT_EQ(now.Get_Eep_Pgm_Direction(), c.direction);
        EXPECT_FALSE(now.IsFlashFailed());
        EXPECT_EQ(FRig->Esc().Flash().mid(0x2000, setupStart - 0x2000).toHex(), FImage.mid(0x2000, setupStart - 0x2000).toHex());
        M.reset();
        FRig.reset();
    }
}

TEST_F(ManagerBootFlash, AHangUpInTheFlashLeavesTheEscMarkedAndTheNextFlashRecoversIt)
{
    // Answers after the confirmation: the marking of the settings and the
    // erase take 12, the first 2 KiB are written by the 18th and verified by
    // the 24th, the next block is programmed at the 30th.
    const struct {
        const char* name;
        int hangUpAt;
        const char* failure;   // how the log names the failure
        const char* lastResult;
    } cases[] = {
        {"a write goes unanswered", 30, "ESC Flash Failed!",
         "ESC#1: Flash stopped: the connection was lost during its flash.\nThe ESC is left half written: flash it again "
         "once it is connected."},
        {"a verify goes unanswered", 20, "Flash verify failed.", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpRig();
        TestUi().SetOnConfirmFlash([this, &c](int) { FRig->Rig->Inject(TSimFault::CloseLine(c.hangUpAt)); });
        EXPECT_FALSE(M->Flash());
        // The flash ends with its own result; the lost connection is handled after it.
        const QString lastResult = M->LastResultMsg();
        const QString slotResult = M->ESCs_stored()[1].LastOpResult;
        // Then the user is told that the port went, once, first; the
        // failures it caused are in the log.
        QCoreApplication::processEvents();
        const QStringList texts = TestUi().MessageTexts();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^USB/Com port \".+\" removed from System!$")).match(texts.first()).hasMatch())
            << texts.join("|").toStdString();
        EXPECT_EQ(TestUi().RemovedNotices(), 1) << texts.join("|").toStdString();
        EXPECT_TRUE(LogText().contains(QString::fromLatin1(c.failure))) << LogText().toStdString();
        EXPECT_TRUE(texts.filter("successfully").isEmpty()) << texts.join("|").toStdString();
        if (c.lastResult) {
            // The write that got no answer comes with the layout to find the ESC by.
            EXPECT_EQ(texts.filter(QRegularExpression("^ESC Flash Failed!\nThis means: the ESC will no longer be identified "
                                                      "automatically before next power cycle.\nThe layout information is:\n\n "
                                                      "ESC 1 - FIXTURE_ESC_32K - "))
                          .size(),
                      1)
                << texts.join("|").toStdString();
            EXPECT_EQ(lastResult, c.lastResult);
            EXPECT_EQ(slotResult, c.lastResult);
        }
        EXPECT_TRUE(EscSettings().IsFlashFailed());
        EXPECT_FALSE(FlashChanges(*FRig->Rig, 0).filter("write 0x2").isEmpty())
            << FlashChanges(*FRig->Rig, 0).join("|").toStdString();
        EXPECT_NE(Flashed().toHex(), FImage.mid(0x2000).toHex());
        EXPECT_EQ(LogDepth(), 1) << LogText().toStdString();
        EXPECT_FALSE(TestUi().InfoPanel().Open);
        QTest::qWait(100);

        // Plugged in and powered again: the read says what happened.
        FRig->Rig->Stop();
        ASSERT_TRUE(FRig->Rig->Start());
        M->DoDisconnectInterface();
        UsePort(*M, *FRig);
        TestUi().Clear();
        TestUi().QueueAnswer(mrNo); // do not flash from the read
        M->ReadSetupCurrentESC(false);
        EXPECT_EQ(M->TargetFlashState(), _FlashStatePriorFlashFailed) << TestUi().MessageTexts().join("|").toStdString();

        TestUi().Clear();
        TestUi().SetFlashAssistantDefault(AssistantOk());
        TestUi().SetConfirmFlashDefault(true);
        EXPECT_TRUE(M->Flash()) << TestUi().MessageTexts().join("|").toStdString();
        EXPECT_EQ(TestUi().ConfirmFlashCalls().size(), 1);
        EXPECT_TRUE(QRegularExpression(FlashedText).match(M->ESCs_stored()[1].LastOpResult).hasMatch())
            << M->ESCs_stored()[1].LastOpResult.toStdString();
        EXPECT_EQ(Flashed().toHex(), Patched(FImage).mid(0x2000).toHex());
        EXPECT_FALSE(EscSettings().IsFlashFailed());
        TestUi().Clear();
        EXPECT_TRUE(M->ReadSetupCurrentESC(false));
        EXPECT_EQ(M->TargetFlashState(), _FlashStateTorvan);
        EXPECT_TRUE(TestUi().MessageTexts().filter("flash").isEmpty()) << TestUi().MessageTexts().join("|").toStdString();
        M.reset();
        FRig.reset();
        TestUi().Clear();
    }
}

} // namespace
