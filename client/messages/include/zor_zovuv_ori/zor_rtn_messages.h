#pragma once

// Returns: what the gateway tells about an order after its first answer (every status change
// and execution of cash and margin orders), and its pushes (risk-control warnings, the state of
// the trading platforms). The library hands them to the ZORQuantHandler callbacks; an object
// given to a callback lives only until the callback returns. Text getters return pointers into
// the object, valid until the same getter is called again; reading writes into the object, so
// one object is read by one thread at a time. Prices and money amounts come as doubles (the
// wire's integer / 10000), quantities likewise (/ 100).
//
// The order of the virtual functions of each class is the binary interface: never reorder them.

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {

// A change of a cash order (OnRtnCashAuctionOrder): an execution report or a status
// acknowledgement. A report about a cancel comes twice: once for the order it cancels (order
// sign 0, that order's number in GetClOrdNo) and once for the cancel itself (order sign 1). An
// ETF creation or redemption comes once per constituent stock it concerns.
//
// To keep one beyond the callback, Serialize it there and Deserialize the bytes into an object
// made by NewMessage. Returns of repo and after-hours orders have no byte form.
class ZOR_API ZORRtnCashAuctionOrderMsg {
public:
    // An empty return to Deserialize a kept copy into; getters give 0 and "" until then.
    static ZORRtnCashAuctionOrderMsg* NewMessage();
    // Frees an object made by NewMessage of this class; null does nothing.
    static void DeleteMessage(ZORRtnCashAuctionOrderMsg* msg);

    virtual ~ZORRtnCashAuctionOrderMsg();
    // A tag byte and the report's frame, valid until the next Serialize or the object's end;
    // size 0 and null for a return without a byte form.
    virtual ZORSerializedMsg Serialize() const = 0;
    // Takes a copy of bytes made by Serialize; false, with the object unchanged, for anything
    // else.
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    virtual uint8_t GetBusinessType() const = 0;       // ZORBusinessTypeConst
    virtual int64_t GetClOrdNo() const = 0;
    virtual uint64_t GetBatchClOrdNo() const = 0;
    virtual const char* GetSecurityId() const = 0;  // 8
    virtual uint16_t GetMarketId() const = 0;       // ZORMarketIDConst
    virtual uint8_t GetOrdStatus() const = 0;       // ZOROrdStatusConst
    virtual uint8_t GetOrdSign() const = 0;         // ZOROrderSignConst
    virtual double GetPrice() const = 0;
    virtual double GetOrderQty() const = 0;
    virtual double GetLeavesQty() const = 0;
    virtual double GetCumQty() const = 0;
    virtual char GetSide() const = 0;  // ZORSideConst
    virtual int64_t GetTransactTime() const = 0;
    virtual const char* GetOrderId() const = 0;  // 16
    virtual const char* GetClOrdId() const = 0;  // 10
    virtual double GetFrozenTradeValue() const = 0;
    virtual double GetFrozenFee() const = 0;
    virtual const char* GetExecId() const = 0;         // 32
    virtual const char* GetConfirmExecId() const = 0;  // 32
    virtual double GetLastPx() const = 0;
    virtual double GetLastQty() const = 0;
    virtual double GetTotalValueTraded() const = 0;
    virtual uint8_t GetEtfTradeReportType() const = 0;
    virtual char GetCashMargin() const = 0;
    virtual int64_t GetMaturityDate() const = 0;
    virtual int64_t GetOrigClOrdNo() const = 0;
    virtual int64_t GetParentClOrdNo() const = 0;
    // 0, or the public error id of the rejection (a ZORErrorCode value).
    virtual int32_t GetRejectReasonCode() const = 0;
    // The Chinese text of GetRejectReasonCode ("成功" for 0); empty on the return for the order a
    // cancel refers to.
    virtual const char* GetOrdRejReason() const = 0;
    virtual uint16_t GetOpuId() const = 0;
    virtual int64_t GetEtfReportComponentNum() const = 0;

protected:
    ZORRtnCashAuctionOrderMsg() = default;
    ZORRtnCashAuctionOrderMsg(const ZORRtnCashAuctionOrderMsg&) = delete;
    ZORRtnCashAuctionOrderMsg& operator=(const ZORRtnCashAuctionOrderMsg&) = delete;
};

// A change of a margin order (OnRtnMarginOrder). A report about a cancel comes twice, as for
// cash orders. Lives only during the callback.
class ZOR_API ZORRtnMarginOrderMsg {
public:
    virtual ~ZORRtnMarginOrderMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    virtual const char* GetSecurityId() const = 0;     // 8
    virtual double GetPrice() const = 0;
    virtual double GetOrderQty() const = 0;
    virtual char GetSide() const = 0;          // ZORSideConst
    virtual uint16_t GetMarketId() const = 0;  // ZORMarketIDConst
    virtual int64_t GetClOrdNo() const = 0;
    virtual uint8_t GetBusinessType() const = 0;  // ZORBusinessTypeConst
    virtual int64_t GetTransactTime() const = 0;
    virtual uint64_t GetBatchClOrdNo() const = 0;
    virtual uint8_t GetOrdStatus() const = 0;  // ZOROrdStatusConst
    virtual uint8_t GetOrdSign() const = 0;    // ZOROrderSignConst
    virtual double GetLeavesQty() const = 0;
    virtual double GetCumQty() const = 0;
    virtual const char* GetOrderId() const = 0;  // 16
    virtual const char* GetClOrdId() const = 0;  // 10
    virtual double GetFrozenTradeValue() const = 0;
    virtual double GetFrozenFee() const = 0;
    virtual const char* GetExecId() const = 0;  // 32
    virtual double GetLastPx() const = 0;
    virtual double GetLastQty() const = 0;
    virtual double GetTotalValueTraded() const = 0;
    virtual char GetCashMargin() const = 0;
    virtual int64_t GetOrigClOrdNo() const = 0;
    // 0, or the public error id of the rejection (a ZORErrorCode value).
    virtual int32_t GetRejectReasonCode() const = 0;
    // The Chinese text of GetRejectReasonCode ("成功" for 0); empty on the return for the order a
    // cancel refers to.
    virtual const char* GetOrdRejReason() const = 0;
    virtual double GetNetTotalValueTraded() const = 0;

protected:
    ZORRtnMarginOrderMsg() = default;
    ZORRtnMarginOrderMsg(const ZORRtnMarginOrderMsg&) = delete;
    ZORRtnMarginOrderMsg& operator=(const ZORRtnMarginOrderMsg&) = delete;
};

// A risk-control warning about a cash order (OnRtnCashRiskControlWarning). Lives only during
// the callback.
class ZOR_API ZORRtnCashRiskControlWarningMsg {
public:
    virtual ~ZORRtnCashRiskControlWarningMsg();

    virtual int64_t GetClOrdNo() const = 0;
    virtual const char* GetBranchId() const = 0;           // at most 10 characters
    virtual const char* GetCustId() const = 0;             // 16
    virtual const char* GetFundAccountId() const = 0;      // 16
    virtual const char* GetAccountId() const = 0;          // 12
    virtual uint16_t GetMarketId() const = 0;              // ZORMarketIDConst
    virtual uint16_t GetRiskControlIndicator() const = 0;  // ZORRiskControlIndicatorConst
    virtual uint8_t GetCalculateDimension() const = 0;     // ZORCalculateDimensionConst
    virtual double GetWarningValue() const = 0;
    virtual double GetIndicatorValue() const = 0;

protected:
    ZORRtnCashRiskControlWarningMsg() = default;
    ZORRtnCashRiskControlWarningMsg(const ZORRtnCashRiskControlWarningMsg&) = delete;
    ZORRtnCashRiskControlWarningMsg& operator=(const ZORRtnCashRiskControlWarningMsg&) = delete;
};

// The state of one trading platform of a market (OnRtnPlatFormStatePushResult), after
// ReqSubsPlatFormState: one callback per platform the push reports, or one with zeros when it
// reports none. Lives only during the callback.
class ZOR_API ZORRtnPlatFormStatePushResultMsg {
public:
    virtual ~ZORRtnPlatFormStatePushResultMsg();

    virtual uint16_t GetMarketId() const = 0;        // ZORMarketIDConst
    virtual uint16_t GetPlatform() const = 0;        // ZORPlatformIDConst
    virtual uint16_t GetPlatformStatus() const = 0;  // ZORPlatformStatusConst

protected:
    ZORRtnPlatFormStatePushResultMsg() = default;
    ZORRtnPlatFormStatePushResultMsg(const ZORRtnPlatFormStatePushResultMsg&) = delete;
    ZORRtnPlatFormStatePushResultMsg& operator=(const ZORRtnPlatFormStatePushResultMsg&) = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
