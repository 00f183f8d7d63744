// The login wait with the setter and the state change on other threads.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client/session/states/session_state_context.h"
#include "client/session/strategies/wait_flag.h"
#include "tests/client/session/test_states.h"

namespace zor::api {
namespace wait_flag_concurrency_test {

TEST(WaitFlagConcurrencyTest, ASetFlagOrAStateChangeOnAnotherThreadEndsTheWait) {
    SessionStateContext context;
    zor_test::TestFactory factory;
    ASSERT_EQ(factory.Init(&context, nullptr, nullptr, nullptr), 0);
    SessionState& establishing = factory.state(kSessionEstablishing);
    SessionState& closing = factory.state(kSessionClosing);
    for (WaitMode mode : {WaitMode::kYield, WaitMode::kSpin}) {
        // The last pass left the context on the closing state, so each mode starts by making the
        // establishing state current again; otherwise the first wait could end as left.
        context.Init(&establishing, "Establishing");
        std::atomic<int32_t> flag{0};
        std::thread setter([&] { flag.store(-1); });
        EXPECT_EQ(WaitFlag(flag, establishing, mode), -1);
        setter.join();

        // The setter is joined, so nothing can overwrite this zero. A leftover -1 would end the
        // second wait with the flag's value, and the state change would go untested.
        flag = 0;
        std::thread closer([&] { context.SetState(&establishing, &closing, "Close"); });
        EXPECT_EQ(WaitFlag(flag, establishing, mode), kWaitLeftState);
        closer.join();
    }
}

}  // namespace wait_flag_concurrency_test
}  // namespace zor::api
