#pragma once

// Asset query of a cash account in one currency: the request and its flat answer with the
// balances, the credit-sell amounts and the account's total assets. Money amounts are integers
// scaled by 10000.

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway.
#define ZOR_ROWS_VobMsgExtQueryAssetEx_v8(F, G) \
    ZOR_ROWS_QueryRequestHead(F, G)             \
    F(CharN<4>, currency, Currency, 96)         \
    F(CharN<10>, branch_id, BranchId, 100)      \
    F(U16, market_id, MarketId, 110)
ZOR_QUERY_MESSAGE(VobMsgExtQueryAssetEx_v8, 3000046, 8, 96, ZOR_ROWS_VobMsgExtQueryAssetEx_v8)

// Gateway to client. Unlike the fund result, branch_id follows te_partition_no directly and
// the credit-sell amounts come after it.
#define ZOR_ROWS_VobMsgExtQueryResultAssetEx_v8(F, G)            \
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
    F(CharN<10>, branch_id, BranchId, 155)                       \
    F(I64, credit_sell_frozen, CreditSellFrozen, 165)            \
    F(I64, credit_sell_occupied, CreditSellOccupied, 173)        \
    F(I64, credit_sell_pre_occupied, CreditSellPreOccupied, 181) \
    F(I64, init_credit_sell, InitCreditSell, 189)                \
    F(I64, total_asset, TotalAsset, 197)                         \
    F(I64, market_value, MarketValue, 205)                       \
    F(I64, fund_buy, FundBuy, 213)                               \
    F(I64, fund_sale, FundSale, 221)
ZOR_QUERY_MESSAGE(VobMsgExtQueryResultAssetEx_v8, 3100046, 8, 213,
                  ZOR_ROWS_VobMsgExtQueryResultAssetEx_v8)

}  // namespace zor::vob
