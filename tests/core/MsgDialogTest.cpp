/*
 * Tests the message, input and file dialogs at two levels. The plain tests run against the
 * scripted service behind TestUi(), which records each call and returns queued answers, and so
 * cover the mapping of answers, aborts and the holding back of notices. The WidgetDialogTest cases
 * install the real widget service instead and operate the open window from an OnNextModal script,
 * which must be registered before the blocking call. Both levels call the same global functions,
 * so the service installed at that moment decides what happens.
 */
#include "Abort.h"
#include "DialogTestDriver.h"
#include "FormModalDlg.h"
#include "FrameInfo.h"
#include "FrameMyMsgDlg.h"
#include "LogText.h"
#include "MsgLog.h"
#include "MsgDialogs.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "WidgetUiService.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <functional>

namespace {

// ---------------------------------------------------------------- the forms, scripted

struct TFormCase {
    // Printed when a check fails, to tell which row of the table it was.
    const char* Name;
    // Returns int so that forms giving a modal result and forms giving a bool fit into one table.
    std::function<int()> Call;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
    TMsgDlgBtn Default;
    // Answer is what the scripted box returns, Expected what the form makes of it. For a Yes/No
    // form, mrYes becomes 1 and a closed box with mrCancel becomes 0.
    int Answer;
    int Expected;
};

TEST(MsgDialogTest, EachFixedFormAsksWithItsTypeButtonsAndDefaultAndReadsTheAnswer)
{
    const QString m = QStringLiteral("Message");
    // Rows that leave out the default button check the default argument: ConfirmYesNo(m) asks with
    // mbYes, WarningAbortIgnore(m) with mbAbort. The other rows pass the second button and expect
    // it as the default.
    const TFormCase cases[] = {
        {"ShowError", [&] { return ShowError(m); }, mtError, {mbOK}, mbOK, mrOk, mrOk},
        {"ShowWarning", [&] { return ShowWarning(m); }, mtWarning, {mbOK}, mbOK, mrOk, mrOk},
        {"ShowInfo", [&] { return ShowInfo(m); }, mtInformation, {mbOK}, mbOK, mrOk, mrOk},
        {"ConfirmOkCancel OK", [&] { return int(ConfirmOkCancel(m)); }, mtConfirmation, {mbOK, mbCancel}, mbOK, mrOk, 1},
        {"ConfirmOkCancel Cancel", [&] { return int(ConfirmOkCancel(m)); }, mtConfirmation, {mbOK, mbCancel}, mbOK, mrCancel, 0},
        {"ConfirmYesNo Yes", [&] { return int(ConfirmYesNo(m, mbNo)); }, mtConfirmation, {mbYes, mbNo}, mbNo, mrYes, 1},
        {"ConfirmYesNo closed", [&] { return int(ConfirmYesNo(m)); }, mtConfirmation, {mbYes, mbNo}, mbYes, mrCancel, 0},
        {"WarningYesNo No", [&] { return int(WarningYesNo(m, mbNo)); }, mtWarning, {mbYes, mbNo}, mbNo, mrNo, 0},
        {"WarningYesNo Yes", [&] { return int(WarningYesNo(m)); }, mtWarning, {mbYes, mbNo}, mbYes, mrYes, 1},
        {"WarningAbortIgnore Abort", [&] { return int(WarningAbortIgnore(m, mbIgnore)); }, mtWarning, {mbAbort, mbIgnore}, mbIgnore, mrAbort, 1},
        {"WarningAbortIgnore Ignore", [&] { return int(WarningAbortIgnore(m)); }, mtWarning, {mbAbort, mbIgnore}, mbAbort, mrIgnore, 0},
    };
    for (const TFormCase& c : cases) {
        // Drops the calls of the row before, so that the single recorded call belongs to this row.
        TestUi().Clear();
        TestUi().QueueAnswer(c.Answer);
        EXPECT_EQ(c.Call(), c.Expected) << c.Name;
        ASSERT_EQ(TestUi().Calls().size(), 1) << c.Name;
        const TUiCall& call = TestUi().Calls().first();
        EXPECT_EQ(call.Text, m) << c.Name;
        EXPECT_EQ(call.Type, c.Type) << c.Name;
        EXPECT_EQ(call.Buttons, c.Buttons) << c.Name;
        EXPECT_EQ(call.DefaultButton, c.Default) << c.Name;
    }
}

TEST(MsgDialogTest, ShowErrorAndAbortShowsTheTextOnceAndEndsTheOperationSilently)
{
    bool returned = false;
    QString abortText;
    // CatchAbort returns false if its function was left by an exception. The inner handler only
    // notes the message and rethrows, so CatchAbort still sees the abort.
    const bool completed = CatchAbort([&] {
        try {
            ShowErrorAndAbort(QStringLiteral("X"));
            returned = true;
        } catch (const EAbort& e) {
            abortText = e.Message();
            throw;
        }
    });
    EXPECT_FALSE(completed);
    EXPECT_FALSE(returned);
    const QString expected = QStringLiteral("X\n\nOperation aborted");
    // Comparing the whole list shows that CatchAbort adds no second box for an abort the user has
    // already been told about.
    EXPECT_EQ(TestUi().MessageTexts(), QStringList{expected});
    EXPECT_EQ(TestUi().Calls().first().Type, mtError);
    EXPECT_EQ(TestUi().Calls().first().Buttons, TMsgDlgButtons({mbOK}));
    EXPECT_EQ(abortText, expected);
}

TEST(MsgDialogTest, NoExceptionPassesTheEventLoopBoundary)
{
    // Not derived from std::exception, so a handler for standard exceptions alone would let it
    // through.
    struct TNotStd {};
    EXPECT_TRUE(CatchAbort([] {}));
    EXPECT_FALSE(CatchAbort([] { throw std::runtime_error("x"); }));
    EXPECT_FALSE(CatchAbort([] { throw TNotStd{}; }));
}

TEST(MsgDialogTest, InputQueryDlgKeepsTheValueUnlessConfirmed)
{
    QString value = QStringLiteral("old");
    // An empty optional plays the user cancelling the input.
    TestUi().QueueInput(std::nullopt);
    EXPECT_FALSE(InputQueryDlg(QStringLiteral("Name"), QStringLiteral("ESC name:"), value));
    EXPECT_EQ(value, QStringLiteral("old"));
    TestUi().QueueInput(QStringLiteral("new"));
    EXPECT_TRUE(InputQueryDlg(QStringLiteral("Name"), QStringLiteral("ESC name:"), value));
    EXPECT_EQ(value, QStringLiteral("new"));
}

// A device that vanished mid-operation: its box waits until the operation
// is over and its panel closed, comes once, and what the operation says in
// between is sorted: its failures into the log, warnings after the box,
// questions at once.
TEST(MsgDialogTest, ADeferredErrorWaitsForTheOperationAndItsPanelAndComesOnceFirst)
{
    EnableLog();
    LogClear();
    {
        // The hold lasts until the end of this block, which stands for the running operation.
        TDeferredErrorHold operation;
        ASSERT_TRUE(ShowInfoProgress(10, true, false));
        ShowErrorDeferred(QStringLiteral("USB/Com port \"x\" removed from System!"));
        // The same notice is reported twice on purpose; it must be shown only once.
        ShowErrorDeferred(QStringLiteral("USB/Com port \"x\" removed from System!"));
        EXPECT_TRUE(DeferredErrorActive());
        // Even when events are processed, the notice stays back while the hold exists.
        QCoreApplication::processEvents();
        // The caller gets mrOk as if the box had been confirmed, but the text goes to the log
        // only.
        EXPECT_EQ(ShowError(QStringLiteral("Failed to write Flash!")), mrOk);
        EXPECT_EQ(ShowWarning(QStringLiteral("ESC Flash Failed!")), mrOk);
        // A question can't wait, because the operation needs its answer, so it is the one box that
        // uses a queued answer here.
        TestUi().QueueAnswer(mrNo);
        EXPECT_FALSE(ConfirmYesNo(QStringLiteral("Flash it now?")));
        // Closing the panel alone does not release the notice, since the hold is still there.
        CloseInfo(true);
        QCoreApplication::processEvents();
        // Only the question so far.
        EXPECT_EQ(TestUi().MessageTexts(), QStringList{QStringLiteral("Flash it now?")});
    }
    EXPECT_EQ(TestUi().MessageTexts().size(), 1); // not from inside the one that ended the operation
    // The waiting boxes come from the event loop, after the hold is gone.
    QCoreApplication::processEvents();
    const QList<TUiCall>& calls = TestUi().Calls();
    QStringList shown;
    // Keeps message calls only and writes each as its text and type number, so one comparison
    // covers content, type and order.
    for (const TUiCall& c : calls)
        if (c.kind == TUiCall::Message)
            shown << c.Text + QLatin1Char('/') + QString::number(int(c.Type));
    // The question came during the operation. The notice follows once, and the warning comes after
    // it although it was raised while the notice was still waiting.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Flash it now?/3"),
                                  QStringLiteral("USB/Com port \"x\" removed from System!/1"),
                                  QStringLiteral("ESC Flash Failed!/0")}));
    EXPECT_TRUE(LogText().contains(QStringLiteral("Failed to write Flash!"))) << LogText().toStdString();
    EXPECT_FALSE(DeferredErrorActive());
    // Afterwards boxes are shown at once again.
    ShowError(QStringLiteral("later"));
    EXPECT_EQ(TestUi().MessageTexts().last(), QStringLiteral("later"));
    // The log is shared by all tests, so it is switched off and emptied again.
    DisableLog();
    LogClear();
}

// A run's report still reaches the user behind the notice, and a notice that
// is over (the port came back) goes alone: what was to follow it stays.
TEST(MsgDialogTest, ARunsReportFollowsTheNoticeAndADroppedNoticeTakesNothingElseWithIt)
{
    const QString notice = QStringLiteral("USB/Com port \"x\" removed from System!");
    {
        TDeferredErrorHold operation;
        ShowErrorDeferred(notice);
        // This failure is missing from the list checked below: unlike the run report, it does not
        // follow the notice as a box.
        EXPECT_EQ(ShowError(QStringLiteral("Failed to write Flash!")), mrOk);
        EXPECT_EQ(ShowRunReport(QStringLiteral("ESC#1: Flashed\n\nESC#2: Failed"), false), mrOk);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(TestUi().MessageTexts(), (QStringList{notice, QStringLiteral("ESC#1: Flashed\n\nESC#2: Failed")}));

    TestUi().Clear();
    {
        TDeferredErrorHold operation;
        ShowErrorDeferred(notice);
        // Waits behind the notice, as the warning did in the test above.
        ShowInfo(QStringLiteral("After flashing an ESC, restart it."));
        // Removes the notice but not the information queued behind it, which still appears once
        // the block has ended and events are processed.
        DiscardDeferredNotices();
        EXPECT_FALSE(DeferredErrorActive());
        // Shown at once again: nothing about a lost port waits any more.
        ShowError(QStringLiteral("Found different ESC Layouts!"));
        EXPECT_EQ(TestUi().MessageTexts(), QStringList{QStringLiteral("Found different ESC Layouts!")});
    }
    // The information comes last, although it was raised before the error, because the error no
    // longer had anything to wait for.
    QCoreApplication::processEvents();
    EXPECT_EQ(TestUi().MessageTexts(), (QStringList{QStringLiteral("Found different ESC Layouts!"),
                                                    QStringLiteral("After flashing an ESC, restart it.")}));
}

// ---------------------------------------------------------------- the choice rule

TEST(MsgDialogTest, LongTextsGoToTheOwnDialogOnNewerSystemsOnly)
{
    // These two lengths lie on either side of the limit: 30 characters still go to the framework's
    // box, 31 to the own dialog.
    const QString len30(30, QLatin1Char('a'));
    const QString len31(31, QLatin1Char('a'));
    const QOperatingSystemVersion mac1015(QOperatingSystemVersion::MacOS, 10, 15);
    // Version 10.16 counts as newer, like 11.0, while 10.15 keeps the framework's box even for 31
    // characters. A system that is not macOS follows the length alone, whatever its version
    // number.
    const QOperatingSystemVersion mac1016(QOperatingSystemVersion::MacOS, 10, 16);
    const QOperatingSystemVersion mac11(QOperatingSystemVersion::MacOS, 11, 0);
    const QOperatingSystemVersion other(QOperatingSystemVersion::Unknown, 6, 1);
    struct {
        // References to the locals above, which outlive the table.
        const QString& Text;
        const QOperatingSystemVersion& Os;
        bool Own;
    } const cases[] = {
        {len30, mac11, false}, {len31, mac11, true},  {len31, mac1016, true},
        {len31, mac1015, false}, {len30, other, false}, {len31, other, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UseOwnMessageDialog(c.Text, c.Os), c.Own) << c.Text.size() << " " << c.Os.name().toStdString()
                                                            << c.Os.majorVersion() << "." << c.Os.minorVersion();
}

// The widget service is installed for each test and the scripted one restored afterwards.
class WidgetDialogTest : public ::testing::Test {
protected:
    // The service is installed by address, so FWidgets has to stay alive until TearDown has put
    // the scripted one back.
    void SetUp() override { SetUiService(&FWidgets); }
    void TearDown() override
    {
        // Restored before FWidgets is destroyed with the fixture; otherwise later calls would go
        // to a dead object.
        SetUiService(&TestUi());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TWidgetUiService FWidgets;
};

TEST_F(WidgetDialogTest, ThirtyCharactersGetTheFrameworkBoxThirtyOneTheOwnDialog)
{
    for (int length : {30, 31}) {
        QString kind;
        // The two dialogs are told apart by their widgets: the framework's box is a QMessageBox,
        // the own dialog contains a TfraMyMsgDlg.
        OnNextModal([&](QWidget* modal) {
            if (qobject_cast<QMessageBox*>(modal))
                kind = QStringLiteral("box");
            else if (modal->findChild<TfraMyMsgDlg*>())
                kind = QStringLiteral("own");
            ClickButton(modal, QStringLiteral("OK"));
        });
        EXPECT_EQ(ShowInfo(QString(length, QLatin1Char('m'))), mrOk) << length;
        EXPECT_EQ(kind, length == 30 ? QStringLiteral("box") : QStringLiteral("own"));
    }
}

TEST_F(WidgetDialogTest, ClickingTheRealButtonsGivesTheAnswer)
{
    // The length picks the dialog: these 12 characters open the framework's box, the longer text
    // below opens the own dialog, so both sets of buttons get clicked.
    const QString shortText = QStringLiteral("Write setup?");
    const QString longText = QStringLiteral("The ESC answers with an unknown layout. Write setup anyway?");
    struct {
        const char* Name;
        std::function<bool()> Ask;
        const char* Click;
        bool Expected;
    } const cases[] = {
        {"box Yes", [&] { return ConfirmYesNo(shortText); }, "Yes", true},
        {"box No", [&] { return ConfirmYesNo(shortText); }, "No", false},
        {"box Abort", [&] { return WarningAbortIgnore(shortText); }, "Abort", true},
        {"box Ignore", [&] { return WarningAbortIgnore(shortText); }, "Ignore", false},
        {"box Cancel", [&] { return ConfirmOkCancel(shortText); }, "Cancel", false},
        {"own Yes", [&] { return WarningYesNo(longText); }, "Yes", true},
        {"own No", [&] { return WarningYesNo(longText); }, "No", false},
        {"own Abort", [&] { return WarningAbortIgnore(longText); }, "Abort", true},
        {"own Ignore", [&] { return WarningAbortIgnore(longText); }, "Ignore", false},
        {"own OK", [&] { return ConfirmOkCancel(longText); }, "OK", true},
    };
    for (const auto& c : cases) {
        // Registered anew for each row, since a script serves only the next modal window. It runs
        // inside the Ask() call below, while the row it refers to still exists.
        OnNextModal([&](QWidget* modal) { ClickButton(modal, QLatin1String(c.Click)); });
        EXPECT_EQ(c.Ask(), c.Expected) << c.Name;
    }
}

TEST_F(WidgetDialogTest, ClosingTheWindowIsNoYes)
{
    const QString longText = QStringLiteral("Found active interface connection, close application anyway?");
    // The short text takes the framework's box and the long one the own dialog, so both are closed
    // by Escape and by close().
    for (const QString& text : {QStringLiteral("Close anyway?"), longText}) {
        OnNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
        // Yes is the default button here, so a false result shows that closing is not taken as
        // pressing the default.
        EXPECT_FALSE(ConfirmYesNo(text, mbYes)) << text.toStdString();
        OnNextModal([](QWidget* modal) { modal->close(); });
        EXPECT_FALSE(ConfirmYesNo(text, mbYes)) << text.toStdString();
    }
}

TEST_F(WidgetDialogTest, TheDefaultButtonIsTheOneGiven)
{
    QString boxDefault;
    OnNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // Button texts may carry a "&" for the keyboard shortcut, which is removed before
        // comparing.
        if (box && box->defaultButton())
            boxDefault = box->defaultButton()->text().remove(QLatin1Char('&'));
        // Return presses the default button, so the false result below confirms that No was really
        // the active one.
        QTest::keyClick(modal, Qt::Key_Return);
    });
    EXPECT_FALSE(ConfirmYesNo(QStringLiteral("Flash?"), mbNo));
    EXPECT_EQ(boxDefault, QStringLiteral("No"));

    // The own dialog focuses its default button, so Return presses it.
    QString focused;
    OnNextModal([&](QWidget* modal) {
        // The window's own focus child: under load the window may not be
        // active yet, so the application's focus widget can still be null.
        QWidget* f = modal->focusWidget();
        if (auto* b = qobject_cast<QAbstractButton*>(f))
            focused = b->text();
        // Falls back to the window if it has no focus child, so that the key always has a target.
        QTest::keyClick(f ? f : modal, Qt::Key_Return);
    });
    EXPECT_FALSE(ConfirmYesNo(QStringLiteral("Flash the selected ESCs with the chosen firmware?"), mbNo));
    EXPECT_EQ(focused, QStringLiteral("No"));
}

TEST_F(WidgetDialogTest, InputQueryReturnsTheEntryOnlyWhenConfirmed)
{
    QString value = QStringLiteral("Front left");
    QString shownCaption, shownValue;
    OnNextModal([&](QWidget* modal) {
        shownCaption = modal->windowTitle();
        // The edit is filled with the current value beforehand, which is read before the script
        // overwrites it.
        auto* edit = modal->findChild<QLineEdit*>();
        shownValue = edit->text();
        edit->setText(QStringLiteral("Rear right"));
        ClickButton(modal, QStringLiteral("OK"));
    });
    EXPECT_TRUE(InputQueryDlg(QStringLiteral("ESC name"), QStringLiteral("Name:"), value));
    EXPECT_EQ(shownCaption, QStringLiteral("ESC name"));
    EXPECT_EQ(shownValue, QStringLiteral("Front left"));
    EXPECT_EQ(value, QStringLiteral("Rear right"));

    OnNextModal([](QWidget* modal) {
        // The text is changed before Cancel, so an unchanged value shows that the entry was
        // dropped and not merely left alone.
        modal->findChild<QLineEdit*>()->setText(QStringLiteral("discarded"));
        ClickButton(modal, QStringLiteral("Cancel"));
    });
    EXPECT_FALSE(InputQueryDlg(QStringLiteral("ESC name"), QStringLiteral("Name:"), value));
    EXPECT_EQ(value, QStringLiteral("Rear right"));
}

// Captions were cut in the title bar ("Number of r\u2026 64 1.0.3.2"): an input
// dialog is at least as wide as its caption, with the program's name the
// window system adds, needs.
TEST_F(WidgetDialogTest, InputDialogsAreAsWideAsTheirCaptions)
{
    // The display name belongs to the whole application, so the old one is kept and set again at
    // the end.
    const QString oldName = QGuiApplication::applicationDisplayName();
    const QString program = QStringLiteral("TorvanSuite32xm 64 1.0.3.2");
    QGuiApplication::setApplicationDisplayName(program);
    for (const QString caption : {QStringLiteral("Number of retries when connecting ESC"),
                                  QStringLiteral("Timespan for scanning appropriate Bluetooth LE devices"),
                                  QStringLiteral("MTU for Bluetooth LE device \"...\"")}) {
        SCOPED_TRACE(caption.toStdString());
        int width = 0;
        QFont bold;
        OnNextModal([&](QWidget* modal) {
            // Width and font are copied while the dialog is open, as the window is not available
            // to the test after the call.
            width = modal->width();
            bold = modal->font();
            ClickButton(modal, QStringLiteral("Cancel"));
        });
        QString value = QStringLiteral("5");
        EXPECT_FALSE(InputQueryDlg(caption, QStringLiteral("           Range is 1 to 10 (Default = 5):"), value));
        bold.setBold(true);
        // The measure is the caption, a dash and the program name in the dialog's font made bold.
        // The dialog may be wider than that, but not narrower.
        EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(caption + QStringLiteral(" \u2014 ") + program));
    }
    QGuiApplication::setApplicationDisplayName(oldName);
}

// ---------------------------------------------------------------- file dialogs

TEST(MsgDialogTest, FileFiltersBecomeQtNameFilters)
{
    // Labels and patterns alternate, separated by "|", and ";" between patterns becomes a space. A
    // label that already ends in its own patterns gets them only once, as with "Binary file
    // (*.bin)|*.bin". If they differ, both stay: "Log (*.txt)|*.xlg" gives "Log (*.txt) (*.xlg)".
    // A label without a pattern gets "(*)", and an empty filter gives an empty list.
    struct {
        const char* Filter;
        QStringList Expected;
    } const cases[] = {
        {"Setup file|*.ini", {QStringLiteral("Setup file (*.ini)")}},
        {"Setup files|*.ini;*.ixi|All|*.*", {QStringLiteral("Setup files (*.ini *.ixi)"), QStringLiteral("All (*.*)")}},
        {"Binary file (*.bin)|*.bin|Hex file (*.hex)|*.hex",
         {QStringLiteral("Binary file (*.bin)"), QStringLiteral("Hex file (*.hex)")}},
        {"Setup files (*.ini;*.ixi)|*.ini;*.ixi", {QStringLiteral("Setup files (*.ini *.ixi)")}},
        {"Log (*.txt)|*.xlg", {QStringLiteral("Log (*.txt) (*.xlg)")}},
        {"Anything", {QStringLiteral("Anything (*)")}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtNameFilters(QLatin1String(c.Filter)), c.Expected) << c.Filter;
}

TEST_F(WidgetDialogTest, SaveDialogStartsInTheFolderAndAddsTheDefaultExtension)
{
    TTestFolders folders;
    TFileDialogRequest req;
    req.Title = QStringLiteral("Save setup");
    req.Filter = QStringLiteral("Setup file|*.ini");
    req.DefaultExt = QStringLiteral("ini");
    req.InitialDir = folders.DocumentsDir();
    req.FileName = QStringLiteral("ESC1");
    QString shownDir, shownName;
    QStringList shownFilters;
    OnNextModal([&](QWidget* modal) {
        auto* dlg = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dlg, nullptr);
        shownDir = dlg->directory().absolutePath();
        shownFilters = dlg->nameFilters();
        // This is the object name of the name field in Qt's own file dialog, so the test relies on
        // that dialog and not on a native one.
        auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        shownName = edit->text();
        // Typed without an extension, so the ".ini" in the chosen path can only come from
        // DefaultExt.
        edit->setText(QStringLiteral("quad"));
        ClickButton(modal, QStringLiteral("Save"));
    });
    QString chosen;
    ASSERT_TRUE(Ui().SaveFileDialog(req, chosen));
    // Both sides go through QDir, so a trailing "/" in the folder makes no difference.
    EXPECT_EQ(shownDir, QDir(folders.DocumentsDir()).absolutePath());
    EXPECT_EQ(shownName, QStringLiteral("ESC1"));
    EXPECT_EQ(shownFilters, QStringList{QStringLiteral("Setup file (*.ini)")});
    EXPECT_EQ(QDir::cleanPath(chosen), QDir(folders.DocumentsDir()).absoluteFilePath(QStringLiteral("quad.ini")));

    OnNextModal([](QWidget* modal) { ClickButton(modal, QStringLiteral("Cancel")); });
    // Emptied first, so that a path written despite Cancel would show up.
    chosen.clear();
    EXPECT_FALSE(Ui().SaveFileDialog(req, chosen));
    EXPECT_TRUE(chosen.isEmpty());
}

} // namespace
