#pragma once

// Moving a credit-buy amount of a fund account between two (account, market) pairs inside
// the trading engine, and its answer.

#include "client/wire/transfers/te_credit_amount_messages.h"
#include "client/wire/wire_message.h"

namespace zor::vob {

// Client to gateway: the credit-amount request with one amount (fixed-point, four decimals)
// in place of three.
#define ZOR_ROWS_VobExternalInsTETransCrdbuyAmountReq_v8(F, G) \
    F(I64, client_time, ClientTime, 16)                        \
    F(CharN<16>, cust_id, CustId, 24)                          \
    F(String::SecretIfSet, password, Password, 40)             \
    F(CharN<16>, fund_account_id, FundAccountId, 44)           \
    F(CharN<10>, branch_id, BranchId, 60)                      \
    F(CharN<12>, fund_out_account_id, FundOutAccountId, 70)    \
    F(U16, fund_out_market_id, FundOutMarketId, 82)            \
    F(CharN<12>, fund_in_account_id, FundInAccountId, 84)      \
    F(U16, fund_in_market_id, FundInMarketId, 96)              \
    F(I64, value, Value, 98)                                   \
    F(I64, client_seq_id, ClientSeqId, 106)                    \
    F(String, client_feature_code, ClientFeatureCode, 114)     \
    F(CharN<16>, user_info, UserInfo, 118)                     \
    F(String, yeb_info, YebInfo, 134)                          \
    F(CharN<16>, operation_staff, OperationStaff, 138)         \
    F(U8, opchannel, Opchannel, 154)                           \
    F(String, extra_data, ExtraData, 155)
ZOR_WIRE_MESSAGE(VobExternalInsTETransCrdbuyAmountReq_v8, 8000034, 8, 143,
                 ZOR_ROWS_VobExternalInsTETransCrdbuyAmountReq_v8)

// Gateway to client: the credit-amount answer under its own type.
ZOR_WIRE_MESSAGE(VobExternalInsTETransCrdbuyAmountResp_v8, 8000035, 8, 86,
                 ZOR_ROWS_VobExternalInsTETransCreditAmountResp_v8)

}  // namespace zor::vob
