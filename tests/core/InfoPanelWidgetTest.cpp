// The progress panel as the program shows it: real widgets, real clicks.

#include "Abort.h"
#include "FormModalDlg.h"
#include "FrameInfo.h"
#include "MsgLog.h"
#include "ScriptedUi.h"
#include "WidgetUiService.h"

#include <QAbstractAnimation>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// Runs the info functions against real widgets instead of the script. The service and the main
// window are members, so global pointers to them must be taken back before the fixture is
// destroyed.
class InfoPanelWidgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetUiService(&FWidgets);
        FMain.setGeometry(0, 0, 1000, 700);
        SetDialogMainWindow(&FMain);
        SetInfoTitle(QString());
        LogClear();
        EnableLog();
    }
    void TearDown() override
    {
        // A test may have switched to the scripted service, but the panel has to be closed through
        // the service that opened it. Only then is the script put back, so the global pointer does
        // not outlive FWidgets.
        SetUiService(&FWidgets);
        CloseInfo(true);
        SetUiService(&TestUi());
        SetDialogMainWindow(nullptr);
        SetInfoTitle(QString());
        LogClear();
        DisableLog();
        // Widgets released with deleteLater wait for an event loop, and none runs here afterwards.
        // Sending these events now destroys them while FMain still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TfraInfo* Panel() const { return FWidgets.InfoPanel(); }

    TWidgetUiService FWidgets;
    QMainWindow FMain;
};

TEST_F(InfoPanelWidgetTest, CancelReportsOnceAndTheWindowStaysUntilTheOperationCloses)
{
    QList<QObject*> senders;
    ASSERT_TRUE(ShowInfoProgress(10, true, true, [&](QObject* sender) { senders << sender; }));
    // A QPointer turns null when the window is deleted, so the check after CloseInfo holds whether
    // deletion is immediate or deferred.
    QPointer<TfrmModalDlg> window = NonModalDlg();
    ASSERT_FALSE(window.isNull());
    ASSERT_NE(Panel(), nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Info"));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Panel()->gauInfo->maximum(), 10);

    SetInfoProgress(9);
    EXPECT_EQ(Panel()->gauInfo->value(), 9);
    QTest::mouseClick(Panel()->btnCancel, Qt::LeftButton);
    EXPECT_EQ(senders, QList<QObject*>{Panel()});
    EXPECT_TRUE(InfoAborted());
    EXPECT_TRUE(window->isVisible());

    // The window's close control is refused the same way.
    window->close();
    EXPECT_TRUE(window->isVisible());
    // A refused close counts as a second cancel: the event runs again, while the window stays up
    // until CloseInfo.
    EXPECT_EQ(senders.size(), 2);

    CloseInfo(true);
    EXPECT_EQ(NonModalDlg(), nullptr);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    ASSERT_EQ(LogTopEntries().size(), 1u);
    EXPECT_EQ(LogTopEntries().front()->Text(), QStringLiteral("Progress 9 of 10"));
}

TEST_F(InfoPanelWidgetTest, AnAbortEventThatRaisesTheSilentAbortStillCancels)
{
    ASSERT_TRUE(ShowInfoProgress(10, true, true, [](QObject*) { Abort(); }));
    // Abort() throws from within a button click. The exception must not travel out through Qt's
    // event delivery, and the cancel must still be recorded.
    EXPECT_NO_THROW(QTest::mouseClick(Panel()->btnCancel, Qt::LeftButton));
    EXPECT_TRUE(InfoAborted());
    ASSERT_NE(NonModalDlg(), nullptr);
    EXPECT_TRUE(NonModalDlg()->isVisible());
}

TEST_F(InfoPanelWidgetTest, AClickWaitingInTheQueueReachesTheOperationAtTheNextProgressStep)
{
    ASSERT_TRUE(ShowInfoProgress(100, true, true));
    QPushButton* cancel = Panel()->btnCancel;
    // The zero timer fires only once events are processed, and the loop below does not do that
    // itself. SetInfoProgress has to, so the click arrives during the first call and the loop
    // stops with step at 1. Passing the button as context drops the timer if the button is
    // destroyed first.
    QTimer::singleShot(0, cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
    int step = 0;
    while (!InfoAborted() && step < 100)
        SetInfoProgress(++step);
    EXPECT_EQ(step, 1);
}

TEST_F(InfoPanelWidgetTest, WithoutCancelThePanelIsShorterByTheButtonRow)
{
    struct {
        bool CanAbort;
        // With Cancel the height is 225 + 20 + 33 = 278, without it 245. The missing 33 is the row
        // that also holds the screenshot button, so both buttons disappear together.
        int Height;
    } const cases[] = {{true, 225 + 20 + 33}, {false, 225 + 20}};
    for (const auto& c : cases) {
        ASSERT_TRUE(ShowInfoProgress(5, true, c.CanAbort));
        EXPECT_EQ(NonModalDlg()->size(), QSize(526, c.Height)) << c.CanAbort;
        EXPECT_EQ(Panel()->btnCancel->isVisible(), c.CanAbort);
        EXPECT_EQ(Panel()->bntSaveScreenshot->isVisible(), c.CanAbort);
        CloseInfo(true);
    }
}

TEST_F(InfoPanelWidgetTest, AWaitingPanelShowsItsTextAndMovesItsBar)
{
    SetInfoTitle(QStringLiteral("Connect"));
    ASSERT_TRUE(ShowInfoWaiting(QStringLiteral("Waiting for ESC..."), true));
    EXPECT_EQ(NonModalDlg()->windowTitle(), QStringLiteral("Connect"));
    EXPECT_EQ(Panel()->lblText->text(), QStringLiteral("Waiting for ESC..."));
    EXPECT_EQ(Panel()->GaugeAnimation->state(), QAbstractAnimation::Running);
    AddInfoText(QStringLiteral(" 3"));
    EXPECT_EQ(Panel()->lblText->text(), QStringLiteral("Waiting for ESC... 3"));
    // A second request leaves the first panel as it is.
    EXPECT_FALSE(ShowInfoWaiting(QStringLiteral("Other"), true));
    EXPECT_EQ(Panel()->lblText->text(), QStringLiteral("Waiting for ESC... 3"));
    CloseInfo(true);
    // Logging is on, but a waiting panel has no maximum to fall short of, so closing it writes
    // nothing.
    EXPECT_TRUE(LogTopEntries().empty());
}

TEST_F(InfoPanelWidgetTest, TheScreenshotButtonSavesThePanelWindowUnderItsName)
{
    ASSERT_TRUE(ShowInfoProgress(5, true, true));
    SetUiService(&TestUi()); // the file dialog is answered by the script
    QTest::mouseClick(Panel()->bntSaveScreenshot, Qt::LeftButton);
    // The panel was opened before the switch, so the script records only the file prompt. The
    // suggested name "Info" is the window title used when none was set.
    ASSERT_EQ(TestUi().Calls().size(), 1);
    EXPECT_EQ(TestUi().Calls().first().kind, TUiCall::SaveFile);
    EXPECT_EQ(TestUi().Calls().first().File.FileName, QStringLiteral("Info"));
    EXPECT_FALSE(InfoAborted());
}

} // namespace
