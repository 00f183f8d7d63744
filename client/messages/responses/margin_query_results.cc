/*
 * Defines the destructors of the margin result classes and the two getters of the order converter
 * that need more than a plain field read. Both getters read the record at the cursor through
 * Record, one deriving a flag and the other a text. No factory stands here, in line with the
 * header, where every margin result is declared kNoByteForm.
 */
#include "client/messages/responses/margin_query_results.h"

#include "client/messages/framework/order_status_text.h"

namespace zor {
namespace zovuv_ori {

ZORRspMarginFundQueryResultMsg::~ZORRspMarginFundQueryResultMsg() = default;
ZORRspMarginMaxOrderQueryResultMsg::~ZORRspMarginMaxOrderQueryResultMsg() = default;
ZORRspMarginOrderQueryResultMsg::~ZORRspMarginOrderQueryResultMsg() = default;
ZORRspMarginShareQueryResultMsg::~ZORRspMarginShareQueryResultMsg() = default;
ZORRspMarginTradeOrderQueryResultMsg::~ZORRspMarginTradeOrderQueryResultMsg() = default;
ZORRspMarginQueryContractSpecificationsQueryResultMsg::
    ~ZORRspMarginQueryContractSpecificationsQueryResultMsg() = default;
ZORRspMarginQueryCreditAmountQueryResultMsg::~ZORRspMarginQueryCreditAmountQueryResultMsg() =
    default;
ZORRspMarginQueryMarginUseableQueryResultMsg::~ZORRspMarginQueryMarginUseableQueryResultMsg() =
    default;
ZORRspMarginUnderlyingQueryResultMsg::~ZORRspMarginUnderlyingQueryResultMsg() = default;
ZORRspMarginQueryFundLiabilityQueryResultMsg::~ZORRspMarginQueryFundLiabilityQueryResultMsg() =
    default;
ZORRspMarginQueryShareLiabilityQueryResultMsg::~ZORRspMarginQueryShareLiabilityQueryResultMsg() =
    default;
ZORRspMarginTradingPrivateAmoutQueryResultMsg::~ZORRspMarginTradingPrivateAmoutQueryResultMsg() =
    default;
ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg::
    ~ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg() = default;

// Derives the flag from the original order number, since the list has no wire field to read for
// it: an orig_cl_ord_no of 0 gives 0, and any other number, such as 57, gives 1.
uint8_t ZORRspMarginOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8::GetOrdSign() {
    return Record<RecordLayout::k_orig_cl_ord_no>() != 0 ? 1 : 0;
}

// With three records, indexes 0 to 2 go on to the lookup and index 3 returns the empty text; on an
// empty page index 0 already does, as 0 >= 0. The result is a string literal then, so the pointer
// stays valid.
const char* ZORRspMarginOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8::GetOrderStatusInfo() {
    // Off the records (a refused query, an empty page) there is no order to describe: the
    // text of code 0 would read as a success.
    if (RecordIndex() >= RecordCount()) return "";
    // The member string is passed in, not a local one, because a pointer into a local's buffer
    // would dangle as soon as this method returned. The market goes along with the two reject
    // codes, so all three must come from the same record.
    return msg::OrderStatusText(order_status_info_, Record<RecordLayout::k_reject_reason_code>(),
                                Record<RecordLayout::k_ord_rej_reason>(),
                                Record<RecordLayout::k_market_id>());
}

}  // namespace zovuv_ori
}  // namespace zor
