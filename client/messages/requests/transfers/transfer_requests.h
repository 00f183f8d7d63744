/*
 * Describes requests that move money, credit amounts or shares, together with one realtime fund
 * query. The kind in a row's first column decides how a field is treated: Amount is range checked,
 * the password kinds transform what they are given, and Text and Value carry plain fields. Cash
 * and margin requests share a wire message in two cases but differ in rows and presets, so a
 * change to such a message has to be checked against both. Print tables are kept by hand beside
 * the rows and must change with them.
 */
#pragma once

// The transfer requests: each is its row table over its transfer wire message, its print table
// and one line of class. Money amounts raise range bit 0 with the class's field text, and the
// request path refuses a request so flagged; the share transfer's value is a share count and
// goes out as given.

#include "client/messages/framework/request.h"
#include "client/messages/framework/wire_request.h"
#include "client/wire/queries_cash/realtime_fund_messages.h"
#include "client/wire/transfers/bank_securities_transfer_messages.h"
#include "client/wire/transfers/ext_fund_transfer_messages.h"
#include "client/wire/transfers/ext_share_transfer_messages.h"
#include "client/wire/transfers/te_crdbuy_amount_messages.h"
#include "client/wire/transfers/te_credit_amount_messages.h"
#include "client/wire/transfers/te_fund_messages.h"
#include "zor_zovuv_ori/zor_req_transfer_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// Accessor, wire field. The fund and bank passwords are transformed when set and not again
// when the cust_id changes.
#define ZOR_REQ_ROWS_ZORReqCashBankSecuritiesFundTransferOtherMsg(F, M) \
    F(Text<16>,                 CustId,        cust_id)                 \
    F(Text<16>,                 FundAccountId, fund_account_id)         \
    F(Text<10>,                 BranchId,      branch_id)               \
    F(Text<12>,                 AccountId,     account_id)              \
    F(Value<uint16_t>,          MarketId,      market_id)               \
    F(Text<4>,                  Currency,      currency)                \
    F(Value<uint8_t>,           TransferWay,   transfer_way)            \
    F(Amount,                   TransferValue, transfer_value)          \
    F(PublicKeyPassword,        Password,      password)                \
    F(UnkeyedPublicKeyPassword, FundPassword,  fund_password)           \
    F(UnkeyedPublicKeyPassword, BankPassword,  bank_password)           \
    F(Text<1000>,               Remark,        remark)
// All three passwords go through Masked. A password row added later needs the same form, since
// Text would put its content into the printed request. market_id and transfer_way are numbers and
// use Int, and the money amount uses Fixed4.
#define ZOR_PRINT_ZORReqCashBankSecuritiesFundTransferOtherMsg(P)                  \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, branch_id, BranchId) P(Text, account_id, AccountId)                    \
    P(Int, market_id, MarketId) P(Text, currency, Currency)                        \
    P(Int, transfer_way, TransferWay) P(Fixed4, transfer_value, TransferValue)     \
    P(Masked, password, Password) P(Masked, fund_password, FundPassword)           \
    P(Masked, bank_password, BankPassword) P(Text, remark, Remark)

// There is no currency row, so the CNY written by the preset is what goes out. fund_property does
// have a row but no preset, so it stays at the wire default until the caller sets it.
#define ZOR_REQ_ROWS_ZORReqCashExtFundTransferOtherMsg(F, M) \
    F(Text<16>,          CustId,        cust_id)             \
    F(Text<16>,          FundAccountId, fund_account_id)     \
    F(Text<12>,          AccountId,     account_id)          \
    F(Text<10>,          BranchId,      branch_id)           \
    F(PublicKeyPassword, Password,      password)            \
    F(Value<uint8_t>,    TransferWay,   transfer_way)        \
    F(Amount,            TransferValue, transfer_value)      \
    F(Value<uint16_t>,   MarketId,      market_id)           \
    F(Value<char>,       FundProperty,  fund_property)
// currency is missing from the printed text because it has no accessor here, although the wire
// message carries the preset CNY.
#define ZOR_PRINT_ZORReqCashExtFundTransferOtherMsg(P)                             \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, account_id, AccountId) P(Text, branch_id, BranchId)                    \
    P(Masked, password, Password) P(Int, transfer_way, TransferWay)                \
    P(Fixed4, transfer_value, TransferValue) P(Int, market_id, MarketId)           \
    P(Char, fund_property, FundProperty)

// A query among the transfers: it has no amount, so no row can raise the range bit and its class
// line gives an empty text. It does carry a password, unlike the margin queries. currency has no
// preset, so a caller who wants CNY must set it here, even though the cash transfers start with
// it.
#define ZOR_REQ_ROWS_ZORReqCashExtRealtimeFundQueryMsg(F, M) \
    F(Text<10>,          BranchId,      branch_id)           \
    F(Text<16>,          CustId,        cust_id)             \
    F(Text<16>,          FundAccountId, fund_account_id)     \
    F(PublicKeyPassword, Password,      password)            \
    F(Text<4>,           Currency,      currency)
// branch_id leads, as it does in the rows, where the other transfer tables open with cust_id.
#define ZOR_PRINT_ZORReqCashExtRealtimeFundQueryMsg(P)                             \
    P(Text, branch_id, BranchId) P(Text, cust_id, CustId)                          \
    P(Text, fund_account_id, FundAccountId) P(Masked, password, Password)          \
    P(Text, currency, Currency)

// Money goes from the out account and market to the in account and market, so each side needs both
// of its fields. The password is of the DigestPassword kind, not the PublicKeyPassword kind of the
// other cash requests here, so its row cannot be copied from them. currency has no row and stays
// at the preset CNY.
#define ZOR_REQ_ROWS_ZORReqCashExternalInsTETransFundReqMsg(F, M) \
    F(Text<16>,        CustId,           cust_id)                 \
    F(Text<16>,        FundAccountId,    fund_account_id)         \
    F(Text<10>,        BranchId,         branch_id)               \
    F(DigestPassword,  Password,         password)                \
    F(Text<12>,        FundOutAccountId, fund_out_account_id)     \
    F(Value<uint16_t>, FundOutMarketId,  fund_out_market_id)      \
    F(Text<12>,        FundInAccountId,  fund_in_account_id)      \
    F(Value<uint16_t>, FundInMarketId,   fund_in_market_id)       \
    F(Amount,          Value,            value)                   \
    F(Value<char>,     FundProperty,     fund_property)
// Each account is followed by its own market, in the order of the rows, so the out pair and the in
// pair can be told apart. value is money here and uses Fixed4.
#define ZOR_PRINT_ZORReqCashExternalInsTETransFundReqMsg(P)                        \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, branch_id, BranchId) P(Masked, password, Password)                     \
    P(Text, fund_out_account_id, FundOutAccountId)                                 \
    P(Int, fund_out_market_id, FundOutMarketId)                                    \
    P(Text, fund_in_account_id, FundInAccountId)                                   \
    P(Int, fund_in_market_id, FundInMarketId) P(Fixed4, value, Value)              \
    P(Char, fund_property, FundProperty)

// value is a Value<int64_t> and not an Amount, so it raises no range bit: 100 means 100 shares and
// goes out as 100. Turning the row into an Amount would also call for a range text in the class
// line, which is empty now, and for another print form.
#define ZOR_REQ_ROWS_ZORReqExtShareTransferMsg(F, M)     \
    F(Text<16>,          CustId,        cust_id)         \
    F(Text<16>,          FundAccountId, fund_account_id) \
    F(Text<10>,          BranchId,      branch_id)       \
    F(Text<12>,          AccountId,     account_id)      \
    F(Text<8>,           SecurityId,    security_id)     \
    F(Value<uint16_t>,   MarketId,      market_id)       \
    F(PublicKeyPassword, Password,      password)        \
    F(Value<uint8_t>,    TransferType,  transfer_type)   \
    F(Value<int64_t>,    Value,         value)
// value goes through Int, although the same label means money and uses Fixed4 in the fund
// transfers. The share count would be misread if the entry were copied from one of those.
#define ZOR_PRINT_ZORReqExtShareTransferMsg(P)                                     \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, branch_id, BranchId) P(Text, account_id, AccountId)                    \
    P(Text, security_id, SecurityId) P(Int, market_id, MarketId)                   \
    P(Masked, password, Password) P(Int, transfer_type, TransferType)              \
    P(Int, value, Value)

// The partition transfers of credit amounts: the head they share, then their amounts.
#define ZOR_REQ_ROWS_PartitionTransferHead(F, M)                   \
    F(Text<16>,        CustId,           cust_id)                 \
    F(Text<16>,        FundAccountId,    fund_account_id)         \
    F(Text<10>,        BranchId,         branch_id)               \
    F(Text<12>,        FundOutAccountId, fund_out_account_id)     \
    F(Value<uint16_t>, FundOutMarketId,  fund_out_market_id)      \
    F(Text<12>,        FundInAccountId,  fund_in_account_id)      \
    F(Value<uint16_t>, FundInMarketId,   fund_in_market_id)
// Both credit amount requests expand this before their amounts. A field added to the shared head
// lands in both of them, so both wire messages must have it. No entry is Masked because the head
// has no password row.
#define ZOR_PRINT_PartitionTransferHead(P)                                         \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, branch_id, BranchId) P(Text, fund_out_account_id, FundOutAccountId)    \
    P(Int, fund_out_market_id, FundOutMarketId)                                    \
    P(Text, fund_in_account_id, FundInAccountId)                                   \
    P(Int, fund_in_market_id, FundInMarketId)

// One amount follows the head, and an amount out of range is reported as "(value)". The table has
// no currency, password or fund_property row, and the request has no presets, so the caller sets
// everything that differs from the wire defaults.
#define ZOR_REQ_ROWS_ZORReqExternalInsTETransCrdbuyAmountReqMsg(F, M) \
    ZOR_REQ_ROWS_PartitionTransferHead(F, M)                          \
    F(Amount, Value, value)
// The amount uses Fixed4 to match its Amount row, as the money fields of the other transfers do.
#define ZOR_PRINT_ZORReqExternalInsTETransCrdbuyAmountReqMsg(P) \
    ZOR_PRINT_PartitionTransferHead(P) P(Fixed4, value, Value)

// The three amounts share one range bit and one text.
#define ZOR_REQ_ROWS_ZORReqExternalInsTETransCreditAmountReqMsg(F, M) \
    ZOR_REQ_ROWS_PartitionTransferHead(F, M)                          \
    F(Amount, TotalValue,  total_value)                               \
    F(Amount, FundValue,   fund_value)                                \
    F(Amount, StocksValue, stocks_value)
// The caller supplies all three amounts; the rows do not derive one from another. Because they
// share a range bit, the text does not tell which one failed: with a good total_value and a
// fund_value out of range, the report still reads "(total_value)".
#define ZOR_PRINT_ZORReqExternalInsTETransCreditAmountReqMsg(P)                    \
    ZOR_PRINT_PartitionTransferHead(P) P(Fixed4, total_value, TotalValue)          \
    P(Fixed4, fund_value, FundValue) P(Fixed4, stocks_value, StocksValue)

// Uses the same wire message as the cash transfer ZORReqCashExtFundTransferOtherMsg, but with
// other rows. currency has an accessor here and no preset, so it is not filled with CNY and the
// caller must set it. password and fund_property have no rows and keep the wire defaults.
#define ZOR_REQ_ROWS_ZORReqMarginExtFundTransferOtherMsg(F, M) \
    F(Text<16>,        CustId,        cust_id)                 \
    F(Text<16>,        FundAccountId, fund_account_id)         \
    F(Text<12>,        AccountId,     account_id)              \
    F(Text<10>,        BranchId,      branch_id)               \
    F(Text<4>,         Currency,      currency)                \
    F(Value<uint8_t>,  TransferWay,   transfer_way)            \
    F(Amount,          TransferValue, transfer_value)          \
    F(Value<uint16_t>, MarketId,      market_id)
// currency is shown here, unlike in the cash print table over the same wire message, because this
// request has a row for it. There is no password row and so no Masked entry.
#define ZOR_PRINT_ZORReqMarginExtFundTransferOtherMsg(P)                           \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, account_id, AccountId) P(Text, branch_id, BranchId)                    \
    P(Text, currency, Currency) P(Int, transfer_way, TransferWay)                  \
    P(Fixed4, transfer_value, TransferValue) P(Int, market_id, MarketId)

// Uses the same wire message as the cash request ZORReqCashExternalInsTETransFundReqMsg, with the
// presets the other way round: fund_property starts as '0' and currency at the wire default, where
// the cash request starts currency as CNY and leaves fund_property alone. Both fields have rows
// here, so a caller can replace either. password has no row in this table.
#define ZOR_REQ_ROWS_ZORReqMarginExternalInsTETransFundReqMsg(F, M) \
    F(Text<16>,        CustId,           cust_id)                   \
    F(Text<16>,        FundAccountId,    fund_account_id)           \
    F(Text<10>,        BranchId,         branch_id)                 \
    F(Text<4>,         Currency,         currency)                  \
    F(Text<12>,        FundOutAccountId, fund_out_account_id)       \
    F(Value<uint16_t>, FundOutMarketId,  fund_out_market_id)        \
    F(Text<12>,        FundInAccountId,  fund_in_account_id)        \
    F(Value<uint16_t>, FundInMarketId,   fund_in_market_id)         \
    F(Amount,          Value,            value)                     \
    F(Value<char>,     FundProperty,     fund_property)
// fund_property goes through Char, so the preset is shown as the character 0; as a number it would
// be 48 in ASCII.
#define ZOR_PRINT_ZORReqMarginExternalInsTETransFundReqMsg(P)                      \
    P(Text, cust_id, CustId) P(Text, fund_account_id, FundAccountId)               \
    P(Text, branch_id, BranchId) P(Text, currency, Currency)                       \
    P(Text, fund_out_account_id, FundOutAccountId)                                 \
    P(Int, fund_out_market_id, FundOutMarketId)                                    \
    P(Text, fund_in_account_id, FundInAccountId)                                   \
    P(Int, fund_in_market_id, FundInMarketId) P(Fixed4, value, Value)              \
    P(Char, fund_property, FundProperty)
// clang-format on

ZOR_WIRE_REQUEST_CLASS(ZORReqCashBankSecuritiesFundTransferOtherMsg,
                       vob::VobMsgCashBankSecuritiesFundTransfer_v8, "(transfer_value)")
ZOR_WIRE_REQUEST_CLASS(ZORReqCashExtFundTransferOtherMsg, vob::VobMsgExtFundTransfer_v8,
                       "(transfer_value)")
ZOR_WIRE_REQUEST_CLASS(ZORReqCashExtRealtimeFundQueryMsg, vob::VobMsgExtRealtimeQueryFund_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqCashExternalInsTETransFundReqMsg, vob::VobExternalInsTETransFundReq_v8,
                       "(value)")
ZOR_WIRE_REQUEST_CLASS(ZORReqExtShareTransferMsg, vob::VobMsgExternalShareTransfer_v8, "")
ZOR_WIRE_REQUEST_CLASS(ZORReqExternalInsTETransCrdbuyAmountReqMsg,
                       vob::VobExternalInsTETransCrdbuyAmountReq_v8, "(value)")
ZOR_WIRE_REQUEST_CLASS(ZORReqExternalInsTETransCreditAmountReqMsg,
                       vob::VobExternalInsTETransCreditAmountReq_v8, "(total_value)")
ZOR_WIRE_REQUEST_CLASS(ZORReqMarginExtFundTransferOtherMsg, vob::VobMsgExtFundTransfer_v8,
                       "(transfer_value)")
ZOR_WIRE_REQUEST_CLASS(ZORReqMarginExternalInsTETransFundReqMsg,
                       vob::VobExternalInsTETransFundReq_v8, "(value)")

}  // namespace zovuv_ori
}  // namespace zor
