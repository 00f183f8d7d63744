/*
 * Defines the request (type 8100001) and answer (8100002) for moving funds between two account and
 * market pairs, with accessors that work out field positions from the frame on each call. The
 * fund_out fields name the paying side and the fund_in fields the receiving side. In the answer
 * the error code and client_seq_id come before any string, so they stay at 58 and 60 whatever the
 * texts hold. A frame that ends before the code is complete reads 0 for it.
 */
#pragma once

// Moving funds between two (account, market) pairs of one customer inside the trading engine,
// and its answer.

#include "client/wire/wire_message.h"

namespace zor::vob {

// Client to gateway. value is fixed-point with four decimals; client_seq_id carries the
// application's request identifier.
#define ZOR_ROWS_VobExternalInsTETransFundReq_v8(F, G)      \
    F(I64, client_time, ClientTime, 16)                     \
    F(CharN<16>, cust_id, CustId, 24)                       \
    F(String::SecretIfSet, password, Password, 40)          \
    F(CharN<16>, fund_account_id, FundAccountId, 44)        \
    F(CharN<10>, branch_id, BranchId, 60)                   \
    F(CharN<12>, fund_out_account_id, FundOutAccountId, 70) \
    F(U16, fund_out_market_id, FundOutMarketId, 82)         \
    F(CharN<12>, fund_in_account_id, FundInAccountId, 84)   \
    F(U16, fund_in_market_id, FundInMarketId, 96)           \
    F(I64, value, Value, 98)                                \
    F(CharN<4>, currency, Currency, 106)                    \
    F(I64, client_seq_id, ClientSeqId, 110)                 \
    F(String, client_feature_code, ClientFeatureCode, 118)  \
    F(CharN<16>, user_info, UserInfo, 122)                  \
    F(String, yeb_info, YebInfo, 138)                       \
    F(Char, fund_property, FundProperty, 142)               \
    F(CharN<16>, operation_staff, OperationStaff, 143)      \
    F(U8, opchannel, Opchannel, 159)                        \
    F(CharN<20>, share_unit, ShareUnit, 160)                \
    F(CharN<32>, trader_id, TraderId, 180)                  \
    F(String, comments, Comments, 212)
// The password comes early here, so its length shifts nearly the whole request: 8 bytes move
// fund_account_id from 44 to 52 and both account pairs with it. Since comments is the last row,
// its text moves no other field. Its empty form takes 4 bytes at 212, so the fields end at 216 and
// the default body length is 216 - 16 = 200. A value of 2.5 is stored as 25000.
ZOR_WIRE_MESSAGE(VobExternalInsTETransFundReq_v8, 8100001, 8, 200,
                 ZOR_ROWS_VobExternalInsTETransFundReq_v8)

// Gateway to client; a non-zero external_ins_error_code is the rejection.
#define ZOR_ROWS_VobExternalInsTETransFundResp_v8(F, G)       \
    F(CharN<16>, cust_id, CustId, 16)                         \
    F(CharN<16>, fund_account_id, FundAccountId, 32)          \
    F(CharN<10>, branch_id, BranchId, 48)                     \
    F(U16, external_ins_error_code, ExternalInsErrorCode, 58) \
    F(I64, client_seq_id, ClientSeqId, 60)                    \
    F(CharN<16>, user_info, UserInfo, 68)                     \
    F(String, yeb_info, YebInfo, 84)                          \
    F(String, reject_desc, RejectDesc, 88)                    \
    F(I64, serial_no, SerialNo, 92)                           \
    F(CharN<20>, share_unit, ShareUnit, 100)                  \
    F(CharN<32>, trader_id, TraderId, 120)
ZOR_WIRE_MESSAGE(VobExternalInsTETransFundResp_v8, 8100002, 8, 136,
                 ZOR_ROWS_VobExternalInsTETransFundResp_v8)

}  // namespace zor::vob
