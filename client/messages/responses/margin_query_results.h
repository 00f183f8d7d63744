/*
 * Builds the thirteen margin result classes and their converters from row lists. Each list goes
 * first to ZOR_RSP_IMPL_CLASS, always with kNoByteForm, and then to a converter derived from
 * MarginResultView, which reads the wire message by record index. Most converters come whole from
 * a macro; the fund and order ones are written out because they have getters that no single wire
 * field can answer. Lists over messages shared with the cash queries reuse common row fragments,
 * so a change to a fragment reaches every list that names it. The scale is chosen row by row,
 * Fixed<4> for money and Fixed<2> for shares, and must follow what the field holds in that result.
 */
#pragma once

// Results of the margin (credit) account queries. The fund, maximum-quantity, usable-balance,
// fund-liability and margin-trading private-amount results are flat, one callback each; the
// others give one callback per record, paged. The fund, maximum-quantity, order, share and
// trade-order results read the cash queries' result messages. Money is the wire's integer
// / 10000 and shares / 100, so fields of one name scale by what they hold in each result:
// today_repay is money in the fund liability and shares in the share liability and the
// contracts, private_amount money for margin trading and shares for securities lending.

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "client/messages/framework/response.h"
#include "client/messages/responses/cash_query_results.h"
#include "client/messages/responses/query_result_rows.h"
#include "client/wire/queries_cash/fund_query_messages.h"
#include "client/wire/queries_cash/max_order_qty_messages.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "client/wire/queries_cash/share_query_messages.h"
#include "client/wire/queries_cash/trade_query_messages.h"
#include "client/wire/queries_margin/contract_specifications_messages.h"
#include "client/wire/queries_margin/credit_amount_messages.h"
#include "client/wire/queries_margin/fund_liability_messages.h"
#include "client/wire/queries_margin/margin_trading_private_amount_messages.h"
#include "client/wire/queries_margin/margin_underlying_messages.h"
#include "client/wire/queries_margin/margin_useable_messages.h"
#include "client/wire/queries_margin/securities_lending_private_amount_messages.h"
#include "client/wire/queries_margin/share_liability_messages.h"
#include "zor_zovuv_ori/zor_rsp_margin_query_messages.h"

namespace zor {
namespace zovuv_ori {

// clang-format off
// Accessor, print form and field, in slot order. H: the message head (every field of a flat
// message); R: the record at the cursor; X: the converter's own rule.
#define ZOR_RSP_ROWS_ZORRspMarginFundQueryResultMsg(H, R, N, X)                                    \
    ZOR_RSP_ROWS_FundBalances(H)                                                                   \
    X(Text<4>,         Currency,               Text,   currency)                                   \
    ZOR_RSP_ROWS_FundOwner(H)                                                                      \
    H(Fixed<4>,        CreditSellFrozen,       Fixed4, credit_sell_frozen,   credit_sell_frozen)   \
    H(Fixed<4>,        CreditSellOccupied,     Fixed4, credit_sell_occupied, credit_sell_occupied) \
    H(Fixed<4>,        CreditSellPreOccupied,  Fixed4, credit_sell_pre_occupied,                   \
      credit_sell_pre_occupied)                                                                    \
    H(Fixed<4>,        InitCreditSell,         Fixed4, init_credit_sell,     init_credit_sell)

// The cash class's accessors over the same message.
#define ZOR_RSP_ROWS_ZORRspMarginMaxOrderQueryResultMsg                                            \
    ZOR_RSP_ROWS_ZORRspCashMaxOrderQueryResultMsg

// Made of two shared fragments with nothing between them; a row that only the margin order should
// have would go here, at its slot, rather than into a fragment. All four row macros are passed on,
// so the fragments can mix head rows, record rows and rows the converter answers itself.
#define ZOR_RSP_ROWS_ZORRspMarginOrderQueryResultMsg(H, R, N, X)                                   \
    ZOR_RSP_ROWS_OrderRecordFront(H, R, N, X)                                                      \
    ZOR_RSP_ROWS_OrderRecordBack(H, R, N, X)

// The same two fragments as the cash share list, but without the EtfRedemptionQty row that the
// cash list puts between them. Both converters read the same wire message, so the only difference
// in rows is that a margin share result has no accessor for that quantity. Since the fragments are
// common to both, a row added to either one appears in the cash and the margin result alike, and
// shifts the slots after it in both.
#define ZOR_RSP_ROWS_ZORRspMarginShareQueryResultMsg(H, R, N, X)                                   \
    ZOR_RSP_ROWS_ShareRecordFront(H, R, N, X)                                                      \
    ZOR_RSP_ROWS_ShareRecordBack(H, R, N, X)

// Joins the front and back fragments directly, as the order and share lists do. Its converter is
// made by a macro that is given no getters of its own, so a row here that needs a rule instead of
// a wire field would mean writing the converter out, as is done for the order result.
#define ZOR_RSP_ROWS_ZORRspMarginTradeOrderQueryResultMsg(H, R, N, X)                              \
    ZOR_RSP_ROWS_TradeRecordFront(H, R, N, X)                                                      \
    ZOR_RSP_ROWS_TradeRecordBack(H, R, N, X)

// One contract per record; just the account part comes from the head. Amounts and the price are
// scaled by 10000 and quantities by 100: an opening_qty of 120000 reads 1200.00, an opening_price
// of 85000 reads 8.5000 and an opening_amt of 102000000 reads 10200.0000. Each is its own wire
// field, so nothing here makes the amount equal quantity times price. today_repay is Fixed<2>,
// unlike the money field of that name in the fund liability. deposit_ration is passed as the raw
// integer. The uint8_t codes use the Int form and print as numbers, while close_out_flag uses Char
// and prints as a character.
#define ZOR_RSP_ROWS_ZORRspMarginQueryContractSpecificationsQueryResultMsg(H, R, N, X)             \
    ZOR_RSP_ROWS_AccountHead(H)                                                                    \
    R(Text<10>,        BranchId,               Text,   branch_id,            branch_id)            \
    R(Value<int64_t>,  OpeningDate,            Int,    opening_date,         opening_date)         \
    R(Text<32>,        OpeningSerialNum,       Text,   opening_serial_num,   opening_serial_num)   \
    R(Value<uint16_t>, MarketId,               Int,    market_id,            market_id)            \
    R(Text<8>,         SecurityId,             Text,   security_id,          security_id)          \
    R(Value<uint8_t>,  CreditIdentification,   Int,    credit_identification,                      \
      credit_identification)                                                                       \
    R(Fixed<4>,        OpeningAmt,             Fixed4, opening_amt,          opening_amt)          \
    R(Fixed<4>,        TradingAmt,             Fixed4, trading_amt,          trading_amt)          \
    R(Fixed<2>,        OpeningQty,             Fixed2, opening_qty,          opening_qty)          \
    R(Fixed<4>,        OpeningPrice,           Fixed4, opening_price,        opening_price)        \
    R(Fixed<4>,        RepaymentAmt,           Fixed4, repayment_amt,        repayment_amt)        \
    R(Fixed<2>,        RepaymentQty,           Fixed2, repayment_qty,        repayment_qty)        \
    R(Value<int64_t>,  ExpirationDate,         Int,    expiration_date,      expiration_date)      \
    R(Value<uint8_t>,  InterestRateProduct,    Int,    interest_rate_product,                      \
      interest_rate_product)                                                                       \
    R(Value<uint32_t>, RollOverNumber,         Int,    roll_over_number,     roll_over_number)     \
    R(Value<uint64_t>, DepositRation,          Int,    deposit_ration,       deposit_ration)       \
    R(Text<32>,        AssociateSerialNum,     Text,   associate_serial_num, associate_serial_num) \
    R(Value<int64_t>,  AssociateDate,          Int,    associate_date,       associate_date)       \
    R(Fixed<4>,        UnsettledInterest,      Fixed4, unsettled_interest,   unsettled_interest)   \
    R(Fixed<4>,        UnsettledDefaultInterest, Fixed4, unsettled_default_interest,               \
      unsettled_default_interest)                                                                  \
    R(Value<uint8_t>,  FirstUsePrivateAmount,  Int,    first_use_private_amount,                   \
      first_use_private_amount)                                                                    \
    R(Text<24>,        ContractSerialNum,      Text,   contract_serial_num,  contract_serial_num)  \
    R(Fixed<2>,        TodayRepay,             Fixed2, today_repay,          today_repay)          \
    R(Fixed<4>,        CrdRequired,            Fixed4, crd_required,         crd_required)         \
    R(Value<char>,     CloseOutFlag,           Char,   close_out_flag,       close_out_flag)

// All the amounts are money, so a wire financing_amount of 5000000 reads 500.0000. branch_id is an
// R row here, while the usable balance, fund liability and margin-trading private-amount lists
// take it from the head: within one answer the branch can change from record to record, and the
// amounts must be read together with the branch of the same record.
#define ZOR_RSP_ROWS_ZORRspMarginQueryCreditAmountQueryResultMsg(H, R, N, X)                       \
    ZOR_RSP_ROWS_AccountHead(H)                                                                    \
    R(Text<10>,        BranchId,               Text,   branch_id,            branch_id)            \
    R(Fixed<4>,        FinancingSecurityAmount, Fixed4, financing_security_amount,                 \
      financing_security_amount)                                                                   \
    R(Fixed<4>,        FinancingAmount,        Fixed4, financing_amount,     financing_amount)     \
    R(Fixed<4>,        SecurityAmount,         Fixed4, security_amount,      security_amount)      \
    R(Fixed<4>,        FinancingRequiredAmount, Fixed4, financing_required_amount,                 \
      financing_required_amount)                                                                   \
    R(Fixed<4>,        SecurityRequiredAmount, Fixed4, security_required_amount,                   \
      security_required_amount)

// Has head rows only, so no value depends on the cursor and the single callback carries the whole
// answer. The balance is money: 12345678 on the wire reads 1234.5678. An R row added here would
// need a message that holds records, and paging with it.
#define ZOR_RSP_ROWS_ZORRspMarginQueryMarginUseableQueryResultMsg(H, R, N, X)                      \
    ZOR_RSP_ROWS_AccountHead(H)                                                                    \
    H(Text<10>,        BranchId,               Text,   branch_id,            branch_id)            \
    H(Fixed<4>,        MarginUseableBalance,   Fixed4, margin_useable_balance,                     \
      margin_useable_balance)

// The proportion and the ratios pass unscaled.
#define ZOR_RSP_ROWS_ZORRspMarginUnderlyingQueryResultMsg(H, R, N, X)                              \
    ZOR_RSP_ROWS_AccountHead(H)                                                                    \
    R(Value<uint16_t>, MarketId,               Int,    market_id,            market_id)            \
    R(Text<8>,         SecurityId,             Text,   security_id,          security_id)          \
    R(Text<32>,        UnderlyingType,         Text,   underlying_type,      underlying_type)      \
    R(Value<int64_t>,  TranslationProportion,  Int,    translation_proportion,                     \
      translation_proportion)                                                                      \
    R(Text<32>,        BusinessSwitch,         Text,   business_switch,      business_switch)      \
    R(Value<uint64_t>, FinancingGuaranteeRatio, Int,    financing_guarantee_ratio,                 \
      financing_guarantee_ratio)                                                                   \
    R(Value<uint64_t>, SecurityGuaranteeRatio, Int,    security_guarantee_ratio,                   \
      security_guarantee_ratio)

// Money throughout.
#define ZOR_RSP_ROWS_ZORRspMarginQueryFundLiabilityQueryResultMsg(H, R, N, X)                      \
    ZOR_RSP_ROWS_AccountHead(H)                                                                    \
    H(Text<10>,        BranchId,               Text,   branch_id,            branch_id)            \
    H(Text<4>,         Currency,               Text,   currency,             currency)             \
    H(Fixed<4>,        RealTimeBalance,        Fixed4, real_time_balance,    real_time_balance)    \
    H(Fixed<4>,        InitBalance,            Fixed4, init_balance,         init_balance)         \
    H(Fixed<4>,        SettleUnpayInterest,    Fixed4, settle_unpay_interest,                      \
      settle_unpay_interest)                                                                       \
    H(Fixed<4>,        SettleUnpayPenalty,     Fixed4, settle_unpay_penalty, settle_unpay_penalty) \
    H(Fixed<4>,        UnpayInterest,          Fixed4, unpay_interest,       unpay_interest)       \
    H(Fixed<4>,        UnpayPenalty,           Fixed4, unpay_penalty,        unpay_penalty)        \
    H(Fixed<4>,        TodayOpen,              Fixed4, today_open,           today_open)           \
    H(Fixed<4>,        TodayRepay,             Fixed4, today_repay,          today_repay)          \
    H(Fixed<4>,        CrdBuyRequired,         Fixed4, crd_buy_required,     crd_buy_required)     \
    H(Fixed<4>,        CrdSellRequired,        Fixed4, crd_sell_required,    crd_sell_required)    \
    H(Fixed<4>,        CrdBuyUnTrade,          Fixed4, crd_buy_un_trade,     crd_buy_un_trade)     \
    H(Fixed<4>,        CrdSellUnTrade,         Fixed4, crd_sell_un_trade,    crd_sell_un_trade)    \
    H(Fixed<4>,        TempAdd,                Fixed4, temp_add,             temp_add)             \
    H(Fixed<4>,        TempSub,                Fixed4, temp_sub,             temp_sub)             \
    H(Value<uint8_t>,  TePartitionNo,          Int,    te_partition_no,      te_partition_no)      \
    H(Fixed<4>,        PrivateAmountOccupied,  Fixed4, private_amount_occupied,                    \
      private_amount_occupied)                                                                     \
    H(Fixed<4>,        PublicAmountOccupied,   Fixed4, public_amount_occupied,                     \
      public_amount_occupied)                                                                      \
    H(Fixed<4>,        PrivateAmountFrozen,    Fixed4, private_amount_frozen,                      \
      private_amount_frozen)                                                                       \
    H(Fixed<4>,        PublicAmountFrozen,     Fixed4, public_amount_frozen, public_amount_frozen) \
    H(Fixed<4>,        TodayDesignateRepayAmt, Fixed4, today_designate_repay_amt,                  \
      today_designate_repay_amt)

// Shares, but for the market value and the margin.
#define ZOR_RSP_ROWS_ZORRspMarginQueryShareLiabilityQueryResultMsg(H, R, N, X)                     \
    ZOR_RSP_ROWS_AccountHead(H)                                                                    \
    R(Text<8>,         SecurityId,             Text,   security_id,          security_id)          \
    R(Text<40>,        SecuritySymbol,         Text,   security_symbol,      security_symbol)      \
    R(Value<uint16_t>, MarketId,               Int,    market_id,            market_id)            \
    R(Fixed<2>,        RealTimeQty,            Fixed2, real_time_qty,        real_time_qty)        \
    R(Fixed<4>,        MarketValue,            Fixed4, market_value,         market_value)         \
    R(Fixed<2>,        InitQty,                Fixed2, init_qty,             init_qty)             \
    R(Fixed<2>,        TodayOpen,              Fixed2, today_open,           today_open)           \
    R(Fixed<2>,        TodayRepay,             Fixed2, today_repay,          today_repay)          \
    R(Fixed<2>,        TodayLeaves,            Fixed2, today_leaves,         today_leaves)         \
    R(Fixed<4>,        MarginRequired,         Fixed4, margin_required,      margin_required)      \
    R(Fixed<2>,        TempAdd,                Fixed2, temp_add,             temp_add)             \
    R(Fixed<2>,        TempSub,                Fixed2, temp_sub,             temp_sub)             \
    R(Fixed<2>,        TodayDesignateRepayQty, Fixed2, today_designate_repay_qty,                  \
      today_designate_repay_qty)

// Money.
#define ZOR_RSP_ROWS_ZORRspMarginTradingPrivateAmoutQueryResultMsg(H, R, N, X)                     \
    ZOR_RSP_ROWS_AccountHead(H)                                                                    \
    H(Text<10>,        BranchId,               Text,   branch_id,            branch_id)            \
    H(Fixed<4>,        PrivateAmount,          Fixed4, private_amount,       private_amount)       \
    H(Fixed<4>,        PrivateAmountOccupied,  Fixed4, private_amount_occupied,                    \
      private_amount_occupied)                                                                     \
    H(Fixed<4>,        PublicAmountOccupied,   Fixed4, public_amount_occupied,                     \
      public_amount_occupied)                                                                      \
    H(Value<uint8_t>,  FirstUsePrivateAmount,  Int,    first_use_private_amount,                   \
      first_use_private_amount)                                                                    \
    H(Fixed<4>,        PrivateAvailable,       Fixed4, private_available,    private_available)    \
    H(Fixed<4>,        PublicAvailable,        Fixed4, public_available,     public_available)

// Shares.
#define ZOR_RSP_ROWS_ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg(H, R, N, X)     \
    ZOR_RSP_ROWS_AccountHead(H)                                                                    \
    R(Value<uint16_t>, MarketId,               Int,    market_id,            market_id)            \
    R(Text<8>,         SecurityId,             Text,   security_id,          security_id)          \
    R(Fixed<2>,        PrivateAmount,          Fixed2, private_amount,       private_amount)       \
    R(Fixed<2>,        PrivateAmountOccupied,  Fixed2, private_amount_occupied,                    \
      private_amount_occupied)                                                                     \
    R(Fixed<2>,        PublicAmountOccupied,   Fixed2, public_amount_occupied,                     \
      public_amount_occupied)                                                                      \
    R(Value<uint8_t>,  FirstUsePrivateAmount,  Int,    first_use_private_amount,                   \
      first_use_private_amount)                                                                    \
    R(Fixed<2>,        RefEndQty,              Fixed2, ref_end_qty,          ref_end_qty)          \
    R(Fixed<2>,        PrivateAvailable,       Fixed2, private_available,    private_available)    \
    R(Fixed<2>,        PublicAvailable,        Fixed2, public_available,     public_available)     \
    R(Fixed<2>,        TodayRepayQty,          Fixed2, today_repay_qty,      today_repay_qty)
// clang-format on

ZOR_RSP_IMPL_CLASS(ZORRspMarginFundQueryResultMsg, ZOR_RSP_ROWS_ZORRspMarginFundQueryResultMsg,
                   kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginMaxOrderQueryResultMsg,
                   ZOR_RSP_ROWS_ZORRspMarginMaxOrderQueryResultMsg, kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginOrderQueryResultMsg, ZOR_RSP_ROWS_ZORRspMarginOrderQueryResultMsg,
                   kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginShareQueryResultMsg, ZOR_RSP_ROWS_ZORRspMarginShareQueryResultMsg,
                   kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginTradeOrderQueryResultMsg,
                   ZOR_RSP_ROWS_ZORRspMarginTradeOrderQueryResultMsg, kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginQueryContractSpecificationsQueryResultMsg,
                   ZOR_RSP_ROWS_ZORRspMarginQueryContractSpecificationsQueryResultMsg, kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginQueryCreditAmountQueryResultMsg,
                   ZOR_RSP_ROWS_ZORRspMarginQueryCreditAmountQueryResultMsg, kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginQueryMarginUseableQueryResultMsg,
                   ZOR_RSP_ROWS_ZORRspMarginQueryMarginUseableQueryResultMsg, kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginUnderlyingQueryResultMsg,
                   ZOR_RSP_ROWS_ZORRspMarginUnderlyingQueryResultMsg, kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginQueryFundLiabilityQueryResultMsg,
                   ZOR_RSP_ROWS_ZORRspMarginQueryFundLiabilityQueryResultMsg, kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginQueryShareLiabilityQueryResultMsg,
                   ZOR_RSP_ROWS_ZORRspMarginQueryShareLiabilityQueryResultMsg, kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginTradingPrivateAmoutQueryResultMsg,
                   ZOR_RSP_ROWS_ZORRspMarginTradingPrivateAmoutQueryResultMsg, kNoByteForm)
ZOR_RSP_IMPL_CLASS(ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg,
                   ZOR_RSP_ROWS_ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg,
                   kNoByteForm)

// The margin converters read records by index from the wire message alone: dispatch calls no
// First or Advance on them (the wire's own record iterator serves only a byte form, which these
// classes do not have). Off the records a character reads NUL, its empty value, where the wire
// gives the blank it builds.
template <class Derived, class PublicImpl, class Wire>
class MarginResultView : public msg::ResultView<Derived, PublicImpl, Wire> {
    using Base = msg::ResultView<Derived, PublicImpl, Wire>;

public:
    using Base::Base;
    // Goes together with the two deleted functions below: if this were true, dispatch code that
    // walked the records by iterator would no longer compile for a margin converter. A converter
    // that really needs the iterator has to change all three together.
    static constexpr bool kIterator = false;
    // Deleted rather than left out, because a declaration here hides any function of that name in
    // the base. A call made on a margin converter then stops the build, instead of moving an
    // iterator that the reads by index would not follow.
    void First() = delete;
    void Advance() = delete;

protected:
    // Reads field F, one of the RecordLayout constants, of the record at the cursor. It hides the
    // base's Record of the same name, so calls in the derived converters, such as those in
    // GetOrdSign, come here first. The function is not virtual: code in the base that calls its
    // own Record does not get the NUL rule below.
    template <size_t F>
    auto Record() const {
        // The word template is required because Base depends on the template parameters; without
        // it the < would be parsed as a comparison. Plain auto drops any const or reference, which
        // lets the type test below compare with char itself. The read comes before the range
        // check, so the base's Record has to yield a value off the records too.
        auto value = Base::template Record<F>();
        // Must stay if constexpr. The return type is deduced, and for an int64_t field a plain if
        // would leave two returns of different types, char and int64_t, which does not compile.
        // With the branch discarded for other types, only the final return counts. The test is for
        // char exactly: uint8_t and bool are distinct types and pass through as the base gave
        // them.
        if constexpr (std::is_same_v<decltype(value), char>) {
            // With two records, indexes 0 and 1 keep the character read and index 2 gives NUL;
            // with no records index 0 already gives NUL. this-> is needed because both functions
            // come from a base that depends on the template parameters, where an unqualified name
            // would not be looked up.
            if (this->RecordIndex() >= this->RecordCount()) return '\0';
        }
        // Reached by char fields on a record and by every other type in all cases, so off the
        // records a number or a text is whatever the base's Record returns there.
        return value;
    }
};

// Its currency is always CNY: the message is the account's one balance.
class ZORRspMarginFundQueryResultMsg_VobMsgExtQueryResultFund_v8 final
    : public MarginResultView<ZORRspMarginFundQueryResultMsg_VobMsgExtQueryResultFund_v8,
                              ZORRspMarginFundQueryResultMsgImpl,
                              vob::VobMsgExtQueryResultFund_v8> {
public:
    using MarginResultView::MarginResultView;
    // Gives the getters of the H rows their wire reads. The currency is an X row, which names no
    // wire field, so the getter below has to supply the value by hand. It returns a string
    // literal, which stays valid after the converter is gone. Another field without a wire source
    // would follow the same pattern: an X row in the list and an override here.
    ZOR_RSP_READS(ZOR_RSP_ROWS_ZORRspMarginFundQueryResultMsg)
    const char* GetCurrency() override { return "CNY"; }
};

// Converter for margin orders, written out because two of its values are worked out rather than
// copied: the sign flag comes from whether an original order number is present, and the status
// text from the reject codes and the market. Both are computed when asked for, from the record at
// the cursor, so they change as the cursor moves and should be read while it stands on the order
// in question.
class ZORRspMarginOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8 final
    : public MarginResultView<ZORRspMarginOrderQueryResultMsg_VobMsgExtQueryResultOrder_v8,
                              ZORRspMarginOrderQueryResultMsgImpl,
                              vob::VobMsgExtQueryResultOrder_v8> {
public:
    using MarginResultView::MarginResultView;
    // Covers the rows that are plain wire reads; the two getters declared after it are the ones
    // with a rule. Their bodies are in the source file, which is where order_status_text.h is
    // included, so users of this header do not depend on it.
    ZOR_RSP_READS(ZOR_RSP_ROWS_ZORRspMarginOrderQueryResultMsg)

    uint8_t GetOrdSign() override;
    // The status is passed as the gateway sent it; its text is the reject code's.
    const char* GetOrderStatusInfo() override;

private:
    // Storage lent to OrderStatusText by GetOrderStatusInfo, kept as a member so that it outlives
    // the call. It belongs to this converter and there is one for all records, so treat a returned
    // text as good only until the next call on the same object or its destruction, and copy it to
    // keep it longer.
    std::string order_status_info_;
};

// From here on the results need no getter of their own, so the macro builds each converter from
// its wire message and row list. The first argument is the base class: naming MarginResultView
// gives these converters the reads by index and the NUL for a char off the records, even where a
// cash converter reads the same message, as with the share result. A further margin result needs a
// row list, a ZOR_RSP_IMPL_CLASS line with kNoByteForm and a converter on this base, and a
// destructor that is declared but not defined in its class needs its one definition in the source
// file.
ZOR_RSP_CONVERTER_CLASS_ON(MarginResultView, ZORRspMarginMaxOrderQueryResultMsg,
                           VobMsgExtQueryMaxOrderQtyResult_v8,
                           ZOR_RSP_ROWS_ZORRspMarginMaxOrderQueryResultMsg)
ZOR_RSP_CONVERTER_CLASS_ON(MarginResultView, ZORRspMarginShareQueryResultMsg,
                           VobMsgExtQueryResultShareEx_v8,
                           ZOR_RSP_ROWS_ZORRspMarginShareQueryResultMsg)
ZOR_RSP_CONVERTER_CLASS_ON(MarginResultView, ZORRspMarginTradeOrderQueryResultMsg,
                           VobMsgExtQueryResultTradeOrderEnhanceEx_v8,
                           ZOR_RSP_ROWS_ZORRspMarginTradeOrderQueryResultMsg)
ZOR_RSP_CONVERTER_CLASS_ON(MarginResultView, ZORRspMarginQueryContractSpecificationsQueryResultMsg,
                           VobMsgExtQueryResultContractSpecifications_v8,
                           ZOR_RSP_ROWS_ZORRspMarginQueryContractSpecificationsQueryResultMsg)
ZOR_RSP_CONVERTER_CLASS_ON(MarginResultView, ZORRspMarginQueryCreditAmountQueryResultMsg,
                           VobMsgExtQueryResultCreditAmount_v8,
                           ZOR_RSP_ROWS_ZORRspMarginQueryCreditAmountQueryResultMsg)
ZOR_RSP_CONVERTER_CLASS_ON(MarginResultView, ZORRspMarginQueryMarginUseableQueryResultMsg,
                           VobMsgExtQueryResultMarginUseable_v8,
                           ZOR_RSP_ROWS_ZORRspMarginQueryMarginUseableQueryResultMsg)
ZOR_RSP_CONVERTER_CLASS_ON(MarginResultView, ZORRspMarginUnderlyingQueryResultMsg,
                           VobMsgExtQueryResultMarginUnderlying_v8,
                           ZOR_RSP_ROWS_ZORRspMarginUnderlyingQueryResultMsg)
ZOR_RSP_CONVERTER_CLASS_ON(MarginResultView, ZORRspMarginQueryFundLiabilityQueryResultMsg,
                           VobMsgExtQueryResultFundLiability_v8,
                           ZOR_RSP_ROWS_ZORRspMarginQueryFundLiabilityQueryResultMsg)
ZOR_RSP_CONVERTER_CLASS_ON(MarginResultView, ZORRspMarginQueryShareLiabilityQueryResultMsg,
                           VobMsgExtQueryResultShareLiability_v8,
                           ZOR_RSP_ROWS_ZORRspMarginQueryShareLiabilityQueryResultMsg)
ZOR_RSP_CONVERTER_CLASS_ON(MarginResultView, ZORRspMarginTradingPrivateAmoutQueryResultMsg,
                           VobExtMsgQueryResultMarginTradingPrivateAmountInfo_v8,
                           ZOR_RSP_ROWS_ZORRspMarginTradingPrivateAmoutQueryResultMsg)
ZOR_RSP_CONVERTER_CLASS_ON(
    MarginResultView, ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg,
    VobMsgExtQueryResultSecuritiesLendingPrivateAmountInfo_v8,
    ZOR_RSP_ROWS_ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg)

}  // namespace zovuv_ori
}  // namespace zor
