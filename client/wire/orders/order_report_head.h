#pragma once

// Field rows the gateway's answers to an order start with. The order status acknowledgement
// and every execution report open with the same identity and state of the order; the reports
// go on with the sequence number, the tier string and the last fill. A class's own table
// begins with one of these and goes on with its own rows.

#include "client/wire/wire_message.h"

// The order as the gateway holds it. Partition and index place the answer in its stream;
// index is unsigned on the wire but prints as a signed 32-bit number.
#define ZOR_ROWS_OrderStateHead(F, G)                \
    F(U8, partition, Partition, 16)                  \
    F(U32::PrintSigned, index, Index, 17)            \
    F(U8, business_type, BusinessType, 21)           \
    F(I64, client_order_no, ClientOrderNo, 22)       \
    F(CharN<8>, security_id, SecurityId, 30)         \
    F(U16, market_id, MarketId, 38)                  \
    F(Char, exec_type, ExecType, 40)                 \
    F(U8, order_status, OrderStatus, 41)             \
    F(CharN<16>, cust_id, CustId, 42)                \
    F(CharN<16>, fund_account_id, FundAccountId, 58) \
    F(CharN<12>, account_id, AccountId, 74)          \
    F(I64, price, Price, 86)                         \
    F(I64, order_qty, OrderQty, 94)                  \
    F(I64, leaves_qty, LeavesQty, 102)               \
    F(I64, cum_qty, CumQty, 110)                     \
    F(Char, side, Side, 118)                         \
    F(I64, transact_time, TransactTime, 119)         \
    F(CharN<16>, user_info, UserInfo, 127)           \
    F(CharN<16>, order_id, OrderId, 143)             \
    F(CharN<10>, cl_ord_id, ClOrdId, 159)

// Every execution report: the order, then the fill. Whatever follows fee moves with yeb_info.
#define ZOR_ROWS_ExecutionReportHead(F, G)            \
    ZOR_ROWS_OrderStateHead(F, G)                     \
    F(I64, client_seq_id, ClientSeqId, 169)           \
    F(String, yeb_info, YebInfo, 177)                 \
    F(CharN<32>, exec_id, ExecId, 181)                \
    F(I64, last_px, LastPx, 213)                      \
    F(I64, last_qty, LastQty, 221)                    \
    F(I64, total_value_traded, TotalValueTraded, 229) \
    F(I64, fee, Fee, 237)
