#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/foundation/property.h"
#include "kit/rudp_engine/endpoint.h"
#include "kit/rudp_engine/handlers.h"
#include "kit/rudp_engine/udp_engine.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace rudp {
namespace testing {

inline EndpointImpl* ImplOf(tuk::rudp::Endpoint* ep) { return static_cast<EndpointImpl*>(ep); }

// Plays the application: records every connect, event and message the engine delivers, from
// whichever engine thread, and lets the test wait for them. As an engine's lite observer it
// records the lite payloads among the messages, marked as lite.
class RecordingHandler : public tuk::rudp::EventHandler,
                         public tuk::rudp::ConnectHandler,
                         public tuk::rudp::MessageHandler,
                         public LiteObserver {
public:
    struct EventRecord {
        int type;
        EndpointImpl* ep;
    };
    struct Message {
        EndpointImpl* ep;
        std::string bytes;
        bool lite = false;
    };

    void OnEvent(tuk::rudp::Endpoint* ep, tuk::rudp::Event* ev) override {
        if (on_event) on_event(ImplOf(ep), ev->type());
        Note([&] { events_.push_back({ev->type(), ImplOf(ep)}); });
    }
    void OnConnect(tuk::rudp::Endpoint* ep, Property& props) override {
        if (on_connect) on_connect(ImplOf(ep), props);
        Note([&] { connects_.push_back(ImplOf(ep)); });
    }
    void OnMessage(tuk::rudp::Endpoint* ep, void* data, int len) override {
        if (on_message) on_message(ImplOf(ep), static_cast<const char*>(data), len);
        if (keep_messages)
            Note([&] {
                messages_.push_back({ImplOf(ep), std::string(static_cast<char*>(data), len)});
            });
        else
            Note([&] { ++message_count_; });
    }
    void OnLite(tuk::rudp::Endpoint* ep, const char* payload, uint32_t len) override {
        if (keep_messages)
            Note([&] { messages_.push_back({ImplOf(ep), std::string(payload, len), true}); });
        else
            Note([&] { ++message_count_; });
    }

    std::vector<EndpointImpl*> connects() {
        std::lock_guard<std::mutex> lock(mutex_);
        return connects_;
    }
    std::vector<EventRecord> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<Message> messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    size_t message_count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return keep_messages ? messages_.size() : message_count_;
    }
    int Count(int event_type) {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const EventRecord& e : events_) n += e.type == event_type;
        return n;
    }

    // True once `done` holds, checked after every callback; false after `ms` (scaled).
    // `done` runs unlocked (it may call the accessors): a callback that comes meanwhile is
    // seen by its count, not missed until the limit.
    bool WaitUntil(const std::function<bool()>& done, int ms = 3000) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(ms));
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const uint64_t seen = notes_;
            lock.unlock();
            if (done()) return true;
            lock.lock();
            if (!cv_.wait_until(lock, until, [&] { return notes_ != seen; })) {
                lock.unlock();
                return done();
            }
        }
    }
    // Generous by default: a connect may take a retry, and a loaded two-core machine keeps the
    // engines' threads waiting.
    bool WaitConnects(size_t n, int ms = 10000) {
        return WaitUntil([&] { return connects().size() >= n; }, ms);
    }
    bool WaitEvent(int type, int n = 1, int ms = 10000) {
        return WaitUntil([&] { return Count(type) >= n; }, ms);
    }

    // Called on the engine thread before the call is recorded.
    std::function<void(EndpointImpl*, Property&)> on_connect;
    std::function<void(EndpointImpl*, int)> on_event;
    std::function<void(EndpointImpl*, const char*, int)> on_message;
    bool keep_messages = true;

private:
    template <class F>
    void Note(F&& f) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            f();
            ++notes_;
        }
        cv_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<EndpointImpl*> connects_;
    std::vector<EventRecord> events_;
    std::vector<Message> messages_;
    size_t message_count_ = 0;
    uint64_t notes_ = 0;  // callbacks recorded
};

// The handler under every key the engine reads it from, each as the interface that key
// names: the bag keeps bare addresses.
inline void PutHandlers(Property& props, RecordingHandler& h, bool accept) {
    props.SetValue("EventHandler", Pointer(static_cast<tuk::rudp::EventHandler*>(&h)));
    props.SetValue("ConnectHandler", Pointer(static_cast<tuk::rudp::ConnectHandler*>(&h)));
    props.SetValue("MessageHandler", Pointer(static_cast<tuk::rudp::MessageHandler*>(&h)));
    if (accept)
        props.SetValue("AcceptHandler", Pointer(static_cast<tuk::rudp::ConnectHandler*>(&h)));
}

// Timer keys in milliseconds, so a test sees a whole connection life quickly, with room for a
// loaded machine in the connect and silence limits (raised by the time scale); the threads
// that may sleep do.
inline void PutQuickTimers(Property& props) {
    const double scale = zor_test::TimeScale();
    props.SetValue("HeartbeatInvMicro", 2000UL);
    props.SetValue("HeartbeatTimeoutMicro", static_cast<unsigned long>(200000 * scale));
    props.SetValue("ReconnectTimeoutMicro", static_cast<unsigned long>(50000 * scale));
    props.SetValue("ReconnectTimes", 5);
    props.SetValue("CloseTimeoutMicro", 2000UL);
    props.SetValue("CloseTimes", 4);
    props.SetValue("DeleteTimeoutMicro", 5000UL);
    props.SetValue("RetransTimeoutMicro", 1000);
    props.SetValue("RetransThresholdMicro", 20000UL);
    props.SetValue("AckManagerThreadIsBusyPoll", false);
    props.SetValue("DataCopyThreadIsBusyPoll", false);
}

struct EngineDeleter {
    void operator()(UdpEngine* e) const { UdpEngine::Destroy(e); }
};
using EnginePtr = std::unique_ptr<UdpEngine, EngineDeleter>;

}  // namespace testing
}  // namespace rudp
}  // namespace tuk_impl
