// Several producers post through a command queue that gives its pages back as the ack thread
// runs its commands: the queue runs full again and again and wraps many times, and every
// command runs whole, once, in its producer's order.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/kit/rudp_engine/command_entries.h"
#include "tests/kit/rudp_engine/recording_engine.h"
#include "tests/support/cpus.h"
#include "tests/support/wait_until.h"

namespace tuk_impl {
namespace rudp {
namespace command_pages_concurrency_test {

TEST(CommandPagesConcurrencyTest, ProducersThroughAFullWrappingQueueLoseAndReorderNothing) {
    // The producers wait for their turn to publish and for room by spinning, and the ack thread
    // polls while it has commands: each of them needs a CPU of its own, or every hand-over
    // waits for the scheduler (four producers ran 9,000 commands in 30 s on three CPUs). Up to
    // four producers, and the same commands, about 24 laps of the ring, however many there are.
    const int producers = zor_test::SpinnersThatFit(4, 1);
    constexpr uint64_t kTotal = 100000;
    const uint32_t each = static_cast<uint32_t>(kTotal / producers);
    const uint64_t total = uint64_t{each} * static_cast<uint64_t>(producers);
    constexpr uint64_t kFullEvery = 3000;  // commands between two waits for a full queue
    testing::FakeSockets fake;
    Property p = testing::FakeEngineBag();
    p.SetValue("CommandQueueSize", 4096);  // 4 MiB: the smallest rings give pages back too
    testing::CheckingEngine engine(static_cast<size_t>(producers));
    ASSERT_EQ(engine.Init(p), 0) << UdpEngine::GetLastError();
    ASSERT_TRUE(engine.drop_commands_);
    std::atomic<bool> abandon{false};
    std::atomic<int> producing{producers};
    // Now and then the ack thread waits until a producer finds the queue full: the producers
    // then claim each slot as soon as it is released, right behind the pages given back.
    uint64_t full_seen = 0;
    engine.on_command = [&](uint64_t n) {
        if (n % kFullEvery != 0) return;
        const auto give_up =
            std::chrono::steady_clock::now() + zor_test::Scaled(std::chrono::seconds(30));
        while (Read(engine.alloc_entry_failed_nr) == full_seen && producing.load() > 0 &&
               !abandon.load() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::yield();
        }
        full_seen = Read(engine.alloc_entry_failed_nr);
    };
    engine.Start(Property());
    std::vector<std::thread> threads;
    for (int t = 0; t < producers; ++t)
        threads.emplace_back([&, t] {
            for (uint32_t i = 1; i <= each; ++i)
                if (!testing::PostPatterned(engine, static_cast<uint64_t>(t), i, &abandon)) break;
            producing.fetch_sub(1);
        });
    // A busy machine slows the run down; only commands that stop running fail it. The ack
    // thread's wait for a full queue lasts up to its 30 s while starved producers get there:
    // the run is stuck only when still for longer than that.
    const bool ran = zor_test::WaitWhileProgressing(
        [&] { return engine.run.load() >= total; },
        [&] { return engine.run.load() + Read(engine.alloc_entry_failed_nr); },
        std::chrono::milliseconds(40000));
    EXPECT_TRUE(ran) << "stuck after " << engine.run.load() << " of " << total << " run";
    if (!ran) {
        // Stuck: let the producers go (the wait for a turn ends, a claim finds the engine
        // stopped).
        abandon.store(true);
        engine.command_queue_->set_stop_waiting(true);
    }
    engine.Stop();
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(producing.load(), 0);
    EXPECT_EQ(engine.run.load(), total);
    EXPECT_EQ(engine.damaged, 0u);
    EXPECT_EQ(engine.out_of_order, 0u);
    for (int t = 0; t < producers; ++t) EXPECT_EQ(engine.last[t], each) << t;
    EXPECT_GT(Read(engine.alloc_entry_failed_nr), kTotal / 4 / kFullEvery);
    EXPECT_TRUE(engine.drop_commands_) << "the kernel kept the pages";
}

}  // namespace command_pages_concurrency_test
}  // namespace rudp
}  // namespace tuk_impl
