#pragma once

// Execution reports of the order families without a record group: cash auction, bond
// distribution, repo, after-hours auction, credit and margin repayment. Each is the report
// head and a tail of its own; every tail holds orig_cl_ord_no, reject_reason_code and
// ord_rej_reason, and every tail field moves with yeb_info. The gateway sends them; dispatch
// wraps the received bytes, and the classes can also be built for tests and replays.

#include "client/wire/orders/order_report_head.h"
#include "client/wire/wire_message.h"

namespace zor::vob {

// Gateway to client: a cash auction order. batch_cl_ord_no is the one unsigned 8-byte number.
#define ZOR_ROWS_VobMsgCashAuctionTradeER_v8(F, G)           \
    ZOR_ROWS_ExecutionReportHead(F, G)                       \
    F(Char, cash_margin, CashMargin, 245)                    \
    F(I64, orig_cl_ord_no, OrigClOrdNo, 246)                 \
    F(U16, reject_reason_code, RejectReasonCode, 254)        \
    F(CharN<5>, ord_rej_reason, OrdRejReason, 256)           \
    F(I64, parent_cl_ord_no, ParentClOrdNo, 261)             \
    F(U32, particular_flags, ParticularFlags, 269)           \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 273)               \
    F(I64, net_total_value_traded, NetTotalValueTraded, 281) \
    F(U16, opu_id, OpuId, 289)                               \
    F(Char, order_type, OrderType, 291)                      \
    F(CharN<20>, share_unit, ShareUnit, 292)                 \
    F(CharN<32>, trader_id, TraderId, 312)                   \
    F(CharN<12>, offer_account_id, OfferAccountId, 344)      \
    F(CharN<17>, trade_account_id, TradeAccountId, 356)
ZOR_WIRE_MESSAGE(VobMsgCashAuctionTradeER_v8, 2001015, 8, 357,
                 ZOR_ROWS_VobMsgCashAuctionTradeER_v8)

// Gateway to client: a bond distribution order. The shortest tail, straight behind fee.
#define ZOR_ROWS_VobMsgBondDistributionTradeER_v8(F, G) \
    ZOR_ROWS_ExecutionReportHead(F, G)                  \
    F(I64, orig_cl_ord_no, OrigClOrdNo, 245)            \
    F(U16, reject_reason_code, RejectReasonCode, 253)   \
    F(CharN<5>, ord_rej_reason, OrdRejReason, 255)
ZOR_WIRE_MESSAGE(VobMsgBondDistributionTradeER_v8, 2003015, 8, 244,
                 ZOR_ROWS_VobMsgBondDistributionTradeER_v8)

// Gateway to client: a repo auction order. maturity_date stands where the after-hours report
// has its one-byte cash_margin, so everything behind it lies 7 bytes further on.
#define ZOR_ROWS_VobMsgRepoAuctionTradeER_v8(F, G)    \
    ZOR_ROWS_ExecutionReportHead(F, G)                \
    F(I64, maturity_date, MaturityDate, 245)          \
    F(I64, orig_cl_ord_no, OrigClOrdNo, 253)          \
    F(U16, reject_reason_code, RejectReasonCode, 261) \
    F(CharN<5>, ord_rej_reason, OrdRejReason, 263)    \
    F(U16, opu_id, OpuId, 268)                        \
    F(CharN<20>, share_unit, ShareUnit, 270)          \
    F(CharN<32>, trader_id, TraderId, 290)
ZOR_WIRE_MESSAGE(VobMsgRepoAuctionTradeER_v8, 2002015, 8, 306,
                 ZOR_ROWS_VobMsgRepoAuctionTradeER_v8)

// Gateway to client: an after-hours auction order of the technology board.
#define ZOR_ROWS_VobMsgTibAfterHourAuctionTradeER_v8(F, G) \
    ZOR_ROWS_ExecutionReportHead(F, G)                     \
    F(Char, cash_margin, CashMargin, 245)                  \
    F(I64, orig_cl_ord_no, OrigClOrdNo, 246)               \
    F(U16, reject_reason_code, RejectReasonCode, 254)      \
    F(CharN<5>, ord_rej_reason, OrdRejReason, 256)         \
    F(U16, opu_id, OpuId, 261)                             \
    F(CharN<20>, share_unit, ShareUnit, 263)               \
    F(CharN<32>, trader_id, TraderId, 283)
ZOR_WIRE_MESSAGE(VobMsgTibAfterHourAuctionTradeER_v8, 2097015, 8, 299,
                 ZOR_ROWS_VobMsgTibAfterHourAuctionTradeER_v8)

// Gateway to client: margin trading and margin repayment orders share one layout; only the
// message type and the print name tell them apart.
#define ZOR_ROWS_MarginTradeReport(F, G)              \
    ZOR_ROWS_ExecutionReportHead(F, G)                \
    F(Char, cash_margin, CashMargin, 245)             \
    F(I64, orig_cl_ord_no, OrigClOrdNo, 246)          \
    F(U16, reject_reason_code, RejectReasonCode, 254) \
    F(CharN<5>, ord_rej_reason, OrdRejReason, 256)    \
    F(U16, opu_id, OpuId, 261)                        \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 263)
ZOR_WIRE_MESSAGE(VobMsgCreditTradeER_v8, 2099015, 8, 255, ZOR_ROWS_MarginTradeReport)
ZOR_WIRE_MESSAGE(VobMsgMarginRepayTradeER_v8, 2101015, 8, 255, ZOR_ROWS_MarginTradeReport)

}  // namespace zor::vob
