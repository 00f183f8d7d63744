#pragma once

// Moving a credit amount of a fund account between two (account, market) pairs inside the
// trading engine, and its answer.

#include "client/wire/wire_message.h"

namespace zor::vob {

// Client to gateway. The three amounts are fixed-point with four decimals; client_seq_id
// carries the application's request identifier.
#define ZOR_ROWS_VobExternalInsTETransCreditAmountReq_v8(F, G) \
    F(I64, client_time, ClientTime, 16)                        \
    F(CharN<16>, cust_id, CustId, 24)                          \
    F(String::SecretIfSet, password, Password, 40)             \
    F(CharN<16>, fund_account_id, FundAccountId, 44)           \
    F(CharN<10>, branch_id, BranchId, 60)                      \
    F(CharN<12>, fund_out_account_id, FundOutAccountId, 70)    \
    F(U16, fund_out_market_id, FundOutMarketId, 82)            \
    F(CharN<12>, fund_in_account_id, FundInAccountId, 84)      \
    F(U16, fund_in_market_id, FundInMarketId, 96)              \
    F(I64, total_value, TotalValue, 98)                        \
    F(I64, fund_value, FundValue, 106)                         \
    F(I64, stocks_value, StocksValue, 114)                     \
    F(I64, client_seq_id, ClientSeqId, 122)                    \
    F(String, client_feature_code, ClientFeatureCode, 130)     \
    F(CharN<16>, user_info, UserInfo, 134)                     \
    F(String, yeb_info, YebInfo, 150)                          \
    F(CharN<16>, operation_staff, OperationStaff, 154)         \
    F(U8, opchannel, Opchannel, 170)                           \
    F(String, extra_data, ExtraData, 171)
ZOR_WIRE_MESSAGE(VobExternalInsTETransCreditAmountReq_v8, 8000032, 8, 159,
                 ZOR_ROWS_VobExternalInsTETransCreditAmountReq_v8)

// Gateway to client. The credit-buy amount answer has this layout too.
#define ZOR_ROWS_VobExternalInsTETransCreditAmountResp_v8(F, G) \
    F(I64, client_seq_id, ClientSeqId, 16)                      \
    F(I32, unify_error_code, UnifyErrorCode, 24)                \
    F(String, unify_error_info, UnifyErrorInfo, 28)             \
    F(String, yeb_info, YebInfo, 32)                            \
    F(CharN<16>, cust_id, CustId, 36)                           \
    F(CharN<16>, fund_account_id, FundAccountId, 52)            \
    F(CharN<10>, branch_id, BranchId, 68)                       \
    F(CharN<16>, user_info, UserInfo, 78)                       \
    F(I64, serial_no, SerialNo, 94)
ZOR_WIRE_MESSAGE(VobExternalInsTETransCreditAmountResp_v8, 8000033, 8, 86,
                 ZOR_ROWS_VobExternalInsTETransCreditAmountResp_v8)

}  // namespace zor::vob
