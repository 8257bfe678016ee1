// The window's height as a user goes round the tabs after a read, under a
// window manager (openbox) on a real X server, against the emulator process
// (torvan-sim): every tab keeps the setup tab's height and gives it back,
// only the overview is taller where its rows need it. The questions of the
// Motors and Make interfaces tabs are the program's real boxes, answered
// with a click. ctest starts these under xvfb-run with openbox on a
// 1600 x 1000 screen (tests/CMakeLists.txt).

#include "../core/DialogTestDriver.h"
#include "FrameESCCombos.h"
#include "FrameESCTable.h"
#include "MainWindowTestRig.h"
#include "RealInput.h"
#include "ScriptedUi.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"
#include "TorvanSFormMain.h"
#include "WidgetUiService.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

const QString CloseConnection = QStringLiteral("Found active interface connection, close connection?");

// The scripted service, but the question about the open connection is the
// program's own box on the screen.
class TRealQuestionUi : public TScriptedUi {
public:
    int MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, TMsgDlgBtn def) override
    {
        if (msg != CloseConnection)
            return TScriptedUi::MessageDlg(msg, type, buttons, def);
        ++Asked;
        return FWidgets.MessageDlg(msg, type, buttons, def);
    }
    int Asked = 0;

private:
    TWidgetUiService FWidgets;
};

class TabHeightXvfb : public TXvfbWmWindowFixture {
protected:
    void SetUp() override
    {
        TXvfbWmWindowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(RealInputAvailable());
        SetUiService(&FUi);
    }
    void TearDown() override
    {
        SetUiService(&TestUi());
        TXvfbWmWindowFixture::TearDown();
    }

    // Clicks the tab; a question about the open connection is answered OK
    // with a click on the box's button.
    void ChooseTab(TfrmTorvanSuiteMain& w, int tab)
    {
        const bool asks = (tab == tabCFMotors || tab == tabMakeInterfaces) && w.Fifm->InterfaceConnected();
        const int asked = FUi.Asked;
        if (asks) {
            OnNextModal([](QWidget* box) {
                ASSERT_TRUE(QTest::qWaitForWindowExposed(box, 5000));
                ASSERT_TRUE(QTest::qWaitForWindowActive(box, 5000));
                QAbstractButton* ok = FindButton(box, QStringLiteral("OK"));
                ASSERT_NE(ok, nullptr);
                RealClick(ok);
            });
        }
        // Pressed and released before the program sees the press: the box
        // opens in the tab bar's press handler, and a button still held
        // would keep the pointer with the window under the box.
        QTabBar* bar = w.pgcMain->tabBar();
        RealClickAtScreen(RealScreenPoint(bar, bar->tabRect(tab).center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.FPageIndexCurrent == tab && w.FControlsEnabled; }, 5000))
            << "on tab " << w.pgcMain->currentIndex();
        EXPECT_EQ(w.pgcMain->currentIndex(), tab);
        EXPECT_EQ(FUi.Asked - asked, asks ? 1 : 0);
        if (asks) {
            EXPECT_FALSE(w.Fifm->InterfaceConnected());
        }
        // The window manager has answered the resize.
        SettleInput(200);
    }

    TRealQuestionUi FUi;
};

TEST_F(TabHeightXvfb, EveryTabGivesTheSetupHeightBackAndOnlyTheOverviewIsTaller)
{
    TSimProcess sim(4);
    auto w = WindowOnPort(sim);
    ASSERT_FALSE(HasFatalFailure());
    w->actLogOn->trigger(); // the Log tab too
    SettleInput(200);
    const int setupHeight = w->height();
    ReadSetupWithClick(*w);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(w->Fifm->GetESCTargetsCount(), 4);
    SettleInput(200);
    EXPECT_EQ(w->height(), setupHeight);

    struct TVisit {
        int Tab;
        bool ConnectFirst; // so that the tab asks to close the connection
    };
    // Motors asks: the read left the connection open.
    const TVisit visits[] = {{tabESCTable, false}, {tabESCFlash, false}, {tabCFMotors, false},
                             {tabMakeInterfaces, true}, {tabLog, false}};
    const QScrollArea* setup = w->FPageScrolls[tabESCSetup];
    for (const TVisit& v : visits) {
        SCOPED_TRACE(v.Tab);
        if (v.ConnectFirst) {
            RealClick(w->btnConnect);
            ASSERT_TRUE(w->Fifm->InterfaceConnected());
        }
        ChooseTab(*w, v.Tab);
        ASSERT_FALSE(HasFatalFailure());
        if (v.Tab == tabESCTable) {
            // The four ESCs' rows need more than the setup tab's page area:
            // the overview has its own height and shows every row.
            const QScrollArea* scroll = w->FPageScrolls[tabESCTable];
            EXPECT_GT(w->height(), setupHeight);
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
            EXPECT_GE(scroll->viewport()->height(), w->fraESCTable1->sizeHint().height());
        } else {
            EXPECT_EQ(w->height(), setupHeight);
        }

        ChooseTab(*w, tabESCSetup);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(w->height(), setupHeight);
        // No blank band under the setup page's last row.
        EXPECT_NEAR(setup->viewport()->height(), w->fraESCCombos1->minimumHeight(), 2);
    }
}

} // namespace
