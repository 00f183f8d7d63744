#pragma once

// Answers to the fund and share transfers, the transfers between trading-engine partitions, the
// margin repayment through an external system and the real-time fund query. Each is one
// message and one callback; the outcome comes beside it as the ZORRspErrorInfo. Money amounts
// are doubles (the wire's integer / 10000).

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {

// Answer to ReqCashBankSecuritiesFundTransferOther. The gateway's answer names no account: the
// four identity texts are the request's, and a copy made with Serialize/Deserialize has them
// empty.
class ZOR_API ZORRspCashBankSecuritiesFundTransferResultMsg {
public:
    // An empty answer to Deserialize a kept copy into; getters give 0 and "" until then.
    static ZORRspCashBankSecuritiesFundTransferResultMsg* NewMessage();
    // Frees an object made by NewMessage of this class; null does nothing.
    static void DeleteMessage(ZORRspCashBankSecuritiesFundTransferResultMsg* msg);

    virtual ~ZORRspCashBankSecuritiesFundTransferResultMsg();
    // The answer's frame, valid until the object changes or ends.
    virtual ZORSerializedMsg Serialize() const = 0;
    // Replaces the content by a copy of a frame made by Serialize of this class; false, with the
    // object unchanged, for bytes that are not one whole frame.
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetBranchId() const = 0;       // 10
    virtual const char* GetAccountId() const = 0;      // 12
    virtual int64_t GetTransactTime() const = 0;
    virtual uint8_t GetTransferWay() const = 0;
    virtual int64_t GetTransferSerialNo() const = 0;
    virtual int64_t GetBankTransferSerialNo() const = 0;
    virtual int64_t GetSerialNo() const = 0;
    virtual uint8_t GetBusinessStatus() const = 0;

protected:
    ZORRspCashBankSecuritiesFundTransferResultMsg() = default;
    ZORRspCashBankSecuritiesFundTransferResultMsg(
        const ZORRspCashBankSecuritiesFundTransferResultMsg&) = delete;
    ZORRspCashBankSecuritiesFundTransferResultMsg& operator=(
        const ZORRspCashBankSecuritiesFundTransferResultMsg&) = delete;
};

// Answer to ReqCashExtFundTransferOther, with the fund account's balances.
class ZOR_API ZORRspCashExtFundTransferResultOtherMsg {
public:
    static ZORRspCashExtFundTransferResultOtherMsg* NewMessage();
    static void DeleteMessage(ZORRspCashExtFundTransferResultOtherMsg* msg);

    virtual ~ZORRspCashExtFundTransferResultOtherMsg();
    virtual ZORSerializedMsg Serialize() const = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual const char* GetCustId() const = 0;  // at most 16 characters
    virtual int64_t GetTransactTime() const = 0;
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetBranchId() const = 0;       // 10
    virtual const char* GetAccountId() const = 0;      // 12
    virtual const char* GetCurrency() const = 0;       // 4
    virtual double GetInitAmt() const = 0;
    virtual double GetOrderFrozen() const = 0;
    virtual double GetBuyTrade() const = 0;
    virtual double GetSellTrade() const = 0;
    virtual double GetUnusualFrozen() const = 0;
    virtual double GetUnusualFrozenCancel() const = 0;
    virtual double GetFeeFrozen() const = 0;
    virtual double GetFeeTrade() const = 0;
    virtual double GetTodayIn() const = 0;
    virtual double GetTodayOut() const = 0;
    virtual double GetTempAdd() const = 0;
    virtual double GetTempSub() const = 0;
    virtual double GetTempFrozen() const = 0;
    virtual double GetTempFrozenCancel() const = 0;
    virtual double GetPreBalance() const = 0;
    virtual double GetPreAvailableT0() const = 0;
    virtual double GetPreOnTheWayT1() const = 0;
    virtual double GetTransferValue() const = 0;

protected:
    ZORRspCashExtFundTransferResultOtherMsg() = default;
    ZORRspCashExtFundTransferResultOtherMsg(const ZORRspCashExtFundTransferResultOtherMsg&) =
        delete;
    ZORRspCashExtFundTransferResultOtherMsg& operator=(
        const ZORRspCashExtFundTransferResultOtherMsg&) = delete;
};

// Answer to ReqMarginExtFundTransferOther: the cash answer's fields and the funds on the way
// for T+2 and T+3. Lives only during the callback.
class ZOR_API ZORRspMarginExtFundTransferResultOtherMsg {
public:
    virtual ~ZORRspMarginExtFundTransferResultOtherMsg();

    virtual const char* GetCustId() const = 0;  // at most 16 characters
    virtual int64_t GetTransactTime() const = 0;
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetBranchId() const = 0;       // 10
    virtual const char* GetAccountId() const = 0;      // 12
    virtual const char* GetCurrency() const = 0;       // 4
    virtual double GetInitAmt() const = 0;
    virtual double GetOrderFrozen() const = 0;
    virtual double GetBuyTrade() const = 0;
    virtual double GetSellTrade() const = 0;
    virtual double GetUnusualFrozen() const = 0;
    virtual double GetUnusualFrozenCancel() const = 0;
    virtual double GetFeeFrozen() const = 0;
    virtual double GetFeeTrade() const = 0;
    virtual double GetTodayIn() const = 0;
    virtual double GetTodayOut() const = 0;
    virtual double GetTempAdd() const = 0;
    virtual double GetTempSub() const = 0;
    virtual double GetTempFrozen() const = 0;
    virtual double GetTempFrozenCancel() const = 0;
    virtual double GetPreBalance() const = 0;
    virtual double GetPreAvailableT0() const = 0;
    virtual double GetPreOnTheWayT1() const = 0;
    virtual double GetPreOnTheWayT2() const = 0;
    virtual double GetPreOnTheWayT3() const = 0;
    virtual double GetTransferValue() const = 0;

protected:
    ZORRspMarginExtFundTransferResultOtherMsg() = default;
    ZORRspMarginExtFundTransferResultOtherMsg(const ZORRspMarginExtFundTransferResultOtherMsg&) =
        delete;
    ZORRspMarginExtFundTransferResultOtherMsg& operator=(
        const ZORRspMarginExtFundTransferResultOtherMsg&) = delete;
};

// Answer to ReqCashExtRealtimeFundQuery: the fund account's current funds in one currency.
class ZOR_API ZORRspCashExtRealtimeFundQueryResultMsg {
public:
    static ZORRspCashExtRealtimeFundQueryResultMsg* NewMessage();
    static void DeleteMessage(ZORRspCashExtRealtimeFundQueryResultMsg* msg);

    virtual ~ZORRspCashExtRealtimeFundQueryResultMsg();
    virtual ZORSerializedMsg Serialize() const = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual const char* GetBranchId() const = 0;       // at most 10 characters
    virtual const char* GetCustId() const = 0;         // 16
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetCurrency() const = 0;       // 4
    virtual double GetFundBalance() const = 0;
    virtual double GetFundAvailable() const = 0;
    virtual double GetFundFetch() const = 0;

protected:
    ZORRspCashExtRealtimeFundQueryResultMsg() = default;
    ZORRspCashExtRealtimeFundQueryResultMsg(const ZORRspCashExtRealtimeFundQueryResultMsg&) =
        delete;
    ZORRspCashExtRealtimeFundQueryResultMsg& operator=(
        const ZORRspCashExtRealtimeFundQueryResultMsg&) = delete;
};

// Answer to ReqCashExternalInsTETransFundReq.
class ZOR_API ZORRspCashExternalInsTETransFundRespMsg {
public:
    static ZORRspCashExternalInsTETransFundRespMsg* NewMessage();
    static void DeleteMessage(ZORRspCashExternalInsTETransFundRespMsg* msg);

    virtual ~ZORRspCashExternalInsTETransFundRespMsg();
    virtual ZORSerializedMsg Serialize() const = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetBranchId() const = 0;       // 10

protected:
    ZORRspCashExternalInsTETransFundRespMsg() = default;
    ZORRspCashExternalInsTETransFundRespMsg(const ZORRspCashExternalInsTETransFundRespMsg&) =
        delete;
    ZORRspCashExternalInsTETransFundRespMsg& operator=(
        const ZORRspCashExternalInsTETransFundRespMsg&) = delete;
};

// Answer to ReqMarginExternalInsTETransFundReq. Lives only during the callback.
class ZOR_API ZORRspMarginExternalInsTETransFundRespMsg {
public:
    virtual ~ZORRspMarginExternalInsTETransFundRespMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetBranchId() const = 0;       // 10

protected:
    ZORRspMarginExternalInsTETransFundRespMsg() = default;
    ZORRspMarginExternalInsTETransFundRespMsg(const ZORRspMarginExternalInsTETransFundRespMsg&) =
        delete;
    ZORRspMarginExternalInsTETransFundRespMsg& operator=(
        const ZORRspMarginExternalInsTETransFundRespMsg&) = delete;
};

// Answer to ReqExtShareTransfer.
class ZOR_API ZORRspExtShareTransferResultMsg {
public:
    static ZORRspExtShareTransferResultMsg* NewMessage();
    static void DeleteMessage(ZORRspExtShareTransferResultMsg* msg);

    virtual ~ZORRspExtShareTransferResultMsg();
    virtual ZORSerializedMsg Serialize() const = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetBranchId() const = 0;       // 10
    virtual const char* GetAccountId() const = 0;      // 12
    virtual uint16_t GetMarketId() const = 0;          // ZORMarketIDConst
    virtual const char* GetSecurityId() const = 0;     // 8
    // The quantity transferred, as the request gave it (not scaled).
    virtual int64_t GetValue() const = 0;

protected:
    ZORRspExtShareTransferResultMsg() = default;
    ZORRspExtShareTransferResultMsg(const ZORRspExtShareTransferResultMsg&) = delete;
    ZORRspExtShareTransferResultMsg& operator=(const ZORRspExtShareTransferResultMsg&) = delete;
};

// Answer to ReqExternalInsTETransCreditAmountReq. Lives only during the callback.
class ZOR_API ZORRspExternalInsTETransCreditAmountRespMsg {
public:
    virtual ~ZORRspExternalInsTETransCreditAmountRespMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetBranchId() const = 0;       // 10

protected:
    ZORRspExternalInsTETransCreditAmountRespMsg() = default;
    ZORRspExternalInsTETransCreditAmountRespMsg(
        const ZORRspExternalInsTETransCreditAmountRespMsg&) = delete;
    ZORRspExternalInsTETransCreditAmountRespMsg& operator=(
        const ZORRspExternalInsTETransCreditAmountRespMsg&) = delete;
};

// Answer to ReqExternalInsTETransCrdbuyAmountReq. Lives only during the callback.
class ZOR_API ZORRspExternalInsTETransCrdbuyAmountRespMsg {
public:
    virtual ~ZORRspExternalInsTETransCrdbuyAmountRespMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetBranchId() const = 0;       // 10

protected:
    ZORRspExternalInsTETransCrdbuyAmountRespMsg() = default;
    ZORRspExternalInsTETransCrdbuyAmountRespMsg(
        const ZORRspExternalInsTETransCrdbuyAmountRespMsg&) = delete;
    ZORRspExternalInsTETransCrdbuyAmountRespMsg& operator=(
        const ZORRspExternalInsTETransCrdbuyAmountRespMsg&) = delete;
};

// Answer to ReqMarginExtRepay. The gateway's answer names no account: the four identity texts
// are the request's. Lives only during the callback.
class ZOR_API ZORRspExtRepayResultOtherMsg {
public:
    virtual ~ZORRspExtRepayResultOtherMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    virtual const char* GetBranchId() const = 0;       // 10
    virtual int64_t GetTransactTime() const = 0;
    virtual double GetRepayAmt() const = 0;

protected:
    ZORRspExtRepayResultOtherMsg() = default;
    ZORRspExtRepayResultOtherMsg(const ZORRspExtRepayResultOtherMsg&) = delete;
    ZORRspExtRepayResultOtherMsg& operator=(const ZORRspExtRepayResultOtherMsg&) = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
