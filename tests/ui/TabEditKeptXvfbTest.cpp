// An edit on the setup page that is not written yet, and the tabs, in the
// real window on a real X server (Xvfb, the xcb platform) with real clicks
// and keys, against the flight-controller emulator with four ESCs: a visit
// to a tab that keeps the selection keeps the edit for Write Setup; the
// flash page, which selects its own ESCs, asks first. Runs only on xcb;
// ctest starts it under xvfb-run (tests/CMakeLists.txt).

#include "FrameESCCombos.h"
#include "MainWindowTestRig.h"
#include "RealInput.h"
#include "ScriptedUi.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

constexpr int Escs = 4;
constexpr uint16_t ReadTiming = 16;  // the fixture ESCs' motor timing, in degrees
constexpr uint16_t EditedTiming = 18;

const QString rsDropQuestion = QStringLiteral(
    "ESC#2 has changes that are not written yet.\n\nGoing to \"ESC Flash\" loads the settings as last read from the "
    "ESCs: these changes would be lost.\n\nDrop the changes?\n(No: stay here; Write Setup writes them to ESC#2.)");

// The window as drawn: the layouts that wait for the event loop (after a
// read the bottom bar takes the ESC buttons' new captions) are applied, so
// that a click lands where the user sees the control.
void LaidOut()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Where a user grabs a slider: the middle of its handle.
struct TSliderLook : QSlider {
    static QPoint HandleCentre(const QSlider* s)
    {
        QStyleOptionSlider opt;
        (s->*&TSliderLook::initStyleOption)(&opt);
        return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center();
    }
};

class TabEditKeptXvfb : public TXvfbInputWindowFixture {
protected:
    void SetUp() override
    {
        TXvfbInputWindowFixture::SetUp();
        if (!IsSkipped())
            Start();
    }
    // A new window on new ESCs: four read through the flight controller,
    // ESC 2 alone selected as the user picks it, with a right click.
    void Start()
    {
        W.reset();
        Rig.reset();
        Rig = std::make_unique<TWindowRig>(TWindowRig::FlightCtrl, Escs);
        W = NewWindow();
        W->actLogOn->trigger(); // the Log tab too
        ASSERT_TRUE(W->actLogOn->isChecked());
        W->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get(), 5000));
        ConnectThroughWindow(*W, *Rig);
        ASSERT_FALSE(HasFatalFailure());
        ReadSetupWithClick(*W);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(M().GetESCTargetsCount(), Escs);
        SelectEsc2Alone();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(Timing()->value(), ReadTiming);
        TestUi().Clear();
        Rig->Rig->Journal().Clear();
    }
    void SelectEsc2Alone()
    {
        LaidOut();
        RealClick(W->FESC_Buttons[2], Qt::RightButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return M().GetSelectedESCCount() == 1 && M().ESCs_stored()[2].Selected && Idle(); }, 10000));
    }
    void TearDown() override
    {
        W.reset();
        Rig.reset();
        TMainWindowFixture::TearDown();
    }

    TTorvanInterfaceManager& M() const { return *W->Fifm; }
    QSlider* Timing() const { return W->fraESCCombos1->ParamGroupAr[Eep_Pgm_Comm_Timing_ID].scBar; }
    bool Idle() const { return W->FControlsEnabled && !M().Busy(); }

    // Motor Timing two steps up, with the mouse on the handle and the arrow keys.
    void EditTiming()
    {
        QSlider* timing = Timing();
        LaidOut();
        RealClick(timing, Qt::LeftButton, TSliderLook::HandleCentre(timing));
        ASSERT_TRUE(QTest::qWaitFor([&] { return timing->hasFocus(); }, 5000));
        RealKey(Qt::Key_Right);
        RealKey(Qt::Key_Right);
        ASSERT_TRUE(QTest::qWaitFor([&] { return timing->value() == EditedTiming; }, 5000)) << timing->value();
        ASSERT_EQ(M().TorvanWork().GetParameterValue(Eep_Pgm_Comm_Timing_ID), EditedTiming);
    }

    // A click on the tab's title; returns once the tab is shown or a box came up.
    void ClickTab(int tab)
    {
        QTabBar* bar = W->pgcMain->tabBar();
        const qsizetype calls = TestUi().Calls().size();
        LaidOut();
        // A second click on the same tab soon after the first would be a double click.
        if (tab == FLastTab && FLastTabClick.isValid()) {
            const qint64 wait = QApplication::doubleClickInterval() + 50 - FLastTabClick.elapsed();
            if (wait > 0)
                QTest::qWait(int(wait));
        }
        RealClick(bar, Qt::LeftButton, bar->tabRect(tab).center());
        FLastTab = tab;
        FLastTabClick.start();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (W->pgcMain->currentIndex() == tab || TestUi().Calls().size() > calls) && Idle(); }, 10000))
            << W->pgcMain->currentIndex();
    }

    // Write Setup clicked; returns once its report box came up.
    void ClickWriteSetup()
    {
        ASSERT_TRUE(W->btnWriteSetup->isEnabled());
        const qsizetype calls = TestUi().Calls().size();
        LaidOut();
        RealClick(W->btnWriteSetup);
        ASSERT_TRUE(QTest::qWaitFor([&] { return TestUi().Calls().size() > calls && Idle(); }, 30000));
    }

    // Motor Timing as each emulated ESC holds it now.
    QList<uint16_t> EscTimings() const
    {
        QList<uint16_t> r;
        for (int i = 0; i < Escs; ++i) {
            TTorvan t;
            EXPECT_EQ(t.ReadSetupFromBinString(Rig->Rig->Esc(i).SetupSection(), false), _SetupReadSuccess);
            r << t.GetParameterValue(Eep_Pgm_Comm_Timing_ID);
        }
        return r;
    }
    // The ESCs whose settings the emulator saw written.
    QList<int> WrittenEscs() const
    {
        QList<int> r;
        for (int i = 0; i < Escs; ++i)
            for (const QString& op : Rig->Rig->Journal().DeviceOps(i))
                if (op.startsWith(QLatin1String("write"))) {
                    r << i + 1;
                    break;
                }
        return r;
    }
    QList<TUiCall> Questions() const
    {
        QList<TUiCall> r;
        for (const TUiCall& c : TestUi().Calls())
            if (c.kind == TUiCall::Message && c.Type == mtConfirmation)
                r << c;
        return r;
    }

    std::unique_ptr<TWindowRig> Rig;
    std::unique_ptr<TfrmTorvanSuiteMain> W;
    int FLastTab = -1;
    QElapsedTimer FLastTabClick;
};

// The user's walk: the edit, a look at another tab, back to the setup page,
// Write Setup. The edit is still shown and goes to ESC 2, and to ESC 2 only.
TEST_F(TabEditKeptXvfb, AnEditSurvivesAVisitToTheOverviewOrTheLogAndWriteSetupWritesIt)
{
    for (int away : {int(tabESCTable), int(tabLog)}) {
        SCOPED_TRACE(W->pgcMain->tabText(away).toStdString());
        if (away != tabESCTable) {
            Start();
            ASSERT_FALSE(HasFatalFailure());
        }
        EditTiming();
        ASSERT_FALSE(HasFatalFailure());
        ClickTab(away);
        ASSERT_EQ(W->pgcMain->currentIndex(), away);
        ClickTab(tabESCSetup);
        ASSERT_EQ(W->pgcMain->currentIndex(), tabESCSetup);
        EXPECT_EQ(Timing()->value(), EditedTiming);
        EXPECT_EQ(M().GetSelectedESCCount(), 1);
        EXPECT_TRUE(TestUi().Calls().isEmpty()) << TestUi().MessageTexts().join('|').toStdString();

        ClickWriteSetup();
        EXPECT_EQ(TestUi().MessageTexts(), QStringList{QStringLiteral("ESC#2: Write OK.")});
        EXPECT_EQ(EscTimings(), (QList<uint16_t>{ReadTiming, EditedTiming, ReadTiming, ReadTiming}));
        EXPECT_EQ(WrittenEscs(), QList<int>{2});
        EXPECT_EQ(Timing()->value(), EditedTiming);
    }
}

// Without an edit the tabs behave as they always have: no question, the
// flash page selects every valid ESC and the setup page then shows the
// master's settings as read. With an edit, the flash page asks first where
// it selects other ESCs than the user's: No stays on the setup page with
// the edit and the selection, and Write Setup writes it; Yes goes to the
// flash page as without an edit.
TEST_F(TabEditKeptXvfb, TheFlashTabAsksBeforeItDropsAnEditAndOnlyThen)
{
    for (int tab : {int(tabESCTable), int(tabLog), int(tabESCSetup), int(tabESCFlash)}) {
        ClickTab(tab);
        EXPECT_EQ(W->pgcMain->currentIndex(), tab);
    }
    EXPECT_EQ(M().GetSelectedESCCount(), Escs);
    ClickTab(tabESCSetup);
    EXPECT_EQ(M().GetCurrentESCNum(), 1);
    EXPECT_EQ(M().TorvanWork().Get_Eep_Name(), M().Torvan_stored()[1].Get_Eep_Name());
    EXPECT_EQ(Timing()->value(), ReadTiming);
    EXPECT_TRUE(TestUi().Calls().isEmpty()) << TestUi().MessageTexts().join('|').toStdString();

    // Every ESC selected already: the flash page keeps the selection and
    // the master's edit.
    EditTiming();
    ASSERT_FALSE(HasFatalFailure());
    ClickTab(tabESCFlash);
    EXPECT_EQ(W->pgcMain->currentIndex(), tabESCFlash);
    ClickTab(tabESCSetup);
    EXPECT_EQ(Timing()->value(), EditedTiming);
    EXPECT_TRUE(TestUi().Calls().isEmpty()) << TestUi().MessageTexts().join('|').toStdString();

    // No: the setup page with the edit, ESC 2 alone (the click on another
    // ESC loads its settings, once the master's edit may go).
    TestUi().QueueAnswer(mrYes);
    SelectEsc2Alone();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Questions().size(), 1);
    TestUi().Clear();
    EditTiming();
    ASSERT_FALSE(HasFatalFailure());
    TestUi().QueueAnswer(mrNo);
    ClickTab(tabESCFlash);
    ASSERT_EQ(Questions().size(), 1);
    EXPECT_EQ(Questions()[0].Text, rsDropQuestion);
    EXPECT_EQ(Questions()[0].Buttons, (TMsgDlgButtons{mbYes, mbNo}));
    EXPECT_EQ(Questions()[0].DefaultButton, mbNo);
    EXPECT_EQ(W->pgcMain->currentIndex(), tabESCSetup);
    EXPECT_EQ(Timing()->value(), EditedTiming);
    EXPECT_EQ(M().GetSelectedESCCount(), 1);
    EXPECT_TRUE(M().ESCs_stored()[2].Selected);
    EXPECT_EQ(W->grb_MultipleESC->title(), QStringLiteral("Single ESC#2"));

    // Yes: the flash page as ever, every ESC selected; the edit is gone.
    TestUi().Clear();
    TestUi().QueueAnswer(mrYes);
    ClickTab(tabESCFlash);
    ASSERT_EQ(Questions().size(), 1);
    EXPECT_EQ(W->pgcMain->currentIndex(), tabESCFlash);
    EXPECT_EQ(M().GetSelectedESCCount(), Escs);
    ClickTab(tabESCSetup);
    EXPECT_EQ(Timing()->value(), ReadTiming);
    EXPECT_EQ(Questions().size(), 1);

    // ESC 2 alone again with the edit, No, then Write Setup.
    SelectEsc2Alone();
    ASSERT_FALSE(HasFatalFailure());
    EditTiming();
    ASSERT_FALSE(HasFatalFailure());
    TestUi().Clear();
    TestUi().QueueAnswer(mrNo);
    ClickTab(tabESCFlash);
    ASSERT_EQ(W->pgcMain->currentIndex(), tabESCSetup);
    ClickWriteSetup();
    EXPECT_EQ(TestUi().MessageTexts().last(), QStringLiteral("ESC#2: Write OK."));
    EXPECT_EQ(EscTimings(), (QList<uint16_t>{ReadTiming, EditedTiming, ReadTiming, ReadTiming}));
    EXPECT_EQ(WrittenEscs(), QList<int>{2});
}

} // namespace
