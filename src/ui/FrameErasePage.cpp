/*
 * Asks for a first and a last flash page and writes the choice back through the caller's pointers.
 * ShowErasePages creates the frame, Init stores the pointers and sets limits and start values, and
 * the frame is then run modally. While it is open, the spin boxes drive the address labels through
 * their change handlers. OK copies both numbers out before it reports its result, while Abort
 * reports without copying.
 */
#include "FrameErasePage.h"

#include "Abort.h"
#include "FormModalDlg.h"
#include "ScreenShotHelper.h"
#include "ScreenshotButton.h"
#include "StringFormat.h"
#include "UiService.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

namespace {

constexpr int FrameWidth = 280;
constexpr int FrameHeight = 150;
// A page number travels in one byte.
constexpr int MaxPageNumber = 255;

} // namespace

TfraErasePage::TfraErasePage(QWidget* owner)
    : QWidget(owner)
{
    setObjectName(QStringLiteral("Erase_Pages"));
    resize(FrameWidth, FrameHeight);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::StyledPanel);
    Bevel1->setGeometry(8, 8, FrameWidth - 16, 88);

    lblFirstPage = new QLabel(Bevel1);
    lblFirstPage->setObjectName(QStringLiteral("lblFirstPage"));
    lblFirstPage->setGeometry(12, 14, 80, 22);
    speFirstPage = new QSpinBox(Bevel1);
    speFirstPage->setObjectName(QStringLiteral("speFirstPage"));
    speFirstPage->setGeometry(96, 12, 70, 26);
    lblFirstAddress = new QLabel(Bevel1);
    lblFirstAddress->setObjectName(QStringLiteral("lblFirstAddress"));
    lblFirstAddress->setGeometry(176, 14, 80, 22);

    lblLastPage = new QLabel(Bevel1);
    lblLastPage->setObjectName(QStringLiteral("lblLastPage"));
    lblLastPage->setGeometry(12, 50, 80, 22);
    speLastPage = new QSpinBox(Bevel1);
    speLastPage->setObjectName(QStringLiteral("speLastPage"));
    speLastPage->setGeometry(96, 48, 70, 26);
    lblLastAddress = new QLabel(Bevel1);
    lblLastAddress->setObjectName(QStringLiteral("lblLastAddress"));
    lblLastAddress->setGeometry(176, 50, 80, 22);

    bntSaveScreenshot = NewScreenshotButton(QStringLiteral("bntSaveScreenshot"), this);
    bntSaveScreenshot->move(4, FrameHeight - 33);
    btnAbort = new QPushButton(this);
    btnAbort->setObjectName(QStringLiteral("btnAbort"));
    btnAbort->setGeometry(FrameWidth - 184, FrameHeight - 40, 80, 27);
    // Without this, the button could become the dialog's default on gaining focus and take the
    // Enter key from OK.
    btnAbort->setAutoDefault(false);
    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(FrameWidth - 96, FrameHeight - 40, 80, 27);
    btnOK->setDefault(true);

    btnOK->setText(QStringLiteral("OK"));
    btnAbort->setText(QStringLiteral("Abort"));
    lblFirstPage->setText(QStringLiteral("First Page"));
    lblLastPage->setText(QStringLiteral("Last Page"));

    connect(speFirstPage, &QSpinBox::valueChanged, this, &TfraErasePage::speFirstPageChange);
    connect(speLastPage, &QSpinBox::valueChanged, this, &TfraErasePage::speLastPageChange);
    connect(btnOK, &QPushButton::clicked, this, &TfraErasePage::btnOKClick);
    connect(btnAbort, &QPushButton::clicked, this, &TfraErasePage::btnAbortClick);
    connect(bntSaveScreenshot, &QPushButton::clicked, this, &TfraErasePage::bntSaveScreenshotClick);
}

bool TfraErasePage::Init(quint8* ApFirstPage, quint8* ApLastPage, int AFlashPageSize, int APageCount)
{
    if (!ApFirstPage || !ApLastPage || AFlashPageSize <= 0 || APageCount <= 0)
        return false;
    FpFirstPage = ApFirstPage;
    FpLastPage = ApLastPage;
    // Must be set before the boxes change: their signals are already connected, and the handlers
    // multiply by this size.
    FFlashPageSize = AFlashPageSize;
    // Pages count from 0, so 64 pages allow 0 to 63, while 512 pages stop at 255.
    const int maxPage = std::min(MaxPageNumber, APageCount - 1);
    for (QSpinBox* box : {speFirstPage, speLastPage})
        box->setRange(0, maxPage);
    // The boxes clamp what they are given, so a start page of 200 with 64 pages shows as 63.
    speFirstPage->setValue(*ApFirstPage);
    speLastPage->setValue(*ApLastPage);
    // valueChanged is not emitted when the value stays the same, so both labels are filled here as
    // well; a start page of 0 in a new frame would otherwise leave its address blank.
    speFirstPageChange();
    speLastPageChange();
    return true;
}

void TfraErasePage::SetModalResult(int result)
{
    FModalResult = result;
    SetHostModalResult(this, result);
}

QString TfraErasePage::AddressText(int page) const
{
    // Page 3 with 512-byte pages gives 1536, shown as 0x0600; the precision pads to at least four
    // digits.
    return Format(QStringLiteral("0x%0.4x"), page * FFlashPageSize);
}

void TfraErasePage::speFirstPageChange()
{
    lblFirstAddress->setText(AddressText(speFirstPage->value()));
}

void TfraErasePage::speLastPageChange()
{
    lblLastAddress->setText(AddressText(speLastPage->value()));
}

void TfraErasePage::btnOKClick()
{
    // Only OK hands the pages to the caller; Abort leaves them as they were.
    if (FpFirstPage && FpLastPage) {
        *FpFirstPage = quint8(speFirstPage->value());
        *FpLastPage = quint8(speLastPage->value());
    }
    SetModalResult(mrOk);
}

void TfraErasePage::btnAbortClick()
{
    SetModalResult(mrCancel);
}

void TfraErasePage::bntSaveScreenshotClick()
{
    // When the frame is itself the top-level window there is no host dialog to capture, and the
    // click does nothing.
    if (window() != this)
        CatchAbort([this] { SaveScreenshot(window(), objectName(), QString()); });
}

int ShowErasePages(QWidget* owner, quint8& firstPage, quint8& lastPage, int flashPageSize, int pageCount)
{
    auto* frame = new TfraErasePage;
    int result = mrNone;
    // If Init refuses its arguments, no dialog opens and the caller gets mrNone with both page
    // numbers untouched.
    if (frame->Init(&firstPage, &lastPage, flashPageSize, pageCount))
        result = ShowModalDlg(owner, frame);
    // The frame was created without a parent and is owned here, so ShowModalDlg must return with
    // it still alive.
    delete frame;
    return result;
}
