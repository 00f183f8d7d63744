#pragma once

// The cash cancel request: over the wire cancel for the gateway path, keeping the same cancel
// in the 106-byte FPGA record so the FPGA order mode sends it as it is; and its fast form, which
// writes that record straight into a send slot.

#include "client/messages/fast/fast_request.h"
#include "client/messages/framework/request.h"
#include "client/messages/framework/wire_request.h"
#include "client/messages/records/fpga_records.h"
#include "client/wire/orders/cancel_order.h"
#include "zor_zovuv_ori/zor_req_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// Accessor, wire field of VobMsgCancelOrder_v8, field of the QReqCancelOrder record.
#define ZOR_REQ_ROWS_ZORReqCashCancelOrderMsg(F, M)                     \
    M(Text<16>,         CustId,        cust_id,         cust_id)         \
    M(Text<16>,         FundAccountId, fund_account_id, fund_account_id) \
    M(Text<10>,         BranchId,      branch_id,       branch_id)       \
    M(Text<12>,         AccountId,     account_id,      account_id)      \
    F(DigestPassword,   Password,      password)                         \
    M(Value<int64_t>,   OrigClOrdNo,   orig_cli_ord_no, orig_cl_ord_no)  \
    M(Value<uint64_t>,  BatchClOrdNo,  batch_cl_ord_no, batch_cl_ord_no) \
    M(Value<uint16_t>,  MarketId,      market_id,       market_id)       \
    M(Value<uint16_t>,  OpuId,         opu_id,          opu_id)

#define ZOR_PRINT_ZORReqCashCancelOrderMsg(P)                                      \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, branch_id, BranchId) P(Text, account_id, AccountId)                    \
    P(Masked, password, Password) P(Int, orig_cl_ord_no, OrigClOrdNo)              \
    P(Int, batch_cl_ord_no, BatchClOrdNo) P(Int, market_id, MarketId)              \
    P(Int, opu_id, OpuId)
// clang-format on

// What the request path calls on both kinds of cancel. Never sets a range flag.
class ZORReqCashCancelOrderMsgBase : public msg::Request<ZORReqCashCancelOrderMsg> {};

// What NewMessage makes.
class ZORReqCashCancelOrderMsgImpl final
    : public msg::WireRequest<ZORReqCashCancelOrderMsgImpl, vob::VobMsgCancelOrder_v8,
                              ZORReqCashCancelOrderMsgBase, fast::QReqCancelOrder> {
public:
    using WireRequest::WireRequest;
    ZOR_REQUEST_ACCESSORS(ZOR_REQ_ROWS_ZORReqCashCancelOrderMsg)
    ZOR_REQUEST_PRINT("ZORReqCashCancelOrderMsg", ZOR_PRINT_ZORReqCashCancelOrderMsg)
};

// What NewMessageFast makes: the record lives in the send slot; no password, no byte form.
class ZORReqCashCancelOrderMsg_Fast final
    : public msg::FastRequest<ZORReqCashCancelOrderMsg_Fast, fast::QReqCancelOrder,
                              ZORReqCashCancelOrderMsgBase, 32> {
public:
    ZOR_FAST_ACCESSORS(ZOR_REQ_ROWS_ZORReqCashCancelOrderMsg)
    ZOR_REQUEST_PRINT("ZORReqCashCancelOrderMsg", ZOR_PRINT_ZORReqCashCancelOrderMsg)
};

}  // namespace zovuv_ori
}  // namespace zor
