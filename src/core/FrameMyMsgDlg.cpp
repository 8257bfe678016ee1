/*
 * Lays out a message box with all icons and buttons created hidden, then shows those that the
 * setters pick. MyMessageDlg drives it: it sets type, buttons, text and default button, then has
 * ShowModalDlg host the frame. FormShow sizes the host from the label and the summed button width,
 * so the setters must have run by then. A click stores its result in the frame and passes it to
 * the host.
 */
#include "FrameMyMsgDlg.h"

#include "FormModalDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <cmath>

namespace {

// Form resource geometry.
constexpr int LabelX = 79;
constexpr int LabelY = 30;
// Counted twice in each direction when FormShow sizes the window.
constexpr int LabelMargin = 15;
// Equals the button height plus its margins: 10 + 27 + 10 = 47.
constexpr int BottomHeight = 47;
constexpr int ButtonWidth = 80;
constexpr int ButtonHeight = 27;
constexpr int ButtonMarginTop = 10;
// Serves as the gap between buttons as well as the space at the right edge.
constexpr int ButtonMarginRight = 20;
constexpr int ButtonMarginBottom = 10;

// The four icons share one spot, so at most one should be visible. The spot ends at x = 64, left
// of the label at 79.
QLabel* MakeIcon(QWidget* parent, const char* name, QStyle::StandardPixmap pixmap)
{
    auto* img = new QLabel(parent);
    img->setObjectName(QLatin1String(name));
    img->setGeometry(32, 24, 32, 32);
    img->setPixmap(QApplication::style()->standardIcon(pixmap).pixmap(32, 32));
    img->hide();
    return img;
}

} // namespace

TfraMyMsgDlg::TfraMyMsgDlg(QWidget* owner)
    : QWidget(owner)
{
    setObjectName(QStringLiteral("fraMyMsgDlg"));
    // Qt holds back the resize event of a widget that is not visible yet, so resizeEvent does not
    // run before lytBottom exists.
    resize(389, 332);

    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    // Without wrapping the label grows as wide as its longest line, and plain text keeps markup
    // characters in a message literal.
    lblMsg->setWordWrap(false);
    lblMsg->setTextFormat(Qt::PlainText);
    lblMsg->move(LabelX, LabelY);

    imgWarning = MakeIcon(this, "imgWarning", QStyle::SP_MessageBoxWarning);
    imgError = MakeIcon(this, "imgError", QStyle::SP_MessageBoxCritical);
    imgInformation = MakeIcon(this, "imgInformation", QStyle::SP_MessageBoxInformation);
    imgConfirmation = MakeIcon(this, "imgConfirmation", QStyle::SP_MessageBoxQuestion);

    lytBottom = new QWidget(this);
    lytBottom->setObjectName(QStringLiteral("lytBottom"));
    auto* row = new QHBoxLayout(lytBottom);
    row->setContentsMargins(0, ButtonMarginTop, ButtonMarginRight, ButtonMarginBottom);
    row->setSpacing(ButtonMarginRight);
    // The stretch takes up the free space on the left and pushes the buttons to the right edge.
    row->addStretch(1);
    struct TButtonDef {
        QPushButton** Field;
        const char* Name;
        const char* Caption;
        int Result;
    };
    const TButtonDef defs[] = {
        {&btnYes, "btnYes", "Yes", mrYes},         {&btnNo, "btnNo", "No", mrNo},
        {&btnOK, "btnOK", "OK", mrOk},             {&btnCancel, "btnCancel", "Cancel", mrCancel},
        {&btnAbort, "btnAbort", "Abort", mrAbort}, {&btnRetry, "btnRetry", "Retry", mrRetry},
        {&btnIgnore, "btnIgnore", "Ignore", mrIgnore}, {&btnClose, "btnClose", "Close", mrClose},
    };
    // The order of defs is the order on screen. The layout leaves out hidden buttons, so the
    // visible ones close up without gaps.
    for (const TButtonDef& def : defs) {
        auto* b = new QPushButton(QLatin1String(def.Caption), lytBottom);
        b->setObjectName(QLatin1String(def.Name));
        b->setFixedSize(ButtonWidth, ButtonHeight);
        b->hide();
        // Copied for the lambda, because defs is gone once the constructor returns.
        const int result = def.Result;
        connect(b, &QPushButton::clicked, this, [this, result] { SetModalResult(result); });
        row->addWidget(b);
        *def.Field = b;
    }
}

// A type outside the table, such as mtCustom, hides all four icons and leaves the object name as
// it was.
void TfraMyMsgDlg::SetDialogType(TMsgDlgType type)
{
    FDialogType = type;
    struct TTypeView {
        TMsgDlgType Type;
        QLabel* Icon;
        const char* Name;
    };
    const TTypeView views[] = {
        {mtWarning, imgWarning, "Warning"},
        {mtError, imgError, "Error"},
        {mtInformation, imgInformation, "Information"},
        {mtConfirmation, imgConfirmation, "Confirmation"},
    };
    for (const TTypeView& v : views) {
        v.Icon->setVisible(v.Type == type);
        if (v.Type == type)
            setObjectName(QLatin1String(v.Name));
    }
}

void TfraMyMsgDlg::SetButtons(TMsgDlgButtons buttons)
{
    FButtons = buttons;
    // Starts with the margin on one side, and a shown button adds its width plus a gap: Yes and No
    // give 20 + 100 + 100 = 220.
    FButtonsWidth = ButtonMarginRight;
    for (TMsgDlgBtn b : {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbIgnore, mbClose}) {
        if (!buttons.Contains(b))
            continue;
        QPushButton* button = ButtonOf(b);
        button->show();
        FButtonsWidth += button->width() + ButtonMarginRight;
    }
}

void TfraMyMsgDlg::SetModalResult(int result)
{
    FModalResult = result;
    SetHostModalResult(this, result);
}

void TfraMyMsgDlg::SetMessage(const QString& msg)
{
    lblMsg->setText(msg);
    lblMsg->adjustSize();
}

void TfraMyMsgDlg::FormShow(QWidget*)
{
    lblMsg->adjustSize();
    QWidget* host = window();
    // A frame that is its own window has no host to size or centre.
    if (host != this) {
        // The wider need wins. With Yes and No (220), a label of 300 gives 79 + 300 + 30 = 409,
        // while a label of 50 gives only 159 and the buttons decide.
        const int width = std::max<int>(std::lround(LabelX + lblMsg->width() + 2.0 * LabelMargin), FButtonsWidth);
        const int height = std::lround(LabelY + lblMsg->height() + 2.0 * LabelMargin + BottomHeight);
        host->resize(width, height);
        const QRect main = MainWindowBounds();
        // Taken after the resize, since centring needs the final size: a main window at 100 with
        // width 1000 and a frame of 400 give x = 100 + 500 - 200 = 400.
        const QRect own = host->frameGeometry();
        host->move(main.left() + main.width() / 2 - own.width() / 2, main.top() + main.height() / 2 - own.height() / 2);
    }
    QPushButton* def = ButtonOf(FDefaultButton);
    // isHidden looks at the button's own state, while isVisible would also depend on its ancestors
    // being visible. A default button that was not shown gets no focus.
    if (def && !def->isHidden())
        def->setFocus();
}

void TfraMyMsgDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the button strip at the lower edge: at a height of 332 it starts at 285.
    lytBottom->setGeometry(0, height() - BottomHeight, width(), BottomHeight);
}

// Null for a value without a button here, which FormShow tests before it sets the focus.
QPushButton* TfraMyMsgDlg::ButtonOf(TMsgDlgBtn button) const
{
    switch (button) {
    case mbYes: return btnYes;
    case mbNo: return btnNo;
    case mbOK: return btnOK;
    case mbCancel: return btnCancel;
    case mbAbort: return btnAbort;
    case mbRetry: return btnRetry;
    case mbIgnore: return btnIgnore;
    case mbClose: return btnClose;
    default: return nullptr;
    }
}

int MyMessageDlg(const QString& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, TMsgDlgBtn defaultButton)
{
    auto* frame = new TfraMyMsgDlg;
    frame->SetDialogType(dlgType);
    frame->SetButtons(buttons);
    frame->SetMessage(msg);
    frame->SetDefaultButton(defaultButton);
    // The frame has to survive the modal run, as it is deleted only afterwards; the result is
    // already held in a local by then.
    const int result = ShowModalDlg(nullptr, frame, [frame](QWidget* sender) { frame->FormShow(sender); });
    delete frame;
    return result;
}
