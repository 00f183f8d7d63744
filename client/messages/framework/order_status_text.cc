/*
 * Turns an order's reject into text in two lookups: the gateway code and exchange text give an
 * error id, then that id, the text and the market select the message.
 */
#include "client/messages/framework/order_status_text.h"

#include "client/errors/error_message.h"
#include "client/errors/exchange_reject_table.h"
#include "client/errors/gateway_code_mapping.h"
#include "client/messages/framework/text_buffer.h"

namespace zor {
namespace zovuv_ori {
namespace msg {

const char* OrderStatusText(std::string& out, uint16_t reject_reason_code,
                            std::string_view ord_rej_reason, uint16_t market_id) {
    // The view need not end in a NUL, which c_str() guarantees to both lookups below.
    TextBuffer<5> reject_text;
    reject_text.Assign(ord_rej_reason);
    const int32_t id = RejectCodeToErrorId(reject_reason_code, reject_text.c_str());
    out.assign(GetErrorMessage(reject_text.c_str(), id, static_cast<int16_t>(market_id)));
    if (out.empty()) {
        out.append(ExchangeRejectTextTable::kPrefix)
            .append(reject_text.c_str())
            .append("-")
            .append(ExchangeRejectTextTable::kUnknownReason);
    }
    return out.c_str();
}

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor
