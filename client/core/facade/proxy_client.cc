/*
 * Routes an API object's requests to whichever business client is current, and swaps that client
 * while other threads may be calling into it. A request enters through a Use, which joins the
 * grace period and loads the client pointer; with no client yet it gets
 * kNotSuccessfullyConstructed. The first version text builds a client, and later changes replace
 * it: the new one is published first, and the old one goes to Retire, which frees it after the
 * requests inside have left. Init has to run before the first version text, because the build
 * reads the settings it stores.
 */
#include "client/core/facade/proxy_client.h"

#include <sched.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "client/core/business/entry_time.h"
#include "client/core/business/request_frame.h"
#include "client/instrumentation/recorder.h"
#include "client/messages/framework/request.h"
#include "client/messages/records/fpga_tables.h"
#include "client/session/log_sink.h"
#include "client/session/states/session_state.h"
#include "client/session/states/session_state_context.h"
#include "client/session/transport/send_failures.h"
#include "client/wire/external_message_base.h"
#include "kit/foundation/cpu_affinity.h"
#include "kit/foundation/threads.h"

namespace zor {
namespace zovuv_ori {

namespace {

// std::stoi's reading of each dotted piece; false when one is not a number.
bool ParseVersion(const std::string& text, std::vector<int32_t>* out) {
    const std::string rest = text.substr(1);
    size_t start = 0;
    for (;;) {
        const size_t end = rest.find('.', start);
        const std::string piece =
            rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        try {
            out->push_back(std::stoi(piece));
        } catch (const std::exception&) {
            return false;
        }
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

}  // namespace

bool IsVersionGreaterOrEqual(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::vector<int32_t> x;
    std::vector<int32_t> y;
    if (!ParseVersion(a, &x) || !ParseVersion(b, &y)) return false;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (x[i] != y[i]) return x[i] > y[i];
    }
    return x.size() >= y.size();
}

int32_t BindThreadToCpu(uint8_t cpu) {
    // The application's own thread: never moved off the CPUs the process was given.
    if (!tuk_impl::InProcessCpuSet(cpu)) return kCpuOutsideProcess;
    cpu_set_t set;  // 1024 bits
    CPU_ZERO(&set);
    // A uint8_t is at most 255, so the bit always lies within the set's 1024.
    CPU_SET(cpu, &set);
    // Pid 0 means the calling thread, so the other threads of the process keep their affinity.
    return sched_setaffinity(0, sizeof set, &set) == 0 ? 0 : -1;
}

void BindSendThread(uint8_t cpu) {
    // 255 stands for no pinning, so a CPU of that number cannot be chosen here.
    if (cpu == 255) return;
    const std::string number = std::to_string(cpu);
    const int32_t bound = BindThreadToCpu(cpu);
    if (bound == 0) {
        ZOR_SESSION_LOG(api::LogLevel::kDebug, "Bind send thread cpu[" + number + "] success.");
    } else if (bound == kCpuOutsideProcess) {
        ZOR_SESSION_LOG(api::LogLevel::kWarning,
                        "Bind send thread cpu[" + number + "] falied. send_thread_cpu " + number +
                            " is not one of the CPUs this process may run on (" +
                            tuk_impl::ProcessCpuList() + "): the thread keeps its CPUs.");
    } else {
        ZOR_SESSION_LOG(api::LogLevel::kWarning, "Bind send thread cpu[" + number + "] falied.");
    }
}

// A request inside the business client: a reader of the grace period, so that a rebuild can
// wait for it before freeing the client it may be using.
class ProxyClient::Use {
public:
    // The order of the members matters: they are initialised as declared, so the reader is inside
    // the grace period before the pointer is loaded. Loading first would leave a gap in which a
    // rebuild could exchange the pointer, find no reader to wait for and free the client just
    // read.
    explicit Use(ProxyClient& proxy)
        : reader_(proxy.grace_), client(proxy.business_.load(std::memory_order_seq_cst)) {}
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    GracePeriod::Reader reader_;

public:
    BusinessClientOriginal* const client;
};

// Pointers to members rather than to counters, so one static table serves every ProxyClient; a
// counter is reached as `proxy.*entry.counter`.
const ProxyClient::CounterKey ProxyClient::kCounterKeys[6] = {
    {"inf_nr.req_order_nr", &ProxyClient::req_order_nr},
    {"inf_nr.req_order_success_nr", &ProxyClient::req_order_success_nr},
    {"inf_nr.req_order_fail_nr", &ProxyClient::req_order_fail_nr},
    {"inf_nr.req_query_nr", &ProxyClient::req_query_nr},
    {"inf_nr.req_query_success_nr", &ProxyClient::req_query_success_nr},
    {"inf_nr.req_query_fail_nr", &ProxyClient::req_query_fail_nr},
};

// The session client exists from construction on, which is why the methods forwarding to it do not
// test session_ for null. The business client stays null until SetVersion.
ProxyClient::ProxyClient() : session_(std::make_unique<SessionClientOriginal>()) {}

ProxyClient::~ProxyClient() {
    // The reclaiming thread ends once the requests inside what it holds are out.
    if (reclaimer_.joinable()) reclaimer_.join();
    // Deleted without a grace period, so no request may still be running or begin once destruction
    // has started.
    delete business_.exchange(nullptr);
    TellRefusals();
}

void ProxyClient::TellRefusals() {
    TellUntoldRefusals(refused_sends_, instance_id_);
    api::TellUntoldSendFailures();
}

ZORErrorCodeType ProxyClient::Logout() {
    const ZORErrorCodeType result = session_->Logout();
    // The refusals of the last second before it are told now, not at the next burst.
    TellRefusals();
    return result;
}

// Copies the settings and starts the session client only. The instance id and context kept here
// are read again by CreateBusiness. `param` itself is not kept, but its context and recorder are
// borrowed and must outlive this object's use of them.
int32_t ProxyClient::Init(const InitParam* param) {
    if (param == nullptr) return ZORErrorCode::kNullPointerError;
    recorder_ = param->recorder;
    context_ = param->context;
    instance_id_ = param->instance_id;
    fpga_enabled_.store(param->fpga_enabled, std::memory_order_relaxed);
    send_thread_cpu_ = param->send_thread_cpu;
    version_waiting_time_ = param->version_waiting_time;
    SessionClientInit init;
    init.max_try_times = param->max_try_times;
    init.max_try_interval = param->max_try_interval;
    init.connect_timeout = param->connect_timeout;
    init.heartbeat_interval = param->heartbeat_interval;
    init.instance_id = param->instance_id;
    init.locations = param->locations;
    init.vob_user = param->vob_user;
    init.vob_password = param->vob_password;
    init.retransmit_mode = param->retransmit_mode;
    init.multi_channel_flag = param->multi_channel_flag;
    init.order_way = param->order_way;
    init.client_feature_code = param->client_feature_code;
    init.context = param->context;
    return session_->Init(init);
}

// 0 stands both for a missing context and for a context without a current state.
uint8_t ProxyClient::GetSessionState() {
    api::SessionState* state = context_ != nullptr ? context_->GetCurrentState() : nullptr;
    return state != nullptr ? state->GetStateId() : 0;
}

int64_t ProxyClient::UnansweredOrders() {
    Use use(*this);
    TEOrderModeImpl* te = use.client != nullptr ? use.client->te_order_mode() : nullptr;
    if (te == nullptr) return 0;
    // Answers first: every answer looked up belongs to an order written before it.
    const uint32_t answered = te->answers_looked_up();
    // Widened to signed 64 bits before subtracting: 10 written and 7 looked up give 3. An order
    // written between the two reads can only raise the result.
    return static_cast<int64_t>(te->orders_written()) - answered;
}

template <class Public, class Call>
ZORErrorCodeType ProxyClient::Forward(Public* msg, uint8_t kind, Counters counters, bool timed,
                                      Call&& call) {
    // The entry time is taken before the pinning, so the first order's time does not start after
    // the affinity call and its log line. Operations marked untimed, such as cancels and queries,
    // never pin their thread.
    if (timed) {
        TakeEntryTime();
        if (send_thread_bound_.load(std::memory_order_relaxed) == 0) {
            BindSendThread(send_thread_cpu_);
            send_thread_bound_.store(1, std::memory_order_relaxed);
        }
    }
    ZORErrorCodeType code;
    {
        // The Use ends with this block, so a rebuild waits for the call itself but not for the
        // journalling and counting below.
        Use use(*this);
        code = use.client != nullptr ? call(use.client) : ZORErrorCode::kNotSuccessfullyConstructed;
    }
    // The downcast requires a message that really is a msg::Request<Public>. A null message still
    // reaches the business client, which decides the result; it is merely not journalled.
    vob::ExternalMessageBase* wire =
        msg != nullptr ? static_cast<msg::Request<Public>*>(msg)->GetWireMsg() : nullptr;
    // Journalled whatever the result, whereas RecordExternalMsg further down is reached only when
    // the code is 0.
    if (wire != nullptr && recorder_ != nullptr) {
        recorder_->RecordAPIMsg(wire->Data(), wire->Size(), kind);
    }
    // For kNone these stay null and nothing is counted. Otherwise a finished request adds one to
    // the total and one to either success or fail; the total goes up first, so a monitor reading
    // in between may briefly see it ahead of the other two.
    std::atomic<uint32_t>* all = nullptr;
    std::atomic<uint32_t>* success = nullptr;
    std::atomic<uint32_t>* fail = nullptr;
    if (counters == Counters::kOrder) {
        all = &req_order_nr, success = &req_order_success_nr, fail = &req_order_fail_nr;
    } else if (counters == Counters::kQuery) {
        all = &req_query_nr, success = &req_query_success_nr, fail = &req_query_fail_nr;
    }
    if (all != nullptr) all->fetch_add(1, std::memory_order_relaxed);
    if (code != 0) {
        if (fail != nullptr) fail->fetch_add(1, std::memory_order_relaxed);
        return code;
    }
    if (wire != nullptr && recorder_ != nullptr) recorder_->RecordExternalMsg(wire->Data(), wire->Size());
    if (success != nullptr) success->fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Each row of the table becomes one method that hands Forward its kind, counters and timing.
// ReqCashAuctionOrder, for instance, passes 1, kOrder and true. The lambda captures by reference,
// which is fine because Forward calls it before returning.
#define ZOR_DEFINE_PROXY_REQUEST(Method, Class, kind, counters, timed)                     \
    ZORErrorCodeType ProxyClient::Method(Class* msg, int64_t request_id) {                 \
        return Forward(msg, kind, Counters::counters, timed,                               \
                       [&](BusinessClientOriginal* c) { return c->Method(msg, request_id); }); \
    }
ZOR_PROXY_REQUESTS(ZOR_DEFINE_PROXY_REQUEST)
#undef ZOR_DEFINE_PROXY_REQUEST

ZORErrorCodeType ProxyClient::ReqSubsPlatFormState(int64_t request_id) {
    // Bypasses Forward, so this request is neither counted nor journalled and does not pin the
    // thread.
    Use use(*this);
    return use.client != nullptr ? use.client->ReqSubsPlatFormState(request_id)
                                 : ZORErrorCode::kNotSuccessfullyConstructed;
}

std::string ProxyClient::VobVersion() {
    // Takes version_mutex_ alone, which SetVersion holds just for the comparison and assignment,
    // so a reader does not wait while a client is being built.
    std::lock_guard<std::mutex> hold(version_mutex_);
    return vob_version_;
}

ZORErrorCodeType ProxyClient::WithBusinessClient(BusinessCall fn, void* arg) {
    // A null client is passed on instead of being turned into an error code, so `fn` must test for
    // it. Counting and journalling do not happen on this path.
    Use use(*this);
    return fn(use.client, arg);
}

void ProxyClient::SetVersion(const std::string& version) {
    // An unreadable answer must still build the business client the first time.
    const std::string text = version.empty() ? std::string("Unknown") : version;
    Retired old;
    {
        std::lock_guard<std::mutex> hold(rebuild_mutex_);
        {
            std::lock_guard<std::mutex> text_hold(version_mutex_);
            if (text == vob_version_) return;
            vob_version_ = text;
        }
        // The new text must already be stored, since CreateBusiness picks the mode from
        // vob_version_. It reads it without version_mutex_, which is sound because writers also
        // hold rebuild_mutex_.
        old.client = CreateBusiness();
    }
    // Outside the rebuild lock: GetVersion and the FPGA switch do not wait for the requests.
    if (old.client != nullptr) Retire(std::move(old));
}

std::unique_ptr<BusinessClientOriginal> ProxyClient::CreateBusiness() {
    BusinessInitArg arg;
    arg.instance_id = instance_id_;
    arg.order_way = session_->order_way();
    arg.client_feature_code = session_->client_feature_code();
    arg.context = context_;
    // Every client gets the same counter, so refusals add up across rebuilds.
    arg.refused_sends = &refused_sends_;
    if (IsVersionGreaterOrEqual(vob_version_, "V3.2.3.3")) {
        ZOR_SESSION_LOG(api::LogLevel::kInfo, "Create BusinessClientV3_3_0.");
        arg.mode = 1;
    } else {
        ZOR_SESSION_LOG(api::LogLevel::kInfo, "Create BusinessClientOriginal.");
        arg.mode = 0;
    }
    auto next = std::make_unique<BusinessClientOriginal>();
    // Init comes before the exchange, because a request may enter the client as soon as the
    // pointer is published.
    next->Init(arg);
    std::unique_ptr<BusinessClientOriginal> old(
        business_.exchange(next.release(), std::memory_order_seq_cst));
    builds_.fetch_add(1, std::memory_order_relaxed);
    return old;
}

void ProxyClient::Retire(Retired old) {
    // While the reclaiming thread waits, this one does not wait beside it.
    const GracePeriod::Outcome waited =
        grace_.WaitOut(GracePeriod::Clock::now() + retire_wait_, /*if_free=*/true);
    if (waited == GracePeriod::Outcome::kOut) return;  // `old` goes here
    ZOR_SESSION_LOG(api::LogLevel::kWarning,
                    waited == GracePeriod::Outcome::kTimedOut
                        ? "Requests begun before the business client was replaced, or while it "
                          "was, still inside after " +
                              std::to_string(retire_wait_.count()) +
                              " us: the replaced one is freed on another thread once they are "
                              "out."
                        : std::string("Requests may be inside the replaced business client while "
                                      "an earlier one is waited out: it is freed on another "
                                      "thread once they are out."));
    // Pushing and testing reclaiming_ under one lock loses nothing: Reclaim clears the flag under
    // the same lock and only when the list is empty, so a flag still set means the thread will
    // look at the list again.
    std::unique_lock<std::mutex> hold(retired_mutex_);
    retired_.push_back(std::move(old));
    if (reclaiming_) return;
    if (reclaimer_.joinable()) reclaimer_.join();  // ended: reclaiming_ went false before
    try {
        reclaimer_ = tuk_impl::std_thread("zor_reclaim", "frees replaced business clients",
                                          [this] { Reclaim(); });
        // Set after the thread starts, yet before it can clear the flag: its first step needs
        // retired_mutex_, which is held here until return.
        reclaiming_ = true;
    } catch (const std::exception&) {
        // No thread to be had: wait here after all, as long as it takes, holding no lock a
        // request or GetVersion needs.
        std::vector<Retired> batch;
        batch.swap(retired_);
        hold.unlock();
        grace_.WaitOut();
    }
}

void ProxyClient::Reclaim() {
    for (;;) {
        // Declared inside the loop so that the batch is destroyed, and its clients freed, at the
        // end of each round, after the wait. The lock is released before waiting, so Retire can
        // queue more meanwhile.
        std::vector<Retired> batch;
        {
            std::lock_guard<std::mutex> hold(retired_mutex_);
            if (retired_.empty()) {
                reclaiming_ = false;
                return;
            }
            batch.swap(retired_);
        }
        // A fresh wait, begun after every exchange of the batch, covers each of them.
        grace_.WaitOut();
    }
}

size_t ProxyClient::retired_pending() {
    std::lock_guard<std::mutex> hold(retired_mutex_);
    // A running thread counts as one whatever its batch holds, since the batch has already left
    // retired_: three in the batch and one queued give 2.
    return retired_.size() + (reclaiming_ ? 1 : 0);
}

void ProxyClient::SetBusinessAbstractType(uint8_t value) {
    if (context_ == nullptr) return;
    context_->business_abstract_type.store(value, std::memory_order_relaxed);
}

void ProxyClient::SetFPGAEnabled(bool enabled) {
    Retired old;
    {
        std::lock_guard<std::mutex> hold(rebuild_mutex_);
        const uint8_t value = enabled ? 1 : 0;
        if (fpga_enabled_.load(std::memory_order_relaxed) == value) return;
        fpga_enabled_.store(value, std::memory_order_relaxed);
        BusinessClientOriginal* client = business_.load(std::memory_order_acquire);
        // Switching off only clears the flag, which makes the two FPGA setters return 0; the
        // existing order mode stays in place. Without a client there is nothing to replace either.
        if (!enabled || client == nullptr) return;
        // Requests of other threads may be inside the old FPGA order mode: it goes once they
        // are out.
        old.fpga = client->ReplaceFPGA();
    }
    if (old.fpga != nullptr) Retire(std::move(old));
}

uint8_t ProxyClient::SetFPGASecurityInfo(uint32_t index, const int32_t* value) {
    if (fpga_enabled_.load(std::memory_order_relaxed) == 0) return 0;
    if (value == nullptr) return 1;
    if (index >= fast::FpgaSecurityTable::kEntries) {
        ZOR_SESSION_LOG(api::LogLevel::kWarning,
                        "Security index out of the FPGA table, dropped: " + std::to_string(index));
        return 1;
    }
    // No Use is held, so this must not run beside a rebuild; it belongs on the dispatch thread,
    // where rebuilds also run.
    BusinessClientOriginal* client = business_.load(std::memory_order_acquire);
    FPGAOrderModeImpl* fpga = client != nullptr ? client->fpga_order_mode() : nullptr;
    if (fpga != nullptr && fpga->securities() != nullptr) {
        fpga->securities()->Set(index, static_cast<uint32_t>(*value));
    }
    return 1;
}

uint8_t ProxyClient::AddFPGAAccountInfo(const uint8_t* record) {
    if (fpga_enabled_.load(std::memory_order_relaxed) == 0) return 0;
    if (record == nullptr) return 1;
    BusinessClientOriginal* client = business_.load(std::memory_order_acquire);
    FPGAOrderModeImpl* fpga = client != nullptr ? client->fpga_order_mode() : nullptr;
    if (fpga != nullptr) {
        fast::FpgaAccountBytes entry;
        // No length comes with the record, so the caller must supply at least entry.size()
        // readable bytes.
        std::memcpy(entry.data(), record, entry.size());
        fpga->accounts().Insert(entry);
    }
    return 1;
}

bool ProxyClient::SetFpgaSecurityInfo(uint32_t code, uint32_t entry) {
    // The signed detour keeps the bits: 4294967295 becomes -1 here and 4294967295 again when
    // stored.
    const int32_t value = static_cast<int32_t>(entry);
    return SetFPGASecurityInfo(code, &value) != 0;
}

bool ProxyClient::SetFpgaAccountInfo(const char* entry) {
    return AddFPGAAccountInfo(reinterpret_cast<const uint8_t*>(entry)) != 0;
}

// The cancel cache comes from the TE order mode, the others from the common part; null when the
// client or that part is absent. The result is reached through the current client without a Use,
// so do not keep it across a rebuild.
api::SaveMessageMap* ProxyClient::GetMessageCache(RequestCache cache) {
    BusinessClientOriginal* client = business_.load(std::memory_order_acquire);
    if (client == nullptr) return nullptr;
    if (cache == RequestCache::kCashCancelOrder) {
        return client->te_order_mode() != nullptr ? client->te_order_mode()->GetCancelMessageCache()
                                                  : nullptr;
    }
    return client->business_common() != nullptr ? client->business_common()->GetMessageCache(cache)
                                                : nullptr;
}

bool ProxyClient::FindOrderMessageCache(uint64_t client_seq_id, char* record) {
    BusinessClientOriginal* client = business_.load(std::memory_order_acquire);
    TEOrderModeImpl* te = client != nullptr ? client->te_order_mode() : nullptr;
    return te != nullptr && te->FindOrderMessageCache(client_seq_id, record);
}

int32_t ProxyClient::Send(const char* data, uint32_t len) {
    // Held for the whole send, so a send blocked in the old client delays its freeing, not the use
    // of the new one.
    Use use(*this);
    return use.client != nullptr ? use.client->Send(data, len)
                                 : ZORErrorCode::kNotSuccessfullyConstructed;
}

}  // namespace zovuv_ori
}  // namespace zor
