/*
 * Opens the program's own message dialog and checks its size, place, icon, caption, buttons and
 * result. The call that shows it returns only when the dialog is closed, so a test first hands a
 * callback to OnNextModal; this runs while the dialog is open, reads it and presses a button. The
 * fixture supplies the main window over which the dialog has to be centred.
 */
#include "DialogTestDriver.h"
#include "FormModalDlg.h"
#include "FrameMyMsgDlg.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

namespace {

class MyMsgDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 1000 x 800 at the origin puts the centre at about (500, 400), the point the centring
        // checks below use.
        FMain.setGeometry(0, 0, 1000, 800);
        SetDialogMainWindow(&FMain);
    }
    void TearDown() override
    {
        // FMain dies with the fixture, so the dialog code must let go of it first. The deferred
        // deletes are then carried out here, so that widgets waiting for deletion do not reach
        // into the next test.
        SetDialogMainWindow(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QMainWindow FMain;
};

// Plain copies taken while the dialog is open, so a test can compare them after the dialog has
// ended.
struct TShown {
    QSize Client;
    QSize Label;
    QPoint Centre;
    QString Caption;
    QStringList VisibleIcons;
    QStringList VisibleButtons;
};

// Shows the own dialog, records what it looks like and presses the first button.
TShown ShowAndRead(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons)
{
    TShown shown;
    // Has to be set before MyMessageDlg() is called. The references it captures stay valid because
    // it runs inside that call.
    OnNextModal([&](QWidget* modal) {
        auto* frame = modal->findChild<TfraMyMsgDlg*>();
        ASSERT_NE(frame, nullptr);
        shown.Client = modal->size();
        shown.Label = frame->lblMsg->size();
        shown.Centre = modal->frameGeometry().center();
        shown.Caption = modal->windowTitle();
        // isVisibleTo(frame) tells whether the icon would show if the frame did, so the answer
        // does not depend on the state of the windows above it.
        for (QLabel* icon : {frame->imgWarning, frame->imgError, frame->imgInformation, frame->imgConfirmation})
            if (icon->isVisibleTo(frame))
                shown.VisibleIcons << icon->objectName();
        for (QPushButton* b : frame->lytBottom->findChildren<QPushButton*>())
            if (b->isVisibleTo(frame))
                shown.VisibleButtons << b->text();
        // One of the two ways out must be taken, or the modal call below would not return.
        if (!shown.VisibleButtons.isEmpty())
            ClickButton(modal, shown.VisibleButtons.first());
        else
            modal->close();
    });
    MyMessageDlg(msg, type, buttons, mbOK);
    return shown;
}

TEST_F(MyMsgDlgTest, TheWindowFitsTheLabelOrTheButtonsWhicheverIsWider)
{
    const QString longLine = QStringLiteral("Flashing ESC 3 of 4 failed: the bootloader stopped answering after page 0x7C00.");
    const QString threeLines = QStringLiteral("Line one of three\nLine two\nLine three");
    struct {
        const char* Name;
        QString Text;
        TMsgDlgButtons Buttons;
        bool ButtonsWider;
    } const cases[] = {
        {"one word, Yes/No", QStringLiteral("Sure?"), {mbYes, mbNo}, true},
        {"one word, OK", QStringLiteral("Done"), {mbOK}, false},
        {"long line, OK", longLine, {mbOK}, false},
        {"long line, Abort/Ignore", longLine, {mbAbort, mbIgnore}, false},
        {"three lines, Yes/No", threeLines, {mbYes, mbNo}, true},
    };
    for (const auto& c : cases) {
        const TShown s = ShowAndRead(c.Text, mtWarning, c.Buttons);
        // The button row needs 20 plus 100 per button: 120 for OK, 220 for Yes and No.
        int buttons = 20;
        for (TMsgDlgBtn b : {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbIgnore, mbClose})
            buttons += c.Buttons.Contains(b) ? 100 : 0;
        // Label X 79 plus its margins 15 and 15; label Y 30, margins, bottom row 47.
        const int labelWidth = s.Label.width() + 109;
        // The wider of the two decides. "Sure?" with Yes and No gets 220 as long as its label
        // stays below 220 - 109 = 111.
        EXPECT_EQ(s.Client.width(), c.ButtonsWider ? buttons : labelWidth) << c.Name;
        // Label widths depend on the font, so the table's own claim is checked too; otherwise a
        // case could quietly test the other branch.
        EXPECT_EQ(c.ButtonsWider, buttons > labelWidth) << c.Name;
        EXPECT_EQ(s.Client.height(), s.Label.height() + 107) << c.Name;
        // One pixel of play, because the centre of a rectangle with an even side falls between two
        // pixels and is rounded.
        EXPECT_LE(std::abs(s.Centre.x() - 500), 1) << c.Name;
        EXPECT_LE(std::abs(s.Centre.y() - 400), 1) << c.Name;
    }
    // A longer text makes a larger label, and the window grows with it.
    EXPECT_GT(ShowAndRead(threeLines, mtWarning, {mbOK}).Client.height(),
              ShowAndRead(QStringLiteral("Line one of three"), mtWarning, {mbOK}).Client.height());
}

TEST_F(MyMsgDlgTest, TheTypeGivesTheIconAndTheCaption)
{
    struct {
        TMsgDlgType Type;
        const char* Caption;
        const char* Icon;
    } const cases[] = {
        {mtWarning, "Warning", "imgWarning"},
        {mtError, "Error", "imgError"},
        {mtInformation, "Information", "imgInformation"},
        {mtConfirmation, "Confirmation", "imgConfirmation"},
    };
    for (const auto& c : cases) {
        const TShown s = ShowAndRead(QStringLiteral("Text"), c.Type, {mbOK});
        EXPECT_EQ(s.Caption, QLatin1String(c.Caption));
        EXPECT_EQ(s.VisibleIcons, QStringList{QLatin1String(c.Icon)});
    }
    // A custom type has no icon of its own, so all four must stay hidden.
    const TShown custom = ShowAndRead(QStringLiteral("Text"), mtCustom, {mbOK});
    EXPECT_TRUE(custom.VisibleIcons.isEmpty());
}

TEST_F(MyMsgDlgTest, OnlyTheButtonsOfTheSetShowInTheirOrder)
{
    // The set has no order: {mbNo, mbYes} still shows Yes before No. Three buttons need 20 + 3 *
    // 100 = 320.
    struct {
        TMsgDlgButtons Buttons;
        QStringList Shown;
        int Width;
    } const cases[] = {
        {{mbOK}, {QStringLiteral("OK")}, 120},
        {{mbNo, mbYes}, {QStringLiteral("Yes"), QStringLiteral("No")}, 220},
        {{mbOK, mbCancel}, {QStringLiteral("OK"), QStringLiteral("Cancel")}, 220},
        {{mbIgnore, mbAbort, mbClose}, {QStringLiteral("Abort"), QStringLiteral("Ignore"), QStringLiteral("Close")}, 320},
    };
    for (const auto& c : cases) {
        // ButtonsWidth() must be right on a bare frame that was never shown.
        TfraMyMsgDlg frame;
        frame.SetButtons(c.Buttons);
        EXPECT_EQ(frame.ButtonsWidth(), c.Width);
        EXPECT_EQ(ShowAndRead(QStringLiteral("x"), mtInformation, c.Buttons).VisibleButtons, c.Shown);
    }
}

TEST_F(MyMsgDlgTest, EachButtonEndsTheDialogWithItsResult)
{
    struct {
        const char* Caption;
        TMsgDlgBtn Button;
        int Result;
    } const cases[] = {
        {"Yes", mbYes, mrYes},       {"No", mbNo, mrNo},         {"OK", mbOK, mrOk},
        {"Cancel", mbCancel, mrCancel}, {"Abort", mbAbort, mrAbort}, {"Ignore", mbIgnore, mrIgnore},
        {"Close", mbClose, mrClose},
    };
    for (const auto& c : cases) {
        OnNextModal([&](QWidget* modal) { ClickButton(modal, QLatin1String(c.Caption)); });
        // mbHelp goes along in each set, so the result must come from the button clicked and not
        // from the set having just one member.
        EXPECT_EQ(MyMessageDlg(QStringLiteral("Choose"), mtConfirmation, {c.Button, mbHelp}, c.Button), c.Result)
            << c.Caption;
    }
}

} // namespace
