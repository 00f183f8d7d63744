#pragma once

// A repayment of a margin account through an external system, and its result.

#include "client/wire/wire_message.h"

namespace zor::vob {

// Client to gateway. repay_value is fixed-point with four decimals; client_seq_id is the
// request path's own key, under which it keeps a copy of the request until the result.
#define ZOR_ROWS_VobMsgExtRepay_v8(F, G)                   \
    F(I64, time, Time, 16)                                 \
    F(CharN<16>, cust_id, CustId, 24)                      \
    F(CharN<16>, fund_account_id, FundAccountId, 40)       \
    F(CharN<10>, branch_id, BranchId, 56)                  \
    F(U16, market_id, MarketId, 66)                        \
    F(CharN<12>, account_id, AccountId, 68)                \
    F(CharN<4>, currency, Currency, 80)                    \
    F(U8, repay_way, RepayWay, 84)                         \
    F(I64, repay_value, RepayValue, 85)                    \
    F(Char, order_way, OrderWay, 93)                       \
    F(String::SecretIfSet, password, Password, 94)         \
    F(I64, client_seq_id, ClientSeqId, 98)                 \
    F(String, client_feature_code, ClientFeatureCode, 106) \
    F(CharN<16>, user_info, UserInfo, 110)                 \
    F(String, yeb_info, YebInfo, 126)                      \
    F(String, json_msg, JsonMsg, 130)                      \
    F(CharN<32>, order_way_ext, OrderWayExt, 134)          \
    F(U8, force_close_flag, ForceCloseFlag, 166)
ZOR_WIRE_MESSAGE(VobMsgExtRepay_v8, 8000106, 8, 151, ZOR_ROWS_VobMsgExtRepay_v8)

// Gateway to client. It carries no account identity: that comes from the kept request.
// repay_amt is fixed-point with four decimals.
#define ZOR_ROWS_VobMsgExtRepayResult_v8(F, G)       \
    F(I64, transact_time, TransactTime, 16)          \
    F(I64, client_seq_id, ClientSeqId, 24)           \
    F(U16, reject_reason_code, RejectReasonCode, 32) \
    F(CharN<16>, user_info, UserInfo, 34)            \
    F(String, yeb_info, YebInfo, 50)                 \
    F(I64, repay_amt, RepayAmt, 54)
ZOR_WIRE_MESSAGE(VobMsgExtRepayResult_v8, 8000107, 8, 46, ZOR_ROWS_VobMsgExtRepayResult_v8)

}  // namespace zor::vob
