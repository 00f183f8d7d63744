#pragma once

// The margin order request: one converter per business type over the wire order of that type.
// Unlike the cash order it keeps nothing beside the wire message (no summary, no FPGA record,
// no byte form) and has no password; margin orders go out on the gateway path only.
//
// What the converters carry; a no-op setter does nothing and its getter gives the value shown
// whatever the wire field holds (the builder presets order_type 'a' and the issue's side '1'):
//
//   type                 Side          Price   OrderType  BatchClOrdNo  further fields
//   1 auction            wire          wire    wire       wire          -
//   3 bond distribution  wire          wire    ' '        0             -
//   13 issue             '1'           wire    ' '        0             -
//   14 rights issue      ' ', follows  0.0     ' '        0             -
//                        SetMarketId
//   15 swap put-back     wire          wire    ' '        0             share_negotiability
//   97 after-hours       wire          wire    ' '        0             -
//   99 margin trade      wire          wire    wire       0             -
//   100 non-trade        wire          0.0     ' '        0             dest_pbu_id,
//                                                                       dest_account_id,
//                                                                       redeliver_type,
//                                                                       immediate_effect,
//                                                                       designated_repay_list
//                                                                       (in json_msg)
//   101 repayment        wire          wire    wire       0             -
//
// Where the further fields are not carried they read "", the redelivery type 255 and
// immediate_effect 0. Every converter takes the order way as the cash orders do: one character
// into order_way and order_way_ext, a longer text into order_way_ext only.

#include <cstdint>

#include "client/messages/framework/request.h"
#include "client/messages/framework/wire_request.h"
#include "client/messages/requests/order_converter.h"
#include "client/wire/orders/bond_distribution_order.h"
#include "client/wire/orders/cash_auction_order.h"
#include "client/wire/orders/credit_orders.h"
#include "client/wire/orders/issue_orders.h"
#include "client/wire/orders/margin_no_trade.h"
#include "client/wire/orders/swap_putback_order.h"
#include "client/wire/orders/tib_after_hour_order.h"
#include "zor_zovuv_ori/zor_req_margin_order_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// What every converter writes.
#define ZOR_MARGIN_ORDER_SHARED_ROWS(F)                 \
    F(Text<16>,         CustId,        cust_id)         \
    F(Text<16>,         FundAccountId, fund_account_id) \
    F(Text<12>,         AccountId,     account_id)      \
    F(Text<10>,         BranchId,      branch_id)       \
    F(Text<8>,          SecurityId,    security_id)     \
    F(Quantity,         OrderQty,      order_qty)       \
    F(Value<uint16_t>,  MarketId,      market_id)
// The non-trade fields, in every converter but the non-trade one.
#define ZOR_MARGIN_ORDER_NO_NON_TRADE_ROWS(F)                  \
    F(NoOp<const char*>,     DestPbuId,           none)        \
    F(NoOp<const char*>,     DestAccountId,       none)        \
    F(NoOpAs<uint8_t{255}>,  RedeliverType,       none)        \
    F(NoOp<const char*>,     DesignatedRepayList, none)        \
    F(NoOp<uint8_t>,         ImmediateEffect,     none)
// All but the auction converter take no batch number, all but the swap put-back no share
// negotiability.
#define ZOR_MARGIN_ORDER_NO_BATCH_ROWS(F) F(NoOp<uint64_t>, BatchClOrdNo, none)
#define ZOR_MARGIN_ORDER_NO_NEGOTIABILITY_ROWS(F) F(NoOp<const char*>, ShareNegotiability, none)

#define ZOR_REQ_ROWS_ZORReqMarginOrderMsg_VobMsgCashAuctionOrder_v8(F, M) \
    ZOR_MARGIN_ORDER_SHARED_ROWS(F)                                      \
    F(Value<char>,      Side,          side)                             \
    F(Price,            Price,         price)                            \
    F(Value<char>,      OrderType,     order_type)                       \
    F(Value<uint64_t>,  BatchClOrdNo,  batch_cl_ord_no)                  \
    ZOR_MARGIN_ORDER_NO_NEGOTIABILITY_ROWS(F)                            \
    ZOR_MARGIN_ORDER_NO_NON_TRADE_ROWS(F)
#define ZOR_REQ_ROWS_ZORReqMarginOrderMsg_VobMsgBondDistributionOrder_v8(F, M) \
    ZOR_MARGIN_ORDER_SHARED_ROWS(F)                                           \
    F(Value<char>,      Side,          side)                                  \
    F(Price,            Price,         price)                                 \
    F(NoOp<char>,       OrderType,     none)                                  \
    ZOR_MARGIN_ORDER_NO_BATCH_ROWS(F)                                         \
    ZOR_MARGIN_ORDER_NO_NEGOTIABILITY_ROWS(F)                                 \
    ZOR_MARGIN_ORDER_NO_NON_TRADE_ROWS(F)
#define ZOR_REQ_ROWS_ZORReqMarginOrderMsg_VobMsgIssueOrder_v8(F, M) \
    ZOR_MARGIN_ORDER_SHARED_ROWS(F)                                \
    F(NoOpAs<'1'>,      Side,          none)                       \
    F(Price,            Price,         price)                      \
    F(NoOp<char>,       OrderType,     none)                       \
    ZOR_MARGIN_ORDER_NO_BATCH_ROWS(F)                              \
    ZOR_MARGIN_ORDER_NO_NEGOTIABILITY_ROWS(F)                      \
    ZOR_MARGIN_ORDER_NO_NON_TRADE_ROWS(F)
#define ZOR_REQ_ROWS_ZORReqMarginOrderMsg_VobMsgRightsIssueOrder_v8(F, M) \
    ZOR_MARGIN_ORDER_SHARED_ROWS(F)                                      \
    F(NoOp<char>,       Side,          none)                             \
    F(NoOp<double>,     Price,         none)                             \
    F(NoOp<char>,       OrderType,     none)                             \
    ZOR_MARGIN_ORDER_NO_BATCH_ROWS(F)                                    \
    ZOR_MARGIN_ORDER_NO_NEGOTIABILITY_ROWS(F)                            \
    ZOR_MARGIN_ORDER_NO_NON_TRADE_ROWS(F)
#define ZOR_REQ_ROWS_ZORReqMarginOrderMsg_VobMsgSwapPutbackOrder_v8(F, M)  \
    ZOR_MARGIN_ORDER_SHARED_ROWS(F)                                       \
    F(Value<char>,      Side,               side)                         \
    F(Price,            Price,              price)                        \
    F(NoOp<char>,       OrderType,          none)                         \
    ZOR_MARGIN_ORDER_NO_BATCH_ROWS(F)                                     \
    F(Text<2>,          ShareNegotiability, share_negotiability)          \
    ZOR_MARGIN_ORDER_NO_NON_TRADE_ROWS(F)
#define ZOR_REQ_ROWS_ZORReqMarginOrderMsg_VobMsgTibAfterHourAuctionOrder_v8(F, M) \
    ZOR_MARGIN_ORDER_SHARED_ROWS(F)                                              \
    F(Value<char>,      Side,          side)                                     \
    F(Price,            Price,         price)                                    \
    F(NoOp<char>,       OrderType,     none)                                     \
    ZOR_MARGIN_ORDER_NO_BATCH_ROWS(F)                                            \
    ZOR_MARGIN_ORDER_NO_NEGOTIABILITY_ROWS(F)                                    \
    ZOR_MARGIN_ORDER_NO_NON_TRADE_ROWS(F)
#define ZOR_REQ_ROWS_ZORReqMarginOrderMsg_VobMsgCreditOrder_v8(F, M) \
    ZOR_MARGIN_ORDER_SHARED_ROWS(F)                                 \
    F(Value<char>,      Side,          side)                        \
    F(Price,            Price,         price)                       \
    F(Value<char>,      OrderType,     order_type)                  \
    ZOR_MARGIN_ORDER_NO_BATCH_ROWS(F)                               \
    ZOR_MARGIN_ORDER_NO_NEGOTIABILITY_ROWS(F)                       \
    ZOR_MARGIN_ORDER_NO_NON_TRADE_ROWS(F)
// The designated repayment list travels in json_msg.
#define ZOR_REQ_ROWS_ZORReqMarginOrderMsg_VobMsgMarginNoTrade_v8(F, M) \
    ZOR_MARGIN_ORDER_SHARED_ROWS(F)                                   \
    F(Value<char>,      Side,                side)                    \
    F(NoOp<double>,     Price,               none)                    \
    F(NoOp<char>,       OrderType,           none)                    \
    ZOR_MARGIN_ORDER_NO_BATCH_ROWS(F)                                 \
    ZOR_MARGIN_ORDER_NO_NEGOTIABILITY_ROWS(F)                         \
    F(Text<6>,          DestPbuId,           dest_pbu_id)             \
    F(Text<12>,         DestAccountId,       dest_account_id)         \
    F(Value<uint8_t>,   RedeliverType,       redeliver_type)          \
    F(Text<1000>,       DesignatedRepayList, json_msg)                \
    F(Value<uint8_t>,   ImmediateEffect,     immediate_effect)
#define ZOR_REQ_ROWS_ZORReqMarginOrderMsg_VobMsgMarginRepayOrder_v8(F, M) \
    ZOR_MARGIN_ORDER_SHARED_ROWS(F)                                      \
    F(Value<char>,      Side,          side)                             \
    F(Price,            Price,         price)                            \
    F(Value<char>,      OrderType,     order_type)                       \
    ZOR_MARGIN_ORDER_NO_BATCH_ROWS(F)                                    \
    ZOR_MARGIN_ORDER_NO_NEGOTIABILITY_ROWS(F)                            \
    ZOR_MARGIN_ORDER_NO_NON_TRADE_ROWS(F)

// Every converter prints the same fields, read through the getters.
#define ZOR_PRINT_ZORReqMarginOrderMsg(P)                                                  \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)                       \
    P(Text, account_id, AccountId) P(Text, branch_id, BranchId)                            \
    P(Text, security_id, SecurityId) P(Fixed4, price, Price) P(Fixed2, order_qty, OrderQty) \
    P(Char, side, Side) P(Char, order_type, OrderType) P(Int, market_id, MarketId)          \
    P(Text, share_negotiability, ShareNegotiability) P(Text, dest_pbu_id, DestPbuId)        \
    P(Text, dest_account_id, DestAccountId) P(Int, redeliver_type, RedeliverType)           \
    P(Text, designated_repay_list, DesignatedRepayList)                                     \
    P(Int, immediate_effect, ImmediateEffect) P(Int, batch_cl_ord_no, BatchClOrdNo)
// clang-format on

// What the request path calls on every margin order.
class ZORReqMarginOrderMsgBase : public msg::Request<ZORReqMarginOrderMsg> {
public:
    ZOR_REQUEST_PRINT("ZORReqMarginOrderMsg", ZOR_PRINT_ZORReqMarginOrderMsg)
};

// The converter of the margin order over vob::Wire: its rows and nothing else.
#define ZOR_MARGIN_ORDER_CONVERTER(Wire)                                     \
    class ZORReqMarginOrderMsg_##Wire final                                  \
        : public msg::OrderConverter<ZORReqMarginOrderMsg_##Wire, vob::Wire, \
                                     ZORReqMarginOrderMsgBase> {             \
    public:                                                                  \
        using OrderConverter::OrderConverter;                                \
        ZOR_REQUEST_ACCESSORS(ZOR_REQ_ROWS_ZORReqMarginOrderMsg_##Wire)      \
    };

ZOR_MARGIN_ORDER_CONVERTER(VobMsgCashAuctionOrder_v8)          // 1
ZOR_MARGIN_ORDER_CONVERTER(VobMsgBondDistributionOrder_v8)     // 3
ZOR_MARGIN_ORDER_CONVERTER(VobMsgIssueOrder_v8)                // 13
ZOR_MARGIN_ORDER_CONVERTER(VobMsgRightsIssueOrder_v8)          // 14: the market writes the side
ZOR_MARGIN_ORDER_CONVERTER(VobMsgSwapPutbackOrder_v8)          // 15
ZOR_MARGIN_ORDER_CONVERTER(VobMsgTibAfterHourAuctionOrder_v8)  // 97
ZOR_MARGIN_ORDER_CONVERTER(VobMsgCreditOrder_v8)               // 99
ZOR_MARGIN_ORDER_CONVERTER(VobMsgMarginNoTrade_v8)             // 100
ZOR_MARGIN_ORDER_CONVERTER(VobMsgMarginRepayOrder_v8)          // 101

}  // namespace zovuv_ori
}  // namespace zor
