#pragma once

// FPGA account table: the query listing the customer's securities accounts, and the answer
// giving, per account, the values every FPGA order frame carries and the FPGA endpoint.

#include "client/wire/query_heads.h"
#include "client/wire/wire_message.h"

namespace zor::vob {

// One securities account id of the query: 16 bytes.
#define ZOR_ROWS_VobFPGAAcountIdArray_v8(F, G) F(CharN<12>, account_id, AccountId, 4)
ZOR_WIRE_GROUP_RECORD(VobFPGAAcountIdArray_v8)

// Client to gateway. Only the account ids and client_feature_code are written; the password
// is a credential and never printed.
#define ZOR_ROWS_VobMsgFPGAAccountInfoQuery_v8(F, G)         \
    ZOR_ROWS_QueryRequestHead(F, G)                          \
    F(U16, login_index, LoginIndex, 96)                      \
    F(U8, request_source, RequestSource, 98)                 \
    G(Group, VobFPGAAcountIdArray_v8, FPGAAcountIdArray, 99)
ZOR_WIRE_MESSAGE(VobMsgFPGAAccountInfoQuery_v8, 3000061, 8, 87,
                 ZOR_ROWS_VobMsgFPGAAccountInfoQuery_v8)

// One account of the answer: 39 bytes plus the length of fpga_ip. The token goes into every
// FPGA order frame of the account: a credential, never printed.
#define ZOR_ROWS_VobFPGAAccountInfoArray_v8(F, G) \
    F(CharN<12>, sec_account_id, SecAccountId, 4) \
    F(U16, market_id, MarketId, 16)               \
    F(U16, sec_account_idx, SecAccountIdx, 18)    \
    F(U16, fund_account_idx, FundAccountIdx, 20)  \
    F(U16, cust_idx, CustIdx, 22)                 \
    F(String, fpga_ip, FpgaIp, 24)                \
    F(U16, fpga_port, FpgaPort, 28)               \
    F(U8, fpga_tag, FpgaTag, 30)                  \
    F(U64::SecretIfSet, token, Token, 31)
ZOR_WIRE_GROUP_RECORD(VobFPGAAccountInfoArray_v8)

// Gateway to client. is_fpga_mode 0 means the customer has no FPGA account; the endpoint is
// record 0's when its fpga_tag is set, else the message's own fpga_ip and fpga_port.
#define ZOR_ROWS_VobMsgFPGAAccountInfoQueryResult_v8(F, G)         \
    ZOR_ROWS_QueryResultHead(F, G)                                 \
    F(U8, is_fpga_mode, IsFpgaMode, 90)                            \
    F(U16, login_index, LoginIndex, 91)                            \
    G(Group, VobFPGAAccountInfoArray_v8, FPGAAccountInfoArray, 93) \
    F(U8, request_source, RequestSource, 97)                       \
    F(String, client_feature_code, ClientFeatureCode, 98)          \
    F(String, fpga_ip, FpgaIp, 102)                                \
    F(U16, fpga_port, FpgaPort, 106)
ZOR_WIRE_MESSAGE(VobMsgFPGAAccountInfoQueryResult_v8, 3100061, 8, 92,
                 ZOR_ROWS_VobMsgFPGAAccountInfoQueryResult_v8)

}  // namespace zor::vob
