#pragma once

// The wire carries prices and money amounts as integers scaled by 10000 and quantities scaled by
// 100; the application hands in doubles. These convert both ways.

#include <cstdint>
#include <limits>

namespace zor {
namespace api {

namespace fixed_point_detail {

// x * scale rounded half away from zero; 0 for zero and NaN. A product that does not fit an
// int64 gives INT64_MIN, which every range check below rejects: casting it would be undefined.
inline int64_t Scale(double x, double scale) {
    double y;
    if (x > 0) {
        y = x * scale + 0.5;
    } else if (x < 0) {
        y = x * scale - 0.5;
    } else {
        return 0;  // zero, or NaN (every comparison false)
    }
    constexpr double kTwo63 = 9223372036854775808.0;  // 2^63, exact in a double
    if (!(y < kTwo63) || y < -kTwo63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(y);  // truncation: the +-0.5 above makes it round half away
}

}  // namespace fixed_point_detail

// Prices and money amounts: x * 10000.
inline int64_t DoubleToScaled4(double x) { return fixed_point_detail::Scale(x, 10000.0); }
// Quantities and amounts: x * 100.
inline int64_t DoubleToScaled2(double x) { return fixed_point_detail::Scale(x, 100.0); }

inline double Scaled4ToDouble(int64_t v) { return static_cast<double>(v) / 10000.0; }
inline double Scaled2ToDouble(int64_t v) { return static_cast<double>(v) / 100.0; }
// Ratios of the ETF messages.
inline double Scaled5ToDouble(int64_t v) { return static_cast<double>(v) / 100000.0; }

// Largest magnitudes a request accepts once scaled; beyond them a setter raises its range flag
// and the request path refuses the request.
constexpr int64_t kMaxScaledQuantity = 999999999999999;  // quantities and amounts
constexpr int64_t kMaxScaledPrice = 9999999999999;       // prices

// Whether a scaled value lies outside [-limit, limit]; INT64_MIN (did not fit) always does.
constexpr bool OutOfScaledRange(int64_t v, int64_t limit) { return v < -limit || v > limit; }

}  // namespace api
}  // namespace zor
