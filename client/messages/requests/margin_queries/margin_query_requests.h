/*
 * Builds request classes from field lists kept as macros. A rows macro calls F once per accessor
 * with the field's kind, the accessor's name and the wire field, and a print macro calls P with a
 * print form, a label and the accessor. The two tables are written separately, so a field added to
 * one must be added to the other to show up in print. The class lines at the end join a class to
 * its wire message and to the text for its range bit, which is empty where no row is checked.
 */
#pragma once

// The margin query requests: each is its row table over its query wire message, its print table
// and one line of class. None carries a password (the wire password goes out empty). Only the
// maximum-quantity query has a checked field (its price, refused when sent out of range as its
// cash twin is) and an order way.

#include "client/messages/framework/request.h"
#include "client/messages/framework/wire_request.h"
#include "client/wire/queries_cash/fund_query_messages.h"
#include "client/wire/queries_cash/max_order_qty_messages.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "client/wire/queries_cash/share_query_messages.h"
#include "client/wire/queries_cash/trade_query_messages.h"
#include "client/wire/queries_margin/contract_specifications_messages.h"
#include "client/wire/queries_margin/credit_amount_messages.h"
#include "client/wire/queries_margin/fund_liability_messages.h"
#include "client/wire/queries_margin/margin_trading_private_amount_messages.h"
#include "client/wire/queries_margin/margin_underlying_messages.h"
#include "client/wire/queries_margin/margin_useable_messages.h"
#include "client/wire/queries_margin/securities_lending_private_amount_messages.h"
#include "client/wire/queries_margin/share_liability_messages.h"
#include "zor_zovuv_ori/zor_req_margin_query_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// The head most of them start with: who asks.
#define ZOR_REQ_ROWS_MarginQueryHead(F, M)      \
    F(Text<16>, CustId,        cust_id)         \
    F(Text<16>, FundAccountId, fund_account_id) \
    F(Text<12>, AccountId,     account_id)      \
    F(Text<10>, BranchId,      branch_id)
// The label comes second and the accessor last. Requests built on the head expand this first, so
// their printed text opens with the same four fields in the same order. Each table is one logical
// line held together by backslashes: a // comment inside it would swallow the rest of the table,
// and a missing backslash would cut it short.
#define ZOR_PRINT_MarginQueryHead(P)                                 \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId) \
    P(Text, account_id, AccountId) P(Text, branch_id, BranchId)

// Accessor, wire field. The wire market_id is reached by nothing and goes out as 0.
#define ZOR_REQ_ROWS_ZORReqMarginExtQueryContractSpecificationsMsg(F, M) \
    ZOR_REQ_ROWS_MarginQueryHead(F, M)                                   \
    F(Value<char>,     CloseOutFlag,      close_out_flag)                \
    F(Text<40>,        CashMarginSet,     cash_margin_set)               \
    F(Value<int64_t>,  OpeningDate,       opening_date)                  \
    F(Text<32>,        OpeningSerialNum,  opening_serial_num)            \
    F(Value<int64_t>,  ReturnNum,         return_num)                    \
    F(Value<uint8_t>,  ReturnSeq,         return_seq)                    \
    F(Text<24>,        ContractSerialNum, contract_serial_num)           \
    F(Text<8>,         SecurityId,        security_id)
// The print form follows the stored type. close_out_flag is a char and goes through Char, while
// return_seq is a uint8_t used as a number and goes through Int. opening_date is an int64_t and
// also uses Int, with no date form of its own. On a fresh request close_out_flag already holds the
// kAll preset, and the other fields hold the wire defaults.
#define ZOR_PRINT_ZORReqMarginExtQueryContractSpecificationsMsg(P)                \
    ZOR_PRINT_MarginQueryHead(P) P(Char, close_out_flag, CloseOutFlag)            \
    P(Text, cash_margin_set, CashMarginSet) P(Int, opening_date, OpeningDate)     \
    P(Text, opening_serial_num, OpeningSerialNum) P(Int, return_num, ReturnNum)   \
    P(Int, return_seq, ReturnSeq) P(Text, contract_serial_num, ContractSerialNum) \
    P(Text, security_id, SecurityId)

// The head is the whole table: the query names an account and has no further field to set.
#define ZOR_REQ_ROWS_ZORReqMarginExtQueryCreditAmountMsg(F, M) ZOR_REQ_ROWS_MarginQueryHead(F, M)
// A field appended to the rows above has to be appended here after the head as well, or it could
// be set without ever showing in print.
#define ZOR_PRINT_ZORReqMarginExtQueryCreditAmountMsg(P) ZOR_PRINT_MarginQueryHead(P)

// query_contents has no preset, so it holds the wire message's default until the caller sets it.
// It is a char, so the character '1' and the number 1 are different values for it (49 and 1 in
// ASCII).
#define ZOR_REQ_ROWS_ZORReqMarginExtQueryMarginUseableMsg(F, M) \
    ZOR_REQ_ROWS_MarginQueryHead(F, M)                          \
    F(Value<char>,     QueryContents, query_contents)           \
    F(Value<uint16_t>, MarketId,      market_id)                \
    F(Text<8>,         SecurityId,    security_id)
// query_contents uses Char and market_id uses Int, matching the char and uint16_t of their rows.
#define ZOR_PRINT_ZORReqMarginExtQueryMarginUseableMsg(P)               \
    ZOR_PRINT_MarginQueryHead(P) P(Char, query_contents, QueryContents) \
    P(Int, market_id, MarketId) P(Text, security_id, SecurityId)

// The request is defined with NoPresets, so currency starts from the wire default. The available
// amount query further down has the same rows but starts as CNY, so code moved from that request
// to this one must set the currency itself.
#define ZOR_REQ_ROWS_ZORReqMarginExtQueryFundLiabilityMsg(F, M) \
    ZOR_REQ_ROWS_MarginQueryHead(F, M)                          \
    F(Text<4>, Currency, currency)
// Shows the currency last, after the head, in the order of the rows.
#define ZOR_PRINT_ZORReqMarginExtQueryFundLiabilityMsg(P) \
    ZOR_PRINT_MarginQueryHead(P) P(Text, currency, Currency)

// The account group behind branch_id stays empty: the head names the account.
#define ZOR_REQ_ROWS_ZORReqMarginExtQueryShareLiabilityMsg(F, M) \
    ZOR_REQ_ROWS_MarginQueryHead(F, M)                           \
    F(Value<uint16_t>, MarketId,   market_id)                    \
    F(Text<8>,         SecurityId, security_id)                  \
    F(Value<int64_t>,  ReturnNum,  return_num)
// return_num is a plain Value and not a checked kind, so a zero or negative number raises no range
// bit and the class line carries an empty range text.
#define ZOR_PRINT_ZORReqMarginExtQueryShareLiabilityMsg(P)   \
    ZOR_PRINT_MarginQueryHead(P) P(Int, market_id, MarketId) \
    P(Text, security_id, SecurityId) P(Int, return_num, ReturnNum)

// underlying_query_type is a uint16_t, wider than the uint8_t used for the other numeric selectors
// in these tables, so it can hold values above 255. is_query_margin_qty is a uint8_t and not a
// bool: the type can hold 2, where a bool would fold it to 1.
#define ZOR_REQ_ROWS_ZORReqMarginExtQueryMarginUnderlyingMsg(F, M) \
    ZOR_REQ_ROWS_MarginQueryHead(F, M)                             \
    F(Value<uint16_t>, MarketId,            market_id)             \
    F(Text<8>,         SecurityId,          security_id)           \
    F(Value<uint16_t>, UnderlyingQueryType, underlying_query_type) \
    F(Value<uint8_t>,  IsQueryMarginQty,    is_query_margin_qty)   \
    F(Value<int64_t>,  ReturnNum,           return_num)
// Both selectors go through Int, since their rows hold numbers and not characters; the flag
// therefore has no yes or no form in print.
#define ZOR_PRINT_ZORReqMarginExtQueryMarginUnderlyingMsg(P) \
    ZOR_PRINT_MarginQueryHead(P) P(Int, market_id, MarketId) \
    P(Text, security_id, SecurityId)                         \
    P(Int, underlying_query_type, UnderlyingQueryType)       \
    P(Int, is_query_margin_qty, IsQueryMarginQty) P(Int, return_num, ReturnNum)

// A new request already holds CNY from its preset. The currency row writes the same wire field, so
// a caller's own value replaces it, and a caller content with CNY need not set anything beyond the
// head.
#define ZOR_REQ_ROWS_ZORReqMarginTradingAvailableAmtQueryMsg(F, M) \
    ZOR_REQ_ROWS_MarginQueryHead(F, M)                             \
    F(Text<4>, Currency, currency)
// currency is read through its accessor, so a request left alone shows the preset CNY here.
#define ZOR_PRINT_ZORReqMarginTradingAvailableAmtQueryMsg(P) \
    ZOR_PRINT_MarginQueryHead(P) P(Text, currency, Currency)

// The same rows as the share liability query, over a different wire message. They are separate
// macros because the table's name carries the class's name, so a field added to one does not reach
// the other.
#define ZOR_REQ_ROWS_ZORReqMarginTradingAvailableQtyQueryMsg(F, M) \
    ZOR_REQ_ROWS_MarginQueryHead(F, M)                             \
    F(Value<uint16_t>, MarketId,   market_id)                      \
    F(Text<8>,         SecurityId, security_id)                    \
    F(Value<int64_t>,  ReturnNum,  return_num)
// Kept equal to the share liability print table, as the rows are; only the macro's name differs.
#define ZOR_PRINT_ZORReqMarginTradingAvailableQtyQueryMsg(P) \
    ZOR_PRINT_MarginQueryHead(P) P(Int, market_id, MarketId) \
    P(Text, security_id, SecurityId) P(Int, return_num, ReturnNum)

// The four identity fields are spelled out, with branch_id before account_id, the reverse of the
// shared head. Neither currency nor market_id has a preset, so both stay at the wire defaults
// until they are set.
#define ZOR_REQ_ROWS_ZORReqMarginFundQueryMsg(F, M)    \
    F(Text<16>,        CustId,        cust_id)         \
    F(Text<16>,        FundAccountId, fund_account_id) \
    F(Text<10>,        BranchId,      branch_id)       \
    F(Text<12>,        AccountId,     account_id)      \
    F(Text<4>,         Currency,      currency)        \
    F(Value<uint16_t>, MarketId,      market_id)
// Follows the order of the rows above. Putting the shared print head here instead would swap
// branch_id and account_id in the printed text.
#define ZOR_PRINT_ZORReqMarginFundQueryMsg(P)                        \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId) \
    P(Text, branch_id, BranchId) P(Text, account_id, AccountId)      \
    P(Text, currency, Currency) P(Int, market_id, MarketId)

// The order type reaches nothing: the wire order_type always goes out as a blank.
#define ZOR_REQ_ROWS_ZORReqMarginMaxOrderQtyQueryMsg(F, M) \
    F(Text<16>,        CustId,        cust_id)             \
    F(Text<16>,        FundAccountId, fund_account_id)     \
    F(Text<12>,        AccountId,     account_id)          \
    F(Value<uint16_t>, MarketId,      market_id)           \
    F(Text<10>,        BranchId,      branch_id)           \
    F(Text<8>,         SecurityId,    security_id)         \
    F(Value<uint8_t>,  BusinessType,  business_type)       \
    F(Value<char>,     Side,          side)                \
    F(SolePrice,       Price,         price)               \
    F(NoOp<char>,      OrderType,     none)                \
    F(Value<uint8_t>,  RedeliverType, redeliver_type)
// order_type is a label with no wire field behind it: its row is a NoOp, so what is printed for it
// says nothing about the blank that goes out. price uses Fixed4 and not Int, in keeping with its
// SolePrice row, the one kind in this header that raises a range bit; the class line supplies
// "(price)" as the text for it. redeliver_type starts from its preset and can be set again.
#define ZOR_PRINT_ZORReqMarginMaxOrderQtyQueryMsg(P)                                \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)                \
    P(Text, account_id, AccountId) P(Int, market_id, MarketId)                      \
    P(Text, branch_id, BranchId) P(Text, security_id, SecurityId)                   \
    P(Int, business_type, BusinessType) P(Char, side, Side) P(Fixed4, price, Price) \
    P(Char, order_type, OrderType) P(Int, redeliver_type, RedeliverType)

// The order message has no branch_id.
#define ZOR_REQ_ROWS_ZORReqMarginOrderQueryMsg(F, M)                 \
    F(Text<16>,          CustId,              cust_id)               \
    F(Text<16>,          FundAccountId,       fund_account_id)       \
    F(NoOp<const char*>, BranchId,            none)                  \
    F(Text<12>,          AccountId,           account_id)            \
    F(Value<int64_t>,    ClOrdNo,             cl_ord_no)             \
    F(Value<uint16_t>,   MarketId,            market_id)             \
    F(Text<8>,           SecurityId,          security_id)           \
    F(Value<uint8_t>,    BusinessType,        business_type)         \
    F(Value<char>,       Side,                side)                  \
    F(Value<uint8_t>,    OrderQueryCondition, order_query_condition) \
    F(Value<int64_t>,    ReturnNum,           return_num)            \
    F(Value<uint8_t>,    ReturnSeq,           return_seq)            \
    F(Value<uint64_t>,   BatchClOrdNo,        batch_cl_ord_no)
// branch_id is printed although its row is a NoOp, so a value given to it changes nothing on the
// wire. cl_ord_no is a signed 64-bit number and batch_cl_ord_no an unsigned one, so a number above
// 9223372036854775807 fits the second but not the first. business_abstract_type is preset to 2 but
// has neither a row nor an entry here, so the printed text does not show it.
#define ZOR_PRINT_ZORReqMarginOrderQueryMsg(P)                             \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)       \
    P(Text, branch_id, BranchId) P(Text, account_id, AccountId)            \
    P(Int, cl_ord_no, ClOrdNo) P(Int, market_id, MarketId)                 \
    P(Text, security_id, SecurityId) P(Int, business_type, BusinessType)   \
    P(Char, side, Side) P(Int, order_query_condition, OrderQueryCondition) \
    P(Int, return_num, ReturnNum) P(Int, return_seq, ReturnSeq)            \
    P(Int, batch_cl_ord_no, BatchClOrdNo)

// The share message's branch_id lies only in its account group, which stays empty.
#define ZOR_REQ_ROWS_ZORReqMarginShareQueryMsg(F, M)     \
    F(Text<16>,          CustId,        cust_id)         \
    F(Text<16>,          FundAccountId, fund_account_id) \
    F(NoOp<const char*>, BranchId,      none)            \
    F(Text<12>,          AccountId,     account_id)      \
    F(Value<uint8_t>,    BusinessType,  business_type)   \
    F(Value<uint16_t>,   MarketId,      market_id)       \
    F(Text<8>,           SecurityId,    security_id)     \
    F(Value<int64_t>,    ReturnNum,     return_num)
// branch_id has a NoOp row here as well, so its printed entry does not stand for anything sent.
// business_type has no preset in this request, whereas the order and trade queries start it at
// kAll; a caller who wants every type of share must therefore set it and not rely on the start
// value.
#define ZOR_PRINT_ZORReqMarginShareQueryMsg(P)                       \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId) \
    P(Text, branch_id, BranchId) P(Text, account_id, AccountId)      \
    P(Int, business_type, BusinessType) P(Int, market_id, MarketId)  \
    P(Text, security_id, SecurityId) P(Int, return_num, ReturnNum)

// The enhanced trade message; its branch_id and share_unit are reached by nothing.
#define ZOR_REQ_ROWS_ZORReqMarginTradeOrderQueryMsg(F, M)         \
    F(Text<16>,        CustId,                   cust_id)         \
    F(Text<16>,        FundAccountId,            fund_account_id) \
    F(Text<12>,        AccountId,                account_id)      \
    F(Value<uint16_t>, MarketId,                 market_id)       \
    F(Text<8>,         SecurityId,               security_id)     \
    F(Value<uint8_t>,  BusinessType,             business_type)   \
    F(Value<int64_t>,  ReturnNum,                return_num)      \
    F(Value<uint8_t>,  ReturnSeq,                return_seq)      \
    F(Value<int64_t>,  ClOrdNo,                  cl_ord_no)       \
    F(Text<10>,        ClOrdId,                  cl_ord_id)       \
    F(Text<32>,        ExecId,                   exec_id)         \
    F(Value<uint64_t>, BatchClOrdNo,             batch_cl_ord_no) \
    F(Value<uint8_t>,  TradeOrderQueryCondition, trade_order_query_condition)
// cl_ord_no and cl_ord_id have rows of their own, a number and a text, so a caller sets the one it
// means to search by. trade_order_query_condition keeps the wire default, unlike the order query's
// condition, which is preset to 0. business_abstract_type is preset to 3 and, having no row, does
// not appear in print.
#define ZOR_PRINT_ZORReqMarginTradeOrderQueryMsg(P)                                 \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)                \
    P(Text, account_id, AccountId) P(Int, market_id, MarketId)                      \
    P(Text, security_id, SecurityId) P(Int, business_type, BusinessType)            \
    P(Int, return_num, ReturnNum) P(Int, return_seq, ReturnSeq)                     \
    P(Int, cl_ord_no, ClOrdNo) P(Text, cl_ord_id, ClOrdId) P(Text, exec_id, ExecId) \
    P(Int, batch_cl_ord_no, BatchClOrdNo)                                           \
    P(Int, trade_order_query_condition, TradeOrderQueryCondition)
// clang-format on

ZOR_WIRE_REQUEST_CLASS(ZORReqMarginExtQueryContractSpecificationsMsg,
                       vob::VobMsgExtQueryContractSpecifications_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqMarginExtQueryCreditAmountMsg, vob::VobMsgExtQueryCreditAmount_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqMarginExtQueryMarginUseableMsg, vob::VobMsgExtQueryMarginUseable_v8,
                       "")
ZOR_WIRE_REQUEST_CLASS(ZORReqMarginExtQueryFundLiabilityMsg, vob::VobMsgExtQueryFundLiability_v8,
                       "")
ZOR_WIRE_REQUEST_CLASS(ZORReqMarginExtQueryShareLiabilityMsg, vob::VobMsgExtQueryShareLiability_v8,
                       "")
ZOR_WIRE_REQUEST_CLASS(ZORReqMarginExtQueryMarginUnderlyingMsg,
                       vob::VobMsgExtQueryMarginUnderlying_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqMarginTradingAvailableAmtQueryMsg,
                       vob::VobMsgExtQueryMarginTradingPrivateAmountInfo_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqMarginTradingAvailableQtyQueryMsg,
                       vob::VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqMarginFundQueryMsg, vob::VobMsgExtQueryFund_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqMarginMaxOrderQtyQueryMsg, vob::VobMsgExtQueryMaxOrderQty_v8,
                       "(price)")
ZOR_WIRE_REQUEST_CLASS(ZORReqMarginOrderQueryMsg, vob::VobMsgExtQueryOrder_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqMarginShareQueryMsg, vob::VobMsgExtQueryShareEx_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqMarginTradeOrderQueryMsg, vob::VobMsgExtQueryTradeOrderEnhanceEx_v8,
                       "")

}  // namespace zovuv_ori
}  // namespace zor
