#pragma once

// New-issue (business type 13) and rights-issue (business type 14) orders: one layout, told
// apart by msg_type alone.

#include "client/wire/orders/order_head.h"

namespace zor::vob {

// clang-format off
#define ZOR_ROWS_IssueOrder(F, G)                 \
    ZOR_ROWS_OrderHead(F, G)                      \
    F(CharN<32>, order_way_ext, OrderWayExt, 145) \
    F(String, extra_data, ExtraData, 177)         \
    F(CharN<20>, share_unit, ShareUnit, 181)      \
    F(CharN<32>, trader_id, TraderId, 201)
// clang-format on
ZOR_WIRE_MESSAGE(VobMsgIssueOrder_v8, 1013001, 8, 217, ZOR_ROWS_IssueOrder)
ZOR_WIRE_MESSAGE(VobMsgRightsIssueOrder_v8, 1014001, 8, 217, ZOR_ROWS_IssueOrder)

}  // namespace zor::vob
