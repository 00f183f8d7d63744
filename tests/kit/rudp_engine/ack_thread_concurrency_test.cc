// Producers post commands through a queue too small for them while the ack thread runs:
// nothing is lost, each producer's commands run in the order it posted them, and the queue was
// found full.
#include <gtest/gtest.h>

#include <thread>

#include "tests/kit/rudp_engine/recording_engine.h"
#include "tests/support/cpus.h"
#include "tests/support/wait_until.h"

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
    // Producers wait for room, and for their turn to publish, spinning, as does the ack thread
    // for commands: one CPU each, else a producer descheduled mid-post stalls the others for a
    // time slice (up to four producers; the same 6,000 commands).
    const int producers = zor_test::SpinnersThatFit(4, 1);
    const int each = 6000 / producers;
    std::vector<std::thread> threads;
    for (int t = 0; t < producers; ++t)
        threads.emplace_back([&, t] {
            for (int i = 1; i <= each; ++i) {
                Command* cmd = engine->AllocAckCommand();
                ASSERT_NE(cmd, nullptr);
                cmd->conn_id = static_cast<uint64_t>(t);
                cmd->seq = static_cast<uint32_t>(i);
                engine->PostCommand(cmd);
            }
        });
    for (std::thread& t : threads) t.join();
    const size_t total = static_cast<size_t>(producers) * static_cast<size_t>(each);
    EXPECT_TRUE(zor_test::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(engine->mutex);
        return engine->commands.size() == total;
    }));
    engine->Stop();
    ASSERT_EQ(engine->commands.size(), total);
    std::vector<uint32_t> last(static_cast<size_t>(producers), 0);
    for (const Command& c : engine->commands) {
        ASSERT_LT(c.conn_id, last.size());
        EXPECT_EQ(c.seq, last[c.conn_id] + 1) << c.conn_id;
        last[c.conn_id] = c.seq;
    }
    EXPECT_GT(Read(engine->alloc_entry_failed_nr), 0u);
    EXPECT_EQ(Read(engine->wait_entry_nr), total);
}

}  // namespace ack_thread_concurrency_test
}  // namespace rudp
}  // namespace tuk_impl
