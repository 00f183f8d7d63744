/*
 * Supplies lists of rows that expand to nothing until a result's table passes in the macros to
 * apply, so one list can produce declarations, reads or printing. A row gives the value type,
 * accessor, print form and name, then the wire field it is read from; X rows stop before that last
 * column because their value is derived. Row order matters, as the tables built from these lists
 * are in slot order. Records are split into a front and a back run so that a result can put rows
 * of its own between them. Lines are spliced before comments are stripped, so a // comment inside
 * a list would swallow the rows after it.
 */
#pragma once

// Rows that more than one query result shows alike, for the row tables of the cash and margin
// results (response.h). Each macro takes the row macros of the places its fields come from:
// a result whose record carries the balances lists ZOR_RSP_ROWS_FundBalances(R), a flat one
// ZOR_RSP_ROWS_FundBalances(H).

#include "client/messages/framework/response.h"

// clang-format off

// The account an answer belongs to, as most results' heads name it.
#define ZOR_RSP_ROWS_AccountHead(H)                                                                \
    H(Text<16>,        CustId,                 Text,   cust_id,              cust_id)              \
    H(Text<16>,        FundAccountId,          Text,   fund_account_id,      fund_account_id)      \
    H(Text<12>,        AccountId,              Text,   account_id,           account_id)

// The fund results' balances, and the account they close with.
#define ZOR_RSP_ROWS_FundBalances(P)                                                               \
    P(Fixed<4>,        LeavesValue,            Fixed4, leaves_value,         leaves_value)         \
    P(Fixed<4>,        InitLeavesValue,        Fixed4, init_leaves_value,    init_leaves_value)    \
    P(Fixed<4>,        FrozenAll,              Fixed4, frozen_all,           frozen_all)           \
    P(Fixed<4>,        AvailableT0,            Fixed4, available_t0,         available_t0)         \
    P(Fixed<4>,        AvailableT1,            Fixed4, available_t1,         available_t1)
// Holds the same three fields as ZOR_RSP_ROWS_AccountHead but with FundAccountId ahead of CustId.
// The two lists cannot stand in for each other: swapping them would exchange the first two slots
// while both accessors still return Text<16>, so the types would not reveal it. The rows take H
// alone, even in a result whose balances sit in a record. For example,
// ZOR_RSP_ROWS_FundBalances(R) followed by ZOR_RSP_ROWS_FundOwner(H) gives five rows read from the
// record and then three from the head, eight in all, with AccountId last.
#define ZOR_RSP_ROWS_FundOwner(H)                                                                  \
    H(Text<16>,        FundAccountId,          Text,   fund_account_id,      fund_account_id)      \
    H(Text<16>,        CustId,                 Text,   cust_id,              cust_id)              \
    H(Text<12>,        AccountId,              Text,   account_id,           account_id)

// An order record of the order results (VobOrderArray_v8), in two runs: the cash result reads
// confirm_exec_id between them and three fields more after them. X: the sign and the status
// text the converter derives from the record.
#define ZOR_RSP_ROWS_OrderRecordFront(H, R, N, X)                                                  \
    R(Text<1000>,      ClientFeatureCode,      Text,   client_feature_code,  client_feature_code)  \
    R(Value<uint8_t>,  BusinessType,           Int,    business_type,        business_type)        \
    R(Text<8>,         SecurityId,             Text,   security_id,          security_id)          \
    R(Text<40>,        SecuritySymbol,         Text,   security_symbol,      security_symbol)      \
    R(Value<uint16_t>, MarketId,               Int,    market_id,            market_id)            \
    R(Text<12>,        AccountId,              Text,   account_id,           account_id)           \
    R(Value<char>,     Side,                   Char,   side,                 side)                 \
    R(Value<char>,     OrdType,                Char,   ord_type,             ord_type)             \
    X(Value<uint8_t>,  OrdSign,                Int,    ord_sign)                                   \
    R(Value<uint8_t>,  OrdStatus,              Int,    ord_status,           ord_status)           \
    X(Text<1000>,      OrderStatusInfo,        Text,   order_status_info)                          \
    R(Value<int64_t>,  TransactTime,           Int,    transact_time,        transact_time)        \
    R(Fixed<4>,        OrderPrice,             Fixed4, order_price,          order_price)          \
    R(Fixed<4>,        ExecPrice,              Fixed4, exec_price,           exec_price)
// CustId and FundAccountId go through H because they are read from the answer's head, whereas
// AccountId, in the front run, is read from the order record itself. The batch number after them
// returns to R, so the places are mixed and a row moved or added here must keep the macro that
// fits its source. Quantities are Fixed<2> and prices and amounts Fixed<4>: a leaves_qty of 150000
// stands for 1500, while the same integer in frozen_fee stands for 15. ClOrdNo and ClOrdId are
// separate fields, an int64_t and a text of up to 10 bytes. OrderCumTransactionAmt is one row
// wrapped over two lines.
#define ZOR_RSP_ROWS_OrderRecordBack(H, R, N, X)                                                   \
    R(Fixed<2>,        OrderQty,               Fixed2, order_qty,            order_qty)            \
    R(Fixed<2>,        LeavesQty,              Fixed2, leaves_qty,           leaves_qty)           \
    R(Fixed<2>,        CumQty,                 Fixed2, cum_qty,              cum_qty)              \
    R(Value<int64_t>,  ClOrdNo,                Int,    cl_ord_no,            cl_ord_no)            \
    R(Text<16>,        OrderId,                Text,   order_id,             order_id)             \
    R(Text<10>,        ClOrdId,                Text,   cl_ord_id,            cl_ord_id)            \
    R(Value<int64_t>,  OrigClOrdNo,            Int,    orig_cl_ord_no,       orig_cl_ord_no)       \
    R(Fixed<4>,        FrozenTradeValue,       Fixed4, frozen_trade_value,   frozen_trade_value)   \
    R(Fixed<4>,        FrozenFee,              Fixed4, frozen_fee,           frozen_fee)           \
    R(Text<4>,         Currency,               Text,   currency,             currency)             \
    R(Fixed<4>,        OrderEntrustedAmt,      Fixed4, order_entrusted_amt,  order_entrusted_amt)  \
    R(Fixed<4>,        OrderCumTransactionAmt, Fixed4, order_cum_transaction_amt,                  \
      order_cum_transaction_amt)                                                                   \
    R(Value<char>,     ExecType,               Char,   exec_type,            exec_type)            \
    R(Value<uint16_t>, SecurityType,           Int,    security_type,        security_type)        \
    R(Fixed<2>,        CanceledQty,            Fixed2, canceled_qty,         canceled_qty)         \
    R(Value<char>,     OrderFlag,              Char,   order_flag,           order_flag)           \
    H(Text<16>,        CustId,                 Text,   cust_id,              cust_id)              \
    H(Text<16>,        FundAccountId,          Text,   fund_account_id,      fund_account_id)      \
    R(Value<uint64_t>, BatchClOrdNo,           Int,    batch_cl_ord_no,      batch_cl_ord_no)

// A trade record of the trade results (the plain and enhanced record), in two runs: the cash
// result shows etf_trade_report_type between them and the reject and status fields after them.
#define ZOR_RSP_ROWS_TradeRecordFront(H, R, N, X)                                                  \
    R(Value<uint8_t>,  BusinessType,           Int,    business_type,        business_type)        \
    R(Text<8>,         SecurityId,             Text,   security_id,          security_id)          \
    R(Text<40>,        SecuritySymbol,         Text,   security_symbol,      security_symbol)      \
    R(Value<uint16_t>, MarketId,               Int,    market_id,            market_id)            \
    R(Text<12>,        AccountId,              Text,   account_id,           account_id)           \
    R(Value<char>,     Side,                   Char,   side,                 side)                 \
    R(Value<char>,     OrdType,                Char,   ord_type,             ord_type)             \
    R(Value<char>,     ExecType,               Char,   exec_type,            exec_type)            \
    R(Text<32>,        ExecId,                 Text,   exec_id,              exec_id)              \
    R(Value<int64_t>,  ClOrdNo,                Int,    cl_ord_no,            cl_ord_no)            \
    R(Text<16>,        OrderId,                Text,   order_id,             order_id)             \
    R(Text<10>,        ClOrdId,                Text,   cl_ord_id,            cl_ord_id)            \
    R(Value<int64_t>,  TransactTime,           Int,    transact_time,        transact_time)        \
    R(Fixed<4>,        LastPx,                 Fixed4, last_px,              last_px)              \
    R(Fixed<2>,        LastQty,                Fixed2, last_qty,             last_qty)             \
    R(Fixed<4>,        TotalValueTraded,       Fixed4, total_value_traded,   total_value_traded)   \
    R(Fixed<4>,        Fee,                    Fixed4, fee,                  fee)                  \
    R(Text<4>,         Currency,               Text,   currency,             currency)             \
    R(Value<uint16_t>, SecurityType,           Int,    security_type,        security_type)
// Follows the trade's own fields with the owner, read from the head, and the batch number, read
// from the record. FundAccountId comes before CustId here, the reverse of
// ZOR_RSP_ROWS_OrderRecordBack, so the endings of the order and trade tables are not
// interchangeable although they name the same three fields. The macros passed in decide the place:
// with H and R kept apart the three rows expand to H, H, R, and giving H for both would read all
// three from the head. AccountId is absent because the front run already lists it, from the
// record.
#define ZOR_RSP_ROWS_TradeRecordBack(H, R, N, X)                                                   \
    H(Text<16>,        FundAccountId,          Text,   fund_account_id,      fund_account_id)      \
    H(Text<16>,        CustId,                 Text,   cust_id,              cust_id)              \
    R(Value<uint64_t>, BatchClOrdNo,           Int,    batch_cl_ord_no,      batch_cl_ord_no)

// A position record of the share results (VobShareArrayEx_v8), in two runs: the cash result
// shows etf_redemption_qty between them. realize_profit_loss travels x 100 and prints with 4
// decimals like the amounts.
#define ZOR_RSP_ROWS_ShareRecordFront(H, R, N, X)                                                  \
    R(Text<8>,         SecurityId,             Text,   security_id,          security_id)          \
    R(Text<40>,        SecuritySymbol,         Text,   security_symbol,      security_symbol)      \
    R(Value<uint16_t>, MarketId,               Int,    market_id,            market_id)            \
    R(Text<12>,        AccountId,              Text,   account_id,           account_id)           \
    H(Text<16>,        FundAccountId,          Text,   fund_account_id,      fund_account_id)      \
    R(Text<10>,        BranchId,               Text,   branch_id,            branch_id)            \
    R(Fixed<2>,        InitQty,                Fixed2, init_qty,             init_qty)             \
    R(Fixed<2>,        LeavesQty,              Fixed2, leaves_qty,           leaves_qty)           \
    R(Fixed<2>,        AvailableQty,           Fixed2, available_qty,        available_qty)        \
    R(Fixed<4>,        ProfitLoss,             Fixed4, profit_loss,          profit_loss)          \
    R(Fixed<4>,        MarketValue,            Fixed4, market_value,         market_value)         \
    R(Fixed<4>,        CostPrice,              Fixed4, cost_price,           cost_price)           \
    R(Fixed<4>,        LastPrice,              Fixed4, last_price,           last_price)           \
    R(Fixed<2>,        StockBuy,               Fixed2, stock_buy,            stock_buy)            \
    R(Fixed<2>,        StockSale,              Fixed2, stock_sale,           stock_sale)           \
    R(Value<uint16_t>, SecurityType,           Int,    security_type,        security_type)        \
    H(Text<16>,        CustId,                 Text,   cust_id,              cust_id)
// RealizeProfitLoss pairs a Fixed<2> value with the Fixed4 print form on purpose: the type must
// follow the wire scale, the form just the number of decimals shown. A wire value of 12345 is
// 123.45 and prints as 123.4500; typed Fixed<4> it would read as 1.2345. ProfitLoss in the front
// run is Fixed<4>, so there the same 123.45 travels as 1234500, and the raw integers of the two
// fields must not be added or compared without rescaling. Both rows here come from the record,
// since the front run already holds the two head fields, FundAccountId and CustId.
#define ZOR_RSP_ROWS_ShareRecordBack(H, R, N, X)                                                   \
    R(Fixed<2>,        RealizeProfitLoss,      Fixed4, realize_profit_loss,  realize_profit_loss)  \
    R(Text<1000>,      ExtraInfo,              Text,   extra_info,           extra_info)

// clang-format on
