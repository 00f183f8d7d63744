/*
 * Checks the conversion of doubles to integers scaled by 100 or 10000, the way back, and the test
 * for values beyond the request bounds. One table drives both conversions with the same inputs,
 * and the bounds test is then fed with their results, so it also covers the marker given for
 * values that do not fit.
 */
#include "client/common/fixed_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace fixed_point_test {

using zor::api::DoubleToScaled2;
using zor::api::DoubleToScaled4;

// Expected for whatever cannot be scaled into int64, whichever its sign: 1e300 and -1e300 both
// give it. NaN gives 0 instead.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Both scales sit side by side because one input can fit one and not the other.
struct Case {
    double x;
    int64_t scaled4;
    int64_t scaled2;
};

TEST(FixedPoint, ScalesHalfAwayFromZeroAndNeverCastsOutOfRange) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {0.0123, 123, 1},
        {1.235, 12350, 124},  // x 100 is 123.50000000000001
        {0.12345, 1235, 12},
        {0.004, 40, 0},
        {-1.005, -10050, -100},  // x 100 is -100.49999999999999
        {0.00005, 1, 0},
        {-0.00005, -1, 0},
        {0.005, 50, 1},
        {-0.005, -50, -1},
        {0.0, 0, 0},
        {-0.0, 0, 0},
        {nan, 0, 0},
        {1e300, kMin, kMin},
        {-1e300, kMin, kMin},
        {inf, kMin, kMin},
        {-inf, kMin, kMin},
        // x 10000 is exactly 2^63, one past the largest int64: out of range, not undefined.
        {922337203685477.5808, kMin, 92233720368547760},
        {9999999999999.99, 99999999999999904, 999999999999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(DoubleToScaled4(c.x), c.scaled4);
        EXPECT_EQ(DoubleToScaled2(c.x), c.scaled2);
    }
}

TEST(FixedPoint, ReadsBackAndFlagsWhatExceedsTheRequestBounds) {
    EXPECT_DOUBLE_EQ(zor::api::Scaled4ToDouble(123), 0.0123);
    EXPECT_DOUBLE_EQ(zor::api::Scaled2ToDouble(-100), -1.0);
    EXPECT_DOUBLE_EQ(zor::api::Scaled5ToDouble(12345), 0.12345);

    using zor::api::kMaxScaledPrice;
    using zor::api::kMaxScaledQuantity;
    using zor::api::OutOfScaledRange;
    // The two quantities sit on either side of the bound: x 100 they are 999999999999999, still
    // allowed, and 1000000000000000, one more.
    EXPECT_FALSE(OutOfScaledRange(DoubleToScaled2(9999999999999.99), kMaxScaledQuantity));
    EXPECT_TRUE(OutOfScaledRange(DoubleToScaled2(1e13), kMaxScaledQuantity));
    // The bound applies to the magnitude, so a negative price is tested too: -9999999999999
    // passes, while 1e9 gives 10000000000000 and does not.
    EXPECT_FALSE(OutOfScaledRange(DoubleToScaled4(-999999999.9999), kMaxScaledPrice));
    EXPECT_TRUE(OutOfScaledRange(DoubleToScaled4(1e9), kMaxScaledPrice));
    EXPECT_TRUE(OutOfScaledRange(DoubleToScaled4(1e300), kMaxScaledPrice));  // INT64_MIN
}

}  // namespace fixed_point_test
