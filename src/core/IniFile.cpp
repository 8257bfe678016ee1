/*
 * Keeps an ini file in memory as an ordered vector of sections, each with an ordered vector of
 * keys, plus a hash from folded section name to position in the vector. Text comes in through
 * SetStrings, which sorts lines into sections and keys, and goes out through GetStrings, ToText
 * and UpdateFile. The typed readers end up in FindKey and the typed writers in WriteString, which
 * share the look-up rules. FIndex must match FSections after each change, since look-ups use its
 * positions unchecked. A load or a successful save clears FModified; with AutoSave on, the
 * destructor writes what is still pending.
 */
#include "IniFile.h"

#include "FileUtils.h"
#include "StringFormat.h"

#include <QFile>
#include <QStringConverter>
#include <QTimeZone>

#include <cmath>

namespace {

// Used for key names, which are searched in a row; section names go through FoldedName and the
// hash.
bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The name as the section index holds it: folded code point by code point,
// as the case-insensitive compare folds, so that two names get one key
// exactly when SameName holds.
QString FoldedName(const QString& s)
{
    QString r;
    r.reserve(s.size());
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s.at(i);
        if (c.unicode() < 0x80) {
            // "A" (65) becomes "a" (97); other ASCII characters stay, without a Unicode look-up.
            r += c.unicode() >= 'A' && c.unicode() <= 'Z' ? QChar(c.unicode() + 32) : c;
            continue;
        }
        char32_t u = c.unicode();
        // Two surrogates form one code point and must be folded together; the ++i steps over the
        // second half. A lone surrogate goes on with its own value.
        if (c.isHighSurrogate() && i + 1 < n && s.at(i + 1).isLowSurrogate())
            u = QChar::surrogateToUcs4(c, s.at(++i));
        const char32_t f = QChar::toCaseFolded(u);
        if (QChar::requiresSurrogates(f)) {
            r += QChar(QChar::highSurrogate(f));
            r += QChar(QChar::lowSurrogate(f));
        } else {
            r += QChar(char16_t(f));
        }
    }
    return r;
}

// Day 0 of the day count. Built on the first call and shared from then on.
const QDateTime& Epoch()
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime);
    return epoch;
}

} // namespace

QString IniSafeKey(const QString& key)
{
    QString r = key;
    for (QChar& c : r)
        if (c == QLatin1Char('=') || c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char(';') ||
            c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char('_');
    // " a b " becomes "_a b_": the inner blank stays. A key of blanks alone is replaced entirely
    // by this first loop, and the second one then stops at once.
    for (qsizetype i = 0; i < r.size() && r.at(i).isSpace(); ++i)
        r[i] = QLatin1Char('_');
    for (qsizetype i = r.size() - 1; i >= 0 && r.at(i).isSpace(); --i)
        r[i] = QLatin1Char('_');
    return r;
}

// Counts whole days between calendar dates and takes the rest from the clock time, so a daylight
// saving change does not shift the result. 1900-01-01 18:00 local gives 2 + 64800000 / 86400000 =
// 2.75.
double DateTimeToDays(const QDateTime& dt)
{
    const QDateTime local = dt.toLocalTime();
    const qint64 days = Epoch().date().daysTo(local.date());
    const double frac = local.time().msecsSinceStartOfDay() / 86400000.0;
    return double(days) + frac;
}

// NaN fails both comparisons, so the negated test turns it away with the rest; the + 1.0 lets in
// the times of the last day.
QDateTime DaysToDateTime(double days)
{
    // The runtime's range: 0001-01-01 to 9999-12-31 (and not NaN).
    if (!(days >= MinDateTimeDays && days < MaxDateTimeDays + 1.0))
        return QDateTime();
    // floor keeps the fraction at 0 or above for negative counts too: -1.25 gives -2 whole days
    // and 0.75, which is 1899-12-28 18:00. A cast alone would round towards zero.
    const qint64 whole = qint64(std::floor(days));
    const double frac = days - double(whole);
    return QDateTime(Epoch().date().addDays(whole), QTime(0, 0).addMSecs(int(frac * 86400000.0 + 0.5)), Qt::LocalTime);
}

TMemIniFile::TMemIniFile(const QString& fileName)
    : FFileName(fileName)
{
    // A file that cannot be opened leaves the object empty and unmodified, with the name kept for
    // a later save.
    if (!fileName.isEmpty()) {
        QFile f(fileName);
        if (f.open(QIODevice::ReadOnly))
            LoadFromText(QString::fromUtf8(f.readAll()));
    }
}

// A failure here goes unreported, as LastError ends with the object; call UpdateFile beforehand
// when the outcome matters.
TMemIniFile::~TMemIniFile()
{
    if (FAutoSave && FModified)
        UpdateFile();
}

// Without reload the contents stay, and the next save writes them under the new name.
void TMemIniFile::Rename(const QString& fileName, bool reload)
{
    FFileName = fileName;
    if (reload) {
        Clear();
        QFile f(fileName);
        if (f.open(QIODevice::ReadOnly))
            LoadFromText(QString::fromUtf8(f.readAll()));
        // Clear marks the object modified if it held sections. When the file cannot be opened,
        // LoadFromText does not run to reset that, and AutoSave would then write an empty file.
        FModified = false;
    }
}

const TMemIniFile::TSection* TMemIniFile::FindSection(const QString& section) const
{
    const auto it = FIndex.constFind(FoldedName(section));
    return it == FIndex.constEnd() ? nullptr : &FSections[*it];
}

// The pointer leads into FSections and holds only until a section is added or erased.
TMemIniFile::TSection* TMemIniFile::FindSection(const QString& section)
{
    const auto it = FIndex.constFind(FoldedName(section));
    return it == FIndex.constEnd() ? nullptr : &FSections[*it];
}

// Does not set FModified; that is left to the caller.
TMemIniFile::TSection& TMemIniFile::AddSection(const QString& section)
{
    const QString key = FoldedName(section);
    const auto it = FIndex.constFind(key);
    if (it != FIndex.constEnd())
        return FSections[*it];
    // The size before the push is the position the new section is about to get.
    FIndex.insert(key, FSections.size());
    FSections.push_back(TSection{section, {}});
    return FSections.back();
}

void TMemIniFile::ClearSections()
{
    FSections.clear();
    FIndex.clear();
}

void TMemIniFile::RebuildIndex()
{
    FIndex.clear();
    FIndex.reserve(qsizetype(FSections.size()));
    for (size_t i = 0; i < FSections.size(); ++i)
        FIndex.insert(FoldedName(FSections[i].Name), i);
}

// The first match in file order wins when a name occurs twice in a section. A missing section and
// a missing key both give nullptr.
const TMemIniFile::TKey* TMemIniFile::FindKey(const QString& section, const QString& ident) const
{
    const TSection* s = FindSection(section);
    if (!s)
        return nullptr;
    for (const auto& k : s->Keys)
        if (SameName(k.Name, ident))
            return &k;
    return nullptr;
}

QString TMemIniFile::ReadString(const QString& section, const QString& ident, const QString& defaultValue) const
{
    const TKey* k = FindKey(section, ident);
    return k ? k->Value : defaultValue;
}

void TMemIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    TSection& s = AddSection(section);
    for (auto& k : s.Keys) {
        if (SameName(k.Name, ident)) {
            // An equal value leaves FModified alone, so rewriting unchanged settings causes no
            // save.
            if (k.Value != value) {
                k.Value = value;
                FModified = true;
            }
            return;
        }
    }
    s.Keys.push_back(TKey{ident, value});
    FModified = true;
}

int TMemIniFile::ReadInteger(const QString& section, const QString& ident, int defaultValue) const
{
    const TKey* k = FindKey(section, ident);
    return k ? StrToIntDef(k->Value, defaultValue) : defaultValue;
}

void TMemIniFile::WriteInteger(const QString& section, const QString& ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

qint64 TMemIniFile::ReadInt64(const QString& section, const QString& ident, qint64 defaultValue) const
{
    const TKey* k = FindKey(section, ident);
    if (!k)
        return defaultValue;
    // Text that is no whole number, or one beyond 64 bits, clears ok and so gives the default.
    bool ok = false;
    const qint64 v = k->Value.trimmed().toLongLong(&ok);
    return ok ? v : defaultValue;
}

void TMemIniFile::WriteInt64(const QString& section, const QString& ident, qint64 value)
{
    WriteString(section, ident, QString::number(value));
}

// The default travels as 1 or 0, so a missing key returns it unchanged; a stored number other than
// 0 counts as true.
bool TMemIniFile::ReadBool(const QString& section, const QString& ident, bool defaultValue) const
{
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const QString& section, const QString& ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TMemIniFile::ReadFloat(const QString& section, const QString& ident, double defaultValue) const
{
    const TKey* k = FindKey(section, ident);
    double v = defaultValue;
    if (k && TryStrToFloat(k->Value, v))
        return v;
    // Not v, so the result does not depend on what a failed parse leaves there.
    return defaultValue;
}

void TMemIniFile::WriteFloat(const QString& section, const QString& ident, double value)
{
    WriteString(section, ident, FloatToStr(value));
}

QDateTime TMemIniFile::ReadDateTime(const QString& section, const QString& ident, const QDateTime& defaultValue) const
{
    const TKey* k = FindKey(section, ident);
    if (!k)
        return defaultValue;
    double v;
    // Two stored forms are accepted: a day count, and the text that WriteDateTime writes. A number
    // out of range gives the default without a try at the text form.
    if (TryStrToFloat(k->Value, v)) {
        const QDateTime dt = DaysToDateTime(v);
        return dt.isValid() ? dt : defaultValue;
    }
    const QDateTime dt = QDateTime::fromString(k->Value.trimmed(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return dt.isValid() ? dt : defaultValue;
}

// Stored as text in whole seconds, so milliseconds are dropped; an invalid value is stored as an
// empty string.
void TMemIniFile::WriteDateTime(const QString& section, const QString& ident, const QDateTime& value)
{
    WriteString(section, ident, value.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

bool TMemIniFile::SectionExists(const QString& section) const
{
    return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(const QString& section, const QString& ident) const
{
    return FindKey(section, ident) != nullptr;
}

QStringList TMemIniFile::ReadSections() const
{
    QStringList r;
    for (const auto& s : FSections)
        r << s.Name;
    return r;
}

QStringList TMemIniFile::ReadSection(const QString& section) const
{
    QStringList r;
    if (const TSection* s = FindSection(section))
        for (const auto& k : s->Keys)
            r << k.Name;
    return r;
}

QStringList TMemIniFile::ReadSectionValues(const QString& section) const
{
    QStringList r;
    if (const TSection* s = FindSection(section))
        for (const auto& k : s->Keys)
            r << k.Name + QLatin1Char('=') + k.Value;
    return r;
}

void TMemIniFile::EraseSection(const QString& section)
{
    const auto it = FIndex.constFind(FoldedName(section));
    if (it == FIndex.constEnd())
        return;
    FSections.erase(FSections.begin() + qsizetype(*it));
    // The later sections have moved down by one: with 0, 1 and 2 present, erasing 1 puts the last
    // at 1 while the index still says 2.
    RebuildIndex();
    FModified = true;
}

void TMemIniFile::DeleteKey(const QString& section, const QString& ident)
{
    TSection* s = FindSection(section);
    if (!s)
        return;
    for (auto it = s->Keys.begin(); it != s->Keys.end(); ++it) {
        if (SameName(it->Name, ident)) {
            s->Keys.erase(it);
            FModified = true;
            return;
        }
    }
}

void TMemIniFile::Clear()
{
    if (!FSections.empty())
        FModified = true;
    ClearSections();
}

void TMemIniFile::SetStrings(const QStringList& lines)
{
    ClearSections();
    // Counts the lines whose first non-blank character is "[". That is an upper limit for the
    // sections to come, so the vector need not grow while loading.
    qsizetype headers = 0;
    for (const QString& raw : lines) {
        for (QChar c : raw) {
            if (c.isSpace())
                continue;
            headers += c == QLatin1Char('[');
            break;
        }
    }
    FSections.reserve(size_t(headers));
    FIndex.reserve(headers);
    TSection* current = nullptr;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Blank and ";" lines are not stored, so a later save does not write them back.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = &AddSection(line.mid(1, line.size() - 2).trimmed());
            continue;
        }
        if (!current)
            continue; // keys before the first section have nowhere to go
        // The first "=" splits the line: "a=b=c" gives the name "a" and the value "b=c". A line
        // without one becomes a key with an empty value and is written back with "=" added.
        const int eq = int(line.indexOf(QLatin1Char('=')));
        TKey key;
        if (eq >= 0) {
            key.Name = line.left(eq).trimmed();
            key.Value = line.mid(eq + 1).trimmed();
        } else {
            key.Name = line;
        }
        current->Keys.push_back(key);
    }
    // New contents count as a change; LoadFromText resets this, since there they come from the
    // file.
    FModified = true;
}

bool TMemIniFile::LoadFromText(const QString& text)
{
    QString t = text;
    // A byte order mark is no blank, so trimming would leave it in front of the first "[" and that
    // header would not be recognised.
    if (t.startsWith(QChar(0xFEFF)))
        t.remove(0, 1);
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    SetStrings(t.split(QLatin1Char('\n')));
    FModified = false;
    return true;
}

QStringList TMemIniFile::GetStrings() const
{
    QStringList r;
    for (size_t i = 0; i < FSections.size(); ++i) {
        const TSection& s = FSections[i];
        r << QLatin1Char('[') + s.Name + QLatin1Char(']');
        for (const auto& k : s.Keys)
            r << k.Name + QLatin1Char('=') + k.Value;
        // An empty line goes between sections, not after the last.
        if (i + 1 < FSections.size())
            r << QString();
    }
    return r;
}

QString TMemIniFile::ToText() const
{
    QString text;
    for (const QString& l : GetStrings())
        text += l + QLatin1Char('\n');
    return text;
}

namespace {

bool HasLineBreak(const QString& s)
{
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

// The name with its line breaks shown as \r and \n, for messages.
QString Visible(QString s)
{
    s.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    s.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return s;
}

} // namespace

bool TMemIniFile::CheckLines()
{
    // A line break would end the line early on reload and make the rest a key
    // or section of its own, so such a file is not written at all.
    for (const auto& s : FSections) {
        if (HasLineBreak(s.Name)) {
            FLastError = QStringLiteral("Section [%1] holds a line break in its name; \"%2\" not saved.")
                             .arg(Visible(s.Name), FFileName);
            return false;
        }
        for (const auto& k : s.Keys) {
            if (HasLineBreak(k.Name) || HasLineBreak(k.Value)) {
                // The section name has passed the check above, so only the key name needs Visible.
                // The two- and three-argument forms of arg fill all places in one pass, so a "%1"
                // inside a name is not replaced.
                FLastError = QStringLiteral("Section [%1], key \"%2\" holds a line break; \"%3\" not saved.")
                                 .arg(s.Name, Visible(k.Name), FFileName);
                return false;
            }
        }
    }
    return true;
}

bool TMemIniFile::UpdateFile()
{
    FLastError.clear();
    if (FFileName.isEmpty()) {
        FLastError = QStringLiteral("No file name");
        return false;
    }
    if (!CheckLines())
        return false;
    QString error;
    if (!SaveBytesToFile(FFileName, ToText().toUtf8(), &error)) {
        FLastError = QStringLiteral("Unable to write \"%1\": %2").arg(FFileName, error);
        return false;
    }
    // Cleared only after the write has succeeded, so a failed save stays pending.
    FModified = false;
    return true;
}
