// Several application threads on one engine, each connecting, sending and closing at once,
// over and over: every message arrives, and the records of closed connections serve the next
// ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/loopback_engines.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"

namespace tuk_impl {
namespace rudp {
namespace {

using testing::ConnectTo;
using testing::EnginePtr;
using testing::Impl;
using testing::RecordingHandler;
using testing::ScaledMs;
using testing::StartEngine;

constexpr int kEndOfStream = 0, kEpClosed = 3;

// A close waits for acknowledgements up to the heartbeat timeout, a connect tries this often:
// far above the stalls of a loaded machine.
void Patient(Property& p) {
    p.SetValue("HeartbeatTimeoutMicro", static_cast<unsigned long>(ScaledMs(10000)) * 1000);
    p.SetValue("ReconnectTimes", 40);
}

TEST(ConnectionLifeConcurrencyTest, ThreadsThatSendThenCloseLoseNothing) {
    RecordingHandler server_h, client_h;
    EnginePtr server = StartEngine(server_h, true, Patient);
    EnginePtr client = StartEngine(client_h, false, Patient);
    ASSERT_TRUE(server && client);
    const uint16_t port = Impl(server)->ctrl_port_;
    constexpr int kThreads = 4, kEach = 25;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                EndpointImpl* ep = ConnectTo(client, port);
                ASSERT_NE(ep, nullptr);
                ASSERT_TRUE(client_h.WaitUntil(
                    [&] {
                        const auto all = client_h.connects();
                        return std::find(all.begin(), all.end(), ep) != all.end();
                    },
                    10000));
                const std::string m = std::to_string(t) + "/" + std::to_string(i);
                ASSERT_EQ(ep->send_msg(m.data(), static_cast<unsigned>(m.size())), 0);
                ep->Close(0);
            }
        });
    for (std::thread& t : threads) t.join();

    constexpr int kAll = kThreads * kEach;
    ASSERT_TRUE(server_h.WaitEvent(kEndOfStream, kAll, 30000)) << server_h.Count(kEndOfStream);
    std::multiset<std::string> received;
    for (const auto& m : server_h.messages()) received.insert(m.bytes);
    EXPECT_EQ(received.size(), static_cast<size_t>(kAll));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(received.count(std::to_string(t) + "/" + std::to_string(i)), 1u) << t << i;
    ASSERT_TRUE(client_h.WaitEvent(kEpClosed, kAll));
    ASSERT_TRUE(server_h.WaitEvent(kEpClosed, kAll));
    // Closed connections left their records to later ones, and every record is free again.
    for (UdpEngineImpl* e : {Impl(client), Impl(server)}) {
        e->LockLive();
        EXPECT_LT(e->all_conns_.size(), static_cast<size_t>(kAll));
        EXPECT_EQ(e->free_conns_.size(), e->all_conns_.size());
        e->UnlockLive();
    }
}

}  // namespace
}  // namespace rudp
}  // namespace tuk_impl
