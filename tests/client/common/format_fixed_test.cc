/*
 * Checks that doubles are written as text with exactly two, four or five decimals, halves rounded
 * away from zero. The tables compare whole strings, so trailing zeros and the sign of a value
 * rounded to zero count as well.
 */
#include "client/common/format_fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace format_fixed_test {

TEST(FormatFixed, RoundsHalfAwayFromZeroWithExactlyItsDecimals) {
    struct Case {
        double v;
        std::string two;
        std::string four;
    };
    // The scaled product is itself a rounded double, which shows in large values: 9999999999999.99
    // x 10000 becomes 99999999999999904, hence the decimals 9904.
    const std::vector<Case> cases = {
        {0, "0.00", "0.0000"},
        {100, "100.00", "100.0000"},
        {10.5, "10.50", "10.5000"},
        {0.125, "0.13", "0.1250"},
        {-0.125, "-0.13", "-0.1250"},
        {1.005, "1.00", "1.0050"},  // the double nearest 1.005 lies below it
        {-0.00005, "-0.00", "-0.0001"},
        {0.00004, "0.00", "0.0000"},
        {-0.000004, "-0.00", "-0.0000"},
        {1234.56789, "1234.57", "1234.5679"},
        {std::nan(""), "0.00", "0.0000"},
        {9999999999999.99, "9999999999999.99", "9999999999999.9904"},
        {-922337203685477.5808, "-922337203685477.60", "-922337203685477.5808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(zor::api::FormatFixed2(c.v), c.two);
        EXPECT_EQ(zor::api::FormatFixed4(c.v), c.four);
    }
    std::string five;
    zor::api::AppendFixed<5>(five, -2.345678);
    EXPECT_EQ(five, "-2.34568");
}

TEST(FormatFixed, FiveDecimalsKeepTheSignOfAValueThatRoundsToZero) {
    struct Case {
        double v;
        const char* five;
    };
    // The sign follows whether the value is below zero, not its sign bit: -0.000004 keeps its
    // minus, -0.0 has none. At x 100000, 0.000004 is 0.4 and drops to 0, while 0.000005 rounds up
    // to 1.
    const std::vector<Case> cases = {
        {1.5, "1.50000"},      {0.000004, "0.00000"}, {-0.000004, "-0.00000"},
        {-2.345678, "-2.34568"}, {0, "0.00000"},    {-0.000005, "-0.00001"},
        {0.000005, "0.00001"}, {123456.789, "123456.78900"}, {-0.0, "0.00000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(zor::api::FormatFixed5(c.v), c.five);
    }
}

}  // namespace format_fixed_test
