#pragma once

// The binary records of the FPGA order path: the new order (127 bytes) and the cancel
// (106 bytes) that go out on the FPGA channel, and the 27-byte account entry they are completed
// from. Little-endian numbers; texts blank-padded, never terminated.

#include <cstdint>
#include <cstring>

#include "client/messages/records/le_record.h"

namespace zor {
namespace zovuv_ori {
namespace fast {

// clang-format off
#define ZOR_LE_ROWS_QReqNewOrder(F)                 \
    F(LE<uint32_t>,       tag,              0)      \
    F(LE<uint8_t>,        fund_account_idx, 4)      \
    F(LE<uint8_t>,        account_idx,      5)      \
    F(LE<uint16_t>,       security_idx,     6)      \
    F(LE<uint8_t>,        business_type,    8)      \
    F(LE<uint16_t>,       opu_id,           9)      \
    F(LE<uint64_t>,       batch_cl_ord_no,  11)     \
    F(Chr,                side,             19)     \
    F(LE<int64_t>,        order_qty,        20)     \
    F(LE<int64_t>,        price,            28)     \
    F(Chr,                order_type,       36)     \
    F(Blank<16>,          cust_id,          37)     \
    F(Blank<16>,          fund_account_id,  53)     \
    F(Blank<10>,          branch_id,        69)     \
    F(Blank<12>,          account_id,       79)     \
    F(Blank<8>,           security_id,      91)     \
    F(LE<uint16_t>,       market_id,        99)     \
    F(Blank<4>,           order_way,        101)    \
    F(LE<int64_t>,        request_id,       105)    \
    F(SecretLE<uint64_t>, token,            113)    \
    F(LE<uint16_t>,       login_index,      121)    \
    F(Unused<4>,          tail,             123)
#define ZOR_LE_PRINT_QReqNewOrder(P)                                                   \
    P(request_id) P(token) P(login_index) P(opu_id) P(fund_account_idx) P(account_idx) \
    P(security_idx) P(business_type) P(cust_id) P(fund_account_id) P(branch_id)       \
    P(account_id) P(security_id) P(market_id) P(side) P(order_qty) P(price)           \
    P(order_type) P(order_way) P(batch_cl_ord_no)

#define ZOR_LE_ROWS_QReqCancelOrder(F)              \
    F(LE<uint32_t>,       tag,              0)      \
    F(LE<uint8_t>,        fund_account_idx, 4)      \
    F(LE<uint8_t>,        account_idx,      5)      \
    F(LE<uint16_t>,       opu_id,           6)      \
    F(LE<int64_t>,        orig_cl_ord_no,   8)      \
    F(LE<uint64_t>,       batch_cl_ord_no,  16)     \
    F(Blank<16>,          cust_id,          24)     \
    F(Blank<16>,          fund_account_id,  40)     \
    F(Blank<10>,          branch_id,        56)     \
    F(Blank<12>,          account_id,       66)     \
    F(LE<uint16_t>,       market_id,        78)     \
    F(Blank<4>,           order_way,        80)     \
    F(LE<int64_t>,        request_id,       84)     \
    F(SecretLE<uint64_t>, token,            92)     \
    F(LE<uint16_t>,       login_index,      100)    \
    F(Unused<4>,          tail,             102)
#define ZOR_LE_PRINT_QReqCancelOrder(P)                                                \
    P(request_id) P(token) P(login_index) P(opu_id) P(fund_account_idx) P(account_idx) \
    P(orig_cl_ord_no) P(cust_id) P(fund_account_id) P(branch_id) P(account_id)         \
    P(market_id) P(order_way) P(batch_cl_ord_no)

// One account of the FPGA account table, as the gateway's FPGA account answer gives it.
#define ZOR_LE_ROWS_FpgaAccountEntry(F)             \
    F(Blank<12>,          account_id,       0)      \
    F(LE<uint16_t>,       cust_idx,         12)     \
    F(LE<uint8_t>,        fund_account_idx, 14)     \
    F(LE<uint8_t>,        account_idx,      15)     \
    F(SecretLE<uint64_t>, token,            16)     \
    F(LE<uint16_t>,       login_index,      24)     \
    F(Unused<1>,          reserved,         26)
// clang-format on

ZOR_LE_RECORD(QReqNewOrder, 127, ZOR_LE_ROWS_QReqNewOrder)
ZOR_LE_PRINTER(QReqNewOrder, ZOR_LE_PRINT_QReqNewOrder)
ZOR_LE_RECORD(QReqCancelOrder, 106, ZOR_LE_ROWS_QReqCancelOrder)
ZOR_LE_PRINTER(QReqCancelOrder, ZOR_LE_PRINT_QReqCancelOrder)
ZOR_LE_RECORD(FpgaAccountEntry, 27, ZOR_LE_ROWS_FpgaAccountEntry)

// The first four bytes of each record: 00 10 E4 39 and 01 23 8C B9.
inline constexpr uint32_t kQReqNewOrderTag = 0x39E41000;
inline constexpr uint32_t kQReqCancelOrderTag = 0xB98C2301;

// A fresh record: zero from byte 4 to the end (the four unused bytes too, so nothing an earlier
// message left in a send slot goes out), then the tag; an order also gets business_type 1.
inline void InitRecord(QReqNewOrder, char* rec) {
    std::memset(rec + 4, 0, QReqNewOrder::kSize - 4);
    Put<QReqNewOrder::tag>(rec, kQReqNewOrderTag);
    Put<QReqNewOrder::business_type>(rec, uint8_t{1});
}
inline void InitRecord(QReqCancelOrder, char* rec) {
    std::memset(rec + 4, 0, QReqCancelOrder::kSize - 4);
    Put<QReqCancelOrder::tag>(rec, kQReqCancelOrderTag);
}

// What a record takes from its account's entry before it is sent: the two index bytes, the
// token and the login index.
template <class R>
void ApplyAccountEntry(char* rec, const char* entry) {
    using E = FpgaAccountEntry;
    Put<typename R::fund_account_idx>(rec, Get<E::fund_account_idx>(entry));
    Put<typename R::account_idx>(rec, Get<E::account_idx>(entry));
    Put<typename R::token>(rec, Get<E::token>(entry));
    Put<typename R::login_index>(rec, Get<E::login_index>(entry));
}

}  // namespace fast
}  // namespace zovuv_ori
}  // namespace zor
