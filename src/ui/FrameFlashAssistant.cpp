/*
 * Builds the flash assistant's widgets by hand and wires them to a TFlashAssistantView, which
 * holds the selections and supplies the texts and items. User input goes to the view first (a
 * selector choice, a selector about to open, a list row being accepted), and UpdateControls then
 * reads the items and indexes back, so the widgets keep no selection state of their own. Init has
 * to run before the dialog is of use, because the handlers do nothing while FView is null.
 * ShowFlashAssistantDialog runs the whole cycle modally, and InstallFlashDialogs hands it to the
 * widget UI service together with the confirmation dialog.
 */
#include "FrameFlashAssistant.h"

#include "FormModalDlg.h"
#include "FrameDlgConfirmFlash.h"
#include "ScreenShotHelper.h"
#include "ScreenshotButton.h"
#include "WidgetUiService.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The Ignore button hands the choice to a file dialog; say so, since a
// fresh install has no firmware in the list at all.
const QString sOpenHexFileCaption = QStringLiteral("Open Hex File...");
const QString sOpenHexFileHint = QStringLiteral("Choose a hex file on disk instead of an image from the list.");
const QString sEmptyListText =
    QStringLiteral("No firmware for this ESC in the list.\nClick \"%1\" to choose a hex file on disk.")
        .arg(sOpenHexFileCaption);

// A pointSize of 0 keeps the size of the inherited font and changes just the weight.
QLabel* BoldLabel(QWidget* parent, const QString& name, int pointSize = 0)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setBold(true);
    if (pointSize > 0)
        f.setPointSize(pointSize);
    l->setFont(f);
    return l;
}

// Replaces the entries and then sets the index explicitly, because a combo box selects its first
// entry by itself when items are added to an empty one. An index of -1 leaves the box without a
// selection.
void SetItems(QComboBox* box, const QStringList& items, int index)
{
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(index);
}

} // namespace

TfraFlashAssistant::TfraFlashAssistant(QWidget* owner) : QWidget(owner)
{
    resize(666, 349);
    auto* layout = new QVBoxLayout(this);

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto* top = new QGridLayout(pnlTop);
    lblCurrentESC = BoldLabel(pnlTop, QStringLiteral("lblCurrentESC"), 16);
    lblESCCurrent = new QLabel(QStringLiteral("Current:"), pnlTop);
    lblLayout = BoldLabel(pnlTop, QStringLiteral("lblLayout"));
    lblNewTarget = new QLabel(QStringLiteral("Flash to:"), pnlTop);
    lblType = BoldLabel(pnlTop, QStringLiteral("lblType"));
    lblRevsionStatic = new QLabel(QStringLiteral("Firmware Rev.:"), pnlTop);
    lblRev = BoldLabel(pnlTop, QStringLiteral("lblRev"));
    cbbSelectESC = new TDropDownComboBox(pnlTop);
    cbbSelectESC->setObjectName(QStringLiteral("cbbSelectESC"));
    cbbSelectESC->setEnabled(false);
    cbbSelectESCMode = new TDropDownComboBox(pnlTop);
    cbbSelectESCMode->setObjectName(QStringLiteral("cbbSelectESCMode"));
    cbbSelectESCMode->setEnabled(false);
    cbbSelectTorvanRevision = new TDropDownComboBox(pnlTop);
    cbbSelectTorvanRevision->setObjectName(QStringLiteral("cbbSelectTorvanRevision"));
    cbbSelectTorvanRevision->setMaxVisibleItems(30);
    top->addWidget(lblCurrentESC, 0, 0, 1, 4);
    top->addWidget(lblESCCurrent, 1, 0);
    top->addWidget(lblLayout, 1, 1);
    top->addWidget(lblNewTarget, 1, 2);
    top->addWidget(lblType, 1, 3);
    top->addWidget(lblRevsionStatic, 1, 4);
    top->addWidget(lblRev, 1, 5);
    top->addWidget(cbbSelectESC, 2, 0, 1, 2);
    top->addWidget(cbbSelectESCMode, 2, 2, 1, 2);
    top->addWidget(cbbSelectTorvanRevision, 2, 4, 1, 2);
    layout->addWidget(pnlTop);

    lbBuildInHexFiles = new QListWidget(this);
    lbBuildInHexFiles->setObjectName(QStringLiteral("lbBuildInHexFiles"));
    lbBuildInHexFiles->setMinimumHeight(207);
    layout->addWidget(lbBuildInHexFiles);
    // The label is a child of the viewport, not of the frame, so it lies over the list's own area.
    // The layout set on the viewport below keeps it filling that area when the dialog is resized.
    lblEmptyList = new QLabel(sEmptyListText, lbBuildInHexFiles->viewport());
    lblEmptyList->setObjectName(QStringLiteral("lblEmptyList"));
    lblEmptyList->setAlignment(Qt::AlignCenter);
    lblEmptyList->setWordWrap(true);
    // Mouse clicks pass through the label to the list beneath it.
    lblEmptyList->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* emptyLayout = new QVBoxLayout(lbBuildInHexFiles->viewport());
    emptyLayout->addWidget(lblEmptyList);

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* bottom = new QHBoxLayout(pnlBottom);
    bntSaveScreenshot = NewScreenshotButton(QStringLiteral("bntSaveScreenshot"), pnlBottom);
    bntSaveScreenshot->setToolTip(
        QStringLiteral("Click here to save Screenshot and Text to file\r\n...and copy text to clipboard as well."));
    btnOK = new QPushButton(QStringLiteral("OK"), pnlBottom);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), pnlBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnIgnore = new QPushButton(sOpenHexFileCaption, pnlBottom);
    btnIgnore->setObjectName(QStringLiteral("btnIgnore"));
    btnIgnore->setToolTip(sOpenHexFileHint);
    bottom->addWidget(bntSaveScreenshot);
    bottom->addStretch();
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    bottom->addWidget(btnIgnore);
    layout->addWidget(pnlBottom);

    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnIgnore, &QPushButton::clicked, this, [this] { btnIgnoreClick(); });
    // A double click counts as OK: its press has already made the row current, and that is the row
    // btnOKClick reads.
    connect(lbBuildInHexFiles, &QListWidget::itemDoubleClicked, this, [this] { btnOKClick(); });
    // The object name is read at click time, so it is the one Init took from the view.
    connect(bntSaveScreenshot, &QPushButton::clicked, this,
            [this] { SaveScreenshot(window(), QString(), objectName()); });
    // A choice in a selector (its close-up) refills through the view.
    connect(cbbSelectESC, &QComboBox::activated, this, [this](int i) {
        // FUpdating is set while UpdateControls refills the boxes; a choice signalled during that
        // time must not go back to the view as if the user had made it.
        if (FView && !FUpdating) {
            FView->ChooseLayout(i);
            UpdateControls();
        }
    });
    connect(cbbSelectESCMode, &QComboBox::activated, this, [this](int i) {
        if (FView && !FUpdating) {
            FView->ChooseMode(i);
            UpdateControls();
        }
    });
    connect(cbbSelectTorvanRevision, &QComboBox::activated, this, [this](int i) {
        if (FView && !FUpdating) {
            FView->ChooseRevision(i);
            UpdateControls();
        }
    });
    // Called by showPopup before the list opens, so the items the view prepares in DropDownLayout
    // are already in the box when the user sees it. The two hooks below work the same way.
    cbbSelectESC->OnDropDown = [this] {
        if (FView) {
            FView->DropDownLayout();
            UpdateControls();
        }
    };
    cbbSelectESCMode->OnDropDown = [this] {
        if (FView) {
            FView->DropDownMode();
            UpdateControls();
        }
    };
    cbbSelectTorvanRevision->OnDropDown = [this] {
        if (FView) {
            FView->DropDownRevision();
            UpdateControls();
        }
    };
}

// Keeps a pointer to the view, so the view must outlive the use of this frame. The labels are
// filled here once; later choices refresh just the selectors and the list through UpdateControls.
void TfraFlashAssistant::Init(TFlashAssistantView& view)
{
    FView = &view;
    setObjectName(view.FrameName());
    lbBuildInHexFiles->setToolTip(QStringLiteral(" LEFT to select a specific firmware."));
    lblCurrentESC->setText(view.TargetText());
    lblLayout->setText(view.LayoutText());
    lblRev->setText(view.RevisionText());
    lblType->setText(view.ModeText());
    // A palette is a value: the copy is changed and has to be set again before the label shows the
    // colour.
    QPalette p = lblType->palette();
    p.setColor(QPalette::WindowText, QColor::fromRgba(view.ModeColor()));
    lblType->setPalette(p);
    UpdateControls();
}

// Rebuilds the three selectors and the firmware list from the view's present state. Clearing the
// list also drops its current row, so a row picked before a selector changed does not carry over
// to the new items.
void TfraFlashAssistant::UpdateControls()
{
    if (!FView)
        return;
    FUpdating = true;
    SetItems(cbbSelectESC, FView->LayoutItems(), FView->LayoutIndex());
    SetItems(cbbSelectESCMode, FView->ModeItems(), FView->ModeIndex());
    SetItems(cbbSelectTorvanRevision, FView->RevisionItems(), FView->RevisionIndex());
    lbBuildInHexFiles->clear();
    lbBuildInHexFiles->addItems(FView->ListItems());
    lblEmptyList->setVisible(lbBuildInHexFiles->count() == 0);
    FUpdating = false;
}

// mrNone is stored but not passed on, so it does not end the hosting window's modal run.
void TfraFlashAssistant::SetModalResult(int Value)
{
    FModalResult = Value;
    if (Value != mrNone)
        SetHostModalResult(this, Value);
}

// The view decides whether the row is acceptable; when Accept returns false the dialog stays open.
// Without a current row the view receives -1.
void TfraFlashAssistant::btnOKClick()
{
    if (FView && FView->Accept(lbBuildInHexFiles->currentRow()))
        SetModalResult(mrOk);
}

// Any result other than mrOk and mrIgnore, such as mrNone, is reported as mrCancel, so callers
// have three cases to handle. The list gets the focus from the callback passed to ShowModalDlg.
// The frame is deleted here because it would otherwise live on as a child of the main window.
int ShowFlashAssistantDialog(TFlashAssistantView& view)
{
    auto* frame = new TfraFlashAssistant(DialogMainWindow());
    frame->Init(view);
    const int result = ShowModalDlg(DialogMainWindow(), frame, [frame](QWidget*) { frame->lbBuildInHexFiles->setFocus(); });
    delete frame;
    return result == mrOk || result == mrIgnore ? result : int(mrCancel);
}

// Connects the service to the dialogs through two callbacks, so it has to run before the service
// is asked for either of them. The lambdas capture nothing and therefore depend on no object's
// lifetime.
void InstallFlashDialogs()
{
    TWidgetUiService::SetConfirmFlashDialog([](const TConfirmFlashRequest& r) {
        return ConfirmFlash(r.SevereWarning, r.Warning, r.ConfirmFlashMsg, r.FlashToInfo, r.FlashToDetail);
    });
    TWidgetUiService::SetFlashAssistantDialog([](TFlashAssistantView& view) { return ShowFlashAssistantDialog(view); });
}
