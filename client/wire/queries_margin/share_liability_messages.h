#pragma once

// Share liability query: a margin customer's share liabilities, page by page, one record per
// security. The request carries the account list behind branch_id (it always travels empty:
// the head names the account); the result carries te_partition_no behind its group, found by
// walking the records. Quantities are integers scaled by 100, amounts by 10000.

#include <cstdint>

#include "client/wire/queries_cash/account_id_array.h"
#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway.
#define ZOR_ROWS_VobMsgExtQueryShareLiability_v8(F, G)  \
    ZOR_ROWS_QueryRequestHead(F, G)                     \
    F(CharN<10>, branch_id, BranchId, 96)               \
    G(Group, VobAccountIDArray_v8, AccountIDArray, 106) \
    F(U16, market_id, MarketId, 110)                    \
    F(CharN<8>, security_id, SecurityId, 112)           \
    F(I64, query_index, QueryIndex, 120)                \
    F(I64, return_num, ReturnNum, 128)
ZOR_QUERY_MESSAGE(VobMsgExtQueryShareLiability_v8, 3000108, 8, 120,
                  ZOR_ROWS_VobMsgExtQueryShareLiability_v8)

// The liability of one security: 178 bytes. The four private and public amounts are printed
// only.
#define ZOR_ROWS_VobShareLiabilityArray_v8(F, G)                \
    F(CharN<8>, security_id, SecurityId, 4)                     \
    F(CharN<40>, security_symbol, SecuritySymbol, 12)           \
    F(U16, market_id, MarketId, 52)                             \
    F(CharN<12>, account_id, AccountId, 54)                     \
    F(I64, real_time_qty, RealTimeQty, 66)                      \
    F(I64, market_value, MarketValue, 74)                       \
    F(I64, init_qty, InitQty, 82)                               \
    F(I64, today_open, TodayOpen, 90)                           \
    F(I64, today_repay, TodayRepay, 98)                         \
    F(I64, today_leaves, TodayLeaves, 106)                      \
    F(I64, margin_required, MarginRequired, 114)                \
    F(I64, temp_add, TempAdd, 122)                              \
    F(I64, temp_sub, TempSub, 130)                              \
    F(I64, private_amount_occupied, PrivateAmountOccupied, 138) \
    F(I64, public_amount_occupied, PublicAmountOccupied, 146)   \
    F(I64, private_amount_frozen, PrivateAmountFrozen, 154)     \
    F(I64, public_amount_frozen, PublicAmountFrozen, 162)       \
    F(I64, today_designate_repay_qty, TodayDesignateRepayQty, 170)
ZOR_WIRE_GROUP_RECORD_FILLED(VobShareLiabilityArray_v8)

// Gateway to client: one page of liabilities, then the partition number.
#define ZOR_ROWS_VobMsgExtQueryResultShareLiability_v8(F, G)      \
    ZOR_ROWS_QueryResultPageHead(F, G)                            \
    G(Group, VobShareLiabilityArray_v8, ShareLiabilityArray, 106) \
    F(U8, te_partition_no, TePartitionNo, 110)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgExtQueryResultShareLiability_v8,
                        ZOR_ROWS_VobMsgExtQueryResultShareLiability_v8)
class VobMsgExtQueryResultShareLiability_v8 final
    : ZOR_QUERY_BASES(VobMsgExtQueryResultShareLiability_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgExtQueryResultShareLiability_v8, 3100108, 8, 95,
                             ZOR_ROWS_VobMsgExtQueryResultShareLiability_v8)

public:
    // Records present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetShareLiabilityArrayPresentCount() const {
        return PresentRecordCount<Layout::k_VobShareLiabilityArray_v8>();
    }
};

}  // namespace zor::vob
