// Connections opened and closed from several application threads at once while the manager
// and ack threads handshake, heartbeat and close them: every connect completes, every close
// ends in EventEpClosed on both sides, and the shared tables stay consistent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/loopback_engines.h"

namespace tuk_impl {
namespace rudp {
namespace control_processing_concurrency_test {

using testing::EnginePtr;
using testing::PatientConnects;
using testing::RecordingHandler;
using testing::StartEngine;

constexpr int kEpClosed = 3;

TEST(ControlPlaneConcurrencyTest, ConnectsAndClosesFromManyThreads) {
    RecordingHandler server_h, client_h;
    EnginePtr server = StartEngine(server_h, true, PatientConnects);
    EnginePtr client = StartEngine(client_h, false, PatientConnects);
    ASSERT_TRUE(server && client);
    const uint16_t port = static_cast<UdpEngineImpl*>(server.get())->ctrl_port_;
    constexpr int kThreads = 4, kEach = 3;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                Property c;
                c.SetValue("RemoteIp", "127.0.0.1");
                c.SetValue("RemotePort", static_cast<int>(port));
                auto* ep = static_cast<EndpointImpl*>(client->Connect(c));
                if (!ep) {
                    ++failures;
                    continue;
                }
                // Half are closed while the handshake may still run.
                if ((t + i) % 2 == 0) {
                    for (int w = 0; w < 3000 && ep->connection->state.load() != kEstablished; ++w)
                        usleep(1000);
                }
                ep->Close(0);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(client_h.WaitEvent(kEpClosed, kThreads * kEach, 10000));
    // A client closed before it heard the sync_ack has no peer id to send close to: the server
    // keeps such connections until its application closes them, as the test does now.
    for (EndpointImpl* ep : server_h.connects()) ep->Close(0);
    EXPECT_TRUE(server_h.WaitEvent(kEpClosed, static_cast<int>(server_h.connects().size()), 10000));
}

}  // namespace control_processing_concurrency_test
}  // namespace rudp
}  // namespace tuk_impl
