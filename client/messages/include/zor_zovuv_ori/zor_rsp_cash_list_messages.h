#pragma once

// Results of the cash queries that answer with a list: orders, trades, order-flow limits,
// positions, security information and trade totals. Each comes as one callback per record; the
// callback's flag marks the last record the whole query delivers. The order, trade, position
// and security-information results arrive in pages: the library asks for the next page by
// itself, and only the last record of the last page (or of a page that holds the return_num the
// request asked for) is flagged. A result without records gives one callback, flagged when no
// page follows, in which only the message fields (cust_id, fund_account_id, ...) hold values.

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {

// Answer to ReqCashOrderQuery: one order per callback.
class ZOR_API ZORRspCashOrderQueryResultMsg {
public:
    // An empty result to Deserialize a kept copy into; getters give 0 and "" until then.
    static ZORRspCashOrderQueryResultMsg* NewMessage();
    // Frees an object made by NewMessage of this class; null does nothing.
    static void DeleteMessage(ZORRspCashOrderQueryResultMsg* msg);

    virtual ~ZORRspCashOrderQueryResultMsg();
    // In a callback, the result cut to this callback's order; after Deserialize, the whole
    // result. Valid until the object changes or ends.
    virtual ZORSerializedMsg Serialize() const = 0;
    // Replaces the content by a copy of a frame made by Serialize of this class and reads its
    // first order; false, with the object unchanged, for bytes that are not one whole frame.
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual const char* GetClientFeatureCode() const = 0;  // at most 1000 characters
    virtual uint8_t GetBusinessType() const = 0;
    virtual const char* GetSecurityId() const = 0;      // 8
    virtual const char* GetSecuritySymbol() const = 0;  // 40
    virtual uint16_t GetMarketId() const = 0;
    virtual const char* GetAccountId() const = 0;  // 12
    virtual char GetSide() const = 0;
    virtual char GetOrdType() const = 0;
    // 1 for a cancel (the order names an original order), else 0.
    virtual uint8_t GetOrdSign() const = 0;
    virtual uint8_t GetOrdStatus() const = 0;
    // The text of the order's reject code (the exchange's wording where the market has one).
    virtual const char* GetOrderStatusInfo() const = 0;
    virtual int64_t GetTransactTime() const = 0;
    virtual double GetOrderPrice() const = 0;
    virtual double GetExecPrice() const = 0;
    virtual const char* GetConfirmExecId() const = 0;  // 32
    virtual double GetOrderQty() const = 0;
    virtual double GetLeavesQty() const = 0;
    virtual double GetCumQty() const = 0;
    virtual int64_t GetClOrdNo() const = 0;
    virtual const char* GetOrderId() const = 0;  // 16
    virtual const char* GetClOrdId() const = 0;  // 10
    virtual int64_t GetOrigClOrdNo() const = 0;
    virtual double GetFrozenTradeValue() const = 0;
    virtual double GetFrozenFee() const = 0;
    virtual const char* GetCurrency() const = 0;  // 4
    virtual double GetOrderEntrustedAmt() const = 0;
    virtual double GetOrderCumTransactionAmt() const = 0;
    virtual char GetExecType() const = 0;
    virtual uint16_t GetSecurityType() const = 0;
    virtual double GetCanceledQty() const = 0;
    virtual char GetOrderFlag() const = 0;
    virtual const char* GetCustId() const = 0;         // 16
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual uint64_t GetBatchClOrdNo() const = 0;
    virtual uint16_t GetOpuId() const = 0;
    // The order's place in the whole answer; on the flagged record an index of 0 gives the
    // page's last index.
    virtual int64_t GetIndex() const = 0;
    virtual int64_t GetExchangeTransactTime() const = 0;

protected:
    ZORRspCashOrderQueryResultMsg() = default;
    ZORRspCashOrderQueryResultMsg(const ZORRspCashOrderQueryResultMsg&) = delete;
    ZORRspCashOrderQueryResultMsg& operator=(const ZORRspCashOrderQueryResultMsg&) = delete;
};

// Answer to ReqCashTradeOrderQuery: one trade per callback; for an ETF purchase or redemption
// trade, one callback per component share it moved (security, market, execution, price,
// quantity, amount and report type are the share's), and one for a trade without any. Fields
// the answer's form does not carry read 0 or "": the report type outside ETF trades, the batch
// number and status in ETF trades, the cancel flag and reject fields outside the enhanced form.
class ZOR_API ZORRspCashTradeOrderQueryResultMsg {
public:
    // An empty result to Deserialize a kept copy into; getters give 0 and "" until then.
    static ZORRspCashTradeOrderQueryResultMsg* NewMessage();
    static void DeleteMessage(ZORRspCashTradeOrderQueryResultMsg* msg);

    virtual ~ZORRspCashTradeOrderQueryResultMsg();
    // In a callback, the result cut to this callback's trade (and share); after Deserialize,
    // the whole result; empty on a new object.
    virtual ZORSerializedMsg Serialize() const = 0;
    // Takes a copy of a frame made by Serialize of this class, whichever of the answer's forms
    // it is, and reads its first trade; false, with the object unchanged, otherwise.
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual uint8_t GetBusinessType() const = 0;
    virtual const char* GetSecurityId() const = 0;      // 8
    virtual const char* GetSecuritySymbol() const = 0;  // 40
    virtual uint16_t GetMarketId() const = 0;
    virtual const char* GetAccountId() const = 0;  // 12
    virtual char GetSide() const = 0;
    virtual char GetOrdType() const = 0;
    virtual char GetExecType() const = 0;
    virtual const char* GetExecId() const = 0;  // 32
    virtual int64_t GetClOrdNo() const = 0;
    virtual const char* GetOrderId() const = 0;  // 16
    virtual const char* GetClOrdId() const = 0;  // 10
    virtual int64_t GetTransactTime() const = 0;
    virtual double GetLastPx() const = 0;
    virtual double GetLastQty() const = 0;
    virtual double GetTotalValueTraded() const = 0;
    virtual double GetFee() const = 0;
    virtual const char* GetCurrency() const = 0;  // 4
    virtual uint16_t GetSecurityType() const = 0;
    virtual uint8_t GetEtfTradeReportType() const = 0;
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetCustId() const = 0;         // 16
    virtual uint64_t GetBatchClOrdNo() const = 0;
    virtual bool GetCancelFlag() const = 0;
    // The public error id of the trade's reject code, and its text.
    virtual int32_t GetRejectReasonCode() const = 0;
    virtual const char* GetOrdRejReason() const = 0;
    // As the order result's GetIndex.
    virtual int64_t GetIndex() const = 0;
    virtual uint8_t GetOrdStatus() const = 0;
    virtual int64_t GetEtfReportComponentNum() const = 0;

protected:
    ZORRspCashTradeOrderQueryResultMsg() = default;
    ZORRspCashTradeOrderQueryResultMsg(const ZORRspCashTradeOrderQueryResultMsg&) = delete;
    ZORRspCashTradeOrderQueryResultMsg& operator=(const ZORRspCashTradeOrderQueryResultMsg&) =
        delete;
};

// Answer to ReqCashOrderFlowQuery: one callback per risk-control parameter of each account and
// market; an account and market without parameters gives one with the parameter fields 0.
// Lives only during the callback.
class ZOR_API ZORRspCashOrderFlowQueryResultMsg {
public:
    virtual ~ZORRspCashOrderFlowQueryResultMsg();

    virtual const char* GetCustId() const = 0;     // at most 16 characters
    virtual const char* GetAccountId() const = 0;  // 12
    virtual uint16_t GetMarketId() const = 0;
    virtual double GetOrderTotalCount() const = 0;
    virtual uint16_t GetRiskControlIndicator() const = 0;
    virtual uint8_t GetCalculateDimension() const = 0;
    virtual double GetWarningValue() const = 0;
    virtual double GetLimitValue() const = 0;
    virtual uint16_t GetLimitOperation() const = 0;

protected:
    ZORRspCashOrderFlowQueryResultMsg() = default;
    ZORRspCashOrderFlowQueryResultMsg(const ZORRspCashOrderFlowQueryResultMsg&) = delete;
    ZORRspCashOrderFlowQueryResultMsg& operator=(const ZORRspCashOrderFlowQueryResultMsg&) = delete;
};

// Answer to ReqCashShareQuery: one position per callback.
class ZOR_API ZORRspCashShareQueryResultMsg {
public:
    // An empty result to Deserialize a kept copy into; getters give 0 and "" until then.
    static ZORRspCashShareQueryResultMsg* NewMessage();
    static void DeleteMessage(ZORRspCashShareQueryResultMsg* msg);

    virtual ~ZORRspCashShareQueryResultMsg();
    // As the order result's.
    virtual ZORSerializedMsg Serialize() const = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual const char* GetSecurityId() const = 0;      // at most 8 characters
    virtual const char* GetSecuritySymbol() const = 0;  // 40
    virtual uint16_t GetMarketId() const = 0;
    virtual const char* GetAccountId() const = 0;      // 12
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetBranchId() const = 0;       // 10
    virtual double GetInitQty() const = 0;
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
    virtual double GetEtfRedemptionQty() const = 0;
    // Scaled by 100 on the wire, unlike the other amounts.
    virtual double GetRealizeProfitLoss() const = 0;
    virtual const char* GetExtraInfo() const = 0;  // 1000

protected:
    ZORRspCashShareQueryResultMsg() = default;
    ZORRspCashShareQueryResultMsg(const ZORRspCashShareQueryResultMsg&) = delete;
    ZORRspCashShareQueryResultMsg& operator=(const ZORRspCashShareQueryResultMsg&) = delete;
};

// Answer to ReqCashExtQuerySecurityInfo: one security per callback. Lives only during the
// callback.
class ZOR_API ZORRspCashExtQueryResultSecurityInfoMsg {
public:
    virtual ~ZORRspCashExtQueryResultSecurityInfoMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    virtual uint16_t GetMarketId() const = 0;
    virtual const char* GetSecurityId() const = 0;      // 8
    virtual const char* GetSecuritySymbol() const = 0;  // 40
    virtual uint16_t GetSecurityType() const = 0;
    virtual double GetPrevClosePrice() const = 0;
    virtual double GetPriceUpperLimit() const = 0;
    virtual double GetPriceLowerLimit() const = 0;
    virtual double GetPriceTick() const = 0;
    virtual double GetBuyQtyLowerLimit() const = 0;
    virtual double GetSellQtyLowerLimit() const = 0;
    virtual bool GetDayTrading() const = 0;
    virtual bool GetHasPriceLimit() const = 0;
    // The security's status and rights bits.
    virtual uint64_t GetSecurityStatus() const = 0;
    virtual double GetBuyQtyUnit() const = 0;
    virtual double GetSellQtyUnit() const = 0;
    virtual double GetMarketBuyQtyUnit() const = 0;
    virtual double GetMarketSellQtyUnit() const = 0;
    virtual double GetMarketBuyQtyUpperLimit() const = 0;
    virtual double GetMarketBuyQtyLowerLimit() const = 0;
    virtual double GetMarketSellQtyUpperLimit() const = 0;
    virtual double GetMarketSellQtyLowerLimit() const = 0;
    virtual double GetBuyQtyUpperLimit() const = 0;
    virtual double GetSellQtyUpperLimit() const = 0;
    virtual char GetNoProfit() const = 0;
    virtual char GetWeightedVotingRights() const = 0;
    virtual char GetIsRegistration() const = 0;
    virtual char GetIsVie() const = 0;

protected:
    ZORRspCashExtQueryResultSecurityInfoMsg() = default;
    ZORRspCashExtQueryResultSecurityInfoMsg(const ZORRspCashExtQueryResultSecurityInfoMsg&) =
        delete;
    ZORRspCashExtQueryResultSecurityInfoMsg& operator=(
        const ZORRspCashExtQueryResultSecurityInfoMsg&) = delete;
};

// Answer to ReqCashTradeCollectQuery: the trade totals of one security per callback, all in one
// answer. Lives only during the callback.
class ZOR_API ZORRspCashCollectQueryResultMsg {
public:
    virtual ~ZORRspCashCollectQueryResultMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    virtual double GetBuyAvgPrice() const = 0;
    virtual double GetBuyCumQty() const = 0;
    virtual double GetBuyTotalValueTraded() const = 0;
    virtual double GetSellAvgPrice() const = 0;
    virtual double GetSellCumQty() const = 0;
    virtual double GetSellTotalValueTraded() const = 0;
    virtual double GetTotalValueTraded() const = 0;
    virtual const char* GetSecurityId() const = 0;      // 8
    virtual const char* GetSecuritySymbol() const = 0;  // 40
    virtual uint16_t GetMarketId() const = 0;
    virtual const char* GetCurrency() const = 0;  // 4
    virtual uint16_t GetSecurityType() const = 0;

protected:
    ZORRspCashCollectQueryResultMsg() = default;
    ZORRspCashCollectQueryResultMsg(const ZORRspCashCollectQueryResultMsg&) = delete;
    ZORRspCashCollectQueryResultMsg& operator=(const ZORRspCashCollectQueryResultMsg&) = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
