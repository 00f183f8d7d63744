#pragma once

// The reply records of the FPGA order path: the answer to an order or a cancel (FRspOrder, 214
// bytes) and the order return (FRtnOrder, 246 bytes, as order return 2107002 and as execution
// report 2107015). Each is the gateway frame's 16-byte big-endian header, a little-endian packed
// body and the 4-byte tail; offsets count from the first header byte. Texts end at their first
// zero byte or run to the field's end.
//
// The readers take a pointer to a whole record. A frame that came short must be refused first
// (IsWholeRecord) or copied into a zeroed record of full size.

#include <cstdint>
#include <string>

#include "client/messages/records/le_record.h"

namespace zor {
namespace zovuv_ori {
namespace fast {

// clang-format off
#define ZOR_LE_ROWS_FRtnOrder(F)                    \
    F(Unused<16>,         header,                0)      \
    F(Blank<16>,          cust_id,               16)     \
    F(Blank<16>,          fund_account_id,       32)     \
    F(Blank<12>,          account_id,            48)     \
    F(LE<uint8_t>,        business_type,         60)     \
    F(LE<int64_t>,        cl_ord_no,             61)     \
    F(LE<int64_t>,        batch_cl_ord_no,       69)     \
    F(Blank<8>,           security_id,           77)     \
    F(LE<uint16_t>,       market_id,             85)     \
    F(LE<uint8_t>,        ord_status,            87)     \
    F(LE<uint8_t>,        ord_sign,              88)     \
    F(LE<int64_t>,        price,                 89)     \
    F(LE<int64_t>,        order_qty,             97)     \
    F(LE<int64_t>,        leaves_qty,            105)    \
    F(LE<int64_t>,        cum_qty,               113)    \
    F(Chr,                side,                  121)    \
    F(LE<int64_t>,        transact_time,         122)    \
    F(Blank<16>,          order_id,              130)    \
    F(Blank<10>,          cl_ord_id,             146)    \
    F(LE<int64_t>,        frozen_trade_value,    156)    \
    F(LE<int64_t>,        frozen_fee,            164)    \
    F(Blank<16>,          exec_id,               172)    \
    F(LE<int64_t>,        last_px,               188)    \
    F(LE<int64_t>,        last_qty,              196)    \
    F(LE<int64_t>,        total_value_traded,    204)    \
    F(LE<uint8_t>,        etf_trade_report_type, 212)    \
    F(Chr,                cash_margin,           213)    \
    F(LE<int64_t>,        orig_cl_ord_no,        214)    \
    F(LE<uint64_t>,       request_id,            222)    \
    F(LE<uint16_t>,       reject_code,           230)    \
    F(Blank<5>,           market_rej_code,       232)    \
    F(Chr,                exec_type,             237)    \
    F(LE<uint16_t>,       login_index,           238)    \
    F(LE<uint16_t>,       opu_id,                240)    \
    F(Unused<4>,          tail,                  242)
#define ZOR_LE_PRINT_FRtnOrder(P)                                                           \
    P(cust_id) P(fund_account_id) P(account_id) P(business_type) P(cl_ord_no)               \
    P(batch_cl_ord_no) P(security_id) P(market_id) P(ord_status) P(ord_sign) P(price)        \
    P(order_qty) P(leaves_qty) P(cum_qty) P(side) P(transact_time) P(order_id) P(cl_ord_id)   \
    P(frozen_trade_value) P(frozen_fee) P(exec_id) P(last_px) P(last_qty)                     \
    P(total_value_traded) P(etf_trade_report_type) P(cash_margin) P(orig_cl_ord_no)           \
    P(request_id) P(reject_code) P(market_rej_code) P(exec_type) P(login_index) P(opu_id)

#define ZOR_LE_ROWS_FRspOrder(F)                    \
    F(Unused<16>,         header,                0)      \
    F(Blank<16>,          cust_id,               16)     \
    F(Blank<16>,          fund_account_id,       32)     \
    F(Blank<12>,          account_id,            48)     \
    F(Blank<8>,           security_id,           60)     \
    F(Blank<40>,          security_symbol,       68)     \
    F(LE<uint16_t>,       market_id,             108)    \
    F(LE<int64_t>,        orig_cl_ord_no,        110)    \
    F(LE<int64_t>,        batch_cl_ord_no,       118)    \
    F(LE<int64_t>,        price,                 126)    \
    F(LE<int64_t>,        order_qty,             134)    \
    F(Chr,                side,                  142)    \
    F(LE<uint8_t>,        business_type,         143)    \
    F(Chr,                order_type,            144)    \
    F(LE<int64_t>,        frozen_trade_value,    145)    \
    F(LE<int64_t>,        frozen_fee,            153)    \
    F(LE<int64_t>,        cum_qty,               161)    \
    F(LE<int64_t>,        transact_time,         169)    \
    F(LE<uint8_t>,        ord_status,            177)    \
    F(LE<uint16_t>,       reject_code,           178)    \
    F(LE<int64_t>,        cl_ord_no,             180)    \
    F(LE<uint64_t>,       request_id,            188)    \
    F(LE<uint16_t>,       login_index,           196)    \
    F(LE<uint16_t>,       opu_id,                198)    \
    F(Blank<10>,          cl_ord_id,             200)    \
    F(Unused<4>,          tail,                  210)
// Not the layout order: the order's number comes right after the market.
#define ZOR_LE_PRINT_FRspOrder(P)                                                           \
    P(cust_id) P(fund_account_id) P(account_id) P(security_id) P(security_symbol)           \
    P(market_id) P(cl_ord_no) P(orig_cl_ord_no) P(batch_cl_ord_no) P(price) P(order_qty)     \
    P(side) P(business_type) P(order_type) P(frozen_trade_value) P(frozen_fee) P(cum_qty)    \
    P(transact_time) P(ord_status) P(reject_code) P(request_id) P(login_index) P(opu_id)     \
    P(cl_ord_id)
// clang-format on

ZOR_LE_RECORD(FRtnOrder, 246, ZOR_LE_ROWS_FRtnOrder)
ZOR_LE_PRINTER(FRtnOrder, ZOR_LE_PRINT_FRtnOrder)
ZOR_LE_RECORD(FRspOrder, 214, ZOR_LE_ROWS_FRspOrder)
ZOR_LE_PRINTER(FRspOrder, ZOR_LE_PRINT_FRspOrder)

inline constexpr uint32_t kFRspOrderType = 2107102;
inline constexpr uint32_t kFRtnOrderAckType = 2107002;
inline constexpr uint32_t kFRtnOrderTradeType = 2107015;
// The body lengths the headers declare: the record less header and tail.
inline constexpr uint32_t kFRspOrderBodyLength = FRspOrder::kSize - 20;
inline constexpr uint32_t kFRtnOrderBodyLength = FRtnOrder::kSize - 20;

// Whether `len` bytes hold a whole record of layout R; the fixed offsets are read only then.
template <class R>
constexpr bool IsWholeRecord(const char* data, uint32_t len) {
    return data != nullptr && len >= R::kSize;
}

// The print forms "FRtnOrder: <...|>" and "FRspOrder: <...|>" of a whole record.
std::string PrintFRtnOrder(const char* record);
std::string PrintFRspOrder(const char* record);

}  // namespace fast
}  // namespace zovuv_ori
}  // namespace zor
