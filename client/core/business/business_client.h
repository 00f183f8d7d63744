#pragma once

// The request side of one API object: cash orders and cancels go to an order mode (FPGA when
// the gateway switched it on, the channel is up and the account is known; TE otherwise),
// everything else to the senders of BusinessCommon. Rebuilt by Init whenever the gateway
// reports another software version.

#include <cstdint>
#include <atomic>
#include <memory>
#include <string>

#include "client/core/business/business_common.h"
#include "client/core/business/business_send.h"
#include "client/core/business/fpga_order_mode.h"
#include "client/core/business/general_init_param.h"
#include "client/core/business/te_order_mode.h"

namespace zor {
namespace api {
class SessionStateContext;
}  // namespace api

namespace zovuv_ori {

// What the proxy client hands Init.
struct BusinessInitArg {
    int32_t instance_id = 0;
    std::string order_way;
    std::string client_feature_code;
    // 1 for gateways from "V3.2.3.3" on (the enhanced trade-order query), else 0.
    uint8_t mode = 0;
    api::SessionStateContext* context = nullptr;  // borrowed
    // Where the senders count the sends the session refused (borrowed); null: their own.
    RefusedSends* refused_sends = nullptr;
};

class BusinessClientOriginal {
public:
    BusinessClientOriginal() = default;
    ~BusinessClientOriginal() { Release(); }
    BusinessClientOriginal(const BusinessClientOriginal&) = delete;
    BusinessClientOriginal& operator=(const BusinessClientOriginal&) = delete;

    // Drops the old parts (and their kept requests) and builds new ones; 0. Not to be run
    // while requests are sent: the proxy client serialises the two.
    int32_t Init(const BusinessInitArg& arg);
    // A new FPGA order mode with empty tables in place of the old one, which is returned: a
    // request may still be inside it, so the caller frees it once no request can be.
    std::unique_ptr<FPGAOrderModeImpl> ReplaceFPGA();
    void Release();

    ZORErrorCodeType ReqCashAuctionOrder(ZORReqCashAuctionOrderMsg* msg, int64_t request_id);
    ZORErrorCodeType ReqCashCancelOrder(ZORReqCashCancelOrderMsg* msg, int64_t request_id);
#define ZOR_FORWARD_SENDER(Method, Class, slot, rules)              \
    ZORErrorCodeType Method(Class* msg, int64_t request_id) {       \
        return common_ ? common_->Method(msg, request_id)           \
                       : ZORErrorCode::kNotSuccessfullyConstructed; \
    }
    ZOR_BUSINESS_SENDERS(ZOR_FORWARD_SENDER)
    ZOR_FORWARD_SENDER(ReqCashTradeOrderQuery, ZORReqCashTradeOrderQueryMsg, 0, 0)
#undef ZOR_FORWARD_SENDER
    ZORErrorCodeType ReqSubsPlatFormState(int64_t request_id);
    // Follow-up query pages from the dispatch.
    ZORErrorCodeType Send(const char* data, uint32_t size);

    // Null before Init (the FPGA mode also before the first ReplaceFPGA).
    BusinessCommon* business_common() { return common_.get(); }
    TEOrderModeImpl* te_order_mode() { return te_mode_.get(); }
    FPGAOrderModeImpl* fpga_order_mode() { return fpga_mode_.load(std::memory_order_acquire); }
    const GeneralInitParam& init_param() const { return param_; }

private:
    api::SessionStateContext* context_ = nullptr;
    std::unique_ptr<BusinessSend> send_;
    std::unique_ptr<BusinessCommon> common_;
    std::unique_ptr<TEOrderModeImpl> te_mode_;
    // Owned; replaced under running requests (ReplaceFPGA), so read once per request.
    std::atomic<FPGAOrderModeImpl*> fpga_mode_{nullptr};
    GeneralInitParam param_;
};

}  // namespace zovuv_ori
}  // namespace zor
