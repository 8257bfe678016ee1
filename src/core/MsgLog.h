#pragma once
// The program-wide message log: coloured runs in rows, rows grouped in a
// tree. Plain routines so that callers need no reference to the log page.
// Nearly every caller tests LogEnabled() before it formats a text.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QDataStream;

using TAlphaColor = uint32_t;

namespace LogColor {
constexpr TAlphaColor Black = 0xFF000000;
constexpr TAlphaColor Green = 0xFF008000;
constexpr TAlphaColor Red = 0xFFFF0000;
constexpr TAlphaColor Blue = 0xFF0000FF;
constexpr TAlphaColor Navy = 0xFF000080;
constexpr TAlphaColor Fuchsia = 0xFFFF00FF;
constexpr TAlphaColor Maroon = 0xFF800000;
constexpr TAlphaColor Purple = 0xFF800080;
} // namespace LogColor

// Detail level 1..4 (default 1), read directly by the links.
extern int LogLevel;

// One coloured text run.
struct TColStrRec {
    TAlphaColor Col = LogColor::Black;
    QString Str;
    bool operator==(const TColStrRec&) const = default;
};

// One log entry (one row); its children are its sub-entries. Entries are
// only ever appended, so an entry's index among its siblings never changes.
class TColTreeViewItem {
public:
    TColTreeViewItem() = default;
    TColTreeViewItem(const TColTreeViewItem&) = delete;
    TColTreeViewItem& operator=(const TColTreeViewItem&) = delete;

    QList<TColStrRec> FColStrList;

    TColTreeViewItem* ParentItem() const { return FParent; }
    int Index() const { return FIndex; }
    int Count() const { return int(FChildren.size()); }
    TColTreeViewItem* Items(int i) const { return FChildren[size_t(i)].get(); }
    // 1 for a top-level entry, 2 for its children, ...
    int Level() const;
    // The runs joined by one blank, as the row reads.
    QString Text() const;

    TColTreeViewItem* AddChild();
    // The *.xlg layout of this entry and its children (little-endian).
    void SaveToStream(QDataStream& stream) const;
    // Replaces the runs and reads the children; false with a reason when the
    // data is damaged. Nothing is allocated from a count the data cannot hold.
    bool LoadFromStream(QDataStream& stream, QString& error, int depth = 1);

private:
    friend struct TLogEntryAccess;
    TColTreeViewItem* FParent = nullptr;
    int FIndex = 0;
    std::vector<std::unique_ptr<TColTreeViewItem>> FChildren;
};

using TLogEntries = std::vector<std::unique_ptr<TColTreeViewItem>>;

// Every top-level entry since the last clear, also those the page does not show yet.
const TLogEntries& LogTopEntries();

bool LogEnabled();
void EnableLog();
void DisableLog();
void LogSuspend();
void LogResume();
bool LogSuspended();

// A message text as one log row: each line break, with the blanks around it,
// becomes one blank, so that the sentences and words of a multi-line message
// stay apart; line breaks at either end are dropped.
QString LogLineText(const QString& text);

void LogNewEntry();
void LogWrite(const QString& text, TAlphaColor color);
void LogEndEntry();
void LogAppend(const QString& text, TAlphaColor color);

void LogWriteBlack(const QString& text);
void LogWriteGreen(const QString& text);
void LogWriteRed(const QString& text);
void LogWriteBlue(const QString& text);
void LogWriteNavy(const QString& text);
void LogWriteFuchsia(const QString& text);
void LogWriteMaroon(const QString& text);
void LogWritePurple(const QString& text);
void LogWriteLnBlack(const QString& text);
void LogWriteLnGreen(const QString& text);
void LogWriteLnRed(const QString& text);
void LogWriteLnBlue(const QString& text);
void LogWriteLnNavy(const QString& text);
void LogWriteLnFuchsia(const QString& text);
void LogWriteLnMaroon(const QString& text);
void LogWriteLnPurple(const QString& text);

// "OK" in green or "FAILED" in red, appended to the current row.
void LogResult(bool ok);
void LogHexDump(const QByteArray& data, bool showData, int maxLen);
void LogVerifyDump(const QByteArray& written, const QByteArray& verified, bool verify, bool show);

void LogBeginChild();
void LogEndChild();
int LogDepth();
int LogSetDepth(int depth);

void LogClear();
void LogWriteHeader();
void LogWriteVersionInfo();
// Moves new entries into the log page, when one is shown.
void LogUpdateView();

// The whole log in the *.xlg layout. Sets the stream to little-endian.
void LogSaveToStream(QDataStream& stream);
// Reads a *.xlg image into entries without touching the log; false with a
// reason when it is damaged (counts or lengths past the end, trailing bytes).
bool LogLoadFromStream(QDataStream& stream, TLogEntries& entries, QString& error);
// LogClear, then the entries become the top-level entries.
void LogReplaceEntries(TLogEntries&& entries);

// The page that shows the log registers here; the log tells it about
// changes to entries it may already show. Without a view the log is headless.
class TLogView {
public:
    virtual ~TLogView() = default;
    virtual void LogAboutToClear() = 0;
    virtual void LogCleared() = 0;
    // Around appending a child to parent (its new row is parent->Count() before).
    virtual void LogChildAboutToBeAdded(TColTreeViewItem* parent) = 0;
    virtual void LogChildAdded(TColTreeViewItem* parent) = 0;
    virtual void LogRunsChanged(TColTreeViewItem* entry) = 0;
    virtual void LogRefresh() = 0;
};
void LogSetView(TLogView* view);
TLogView* LogView();

// Suspends the log for a scope (bulk operations at level 1); resumes on
// every exit path, the silent abort included.
class TLogSuspendGuard {
public:
    TLogSuspendGuard();
    ~TLogSuspendGuard();
    TLogSuspendGuard(const TLogSuspendGuard&) = delete;
    TLogSuspendGuard& operator=(const TLogSuspendGuard&) = delete;

private:
    bool FSuspended;
};

// A child group for a scope: LogBeginChild now, LogEndChild on every exit path.
class TLogChildGuard {
public:
    TLogChildGuard();
    ~TLogChildGuard();
    TLogChildGuard(const TLogChildGuard&) = delete;
    TLogChildGuard& operator=(const TLogChildGuard&) = delete;

private:
    int FDepth;
};
