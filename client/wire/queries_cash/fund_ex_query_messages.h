#pragma once

// Fund query of a cash account: the request (the margin fund request's body under another
// type) and the answer with one record of balances per currency. Money amounts are integers
// scaled by 10000.

#include "client/wire/queries_cash/fund_query_messages.h"
#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway: the body of VobMsgExtQueryFund_v8.
ZOR_QUERY_MESSAGE(VobMsgExtQueryFundEx_v8, 3000033, 8, 116, ZOR_ROWS_VobMsgExtQueryFund_v8)

// The balances of one currency: 72 bytes.
#define ZOR_ROWS_VobExtQueryFundArray_v8(F, G)     \
    F(I64, leaves_value, LeavesValue, 4)           \
    F(I64, init_leaves_value, InitLeavesValue, 12) \
    F(I64, available_t0, AvailableT0, 20)          \
    F(I64, available_t1, AvailableT1, 28)          \
    F(I64, available_t2, AvailableT2, 36)          \
    F(I64, available_t3, AvailableT3, 44)          \
    F(I64, available_tall, AvailableTall, 52)      \
    F(I64, frozen_all, FrozenAll, 60)              \
    F(CharN<4>, currency, Currency, 68)
ZOR_WIRE_GROUP_RECORD_FILLED(VobExtQueryFundArray_v8)

// Gateway to client. account_market_value follows the group: it is found by walking the
// records.
#define ZOR_ROWS_VobMsgExtQueryResultFundEx_v8(F, G)          \
    ZOR_ROWS_QueryResultHead(F, G)                            \
    F(U8, te_partition_no, TePartitionNo, 90)                 \
    F(CharN<10>, branch_id, BranchId, 91)                     \
    G(Group, VobExtQueryFundArray_v8, ExtQueryFundArray, 101) \
    F(I64, account_market_value, AccountMarketValue, 105)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgExtQueryResultFundEx_v8, ZOR_ROWS_VobMsgExtQueryResultFundEx_v8)
class VobMsgExtQueryResultFundEx_v8 final : ZOR_QUERY_BASES(VobMsgExtQueryResultFundEx_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgExtQueryResultFundEx_v8, 3100033, 8, 97,
                             ZOR_ROWS_VobMsgExtQueryResultFundEx_v8)

public:
    // Records present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetExtQueryFundArrayPresentCount() const {
        return PresentRecordCount<Layout::k_VobExtQueryFundArray_v8>();
    }
};

}  // namespace zor::vob
