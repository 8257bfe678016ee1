#pragma once
// Message formatting with the program's own Format rules (not printf's),
// escapes in templates, and byte/text helpers.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QList>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

// A formatting error (argument missing or of the wrong kind for its directive).
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One Format argument. Integers remember whether they were 64-bit so that
// %x of a negative 32-bit value gives 8 hex digits, as the runtime did.
class TFormatArg {
public:
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    TFormatArg(T v)
        : FValue(std::is_signed_v<T> ? std::variant<int64_t, uint64_t, double, QString>(int64_t(v))
                                     : std::variant<int64_t, uint64_t, double, QString>(uint64_t(v))),
          FIs64(sizeof(T) > 4)
    {
    }
    TFormatArg(bool v) : FValue(int64_t(v ? 1 : 0)) {}
    TFormatArg(double v) : FValue(v) {}
    TFormatArg(float v) : FValue(double(v)) {}
    TFormatArg(const QString& v) : FValue(v) {}
    TFormatArg(const char* v) : FValue(QString::fromUtf8(v)) {}
    TFormatArg(QChar v) : FValue(QString(v)) {}
    TFormatArg(const QByteArray& v) : FValue(QString::fromLatin1(v)) {}

    const std::variant<int64_t, uint64_t, double, QString>& Value() const { return FValue; }
    bool Is64() const { return FIs64; }

private:
    std::variant<int64_t, uint64_t, double, QString> FValue;
    bool FIs64 = false;
};

// The runtime's Format: %d %u %x %s %f %e %g %n %m %p %c %%, with optional
// index ("%1:s"), "-" (left justify), width, ".precision" and "*".
// "." is always the decimal separator. Throws EConvertError on a bad template,
// including an index outside the arguments and a width or precision above
// MaxFormatNumber.
inline constexpr int MaxFormatNumber = 4096;
QString FormatStr(const QString& fmt, const QList<TFormatArg>& args);

template <class... A>
QString Format(const QString& fmt, const A&... args)
{
    return FormatStr(fmt, QList<TFormatArg>{TFormatArg(args)...});
}

// "\n" -> line feed, then "\t" -> tab; nothing else changes.
QString ExpandEscapes(const QString& s);

// ExpandEscapes on the template only, then Format.
template <class... A>
QString FormatEsc(const QString& fmt, const A&... args)
{
    return FormatStr(ExpandEscapes(fmt), QList<TFormatArg>{TFormatArg(args)...});
}

// Float to text as the runtime's FloatToStr does (15 significant digits, "." separator).
QString FloatToStr(double value);
// Fixed notation with the runtime's rounding (half away from zero on the decimal digits).
QString FloatToStrFixed(double value, int decimals);

int StrLow(const QString& s);
int StrHigh(const QString& s);

QByteArray ConcatBytes(const QByteArray& a, const QByteArray& b);
QByteArray ArrayToBytes(std::initializer_list<uint8_t> bytes);
QByteArray ByteToBytes(uint8_t b);
void InsertBytes(const QByteArray& a, QByteArray& data, int index);
void DeleteBytes(QByteArray& data, int index, int count);
void AppendByte(QByteArray& data, uint8_t b);
void AppendBytes(QByteArray& data, std::initializer_list<uint8_t> bytes);
QByteArray BytesOfValue(uint8_t value, int count);
bool AllBytesAre(const QByteArray& data, uint8_t value);
QString BytesToString(const QByteArray& data);
QChar CtrlToSpace(uint8_t b);
QString BytesToPrintable(const QByteArray& data, int maxLen);

// Hexadecimal text to a number ("ff", "$FF"); -1 when it is no number.
int HexStrToInt(const QString& s);
int StrToIntDigitsDef(const QString& s, int defaultValue);
// The runtime's StrToIntDef: decimal, or hexadecimal with "$" or "0x".
int StrToIntDef(const QString& s, int defaultValue);
bool TryStrToInt(const QString& s, int& value);
// Float text with "." (a "," is taken too), whatever the locale.
bool TryStrToFloat(const QString& s, double& value);

void SortStrings(QStringList& list);
QString NameSortKey(const QString& s);
int CompareNameSortKeys(const QStringList& list, int index1, int index2);
// Sorts in place by NameSortKey (case-insensitive), stable.
void SortByNameSortKey(QStringList& list);
// Case-insensitive compare of ASCII letters only, as the runtime's CompareText.
int CompareText(const QString& a, const QString& b);
bool SameText(const QString& a, const QString& b);
