#pragma once

// ETF purchase and redemption order (business type 12): the only order with a record group,
// the related accounts. The system sends it with an empty group.

#include "client/wire/orders/order_head.h"

namespace zor::vob {

// One related account: 18 bytes with its length word. An appended record holds its defaults.
#define ZOR_ROWS_VobRelatedAccountInfoArray_v8(F, G) \
    F(U16, related_market_id, RelatedMarketId, 4)    \
    F(CharN<12>, related_account_id, RelatedAccountId, 6)
ZOR_WIRE_GROUP_RECORD_FILLED(VobRelatedAccountInfoArray_v8)

// clang-format off
#define ZOR_ROWS_VobMsgETFRedemptionOrder_v8(F, G)                        \
    ZOR_ROWS_OrderHead(F, G)                                              \
    F(CharN<32>, order_way_ext, OrderWayExt, 145)                         \
    F(String, extra_data, ExtraData, 177)                                 \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 181)                            \
    G(Group, VobRelatedAccountInfoArray_v8, RelatedAccountInfoArray, 189) \
    F(CharN<20>, share_unit, ShareUnit, 193)                              \
    F(CharN<32>, trader_id, TraderId, 213)
// clang-format on
ZOR_WIRE_MESSAGE(VobMsgETFRedemptionOrder_v8, 1012001, 8, 229, ZOR_ROWS_VobMsgETFRedemptionOrder_v8)

}  // namespace zor::vob
