#pragma once

// Order-flow query: the request for one account and market, and the answer with one record
// per account and market, each holding one nested record per risk-control parameter. Counts
// and values are integers scaled by 10000. Not paged: the answer carries total_num alone.

#include <cstdint>

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway.
#define ZOR_ROWS_VobMsgExtQueryOrderFlow_v8(F, G) \
    ZOR_ROWS_QueryRequestHead(F, G)               \
    F(U16, market_id, MarketId, 96)
ZOR_QUERY_MESSAGE(VobMsgExtQueryOrderFlow_v8, 3001006, 8, 82, ZOR_ROWS_VobMsgExtQueryOrderFlow_v8)

// One risk-control parameter: 25 bytes.
#define ZOR_ROWS_VobParameterDetailArray_v8(F, G)           \
    F(U16, risk_control_indicator, RiskControlIndicator, 4) \
    F(U8, calculate_dimension, CalculateDimension, 6)       \
    F(I64, warn_value, WarnValue, 7)                        \
    F(I64, limit_value, LimitValue, 15)                     \
    F(U16, limit_operation, LimitOperation, 23)
ZOR_WIRE_GROUP_RECORD_FILLED(VobParameterDetailArray_v8)

// One account and market: 30 bytes, plus its nested records, which its length counts.
#define ZOR_ROWS_VobOrderFlowArray_v8(F, G)        \
    F(CharN<12>, account_id, AccountId, 4)         \
    F(U16, market_id, MarketId, 16)                \
    F(I64, order_total_count, OrderTotalCount, 18) \
    G(Group, VobParameterDetailArray_v8, ParameterDetailArray, 26)
ZOR_WIRE_GROUP_RECORD_FILLED(VobOrderFlowArray_v8)

// Gateway to client. The cursor walks rows: one nested record within its record.
#define ZOR_ROWS_VobMsgExtQueryResultOrderFlow_v8(F, G) \
    ZOR_ROWS_QueryResultHead(F, G)                      \
    F(I64, total_num, TotalNum, 90)                     \
    G(Group, VobOrderFlowArray_v8, OrderFlowArray, 98)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgExtQueryResultOrderFlow_v8, ZOR_ROWS_VobMsgExtQueryResultOrderFlow_v8)
class VobMsgExtQueryResultOrderFlow_v8 final : ZOR_QUERY_BASES(VobMsgExtQueryResultOrderFlow_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgExtQueryResultOrderFlow_v8, 3101006, 8, 86,
                             ZOR_ROWS_VobMsgExtQueryResultOrderFlow_v8)

public:
    // Records, and nested records of record i, present in the body, at most their counts:
    // the count words are the peer's claim.
    uint32_t GetOrderFlowArrayPresentCount() const {
        return PresentRecordCount<Layout::k_VobOrderFlowArray_v8>();
    }
    uint32_t GetParameterDetailArrayPresentCount(uint32_t i) const {
        return PresentRecordCount2<Layout::k_VobOrderFlowArray_v8,
                                   VobOrderFlowArray_v8::k_VobParameterDetailArray_v8>(i);
    }
};

}  // namespace zor::vob
