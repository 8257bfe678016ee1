#include "SpinValue.h"

#include <climits>
#include <cmath>

namespace {

// The number in text; false when there is none.
bool ParseNumber(const QString& text, double& value)
{
    QString t = text.trimmed();
    bool negative = false;
    QString digits = t;
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
        negative = digits.startsWith(QLatin1Char('-'));
        digits = digits.mid(1);
    }
    // Whole numbers in hexadecimal, as the ini file's integer reader takes them.
    QString hex;
    if (digits.startsWith(QLatin1Char('$')))
        hex = digits.mid(1);
    else if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        hex = digits.mid(2);
    bool ok = false;
    if (!hex.isEmpty()) {
        const qulonglong v = hex.toULongLong(&ok, 16);
        if (ok)
            value = negative ? -double(v) : double(v);
        return ok;
    }
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const double v = t.toDouble(&ok); // locale-independent
    if (ok)
        value = v;
    return ok;
}

} // namespace

int RoundSpin(double value)
{
    if (std::isnan(value))
        return 0;
    const double r = std::nearbyint(value);
    if (r <= double(INT_MIN))
        return INT_MIN;
    if (r >= double(INT_MAX))
        return INT_MAX;
    return int(r);
}

int SpinValueFromText(const QString& text, double min, double max, int current)
{
    double v = 0;
    if (!ParseNumber(text, v) || !std::isfinite(v))
        return current;
    // Into the range before anything becomes an int.
    if (v < min)
        v = min;
    if (v > max)
        v = max;
    return RoundSpin(v);
}
