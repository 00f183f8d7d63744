// Four producers post commands through a queue too small for them while the ack thread runs:
// nothing is lost, each producer's commands run in the order it posted them, and the queue was
// found full.
#include <gtest/gtest.h>

#include <thread>

#include "tests/kit/rudp_engine/recording_engine.h"

namespace tuk_impl {
namespace rudp {
namespace ack_thread_concurrency_test {

TEST(AckThreadConcurrencyTest, ProducersThroughAFullQueue) {
    testing::FakeSockets fake;
    Property p = testing::FakeEngineBag();
    p.SetValue("CommandQueueSize", 8);
    auto engine = testing::MakeRecordingEngine(p);
    // A slow start keeps the queue full for a while.
    std::atomic<int> slow{20};
    engine->on_command = [&](const Command&) {
        if (slow.fetch_sub(1) > 0) usleep(200);
    };
    engine->Start(Property());
    constexpr int kProducers = 4, kEach = 1500;
    std::vector<std::thread> producers;
    for (int t = 0; t < kProducers; ++t)
        producers.emplace_back([&, t] {
            for (int i = 1; i <= kEach; ++i) {
                Command* cmd = engine->AllocAckCommand();
                ASSERT_NE(cmd, nullptr);
                cmd->conn_id = static_cast<uint64_t>(t);
                cmd->seq = static_cast<uint32_t>(i);
                engine->PostCommand(cmd);
            }
        });
    for (std::thread& t : producers) t.join();
    for (int i = 0; i < 20000; ++i) {
        {
            std::lock_guard<std::mutex> lock(engine->mutex);
            if (engine->commands.size() == size_t{kProducers} * kEach) break;
        }
        usleep(500);
    }
    engine->Stop();
    ASSERT_EQ(engine->commands.size(), size_t{kProducers} * kEach);
    uint32_t last[kProducers] = {};
    for (const Command& c : engine->commands) {
        ASSERT_LT(c.conn_id, uint64_t{kProducers});
        EXPECT_EQ(c.seq, last[c.conn_id] + 1) << c.conn_id;
        last[c.conn_id] = c.seq;
    }
    EXPECT_GT(Read(engine->alloc_entry_failed_nr), 0u);
    EXPECT_EQ(Read(engine->wait_entry_nr), uint64_t{kProducers} * kEach);
}

}  // namespace ack_thread_concurrency_test
}  // namespace rudp
}  // namespace tuk_impl
