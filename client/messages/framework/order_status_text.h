#pragma once

// What an order's reject reads as in the results and returns that show it: the error text of
// the gateway's reject code with the exchange's reject text, in the order's market.

#include <cstdint>
#include <string>
#include <string_view>

namespace zor {
namespace zovuv_ori {
namespace msg {

// The text of reject_reason_code and the exchange's reject text (the first 5 characters of
// ord_rej_reason, up to a NUL) in market_id; where the market's exchange table has no row for
// it, "交易所拒绝，错误代码：" + the reject text + "-具体原因见交易所接口文档". Written into
// `out`, whose characters are returned. Allocates only when `out` must grow.
const char* OrderStatusText(std::string& out, uint16_t reject_reason_code,
                            std::string_view ord_rej_reason, uint16_t market_id);

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor
