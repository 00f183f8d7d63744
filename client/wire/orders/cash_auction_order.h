#pragma once

// New auction order (business type 1), for cash and margin accounts alike.

#include "client/wire/orders/order_head.h"

namespace zor::vob {

// clang-format off
#define ZOR_ROWS_VobMsgCashAuctionOrder_v8(F, G)   \
    ZOR_ROWS_AuctionOrderHead(F, G)                \
    F(U64, batch_cl_ord_no, BatchClOrdNo, 165)     \
    F(CharN<32>, order_way_ext, OrderWayExt, 173)  \
    F(U16, opu_id, OpuId, 205)                     \
    F(U32, particular_flags, ParticularFlags, 207) \
    F(String, extra_data, ExtraData, 211)          \
    F(U8, force_close_flag, ForceCloseFlag, 215)   \
    F(CharN<20>, share_unit, ShareUnit, 216)       \
    F(CharN<32>, trader_id, TraderId, 236)
// clang-format on
ZOR_WIRE_MESSAGE(VobMsgCashAuctionOrder_v8, 1001001, 8, 252, ZOR_ROWS_VobMsgCashAuctionOrder_v8)

}  // namespace zor::vob
