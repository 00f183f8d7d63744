/*
 * Builds and reads the frames of a share transfer request (type 8000020) and its result (8000021),
 * each class generated from its rows. The request is filled through setters on a message that owns
 * its buffer, while a result usually wraps received bytes and its text getters return views into
 * them. The result names the account, security and quantity itself, so reading it needs no kept
 * request. Its reject_reason_code sits at a constant offset, but the fields after reject_desc move
 * with the length of that text.
 */
#pragma once

// An external share transfer, and its result.

#include "client/wire/wire_message.h"

namespace zor::vob {

// Client to gateway. value is a quantity passed through as the application gives it, not
// scaled; client_seq_id carries the application's request identifier.
#define ZOR_ROWS_VobMsgExternalShareTransfer_v8(F, G)      \
    F(I64, transact_time, TransactTime, 16)                \
    F(CharN<16>, cust_id, CustId, 24)                      \
    F(CharN<16>, fund_account_id, FundAccountId, 40)       \
    F(CharN<10>, branch_id, BranchId, 56)                  \
    F(CharN<12>, account_id, AccountId, 66)                \
    F(U8, transfer_type, TransferType, 78)                 \
    F(I64, value, Value, 79)                               \
    F(CharN<8>, security_id, SecurityId, 87)               \
    F(U16, market_id, MarketId, 95)                        \
    F(String::SecretIfSet, password, Password, 97)         \
    F(Char, order_way, OrderWay, 101)                      \
    F(I64, client_seq_id, ClientSeqId, 102)                \
    F(String, client_feature_code, ClientFeatureCode, 110) \
    F(CharN<16>, user_info, UserInfo, 114)                 \
    F(String, yeb_info, YebInfo, 130)                      \
    F(String, extra_data, ExtraData, 134)                  \
    F(String, description, Description, 138)               \
    F(CharN<32>, order_way_ext, OrderWayExt, 142)          \
    F(CharN<6>, pbu_id, PbuId, 174)                        \
    F(CharN<32>, trader_id, TraderId, 180)
// A quantity of 300 is stored as 300, whereas the fund messages would scale it to 3000000.
// Everything up to password has a constant place; after it, a 6-byte password moves order_way from
// 101 to 107, and pbu_id shifts by the combined length of all five strings before it. The password
// prints as a mask when set, and its bytes are wiped when a message that owns them is destroyed.
ZOR_WIRE_MESSAGE(VobMsgExternalShareTransfer_v8, 8000020, 8, 196,
                 ZOR_ROWS_VobMsgExternalShareTransfer_v8)

// Gateway to client.
#define ZOR_ROWS_VobMsgExternalShareTransferResult_v8(F, G) \
    F(U8, partition, Partition, 16)                         \
    F(I32, index, Index, 17)                                \
    F(U16, reject_reason_code, RejectReasonCode, 21)        \
    F(String, reject_desc, RejectDesc, 23)                  \
    F(I64, transact_time, TransactTime, 27)                 \
    F(I64, client_seq_id, ClientSeqId, 35)                  \
    F(CharN<16>, cust_id, CustId, 43)                       \
    F(CharN<16>, fund_account_id, FundAccountId, 59)        \
    F(CharN<10>, branch_id, BranchId, 75)                   \
    F(CharN<12>, account_id, AccountId, 85)                 \
    F(U8, transfer_type, TransferType, 97)                  \
    F(I64, value, Value, 98)                                \
    F(CharN<8>, security_id, SecurityId, 106)               \
    F(U16, market_id, MarketId, 114)                        \
    F(CharN<16>, user_info, UserInfo, 116)                  \
    F(String, yeb_info, YebInfo, 132)                       \
    F(String, extra_data, ExtraData, 136)                   \
    F(I64, serial_no, SerialNo, 140)
ZOR_WIRE_MESSAGE(VobMsgExternalShareTransferResult_v8, 8000021, 8, 132,
                 ZOR_ROWS_VobMsgExternalShareTransferResult_v8)

}  // namespace zor::vob
