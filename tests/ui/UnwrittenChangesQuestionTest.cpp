// Every action that reads the ESCs' settings again, with nothing pending,
// with an edit on the setup page or setups loaded from a file and not
// written yet: with nothing pending it runs as it always has, without a
// question; with changes pending it asks first. No does nothing at all (the
// emulator's journal stays empty, the changes stay); Yes runs the action
// exactly as with nothing pending. Headless, against the flight-controller
// emulator with two ESCs, each on a new window and new ESCs.

#include "FrameESCCombos.h"
#include "FrameESCFlash.h"
#include "HttpsTestServer.h"
#include "MainWindowTestRig.h"
#include "ScriptedUi.h"
#include "StringFormat.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QAction>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <ostream>

namespace {

constexpr int Escs = 2;

enum class TAct { ReadSetup, Check, Flash, Verify, EscClick, PageFlash, PageVerify };
enum class TPending { Nothing, Edit, File };

struct TActCase {
    TAct Act;
    const char* Name;
    QString Says;                  // what the question says the action does
    QList<TPending> Pending;       // the changes it drops
    QList<int> FileKeptAfterYes;   // the file's setups it does not read again
};

// The case's name in test lists, not its bytes.
void PrintTo(const TActCase& c, std::ostream* os)
{
    *os << c.Name;
}

// What one run left behind.
struct TOutcome {
    QList<TUiCall> Calls;
    QStringList Ops;
    QList<QByteArray> Flash;
    int Timing = 0; // the setup page's, once back there
    QList<int> Unwritten;
    int Master = 0;
    int Selected = 0;
};

// A box as the user reads it: a time it took is no difference.
QString BoxText(const TUiCall& c)
{
    static const QRegularExpression seconds(QStringLiteral("\\d+\\.\\d+ s"));
    return QString::number(int(c.Type)) + QLatin1Char(':') + QString(c.Text).replace(seconds, QStringLiteral("# s"));
}

QStringList BoxTexts(const QList<TUiCall>& calls)
{
    QStringList r;
    for (const TUiCall& c : calls)
        r << BoxText(c);
    return r;
}

class UnwrittenChangesQuestion : public TMainWindowFixture, public ::testing::WithParamInterface<TActCase> {
protected:
    void SetUp() override
    {
        TMainWindowFixture::SetUp();
        Image = WindowFirmwareImage(WindowEscConfig(1), 5);
        WriteWindowHexLibrary(Image);
        Server = StartUpdateServer();
    }
    void TearDown() override
    {
        Server.reset();
        TMainWindowFixture::TearDown();
    }

    // answer: to the question, none with nothing pending.
    TOutcome Run(TPending pending, int answer)
    {
        const TAct act = GetParam().Act;
        TOutcome out;
        TWindowRig rig(TWindowRig::FlightCtrl, Escs);
        for (int i = 0; i < Escs; ++i)
            rig.Rig->Esc(i).Load(0x2000, Image.mid(0x2000, 0x7C00 - 0x2000)); // the image's firmware
        auto w = NewWindow();
        ConnectThroughWindow(*w, rig);
        if (HasFatalFailure())
            return out;
        w->pgcMain->setCurrentIndex(tabESCSetup);
        w->btnReadSetup->click();
        EXPECT_EQ(w->Fifm->GetSelectedESCCount(), Escs);
        TTorvanInterfaceManager& m = *w->Fifm;
        QSlider* timing = w->fraESCCombos1->ParamGroupAr[Eep_Pgm_Comm_Timing_ID].scBar;
        const int read = timing->value();
        if (act == TAct::EscClick)
            QTest::mouseClick(w->FESC_Buttons[2], Qt::RightButton); // ESC 2 alone, as the user picks it
        if (pending == TPending::Edit)
            timing->setValue(read + 2);
        else if (pending == TPending::File)
            LoadSetupsNotWritten(*w, read + 2);
        if (HasFatalFailure())
            return out;
        const QList<int> unwritten = m.UnwrittenChangesSlots();
        EXPECT_EQ(unwritten.isEmpty(), pending == TPending::Nothing);
        const int master = m.GetESCSelectedMasterOrFirstTarget();
        const int selected = m.GetSelectedESCCount();
        const bool page = act == TAct::PageFlash || act == TAct::PageVerify;
        if (page) {
            w->pgcMain->setCurrentIndex(tabESCFlash);
            EXPECT_EQ(w->pgcMain->currentIndex(), tabESCFlash);
        }
        QList<QByteArray> before;
        for (int i = 0; i < Escs; ++i)
            before << rig.Rig->Esc(i).Flash();

        TestUi().Clear();
        TestUi().SetFlashAssistantDefault(AssistantOk());
        TestUi().SetConfirmFlashDefault(true);
        if (answer)
            TestUi().QueueAnswer(answer);
        rig.Rig->Journal().Clear();
        switch (act) {
        case TAct::ReadSetup: w->btnReadSetup->click(); break;
        case TAct::Check: w->btnCheckMultiESC->click(); break;
        case TAct::Flash: w->btnFlash->click(); break;
        case TAct::Verify: w->btnVerify->click(); break;
        case TAct::EscClick: QTest::mouseClick(w->FESC_Buttons[1], Qt::LeftButton); break;
        case TAct::PageFlash: w->fraESCFlash1->actFlashSelectedESC->trigger(); break;
        case TAct::PageVerify: w->fraESCFlash1->actVerifySelectedESC->trigger(); break;
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->FControlsEnabled && !m.Busy(); }, 60000));
        out.Calls = TestUi().Calls();
        out.Ops = rig.Rig->Journal().DeviceOps();
        for (int i = 0; i < Escs; ++i)
            out.Flash << rig.Rig->Esc(i).Flash();
        if (answer == mrNo) {
            // Nothing ran: the question alone, the ESCs and the program as they were.
            EXPECT_EQ(out.Calls.size(), 1) << TestUi().MessageTexts().join('|').toStdString();
            EXPECT_TRUE(out.Ops.isEmpty()) << out.Ops.join('|').toStdString();
            EXPECT_EQ(out.Flash, before);
            EXPECT_EQ(m.UnwrittenChangesSlots(), unwritten);
            EXPECT_EQ(m.GetESCSelectedMasterOrFirstTarget(), master);
            EXPECT_EQ(m.GetSelectedESCCount(), selected);
        }
        if (page)
            w->pgcMain->setCurrentIndex(tabESCSetup);
        out.Timing = timing->value();
        out.Unwritten = m.UnwrittenChangesSlots();
        out.Master = m.GetESCSelectedMasterOrFirstTarget();
        out.Selected = m.GetSelectedESCCount();
        if (answer == mrNo) {
            EXPECT_EQ(out.Timing, read + 2);
            EXPECT_EQ(m.TorvanWork().GetParameterValue(Eep_Pgm_Comm_Timing_ID), read + 2);
        }
        return out;
    }

    QByteArray Image;
    std::unique_ptr<THttpsTestServer> Server;
};

TEST_P(UnwrittenChangesQuestion, NothingPendingRunsAsEverNoDoesNothingYesRunsAsWithNothingPending)
{
    const TActCase& c = GetParam();
    const TOutcome plain = Run(TPending::Nothing, 0);
    ASSERT_FALSE(HasFatalFailure());
    for (const TUiCall& call : plain.Calls)
        EXPECT_FALSE(call.Text.contains(QStringLiteral("not written yet"))) << call.Text.toStdString();
    // Each of these talks to the ESCs; the click only selects.
    EXPECT_EQ(plain.Ops.isEmpty(), c.Act == TAct::EscClick) << plain.Ops.join('|').toStdString();

    for (const TPending pending : c.Pending) {
        SCOPED_TRACE(pending == TPending::Edit ? "an edit" : "setups from a file");
        // The changes this action drops: the edit of the ESC it was made
        // on; the file's setups of the ESCs it reads.
        QStringList escs;
        if (pending == TPending::Edit)
            escs << (c.Act == TAct::EscClick ? QStringLiteral("ESC#2") : QStringLiteral("ESC#1"));
        else
            for (int i = 1; i <= Escs; ++i)
                if (!c.FileKeptAfterYes.contains(i))
                    escs << Format(QStringLiteral("ESC#%d"), i);
        const QString heading = escs.join(QStringLiteral(" and "))
                                + (escs.size() == 1 ? QStringLiteral(" has") : QStringLiteral(" have"))
                                + QStringLiteral(" changes that are not written yet.\n\n") + c.Says
                                + QStringLiteral(": these changes would be lost.\n\nDrop the changes?\n(No: ");
        for (const int answer : {int(mrNo), int(mrYes)}) {
            SCOPED_TRACE(answer == mrNo ? "No" : "Yes");
            const TOutcome o = Run(pending, answer);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_FALSE(o.Calls.isEmpty());
            const TUiCall& ask = o.Calls[0];
            EXPECT_EQ(ask.Type, mtConfirmation);
            EXPECT_EQ(ask.DefaultButton, mbNo);
            EXPECT_TRUE(ask.Text.startsWith(heading)) << ask.Text.toStdString() << "\n---\n" << heading.toStdString();
            if (answer == mrYes) {
                EXPECT_EQ(BoxTexts(o.Calls.mid(1)), BoxTexts(plain.Calls));
                EXPECT_EQ(o.Ops, plain.Ops);
                EXPECT_EQ(o.Flash, plain.Flash);
                EXPECT_EQ(o.Timing, plain.Timing);
                EXPECT_EQ(o.Master, plain.Master);
                EXPECT_EQ(o.Selected, plain.Selected);
                EXPECT_EQ(o.Unwritten, pending == TPending::File ? c.FileKeptAfterYes : QList<int>());
            }
        }
    }
}

const QList<TPending> Both{TPending::Edit, TPending::File};

INSTANTIATE_TEST_SUITE_P(
    Actions, UnwrittenChangesQuestion,
    ::testing::Values(
        TActCase{TAct::ReadSetup, "ReadSetup", QStringLiteral("Read Setup reads the settings again from the ESCs"),
                 Both, {2}},
        TActCase{TAct::Check, "Check", QStringLiteral("Check reads the settings again from the ESCs"), Both, {}},
        TActCase{TAct::Flash, "Flash", QStringLiteral("After the flash the settings are read again from the ESCs"),
                 Both, {}},
        TActCase{TAct::Verify, "Verify", QStringLiteral("Verify reads the settings again from the ESCs"), Both, {}},
        TActCase{TAct::EscClick, "EscClickThatChangesTheMaster",
                 QStringLiteral("Making ESC#1 the master loads its settings"), {TPending::Edit}, {}},
        TActCase{TAct::PageFlash, "FlashPageFlash",
                 QStringLiteral("After the flash the settings are read again from the ESCs"), Both, {}},
        // The page's verify keeps an edit on the setup page.
        TActCase{TAct::PageVerify, "FlashPageVerify",
                 QStringLiteral("The verify reads the settings of the chosen ESCs again"), {TPending::File}, {}}),
    [](const ::testing::TestParamInfo<TActCase>& info) { return std::string(info.param.Name); });

} // namespace
