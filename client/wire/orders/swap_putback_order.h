#pragma once

// New swap put-back order of a margin account (business type 15).

#include "client/wire/orders/order_head.h"

namespace zor::vob {

// clang-format off
#define ZOR_ROWS_VobMsgSwapPutbackOrder_v8(F, G)              \
    ZOR_ROWS_OrderHead(F, G)                                  \
    F(CharN<2>, share_negotiability, ShareNegotiability, 145) \
    F(CharN<32>, order_way_ext, OrderWayExt, 147)             \
    F(String, extra_data, ExtraData, 179)                     \
    F(CharN<20>, share_unit, ShareUnit, 183)                  \
    F(CharN<32>, trader_id, TraderId, 203)
// clang-format on
ZOR_WIRE_MESSAGE(VobMsgSwapPutbackOrder_v8, 1015001, 8, 219, ZOR_ROWS_VobMsgSwapPutbackOrder_v8)

}  // namespace zor::vob
