// Verifying and the flash primitives end to end against the emulators.

#include "FlashTestSupport.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SimJournal.h"

#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using SettingsFixtures::TBlockParams;

TBlockParams EscBlock()
{
    TBlockParams p;
    p.Name = "ESC 1";
    return p;
}

// Verify operations of ESC 0 since the journal was cleared, as "address+length".
QList<TSimEvent> VerifyOps(TSimRig& rig)
{
    QList<TSimEvent> r;
    for (const TSimEvent& e : rig.Journal().Events())
        if (e.Kind == TSimEvent::DeviceOp && e.What == QLatin1String("verify"))
            r << e;
    return r;
}

// The message boxes shown so far.
QList<TUiCall> Boxes()
{
    QList<TUiCall> r;
    for (const TUiCall& c : TestUi().Calls())
        if (c.kind == TUiCall::Message)
            r << c;
    return r;
}

class ManagerVerify : public FlashTestBase {
protected:
    void SetUp() override
    {
        FlashTestBase::SetUp();
        FEsc = EscFor(EscBlock(), false);
        FImage = FirmwareImage(FEsc, 3);
    }
    // An F051 whose flash holds image (made for the ESC itself).
    void SetUpRig(TManagerRig::TKind kind = TManagerRig::FourWay)
    {
        WriteHexLibrary({{2, 3280, "FIXTURE_ESC_32K", FImage}});
        FRig = std::make_unique<TManagerRig>(kind, 1, QSet<int>{}, TFlightCtrlConfig{}, TFourWayAdapterConfig{},
                                             std::map<int, TSimEscConfig>{{0, FEsc}});
        FRig->Rig->Esc(0).Load(0x2000, FImage.mid(0x2000, 0x7C00 - 0x2000));
        M = Manager(*FRig);
    }
    // Reads the ESC, then verifies image against it.
    bool VerifyImage(const QByteArray& image, bool& aborted)
    {
        EXPECT_TRUE(M->ReadSetupCurrentESC(false));
        EXPECT_TRUE(M->VerifyFlashMemoryArm_Prepare());
        FRig->Rig->Journal().Clear();
        TestUi().Clear();
        return M->VerifyFlashMemoryArm(image, aborted);
    }

    // The same ESC on link, the catalogue holding libraryImage for it;
    // connected, and found where the link has several ESCs.
    TOneEsc EscOn(TOneEsc::TLink link, const QByteArray& libraryImage)
    {
        WriteHexLibrary({{2, 3280, "FIXTURE_ESC_32K", libraryImage}});
        TOneEsc r = OneEsc(link, FEsc);
        r.Sim().Esc(0).Load(0x2000, FImage.mid(0x2000, 0x7C00 - 0x2000));
        EXPECT_TRUE(r.M->DoConnectInterface(true));
        if (r.M->InterfaceMultiESCEnabled()) {
            EXPECT_TRUE(r.M->CheckMultiESC(1, 1, false));
        }
        r.Sim().Journal().Clear();
        TestUi().Clear();
        LogClear();
        return r;
    }

    TSimEscConfig FEsc;
    QByteArray FImage;
    std::unique_ptr<TManagerRig> FRig;
    std::unique_ptr<TTorvanInterfaceManager> M;
};

TEST_F(ManagerVerify, ImagesAgainstTheEscFlash)
{
    SetUpRig();
    QByteArray flipped = FImage;
    flipped[0x2000 + 1500] = char(flipped[0x2000 + 1500] ^ 0x01);
    TBlockParams renamed = EscBlock();
    renamed.Name = "Other";
    QByteArray otherSettings = FirmwareImage(EscFor(renamed, false), 3);
    TBlockParams older = EscBlock();
    older.Sub = 79;
    const QByteArray otherRevision = FirmwareImage(EscFor(older, false), 3);
    const struct {
        const char* name;
        QByteArray image;
        bool result;
        const char* ending;
        bool flashRead;
    } cases[] = {
        {"matching", FImage, true, "Target successfully verified.\nNo differences found.", true},
        {"one app byte flipped", flipped, false, "Target verification failed!", true},
        {"settings only", otherSettings, true, "Target successfully verified.\nOnly Parameters seems to be different.", true},
        {"other revision", otherRevision, false, "Target verification failed!\nFlash file and ESC are of different revision.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool aborted = true;
        EXPECT_EQ(VerifyImage(c.image, aborted), c.result);
        EXPECT_FALSE(aborted);
        EXPECT_TRUE(M->LastResultMsg().endsWith(QString::fromUtf8(c.ending))) << M->LastResultMsg().toStdString();
        EXPECT_EQ(!VerifyOps(*FRig->Rig).isEmpty(), c.flashRead);
        EXPECT_TRUE(FlashChanges(*FRig->Rig, 0).isEmpty()) << FlashChanges(*FRig->Rig, 0).join("|").toStdString();
        EXPECT_EQ(M->ESCs_stored()[1].LastOpResult, M->LastResultMsg());
        // The run's report names the ESC of each line.
        EXPECT_TRUE(M->AllVerifyResults().startsWith("ESC#1: ")) << M->AllVerifyResults().toStdString();
        EXPECT_TRUE(M->AllVerifyResults().endsWith(M->LastResultMsg() + "\n\n")) << M->AllVerifyResults().toStdString();
        if (c.result) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^ESC#1: Verified \"FIXTURE_ESC_32K\" Rev. 32.8 against 32.8 hex "
                                                          "file in \\d+\\.\\d\\d s\\.\n"))
                            .match(M->LastResultMsg())
                            .hasMatch())
                << M->LastResultMsg().toStdString();
        }
    }
}

TEST_F(ManagerVerify, CancelInTheProgressPanelAbortsTheVerify)
{
    SetUpRig();
    bool aborted = false;
    EXPECT_TRUE(M->ReadSetupCurrentESC(false));
    TestUi().Clear();
    TestUi().CancelInfoAtProgress(512);
    EXPECT_FALSE(M->VerifyFlashMemoryArm(FImage, aborted));
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(M->LastResultMsg().contains("hex file aborted after ")) << M->LastResultMsg().toStdString();
    EXPECT_TRUE(M->LastResultMsg().endsWith("Target verification aborted.")) << M->LastResultMsg().toStdString();
    EXPECT_FALSE(TestUi().InfoPanel().Open);
    EXPECT_TRUE(LogHasRun("Aborted", LogColor::Purple)) << LogText().toStdString();
    EXPECT_EQ(LogDepth(), 1) << LogText().toStdString();
}

TEST_F(ManagerVerify, TheApplicationIsVerifiedUpToItsLastUsedByteRoundedToEight)
{
    SetUpRig();
    // The last used byte at an offset that is a multiple of 8.
    QByteArray image = FImage;
    image.replace(0x2000, 0x7C00 - 0x2000, QByteArray(0x7C00 - 0x2000, char(0xFF)));
    image.replace(0x2000, 801, FImage.mid(0x2000, 801));
    image[0x2000 + 800] = char(0x5A);
    FRig->Rig->Esc(0).Load(0x2000, image.mid(0x2000, 0x7C00 - 0x2000));
    bool aborted = false;
    EXPECT_TRUE(VerifyImage(image, aborted)) << M->LastResultMsg().toStdString();
    int verified = 0;
    for (const TSimEvent& e : VerifyOps(*FRig->Rig))
        verified += e.Length;
    EXPECT_EQ(verified, 808);

    // Nothing but 0xFF: nothing to verify, and the result says so.
    image.replace(0x2000, 0x7C00 - 0x2000, QByteArray(0x7C00 - 0x2000, char(0xFF)));
    EXPECT_FALSE(VerifyImage(image, aborted));
    EXPECT_TRUE(M->LastResultMsg().contains(": nothing to verify.\nThe hex file holds no firmware"))
        << M->LastResultMsg().toStdString();
    EXPECT_TRUE(VerifyOps(*FRig->Rig).isEmpty());
}

TEST_F(ManagerVerify, TheVerifyActionAsksTheAssistantAndReportsEachEsc)
{
    SetUpRig(TManagerRig::FlightCtrl);
    TestUi().SetFlashAssistantDefault(AssistantOk());
    M->DoVerifyTorvan();
    const QList<TUiCall> calls = TestUi().Calls();
    QStringList assistants;
    for (const TUiCall& c : calls)
        if (c.kind == TUiCall::FlashAssistant)
            assistants << c.Text;
    EXPECT_EQ(assistants, QStringList({"Verify_Assistant_for_Target_ESC_No_1"}));
    const QStringList boxes = TestUi().MessageTexts();
    const QStringList verified = boxes.filter(QRegularExpression(
        QStringLiteral("^ESC#1: Verified \"FIXTURE_ESC_32K\" Rev. 32.8 against 32.8 hex file in .*No differences found\\.$"),
        QRegularExpression::DotMatchesEverythingOption));
    EXPECT_EQ(verified.size(), 1) << boxes.join("|").toStdString();
    EXPECT_TRUE(FlashChanges(*FRig->Rig, 0).isEmpty());
    EXPECT_TRUE(LogHasRun("#1", LogColor::Green)) << LogText().toStdString();
    EXPECT_EQ(LogDepth(), 1) << LogText().toStdString();
}

// The cable is pulled during the Verify action: the user is told once that
// the port went, and the one report behind it says how far the verify got.
// A compare the pull cut short found nothing wrong; a difference found
// before the pull (its box still up when the cable went) is still a failed
// verify; a pull before the compare leaves the ESC unjudged.
TEST_F(ManagerVerify, APulledCableStopsTheVerifyWithoutCallingTheFirmwareWrong)
{
    enum TPull { InTheCompare, InTheFailureBox, InTheSettingsRead };
    const QString stoppedAfter = QStringLiteral(
        "^ESC#1: Verify \"FIXTURE_ESC_32K\" Rev\\. 32\\.8 against 32\\.8 hex file stopped after \\d+\\.\\d\\d s\\.\n"
        "The connection was lost: the firmware was not checked to its end\\.$");
    const QString failedIn = QStringLiteral(
        "^ESC#1: Verify \"FIXTURE_ESC_32K\" Rev\\. 32\\.8 against 32\\.8 hex file failed in \\d+\\.\\d\\d s\\.\n"
        "Target verification failed!$");
    const struct {
        const char* name;
        TPull pull;
        QStringList before; // boxes before the notice
        QString report;     // the last box, as a pattern
        bool assistant;
    } cases[] = {
        {"pulled after nine matching blocks", InTheCompare, {}, stoppedAfter, true},
        {"a difference, then the pull", InTheFailureBox, {"Failed to verify Flash!"}, failedIn, true},
        {"pulled while its settings are read", InTheSettingsRead, {},
         QStringLiteral("^ESC#1: Verify stopped: the connection was lost\\.\nThe firmware was not checked\\.$"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpRig(TManagerRig::FlightCtrl);
        ASSERT_TRUE(M->DoConnectInterface(true));
        M->DoBtnCheckMultiESC(false);
        const int flippedAt = 600; // in the third block of the application
        if (c.pull == InTheFailureBox)
            FRig->Rig->Esc(0).Load(0x2000 + flippedAt, QByteArray(1, char(FImage[0x2000 + flippedAt] ^ 0x01)));
        TestUi().Clear();
        TestUi().SetFlashAssistantDefault([&](TFlashAssistantView& view) {
            // The compare follows: its tenth block never gets an answer.
            if (c.pull == InTheCompare)
                FRig->Rig->Inject(TSimFault::CloseLine(10));
            return AssistantOk()(view);
        });
        TestUi().SetOnMessage([&](const TUiCall& call) {
            if (c.pull == InTheFailureBox && call.Text == QStringLiteral("Failed to verify Flash!"))
                PullWhileABoxIsUp(*FRig->Rig);
        });
        // The ESC is asked whether it is there, then for its settings.
        if (c.pull == InTheSettingsRead)
            FRig->Rig->Inject(TSimFault::CloseLine(2));
        M->DoVerifyTorvan();
        QTest::qWait(100);

        QStringList texts = TestUi().MessageTexts();
        ASSERT_EQ(texts.size(), c.before.size() + 2) << texts.join("|").toStdString();
        EXPECT_EQ(texts.mid(0, c.before.size()), c.before);
        EXPECT_TRUE(texts[c.before.size()].endsWith(QStringLiteral("removed from System!")))
            << texts.join("|").toStdString();
        EXPECT_TRUE(QRegularExpression(c.report).match(texts.last()).hasMatch()) << texts.last().toStdString();
        EXPECT_EQ(TestUi().Calls().last().Type, mtError);
        bool assistant = false;
        for (const TUiCall& call : TestUi().Calls())
            assistant = assistant || call.kind == TUiCall::FlashAssistant;
        EXPECT_EQ(assistant, c.assistant);
        EXPECT_TRUE(FlashChanges(*FRig->Rig, 0).isEmpty());
        M.reset();
        FRig.reset();
    }
}

// A hex file that holds only its settings (nothing from 0x2000 up to them)
// leaves nothing to compare: one box says so, on either road and every link;
// the ESC is neither called verified nor said to differ, and the log says the same.
TEST_F(ManagerVerify, AFileWithoutFirmwareIsOneBoxThatSaysSoOnEitherRoad)
{
    QByteArray settingsOnly = FImage;
    settingsOnly.replace(0x2000, 0x7C00 - 0x2000, QByteArray(0x7C00 - 0x2000, char(0xFF)));
    const struct {
        const char* name;
        TOneEsc::TLink link;
    } links[] = {{"4-way adapter", TOneEsc::FourWay}, {"flight controller", TOneEsc::FlightCtrl},
                 {"bootloader adapter", TOneEsc::Bootloader}};
    for (const auto& l : links) {
        for (const bool flashPage : {false, true}) {
            SCOPED_TRACE(std::string(l.name) + (flashPage ? ", flash page" : ", Verify action"));
            TOneEsc esc = EscOn(l.link, settingsOnly);
            auto& m = esc.M;
            if (flashPage) {
                ASSERT_TRUE(m->ReadSetupCurrentESC(false));
                ASSERT_TRUE(m->VerifyFlashMemoryArm_Prepare());
                TestUi().Clear();
                bool aborted = true;
                const bool ok = m->VerifyFlashMemoryArm(settingsOnly, aborted);
                EXPECT_FALSE(ok);
                EXPECT_FALSE(aborted);
                m->VerifyFlashMemoryArm_Finish(ok, aborted);
            } else {
                TestUi().SetFlashAssistantDefault(AssistantOk());
                m->DoVerifyTorvan();
            }
            const QList<TUiCall> boxes = Boxes();
            const QStringList texts = TestUi().MessageTexts();
            ASSERT_EQ(boxes.size(), 1) << texts.join("|").toStdString();
            EXPECT_EQ(boxes[0].Type, mtError);
            EXPECT_TRUE(QRegularExpression(QStringLiteral(
                                               "^ESC#1: Verify \"FIXTURE_ESC_32K\" Rev\\. 32\\.8 against 32\\.8 hex file: "
                                               "nothing to verify\\.\nThe hex file holds no firmware"))
                            .match(texts[0])
                            .hasMatch())
                << texts[0].toStdString();
            EXPECT_FALSE(texts[0].contains("Target verification failed!")) << texts[0].toStdString();
            EXPECT_TRUE(VerifyOps(esc.Sim()).isEmpty());
            const QString log = LogText();
            EXPECT_TRUE(log.contains("The hex file holds no firmware")) << log.toStdString();
            EXPECT_FALSE(log.contains("Target verification failed!")) << log.toStdString();
            EXPECT_FALSE(log.contains("Nothing to verify (memory size = 0).")) << log.toStdString();
            EXPECT_FALSE(LogHasRun("#1", LogColor::Green)) << log.toStdString();
        }
    }
}

// The compare finds a difference and the link says so in its box; the cable
// is pulled while that box is up. The difference was found before the pull:
// after the notice, the report says that the verify failed, on every link.
TEST_F(ManagerVerify, ADifferenceFoundBeforeThePullIsADifferenceOnEveryLink)
{
    const struct {
        const char* name;
        TOneEsc::TLink link;
        QString box; // the link's own word on the difference
    } links[] = {{"4-way adapter", TOneEsc::FourWay, QStringLiteral("Failed to verify Flash!")},
                 {"flight controller", TOneEsc::FlightCtrl, QStringLiteral("Failed to verify Flash!")},
                 {"bootloader adapter", TOneEsc::Bootloader, QStringLiteral("Error verifying flash!")}};
    for (const auto& l : links) {
        SCOPED_TRACE(l.name);
        TOneEsc esc = EscOn(l.link, FImage);
        const int flippedAt = 600;
        esc.Sim().Esc(0).Load(0x2000 + flippedAt, QByteArray(1, char(FImage[0x2000 + flippedAt] ^ 0x01)));
        TestUi().SetFlashAssistantDefault(AssistantOk());
        TestUi().SetOnMessage([&](const TUiCall& call) {
            if (call.Text == l.box)
                PullWhileABoxIsUp(esc.Sim());
        });
        esc.M->DoVerifyTorvan();
        QTest::qWait(100);

        const QStringList texts = TestUi().MessageTexts();
        ASSERT_EQ(texts.size(), 3) << texts.join("|").toStdString();
        EXPECT_EQ(texts[0], l.box);
        EXPECT_TRUE(texts[1].endsWith(QStringLiteral("removed from System!"))) << texts.join("|").toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral(
                                           "^ESC#1: Verify \"FIXTURE_ESC_32K\" Rev\\. 32\\.8 against 32\\.8 hex file "
                                           "failed in \\d+\\.\\d\\d s\\.\nTarget verification failed!$"))
                        .match(texts[2])
                        .hasMatch())
            << texts[2].toStdString();
        EXPECT_EQ(TestUi().Calls().last().Type, mtError);
        EXPECT_TRUE(FlashChanges(esc.Sim(), 0).isEmpty());
    }
}

TEST_F(ManagerVerify, PagesAreErasedInTheOrderAskedAndAFailedPageEndsIt)
{
    SetUpRig();
    ASSERT_TRUE(M->DoFullConnect(true));
    FRig->Rig->Journal().Clear();
    EXPECT_TRUE(M->EraseMultiplePages(13, 11));
    EXPECT_EQ(FRig->Rig->Journal().DeviceOps(0), QStringList({"erase 0x3400", "erase 0x3000", "erase 0x2C00"}));
    // Pages 5 to 3 lie in the bootloader, which refuses them: the first refusal ends it.
    FRig->Rig->Journal().Clear();
    EXPECT_FALSE(M->EraseMultiplePages(5, 3));
    EXPECT_EQ(FRig->Rig->Journal().DeviceOps(0), QStringList({"refused erase 0x1400"}));
    FRig->Rig->Journal().Clear();
    EXPECT_TRUE(M->EraseSetupPage());
    EXPECT_EQ(FRig->Rig->Journal().DeviceOps(0), QStringList({"erase 0x7C00"}));
}

TEST_F(ManagerVerify, FlashSizeIsReadWhereTheManufacturerKeepsIt)
{
    const struct {
        uint16_t mcu;
        int address; // -1: not read
        int size;
    } cases[] = {
        {0x4706, 0xFDE0, 64},   // ST, 64 KiB
        {0x3306, 0xF7CC, 0},    // ST, 32 KiB: outside what the bootloader reads
        {0x0F06, 0xFDE0, 64},   // AT, 64 KiB
        {0x1506, -1, 0},        // AT, 32 KiB: nothing to read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mcu);
        TestUi().Clear();
        TBlockParams p = EscBlock();
        p.McuId = c.mcu;
        TSimEscConfig esc = EscFor(p, false);
        TManagerRig rig(TManagerRig::FourWay, 1, {}, {}, {}, {{0, esc}});
        if (esc.FlashSize == 65536)
            rig.Rig->Esc(0).Load(0xFDE0, QByteArray("\x40\x00\x11\x22", 4));
        auto m = Manager(rig);
        ASSERT_TRUE(m->DoFullConnect(true));
        rig.Rig->Journal().Clear();
        int size = -1;
        EXPECT_EQ(m->ReadDeviceFlashSize(size), c.size != 0);
        EXPECT_EQ(size, c.size);
        const QStringList ops = rig.Rig->Journal().DeviceOps(0);
        if (c.address < 0)
            EXPECT_TRUE(ops.isEmpty()) << ops.join("|").toStdString();
        else
            EXPECT_TRUE(!ops.isEmpty() && ops[0].contains(SimHex(uint32_t(c.address)))) << ops.join("|").toStdString();
    }
}

} // namespace
