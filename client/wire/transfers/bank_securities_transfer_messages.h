#pragma once

// Moving funds between a customer's bank account and securities fund account, and the
// result. The request carries three credentials.

#include "client/wire/wire_message.h"

namespace zor::vob {

// Client to gateway. transfer_value is fixed-point with four decimals; client_seq_id is the
// request path's own key, under which it keeps a copy of the request until the result.
#define ZOR_ROWS_VobMsgCashBankSecuritiesFundTransfer_v8(F, G) \
    F(I64, time, Time, 16)                                     \
    F(CharN<16>, cust_id, CustId, 24)                          \
    F(CharN<16>, fund_account_id, FundAccountId, 40)           \
    F(CharN<10>, branch_id, BranchId, 56)                      \
    F(CharN<12>, account_id, AccountId, 66)                    \
    F(U16, market_id, MarketId, 78)                            \
    F(CharN<4>, currency, Currency, 80)                        \
    F(U8, transfer_way, TransferWay, 84)                       \
    F(I64, transfer_value, TransferValue, 85)                  \
    F(String, remark, Remark, 93)                              \
    F(String::SecretIfSet, password, Password, 97)             \
    F(I64, client_seq_id, ClientSeqId, 101)                    \
    F(String, client_feature_code, ClientFeatureCode, 109)     \
    F(CharN<16>, user_info, UserInfo, 113)                     \
    F(String, extra_data, ExtraData, 129)                      \
    F(String, yeb_info, YebInfo, 133)                          \
    F(Char, order_way, OrderWay, 137)                          \
    F(CharN<16>, operation_staff, OperationStaff, 138)         \
    F(U8, opchannel, Opchannel, 154)                           \
    F(String::SecretIfSet, fund_password, FundPassword, 155)   \
    F(String::SecretIfSet, bank_password, BankPassword, 159)   \
    F(CharN<32>, order_way_ext, OrderWayExt, 163)
ZOR_WIRE_MESSAGE(VobMsgCashBankSecuritiesFundTransfer_v8, 8000044, 8, 179,
                 ZOR_ROWS_VobMsgCashBankSecuritiesFundTransfer_v8)

// Gateway to client. It carries no account identity: that comes from the kept request.
#define ZOR_ROWS_VobMsgCashBankSecuritiesFundTransferResult_v8(F, G) \
    F(U8, partition, Partition, 16)                                  \
    F(I32, index, Index, 17)                                         \
    F(I64, transact_time, TransactTime, 21)                          \
    F(I64, client_seq_id, ClientSeqId, 29)                           \
    F(U16, reject_reason_code, RejectReasonCode, 37)                 \
    F(U8, transfer_way, TransferWay, 39)                             \
    F(I64, transfer_serial_no, TransferSerialNo, 40)                 \
    F(I64, bank_transfer_serial_no, BankTransferSerialNo, 48)        \
    F(String, yeb_info, YebInfo, 56)                                 \
    F(CharN<16>, user_info, UserInfo, 60)                            \
    F(String, reject_desc, RejectDesc, 76)                           \
    F(String, extra_data, ExtraData, 80)                             \
    F(I64, serial_no, SerialNo, 84)                                  \
    F(U8, business_status, BusinessStatus, 92)
ZOR_WIRE_MESSAGE(VobMsgCashBankSecuritiesFundTransferResult_v8, 8000045, 8, 77,
                 ZOR_ROWS_VobMsgCashBankSecuritiesFundTransferResult_v8)

}  // namespace zor::vob
