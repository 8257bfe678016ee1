/*
 * Shows the message log as a tree and lets the user set its level, save, load and clear it. The
 * entries stay in the log; the model here keeps only a count of the top-level ones already shown
 * and puts raw entry pointers into its indexes. LogRefresh raises that count one entry at a time
 * and restarts itself through a single-shot timer, while the other log callbacks report clears,
 * new children and changed runs. Clears and new children come as a begin and an end call that must
 * stay paired. The delegate measures and paints straight from the entries, and the widest row sets
 * the column width.
 */
#include "FrameMsgLog.h"

#include "Abort.h"
#include "FileUtils.h"
#include "MsgDialogs.h"
#include "StringFormat.h"
#include "TorvanSConst.h"
#include "UiService.h"
#include "VersionInfo.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDataStream>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Opaque, as the alpha byte is FF. Rows, branch strip and tree base share this colour, so no seams
// show between them.
const QColor RowBackground = QColor::fromRgba(0xFFFFFFF0);
const QString MarkLeaf = QStringLiteral("     ");
const QString MarkExpanded = QStringLiteral("  -  ");
const QString MarkCollapsed = QStringLiteral("  +  ");

const QString LogFileFilter = QStringLiteral("Log File (*.xlg)|*.xlg");
const QString LogFileExt = QStringLiteral("xlg");

// The doubled backslash leaves a backslash and an n in the text rather than a line break; these
// texts go through FormatEsc.
const QString rsLogSaveFailed = QStringLiteral("The log could not be saved to \"%s\".\\n%s");
const QString rsLogOpenFailed = QStringLiteral("The log file \"%s\" could not be opened.\\n%s");
const QString rsLogDamaged = QStringLiteral("The log file \"%s\" is damaged: %s.\\nThe current log is kept.");

// Gives null for an invalid index, whose internal pointer is null. paint and sizeHint test the
// result; the model checks isValid before it calls this.
TColTreeViewItem* EntryOf(const QModelIndex& index)
{
    return static_cast<TColTreeViewItem*>(index.internalPointer());
}

// Climbs the parent chain; an entry without a parent is its own top.
const TColTreeViewItem* TopOf(const TColTreeViewItem* e)
{
    while (e->ParentItem())
        e = e->ParentItem();
    return e;
}

// Control characters (a hex dump's character row holds any byte) would
// break the row; they show as a dot.
QString Printable(const QString& s)
{
    // Works on a copy and swaps one character for one, so the log keeps its text and "a", tab, "b"
    // shows as "a.b".
    QString out = s;
    for (QChar& c : out)
        if (!c.isPrint())
            c = QLatin1Char('.');
    return out;
}

} // namespace

// The top-level rows that LogUpdateView moved so far, and below each of them
// every child entry, as the log holds it.
class TLogItemModel : public QAbstractItemModel {
public:
    using QAbstractItemModel::QAbstractItemModel;

    int ShownCount() const { return FShown; }
    // A child counts as shown when its top-level ancestor is, even inside a collapsed row. With
    // FShown at 3, entries under top index 2 are in the tree and those under index 3 are not.
    bool IsShown(const TColTreeViewItem* e) const { return TopOf(e)->Index() < FShown; }
    QModelIndex IndexOf(TColTreeViewItem* e) const { return createIndex(e->Index(), 0, e); }

    // Needs a top-level entry at position FShown, which LogRefresh checks first. The count rises
    // only after beginInsertRows, because Qt wants a change announced before it happens.
    void ShowNext()
    {
        beginInsertRows(QModelIndex(), FShown, FShown);
        ++FShown;
        endInsertRows();
    }
    // Must be followed by EndClear once the log has changed; the model stays in its reset until
    // then.
    void BeginClear() { beginResetModel(); }
    void EndClear()
    {
        FShown = 0;
        endResetModel();
    }
    // Returns whether an insertion was opened. The child goes to the end, so a parent with 2
    // children announces row 2. Under a parent that is not in the tree yet nothing is announced:
    // the children come along when ShowNext adds their top row.
    bool BeginAddChild(TColTreeViewItem* parent)
    {
        if (!IsShown(parent))
            return false;
        beginInsertRows(IndexOf(parent), parent->Count(), parent->Count());
        return true;
    }
    // Valid only after BeginAddChild returned true, since endInsertRows has to pair with a
    // beginInsertRows.
    void EndAddChild(TColTreeViewItem* parent)
    {
        endInsertRows();
        // The first child changes the parent's mark.
        if (parent->Count() == 1)
            Changed(parent);
    }
    void Changed(TColTreeViewItem* e)
    {
        const QModelIndex i = IndexOf(e);
        emit dataChanged(i, i);
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override
    {
        if (column != 0 || row < 0)
            return {};
        // Top rows stop at FShown, not at the log's size, so entries still waiting for LogRefresh
        // stay out of the view's reach.
        if (!parent.isValid())
            return row < FShown ? createIndex(row, 0, LogTopEntries()[size_t(row)].get()) : QModelIndex();
        TColTreeViewItem* p = EntryOf(parent);
        return row < p->Count() ? createIndex(row, 0, p->Items(row)) : QModelIndex();
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        if (!child.isValid())
            return {};
        // A top-level entry has no parent entry; the invalid index returned for it stands for the
        // root of the tree.
        TColTreeViewItem* p = EntryOf(child)->ParentItem();
        return p ? IndexOf(p) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent) const override
    {
        if (!parent.isValid())
            return FShown;
        return parent.column() == 0 ? EntryOf(parent)->Count() : 0;
    }
    int columnCount(const QModelIndex&) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.isValid() && role == Qt::DisplayRole)
            return EntryOf(index)->Text();
        return {};
    }

private:
    // Number of leading entries of LogTopEntries that the tree knows. It trails the log's size
    // while a refresh is under way.
    int FShown = 0;
};

// Paints a row: the expand mark, then each run in its colour, one blank apart.
class TLogItemDelegate : public QStyledItemDelegate {
public:
    TLogItemDelegate(QTreeView* view)
        : QStyledItemDelegate(view), FView(view)
    {
    }

    QFont BoldFont() const
    {
        QFont f = FView->font();
        f.setBold(true);
        return f;
    }
    // Measured for the collapsed mark but used for all three, so the text does not shift when a
    // row opens, even in a proportional font.
    int MarkWidth() const { return QFontMetrics(BoldFont()).horizontalAdvance(MarkCollapsed); }
    // The same for all rows, which the tree's uniform row heights depend on.
    int RowHeight() const { return FView->fontMetrics().height() + 4; }

    // Width of the row's text, its indentation included.
    int RowWidth(const TColTreeViewItem& e) const
    {
        const QFontMetrics fm = FView->fontMetrics();
        const int blank = fm.horizontalAdvance(QLatin1Char(' '));
        // Level 1 adds no indentation and level 3 adds two steps, in line with a tree whose root
        // is not decorated.
        int w = FView->indentation() * (e.Level() - 1) + MarkWidth();
        // Has to use the same text and gaps as paint. Runs of 40 and 25 pixels with a blank of 4
        // add 44 + 29 = 73, the gap behind the last run included.
        for (const TColStrRec& r : e.FColStrList)
            w += fm.horizontalAdvance(Printable(r.Str)) + blank;
        return w;
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const TColTreeViewItem* e = EntryOf(index);
        if (!e)
            return;
        p->save();
        const QRect r = option.rect;
        // The fill starts 1000 pixels further left so that the indentation beside the row gets the
        // background too.
        p->fillRect(r.adjusted(-1000, 0, 0, 0), RowBackground);

        const QString mark = e->Count() == 0 ? MarkLeaf : FView->isExpanded(index) ? MarkExpanded : MarkCollapsed;
        const int markWidth = MarkWidth();
        p->setFont(BoldFont());
        p->setPen(Qt::black);
        p->drawText(QRect(r.left(), r.top(), markWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter, mark);

        const QFont normal = FView->font();
        const QFontMetrics fm(normal);
        const int blank = fm.horizontalAdvance(QLatin1Char(' '));
        p->setFont(normal);
        int x = r.left() + markWidth;
        for (const TColStrRec& run : e->FColStrList) {
            const QString text = Printable(run.Str);
            const int w = fm.horizontalAdvance(text);
            // Col is read as alpha, red, green, blue, so its top byte counts: a run with alpha 00
            // would be invisible.
            p->setPen(QColor::fromRgba(run.Col));
            p->drawText(QRect(x, r.top(), w + blank, r.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
            x += w + blank;
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const TColTreeViewItem* e = EntryOf(index);
        return QSize(e ? RowWidth(*e) : 0, RowHeight());
    }

private:
    QTreeView* FView;
};

namespace {

// A click on a row opens or closes it; the mark replaces the branch arrows.
class TLogTreeView : public QTreeView {
public:
    using QTreeView::QTreeView;

protected:
    // A left press on a row is used up here; passing it on would let QTreeView's own press
    // handling act on the same click. Other buttons, and presses beside the rows, go to the base
    // class.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            const QModelIndex i = indexAt(event->position().toPoint());
            if (i.isValid()) {
                setExpanded(i, !isExpanded(i));
                event->accept();
                return;
            }
        }
        QTreeView::mousePressEvent(event);
    }
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex&) const override
    {
        painter->fillRect(rect, RowBackground);
    }
};

} // namespace

// Builds the tree, timer, actions and menu first and attaches to the log last, because the log
// callbacks use FModel, FDelegate and the tree.
TfraMsgLog::TfraMsgLog(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("fraMsgLog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    trvMain = new TLogTreeView(this);
    trvMain->setObjectName(QStringLiteral("trvMain"));
    trvMain->setHeaderHidden(true);
    trvMain->setRootIsDecorated(false);
    trvMain->setItemsExpandable(true);
    trvMain->setExpandsOnDoubleClick(false);
    trvMain->setUniformRowHeights(true);
    trvMain->setSelectionMode(QAbstractItemView::NoSelection);
    trvMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trvMain->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // With stretching on, Qt would fit the only column to the viewport and undo the width that
    // UpdateColumnWidth sets.
    trvMain->header()->setStretchLastSection(false);
    trvMain->setCursor(Qt::PointingHandCursor);
    trvMain->setContextMenuPolicy(Qt::CustomContextMenu);
    QPalette pal = trvMain->palette();
    pal.setColor(QPalette::Base, RowBackground);
    trvMain->setPalette(pal);
    FModel = new TLogItemModel(this);
    FDelegate = new TLogItemDelegate(trvMain);
    trvMain->setModel(FModel);
    trvMain->setItemDelegate(FDelegate);
    trvMain->viewport()->installEventFilter(this);
    layout->addWidget(trvMain);

    UpdateLogTimer = new QTimer(this);
    UpdateLogTimer->setObjectName(QStringLiteral("UpdateLogTimer"));
    UpdateLogTimer->setInterval(1);
    // One tick asks for one entry; LogRefresh starts the timer again while entries remain.
    UpdateLogTimer->setSingleShot(true);
    connect(UpdateLogTimer, &QTimer::timeout, this, &TfraMsgLog::UpdateLogTimerTimer);

    actSaveToFile = new QAction(QStringLiteral("Save to file"), this);
    actLoadFromFile = new QAction(QStringLiteral("Load from file"), this);
    actClear = new QAction(QStringLiteral("Clear"), this);
    actSaveToFile->setObjectName(QStringLiteral("actSaveToFile"));
    actLoadFromFile->setObjectName(QStringLiteral("actLoadFromFile"));
    actClear->setObjectName(QStringLiteral("actClear"));
    connect(actSaveToFile, &QAction::triggered, this, &TfraMsgLog::actSaveToFileExecute);
    connect(actLoadFromFile, &QAction::triggered, this, &TfraMsgLog::actLoadFromFileExecute);
    connect(actClear, &QAction::triggered, this, &TfraMsgLog::actClearExecute);

    actLog = new QActionGroup(this);
    actLog->setExclusive(true);
    // Addresses of the four fields, so that the loop can fill them: level n goes into slot n - 1.
    QAction** levels[] = {&actLevel1, &actLevel2, &actLevel3, &actLevel4};
    for (int n = 1; n <= 4; ++n) {
        QAction* a = new QAction(QStringLiteral("Level %1").arg(n), this);
        a->setObjectName(QStringLiteral("actLevel%1").arg(n));
        a->setCheckable(true);
        actLog->addAction(a);
        connect(a, &QAction::triggered, this, [n] { LogLevel = n; });
        *levels[n - 1] = a;
    }

    pmnLog = new QMenu(this);
    pmnLog->setObjectName(QStringLiteral("pmnLog"));
    QMenu* level = pmnLog->addMenu(QStringLiteral("Level..."));
    level->addActions(actLog->actions());
    pmnLog->addSeparator();
    pmnLog->addAction(actSaveToFile);
    pmnLog->addAction(actLoadFromFile);
    pmnLog->addSeparator();
    pmnLog->addAction(actClear);
    // LogLevel lives outside this frame, so the check marks are brought in line with it whenever
    // the menu is about to open.
    connect(pmnLog, &QMenu::aboutToShow, this, &TfraMsgLog::actLogUpdate);
    connect(trvMain, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmnLog->popup(trvMain->viewport()->mapToGlobal(pos)); });

    LogLevel = 1;
    DisableLog();
    LogSetView(this);
    LogClear();
    actLogUpdate();
}

TfraMsgLog::~TfraMsgLog()
{
    // The tree and the model are Qt children, deleted later by the base class, so callbacks caused
    // by this clear still find them.
    LogClear();
    // If another view has taken over the log meanwhile, its registration is left alone.
    if (LogView() == this)
        LogSetView(nullptr);
}

// Level 1 maps to position 0. For a level outside the list value() gives null, which matches no
// action, so all end up unchecked.
void TfraMsgLog::actLogUpdate()
{
    for (QAction* a : actLog->actions())
        a->setChecked(a == actLog->actions().value(LogLevel - 1));
}

// ---------------------------------------------------------------- log view

void TfraMsgLog::LogAboutToClear()
{
    FModel->BeginClear();
}

// The one place where FWidestRow shrinks; LogRunsChanged and MeasureRows only let it grow.
void TfraMsgLog::LogCleared()
{
    FModel->EndClear();
    FWidestRow = 0;
    UpdateColumnWidth();
}

void TfraMsgLog::LogChildAboutToBeAdded(TColTreeViewItem* parent)
{
    // Remembered until LogChildAdded, which may close an insertion only if one was opened here.
    FAddingShownChild = FModel->BeginAddChild(parent);
}

void TfraMsgLog::LogChildAdded(TColTreeViewItem* parent)
{
    if (!FAddingShownChild)
        return;
    FAddingShownChild = false;
    FModel->EndAddChild(parent);
}

void TfraMsgLog::LogRunsChanged(TColTreeViewItem* entry)
{
    // Entries still waiting are skipped; LogRefresh measures them when it brings them in.
    if (!FModel->IsShown(entry))
        return;
    FModel->Changed(entry);
    const int w = FDelegate->RowWidth(*entry);
    if (w > FWidestRow) {
        FWidestRow = w;
        UpdateColumnWidth();
    }
}

// Includes collapsed descendants, so opening a row later needs no new measuring.
void TfraMsgLog::MeasureRows(const TColTreeViewItem& entry)
{
    FWidestRow = std::max(FWidestRow, FDelegate->RowWidth(entry));
    for (int i = 0; i < entry.Count(); ++i)
        MeasureRows(*entry.Items(i));
}

// The column fills at least the viewport: with a viewport of 500 a widest row of 300 gives 500,
// while one of 900 gives 900 and the tree scrolls sideways.
void TfraMsgLog::UpdateColumnWidth()
{
    trvMain->header()->resizeSection(0, std::max(FWidestRow, trvMain->viewport()->width()));
}

bool TfraMsgLog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == trvMain->viewport() && event->type() == QEvent::Resize)
        UpdateColumnWidth();
    return QFrame::eventFilter(watched, event);
}

// Undoes the freeze set in LogRefresh. Without a freeze it does nothing, so the view is not
// scrolled to the bottom needlessly.
void TfraMsgLog::EndViewUpdate()
{
    if (!FInViewUpdate)
        return;
    FInViewUpdate = false;
    trvMain->setUpdatesEnabled(true);
    UpdateColumnWidth();
    trvMain->scrollToBottom();
}

// Moves one top-level entry into the tree per call; the timer brings the
// next one, so the window stays responsive while a long log fills in.
void TfraMsgLog::LogRefresh()
{
    if (FRefreshing)
        return; // the running refresh goes on by its timer
    // Falls back to false on each way out, exceptions included. The flag matters during
    // processEvents below, where a handler may call LogRefresh again.
    QScopedValueRollback<bool> refreshing(FRefreshing, true);
    // A direct call may come while a tick is pending; dropping that tick keeps a single chain
    // going.
    UpdateLogTimer->stop();
    const int i = FModel->ShownCount();
    const int count = int(LogTopEntries().size());
    // Reached when the log is empty or holds nothing beyond the rows shown, for instance after a
    // clear between two ticks.
    if (i >= count) {
        EndViewUpdate();
        trvMain->setCursor(Qt::PointingHandCursor);
        return;
    }
    // Painting is off while the row is inserted and measured. The wait cursor, unlike the freeze,
    // lasts across ticks until the last entry is in.
    if (!FInViewUpdate) {
        FInViewUpdate = true;
        trvMain->setUpdatesEnabled(false);
        trvMain->setCursor(Qt::WaitCursor);
    }
    FModel->ShowNext();
    MeasureRows(*LogTopEntries()[size_t(i)]);
    // With 3 entries, the calls for rows 0 and 1 start the timer again and the call for row 2 ends
    // here.
    if (i == count - 1) {
        EndViewUpdate();
        trvMain->setCursor(Qt::PointingHandCursor);
        return;
    }
    QCoreApplication::processEvents();
    EndViewUpdate();
    UpdateLogTimer->start();
}

void TfraMsgLog::UpdateLogTimerTimer()
{
    // The tick comes from Qt's event loop, and an abort must not unwind into it.
    CatchAbort([] { LogUpdateView(); });
}

// ---------------------------------------------------------------- files

bool TfraMsgLog::SaveToFile()
{
    TFileDialogRequest req;
    req.Title = FormatEsc(QStringLiteral("Save %s Log file"), GetProductName());
    req.Filter = LogFileFilter;
    req.DefaultExt = LogFileExt;
    req.InitialDir = UserDataDir;
    req.FileName = QStringLiteral("Log");
    req.OverwritePrompt = true;
    QString path;
    if (!Ui().SaveFileDialog(req, path))
        return false;

    // QSaveFile writes to a temporary and replaces the target only on commit, so a failed write
    // leaves an existing file as it was. The stream status is tested first for that reason: a bad
    // stream never reaches the commit.
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        QDataStream stream(&file);
        LogSaveToStream(stream);
        ok = stream.status() == QDataStream::Ok && CommitSaveFile(file);
    }
    if (!ok) {
        ShowError(FormatEsc(rsLogSaveFailed, path, file.errorString()));
        return false;
    }
    return true;
}

bool TfraMsgLog::LoadFromFile()
{
    TFileDialogRequest req;
    req.Filter = LogFileFilter;
    req.DefaultExt = LogFileExt;
    req.InitialDir = UserDataDir;
    req.FileName = QStringLiteral("Log.") + LogFileExt;
    req.MustExist = true;
    QString path;
    bool loaded = false;
    if (Ui().OpenFileDialog(req, path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ShowError(FormatEsc(rsLogOpenFailed, path, file.errorString()));
        } else {
            // Read into a temporary first: a damaged file must not cost the log.
            QDataStream stream(&file);
            TLogEntries entries;
            QString error;
            loaded = LogLoadFromStream(stream, entries, error);
            if (loaded)
                LogReplaceEntries(std::move(entries));
            else
                ShowError(FormatEsc(rsLogDamaged, path, error));
        }
    }
    // Runs on cancel and on failure too, not only after new entries were taken over.
    LogUpdateView();
    return loaded;
}

void TfraMsgLog::actSaveToFileExecute()
{
    CatchAbort([this] { SaveToFile(); });
}

void TfraMsgLog::actLoadFromFileExecute()
{
    CatchAbort([this] { LoadFromFile(); });
}

void TfraMsgLog::actClearExecute()
{
    CatchAbort([] {
        // The header is written after the clear, so that the emptied log starts with it, and the
        // update then brings it into the tree.
        LogClear();
        LogWriteHeader();
        LogUpdateView();
    });
}
