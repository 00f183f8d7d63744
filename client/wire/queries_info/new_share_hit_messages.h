#pragma once

// New-share hit query: an account's new-share allotments (hits) with their payment, give-up
// and frozen amounts, one record per hit, in pages. Dates are numbers YYYYMMDD; prices and
// amounts travel ×10000, quantities ×100.

#include <cstdint>

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway. extra_data is a string, so query_index and return_num move with it.
#define ZOR_ROWS_VobMsgNewShareHitQuery_v8(F, G)                                     \
    ZOR_ROWS_QueryRequestHead(F, G) F(CharN<10>, branch_id, BranchId, 96)            \
        F(U16, market_id, MarketId, 106) F(CharN<8>, security_id, SecurityId, 108)   \
            F(I64, start_date, StartDate, 116) F(I64, end_date, EndDate, 124)        \
                F(I64, hit_date, HitDate, 132) F(String, extra_data, ExtraData, 140) \
                    F(I64, query_index, QueryIndex, 144) F(I64, return_num, ReturnNum, 152)
ZOR_QUERY_MESSAGE(VobMsgNewShareHitQuery_v8, 3000055, 8, 144, ZOR_ROWS_VobMsgNewShareHitQuery_v8)

// One hit: 185 bytes.
#define ZOR_ROWS_VobNewShareHitUnit_v8(F, G)          \
    F(CharN<10>, branch_id, BranchId, 4)              \
    F(CharN<16>, fund_account_id, FundAccountId, 14)  \
    F(CharN<12>, account_id, AccountId, 30)           \
    F(I64, trade_date, TradeDate, 42)                 \
    F(CharN<8>, security_id, SecurityId, 50)          \
    F(CharN<40>, security_symbol, SecuritySymbol, 58) \
    F(U16, market_id, MarketId, 98)                   \
    F(CharN<5>, security_type, SecurityType, 100)     \
    F(I64, price, Price, 105)                         \
    F(I64, hit_date, HitDate, 113)                    \
    F(I64, hit_qty, HitQty, 121)                      \
    F(I64, hit_value, HitValue, 129)                  \
    F(I64, pay_date, PayDate, 137)                    \
    F(I64, pay_qty, PayQty, 145)                      \
    F(I64, pay_value, PayValue, 153)                  \
    F(I64, give_up_qty, GiveUpQty, 161)               \
    F(I64, last_qty, LastQty, 169)                    \
    F(I64, frozen_value, FrozenValue, 177)
ZOR_WIRE_GROUP_RECORD_FILLED(VobNewShareHitUnit_v8)

// Gateway to client: one page. Two strings lead the paging fields; total_num is 32 bits wide.
#define ZOR_ROWS_VobMsgNewShareHitQueryResult_v8(F, G)                     \
    ZOR_ROWS_QueryResultHead(F, G) F(String, extra_data, ExtraData, 90)    \
        F(I64, last_index, LastIndex, 94) F(U32, total_num, TotalNum, 102) \
            G(Group, VobNewShareHitUnit_v8, NewShareHitUnit, 106)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgNewShareHitQueryResult_v8, ZOR_ROWS_VobMsgNewShareHitQueryResult_v8)
class VobMsgNewShareHitQueryResult_v8 final : ZOR_QUERY_BASES(VobMsgNewShareHitQueryResult_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgNewShareHitQueryResult_v8, 3100055, 8, 94,
                             ZOR_ROWS_VobMsgNewShareHitQueryResult_v8)

public:
    void AddNewShareHitUnitRecord() { AddNewShareHitUnit(); }
    const char* NewShareHitUnitToString(uint32_t i) { return PrintNewShareHitUnit(i); }
    // Records present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetNewShareHitUnitPresentCount() const {
        return PresentRecordCount<Layout::k_VobNewShareHitUnit_v8>();
    }
};

}  // namespace zor::vob
