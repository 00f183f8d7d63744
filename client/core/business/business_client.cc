/*
 * Builds and tears down the parts that send requests, and routes cash orders and cancels between
 * two order modes. The parts share param_, which Init fills before it hands out its address. A
 * request tries the FPGA mode when that is ready and moves on to the TE mode only if the account
 * is unknown there. Before Init and after Release the requests return kNotSuccessfullyConstructed.
 */
#include "client/core/business/business_client.h"

#include <unistd.h>

#include "client/core/business/request_frame.h"
#include "client/core/util/thd_time.h"
#include "client/session/log_sink.h"
#include "client/session/states/session_state_context.h"

namespace zor {
namespace zovuv_ori {

int32_t BusinessClientOriginal::Init(const BusinessInitArg& arg) {
    // Has to come first: it reports the untold refusals under the old instance id, which is
    // overwritten below. It also drops the FPGA mode, so orders go through TE until ReplaceFPGA is
    // called again.
    Release();
    send_ = std::make_unique<BusinessSend>(arg.context);
    param_.instance_id = arg.instance_id;
    param_.order_way = arg.order_way;
    param_.client_feature_code = arg.client_feature_code;
    param_.business_send = send_.get();
    param_.business_abstract_type =
        arg.context != nullptr ? &arg.context->business_abstract_type : nullptr;
    // Numbering restarts at 0 with each Init, while the prefix below is made anew from the process
    // id, the instance id and the current time.
    param_.request_no.store(0, std::memory_order_relaxed);
    param_.refused_sends =
        arg.refused_sends != nullptr ? arg.refused_sends : &param_.own_refused_sends;
    param_.seq_id_prefix =
        MakeSeqIdPrefix(static_cast<uint32_t>(getpid()), arg.instance_id, api::ThdTime::now());
    context_ = arg.context;
    common_ = std::make_unique<BusinessCommon>(arg.mode, &param_);
    te_mode_ = std::make_unique<TEOrderModeImpl>(TEOrderModeImpl::RingSlots());
    te_mode_->Init(&param_);
    return 0;
}

std::unique_ptr<FPGAOrderModeImpl> BusinessClientOriginal::ReplaceFPGA() {
    ZOR_SESSION_LOG(api::LogLevel::kInfo, "Create FPGAMode.");
    auto next = std::make_unique<FPGAOrderModeImpl>();
    // Must precede the exchange: a request on another thread can load the new mode as soon as it
    // is published.
    next->Init(&param_);
    return std::unique_ptr<FPGAOrderModeImpl>(
        fpga_mode_.exchange(next.release(), std::memory_order_seq_cst));
}

void BusinessClientOriginal::Release() {
    // What it counted itself, alone, ends with it (the proxy client tells its own count).
    TellUntoldRefusals(param_.own_refused_sends, param_.instance_id);
    send_.reset();
    common_.reset();
    te_mode_.reset();
    // Deleted on the spot, unlike in ReplaceFPGA, so no request may still be running here.
    delete fpga_mode_.exchange(nullptr, std::memory_order_acq_rel);
    param_.business_send = nullptr;
    param_.business_abstract_type = nullptr;
    context_ = nullptr;
}

namespace {

// The FPGA path is tried only while the gateway has it on and its channel is up.
bool FpgaReady(api::SessionStateContext* context) {
    // Either flag can change right after it is read, so the answer only picks the path for one
    // request.
    return context != nullptr && context->is_fpga_mode.load(std::memory_order_relaxed) &&
           context->fpga_connected.load(std::memory_order_relaxed) == 1;
}

}  // namespace

ZORErrorCodeType BusinessClientOriginal::ReqCashAuctionOrder(ZORReqCashAuctionOrderMsg* msg,
                                                             int64_t request_id) {
    FPGAOrderModeImpl* fpga = fpga_mode_.load(std::memory_order_seq_cst);
    if (fpga != nullptr && FpgaReady(context_)) {
        const ZORErrorCodeType result = fpga->ReqCashAuctionOrder(msg, request_id);
        // Any other result, success or error, is final; going on to TE after a successful send
        // would place the order twice.
        if (result != ZORErrorCode::kAccountIdxNotExist) return result;
    }
    return te_mode_ ? te_mode_->ReqCashAuctionOrder(msg, request_id)
                    : ZORErrorCode::kNotSuccessfullyConstructed;
}

ZORErrorCodeType BusinessClientOriginal::ReqCashCancelOrder(ZORReqCashCancelOrderMsg* msg,
                                                            int64_t request_id) {
    FPGAOrderModeImpl* fpga = fpga_mode_.load(std::memory_order_seq_cst);
    if (fpga != nullptr && FpgaReady(context_)) {
        const ZORErrorCodeType result = fpga->ReqCashCancelOrder(msg, request_id);
        // As with orders, only an unknown account falls through to TE.
        if (result != ZORErrorCode::kAccountIdxNotExist) return result;
    }
    return te_mode_ ? te_mode_->ReqCashCancelOrder(msg, request_id)
                    : ZORErrorCode::kNotSuccessfullyConstructed;
}

ZORErrorCodeType BusinessClientOriginal::ReqSubsPlatFormState(int64_t request_id) {
    return common_ ? common_->ReqSubsPlatFormState(request_id)
                   : ZORErrorCode::kNotSuccessfullyConstructed;
}

ZORErrorCodeType BusinessClientOriginal::Send(const char* data, uint32_t size) {
    return send_ ? send_->Send(data, size) : ZORErrorCode::kNotSuccessfullyConstructed;
}

}  // namespace zovuv_ori
}  // namespace zor
