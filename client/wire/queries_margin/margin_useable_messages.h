#pragma once

// Margin usable amount query: one request, one flat answer with the usable balance (an
// integer scaled by 10000).

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway. query_contents is one character: ' ', '0' or '1', passed through.
#define ZOR_ROWS_VobMsgExtQueryMarginUseable_v8(F, G) \
    ZOR_ROWS_QueryRequestHead(F, G)                   \
    F(CharN<10>, branch_id, BranchId, 96)             \
    F(Char, query_contents, QueryContents, 106)       \
    F(U16, market_id, MarketId, 107)                  \
    F(CharN<8>, security_id, SecurityId, 109)
ZOR_QUERY_MESSAGE(VobMsgExtQueryMarginUseable_v8, 3000103, 8, 101,
                  ZOR_ROWS_VobMsgExtQueryMarginUseable_v8)

// Gateway to client.
#define ZOR_ROWS_VobMsgExtQueryResultMarginUseable_v8(F, G)   \
    ZOR_ROWS_QueryResultHead(F, G)                            \
    F(CharN<10>, branch_id, BranchId, 90)                     \
    F(I64, margin_useable_balance, MarginUseableBalance, 100) \
    F(I64, margin_trans, MarginTrans, 108)
ZOR_QUERY_MESSAGE(VobMsgExtQueryResultMarginUseable_v8, 3100103, 8, 100,
                  ZOR_ROWS_VobMsgExtQueryResultMarginUseable_v8)

}  // namespace zor::vob
