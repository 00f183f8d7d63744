#pragma once

// Decimal text of a double with a fixed number of decimals, for the print forms of messages and
// the journal. The value is scaled and rounded half away from zero exactly as the setters store
// it, so a value read back from the wire prints the digits that were stored, and the text never
// depends on a stream's precision left over from an earlier field.

#include <charconv>
#include <cstdint>
#include <string>

#include "client/common/fixed_point.h"

namespace zor {
namespace api {

// Appends v with exactly D decimals: round-half-away(v x 10^D) with the point before the last D
// digits, at least one digit before it, and "-" whenever v is negative (so -0.000004 with 5
// decimals is "-0.00000"). NaN prints as 0.
template <int D>
void AppendFixed(std::string& out, double v) {
    static_assert(D >= 1 && D <= 9, "decimals");
    double scale = 1;
    for (int i = 0; i < D; ++i) scale *= 10;
    const int64_t n = fixed_point_detail::Scale(v, scale);
    // INT64_MIN (a value beyond the int64 range) has no int64 magnitude; its uint64 one is right.
    const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof(digits), magnitude).ptr;
    int count = static_cast<int>(end - digits);
    if (v < 0) out.push_back('-');
    if (count <= D) {
        out.append("0.");
        out.append(static_cast<size_t>(D - count), '0');
        out.append(digits, end);
    } else {
        out.append(digits, end - D);
        out.push_back('.');
        out.append(end - D, end);
    }
}

// Quantities.
inline std::string FormatFixed2(double v) {
    std::string out;
    AppendFixed<2>(out, v);
    return out;
}
// Prices and money amounts.
inline std::string FormatFixed4(double v) {
    std::string out;
    AppendFixed<4>(out, v);
    return out;
}
// Ratios of the ETF information and component answers.
inline std::string FormatFixed5(double v) {
    std::string out;
    AppendFixed<5>(out, v);
    return out;
}

}  // namespace api
}  // namespace zor
