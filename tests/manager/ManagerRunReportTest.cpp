// The report at the end of a Flash or Verify action over four ESCs that
// stops at the second: its type (information, warning, error) and every
// ESC's line, against the flight-controller and 4-way emulators. Only the
// user's No or Cancel is the user's stop; an ESC that failed or was refused
// is a failure with its reason, and a flash the connection cut says so.

#include "FlashTestSupport.h"
#include "ScriptedUi.h"

#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using SettingsFixtures::TBlockParams;

constexpr int SetupAt = 0x7C00;

QByteArray AppOf(const QByteArray& flash)
{
    return flash.mid(0x2000, SetupAt - 0x2000);
}

const char* LinkName(TManagerRig::TKind kind)
{
    return kind == TManagerRig::FlightCtrl ? "flight controller" : "4-way adapter";
}

// The one report of a run that stopped: its box type and its lines, one per ESC.
struct TRunReport {
    int Count = 0; // reports shown
    TMsgDlgType Type = mtCustom;
    QStringList Lines;
};

TRunReport RunReport(bool verify)
{
    const QString heading = verify ? QStringLiteral("Multiple ESC Verify stopped:\n\n")
                                   : QStringLiteral("Multiple ESC Flash stopped:\n\n");
    TRunReport r;
    for (const TUiCall& call : TestUi().Calls())
        if (call.kind == TUiCall::Message && call.Text.startsWith(heading)) {
            ++r.Count;
            r.Type = call.Type;
            r.Lines = call.Text.mid(heading.size()).split(QStringLiteral("\n\n"));
        }
    return r;
}

bool Matches(const QString& pattern, const QString& text)
{
    return QRegularExpression(QStringLiteral("^(?:") + pattern + QStringLiteral(")$")).match(text).hasMatch();
}

const QString FlashedLine = QStringLiteral("ESC#%1: Flashed \"FIXTURE_ESC_32K\" successfully in \\d+\\.\\d\\d s");
const QString VerifiedLine = QStringLiteral(
    "ESC#1: Verified \"FIXTURE_ESC_32K\" Rev\\. 32\\.8 against 32\\.8 hex file in \\d+\\.\\d\\d s\\.\n"
    "Target successfully verified\\.\n(?:No differences found|Only Parameters seems to be different)\\.");

// Four ESCs "ESC 1".. on a link, each running the catalogue's one image,
// connected and scanned; the assistant takes that image, the flash is confirmed.
class ManagerRunReport : public FlashTestBase {
protected:
    void SetUpRig(TManagerRig::TKind kind)
    {
        TBlockParams block = F051();
        block.Name = "";
        block.FlashCounter = 0;
        FImage = FirmwareImage(EscFor(block, false), 11);
        WriteHexLibrary({{2, 3280, "FIXTURE_ESC_32K", FImage}});
        FRig = std::make_unique<TManagerRig>(kind, 4);
        for (int i = 0; i < 4; ++i)
            FRig->Rig->Esc(i).Load(0x2000, AppOf(FImage));
        M = Manager(*FRig);
        ASSERT_TRUE(M->DoConnectInterface(true));
        ASSERT_TRUE(M->CheckMultiESC(1, 4, false));
        ASSERT_EQ(M->GetSelectedESCCount(), 4);
        FRig->Rig->Journal().Clear();
        TestUi().Clear();
        LogClear();
        TestUi().SetFlashAssistantDefault(AssistantOk());
        TestUi().SetConfirmFlashDefault(true);
    }
    void TearDown() override
    {
        M.reset();
        FRig.reset();
        FlashTestBase::TearDown();
    }
    void Run(bool verify)
    {
        if (verify)
            M->DoVerifyTorvan();
        else
            M->DoFlashTorvan();
    }
    // ESC index's settings turn into block after the scan.
    void ReplaceSettings(int index, const QByteArray& block)
    {
        FRig->Rig->Esc(index).Load(SetupAt, QByteArray(256, char(0xFF)));
        FRig->Rig->Esc(index).Load(SetupAt, block);
    }
    bool HoldsImage(int esc) const { return AppOf(FRig->Rig->Esc(esc).Flash()) == AppOf(FImage); }
    QString Texts() const { return TestUi().MessageTexts().join(QStringLiteral("|")); }

    QByteArray FImage;
    std::unique_ptr<TManagerRig> FRig;
    std::unique_ptr<TTorvanInterfaceManager> M;
};

// ESC 2 answers its connect and then no more (its power went): on either
// action and link the run ends with an error report whose second line says
// that its setup read failed; the ESCs after it are not reached.
TEST_F(ManagerRunReport, AnEscThatFallsSilentBeforeItsSettingsReadIsAFailureOnVerifyAsOnFlash)
{
    for (const TManagerRig::TKind kind : {TManagerRig::FlightCtrl, TManagerRig::FourWay}) {
        for (const bool verify : {true, false}) {
            SCOPED_TRACE(std::string(LinkName(kind)) + (verify ? ", Verify" : ", Flash"));
            SetUpRig(kind);
            ASSERT_FALSE(HasFatalFailure());
            FRig->FrontEnd->SetSilentFromNextRead(1);
            Run(verify);

            const TRunReport report = RunReport(verify);
            ASSERT_EQ(report.Count, 1) << Texts().toStdString();
            EXPECT_EQ(report.Type, mtError);
            ASSERT_EQ(report.Lines.size(), 4) << report.Lines.join("|").toStdString();
            EXPECT_TRUE(Matches(verify ? VerifiedLine : FlashedLine.arg(1), report.Lines[0]))
                << report.Lines[0].toStdString();
            EXPECT_EQ(report.Lines[1].toStdString(), "ESC#2: setup read failed");
            const QString notReached = verify ? QStringLiteral("Not verified.") : QStringLiteral("Not flashed.");
            EXPECT_EQ(report.Lines[2].toStdString(), ("ESC#3: " + notReached).toStdString());
            EXPECT_EQ(report.Lines[3].toStdString(), ("ESC#4: " + notReached).toStdString());
            EXPECT_TRUE(LogHasRun("#2", LogColor::Red)) << LogText().toStdString();
            for (int i = verify ? 0 : 1; i < 4; ++i)
                EXPECT_TRUE(FlashChanges(*FRig->Rig, i).isEmpty()) << i;
            M.reset();
            FRig.reset();
        }
    }
}

// ESC 2's settings say something is wrong with its firmware once the Verify
// action reaches it. What the user is told or answers decides its line and
// the report's type and its log line: a refused ESC is a failure with its
// reason, the user's No to the repair (or to its flash) is the user's stop,
// and a repair flash the user accepts is told as what it came to: a failure
// when it failed.
TEST_F(ManagerRunReport, WhatTheSecondEscsFirmwareStateComesToInAVerifyRun)
{
    const QByteArray prototype = SettingsFixtures::MakePlainBlock(F051PrototypeSample());
    const QByteArray tooNew = SettingsFixtures::MakePlainBlock(F051TooNew());
    const QByteArray failedFlash = SettingsFixtures::MakePlainBlock(F051FailedFlash());
    // Settings of its own to keep beyond the image's: another motor timing.
    QByteArray failedFlashOwnTiming = failedFlash;
    failedFlashOwnTiming[6] = char(18);
    const QString notChecked = QStringLiteral("\nThe firmware was not checked.");
    // ESC 2's writes fail: never; from the start; once the repair flash has
    // written the image and the user wants ESC 2's old settings kept.
    enum TWriteFails { Never, Always, KeptSettings };
    const QString keepSettings = QStringLiteral("Do You want to write current settings to ESC#2 ?");
    const struct {
        const char* name;
        TManagerRig::TKind kind;
        QByteArray block;
        const char* question; // the box answered Yes (empty: none)
        TWriteFails writeFails;
        bool confirm; // the answer to the repair flash's own confirmation
        TMsgDlgType type;
        QString second; // ESC 2's line, as a pattern
        bool flashed;   // ESC 2 holds the image, written anew
        TAlphaColor logColor; // of ESC 2's number in the log
    } cases[] = {
        {"a prototype sample", TManagerRig::FlightCtrl, prototype, "", Never, true, mtError,
         QRegularExpression::escape("ESC#2: Verify stopped: it is a pre-release Rev31.x prototype sample." + notChecked),
         false, LogColor::Red},
        {"a revision too new, Yes to the update check", TManagerRig::FourWay, tooNew, "Check for new revsion now?", Never,
         true, mtError,
         QRegularExpression::escape("ESC#2: Verify stopped: its firmware revision 32.9 is not supported." + notChecked),
         false, LogColor::Red},
        {"marked as a failed flash, No to the repair", TManagerRig::FlightCtrl, failedFlash, "", Never, true, mtWarning,
         QStringLiteral("ESC#2: Not verified\\."), false, LogColor::Purple},
        {"marked as a failed flash, Yes to the repair", TManagerRig::FourWay, failedFlash,
         "Obviously an attempt to flash ESC#2 has failed.", Never, true, mtWarning, FlashedLine.arg(2), true,
         LogColor::Green},
        {"marked as a failed flash, Yes to the repair, No to its flash", TManagerRig::FourWay, failedFlash,
         "Obviously an attempt to flash ESC#2 has failed.", Never, false, mtWarning,
         QStringLiteral("ESC#2: Not verified\\."), false, LogColor::Purple},
        {"marked as a failed flash, Yes to the repair, whose write fails", TManagerRig::FlightCtrl, failedFlash,
         "Obviously an attempt to flash ESC#2 has failed.", Always, true, mtError,
         QRegularExpression::escape("ESC#2: Failed to write/verify flash!"), false, LogColor::Red},
        {"marked as a failed flash, Yes to the repair, whose kept settings do not write", TManagerRig::FourWay,
         failedFlashOwnTiming, "Obviously an attempt to flash ESC#2 has failed.", KeptSettings, true, mtError,
         FlashedLine.arg(2) + "\nCurrent settings write to ESC failed", true, LogColor::Red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + LinkName(c.kind));
        SetUpRig(c.kind);
        ASSERT_FALSE(HasFatalFailure());
        ReplaceSettings(1, c.block);
        // The image's application in ESC 2 differs: a repair must write it.
        FRig->Rig->Esc(1).Load(0x2000 + 100, QByteArray(1, char(FImage[0x2000 + 100] ^ 0x0F)));
        FRig->FrontEnd->SetWriteFails(1, c.writeFails == Always);
        TestUi().SetConfirmFlashDefault(c.confirm);
        const QString question = QString::fromUtf8(c.question);
        TestUi().SetOnMessage([&](const TUiCall& call) {
            if (!question.isEmpty() && call.Text.contains(question))
                TestUi().QueueAnswer(mrYes);
            if (c.writeFails == KeptSettings && call.Text == keepSettings) {
                TestUi().QueueAnswer(mrYes);
                FRig->FrontEnd->SetWriteFails(1, true);
            }
        });
        Run(true);

        const TRunReport report = RunReport(true);
        ASSERT_EQ(report.Count, 1) << Texts().toStdString();
        EXPECT_EQ(report.Type, c.type);
        ASSERT_EQ(report.Lines.size(), 4) << report.Lines.join("|").toStdString();
        EXPECT_TRUE(Matches(VerifiedLine, report.Lines[0])) << report.Lines[0].toStdString();
        EXPECT_TRUE(Matches(c.second, report.Lines[1])) << report.Lines[1].toStdString();
        EXPECT_EQ(report.Lines[2].toStdString(), "ESC#3: Not verified.");
        EXPECT_EQ(report.Lines[3].toStdString(), "ESC#4: Not verified.");
        EXPECT_EQ(HoldsImage(1), c.flashed);
        // The log's line of ESC 2 says the same: only the user's No is a stop.
        EXPECT_TRUE(LogHasRun("#2", c.logColor)) << LogText().toStdString();
        for (const int i : {0, 2, 3})
            EXPECT_TRUE(FlashChanges(*FRig->Rig, i).isEmpty()) << i;
        M.reset();
        FRig.reset();
    }
}

// The cable is pulled while the second of four ESCs is written in the Flash
// action: after the one notice that the port went, the warning that the ESC
// will no longer be identified follows, and the error report says that the
// connection was lost during its flash and that it is left half written.
TEST_F(ManagerRunReport, APullInTheMiddleOfAFlashLeavesTheEscHalfWrittenAndSaysSo)
{
    for (const TManagerRig::TKind kind : {TManagerRig::FlightCtrl, TManagerRig::FourWay}) {
        SCOPED_TRACE(LinkName(kind));
        SetUpRig(kind);
        ASSERT_FALSE(HasFatalFailure());
        // The line hangs up in the middle of the second ESC's application.
        TestUi().SetOnConfirmFlash([this](int n) {
            if (n == 2)
                FRig->Rig->Inject(TSimFault::CloseLine(12));
        });
        M->DoFlashTorvan();
        QTest::qWait(100);

        EXPECT_EQ(TestUi().RemovedNotices(), 1) << Texts().toStdString();
        EXPECT_EQ(TestUi().MessageTexts().filter("ESC Flash Failed!\nThis means: the ESC will no longer be identified").size(),
                  1)
            << Texts().toStdString();
        const TRunReport report = RunReport(false);
        ASSERT_EQ(report.Count, 1) << Texts().toStdString();
        EXPECT_EQ(report.Type, mtError);
        ASSERT_EQ(report.Lines.size(), 4) << report.Lines.join("|").toStdString();
        EXPECT_TRUE(Matches(FlashedLine.arg(1), report.Lines[0])) << report.Lines[0].toStdString();
        EXPECT_EQ(report.Lines[1].toStdString(), "ESC#2: Flash stopped: the connection was lost during its flash.\nThe ESC is left "
                                   "half written: flash it again once it is connected.");
        EXPECT_EQ(report.Lines[2].toStdString(), "ESC#3: Not flashed.");
        EXPECT_EQ(report.Lines[3].toStdString(), "ESC#4: Not flashed.");
        // The journal: ESC 2's application was being written when the line went.
        EXPECT_FALSE(FlashChanges(*FRig->Rig, 1).filter(QRegularExpression("^write 0x2")).isEmpty())
            << FlashChanges(*FRig->Rig, 1).join("|").toStdString();
        TTorvan left;
        left.ReadSetupFromBinString(FRig->Rig->Esc(1).SetupSection(), false);
        EXPECT_TRUE(left.IsFlashFailed());
        EXPECT_TRUE(FlashChanges(*FRig->Rig, 2).isEmpty());
        EXPECT_TRUE(FlashChanges(*FRig->Rig, 3).isEmpty());
        M.reset();
        FRig.reset();
    }
}

} // namespace
