#pragma once

// Results of the cash fund, asset and maximum-order-quantity queries. A fund result comes as
// one callback per currency, the last one flagged; the asset and maximum-quantity results as
// one callback, flagged.

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"
#include "zor_zovuv_ori/zor_types.h"

namespace zor {
namespace zovuv_ori {

// Answer to ReqCashFundQuery: the balances of one currency (the record of this callback) and
// the account they belong to. A result with no currency gives one callback with the balances 0
// and the currency "".
class ZOR_API ZORRspCashFundQueryResultMsg {
public:
    // An empty result to Deserialize a kept copy into; getters give 0 and "" until then.
    static ZORRspCashFundQueryResultMsg* NewMessage();
    // Frees an object made by NewMessage of this class; null does nothing.
    static void DeleteMessage(ZORRspCashFundQueryResultMsg* msg);

    virtual ~ZORRspCashFundQueryResultMsg();
    // In a callback, the result cut to this callback's currency; after Deserialize, the whole
    // result. Valid until the object changes or ends.
    virtual ZORSerializedMsg Serialize() const = 0;
    // Replaces the content by a copy of a frame made by Serialize of this class and reads its
    // first currency; false, with the object unchanged, for bytes that are not one whole frame.
    virtual bool Deserialize(const ZORSerializedMsg& bytes) = 0;

    virtual double GetLeavesValue() const = 0;
    virtual double GetInitLeavesValue() const = 0;
    virtual double GetFrozenAll() const = 0;
    virtual double GetAvailableT0() const = 0;
    virtual double GetAvailableT1() const = 0;
    virtual const char* GetCurrency() const = 0;       // at most 4 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetCustId() const = 0;         // 16
    virtual const char* GetAccountId() const = 0;      // 12

protected:
    ZORRspCashFundQueryResultMsg() = default;
    ZORRspCashFundQueryResultMsg(const ZORRspCashFundQueryResultMsg&) = delete;
    ZORRspCashFundQueryResultMsg& operator=(const ZORRspCashFundQueryResultMsg&) = delete;
};

// Answer to ReqCashAssetQuery. Lives only during the callback.
class ZOR_API ZORRspCashAssetQueryResultMsg {
public:
    virtual ~ZORRspCashAssetQueryResultMsg();

    virtual double GetLeavesValue() const = 0;
    virtual double GetInitLeavesValue() const = 0;
    virtual double GetFrozenAll() const = 0;
    virtual double GetAvailableT0() const = 0;
    virtual double GetAvailableT1() const = 0;
    virtual double GetTotalAsset() const = 0;
    virtual double GetMarketValue() const = 0;
    virtual double GetFundBuy() const = 0;
    virtual double GetFundSale() const = 0;
    virtual const char* GetFundAccountId() const = 0;  // at most 16 characters
    virtual const char* GetCustId() const = 0;         // 16
    virtual const char* GetAccountId() const = 0;      // 12

protected:
    ZORRspCashAssetQueryResultMsg() = default;
    ZORRspCashAssetQueryResultMsg(const ZORRspCashAssetQueryResultMsg&) = delete;
    ZORRspCashAssetQueryResultMsg& operator=(const ZORRspCashAssetQueryResultMsg&) = delete;
};

// Answer to ReqCashMaxOrderQtyQuery. Lives only during the callback.
class ZOR_API ZORRspCashMaxOrderQueryResultMsg {
public:
    virtual ~ZORRspCashMaxOrderQueryResultMsg();

    virtual const char* GetCustId() const = 0;         // at most 16 characters
    virtual const char* GetFundAccountId() const = 0;  // 16
    virtual const char* GetBranchId() const = 0;       // 10
    virtual const char* GetAccountId() const = 0;      // 12
    virtual double GetMaxOrderQty() const = 0;
    virtual double GetTheoreticalOrderQty() const = 0;

protected:
    ZORRspCashMaxOrderQueryResultMsg() = default;
    ZORRspCashMaxOrderQueryResultMsg(const ZORRspCashMaxOrderQueryResultMsg&) = delete;
    ZORRspCashMaxOrderQueryResultMsg& operator=(const ZORRspCashMaxOrderQueryResultMsg&) = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
