/*
 * Expands "%" templates against a list of typed arguments and supplies the number, byte-array and
 * string-comparison helpers around that. FormatStr parses one spec at a time, takes the next
 * argument and passes it to the routine for its type letter. Finite floats other than zero pass
 * through ToDecimal, which yields decimal digits and an exponent, then RoundDigits, which shortens
 * them, before being laid out as fixed, scientific or general text. Template errors throw
 * EConvertError, while the routines that parse numbers report failure through their result or a
 * default value.
 */
#include "StringFormat.h"

#include <QCollator>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace {

[[noreturn]] void BadFormat(const QString& fmt)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(fmt).toStdString());
}

[[noreturn]] void NoArgument(const QString& fmt)
{
    throw EConvertError(QStringLiteral("No argument for format '%1'").arg(fmt).toStdString());
}

// The decimal digits of |v| (17 significant) and the exponent of the first digit.
struct TDecimal {
    std::string Digits; // no leading zeros unless the value is 0
    int Exp10 = 0;      // value = 0.d0 d1 ... * 10^(Exp10 + 1)
    bool Negative = false;
};

// Splits the scientific text of v into digits and exponent: 1234.5 gives the digits 12345 followed
// by twelve zeros, and Exp10 = 3. Callers must sort out NaN and infinity first, because their text
// has no exponent part to split at.
TDecimal ToDecimal(double v)
{
    TDecimal d;
    d.Negative = std::signbit(v);
    v = std::fabs(v);
    if (v == 0.0) {
        d.Digits = "0";
        d.Exp10 = 0;
        return d;
    }
    // to_chars ignores the C locale, whose decimal point may be more than one byte.
    char buf[64];
    // Precision 16 counts the digits after the point, which makes 17 in all, enough to tell any
    // two doubles apart.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 16);
    const std::string s(buf, res.ptr); // d.dddddddddddddddde[+-]xx
    const auto e = s.find('e');
    d.Digits = s.substr(0, 1) + s.substr(2, e - 2);
    d.Exp10 = std::stoi(s.substr(e + 1));
    return d;
}

// Keeps `keep` leading digits, rounding half away from zero. keep may be <= 0.
void RoundDigits(TDecimal& d, int keep)
{
    // Too few digits are left as they are; padding with zeros is up to the caller.
    if (keep >= int(d.Digits.size()))
        return;
    // The first digit lies at least one place below the rounding position, so it cannot round up.
    // With two decimals, 0.0004 gives keep = -1 and becomes 0.
    if (keep < 0) {
        d.Digits = "0";
        return;
    }
    // With keep = 0 the first digit alone decides. For 0.006 at two decimals the 6 rounds up, the
    // digits become "1" and Exp10 goes from -3 to -2, which reads 0.01.
    const bool up = d.Digits[size_t(keep)] >= '5';
    d.Digits.resize(size_t(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.Digits[size_t(i)] == '9') {
            d.Digits[size_t(i)] = '0';
            --i;
        }
        if (i >= 0) {
            d.Digits[size_t(i)]++;
        } else {
            // The carry ran past the first digit. 9.99 at one decimal keeps "99", which turns into
            // "00" and then "100" with Exp10 = 1, so the string is one digit longer than keep.
            d.Digits.insert(d.Digits.begin(), '1');
            d.Exp10++;
        }
    }
    // With keep = 0 and no rounding up nothing is left, but callers rely on at least one digit.
    if (d.Digits.empty())
        d.Digits = "0";
}

bool AllZero(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c == '0'; });
}

QString SpecialFloat(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Expects bare digits without a sign. A comma follows a digit when the number of digits still to
// come is a multiple of three, so 1234567 becomes 1,234,567.
QString GroupThousands(const QString& intPart)
{
    QString out;
    const int n = intPart.size();
    for (int i = 0; i < n; ++i) {
        out += intPart[i];
        const int left = n - 1 - i;
        if (left > 0 && left % 3 == 0)
            out += QLatin1Char(',');
    }
    return out;
}

QString FixedText(double v, int decimals, bool thousands)
{
    if (!std::isfinite(v))
        return SpecialFloat(v);
    TDecimal d = ToDecimal(v);
    if (AllZero(d.Digits))
        d.Exp10 = 0;
    // Keeps the digits before the point plus the decimals. 1234.5 with two decimals has Exp10 = 3,
    // so six digits stay: 123450, later split into 1234 and 50.
    RoundDigits(d, d.Exp10 + 1 + decimals);
    // Lay the digits out around the decimal point.
    std::string intPart, frac;
    // Must be read after the rounding, since a carry may have raised Exp10.
    const int pointPos = d.Exp10 + 1; // digits before the point
    if (d.Digits == "0" || AllZero(d.Digits)) {
        intPart = "0";
        frac.assign(size_t(std::max(decimals, 0)), '0');
        // A value that rounds to zero loses its sign: -0.004 with two decimals reads 0.00.
        d.Negative = false;
    } else {
        std::string all = d.Digits;
        if (pointPos <= 0) {
            // The zeros between the point and the first digit are not part of Digits. 0.05 has
            // Exp10 = -2 and pointPos = -1, so one zero goes in front of the 5.
            all.insert(0, size_t(-pointPos), '0');
            intPart = "0";
            frac = all;
        } else {
            if (int(all.size()) < pointPos + decimals)
                all.append(size_t(pointPos + decimals - int(all.size())), '0');
            intPart = all.substr(0, size_t(pointPos));
            frac = all.substr(size_t(pointPos));
        }
        if (int(frac.size()) < decimals)
            frac.append(size_t(decimals - int(frac.size())), '0');
        frac.resize(size_t(std::max(decimals, 0)));
    }
    QString ip = QString::fromLatin1(intPart.c_str());
    if (thousands)
        ip = GroupThousands(ip);
    // The sign is added after the grouping, which would otherwise count it as a digit.
    QString out = (d.Negative ? QStringLiteral("-") : QString()) + ip;
    if (decimals > 0)
        out += QLatin1Char('.') + QString::fromLatin1(frac.c_str());
    return out;
}

// Pads the exponent with zeros to minExpDigits but never cuts it: 5 with three digits and a plus
// sign gives E+005, -7 with no minimum gives E-7.
QString ExpText(int exp10, int minExpDigits, bool plusSign)
{
    QString e = QString::number(std::abs(exp10));
    while (e.size() < minExpDigits)
        e.prepend(QLatin1Char('0'));
    return QStringLiteral("E") + (exp10 < 0 ? QStringLiteral("-") : (plusSign ? QStringLiteral("+") : QString())) + e;
}

QString ScientificText(double v, int precision)
{
    if (!std::isfinite(v))
        return SpecialFloat(v);
    // Here precision counts significant digits, including the one before the point: 1234.5 with
    // precision 4 becomes 1.235E+003.
    precision = std::clamp(precision, 1, 18);
    TDecimal d = ToDecimal(v);
    RoundDigits(d, precision);
    std::string digits = d.Digits;
    // ToDecimal gives a single digit for zero and 17 for other values, so zero or a precision of
    // 18 needs zeros added.
    if (int(digits.size()) < precision)
        digits.append(size_t(precision - int(digits.size())), '0');
    const bool zero = AllZero(digits);
    QString out = (d.Negative && !zero) ? QStringLiteral("-") : QString();
    out += QLatin1Char(digits[0]);
    if (precision > 1)
        out += QLatin1Char('.') + QString::fromLatin1(digits.substr(1).c_str());
    return out + ExpText(zero ? 0 : d.Exp10, 3, true);
}

// Drops trailing zeros and chooses the layout by size: fixed while the exponent is below precision
// and the value is at least 0.00001, otherwise scientific. With precision 15, 1e14 is written out
// in full and 1e15 becomes 1E15 when minExpDigits is 0.
QString GeneralText(double v, int precision, int minExpDigits)
{
    if (!std::isfinite(v))
        return SpecialFloat(v);
    precision = std::clamp(precision, 1, 18);
    // Covers negative zero too, which therefore prints without a sign.
    if (v == 0.0)
        return QStringLiteral("0");
    TDecimal d = ToDecimal(v);
    RoundDigits(d, precision);
    std::string digits = d.Digits;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const QString sign = d.Negative ? QStringLiteral("-") : QString();
    if (d.Exp10 < precision && std::fabs(v) >= 0.00001) {
        std::string intPart, frac;
        const int pointPos = d.Exp10 + 1;
        if (pointPos <= 0) {
            intPart = "0";
            frac = std::string(size_t(-pointPos), '0') + digits;
        } else {
            std::string all = digits;
            // Puts back the zeros stripped above that stand before the point: 1500 was reduced to
            // "15" and needs four digits here.
            if (int(all.size()) < pointPos)
                all.append(size_t(pointPos - int(all.size())), '0');
            intPart = all.substr(0, size_t(pointPos));
            frac = all.substr(size_t(pointPos));
        }
        QString out = sign + QString::fromLatin1(intPart.c_str());
        if (!frac.empty())
            out += QLatin1Char('.') + QString::fromLatin1(frac.c_str());
        return out;
    }
    QString out = sign + QLatin1Char(digits[0]);
    if (digits.size() > 1)
        out += QLatin1Char('.') + QString::fromLatin1(digits.substr(1).c_str());
    // A minimum exponent width also switches the plus sign on: 1e20 reads 1E+020 with a minimum of
    // 3 and 1E20 with 0.
    return out + ExpText(d.Exp10, minExpDigits, minExpDigits > 0);
}

// An integer argument in both readings. IsUnsigned tells which one holds the real value, and Is64
// decides how wide a negative number is when it is shown as unsigned or hex.
struct TIntValue {
    bool IsInt = false;
    int64_t Signed = 0;
    uint64_t Unsigned = 0;
    bool IsUnsigned = false;
    bool Is64 = false;
};

// Floats and strings are not converted: IsInt stays false for them, and FormatStr turns that into
// an exception.
TIntValue AsInt(const TFormatArg& a)
{
    TIntValue r;
    r.Is64 = a.Is64();
    if (const auto* s = std::get_if<int64_t>(&a.Value())) {
        r.IsInt = true;
        r.Signed = *s;
        r.Unsigned = uint64_t(*s);
    } else if (const auto* u = std::get_if<uint64_t>(&a.Value())) {
        r.IsInt = true;
        r.IsUnsigned = true;
        r.Unsigned = *u;
        r.Signed = int64_t(*u);
    }
    return r;
}

// Integers are accepted where a float is wanted; for a string the result is false and out stays
// untouched.
bool AsFloat(const TFormatArg& a, double& out)
{
    if (const auto* d = std::get_if<double>(&a.Value())) {
        out = *d;
        return true;
    }
    const TIntValue i = AsInt(a);
    if (i.IsInt) {
        out = i.IsUnsigned ? double(i.Unsigned) : double(i.Signed);
        return true;
    }
    return false;
}

QString ArgAsText(const TFormatArg& a)
{
    if (const auto* s = std::get_if<QString>(&a.Value()))
        return *s;
    if (const auto* d = std::get_if<double>(&a.Value()))
        return FloatToStr(*d);
    const TIntValue i = AsInt(a);
    return i.IsUnsigned ? QString::number(i.Unsigned) : QString::number(i.Signed);
}

// Takes digits without a sign, so that -5 with precision 3 becomes -005 once the caller adds the
// minus. A precision of -1, meaning none given, adds nothing.
QString PadDigits(QString digits, int precision)
{
    while (digits.size() < precision)
        digits.prepend(QLatin1Char('0'));
    return digits;
}

} // namespace

QString FloatToStr(double value)
{
    // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 reads 0.3. Two slightly
    // different doubles can therefore give the same text.
    return GeneralText(value, 15, 0);
}

QString FloatToStrFixed(double value, int decimals)
{
    return FixedText(value, decimals, false);
}

// A spec reads %[index:][-][width][.precision]type, with the type in either case. An index moves
// the argument position for good: "%1:s %0:s" with a and b gives "b a", and a plain spec after
// "%1:d" takes argument 2.
QString FormatStr(const QString& fmt, const QList<TFormatArg>& args)
{
    QString out;
    out.reserve(fmt.size() + 16);
    int argIndex = 0;
    const int n = fmt.size();
    int i = 0;
    while (i < n) {
        const QChar c = fmt[i];
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        const int specStart = i;
        ++i;
        if (i >= n)
            BadFormat(fmt);
        if (fmt[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // Numbers beyond MaxFormatNumber are clamped just above it, so that
        // digits or a "*" argument cannot overflow; the callers reject them.
        auto readNumber = [&](int& value) -> bool {
            // A "*" uses up an integer argument that stands before the value itself: "%*d" with 5
            // and 42 gives 42 with three blanks in front.
            if (i < n && fmt[i] == QLatin1Char('*')) {
                ++i;
                if (argIndex >= args.size())
                    NoArgument(fmt);
                const TIntValue v = AsInt(args[argIndex++]);
                if (!v.IsInt)
                    BadFormat(fmt);
                if (v.IsUnsigned)
                    value = int(std::min<uint64_t>(v.Unsigned, MaxFormatNumber + 1));
                else
                    value = int(std::clamp<int64_t>(v.Signed, INT32_MIN, MaxFormatNumber + 1));
                return true;
            }
            bool any = false;
            value = 0;
            while (i < n && fmt[i].isDigit()) {
                value = std::min(value * 10 + fmt[i].digitValue(), MaxFormatNumber + 1);
                ++i;
                any = true;
            }
            return any;
        };
        // A leading number may be an argument index or a width; only a colon after it tells which.
        // After an index, haveNumber is cleared so that a width can still follow.
        int number = 0;
        bool haveNumber = readNumber(number);
        if (haveNumber && i < n && fmt[i] == QLatin1Char(':')) {
            if (number < 0 || number >= args.size())
                NoArgument(fmt);
            argIndex = number;
            ++i;
            haveNumber = false;
        }
        bool leftJustify = false;
        // The minus stands before the width, so it is looked for only when no width has been read
        // yet.
        if (!haveNumber && i < n && fmt[i] == QLatin1Char('-')) {
            leftJustify = true;
            ++i;
        }
        int width = -1;
        if (haveNumber)
            width = number;
        else if (int w; readNumber(w))
            width = w;
        int precision = -1;
        if (i < n && fmt[i] == QLatin1Char('.')) {
            ++i;
            // A point without digits means precision 0, not the default: "%.f" turns 2.5 into 3.
            int p = 0;
            readNumber(p);
            precision = p;
        }
        // Limits the padding that one spec can ask for.
        if (width > MaxFormatNumber || precision > MaxFormatNumber)
            BadFormat(fmt);
        if (i >= n)
            BadFormat(fmt);
        const QChar type = fmt[i].toLower();
        ++i;
        if (argIndex >= args.size())
            NoArgument(fmt.mid(specStart, i - specStart));
        const TFormatArg& arg = args[argIndex++];
        QString text;
        switch (type.toLatin1()) {
        case 'd': {
            const TIntValue v = AsInt(arg);
            if (!v.IsInt)
                BadFormat(fmt);
            const bool neg = !v.IsUnsigned && v.Signed < 0;
            // The negation is done in unsigned arithmetic because the lowest 64-bit value has no
            // positive counterpart; it correctly yields 9223372036854775808.
            QString digits = v.IsUnsigned ? QString::number(v.Unsigned)
                                          : QString::number(neg ? uint64_t(0) - uint64_t(v.Signed) : uint64_t(v.Signed));
            text = (neg ? QStringLiteral("-") : QString()) + PadDigits(digits, precision);
            break;
        }
        case 'u': {
            const TIntValue v = AsInt(arg);
            if (!v.IsInt)
                BadFormat(fmt);
            uint64_t u = v.Unsigned;
            // A negative argument not marked as 64-bit wraps at 32 bits: -1 prints as 4294967295,
            // and as 18446744073709551615 when it is marked.
            if (!v.IsUnsigned && v.Signed < 0 && !v.Is64)
                u = uint32_t(int32_t(v.Signed));
            text = PadDigits(QString::number(u), precision);
            break;
        }
        case 'x': {
            const TIntValue v = AsInt(arg);
            if (!v.IsInt)
                BadFormat(fmt);
            uint64_t u = v.Unsigned;
            // The same narrowing as for "u": without it a 32-bit -1 would show sixteen F digits
            // instead of eight.
            if (!v.IsUnsigned && v.Signed < 0 && !v.Is64)
                u = uint32_t(int32_t(v.Signed));
            text = PadDigits(QString::number(u, 16).toUpper(), precision);
            break;
        }
        case 'p': {
            const TIntValue v = AsInt(arg);
            if (!v.IsInt)
                BadFormat(fmt);
            // Pads to 16 hex digits whatever precision was given, and a negative value keeps its
            // full 64-bit pattern.
            text = PadDigits(QString::number(v.Unsigned, 16).toUpper(), 16);
            break;
        }
        case 'f':
        case 'n':
        case 'm': {
            double d;
            if (!AsFloat(arg, d))
                BadFormat(fmt);
            // Two decimals unless the spec says otherwise, at most 18. "n" and "m" share one
            // layout with commas: 1234.5 becomes 1,234.50.
            text = FixedText(d, precision < 0 ? 2 : std::min(precision, 18), type != QLatin1Char('f'));
            break;
        }
        case 'e': {
            double d;
            if (!AsFloat(arg, d))
                BadFormat(fmt);
            text = ScientificText(d, precision < 0 ? 15 : precision);
            break;
        }
        case 'g': {
            double d;
            if (!AsFloat(arg, d))
                BadFormat(fmt);
            // Unlike FloatToStr, this asks for a signed exponent of at least three digits.
            text = GeneralText(d, precision < 0 ? 15 : precision, 3);
            break;
        }
        case 's': {
            text = ArgAsText(arg);
            // For text the precision is a maximum length: "%.3s" cuts abcdef to abc.
            if (precision >= 0 && precision < text.size())
                text.truncate(precision);
            break;
        }
        default:
            BadFormat(fmt);
        }
        // The width is a minimum only; longer text is never cut.
        if (width > text.size()) {
            const QString pad(width - text.size(), QLatin1Char(' '));
            text = leftJustify ? text + pad : pad + text;
        }
        out += text;
    }
    return out;
}

// Replaces the two-character sequences backslash-n and backslash-t; a backslash before any other
// character stays as it is.
QString ExpandEscapes(const QString& s)
{
    QString r = s;
    r.replace(QLatin1String("\\n"), QLatin1String("\n"));
    r.replace(QLatin1String("\\t"), QLatin1String("\t"));
    return r;
}

// Together with StrHigh this gives one-based bounds. A loop from low to high does not run for an
// empty string (1 to 0), and position p is s[p - 1] in QString terms.
int StrLow(const QString&)
{
    return 1;
}

int StrHigh(const QString& s)
{
    return int(s.size());
}

QByteArray ConcatBytes(const QByteArray& a, const QByteArray& b)
{
    return a + b;
}

QByteArray ArrayToBytes(std::initializer_list<uint8_t> bytes)
{
    QByteArray r;
    r.reserve(int(bytes.size()));
    for (uint8_t b : bytes)
        r.append(char(b));
    return r;
}

QByteArray ByteToBytes(uint8_t b)
{
    return QByteArray(1, char(b));
}

void InsertBytes(const QByteArray& a, QByteArray& data, int index)
{
    // A negative index inserts at the front and one past the end appends, so no gap is ever filled
    // in.
    index = std::clamp(index, 0, int(data.size()));
    data.insert(index, a);
}

void DeleteBytes(QByteArray& data, int index, int count)
{
    // A start outside the data removes nothing; it is not moved into range as in InsertBytes.
    if (index < 0 || index >= data.size() || count <= 0)
        return;
    // Clips the count to what is there: index 3 and count 10 on five bytes remove two.
    data.remove(index, std::min<qsizetype>(count, data.size() - index));
}

void AppendByte(QByteArray& data, uint8_t b)
{
    data.append(char(b));
}

void AppendBytes(QByteArray& data, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        data.append(char(b));
}

QByteArray BytesOfValue(uint8_t value, int count)
{
    return QByteArray(std::max(count, 0), char(value));
}

// Empty data counts as a match.
bool AllBytesAre(const QByteArray& data, uint8_t value)
{
    return std::all_of(data.begin(), data.end(), [value](char c) { return uint8_t(c) == value; });
}

QString BytesToString(const QByteArray& data)
{
    // Decodes UTF-8, so several bytes can become one character; BytesToPrintable keeps one
    // character for each byte.
    return QString::fromUtf8(data);
}

QChar CtrlToSpace(uint8_t b)
{
    // Bytes from 32 up become the Unicode character with the same number, as in Latin-1.
    return b < 32 ? QChar(u' ') : QChar(char16_t(b));
}

QString BytesToPrintable(const QByteArray& data, int maxLen)
{
    int len = int(data.size());
    // A maxLen of 0 or less means no limit.
    if (maxLen > 0 && maxLen < len)
        len = maxLen;
    QString r;
    r.reserve(len);
    for (int i = 0; i < len; ++i)
        r += CtrlToSpace(uint8_t(data[i]));
    return r;
}

// Reads up to 32 bits of hex, with or without a leading "$", and returns -1 for text it refuses.
// Values above 7FFFFFFF come out negative: 80000000 gives -2147483648.
int HexStrToInt(const QString& s)
{
    if (s.isEmpty())
        return -1;
    QString t = s;
    if (!t.startsWith(QLatin1Char('$')))
        t = QLatin1Char('$') + t.toUpper();
    bool ok = false;
    const qlonglong v = t.mid(1).toLongLong(&ok, 16);
    // toLongLong would accept a sign, so a sign is refused separately; a lone "$" is too short.
    if (!ok || t.size() < 2 || t.mid(1).startsWith(QLatin1Char('-')) || t.mid(1).startsWith(QLatin1Char('+')) || v > 0xFFFFFFFFLL)
        return -1;
    return int(uint32_t(v));
}

int StrToIntDigitsDef(const QString& s, int defaultValue)
{
    const QString t = s.trimmed();
    if (t.isEmpty())
        return defaultValue;
    // Compares with 0 to 9 directly, because QChar::isDigit also accepts the digits of other
    // scripts. Signs and hex prefixes therefore give the default, as does a number too large for
    // int.
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return defaultValue;
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? v : defaultValue;
}

// Accepts blanks around the number, a sign, and hex marked by "$" or "0x". On failure value is
// left unchanged.
bool TryStrToInt(const QString& s, int& value)
{
    QString t = s.trimmed();
    if (t.isEmpty())
        return false;
    bool neg = false;
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        neg = t.startsWith(QLatin1Char('-'));
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty())
        return false;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, base);
    if (!ok)
        return false;
    const qlonglong r = neg ? -v : v;
    // The range is checked on the signed result, so that -2147483648 passes while 2147483648 does
    // not.
    if (base == 10 && (r < INT32_MIN || r > INT32_MAX))
        return false;
    if (base == 16 && v > 0xFFFFFFFFLL)
        return false;
    // Hex stands for a 32-bit pattern: $FFFFFFFF is accepted and gives -1.
    value = base == 16 ? int(uint32_t(r)) : int(r);
    return true;
}

int StrToIntDef(const QString& s, int defaultValue)
{
    int v;
    return TryStrToInt(s, v) ? v : defaultValue;
}

bool TryStrToFloat(const QString& s, double& value)
{
    QString t = s.trimmed();
    // Either a comma or a point serves as the decimal mark, so 1,5 reads as 1.5. Thousands
    // separators are not supported: 1,234.5 ends up with two points and fails.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok); // QString::toDouble is locale-independent
    if (ok)
        value = v;
    return ok;
}

// Folds only a to z and compares everything else by UTF-16 code, so the order does not depend on
// the locale and accented letters keep their case. When one text is the start of the other, the
// shorter comes first.
int CompareText(const QString& a, const QString& b)
{
    const int n = int(std::min(a.size(), b.size()));
    for (int i = 0; i < n; ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= u'a' && x <= u'z')
            x = char16_t(x - 32);
        if (y >= u'a' && y <= u'z')
            y = char16_t(y - 32);
        if (x != y)
            return int(x) - int(y);
    }
    return int(a.size()) - int(b.size());
}

bool SameText(const QString& a, const QString& b)
{
    return a.size() == b.size() && CompareText(a, b) == 0;
}

void SortStrings(QStringList& list)
{
    if (list.size() < 2)
        return;
    // The stable sort keeps entries that differ only in case in their given order.
    std::stable_sort(list.begin(), list.end(),
                     [](const QString& a, const QString& b) { return CompareText(a, b) < 0; });
}

// Pads a trailing number to three digits so that a text comparison follows its value: COM3 and
// COM12 become COM003 and COM012. Blanks before the number are dropped. The alignment holds up to
// 999.
QString NameSortKey(const QString& s)
{
    const QString t = s.trimmed();
    int i = int(t.size());
    while (i > 0 && t[i - 1].isDigit())
        --i;
    const QString rest = t.left(i).trimmed();
    const QString number = t.mid(i).trimmed();
    if (number.isEmpty())
        return rest;
    bool ok = false;
    const qulonglong v = number.toULongLong(&ok);
    // Converting to a number and back drops leading zeros, so 0005 and 5 give the same key. A
    // number too long for 64 bits keeps its digits as written.
    QString digits = ok ? QString::number(v) : number;
    while (digits.size() < 3)
        digits.prepend(QLatin1Char('0'));
    return rest + digits;
}

int CompareNameSortKeys(const QStringList& list, int index1, int index2)
{
    return CompareText(NameSortKey(list[index1]), NameSortKey(list[index2]));
}

// Names with equal keys, such as "Port 5" and "port005", keep their given order.
void SortByNameSortKey(QStringList& list)
{
    std::stable_sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
        return CompareText(NameSortKey(a), NameSortKey(b)) < 0;
    });
}
