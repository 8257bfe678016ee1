// The text-to-value conversion of the spin boxes, built on its own with the
// undefined behaviour sanitizer (which ends the program on any report).

#include "SpinTextCases.h"
#include "SpinValue.h"

#include <climits>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(SpinValueUbsan, EveryTextGivesTheClampedValueOrKeepsTheOldOne)
{
    struct TRange {
        int Min, Max;
    };
    // The throttle boxes of the RPM noise and alternate speed tests.
    for (const TRange r : {TRange{1000, 2000}, TRange{800, 2200}}) {
        for (const TSpinTextCase& c : SpinTextCases) {
            SCOPED_TRACE(c.Text);
            EXPECT_EQ(SpinValueFromText(QString::fromLatin1(c.Text), r.Min, r.Max, SpinCaseOld),
                      c.Expected(r.Min, r.Max, SpinCaseOld));
        }
    }
}

TEST(SpinValueUbsan, RoundingIsHalfToEvenAndStaysInsideInt)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double In;
        int Out;
    } cases[] = {
        {2.5, 2},         {3.5, 4},         {-2.5, -2},       {1234.4, 1234},   {0.0, 0},
        {1e300, INT_MAX}, {-1e300, INT_MIN}, {3e9, INT_MAX},  {-3e9, INT_MIN},  {inf, INT_MAX},
        {-inf, INT_MIN},  {std::nan(""), 0}, {2147483647.4, INT_MAX},           {-2147483648.4, INT_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundSpin(c.In), c.Out) << c.In;
}

} // namespace
