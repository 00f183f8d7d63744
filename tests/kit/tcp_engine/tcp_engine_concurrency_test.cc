#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/tcp_engine/control_actor.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/tcp_acceptor.h"
#include "kit/tcp_engine/tcp_endpoint.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "tests/kit/tcp_engine/live_engine.h"

namespace tuk_impl {
namespace io_engine {
namespace tcp_engine_concurrency_test {

using test::AcceptScript;
using test::ConnectScript;
using test::ConnectTo;
using test::Deliver;
using test::EventLog;
using test::Frame;
using test::LengthTemplate;
using test::ListenOn;
using test::RecordingHandler;
using test::SendBytes;
using test::TestEngineProperty;
using test::UnusedPort;
using test::WaitFor;

// Threads that connect, send, close and connect again, plain and singleton, against one
// engine's acceptor: every connection is torn down and every header comes back.
TEST(TcpEngineConcurrencyTest, ConnectSendCloseFromManyThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 6;
    LengthTemplate framing;
    RecordingHandler server_messages;
    RecordingHandler client_messages;
    AcceptScript accept;
    accept.body = Deliver(&server_messages, &framing);
    ConnectScript connect;
    connect.body = [&](Endpoint*, Property& p) {
        p.SetValue("MessageHandler", static_cast<void*>(&client_messages));
        p.SetValue("DecodeTemplate", static_cast<void*>(&framing));
        p.SetValue("RxMinResidentMicro", 0u);
        p.SetValue("TxMinResidentMicro", 0u);
    };
    // The server's user closes what its peers ended.
    struct CloseOnError : EventHandler {
        void OnEvent(Endpoint* ep, Event* e) override {
            if (e->level() == Event::kError) ep->Close(0);
        }
    } server_events;
    EventLog client_events;
    Property p = TestEngineProperty();
    p.SetValue("MaxConnections", 32u);
    p.SetValue("UseDuplexIOActor", true);
    p.SetValue("TxThreadNum", 2);
    TcpEngineImpl server;
    ASSERT_EQ(server.Init(p), 0);
    TcpEngineImpl client;
    ASSERT_EQ(client.Init(p), 0);
    const uint16_t port = UnusedPort();
    ASSERT_NE(server.ToAccept(ListenOn(port, &accept, &server_events)), nullptr);

    std::atomic<int> sent{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                Property c = ConnectTo(port, &connect, &client_events);
                c.SetValue("IsSingleton", (t + r) % 2 == 0);
                TcpEndpoint* ep = client.ToConnect(c);
                ASSERT_NE(ep, nullptr);
                ASSERT_TRUE(WaitFor([&] { return ep->IsReady(); }));
                if (SendBytes(ep, Frame(std::to_string(t) + "/" + std::to_string(r))) == 0) {
                    ++sent;
                }
                ep->Close(r % 3 == 0 ? 1 : 0);
            }
        });
    }
    for (auto& t : threads) t.join();
    // The server accepts on its own thread: a connection the client saw complete may still
    // wait in the listen backlog, with every server header free meanwhile.
    EXPECT_TRUE(WaitFor([&] {
        return server.drive_engine->control_actor->accepted_count.load() ==
               client.drive_engine->control_actor->connected_count.load();
    }));
    EXPECT_TRUE(WaitFor([&] { return client.free_header_queue->Size() == client.capacity; }));
    EXPECT_TRUE(WaitFor([&] { return server.free_header_queue->Size() == server.capacity; }));
    EXPECT_EQ(accept.calls.load(),
              static_cast<int>(server.drive_engine->control_actor->accepted_count.load()));
    client.Exit();
    server.Exit();
}

// Objects keep joining a singleton connection while its connect completes, some of them
// around the moment the control thread marks it established. However a join meets the
// completion, every object is called back once and becomes ready.
TEST(TcpEngineConcurrencyTest, SingletonJoiningAsItsConnectCompletesIsCalledBack) {
    constexpr int kRounds = 100;
    constexpr int kJoiners = 2;
    constexpr int kMaxJoins = 64;  // per joiner and round
    LengthTemplate framing;
    RecordingHandler echo;
    echo.echo = true;
    AcceptScript accept;
    accept.body = Deliver(&echo, &framing);
    // The server's user closes what its peers ended.
    struct CloseOnError : EventHandler {
        void OnEvent(Endpoint* ep, Event* e) override {
            if (e->level() == Event::kError) ep->Close(0);
        }
    } server_events;
    EventLog client_events;
    // A header for every round: the server's teardown is not waited for.
    Property server_property = TestEngineProperty();
    server_property.SetValue("MaxConnections", 2u * kRounds);
    TcpEngineImpl server;
    ASSERT_EQ(server.Init(server_property), 0);
    TcpEngineImpl client;
    ASSERT_EQ(client.Init(TestEngineProperty()), 0);
    const uint16_t port = UnusedPort();
    ASSERT_NE(server.ToAccept(ListenOn(port, &accept, &server_events)), nullptr);

    ConnectScript connect;
    Property c = ConnectTo(port, &connect, &client_events);
    c.SetValue("IsSingleton", true);
    for (int r = 0; r < kRounds; ++r) {
        SCOPED_TRACE(r);
        const int before = connect.calls.load();
        TcpEndpoint* first = client.ToConnect(c);
        ASSERT_NE(first, nullptr);
        EndpointHeader* h = first->hdr();
        // Each joiner stops once a join of its own found the connection established: joins
        // from then on take the immediate callback, which is not what is raced here.
        std::vector<std::vector<TcpEndpoint*>> joined(kJoiners);
        std::vector<std::thread> joiners;
        for (int j = 0; j < kJoiners; ++j) {
            joiners.emplace_back([&, j] {
                for (int n = 0; n < kMaxJoins; ++n) {
                    const bool established_before =
                        h->state.load(std::memory_order_acquire) == kEstablished;
                    TcpEndpoint* ep = client.ToConnect(c);
                    if (!ep) return;
                    joined[j].push_back(ep);
                    if (established_before) return;
                }
            });
        }
        for (auto& t : joiners) t.join();
        int objects = 1;
        for (const auto& v : joined) objects += static_cast<int>(v.size());
        ASSERT_TRUE(WaitFor(
            [&] {
                if (!first->IsReady()) return false;
                for (const auto& v : joined) {
                    for (TcpEndpoint* ep : v) {
                        if (!ep->IsReady()) return false;
                    }
                }
                return connect.calls.load() == before + objects;
            },
            std::chrono::seconds(10)))
            << "called back " << connect.calls.load() - before << " of " << objects;
        first->Close(0);
        for (const auto& v : joined) {
            for (TcpEndpoint* ep : v) ep->Close(0);
        }
        ASSERT_TRUE(WaitFor([&] { return client.free_header_queue->Size() == client.capacity; },
                            std::chrono::seconds(10)));
    }
    client.Exit();
    server.Exit();
}

// A connect callback closes its own endpoint while closers on the application's thread have
// filled the delete queue. The control thread is that queue's only consumer: were it to wait
// for room, nothing would ever make any, and the engine would hang for good.
TEST(TcpEngineConcurrencyTest, ControlThreadClosingIntoAFullDeleteQueueGoesOn) {
    AcceptScript accept;
    struct CloseOnError : EventHandler {
        void OnEvent(Endpoint* ep, Event* e) override {
            if (e->level() == Event::kError) ep->Close(0);
        }
    } server_events;
    EventLog client_events;
    Property server_property = TestEngineProperty();
    server_property.SetValue("MaxConnections", 8u);
    TcpEngineImpl server;
    ASSERT_EQ(server.Init(server_property), 0);
    Property client_property = TestEngineProperty();
    client_property.SetValue("MaxConnections", 4u);
    TcpEngineImpl client;
    ASSERT_EQ(client.Init(client_property), 0);
    const uint16_t port = UnusedPort();
    ASSERT_NE(server.ToAccept(ListenOn(port, &accept, &server_events)), nullptr);
    ControlActor* control = client.drive_engine->control_actor;
    const uint64_t room = control->delete_queue->count();

    // One singleton connection with more objects than the queue has room for.
    ConnectScript plain;
    Property s = ConnectTo(port, &plain, &client_events);
    s.SetValue("IsSingleton", true);
    std::vector<TcpEndpoint*> objects;
    for (uint64_t i = 0; i < room + 1; ++i) {
        objects.push_back(client.ToConnect(s));
        ASSERT_NE(objects.back(), nullptr);
    }
    ASSERT_TRUE(WaitFor([&] {
        for (TcpEndpoint* ep : objects) {
            if (!ep->IsReady()) return false;
        }
        return true;
    }));

    // A second connection whose connect callback holds the control thread until the queue is
    // full, then closes its endpoint there.
    std::atomic<bool> entered{false};
    std::atomic<bool> go{false};
    ConnectScript gated;
    gated.body = [&](Endpoint* ep, Property&) {
        entered = true;
        while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ep->Close(0);
    };
    ASSERT_NE(client.ToConnect(ConnectTo(port, &gated, &client_events)), nullptr);
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));
    for (uint64_t i = 0; i < room; ++i) objects[i]->Close(0);
    EXPECT_EQ(control->delete_queue->Size(), room);
    go = true;

    // The gated connection goes; the singleton one stays with its last object.
    const bool moving =
        WaitFor([&] { return client.free_header_queue->Size() == client.capacity - 1; });
    EXPECT_TRUE(moving);
    if (!moving) {
        // Frees one slot for the wedged thread so the engine can be stopped.
        TcpEndpoint* ep = nullptr;
        control->delete_queue->Pop(&ep);
    }
    objects[room]->Close(0);
    EXPECT_TRUE(WaitFor([&] { return client.free_header_queue->Size() == client.capacity; }));
    client.Exit();
    server.Exit();
}

}  // namespace tcp_engine_concurrency_test
}  // namespace io_engine
}  // namespace tuk_impl
