#include "client/session/transport/udp_engine.h"

#include <atomic>
#include <cstdlib>

#include "client/session/transport/connection.h"
#include "client/session/transport/kit_callbacks.h"
#include "client/session/log_sink.h"

namespace zor {
namespace api {
namespace impl {
namespace {

UDPEngine* g_process_engine = nullptr;
std::atomic<bool (*)()> g_process_end{nullptr};

void DeleteProcessEngine() {
    // A fork's child leaves the engine, and what it holds, to the parent.
    if (!g_process_engine->StartedHere()) return;
    bool (*end)() = g_process_end.load(std::memory_order_acquire);
    if (end != nullptr && !end()) return;
    // An exit from a callback on one of the engine's threads: that thread cannot be joined,
    // and the process ends with the engine.
    if (Connection::Delivering() != nullptr) return;
    delete g_process_engine;
    g_process_engine = nullptr;
}

// Made at load; the exit handler that deletes it is registered when it first holds an engine,
// so it runs before the destructors of everything made at load (the loggers among them) that
// the engine's threads may still use while they stop.
const bool g_process_engine_made = (UDPEngine::Instance(), true);

void SetIfGiven(tuk::Property& props, const char* key, int32_t value) {
    if (value != -1) props.SetValue(key, value);
}

}  // namespace

UDPEngine::UDPEngine(RudpKit& kit) : kit_(kit) {}

UDPEngine::~UDPEngine() { StopKitEngine(); }

void UDPEngine::StopKitEngine() {
    if (!home_.Here()) return;
    std::lock_guard<std::mutex> lock(init_mutex_);
    RudpKit::Engine* engine = engine_.exchange(nullptr, std::memory_order_acq_rel);
    if (engine != nullptr) {
        engine->Stop();
        delete engine;
    }
    // The engine's threads are gone: no handler can be called any more.
    std::lock_guard<std::mutex> retired(retired_mutex_);
    retired_.clear();
}

void UDPEngine::Enter() {
    std::lock_guard<std::mutex> lock(users_mutex_);
    ++users_;
}

void UDPEngine::Leave() {
    {
        std::lock_guard<std::mutex> lock(users_mutex_);
        if (users_ == 0 || --users_ != 0 || !end_when_unused_) return;
    }
    StopKitEngine();
}

void UDPEngine::EndWhenUnused() {
    {
        std::lock_guard<std::mutex> lock(users_mutex_);
        end_when_unused_ = true;
        if (users_ != 0) return;
    }
    StopKitEngine();
}

void UDPEngine::SetProcessEnd(bool (*end)()) {
    g_process_end.store(end, std::memory_order_release);
}

void UDPEngine::Retire(std::unique_ptr<KitCallbacks> callbacks) {
    std::lock_guard<std::mutex> lock(retired_mutex_);
    retired_.push_back(std::move(callbacks));
}

UDPEngine& UDPEngine::Instance() {
    static UDPEngine* const instance = g_process_engine = new UDPEngine(KitRudp());
    return *instance;
}

int32_t UDPEngine::Init(const InitParam& param) {
    std::lock_guard<std::mutex> lock(init_mutex_);
    if (engine_.load(std::memory_order_acquire) != nullptr) return 0;

    std::string ip = param.local_ip;
    ZOR_SESSION_LOG(LogLevel::kInfo,
                    "Init. currect stack_type is : " + std::to_string(kit_.GetStackType(ip)));
    tuk::Property props;
    props.SetValue("ReconnectTimes", 1);
    props.SetValue("MessageIp", param.local_ip);
    props.SetValue("IsUseCtpioMode", param.is_use_ctpio_mode);
    SetIfGiven(props, "CtpioMode", param.ctpio_mode);
    props.SetValue("AckManagerThreadIsBusyPoll", param.is_ack_thread_filled_cpu);
    SetIfGiven(props, "HistoryMsgPoolNum", param.history_msg_pool_num);
    SetIfGiven(props, "RingBufferSize", param.ring_buffer_size);
    SetIfGiven(props, "RxRingBufferNum", param.rx_ring_buffer_num);
    SetIfGiven(props, "TxRingBufferNum", param.tx_ring_buffer_num);
    SetIfGiven(props, "RxBantchCount", param.rx_batch_count);
    SetIfGiven(props, "TxBantchCount", param.tx_batch_count);
    SetIfGiven(props, "ReceiveThreadCpuAffinity", param.recv_thread_cpu);
    SetIfGiven(props, "DataCopyThreadCpuAffinity", param.copy_thread_cpu);
    SetIfGiven(props, "AckManagerThreadCpuAffinity", param.ack_thread_cpu);

    RudpKit::Engine* engine = kit_.Create(props);
    if (engine == nullptr) {
        const char* what = kit_.GetLastError();
        ZOR_SESSION_LOG(LogLevel::kError, std::string("Create UDPEngine Failed, what: ") +
                                              (what != nullptr ? what : "(null)"));
        return -1;
    }
    home_.Mark();
    engine->Start(tuk::Property());
    ZOR_SESSION_LOG(LogLevel::kInfo,
                    "Init. currect rx_ring_buffer_num is : " +
                        std::to_string(engine->GetRxRingBufNum()) +
                        ", tx_ring_buffer_num is : " + std::to_string(engine->GetTxRingBufNum()));
    engine_.store(engine, std::memory_order_release);
    if (this == g_process_engine) std::atexit(&DeleteProcessEngine);
    return 0;
}

}  // namespace impl
}  // namespace api
}  // namespace zor
