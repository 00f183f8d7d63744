#pragma once

// The answers to orders and cancels, each a view over the order status acknowledgement. When
// the gateway refuses a request with a business rejection, dispatch builds a default
// acknowledgement of its own, lets the converter fill it from the saved request (the Fill
// operations) and delivers it like a received one.

#include <cstdint>

#include "client/messages/framework/response.h"
#include "client/wire/biz_rejection_message.h"
#include "client/wire/orders/cancel_order.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "zor_zovuv_ori/zor_rsp_order_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// Accessor, print form and field of VobMsgOrderStatusAck_v8, in slot order.
#define ZOR_RSP_ROWS_ZORRspCashAuctionOrderMsg(H, R, N, X)                          \
    H(Text<16>,         CustId,         Text,   cust_id,         cust_id)           \
    H(Text<16>,         FundAccountId,  Text,   fund_account_id, fund_account_id)   \
    H(Text<12>,         AccountId,      Text,   account_id,      account_id)        \
    H(Text<8>,          SecurityId,     Text,   security_id,     security_id)       \
    H(Text<40>,         SecuritySymbol, Text,   security_symbol, security_symbol)   \
    H(Value<uint16_t>,  MarketId,       Int,    market_id,       market_id)         \
    H(Value<int64_t>,   ClOrdNo,        Int,    cl_ord_no,       client_order_no)   \
    H(Value<uint64_t>,  BatchClOrdNo,   Int,    batch_cl_ord_no, batch_cl_ord_no)   \
    H(Fixed<4>,         Price,          Fixed4, price,           price)             \
    H(Fixed<2>,         OrderQty,       Fixed2, order_qty,       order_qty)         \
    H(Value<char>,      Side,           Char,   side,            side)              \
    H(Value<uint8_t>,   BusinessType,   Int,    business_type,   business_type)     \
    H(Value<char>,      OrderType,      Char,   order_type,      ord_type)          \
    H(Value<int64_t>,   TransactTime,   Int,    transact_time,   transact_time)

#define ZOR_RSP_ROWS_ZORRspMarginOrderMsg(H, R, N, X)                               \
    H(Text<16>,         CustId,         Text,   cust_id,         cust_id)           \
    H(Text<16>,         FundAccountId,  Text,   fund_account_id, fund_account_id)   \
    H(Text<12>,         AccountId,      Text,   account_id,      account_id)        \
    H(Text<8>,          SecurityId,     Text,   security_id,     security_id)       \
    H(Fixed<4>,         Price,          Fixed4, price,           price)             \
    H(Fixed<2>,         OrderQty,       Fixed2, order_qty,       order_qty)         \
    H(Value<char>,      Side,           Char,   side,            side)              \
    H(Value<char>,      OrderType,      Char,   order_type,      ord_type)          \
    H(Value<uint16_t>,  MarketId,       Int,    market_id,       market_id)         \
    H(Text<40>,         SecuritySymbol, Text,   security_symbol, security_symbol)   \
    H(Value<int64_t>,   ClOrdNo,        Int,    cl_ord_no,       client_order_no)   \
    H(Value<uint8_t>,   BusinessType,   Int,    business_type,   business_type)     \
    H(Value<int64_t>,   TransactTime,   Int,    transact_time,   transact_time)     \
    H(Value<uint64_t>,  BatchClOrdNo,   Int,    batch_cl_ord_no, batch_cl_ord_no)

// Both cancel answers.
#define ZOR_RSP_ROWS_CancelOrderAnswer(H, R, N, X)                                  \
    H(Text<16>,         CustId,         Text,   cust_id,         cust_id)           \
    H(Text<16>,         FundAccountId,  Text,   fund_account_id, fund_account_id)   \
    H(Text<12>,         AccountId,      Text,   account_id,      account_id)        \
    H(Value<int64_t>,   ClOrdNo,        Int,    cl_ord_no,       client_order_no)   \
    H(Value<int64_t>,   OrigClOrdNo,    Int,    orig_cl_ord_no,  orig_cli_ord_no)   \
    H(Value<int64_t>,   TransactTime,   Int,    transact_time,   transact_time)     \
    H(Value<uint64_t>,  BatchClOrdNo,   Int,    batch_cl_ord_no, batch_cl_ord_no)
#define ZOR_RSP_ROWS_ZORRspCashCancelOrderMsg ZOR_RSP_ROWS_CancelOrderAnswer
#define ZOR_RSP_ROWS_ZORRspMarginCancelOrderMsg ZOR_RSP_ROWS_CancelOrderAnswer
// clang-format on

ZOR_RSP_IMPL_CLASS(ZORRspCashAuctionOrderMsg, ZOR_RSP_ROWS_ZORRspCashAuctionOrderMsg, kByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspCashCancelOrderMsg, ZOR_RSP_ROWS_ZORRspCashCancelOrderMsg, kByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginOrderMsg, ZOR_RSP_ROWS_ZORRspMarginOrderMsg, kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginCancelOrderMsg, ZOR_RSP_ROWS_ZORRspMarginCancelOrderMsg, kNoByteForm)

// The fill operations write through the acknowledgement's setters, which write nothing into
// received bytes: only the default acknowledgement dispatch owns takes them. transact_time is
// the rejection's.

class ZORRspCashAuctionOrderMsg_VobMsgOrderStatusAck_v8 final
    : public msg::ResultView<ZORRspCashAuctionOrderMsg_VobMsgOrderStatusAck_v8,
                             ZORRspCashAuctionOrderMsgImpl, vob::VobMsgOrderStatusAck_v8> {
public:
    using ResultView::ResultView;
    ZOR_RSP_READS(ZOR_RSP_ROWS_ZORRspCashAuctionOrderMsg)

    // From the 98-byte order entry the TE order mode kept for the order (OrderCacheEntry). Its
    // texts go over at their full width, so the NUL that ends a short one travels with it and
    // the getters stop there. cl_ord_no stays 0 and security_symbol blank.
    void FillFromSavedOrder(const char* entry, const vob::VobMsgBizRejection_v8& rejection);
};

class ZORRspCashCancelOrderMsg_VobMsgOrderStatusAck_v8 final
    : public msg::ResultView<ZORRspCashCancelOrderMsg_VobMsgOrderStatusAck_v8,
                             ZORRspCashCancelOrderMsgImpl, vob::VobMsgOrderStatusAck_v8> {
public:
    using ResultView::ResultView;
    ZOR_RSP_READS(ZOR_RSP_ROWS_ZORRspCashCancelOrderMsg)

    // From the saved cancel: its identity, the order it cancels and the batch number.
    void FillFromCancelRequest(const vob::VobMsgCancelOrder_v8& request,
                               const vob::VobMsgBizRejection_v8& rejection);
};

class ZORRspMarginOrderMsg_VobMsgOrderStatusAck_v8 final
    : public msg::ResultView<ZORRspMarginOrderMsg_VobMsgOrderStatusAck_v8, ZORRspMarginOrderMsgImpl,
                             vob::VobMsgOrderStatusAck_v8> {
public:
    using ResultView::ResultView;
    ZOR_RSP_READS(ZOR_RSP_ROWS_ZORRspMarginOrderMsg)

    // From the saved margin order, read by its message type: the nine order messages a margin
    // order is sent as. Only the cash auction order keeps its batch number; any other type
    // writes nothing at all. Prices and quantities go over as the scaled integers they are.
    void FillFromOrderRequest(const vob::ExternalMessageBase& request,
                              const vob::VobMsgBizRejection_v8& rejection);
};

class ZORRspMarginCancelOrderMsg_VobMsgOrderStatusAck_v8 final
    : public msg::ResultView<ZORRspMarginCancelOrderMsg_VobMsgOrderStatusAck_v8,
                             ZORRspMarginCancelOrderMsgImpl, vob::VobMsgOrderStatusAck_v8> {
public:
    using ResultView::ResultView;
    ZOR_RSP_READS(ZOR_RSP_ROWS_ZORRspMarginCancelOrderMsg)

    void FillFromCancelRequest(const vob::VobMsgCancelOrder_v8& request,
                               const vob::VobMsgBizRejection_v8& rejection);
};

}  // namespace zovuv_ori
}  // namespace zor
