#pragma once

// Securities-lending private amount query: the customer's lending quotas, page by page, one
// record per security. Quantities are integers scaled by 100 (the last three are printed
// only); first_use_private_amount is a number (0 no, 1 yes, 2 not given).

#include <cstdint>

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway. query_index is written only by paging.
#define ZOR_ROWS_VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8(F, G) \
    ZOR_ROWS_QueryRequestHead(F, G)                                        \
    F(CharN<10>, branch_id, BranchId, 96)                                  \
    F(U16, market_id, MarketId, 106)                                       \
    F(CharN<8>, security_id, SecurityId, 108)                              \
    F(I64, query_index, QueryIndex, 116)                                   \
    F(I64, return_num, ReturnNum, 124)
ZOR_QUERY_MESSAGE(VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8, 3000129, 8, 116,
                  ZOR_ROWS_VobMsgExtQuerySecuritiesLendingPrivateAmountInfo_v8)

// The quotas of one security: 95 bytes.
#define ZOR_ROWS_VobSecurityPrivateAmountArray_v8(F, G)                 \
    F(U16, market_id, MarketId, 4)                                      \
    F(CharN<8>, security_id, SecurityId, 6)                             \
    F(I64, private_amount, PrivateAmount, 14)                           \
    F(I64, private_amount_occupied, PrivateAmountOccupied, 22)          \
    F(I64, public_amount_occupied, PublicAmountOccupied, 30)            \
    F(U8, first_use_private_amount, FirstUsePrivateAmount, 38)          \
    F(I64, ref_end_qty, RefEndQty, 39)                                  \
    F(I64, today_repay_qty, TodayRepayQty, 47)                          \
    F(I64, private_available, PrivateAvailable, 55)                     \
    F(I64, public_available, PublicAvailable, 63)                       \
    F(I64, today_repay_total_qty, TodayRepayTotalQty, 71)               \
    F(I64, repay_qty_transfer_available, RepayQtyTransferAvailable, 79) \
    F(I64, transfer_available_quota, TransferAvailableQuota, 87)
ZOR_WIRE_GROUP_RECORD_FILLED(VobSecurityPrivateAmountArray_v8)

// Gateway to client: one page; the group ends the body.
#define ZOR_ROWS_VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8(F, G) \
    ZOR_ROWS_QueryResultPageHead(F, G)                                           \
    G(Group, VobSecurityPrivateAmountArray_v8, SecurityPrivateAmountArray, 106)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8,
                        ZOR_ROWS_VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8)
class VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8 final
    : ZOR_QUERY_BASES(VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8, 3100129,
                             8, 94,
                             ZOR_ROWS_VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8)

public:
    // Records present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetSecurityPrivateAmountArrayPresentCount() const {
        return PresentRecordCount<Layout::k_VobSecurityPrivateAmountArray_v8>();
    }
};

}  // namespace zor::vob
