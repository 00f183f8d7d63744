#pragma once

// New bond distribution order of a margin account (business type 3): the head, order_way_ext
// and extra_data, which ends the body.

#include "client/wire/orders/order_head.h"

namespace zor::vob {

// clang-format off
#define ZOR_ROWS_VobMsgBondDistributionOrder_v8(F, G) \
    ZOR_ROWS_OrderHead(F, G)                          \
    F(CharN<32>, order_way_ext, OrderWayExt, 145)     \
    F(String, extra_data, ExtraData, 177)
// clang-format on
ZOR_WIRE_MESSAGE(VobMsgBondDistributionOrder_v8, 1003001, 8, 165,
                 ZOR_ROWS_VobMsgBondDistributionOrder_v8)

}  // namespace zor::vob
