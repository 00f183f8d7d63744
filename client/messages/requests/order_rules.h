#pragma once

// Rules the cash and margin order converters share, beside the framework's kinds (the Quantity
// and Price scaling with their range bits, NoOp accessors) and its print form.

#include <cstdint>

namespace zor {
namespace zovuv_ori {
namespace msg {

// What an order request's range bit 0 (its quantity) reports.
inline constexpr const char* kOrderQtyRangeText = "(order_qty)";

// A rights issue has no side of its own: the market decides it.
constexpr char RightsIssueSide(uint16_t market_id) {
    switch (market_id) {
        case 101:  // Shanghai
            return '2';
        case 102:  // Shenzhen
            return '1';
        default:
            return '0';
    }
}

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor
