// The login wait: it returns the flag once set, and never outlasts the state that waits.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "client/session/states/session_state_context.h"
#include "client/session/strategies/wait_flag.h"
#include "tests/client/session/test_states.h"

namespace zor::api {
namespace wait_flag_test {

TEST(WaitFlagTest, ReturnsTheFlagOrEndsOnceTheWaiterIsNotCurrent) {
    SessionStateContext context;
    zor_test::TestFactory factory;
    ASSERT_EQ(factory.Init(&context, nullptr, nullptr, nullptr), 0);
    SessionState& establishing = factory.state(kSessionEstablishing);
    SessionState& closed = factory.state(kSessionClosed);
    context.Init(&establishing, "Establishing");

    std::atomic<int32_t> flag{-2};
    EXPECT_EQ(WaitFlag(flag, establishing), -2);
    EXPECT_EQ(WaitFlag(flag, establishing, WaitMode::kSpin), -2);

    flag = 0;
    EXPECT_EQ(WaitFlag(flag, closed), kWaitLeftState);  // not the current state
    context.ClearState();
    EXPECT_EQ(WaitFlag(flag, establishing), kWaitLeftState);
    // A flag set before the session moved on still counts.
    flag = 1;
    EXPECT_EQ(WaitFlag(flag, establishing), 1);

    // A bounded wait gives up at its deadline, unless the flag came first.
    context.Init(&establishing, "Establishing");
    flag = 0;
    const auto past = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitFlagUntil(flag, establishing, WaitMode::kYield, past), kWaitTimedOut);
    flag = 1;
    EXPECT_EQ(WaitFlagUntil(flag, establishing, WaitMode::kSpin, past), 1);

    zor_test::TestState unbound(kSessionEstablishing);  // no context: no session to wait in
    flag = 0;
    EXPECT_EQ(WaitFlag(flag, unbound, WaitMode::kSpin), kWaitLeftState);
}

}  // namespace wait_flag_test
}  // namespace zor::api
