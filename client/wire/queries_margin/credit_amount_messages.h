#pragma once

// Credit amount query: the financing and securities-lending amounts of a margin account, one
// record per branch. The request has no paging fields, so nothing asks for a further page;
// the result's last_index and total_num only mark the last record. Amounts are integers scaled
// by 10000.

#include <cstdint>

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway. market_id travels as 0.
#define ZOR_ROWS_VobMsgExtQueryCreditAmount_v8(F, G) \
    ZOR_ROWS_QueryRequestHead(F, G)                  \
    F(CharN<10>, branch_id, BranchId, 96)            \
    F(U16, market_id, MarketId, 106)
ZOR_QUERY_MESSAGE(VobMsgExtQueryCreditAmount_v8, 3000102, 8, 92,
                  ZOR_ROWS_VobMsgExtQueryCreditAmount_v8)

// The amounts of one branch: 54 bytes.
#define ZOR_ROWS_VobCreditAmountArray_v8(F, G)                     \
    F(CharN<10>, branch_id, BranchId, 4)                           \
    F(I64, financing_security_amount, FinancingSecurityAmount, 14) \
    F(I64, financing_amount, FinancingAmount, 22)                  \
    F(I64, security_amount, SecurityAmount, 30)                    \
    F(I64, financing_required_amount, FinancingRequiredAmount, 38) \
    F(I64, security_required_amount, SecurityRequiredAmount, 46)
ZOR_WIRE_GROUP_RECORD_FILLED(VobCreditAmountArray_v8)

// Gateway to client; the group ends the body.
#define ZOR_ROWS_VobMsgExtQueryResultCreditAmount_v8(F, G) \
    ZOR_ROWS_QueryResultPageHead(F, G)                     \
    G(Group, VobCreditAmountArray_v8, CreditAmountArray, 106)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgExtQueryResultCreditAmount_v8,
                        ZOR_ROWS_VobMsgExtQueryResultCreditAmount_v8)
class VobMsgExtQueryResultCreditAmount_v8 final
    : ZOR_QUERY_BASES(VobMsgExtQueryResultCreditAmount_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgExtQueryResultCreditAmount_v8, 3100102, 8, 94,
                             ZOR_ROWS_VobMsgExtQueryResultCreditAmount_v8)

public:
    // Records present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetCreditAmountArrayPresentCount() const {
        return PresentRecordCount<Layout::k_VobCreditAmountArray_v8>();
    }
};

}  // namespace zor::vob
