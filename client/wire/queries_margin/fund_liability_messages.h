#pragma once

// Fund liability query: one request, one flat answer with the margin account's fund
// liabilities. Every amount is an integer scaled by 10000; te_partition_no is a plain number
// whose single byte leaves the five amounts after it at odd offsets.

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway. market_id travels as 0.
#define ZOR_ROWS_VobMsgExtQueryFundLiability_v8(F, G) \
    ZOR_ROWS_QueryRequestHead(F, G)                   \
    F(CharN<10>, branch_id, BranchId, 96)             \
    F(CharN<4>, currency, Currency, 106)              \
    F(U16, market_id, MarketId, 110)
ZOR_QUERY_MESSAGE(VobMsgExtQueryFundLiability_v8, 3000107, 8, 96,
                  ZOR_ROWS_VobMsgExtQueryFundLiability_v8)

// Gateway to client.
#define ZOR_ROWS_VobMsgExtQueryResultFundLiability_v8(F, G)     \
    ZOR_ROWS_QueryResultHead(F, G)                              \
    F(CharN<10>, branch_id, BranchId, 90)                       \
    F(CharN<4>, currency, Currency, 100)                        \
    F(I64, real_time_balance, RealTimeBalance, 104)             \
    F(I64, init_balance, InitBalance, 112)                      \
    F(I64, settle_unpay_interest, SettleUnpayInterest, 120)     \
    F(I64, settle_unpay_penalty, SettleUnpayPenalty, 128)       \
    F(I64, unpay_interest, UnpayInterest, 136)                  \
    F(I64, unpay_penalty, UnpayPenalty, 144)                    \
    F(I64, today_open, TodayOpen, 152)                          \
    F(I64, today_repay, TodayRepay, 160)                        \
    F(I64, crd_buy_required, CrdBuyRequired, 168)               \
    F(I64, crd_sell_required, CrdSellRequired, 176)             \
    F(I64, crd_buy_un_trade, CrdBuyUnTrade, 184)                \
    F(I64, crd_sell_un_trade, CrdSellUnTrade, 192)              \
    F(I64, temp_add, TempAdd, 200)                              \
    F(I64, temp_sub, TempSub, 208)                              \
    F(U8, te_partition_no, TePartitionNo, 216)                  \
    F(I64, private_amount_occupied, PrivateAmountOccupied, 217) \
    F(I64, public_amount_occupied, PublicAmountOccupied, 225)   \
    F(I64, private_amount_frozen, PrivateAmountFrozen, 233)     \
    F(I64, public_amount_frozen, PublicAmountFrozen, 241)       \
    F(I64, today_designate_repay_amt, TodayDesignateRepayAmt, 249)
ZOR_QUERY_MESSAGE(VobMsgExtQueryResultFundLiability_v8, 3100107, 8, 241,
                  ZOR_ROWS_VobMsgExtQueryResultFundLiability_v8)

}  // namespace zor::vob
