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

int32_t Connection::CloseDraining() {
    uint8_t found = 0;
    if (SwapStatus(kStatusConnected, kStatusDisconnecting, &found)) {
        if (Delivering() != nullptr) {
            // A callback of received bytes closes: the thread that sends (TCP) or takes the
            // acknowledgements (reliable UDP) is this one. The event thread finishes the close.
            close_deferred_.store(true, std::memory_order_release);
            RunOnEventThread([this] {
                if (close_deferred_.exchange(false, std::memory_order_acq_rel)) FinishClose(true);
            });
            return 0;
        }
        FinishClose(true);
        return 0;
    }
    // Not on a delivering thread: the other closer may be waiting for this delivery to end, or
    // for the transport this thread holds. Nor while the event thread has a close to finish:
    // this may be it.
    return RefuseClose(found, Delivering() == nullptr &&
                                  !close_deferred_.load(std::memory_order_acquire));
}

void Connection::FinishBeforeTeardown() {
    // A close the event thread is finishing now is waited for where that thread ends.
    if (close_deferred_.exchange(false, std::memory_order_acq_rel) ||
        SwapStatus(kStatusConnected, kStatusDisconnecting)) {
        FinishClose(true);
    }
}

void Connection::DrainSends(SpinLock& send_lock, uint32_t heartbeat_timeout_milli) {
    using Clock = std::chrono::steady_clock;
    const uint32_t bound =
        heartbeat_timeout_milli != 0 ? heartbeat_timeout_milli : kDrainMilliWithoutHeartbeat;
    // On the thread that delivers received bytes the transport waits for this one: what is
    // left is only counted.
    const bool can_wait = Delivering() == nullptr;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(bound);
    // Once the lock was held here, every send that answered 0 is in the transport and every
    // later one sees Disconnecting. A sender waiting in a full queue holds it: at the deadline
    // the close goes on and that send fails.
    for (;;) {
        if (send_lock.try_lock()) {
            send_lock.unlock();
            break;
        }
        if (!can_wait || Clock::now() >= deadline) break;
        std::this_thread::yield();
    }
    Backlog left;
    for (;;) {
        left = Unsent();
        if (!left.open || (left.requests == 0 && left.bytes == 0)) return;
        if (!can_wait || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::string text = "Close: " + std::to_string(left.requests) +
                       " requests not taken by the peer within " + std::to_string(bound) + " ms";
    if (left.bytes != 0) {
        text += ", " + std::to_string(left.bytes) + " bytes written and not acknowledged";
    }
    ZOR_SESSION_LOG(LogLevel::kWarning, text + "; the connection closes without them.");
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

int32_t Connection::RefuseClose(uint8_t found, bool wait_for_closer) {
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
            if (!wait_for_closer) return 0;
            // The other closer finishes with the change to Disconnected.
            while (status.load(std::memory_order_acquire) == kStatusDisconnecting) {
                std::this_thread::yield();
            }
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
                while ((now = status.load(std::memory_order_acquire)) == kStatusDisconnecting) {
                    std::this_thread::yield();
                }
                if (now == kStatusDisconnected) return ZORErrorCode::kConnectFailed;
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
