#include "client/session/transport/tcp_direct_engine.h"

#include "client/session/log_sink.h"

namespace zor {
namespace api {
namespace impl {
namespace {

// Connections are made and destroyed on several threads (the facades of several API objects);
// the count and the holder change together under this lock.
std::mutex g_shared_mutex;
TCPDirectSharedEngine* g_shared_engine = nullptr;

}  // namespace

TCPDirectEngine::~TCPDirectEngine() {
    io_engine::TcpEngine* engine = engine_.exchange(nullptr, std::memory_order_acq_rel);
    if (engine != nullptr) io_engine::TcpEngine::Destroy(engine);
}

int32_t TCPDirectEngine::Init(const InitParam& param) {
    std::lock_guard<std::mutex> lock(init_mutex_);
    if (engine_.load(std::memory_order_acquire) != nullptr) return 0;
    const bool low_latency = param.thread_mode == 1;
    tuk::Property props;
    props.SetValue("MessageIp", param.local_ip);
    props.SetValue("UseDuplexIOActor", true);
    props.SetValue("IsRxLowLatency", low_latency);
    props.SetValue("IsTxLowLatency", low_latency);
    if (param.thread_cpu >= 0)
        props.SetValue("TxActorCpuAffinity", std::to_string(param.thread_cpu));
    io_engine::TcpEngine* engine = io_engine::TcpEngine::Create(props);
    if (engine == nullptr) {
        ZOR_SESSION_LOG(LogLevel::kError, "Init TcpEngine Failed");
        return -1;
    }
    engine_.store(engine, std::memory_order_release);
    return 0;
}

TCPDirectSharedEngine* AcquireSharedEngine() {
    std::lock_guard<std::mutex> lock(g_shared_mutex);
    if (g_shared_engine == nullptr) g_shared_engine = new TCPDirectSharedEngine();
    ++g_shared_engine->share_count;
    return g_shared_engine;
}

void ReleaseSharedEngine(TCPDirectSharedEngine* engine) {
    if (engine == nullptr) return;
    // The kit engine is torn down under the lock: a connection acquiring meanwhile waits and
    // then makes a fresh one instead of sharing one that is going away.
    std::lock_guard<std::mutex> lock(g_shared_mutex);
    if (--engine->share_count > 0) return;
    if (g_shared_engine == engine) g_shared_engine = nullptr;
    delete engine;
}

int32_t SharedEngineUsers() {
    std::lock_guard<std::mutex> lock(g_shared_mutex);
    return g_shared_engine != nullptr ? g_shared_engine->share_count : 0;
}

}  // namespace impl
}  // namespace api
}  // namespace zor
