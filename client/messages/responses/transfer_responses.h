/*
 * Describes each answer once as a row list and expands that list into an Impl class and a
 * converter over the wire frame. The list is a macro that calls H or X for each field; H rows name
 * the field and the frame member it is read from, while X rows name no frame member.
 * ZOR_RSP_IMPL_CLASS turns the list into the typed interface, and ZOR_RSP_CONVERTER_CLASS pairs it
 * with a frame type. The two answers with X rows have hand-written converters at the end, because
 * they also need storage for the copied texts. R and N are accepted but not used by the lists
 * here.
 */
#pragma once

// The answers to the transfers, the external repayment and the real-time fund query: one
// message, one callback each. The bank-securities and repayment answers carry no account
// identity; dispatch copies it in from the saved request through the converter's setters.

#include <cstdint>

#include "client/messages/framework/response.h"
#include "client/wire/queries_cash/realtime_fund_messages.h"
#include "client/wire/transfers/bank_securities_transfer_messages.h"
#include "client/wire/transfers/ext_fund_transfer_messages.h"
#include "client/wire/transfers/ext_repay_messages.h"
#include "client/wire/transfers/ext_share_transfer_messages.h"
#include "client/wire/transfers/te_crdbuy_amount_messages.h"
#include "client/wire/transfers/te_credit_amount_messages.h"
#include "client/wire/transfers/te_fund_messages.h"
#include "zor_zovuv_ori/zor_rsp_transfer_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// Accessor, print form and field of the answer, in slot order. X: copied in from the request.
#define ZOR_RSP_ROWS_ZORRspCashBankSecuritiesFundTransferResultMsg(H, R, N, X)                     \
    X(Text<16>,         CustId,               Text, cust_id)                                       \
    X(Text<16>,         FundAccountId,        Text, fund_account_id)                               \
    X(Text<10>,         BranchId,             Text, branch_id)                                     \
    X(Text<12>,         AccountId,            Text, account_id)                                    \
    H(Value<int64_t>,   TransactTime,         Int,  transact_time,           transact_time)        \
    H(Value<uint8_t>,   TransferWay,          Int,  transfer_way,            transfer_way)         \
    H(Value<int64_t>,   TransferSerialNo,     Int,  transfer_serial_no,      transfer_serial_no)   \
    H(Value<int64_t>,   BankTransferSerialNo, Int,  bank_transfer_serial_no, bank_transfer_serial_no) \
    H(Value<int64_t>,   SerialNo,             Int,  serial_no,               serial_no)            \
    H(Value<uint8_t>,   BusinessStatus,       Int,  business_status,         business_status)

// VobMsgExtFundTransferResult_v8: the cash answer's rows up to pre_on_the_way_t1; the margin
// answer adds t2 and t3 before transfer_value.
#define ZOR_RSP_ROWS_ExtFundTransferBalances(H, R, N, X)                                          \
    H(Text<16>,         CustId,               Text,   cust_id,               cust_id)              \
    H(Value<int64_t>,   TransactTime,         Int,    transact_time,         transact_time)        \
    H(Text<16>,         FundAccountId,        Text,   fund_account_id,       fund_account_id)      \
    H(Text<10>,         BranchId,             Text,   branch_id,             branch_id)            \
    H(Text<12>,         AccountId,            Text,   account_id,            account_id)           \
    H(Text<4>,          Currency,             Text,   currency,              currency)             \
    H(Fixed<4>,         InitAmt,              Fixed4, init_amt,              init_amt)             \
    H(Fixed<4>,         OrderFrozen,          Fixed4, order_frozen,          order_frozen)         \
    H(Fixed<4>,         BuyTrade,             Fixed4, buy_trade,             buy_trade)            \
    H(Fixed<4>,         SellTrade,            Fixed4, sell_trade,            sell_trade)           \
    H(Fixed<4>,         UnusualFrozen,        Fixed4, unusual_frozen,        unusual_frozen)       \
    H(Fixed<4>,         UnusualFrozenCancel,  Fixed4, unusual_frozen_cancel, unusual_frozen_cancel) \
    H(Fixed<4>,         FeeFrozen,            Fixed4, fee_frozen,            fee_frozen)           \
    H(Fixed<4>,         FeeTrade,             Fixed4, fee_trade,             fee_trade)            \
    H(Fixed<4>,         TodayIn,              Fixed4, today_in,              today_in)             \
    H(Fixed<4>,         TodayOut,             Fixed4, today_out,             today_out)            \
    H(Fixed<4>,         TempAdd,              Fixed4, temp_add,              temp_add)             \
    H(Fixed<4>,         TempSub,              Fixed4, temp_sub,              temp_sub)             \
    H(Fixed<4>,         TempFrozen,           Fixed4, temp_frozen,           temp_frozen)          \
    H(Fixed<4>,         TempFrozenCancel,     Fixed4, temp_frozen_cancel,    temp_frozen_cancel)   \
    H(Fixed<4>,         PreBalance,           Fixed4, pre_balance,           pre_balance)          \
    H(Fixed<4>,         PreAvailableT0,       Fixed4, pre_available_t0,      pre_available_t0)     \
    H(Fixed<4>,         PreOnTheWayT1,        Fixed4, pre_on_the_way_t1,     pre_on_the_way_t1)
// The shared list gives 23 rows, so TransferValue is row 24 of the cash answer. Since rows are in
// slot order, a row added to the shared list moves this one and also changes the margin answer; a
// field meant for cash alone belongs here instead.
#define ZOR_RSP_ROWS_ZORRspCashExtFundTransferResultOtherMsg(H, R, N, X)                          \
    ZOR_RSP_ROWS_ExtFundTransferBalances(H, R, N, X)                                               \
    H(Fixed<4>,         TransferValue,        Fixed4, transfer_value,        transfer_value)
// Reads the same frame type as the cash answer but exposes two more of its members. After the 23
// shared rows, PreOnTheWayT2 and PreOnTheWayT3 take rows 24 and 25, which pushes TransferValue to
// row 26. The two answers therefore agree only up to PreOnTheWayT1, and code written for the slots
// of one cannot be used on the other past that point.
#define ZOR_RSP_ROWS_ZORRspMarginExtFundTransferResultOtherMsg(H, R, N, X)                        \
    ZOR_RSP_ROWS_ExtFundTransferBalances(H, R, N, X)                                               \
    H(Fixed<4>,         PreOnTheWayT2,        Fixed4, pre_on_the_way_t2,     pre_on_the_way_t2)    \
    H(Fixed<4>,         PreOnTheWayT3,        Fixed4, pre_on_the_way_t3,     pre_on_the_way_t3)    \
    H(Fixed<4>,         TransferValue,        Fixed4, transfer_value,        transfer_value)

// BranchId comes first here, ahead of CustId and FundAccountId, unlike in the other lists. The
// rows are in slot order, so do not rearrange them to match the rest. This answer has no AccountId
// row, and its three amounts use the Fixed<4> form, like the balances of the fund transfer
// answers.
#define ZOR_RSP_ROWS_ZORRspCashExtRealtimeFundQueryResultMsg(H, R, N, X)                          \
    H(Text<10>,         BranchId,             Text,   branch_id,             branch_id)            \
    H(Text<16>,         CustId,               Text,   cust_id,               cust_id)              \
    H(Text<16>,         FundAccountId,        Text,   fund_account_id,       fund_account_id)      \
    H(Text<4>,          Currency,             Text,   currency,              currency)             \
    H(Fixed<4>,         FundBalance,          Fixed4, fund_balance,          fund_balance)         \
    H(Fixed<4>,         FundAvailable,        Fixed4, fund_available,        fund_available)       \
    H(Fixed<4>,         FundFetch,            Fixed4, fund_fetch,            fund_fetch)

// value is a quantity passed through unscaled.
#define ZOR_RSP_ROWS_ZORRspExtShareTransferResultMsg(H, R, N, X)                                  \
    H(Text<16>,         CustId,               Text,   cust_id,               cust_id)              \
    H(Text<16>,         FundAccountId,        Text,   fund_account_id,       fund_account_id)      \
    H(Text<10>,         BranchId,             Text,   branch_id,             branch_id)            \
    H(Text<12>,         AccountId,            Text,   account_id,            account_id)           \
    H(Value<uint16_t>,  MarketId,             Int,    market_id,             market_id)            \
    H(Text<8>,          SecurityId,           Text,   security_id,           security_id)          \
    H(Value<int64_t>,   Value,                Int,    value,                 value)

// The four answers of the transfers between trading-engine partitions.
#define ZOR_RSP_ROWS_PartitionTransferAnswer(H, R, N, X)                                          \
    H(Text<16>,         CustId,               Text,   cust_id,               cust_id)              \
    H(Text<16>,         FundAccountId,        Text,   fund_account_id,       fund_account_id)      \
    H(Text<10>,         BranchId,             Text,   branch_id,             branch_id)
// An alias without parameters: the preprocessor replaces the name first, then the arguments that
// follow it are applied to the shared list. It gives this answer a row-list name built from its
// class name, as the other answers have, while the rows stay in one place. Editing the shared list
// changes all four answers at once; to change just one, replace its alias with a list of its own.
#define ZOR_RSP_ROWS_ZORRspCashExternalInsTETransFundRespMsg ZOR_RSP_ROWS_PartitionTransferAnswer
// The margin answer is read from the same frame type as the cash one,
// VobExternalInsTETransFundResp_v8, so the two converters differ in the interface they implement
// and not in the fields they read.
#define ZOR_RSP_ROWS_ZORRspMarginExternalInsTETransFundRespMsg ZOR_RSP_ROWS_PartitionTransferAnswer
// This answer and the next each have a frame type of their own. Sharing the list works because
// both frames offer members named cust_id, fund_account_id and branch_id; renaming one of them in
// either frame breaks the expansion for that converter.
#define ZOR_RSP_ROWS_ZORRspExternalInsTETransCreditAmountRespMsg ZOR_RSP_ROWS_PartitionTransferAnswer
#define ZOR_RSP_ROWS_ZORRspExternalInsTETransCrdbuyAmountRespMsg ZOR_RSP_ROWS_PartitionTransferAnswer

// The four identity rows are X rows with no frame member, so only TransactTime and RepayAmt come
// from the wire. AccountId stands before BranchId here, whereas the bank-securities list has
// BranchId before AccountId. As rows are in slot order, the two identity blocks are not
// interchangeable and cannot be folded into one shared list without moving slots.
#define ZOR_RSP_ROWS_ZORRspExtRepayResultOtherMsg(H, R, N, X)                                     \
    X(Text<16>,         CustId,               Text,   cust_id)                                     \
    X(Text<16>,         FundAccountId,        Text,   fund_account_id)                             \
    X(Text<12>,         AccountId,            Text,   account_id)                                  \
    X(Text<10>,         BranchId,             Text,   branch_id)                                   \
    H(Value<int64_t>,   TransactTime,         Int,    transact_time,         transact_time)        \
    H(Fixed<4>,         RepayAmt,             Fixed4, repay_amt,             repay_amt)
// clang-format on

ZOR_RSP_IMPL_CLASS(ZORRspCashBankSecuritiesFundTransferResultMsg,
                   ZOR_RSP_ROWS_ZORRspCashBankSecuritiesFundTransferResultMsg, kByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspCashExtFundTransferResultOtherMsg,
                   ZOR_RSP_ROWS_ZORRspCashExtFundTransferResultOtherMsg, kByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginExtFundTransferResultOtherMsg,
                   ZOR_RSP_ROWS_ZORRspMarginExtFundTransferResultOtherMsg, kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspCashExtRealtimeFundQueryResultMsg,
                   ZOR_RSP_ROWS_ZORRspCashExtRealtimeFundQueryResultMsg, kByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspCashExternalInsTETransFundRespMsg,
                   ZOR_RSP_ROWS_ZORRspCashExternalInsTETransFundRespMsg, kByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginExternalInsTETransFundRespMsg,
                   ZOR_RSP_ROWS_ZORRspMarginExternalInsTETransFundRespMsg, kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspExtShareTransferResultMsg, ZOR_RSP_ROWS_ZORRspExtShareTransferResultMsg,
                   kByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspExternalInsTETransCreditAmountRespMsg,
                   ZOR_RSP_ROWS_ZORRspExternalInsTETransCreditAmountRespMsg, kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspExternalInsTETransCrdbuyAmountRespMsg,
                   ZOR_RSP_ROWS_ZORRspExternalInsTETransCrdbuyAmountRespMsg, kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspExtRepayResultOtherMsg, ZOR_RSP_ROWS_ZORRspExtRepayResultOtherMsg,
                   kNoByteForm)

ZOR_RSP_CONVERTER_CLASS(ZORRspCashExtFundTransferResultOtherMsg, VobMsgExtFundTransferResult_v8,
                        ZOR_RSP_ROWS_ZORRspCashExtFundTransferResultOtherMsg)
ZOR_RSP_CONVERTER_CLASS(ZORRspMarginExtFundTransferResultOtherMsg, VobMsgExtFundTransferResult_v8,
                        ZOR_RSP_ROWS_ZORRspMarginExtFundTransferResultOtherMsg)
ZOR_RSP_CONVERTER_CLASS(ZORRspCashExtRealtimeFundQueryResultMsg,
                        VobMsgExtRealtimeQueryResultFund_v8,
                        ZOR_RSP_ROWS_ZORRspCashExtRealtimeFundQueryResultMsg)
ZOR_RSP_CONVERTER_CLASS(ZORRspCashExternalInsTETransFundRespMsg, VobExternalInsTETransFundResp_v8,
                        ZOR_RSP_ROWS_ZORRspCashExternalInsTETransFundRespMsg)
ZOR_RSP_CONVERTER_CLASS(ZORRspMarginExternalInsTETransFundRespMsg, VobExternalInsTETransFundResp_v8,
                        ZOR_RSP_ROWS_ZORRspMarginExternalInsTETransFundRespMsg)
ZOR_RSP_CONVERTER_CLASS(ZORRspExtShareTransferResultMsg, VobMsgExternalShareTransferResult_v8,
                        ZOR_RSP_ROWS_ZORRspExtShareTransferResultMsg)
ZOR_RSP_CONVERTER_CLASS(ZORRspExternalInsTETransCreditAmountRespMsg,
                        VobExternalInsTETransCreditAmountResp_v8,
                        ZOR_RSP_ROWS_ZORRspExternalInsTETransCreditAmountRespMsg)
ZOR_RSP_CONVERTER_CLASS(ZORRspExternalInsTETransCrdbuyAmountRespMsg,
                        VobExternalInsTETransCrdbuyAmountResp_v8,
                        ZOR_RSP_ROWS_ZORRspExternalInsTETransCrdbuyAmountRespMsg)

// The two answers whose identity dispatch copies in from the saved request (its trimmed
// texts), before the callback. Not part of the frame: a Serialize/Deserialize copy has them
// empty.
class ZORRspCashBankSecuritiesFundTransferResultMsg_VobMsgCashBankSecuritiesFundTransferResult_v8
    final
    : public msg::ResultView<
          ZORRspCashBankSecuritiesFundTransferResultMsg_VobMsgCashBankSecuritiesFundTransferResult_v8,
          ZORRspCashBankSecuritiesFundTransferResultMsgImpl,
          vob::VobMsgCashBankSecuritiesFundTransferResult_v8> {
public:
    using ResultView::ResultView;
    // Takes the full row list, X rows included. Those four rows have nothing to read in the frame,
    // so their texts are kept in the converter by the four lines below. The widths there repeat
    // the ones in the rows: 16 for CustId and FundAccountId, 10 for BranchId and 12 for AccountId.
    // Change a width in both places, and add a kept text for each new X row.
    ZOR_RSP_READS(ZOR_RSP_ROWS_ZORRspCashBankSecuritiesFundTransferResultMsg)
    ZOR_RSP_KEPT_TEXT(CustId, 16)
    ZOR_RSP_KEPT_TEXT(FundAccountId, 16)
    ZOR_RSP_KEPT_TEXT(BranchId, 10)
    ZOR_RSP_KEPT_TEXT(AccountId, 12)
};

// Written out by hand instead of through ZOR_RSP_CONVERTER_CLASS so that it can hold the four
// identity texts besides the view of the frame. It passes its own type to ResultView as the first
// argument, so the base can reach the derived class without a virtual call, and it inherits the
// base's constructors unchanged. The Impl class as second argument makes it usable wherever the
// callback expects the interface.
class ZORRspExtRepayResultOtherMsg_VobMsgExtRepayResult_v8 final
    : public msg::ResultView<ZORRspExtRepayResultOtherMsg_VobMsgExtRepayResult_v8,
                             ZORRspExtRepayResultOtherMsgImpl, vob::VobMsgExtRepayResult_v8> {
public:
    using ResultView::ResultView;
    // The kept texts follow the bank-securities class in listing BranchId before AccountId,
    // although this answer's rows have them the other way round. The row list is what sets the
    // slot order, so take the order from there and not from these lines.
    ZOR_RSP_READS(ZOR_RSP_ROWS_ZORRspExtRepayResultOtherMsg)
    ZOR_RSP_KEPT_TEXT(CustId, 16)
    ZOR_RSP_KEPT_TEXT(FundAccountId, 16)
    ZOR_RSP_KEPT_TEXT(BranchId, 10)
    ZOR_RSP_KEPT_TEXT(AccountId, 12)
};

}  // namespace zovuv_ori
}  // namespace zor
