#pragma once

// New order of the technology board's after-hours fixed-price auction (business type 97).
// Unlike the auction order, batch_cl_ord_no stands behind extra_data.

#include "client/wire/orders/order_head.h"

namespace zor::vob {

// clang-format off
#define ZOR_ROWS_VobMsgTibAfterHourAuctionOrder_v8(F, G) \
    ZOR_ROWS_AuctionOrderHead(F, G)                      \
    F(CharN<32>, order_way_ext, OrderWayExt, 165)        \
    F(String, extra_data, ExtraData, 197)                \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 201)           \
    F(CharN<20>, share_unit, ShareUnit, 209)             \
    F(CharN<32>, trader_id, TraderId, 229)
// clang-format on
ZOR_WIRE_MESSAGE(VobMsgTibAfterHourAuctionOrder_v8, 1097001, 8, 245,
                 ZOR_ROWS_VobMsgTibAfterHourAuctionOrder_v8)

}  // namespace zor::vob
