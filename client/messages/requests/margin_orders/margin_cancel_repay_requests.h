#pragma once

// The margin cancel, over the cancel message that cash and margin accounts share, and the
// repayment of a margin account through an external system. Neither has a password or a byte
// form. The cancel never flags a field; the repayment flags an amount that does not fit as a
// price, "(price)".

#include <cstdint>

#include "client/messages/framework/request.h"
#include "client/messages/framework/wire_request.h"
#include "client/messages/requests/order_rules.h"
#include "client/wire/orders/cancel_order.h"
#include "client/wire/transfers/ext_repay_messages.h"
#include "zor_zovuv_ori/zor_req_margin_order_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
#define ZOR_REQ_ROWS_ZORReqMarginCancelOrderMsg(F, M)   \
    F(Text<16>,         CustId,        cust_id)         \
    F(Text<16>,         FundAccountId, fund_account_id) \
    F(Text<12>,         AccountId,     account_id)      \
    F(Text<10>,         BranchId,      branch_id)       \
    F(Value<int64_t>,   OrigCliOrdNo,  orig_cli_ord_no) \
    F(Value<uint64_t>,  BatchClOrdNo,  batch_cl_ord_no) \
    F(Value<uint16_t>,  MarketId,      market_id)
#define ZOR_PRINT_ZORReqMarginCancelOrderMsg(P)                                    \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, account_id, AccountId) P(Text, branch_id, BranchId)                    \
    P(Int, orig_cl_ord_no, OrigCliOrdNo) P(Int, batch_cl_ord_no, BatchClOrdNo)     \
    P(Int, market_id, MarketId)

// The amount is a price-scaled integer (x 10000) with the price's range.
#define ZOR_REQ_ROWS_ZORReqMarginExtRepayMsg_VobMsgExtRepay_v8(F, M) \
    F(Text<16>,         CustId,        cust_id)                      \
    F(Text<16>,         FundAccountId, fund_account_id)              \
    F(Text<12>,         AccountId,     account_id)                   \
    F(Text<10>,         BranchId,      branch_id)                    \
    F(Value<uint16_t>,  MarketId,      market_id)                    \
    F(Text<4>,          Currency,      currency)                     \
    F(Price,            RepayValue,    repay_value)                  \
    F(Value<uint8_t>,   RepayWay,      repay_way)
#define ZOR_PRINT_ZORReqMarginExtRepayMsg(P)                                       \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, account_id, AccountId) P(Text, branch_id, BranchId)                    \
    P(Int, market_id, MarketId) P(Text, currency, Currency)                        \
    P(Fixed4, repay_value, RepayValue) P(Int, repay_way, RepayWay)
// clang-format on

// ZORReqMarginCancelOrderMsgImpl.
ZOR_WIRE_REQUEST_CLASS(ZORReqMarginCancelOrderMsg, vob::VobMsgCancelOrder_v8, "")

// What the request path calls on a repayment.
class ZORReqMarginExtRepayMsgBase : public msg::Request<ZORReqMarginExtRepayMsg> {
public:
    ZOR_REQUEST_PRINT("ZORReqMarginExtRepayMsg", ZOR_PRINT_ZORReqMarginExtRepayMsg)
};

// The request time goes into the message's first field, time.
class ZORReqMarginExtRepayMsg_VobMsgExtRepay_v8 final
    : public msg::WireRequest<ZORReqMarginExtRepayMsg_VobMsgExtRepay_v8, vob::VobMsgExtRepay_v8,
                              ZORReqMarginExtRepayMsgBase> {
public:
    using WireRequest::WireRequest;
    // Only the amount is checked (bit 1); bit 0 would read as an order's quantity.
    static constexpr const char* kRangeBit0Text = msg::kOrderQtyRangeText;
    ZOR_REQUEST_ACCESSORS(ZOR_REQ_ROWS_ZORReqMarginExtRepayMsg_VobMsgExtRepay_v8)
};

}  // namespace zovuv_ori
}  // namespace zor
