#pragma once

// New repo auction order (business type 2).

#include "client/wire/orders/order_head.h"

namespace zor::vob {

// clang-format off
#define ZOR_ROWS_VobMsgRepoAuctionOrder_v8(F, G)  \
    ZOR_ROWS_OrderHead(F, G)                      \
    ZOR_ROWS_OrderLimitTerms(F, G)                \
    F(CharN<32>, order_way_ext, OrderWayExt, 164) \
    F(String, extra_data, ExtraData, 196)         \
    F(CharN<20>, share_unit, ShareUnit, 200)      \
    F(CharN<32>, trader_id, TraderId, 220)
// clang-format on
ZOR_WIRE_MESSAGE(VobMsgRepoAuctionOrder_v8, 1002001, 8, 236, ZOR_ROWS_VobMsgRepoAuctionOrder_v8)

}  // namespace zor::vob
