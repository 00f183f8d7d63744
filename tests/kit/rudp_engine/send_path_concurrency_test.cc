// Several application threads send on one endpoint at once, while the receive, ack, manager
// and data-copy threads of both engines run: the frames take unique, gap-free numbers, so
// every message arrives once, and each thread's messages keep their order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/loopback_engines.h"

namespace tuk_impl {
namespace rudp {
namespace send_path_concurrency_test {

using testing::EnginePtr;
using testing::RecordingHandler;

TEST(SendPathConcurrencyTest, ThreadsSharingAnEndpointGetGapFreeNumbers) {
    RecordingHandler server_h, client_h;
    EnginePtr server = testing::StartEngine(server_h, true, testing::PatientConnects);
    EnginePtr client = testing::StartEngine(client_h, false, testing::PatientConnects);
    ASSERT_TRUE(server && client);
    EndpointImpl* ep = testing::ConnectTo(client, testing::Impl(server)->ctrl_port_);
    ASSERT_NE(ep, nullptr);
    ASSERT_TRUE(client_h.WaitConnects(1));
    ASSERT_TRUE(server_h.WaitConnects(1));

    constexpr int kThreads = 4, kEach = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([ep, t] {
            for (int i = 0; i < kEach; ++i) {
                // Every few messages one of several fragments.
                std::string m = std::to_string(t) + ":" + std::to_string(i) + ":";
                m.resize(i % 16 == 0 ? 2000 : 24, 'x');
                ASSERT_EQ(testing::RetryWhileFull([&] {
                              return ep->send_msg(m.data(), static_cast<unsigned>(m.size()));
                          }),
                          0);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(server_h.WaitUntil(
        [&] { return server_h.message_count() >= size_t{kThreads} * kEach; }, 20000));
    std::map<int, int> next;
    for (const auto& m : server_h.messages()) {
        const int t = std::stoi(m.bytes.substr(0, m.bytes.find(':')));
        const int i = std::stoi(m.bytes.substr(m.bytes.find(':') + 1));
        EXPECT_EQ(i, next[t]++) << "thread " << t;
    }
    EXPECT_EQ(server_h.message_count(), size_t{kThreads} * kEach);
    // Each message took one number per frame: 150 / 16 rounded up are two-fragment ones.
    const uint32_t frames = kThreads * (kEach + (kEach + 15) / 16);
    EXPECT_EQ(__atomic_load_n(&ep->now_send_sqn, __ATOMIC_RELAXED), frames);
    EXPECT_EQ(testing::Impl(server)->receive_out_window_msg_nr.load(), 0u);
}

}  // namespace send_path_concurrency_test
}  // namespace rudp
}  // namespace tuk_impl
