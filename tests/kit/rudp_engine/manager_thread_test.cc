// One manager turn: the control phase reads up to PollingCtrlMsgCount datagrams and hands on
// only well-formed control messages; the history and timer phases follow with their limits;
// each phase is timed.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "tests/kit/rudp_engine/recording_engine.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/rudp_frames.h"

namespace tuk_impl {
namespace rudp {
namespace {

using testing::FakeEngineBag;
using testing::FakeSockets;
using testing::MakeRecordingEngine;
namespace peer = zor_test::rudp;

TEST(ManagerThreadTest, ControlPhaseHandsOnOnlyControlMessages) {
    FakeSockets fake;
    Property p = FakeEngineBag();
    p.SetValue("PollingHistoryMsgCount", 7);
    p.SetValue("PollingTimerCount", 9);
    auto engine = MakeRecordingEngine(p);
    const uint32_t ip = inet_addr("127.0.0.2");
    const uint16_t port = htons(40001);
    testing::FakeSocket* ctrl = engine->ctrl_fake();
    ctrl->Push(peer::SyncFrame(11, ip, port), ip, port);
    ctrl->Push(peer::DataFrame(11, 0, 1, "data"), ip, port);  // type 4
    std::string six = peer::HeartbeatFrame(11, 12);
    peer::PutU32(&six, 0, 6);
    ctrl->Push(six, ip, port);
    ctrl->Push(peer::AckFrame(11, 3).substr(0, 19), ip, port);  // one byte short
    ctrl->Push(peer::HeartbeatFrame(11, 12).substr(0, 16), ip, port);
    ctrl->Push(peer::CloseFrame(11), ip, port);

    engine->work_count_ = 0;
    engine->ManagerTurn();
    ASSERT_EQ(engine->ctrl.size(), 3u);
    EXPECT_EQ(engine->ctrl[0].bytes, peer::SyncFrame(11, ip, port));
    EXPECT_EQ(engine->ctrl[0].ip, ip);
    EXPECT_EQ(engine->ctrl[0].port, port);
    EXPECT_EQ(engine->ctrl[1].bytes.size(), 16u);
    EXPECT_EQ(engine->ctrl[2].bytes, peer::CloseFrame(11));
    EXPECT_EQ(engine->work_count_, 6);  // every datagram read is work
    EXPECT_EQ(engine->history_calls.load(), 1u);
    EXPECT_EQ(engine->history_count.load(), 7);
    EXPECT_EQ(engine->timer_calls.load(), 1u);
    EXPECT_EQ(engine->timer_count.load(), 9);
    EXPECT_EQ(Read(engine->process_ctrl_msg.count), 1u);
    EXPECT_EQ(Read(engine->process_history.count), 1u);
    EXPECT_EQ(Read(engine->process_timer.count), 1u);
    EXPECT_EQ(Read(engine->process_ctrl_msg.total_time), Read(engine->process_ctrl_msg.time));
}

TEST(ManagerThreadTest, ControlMessagesPerTurnAreLimited) {
    struct Case {
        int limit;
        size_t read_first_turn;
    };
    for (const Case& c : {Case{2, 2}, Case{64, 5}, Case{0, 0}}) {
        FakeSockets fake;
        Property p = FakeEngineBag();
        p.SetValue("PollingCtrlMsgCount", c.limit);
        auto engine = MakeRecordingEngine(p);
        for (int i = 0; i < 5; ++i) engine->ctrl_fake()->Push(peer::CloseFrame(i + 1));
        engine->ManagerTurn();
        EXPECT_EQ(engine->ctrl.size(), c.read_first_turn) << c.limit;
        if (c.limit == 0) {
            EXPECT_EQ(engine->ctrl_fake()->receive_calls.load(), 0u);  // the phase is off
            EXPECT_EQ(engine->timer_calls.load(), 1u);                 // the others run
        }
    }
}

TEST(ManagerThreadTest, RunningManagerDrainsTheControlSocket) {
    FakeSockets fake;
    auto engine = MakeRecordingEngine(FakeEngineBag());
    engine->Start(Property());
    engine->ctrl_fake()->Push(peer::CloseFrame(5));
    for (int i = 0; i < 2 * testing::ScaledMs(1000); ++i) {
        {
            std::lock_guard<std::mutex> lock(engine->mutex);
            if (!engine->ctrl.empty()) break;
        }
        usleep(500);
    }
    engine->Stop();
    EXPECT_EQ(engine->ctrl.size(), 1u);
    EXPECT_GT(engine->timer_calls.load(), 0u);
}

}  // namespace
}  // namespace rudp
}  // namespace tuk_impl
