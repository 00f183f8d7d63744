/*
 * Declares the read-only interfaces through which a client reads the answers to its margin account
 * queries. The classes hold no data of their own: each is a set of pure virtual const getters,
 * filled in by a class derived from it. They share no base class and no state, so one result type
 * can change without touching another, and the same getter name may carry a different unit in the
 * next class. There is no factory and no serializing here, unlike in the cash fund result, so a
 * client that needs a value later copies it inside the callback.
 */
#pragma once

// Results of the margin (credit) account queries. None of these classes can be created or kept:
// an object exists only during its callback. A result with records comes as one callback per
// record, the record getters reading the record of that callback and the account getters the
// answer's head; an answer without records still gives one callback, with the record getters
// giving 0 and "". A flat result comes as one callback, flagged as the last. When the gateway
// refuses the query, the one callback has every getter empty (0 and "").

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {

// Answer to ReqMarginFundQuery: the margin account's balances, in CNY.
class ZOR_API ZORRspMarginFundQueryResultMsg {
public:
    // Virtual, so that an object destroyed through this interface also runs the destructor of the
    // derived class that holds its data. It is declared here without a body, which lets the
    // library that exports the class supply the one definition instead of having it generated in
    // each client.
    virtual ~ZORRspMarginFundQueryResultMsg();

    // Client calls go through virtual table slots that follow the order of declaration. Inserting,
    // removing or swapping a getter shifts the slots behind it, and a client built earlier would
    // then call the wrong function until it is rebuilt. The same holds for the getter lists of the
    // classes below.
    virtual double GetLeavesValue() const = 0;
    virtual double GetInitLeavesValue() const = 0;
    virtual double GetFrozenAll() const = 0;
    virtual double GetAvailableT0() const = 0;
    virtual double GetAvailableT1() const = 0;
    virtual const char* GetCurrency() const = 0;       // always "CNY"
    // The limit counts characters without the closing zero, so a fixed buffer for a copy needs one
    // more byte: 17 here, 13 for GetAccountId. Keep a copy of the text, not the pointer, since the
    // object does not outlive the callback.
    virtual const char* GetFundAccountId() const = 0;  // at most 16 characters
    virtual const char* GetCustId() const = 0;         // 16
    virtual const char* GetAccountId() const = 0;      // 12
    // The getters above match those of ZORRspCashFundQueryResultMsg in name, type and order; from
    // here on they exist for the margin account alone. The two classes are still unrelated types,
    // so code that serves both needs a template or overloads, not a common pointer.
    virtual double GetCreditSellFrozen() const = 0;
    virtual double GetCreditSellOccupied() const = 0;
    virtual double GetCreditSellPreOccupied() const = 0;
    virtual double GetInitCreditSell() const = 0;

protected:
    // Has to be spelled out: declaring the copy constructor below, even as deleted, stops the
    // language from supplying a default constructor, and derived classes could then not be built.
    // Protected keeps it within reach of those classes only.
    ZORRspMarginFundQueryResultMsg() = default;
    // Deleting this also deletes the implicit copy constructor of a derived class, so a result
    // cannot be cloned by accident to outlive its callback.
    ZORRspMarginFundQueryResultMsg(const ZORRspMarginFundQueryResultMsg&) = delete;
    // Being abstract does not prevent assignment between two references to the interface. Without
    // this line, *a = *b would compile and copy nothing of the derived data.
    ZORRspMarginFundQueryResultMsg& operator=(const ZORRspMarginFundQueryResultMsg&) = delete;
};

// Answer to ReqMarginMaxOrderQtyQuery.
class ZOR_API ZORRspMarginMaxOrderQueryResultMsg {
public:
    virtual ~ZORRspMarginMaxOrderQueryResultMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetBranchId() const = 0;       // 10
    virtual const char* GetAccountId() const = 0;      // 12
    // A 0 is ambiguous: it may be the gateway's answer, or the empty getter of a refused query.
    // Look at the outcome of the query before telling a user that nothing can be ordered.
    virtual double GetMaxOrderQty() const = 0;
    virtual double GetTheoreticalOrderQty() const = 0;

protected:
    ZORRspMarginMaxOrderQueryResultMsg() = default;
    ZORRspMarginMaxOrderQueryResultMsg(const ZORRspMarginMaxOrderQueryResultMsg&) = delete;
    ZORRspMarginMaxOrderQueryResultMsg& operator=(const ZORRspMarginMaxOrderQueryResultMsg&) =
        delete;
};

// Answer to ReqMarginOrderQuery: one callback per order, page by page. GetOrdStatus is the
// gateway's status as it sent it.
class ZOR_API ZORRspMarginOrderQueryResultMsg {
public:
    virtual ~ZORRspMarginOrderQueryResultMsg();

    virtual const char* GetClientFeatureCode() const = 0;  // at most 1000 characters
    // uint8_t is a character type to C++ streams, so writing it to a log directly prints the
    // character with that code. Convert it to unsigned first to see the number. This applies to
    // the other uint8_t getters too.
    virtual uint8_t GetBusinessType() const = 0;
    virtual const char* GetSecurityId() const = 0;      // 8
    virtual const char* GetSecuritySymbol() const = 0;  // 40
    virtual uint16_t GetMarketId() const = 0;
    virtual const char* GetAccountId() const = 0;  // 12
    // In a callback without an order this is the zero character '\0', not the digit '0' (code 48
    // in ASCII). Test for '\0' before putting the value into a string, where it would end the text
    // early.
    virtual char GetSide() const = 0;
    virtual char GetOrdType() const = 0;
    // 1 for an order that cancels another one (GetOrigClOrdNo not 0), else 0.
    virtual uint8_t GetOrdSign() const = 0;
    // No mapping to a library enumeration takes place, so code that switches on it needs a default
    // branch for values it does not know.
    virtual uint8_t GetOrdStatus() const = 0;
    // The text of the order's reject code.
    virtual const char* GetOrderStatusInfo() const = 0;
    virtual int64_t GetTransactTime() const = 0;
    virtual double GetOrderPrice() const = 0;
    virtual double GetExecPrice() const = 0;
    virtual double GetOrderQty() const = 0;
    virtual double GetLeavesQty() const = 0;
    virtual double GetCumQty() const = 0;
    // Gives 0 in a callback that carries no order, so check it before storing the record. Keep it
    // in a 64-bit integer: a double holds every whole number only up to 9007199254740992, and
    // larger order numbers could merge.
    virtual int64_t GetClOrdNo() const = 0;
    virtual const char* GetOrderId() const = 0;  // 16
    // Text, and separate from the number that GetClOrdNo gives; the two cannot stand in for each
    // other as a lookup key.
    virtual const char* GetClOrdId() const = 0;  // 10
    // GetOrdSign follows from this value: 57 here gives a sign of 1, and 0 gives a sign of 0. A
    // callback without an order therefore also shows sign 0, just like an ordinary order.
    virtual int64_t GetOrigClOrdNo() const = 0;
    virtual double GetFrozenTradeValue() const = 0;
    virtual double GetFrozenFee() const = 0;
    virtual const char* GetCurrency() const = 0;  // 4
    virtual double GetOrderEntrustedAmt() const = 0;
    virtual double GetOrderCumTransactionAmt() const = 0;
    virtual char GetExecType() const = 0;
    // A number here, while the new-share hit result gives its security type as text, so the two
    // cannot be compared without a conversion.
    virtual uint16_t GetSecurityType() const = 0;
    virtual double GetCanceledQty() const = 0;
    virtual char GetOrderFlag() const = 0;
    virtual const char* GetCustId() const = 0;         // 16
    virtual const char* GetFundAccountId() const = 0;  // 16
    // Unsigned, unlike GetClOrdNo. Comparing the two directly converts the signed side, so that -1
    // would become 18446744073709551615.
    virtual uint64_t GetBatchClOrdNo() const = 0;

protected:
    ZORRspMarginOrderQueryResultMsg() = default;
    ZORRspMarginOrderQueryResultMsg(const ZORRspMarginOrderQueryResultMsg&) = delete;
    ZORRspMarginOrderQueryResultMsg& operator=(const ZORRspMarginOrderQueryResultMsg&) = delete;
};

// Answer to ReqMarginShareQuery: one callback per position, page by page.
class ZOR_API ZORRspMarginShareQueryResultMsg {
public:
    virtual ~ZORRspMarginShareQueryResultMsg();

    // Is "" when the account has no position, since that answer still makes one callback. Test it
    // before adding a row, or an empty portfolio shows up as one position of 0 shares.
    virtual const char* GetSecurityId() const = 0;      // at most 8 characters
    virtual const char* GetSecuritySymbol() const = 0;  // 40
    virtual uint16_t GetMarketId() const = 0;
    virtual const char* GetAccountId() const = 0;      // 12
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetBranchId() const = 0;       // 10
    virtual double GetInitQty() const = 0;
    // The order result has a getter of the same name, but that one reads an order and this one a
    // position.
    virtual double GetLeavesQty() const = 0;
    virtual double GetAvailableQty() const = 0;
    virtual double GetProfitLoss() const = 0;
    virtual double GetMarketValue() const = 0;
    virtual double GetCostPrice() const = 0;
    virtual double GetLastPrice() const = 0;
    virtual double GetStockBuy() const = 0;
    virtual double GetStockSale() const = 0;
    virtual uint16_t GetSecurityType() const = 0;
    virtual const char* GetCustId() const = 0;  // 16
    virtual double GetRealizeProfitLoss() const = 0;
    virtual const char* GetExtraInfo() const = 0;  // 1000

protected:
    ZORRspMarginShareQueryResultMsg() = default;
    ZORRspMarginShareQueryResultMsg(const ZORRspMarginShareQueryResultMsg&) = delete;
    ZORRspMarginShareQueryResultMsg& operator=(const ZORRspMarginShareQueryResultMsg&) = delete;
};

// Answer to ReqMarginTradeOrderQuery: one callback per trade, page by page.
class ZOR_API ZORRspMarginTradeOrderQueryResultMsg {
public:
    virtual ~ZORRspMarginTradeOrderQueryResultMsg();

    virtual uint8_t GetBusinessType() const = 0;
    virtual const char* GetSecurityId() const = 0;      // at most 8 characters
    virtual const char* GetSecuritySymbol() const = 0;  // 40
    virtual uint16_t GetMarketId() const = 0;
    virtual const char* GetAccountId() const = 0;  // 12
    virtual char GetSide() const = 0;
    virtual char GetOrdType() const = 0;
    virtual char GetExecType() const = 0;
    virtual const char* GetExecId() const = 0;  // 32
    // Callbacks come per trade, not per order: an order filled by 300 and then 200 shares gives
    // two of them. A map keyed on this number alone would keep just one of the two.
    virtual int64_t GetClOrdNo() const = 0;
    virtual const char* GetOrderId() const = 0;  // 16
    virtual const char* GetClOrdId() const = 0;  // 10
    virtual int64_t GetTransactTime() const = 0;
    virtual double GetLastPx() const = 0;
    // Quantities and prices are binary floating point. When adding up trades to compare them with
    // an order, allow a small tolerance, as sums of decimal fractions are rarely exact: 0.1 + 0.2
    // does not equal 0.3.
    virtual double GetLastQty() const = 0;
    virtual double GetTotalValueTraded() const = 0;
    virtual double GetFee() const = 0;
    virtual const char* GetCurrency() const = 0;  // 4
    virtual uint16_t GetSecurityType() const = 0;
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetCustId() const = 0;         // 16
    virtual uint64_t GetBatchClOrdNo() const = 0;

protected:
    ZORRspMarginTradeOrderQueryResultMsg() = default;
    ZORRspMarginTradeOrderQueryResultMsg(const ZORRspMarginTradeOrderQueryResultMsg&) = delete;
    ZORRspMarginTradeOrderQueryResultMsg& operator=(const ZORRspMarginTradeOrderQueryResultMsg&) =
        delete;
};

// Answer to ReqMarginExtQueryContractSpecifications: one callback per contract, page by page.
class ZOR_API ZORRspMarginQueryContractSpecificationsQueryResultMsg {
public:
    virtual ~ZORRspMarginQueryContractSpecificationsQueryResultMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    virtual const char* GetBranchId() const = 0;       // 10
    virtual int64_t GetOpeningDate() const = 0;
    virtual const char* GetOpeningSerialNum() const = 0;  // 32
    virtual uint16_t GetMarketId() const = 0;
    virtual const char* GetSecurityId() const = 0;  // 8
    virtual uint8_t GetCreditIdentification() const = 0;
    virtual double GetOpeningAmt() const = 0;
    virtual double GetTradingAmt() const = 0;
    virtual double GetOpeningQty() const = 0;
    virtual double GetOpeningPrice() const = 0;
    virtual double GetRepaymentAmt() const = 0;
    virtual double GetRepaymentQty() const = 0;
    virtual int64_t GetExpirationDate() const = 0;
    virtual uint8_t GetInterestRateProduct() const = 0;
    virtual uint32_t GetRollOverNumber() const = 0;
    // An integer among doubles. Convert it before dividing, or the fraction is lost: 7 / 2 gives
    // 3.
    virtual uint64_t GetDepositRation() const = 0;
    virtual const char* GetAssociateSerialNum() const = 0;  // 32
    virtual int64_t GetAssociateDate() const = 0;
    virtual double GetUnsettledInterest() const = 0;
    virtual double GetUnsettledDefaultInterest() const = 0;
    // A small integer, not a sum of money, although its name ends like the amount getters.
    virtual uint8_t GetFirstUsePrivateAmount() const = 0;
    virtual const char* GetContractSerialNum() const = 0;  // 24
    virtual double GetTodayRepay() const = 0;              // a quantity
    virtual double GetCrdRequired() const = 0;
    virtual char GetCloseOutFlag() const = 0;

protected:
    ZORRspMarginQueryContractSpecificationsQueryResultMsg() = default;
    ZORRspMarginQueryContractSpecificationsQueryResultMsg(
        const ZORRspMarginQueryContractSpecificationsQueryResultMsg&) = delete;
    ZORRspMarginQueryContractSpecificationsQueryResultMsg& operator=(
        const ZORRspMarginQueryContractSpecificationsQueryResultMsg&) = delete;
};

// Answer to ReqMarginExtQueryCreditAmount: one callback per branch's amounts.
class ZOR_API ZORRspMarginQueryCreditAmountQueryResultMsg {
public:
    virtual ~ZORRspMarginQueryCreditAmountQueryResultMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    // Tells the callbacks of one answer apart. An account with several branches gets several
    // callbacks, so a handler that overwrites its stored amounts each time ends up with the last
    // branch only.
    virtual const char* GetBranchId() const = 0;       // 10
    virtual double GetFinancingSecurityAmount() const = 0;
    virtual double GetFinancingAmount() const = 0;
    virtual double GetSecurityAmount() const = 0;
    virtual double GetFinancingRequiredAmount() const = 0;
    virtual double GetSecurityRequiredAmount() const = 0;

protected:
    ZORRspMarginQueryCreditAmountQueryResultMsg() = default;
    ZORRspMarginQueryCreditAmountQueryResultMsg(
        const ZORRspMarginQueryCreditAmountQueryResultMsg&) = delete;
    ZORRspMarginQueryCreditAmountQueryResultMsg& operator=(
        const ZORRspMarginQueryCreditAmountQueryResultMsg&) = delete;
};

// Answer to ReqExtQueryMarginUseable.
class ZOR_API ZORRspMarginQueryMarginUseableQueryResultMsg {
public:
    virtual ~ZORRspMarginQueryMarginUseableQueryResultMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    virtual const char* GetBranchId() const = 0;       // 10
    // Gives 0 for a refused query as well as for an empty balance. After a refusal the identifiers
    // above are "" too.
    virtual double GetMarginUseableBalance() const = 0;

protected:
    ZORRspMarginQueryMarginUseableQueryResultMsg() = default;
    ZORRspMarginQueryMarginUseableQueryResultMsg(
        const ZORRspMarginQueryMarginUseableQueryResultMsg&) = delete;
    ZORRspMarginQueryMarginUseableQueryResultMsg& operator=(
        const ZORRspMarginQueryMarginUseableQueryResultMsg&) = delete;
};

// Answer to ReqMarginExtQueryMarginUnderlying: one callback per security, page by page. The
// proportion and the ratios are the gateway's integers, unscaled.
class ZOR_API ZORRspMarginUnderlyingQueryResultMsg {
public:
    virtual ~ZORRspMarginUnderlyingQueryResultMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    virtual uint16_t GetMarketId() const = 0;
    virtual const char* GetSecurityId() const = 0;      // 8
    virtual const char* GetUnderlyingType() const = 0;  // 32
    // Signed, whereas the two ratios below are unsigned; convert to one type before combining
    // them.
    virtual int64_t GetTranslationProportion() const = 0;
    virtual const char* GetBusinessSwitch() const = 0;  // 32
    // Subtracting a larger unsigned ratio wraps around instead of going negative: 3 - 5 gives
    // 18446744073709551614. Convert to a signed type or double first.
    virtual uint64_t GetFinancingGuaranteeRatio() const = 0;
    virtual uint64_t GetSecurityGuaranteeRatio() const = 0;

protected:
    ZORRspMarginUnderlyingQueryResultMsg() = default;
    ZORRspMarginUnderlyingQueryResultMsg(const ZORRspMarginUnderlyingQueryResultMsg&) = delete;
    ZORRspMarginUnderlyingQueryResultMsg& operator=(const ZORRspMarginUnderlyingQueryResultMsg&) =
        delete;
};

// Answer to ReqMarginExtQueryFundLiability: the financing debt, in money.
class ZOR_API ZORRspMarginQueryFundLiabilityQueryResultMsg {
public:
    virtual ~ZORRspMarginQueryFundLiabilityQueryResultMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    virtual const char* GetBranchId() const = 0;       // 10
    virtual const char* GetCurrency() const = 0;       // 4
    virtual double GetRealTimeBalance() const = 0;
    virtual double GetInitBalance() const = 0;
    virtual double GetSettleUnpayInterest() const = 0;
    virtual double GetSettleUnpayPenalty() const = 0;
    virtual double GetUnpayInterest() const = 0;
    virtual double GetUnpayPenalty() const = 0;
    virtual double GetTodayOpen() const = 0;
    // Money here, but shares in the share liability result and a quantity in the contract result,
    // so values of this getter must not be added across the three types.
    virtual double GetTodayRepay() const = 0;
    virtual double GetCrdBuyRequired() const = 0;
    virtual double GetCrdSellRequired() const = 0;
    virtual double GetCrdBuyUnTrade() const = 0;
    virtual double GetCrdSellUnTrade() const = 0;
    virtual double GetTempAdd() const = 0;
    virtual double GetTempSub() const = 0;
    virtual uint8_t GetTePartitionNo() const = 0;
    virtual double GetPrivateAmountOccupied() const = 0;
    virtual double GetPublicAmountOccupied() const = 0;
    virtual double GetPrivateAmountFrozen() const = 0;
    virtual double GetPublicAmountFrozen() const = 0;
    virtual double GetTodayDesignateRepayAmt() const = 0;

protected:
    ZORRspMarginQueryFundLiabilityQueryResultMsg() = default;
    ZORRspMarginQueryFundLiabilityQueryResultMsg(
        const ZORRspMarginQueryFundLiabilityQueryResultMsg&) = delete;
    ZORRspMarginQueryFundLiabilityQueryResultMsg& operator=(
        const ZORRspMarginQueryFundLiabilityQueryResultMsg&) = delete;
};

// Answer to ReqMarginExtQueryShareLiability: the securities-lending debt, one callback per
// security, page by page. The quantities are shares; market value and margin are money.
class ZOR_API ZORRspMarginQueryShareLiabilityQueryResultMsg {
public:
    virtual ~ZORRspMarginQueryShareLiabilityQueryResultMsg();

    virtual const char* GetCustId() const = 0;          // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;   // 16
    virtual const char* GetAccountId() const = 0;       // 12
    virtual const char* GetSecurityId() const = 0;      // 8
    virtual const char* GetSecuritySymbol() const = 0;  // 40
    virtual uint16_t GetMarketId() const = 0;
    virtual double GetRealTimeQty() const = 0;
    virtual double GetMarketValue() const = 0;
    virtual double GetInitQty() const = 0;
    // Counted in shares; the getter of the same name in the fund liability result is money.
    // GetTempAdd and GetTempSub differ between the two classes in the same way.
    virtual double GetTodayOpen() const = 0;
    virtual double GetTodayRepay() const = 0;
    virtual double GetTodayLeaves() const = 0;
    virtual double GetMarginRequired() const = 0;
    virtual double GetTempAdd() const = 0;
    virtual double GetTempSub() const = 0;
    virtual double GetTodayDesignateRepayQty() const = 0;

protected:
    ZORRspMarginQueryShareLiabilityQueryResultMsg() = default;
    ZORRspMarginQueryShareLiabilityQueryResultMsg(
        const ZORRspMarginQueryShareLiabilityQueryResultMsg&) = delete;
    ZORRspMarginQueryShareLiabilityQueryResultMsg& operator=(
        const ZORRspMarginQueryShareLiabilityQueryResultMsg&) = delete;
};

// Answer to ReqMarginTradingAvailableAmtQuery: the financing quotas, in money.
class ZOR_API ZORRspMarginTradingPrivateAmoutQueryResultMsg {
public:
    virtual ~ZORRspMarginTradingPrivateAmoutQueryResultMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    virtual const char* GetBranchId() const = 0;       // 10
    // Money in this class. The lending result below uses the same name for a number of shares, so
    // a shared template must not format both as currency.
    virtual double GetPrivateAmount() const = 0;
    virtual double GetPrivateAmountOccupied() const = 0;
    virtual double GetPublicAmountOccupied() const = 0;
    virtual uint8_t GetFirstUsePrivateAmount() const = 0;
    virtual double GetPrivateAvailable() const = 0;
    virtual double GetPublicAvailable() const = 0;

protected:
    ZORRspMarginTradingPrivateAmoutQueryResultMsg() = default;
    ZORRspMarginTradingPrivateAmoutQueryResultMsg(
        const ZORRspMarginTradingPrivateAmoutQueryResultMsg&) = delete;
    ZORRspMarginTradingPrivateAmoutQueryResultMsg& operator=(
        const ZORRspMarginTradingPrivateAmoutQueryResultMsg&) = delete;
};

// Answer to ReqMarginTradingAvailableQtyQuery: the lending quotas, one callback per
// security, page by page, in shares.
class ZOR_API ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg {
public:
    virtual ~ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    virtual uint16_t GetMarketId() const = 0;
    virtual const char* GetSecurityId() const = 0;  // 8
    // A number of shares in spite of its name, as are the occupied amounts that follow.
    // Multiplying by a price is left to the caller.
    virtual double GetPrivateAmount() const = 0;
    virtual double GetPrivateAmountOccupied() const = 0;
    virtual double GetPublicAmountOccupied() const = 0;
    virtual uint8_t GetFirstUsePrivateAmount() const = 0;
    virtual double GetRefEndQty() const = 0;
    virtual double GetPrivateAvailable() const = 0;
    virtual double GetPublicAvailable() const = 0;
    virtual double GetTodayRepayQty() const = 0;

protected:
    // The class name is part of the exported symbols, so renaming it, or any other class here,
    // breaks clients that are already linked.
    ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg() = default;
    ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg(
        const ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg&) = delete;
    ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg& operator=(
        const ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg&) = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
