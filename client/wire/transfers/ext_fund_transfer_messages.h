/*
 * Turns two field tables into a request class (type 8000009) and a result class (8000010) with
 * typed accessors over one frame buffer. A request starts at its default size and is filled by
 * setters, which act only on a message that owns its bytes. A result wrapping received bytes
 * copies nothing, so those bytes must outlive it. Both tables hold client_seq_id and the account
 * fields, so a result can be read without the request at hand. In the result, 10 bytes of
 * reject_desc move client_seq_id from 35 to 45 and shift the amounts as well; an amount cut off by
 * a short frame reads 0.
 */
#pragma once

// An external fund transfer of a fund account, and the result with the account's balances.

#include "client/wire/wire_message.h"

namespace zor::vob {

// Client to gateway. transfer_value is fixed-point with four decimals; client_seq_id carries
// the application's request identifier.
#define ZOR_ROWS_VobMsgExtFundTransfer_v8(F, G)            \
    F(I64, time, Time, 16)                                 \
    F(CharN<16>, cust_id, CustId, 24)                      \
    F(CharN<16>, fund_account_id, FundAccountId, 40)       \
    F(CharN<10>, branch_id, BranchId, 56)                  \
    F(CharN<12>, account_id, AccountId, 66)                \
    F(CharN<4>, currency, Currency, 78)                    \
    F(U8, transfer_way, TransferWay, 82)                   \
    F(I64, transfer_value, TransferValue, 83)              \
    F(String, remark, Remark, 91)                          \
    F(String::SecretIfSet, password, Password, 95)         \
    F(Char, order_way, OrderWay, 99)                       \
    F(I64, client_seq_id, ClientSeqId, 100)                \
    F(String, client_feature_code, ClientFeatureCode, 108) \
    F(CharN<16>, user_info, UserInfo, 112)                 \
    F(String, yeb_info, YebInfo, 128)                      \
    F(U16, market_id, MarketId, 132)                       \
    F(Char, fund_property, FundProperty, 134)              \
    F(CharN<32>, order_way_ext, OrderWayExt, 135)          \
    F(CharN<16>, operation_staff, OperationStaff, 167)     \
    F(U8, opchannel, Opchannel, 183)                       \
    F(CharN<32>, trader_id, TraderId, 184)
// The build checks each offset and the body length: trader_id starts at 184 and takes 32 bytes, so
// the fields end at 216, and taking off the 16 bytes before the first field leaves 200. The checks
// see only sizes, so exchanging the names of two rows of equal width still compiles but changes
// what the bytes mean. The offsets hold while earlier strings are empty: a 5-byte remark moves
// password from 95 to 100. An amount of 1234.5 is stored as 12345000. Left unset, order_way and
// fund_property go out as a space, not 0.
ZOR_WIRE_MESSAGE(VobMsgExtFundTransfer_v8, 8000009, 8, 200, ZOR_ROWS_VobMsgExtFundTransfer_v8)

// Gateway to client. Every amount is fixed-point with four decimals; index is the answer's
// place in its partition's sequence.
#define ZOR_ROWS_VobMsgExtFundTransferResult_v8(F, G)       \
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
    F(CharN<4>, currency, Currency, 97)                     \
    F(I64, init_amt, InitAmt, 101)                          \
    F(I64, order_frozen, OrderFrozen, 109)                  \
    F(I64, buy_trade, BuyTrade, 117)                        \
    F(I64, sell_trade, SellTrade, 125)                      \
    F(I64, unusual_frozen, UnusualFrozen, 133)              \
    F(I64, unusual_frozen_cancel, UnusualFrozenCancel, 141) \
    F(I64, fee_frozen, FeeFrozen, 149)                      \
    F(I64, fee_trade, FeeTrade, 157)                        \
    F(I64, today_in, TodayIn, 165)                          \
    F(I64, today_out, TodayOut, 173)                        \
    F(I64, temp_add, TempAdd, 181)                          \
    F(I64, temp_sub, TempSub, 189)                          \
    F(I64, temp_frozen, TempFrozen, 197)                    \
    F(I64, temp_frozen_cancel, TempFrozenCancel, 205)       \
    F(I64, pre_balance, PreBalance, 213)                    \
    F(I64, pre_available_t0, PreAvailableT0, 221)           \
    F(I64, pre_on_the_way_t1, PreOnTheWayT1, 229)           \
    F(I64, pre_on_the_way_t2, PreOnTheWayT2, 237)           \
    F(I64, pre_on_the_way_t3, PreOnTheWayT3, 245)           \
    F(I64, transfer_value, TransferValue, 253)              \
    F(CharN<16>, user_info, UserInfo, 261)                  \
    F(String, yeb_info, YebInfo, 277)                       \
    F(I64, serial_no, SerialNo, 281)
ZOR_WIRE_MESSAGE(VobMsgExtFundTransferResult_v8, 8000010, 8, 273,
                 ZOR_ROWS_VobMsgExtFundTransferResult_v8)

}  // namespace zor::vob
