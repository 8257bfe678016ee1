/*
 * Builds the program log as a tree of rows, each row a list of coloured text runs, and saves or
 * loads that tree as a binary stream. Text passes from the colour helpers through LogWrite and
 * WriteRun, which opens a row when none is open, to AddRun, which stores the run and tells the
 * attached view. A few file-level variables hold the position: the current row, the parent for new
 * rows, whether the row is open and whether a child group is pending. Callers write a heading,
 * begin a child group, write its rows and end the group; the guards at the end do this across
 * early exits. Nothing here locks these variables.
 */
#include "MsgLog.h"

#include "StringFormat.h"
#include "TorvanSConst.h"
#include "VersionInfo.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QLocale>
#include <QSysInfo>

#include <algorithm>

// Detail of the dumps: above 1 LogVerifyDump also runs without verification, from 3 on LogHexDump
// adds a character row under each hex row.
int LogLevel = 1;

namespace {

bool LogActive = false;
// Tells a paused log from one that was switched off. DisableLog clears it too, so a later
// LogResume cannot switch the log on again.
bool LogPaused = false;
TLogEntries gTopEntries;
// Points into the tree owned by gTopEntries, so it must be reset before those entries are freed.
// It stays set after the row is closed, which lets LogAppend and LogBeginChild still reach that
// row.
TColTreeViewItem* LogCurrentEntry = nullptr;
// Null means that new rows go to the top level.
TColTreeViewItem* LogParentEntry = nullptr;
// While true, the next write joins the current row instead of starting a new one.
bool LogEntryOpen = false;
// Set by LogBeginChild and used up by the next LogNewEntry, so a group that gets no rows leaves no
// trace in the tree.
bool LogChildPending = false;
TLogView* gView = nullptr;

// Real logs nest a handful of levels; a file nesting deeper is not ours.
constexpr int MaxLoadDepth = 1000;
// The smallest entry on file: run count and child count.
constexpr qint64 MinEntrySize = 8;
// The smallest run on file: colour and length.
constexpr qint64 MinRunSize = 8;

QString Hex2(uint8_t b)
{
    return QStringLiteral("%1").arg(uint(b), 2, 16, QLatin1Char('0')).toUpper();
}

// Saving and loading both go through here, because QDataStream is big-endian by default and the
// two sides must agree.
void SetupStream(QDataStream& stream)
{
    stream.setByteOrder(QDataStream::LittleEndian);
}

// A stream without a device counts as empty, so ReadCount then fails with an error instead of
// reading.
qint64 BytesLeft(const QDataStream& stream)
{
    return stream.device() ? stream.device()->bytesAvailable() : 0;
}

qint64 Offset(const QDataStream& stream)
{
    return stream.device() ? stream.device()->pos() : 0;
}

// Reads a count that must leave room for count * minSize more bytes.
bool ReadCount(QDataStream& stream, const char* what, qint64 minSize, qint32& count, QString& error)
{
    // Taken before the read, so that the message gives the place of the count itself.
    const qint64 at = Offset(stream);
    if (BytesLeft(stream) < 4) {
        error = Format("%s at offset %d is missing: the file ends early", what, at);
        return false;
    }
    stream >> count;
    // Stops a damaged count before it drives a long loop or a large allocation: 1000 runs of at
    // least 8 bytes need 8000 bytes left. Widening to 64 bits before multiplying keeps the product
    // from overflowing.
    if (count < 0 || qint64(count) * minSize > BytesLeft(stream)) {
        error = Format("%s %d at offset %d is past the end of the file", what, count, at);
        return false;
    }
    return true;
}

} // namespace

// Gives the log routines the entry fields that callers must not set.
struct TLogEntryAccess {
    static void SetTop(TColTreeViewItem& e, int index)
    {
        e.FParent = nullptr;
        e.FIndex = index;
    }
};

// ---------------------------------------------------------------- entries

int TColTreeViewItem::Level() const
{
    // A top entry is level 1, its children level 2; LogDepth uses 0 for no entry at all.
    int level = 1;
    for (const TColTreeViewItem* p = FParent; p; p = p->FParent)
        ++level;
    return level;
}

QString TColTreeViewItem::Text() const
{
    QStringList parts;
    for (const TColStrRec& r : FColStrList)
        parts << r.Str;
    return parts.join(QLatin1Char(' '));
}

TColTreeViewItem* TColTreeViewItem::AddChild()
{
    auto child = std::make_unique<TColTreeViewItem>();
    child->FParent = this;
    // Count is read before the child is stored, which makes the index zero-based.
    child->FIndex = Count();
    FChildren.push_back(std::move(child));
    return FChildren.back().get();
}

// Writes the run count, then colour, byte length and UTF-8 text for each run, then the child count
// and the children in the same form. LoadFromStream reads in exactly this order, so both must
// change together.
void TColTreeViewItem::SaveToStream(QDataStream& stream) const
{
    stream << qint32(FColStrList.size());
    for (const TColStrRec& r : FColStrList) {
        const QByteArray text = r.Str.toUtf8();
        // The length counts UTF-8 bytes, not characters: a single "é" is stored with length 2.
        stream << quint32(r.Col) << qint32(text.size());
        stream.writeRawData(text.constData(), int(text.size()));
    }
    stream << qint32(Count());
    for (const auto& child : FChildren)
        child->SaveToStream(stream);
}

// Reads one entry and, by recursion, everything below it. On failure the entry stays partly
// filled; LogLoadFromStream then throws the whole result away.
bool TColTreeViewItem::LoadFromStream(QDataStream& stream, QString& error, int depth)
{
    if (depth > MaxLoadDepth) {
        error = Format("entries nest deeper than %d levels at offset %d", MaxLoadDepth, Offset(stream));
        return false;
    }
    FColStrList.clear();
    qint32 runs = 0;
    if (!ReadCount(stream, "run count", MinRunSize, runs, error))
        return false;
    for (qint32 i = 0; i < runs; ++i) {
        // The check on the run count covered the smallest runs only. With 16 bytes left a count of
        // 2 passes, but a first run with 8 bytes of text uses up all 16.
        if (BytesLeft(stream) < MinRunSize) {
            error = Format("run at offset %d is cut off: the file ends early", Offset(stream));
            return false;
        }
        quint32 col = 0;
        stream >> col;
        qint32 len = 0;
        if (!ReadCount(stream, "text length", 1, len, error))
            return false;
        QByteArray text(len, Qt::Uninitialized);
        if (stream.readRawData(text.data(), len) != len) {
            error = Format("text at offset %d cannot be read", Offset(stream));
            return false;
        }
        FColStrList.append(TColStrRec{col, QString::fromUtf8(text)});
    }
    qint32 children = 0;
    if (!ReadCount(stream, "child count", MinEntrySize, children, error))
        return false;
    // The child joins the tree before it is loaded, so that its parent link and index are set by
    // AddChild.
    for (qint32 i = 0; i < children; ++i)
        if (!AddChild()->LoadFromStream(stream, error, depth + 1))
            return false;
    return true;
}

// ---------------------------------------------------------------- switch

bool LogEnabled()
{
    return LogActive;
}

void EnableLog()
{
    LogActive = true;
}

void DisableLog()
{
    LogActive = false;
    LogPaused = false;
}

void LogSuspend()
{
    // Suspending a log that is off or already paused changes nothing, so calls do not count: one
    // LogResume ends the pause.
    if (LogActive && !LogPaused) {
        LogPaused = true;
        LogActive = false;
    }
}

void LogResume()
{
    if (LogPaused)
        LogActive = true;
    LogPaused = false;
}

bool LogSuspended()
{
    return LogPaused;
}

// ---------------------------------------------------------------- writing

const TLogEntries& LogTopEntries()
{
    return gTopEntries;
}

void LogNewEntry()
{
    // An empty row written while the log is off would show up later.
    if (!LogActive)
        return;
    // The pending group takes effect here: the row written last becomes the parent. If there is
    // none, the parent stays null and the new row lands at the top level.
    if (LogChildPending) {
        LogParentEntry = LogCurrentEntry;
        LogChildPending = false;
    }
    TColTreeViewItem* entry;
    if (LogParentEntry) {
        // The view hears of a child row both before and after it is added; a new top row triggers
        // neither call.
        TColTreeViewItem* parent = LogParentEntry;
        if (gView)
            gView->LogChildAboutToBeAdded(parent);
        entry = parent->AddChild();
        if (gView)
            gView->LogChildAdded(parent);
    } else {
        gTopEntries.push_back(std::make_unique<TColTreeViewItem>());
        entry = gTopEntries.back().get();
        TLogEntryAccess::SetTop(*entry, int(gTopEntries.size()) - 1);
    }
    LogCurrentEntry = entry;
    LogEntryOpen = true;
}

// Makes one line of a text with line breaks: each break, with the blanks around it, becomes a
// single space, and breaks at either end vanish. "a \r\n  b" gives "a b" and "\nabc\n" gives
// "abc". Text without a break is returned unchanged, outer blanks included.
QString LogLineText(const QString& text)
{
    const auto isBreak = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
    if (std::none_of(text.begin(), text.end(), isBreak))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if (!isBreak(text.at(i))) {
            out += text.at(i++);
            continue;
        }
        // The break, the blanks before it (already written) and after it.
        while (!out.isEmpty() && (out.back() == QLatin1Char(' ') || out.back() == QLatin1Char('\t')))
            out.chop(1);
        while (i < n && (isBreak(text.at(i)) || text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
            ++i;
        if (!out.isEmpty() && i < n)
            out += QLatin1Char(' ');
    }
    return out;
}

namespace {

void AddRun(TColTreeViewItem* entry, const QString& text, TAlphaColor color)
{
    entry->FColStrList.append(TColStrRec{color, text});
    if (gView)
        gView->LogRunsChanged(entry);
}

// The run as it is: a hex dump's character row holds any byte, line feeds
// included, and keeps its columns.
void WriteRun(const QString& run, TAlphaColor color)
{
    if (!LogActive || run.isEmpty())
        return;
    // Both tests are needed: LogEndChild can leave the current entry null while the row still
    // counts as open.
    if (!LogEntryOpen || !LogCurrentEntry)
        LogNewEntry();
    AddRun(LogCurrentEntry, run, color);
}

} // namespace

void LogWrite(const QString& text, TAlphaColor color)
{
    // Text made of line breaks alone shrinks to nothing here, and WriteRun then starts no row for
    // it.
    if (LogActive)
        WriteRun(LogLineText(text), color);
}

void LogEndEntry()
{
    if (LogActive)
        LogEntryOpen = false;
}

// Adds to the current row even when it is already closed, so a result can follow a finished line.
// After LogEndChild that row is the group's heading. With no current row the last top entry takes
// the text.
void LogAppend(const QString& text, TAlphaColor color)
{
    if (!LogActive || text.isEmpty())
        return;
    TColTreeViewItem* entry = LogCurrentEntry;
    if (!entry && !gTopEntries.empty())
        entry = gTopEntries.back().get();
    const QString run = LogLineText(text);
    if (entry && !run.isEmpty())
        AddRun(entry, run, color);
}

void LogWriteBlack(const QString& text) { LogWrite(text, LogColor::Black); }
void LogWriteGreen(const QString& text) { LogWrite(text, LogColor::Green); }
void LogWriteRed(const QString& text) { LogWrite(text, LogColor::Red); }
void LogWriteBlue(const QString& text) { LogWrite(text, LogColor::Blue); }
void LogWriteNavy(const QString& text) { LogWrite(text, LogColor::Navy); }
void LogWriteFuchsia(const QString& text) { LogWrite(text, LogColor::Fuchsia); }
void LogWriteMaroon(const QString& text) { LogWrite(text, LogColor::Maroon); }
void LogWritePurple(const QString& text) { LogWrite(text, LogColor::Purple); }

namespace {
// Empty text adds no run but still closes a row that is open.
void LogWriteLn(const QString& text, TAlphaColor color)
{
    LogWrite(text, color);
    LogEndEntry();
}
} // namespace

void LogWriteLnBlack(const QString& text) { LogWriteLn(text, LogColor::Black); }
void LogWriteLnGreen(const QString& text) { LogWriteLn(text, LogColor::Green); }
void LogWriteLnRed(const QString& text) { LogWriteLn(text, LogColor::Red); }
void LogWriteLnBlue(const QString& text) { LogWriteLn(text, LogColor::Blue); }
void LogWriteLnNavy(const QString& text) { LogWriteLn(text, LogColor::Navy); }
void LogWriteLnFuchsia(const QString& text) { LogWriteLn(text, LogColor::Fuchsia); }
void LogWriteLnMaroon(const QString& text) { LogWriteLn(text, LogColor::Maroon); }
void LogWriteLnPurple(const QString& text) { LogWriteLn(text, LogColor::Purple); }

void LogResult(bool ok)
{
    if (!LogActive)
        return;
    if (ok)
        LogAppend(QStringLiteral("OK"), LogColor::Green);
    else
        LogAppend(QStringLiteral("FAILED"), LogColor::Red);
}

// Writes 16 bytes to a row; a maxLen of 0 or less means no limit. With 40 bytes and maxLen 20 it
// writes rows of 16 and 4 bytes, then "..+20" for the rest. If a row is already open, the first
// hex row continues it.
void LogHexDump(const QByteArray& data, bool showData, int maxLen)
{
    if (!LogActive)
        return;
    if (data.isEmpty()) {
        LogWriteLnNavy(QStringLiteral("[]"));
        return;
    }
    if (!showData) {
        LogWriteLnNavy(QStringLiteral("[...]"));
        return;
    }
    int n = int(data.size());
    if (maxLen > 0 && maxLen < n)
        n = maxLen;
    const bool withChars = LogLevel >= 3;
    QString hex, chars;
    for (int i = 0; i < n; ++i) {
        const uint8_t b = uint8_t(data[i]);
        hex += Hex2(b) + QLatin1Char(' ');
        // One character and two blanks fill the same three columns as two hex digits and a blank,
        // so each character stands under its byte.
        if (withChars)
            chars += QChar(b) + QLatin1String("  ");
        if ((i + 1) % 16 == 0 || i == n - 1) {
            LogWriteNavy(QStringLiteral("$["));
            LogWriteBlue(hex.chopped(1));
            LogWriteNavy(QStringLiteral("]"));
            LogEndEntry();
            if (withChars) {
                LogWriteNavy(QStringLiteral(" ["));
                // Goes past LogWrite, whose line break handling would drop bytes such as 0A and
                // shift the columns.
                WriteRun(chars.chopped(1), LogColor::Blue);
                LogWriteNavy(QStringLiteral("]"));
                LogEndEntry();
            }
            hex.clear();
            chars.clear();
        }
    }
    if (n < data.size())
        LogWriteLnFuchsia(QStringLiteral("..+") + QString::number(data.size() - n));
}

// Lists the written bytes and, when verify is set, the bytes read back, each under its own
// heading. The second list runs over the length of written: for 01 02 03 against 01 FF it shows 01
// in black, then FF and NA in red.
void LogVerifyDump(const QByteArray& written, const QByteArray& verified, bool verify, bool show)
{
    if (!LogActive || !show || !(LogLevel > 1 || verify))
        return;
    LogWriteLnGreen(QStringLiteral("Written (hex):"));
    LogBeginChild();
    for (int i = 0; i < written.size(); ++i) {
        LogWriteBlack(Hex2(uint8_t(written[i])) + QLatin1Char(' '));
        if ((i + 1) % 16 == 0)
            LogEndEntry();
    }
    // Closes a last row of fewer than 16 bytes. This must come before LogEndChild, which leaves
    // the open flag alone; otherwise the next text would join the heading.
    LogEndEntry();
    LogEndChild();
    if (!verify)
        return;
    LogWriteLnRed(QStringLiteral("Verified (hex):"));
    LogBeginChild();
    for (int i = 0; i < written.size(); ++i) {
        if (i < verified.size()) {
            const QString text = Hex2(uint8_t(verified[i])) + QLatin1Char(' ');
            LogWrite(text, verified[i] == written[i] ? LogColor::Black : LogColor::Red);
        } else {
            LogWriteRed(QStringLiteral("NA "));
        }
        if ((i + 1) % 16 == 0)
            LogEndEntry();
    }
    LogEndEntry();
    LogEndChild();
}

// ---------------------------------------------------------------- nesting

void LogBeginChild()
{
    if (!LogActive)
        return;
    // The level opens with the next new row, so two calls with no row between them open one level,
    // not two.
    LogChildPending = true;
    LogEndEntry();
}

void LogEndChild()
{
    if (!LogActive)
        return;
    // No row was written in this group, so the current entry is still the heading and there is no
    // level to leave.
    if (LogChildPending) {
        LogChildPending = false;
        return;
    }
    // Steps back to the heading, and new rows become its siblings. Ending a top-level row leaves
    // both pointers null.
    LogCurrentEntry = LogCurrentEntry ? LogCurrentEntry->ParentItem() : nullptr;
    LogParentEntry = LogCurrentEntry ? LogCurrentEntry->ParentItem() : nullptr;
}

int LogDepth()
{
    // A group that is pending does not count until its first row exists.
    return LogCurrentEntry ? LogCurrentEntry->Level() : 0;
}

// Goes up as many levels as needed but down by one at most, and that one is only pending. From
// depth 3, LogSetDepth(1) ends two groups; from depth 2, LogSetDepth(5) still returns 2 and the
// next new row gets level 3.
int LogSetDepth(int depth)
{
    if (LogActive) {
        if (depth < LogDepth()) {
            while (LogDepth() > std::max(depth, 0))
                LogEndChild();
        } else if (depth > LogDepth()) {
            LogBeginChild();
        }
    }
    return LogDepth();
}

// ---------------------------------------------------------------- whole log

void LogClear()
{
    // The view is told while the entries still exist, so that it can let go of pointers to them
    // before they are freed.
    if (gView)
        gView->LogAboutToClear();
    LogCurrentEntry = nullptr;
    LogParentEntry = nullptr;
    LogEntryOpen = false;
    LogChildPending = false;
    gTopEntries.clear();
    if (gView)
        gView->LogCleared();
}

namespace {

QString OsName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#else
    return QSysInfo::kernelType();
#endif
}

bool Is64BitProcessor()
{
    const QString arch = QSysInfo::currentCpuArchitecture();
    return arch == QLatin1String("x86_64") || arch == QLatin1String("arm64");
}

} // namespace

void LogWriteHeader()
{
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    LogWriteLnBlack(locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                    + locale.toString(now.time(), QLocale::ShortFormat));
    LogWriteBlue(OsName());
    if (!OSCodeName.isEmpty())
        LogWriteGreen(Format("\"%s\"", OSCodeName));
    LogWriteLnFuchsia(Is64BitProcessor() ? QStringLiteral(" 64bit") : QStringLiteral(" 32bit"));
    // The operating system row just closed becomes the heading for the detailed name and kernel
    // version.
    LogBeginChild();
    LogWriteLnBlue(QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType()
                   + QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char(')'));
    LogEndChild();
    LogWriteVersionInfo();
}

void LogWriteVersionInfo()
{
    if (!LogActive)
        return;
    LogWriteFuchsia(GetProductName() + QLatin1Char(' '));
    LogWriteBlue(GetProductVersion());
    LogWriteLnFuchsia(QStringLiteral("64bit"));
}

void LogUpdateView()
{
    if (gView)
        gView->LogRefresh();
}

void LogSetView(TLogView* view)
{
    // The pointer is kept without ownership, so a view must be replaced or set to nullptr here
    // before it is destroyed.
    gView = view;
}

TLogView* LogView()
{
    return gView;
}

// ---------------------------------------------------------------- files

void LogSaveToStream(QDataStream& stream)
{
    SetupStream(stream);
    stream << qint32(gTopEntries.size());
    for (const auto& entry : gTopEntries)
        entry->SaveToStream(stream);
}

// Fills the caller's list and leaves the running log alone, so a bad file costs nothing;
// LogReplaceEntries then puts the list in place. On failure the list is empty and error holds the
// reason.
bool LogLoadFromStream(QDataStream& stream, TLogEntries& entries, QString& error)
{
    SetupStream(stream);
    entries.clear();
    qint32 count = 0;
    if (!ReadCount(stream, "entry count", MinEntrySize, count, error))
        return false;
    for (qint32 i = 0; i < count; ++i) {
        auto entry = std::make_unique<TColTreeViewItem>();
        TLogEntryAccess::SetTop(*entry, i);
        if (!entry->LoadFromStream(stream, error)) {
            entries.clear();
            return false;
        }
        entries.push_back(std::move(entry));
    }
    if (stream.status() != QDataStream::Ok) {
        error = QStringLiteral("the file cannot be read");
        entries.clear();
        return false;
    }
    // Bytes left over mean that the counts and the content disagree, so the file is refused as a
    // whole.
    if (BytesLeft(stream) > 0) {
        error = Format("unexpected data after the last entry at offset %d", Offset(stream));
        entries.clear();
        return false;
    }
    return true;
}

void LogReplaceEntries(TLogEntries&& entries)
{
    // Also resets the current and parent pointers, so later rows follow the loaded ones at the top
    // level. The view hears of the clearing but not of the new entries; LogUpdateView asks it to
    // refresh.
    LogClear();
    gTopEntries = std::move(entries);
    for (size_t i = 0; i < gTopEntries.size(); ++i)
        TLogEntryAccess::SetTop(*gTopEntries[i], int(i));
}

// ---------------------------------------------------------------- guards

TLogSuspendGuard::TLogSuspendGuard()
    : FSuspended(LogActive && !LogPaused)
{
    // FSuspended was worked out before this call changes the flags. A nested guard finds the log
    // already paused, stores false and leaves the pause to the outer guard.
    LogSuspend();
}

TLogSuspendGuard::~TLogSuspendGuard()
{
    // Only the guard that paused the log resumes it.
    if (FSuspended)
        LogResume();
}

// Remembers the heading's depth, or -1 when the log is off; the destructor then does nothing, even
// if the log was switched on meanwhile.
TLogChildGuard::TLogChildGuard()
    : FDepth(LogActive ? LogDepth() : -1)
{
    LogBeginChild();
}

TLogChildGuard::~TLogChildGuard()
{
    if (FDepth < 0)
        return;
    // A row left open by an abort would take the next writes at the
    // heading's level; groups it left open inside this one close too.
    LogEndEntry();
    LogEndChild();
    // With the heading at level 1 and an abort at level 3, LogEndChild reaches level 2 and this
    // goes back to 1.
    if (LogDepth() > FDepth)
        LogSetDepth(FDepth);
}
