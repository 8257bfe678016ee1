// The ESC flash page inside the window, against the flight-controller
// emulator with several ESCs and the loopback web service of the update
// check: what each row chose is what each ESC's flash holds afterwards, and
// the counters, colours and log tell which ESCs were flashed and which not,
// and the report at the end of a run names every chosen ESC.

#include "FrameESCFlash.h"
#include "HexLibraryFixture.h"
#include "HexRes.h"
#include "HttpsTestServer.h"
#include "LogText.h"
#include "MainWindowTestRig.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "SettingsFixtures.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSConst.h"
#include "TorvanSFormMain.h"
#include "hexfile.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

namespace {

using SettingsFixtures::TBlockParams;

const QByteArray LayoutA = "FIXTURE_ESC_32K";
const QByteArray LayoutB = "OTHER_ESC_32K";
constexpr int SetupAt = 0x7C00;  // settings section of the fixture's 32k ESCs

TBlockParams Block(const QByteArray& layout, uint8_t sub, const QByteArray& name)
{
    TBlockParams p;
    p.Layout = layout;
    p.Sub = sub;
    p.Name = name;
    return p;
}

// A firmware image whose settings block is params' (plain).
QByteArray Image(const TBlockParams& params, uint8_t seed)
{
    TSimEscConfig c = SimEscConfig(params, false);
    c.SetupSection = SettingsFixtures::MakePlainBlock(params);
    return WindowFirmwareImage(c, seed);
}

struct TEntry {
    int Rev;
    QByteArray Layout;
    QByteArray Image;
};

// The hex library beside the program with these images (multi mode).
void WriteLibrary(const QList<TEntry>& entries)
{
    QList<THexLibraryEntry> library;
    for (const TEntry& e : entries)
        library.append({2, e.Rev, e.Layout, HexTextOf(e.Image)});
    WriteHexLibraryFile(HexLibraryBytes(library));
}

QByteArray App(const QByteArray& flash)
{
    return flash.mid(0x2000, SetupAt - 0x2000);
}

bool FlashChanged(TSimRig& rig, int esc)
{
    for (const QString& op : rig.Journal().DeviceOps(esc))
        if (op.startsWith(QLatin1String("erase")) || op.startsWith(QLatin1String("write")))
            return true;
    return false;
}

int StatusChecks(const THttpsTestServer& server)
{
    return int(server.Journal().filter(QStringLiteral("status")).size());
}

class ESCFlashPage : public TMainWindowFixture {
protected:
    void SetUp() override
    {
        TMainWindowFixture::SetUp();
        EnableLog();
        LogClear();
        TestUi().Clear();
    }

    // The update service, and the window on the link of the rig made by
    // makeRig: connected and scanned through the window, the flash tab shown.
    void ShowPage(TWindowRig::TKind kind, int escs, const std::function<void()>& makeRig)
    {
        Server = StartUpdateServer();
        makeRig();
        W = NewWindow();
        if (kind == TWindowRig::FourWay)
            W->act_K_Torvan32_TVB_4wif_Intf->trigger();
        ConnectThroughWindow(*W, *Rig);
        ASSERT_FALSE(HasFatalFailure());
        M = W->Fifm;
        if (M->GetESCTargetsCount() == 0)
            M->CheckMultiESC(1, M->GetMaxESCNumToCheck(), false);
        ASSERT_EQ(M->GetESCTargetsCount(), escs);
        W->pgcMain->setCurrentIndex(tabESCFlash);
        P = W->fraESCFlash1;
        P->UpdateWorkspace();
    }

    // A flight controller with ESCs "ESC n" of the given layouts, connected
    // and scanned through the window, the flash tab shown.
    void Open(const QList<QByteArray>& layouts)
    {
        ShowPage(TWindowRig::FlightCtrl, int(layouts.size()), [&] {
            Rig = std::make_unique<TWindowRig>(TWindowRig::FlightCtrl, int(layouts.size()));
            for (int i = 0; i < layouts.size(); ++i)
                Rig->Rig->Esc(i).Load(SetupAt, SettingsFixtures::MakePlainBlock(Block(
                                                   layouts[i], 80, QByteArray("ESC ") + QByteArray::number(i + 1))));
        });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(P->FMaxESCNumToCheck, layouts.size());
        Server->ClearJournal();
        Rig->Rig->Journal().Clear();
        TestUi().Clear();
        EnableLog();
        LogClear();
    }

    void Choose(int row, int item)
    {
        P->FFlashESCAr[row].FlashTo->setCurrentIndex(item);
        P->ccbFlashFirmwareClosePopup(row);
    }
    QStringList Items(int row) const
    {
        QStringList r;
        for (int k = 0; k < P->FFlashESCAr[row].FlashTo->count(); ++k)
            r << P->FFlashESCAr[row].FlashTo->itemText(k);
        return r;
    }
    QByteArray EscName(int esc) const
    {
        TTorvan t;
        EXPECT_EQ(t.ReadSetupFromBinString(Rig->Rig->Esc(esc).SetupSection(), false), _SetupReadSuccess);
        return t.Get_Eep_Name().toLatin1();
    }
    void ExpectRunEnded()
    {
        EXPECT_FALSE(P->IsFlashInProgress);
        EXPECT_FALSE(P->IsVerifyInProgress);
        EXPECT_TRUE(P->actFlashSelectedESC->isEnabled());
        EXPECT_TRUE(P->actVerifySelectedESC->isEnabled());
        EXPECT_FALSE(M->Busy());
    }

    std::unique_ptr<THttpsTestServer> Server;
    std::unique_ptr<TWindowRig> Rig;
    std::unique_ptr<TfrmTorvanSuiteMain> W;
    TTorvanInterfaceManager* M = nullptr;
    TfraESCFlash* P = nullptr;
};

TEST_F(ESCFlashPage, EachEscGetsItsOwnChoiceAndKeepsSettingsWhereTicked)
{
    const QByteArray a80 = Image(Block(LayoutA, 80, "Image A80"), 1);
    const QByteArray a71 = Image(Block(LayoutA, 71, "Image A71"), 2);
    const QByteArray b80 = Image(Block(LayoutB, 80, "Image B80"), 3);
    WriteLibrary({{3280, LayoutA, a80}, {3271, LayoutA, a71}, {3280, LayoutB, b80}});
    Open({LayoutA, LayoutA, LayoutB, LayoutB});
    ASSERT_FALSE(HasFatalFailure());

    // Rows offer their layout's images, newest first and preselected.
    EXPECT_EQ(Items(1), QStringList({"32.8", "32.71 (Test ver.)"})) << Items(1).join("|").toStdString();
    EXPECT_EQ(Items(3), QStringList({"32.8"}));
    for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(P->FFlashESCAr[i].CheckFlash->isChecked()) << i;
        EXPECT_EQ(P->FFlashESCAr[i].FlashTo->currentIndex(), 0) << i;
        EXPECT_EQ(P->LabelColor(i), TfraESCFlash::ColorHealthy) << i;
        EXPECT_TRUE(P->FFlashESCAr[i].CurrentESC->text().startsWith(i <= 2 ? "FIXTURE_ESC_32K Rev 32.8" : "OTHER_ESC_32K Rev 32.8"))
            << P->FFlashESCAr[i].CurrentESC->text().toStdString();
    }
    for (int i = 5; i <= 8; ++i)
        EXPECT_TRUE(P->FFlashESCAr[i].Panel->isHidden());
    EXPECT_TRUE(P->actFlashSelectedESC->isEnabled());

    Choose(2, 1);  // ESC 2: 32.71, keeping its settings; the others take the image's
    for (int i : {1, 3, 4})
        P->FFlashESCAr[i].CheckKeepSettings->setChecked(false);
    TestUi().QueueAnswer(mrIgnore);  // ESCs 1, 3 and 4 run 32.80 already
    P->actFlashSelectedESC->trigger();

    const QStringList msgs = TestUi().MessageTexts();
    ASSERT_GE(msgs.size(), 2) << msgs.join("|").toStdString();
    EXPECT_TRUE(msgs[0].startsWith("ESC 1, 3, 4 and the hex file to flash already have the same firmware revision!"))
        << msgs[0].toStdString();
    const QList<QByteArray> chosen = {a80, a71, b80, b80};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(App(Rig->Rig->Esc(i).Flash()), App(chosen[i])) << "ESC " << i + 1;
        EXPECT_EQ(P->LabelColor(i + 1), TfraESCFlash::ColorDone) << i + 1;
    }
    EXPECT_EQ(EscName(0), "Image A80");
    EXPECT_EQ(EscName(1), "ESC 2");  // kept
    EXPECT_EQ(EscName(2), "Image B80");
    TTorvan esc2;
    esc2.ReadSetupFromBinString(Rig->Rig->Esc(1).SetupSection(), false);
    EXPECT_EQ(esc2.GetFirmwareRevStr(), "32.71");
    EXPECT_EQ(P->LastSuccessCount, 4);
    EXPECT_EQ(P->LastErrorCount, 0);
    EXPECT_EQ(StatusChecks(*Server), 1) << Server->Journal().join("|").toStdString();
    // The finish step's report: an information box with every ESC's result.
    bool reported = false;
    for (const TUiCall& call : TestUi().Calls())
        if (call.kind == TUiCall::Message && call.Text.startsWith("ESC#1: Flashed")) {
            reported = true;
            EXPECT_EQ(call.Type, mtInformation);
            EXPECT_TRUE(call.Text.contains("\n\nESC#4: Flashed")) << call.Text.toStdString();
        }
    EXPECT_TRUE(reported) << msgs.join("|").toStdString();
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QRegularExpression("^Flash +Torvan #1 ?#2 ?#3 ?#4 ?OK", QRegularExpression::MultilineOption)))
        << log.toStdString();
    ExpectRunEnded();
}

TEST_F(ESCFlashPage, AFailedSettingsReadEndsTheRunAsFailedAndIsReported)
{
    WriteLibrary({{3271, LayoutA, Image(Block(LayoutA, 71, "Image"), 1)}});
    Open({LayoutA, LayoutA, LayoutA});
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 1; i <= 3; ++i)
        P->FFlashESCAr[i].CheckKeepSettings->setChecked(false);
    // ESC 2 stops answering once ESC 1 is flashed.
    QObject::connect(M, &TTorvanInterfaceManager::OnUpdateLastResultMsg, P, [this](const QString& text) {
        if (text.startsWith("ESC#1: Flashed"))
            Rig->Rig->Inject(TSimFault::Silence(1, 0));
    });
    P->actFlashSelectedESC->trigger();

    EXPECT_TRUE(FlashChanged(*Rig->Rig, 0));
    EXPECT_FALSE(FlashChanged(*Rig->Rig, 1));
    EXPECT_FALSE(FlashChanged(*Rig->Rig, 2));
    EXPECT_EQ(P->LabelColor(1), TfraESCFlash::ColorDone);
    EXPECT_EQ(P->LabelColor(2), TfraESCFlash::ColorFailed);
    EXPECT_EQ(P->LastSuccessCount, 1);
    EXPECT_EQ(P->LastErrorCount, 1);
    // The user is told, as a failure.
    bool reported = false;
    for (const TUiCall& call : TestUi().Calls())
        if (call.kind == TUiCall::Message && call.Text.startsWith("ESC#1: Flashed")) {
            reported = true;
            EXPECT_EQ(call.Type, mtError);
        }
    EXPECT_TRUE(reported) << TestUi().MessageTexts().join("|").toStdString();
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QRegularExpression("^Flash +Torvan #1 ?#2 ?FAILED", QRegularExpression::MultilineOption)))
        << log.toStdString();
    Rig->Rig->ClearFaults();
    // The run ended; the silent ESCs leave nothing to flash, so the actions may stay off.
    EXPECT_FALSE(P->IsFlashInProgress);
    EXPECT_FALSE(M->Busy());
}

TEST_F(ESCFlashPage, ARefusedEscCountsAsFailedAndTheControlsComeBack)
{
    TBlockParams other = SettingsFixtures::FixtureParams(QStringLiteral("mm32"));
    other.Layout = LayoutB;
    other.Sub = 71;
    other.LayoutRev = 46;
    const QByteArray a71 = Image(Block(LayoutA, 71, "Image"), 1);
    WriteLibrary({{3271, LayoutA, a71}, {3271, LayoutB, Image(other, 2)}});
    Open({LayoutA, LayoutA, LayoutB, LayoutA});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Items(3), QStringList({"32.71 (Test ver.)"})) << Items(3).join("|").toStdString();
    P->actFlashSelectedESC->trigger();

    EXPECT_EQ(App(Rig->Rig->Esc(0).Flash()), App(a71));
    EXPECT_EQ(App(Rig->Rig->Esc(1).Flash()), App(a71));
    EXPECT_FALSE(FlashChanged(*Rig->Rig, 2));
    EXPECT_FALSE(FlashChanged(*Rig->Rig, 3));
    EXPECT_EQ(P->LabelColor(3), TfraESCFlash::ColorFailed);
    EXPECT_EQ(P->LastSuccessCount, 2);
    EXPECT_EQ(P->LastErrorCount, 1);
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QRegularExpression("^Flash +Torvan #1 ?#2 ?#3 ?FAILED", QRegularExpression::MultilineOption)))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Found different MCU classes!"));
    ExpectRunEnded();
}

TEST_F(ESCFlashPage, VerifyTellsWhichEscsMatchTheirImage)
{
    const QByteArray image = Image(Block(LayoutA, 80, "Image"), 5);
    WriteLibrary({{3280, LayoutA, image}});
    Open({LayoutA, LayoutA, LayoutA, LayoutA});
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 4; ++i)
        Rig->Rig->Esc(i).Load(0x2000, App(image));
    Rig->Rig->Esc(3).Load(0x2000 + 100, QByteArray(1, char(~image[0x2000 + 100])));
    P->actVerifySelectedESC->trigger();

    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(P->LabelColor(i), TfraESCFlash::ColorDone) << i;
    EXPECT_EQ(P->LabelColor(4), TfraESCFlash::ColorFailed);
    EXPECT_EQ(P->LastSuccessCount, 3);
    EXPECT_EQ(P->LastErrorCount, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(FlashChanged(*Rig->Rig, i)) << i;
    bool reported = false;
    for (const TUiCall& call : TestUi().Calls())
        if (call.kind == TUiCall::Message && call.Text.startsWith("ESC#1: Verified")) {
            reported = true;
            EXPECT_EQ(call.Type, mtError);
            EXPECT_TRUE(call.Text.contains("ESC#3: Verified")) << call.Text.toStdString();
            EXPECT_TRUE(call.Text.contains("ESC#4: Verify \"FIXTURE_ESC_32K\" Rev. 32.8 against 32.8 hex file failed"))
                << call.Text.toStdString();
        }
    EXPECT_TRUE(reported) << TestUi().MessageTexts().join("|").toStdString();
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QRegularExpression("^Verify +Torvan #1 ?#2 ?#3 ?#4 ?FAILED", QRegularExpression::MultilineOption)))
        << log.toStdString();
    ExpectRunEnded();
}

// The catalogue's image for the ESC's revision holds only its settings:
// Verify Selected ESC has nothing to compare and says so in one box, as a
// failure; it neither calls the ESC verified nor says that it differs.
TEST_F(ESCFlashPage, VerifyAgainstAFileWithoutFirmwareIsOneBoxThatSaysSo)
{
    QByteArray settingsOnly = Image(Block(LayoutA, 80, "Image"), 5);
    settingsOnly.replace(0x2000, SetupAt - 0x2000, QByteArray(SetupAt - 0x2000, char(0xFF)));
    WriteLibrary({{3280, LayoutA, settingsOnly}});
    Open({LayoutA});
    ASSERT_FALSE(HasFatalFailure());
    P->actVerifySelectedESC->trigger();

    const QList<TUiCall> calls = TestUi().Calls();
    const QStringList texts = TestUi().MessageTexts();
    ASSERT_EQ(texts.size(), 1) << texts.join("|").toStdString();
    EXPECT_TRUE(texts[0].contains(": nothing to verify.\nThe hex file holds no firmware")) << texts[0].toStdString();
    EXPECT_FALSE(texts[0].contains("Target verification failed!")) << texts[0].toStdString();
    for (const TUiCall& call : calls)
        if (call.kind == TUiCall::Message) {
            EXPECT_EQ(call.Type, mtError);
        }
    EXPECT_EQ(P->LabelColor(1), TfraESCFlash::ColorFailed);
    EXPECT_EQ(P->LastSuccessCount, 0);
    EXPECT_FALSE(FlashChanged(*Rig->Rig, 0));
    ExpectRunEnded();
}

// The cable is pulled at the second of four ESCs, in its flash or in its
// verify, or at its settings read before either: the run ends with the
// notice that the port went, once, and then one report, as a failure, that
// names every ESC: the first's result, the second, and the two the run did
// not reach (the failed connect at the read clears the manager's slots; the
// report names them all the same).
TEST_F(ESCFlashPage, APullAtTheSecondOfFourEscsEndsWithOneReportNamingEveryEsc)
{
    const struct {
        const char* name;
        bool verify;
        bool atRead;
        const char* first;
        const char* notReached;
    } cases[] = {
        {"Flash Selected ESC", false, false, "ESC#1: Flashed \"FIXTURE_ESC_32K\" successfully", "Not flashed."},
        {"Verify Selected ESC", true, false, "ESC#1: Verified \"FIXTURE_ESC_32K\"", "Not verified."},
        {"Flash Selected ESC, pulled at the read", false, true, "ESC#1: Flashed \"FIXTURE_ESC_32K\" successfully",
         "Not flashed."},
        {"Verify Selected ESC, pulled at the read", true, true, "ESC#1: Verified \"FIXTURE_ESC_32K\"",
         "Not verified."}};
    const QByteArray image = Image(Block(LayoutA, 80, "Image"), 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteLibrary({{3280, LayoutA, image}});
        Open({LayoutA, LayoutA, LayoutA, LayoutA});
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 1; i <= 4; ++i) {
            P->FFlashESCAr[i].CheckKeepSettings->setChecked(false);
            if (c.verify)
                Rig->Rig->Esc(i - 1).Load(0x2000, App(image));
        }
        // ESC 2's flash or verify begins: the line goes a few answers later.
        bool pulled = false;
        QObject::connect(M, &TTorvanInterfaceManager::OnUpdateLastResultMsg, P, [&](const QString& text) {
            if (!c.atRead && !pulled && M->CurrentESCNum() == 2 && text.isEmpty()) {
                pulled = true;
                Rig->Rig->Inject(TSimFault::CloseLine(3));
            }
        });
        QObject::connect(M, &TTorvanInterfaceManager::OnUpdateCopyPasteBtnVisibility, P, [&] {
            if (c.atRead && !pulled && M->CurrentESCNum() == 2) {
                pulled = true;
                Rig->Rig->Inject(TSimFault::CloseLine(1));
            }
        });
        (c.verify ? P->actVerifySelectedESC : P->actFlashSelectedESC)->trigger();
        QTest::qWait(100);

        EXPECT_TRUE(pulled);
        const QStringList texts = TestUi().MessageTexts();
        ASSERT_EQ(TestUi().RemovedNotices(), 1) << texts.join("|").toStdString();
        // After the notice (and the warning about an ESC left half-written,
        // where the pull cut its flash) comes the one report, last.
        const int notice = int(texts.indexOf(texts.filter(QStringLiteral("removed from System!"))[0]));
        const QStringList after = texts.mid(notice + 1);
        ASSERT_EQ(after.filter(QStringLiteral("ESC#3")).size(), 1) << texts.join("|").toStdString();
        const QString report = texts.last();
        EXPECT_EQ(TestUi().Calls().last().Type, mtError);
        for (const TUiCall& call : TestUi().Calls())
            EXPECT_TRUE(call.kind != TUiCall::Message || call.Type != mtInformation) << call.Text.toStdString();
        EXPECT_TRUE(report.startsWith(QString::fromUtf8(c.first))) << report.toStdString();
        EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("\n\nESC#2: (?!Not)\\S"))))
            << report.toStdString();
        const QString notReached = QString::fromUtf8(c.notReached);
        EXPECT_TRUE(report.contains("\n\nESC#3: " + notReached + "\n\nESC#4: " + notReached)) << report.toStdString();
        EXPECT_EQ(report.count(QStringLiteral("ESC#1")), 1) << report.toStdString();
        if (c.atRead) {
            EXPECT_TRUE(report.contains(QStringLiteral("\n\nESC#2: setup read failed\n\n"))) << report.toStdString();
        }
        EXPECT_EQ(P->LastSuccessCount, 1);
        EXPECT_EQ(P->LastErrorCount, 1);
        EXPECT_TRUE(LogText().contains(QRegularExpression(QStringLiteral("^%1 +Torvan #1 ?#2 ?FAILED")
                                                              .arg(c.verify ? "Verify" : "Flash"),
                                                          QRegularExpression::MultilineOption)))
            << LogText().toStdString();
        // ESC 2 may have been written to when its flash was cut; nothing after it.
        for (int i = c.verify ? 1 : 2; i < 4; ++i)
            EXPECT_FALSE(FlashChanged(*Rig->Rig, i)) << i;
        EXPECT_FALSE(P->IsFlashInProgress);
        EXPECT_FALSE(P->IsVerifyInProgress);
        EXPECT_FALSE(M->Busy());
        W.reset();
        Rig.reset();
        Server.reset();
        TestUi().Clear();
        LogClear();
    }
}

TEST_F(ESCFlashPage, AChoiceIsCopiedToLaterRowsOfItsLayoutAndTheSameRevisionQuestionCanAbort)
{
    WriteLibrary({{3280, LayoutA, Image(Block(LayoutA, 80, "Image"), 1)},
                  {3271, LayoutA, Image(Block(LayoutA, 71, "Image"), 2)}});
    Open({LayoutA, LayoutA, LayoutB, LayoutA});
    ASSERT_FALSE(HasFatalFailure());
    // No image for ESC 3's layout: nothing to choose, nothing to flash.
    EXPECT_EQ(P->FFlashESCAr[3].FlashTo->count(), 0);
    EXPECT_FALSE(P->FFlashESCAr[3].CheckFlash->isChecked());
    EXPECT_FALSE(P->FFlashESCAr[3].CheckFlash->isEnabled());

    // The first ticked row's choice goes to the later ticked rows of its layout.
    Choose(1, 1);
    EXPECT_EQ(P->FFlashESCAr[2].FlashTo->currentIndex(), 1);
    EXPECT_EQ(P->FFlashESCAr[4].FlashTo->currentIndex(), 1);
    // A later row's choice stays its own.
    Choose(2, 0);
    EXPECT_EQ(P->FFlashESCAr[4].FlashTo->currentIndex(), 1);
    // An unticked row is left alone.
    P->FFlashESCAr[4].CheckFlash->setChecked(false);
    EXPECT_FALSE(P->FFlashESCAr[4].FlashTo->isEnabled());
    Choose(1, 0);
    EXPECT_EQ(P->FFlashESCAr[4].FlashTo->currentIndex(), 1);
    EXPECT_EQ(P->FFlashESCAr[2].FlashTo->currentIndex(), 0);

    // Rows 1 and 2 would get the revision they run: Abort flashes nothing.
    TestUi().QueueAnswer(mrAbort);
    P->actFlashSelectedESC->trigger();
    const QStringList msgs = TestUi().MessageTexts();
    ASSERT_EQ(msgs.size(), 1) << msgs.join("|").toStdString();
    EXPECT_EQ(msgs[0], "ESC 1, 2 and the hex file to flash already have the same firmware revision!\nPlease consider a "
                       "VERIFY of the ESC before doing an\nunnecessary reflashing.\n");
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(FlashChanged(*Rig->Rig, i)) << i;
    EXPECT_EQ(StatusChecks(*Server), 0);
    ExpectRunEnded();
}

const char* LinkName(TWindowRig::TKind kind)
{
    return kind == TWindowRig::FlightCtrl ? "flight controller" : "4-way adapter";
}

// The Intel HEX text of image with the checksum of its first full data record wrong.
QByteArray HexWithBadChecksum(const QByteArray& image)
{
    QByteArray text = HexTextOf(image);
    const qsizetype record = text.indexOf("\n:10") + 1;
    qsizetype end = text.indexOf('\n', record);
    if (text.at(end - 1) == '\r')
        --end;
    char& last = text[end - 1];
    last = last == '0' ? '1' : '0';
    return text;
}

// The run's report: the last box that begins with an ESC's line.
struct TPageReport {
    TMsgDlgType Type = mtCustom;
    QStringList Lines; // its paragraphs: one per ESC, then the caution text
};

TPageReport PageReport()
{
    TPageReport r;
    for (const TUiCall& call : TestUi().Calls())
        if (call.kind == TUiCall::Message && call.Text.contains(QRegularExpression(QStringLiteral("^ESC#\\d: ")))) {
            r.Type = call.Type;
            r.Lines = call.Text.split(QStringLiteral("\n\n"));
        }
    return r;
}

// The report at the end of a run of the page: every chosen ESC has its
// line, with what its flash or verify came to; on the flight-controller and
// 4-way links.
class ESCFlashPageReport : public ESCFlashPage {
protected:
    // ESCs "ESC n" on a link, connected and scanned through the window, the
    // flash tab shown with every row chosen and "Keep settings" off.
    void Open(TWindowRig::TKind kind, int escs)
    {
        ShowPage(kind, escs, [&] { Rig = std::make_unique<TWindowRig>(kind, escs); });
        ASSERT_FALSE(HasFatalFailure());
        for (int i = 1; i <= escs; ++i) {
            ASSERT_TRUE(P->FFlashESCAr[i].CheckFlash->isChecked()) << i;
            P->FFlashESCAr[i].CheckKeepSettings->setChecked(false);
        }
        Rig->Rig->Journal().Clear();
        TestUi().Clear();
        LogClear();
    }
    void Close()
    {
        W.reset();
        Rig.reset();
        Server.reset();
        TestUi().Clear();
        LogClear();
    }
    void TearDown() override
    {
        Close();
        ESCFlashPage::TearDown();
    }
    // Flash (the same-revision question answered Ignore) or verify the chosen ESCs.
    void Run(bool verify)
    {
        if (!verify)
            TestUi().QueueAnswer(mrIgnore);
        (verify ? P->actVerifySelectedESC : P->actFlashSelectedESC)->trigger();
    }
    QString Texts() const { return TestUi().MessageTexts().join(QStringLiteral("|")); }
};

// The hex library's entry for the ESCs has a record with a wrong checksum:
// its box says so, and the report then names both ESCs: the first, whose
// file could not be read, and the second, which the run did not reach;
// nothing is called flashed or verified, nothing is written.
TEST_F(ESCFlashPageReport, AHexFileThatCannotBeReadIsTheFirstEscsLine)
{
    const QByteArray image = WindowFirmwareImage(WindowEscConfig(1), 5);
    for (const TWindowRig::TKind kind : {TWindowRig::FlightCtrl, TWindowRig::FourWay}) {
        for (const bool verify : {false, true}) {
            SCOPED_TRACE(std::string(LinkName(kind)) + (verify ? ", Verify Selected ESC" : ", Flash Selected ESC"));
            WriteHexLibraryFile(HexLibraryBytes({{2, 3280, "FIXTURE_ESC_32K", HexWithBadChecksum(image)}}));
            Open(kind, 2);
            ASSERT_FALSE(HasFatalFailure());
            Run(verify);

            const QStringList texts = TestUi().MessageTexts();
            EXPECT_EQ(texts.filter(QStringLiteral("Hex File Read Error.\n\nChecksum error.")).size(), 1)
                << Texts().toStdString();
            const TPageReport report = PageReport();
            ASSERT_GE(report.Lines.size(), 2) << Texts().toStdString();
            EXPECT_EQ(report.Type, mtError);
            EXPECT_EQ(report.Lines[0].toStdString(), verify ? "ESC#1: Its hex file could not be read, so it was not verified."
                                              : "ESC#1: Its hex file could not be read, so it was not flashed.");
            EXPECT_EQ(report.Lines[1].toStdString(), verify ? "ESC#2: Not verified." : "ESC#2: Not flashed.");
            EXPECT_TRUE(texts.filter(QRegularExpression(QStringLiteral("successfully|Verified"))).isEmpty())
                << Texts().toStdString();
            EXPECT_EQ(P->LabelColor(1), TfraESCFlash::ColorFailed);
            EXPECT_EQ(P->LastErrorCount, 1);
            EXPECT_FALSE(FlashChanged(*Rig->Rig, 0));
            EXPECT_FALSE(FlashChanged(*Rig->Rig, 1));
            EXPECT_FALSE(P->IsFlashInProgress);
            EXPECT_FALSE(P->IsVerifyInProgress);
            Close();
        }
    }
}

// The cable is pulled while the second of two ESCs is written: after the
// one notice that the port went, the warning that the ESC will no longer be
// identified follows, and the error report says that the connection was
// lost during its flash and that it is left half written.
TEST_F(ESCFlashPageReport, APullInTheMiddleOfAFlashLeavesTheEscHalfWrittenAndSaysSo)
{
    const QByteArray image = WindowFirmwareImage(WindowEscConfig(1), 5);
    for (const TWindowRig::TKind kind : {TWindowRig::FlightCtrl, TWindowRig::FourWay}) {
        SCOPED_TRACE(LinkName(kind));
        WriteWindowHexLibrary(image);
        Open(kind, 2);
        ASSERT_FALSE(HasFatalFailure());
        // ESC 2's flash begins: the line goes in the middle of its application.
        bool pulled = false;
        QObject::connect(M, &TTorvanInterfaceManager::OnUpdateLastResultMsg, P, [&](const QString& text) {
            if (!pulled && M->CurrentESCNum() == 2 && text.isEmpty()) {
                pulled = true;
                Rig->Rig->Inject(TSimFault::CloseLine(12));
            }
        });
        Run(false);
        QTest::qWait(100);

        ASSERT_TRUE(pulled);
        EXPECT_EQ(TestUi().RemovedNotices(), 1) << Texts().toStdString();
        EXPECT_EQ(TestUi().MessageTexts().filter("ESC Flash Failed!\nThis means: the ESC will no longer be identified").size(),
                  1)
            << Texts().toStdString();
        const TPageReport report = PageReport();
        ASSERT_GE(report.Lines.size(), 2) << Texts().toStdString();
        EXPECT_EQ(report.Type, mtError);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^ESC#1: Flashed \"FIXTURE_ESC_32K\" successfully in \\d+\\.\\d\\d s$"))
                        .match(report.Lines[0])
                        .hasMatch())
            << report.Lines[0].toStdString();
        EXPECT_EQ(report.Lines[1].toStdString(), "ESC#2: Flash stopped: the connection was lost during its flash.\nThe ESC is left "
                                   "half written: flash it again once it is connected.");
        EXPECT_EQ(App(Rig->Rig->Esc(0).Flash()), App(image));
        // The journal: ESC 2's application was being written when the line went.
        QStringList written;
        for (const QString& op : Rig->Rig->Journal().DeviceOps(1))
            if (op.startsWith(QLatin1String("write 0x2")))
                written << op;
        EXPECT_FALSE(written.isEmpty()) << Rig->Rig->Journal().DeviceOps(1).join("|").toStdString();
        EXPECT_NE(App(Rig->Rig->Esc(1).Flash()), App(image));
        EXPECT_EQ(P->LabelColor(2), TfraESCFlash::ColorFailed);
        Close();
    }
}

} // namespace
