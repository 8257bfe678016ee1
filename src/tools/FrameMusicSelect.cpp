/*
 * Lets the user choose, on eight combo boxes, which of the offered music sections each ESC gets.
 * ShowMusicSelect builds the frame, Init fills the boxes and hides the rows of inactive ESCs, and
 * the modal run lasts until OK or Cancel stores a result. The caller's list is input and output at
 * once: Init keeps the pointer and btnOKClick rewrites the list through it, so the list must
 * outlive the dialog. Cancel leaves it unchanged.
 */
#include "FrameMusicSelect.h"

#include "Abort.h"
#include "FormModalDlg.h"
#include "ScreenShotHelper.h"
#include "ScreenshotButton.h"
#include "UiService.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int FrameWidth = 260;
constexpr int RowHeight = 32;
constexpr int ButtonPanelHeight = 47;

} // namespace

TfraMusicSelect::TfraMusicSelect(QWidget* AOwner)
    : QWidget(AOwner)
{
    setObjectName(QStringLiteral("Select_Music"));
    pnlMain = new QWidget(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    auto* rows = new QVBoxLayout(pnlMain);
    rows->setContentsMargins(8, 4, 8, 4);
    rows->setSpacing(0);
    for (int n = 1; n <= 8; ++n) {
        auto* row = new QWidget(pnlMain);
        row->setObjectName(QStringLiteral("Panel%1").arg(n));
        row->setFixedHeight(RowHeight);
        auto* label = new QLabel(QStringLiteral("ESC#%1").arg(n), row);
        auto* box = new QComboBox(row);
        box->setObjectName(QStringLiteral("ComboBox%1").arg(n));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        h->addWidget(label);
        h->addWidget(box, 1);
        rows->addWidget(row);
        PanelAr[size_t(n)] = row;
        ComboBoxAr[size_t(n)] = box;
    }
    rows->addStretch();

    pnlButton = new QWidget(this);
    pnlButton->setObjectName(QStringLiteral("pnlButton"));
    pnlButton->setFixedHeight(ButtonPanelHeight);
    btnSaveScreenShot = NewScreenshotButton(QStringLiteral("btnSaveScreenShot"), pnlButton);
    btnAbort = new QPushButton(QStringLiteral("Cancel"), pnlButton);
    btnAbort->setObjectName(QStringLiteral("btnAbort"));
    btnAbort->setAutoDefault(false);
    btnOK = new QPushButton(QStringLiteral("OK"), pnlButton);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    auto* buttons = new QHBoxLayout(pnlButton);
    buttons->addWidget(btnSaveScreenShot);
    buttons->addStretch();
    buttons->addWidget(btnAbort);
    buttons->addWidget(btnOK);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(pnlMain, 1);
    main->addWidget(pnlButton);
    // Room for eight rows: 8 * 32 + 8 + 47 = 311 pixels, where the lone 8 is the top and bottom
    // margin of pnlMain (4 + 4). Init shrinks it to the rows shown.
    resize(FrameWidth, 8 * RowHeight + 8 + ButtonPanelHeight);

    connect(btnOK, &QPushButton::clicked, this, [this] { CatchAbort([this] { btnOKClick(); }); });
    connect(btnAbort, &QPushButton::clicked, this, [this] { CatchAbort([this] { btnAbortClick(); }); });
    connect(btnSaveScreenShot, &QPushButton::clicked, this, [this] { CatchAbort([this] { btnSaveScreenShotClick(); }); });
}

void TfraMusicSelect::Init(QStringList* AMusicList, int ESCNum, const TESCBool& AActiveESCs)
{
    FMusicList = AMusicList;
    // A null list acts as an empty one: the boxes stay empty, and OK then writes nothing back.
    const QStringList names = AMusicList ? *AMusicList : QStringList();
    for (int n = 1; n <= 8; ++n) {
        ComboBoxAr[size_t(n)]->clear();
        ComboBoxAr[size_t(n)]->addItems(names);
        ComboBoxAr[size_t(n)]->setCurrentIndex(-1);
    }
    // A single section goes to the ESC of the active tab, or to none when ESCNum is outside 1 to
    // 8. Several are dealt out in order: three names preselect entries 0 to 2 for ESC 1 to 3 and
    // leave ESC 4 to 8 without a choice.
    if (names.size() == 1) {
        if (ESCNum >= 1 && ESCNum <= 8)
            ComboBoxAr[size_t(ESCNum)]->setCurrentIndex(0);
    } else {
        for (int n = 1; n <= std::min<int>(int(names.size()), 8); ++n)
            ComboBoxAr[size_t(n)]->setCurrentIndex(n - 1);
    }
    int shown = 0;
    for (int n = 1; n <= 8; ++n) {
        PanelAr[size_t(n)]->setVisible(AActiveESCs[size_t(n)]);
        if (AActiveESCs[size_t(n)])
            ++shown;
    }
    // With four active ESCs this gives 4 * 32 + 8 + 47 = 183 pixels.
    resize(FrameWidth, shown * RowHeight + 8 + ButtonPanelHeight);
}

void TfraMusicSelect::SetModalResult(int result)
{
    FModalResult = result;
    SetHostModalResult(this, result);
}

void TfraMusicSelect::btnOKClick()
{
    if (FMusicList) {
        FMusicList->clear();
        // An entry is appended for each ESC, empty when nothing is chosen, because the reader
        // finds an ESC by position. isHidden() tells whether the row itself was hidden, whereas
        // isVisible() would also depend on the window around it.
        for (int n = 1; n <= 8; ++n) {
            QComboBox* box = ComboBoxAr[size_t(n)];
            // A hidden row takes no section, whatever it preselected.
            const bool shown = !PanelAr[size_t(n)]->isHidden();
            FMusicList->append(shown && box->currentIndex() >= 0 ? box->currentText() : QString());
        }
    }
    SetModalResult(mrOk);
}

void TfraMusicSelect::btnAbortClick()
{
    SetModalResult(mrAbort);
}

void TfraMusicSelect::btnSaveScreenShotClick()
{
    // A frame without a host is its own window; then no picture is taken.
    if (window() != this)
        SaveScreenshot(window(), objectName(), QString());
}

bool ShowMusicSelect(QStringList* AMusicList, int ESCNum, const TESCBool& AActiveESCs)
{
    // The frame has no owner, so it is freed here after the modal run, whatever the result.
    auto* frame = new TfraMusicSelect;
    frame->Init(AMusicList, ESCNum, AActiveESCs);
    const int result = ShowModalDlg(DialogMainWindow(), frame);
    delete frame;
    return result == mrOk;
}
