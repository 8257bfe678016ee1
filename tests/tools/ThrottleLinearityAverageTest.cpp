// The throttle linearity test's averaging of readings and its CSV layout.

#include "FrameFCThrottleLinearity.h"

#include <gtest/gtest.h>

namespace {

using TRec = TfraFCThrottleLinearity::TTestDataRec;
using TData = TfraFCThrottleLinearity::TTestDataArray;

// Flattening a list to text such as "1000:500 1010:620 " lets one comparison cover length, order
// and values, and a failure prints both lists. An empty list gives an empty string.
std::string Show(const TData& d)
{
    std::string s;
    for (const TRec& r : d)
        s += std::to_string(r.THR) + ":" + std::to_string(r.RPM) + " ";
    return s;
}

TEST(ThrottleLinearityAverage, GroupsEqualThrottlesAndRoundsHalfToEven)
{
    struct TCase {
        const char* What;
        TData Raw;
        TData Want;
    };
    // Means are rounded half to even: 1000 and 1001 average 1000.5 and give 1000, while 1001 and
    // 1002 average 1001.5 and give 1002. The last case adds up to 8000000001, more than 32 bits
    // hold, so the sum needs a wider type than the RPM field.
    const TCase cases[] = {
        {"nothing", {}, {}},
        {"a single reading gives nothing", {{1000, 500}}, {}},
        {"one reading per step keeps the raw RPM", {{1000, 500}, {1010, 620}}, {{1000, 500}, {1010, 620}}},
        {"x.5 rounds down to even", {{1000, 1000}, {1000, 1001}}, {{1000, 1000}}},
        {"x.5 rounds up to even", {{1000, 1001}, {1000, 1002}}, {{1000, 1002}}},
        {"a third rounds down", {{1200, 10}, {1200, 10}, {1200, 11}}, {{1200, 10}}},
        {"two thirds round up", {{1200, 10}, {1200, 11}, {1200, 11}}, {{1200, 11}}},
        {"groups end where the throttle changes",
         {{1000, 100}, {1000, 200}, {1010, 300}, {1010, 301}, {1020, 7}},
         {{1000, 150}, {1010, 300}, {1020, 7}}},
        // A throttle seen before starts a new group once another came between.
        {"groups are runs, not distinct values",
         {{1000, 100}, {1010, 300}, {1000, 300}, {1000, 301}},
         {{1000, 100}, {1010, 300}, {1000, 300}}},
        {"large RPM sums do not overflow", {{2000, 4000000000u}, {2000, 4000000001u}}, {{2000, 4000000000u}}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Show(TfraFCThrottleLinearity::AverageTestData(c.Raw)), Show(c.Want)) << c.What;
}

TEST(ThrottleLinearityAverage, CsvHasTheHeaderAndOneLinePerStep)
{
    // Each line, the header included, ends with a semicolon, so the fields are terminated rather
    // than separated. Without data the header still comes out alone.
    EXPECT_EQ(TfraFCThrottleLinearity::CsvLines({{1070, 0}, {1080, 12345}}),
              (QStringList{"throttle;rpm;", "1070;0;", "1080;12345;"}));
    EXPECT_EQ(TfraFCThrottleLinearity::CsvLines({}), QStringList{"throttle;rpm;"});
}

} // namespace
