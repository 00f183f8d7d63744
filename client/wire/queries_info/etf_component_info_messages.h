#pragma once

// ETF component information query: the securities of one ETF's purchase and redemption
// basket with their substitution rules, one record per component, in pages. Ratios travel
// ×100000, quantities ×100, amounts ×10000.

#include <cstdint>

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway. The wire default of pr_type is 0; the public request presets 1.
#define ZOR_ROWS_VobMsgExtQueryETFComponentInfo_v8(F, G)                                \
    ZOR_ROWS_QueryRequestHead(F, G) F(U16, market_id, MarketId, 96)                     \
        F(CharN<8>, security_id, SecurityId, 98)                                        \
            F(CharN<8>, component_security_id, ComponentSecurityId, 106)                \
                F(I64, query_index, QueryIndex, 114) F(I64, return_num, ReturnNum, 122) \
                    F(I8, pr_type, PrType, 130)
ZOR_QUERY_MESSAGE(VobMsgExtQueryETFComponentInfo_v8, 3000054, 8, 115,
                  ZOR_ROWS_VobMsgExtQueryETFComponentInfo_v8)

// One component: 87 bytes, packed at odd offsets. substitute_flag is a signed number, never
// a character.
#define ZOR_ROWS_VobETFComponentInfoArray_v8(F, G)                       \
    F(U16, component_market_id, ComponentMarketId, 4)                    \
    F(CharN<8>, component_security_id, ComponentSecurityId, 6)           \
    F(CharN<40>, component_security_symbol, ComponentSecuritySymbol, 14) \
    F(I8, substitute_flag, SubstituteFlag, 54)                           \
    F(I32, premium_ratio, PremiumRatio, 55)                              \
    F(I32, redemption_premium_ratio, RedemptionPremiumRatio, 59)         \
    F(I64, component_share_qty, ComponentShareQty, 63)                   \
    F(I64, purchase_cash_substitute, PurchaseCashSubstitute, 71)         \
    F(I64, redemption_cash_substitute, RedemptionCashSubstitute, 79)
ZOR_WIRE_GROUP_RECORD_FILLED(VobETFComponentInfoArray_v8)

// Gateway to client: the ETF, one page of its components, then pr_type behind the group, so
// pr_type moves with yeb_info and with every record. total_num is 32 bits wide here.
#define ZOR_ROWS_VobMsgExtQueryResultETFComponentInfo_v8(F, G)                                    \
    ZOR_ROWS_QueryResultHead(F, G) F(U16, market_id, MarketId, 90)                                \
        F(CharN<8>, security_id, SecurityId, 92)                                                  \
            F(CharN<40>, security_symbol, SecuritySymbol, 100) F(I64, last_index, LastIndex, 140) \
                F(U32, total_num, TotalNum, 148)                                                  \
                    G(Group, VobETFComponentInfoArray_v8, ETFComponentInfoArray, 152)             \
                        F(I8, pr_type, PrType, 156)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgExtQueryResultETFComponentInfo_v8,
                        ZOR_ROWS_VobMsgExtQueryResultETFComponentInfo_v8)
class VobMsgExtQueryResultETFComponentInfo_v8 final
    : ZOR_QUERY_BASES(VobMsgExtQueryResultETFComponentInfo_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgExtQueryResultETFComponentInfo_v8, 3100054, 8, 141,
                             ZOR_ROWS_VobMsgExtQueryResultETFComponentInfo_v8)

public:
    void AddETFComponentInfoArrayRecord() { AddETFComponentInfoArray(); }
    const char* ETFComponentInfoArrayToString(uint32_t i) { return PrintETFComponentInfoArray(i); }
    // Records present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetETFComponentInfoArrayPresentCount() const {
        return PresentRecordCount<Layout::k_VobETFComponentInfoArray_v8>();
    }
};

}  // namespace zor::vob
