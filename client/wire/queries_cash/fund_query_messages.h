#pragma once

// Fund query of a margin account: the request and its flat answer with the account's
// balances. Money amounts are integers scaled by 10000.

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway. share_unit is carried but never set here.
#define ZOR_ROWS_VobMsgExtQueryFund_v8(F, G) \
    ZOR_ROWS_QueryRequestHead(F, G)          \
    F(CharN<4>, currency, Currency, 96)      \
    F(CharN<10>, branch_id, BranchId, 100)   \
    F(U16, market_id, MarketId, 110)         \
    F(CharN<20>, share_unit, ShareUnit, 112)
ZOR_QUERY_MESSAGE(VobMsgExtQueryFund_v8, 3000014, 8, 116, ZOR_ROWS_VobMsgExtQueryFund_v8)

// Gateway to client. The fields pack without padding: the one-byte te_partition_no puts
// credit_sell_frozen at an odd offset.
#define ZOR_ROWS_VobMsgExtQueryResultFund_v8(F, G)               \
    ZOR_ROWS_QueryResultHead(F, G)                               \
    F(I64, leaves_value, LeavesValue, 90)                        \
    F(I64, init_leaves_value, InitLeavesValue, 98)               \
    F(I64, available_t0, AvailableT0, 106)                       \
    F(I64, available_t1, AvailableT1, 114)                       \
    F(I64, available_t2, AvailableT2, 122)                       \
    F(I64, available_t3, AvailableT3, 130)                       \
    F(I64, available_tall, AvailableTall, 138)                   \
    F(I64, frozen_all, FrozenAll, 146)                           \
    F(U8, te_partition_no, TePartitionNo, 154)                   \
    F(I64, credit_sell_frozen, CreditSellFrozen, 155)            \
    F(CharN<10>, branch_id, BranchId, 163)                       \
    F(I64, credit_sell_occupied, CreditSellOccupied, 173)        \
    F(I64, credit_sell_pre_occupied, CreditSellPreOccupied, 181) \
    F(I64, init_credit_sell, InitCreditSell, 189)                \
    F(I64, account_market_value, AccountMarketValue, 197)
ZOR_QUERY_MESSAGE(VobMsgExtQueryResultFund_v8, 3100014, 8, 189,
                  ZOR_ROWS_VobMsgExtQueryResultFund_v8)

}  // namespace zor::vob
