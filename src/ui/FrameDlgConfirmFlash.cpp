/*
 * Builds a confirmation page, shows it modally and turns the answer into a bool. ConfirmFlash
 * creates the frame, Init fills in the texts and decides which labels and buttons show, and a
 * click on Yes or No passes through SetModalResult to the host window. The label heights depend on
 * wrapped text, so the window is sized after the first paint, when SizeToTexts runs from the event
 * queue.
 */
#include "FrameDlgConfirmFlash.h"

#include "FormModalDlg.h"
#include "ScreenShotHelper.h"
#include "ScreenshotButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* MakeLabel(QWidget* parent, const QString& name, int pointSize, bool bold, bool wrap)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setPointSize(pointSize);
    f.setBold(bold);
    l->setFont(f);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    l->setWordWrap(wrap);
    return l;
}

void SetTextColor(QLabel* label, QRgb color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(color));
    label->setPalette(p);
}

} // namespace

TfraConfirmFlash::TfraConfirmFlash(QWidget* owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("Confirm_Flash"));
    resize(602, 258);
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignTop);

    lblWarningTitle = MakeLabel(this, QStringLiteral("lblWarningTitle"), 22, true, false);
    lblWarningTitle->setText(QStringLiteral("W A R N I N G"));
    lblWarningTitle->setContentsMargins(5, 5, 5, 5);
    lbSevereWarning = MakeLabel(this, QStringLiteral("lbSevereWarning"), 14, false, true);
    lblWarning = MakeLabel(this, QStringLiteral("lblWarning"), 14, false, true);
    lblWarning->setContentsMargins(0, 0, 0, 10);
    lblInfo = MakeLabel(this, QStringLiteral("lblInfo"), 14, false, false);
    lblInfo->setContentsMargins(0, 10, 0, 10);
    lblFlashTo = MakeLabel(this, QStringLiteral("lblFlashTo"), 16, true, true);
    lblFlashTo->setContentsMargins(0, 0, 0, 10);
    lblFlashTo2 = MakeLabel(this, QStringLiteral("lblFlashTo2"), 14, false, false);
    for (QLabel* l : {lblWarningTitle, lbSevereWarning, lblWarning, lblInfo, lblFlashTo, lblFlashTo2})
        layout->addWidget(l);

    pnlBottomButtons = new QWidget(this);
    pnlBottomButtons->setObjectName(QStringLiteral("pnlBottomButtons"));
    pnlBottomButtons->setFixedHeight(41);
    auto* buttons = new QHBoxLayout(pnlBottomButtons);
    bntSaveScreenshot = NewScreenshotButton(QStringLiteral("bntSaveScreenshot"), pnlBottomButtons);
    // In a dialog, Enter goes to the default button. Making that the screenshot button keeps a
    // stray Enter from answering Yes and starting the flash.
    bntSaveScreenshot->setDefault(true);
    btnYes = new QPushButton(QStringLiteral("Yes"), pnlBottomButtons);
    btnYes->setObjectName(QStringLiteral("btnYes"));
    btnNo = new QPushButton(QStringLiteral("No"), pnlBottomButtons);
    btnNo->setObjectName(QStringLiteral("btnNo"));
    buttons->addWidget(bntSaveScreenshot);
    buttons->addStretch();
    buttons->addWidget(btnYes);
    buttons->addWidget(btnNo);
    buttons->addStretch();
    layout->addWidget(pnlBottomButtons);

    connect(btnYes, &QPushButton::clicked, this, [this] { btnYesClick(); });
    connect(btnNo, &QPushButton::clicked, this, [this] { btnNoClick(); });
    connect(bntSaveScreenshot, &QPushButton::clicked, this, [this] { bntSaveScreenshotClick(); });
}

void TfraConfirmFlash::Init(const QString& ASevereWarning, const QString& AWarning, const QString& AConfirmFlashMsg,
                            const QString& AFlashToInfo, const QString& AFlashToDetail)
{
    btnYes->setVisible(ASevereWarning.isEmpty());
    lblInfo->setText(AConfirmFlashMsg);
    lblFlashTo->setText(AFlashToInfo);
    lblFlashTo2->setText(AFlashToDetail);
    lbSevereWarning->setText(ASevereWarning);
    lblWarning->setText(AWarning);
    lblFlashTo2->setVisible(!AFlashToDetail.isEmpty());
    lbSevereWarning->setVisible(!ASevereWarning.isEmpty());
    lblWarning->setVisible(!AWarning.isEmpty());
    // The title shows for either kind of warning. Its colour tells them apart: red when there is a
    // severe warning, black when there is just an ordinary one.
    lblWarningTitle->setVisible(!ASevereWarning.isEmpty() || !AWarning.isEmpty());
    SetTextColor(lblWarningTitle, ASevereWarning.isEmpty() ? 0xff000000 : 0xffff0000);
}

void TfraConfirmFlash::SetModalResult(int Value)
{
    FModalResult = Value;
    // mrNone merely resets the stored result. Another value is also handed to the host window.
    if (Value != mrNone)
        SetHostModalResult(this, Value);
}

void TfraConfirmFlash::btnYesClick() { SetModalResult(mrYes); }
void TfraConfirmFlash::btnNoClick() { SetModalResult(mrNo); }

void TfraConfirmFlash::bntSaveScreenshotClick()
{
    SaveScreenshot(window(), QString(), objectName());
}

void TfraConfirmFlash::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (FPaintedOnce)
        return;
    // Set before the call is queued, because the resize in SizeToTexts causes further paints that
    // would otherwise queue it again.
    FPaintedOnce = true;
    // After this paint, once the labels know their heights.
    QMetaObject::invokeMethod(this, [this] { SizeToTexts(); }, Qt::QueuedConnection);
}

void TfraConfirmFlash::SizeToTexts()
{
    QWidget* host = window();
    // Without a surrounding dialog the frame is its own window, and there is no host to fit or
    // centre.
    if (host == this)
        return;
    adjustSize();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A button panel at y 200
    // with height 41 has bottom 240, so the content ends at 241, and the layout's bottom margin is
    // added to that.
    const int height = pnlBottomButtons->geometry().bottom() + 1 + layout()->contentsMargins().bottom();
    resize(width(), height);
    host->resize(host->width(), height);
    const QRect main = MainWindowBounds();
    // Centres the host on the main window. With a main window at left 100, width 1000, and a host
    // 600 wide, x is 100 + 500 - 300 = 300.
    host->move(main.left() + main.width() / 2 - host->width() / 2, main.top() + main.height() / 2 - host->height() / 2);
}

bool ConfirmFlash(const QString& ASevereWarning, const QString& AWarning, const QString& AConfirmFlashMsg,
                  const QString& AFlashToInfo, const QString& AFlashToDetail)
{
    auto* frame = new TfraConfirmFlash(DialogMainWindow());
    frame->Init(ASevereWarning, AWarning, AConfirmFlashMsg, AFlashToInfo, AFlashToDetail);
    const int result = ShowModalDlg(DialogMainWindow(), frame);
    // The frame is freed here once the modal call has returned. The answer is already held in
    // result, and a value other than mrYes counts as a refusal.
    delete frame;
    return result == mrYes;
}
