#include "kit/tcp_engine/tcp_endpoint.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "kit/foundation/rate_control.h"
#include "kit/tcp_engine/control_actor.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/endpoint_register.h"
#include "kit/tcp_engine/error_info.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/handlers.h"
#include "kit/tcp_engine/local_ports.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "kit/tcp_engine/verbs/endpoint.h"

namespace tuk_impl {
namespace io_engine {
namespace {

constexpr uint32_t kDefaultQueueSize = 8192;
constexpr uint32_t kMinQueueSize = 256;
constexpr uint32_t kDefaultRateKBytes = 4294967295u;
constexpr uint64_t kOff = UINT64_MAX;
constexpr int64_t kMinConnectInterval = 100000;

const Pointer kNone;

TxMessageQueue* NewTxQueue(const Property& p) {
    const uint32_t size =
        std::max(kMinQueueSize, p.GetValue("TxMessageQueueSize", kDefaultQueueSize));
    TxMessageQueue* q = TxMessageQueue::Create("tx_msg_queue", size);
    if (!q) q = TxMessageQueue::Create("tx_msg_queue", kDefaultQueueSize);
    return q;
}

// Releases every message still queued, each by its reference count.
void DrainTxQueue(TxMessageQueue* q) {
    Message* m = nullptr;
    while (q->Pop(&m) == TxMessageQueue::kOk) MessageImpl::DeleteMessage(m);
}

// The rate is bytes per microsecond of "RateControlKBytes" KiB per second, computed modulo
// 2^32 as configured. A rate the controller refuses (a product of 0) means no limit, so the
// endpoint takes the default bucket: it still needs one for its clock.
TokenBucket* NewTokenBucket(const Property& p) {
    RateControl* rc = RateControl::GetRateControl();
    const uint32_t bytes = p.GetValue("RateControlKBytes", kDefaultRateKBytes) * 1024u;
    TokenBucket* bucket = rc->CreateTokenBucket(bytes / 1000000.0, false);
    if (!bucket) bucket = rc->CreateTokenBucket((kDefaultRateKBytes * 1024u) / 1000000.0, false);
    return bucket;
}

uint32_t ResidentTime(const Property& p, const char* key, uint8_t low_latency, uint32_t current) {
    if (p.HasValue(key)) return p.GetValue(key, 1000u);
    if (low_latency == 1) return 1000000;
    if (low_latency == 0) return 0;
    return current;
}

// Increments use_count around each call; for a singleton header repeats passes until no new
// object turns up. `fn` returns nothing; objects are visited outside the header's mutex.
template <class Fn>
void ForEachEndpoint(EndpointHeader* h, Fn fn) {
    std::vector<TcpEndpoint*> met;
    for (;;) {
        std::vector<TcpEndpoint*> fresh;
        {
            std::lock_guard<std::mutex> lock(h->mutex);
            for (TcpEndpoint* ep : h->endpoints) {
                if (std::find(met.begin(), met.end(), ep) != met.end()) continue;
                ep->use_count.fetch_add(1, std::memory_order_acq_rel);
                fresh.push_back(ep);
                met.push_back(ep);
                if (!h->is_singleton) break;  // only the first object
            }
        }
        if (fresh.empty()) return;
        for (TcpEndpoint* ep : fresh) {
            fn(ep);
            ep->use_count.fetch_sub(1, std::memory_order_acq_rel);
        }
        if (!h->is_singleton) return;
    }
}

// Decrements use_count on every way out of Reconnect.
struct UseGuard {
    explicit UseGuard(TcpEndpoint* ep) : endpoint(ep) {}
    ~UseGuard() { endpoint->use_count.fetch_sub(1, std::memory_order_acq_rel); }
    TcpEndpoint* endpoint;
};

int Refuse(const char* text) {
    SetErrorInfo(text);
    return 1;
}

// Connect and event callbacks this thread is inside: one closing an endpoint does not wait.
thread_local int t_callback_depth = 0;

// Counts a connect or event callback of `ep` for the entire call.
class CallbackScope {
public:
    explicit CallbackScope(TcpEndpoint* ep) : endpoint_(ep) {
        // seq_cst, as Close's store of the blank event handler and its look at the count:
        // either the call finds the handler swapped, or Close finds the call and waits.
        endpoint_->callbacks_in_call.fetch_add(1, std::memory_order_seq_cst);
        ++t_callback_depth;
    }
    ~CallbackScope() {
        --t_callback_depth;
        // Release: a closer that sees the count drop sees the call finished.
        endpoint_->callbacks_in_call.fetch_sub(1, std::memory_order_release);
    }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    TcpEndpoint* endpoint_;
};

// A heartbeat call on a header: raises its sequence to odd, then loads the handler; even again
// at the end. Only the control thread makes them.
class HeartbeatCall {
public:
    explicit HeartbeatCall(EndpointHeader* on) : header_(on) {
        // seq_cst, as UninstallHandler's swap and its look at the sequence: either this load
        // finds the blank handler, or the closer finds the call and waits for it.
        header_->heartbeat_call_seq.fetch_add(1, std::memory_order_seq_cst);
        handler_ = header_->heartbeat_handler.load(std::memory_order_seq_cst);
    }
    ~HeartbeatCall() {
        // Release: a closer that sees the sequence move on sees the call finished.
        header_->heartbeat_call_seq.fetch_add(1, std::memory_order_release);
    }
    HeartbeatCall(const HeartbeatCall&) = delete;
    HeartbeatCall& operator=(const HeartbeatCall&) = delete;

    HeartbeatHandler* handler() const { return handler_; }

private:
    EndpointHeader* header_;
    HeartbeatHandler* handler_;
};

}  // namespace

TcpEndpoint::TcpEndpoint(EndpointHeader* on) : header(on) {
    EndpointRegister::RegisterEndpoint(this);
}

TcpEndpoint::~TcpEndpoint() { EndpointRegister::UnregisterEndpoint(this); }

int TcpEndpoint::Init(const Property& p) {
    EndpointHeader* h = hdr();
    TxMessageQueue* q = NewTxQueue(p);
    if (!q) {
        SetErrorInfo("create TxMessageQueue failed");
        return 11;
    }
    if (h->tx_queue) {
        DrainTxQueue(h->tx_queue);
        delete h->tx_queue;
    }
    h->tx_queue = q;
    if (h->rx_message) MessageImpl::DeleteMessage(h->rx_message);
    // One block: chunk head, owner word, message head, then the data.
    h->rx_message = MessageImpl::NewChunkMessage(
        h->engine->rx_block_size,
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h)) | MessageImpl::kReceived);
    if (!h->rx_message) {
        // A block size no memory holds ("RxMemoryBlockSize"): no receive buffer, no endpoint.
        SetErrorInfo(ENOMEM);
        return 11;
    }
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        h->endpoints.push_back(this);
        h->state.store(kConnecting, std::memory_order_release);
        sub_index = ++h->endpoint_count;
    }
    // 0, as absent, means none (the header's Reset left none).
    if (p.HasValue("HeartbeatTimeoutMilli")) {
        h->heartbeat_timeout.store(HeartbeatTimeoutMicro(p.GetValue("HeartbeatTimeoutMilli", kOff)),
                                   std::memory_order_relaxed);
    }
    h->message_handler.store(p.GetValue("MessageHandler", kNone), std::memory_order_release);
    h->heartbeat_handler.store(p.GetValue("HeartbeatHandler", kNone), std::memory_order_release);
    if (h->token_bucket) h->token_bucket->active.store(0, std::memory_order_release);
    h->token_bucket = NewTokenBucket(p);
    property = p;
    return 0;
}

int TcpEndpoint::Init(const Property& p, EventHandler* event, ConnectHandler* connect) {
    const int result = Init(p);
    if (result != 0) return result;
    verbs::ITcpEndpoint* socket = CreateITcpEndpoint();
    if (!socket) return 1;
    EndpointHeader* h = hdr();
    h->is_singleton = p.GetValue("IsSingleton", false);
    event_handler.store(event, std::memory_order_release);
    connect_handler = connect;
    UpdateTcpProps<true>(socket, p);
    h->socket = socket;
    return 0;
}

int TcpEndpoint::Init(const Property& p, EventHandler* event, verbs::ITcpEndpoint* accepted) {
    const int result = Init(p);
    if (result != 0) return result;
    event_handler.store(event, std::memory_order_release);
    UpdateTcpProps<true>(accepted, p);
    hdr()->socket = accepted;
    return 0;
}

TcpEndpoint* TcpEndpoint::Duplicate(EndpointHeader* on, const Property& p, EventHandler* event,
                                    ConnectHandler* connect) {
    auto* ep = new TcpEndpoint(on);
    on->endpoints.push_back(ep);
    ep->sub_index = ++on->endpoint_count;
    ep->property = p;
    ep->event_handler.store(event, std::memory_order_release);
    ep->connect_handler = connect;
    return ep;
}

verbs::ITcpEndpoint* TcpEndpoint::CreateITcpEndpoint() {
    TcpEngineImpl* engine = hdr()->engine;
    errno = 0;
    verbs::ITcpEndpoint* socket =
        verbs::ITcpEndpoint::Create(engine->stack, property.GetValue("ReuseAddr", false),
                                    property.GetValue("ReusePort", false));
    if (!socket) {
        SetErrorInfo(errno);
        return nullptr;
    }
    const uint16_t port = property.GetValue("LocalPort", static_cast<unsigned short>(0));
    if (!BindLocalPort(engine->local_ports, socket, port)) {
        verbs::ITcpEndpoint::Destroy(socket);
        return nullptr;
    }
    return socket;
}

template <bool kAll>
int TcpEndpoint::UpdateTcpProps(verbs::ITcpEndpoint* socket, const Property& p) {
    if (!socket) return 1;
    bool ok = true;
    if (kAll || p.HasValue("TcpNoDelay")) {
        ok &= socket->SetOption(verbs::kTcpNoDelay, p.GetValue("TcpNoDelay", false) ? 1 : 0);
    }
    // KiB to bytes, at most what the option takes: in 32 bits, 4 GiB and more wrapped to a
    // tiny buffer. The system caps it lower still.
    const auto bytes = [](uint32_t kib) {
        return static_cast<int>(std::min<uint64_t>(uint64_t{kib} * 1024u,
                                                   std::numeric_limits<int>::max()));
    };
    if (kAll || p.HasValue("SocketSendBufferKBytes")) {
        ok &= socket->SetOption(verbs::kSendBuffer,
                                bytes(p.GetValue("SocketSendBufferKBytes", 8192u)));
    }
    if (kAll || p.HasValue("SocketRecvBufferKBytes")) {
        ok &= socket->SetOption(verbs::kRecvBuffer,
                                bytes(p.GetValue("SocketRecvBufferKBytes", 8192u)));
    }
    return ok ? 0 : 1;
}

template int TcpEndpoint::UpdateTcpProps<true>(verbs::ITcpEndpoint*, const Property&);
template int TcpEndpoint::UpdateTcpProps<false>(verbs::ITcpEndpoint*, const Property&);

int TcpEndpoint::UpdateTcpProps(const Property& p) {
    return UpdateTcpProps<false>(hdr()->socket, p);
}

int TcpEndpoint::OnConnect() {
    // Counted before the state changes: a Close that finds Established waits for the call.
    CallbackScope scope(this);
    int32_t expected = kEpConnecting;
    if (!state.compare_exchange_strong(expected, kEpEstablished, std::memory_order_acq_rel)) {
        return 1;
    }
    Property p;
    if (connect_handler) connect_handler->OnConnect(this, p);
    if (state.load(std::memory_order_acquire) > kEpEstablished) return 1;
    UpdateTcpProps<false>(hdr()->socket, p);
    property.OverWriteFrom(p);
    OnInitEnd();
    return 0;
}

int TcpEndpoint::OnConnect(EndpointHeader* on) {
    int result = 1;
    ForEachEndpoint(on, [&](TcpEndpoint* ep) {
        if (ep->OnConnect() == 0) result = 0;
    });
    return result;
}

int TcpEndpoint::OnAccept(AcceptHandler* accept) {
    // As in OnConnect: a Close that finds Established waits for the handlers' installation.
    CallbackScope scope(this);
    Property p;
    if (accept) accept->OnAccept(this, p);
    int32_t expected = kEpConnecting;
    if (!state.compare_exchange_strong(expected, kEpEstablished, std::memory_order_acq_rel)) {
        return 1;
    }
    UpdateTcpProps<false>(hdr()->socket, p);
    property.OverWriteFrom(p);
    OnInitEnd();
    return 0;
}

void TcpEndpoint::OnInitEnd() {
    EndpointHeader* h = hdr();
    TcpEngineImpl* engine = h->engine;
    if (MessageHandler* m = property.GetValue("MessageHandler", kNone))
        h->message_handler.store(m, std::memory_order_release);
    if (DecodeTemplate* d = property.GetValue("DecodeTemplate", kNone))
        h->decode_template.store(d, std::memory_order_release);
    if (HeartbeatHandler* b = property.GetValue("HeartbeatHandler", kNone)) {
        h->heartbeat_handler.store(b, std::memory_order_release);
    }
    if (EventHandler* e = property.GetValue("EventHandler", kNone))
        event_handler.store(e, std::memory_order_release);
    // Present: the merged value, 0 switching an earlier timeout off.
    if (property.HasValue("HeartbeatTimeoutMilli")) {
        h->heartbeat_timeout.store(
            HeartbeatTimeoutMicro(property.GetValue("HeartbeatTimeoutMilli", kOff)),
            std::memory_order_relaxed);
    }
    if (!h->message_handler.load(std::memory_order_relaxed)) {
        h->message_handler.store(engine->blank_message_handler, std::memory_order_release);
    }
    if (!h->heartbeat_handler.load(std::memory_order_relaxed)) {
        h->heartbeat_handler.store(engine->blank_heartbeat_handler, std::memory_order_release);
    }
    h->tx_min_resident_micro.store(
        ResidentTime(property, "TxMinResidentMicro", engine->tx_low_latency,
                     h->tx_min_resident_micro.load(std::memory_order_relaxed)),
        std::memory_order_relaxed);
    h->rx_min_resident_micro.store(
        ResidentTime(property, "RxMinResidentMicro", engine->rx_low_latency,
                     h->rx_min_resident_micro.load(std::memory_order_relaxed)),
        std::memory_order_relaxed);
}

void TcpEndpoint::OnEvent(Event* event) {
    CallbackScope scope(this);
    if (EventHandler* e = event_handler.load(std::memory_order_seq_cst)) e->OnEvent(this, event);
}

void TcpEndpoint::AwaitCallbacks() {
    if (t_callback_depth > 0) return;
    while (callbacks_in_call.load(std::memory_order_seq_cst) != 0) sched_yield();
}

void TcpEndpoint::DeliverEvent(EndpointHeader* on, Event* event) {
    ForEachEndpoint(on, [&](TcpEndpoint* ep) {
        if (ep->state.load(std::memory_order_acquire) <= kEpEstablished) ep->OnEvent(event);
    });
}

int TcpEndpoint::DeliverWarnEvent(EndpointHeader* on, Event* event) {
    bool open = false;
    ForEachEndpoint(on, [&](TcpEndpoint* ep) {
        if (ep->state.load(std::memory_order_acquire) > kEpEstablished) return;
        ep->OnEvent(event);
        if (ep->state.load(std::memory_order_acquire) <= kEpEstablished) open = true;
    });
    return open ? 0 : 1;
}

void TcpEndpoint::DeliverErrorEvent(EndpointHeader* on, Event* event) {
    if (on->tx_queue) on->tx_queue->set_closed(true);
    ForEachEndpoint(on, [&](TcpEndpoint* ep) {
        // At most one error event per object, and none after it.
        int32_t s = ep->state.load(std::memory_order_acquire);
        while (s <= kEpEstablished) {
            if (ep->state.compare_exchange_weak(s, kEpShutdown, std::memory_order_acq_rel)) {
                ep->OnEvent(event);
                return;
            }
        }
    });
}

void TcpEndpoint::SendHeartbeatMsg(EndpointHeader* on) {
    const uint64_t now = on->now();
    {
        HeartbeatCall call(on);
        HeartbeatHandler* hb = call.handler();
        if (!hb || now < uint64_t{hb->GetPeriodMilli()} * 1000 +
                             on->last_action_time.load(std::memory_order_relaxed)) {
            return;
        }
    }
    // The choice is made between the two calls: a closer waits for a call while it holds the
    // header's mutex.
    TcpEndpoint* chosen = nullptr;
    {
        std::lock_guard<std::mutex> lock(on->mutex);
        for (TcpEndpoint* ep : on->endpoints) {
            if (!on->is_singleton || ep->state.load(std::memory_order_acquire) == kEpEstablished) {
                chosen = ep;
                break;
            }
        }
        if (chosen) chosen->use_count.fetch_add(1, std::memory_order_acq_rel);
    }
    if (chosen) {
        {
            // The handler again: it may have been swapped meanwhile.
            HeartbeatCall call(on);
            if (HeartbeatHandler* hb = call.handler()) hb->SendHBMsg(chosen);
        }
        chosen->use_count.fetch_sub(1, std::memory_order_acq_rel);
    }
    on->last_action_time.store(now, std::memory_order_relaxed);
}

void TcpEndpoint::AwaitTeardown() {
    EndpointHeader* h = hdr();
    DriveEngine* drive = h->engine->drive_engine;
    for (;;) {
        const uint16_t tx = h->tx_status.load(std::memory_order_acquire);
        if (tx != kTxRelease && h->tx_registering.load(std::memory_order_acquire) == 0) {
            uint16_t idle = kTxIdle;
            if (!h->tx_status.compare_exchange_strong(idle, kTxRelease,
                                                      std::memory_order_acq_rel) &&
                idle == kTxBlock && drive) {
                h->WakePollThread(drive->tx_wake_pipe[1]);
            }
        }
        if (h->rx_status.load(std::memory_order_acquire) == kRxIdle && drive) {
            h->WakePollThread(drive->rx_wake_pipe[1]);
        }
        // A send actor setting the side idle reads the queue until it clears tx_registering.
        if (h->tx_status.load(std::memory_order_acquire) == kTxRelease &&
            h->tx_registering.load(std::memory_order_acquire) == 0 &&
            h->rx_status.load(std::memory_order_acquire) == kRxRelease &&
            h->tx_dispatch_count.load(std::memory_order_acquire) ==
                h->tx_return_count.load(std::memory_order_acquire) &&
            h->rx_dispatch_count.load(std::memory_order_acquire) ==
                h->rx_return_count.load(std::memory_order_acquire) &&
            h->state.load(std::memory_order_acquire) == kRelease) {
            return;
        }
        // A close meanwhile: the control thread cancels the new attempt.
        if (state.load(std::memory_order_acquire) > kEpEstablished) return;
        sched_yield();
    }
}

int TcpEndpoint::Reconnect(const std::string& ip, unsigned short port) {
    if (ip.empty() || port == 0) return Refuse("remote address is invalid");
    if (EndpointRegister::VerifyEndpoint(this) != 0) return Refuse("endpoint is invalid");
    EndpointHeader* h = hdr();
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        if (h->state.load(std::memory_order_acquire) != kRelease) {
            return Refuse("endpoint status invalid");
        }
        use_count.fetch_add(1, std::memory_order_acq_rel);
    }
    UseGuard guard(this);
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        if (h->is_singleton) {
            if (ip != property.GetValue("RemoteIp", std::string()) ||
                port != property.GetValue("RemotePort", static_cast<unsigned short>(0))) {
                return Refuse("singleton endpoint not support to reconnect another destination");
            }
            if (std::find(h->endpoints.begin(), h->endpoints.end(), this) == h->endpoints.end()) {
                return Refuse("endpoint is invalid");
            }
        } else if (h->endpoints.empty() || h->endpoints.front() != this) {
            return Refuse("endpoint is invalid");
        }
    }
    int32_t before = state.load(std::memory_order_acquire);
    do {
        if (before == kEpClosed) return Refuse("endpoint is closed");
    } while (!state.compare_exchange_weak(before, kEpConnecting, std::memory_order_acq_rel));
    h->tx_enabled.store(0, std::memory_order_release);
    h->rx_enabled.store(0, std::memory_order_release);

    AwaitTeardown();

    // A failed attempt puts the object back as it was, so the caller sees a failed reconnect
    // rather than a connecting endpoint that never hears back; a later Reconnect may retry.
    auto undo = [&](int result) {
        int32_t now_connecting = kEpConnecting;
        state.compare_exchange_strong(now_connecting, before, std::memory_order_acq_rel);
        return result;
    };
    if (h->tx_queue && h->tx_queue->closed()) {
        TxMessageQueue* fresh = NewTxQueue(property);
        if (!fresh) return undo(11);
        DrainTxQueue(h->tx_queue);
        delete h->tx_queue;
        h->tx_queue = fresh;
    }
    TcpEngineImpl* engine = h->engine;
    if (h->socket) {
        if (engine->local_ports) engine->local_ports->FreePort(h->socket->endpoint_id);
        verbs::ITcpEndpoint::Destroy(h->socket);
        h->socket = nullptr;
    }
    verbs::ITcpEndpoint* socket = CreateITcpEndpoint();
    if (!socket) return undo(1);
    // The endpoint's socket options hold for the new socket as for the first.
    UpdateTcpProps<true>(socket, property);
    h->socket = socket;

    // Nothing of the old byte streams carries over: neither how much of a head message went
    // out, nor a partial message received.
    h->tx_head_sent = 0;
    if (h->rx_message) {
        h->rx_message->start = 0;
        h->rx_message->end = 0;
        h->rx_message->ref_count.store(0, std::memory_order_relaxed);
    }
    h->tx_enabled.store(1, std::memory_order_relaxed);
    h->tx_last_active = 0;
    h->tx_status.store(kTxInit, std::memory_order_release);
    h->rx_status.store(kRxInit, std::memory_order_relaxed);
    h->rx_enabled.store(1, std::memory_order_relaxed);
    h->rx_last_active = 0;
    h->state.store(kConnecting, std::memory_order_release);

    auto* task = new ConnectTask();
    task->header = h;
    task->remote_ip = ip;
    task->remote_port = port;
    task->retry_times = std::max(1u, property.GetValue("RetryConnectTimes", 32u));
    task->interval = std::max<int64_t>(
        kMinConnectInterval, int64_t{property.GetValue("ConnectIntervalMilli", 1000u)} * 1000);
    ControlActor* control = engine->drive_engine->control_actor;
    while (control->ToConnect(task) != 0) sched_yield();
    return 0;
}

int TcpEndpoint::Reconnect() {
    if (EndpointRegister::VerifyEndpoint(this) != 0) return Refuse("endpoint is invalid");
    if (!property.HasValue("RemoteIp") || !property.HasValue("RemotePort")) {
        return Refuse("property of endpoint has no remote address");
    }
    return Reconnect(property.GetValue("RemoteIp", std::string()),
                     property.GetValue("RemotePort", static_cast<unsigned short>(0)));
}

void TcpEndpoint::Exit(EndpointHeader* on) {
    // Retire it only while no poll thread works on it (odd), leaving it even: free.
    for (;;) {
        uint64_t g = on->generation.load(std::memory_order_acquire);
        if ((g & 1) && on->generation.compare_exchange_weak(g, g + 1, std::memory_order_acq_rel)) {
            break;
        }
        sched_yield();
    }
    if (on->tx_queue) {
        DrainTxQueue(on->tx_queue);
        delete on->tx_queue;
        on->tx_queue = nullptr;
    }
    if (on->token_bucket) {
        // release: the rate controller frees it after this store.
        on->token_bucket->active.store(0, std::memory_order_release);
        on->token_bucket = nullptr;
    }
    if (on->socket) {
        if (on->engine->local_ports) on->engine->local_ports->FreePort(on->socket->endpoint_id);
        verbs::ITcpEndpoint::Destroy(on->socket);
        on->socket = nullptr;
    }
    if (on->rx_message) {
        MessageImpl::DeleteMessage(on->rx_message);
        on->rx_message = nullptr;
    }
    on->Reset();
}

void TcpEndpoint::Destroy(TcpEndpoint* endpoint) {
    endpoint->hdr()->engine->RecycleEndpoint(endpoint);
}

}  // namespace io_engine
}  // namespace tuk_impl
