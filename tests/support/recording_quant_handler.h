#pragma once

// A ZORQuantHandler that records every callback, for the tests that drive the library end to
// end. It overrides all 48 callbacks with `override`, so a changed callback signature in the
// public header fails to compile here.
//
// Messages live only during a callback: a call keeps the callback's name, the request id, the
// error, is_last, and the text of the session events (OnLogin: the customer id). To keep a
// message's fields, give the handler an inspector for its class before the messages come; it
// runs inside the callback and fills the call's `text`, `bytes` and `fields`:
//
//     handler.Inspect<ZORRspCashAuctionOrderMsg>([](HandlerCall& c, auto* m) {
//         c.text = m->ToString();
//         c.fields["cl_ord_no"] = std::to_string(m->GetClOrdNo());
//     });
//
// With a Timeline, every callback also adds its name there, after it was recorded. A subclass
// that acts on callbacks overrides Recorded, which every callback calls with its name once it
// was recorded. ThrowOn makes a callback throw after that, for the tests of a throwing
// application.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/timeline.h"

#include "zor_zovuv_ori/zor_quant_handler.h"
#include "zor_zovuv_ori/zor_records.h"

namespace zor_test {

struct HandlerCall {
    std::string name;
    int64_t request_id = 0;
    bool has_error = false;
    int32_t error_id = 0;
    std::string error_msg;
    bool is_last = false;
    bool has_msg = false;  // the message pointer was not null
    std::string text;      // the description, or the customer id of OnLogin
    std::string bytes;     // filled by an inspector (a message's serialised form)
    std::map<std::string, std::string> fields;  // filled by an inspector
};

class RecordingQuantHandler : public zor::zovuv_ori::ZORQuantHandler {
public:
    using ErrorInfo = zor::zovuv_ori::ZORRspErrorInfo;

    // What ThrowOn throws.
    enum class Throw { kRuntimeError, kInteger };

    // Set before the first callback; not changed while callbacks may run.
    Timeline* timeline = nullptr;

    // Runs `inspect(call, message)` inside every callback that passes a T. Set before the
    // callbacks come.
    template <class T, class F>
    void Inspect(F inspect) {
        inspectors_[&TypeTag<T>] = [inspect](HandlerCall& c, const void* msg) {
            inspect(c, static_cast<const T*>(msg));
        };
    }
    // Callback `name` throws after it was recorded, from now on.
    void ThrowOn(const std::string& name, Throw kind = Throw::kRuntimeError) {
        std::lock_guard<std::mutex> lock(mutex_);
        throw_on_[name] = kind;
    }

    std::vector<HandlerCall> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // Waits until at least `count` calls arrived; false when `timeout` passed first.
    template <class Rep, class Period>
    bool WaitForCalls(size_t count, std::chrono::duration<Rep, Period> timeout) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
    }

    void OnLogin(const zor::zovuv_ori::ZORCustomerInfo* info) override {
        HandlerCall c = Message("OnLogin", info);
        if (info != nullptr) c.text = info->GetCustId();
        Add(std::move(c));
    }
    void OnLogout(const char* description) override { Event("OnLogout", description); }
    void OnRecovering(const char* description) override { Event("OnRecovering", description); }
    void OnRspSubsPlatFormState(const ErrorInfo* error, int64_t request_id) override {
        HandlerCall c;
        c.name = "OnRspSubsPlatFormState";
        c.request_id = request_id;
        SetError(c, error);
        Add(std::move(c));
    }

#define ZOR_RECORD_RTN(name, type)                                         \
    void name(const zor::zovuv_ori::type* msg) override {                  \
        Add(Inspected<zor::zovuv_ori::type>(Message(#name, msg), msg));    \
    }
#define ZOR_RECORD_ORDER(name, type)                                                          \
    void name(const zor::zovuv_ori::type* msg, const ErrorInfo* error, int64_t request_id)    \
        override {                                                                            \
        Add(Inspected<zor::zovuv_ori::type>(Answer(#name, msg, request_id, error, false), msg)); \
    }
#define ZOR_RECORD_TRANSFER(name, type)                                                       \
    void name(const zor::zovuv_ori::type* msg, int64_t request_id, const ErrorInfo* error)    \
        override {                                                                            \
        Add(Inspected<zor::zovuv_ori::type>(Answer(#name, msg, request_id, error, false), msg)); \
    }
#define ZOR_RECORD_QUERY(name, type)                                                          \
    void name(const zor::zovuv_ori::type* msg, int64_t request_id, const ErrorInfo* error,    \
              bool is_last) override {                                                        \
        Add(Inspected<zor::zovuv_ori::type>(Answer(#name, msg, request_id, error, is_last),   \
                                            msg));                                            \
    }

    ZOR_RECORD_RTN(OnRtnPlatFormStatePushResult, ZORRtnPlatFormStatePushResultMsg)
    ZOR_RECORD_ORDER(OnRspCashAuctionOrder, ZORRspCashAuctionOrderMsg)
    ZOR_RECORD_RTN(OnRtnCashAuctionOrder, ZORRtnCashAuctionOrderMsg)
    ZOR_RECORD_ORDER(OnRspCashCancelOrder, ZORRspCashCancelOrderMsg)
    ZOR_RECORD_QUERY(OnRspCashOrderQueryResult, ZORRspCashOrderQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspCashShareQueryResult, ZORRspCashShareQueryResultMsg)
    ZOR_RECORD_TRANSFER(OnRspCashExternalInsTETransFundResp,
                        ZORRspCashExternalInsTETransFundRespMsg)
    ZOR_RECORD_TRANSFER(OnRspCashExtFundTransferResultOther,
                        ZORRspCashExtFundTransferResultOtherMsg)
    ZOR_RECORD_QUERY(OnRspCashTradeOrderQueryResult, ZORRspCashTradeOrderQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspCashExtQueryResultSecurityInfo, ZORRspCashExtQueryResultSecurityInfoMsg)
    ZOR_RECORD_QUERY(OnRspCashFundQueryResult, ZORRspCashFundQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspCashAssetQueryResult, ZORRspCashAssetQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspCashCollectQueryResult, ZORRspCashCollectQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspCashMaxOrderQueryResult, ZORRspCashMaxOrderQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspExtQueryResultETFInfo, ZORRspExtQueryResultETFInfoMsg)
    ZOR_RECORD_QUERY(OnRspExtQueryResultETFComponentInfo, ZORRspExtQueryResultETFComponentInfoMsg)
    ZOR_RECORD_QUERY(OnRspOpuQueryResult, ZORRspOpuQueryResultMsg)
    ZOR_RECORD_TRANSFER(OnRspCashBankSecuritiesFundTransferResult,
                        ZORRspCashBankSecuritiesFundTransferResultMsg)
    ZOR_RECORD_TRANSFER(OnRspExtShareTransferResult, ZORRspExtShareTransferResultMsg)
    ZOR_RECORD_QUERY(OnRspNewShareHitQueryResult, ZORRspNewShareHitQueryResultMsg)
    ZOR_RECORD_ORDER(OnRspMarginOrder, ZORRspMarginOrderMsg)
    ZOR_RECORD_RTN(OnRtnMarginOrder, ZORRtnMarginOrderMsg)
    ZOR_RECORD_ORDER(OnRspExtRepayResultOther, ZORRspExtRepayResultOtherMsg)
    ZOR_RECORD_ORDER(OnRspMarginCancelOrder, ZORRspMarginCancelOrderMsg)
    ZOR_RECORD_TRANSFER(OnRspMarginExternalInsTETransFundResp,
                        ZORRspMarginExternalInsTETransFundRespMsg)
    ZOR_RECORD_TRANSFER(OnRspMarginExtFundTransferResultOther,
                        ZORRspMarginExtFundTransferResultOtherMsg)
    ZOR_RECORD_TRANSFER(OnRspExternalInsTETransCreditAmountResp,
                        ZORRspExternalInsTETransCreditAmountRespMsg)
    ZOR_RECORD_TRANSFER(OnRspExternalInsTETransCrdbuyAmountResp,
                        ZORRspExternalInsTETransCrdbuyAmountRespMsg)
    ZOR_RECORD_QUERY(OnRspMarginShareQueryResult, ZORRspMarginShareQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspMarginTradingPrivateAmoutQueryResult,
                     ZORRspMarginTradingPrivateAmoutQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspMarginOrderQueryResult, ZORRspMarginOrderQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspMarginTradeOrderQueryResult, ZORRspMarginTradeOrderQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspMarginFundQueryResult, ZORRspMarginFundQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspMarginMaxOrderQueryResult, ZORRspMarginMaxOrderQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspMarginQuerySecuritiesLendingPrivateAmountQueryResult,
                     ZORRspMarginQuerySecuritiesLendingPrivateAmountQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspMarginQueryMarginUseableQueryResult,
                     ZORRspMarginQueryMarginUseableQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspMarginQueryFundLiabilityQueryResult,
                     ZORRspMarginQueryFundLiabilityQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspMarginQueryContractSpecificationsQueryResult,
                     ZORRspMarginQueryContractSpecificationsQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspMarginQueryCreditAmountQueryResult,
                     ZORRspMarginQueryCreditAmountQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspMarginQueryShareLiabilityQueryResult,
                     ZORRspMarginQueryShareLiabilityQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspMarginUnderlyingQueryResult, ZORRspMarginUnderlyingQueryResultMsg)
    ZOR_RECORD_QUERY(OnRspCashOrderFlowQueryResult, ZORRspCashOrderFlowQueryResultMsg)
    ZOR_RECORD_RTN(OnRtnCashRiskControlWarning, ZORRtnCashRiskControlWarningMsg)
    ZOR_RECORD_TRANSFER(OnRspCashExtRealtimeFundQueryResult,
                        ZORRspCashExtRealtimeFundQueryResultMsg)

#undef ZOR_RECORD_RTN
#undef ZOR_RECORD_ORDER
#undef ZOR_RECORD_TRANSFER
#undef ZOR_RECORD_QUERY

protected:
    // Inside callback `name`, once it was recorded (and before it throws, when it does).
    virtual void Recorded(const std::string& name) { (void)name; }

    void Add(HandlerCall call) {
        const std::string name = call.name;
        bool throws = false;
        Throw kind = Throw::kRuntimeError;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back(std::move(call));
            auto it = throw_on_.find(name);
            if (it != throw_on_.end()) {
                throws = true;
                kind = it->second;
            }
        }
        arrived_.notify_all();
        if (timeline != nullptr) timeline->Add(name);
        Recorded(name);
        if (!throws) return;
        if (kind == Throw::kInteger) throw 42;
        throw std::runtime_error("thrown by " + name);
    }

private:
    template <class T>
    static void TypeTag() {}

    template <class T>
    HandlerCall Inspected(HandlerCall c, const void* msg) const {
        auto it = inspectors_.find(&TypeTag<T>);
        if (it != inspectors_.end() && msg != nullptr) it->second(c, msg);
        return c;
    }

    static HandlerCall Message(const char* name, const void* msg) {
        HandlerCall c;
        c.name = name;
        c.has_msg = msg != nullptr;
        return c;
    }
    static void SetError(HandlerCall& c, const ErrorInfo* error) {
        c.has_error = error != nullptr;
        if (error == nullptr) return;
        c.error_id = error->error_id;
        const char* text = error->GetErrorMsg();
        c.error_msg = text != nullptr ? text : "";
    }
    static HandlerCall Answer(const char* name, const void* msg, int64_t request_id,
                              const ErrorInfo* error, bool is_last) {
        HandlerCall c = Message(name, msg);
        c.request_id = request_id;
        c.is_last = is_last;
        SetError(c, error);
        return c;
    }
    void Event(const char* name, const char* description) {
        HandlerCall c;
        c.name = name;
        c.text = description != nullptr ? description : "";
        Add(std::move(c));
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<HandlerCall> calls_;
    std::map<std::string, Throw> throw_on_;
    std::map<void (*)(), std::function<void(HandlerCall&, const void*)>> inspectors_;
};

}  // namespace zor_test
