#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/handlers.h"
#include "kit/tcp_engine/tcp_endpoint.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "tests/kit/tcp_engine/live_engine.h"

namespace tuk_impl {
namespace io_engine {
namespace heartbeat_handler_concurrency_test {

using test::AcceptScript;
using test::ConnectTo;
using test::ListenOn;
using test::TestEngineProperty;
using test::UnusedPort;
using test::WaitFor;

// Heartbeat, connect and event handler in one object, as a session's connection is. Each call
// lingers on its own members, so a destroy that does not wait for it is caught.
class Peer final : public HeartbeatHandler, public ConnectHandler, public EventHandler {
public:
    uint32_t GetPeriodMilli() override {
        Linger(20);
        return period_;
    }
    void SendHBMsg(Endpoint*) override {
        // Release: the test sees the flag only once the call is under way.
        in_heartbeat.store(true, std::memory_order_release);
        Linger(300);
        in_heartbeat.store(false, std::memory_order_relaxed);
    }
    void OnConnect(Endpoint*, Property&) override { Linger(200); }
    void OnEvent(Endpoint*, Event*) override { Linger(50); }

    std::atomic<bool> in_heartbeat{false};

private:
    void Linger(int micro) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(micro);
        do {
            touched_ += period_ + 1;
        } while (std::chrono::steady_clock::now() < until);
    }

    uint32_t period_ = 0;  // due at every turn of the control thread
    uint64_t touched_ = 0;
};

// The handler object is destroyed the moment Close returns: by then no heartbeat, connect or
// (once silenced) event call on it may be under way, nor start. Half the rounds close while a
// heartbeat runs, the others while the connect may still be completing. An unsilenced close
// still owes its "endpoint is closed" event, so those rounds keep a lasting event handler.
TEST(HeartbeatHandlerConcurrencyTest, HandlerDestroyedRightAfterCloseIsNeverCalled) {
    constexpr int kRounds = 60;
    struct CloseOnError : EventHandler {
        void OnEvent(Endpoint* ep, Event* e) override {
            if (e->level() == Event::kError) ep->Close(0);
        }
    } server_events;
    EventHandlerBlank lasting_events;
    AcceptScript accept;
    Property p = TestEngineProperty();
    TcpEngineImpl server;
    ASSERT_EQ(server.Init(p), 0);
    TcpEngineImpl client;
    ASSERT_EQ(client.Init(p), 0);
    const uint16_t port = UnusedPort();
    ASSERT_NE(server.ToAccept(ListenOn(port, &accept, &server_events)), nullptr);

    int closed_in_heartbeat = 0;
    for (int r = 0; r < kRounds; ++r) {
        // Headers come back a little after each close; a loaded machine may lag.
        ASSERT_TRUE(WaitFor([&] { return client.free_header_queue->Size() > 0; }));
        const int reason = r % 4 < 2 ? 1 : 0;
        auto* peer = new Peer();
        Property c =
            ConnectTo(port, peer, reason == 1 ? static_cast<EventHandler*>(peer) : &lasting_events);
        c.SetValue("HeartbeatHandler", Pointer(static_cast<HeartbeatHandler*>(peer)));
        TcpEndpoint* ep = client.ToConnect(c);
        ASSERT_NE(ep, nullptr);
        if (r % 2 == 0 && WaitFor([&] { return peer->in_heartbeat.load(); })) {
            ++closed_in_heartbeat;
        }
        ep->Close(reason);
        delete peer;
    }
    EXPECT_GT(closed_in_heartbeat, 0);
    EXPECT_TRUE(WaitFor([&] { return client.free_header_queue->Size() == client.capacity; }));
    client.Exit();
    server.Exit();
}

}  // namespace heartbeat_handler_concurrency_test
}  // namespace io_engine
}  // namespace tuk_impl
