/*
 * Shows one memory image as a hex dump, or two images side by side with just the 16-byte blocks in
 * which they differ, and saves them as binary or hex files. TMemoViewModel holds the images and
 * makes the text and colour of a cell on request; TfraMemoView owns the widgets, hints and save
 * actions. The images and the start address must be set before ShowMem, which picks the mode (a
 * non-empty second image means compare) and refills the model. The save methods rely on the mode
 * it stored. ShowMemoView performs these steps in order inside a modal dialog.
 */
#include "FrameMemoView.h"

#include "Abort.h"
#include "FileUtils.h"
#include "FormModalDlg.h"
#include "MainIniStorage.h"
#include "MsgDialogs.h"
#include "ScreenShotHelper.h"
#include "ScreenshotButton.h"
#include "StringFormat.h"
#include "UiService.h"
#include "hexfile.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QColor>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <cstring>

namespace {

// Column layout: 0 is the offset, 1..16 are the bytes of the first image and 17 is the ASCII text,
// which makes 18 columns. Compare mode adds 18..33 for the second image, which makes 34. The index
// arithmetic in CellText, data and headerData depends on this order.
constexpr int BytesPerRow = 16;
constexpr int SingleColumns = 18;
constexpr int CompareColumns = 34;
constexpr int AsciiColumn = 17;
// Widths in pixels. A single image needs 55 + 16 * 25 + 130 = 585, a comparison 55 + 32 * 25 + 130
// = 985, so both fit the window widths below.
constexpr int OffsetWidth = 55;
constexpr int ByteWidth = 25;
constexpr int AsciiWidth = 130;
constexpr int SingleWidth = 800;
constexpr int CompareWidth = 1400;
constexpr int ViewHeight = 600;

// The colour values are written as 0xAARRGGBB, with the alpha byte first.
const QColor OffsetBackground = QColor::fromRgba(0xFFD3D3D3);
const QColor AsciiBackground = QColor::fromRgba(0xFFFFFFE0);
const QColor LeftText = QColor::fromRgba(0xFF008000);
const QColor RightText = QColor::fromRgba(0xFF0000FF);
const QColor DiffText = QColor::fromRgba(0xFFFF0000);

const QString CompareHint = QStringLiteral("Left = ESC (green) - Right = Original (blue)");

// Two upper-case digits, for example 10 becomes "0A". The 256 strings are built at the first call,
// since cells are asked for their text again at every repaint. The quint8 index cannot leave the
// table, and the reference returned stays valid because the table is static.
const QString& Hex2(quint8 b)
{
    static const QList<QString> table = [] {
        QList<QString> t;
        for (int i = 0; i < 256; ++i)
            t << QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
        return t;
    }();
    return table[b];
}

// A byte past the end of the shorter image reads as erased flash.
quint8 ByteAt(const QByteArray& mem, qsizetype i)
{
    return i < mem.size() ? quint8(mem[i]) : quint8(0xFF);
}

// A code outside the Unicode range 0..0x10FFFF gives an empty string instead of an invalid
// character.
QString CharOf(int code)
{
    const char32_t c = char32_t(code);
    return code >= 0 && code <= 0x10FFFF ? QString::fromUcs4(&c, 1) : QString();
}

// The runtime's ChangeFileExt: replaces the extension of the file name (or
// appends one when there is none).
QString ChangeFileExt(const QString& path, const QString& ext)
{
    // A dot counts as the start of an extension only after the last slash: "/a.b/dump" has its dot
    // at 2 and its slash at 5 or earlier in the folder part, so ".bin" is appended instead of
    // cutting the folder name. With neither present both are -1 and the extension is appended too.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? path.left(dot) : path) + ext;
}

// Returns the extension with its dot, or an empty string when the last dot belongs to a folder
// name.
QString ExtractFileExt(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? path.mid(dot) : QString();
}

// "l_" or "r_" before the file name, in the same folder.
QString PrefixFileName(const QString& path, const QString& prefix)
{
    // Without a slash the index is -1, so left(0) is empty and mid(0) is the whole name.
    // "/tmp/a.bin" with "l_" becomes "/tmp/l_a.bin".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return path.left(slash + 1) + prefix + path.mid(slash + 1);
}

// Empty when there are no settings yet; the save dialogs then start without a preset folder.
QString FlashFolder()
{
    return MainIni ? MainIni->FlashTorvanDir() : QString();
}

// Stores the folder of the chosen file, not the file itself, as the start folder for the next
// save.
void RememberFlashFolder(const QString& path)
{
    if (MainIni)
        MainIni->SetFlashTorvanDir(QFileInfo(path).absolutePath());
}

// A failed write ends in ShowErrorAndAbort rather than in a return value, so callers have to run
// inside CatchAbort, as the save actions do.
void WriteBinFile(const QString& path, const QByteArray& mem)
{
    QString error;
    if (!SaveBytesToFile(path, mem, &error))
        ShowErrorAndAbort(Format(QStringLiteral("Cannot create file \"%s\". %s"), path, error));
}

// Asks about 0xFF bytes at each call, so saving a comparison asks once per side. Returns false
// when SaveHexFile wrote nothing.
bool WriteHexFile(const QString& path, const QByteArray& mem, int startAddress)
{
    const bool skipFF = ConfirmYesNo(QStringLiteral("Skip 0xFF bytes?"));
    if (SaveHexFile(mem, quint32(startAddress), path, skipFF))
        return true;
    // Only the end record would be left: no file is better than an empty one.
    ShowError(Format(QStringLiteral("File \"%s\" not written: the image holds no bytes other than 0xFF."), path));
    return false;
}

} // namespace

// The grid's cells, built when they are drawn.
class TMemoViewModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Copies the image in and drops what an earlier comparison left behind. The changes stand
    // between beginResetModel and endResetModel because the row and column counts may both change,
    // and the view must discard its old indexes.
    void ShowSingle(const QByteArray& mem, int startAddress, bool hideFF)
    {
        beginResetModel();
        FA = mem;
        FB.clear();
        FStart = startAddress;
        FCompare = false;
        FHideFF = hideFF;
        FBlocks.clear();
        endResetModel();
    }

    // Lists the blocks in which the images differ; the shorter image counts
    // as filled with 0xFF, without changing either image.
    void ShowCompare(const QByteArray& a, const QByteArray& b, int startAddress)
    {
        beginResetModel();
        FA = a;
        FB = b;
        FStart = startAddress;
        FCompare = true;
        FHideFF = false;
        FBlocks.clear();
        // Up to common both images have real bytes; from there to len the shorter one is padded.
        // With 20 and 16 bytes, block 0 is compared directly and block 16 goes through ByteAt,
        // where bytes 16..19 are checked against 0xFF.
        const qsizetype common = std::min(a.size(), b.size());
        const qsizetype len = std::max(a.size(), b.size());
        for (qsizetype off = 0; off < len; off += BytesPerRow) {
            bool differs = false;
            // memcmp may be used only when the full 16 bytes lie inside both images; otherwise it
            // would read past the end of the shorter one.
            if (off + BytesPerRow <= common) {
                differs = std::memcmp(a.constData() + off, b.constData() + off, BytesPerRow) != 0;
            } else {
                // Past the end of both images the two sides read 0xFF, so the unused tail of the
                // last block never counts as a difference.
                for (qsizetype i = off; i < off + BytesPerRow && !differs; ++i)
                    differs = ByteAt(a, i) != ByteAt(b, i);
            }
            if (differs)
                FBlocks << off;
        }
        endResetModel();
    }

    // Number of differing blocks of 16 bytes, not of differing bytes.
    qsizetype DiffCount() const { return FBlocks.size(); }

    // Gives the text for drawing, for the red marking in data and for the cell hints. In compare
    // mode a row is an index into FBlocks; in single mode it is the offset divided by 16. An empty
    // string means there is no byte to show.
    QString CellText(int row, int col) const
    {
        if (FCompare) {
            // With no differences the grid still has one row, for which FBlocks has no entry.
            if (row >= FBlocks.size())
                return QString();
            const qsizetype block = FBlocks[row];
            if (col == 0)
                return OffsetText(block);
            // The text column of a comparison shows the first image; the second appears as hex
            // digits only.
            if (col == AsciiColumn) {
                QString s;
                for (int i = 0; i < BytesPerRow; ++i)
                    s += CtrlToSpace(ByteAt(FA, block + i));
                return s;
            }
            if (col < AsciiColumn)
                return Hex2(ByteAt(FA, block + col - 1));
            // Column 18 gives block + 18 - 1 - 17 = block + 0, and column 33 gives block + 15.
            return Hex2(ByteAt(FB, block + col - 1 - AsciiColumn));
        }
        const qsizetype first = qsizetype(row) * BytesPerRow;
        if (col == 0)
            return OffsetText(first);
        if (col == AsciiColumn) {
            QString s;
            // Hidden 0xFF bytes add no character, so the text closes up: 41 FF 42 shows as "AB"
            // and a character's place need not match its column.
            for (qsizetype i = first; i < first + BytesPerRow && i < FA.size(); ++i) {
                const quint8 b = quint8(FA[i]);
                if (!(FHideFF && b == 0xFF))
                    s += CtrlToSpace(b);
            }
            return s;
        }
        // Row 2, column 3 is byte 32 + 3 - 1 = 34. The range test comes before the 0xFF test,
        // which reads the byte.
        const qsizetype i = first + col - 1;
        if (i >= FA.size() || (FHideFF && quint8(FA[i]) == 0xFF))
            return QString();
        return Hex2(quint8(FA[i]));
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid())
            return 0;
        // At least one row, so that a comparison without differences shows an empty line instead
        // of a bare header.
        if (FCompare)
            return int(std::max<qsizetype>(1, FBlocks.size()));
        // 20 bytes give 20 / 16 + 1 = 2 rows. A size that divides by 16 ends in a row with just an
        // offset: 32 bytes give 3 rows.
        return int(FA.size() / BytesPerRow + 1);
    }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A table has no child rows or columns, hence 0 for a valid parent.
        return parent.isValid() ? 0 : (FCompare ? CompareColumns : SingleColumns);
    }

    // Qt asks once per role for each cell it draws; a role without an entry here returns an empty
    // QVariant, which leaves the view's default in place.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        const int col = index.column();
        switch (role) {
        case Qt::DisplayRole:
            return CellText(index.row(), col);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        case Qt::BackgroundRole:
            if (col == 0)
                return OffsetBackground;
            if (col == AsciiColumn)
                return AsciiBackground;
            return QVariant();
        case Qt::ForegroundRole: {
            if (col == 0 || col == AsciiColumn)
                return QVariant();
            const bool left = col < AsciiColumn;
            if (FCompare) {
                // The same byte of the other image lies 17 columns away, so 3 pairs with 20.
                // Comparing the two texts is as good as comparing the bytes, since Hex2 gives each
                // value its own text, and both cells of a pair turn red.
                const int other = left ? col + AsciiColumn : col - AsciiColumn;
                if (CellText(index.row(), col) != CellText(index.row(), other))
                    return DiffText;
            }
            return left ? LeftText : RightText;
        }
        case Qt::FontRole:
            if (col == AsciiColumn)
                return QFontDatabase::systemFont(QFontDatabase::FixedFont);
            return QVariant();
        default:
            return QVariant();
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QVariant();
        if (section == 0)
            return QStringLiteral("Offset");
        if (section == AsciiColumn)
            return FCompare ? QStringLiteral("            ASCII") : QStringLiteral("ASCII");
        // Byte columns are headed by their place in the row: 1 and 18 give "00", 16 and 33 give
        // "0F". Added to the row's offset, this is the address of the byte.
        return Hex2(quint8(section < AsciiColumn ? section - 1 : section - AsciiColumn - 1));
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        // The offset column cannot be selected.
        return index.column() == 0 ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

private:
    // Shows the address in the device, not the index in the image: start 0x1000 and offset 32 give
    // "0x1020". The sum is made in 64 bits, so it cannot overflow an int.
    QString OffsetText(qsizetype offset) const
    {
        return QStringLiteral("0x") + Format(QStringLiteral("%.4x"), qint64(FStart) + offset);
    }

    // FA is the image shown alone or on the left, FB the one on the right, which is empty outside
    // compare mode.
    QByteArray FA;
    QByteArray FB;
    int FStart = 0;
    bool FCompare = false;
    bool FHideFF = true;
    // Start offsets of the differing blocks in ascending order, each a multiple of 16; used in
    // compare mode only.
    QList<qsizetype> FBlocks;
};

// Builds an empty view. The images arrive through the setters, and the grid stays without data
// until ShowMem runs.
TfraMemoView::TfraMemoView(QWidget* owner)
    : QWidget(owner)
{
    setObjectName(QStringLiteral("Memory_View"));
    resize(SingleWidth, ViewHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlMemoViewTop = new QWidget(this);
    pnlMemoViewTop->setObjectName(QStringLiteral("pnlMemoViewTop"));
    auto* top = new QHBoxLayout(pnlMemoViewTop);
    top->setContentsMargins(8, 4, 8, 4);
    lblLeftTitle = new QLabel(QStringLiteral("Target ->"), pnlMemoViewTop);
    lblLeftTitle->setObjectName(QStringLiteral("lblLeftTitle"));
    lblRightTitle = new QLabel(QStringLiteral("<- HEX"), pnlMemoViewTop);
    lblRightTitle->setObjectName(QStringLiteral("lblRightTitle"));
    // The titles take the text colours of their byte columns, so they also serve as the legend.
    for (auto [label, colour] : {std::pair{lblLeftTitle, LeftText}, std::pair{lblRightTitle, RightText}}) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, colour);
        label->setPalette(pal);
    }
    top->addWidget(lblLeftTitle);
    top->addStretch(1);
    top->addWidget(lblRightTitle);
    // The titles make sense for two images only; ShowMem shows the panel in compare mode.
    pnlMemoViewTop->hide();
    layout->addWidget(pnlMemoViewTop);

    sgdMemo = new QTableView(this);
    sgdMemo->setObjectName(QStringLiteral("sgdMemo"));
    // setModel does not take ownership, so the model is made a child of the frame and goes with
    // it.
    FModel = new TMemoViewModel(this);
    sgdMemo->setModel(FModel);
    sgdMemo->setAlternatingRowColors(true);
    sgdMemo->setShowGrid(true);
    sgdMemo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgdMemo->setWordWrap(false);
    // Hex digits of equal width fit the narrow byte columns.
    sgdMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    sgdMemo->setTextElideMode(Qt::ElideNone);
    sgdMemo->verticalHeader()->hide();
    // Fixed row heights: the view never measures rows it does not show.
    sgdMemo->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    sgdMemo->verticalHeader()->setDefaultSectionSize(sgdMemo->fontMetrics().height() + 6);
    // The style's own minimum section width may be larger than 25 pixels and would then widen the
    // byte columns.
    sgdMemo->horizontalHeader()->setMinimumSectionSize(ByteWidth);
    sgdMemo->horizontalHeader()->setStretchLastSection(false);
    sgdMemo->setContextMenuPolicy(Qt::CustomContextMenu);
    // Without tracking, mouse moves would be reported only while a button is held down, and the
    // hint could not follow the pointer.
    sgdMemo->viewport()->setMouseTracking(true);
    // A scroll area receives its mouse and tool tip events on the viewport, so the filter has to
    // sit there and not on the table.
    sgdMemo->viewport()->installEventFilter(this);
    layout->addWidget(sgdMemo, 1);

    actHideShowFF = new QAction(QStringLiteral("Hide $FF Values"), this);
    actHideShowFF->setObjectName(QStringLiteral("actHideShowFF"));
    actHideShowFF->setCheckable(true);
    actHideShowFF->setChecked(true);
    // triggered follows a user action but not setChecked, so setting the initial check mark does
    // not call ShowMem.
    connect(actHideShowFF, &QAction::triggered, this, &TfraMemoView::actHideShowFFExecute);
    actSaveToBinFile = new QAction(QStringLiteral("&Save Binary File"), this);
    actSaveToBinFile->setObjectName(QStringLiteral("actSaveToBinFile"));
    connect(actSaveToBinFile, &QAction::triggered, this, &TfraMemoView::actSaveToBinFileExecute);
    actSaveToHexFile = new QAction(QStringLiteral("Save &Hex File"), this);
    actSaveToHexFile->setObjectName(QStringLiteral("actSaveToHexFile"));
    connect(actSaveToHexFile, &QAction::triggered, this, &TfraMemoView::actSaveToHexFileExecute);

    pmnuGrid = new QMenu(this);
    pmnuGrid->setObjectName(QStringLiteral("pmnuGrid"));
    pmnuGrid->addAction(actHideShowFF);
    connect(sgdMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // The menu's single entry is hidden in compare mode, and an empty menu should not pop up.
        // The position comes in viewport coordinates, hence the mapping through the viewport.
        if (actHideShowFF->isVisible())
            pmnuGrid->popup(sgdMemo->viewport()->mapToGlobal(pos));
    });

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(4, 6, 8, 6);
    bntSaveScreenshot = NewScreenshotButton(QStringLiteral("bntSaveScreenshot"), pnlBottom);
    connect(bntSaveScreenshot, &QPushButton::clicked, this, &TfraMemoView::bntSaveScreenshotClick);
    btnSaveToBinaryFile = new QPushButton(actSaveToBinFile->text(), pnlBottom);
    btnSaveToBinaryFile->setObjectName(QStringLiteral("btnSaveToBinaryFile"));
    // Keeps the Enter key with the OK button even when this button would otherwise become the
    // default.
    btnSaveToBinaryFile->setAutoDefault(false);
    // The button goes through the action, so both share one handler with its CatchAbort.
    connect(btnSaveToBinaryFile, &QPushButton::clicked, actSaveToBinFile, &QAction::trigger);
    btnSaveToHexFile = new QPushButton(actSaveToHexFile->text(), pnlBottom);
    btnSaveToHexFile->setObjectName(QStringLiteral("btnSaveToHexFile"));
    btnSaveToHexFile->setAutoDefault(false);
    connect(btnSaveToHexFile, &QPushButton::clicked, actSaveToHexFile, &QAction::trigger);
    btnOK = new QPushButton(QStringLiteral("OK"), pnlBottom);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TfraMemoView::btnOKClick);
    bottom->addWidget(bntSaveScreenshot);
    bottom->addStretch(1);
    bottom->addWidget(btnSaveToBinaryFile);
    bottom->addWidget(btnSaveToHexFile);
    bottom->addWidget(btnOK);
    layout->addWidget(pnlBottom);
}

void TfraMemoView::SetMemATitle(const QString& title)
{
    lblLeftTitle->setText(title);
}

void TfraMemoView::SetMemBTitle(const QString& title)
{
    lblRightTitle->setText(title);
}

void TfraMemoView::SetMemAHint(const QString& hint)
{
    lblLeftTitle->setToolTip(hint);
}

void TfraMemoView::SetMemBHint(const QString& hint)
{
    lblRightTitle->setToolTip(hint);
}

// Stores the result and passes it to the host whatever its value, mrNone included.
void TfraMemoView::SetModalResult(int result)
{
    FModalResult = result;
    SetHostModalResult(this, result);
}

// Runs when the dialog comes up. By then the frame may sit inside a host window, so the width is
// set on that window, or on the frame itself when it is the top level. The height stays as it is.
void TfraMemoView::DoOnShow(QWidget*)
{
    const int width = FMemB.isEmpty() ? SingleWidth : CompareWidth;
    QWidget* host = window();
    if (host != this)
        host->resize(width, host->height());
    else
        resize(width, height());
    ShowMem();
}

// Refills the grid from the stored images and may be called again at any time, as the 0xFF action
// does. An empty first image returns false and leaves the grid, the mode and the titles untouched.
bool TfraMemoView::ShowMem()
{
    if (FMemA.isEmpty())
        return false;
    // This stored mode later decides whether one or two files are saved and which hint applies.
    FCompareMode = !FMemB.isEmpty();
    pnlMemoViewTop->setVisible(FCompareMode);
    actHideShowFF->setVisible(!FCompareMode);
    if (FCompareMode)
        FModel->ShowCompare(FMemA, FMemB, FStartAddress);
    else
        FModel->ShowSingle(FMemA, FStartAddress, actHideShowFF->isChecked());
    // Set after the model was refilled, because the change between 18 and 34 columns makes new
    // sections that start at the default width.
    for (int col = 0; col < FModel->columnCount(); ++col)
        sgdMemo->setColumnWidth(col, col == 0 ? OffsetWidth : col == AsciiColumn ? AsciiWidth : ByteWidth);
    // The title belongs to the host window and is replaced only for a comparison; a single image
    // keeps the title it has.
    if (FCompareMode && window() != this)
        window()->setWindowTitle(FModel->DiffCount() > 0 ? QStringLiteral("Differences as shown in red...")
                                                         : QStringLiteral("No differences found"));
    sgdMemo->setToolTip(FCompareMode ? CompareHint : QString());
    return true;
}

// False means that the user cancelled. A comparison is saved as two files, so "dump.bin" becomes
// "l_dump.bin" and "r_dump.bin".
bool TfraMemoView::SaveToBinFile()
{
    TFileDialogRequest req;
    req.InitialDir = FlashFolder();
    req.FileName = QStringLiteral("*.bin");
    req.Filter = QStringLiteral("Binary file (*.bin)|*.bin");
    QString path;
    if (!Ui().SaveFileDialog(req, path) || path.isEmpty())
        return false;
    RememberFlashFolder(path);
    // Whatever extension was typed is replaced, and this happens before the prefixes are added, so
    // both files of a comparison end in ".bin".
    path = ChangeFileExt(path, QStringLiteral(".bin"));
    if (!FCompareMode) {
        WriteBinFile(path, FMemA);
    } else {
        WriteBinFile(PrefixFileName(path, QStringLiteral("l_")), FMemA);
        WriteBinFile(PrefixFileName(path, QStringLiteral("r_")), FMemB);
    }
    return true;
}

// Returns false when the user cancels or when a file was not written because it would hold no
// data. Both sides of a comparison use the same start address.
bool TfraMemoView::SaveToHexFile()
{
    TFileDialogRequest req;
    req.InitialDir = FlashFolder();
    req.FileName = IncludeTrailingPathDelimiter(req.InitialDir) + QStringLiteral("*.hex");
    req.Filter = QStringLiteral("Hex file (*.hex)|*.hex");
    QString path;
    if (!Ui().SaveFileDialog(req, path) || path.isEmpty())
        return false;
    RememberFlashFolder(path);
    // An EEPROM image keeps its ".eep".
    const QString ext = ExtractFileExt(path).toLower();
    // The test ignores case, while the path itself keeps the spelling that was typed, such as
    // ".HEX".
    if (ext != QLatin1String(".eep") && ext != QLatin1String(".hex"))
        path = ChangeFileExt(path, QStringLiteral(".hex"));
    if (!FCompareMode)
        return WriteHexFile(path, FMemA, FStartAddress);
    // The results are stored first and combined afterwards; a direct && would skip the right file
    // when the left one was not written.
    const bool left = WriteHexFile(PrefixFileName(path, QStringLiteral("l_")), FMemA, FStartAddress);
    const bool right = WriteHexFile(PrefixFileName(path, QStringLiteral("r_")), FMemB, FStartAddress);
    return left && right;
}

void TfraMemoView::actHideShowFFExecute()
{
    // The action has already toggled its check mark.
    ShowMem();
}

void TfraMemoView::actSaveToBinFileExecute()
{
    // The result is not needed here: a cancelled dialog requires no message, and a failed write
    // has already shown its own.
    CatchAbort([this] { SaveToBinFile(); });
}

void TfraMemoView::actSaveToHexFileExecute()
{
    CatchAbort([this] { SaveToHexFile(); });
}

void TfraMemoView::btnOKClick()
{
    SetModalResult(mrOk);
}

void TfraMemoView::bntSaveScreenshotClick()
{
    // The picture is taken of the host window, so nothing happens while the frame is its own
    // top-level window.
    if (window() != this)
        CatchAbort([this] { SaveScreenshot(window(), objectName(), QString()); });
}

// Turns the cell's hex text back into a number: "41" gives $41 = #65 = "A". The offset column,
// blank cells and text for which HexStrToInt gives a negative value fall back to the colour legend
// in compare mode and to no hint otherwise.
QString TfraMemoView::CellHint(int row, int col) const
{
    const QString text = FModel->CellText(row, col);
    if (col > 0 && col < FModel->columnCount() && !text.isEmpty()) {
        const int v = HexStrToInt(text);
        if (v >= 0)
            return QStringLiteral("$") + text + QStringLiteral(" = #") + QString::number(v) + QStringLiteral(" = \"") +
                   CharOf(v) + QStringLiteral("\"");
    }
    return FCompareMode ? CompareHint : QString();
}

// Expects viewport coordinates, as indexAt does. An unchanged hint is left alone, so moving inside
// one cell does not make the tip flicker.
void TfraMemoView::sgdMemoMouseMove(const QPoint& pos)
{
    const QModelIndex index = sgdMemo->indexAt(pos);
    const QString hint = index.isValid() ? CellHint(index.row(), index.column())
                                         : (FCompareMode ? CompareHint : QString());
    if (hint != sgdMemo->toolTip()) {
        sgdMemo->setToolTip(hint);
        // Closes the hint on screen, so that the new one comes up.
        QToolTip::hideText();
    }
}

// Mouse moves are looked at and passed on, so the table still handles them. Tool tip requests are
// answered here and stopped with true, which keeps the view from showing a tip of its own.
bool TfraMemoView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sgdMemo->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            sgdMemoMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
        } else if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            // Works out the hint again for the requested position, since the cell under a resting
            // pointer can change without a mouse move, for example by scrolling.
            sgdMemoMouseMove(help->pos());
            if (sgdMemo->toolTip().isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), sgdMemo->toolTip(), sgdMemo->viewport());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// An empty first image shows no dialog and returns mrNone. The images and the address are set
// before ShowModalDlg, because DoOnShow, called from there, already draws them. The frame is
// created without a parent and deleted here once the modal run is over.
int ShowMemoView(QWidget* owner, const QByteArray& memA, const QByteArray& memB, int startAddress)
{
    if (memA.isEmpty())
        return mrNone;
    auto* frame = new TfraMemoView;
    frame->SetMemA(memA);
    frame->SetMemB(memB);
    frame->SetStartAddress(startAddress);
    frame->resize(memB.isEmpty() ? SingleWidth : CompareWidth, ViewHeight);
    const int result = ShowModalDlg(owner, frame, [frame](QWidget* sender) { frame->DoOnShow(sender); }, {}, {}, true);
    delete frame;
    return result;
}
