// State changes under contention: one compare-and-swap wins, and the reason may be read while
// another thread changes state.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client/session/states/session_state_context.h"
#include "tests/client/session/test_states.h"

namespace zor::api {
namespace session_types_concurrency_test {

// One hundred rounds, each with a fresh context and factory, because a single race may happen to
// run in sequence and prove little.
TEST(SessionTypesConcurrencyTest, ExactlyOneOfTheRacingSwapsWins) {
    for (int round = 0; round < 100; ++round) {
        SessionStateContext context;
        zor_test::TestFactory factory;
        ASSERT_EQ(factory.Init(&context, nullptr, nullptr, nullptr), 0);
        context.Init(factory.GetState(kSessionEstablished), "Established");
        // Start gate: each thread adds one and spins until the count reaches 3, so the three swaps
        // begin close together.
        std::atomic<int> go{0};
        std::atomic<int> wins{0};
        std::vector<std::thread> threads;
        for (uint8_t target : {kSessionClosing, kSessionRecovering, kSessionFailure}) {
            threads.emplace_back([&, target] {
                go.fetch_add(1);
                while (go.load() < 3) std::this_thread::yield();
                // All three name Established as the expected state, so the first swap to land
                // makes the other two comparisons fail.
                if (context.SetState(factory.GetState(kSessionEstablished),
                                     factory.GetState(target), "race")) {
                    wins.fetch_add(1);
                }
            });
        }
        for (auto& t : threads) t.join();
        ASSERT_EQ(wins.load(), 1);
        EXPECT_NE(context.GetCurrentState(), factory.GetState(kSessionEstablished));
        EXPECT_EQ(context.GetCurrentReason(), "race");
    }
}

TEST(SessionTypesConcurrencyTest, TheReasonIsReadWhileStatesChange) {
    SessionStateContext context;
    zor_test::TestFactory factory;
    ASSERT_EQ(factory.Init(&context, nullptr, nullptr, nullptr), 0);
    context.Init(factory.GetState(kSessionInit), "Init");
    // Ends the reader's loop. An assertion that fails in the reader returns from its lambda only,
    // so the join below still works.
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            // A reader may find the new state before its reason: whole texts only, never torn.
            std::string reason = context.GetCurrentReason();
            ASSERT_TRUE(reason.empty() || reason == "Init" ||
                        reason.rfind("a reason long enough to need the heap", 0) == 0)
                << reason;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        SessionState* from = context.GetCurrentState();
        // Even rounds go to state 2 and odd ones to 3, so each state's reason is rewritten on
        // every second swap, perhaps while the reader copies it. With a single writer, `from` is
        // still current when SetState compares it.
        SessionState* to = factory.GetState(static_cast<uint8_t>(i % 2 == 0 ? 2 : 3));
        context.SetState(from, to, "a reason long enough to need the heap " + std::to_string(i));
    }
    stop.store(true);
    // The reader uses the context and the factory's states by reference, so it has to end before
    // they are destroyed.
    reader.join();
}

}  // namespace session_types_concurrency_test
}  // namespace zor::api
