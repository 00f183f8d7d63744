// The receive loop: frames go to the receive path; empty polls count toward the idle callback
// of the engine-level message handler, and frames in between do not reset the count.
#include <gtest/gtest.h>

#include "tests/kit/rudp_engine/recording_engine.h"

namespace tuk_impl {
namespace rudp {
namespace recv_thread_test {

using testing::FakeEngineBag;
using testing::FakeSockets;
using testing::MakeRecordingEngine;

struct IdleCounter : tuk::rudp::MessageHandler {
    void OnMessage(tuk::rudp::Endpoint*, void*, int) override {}
    void ExtraCallback() override { ++calls; }
    int calls = 0;
};

TEST(RecvThreadTest, IdleCallbackEveryReceiveIdleTimesEmptyPolls) {
    FakeSockets fake;
    IdleCounter handler;
    Property p = FakeEngineBag();
    p.SetValue("MessageHandler", Pointer(&handler));
    auto engine = MakeRecordingEngine(p);
    testing::FakeSocket* data = engine->data_fake();
    // 4 empty, a frame, 3 empty, two frames, 3 empty: the 10th empty poll calls back.
    data->PushEmpty(4);
    data->Push("a");
    data->PushEmpty(3);
    data->Push("b");
    data->Push("c");
    data->PushEmpty(3);
    uint32_t idle = 0;
    for (int turn = 0; turn < 13; ++turn) {
        engine->RecvTurn(idle);
        EXPECT_EQ(handler.calls, turn == 12 ? 1 : 0) << turn;
    }
    EXPECT_EQ(engine->frames, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(idle, 0u);
    // The count starts again: ten more empty polls, one more call.
    for (int turn = 0; turn < 10; ++turn) engine->RecvTurn(idle);
    EXPECT_EQ(handler.calls, 2);
}

TEST(RecvThreadTest, WithoutAnEngineHandlerNothingIsCalledBack) {
    FakeSockets fake;
    auto engine = MakeRecordingEngine(FakeEngineBag());
    engine->data_fake()->Push("x");
    uint32_t idle = 0;
    for (int turn = 0; turn < 50; ++turn) engine->RecvTurn(idle);
    EXPECT_EQ(idle, 0u);  // nothing counted
    EXPECT_EQ(engine->frames.size(), 1u);
}

TEST(RecvThreadTest, IdleTimesZeroCallsBackOnEveryEmptyPoll) {
    FakeSockets fake;
    IdleCounter handler;
    Property p = FakeEngineBag();
    p.SetValue("MessageHandler", Pointer(&handler));
    p.SetValue("ReceiveIdleTimes", 0);
    auto engine = MakeRecordingEngine(p);
    uint32_t idle = 0;
    for (int turn = 0; turn < 3; ++turn) engine->RecvTurn(idle);
    EXPECT_EQ(handler.calls, 3);
}

}  // namespace recv_thread_test
}  // namespace rudp
}  // namespace tuk_impl
