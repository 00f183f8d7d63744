#pragma once

// Margin underlying query: the securities that may be bought on margin, lent or pledged, with
// their conversion and margin ratios, in pages of one record per security. Ratios and
// quantities travel in the gateway's own scale and are passed on unscaled.

#include "client/wire/query_heads.h"
#include "client/wire/query_message.h"

namespace zor::vob {

// Client to gateway. underlying_query_type 65535 asks for the default set; query_index is
// written only by paging, and return_num_mode always travels as 0.
#define ZOR_ROWS_VobMsgExtQueryMarginUnderlying_v8(F, G)    \
    ZOR_ROWS_QueryRequestHead(F, G)                         \
    F(CharN<10>, branch_id, BranchId, 96)                   \
    F(U16, market_id, MarketId, 106)                        \
    F(CharN<8>, security_id, SecurityId, 108)               \
    F(U16, underlying_query_type, UnderlyingQueryType, 116) \
    F(U8, is_query_margin_qty, IsQueryMarginQty, 118)       \
    F(I64, query_index, QueryIndex, 119)                    \
    F(I64, return_num, ReturnNum, 127)                      \
    F(U8, return_num_mode, ReturnNumMode, 135)
ZOR_QUERY_MESSAGE(VobMsgExtQueryMarginUnderlying_v8, 3000119, 8, 120,
                  ZOR_ROWS_VobMsgExtQueryMarginUnderlying_v8)

// One underlying security: 145 bytes.
#define ZOR_ROWS_VobUnderlyingArray_v8(F, G)                                 \
    F(U16, market_id, MarketId, 4)                                           \
    F(CharN<8>, security_id, SecurityId, 6)                                  \
    F(CharN<32>, underlying_type, UnderlyingType, 14)                        \
    F(I64, translation_proportion, TranslationProportion, 46)                \
    F(CharN<32>, business_switch, BusinessSwitch, 54)                        \
    F(U64, financing_guarantee_ratio, FinancingGuaranteeRatio, 86)           \
    F(U64, security_guarantee_ratio, SecurityGuaranteeRatio, 94)             \
    F(I64, margin_qty, MarginQty, 102)                                       \
    F(I64, lyr_price_earnings_ratio, LyrPriceEarningsRatio, 110)             \
    F(U8, real_collateral_status, RealCollateralStatus, 118)                 \
    F(U8, real_financing_status, RealFinancingStatus, 119)                   \
    F(U8, real_security_status, RealSecurityStatus, 120)                     \
    F(I64, real_translation_proportion, RealTranslationProportion, 121)      \
    F(U64, real_financing_guarantee_ratio, RealFinancingGuaranteeRatio, 129) \
    F(U64, real_security_guarantee_ratio, RealSecurityGuaranteeRatio, 137)
ZOR_WIRE_GROUP_RECORD_FILLED(VobUnderlyingArray_v8)

// Gateway to client: one page; the group ends the body.
#define ZOR_ROWS_VobMsgExtQueryResultMarginUnderlying_v8(F, G) \
    ZOR_ROWS_QueryResultPageHead(F, G)                         \
    G(Group, VobUnderlyingArray_v8, UnderlyingArray, 106)
ZOR_WIRE_MESSAGE_LAYOUT(VobMsgExtQueryResultMarginUnderlying_v8,
                        ZOR_ROWS_VobMsgExtQueryResultMarginUnderlying_v8)
class VobMsgExtQueryResultMarginUnderlying_v8 final
    : ZOR_QUERY_BASES(VobMsgExtQueryResultMarginUnderlying_v8) {
    ZOR_WIRE_MESSAGE_MEMBERS(VobMsgExtQueryResultMarginUnderlying_v8, 3100119, 8, 94,
                             ZOR_ROWS_VobMsgExtQueryResultMarginUnderlying_v8)

public:
    // Records present in the body, at most the count: the count word is the peer's claim.
    uint32_t GetUnderlyingArrayPresentCount() const {
        return PresentRecordCount<Layout::k_VobUnderlyingArray_v8>();
    }
};

}  // namespace zor::vob
