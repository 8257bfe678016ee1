// One ESC whose settings say something about its firmware that the user
// must hear (a prototype sample, a revision newer than this program knows,
// the mark of a failed flash): one click on Verify or Flash tells it once
// and asks once. The read of the ESC that follows the action must not show
// the same box, or ask the same question, again, nor offer a flash the
// action did not make. The manager against the
// flight-controller and 4-way adapter emulators; the user answers No.

#include "Abort.h"
#include "FlashTestSupport.h"
#include "ScriptedUi.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using SettingsFixtures::TBlockParams;

class ManagerFirmwareStateToldOnce : public FlashTestBase {
protected:
    // One ESC that holds image, found by the scan, whose settings then turn
    // into block; the boxes and the log start empty.
    std::unique_ptr<TTorvanInterfaceManager> FoundWithSettings(TManagerRig& rig, const QByteArray& image,
                                                               const TBlockParams& block)
    {
        rig.Rig->Esc(0).Load(0x2000, image.mid(0x2000, 0x7C00 - 0x2000));
        auto m = Manager(rig);
        EXPECT_TRUE(m->DoConnectInterface(true));
        EXPECT_TRUE(m->CheckMultiESC(1, 1, false));
        rig.Rig->Esc(0).Load(0x7C00, QByteArray(256, char(0xFF)));
        rig.Rig->Esc(0).Load(0x7C00, SettingsFixtures::MakePlainBlock(block));
        TestUi().Clear();
        LogClear();
        TestUi().SetFlashAssistantDefault(AssistantOk());
        return m;
    }
};

TEST_F(ManagerFirmwareStateToldOnce, OneClickShowsEachFirmwareStateBoxOnce)
{
    const struct {
        const char* name;
        TBlockParams block;
        const char* flashStatus; // the status line after Flash: why nothing was flashed
    } states[] = {
        {"a prototype sample", F051PrototypeSample(),
         "Unable to flash target ESC \"FIXTURE_ESC_32K\" pre-release Rev31.x prototype sample"},
        {"a revision too new", F051TooNew(),
         "ESC#1: Flash stopped: its firmware revision 32.9 is not supported.\nIt was not flashed."},
        {"a failed flash", F051FailedFlash(), "Operation aborted by user"},
    };
    const QByteArray image = FirmwareImage(EscFor(F051(), false), 11);
    WriteHexLibrary({{2, 3280, "FIXTURE_ESC_32K", image}});
    for (const TManagerRig::TKind kind : {TManagerRig::FlightCtrl, TManagerRig::FourWay}) {
        for (const auto& s : states) {
            for (const bool verify : {true, false}) {
                SCOPED_TRACE(std::string(kind == TManagerRig::FlightCtrl ? "flight controller, " : "4-way adapter, ")
                             + s.name + (verify ? ", Verify" : ", Flash"));
                TManagerRig rig(kind, 1);
                auto m = FoundWithSettings(rig, image, s.block);
                ASSERT_FALSE(HasFailure());
                TestUi().SetConfirmFlashDefault(false);

                verify ? m->DoVerifyTorvan() : m->DoFlashTorvan();
                QTest::qWait(50);

                QStringList texts = TestUi().MessageTexts();
                const QString all = texts.join("\n----\n");
                EXPECT_EQ(texts.removeDuplicates(), 0) << all.toStdString();
                // The Flash action is the repair: the read after it does not
                // offer one more flash outside it.
                if (!verify) {
                    EXPECT_TRUE(texts.filter(QStringLiteral("Obviously an attempt to flash")).isEmpty())
                        << all.toStdString();
                    EXPECT_EQ(m->LastResultMsg().toStdString(), s.flashStatus);
                }
                // The read after the action was made all the same, for the pages.
                EXPECT_EQ(LogText().count(QStringLiteral("Reading Setup for")), 1) << LogText().toStdString();
            }
        }
    }
}

// The action could not read the ESC's settings and said so; the read after
// it is the first to see them, and they carry something about the firmware
// the user must hear (the mark of a failed flash, a prototype sample).
// Nobody has told the user yet: the read after the action does, once.
TEST_F(ManagerFirmwareStateToldOnce, AStateFirstSeenByTheReadAfterTheActionIsToldOnce)
{
    const struct {
        const char* name;
        bool verify;
        TBlockParams block;
        QString told; // a piece of the box the read after the action shows
        QString failed; // a piece of the box that tells the action's failed read
    } cases[] = {
        {"Verify, a failed flash", true, F051FailedFlash(), QStringLiteral("Obviously an attempt to flash"),
         QStringLiteral("Reading the Setup of this ESC has failed")},
        {"Flash, a prototype sample", false, F051PrototypeSample(), QStringLiteral("prototype sample"),
         QStringLiteral("Failed to read Flash!")},
    };
    const QByteArray image = FirmwareImage(EscFor(F051(), false), 11);
    WriteHexLibrary({{2, 3280, "FIXTURE_ESC_32K", image}});
    for (const TManagerRig::TKind kind : {TManagerRig::FlightCtrl, TManagerRig::FourWay}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind == TManagerRig::FlightCtrl ? "flight controller, " : "4-way adapter, ")
                         + c.name);
            TManagerRig rig(kind, 1);
            auto m = FoundWithSettings(rig, image, c.block);
            ASSERT_FALSE(HasFailure());
            // The action's read fails; once that is told, the ESC reads again.
            rig.FrontEnd->SetReadFails(0, true);
            TestUi().SetOnMessage([&](const TUiCall& call) {
                if (call.Text.contains(c.failed))
                    rig.FrontEnd->SetReadFails(0, false);
            });

            c.verify ? m->DoVerifyTorvan() : m->DoFlashTorvan();
            QTest::qWait(50);
            TestUi().SetOnMessage({});

            const QStringList texts = TestUi().MessageTexts();
            const QString all = texts.join("\n----\n");
            ASSERT_FALSE(texts.filter(c.failed).isEmpty()) << all.toStdString();
            // The read after the action found the settings as they are.
            EXPECT_EQ(m->Torvan_stored()[1].GetReadSettingResult(), _SetupReadSuccess) << all.toStdString();
            EXPECT_EQ(texts.filter(c.told).size(), 1) << all.toStdString();
        }
    }
}

// The Flash action could not read the ESC's settings and said so; the read
// after it finds the mark of a failed flash and offers the repair. The user
// takes it, and the repair fails too: that failure is news, and is told.
TEST_F(ManagerFirmwareStateToldOnce, ARepairTakenInTheReadAfterTheFlashTellsItsFailure)
{
    const QByteArray image = FirmwareImage(EscFor(F051(), false), 11);
    WriteHexLibrary({{2, 3280, "FIXTURE_ESC_32K", image}});
    for (const TManagerRig::TKind kind : {TManagerRig::FlightCtrl, TManagerRig::FourWay}) {
        SCOPED_TRACE(kind == TManagerRig::FlightCtrl ? "flight controller" : "4-way adapter");
        TManagerRig rig(kind, 1);
        auto m = FoundWithSettings(rig, image, F051FailedFlash());
        ASSERT_FALSE(HasFailure());
        // The flash's read fails; once that is told, the ESC reads again.
        // The user takes the repair; the ESC goes as it begins.
        rig.FrontEnd->SetReadFails(0, true);
        TestUi().SetConfirmFlashDefault(true);
        TestUi().SetOnConfirmFlash([&](int) { rig.FrontEnd->SetAbsent(0, true); });
        int asked = -1;
        TestUi().SetOnMessage([&](const TUiCall& call) {
            if (call.Text == QStringLiteral("Failed to read Flash!"))
                rig.FrontEnd->SetReadFails(0, false);
            if (call.Text.contains(QStringLiteral("Obviously an attempt to flash"))) {
                asked = int(TestUi().Calls().size());
                TestUi().QueueAnswer(mrYes);
            }
        });

        // As the window runs it: a silent abort ends the action.
        CatchAbort([&] { m->DoFlashTorvan(); });
        QTest::qWait(50);
        TestUi().SetOnMessage({});
        TestUi().SetOnConfirmFlash({});
        TestUi().SetConfirmFlashDefault(false);

        const QString all = TestUi().MessageTexts().join("\n----\n");
        ASSERT_GT(asked, 0) << all.toStdString();
        // After the Yes: a box that tells the repair failed.
        bool told = false;
        for (const TUiCall& call : TestUi().Calls().mid(asked))
            told = told || (call.kind == TUiCall::Message && (call.Type == mtError || call.Type == mtWarning));
        EXPECT_TRUE(told) << all.toStdString() << "\nlog:\n" << LogText().toStdString();
    }
}

} // namespace
