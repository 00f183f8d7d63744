// The user operations of an endpoint. Every operation acts on the TcpEndpoint behind it and
// reaches the connection through its header, which for a recycled object is the engine's
// closed blank header.
#include "kit/tcp_engine/endpoint.h"

#include <immintrin.h>
#include <poll.h>
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "kit/tcp_engine/actor_steps.h"
#include "kit/tcp_engine/duplex_actor.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/endpoint_register.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/handlers.h"
#include "kit/tcp_engine/send_actor.h"
#include "kit/tcp_engine/tcp_endpoint.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "kit/tcp_engine/verbs/endpoint.h"
#include "kit/tcp_engine/verbs/stack.h"

namespace tuk_impl {
namespace io_engine {
namespace {

const std::string kNoAddress;
const Pointer kNone;

TcpEndpoint* Self(Endpoint* e) { return static_cast<TcpEndpoint*>(e); }
const TcpEndpoint* Self(const Endpoint* e) { return static_cast<const TcpEndpoint*>(e); }

// After a message is queued: the sender that moves an Idle side to Active hands the header
// to its transmit actor, so exactly one party re-queues it.
void Activate(EndpointHeader* h) {
    // seq_cst: the message queued is visible before the status is read, as SetTxIdle's Idle
    // store is before its look at the queue; one of the two sees the other. Only a sender that
    // finds Idle tries the swap, so a busy side's status line stays shared with its actor.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (h->tx_status.load(std::memory_order_relaxed) != kTxIdle) return;
    uint16_t idle = kTxIdle;
    if (h->tx_status.compare_exchange_strong(idle, kTxActive, std::memory_order_acq_rel)) {
        h->tx_actor->AddJob(h->tx_actor->job_queue, h);
    }
}

// Holds the object for one send. The control thread destroys an object, and with the last one
// of a connection frees its queue, only while nobody holds it; a closed or shut down object
// refuses, so a send never reaches a queue being freed.
class SendHold {
public:
    explicit SendHold(TcpEndpoint* ep) : endpoint_(ep) {
        // seq_cst, as Close's change of state and the destroyer's look at the count: either
        // this send sees the object closed, or the destroyer sees the send and tries later.
        endpoint_->use_count.fetch_add(1, std::memory_order_seq_cst);
        open_ = endpoint_->state.load(std::memory_order_seq_cst) <= kEpEstablished;
    }
    ~SendHold() {
        // Release: a destroyer that sees the count drop sees the push finished.
        endpoint_->use_count.fetch_sub(1, std::memory_order_release);
    }
    SendHold(const SendHold&) = delete;
    SendHold& operator=(const SendHold&) = delete;

    bool open() const { return open_; }

private:
    TcpEndpoint* endpoint_;
    bool open_;
};

// A closed queue refuses at once, even with room: a message queued there would never be sent
// and only freed with the queue, so success must not be reported for it.
TxMessageQueue* OpenQueue(TcpEndpoint* ep, EndpointHeader* h, Message* msg) {
    TxMessageQueue* q = h->tx_queue;
    if (!q || q->closed()) return nullptr;
    msg->owner = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ep));
    return q;
}

}  // namespace
}  // namespace io_engine
}  // namespace tuk_impl

// The face classes are the public ones, so their operations are defined in their namespace.
namespace tuk {
namespace io_engine {

using namespace tuk_impl::io_engine;  // NOLINT: the engine's side of the same objects

Message* Endpoint::NewMessage(uint32_t len) {
    return Self(this)->hdr()->engine->tx_message_pool.NewMessage(len);
}

void Endpoint::DeleteMessage(Message* msg) { MessageImpl::DeleteMessage(msg); }

namespace {

// The four sends differ only in how the message enters the queue: `push` gives 0 when it did,
// otherwise the send's result. Held and checked the same way for each.
template <class Push>
inline int SendThrough(Endpoint* self, Message* msg, Push push) {
    TcpEndpoint* ep = Self(self);
    SendHold hold(ep);
    if (!hold.open()) return 1;
    EndpointHeader* h = ep->hdr();
    TxMessageQueue* q = OpenQueue(ep, h, msg);
    if (!q) return 1;
    if (const int refused = push(q)) return refused;
    Activate(h);
    return 0;
}

}  // namespace

int Endpoint::SendMsgBlock(Message* msg) {
    return SendThrough(this, msg, [msg](TxMessageQueue* q) {
        return q->PushWait(msg, TxMessageQueue::OnClosed::kStopWaiting) == TxMessageQueue::kOk ? 0
                                                                                               : 1;
    });
}

int Endpoint::SendMsgUnblock(Message* msg) {
    return SendThrough(this, msg, [msg](TxMessageQueue* q) {
        if (q->PushConcurrent(msg) == TxMessageQueue::kOk) return 0;
        return q->closed() ? 1 : 5;
    });
}

int Endpoint::SendMsgBlockUnsafe(Message* msg) {
    return SendThrough(this, msg, [msg](TxMessageQueue* q) {
        while (q->Push(msg) != TxMessageQueue::kOk) {
            if (q->closed()) return 1;
            _mm_pause();
        }
        return 0;
    });
}

int Endpoint::SendMsgUnblockUnsafe(Message* msg) {
    return SendThrough(this, msg, [msg](TxMessageQueue* q) {
        if (q->Push(msg) == TxMessageQueue::kOk) return 0;
        return q->closed() ? 1 : 5;
    });
}

int Endpoint::SendMsg(const std::vector<Endpoint*>& endpoints, Message* msg) {
    if (endpoints.empty()) return 0;
    msg->set_fanout(static_cast<uint32_t>(endpoints.size()));
    int result = 0;
    size_t refused = 0;
    for (Endpoint* e : endpoints) {
        const int r = e->SendMsgBlock(msg);
        if (r != 0) {
            result = r;
            ++refused;
        }
    }
    if (refused == endpoints.size()) {
        msg->set_fanout(1);  // nobody took it: still the caller's
        return result;
    }
    // The references of the endpoints that refused; the last holder frees the message.
    for (size_t i = 0; i < refused; ++i) MessageImpl::DeleteMessage(msg);
    return result;
}

namespace {

// Holds the object for a look at its connection: the queue and the header stay while it is not
// closed (an error's shut down included, see SendHold).
class LookHold {
public:
    explicit LookHold(TcpEndpoint* ep) : endpoint_(ep) {
        endpoint_->use_count.fetch_add(1, std::memory_order_seq_cst);
        state_ = endpoint_->state.load(std::memory_order_seq_cst);
    }
    ~LookHold() { endpoint_->use_count.fetch_sub(1, std::memory_order_release); }
    LookHold(const LookHold&) = delete;
    LookHold& operator=(const LookHold&) = delete;

    bool open() const { return state_ <= kEpEstablished; }
    bool closed() const { return state_ == kEpClosed; }

private:
    TcpEndpoint* endpoint_;
    int32_t state_;
};

// Runs `fn` on the socket as a poll thread takes it, by its generation: one that is closed or
// given to another connection meanwhile is not touched. False when the header is free.
template <class Fn>
bool WithSocket(EndpointHeader* h, Fn fn) {
    uint64_t generation = h->generation.load(std::memory_order_acquire);
    for (;;) {
        if (generation % 2 == 0 && generation != 0) return false;  // the header is free
        if (generation != 0 &&
            h->generation.compare_exchange_weak(generation, 0, std::memory_order_acq_rel)) {
            break;
        }
        _mm_pause();
        generation = h->generation.load(std::memory_order_acquire);
    }
    fn(h->socket);
    h->generation.store(generation, std::memory_order_release);
    return true;
}

// The header stays while the caller holds the object unclosed, or closes it and has not yet
// handed it to the control thread.
int ResetSocket(EndpointHeader* h) {
    bool reset = false;
    WithSocket(h,
               [&](tuk_impl::verbs::ITcpEndpoint* socket) { reset = socket && socket->Reset(); });
    return reset ? 0 : 1;
}

}  // namespace

int Endpoint::PendingSend(uint64_t* messages, uint64_t* bytes, uint64_t* written) {
    *messages = 0;
    *bytes = 0;
    if (written != nullptr) *written = 0;
    TcpEndpoint* ep = Self(this);
    LookHold hold(ep);
    if (hold.closed()) return 2;
    EndpointHeader* h = ep->hdr();
    if (h->tx_queue) *messages = h->tx_queue->Size();
    // The count before the socket's: bytes written between the two looks are then counted as
    // not acknowledged, never as acknowledged.
    const uint64_t out = h->tx_bytes.load(std::memory_order_relaxed);
    if (!WithSocket(h, [&](tuk_impl::verbs::ITcpEndpoint* socket) {
            if (socket) *bytes = socket->UnackedBytes();
        })) {
        *messages = 0;
        return 2;
    }
    if (written != nullptr) *written = out;
    return hold.open() ? 0 : 1;
}

namespace {

// The endpoint's transmit actor runs on the calling thread: a callback held there may stand in
// for the actor's loop, no other.
bool OnOwnActor(const EndpointHeader* h) {
    // Acquire: the control thread names the actor before it hands the side on (RegEndpoint),
    // and whoever moves the side on since saw the name.
    if (h->tx_status.load(std::memory_order_acquire) == kTxInit) return false;
    const SendActor* actor = h->tx_actor;
    return actor != nullptr && actor->thread.get_id() == std::this_thread::get_id();
}

}  // namespace

int Endpoint::WriteQueuedOnActor() {
    if (EndpointRegister::VerifyEndpoint(this) != 0) return 1;
    TcpEndpoint* ep = Self(this);
    LookHold hold(ep);
    if (hold.closed()) return 1;
    EndpointHeader* h = ep->hdr();
    // The actor is the queue's one consumer and the socket's one writer.
    if (!OnOwnActor(h) || h->tx_queue == nullptr ||
        h->tx_status.load(std::memory_order_acquire) == kTxRelease) {
        return 1;
    }
    SendResult r = SendResult::kFailure;
    if (dynamic_cast<tuk_impl::verbs::TcpEndpointSk*>(h->socket) != nullptr) {
        r = h->engine->pre_send_handler != nullptr
                ? SendQueuedMessages<true, true, tuk_impl::verbs::TcpEndpointSk>(h)
                : SendQueuedMessages<false, true, tuk_impl::verbs::TcpEndpointSk>(h);
    } else if (DrivenWrite write = DrivenStackWrite()) {
        // As a turn of the loop: the step moves what the stack holds and gives room back.
        h->engine->stack->ReactorPerform();
        r = write(h);
    }
    switch (r) {
        case SendResult::kWritten:
        case SendResult::kNothingQueued:
            return 0;
        case SendResult::kWouldBlock:
            return 2;
        default:
            return 1;
    }
}

int Endpoint::DropReceivedOnActor(uint32_t wait_ms,
                                  const std::function<bool(const char*, size_t)>& progress,
                                  uint32_t renew_ms, uint32_t most_ms) {
    if (EndpointRegister::VerifyEndpoint(this) != 0) return 2;
    TcpEndpoint* ep = Self(this);
    LookHold hold(ep);
    if (hold.closed()) return 2;
    EndpointHeader* h = ep->hdr();
    if (!OnOwnActor(h) || IOActor::s_actor_arena_ == nullptr) return 1;
    tuk_impl::verbs::ITcpStack* stack = h->engine->stack;
    const bool driven = stack->drive_mode() != 0;
    // Only the actor releases the sides, and a socket closes once they are: while this thread
    // holds the actor, the descriptor stays this connection's.
    int fd = -1;
    WithSocket(h, [&](tuk_impl::verbs::ITcpEndpoint* socket) {
        if (auto* kernel = dynamic_cast<tuk_impl::verbs::TcpEndpointSk*>(socket)) fd = kernel->fd();
    });
    const auto start = std::chrono::steady_clock::now();
    auto until = start + std::chrono::milliseconds(wait_ms);
    const auto ceiling = most_ms == 0 ? std::chrono::steady_clock::time_point::max()
                                      : start + std::chrono::milliseconds(most_ms);
    char dropped[16384];
    for (;;) {
        // A driven stack moves only in its steps: the end of the stream goes out in one, and
        // what the peer sends comes in.
        if (driven) stack->ReactorPerform();
        ssize_t n = -1;
        int err = EBADF;
        WithSocket(h, [&](tuk_impl::verbs::ITcpEndpoint* socket) {
            if (socket == nullptr) return;
            n = socket->Recv(dropped, sizeof dropped);
            err = n < 0 ? errno : 0;
        });
        if (n == 0) return 0;
        if (n < 0 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR) return 2;
        if (n > 0 && progress && progress(dropped, static_cast<size_t>(n))) {
            until = std::max(until, std::min(ceiling, std::chrono::steady_clock::now() +
                                                          std::chrono::milliseconds(renew_ms)));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 2;
        if (n < 0 && fd >= 0) {
            pollfd more{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
            ::poll(&more, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
        }
    }
}

int Endpoint::ResetDropping(uint64_t* messages, uint64_t* bytes, uint64_t* written) {
    *messages = 0;
    *bytes = 0;
    *written = 0;
    TcpEndpoint* ep = Self(this);
    LookHold hold(ep);
    if (hold.closed()) return 2;
    EndpointHeader* h = ep->hdr();
    // Silenced first, as by a close with reason 2: the break the reset makes is nobody's event.
    ep->event_handler.store(h->engine->blank_event_handler, std::memory_order_seq_cst);
    ep->AwaitCallbacks();
    // The transmit actor writes nothing more of the queue (a 2 left by an earlier reset
    // stays). seq_cst, as the look at the side's status below: a step that begins after that
    // look finds the queue given up.
    uint8_t none = 0;
    h->tx_discard.compare_exchange_strong(none, 1, std::memory_order_seq_cst);
    // A write under way ends first: a side leaves its actor, or rests, only between steps.
    // Bounded, for an actor held up in a long callback; not on an actor thread, where no step
    // of the actor's own is under way and another's must not be waited for (its bytes would
    // count as not acknowledged, never as acknowledged).
    if (IOActor::s_actor_arena_ == nullptr) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (h->tx_status.load(std::memory_order_seq_cst) == kTxActive &&
               std::chrono::steady_clock::now() < until) {
            sched_yield();
        }
    }
    bool earlier = false;
    const bool held = WithSocket(h, [&](tuk_impl::verbs::ITcpEndpoint* socket) {
        // Reset by an earlier call: the socket tells nothing true any more.
        earlier = h->tx_discard.load(std::memory_order_relaxed) == 2;
        if (earlier) return;
        if (h->tx_queue) *messages = h->tx_queue->Size();
        // The count before the socket's, as in PendingSend.
        *written = h->tx_bytes.load(std::memory_order_relaxed);
        if (socket) {
            *bytes = socket->UnackedBytes();
            socket->Reset();
        }
        h->tx_discard.store(2, std::memory_order_relaxed);
    });
    if (!held) {
        *messages = 0;
        return 2;
    }
    return earlier ? 3 : 0;
}

int Endpoint::Reset() {
    TcpEndpoint* ep = Self(this);
    LookHold hold(ep);
    if (hold.closed()) return 1;
    return ResetSocket(ep->hdr());
}

int Endpoint::ShutdownSend() {
    TcpEndpoint* ep = Self(this);
    LookHold hold(ep);
    if (!hold.open()) return 1;
    EndpointHeader* h = ep->hdr();
    // A message queued, or written in part, would be cut off by the end of the stream.
    if (h->tx_queue && h->tx_queue->Size() != 0) return 3;
    bool shut = false;
    WithSocket(
        h, [&](tuk_impl::verbs::ITcpEndpoint* socket) { shut = socket && socket->ShutdownSend(); });
    return shut ? 0 : 1;
}

int Endpoint::GetPendingMsg(const std::function<int(Message*)>& fn) {
    TcpEndpoint* ep = Self(this);
    TxMessageQueue* q = ep->hdr()->tx_queue;
    if (!q) return 0;
    const uint64_t owner = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ep));
    const uint64_t n = q->Size();
    for (uint64_t i = 0; i < n; ++i) {
        Message** slot = q->ElementAt(i);
        if (!slot) break;
        Message* m = *slot;
        if (m && m->owner == owner) {
            const int r = fn(m);
            if (r != 0) return r;
        }
    }
    return 0;
}

ssize_t Endpoint::Recv(char* buf, size_t len) {
    EndpointHeader* h = Self(this)->hdr();
    if (h->message_handler.load(std::memory_order_acquire) ||
        h->rx_status.load(std::memory_order_acquire) == kRxRelease || !h->socket) {
        return -1;
    }
    const ssize_t n = h->socket->Recv(buf, len);
    if (n > 0) {
        h->rx_bytes.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
        return n;
    }
    if (n == 0) {
        EventEndOfStream eos;
        TcpEndpoint::DeliverErrorEvent(h, &eos);
    } else if (errno != EAGAIN) {
        EventSocketError error("AppRecv", errno);
        TcpEndpoint::DeliverErrorEvent(h, &error);
    }
    return n;
}

int Endpoint::UpdateProperty(const Property& p) {
    TcpEndpoint* ep = Self(this);
    EndpointHeader* h = ep->hdr();
    if (EventHandler* e = p.GetValue("EventHandler", kNone))
        ep->event_handler.store(e, std::memory_order_release);
    if (DecodeTemplate* d = p.GetValue("DecodeTemplate", kNone))
        h->decode_template.store(d, std::memory_order_release);
    if (MessageHandler* m = p.GetValue("MessageHandler", kNone))
        h->message_handler.store(m, std::memory_order_release);
    if (HeartbeatHandler* b = p.GetValue("HeartbeatHandler", kNone)) {
        h->heartbeat_handler.store(b, std::memory_order_release);
    }
    // Here absent, like 0, switches the check off.
    h->heartbeat_timeout.store(
        HeartbeatTimeoutMicro(p.GetValue("HeartbeatTimeoutMilli", uint64_t{0})),
        std::memory_order_relaxed);
    if (p.HasValue("TxMinResidentMicro")) {
        h->tx_min_resident_micro.store(p.GetValue("TxMinResidentMicro", 1000u),
                                       std::memory_order_relaxed);
    }
    if (p.HasValue("RxMinResidentMicro")) {
        h->rx_min_resident_micro.store(p.GetValue("RxMinResidentMicro", 1000u),
                                       std::memory_order_relaxed);
    }
    return ep->UpdateTcpProps(p);
}

void Endpoint::Close(int reason) {
    TcpEndpoint* ep = Self(this);
    if (EndpointRegister::VerifyEndpoint(this) != 0) return;
    int32_t s = ep->state.load(std::memory_order_acquire);
    // seq_cst, as a send's raise of use_count and its look at the state (see SendHold).
    do {
        if (s == kEpClosed) return;
    } while (!ep->state.compare_exchange_weak(s, kEpClosed, std::memory_order_seq_cst));
    // A connect or accept completing now installs the handlers after its callback returns: it
    // ends before they are taken away, or it would put them back.
    ep->AwaitCallbacks();
    EndpointHeader* h = ep->hdr();
    TcpEngineImpl* engine = h->engine;
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        bool others_open = false;
        if (h->is_singleton) {
            for (TcpEndpoint* other : h->endpoints) {
                if (other != ep && other->state.load(std::memory_order_acquire) <= kEpEstablished) {
                    others_open = true;
                    break;
                }
            }
        }
        if (!others_open) engine->UninstallHandler(h);
    }
    // seq_cst, as the event callback's count and load (see TcpEndpoint::OnEvent).
    if (reason == 1 || reason == 2)
        ep->event_handler.store(engine->blank_event_handler, std::memory_order_seq_cst);
    // A connect or event callback begun before the swap ends before the caller's handlers may.
    ep->AwaitCallbacks();
    // Silenced first: the break the reset makes is nobody's event. A connection that
    // ResetDropping reset already is left as it is.
    if (reason == 2 && h->tx_discard.load(std::memory_order_relaxed) != 2) {
        h->tx_discard.store(1, std::memory_order_relaxed);
        ResetSocket(h);
    }
    engine->ToCloseEndpoint(ep);
}

int Endpoint::Shutdown() {
    TcpEndpoint* ep = Self(this);
    int32_t s = ep->state.load(std::memory_order_acquire);
    do {
        if (s > kEpEstablished) return s;
    } while (!ep->state.compare_exchange_weak(s, kEpShutdown, std::memory_order_acq_rel));
    EndpointHeader* h = ep->hdr();
    h->engine->UninstallHandler(h);
    return 0;
}

bool Endpoint::IsReady() const {
    return EndpointRegister::VerifyEndpoint(this) == 0 &&
           Self(this)->state.load(std::memory_order_acquire) == kEpEstablished;
}

int Endpoint::endpoint_id() const {
    const tuk_impl::verbs::ITcpEndpoint* s = Self(this)->hdr()->socket;
    return s ? s->endpoint_id : -1;
}

int Endpoint::sub_index() const { return Self(this)->sub_index; }

bool Endpoint::is_singleton() const { return Self(this)->hdr()->is_singleton; }

void Endpoint::set_private_ctx(void* ctx) { Self(this)->private_ctx = ctx; }

void* Endpoint::private_ctx() const { return Self(this)->private_ctx; }

void Endpoint::set_share_ctx(void* ctx) {
    Self(this)->hdr()->share_ctx.store(ctx, std::memory_order_release);
}

void* Endpoint::share_ctx() const {
    return Self(this)->hdr()->share_ctx.load(std::memory_order_acquire);
}

// A header between a failed reconnect and the next has no socket: empty addresses then.
const std::string& Endpoint::remote_ip() const {
    const tuk_impl::verbs::ITcpEndpoint* s = Self(this)->hdr()->socket;
    return s ? s->remote_ip : kNoAddress;
}

const std::string& Endpoint::local_ip() const {
    const tuk_impl::verbs::ITcpEndpoint* s = Self(this)->hdr()->socket;
    return s ? s->local_ip : kNoAddress;
}

unsigned short Endpoint::remote_port() const {
    const tuk_impl::verbs::ITcpEndpoint* s = Self(this)->hdr()->socket;
    return s ? s->remote_port : 0;
}

unsigned short Endpoint::local_port() const {
    const tuk_impl::verbs::ITcpEndpoint* s = Self(this)->hdr()->socket;
    return s ? s->local_port : 0;
}

}  // namespace io_engine
}  // namespace tuk
