#include "client/session/transport/tcp_direct_connection_impl.h"

#include <arpa/inet.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <utility>

#include "client/session/log_sink.h"
#include "client/session/transport/hex_dump.h"
#include "client/session/transport/send_failures.h"
#include "client/session/transport/tcp_direct_message.h"
#include "client/wire/framing.h"
#include "zor_zovuv_ori/zor_error_code.h"

namespace zor {
namespace api {
namespace impl {
namespace {

using zovuv_ori::ZORErrorCode;

std::string N(int64_t value) { return std::to_string(value); }

std::atomic<void (*)()> g_before_reset{nullptr};

#ifdef ZOR_TEST_SEAMS
// The test build's seam: ZOR_TEST_SIGTERM_IN_SEND=<n> raises SIGTERM inside the send lock of the
// n-th send queued, so that a handler's exit() finds the lock held by the call it interrupted.
void SignalInsideSendForTest() {
    static const long at = [] {
        const char* given = std::getenv("ZOR_TEST_SIGTERM_IN_SEND");
        return given != nullptr ? std::atol(given) : 0L;
    }();
    static std::atomic<long> sends{0};
    if (at > 0 && sends.fetch_add(1, std::memory_order_relaxed) + 1 == at) raise(SIGTERM);
}
#define ZOR_SEND_SEAM() SignalInsideSendForTest()
#else
#define ZOR_SEND_SEAM() ((void)0)
#endif

void BeforeReset() {
    if (void (*hook)() = g_before_reset.load(std::memory_order_acquire)) hook();
}

std::string Dump(const char* data, uint32_t len) {
    return "buffer: " + BufferToHex(data, len) + ", buffer_size: " + N(len);
}

// What the engine can connect to: an IPv4 address in dotted form and a port. Anything else
// would only fail later, in the engine's connect, with a text that does not name the address.
bool IsRemoteAddress(const Connection::ConnectParam& param) {
    in_addr address{};
    return param.remote_port != 0 && param.remote_ip.find('\0') == std::string::npos &&
           inet_pton(AF_INET, param.remote_ip.c_str(), &address) == 1;
}

// Whether bytes read hold more than the peer's heartbeats. Bytes that begin no whole frame (a
// read that split one) count as more.
bool HoldsAnswers(const char* data, size_t len) {
    size_t at = 0;
    while (at < len) {
        const vob::FrameCut cut = vob::CutFrame(data + at, len - at);
        if (cut.status != vob::FrameStatus::kComplete || cut.msg_type != 0) return true;
        at += cut.length;
    }
    return false;
}

}  // namespace

// clang-format off
const char TCPDirectConnectionImpl::kHeartbeatFrame[kHeartbeatFrameSize] = {
    0, 0, 0, 0,        // msg_type 0
    0, 0,              // msg_ver 0
    0, 0, 0, 0, 0, 0,
    0, 0, 0, 0x20,     // body length 32, big-endian
    // the body and the trailer: zero
};
// clang-format on

TCPDirectConnectionImpl::CallbackScope::CallbackScope(TCPDirectConnectionImpl* connection)
    : connection_(connection) {
    // Sequentially consistent with Destroy's store and load: either this callback sees the
    // connection retired, or Destroy sees the callback and waits for it.
    connection_->callbacks_.fetch_add(1, std::memory_order_seq_cst);
    live_ = !connection_->retired_.load(std::memory_order_seq_cst);
}

TCPDirectConnectionImpl::CallbackScope::~CallbackScope() {
    // Release: Destroy, seeing the count drop, sees everything the callback did.
    connection_->callbacks_.fetch_sub(1, std::memory_order_release);
}

// The ends are written before they are read: left as they come (the pages unused until then).
TCPDirectConnectionImpl::TCPDirectConnectionImpl()
    : splitter_(this), sent_ends_(new std::atomic<uint64_t>[kSentEnds]) {}

TCPDirectConnectionImpl::~TCPDirectConnectionImpl() { Destroy(); }

void TCPDirectConnectionImpl::SetBeforeResetForTest(void (*hook)()) {
    g_before_reset.store(hook, std::memory_order_release);
}

io_engine::TcpEngine* TCPDirectConnectionImpl::kit_engine() const {
    return engine_ != nullptr ? engine_->engine() : nullptr;
}

int32_t TCPDirectConnectionImpl::Init(const InitParam& param) {
    ZOR_SESSION_LOG(
        LogLevel::kInfo,
        "Init. handle_message_thread_group_id: " + N(param.handle_message_thread_group_id) +
            ", handle_message_thread_mode: " + N(param.handle_message_thread_mode) +
            ", heartbeat_interval_milli: " + N(param.heartbeat_interval_milli) +
            ", heartbeat_timeout_milli: " + N(param.heartbeat_timeout_milli) +
            ", handle_message_interval_micro: " + N(param.handle_message_interval_micro) +
            ", handle_message_thread_cpu: " + N(param.handle_message_thread_cpu) +
            ", local_ip: " + param.local_ip);
    if (events_.started() || retired_.load(std::memory_order_acquire)) {
        ZOR_SESSION_LOG(LogLevel::kWarning, "Init Failed. what: Already Initialised");
        return ZORErrorCode::kFailure;
    }
    event_handler_.store(param.event_handler, std::memory_order_release);
    message_handler_.store(param.message_handler, std::memory_order_release);
    heartbeat_interval_milli_.store(param.heartbeat_interval_milli, std::memory_order_relaxed);
    heartbeat_timeout_milli_.store(param.heartbeat_timeout_milli, std::memory_order_relaxed);
    socket_send_buffer_size_.store(param.socket_send_buffer_size, std::memory_order_relaxed);
    socket_recv_buffer_size_.store(param.socket_recv_buffer_size, std::memory_order_relaxed);

    if (engine_ == nullptr) engine_ = AcquireSharedEngine();
    TCPDirectEngine::InitParam engine_param;
    engine_param.local_ip = param.local_ip;
    engine_param.thread_cpu = param.handle_message_thread_cpu;
    engine_param.thread_mode = param.handle_message_thread_mode;
    int32_t result = engine_->Init(engine_param);
    if (result != 0) {
        ZOR_SESSION_LOG(LogLevel::kError, "TcpEngine Init Fail, error_code : " + N(result));
        Destroy();
        return result;
    }

    events_.Start();
    return 0;
}

int32_t TCPDirectConnectionImpl::DoConnect(const ConnectParam& param) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "DoConnect");
    uint8_t found = 0;
    if (!BeginConnect(&found)) return RefuseConnect(found);
    {
        // A new stream: its bytes count from 0, as the engine's count of bytes written.
        std::lock_guard<SpinLock> lock(send_lock_);
        queued_bytes_ = 0;
        queued_requests_.store(0, std::memory_order_relaxed);
        send_shut_.store(false, std::memory_order_relaxed);
    }
    {
        std::lock_guard<std::mutex> hold(reset_mutex_);
        reset_told_ = false;
    }
    lingering_.store(false, std::memory_order_relaxed);
    peer_ended_stream_.store(false, std::memory_order_relaxed);
    if (!IsRemoteAddress(param)) {
        ZOR_SESSION_LOG(LogLevel::kError,
                        "Create endpoint Failed. what: invalid remote address [" + param.remote_ip +
                            ":" + N(param.remote_port) +
                            "]: an IPv4 address in dotted form and a port from 1 to 65535");
        SwapStatus(kStatusConnecting, kStatusDisconnected);
        return ZORErrorCode::kConnectFailed;
    }

    tuk::Property props;
    props.SetValue("RemoteIp", param.remote_ip);
    props.SetValue("RemotePort", static_cast<unsigned short>(param.remote_port));
    // The session walks the gateway addresses itself: one attempt per connect.
    props.SetValue("RetryConnectTimes", 0);
    props.SetValue("TcpNoDelay", true);
    props.SetValue("TxMinResidentMicro", 0);
    props.SetValue("RxMinResidentMicro", 0);
    // 0 leaves the check off: to the engine a connect's 0 is a zero timeout, which would drop
    // the connection at its first heartbeat check.
    const uint32_t heartbeat_timeout = heartbeat_timeout_milli_.load(std::memory_order_relaxed);
    if (heartbeat_timeout != 0) {
        props.SetValue("HeartbeatTimeoutMilli", static_cast<unsigned int>(heartbeat_timeout));
    }
    props.SetValue("SocketRecvBufferKBytes",
                   static_cast<int>(socket_recv_buffer_size_.load(std::memory_order_relaxed)));
    props.SetValue("SocketSendBufferKBytes",
                   static_cast<int>(socket_send_buffer_size_.load(std::memory_order_relaxed)));
    props.SetValue("EventHandler", tuk::Pointer(static_cast<io_engine::EventHandler*>(this)));
    props.SetValue("ConnectHandler", tuk::Pointer(static_cast<io_engine::ConnectHandler*>(this)));
    props.SetValue("MessageHandler", tuk::Pointer(static_cast<io_engine::MessageHandler*>(this)));
    props.SetValue("HeartbeatHandler",
                   tuk::Pointer(static_cast<io_engine::HeartbeatHandler*>(this)));
    // A destroyed connection makes no endpoint: its engine would free it under the connection.
    // Acquire: pairs with Destroy's store.
    const bool retired = retired_.load(std::memory_order_acquire);
    io_engine::TcpEngine* engine = retired ? nullptr : kit_engine();
    io_engine::Endpoint* ep = engine != nullptr ? engine->Connect(props) : nullptr;
    if (ep == nullptr) {
        const char* what = retired             ? "destroyed"
                           : engine != nullptr ? io_engine::TcpEngine::GetLastError()
                                               : "no engine";
        ZOR_SESSION_LOG(LogLevel::kInfo, std::string("Create endpoint Failed. what: ") +
                                             (what != nullptr ? what : "(null)"));
        endpoint_.store(nullptr, std::memory_order_release);
        SwapStatus(kStatusConnecting, kStatusDisconnected);
        return ZORErrorCode::kConnectFailed;
    }
    endpoint_.store(ep, std::memory_order_release);
    return 0;
}

int32_t TCPDirectConnectionImpl::AsyncConnect(const ConnectParam& param) {
    LogConnect("AsyncConnect", param);
    return DoConnect(param);
}

int32_t TCPDirectConnectionImpl::Connect(const ConnectParam& param) {
    LogConnect("Connect", param);
    int32_t result = DoConnect(param);
    if (result != 0) return result;
    return AwaitConnectOutcome();
}

void TCPDirectConnectionImpl::OnConnect(io_engine::Endpoint* ep, tuk::Property&) {
    CallbackScope scope(this);
    if (!scope.live()) return;
    if (ep != nullptr && LogEnabled(LogLevel::kInfo)) {
        Log(LogLevel::kInfo,
            "OnConnect. local_ip: " + ep->local_ip() + ", local_port: " + N(ep->local_port()) +
                ", remote_ip: " + ep->remote_ip() + ", remote_port: " + N(ep->remote_port()));
    }
    // The endpoint again, before the status: the completion can come before Connect returns,
    // and a sender that sees Connected must find it.
    if (ep != nullptr) endpoint_.store(ep, std::memory_order_release);
    last_heard_ns_.store(CoarseNowNs(), std::memory_order_relaxed);
    SwapStatus(kStatusConnecting, kStatusConnected);
    HandleEvent(kConnected, "Connected");
}

void TCPDirectConnectionImpl::OnEvent(io_engine::Endpoint* ep, io_engine::Event* ev) {
    CallbackScope scope(this);
    if (!scope.live()) return;
    if (ev == nullptr) return;
    const int type = ev->type();
    const std::string what = ev->what();
    ZOR_SESSION_LOG(LogLevel::kInfo, "OnEvent. what: " + N(type) + ", " + what);
    // An end of an endpoint the connection no longer uses closes that endpoint and changes
    // nothing here. (A connect failure can come before Connect has stored its endpoint: the
    // status tells whether it is the connect under way.)
    io_engine::Endpoint* current = endpoint_.load(std::memory_order_acquire);
    if (type != io_engine::Event::kEpClosed && type != io_engine::Event::kConnectFail &&
        ep != nullptr && current != nullptr && ep != current) {
        ZOR_SESSION_LOG(LogLevel::kInfo, "OnEvent of an earlier endpoint: closed, nothing else");
        DoClose(ep);
        return;
    }
    switch (type) {
        case io_engine::Event::kEpClosed:
            return;
        case io_engine::Event::kConnectFail: {
            uint8_t found = 0;
            if (!BeginClose(kStatusConnecting, false, false, &found)) {
                ZOR_SESSION_LOG(LogLevel::kWarning, "Set status failed. current: " + N(found));
                DoClose(ep);
                return;
            }
            DoClose(ep);
            EndClose();
            HandleEvent(kConnectFail, what);
            return;
        }
        case io_engine::Event::kHeartbeatTimeout:
            EndedByEngine(ep, PeerEnd::kHeartbeatTimeout, kHeartbeatTimeout, "Heartbeat Timeout");
            return;
        default:  // a socket error or the end of the stream; the endpoint limit
            // Release: a lingering close that learns the peer is gone sees how.
            if (dynamic_cast<tuk_impl::io_engine::EventEndOfStream*>(ev) != nullptr) {
                peer_ended_stream_.store(true, std::memory_order_release);
            }
            EndedByEngine(ep, PeerEnd::kError, kConnectionError, what);
            return;
    }
}

void TCPDirectConnectionImpl::EndedByEngine(io_engine::Endpoint* ep, PeerEnd why, EventType type,
                                            const std::string& what) {
    Backlog left;
    // A close under way finishes the connection itself, at once now. Either way what was left
    // is given up already: after an error's event the engine closes the socket in the orderly
    // way, which would still send it.
    if (!TakeEngineClose(why, send_lock_, &left)) return;
    HandleEvent(type, what);
    WarnLeft(left, "before it " + PeerEndText(why));
    DoClose(ep, left.requests != 0 || left.bytes != 0);
    EndClose();
    HandleEvent(kDisconnected, "Disconnected");
}

int32_t TCPDirectConnectionImpl::Close() {
    ZOR_SESSION_LOG(LogLevel::kInfo, "Close");
    return CloseAtOnce(false);
}

int32_t TCPDirectConnectionImpl::CloseGivingUp() {
    ZOR_SESSION_LOG(LogLevel::kInfo, "Close");
    return CloseAtOnce(true);
}

int32_t TCPDirectConnectionImpl::CloseAfterSends() {
    ZOR_SESSION_LOG(LogLevel::kInfo, "Close");
    return CloseDraining(false);
}

int32_t TCPDirectConnectionImpl::BeginCloseAfterSends() {
    ZOR_SESSION_LOG(LogLevel::kInfo, "Close");
    return CloseDraining(true);
}

bool TCPDirectConnectionImpl::OnEventThread() const { return events_.on_thread(); }

bool TCPDirectConnectionImpl::WriteQueuedHere() {
    io_engine::Endpoint* ep = endpoint_.load(std::memory_order_acquire);
    if (ep == nullptr) return false;
    ep->WriteQueuedOnActor();
    // Only what has arrived (no wait); off the actor's thread nothing is done.
    bool answered = false;
    ep->DropReceivedOnActor(0, [&answered](const char* data, size_t len) {
        answered = answered || HoldsAnswers(data, len);
        return false;
    });
    return answered;
}

void TCPDirectConnectionImpl::EndSendingAtExit(Clock::time_point deadline, bool interrupted) {
    io_engine::Endpoint* ep = endpoint_.load(std::memory_order_acquire);
    if (ep == nullptr) return;
    if (EndSending(ep, deadline, interrupted) != 0) {
        ZOR_SESSION_LOG(LogLevel::kInfo,
                        "Exit: the sending side cannot be ended first: the process ends without "
                        "waiting for the gateway's end");
        return;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const auto most =
        std::chrono::duration_cast<std::chrono::milliseconds>(ProgressCeiling() - Clock::now());
    // On the actor's own thread nothing else reads any more: the answers are read and dropped
    // here, each the gateway's progress. Elsewhere the actor reads on, and the engine tells the
    // end of the stream.
    const int dropped = ep->DropReceivedOnActor(
        static_cast<uint32_t>(std::max<int64_t>(left.count(), 0)), &HoldsAnswers, CloseBoundMilli(),
        static_cast<uint32_t>(std::max<int64_t>(most.count(), 1)));
    if (dropped == 0 || (dropped == 1 && AwaitEndOfStream(deadline))) return;
    ZOR_SESSION_LOG(LogLevel::kWarning,
                    "Exit: the gateway did not end the connection within the close's bound; "
                    "it may not have read the last requests before the process ended.");
}

int TCPDirectConnectionImpl::EndSending(io_engine::Endpoint* ep, Clock::time_point deadline,
                                        bool interrupted) {
    {
        std::unique_lock<SpinLock> lock(send_lock_, std::defer_lock);
        if (!interrupted) {
            lock.lock();
        } else {
            // A send the exit interrupted holds it for ever; any other, a moment.
            const Clock::time_point give_up = std::min(
                deadline, Clock::now() + std::chrono::milliseconds(kInterruptedSendWaitMs));
            while (!lock.try_lock()) {
                // Held past that: by the send this thread's exit interrupted, which never
                // resumes (or a sender stalled as long). Nothing else takes it meanwhile, so the
                // sending side ends without it: left open, the process's end would reset the
                // connection and the gateway lose what it had not read yet.
                if (Clock::now() >= give_up) break;
                std::this_thread::yield();
            }
        }
        send_shut_.store(true, std::memory_order_relaxed);
    }
    int shut = ep->ShutdownSend();
    // A heartbeat queued before the lock above: it goes first, in a moment (on the actor's own
    // thread, written here).
    while (shut == 3 && Clock::now() < deadline) {
        ep->WriteQueuedOnActor();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        shut = ep->ShutdownSend();
    }
    return shut;
}

bool TCPDirectConnectionImpl::AwaitEndOfStream(Clock::time_point deadline) {
    // The actor reads on: the gateway's answers to what it reads are its progress.
    PeerMark mark = MarkOf(Unsent());
    for (;;) {
        // Acquire: the event's flag is set before the engine's end changes the status.
        if (peer_ended_stream_.load(std::memory_order_acquire)) return true;
        if (status.load(std::memory_order_acquire) != kStatusConnected) {
            return peer_ended_stream_.load(std::memory_order_acquire);
        }
        Progressed(Unsent(), mark, deadline);
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

int64_t TCPDirectConnectionImpl::CoarseNowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

Connection::Clock::time_point TCPDirectConnectionImpl::LastHeard() {
    const int64_t ns = last_heard_ns_.load(std::memory_order_relaxed);
    if (ns == 0) return {};
    // The coarse clock runs up to a tick behind the fine one of the same base.
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

void TCPDirectConnectionImpl::RunOnEventThread(std::function<void()> handler) {
    events_.Post(std::move(handler));
}

void TCPDirectConnectionImpl::FinishClose(bool drain) {
    const Backlog left = SettleSends(send_lock_, drain);
    const bool clean = left.requests == 0 && left.bytes == 0;
    // The application's closes, and a give-up that left nothing behind, wait for the peer to
    // read what it took; not the session's own close at once (a login try, a recovery step:
    // only its own messages went), nor one where the received bytes are delivered (this thread
    // would have to read them), nor one given up already (all was taken by the reset, or a
    // heartbeat was all it dropped).
    if (clean && (drain || CloseWarns()) && Delivering() == nullptr && !GivenUp()) Linger();
    DoClose(nullptr, !clean);
    EndClose();
    HandleEvent(kDisconnected, "Disconnected");
}

void TCPDirectConnectionImpl::Linger() {
    io_engine::Endpoint* ep = endpoint_.load(std::memory_order_acquire);
    if (ep == nullptr || !Unsent().open) return;  // the engine ended it: nothing is left unread
    lingering_.store(true, std::memory_order_release);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(CloseBoundMilli());
    if (EndSending(ep, deadline) != 0) {
        ZOR_SESSION_LOG(LogLevel::kInfo,
                        "Close: the sending side cannot be ended first: the connection closes "
                        "without waiting for the peer's end");
        return;
    }
    ZOR_SESSION_LOG(LogLevel::kInfo,
                    "Close: the peer took everything; the sending side ended, the close waits "
                    "for the peer to end the connection");
    const PeerEnd why = AwaitPeerEnd();
    if (why != PeerEnd::kNone && peer_ended_stream_.load(std::memory_order_acquire)) {
        ZOR_SESSION_LOG(LogLevel::kInfo,
                        "Close: the peer read everything and ended the connection");
        return;
    }
    const uint64_t written = queued_requests_.load(std::memory_order_acquire);
    const std::string when =
        why == PeerEnd::kNone ? "did not end the connection within " + N(CloseBoundMilli()) + " ms"
                              : PeerEndText(why) + " before it ended the connection";
    ZOR_SESSION_LOG(LogLevel::kWarning,
                    "Close: the peer " + when + ": it may not have read all of the " +
                        N(static_cast<int64_t>(written)) +
                        " requests written on this connection (its system took them all); the "
                        "connection closes without waiting longer. Query before sending any of "
                        "them again.");
}

Connection::Backlog TCPDirectConnectionImpl::Unsent() {
    io_engine::Endpoint* ep = endpoint_.load(std::memory_order_acquire);
    if (ep == nullptr) return {};
    uint64_t queued = 0;
    uint64_t bytes = 0;
    uint64_t written = 0;
    const int state = ep->PendingSend(&queued, &bytes, &written);
    if (state == 2) return {};  // closed: nothing to tell
    return Tally(state == 0, bytes, written);
}

Connection::Backlog TCPDirectConnectionImpl::GiveUp(const Backlog& looked) {
    io_engine::Endpoint* ep = endpoint_.load(std::memory_order_acquire);
    // Past a lingering close's end of the stream the peer took everything, and counts what it
    // acknowledges of that end among the bytes: nothing to drop.
    if (ep == nullptr || lingering_.load(std::memory_order_acquire)) return looked;
    {
        std::lock_guard<std::mutex> hold(reset_mutex_);
        if (reset_told_) return reset_left_;
    }
    BeforeReset();
    uint64_t queued = 0;
    uint64_t bytes = 0;
    uint64_t written = 0;
    const int result = ep->ResetDropping(&queued, &bytes, &written);
    if (result == 0) {
        const Backlog left = Tally(false, bytes, written);
        {
            std::lock_guard<std::mutex> hold(reset_mutex_);
            reset_left_ = left;
            reset_told_ = true;
        }
        reset_done_.notify_all();
        return left;
    }
    if (result == 3) {
        // Another give-up (the engine's end, a close's bound) reset it first: what it found,
        // told once its reset returns.
        std::unique_lock<std::mutex> hold(reset_mutex_);
        reset_done_.wait_for(hold, std::chrono::milliseconds(100), [this] { return reset_told_; });
        if (reset_told_) return reset_left_;
    }
    return looked;
}

bool TCPDirectConnectionImpl::GivenUp() {
    std::lock_guard<std::mutex> hold(reset_mutex_);
    return reset_told_;
}

Connection::Backlog TCPDirectConnectionImpl::Tally(bool open, uint64_t bytes, uint64_t written) {
    Backlog backlog;
    backlog.open = open;
    backlog.bytes = bytes;
    // Looked at after the engine: a request queued meanwhile counts as not taken.
    const uint64_t n = queued_requests_.load(std::memory_order_acquire);
    const uint64_t taken = written > backlog.bytes ? written - backlog.bytes : 0;
    backlog.taken = taken;
    const uint64_t tracked = n < kTrackedRequests ? n : kTrackedRequests;
    // The ends rise: the first request, from `from` on, that ends beyond `bytes_in`.
    auto first_beyond = [&](uint64_t from, uint64_t bytes_in) {
        uint64_t lo = from;
        uint64_t hi = n;
        while (lo < hi) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (sent_ends_[mid % kSentEnds].load(std::memory_order_relaxed) > bytes_in) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        return lo;
    };
    // One written in part, or acknowledged in part, is not taken.
    const uint64_t first = first_beyond(n - tracked, taken);
    backlog.requests = n - first;
    backlog.at_least = tracked < n && first == n - tracked;
    backlog.written_whole = first_beyond(first, written) - first;
    return backlog;
}

int32_t TCPDirectConnectionImpl::DoClose(io_engine::Endpoint* ep, bool reset) {
    if (ep == nullptr) ep = endpoint_.load(std::memory_order_acquire);
    if (LogEnabled(LogLevel::kInfo)) {
        Log(LogLevel::kInfo, "DoClose.  local_ip: " + (ep != nullptr ? ep->local_ip() : "") +
                                 " local_port: " + N(ep != nullptr ? ep->local_port() : 0));
    }
    // Reason 1: silenced, no "endpoint is closed" event follows; 2: silenced, what is queued
    // dropped, the connection reset.
    if (ep != nullptr) ep->Close(reset ? 2 : 1);
    ZOR_SESSION_LOG(LogLevel::kInfo, "Closed.");
    return 0;
}

void TCPDirectConnectionImpl::HandleEvent(EventType type, const std::string& what) {
    ZOR_SESSION_LOG(LogLevel::kInfo, "HandleEvent. type: " + N(type) + ", what: " + what);
    events_.Post([this, type, what] {
        Connection::EventHandler* handler = event_handler_.load(std::memory_order_acquire);
        if (handler != nullptr) handler->OnEvent(type, what);
    });
}

int TCPDirectConnectionImpl::OnMessage(io_engine::Message* msg) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "OnMessage");
    if (msg == nullptr) return 0;
    DeliveryMark delivering(this);
    // The peer's sign of life for a close's bound; the coarse clock costs a few nanoseconds.
    last_heard_ns_.store(CoarseNowNs(), std::memory_order_relaxed);
    const char* bytes = msg->const_data();
    const uint32_t len = msg->data_len();
    uint32_t consumed = 0;
    while (consumed < len) {
        int64_t need = 0;
        const uint32_t cut = splitter_.Split(bytes + consumed, len - consumed, need);
        if (cut != 0) {
            consumed += cut;
            continue;
        }
        if (need == FrameSplitter::kImpossibleLength) {
            // No frame is that long: the stream cannot be cut any further.
            ZOR_SESSION_LOG(LogLevel::kError,
                            "Received Failed. what: Impossible body_length, close the connection");
            // The stream cannot be read on: closed at once, with nothing more to wait for.
            uint8_t found = 0;
            if (BeginClose(kStatusConnected, false, false, &found)) FinishClose(false);
            return 0;
        }
        // The tail waits for the engine's next delivery: the bytes still missing, or -1 when
        // not even the frame head is there. The total is at most 64 MiB, so this fits.
        const int32_t missing =
            need >= 0 ? static_cast<int32_t>(int64_t{consumed} + need - int64_t{len}) : -1;
        msg->set_follow_up(consumed, missing);
        return 1;
    }
    return 0;
}

void TCPDirectConnectionImpl::HandleMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                            uint32_t len) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "HandleMessage");
    ZOR_SESSION_LOG(LogLevel::kVerbose, "HandleMessage. msg_ver:" + N(msg_ver) +
                                            ", msg_type:" + N(msg_type) + ", " + Dump(data, len));
    recv_msg_count_.fetch_add(1, std::memory_order_relaxed);
    if (msg_type == 0) {
        recv_hb_count_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Connection::MessageHandler* handler = message_handler_.load(std::memory_order_acquire);
    if (handler != nullptr) handler->OnMessage(msg_ver, msg_type, data, len);
}

void TCPDirectConnectionImpl::SendHBMsg(io_engine::Endpoint* ep) {
    CallbackScope scope(this);
    if (!scope.live() || ep == nullptr) return;
    ZOR_SESSION_LOG(LogLevel::kDebug, "Send Heartbeat");
    // The heartbeat shares the single-producer queue with the data sends, so it takes their
    // lock. It only tries: a sender holding it is putting data on the wire (a heartbeat adds
    // nothing), and one waiting for room in a full queue must not stall the control thread,
    // which runs every connect, event and heartbeat of the engine.
    std::unique_lock<SpinLock> lock(send_lock_, std::try_to_lock);
    if (!lock.owns_lock() || send_shut_.load(std::memory_order_relaxed)) return;
    io_engine::Message* msg = ep->NewMessage(kHeartbeatFrameSize);
    if (msg == nullptr) return;
    std::memcpy(msg->data(), kHeartbeatFrame, kHeartbeatFrameSize);
    msg->set_data_len(kHeartbeatFrameSize);
    if (ep->SendMsgUnblockUnsafe(msg) != 0) {
        ep->DeleteMessage(msg);
        return;
    }
    // On the connection's stream its bytes come before the next request's.
    if (ep == endpoint_.load(std::memory_order_relaxed)) queued_bytes_ += kHeartbeatFrameSize;
    sent_hb_count_.fetch_add(1, std::memory_order_relaxed);
}

int32_t TCPDirectConnectionImpl::Send(const char* data, uint32_t len) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Send");
    ZOR_SESSION_LOG(LogLevel::kVerbose, Dump(data, len));
    if (status.load(std::memory_order_acquire) != kStatusConnected) {
        return ZORErrorCode::kNotConnected;
    }
    io_engine::Endpoint* ep = endpoint_.load(std::memory_order_acquire);
    if (ep == nullptr) return ZORErrorCode::kNotConnected;
    if (data == nullptr && len != 0) return ZORErrorCode::kFailure;
    int result = 0;
    io_engine::Message* msg = nullptr;
    {
        std::lock_guard<SpinLock> lock(send_lock_);
        // Again under the lock: a close takes it once it is Disconnecting, and from then on
        // nothing is queued that its drain would not see.
        if (status.load(std::memory_order_acquire) != kStatusConnected) {
            return ZORErrorCode::kNotConnected;
        }
        msg = ep->NewMessage(len);
        if (msg != nullptr) {
            if (len != 0) std::memcpy(msg->data(), data, len);
            msg->set_data_len(len);
            result = ep->SendMsgUnblockUnsafe(msg);
            if (result == 0) {
                Queued(len);
                ZOR_SEND_SEAM();
            }
        }
    }
    if (msg == nullptr) {
        LogSendFailed([&] { return "what: no message of " + N(len) + " bytes"; });
        return ZORErrorCode::kConnectionError;
    }
    if (result != 0) {
        ep->DeleteMessage(msg);
        LogSendFailed([&] { return "what: " + N(result); });
        return ZORErrorCode::kConnectionError;
    }
    ZOR_SESSION_LOG(LogLevel::kDebug, "Send Success. send_total_size: " + N(len));
    sent_msg_count_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int32_t TCPDirectConnectionImpl::Send(Message* msg) {
    if (msg == nullptr) return ZORErrorCode::kFailure;
    auto* wrapper = dynamic_cast<TCPDirectMessage*>(msg);
    // A plain message (made without an endpoint) goes the copying way.
    if (wrapper == nullptr) return Connection::Send(msg);
    ZOR_SESSION_LOG(LogLevel::kDebug, "Send");
    ZOR_SESSION_LOG(LogLevel::kVerbose, Dump(msg->data(), msg->data_len()));
    if (status.load(std::memory_order_acquire) != kStatusConnected) {
        return ZORErrorCode::kNotConnected;
    }
    io_engine::Endpoint* ep = endpoint_.load(std::memory_order_acquire);
    if (ep == nullptr) return ZORErrorCode::kNotConnected;
    const uint32_t len = msg->data_len();
    int result;
    {
        std::lock_guard<SpinLock> lock(send_lock_);
        // Again under the lock, as in the copying send.
        if (status.load(std::memory_order_acquire) != kStatusConnected) {
            return ZORErrorCode::kNotConnected;
        }
        result = ep->SendMsgBlockUnsafe(wrapper->kit_message());
        if (result == 0) {
            Queued(len);
            ZOR_SEND_SEAM();
        }
    }
    if (result != 0) {
        LogSendFailed([&] { return "what: " + N(result); });
        return ZORErrorCode::kConnectionError;
    }
    ZOR_SESSION_LOG(LogLevel::kDebug, "Send Success. send_total_size: " + N(len));
    sent_msg_count_.fetch_add(1, std::memory_order_relaxed);
    // The kit message is the engine's now; the wrapper goes, as a sent Message does.
    delete wrapper;
    return 0;
}

Message* TCPDirectConnectionImpl::NewMessage(uint32_t size) {
    io_engine::Endpoint* ep = endpoint_.load(std::memory_order_acquire);
    io_engine::Message* kit_message = ep != nullptr ? ep->NewMessage(size) : nullptr;
    if (kit_message == nullptr) return Connection::NewMessage(size);
    kit_message->set_data_len(size);
    return new TCPDirectMessage(kit_message);
}

void TCPDirectConnectionImpl::DeleteMessage(Message* msg) {
    if (msg == nullptr) return;
    if (auto* wrapper = dynamic_cast<TCPDirectMessage*>(msg)) {
        // Back to the engine's pool; any endpoint of the engine gives it back the same way.
        io_engine::TcpEngine* engine = kit_engine();
        if (engine != nullptr) engine->DeleteMessage(wrapper->kit_message());
    }
    delete msg;
}

std::string TCPDirectConnectionImpl::local_ip() {
    io_engine::Endpoint* ep = endpoint_.load(std::memory_order_acquire);
    return ep != nullptr ? ep->local_ip() : std::string();
}

uint16_t TCPDirectConnectionImpl::local_port() {
    io_engine::Endpoint* ep = endpoint_.load(std::memory_order_acquire);
    return ep != nullptr ? ep->local_port() : 0;
}

std::string TCPDirectConnectionImpl::CollectIndicator() {
    std::string text;
    io_engine::TcpEngine* engine = kit_engine();
    if (engine != nullptr) engine->CollectIndicator(text);
    return text;
}

void TCPDirectConnectionImpl::Destroy() {
    ZOR_SESSION_LOG(LogLevel::kInfo, "Destroy. ");
    FinishBeforeTeardown();
    // From here on the engine's callbacks do nothing (see CallbackScope).
    retired_.store(true, std::memory_order_seq_cst);
    // The event thread ends first: a handler under way there (a recovery's reconnect) must not
    // make an endpoint after the one closed below.
    events_.Stop();
    io_engine::Endpoint* ep = endpoint_.exchange(nullptr, std::memory_order_acq_rel);
    // Closing waits out a message delivery under way on the actor.
    if (ep != nullptr) ep->Close(1);
    // Control-thread callbacks that began before the retirement end before the engine (and
    // this object) may go.
    while (callbacks_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    if (engine_ != nullptr) {
        ReleaseSharedEngine(engine_);
        engine_ = nullptr;
    }
    heartbeat_interval_milli_.store(0, std::memory_order_relaxed);
    heartbeat_timeout_milli_.store(0, std::memory_order_relaxed);
    event_handler_.store(nullptr, std::memory_order_release);
    message_handler_.store(nullptr, std::memory_order_release);
}

}  // namespace impl
}  // namespace api
}  // namespace zor
