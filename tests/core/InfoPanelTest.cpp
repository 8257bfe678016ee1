// The info API driven headless through the scripted service.

#include "Abort.h"
#include "FrameInfo.h"
#include "MsgDialogs.h"
#include "MsgLog.h"
#include "ScriptedUi.h"

#include <gtest/gtest.h>

namespace {

// Reduces the log to plain text, one string per top entry, so tests can compare the whole list. A
// stray extra line then fails as surely as a missing one.
QStringList LogText()
{
    QStringList rows;
    for (const auto& e : LogTopEntries())
        rows << e->Text();
    return rows;
}

// The panel, the log and the title are reached through free functions and outlive a single test,
// so the fixture resets them on both sides of each one.
class InfoPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogClear();
        EnableLog();
        SetInfoTitle(QString());
    }
    void TearDown() override
    {
        // The panel goes first: closing an unfinished progress panel writes a log line, which the
        // LogClear below then removes.
        CloseInfo(true);
        LogClear();
        DisableLog();
        SetInfoTitle(QString());
    }
};

TEST_F(InfoPanelTest, WithShowFalseNothingOpensAndTheRoutinesDoNothing)
{
    EXPECT_FALSE(ShowInfoProgress(10, false, true));
    EXPECT_FALSE(InfoPanelOpen());
    SetInfoProgress(5);
    AddInfoProgress(1);
    SetInfoText(QStringLiteral("x"));
    // The 5 and the added 1 had no panel to land on, so the position reads 0 and not 6.
    EXPECT_EQ(GetInfoProgress(), 0);
    // Nobody pressed Cancel, so a loop polling without a panel goes on.
    EXPECT_FALSE(InfoAborted());
    CloseInfo(true);
    EXPECT_TRUE(TestUi().Calls().isEmpty());
    EXPECT_TRUE(LogText().isEmpty());
}

TEST_F(InfoPanelTest, ClosingBeforeTheMaximumLogsHowFarItGot)
{
    // Each row runs its steps on a fresh panel. A log line is due only in progress mode with a
    // final position below 10: 3 + 4 gives "Progress 7 of 10", while 12 counts as finished. 4 - 9
    // would be -5 but is held at 0, so that row logs "Progress 0 of 10".
    struct {
        const char* Name;
        TInfoMode Mode;
        std::function<void()> Steps;
        QStringList Log;
    } const cases[] = {
        {"9 of 10", _progress, [] { SetInfoProgress(9); }, {QStringLiteral("Progress 9 of 10")}},
        {"reached", _progress, [] { SetInfoProgress(10); }, {}},
        {"added", _progress, [] { AddInfoProgress(3); AddInfoProgress(4); }, {QStringLiteral("Progress 7 of 10")}},
        {"past the end", _progress, [] { SetInfoProgress(12); }, {}},
        {"below zero", _progress, [] { SetInfoProgress(4); AddInfoProgress(-9); }, {QStringLiteral("Progress 0 of 10")}},
        {"waiting", _waiting, [] { SetInfoProgress(3); }, {}},
    };
    for (const auto& c : cases) {
        LogClear();
        const bool opened = c.Mode == _progress ? ShowInfoProgress(10, true, false)
                                                : ShowInfoWaiting(QStringLiteral("Waiting..."), false);
        ASSERT_TRUE(opened) << c.Name;
        c.Steps();
        // Read before CloseInfo, while the panel still has a position. The recorded close call
        // must carry the same number.
        const int progress = GetInfoProgress();
        CloseInfo(true);
        EXPECT_FALSE(InfoPanelOpen()) << c.Name;
        EXPECT_EQ(LogText(), c.Log) << c.Name;
        EXPECT_EQ(TestUi().Calls().last().kind, TUiCall::InfoClose) << c.Name;
        EXPECT_EQ(TestUi().Calls().last().Progress, progress) << c.Name;
    }
    // The line is black.
    LogClear();
    ASSERT_TRUE(ShowInfoProgress(10, true, false));
    SetInfoProgress(9);
    CloseInfo(true);
    ASSERT_EQ(LogTopEntries().size(), 1u);
    EXPECT_EQ(LogTopEntries().front()->FColStrList.first().Col, LogColor::Black);

    // Without logging, or without DoClose, nothing is written.
    LogClear();
    ASSERT_TRUE(ShowInfoProgress(10, true, false));
    SetInfoProgress(2);
    // The panel stays open at 2 of 10, so the later CloseInfo(true) would log "Progress 2 of 10"
    // if logging were on. The empty log at the end therefore depends on DisableLog too.
    CloseInfo(false);
    EXPECT_TRUE(InfoPanelOpen());
    DisableLog();
    CloseInfo(true);
    EXPECT_TRUE(LogText().isEmpty());
}

TEST_F(InfoPanelTest, OnlyOnePanelAtATime)
{
    ASSERT_TRUE(ShowInfoWaiting(QStringLiteral("Connecting..."), true));
    EXPECT_FALSE(ShowInfoWaiting(QStringLiteral("Second"), true));
    EXPECT_FALSE(ShowInfoProgress(5, true, true));
    EXPECT_EQ(TestUi().InfoPanel().Text, QStringLiteral("Connecting..."));
    EXPECT_EQ(TestUi().InfoOpenCount(), 1);
    SetInfoText(QStringLiteral("Connecting"));
    // AddInfoText appends to the current text, and the service receives the whole result, not just
    // the added piece.
    AddInfoText(QStringLiteral(" ESC 2"));
    EXPECT_EQ(TestUi().InfoTexts(),
              (QStringList{QStringLiteral("Connecting..."), QStringLiteral("Connecting"), QStringLiteral("Connecting ESC 2")}));
}

TEST_F(InfoPanelTest, ThePanelOpensWithTheTitleModeMaximumAndButtons)
{
    SetInfoTitle(QStringLiteral("Flashing"));
    ASSERT_TRUE(ShowInfoProgress(64, true, true));
    // This reference is used only while the first panel is open; the checks on the second panel
    // fetch its request again.
    const TInfoPanelRequest& r = TestUi().InfoPanel().Request;
    EXPECT_EQ(r.Caption, QStringLiteral("Flashing"));
    EXPECT_EQ(r.Mode, _progress);
    EXPECT_EQ(r.MaxValue, 64);
    EXPECT_TRUE(r.CanAbort);
    CloseInfo(true);
    ASSERT_TRUE(ShowInfoWaiting(QStringLiteral("Waiting for ESC"), false));
    EXPECT_EQ(TestUi().InfoPanel().Request.Mode, _waiting);
    // ShowInfoWaiting takes no maximum from its caller, yet the request still carries 100.
    EXPECT_EQ(TestUi().InfoPanel().Request.MaxValue, 100);
    EXPECT_FALSE(TestUi().InfoPanel().Request.CanAbort);
    EXPECT_FALSE(TestUi().PressInfoCancel()); // no Cancel button to press
    EXPECT_FALSE(InfoAborted());
}

TEST_F(InfoPanelTest, CancelSetsInfoAbortedAndLeavesThePanelOpen)
{
    int aborts = 0;
    ASSERT_TRUE(ShowInfoProgress(10, true, true, [&](QObject*) { ++aborts; }));
    EXPECT_FALSE(InfoAborted());
    ASSERT_TRUE(TestUi().PressInfoCancel());
    EXPECT_EQ(aborts, 1);
    EXPECT_TRUE(InfoAborted());
    EXPECT_TRUE(InfoPanelOpen());
    // The open is still the last recorded call, so Cancel did not close anything by itself.
    // Closing is left to the running operation, and CloseInfo also clears the aborted flag.
    EXPECT_EQ(TestUi().Calls().last().kind, TUiCall::InfoOpen);
    CloseInfo(true);
    EXPECT_FALSE(InfoAborted());

    // A new panel starts uncancelled, and a Cancel left over from the old one does not reach it.
    const TInfoAbortEvent stale = TestUi().Calls().first().Info.OnCancel;
    ASSERT_TRUE(ShowInfoProgress(10, true, true, [&](QObject*) { ++aborts; }));
    EXPECT_FALSE(InfoAborted());
    // This callback was copied from the first panel's open call. Run against the second panel, it
    // must neither set the flag nor call an event, so the count stays at 1.
    stale(nullptr);
    EXPECT_FALSE(InfoAborted());
    EXPECT_EQ(aborts, 1);
}

TEST_F(InfoPanelTest, LoopsSeeACancelPressedWhileTheyRun)
{
    // A counting loop, cancelled when it reaches 4.
    TestUi().CancelInfoAtProgress(4);
    ASSERT_TRUE(ShowInfoProgress(10, true, true));
    int done = 0;
    // The script presses Cancel inside SetInfoProgress(4). That pass still finishes and sets done
    // to 4, and the check before the fifth pass ends the loop.
    for (int i = 1; i <= 10 && !InfoAborted(); ++i) {
        SetInfoProgress(i);
        done = i;
    }
    EXPECT_EQ(done, 4);
    CloseInfo(true);
    EXPECT_EQ(LogText(), QStringList{QStringLiteral("Progress 4 of 10")});

    // A wait that only polls.
    TestUi().CancelInfoAtPoll(3);
    ASSERT_TRUE(ShowInfoWaiting(QStringLiteral("Waiting for the bootloader"), true));
    int polls = 1;
    // InfoAborted is asked first on each pass, so polls equals the number of times it was called.
    // Two calls return false and raise polls from 1 to 3, and the third returns true. The limit of
    // 100 ends the loop if no cancel arrives.
    while (!InfoAborted() && polls < 100)
        ++polls;
    EXPECT_EQ(polls, 3);
}

TEST_F(InfoPanelTest, TheGuardClosesThePanelOnTheSilentAbort)
{
    // CatchAbort returns false when its body is left by the silent abort. The guard's destructor
    // closes the panel as the stack unwinds, after the message was shown, and that close still
    // logs the unfinished position.
    const bool completed = CatchAbort([] {
        TInfoGuard info(ShowInfoProgress(10, true, true));
        // A failed ASSERT here leaves only the lambda, not the test, so the checks below would
        // still run.
        ASSERT_TRUE(info.Opened());
        SetInfoProgress(3);
        ShowErrorAndAbort(QStringLiteral("Failed to write Flash!"));
    });
    EXPECT_FALSE(completed);
    EXPECT_FALSE(InfoPanelOpen());
    EXPECT_EQ(TestUi().MessageTexts(), QStringList{QStringLiteral("Failed to write Flash!\n\nOperation aborted")});
    EXPECT_EQ(LogText(), QStringList{QStringLiteral("Progress 3 of 10")});
    EXPECT_EQ(TestUi().Calls().last().kind, TUiCall::InfoClose);
}

TEST_F(InfoPanelTest, AGuardWhoseOpenWasRefusedLeavesTheOuterPanelAlone)
{
    TInfoGuard outer(ShowInfoWaiting(QStringLiteral("Reading ESC 1"), true));
    {
        // The open is refused because the outer panel exists. The guard receives false and
        // therefore closes nothing when its scope ends.
        TInfoGuard inner(ShowInfoProgress(10, true, true));
        EXPECT_FALSE(inner.Opened());
    }
    EXPECT_TRUE(InfoPanelOpen());
    EXPECT_EQ(TestUi().InfoPanel().Text, QStringLiteral("Reading ESC 1"));

    // A guard outliving its panel does not close the next one.
    outer.Close();
    ASSERT_TRUE(ShowInfoWaiting(QStringLiteral("Next"), false));
    {
        // This guard opens nothing itself; it takes charge of the panel already showing "Next".
        // That panel is closed and "Third" opened before the guard is destroyed, so it has to tell
        // its own panel from a later one, not merely see that some panel is open.
        TInfoGuard late(true);
        CloseInfo(true);
        ASSERT_TRUE(ShowInfoWaiting(QStringLiteral("Third"), false));
    }
    EXPECT_TRUE(InfoPanelOpen());
}

} // namespace
