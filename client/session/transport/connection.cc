#include "client/session/transport/connection.h"

#include <chrono>
#include <thread>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/session/log_sink.h"

namespace zor {
namespace api {

namespace {

thread_local const Connection* t_delivering = nullptr;

}  // namespace

Connection::DeliveryMark::DeliveryMark(const Connection* connection) : before_(t_delivering) {
    t_delivering = connection;
}

Connection::DeliveryMark::~DeliveryMark() { t_delivering = before_; }

const Connection* Connection::Delivering() { return t_delivering; }

namespace {

// Beyond the owner's deadline a waiter still gives it this long for the endpoint's close.
constexpr std::chrono::milliseconds kCloseMargin{1000};
// How long a drain that finds the connection ended waits for the engine's event of it.
constexpr std::chrono::milliseconds kEngineWordMargin{100};
// How long a close that does not wait, or the engine's end, gives a send under way to finish.
constexpr std::chrono::milliseconds kSenderMargin{100};

using SteadyClock = std::chrono::steady_clock;

int64_t Nanos(SteadyClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

SteadyClock::time_point FromNanos(int64_t ns) {
    return SteadyClock::time_point(
        std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(ns)));
}

}  // namespace

bool Connection::BeginClose(uint8_t from, bool bounded, bool on_event_thread, uint8_t* found) {
    // Under the lock the waiters read the deadline with the status: a waiter that sees
    // Disconnecting sees this close's bound.
    std::lock_guard<std::mutex> hold(close_mutex_);
    if (!SwapStatus(from, kStatusDisconnecting, found)) return false;
    peer_end_.store(PeerEnd::kNone, std::memory_order_relaxed);
    engine_left_ = Backlog();
    close_warns_.store(true, std::memory_order_relaxed);
    close_on_events_.store(on_event_thread, std::memory_order_relaxed);
    close_deadline_ns_.store(Nanos(bounded ? DrainDeadline() : Clock::now()),
                             std::memory_order_release);
    return true;
}

uint32_t Connection::CloseBoundMilli() const {
    const uint32_t timeout = HeartbeatTimeoutMilli();
    return timeout != 0 ? timeout : kDrainMilliWithoutHeartbeat;
}

Connection::Clock::time_point Connection::DrainDeadline() {
    const Clock::time_point now = Clock::now();
    const uint32_t timeout = HeartbeatTimeoutMilli();
    // A peer silent for the heartbeat timeout is gone: the bound counts from its last sign of
    // life, not from the close.
    Clock::time_point heard = LastHeard();
    if (heard == Clock::time_point() || heard > now || timeout == 0) heard = now;
    return heard + std::chrono::milliseconds(CloseBoundMilli());
}

bool Connection::SettleAtExit(bool interrupted) {
    // A close under way is its owner's.
    if (status.load(std::memory_order_acquire) != kStatusConnected) return true;
    const Clock::time_point deadline = DrainDeadline();
    for (;;) {
        WriteQueuedHere();
        const Backlog left = Unsent();
        if (left.requests == 0 && left.bytes == 0) {
            EndSendingAtExit(deadline, interrupted);
            return true;
        }
        if (!left.open || Clock::now() >= deadline) {
            WarnLeft(left, "at the process's exit");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

int32_t Connection::CloseAtOnce(bool warn) {
    uint8_t found = 0;
    // One that gives up the application's requests may still wait for the peer to read what it
    // took (a lingering close): bounded as a drain is.
    if (BeginClose(kStatusConnected, warn, false, &found)) {
        close_warns_.store(warn, std::memory_order_relaxed);
        FinishClose(false);
        return 0;
    }
    return RefuseClose(found);
}

int32_t Connection::CloseDraining(bool on_event_thread) {
    uint8_t found = 0;
    // A callback of received bytes closes: the thread that sends (TCP) or takes the
    // acknowledgements (reliable UDP) is this one. The event thread finishes the close.
    on_event_thread = on_event_thread || Delivering() != nullptr;
    if (BeginClose(kStatusConnected, true, on_event_thread, &found)) {
        if (on_event_thread) {
            close_deferred_.store(true, std::memory_order_release);
            RunOnEventThread([this] {
                if (close_deferred_.exchange(false, std::memory_order_acq_rel)) FinishClose(true);
            });
            return 0;
        }
        FinishClose(true);
        return 0;
    }
    if (on_event_thread) {
        // The caller waits with AwaitClosed; only the refusal's answer is wanted here.
        return found == kStatusDisconnecting ? 0 : RefuseClose(found);
    }
    return RefuseClose(found);
}

void Connection::FinishBeforeTeardown() {
    // A close the event thread is finishing now is waited for where that thread ends.
    // Where the received bytes are delivered the drain could only count: the close is then one
    // that does not wait, and says so.
    const bool drain = Delivering() == nullptr;
    uint8_t found = 0;
    if (close_deferred_.exchange(false, std::memory_order_acq_rel) ||
        BeginClose(kStatusConnected, drain, false, &found)) {
        FinishClose(drain);
    }
}

Connection::Backlog Connection::LeftAtEnd() {
    const Backlog left = Unsent();
    return left.Empty() ? left : GiveUp(left);
}

void Connection::AwaitSenders(SpinLock& send_lock, Clock::time_point until) {
    // Once the lock was held here, every send that answered 0 is in the transport and every
    // later one sees Disconnecting. A sender waiting in a full queue holds it: past `until`, or
    // once the engine ended the connection, the close goes on and that send fails.
    for (;;) {
        if (send_lock.try_lock()) {
            send_lock.unlock();
            return;
        }
        if (peer_end_.load(std::memory_order_acquire) != PeerEnd::kNone ||
            Clock::now() >= until) {
            return;
        }
        std::this_thread::yield();
    }
}

bool Connection::TakeEngineClose(PeerEnd why, SpinLock& send_lock, Backlog* left) {
    *left = Backlog();
    uint8_t found = 0;
    if (BeginClose(kStatusConnected, false, false, &found)) {
        AwaitSenders(send_lock, Clock::now() + kSenderMargin);
        *left = LeftAtEnd();
        return true;
    }
    if (found == kStatusDisconnecting) {
        // The close under way owns the step to Disconnected; its drain stops waiting. What is
        // left is looked at, and given up, here, while the engine still has the socket.
        AwaitSenders(send_lock, Clock::now() + kSenderMargin);
        *left = LeftAtEnd();
        {
            std::lock_guard<std::mutex> hold(close_mutex_);
            engine_left_ = *left;
            peer_end_.store(why, std::memory_order_release);
        }
        // A lingering close waits for this.
        close_ended_.notify_all();
        ZOR_SESSION_LOG(LogLevel::kInfo,
                        "A close is under way: it finishes now that the peer " + PeerEndText(why));
        return false;
    }
    ZOR_SESSION_LOG(LogLevel::kWarning, "Set status failed. current: " + std::to_string(found));
    return false;
}

void Connection::EndClose() {
    {
        std::lock_guard<std::mutex> hold(close_mutex_);
        SwapStatus(kStatusDisconnecting, kStatusDisconnected);
        close_on_events_.store(false, std::memory_order_relaxed);
    }
    close_ended_.notify_all();
}

bool Connection::CanAwaitClose() const {
    if (Delivering() != nullptr) return false;
    return !(OnEventThread() && (close_on_events_.load(std::memory_order_relaxed) ||
                                 close_deferred_.load(std::memory_order_acquire)));
}

void Connection::AwaitClosed() {
    if (status.load(std::memory_order_acquire) != kStatusDisconnecting || !CanAwaitClose()) return;
    std::unique_lock<std::mutex> hold(close_mutex_);
    const Clock::time_point until =
        FromNanos(close_deadline_ns_.load(std::memory_order_acquire)) + kCloseMargin;
    close_ended_.wait_until(hold, until, [this] {
        return status.load(std::memory_order_acquire) != kStatusDisconnecting;
    });
}

Connection::PeerEnd Connection::AwaitPeerEnd() {
    std::unique_lock<std::mutex> hold(close_mutex_);
    const Clock::time_point until = FromNanos(close_deadline_ns_.load(std::memory_order_acquire));
    close_ended_.wait_until(hold, until, [this] {
        return peer_end_.load(std::memory_order_acquire) != PeerEnd::kNone;
    });
    return peer_end_.load(std::memory_order_acquire);
}

void Connection::CloseAfterSends(Connection* first, Connection* second) {
    if (first == nullptr || second == nullptr) {
        if (first != nullptr) first->CloseAfterSends();
        if (second != nullptr) second->CloseAfterSends();
        return;
    }
    second->BeginCloseAfterSends();
    first->CloseAfterSends();
    second->AwaitClosed();
}

bool Connection::BeginConnect(uint8_t* found) {
    if (SwapStatus(kStatusDisconnected, kStatusConnecting, found)) return true;
    // A close still under way (a Logout from a callback, finished on the event thread): the
    // connect follows it.
    if (*found != kStatusDisconnecting) return false;
    AwaitClosed();
    return SwapStatus(kStatusDisconnected, kStatusConnecting, found);
}

std::string Connection::PeerEndText(PeerEnd why) {
    switch (why) {
        case PeerEnd::kHeartbeatTimeout:
            return "fell silent for the heartbeat timeout";
        case PeerEnd::kEndOfStream:
            return "ended the connection";
        case PeerEnd::kError:
            return "is lost to a connection error";
        default:
            return "is gone";
    }
}

void Connection::WarnLeft(const Backlog& left, const std::string& when) {
    if (left.Empty()) return;
    std::string text = std::string("Close: ") + (left.at_least ? "at least " : "") +
                       std::to_string(left.requests) + " requests not taken by the peer " + when;
    if (left.bytes != 0) {
        text += ", " + std::to_string(left.bytes) + " bytes written and not acknowledged";
    }
    text += "; the connection closes without them.";
    if (left.written_whole != 0) {
        text += std::string(" Of them ") + (left.at_least ? "at least " : "") + "the first " +
                std::to_string(left.written_whole) +
                " were written and may have reached the gateway even so; query before sending "
                "them again.";
    }
    if (left.unacknowledged && left.requests != 0) {
        text += " They were sent and not acknowledged: the gateway may have executed some of "
                "them; query before sending them again.";
    }
    ZOR_SESSION_LOG(LogLevel::kWarning, text);
}

Connection::Backlog Connection::SettleSends(SpinLock& send_lock, bool drain) {
    if (drain) return DrainSends(send_lock);
    AwaitSenders(send_lock, Clock::now() + kSenderMargin);
    Backlog left = Unsent();
    // Bytes of no request (a heartbeat just written) give nothing up: the close ends as one
    // that leaves nothing behind, and they go before its end.
    left = left.requests == 0 ? Backlog() : GiveUp(left);
    if (close_warns_.load(std::memory_order_relaxed)) {
        WarnLeft(left, "at a close that does not wait");
    } else if (left.requests != 0 || left.bytes != 0) {
        ZOR_SESSION_LOG(LogLevel::kInfo, "Close: " + std::to_string(left.requests) +
                                             " messages of the session not taken by the peer, " +
                                             std::to_string(left.bytes) +
                                             " bytes not acknowledged");
    }
    return left;
}

Connection::Backlog Connection::DrainSends(SpinLock& send_lock) {
    const Clock::time_point deadline = FromNanos(close_deadline_ns_.load(std::memory_order_acquire));
    const uint32_t bound = CloseBoundMilli();
    auto gone = [this] { return peer_end_.load(std::memory_order_acquire) != PeerEnd::kNone; };
    AwaitSenders(send_lock, deadline);
    Backlog left;
    Clock::time_point ended{};
    for (;;) {
        left = Unsent();
        if (left.Empty()) return {};
        const Clock::time_point now = Clock::now();
        if (gone() || now >= deadline) break;
        if (!left.open) {
            // The engine ended the connection: its event, which says why and what was left,
            // follows at once.
            if (ended == Clock::time_point()) ended = now;
            if (now - ended >= kEngineWordMargin) break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const PeerEnd why = peer_end_.load(std::memory_order_acquire);
    std::string when;
    if (why != PeerEnd::kNone) {
        // What it held then: once the engine closed its socket it may tell less.
        {
            std::lock_guard<std::mutex> hold(close_mutex_);
            left = engine_left_;
        }
        when = "before it " + PeerEndText(why);
    } else {
        if (!left.open) {
            when = "before the connection ended";
        } else {
            when = "within " + std::to_string(bound) + " ms";
            const Clock::time_point now = Clock::now();
            // The peer was already silent when the close began: it waited less, or not at all.
            if (deadline + std::chrono::milliseconds(1) < now) {
                when += " of its last sign of life";
            }
        }
        // Counted as it is given up: what the peer took until then is not among it.
        left = GiveUp(left);
    }
    WarnLeft(left, when);
    return left;
}

int32_t Connection::Send(Message* msg) {
    if (msg == nullptr) return zovuv_ori::ZORErrorCode::kFailure;
    int32_t result = Send(msg->data(), msg->data_len());
    if (result == 0) delete msg;
    return result;
}

Message* Connection::NewMessage(uint32_t size) { return new MessageImpl(size); }

void Connection::DeleteMessage(Message* msg) { delete msg; }

std::string Connection::CollectIndicator() { return {}; }

bool Connection::SwapStatus(uint8_t expected, uint8_t desired, uint8_t* found) {
    bool swapped = status.compare_exchange_strong(expected, desired, std::memory_order_acq_rel,
                                                  std::memory_order_acquire);
    if (found != nullptr) *found = expected;
    return swapped;
}

void Connection::LogConnect(const char* call, const ConnectParam& param) {
    ZOR_SESSION_LOG(LogLevel::kInfo,
                    std::string(call) + ". remote_ip: " + param.remote_ip +
                        ", remote_port: " + std::to_string(param.remote_port) +
                        ", connect_timeout_milli: " + std::to_string(param.connect_timeout_milli));
}

int32_t Connection::RefuseConnect(uint8_t found) {
    using zovuv_ori::ZORErrorCode;
    switch (found) {
        case kStatusConnecting:
            ZOR_SESSION_LOG(LogLevel::kInfo, "AsyncConnect failed. what: is Connecting.");
            return ZORErrorCode::kIsConnecting;
        case kStatusConnected:
            ZOR_SESSION_LOG(LogLevel::kInfo, "AsyncConnect failed. what: Already Connected.");
            return ZORErrorCode::kAlreadyConneted;
        case kStatusDisconnecting:
            ZOR_SESSION_LOG(LogLevel::kInfo, "AsyncConnect failed. what: Wait for Disconnected.");
            return ZORErrorCode::kWaitForDisconnected;
        case kStatusDisconnected:
            ZOR_SESSION_LOG(LogLevel::kWarning,
                            "AsyncConnect failed. what: Unexcept State: Disconnected.");
            return ZORErrorCode::kFailure;
        default:
            ZOR_SESSION_LOG(LogLevel::kWarning, "AsyncConnect failed. what: Unknow State");
            return ZORErrorCode::kFailure;
    }
}

int32_t Connection::RefuseClose(uint8_t found) {
    using zovuv_ori::ZORErrorCode;
    switch (found) {
        case kStatusConnecting:
            ZOR_SESSION_LOG(LogLevel::kDebug, "Close Failed. is Connecting.");
            return ZORErrorCode::kIsConnecting;
        case kStatusConnected:
            ZOR_SESSION_LOG(LogLevel::kWarning, "Close Failed. Unexcept State: Connected.");
            return ZORErrorCode::kFailure;
        case kStatusDisconnecting:
            ZOR_SESSION_LOG(LogLevel::kDebug, "Waiting. is Disconnecting.");
            // The other closer finishes with the change to Disconnected.
            AwaitClosed();
            return 0;
        case kStatusDisconnected:
            ZOR_SESSION_LOG(LogLevel::kDebug, "Close Success. is Disconnected");
            return 0;
        default:
            ZOR_SESSION_LOG(LogLevel::kWarning,
                            "Close Failed. Unknow State" + std::to_string(found));
            return ZORErrorCode::kFailure;
    }
}

int32_t Connection::AwaitConnectOutcome() {
    using zovuv_ori::ZORErrorCode;
    // A connect takes a round trip to the gateway at least, a refused one up to the connect
    // timeout: looked at every so often, not spun on.
    constexpr auto kLook = std::chrono::microseconds(100);
    for (;;) {
        uint8_t now = status.load(std::memory_order_acquire);
        switch (now) {
            case kStatusConnecting:
                std::this_thread::sleep_for(kLook);
                continue;
            case kStatusConnected:
                return 0;
            case kStatusDisconnected:
                return ZORErrorCode::kConnectFailed;
            case kStatusDisconnecting:
                AwaitClosed();
                now = status.load(std::memory_order_acquire);
                if (now == kStatusDisconnected) return ZORErrorCode::kConnectFailed;
                if (now == kStatusDisconnecting) return ZORErrorCode::kWaitForDisconnected;
                break;
            default:
                break;
        }
        ZOR_SESSION_LOG(LogLevel::kError, "Connect Failed. Unexcept State: " + std::to_string(now));
        return ZORErrorCode::kFailure;
    }
}

}  // namespace api
}  // namespace zor
