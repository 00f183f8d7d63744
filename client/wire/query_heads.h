#pragma once

// Field rows every query request and every query result starts with. A query's own table
// begins with one of these and goes on with its own rows; the offsets are those of a body
// that starts with the head. Query classes are declared with ZOR_QUERY_MESSAGE
// (query_message.h).

#include "client/wire/wire_message.h"

// Request head: who asks, the request identifier that comes back, and the credential.
#define ZOR_ROWS_QueryRequestHead(F, G)                   \
    F(CharN<16>, cust_id, CustId, 16)                     \
    F(CharN<16>, fund_account_id, FundAccountId, 32)      \
    F(CharN<12>, account_id, AccountId, 48)               \
    F(I64, client_seq_id, ClientSeqId, 60)                \
    F(String, client_feature_code, ClientFeatureCode, 68) \
    F(CharN<16>, user_info, UserInfo, 72)                 \
    F(String::SecretIfSet, password, Password, 88)        \
    F(String, yeb_info, YebInfo, 92)

// Result head: the request's identity echoed back and the gateway's result code.
#define ZOR_ROWS_QueryResultHead(F, G)               \
    F(CharN<16>, cust_id, CustId, 16)                \
    F(CharN<16>, fund_account_id, FundAccountId, 32) \
    F(CharN<12>, account_id, AccountId, 48)          \
    F(I64, client_seq_id, ClientSeqId, 60)           \
    F(U16, query_result_code, QueryResultCode, 68)   \
    F(CharN<16>, user_info, UserInfo, 70)            \
    F(String, yeb_info, YebInfo, 86)

// Result head of a paged result: the head, then the index of the page's last record and the
// number of records that match the query in all. The result's record group usually follows
// at 106.
#define ZOR_ROWS_QueryResultPageHead(F, G) \
    ZOR_ROWS_QueryResultHead(F, G)         \
    F(I64, last_index, LastIndex, 90)      \
    F(I64, total_num, TotalNum, 98)
