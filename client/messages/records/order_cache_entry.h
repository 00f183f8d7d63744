#pragma once

// The 98-byte order record a cash order request keeps beside its wire message: the request
// writes it, the TE order mode copies it into its order ring, and the dispatch reads it back to
// answer a rejected order. Native little-endian numbers; a text shorter than its field is
// followed by a zero byte (a full-width one is not terminated).

#include <cstdint>

#include "client/messages/records/le_record.h"

namespace zor {
namespace zovuv_ori {
namespace fast {

// clang-format off
#define ZOR_LE_ROWS_OrderCacheEntry(F)             \
    F(LE<int64_t>,   request_id,      0)           \
    F(LE<int64_t>,   client_seq_id,   8)           \
    F(NulText<16>,   cust_id,         16)          \
    F(NulText<13>,   account_id,      32)          \
    F(NulText<16>,   fund_account_id, 45)          \
    F(NulText<8>,    security_id,     61)          \
    F(LE<uint16_t>,  market_id,       69)          \
    F(LE<int64_t>,   price,           71)          \
    F(LE<int64_t>,   order_qty,       79)          \
    F(Chr,           side,            87)          \
    F(LE<uint8_t>,   business_type,   88)          \
    F(Chr,           order_type,      89)          \
    F(LE<uint64_t>,  batch_cl_ord_no, 90)
// clang-format on

ZOR_LE_RECORD(OrderCacheEntry, 98, ZOR_LE_ROWS_OrderCacheEntry)

}  // namespace fast
}  // namespace zovuv_ori
}  // namespace zor
