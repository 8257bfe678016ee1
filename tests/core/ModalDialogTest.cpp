/*
 * Tests the windows that host a frame widget as a modal or non-modal dialog. ShowModalDlg returns
 * only once the dialog has ended, so each modal test first registers a script with OnNextModal
 * that drives the open window through its buttons, keys or close(). The frame's buttons pass their
 * result to the window with SetHostModalResult. Windows are deleted through Qt's deferred
 * deletion, so the tests send those events themselves to see the window and its frame go.
 */
#include "Abort.h"
#include "DialogTestDriver.h"
#include "FormModalDlg.h"
#include "UiService.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A small dialog page: a line edit and two buttons that set the modal result.
class TfraSample : public QWidget {
public:
    // The window derives its texts from this name: "Motor_Test" gives the caption "Motor Test" and
    // the window name "FormMotor_Test".
    explicit TfraSample(const QString& name = QStringLiteral("Motor_Test"))
    {
        setObjectName(name);
        resize(200, 100);
        auto* l = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        l->addWidget(edit);
        auto* ok = new QPushButton(QStringLiteral("Run"), this);
        auto* ignore = new QPushButton(QStringLiteral("Skip"), this);
        l->addWidget(ok);
        l->addWidget(ignore);
        connect(ok, &QPushButton::clicked, this, [this] {
            // The text is stored before the result is set, so the caller finds it in the frame
            // once ShowModalDlg has returned.
            Entered = edit->text();
            SetHostModalResult(this, mrOk);
        });
        connect(ignore, &QPushButton::clicked, this, [this] { SetHostModalResult(this, mrIgnore); });
    }
    QLineEdit* edit;
    QString Entered;
};

// Gives every test a main window with a known geometry and clears away whatever dialog a test
// leaves behind.
class ModalDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FMain.setGeometry(100, 50, 800, 600);
        SetDialogMainWindow(&FMain);
    }
    void TearDown() override
    {
        // The dialog is ended first and the main window then deregistered, because FMain is
        // destroyed with the fixture. Sending the deferred deletions last keeps old windows from
        // reaching into the next test.
        EndNonModalDlg();
        SetDialogMainWindow(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QMainWindow FMain;
};

TEST_F(ModalDialogTest, TheFramesButtonSetsTheResultAndTheCallerReadsTheFrameAfterwards)
{
    // A plain pointer, because the window deletes the frame along with itself. The frame may be
    // read until the deferred deletions are sent further down.
    auto* frame = new TfraSample;
    QPointer<QWidget> window;
    QString caption, windowName;
    QRect bounds;
    int shows = 0;
    QWidget* showSender = nullptr;
    OnNextModal([&](QWidget* modal) {
        window = modal;
        caption = modal->windowTitle();
        windowName = modal->objectName();
        // The outer top left corner is paired with the client size. A 200x100 frame over a main
        // window at (100, 50) of 800x600 puts the corner at 100 + 300 = 400 and 50 + 250 = 300.
        bounds = QRect(modal->frameGeometry().topLeft(), modal->size());
        frame->edit->setText(QStringLiteral("1500"));
        ClickButton(modal, QStringLiteral("Run"));
    });
    const int result = ShowModalDlg(nullptr, frame, [&](QWidget* sender) {
        ++shows;
        showSender = sender;
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(frame->Entered, QStringLiteral("1500"));
    EXPECT_EQ(caption, QStringLiteral("Motor Test"));
    EXPECT_EQ(windowName, QStringLiteral("FormMotor_Test"));
    // A client area of the frame's size, the window centred on the main window.
    EXPECT_EQ(bounds, QRect(100 + (800 - 200) / 2, 50 + (600 - 100) / 2, 200, 100));
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(showSender, window.data());

    // The window goes later, the frame with it unless the caller freed it first.
    ASSERT_FALSE(window.isNull());
    // A QPointer turns null when its widget is destroyed, so the deletion can be checked without
    // touching freed memory.
    QPointer<QWidget> framePtr = frame;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(framePtr.isNull());
}

TEST_F(ModalDialogTest, ClosingTheWindowAsksTheCloseQueryAndGivesCancel)
{
    // Here the caller owns the frame. It is freed at the end of the test, before TearDown deletes
    // the window, and a deleted child leaves its parent's list by itself.
    auto frame = std::make_unique<TfraSample>();
    int asked = 0;
    bool allow = false;
    bool stayedOpen = false;
    OnNextModal([&](QWidget* modal) {
        modal->close();                       // refused
        stayedOpen = modal->isVisible();
        // The key goes to the edit but still counts as a request to close the window, so the query
        // is asked again.
        QTest::keyClick(frame->edit, Qt::Key_Escape); // refused
        stayedOpen = stayedOpen && modal->isVisible();
        allow = true;
        modal->close();
    });
    const int result = ShowModalDlg(nullptr, frame.get(), {}, [&](bool& canClose) {
        ++asked;
        canClose = allow;
    });
    EXPECT_EQ(result, mrCancel);
    EXPECT_TRUE(stayedOpen);
    // One query each for the refused close(), the refused Escape and the final close().
    EXPECT_EQ(asked, 3);

    // A refused close query also holds back a button's result.
    allow = false;
    // The same frame is shown again in a new dialog. The first click on Skip is refused and the
    // window stays; the second is allowed and delivers mrIgnore.
    OnNextModal([&](QWidget* modal) {
        ClickButton(modal, QStringLiteral("Skip"));
        stayedOpen = modal->isVisible();
        allow = true;
        ClickButton(modal, QStringLiteral("Skip"));
    });
    EXPECT_EQ(ShowModalDlg(nullptr, frame.get(), {}, [&](bool& canClose) { canClose = allow; }), mrIgnore);
    EXPECT_TRUE(stayedOpen);
}

TEST_F(ModalDialogTest, TheKeyPreviewDecidesWhetherEscapeClosesTheWindow)
{
    auto frame = std::make_unique<TfraSample>();
    QList<int> previewed;
    bool stayedOpen = false;
    OnNextModal([&](QWidget* modal) {
        frame->edit->setFocus();
        QTest::keyClick(frame->edit, Qt::Key_A);
        QTest::keyClick(frame->edit, Qt::Key_Escape); // made a key for the edit only
        stayedOpen = modal->isVisible();
        ClickButton(modal, QStringLiteral("Skip"));
    });
    // The preview sees each key before the edit does. Setting isDialog to false for Escape takes
    // away its closing effect, so the dialog ends only with the click on Skip.
    const int result = ShowModalDlg(nullptr, frame.get(), {}, {},
                                    [&](int key, QChar, Qt::KeyboardModifiers, bool& isDialog) {
                                        previewed << key;
                                        if (key == Qt::Key_Escape)
                                            isDialog = false;
                                    });
    EXPECT_EQ(result, mrIgnore);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(previewed, (QList<int>{Qt::Key_A, Qt::Key_Escape}));
    // The previewed letter still reached the edit, and Escape added no text.
    EXPECT_EQ(frame->edit->text(), QStringLiteral("a"));
}

// The window's hooks run from Qt's event handlers: a silent abort in one of
// them ends that hook and never unwinds through Qt. An aborted close query
// keeps the window open.
TEST_F(ModalDialogTest, ASilentAbortInAHookEndsOnlyThatHook)
{
    auto frame = std::make_unique<TfraSample>();
    int closeAsked = 0;
    bool stayedOpen = false;
    OnNextModal([&](QWidget* modal) {
        frame->edit->setFocus();
        QTest::keyClick(frame->edit, Qt::Key_B);
        modal->close();
        stayedOpen = modal->isVisible();
        ClickButton(modal, QStringLiteral("Skip"));
    });
    int result = mrNone;
    EXPECT_NO_THROW(result = ShowModalDlg(
                        nullptr, frame.get(), [](QWidget*) { Abort(); },
                        [&](bool& canClose) {
                            // Allowed before the abort, so the window can only stay open because
                            // of the abort itself, not because of the flag.
                            canClose = true;
                            if (++closeAsked == 1)
                                Abort();
                        },
                        [](int, QChar, Qt::KeyboardModifiers, bool&) { Abort(); }));
    EXPECT_EQ(result, mrIgnore);
    EXPECT_TRUE(stayedOpen);
    // The first query comes from close() and aborts; the second comes from the Skip button and
    // lets the dialog end.
    EXPECT_EQ(closeAsked, 2);
    // The preview aborted on this key too, yet the key still reached the edit.
    EXPECT_EQ(frame->edit->text(), QStringLiteral("b"));
}

TEST_F(ModalDialogTest, ASecondNonModalDialogClosesTheFirstWithoutAskingIt)
{
    int asked = 0;
    auto* first = new TfraSample(QStringLiteral("First"));
    // This query would refuse every close. It must not be asked when another non-modal dialog
    // takes over, so the count stays 0.
    ASSERT_TRUE(ShowNonModalDlg(nullptr, first, QString(), {}, [&](bool& canClose) {
        ++asked;
        canClose = false;
    }));
    QPointer<TfrmModalDlg> firstWindow = NonModalDlg();
    ASSERT_FALSE(firstWindow.isNull());
    EXPECT_TRUE(firstWindow->isVisible());
    // An empty caption falls back to the frame's name, while the second dialog shows the caption
    // it is given.
    EXPECT_EQ(firstWindow->windowTitle(), QStringLiteral("First"));
    EXPECT_TRUE(firstWindow->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(firstWindow->windowFlags() & Qt::WindowCloseButtonHint);

    auto* second = new TfraSample(QStringLiteral("Second"));
    ASSERT_TRUE(ShowNonModalDlg(nullptr, second, QStringLiteral("Flashing"), {}, {}));
    EXPECT_EQ(asked, 0);
    // The replaced window is hidden at once but still exists, since its deletion waits for the
    // deferred delete events.
    EXPECT_FALSE(firstWindow.isNull() || firstWindow->isVisible());
    ASSERT_NE(NonModalDlg(), nullptr);
    EXPECT_EQ(NonModalDlg()->Frame(), second);
    EXPECT_EQ(NonModalDlg()->windowTitle(), QStringLiteral("Flashing"));

    EXPECT_TRUE(EndNonModalDlg());
    EXPECT_EQ(NonModalDlg(), nullptr);
    // With no dialog left there is nothing to end, and the return value says so.
    EXPECT_FALSE(EndNonModalDlg());
    QPointer<QWidget> secondPtr = second;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstWindow.isNull());
    EXPECT_TRUE(secondPtr.isNull());
}

} // namespace
