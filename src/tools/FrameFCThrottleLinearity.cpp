#include "FrameFCThrottleLinearity.h"

#include "StringFormat.h"

#include <cmath>

TfraFCThrottleLinearity::TTestDataArray TfraFCThrottleLinearity::AverageTestData(const TTestDataArray& raw)
{
    TTestDataArray out;
    if (raw.size() < 2)
        return out;
    uint64_t sum = 0;
    int count = 0;
    auto finish = [&] {
        if (!out.isEmpty() && count > 0)
            out.last().RPM = uint32_t(std::nearbyint(double(sum) / count));
    };
    for (const TTestDataRec& r : raw) {
        if (count > 0 && r.THR == out.last().THR) {
            sum += r.RPM;
            ++count;
            continue;
        }
        finish();
        out.append(r);
        sum = r.RPM;
        count = 1;
    }
    finish();
    return out;
}

QStringList TfraFCThrottleLinearity::CsvLines(const TTestDataArray& data)
{
    QStringList lines{QStringLiteral("throttle;rpm;")};
    for (const TTestDataRec& r : data)
        lines << Format(QStringLiteral("%d;%d;"), r.THR, r.RPM);
    return lines;
}

int ShowThrottleLinearityTest(TFlightCtrlIntf*)
{
    return 0;
}
