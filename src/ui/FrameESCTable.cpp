/*
 * Builds a read-only comparison grid from the ESC settings the interface manager has stored.
 * UpdateWorkspace runs its rebuild inside a model reset: it takes the column count and master slot
 * from the manager, then collects rows from each readable ESC. The model keeps no cell data of its
 * own; its calls go back to the page's text, colour and hint functions, which read the manager's
 * slots at that moment. Row list and column count are thus shared by page and model and must
 * change together. Init has to supply the manager before UpdateWorkspace does anything.
 */
#include "FrameESCTable.h"

#include "MusicNotes.h"
#include "StringFormat.h"
#include "Torvan.h"
#include "TorvanInterfaceManager.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QSlider>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr uint32_t TextBlack = 0xFF000000;
constexpr int MinPageHeight = 432;

QFont GridFont()
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    return f;
}

} // namespace

// -- model ------------------------------------------------------------------------------------

TESCTableModel::TESCTableModel(TfraESCTable* page) : QAbstractTableModel(page), FPage(page) {}

int TESCTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FPage->ParamArr.size());
}

int TESCTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1 + FPage->FMaxEscNum;
}

QVariant TESCTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int col = index.column();
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return FPage->grdMainGetValue(col, row);
    case Qt::BackgroundRole:
        return QBrush(QColor::fromRgba(FPage->CellColor(col, row)));
    case Qt::ForegroundRole:
        return QBrush(QColor::fromRgba(TextBlack));
    case Qt::FontRole: {
        bool bold = false;
        // CellColor runs a second time just for its bold output, so weight and background follow
        // one set of rules; the returned colour is dropped here.
        FPage->CellColor(col, row, &bold);
        QFont f = GridFont();
        f.setBold(bold);
        return f;
    }
    case Qt::ToolTipRole: {
        const QString hint = FPage->CellHint(col, row);
        return hint.isEmpty() ? QVariant() : QVariant(hint);
    }
    default:
        return {};
    }
}

QVariant TESCTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return FPage->HeaderText(section);
    case Qt::ForegroundRole:
        return QBrush(QColor::fromRgba(FPage->HeaderColor(section)));
    case Qt::BackgroundRole:
        return QBrush(QColor::fromRgba(TfraESCTable::GreyColor));
    default:
        return {};
    }
}

Qt::ItemFlags TESCTableModel::flags(const QModelIndex& index) const
{
    // Shown, never selected or edited.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void TESCTableModel::Reset(const std::function<void()>& rebuild)
{
    // The page's rows and column count may change only between these two calls, because the view
    // asks for the new counts once the reset ends.
    beginResetModel();
    rebuild();
    endResetModel();
}

// -- page -------------------------------------------------------------------------------------

TfraESCTable::TfraESCTable(QWidget* owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("fraESCTable1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Model = new TESCTableModel(this);
    grdMain = new QTableView(this);
    grdMain->setObjectName(QStringLiteral("grdMain"));
    grdMain->setModel(Model);
    grdMain->setFont(GridFont());
    grdMain->setSelectionMode(QAbstractItemView::NoSelection);
    grdMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdMain->setFocusPolicy(Qt::NoFocus);
    grdMain->setShowGrid(true);
    grdMain->setWordWrap(false);
    grdMain->setMouseTracking(true);
    grdMain->verticalHeader()->hide();
    grdMain->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grdMain->verticalHeader()->setDefaultSectionSize(RowHeight);
    grdMain->verticalHeader()->setMinimumSectionSize(RowHeight);
    grdMain->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grdMain->horizontalHeader()->setHighlightSections(false);
    grdMain->horizontalHeader()->setFont(GridFont());
    grdMain->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: #D3D3D3; border: 0px; "
                                          "border-right: 1px solid #A0A0A0; border-bottom: 1px solid #A0A0A0; "
                                          "padding: 2px; }"));
    layout->addWidget(grdMain, 1);

    pnlTrackBar = new QFrame(this);
    pnlTrackBar->setObjectName(QStringLiteral("pnlTrackBar"));
    tbrParamSet = new QSlider(Qt::Horizontal, pnlTrackBar);
    tbrParamSet->setObjectName(QStringLiteral("tbrParamSet"));
    pnlTrackBar->setFixedHeight(30);
    pnlTrackBar->hide();
    layout->addWidget(pnlTrackBar);
}

void TfraESCTable::Init(TTorvanInterfaceManager* ifm)
{
    Fifm = ifm;
}

int TfraESCTable::ESCCountToShow() const
{
    return Fifm->GetMaxESCNumToCheck();
}

const TTorvan* TfraESCTable::ReadESC(int col) const
{
    // Slots count from 1, as column 0 holds the captions. Null covers a missing manager, a column
    // outside the current count and an ESC whose settings were not read successfully, so callers
    // need one test for all three.
    if (!Fifm || col < 1 || col > FMaxEscNum)
        return nullptr;
    const TTorvan& t = Fifm->Torvan_stored()[col];
    return t.GetReadSettingResult() == _SetupReadSuccess ? &t : nullptr;
}

void TfraESCTable::AddRow(int id, const QString& caption)
{
    // Rows are matched by caption, not by ID, since the text rows share ID 0. The first ESC to
    // bring a caption fixes its position and ID; repeats are dropped.
    for (const TESCTableRow& r : ParamArr)
        if (r.Caption == caption)
            return;
    ParamArr.append(TESCTableRow{id, caption});
}

void TfraESCTable::UpdateWorkspace()
{
    if (FUpdateLocked || !Fifm)
        return;
    ++UpdateWorkspaceCalls;
    Model->Reset([this] {
        // 1. The interface says how many ESCs it serves; the slots are eight.
        FMaxEscNum = uint8_t(qBound(0, ESCCountToShow(), 8));
        // 0 means no master, and CellColor then marks no differences.
        FMasterNum = uint8_t(qBound(0, Fifm->GetESCSelectedMasterOrFirstTarget(), 8));
        ParamArr.clear();
        // 2. Rows follow the first readable ESC; what only later ones have is appended.
        for (int c = 1; c <= FMaxEscNum; ++c) {
            const TTorvan* t = ReadESC(c);
            if (!t)
                continue;
            // These four calls must stay first and in this order: grdMainGetValue picks layout,
            // revision and mode by row numbers 1 to 3, and CellColor compares rows below 4 without
            // asking whether the parameter is supported.
            AddRow(Eep_Name_ID, GetParameterCaption(Eep_Name_ID));
            AddRow(0, GetParameterCaption(Eep_ESC_Layout_ID));
            AddRow(0, QStringLiteral("Torvan Rev."));
            AddRow(0, QStringLiteral("Mode"));
            // A parameter that only a later ESC has lands at the bottom: if the first ESC has A
            // and C and the second A, B and C, the rows read A, C, B.
            for (int id = Eep_Pgm_Direction_ID; id <= Eep_Pgm_Pwm_Frequency_Hi_ID; ++id)
                if (t->IsParameterValid(TTorvanParameterID(id)))
                    AddRow(id, GetParameterCaption(TTorvanParameterID(id)));
            if (t->IsParameterValid(Eep_Note_Array_ID))
                AddRow(Eep_Note_Array_ID, GetParameterCaption(Eep_Note_Array_ID));
        }
    });

    // 3.
    UpdateColumnWidths();
    // 4.
    const int gridH = int(ParamArr.size()) * RowHeight + 56;
    grdMain->setMinimumHeight(gridH);
    // With the slider panel hidden, 20 rows need 20 * 18 + 56 = 416 pixels and the page stays at
    // 432; 21 rows need 434 and raise it. isHidden is asked because isVisible would also be false
    // while a parent is not shown.
    FPageHeight = qMax(MinPageHeight, gridH + (pnlTrackBar->isHidden() ? 0 : pnlTrackBar->height()));
    setMinimumHeight(FPageHeight);
    updateGeometry();
}

void TfraESCTable::UpdateColumnWidths()
{
    const QFontMetrics fm(GridFont());
    int captionW = 0;
    for (const TESCTableRow& r : ParamArr)
        captionW = qMax(captionW, fm.horizontalAdvance(r.Caption));
    captionW += 10;
    grdMain->setColumnWidth(0, captionW);
    // A resize can arrive before any ESC column exists, and the division below would then be by
    // zero.
    if (FMaxEscNum == 0)
        return;
    const QScrollBar* vbar = grdMain->verticalScrollBar();
    const int scrollW = vbar->isVisible() ? vbar->width() : 0;
    // The remaining width is split evenly: a grid 800 wide with 150 for captions, no scroll bar
    // and 8 ESCs gives (800 - 6 - 150) / 8 - 2 = 78. The floor of 20 lets the columns together
    // outgrow a narrow grid.
    const int escW = qMax(20, (grdMain->width() - 6 - scrollW - captionW) / FMaxEscNum - 2);
    for (int c = 1; c <= FMaxEscNum; ++c)
        grdMain->setColumnWidth(c, escW);
}

void TfraESCTable::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    UpdateColumnWidths();
}

QSize TfraESCTable::sizeHint() const
{
    return QSize(QFrame::sizeHint().width(), FPageHeight);
}

QString TfraESCTable::grdMainGetValue(int col, int row) const
{
    if (row < 0 || row >= ParamArr.size())
        return QString();
    if (col == 0)
        return ParamArr[row].Caption;
    const TTorvan* t = ReadESC(col);
    if (!t)
        return QString();
    // Rows 1 to 3 have ID 0 and are told apart by position alone; the other rows go by ID.
    switch (row) {
    case 1: return t->Get_Eep_ESC_Layout();
    case 2: return t->GetFirmwareRevStr();
    case 3: return t->GetModeString();
    default: break;
    }
    const auto id = TTorvanParameterID(ParamArr[row].ID);
    if (id == Eep_Invalid_ID || !t->IsParameterValid(id))
        return QString();
    if (id == Eep_Name_ID)
        return t->Get_Eep_Name();
    if (id == Eep_Note_Array_ID) {
        QString script;
        MusicNotesToScript(t->Get_Eep_Note_Array(), Fifm->ShowNumeratorInMusicScript(), Fifm->ShowSpacesInMusicScript(),
                           script);
        return script;
    }
    return t->GetParameterValueDesc(id, t->GetParameterValue(id));
}

uint32_t TfraESCTable::CellColor(int col, int row, bool* bold) const
{
    if (bold)
        *bold = false;
    if (col == 0)
        return GreyColor;
    const TTorvan* t = ReadESC(col);
    if (!t || row < 0 || row >= ParamArr.size())
        return ValueColor;
    const int id = ParamArr[row].ID;
    const bool supported = id != 0 && t->IsParameterValid(TTorvanParameterID(id));
    // Bold marks a supported parameter of the Pgm range whose value is not the ESC's default,
    // whatever the master holds.
    if (bold && id >= Eep_Pgm_Direction_ID && id <= Eep_Pgm_Pwm_Frequency_Hi_ID && supported)
        *bold = !t->IsParameterValueDefault(TTorvanParameterID(id));
    // A difference needs a readable master other than this column and is judged on the displayed
    // text, not on raw values. Names are exempt. Where the master lacks a parameter this ESC has,
    // an empty text meets a value and the cell is marked; in the reverse case the cell is
    // unsupported and, from row 4 on, keeps ValueColor.
    if (col != FMasterNum && FMasterNum != 0 && ReadESC(FMasterNum) && id != Eep_Name_ID && (supported || row < 4)
        && grdMainGetValue(FMasterNum, row) != grdMainGetValue(col, row))
        return DiffColor;
    return ValueColor;
}

QString TfraESCTable::HeaderText(int col) const
{
    if (col < 1 || col > FMaxEscNum || !Fifm)
        return QString();
    const QString caption = Fifm->ESCs_stored()[col].ButtonCaption;
    bool number = false;
    caption.toInt(&number);
    // A caption that is wholly a number gets the prefix, so 3 becomes ESC#3; other text is shown
    // as it is.
    return number ? QStringLiteral("ESC#") + caption : caption;
}

uint32_t TfraESCTable::HeaderColor(int col) const
{
    if (col < 1 || col > FMaxEscNum || !Fifm)
        return TextBlack;
    return Fifm->ESCs_stored()[col].ButtonFontColor;
}

QString TfraESCTable::CellHint(int col, int row) const
{
    if (col < 1 || col > FMaxEscNum || !Fifm)
        return QString();
    // The first row: what the ESC's button tells.
    if (row == 0)
        return ParamArr.size() >= 2 ? Fifm->ESCs_stored()[col].TableHint : QString();
    if (row <= 2 || row >= ParamArr.size())
        return QString();
    const TTorvan* t = ReadESC(col);
    const auto id = TTorvanParameterID(ParamArr[row].ID);
    if (!t || id == Eep_Invalid_ID || !t->IsParameterValid(id))
        return QString();
    // The doubled backslashes put a backslash and the letter n into the format instead of a line
    // break, and FormatEsc receives them in that form.
    return FormatEsc(QStringLiteral("%s\\n______________________________\\n\\nCurrent value: %s"), t->GetParameterHint(id),
                     grdMainGetValue(col, row));
}
