#pragma once

// The gateway's first answer to an order or a cancel: accepted, or refused (the refusal comes
// beside the object as the ZORRspErrorInfo of the callback). A refused order or cancel is
// answered with the fields of the request as it was sent, the client order number 0.

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {

// Answer to ReqCashAuctionOrder (OnRspCashAuctionOrder).
class ZOR_API ZORRspCashAuctionOrderMsg {
public:
    // An empty answer to Deserialize a kept copy into; getters give 0 and "" until then.
    static ZORRspCashAuctionOrderMsg* NewMessage();
    // Frees an object made by NewMessage of this class; null does nothing.
    static void DeleteMessage(ZORRspCashAuctionOrderMsg* msg);

    virtual ~ZORRspCashAuctionOrderMsg();
    // The answer's frame, valid until the object changes or ends.
    virtual ZORSerializedMsg Serialize() const = 0;
    // Replaces the content by a copy of a frame made by Serialize of this class; false, with the
    // object unchanged, for bytes that are not one whole frame.
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual const char* GetCustId() const = 0;          // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;   // 16
    virtual const char* GetAccountId() const = 0;       // 12
    virtual const char* GetSecurityId() const = 0;      // 8
    virtual const char* GetSecuritySymbol() const = 0;  // 40
    virtual uint16_t GetMarketId() const = 0;           // ZORMarketIDConst
    // The client order number the gateway gave the order; 0 when it refused it.
    virtual int64_t GetClOrdNo() const = 0;
    virtual uint64_t GetBatchClOrdNo() const = 0;
    virtual double GetPrice() const = 0;
    virtual double GetOrderQty() const = 0;
    virtual char GetSide() const = 0;             // ZORSideConst
    virtual uint8_t GetBusinessType() const = 0;  // ZORBusinessTypeConst
    virtual char GetOrderType() const = 0;        // ZOROrderTypeConst
    virtual int64_t GetTransactTime() const = 0;

protected:
    ZORRspCashAuctionOrderMsg() = default;
    ZORRspCashAuctionOrderMsg(const ZORRspCashAuctionOrderMsg&) = delete;
    ZORRspCashAuctionOrderMsg& operator=(const ZORRspCashAuctionOrderMsg&) = delete;
};

// Answer to ReqCashCancelOrder (OnRspCashCancelOrder).
class ZOR_API ZORRspCashCancelOrderMsg {
public:
    // An empty answer to Deserialize a kept copy into; getters give 0 and "" until then.
    static ZORRspCashCancelOrderMsg* NewMessage();
    // Frees an object made by NewMessage of this class; null does nothing.
    static void DeleteMessage(ZORRspCashCancelOrderMsg* msg);

    virtual ~ZORRspCashCancelOrderMsg();
    virtual ZORSerializedMsg Serialize() const = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    // The cancel's own client order number; 0 when the gateway refused it.
    virtual int64_t GetClOrdNo() const = 0;
    // The client order number of the order to cancel.
    virtual int64_t GetOrigClOrdNo() const = 0;
    virtual int64_t GetTransactTime() const = 0;
    virtual uint64_t GetBatchClOrdNo() const = 0;

protected:
    ZORRspCashCancelOrderMsg() = default;
    ZORRspCashCancelOrderMsg(const ZORRspCashCancelOrderMsg&) = delete;
    ZORRspCashCancelOrderMsg& operator=(const ZORRspCashCancelOrderMsg&) = delete;
};

// Answer to ReqMarginOrder (OnRspMarginOrder). Lives only during the callback.
class ZOR_API ZORRspMarginOrderMsg {
public:
    virtual ~ZORRspMarginOrderMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    virtual const char* GetSecurityId() const = 0;     // 8
    virtual double GetPrice() const = 0;
    virtual double GetOrderQty() const = 0;
    virtual char GetSide() const = 0;                   // ZORSideConst
    virtual char GetOrderType() const = 0;              // ZOROrderTypeConst
    virtual uint16_t GetMarketId() const = 0;           // ZORMarketIDConst
    virtual const char* GetSecuritySymbol() const = 0;  // 40
    // The client order number the gateway gave the order; 0 when it refused it.
    virtual int64_t GetClOrdNo() const = 0;
    virtual uint8_t GetBusinessType() const = 0;  // ZORBusinessTypeConst
    virtual int64_t GetTransactTime() const = 0;
    virtual uint64_t GetBatchClOrdNo() const = 0;

protected:
    ZORRspMarginOrderMsg() = default;
    ZORRspMarginOrderMsg(const ZORRspMarginOrderMsg&) = delete;
    ZORRspMarginOrderMsg& operator=(const ZORRspMarginOrderMsg&) = delete;
};

// Answer to ReqMarginCancelOrder (OnRspMarginCancelOrder). Lives only during the callback.
class ZOR_API ZORRspMarginCancelOrderMsg {
public:
    virtual ~ZORRspMarginCancelOrderMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    // The cancel's own client order number; 0 when the gateway refused it.
    virtual int64_t GetClOrdNo() const = 0;
    // The client order number of the order to cancel.
    virtual int64_t GetOrigClOrdNo() const = 0;
    virtual int64_t GetTransactTime() const = 0;
    virtual uint64_t GetBatchClOrdNo() const = 0;

protected:
    ZORRspMarginCancelOrderMsg() = default;
    ZORRspMarginCancelOrderMsg(const ZORRspMarginCancelOrderMsg&) = delete;
    ZORRspMarginCancelOrderMsg& operator=(const ZORRspMarginCancelOrderMsg&) = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
