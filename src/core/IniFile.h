#pragma once
// The program's one ini class: the whole file in memory, sections and keys in
// their order, case-insensitive look-up, values taken as they stand (no
// quoting, no escaping), Booleans "0"/"1", floats with ".". Written back
// through QSaveFile, so a failed write leaves the old file whole.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class TMemIniFile {
public:
    explicit TMemIniFile(const QString& fileName = QString());
    virtual ~TMemIniFile();

    TMemIniFile(const TMemIniFile&) = delete;
    TMemIniFile& operator=(const TMemIniFile&) = delete;

    const QString& FileName() const { return FFileName; }
    void Rename(const QString& fileName, bool reload);

    // Saving on destruction when modified (the runtime's AutoSave).
    bool AutoSave() const { return FAutoSave; }
    void SetAutoSave(bool on) { FAutoSave = on; }
    bool Modified() const { return FModified; }

    QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const;
    void WriteString(const QString& section, const QString& ident, const QString& value);
    int ReadInteger(const QString& section, const QString& ident, int defaultValue) const;
    void WriteInteger(const QString& section, const QString& ident, int value);
    qint64 ReadInt64(const QString& section, const QString& ident, qint64 defaultValue) const;
    void WriteInt64(const QString& section, const QString& ident, qint64 value);
    bool ReadBool(const QString& section, const QString& ident, bool defaultValue) const;
    void WriteBool(const QString& section, const QString& ident, bool value);
    double ReadFloat(const QString& section, const QString& ident, double defaultValue) const;
    void WriteFloat(const QString& section, const QString& ident, double value);
    // Date-times as the runtime's floating-point day count (days since 1899-12-30).
    QDateTime ReadDateTime(const QString& section, const QString& ident, const QDateTime& defaultValue) const;
    void WriteDateTime(const QString& section, const QString& ident, const QDateTime& value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& section) const;        // key names
    QStringList ReadSectionValues(const QString& section) const;  // "key=value" lines
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& ident);
    void Clear();

    // The file as text lines, and replacing the contents from lines.
    QStringList GetStrings() const;
    void SetStrings(const QStringList& lines);
    bool LoadFromText(const QString& text);
    QString ToText() const;

    // Writes the file now; false (and the old file kept) when that fails,
    // also when a section, key or value holds a line break (LastError names it).
    bool UpdateFile();
    const QString& LastError() const { return FLastError; }

private:
    struct TKey {
        QString Name;
        QString Value;
    };
    struct TSection {
        QString Name;
        std::vector<TKey> Keys;
    };

    const TSection* FindSection(const QString& section) const;
    TSection* FindSection(const QString& section);
    // A header met again adds to the section of that name (first spelling kept).
    TSection& AddSection(const QString& section);
    void ClearSections();
    void RebuildIndex();
    const TKey* FindKey(const QString& section, const QString& ident) const;
    bool CheckLines();

    QString FFileName;
    std::vector<TSection> FSections;   // file order, for writing
    QHash<QString, size_t> FIndex;     // case-folded name -> position in FSections
    bool FAutoSave = false;
    bool FModified = false;
    QString FLastError;
};

// A key built from outside text (a device name) made safe for the format:
// "=", "[", "]", ";" and line breaks, and the blanks at either end that the
// reader trims, become "_", so the key reads back as written. Other text is
// left as it is, so keys made of ordinary names stay the same.
QString IniSafeKey(const QString& key);

// Days since 1899-12-30 (the runtime's TDateTime) and back. Day counts
// outside 0001-01-01 .. 9999-12-31, and NaN, give an invalid QDateTime.
inline constexpr double MinDateTimeDays = -693593.0;
inline constexpr double MaxDateTimeDays = 2958465.0;
double DateTimeToDays(const QDateTime& dt);
QDateTime DaysToDateTime(double days);
