#pragma once

// Real-time fund query: the current balance, available and withdrawable funds of one fund
// account in one currency, as a request and a flat answer. Money amounts are integers scaled by
// 10000.

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway. The password travels in the form the public request's transform gives it.
#define ZOR_ROWS_VobMsgExtRealtimeQueryFund_v8(F, G) \
    ZOR_ROWS_QueryRequestHead(F, G)                  \
    F(CharN<4>, currency, Currency, 96)              \
    F(CharN<10>, branch_id, BranchId, 100)           \
    F(U16, market_id, MarketId, 110)
ZOR_QUERY_MESSAGE(VobMsgExtRealtimeQueryFund_v8, 3000039, 8, 96,
                  ZOR_ROWS_VobMsgExtRealtimeQueryFund_v8)

// Gateway to client.
#define ZOR_ROWS_VobMsgExtRealtimeQueryResultFund_v8(F, G) \
    ZOR_ROWS_QueryResultHead(F, G)                         \
    F(I64, fund_balance, FundBalance, 90)                  \
    F(I64, fund_available, FundAvailable, 98)              \
    F(CharN<10>, branch_id, BranchId, 106)                 \
    F(CharN<4>, currency, Currency, 116)                   \
    F(I64, fund_fetch, FundFetch, 120)
ZOR_QUERY_MESSAGE(VobMsgExtRealtimeQueryResultFund_v8, 3100039, 8, 112,
                  ZOR_ROWS_VobMsgExtRealtimeQueryResultFund_v8)

}  // namespace zor::vob
