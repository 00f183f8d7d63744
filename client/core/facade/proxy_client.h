#pragma once

// The one front of an API object: login and the customer cache go to the session client,
// requests to the business client (counted, journalled, the order entry time taken and the
// first order thread pinned), and the dispatch hands it what the gateway reports at login.
//
// The business client is rebuilt when the gateway's version text changes, while application
// threads may be sending: a request is a reader of a grace period (GracePeriod), and a rebuild
// publishes the new client, waits out the requests begun before (any that may still hold the
// old one; not those that begin on the new client once the wait is under way), then frees the
// old one. Requests take no lock and allocate nothing.
//
// The rebuild runs on the receive thread, and a request may be held up inside the old client
// (a send blocked in the kernel): the wait there lasts at most kRetireWait, and holds no lock a
// request or GetVersion takes. Past it the old client goes to a reclaiming thread
// ("zor_reclaim"), which waits the requests out and frees it, and the receive thread goes on;
// a request that never returns keeps its old client.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/core/business/business_client.h"
#include "client/core/facade/session_client.h"
#include "client/common/grace_period.h"
#include "client/dispatch/dispatch_services.h"
#include "zor_zovuv_ori/zor_error_code.h"
#include "zor_zovuv_ori/zor_records.h"
#include "zor_zovuv_ori/zor_req_messages.h"

namespace zor {
namespace api {
class SessionStateContext;
}  // namespace api

namespace zovuv_ori {

class Recorder;

// Dotted versions after their first character ("V3.2.3.10" >= "V3.2.3.3"); false when either is
// empty or a piece is not a number.
bool IsVersionGreaterOrEqual(const std::string& a, const std::string& b);
// Pins the calling thread to `cpu`: 0; -1 when the system refuses; kCpuOutsideProcess, the
// thread left as it was, when `cpu` is not one of the CPUs the process was given.
inline constexpr int32_t kCpuOutsideProcess = -2;
int32_t BindThreadToCpu(uint8_t cpu);
// The first order's pinning of its calling thread to send_thread_cpu `cpu` (255: none), with
// its log line.
void BindSendThread(uint8_t cpu);

// Journal kind, counters and whether the entry time is taken (and the thread pinned), per
// request operation: Method, request class, kind, counters (kOrder, kQuery, kNone), timed.
#define ZOR_PROXY_REQUESTS(R)                                                                      \
    R(ReqCashAuctionOrder, ZORReqCashAuctionOrderMsg, 1, kOrder, true)                             \
    R(ReqCashCancelOrder, ZORReqCashCancelOrderMsg, 2, kOrder, false)                              \
    R(ReqMarginOrder, ZORReqMarginOrderMsg, 51, kOrder, true)                                      \
    R(ReqMarginExtRepay, ZORReqMarginExtRepayMsg, 51, kOrder, true)                                \
    R(ReqMarginCancelOrder, ZORReqMarginCancelOrderMsg, 52, kOrder, false)                         \
    R(ReqCashOrderQuery, ZORReqCashOrderQueryMsg, 3, kQuery, false)                                \
    R(ReqCashShareQuery, ZORReqCashShareQueryMsg, 3, kQuery, false)                                \
    R(ReqCashTradeOrderQuery, ZORReqCashTradeOrderQueryMsg, 3, kQuery, false)                      \
    R(ReqCashExtQuerySecurityInfo, ZORReqCashExtQuerySecurityInfoMsg, 3, kQuery, false)            \
    R(ReqCashFundQuery, ZORReqCashFundQueryMsg, 3, kQuery, false)                                  \
    R(ReqCashAssetQuery, ZORReqCashAssetQueryMsg, 3, kQuery, false)                                \
    R(ReqCashTradeCollectQuery, ZORReqCashTradeCollectQueryMsg, 3, kQuery, false)                  \
    R(ReqCashMaxOrderQtyQuery, ZORReqCashMaxOrderQtyQueryMsg, 3, kQuery, false)                    \
    R(ReqExtQueryETFInfo, ZORReqExtQueryETFInfoMsg, 3, kQuery, false)                              \
    R(ReqExtQueryETFComponentInfo, ZORReqExtQueryETFComponentInfoMsg, 3, kQuery, false)            \
    R(ReqOpuQuery, ZORReqOpuQueryMsg, 3, kQuery, false)                                            \
    R(ReqNewShareHitQuery, ZORReqNewShareHitQueryMsg, 3, kQuery, false)                            \
    R(ReqCashOrderFlowQuery, ZORReqCashOrderFlowQueryMsg, 3, kQuery, false)                        \
    R(ReqCashExternalInsTETransFundReq, ZORReqCashExternalInsTETransFundReqMsg, 4, kNone, false)   \
    R(ReqCashExtFundTransferOther, ZORReqCashExtFundTransferOtherMsg, 4, kNone, false)             \
    R(ReqCashBankSecuritiesFundTransferOther, ZORReqCashBankSecuritiesFundTransferOtherMsg, 4,     \
      kNone, false)                                                                                \
    R(ReqExtShareTransfer, ZORReqExtShareTransferMsg, 4, kNone, false)                             \
    R(ReqCashExtRealtimeFundQuery, ZORReqCashExtRealtimeFundQueryMsg, 4, kNone, false)             \
    R(ReqMarginShareQuery, ZORReqMarginShareQueryMsg, 53, kQuery, false)                           \
    R(ReqMarginTradingAvailableAmtQuery, ZORReqMarginTradingAvailableAmtQueryMsg, 53, kQuery,      \
      false)                                                                                       \
    R(ReqMarginOrderQuery, ZORReqMarginOrderQueryMsg, 53, kQuery, false)                           \
    R(ReqMarginTradeOrderQuery, ZORReqMarginTradeOrderQueryMsg, 53, kQuery, false)                 \
    R(ReqMarginFundQuery, ZORReqMarginFundQueryMsg, 53, kQuery, false)                             \
    R(ReqMarginMaxOrderQtyQuery, ZORReqMarginMaxOrderQtyQueryMsg, 53, kQuery, false)               \
    R(ReqMarginTradingAvailableQtyQuery, ZORReqMarginTradingAvailableQtyQueryMsg, 53, kQuery,      \
      false)                                                                                       \
    R(ReqExtQueryMarginUseable, ZORReqMarginExtQueryMarginUseableMsg, 53, kQuery, false)           \
    R(ReqMarginExtQueryFundLiability, ZORReqMarginExtQueryFundLiabilityMsg, 53, kQuery, false)     \
    R(ReqMarginExtQueryContractSpecifications, ZORReqMarginExtQueryContractSpecificationsMsg, 53,  \
      kQuery, false)                                                                               \
    R(ReqMarginExtQueryCreditAmount, ZORReqMarginExtQueryCreditAmountMsg, 53, kQuery, false)       \
    R(ReqMarginExtQueryShareLiability, ZORReqMarginExtQueryShareLiabilityMsg, 53, kQuery, false)   \
    R(ReqMarginExtQueryMarginUnderlying, ZORReqMarginExtQueryMarginUnderlyingMsg, 53, kQuery,      \
      false)                                                                                       \
    R(ReqMarginExternalInsTETransFundReq, ZORReqMarginExternalInsTETransFundReqMsg, 54, kNone,     \
      false)                                                                                       \
    R(ReqMarginExtFundTransferOther, ZORReqMarginExtFundTransferOtherMsg, 54, kNone, false)        \
    R(ReqExternalInsTETransCreditAmountReq, ZORReqExternalInsTETransCreditAmountReqMsg, 54, kNone, \
      false)                                                                                       \
    R(ReqExternalInsTETransCrdbuyAmountReq, ZORReqExternalInsTETransCrdbuyAmountReqMsg, 54, kNone, \
      false)

class ProxyClient : public DispatchServices {
public:
    struct InitParam {
        int32_t max_try_times = 5;
        int32_t max_try_interval = 5000;
        int32_t connect_timeout = 5000;
        int32_t heartbeat_interval = 5000;
        int32_t version_waiting_time = 3;  // s
        std::string locations;
        std::string vob_user;
        std::string vob_password;
        uint8_t retransmit_mode = 0;
        uint8_t multi_channel_flag = 255;
        std::string order_way;
        std::string client_feature_code;
        int32_t instance_id = 0;
        uint8_t send_thread_cpu = 255;
        uint8_t fpga_enabled = 0;
        api::SessionStateContext* context = nullptr;  // borrowed
        Recorder* recorder = nullptr;                 // borrowed
    };

    enum class Counters : uint8_t { kOrder, kQuery, kNone };

    ProxyClient();
    ~ProxyClient() override;
    ProxyClient(const ProxyClient&) = delete;
    ProxyClient& operator=(const ProxyClient&) = delete;

    int32_t Init(const InitParam* param);

    ZORErrorCodeType Login(const ZORLoginProperty* property) { return session_->Login(property); }
    // Logs out; then tells the refused sends no warning has told yet.
    ZORErrorCodeType Logout();
    const ZORCustomerInfo* GetCustomerInfo(const char* cust_id) {
        return session_->GetCustomerInfo(cust_id);
    }
    // The customers for OnLogin and the login log line, with texts made from the kept answers.
    SessionClientOriginal::CustomerAnnouncement AnnounceLatestCustomer() {
        return session_->AnnounceLatestCustomer();
    }
    std::vector<SessionClientOriginal::CustomerAnnouncement> AnnounceAllCustomers() {
        return session_->AnnounceAllCustomers();
    }
    std::string LatestCustomerReport() { return session_->LatestCustomerReport(); }
    const ZORConnectionInfo* GetConnectionInfo() { return session_->GetConnectionInfo(); }
    std::shared_ptr<const ZORConnectionInfo> ConnectionInfoOwner() const {
        return session_->ConnectionInfoOwner();
    }
    uint8_t GetSessionState();
    // Orders the TE order mode wrote minus the answers it looked up; 0 while there is no TE
    // order mode. Safe on the monitor thread while a version change rebuilds the client.
    int64_t UnansweredOrders();
    int32_t GetVersionWaitingTime() const override { return version_waiting_time_; }
    int32_t GetInstanceId() const override { return instance_id_; }

    ZORErrorCodeType ReqSubsPlatFormState(int64_t request_id);
#define ZOR_DECLARE_PROXY_REQUEST(Method, Class, kind, counters, timed) \
    ZORErrorCodeType Method(Class* msg, int64_t request_id);
    ZOR_PROXY_REQUESTS(ZOR_DECLARE_PROXY_REQUEST)
#undef ZOR_DECLARE_PROXY_REQUEST

    // ---- From the dispatch, on the session connection's thread -----------------------------
    SessionClientOriginal::CustomerEntry* OnCustLoginResp(const char* data, uint32_t len) {
        return session_->OnCustLoginResp(data, len);
    }
    void SetSubscribeResult(uint8_t sub_ret) override { session_->SetSubscribeResult(sub_ret); }
    // A new text (an empty one reads as "Unknown") rebuilds the business client.
    void SetVersion(const std::string& version) override;
    void SetFPGAEnabled(bool enabled);
    // 0 while FPGA mode is off, else 1 (stored when there is an FPGA order mode).
    uint8_t SetFPGASecurityInfo(uint32_t index, const int32_t* value);
    uint8_t AddFPGAAccountInfo(const uint8_t* record);

    // DispatchServices.
    api::SaveMessageMap* GetMessageCache(RequestCache cache) override;
    bool FindOrderMessageCache(uint64_t client_seq_id, char* record) override;
    int32_t Send(const char* data, uint32_t len) override;
    void SetFpgaMode(bool enabled) override { SetFPGAEnabled(enabled); }
    void SetBusinessAbstractType(uint8_t value) override;
    bool SetFpgaSecurityInfo(uint32_t code, uint32_t entry) override;
    bool SetFpgaAccountInfo(const char* entry) override;
    void SaveCustLoginResp(const char* data, uint32_t len) override { OnCustLoginResp(data, len); }

    SessionClientOriginal* session_client() { return session_.get(); }
    // The current business client, or null before the first version answer. Not to be kept
    // across a rebuild (tests and the dispatch thread).
    BusinessClientOriginal* business_client() {
        return business_.load(std::memory_order_acquire);
    }
    const std::string& vob_version() const { return vob_version_; }
    // The gateway's version text, read under the rebuild lock (empty before the first answer).
    std::string VobVersion();
    uint8_t send_thread_cpu() const { return send_thread_cpu_; }
    // Calls `fn(client, arg)` with the current business client (null before the first version
    // answer), which a rebuild does not free before the call returns. For the fast order path.
    using BusinessCall = ZORErrorCodeType (*)(BusinessClientOriginal* client, void* arg);
    ZORErrorCodeType WithBusinessClient(BusinessCall fn, void* arg);
    uint8_t fpga_enabled() const { return fpga_enabled_.load(std::memory_order_relaxed); }
    // How many times the business client was built.
    uint32_t business_builds() const { return builds_.load(std::memory_order_relaxed); }
    // Replaced clients and FPGA order modes not yet freed (tests).
    size_t retired_pending();

    // How long a rebuild waits on its own thread for the requests inside what it replaced.
    static constexpr std::chrono::microseconds kRetireWait{200};
    // Another wait than kRetireWait, set before the first rebuild (tests).
    void set_retire_wait(std::chrono::microseconds wait) { retire_wait_ = wait; }
    // Flips of the requests' grace period so far (tests): a rebuild that waits has made one.
    uint32_t request_grace_flips() const { return grace_.flips(); }

    // Read by the monitor without a lock.
    std::atomic<uint32_t> req_order_nr{0};
    std::atomic<uint32_t> req_order_success_nr{0};
    std::atomic<uint32_t> req_order_fail_nr{0};
    std::atomic<uint32_t> req_query_nr{0};
    std::atomic<uint32_t> req_query_success_nr{0};
    std::atomic<uint32_t> req_query_fail_nr{0};

    // The monitor's keys of the six counters.
    struct CounterKey {
        const char* key;
        std::atomic<uint32_t> ProxyClient::*counter;
    };
    static const CounterKey kCounterKeys[6];

private:
    class Use;
    template <class Public, class Call>
    ZORErrorCodeType Forward(Public* msg, uint8_t kind, Counters counters, bool timed,
                             Call&& call);
    // What a rebuild replaced: freed once no request can still be inside it.
    struct Retired {
        std::unique_ptr<BusinessClientOriginal> client;
        std::unique_ptr<FPGAOrderModeImpl> fpga;
    };
    // Builds and publishes the next business client; the one it replaced (null the first
    // time). Under rebuild_mutex_.
    std::unique_ptr<BusinessClientOriginal> CreateBusiness();
    // Frees `old` here when the requests leave within kRetireWait, else on the reclaiming thread.
    // Not under rebuild_mutex_.
    void Retire(Retired old);
    // The reclaiming thread: frees what is handed to it, each once its requests left.
    void Reclaim();
    // Tells the refused sends no warning has told yet: this object's and its connections'.
    void TellRefusals();

    std::unique_ptr<SessionClientOriginal> session_;
    std::atomic<BusinessClientOriginal*> business_{nullptr};
    Recorder* recorder_ = nullptr;
    api::SessionStateContext* context_ = nullptr;
    int32_t instance_id_ = 0;
    std::atomic<uint8_t> fpga_enabled_{0};
    std::string vob_version_;  // written under both rebuild_mutex_ and version_mutex_
    std::mutex version_mutex_;
    int32_t version_waiting_time_ = 3;
    std::atomic<uint8_t> send_thread_bound_{0};
    uint8_t send_thread_cpu_ = 255;
    // The sends refused to this object's requests, counted across business clients.
    RefusedSends refused_sends_;

    // Requests inside the business client.
    GracePeriod grace_;
    std::chrono::microseconds retire_wait_ = kRetireWait;
    std::mutex rebuild_mutex_;
    std::atomic<uint32_t> builds_{0};
    // Handed to the reclaiming thread; reclaiming_ while it runs.
    std::mutex retired_mutex_;
    std::vector<Retired> retired_;
    bool reclaiming_ = false;
    std::thread reclaimer_;
};

}  // namespace zovuv_ori
}  // namespace zor
