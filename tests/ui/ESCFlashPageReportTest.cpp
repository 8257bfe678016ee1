// The report at the end of a run of the ESC flash page, through the page's
// own actions against the flight-controller and 4-way emulators: every
// chosen ESC has its line, with what its flash or verify came to.

#include "FrameESCFlash.h"
#include "HexLibraryFixture.h"
#include "HttpsTestServer.h"
#include "MainWindowTestRig.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int SetupAt = 0x7C00;

QByteArray AppOf(const QByteArray& flash)
{
    return flash.mid(0x2000, SetupAt - 0x2000);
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

class ESCFlashPageReport : public TMainWindowFixture {
protected:
    // ESCs "ESC n" on a link, connected and scanned through the window, the
    // flash tab shown with every row chosen and "Keep settings" off.
    void Open(TWindowRig::TKind kind, int escs)
    {
        Server = StartUpdateServer();
        Rig = std::make_unique<TWindowRig>(kind, escs);
        W = NewWindow();
        (kind == TWindowRig::FourWay ? W->act_K_Torvan32_TVB_4wif_Intf : W->act_M_Torvan32_TVB_CF_Intf)->trigger();
        ConnectThroughWindow(*W, *Rig);
        ASSERT_FALSE(HasFatalFailure());
        M = W->Fifm;
        if (M->GetESCTargetsCount() == 0)
            M->CheckMultiESC(1, M->GetMaxESCNumToCheck(), false);
        ASSERT_EQ(M->GetESCTargetsCount(), escs);
        W->pgcMain->setCurrentIndex(tabESCFlash);
        P = W->fraESCFlash1;
        P->UpdateWorkspace();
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
        TMainWindowFixture::TearDown();
    }
    // Flash (the same-revision question answered Ignore) or verify the chosen ESCs.
    void Run(bool verify)
    {
        if (!verify)
            TestUi().QueueAnswer(mrIgnore);
        (verify ? P->actVerifySelectedESC : P->actFlashSelectedESC)->trigger();
    }
    bool FlashChanged(int esc) const
    {
        for (const QString& op : Rig->Rig->Journal().DeviceOps(esc))
            if (op.startsWith(QLatin1String("erase")) || op.startsWith(QLatin1String("write")))
                return true;
        return false;
    }
    QString Texts() const { return TestUi().MessageTexts().join(QStringLiteral("|")); }

    std::unique_ptr<THttpsTestServer> Server;
    std::unique_ptr<TWindowRig> Rig;
    std::unique_ptr<TfrmTorvanSuiteMain> W;
    TTorvanInterfaceManager* M = nullptr;
    TfraESCFlash* P = nullptr;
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
            EXPECT_FALSE(FlashChanged(0));
            EXPECT_FALSE(FlashChanged(1));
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
        EXPECT_EQ(AppOf(Rig->Rig->Esc(0).Flash()), AppOf(image));
        // The journal: ESC 2's application was being written when the line went.
        QStringList written;
        for (const QString& op : Rig->Rig->Journal().DeviceOps(1))
            if (op.startsWith(QLatin1String("write 0x2")))
                written << op;
        EXPECT_FALSE(written.isEmpty()) << Rig->Rig->Journal().DeviceOps(1).join("|").toStdString();
        EXPECT_NE(AppOf(Rig->Rig->Esc(1).Flash()), AppOf(image));
        EXPECT_EQ(P->LabelColor(2), TfraESCFlash::ColorFailed);
        Close();
    }
}

} // namespace
