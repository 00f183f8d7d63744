#pragma once

// The gateway's risk-control warning push.

#include "client/wire/wire_message.h"

namespace zor::vob {

// Gateway to client. warning_value and indicator_value are fixed-point with four decimals;
// the fields are packed, so both sit at odd offsets in the default layout.
#define ZOR_ROWS_VobMsgRiskControlWarning_v8(F, G)            \
    F(I64, client_seq_id, ClientSeqId, 16)                    \
    F(I32, unify_error_code, UnifyErrorCode, 24)              \
    F(String, unify_error_info, UnifyErrorInfo, 28)           \
    F(String, yeb_info, YebInfo, 32)                          \
    F(I64, cl_ord_no, ClOrdNo, 36)                            \
    F(CharN<10>, branch_id, BranchId, 44)                     \
    F(CharN<16>, cust_id, CustId, 54)                         \
    F(CharN<16>, fund_account_id, FundAccountId, 70)          \
    F(CharN<12>, account_id, AccountId, 86)                   \
    F(U16, market_id, MarketId, 98)                           \
    F(U16, risk_control_indicator, RiskControlIndicator, 100) \
    F(U8, calculate_dimension, CalculateDimension, 102)       \
    F(I64, warning_value, WarningValue, 103)                  \
    F(I64, indicator_value, IndicatorValue, 111)
ZOR_WIRE_MESSAGE(VobMsgRiskControlWarning_v8, 8000041, 8, 103, ZOR_ROWS_VobMsgRiskControlWarning_v8)

}  // namespace zor::vob
