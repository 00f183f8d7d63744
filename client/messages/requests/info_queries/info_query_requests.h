#pragma once

// The information query requests: the ETF list, the components of an ETF, the OPU list and a
// customer's new-share hits. Each is its row table over its query wire message, its print
// table and one line of class. The ETF and OPU queries have a byte form and no customer
// fields; the new-share query digests its password and gives the clear text back to the
// application from a buffer wiped with the object.

#include "client/messages/framework/request.h"
#include "client/messages/framework/wire_request.h"
#include "client/wire/queries_info/etf_component_info_messages.h"
#include "client/wire/queries_info/etf_info_messages.h"
#include "client/wire/queries_info/new_share_hit_messages.h"
#include "client/wire/queries_info/opu_query_messages.h"
#include "zor_zovuv_ori/zor_req_info_query_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// Accessor, wire field. pr_type is set as a char and read back as a number.
#define ZOR_REQ_ROWS_ZORReqExtQueryETFInfoMsg(F, M) \
    F(Value<uint16_t>, MarketId,   market_id)       \
    F(Text<8>,         SecurityId, security_id)     \
    F(Value<int64_t>,  ReturnNum,  return_num)      \
    F(CharAsByte,      PrType,     pr_type)
#define ZOR_PRINT_ZORReqExtQueryETFInfoMsg(P)                    \
    P(Int, market_id, MarketId) P(Text, security_id, SecurityId) \
    P(Int, return_num, ReturnNum) P(Int, pr_type, PrType)

#define ZOR_REQ_ROWS_ZORReqExtQueryETFComponentInfoMsg(F, M)       \
    F(Value<uint16_t>, MarketId,            market_id)             \
    F(Text<8>,         SecurityId,          security_id)           \
    F(Text<8>,         ComponentSecurityId, component_security_id) \
    F(Value<int64_t>,  ReturnNum,           return_num)            \
    F(CharAsByte,      PrType,              pr_type)
#define ZOR_PRINT_ZORReqExtQueryETFComponentInfoMsg(P)           \
    P(Int, market_id, MarketId) P(Text, security_id, SecurityId) \
    P(Text, component_security_id, ComponentSecurityId)          \
    P(Int, return_num, ReturnNum) P(Int, pr_type, PrType)

#define ZOR_REQ_ROWS_ZORReqOpuQueryMsg(F, M)  \
    F(Text<12>,        AccountId, account_id) \
    F(Value<uint16_t>, MarketId,  market_id)  \
    F(Text<10>,        BranchId,  branch_id)
#define ZOR_PRINT_ZORReqOpuQueryMsg(P) \
    P(Text, account_id, AccountId) P(Int, market_id, MarketId) P(Text, branch_id, BranchId)

// extra_data goes out whole; its getter gives back at most 1000 bytes.
#define ZOR_REQ_ROWS_ZORReqNewShareHitQueryMsg(F, M)           \
    F(Text<10>,                BranchId,      branch_id)       \
    F(Text<16>,                CustId,        cust_id)         \
    F(Text<16>,                FundAccountId, fund_account_id) \
    F(Text<12>,                AccountId,     account_id)      \
    F(ClearReadDigestPassword, Password,      password)        \
    F(Value<uint16_t>,         MarketId,      market_id)       \
    F(Text<8>,                 SecurityId,    security_id)     \
    F(Value<int64_t>,          StartDate,     start_date)      \
    F(Value<int64_t>,          EndDate,       end_date)        \
    F(Value<int64_t>,          HitDate,       hit_date)        \
    F(Text<1000>,              ExtraData,     extra_data)      \
    F(Value<int64_t>,          ReturnNum,     return_num)
#define ZOR_PRINT_ZORReqNewShareHitQueryMsg(P)                             \
    P(Text, branch_id, BranchId) P(Text, cust_id, CustId)                  \
    P(Text, fund_account_id, FundAccountId) P(Text, account_id, AccountId) \
    P(Masked, password, Password) P(Int, market_id, MarketId)              \
    P(Text, security_id, SecurityId) P(Int, start_date, StartDate)         \
    P(Int, end_date, EndDate) P(Int, hit_date, HitDate)                    \
    P(Text, extra_data, ExtraData) P(Int, return_num, ReturnNum)
// clang-format on

ZOR_WIRE_REQUEST_CLASS(ZORReqExtQueryETFInfoMsg, vob::VobMsgExtQueryETFInfo_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqExtQueryETFComponentInfoMsg, vob::VobMsgExtQueryETFComponentInfo_v8,
                       "")
ZOR_WIRE_REQUEST_CLASS(ZORReqOpuQueryMsg, vob::VobMsgOpuQuery_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqNewShareHitQueryMsg, vob::VobMsgNewShareHitQuery_v8, "")

}  // namespace zovuv_ori
}  // namespace zor
