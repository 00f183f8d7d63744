/*
 * Turns each query's pair of tables into a request class whose setters write into a wire message.
 * A row F gives the kind of value, the accessor's name and the wire field; a print entry P gives
 * the print kind, the printed name and the accessor it reads. The class lines at the end find the
 * tables by the message's name, so a table must be defined above them and end in exactly that
 * name. Every print table here lists all the accessors of its row table in the same order, so a
 * new field needs an entry in both.
 */
#pragma once

// The cash query requests: each is its row table over its query wire message, its print table
// and one line of class; the trade query, which keeps three forms of its message in step, is
// trade_order_query.h. Only the maximum-quantity query has a checked field (its price) and an
// order way.

#include "client/messages/framework/request.h"
#include "client/messages/framework/wire_request.h"
#include "client/wire/queries_cash/asset_query_messages.h"
#include "client/wire/queries_cash/fund_ex_query_messages.h"
#include "client/wire/queries_cash/max_order_qty_messages.h"
#include "client/wire/queries_cash/order_flow_messages.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "client/wire/queries_cash/share_query_messages.h"
#include "client/wire/queries_cash/trade_collect_messages.h"
#include "client/wire/queries_info/security_info_messages.h"
#include "zor_zovuv_ori/zor_req_cash_query_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// Accessor, wire field.
#define ZOR_REQ_ROWS_ZORReqCashAssetQueryMsg(F, M)    \
    F(Text<16>,        CustId,        cust_id)         \
    F(Text<16>,        FundAccountId, fund_account_id) \
    F(Text<10>,        BranchId,      branch_id)       \
    F(Text<12>,        AccountId,     account_id)      \
    F(DigestPassword,  Password,      password)        \
    F(Text<4>,         Currency,      currency)        \
    F(Value<uint16_t>, MarketId,      market_id)
// The middle argument is the printed name and need not be a wire field, because the value comes
// through the accessor named last. The password goes under Masked, not Text, and must stay so.
#define ZOR_PRINT_ZORReqCashAssetQueryMsg(P)                                       \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, branch_id, BranchId) P(Text, account_id, AccountId)                    \
    P(Masked, password, Password) P(Text, currency, Currency)                      \
    P(Int, market_id, MarketId)

// The fund query has the asset query's accessors, and a byte form.
#define ZOR_REQ_ROWS_ZORReqCashFundQueryMsg(F, M) ZOR_REQ_ROWS_ZORReqCashAssetQueryMsg(F, M)
// Both fund tables forward to the asset tables, so a row added there also reaches the fund
// request, and its wire message must then have a field of that name. If the two queries ever
// differ, the list has to be written out here.
#define ZOR_PRINT_ZORReqCashFundQueryMsg(P) ZOR_PRINT_ZORReqCashAssetQueryMsg(P)

// Unlike the asset query this one takes no branch and no currency, but it can name a security and
// a number of results. ReturnNum is a plain signed 64-bit value that no row checks.
#define ZOR_REQ_ROWS_ZORReqCashExtQuerySecurityInfoMsg(F, M) \
    F(Text<16>,        CustId,        cust_id)               \
    F(Text<16>,        FundAccountId, fund_account_id)       \
    F(DigestPassword,  Password,      password)              \
    F(Text<12>,        AccountId,     account_id)            \
    F(Value<uint16_t>, MarketId,      market_id)             \
    F(Text<8>,         SecurityId,    security_id)           \
    F(Value<int64_t>,  ReturnNum,     return_num)
// MarketId is a uint16_t and ReturnNum an int64_t, yet both go under Int, which has to take
// integers of different widths.
#define ZOR_PRINT_ZORReqCashExtQuerySecurityInfoMsg(P)                             \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Masked, password, Password) P(Text, account_id, AccountId)                   \
    P(Int, market_id, MarketId) P(Text, security_id, SecurityId)                   \
    P(Int, return_num, ReturnNum)

// Price is the one row that can flag a value, and the "(price)" text given on this message's class
// line belongs to it; the other class lines pass an empty text. Side and OrderType hold
// characters, so the application passes '1' and not 1, whereas BusinessType holds a small number
// from 0 to 255.
#define ZOR_REQ_ROWS_ZORReqCashMaxOrderQtyQueryMsg(F, M) \
    F(Text<16>,        CustId,        cust_id)           \
    F(Text<16>,        FundAccountId, fund_account_id)   \
    F(Text<12>,        AccountId,     account_id)        \
    F(Value<uint16_t>, MarketId,      market_id)         \
    F(Text<10>,        BranchId,      branch_id)         \
    F(Text<8>,         SecurityId,    security_id)       \
    F(DigestPassword,  Password,      password)          \
    F(Value<uint8_t>,  BusinessType,  business_type)     \
    F(Value<char>,     Side,          side)              \
    F(SolePrice,       Price,         price)             \
    F(Value<char>,     OrderType,     order_type)
// Number and character fields need different print kinds although each is one byte. Side '1' has
// the character code 49, so Int would show 49 where Char shows 1, while a business type of 14
// under Char would be a control character. Fixed4 suits a price scaled by 10000: at that scale
// 12.34 is 123400, and four decimals lose nothing.
#define ZOR_PRINT_ZORReqCashMaxOrderQtyQueryMsg(P)                                 \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, account_id, AccountId) P(Int, market_id, MarketId)                     \
    P(Text, branch_id, BranchId) P(Text, security_id, SecurityId)                  \
    P(Masked, password, Password) P(Int, business_type, BusinessType)              \
    P(Char, side, Side) P(Fixed4, price, Price) P(Char, order_type, OrderType)

// The flow is asked for by customer, account and market, with no fund account, security or result
// count to set. CustId and Password belong together: the stored form of a DigestPassword depends
// on the customer, so writing a new cust_id transforms the password again.
#define ZOR_REQ_ROWS_ZORReqCashOrderFlowQueryMsg(F, M) \
    F(Text<16>,        CustId,    cust_id)             \
    F(Text<12>,        AccountId, account_id)          \
    F(Value<uint16_t>, MarketId,  market_id)           \
    F(DigestPassword,  Password,  password)
// The password is masked here as well; a query that gains a password row needs a Masked entry,
// since the print table does not take the kind from the row table.
#define ZOR_PRINT_ZORReqCashOrderFlowQueryMsg(P)                                   \
    P(Text, cust_id, CustId) P(Text, account_id, AccountId)                        \
    P(Int, market_id, MarketId) P(Masked, password, Password)

// The order message has no branch_id.
#define ZOR_REQ_ROWS_ZORReqCashOrderQueryMsg(F, M)                      \
    F(Text<16>,              CustId,              cust_id)               \
    F(Text<16>,              FundAccountId,       fund_account_id)       \
    F(NoOp<const char*>,     BranchId,            none)                  \
    F(Text<12>,              AccountId,           account_id)            \
    F(DigestPassword,        Password,            password)              \
    F(Value<int64_t>,        ClOrdNo,             cl_ord_no)             \
    F(Value<uint16_t>,       MarketId,            market_id)             \
    F(Text<8>,               SecurityId,          security_id)           \
    F(Value<uint8_t>,        BusinessType,        business_type)         \
    F(Value<char>,           Side,                side)                  \
    F(Value<uint8_t>,        OrderQueryCondition, order_query_condition) \
    F(Value<int64_t>,        ReturnNum,           return_num)            \
    F(Value<uint8_t>,        ReturnSeq,           return_seq)            \
    F(Value<uint64_t>,       BatchClOrdNo,        batch_cl_ord_no)       \
    F(Value<int64_t>,        QueryIndex,          query_index)
// BranchId is printed although the message has no such field: the entry reads the getter of the
// NoOp row, so it shows no branch whatever the application passed to the setter. BatchClOrdNo is
// unsigned while ClOrdNo is signed, and both print as Int.
#define ZOR_PRINT_ZORReqCashOrderQueryMsg(P)                                       \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, branch_id, BranchId) P(Text, account_id, AccountId)                    \
    P(Masked, password, Password) P(Int, cl_ord_no, ClOrdNo)                       \
    P(Int, market_id, MarketId) P(Text, security_id, SecurityId)                   \
    P(Int, business_type, BusinessType) P(Char, side, Side)                        \
    P(Int, order_query_condition, OrderQueryCondition) P(Int, return_num, ReturnNum) \
    P(Int, return_seq, ReturnSeq) P(Int, batch_cl_ord_no, BatchClOrdNo)            \
    P(Int, query_index, QueryIndex)

// The share message's branch_id lies only in its account group, which stays empty.
#define ZOR_REQ_ROWS_ZORReqCashShareQueryMsg(F, M)     \
    F(Text<16>,          CustId,        cust_id)         \
    F(Text<16>,          FundAccountId, fund_account_id) \
    F(NoOp<const char*>, BranchId,      none)            \
    F(DigestPassword,    Password,      password)        \
    F(Text<12>,          AccountId,     account_id)      \
    F(Value<uint8_t>,    BusinessType,  business_type)   \
    F(Value<uint16_t>,   MarketId,      market_id)       \
    F(Text<8>,           SecurityId,    security_id)     \
    F(Value<int64_t>,    ReturnNum,     return_num)
// As in the order query, the branch comes from a NoOp getter. An empty branch_id in the printed
// text therefore does not tell whether the application set one.
#define ZOR_PRINT_ZORReqCashShareQueryMsg(P)                                       \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, branch_id, BranchId) P(Masked, password, Password)                     \
    P(Text, account_id, AccountId) P(Int, business_type, BusinessType)             \
    P(Int, market_id, MarketId) P(Text, security_id, SecurityId)                   \
    P(Int, return_num, ReturnNum)

// There is no ReturnNum and no BranchId row here, not even a NoOp one. The narrowing fields are
// the market, the security and the business type.
#define ZOR_REQ_ROWS_ZORReqCashTradeCollectQueryMsg(F, M) \
    F(Text<16>,        CustId,        cust_id)            \
    F(Text<16>,        FundAccountId, fund_account_id)    \
    F(Text<12>,        AccountId,     account_id)         \
    F(DigestPassword,  Password,      password)           \
    F(Value<uint16_t>, MarketId,      market_id)          \
    F(Text<8>,         SecurityId,    security_id)        \
    F(Value<uint8_t>,  BusinessType,  business_type)
// The accessor names tie this table to the rows above, so renaming an accessor there means
// renaming it here too.
#define ZOR_PRINT_ZORReqCashTradeCollectQueryMsg(P)                                \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, account_id, AccountId) P(Masked, password, Password)                   \
    P(Int, market_id, MarketId) P(Text, security_id, SecurityId)                   \
    P(Int, business_type, BusinessType)
// clang-format on

ZOR_WIRE_REQUEST_CLASS(ZORReqCashAssetQueryMsg, vob::VobMsgExtQueryAssetEx_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqCashExtQuerySecurityInfoMsg, vob::VobMsgExtQuerySecurityInfo_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqCashFundQueryMsg, vob::VobMsgExtQueryFundEx_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqCashMaxOrderQtyQueryMsg, vob::VobMsgNewExtQueryMaxOrderQty_v8,
                       "(price)")
ZOR_WIRE_REQUEST_CLASS(ZORReqCashOrderFlowQueryMsg, vob::VobMsgExtQueryOrderFlow_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqCashOrderQueryMsg, vob::VobMsgExtQueryOrder_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqCashShareQueryMsg, vob::VobMsgExtQueryShareEx_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqCashTradeCollectQueryMsg, vob::VobMsgExtQueryTradeCollect_v8, "")

}  // namespace zovuv_ori
}  // namespace zor
