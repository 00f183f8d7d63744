// One manager turn: the control phase reads the socket empty (within its cap) and hands on only
// well-formed control messages; the history and timer phases follow with their limits; each
// phase is timed.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "tests/kit/rudp_engine/loopback_engines.h"
#include "tests/kit/rudp_engine/recording_engine.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/rudp_frames.h"

namespace tuk_impl {
namespace rudp {
namespace manager_thread_test {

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

// The control phase reads the socket until it is empty, at most kControlReadAhead datagrams a
// turn (PollingCtrlMsgCount if higher): acks waiting there cancel their timers before the timer
// phase, and a heartbeat behind them is read before the buffer can drop it.
TEST(ManagerThreadTest, ControlPhaseReadsAheadUpToItsCap) {
    struct Case {
        int limit;  // PollingCtrlMsgCount
        size_t queued;
        size_t read_first_turn;
    };
    const size_t cap = UdpEngineImpl::kControlReadAhead;
    for (const Case& c : {Case{2, 5, 5}, Case{64, cap + 10, cap},
                          Case{static_cast<int>(cap + 100), cap + 200, cap + 100}, Case{0, 5, 0}}) {
        FakeSockets fake;
        Property p = FakeEngineBag();
        p.SetValue("PollingCtrlMsgCount", c.limit);
        auto engine = MakeRecordingEngine(p);
        for (size_t i = 0; i < c.queued; ++i) engine->ctrl_fake()->Push(peer::CloseFrame(i + 1));
        engine->ManagerTurn();
        EXPECT_EQ(engine->ctrl.size(), c.read_first_turn) << c.limit;
        EXPECT_EQ(engine->timer_calls.load(), 1u);  // the other phases run in the same turn
        if (c.limit == 0) {
            EXPECT_EQ(engine->ctrl_fake()->receive_calls.load(), 0u);  // the phase is off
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

// The peer completed the handshake in time, but the manager was kept off the CPU until past the
// half-open deadline: the heartbeat waiting in the control socket is read before the entry can
// expire, also when other messages ahead of it take more than one turn. Without it the entry
// still goes once the socket is found empty.
TEST(ManagerThreadTest, HandshakeCompletedWhileTheManagerWasAwayIsNotExpired) {
    struct Case {
        int per_turn;  // PollingCtrlMsgCount
        int ahead;     // messages queued before the heartbeat
        bool heartbeat;
        int turns;  // after the deadline
    };
    const uint32_t ip = inet_addr("127.0.0.1");
    const uint16_t port = htons(9000);
    constexpr uint64_t kPeerId = 77;
    for (const Case& c : {Case{64, 0, true, 1}, Case{2, 3, true, 2}, Case{64, 0, false, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.per_turn << " " << c.ahead << " " << c.heartbeat);
        FakeSockets fake;
        testing::RecordingHandler h;
        Property p = FakeEngineBag();
        testing::PutHandlers(p, h, true);
        // A lifetime of two microseconds: any pause of this thread outlasts it.
        p.SetValue("ReconnectTimes", 1);
        p.SetValue("ReconnectTimeoutMicro", 1UL);
        p.SetValue("HeartbeatTimeoutMicro", 1UL);
        p.SetValue("PollingCtrlMsgCount", c.per_turn);
        auto engine = std::make_unique<UdpEngineImpl>();
        ASSERT_EQ(engine->Init(p), 0) << UdpEngine::GetLastError();
        auto* ctrl = static_cast<testing::FakeSocket*>(engine->ctrl_socket_);
        ctrl->Push(peer::SyncFrame(kPeerId, ip, htons(9001)), ip, port);
        engine->ManagerTurn();
        ASSERT_EQ(testing::HalfOpenCount(engine.get()), 1u);
        const std::vector<testing::FakeSocket::Datagram> sent = ctrl->Sent();
        ASSERT_FALSE(sent.empty());
        const uint64_t id = peer::GetU64(sent.back().bytes, 16);

        for (int i = 0; i < c.ahead; ++i) ctrl->Push(peer::CloseFrame(id + 1 + i), ip, port);
        if (c.heartbeat) ctrl->Push(peer::HeartbeatFrame(id, kPeerId), ip, port);
        usleep(1000);
        for (int i = 0; i < c.turns; ++i) engine->ManagerTurn();
        EXPECT_EQ(h.connects().size(), c.heartbeat ? 1u : 0u);
        EXPECT_EQ(testing::HalfOpenCount(engine.get()), 0u);
    }
}

}  // namespace manager_thread_test
}  // namespace rudp
}  // namespace tuk_impl
