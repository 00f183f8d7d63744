#pragma once

// Results of the ETF information, ETF component, new-share hit and OPU queries: one callback
// per record. The ETF, component and new-share results arrive in pages, which the library asks
// for by itself; only the last record of the last page (or of a page that holds the return_num
// the request asked for) is flagged. The OPU result is one answer, its last record flagged. A
// result without records gives one callback in which only the message fields hold values.

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {

// Answer to ReqExtQueryETFInfo: one ETF per callback.
class ZOR_API ZORRspExtQueryResultETFInfoMsg {
public:
    // An empty result to Deserialize a kept copy into; getters give 0 and "" until then.
    static ZORRspExtQueryResultETFInfoMsg* NewMessage();
    // Frees an object made by NewMessage of this class; null does nothing.
    static void DeleteMessage(ZORRspExtQueryResultETFInfoMsg* msg);

    virtual ~ZORRspExtQueryResultETFInfoMsg();
    // In a callback, the result cut to this callback's record; after Deserialize, the whole
    // result. Valid until the object changes or ends.
    virtual ZORSerializedMsg Serialize() const = 0;
    // Replaces the content by a copy of a frame made by Serialize of this class and reads its
    // first record; false, with the object unchanged, for bytes that are not one whole frame.
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual uint16_t GetMarketId() const = 0;
    virtual const char* GetSecurityId() const = 0;      // at most 8 characters
    virtual const char* GetSecuritySymbol() const = 0;  // 40
    virtual uint16_t GetSecurityType() const = 0;
    virtual uint8_t GetPrType() const = 0;
    virtual bool GetIsPdBroker() const = 0;
    virtual bool GetIsPurchase() const = 0;
    virtual bool GetIsRedemption() const = 0;
    virtual double GetPurchaseRedemptionUnit() const = 0;
    virtual double GetEstimateCashComponent() const = 0;
    virtual double GetMaxCashRatio() const = 0;
    virtual int64_t GetTotalRecordNum() const = 0;
    virtual double GetNav() const = 0;
    virtual double GetNavPerCu() const = 0;
    virtual double GetPurchaseLimitPerUser() const = 0;
    virtual double GetRedemptionLimitPerUser() const = 0;
    virtual double GetNetPurchaseLimitPerUser() const = 0;
    virtual double GetNetRedemptionLimitPerUser() const = 0;

protected:
    ZORRspExtQueryResultETFInfoMsg() = default;
    ZORRspExtQueryResultETFInfoMsg(const ZORRspExtQueryResultETFInfoMsg&) = delete;
    ZORRspExtQueryResultETFInfoMsg& operator=(const ZORRspExtQueryResultETFInfoMsg&) = delete;
};

// Answer to ReqExtQueryETFComponentInfo: one component of the ETF per callback; the first three
// getters name the ETF itself, as does GetPrType.
class ZOR_API ZORRspExtQueryResultETFComponentInfoMsg {
public:
    // An empty result to Deserialize a kept copy into; getters give 0 and "" until then.
    static ZORRspExtQueryResultETFComponentInfoMsg* NewMessage();
    static void DeleteMessage(ZORRspExtQueryResultETFComponentInfoMsg* msg);

    virtual ~ZORRspExtQueryResultETFComponentInfoMsg();
    // As the ETF information result's.
    virtual ZORSerializedMsg Serialize() const = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual uint16_t GetMarketId() const = 0;
    virtual const char* GetSecurityId() const = 0;      // at most 8 characters
    virtual const char* GetSecuritySymbol() const = 0;  // 40
    virtual uint16_t GetComponentMarketId() const = 0;
    virtual const char* GetComponentSecurityId() const = 0;      // 8
    virtual const char* GetComponentSecuritySymbol() const = 0;  // 40
    virtual uint8_t GetSubstituteFlag() const = 0;
    virtual double GetPremiumRatio() const = 0;
    virtual double GetRedemptionPremiumRatio() const = 0;
    virtual double GetComponentShareQty() const = 0;
    virtual double GetPurchaseCashSubstitute() const = 0;
    virtual double GetRedemptionCashSubstitute() const = 0;
    virtual uint8_t GetPrType() const = 0;

protected:
    ZORRspExtQueryResultETFComponentInfoMsg() = default;
    ZORRspExtQueryResultETFComponentInfoMsg(const ZORRspExtQueryResultETFComponentInfoMsg&) =
        delete;
    ZORRspExtQueryResultETFComponentInfoMsg& operator=(
        const ZORRspExtQueryResultETFComponentInfoMsg&) = delete;
};

// Answer to ReqNewShareHitQuery: one hit per callback; cust_id and extra_data are the answer's.
// Lives only during the callback.
class ZOR_API ZORRspNewShareHitQueryResultMsg {
public:
    virtual ~ZORRspNewShareHitQueryResultMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetAccountId() const = 0;      // 12
    virtual const char* GetExtraData() const = 0;      // 1000
    virtual const char* GetBranchId() const = 0;       // 10
    virtual int64_t GetTradeDate() const = 0;
    virtual const char* GetSecurityId() const = 0;      // 8
    virtual const char* GetSecuritySymbol() const = 0;  // 40
    virtual uint16_t GetMarketId() const = 0;
    virtual const char* GetSecurityType() const = 0;  // 5
    virtual double GetPrice() const = 0;
    virtual int64_t GetHitDate() const = 0;
    virtual double GetHitQty() const = 0;
    virtual double GetHitValue() const = 0;
    virtual int64_t GetPayDate() const = 0;
    virtual double GetPayQty() const = 0;
    virtual double GetPayValue() const = 0;
    virtual double GetGiveUpQty() const = 0;
    virtual double GetLastQty() const = 0;
    virtual double GetFrozenValue() const = 0;

protected:
    ZORRspNewShareHitQueryResultMsg() = default;
    ZORRspNewShareHitQueryResultMsg(const ZORRspNewShareHitQueryResultMsg&) = delete;
    ZORRspNewShareHitQueryResultMsg& operator=(const ZORRspNewShareHitQueryResultMsg&) = delete;
};

// Answer to ReqOpuQuery: one OPU per callback; account, market and branch are the answer's.
class ZOR_API ZORRspOpuQueryResultMsg {
public:
    // An empty result to Deserialize a kept copy into; getters give 0 and "" until then.
    static ZORRspOpuQueryResultMsg* NewMessage();
    static void DeleteMessage(ZORRspOpuQueryResultMsg* msg);

    virtual ~ZORRspOpuQueryResultMsg();
    // As the ETF information result's.
    virtual ZORSerializedMsg Serialize() const = 0;
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual const char* GetAccountId() const = 0;  // at most 12 characters
    virtual uint16_t GetMarketId() const = 0;
    virtual const char* GetBranchId() const = 0;  // 10
    virtual uint16_t GetOpuId() const = 0;
    virtual const char* GetServerPort() const = 0;  // 1000
    virtual uint16_t GetPlatformId() const = 0;
    virtual const char* GetBizList() const = 0;       // 1000
    virtual const char* GetTargetCompId() const = 0;  // 1000

protected:
    ZORRspOpuQueryResultMsg() = default;
    ZORRspOpuQueryResultMsg(const ZORRspOpuQueryResultMsg&) = delete;
    ZORRspOpuQueryResultMsg& operator=(const ZORRspOpuQueryResultMsg&) = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
