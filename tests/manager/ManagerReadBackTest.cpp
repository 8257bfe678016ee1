// The Flash and Verify actions end with a read of the master ESC for the
// pages. After the Verify action the status line tells what the verify came
// to, not what that read found; and a failure the action told already is
// not told again by that read. The manager against the 4-way adapter and
// flight-controller emulators, with the scripted UI as the user.

#include "FlashTestSupport.h"
#include "ScriptedUi.h"

#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString ReadFlashFailed = QStringLiteral("Failed to read Flash!");
QString SetupReadFailedWarning(int slot)
{
    return QStringLiteral("ESC#%1: Reading the Setup of this ESC has failed for unknown reason.\n\nPlease check the "
                          "connections and try again.")
        .arg(slot);
}

// The same ESC model and image for every case; "ESC n" in slot n.
class ManagerReadBack : public FlashTestBase {
protected:
    // escs ESCs behind the adapter or flight controller, their flash holding
    // FImage's application, the catalogue holding libraryImage for them;
    // connected and scanned, every ESC selected.
    void SetUpRig(TManagerRig::TKind kind, int escs, const QByteArray& libraryImage)
    {
        M.reset();
        FRig.reset();
        WriteHexLibrary({{2, 3280, "FIXTURE_ESC_32K", libraryImage}});
        FRig = std::make_unique<TManagerRig>(kind, escs);
        for (int i = 0; i < escs; ++i)
            FRig->Rig->Esc(i).Load(0x2000, FImage.mid(0x2000, 0x7C00 - 0x2000));
        M = Manager(*FRig);
        ASSERT_TRUE(M->DoConnectInterface(true));
        ASSERT_TRUE(M->CheckMultiESC(1, escs, false));
        ASSERT_EQ(M->GetSelectedESCCount(), escs);
        TestUi().Clear();
        LogClear();
    }
    void TearDown() override
    {
        M.reset();
        FRig.reset();
        FlashTestBase::TearDown();
    }
    TPresenceFrontEnd& FrontEnd() { return *FRig->FrontEnd; }
    // The settings reads of the program's own read of the master (Read Setup's).
    static int SetupReads() { return int(LogText().count(QStringLiteral("Reading Setup for"))); }

    const QByteArray FImage = FirmwareImage(ManagerEscConfig(1), 7);
    std::unique_ptr<TManagerRig> FRig;
    std::unique_ptr<TTorvanInterfaceManager> M;
};

const struct {
    const char* name;
    TManagerRig::TKind kind;
} Links[] = {{"4-way adapter", TManagerRig::FourWay}, {"flight controller", TManagerRig::FlightCtrl}};

// Whatever the verify came to, the status line says it after the action,
// and the read of the master that follows the verify still takes place.
TEST_F(ManagerReadBack, TheStatusLineAfterTheVerifyActionTellsTheVerifysResult)
{
    QByteArray settingsOnly = FImage;
    settingsOnly.replace(0x2000, 0x7C00 - 0x2000, QByteArray(0x7C00 - 0x2000, char(0xFF)));
    enum TWhat { Matches, Differs, NothingToVerify, Cancelled, ReadFailsOnce, SecondReadFails };
    const QString against = QStringLiteral("^ESC#1: Verif(y|ied) \"FIXTURE_ESC_32K\" Rev\\. 32\\.8 against 32\\.8 hex file");
    const struct {
        const char* name;
        TWhat what;
        QString status; // a pattern
    } cases[] = {
        {"no difference", Matches, against + " in \\d+\\.\\d\\d s\\.\nTarget successfully verified\\.\nNo differences found\\.$"},
        {"a difference", Differs, against + " failed in \\d+\\.\\d\\d s\\.\nTarget verification failed!$"},
        {"a file without firmware", NothingToVerify,
         against + ": nothing to verify\\.\nThe hex file holds no firmware, only settings: the ESC was not checked\\.\n"},
        {"Cancel in the assistant", Cancelled, QStringLiteral("^ESC#1: Not verified\\.$")},
        // The settings read fails in the verify only: the read after it works.
        {"the settings read fails", ReadFailsOnce,
         QStringLiteral("^ESC#1 setup read failed$")},
        // The first ESC is verified, the second's settings do not read.
        {"the second ESC's settings read fails", SecondReadFails,
         QStringLiteral("^ESC#2 setup read failed$")},
    };
    for (const auto& l : Links) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(l.name) + ", " + c.name);
            SetUpRig(l.kind, c.what == SecondReadFails ? 2 : 1, c.what == NothingToVerify ? settingsOnly : FImage);
            if (c.what == Differs)
                FRig->Rig->Esc(0).Load(0x2000 + 600, QByteArray(1, char(FImage[0x2000 + 600] ^ 0x01)));
            if (c.what != Cancelled)
                TestUi().SetFlashAssistantDefault(AssistantOk());
            const int failing = c.what == SecondReadFails ? 2 : 1;
            bool failed = false;
            if (c.what == ReadFailsOnce || c.what == SecondReadFails) {
                // As the run makes that ESC current.
                QObject::connect(M.get(), &TTorvanInterfaceManager::OnUpdateCopyPasteBtnVisibility, M.get(), [&] {
                    if (!failed && M->CurrentESCNum() == failing) {
                        failed = true;
                        FrontEnd().SetReadFails(failing - 1, true);
                    }
                });
                // Told once: from then on it reads again.
                TestUi().SetOnMessage([&](const TUiCall& call) {
                    if (call.Text == SetupReadFailedWarning(failing))
                        FrontEnd().SetReadFails(failing - 1, false);
                });
            }
            QStringList statusTexts;
            QObject::connect(M.get(), &TTorvanInterfaceManager::OnUpdateLastResultMsg, M.get(),
                             [&](const QString& text) { statusTexts << text; });

            M->DoVerifyTorvan();

            const QString status = M->LastResultMsg();
            EXPECT_TRUE(QRegularExpression(c.status).match(status).hasMatch())
                << status.toStdString() << "\nboxes: " << TestUi().MessageTexts().join("|").toStdString();
            ASSERT_FALSE(statusTexts.isEmpty());
            EXPECT_EQ(statusTexts.last(), status);
            // The master was read after the verify all the same.
            EXPECT_EQ(SetupReads(), 1) << LogText().toStdString();
            EXPECT_TRUE(statusTexts.contains(QStringLiteral("ESC#1 setup read successfully")))
                << statusTexts.join("|").toStdString();
            EXPECT_EQ(M->TorvanWork().GetReadSettingResult(), _SetupReadSuccess);
            EXPECT_EQ(M->TorvanWork().Get_Eep_Name(), QStringLiteral("ESC 1"));
        }
    }
}

// An ESC whose settings no longer read, or that no longer answers: each
// click tells it once. The read of the master after the action may find the
// same, and keeps that to the log; a failure the action did not tell is
// still told by that read.
TEST_F(ManagerReadBack, AFailureTheActionToldIsNotToldAgainByTheReadAfterIt)
{
    enum TFault { ReadFails, EscGone, ReadFailsAfterCancel };
    const QString connectionLost = QStringLiteral("ESC connection lost.");
    const struct {
        const char* name;
        TManagerRig::TKind kind;
        TFault fault;
        bool verify;
        QStringList boxes;
        QString status;
    } cases[] = {
        {"4-way adapter, Verify, settings read fails", TManagerRig::FourWay, ReadFails, true,
         {ReadFlashFailed, SetupReadFailedWarning(1)},
         "ESC#1 setup read failed"},
        {"4-way adapter, Flash, settings read fails", TManagerRig::FourWay, ReadFails, false, {ReadFlashFailed},
         "ESC#1 setup read failed"},
        {"flight controller, Verify, settings read fails", TManagerRig::FlightCtrl, ReadFails, true,
         {ReadFlashFailed, SetupReadFailedWarning(1)},
         "ESC#1 setup read failed"},
        {"flight controller, Flash, settings read fails", TManagerRig::FlightCtrl, ReadFails, false, {ReadFlashFailed},
         "ESC#1 setup read failed"},
        // The flight controller finds the ESC gone before its read.
        {"flight controller, Verify, ESC gone", TManagerRig::FlightCtrl, EscGone, true, {connectionLost},
         "ESC#1: Verify stopped: the ESC did not answer.\nThe firmware was not checked."},
        {"flight controller, Flash, ESC gone", TManagerRig::FlightCtrl, EscGone, false, {ReadFlashFailed},
         "ESC#1 setup read failed"},
        // The verify was cancelled before its read went wrong: the read
        // after it is the first to find the failure, and tells it.
        {"4-way adapter, Verify cancelled, then the settings read fails", TManagerRig::FourWay, ReadFailsAfterCancel,
         true, {ReadFlashFailed, SetupReadFailedWarning(1)}, "ESC#1: Not verified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpRig(c.kind, 1, FImage);
        switch (c.fault) {
        case ReadFails: FrontEnd().SetReadFails(0, true); break;
        case EscGone: FrontEnd().SetAbsent(0, true); break;
        case ReadFailsAfterCancel:
            TestUi().SetFlashAssistantDefault([&](TFlashAssistantView&) {
                FrontEnd().SetReadFails(0, true);
                return int(mrCancel);
            });
            break;
        }
        if (c.verify)
            M->DoVerifyTorvan();
        else
            M->DoFlashTorvan();
        QTest::qWait(50);

        EXPECT_EQ(TestUi().MessageTexts(), c.boxes) << TestUi().MessageTexts().join("|").toStdString();
        EXPECT_EQ(M->LastResultMsg(), c.status);
        // The read after the action was made, and its failure is in the log.
        EXPECT_EQ(SetupReads(), 1) << LogText().toStdString();
        EXPECT_NE(M->Torvan_stored()[1].GetReadSettingResult(), _SetupReadSuccess);
        if (c.fault == ReadFails) {
            EXPECT_TRUE(LogText().contains(ReadFlashFailed)) << LogText().toStdString();
        }
        EXPECT_EQ(TestUi().RemovedNotices(), 0);
    }
}

} // namespace
