// The timer schedule and the history phase, driven turn by turn on the test thread over fake
// sockets: retransmission back-off, acks that beat their history record, reconnect counts,
// the close sequence with its delayed destruction, heartbeat silence and the NIC switch.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kit/rudp_engine/control_messages.h"
#include "kit/rudp_engine/engine_clock.h"
#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/fake_socket.h"
#include "tests/kit/rudp_engine/recording_engine.h"
#include "tests/kit/rudp_engine/recording_handler.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/rudp_frames.h"

namespace tuk_impl {
namespace rudp {
namespace timers_test {

using testing::FakeSocket;
using testing::FakeSockets;
using testing::LogRecorder;
using testing::RecordingHandler;
namespace frames = zor_test::rudp;

constexpr uint64_t kPeerId = 0x123456789;
const uint32_t kPeerIp = inet_addr("127.0.0.1");
constexpr uint16_t kPeerCtrlPort = 9000;
constexpr uint16_t kPeerDataPort = 9001;

sockaddr_in PeerCtrl() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = kPeerIp;
    a.sin_port = htons(kPeerCtrlPort);
    return a;
}

// An engine that is made but never started: the test runs its turns itself.
class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { Make(testing::FakeEngineBag()); }

    void Make(Property props) {
        engine_.reset();
        handler_ = std::make_unique<RecordingHandler>();
        testing::PutHandlers(props, *handler_, true);
        engine_ = std::make_unique<UdpEngineImpl>();
        ASSERT_EQ(engine_->Init(props), 0) << UdpEngine::GetLastError();
    }

    // A connection as the handshake leaves it, to the peer at kPeerCtrlPort/kPeerDataPort.
    EndpointImpl* Established() {
        Connection* c = engine_->BuildConnDataStructure();
        EndpointImpl* ep = engine_->NewEndpoint();
        c->ctrl_socket = engine_->ctrl_socket_;
        c->ack_socket = engine_->ack_socket_;
        c->data_socket = engine_->data_socket_;
        c->peer_conn_id = kPeerId;
        c->peer_ip = kPeerIp;
        c->peer_ctrl_port = htons(kPeerCtrlPort);
        c->event_handler = handler_.get();
        c->message_handler = handler_.get();
        ep->conn_id = c->conn_id.load();
        ep->peer_conn_id = kPeerId;
        ep->peer_data_ip = kPeerIp;
        ep->peer_data_port = htons(kPeerDataPort);
        ep->connection = c;
        ep->data_socket = engine_->data_socket_;
        c->endpoint = ep;
        c->state.store(kEstablished);
        return ep;
    }

    // A history record as the data-copy thread writes it for a frame `ep` sent.
    void PutHistory(EndpointImpl* ep, uint32_t seq, bool lite) {
        const std::string frame = lite ? frames::LiteFrame(kPeerId, seq, std::string(10, 'l'))
                                       : frames::DataFrame(kPeerId, 0, seq, std::string(10, 'd'));
        HistoryMessage h{};
        h.conn_id = ep->conn_id;
        h.lite_len = lite ? static_cast<uint16_t>(frame.size()) : 0;
        h.peer_data_port = ep->peer_data_port;
        h.peer_data_ip = ep->peer_data_ip;
        const std::string record = std::string(reinterpret_cast<char*>(&h), sizeof h) + frame;
        ASSERT_TRUE(engine_->history_memory_->PutRecord(record.data(), record.size()));
    }

    // Brings the earliest deadline forward and runs one timer phase over it; false when
    // nothing is scheduled.
    bool FireNext() {
        auto& schedule = engine_->timer_schedule_;
        if (schedule.empty()) return false;
        std::vector<Timer*> list = std::move(schedule.begin()->second);
        schedule.erase(schedule.begin());
        schedule[1] = std::move(list);
        engine_->ProcessTimer(1);
        return true;
    }

    // The commands queued so far, run as the ack thread would.
    void RunCommands() {
        uint32_t empty = 0;
        engine_->AckManagerTurn(empty);
    }

    FakeSocket* ctrl() { return static_cast<FakeSocket*>(engine_->ctrl_socket_); }
    FakeSocket* ack() { return static_cast<FakeSocket*>(engine_->ack_socket_); }
    std::vector<FakeSocket::Datagram> SentOfType(FakeSocket* s, uint32_t type) {
        std::vector<FakeSocket::Datagram> out;
        for (const auto& d : s->Sent())
            if (frames::GetU32(d.bytes, 0) == type) out.push_back(d);
        return out;
    }
    Timer* RetransTimer(uint64_t conn_id, uint32_t seq) {
        auto outer = engine_->retrans_timers_.find(conn_id);
        if (outer == engine_->retrans_timers_.end()) return nullptr;
        auto inner = outer->second.find(seq);
        return inner == outer->second.end() ? nullptr : inner->second;
    }
    void Ack(uint64_t conn_id, uint32_t seq) {
        const std::string ack = frames::AckFrame(conn_id, seq);
        engine_->ProcessCtrlMessage(ack.data(), ack.size(), PeerCtrl());
    }

    FakeSockets fake_;
    std::unique_ptr<RecordingHandler> handler_;
    std::unique_ptr<UdpEngineImpl> engine_;
};

TEST_F(TimerTest, RetransmissionBacksOffToTheThresholdAndResendsTheFirstFrame) {
    EndpointImpl* ep = Established();
    for (bool lite : {false, true}) {
        const uint32_t seq = lite ? 8 : 7;
        const uint64_t before = MonotonicNs();
        PutHistory(ep, seq, lite);
        engine_->ProcessHistory(32);
        Timer* t = RetransTimer(ep->conn_id, seq);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(engine_->timer_schedule_.size(), 1u);
        const uint64_t first = engine_->timer_schedule_.begin()->first;
        EXPECT_GE(first, before + 500000);  // RetransTimeoutMicro 500
        EXPECT_LE(first, MonotonicNs() + 500000);

        // 1000, 2000, ... 512000, then RetransThresholdMicro from the 12th resend on.
        std::vector<uint32_t> intervals;
        for (int i = 0; i < 13; ++i) {
            const uint64_t fired = MonotonicNs();
            ASSERT_TRUE(FireNext());
            intervals.push_back(t->interval_us);
            const uint64_t next = engine_->timer_schedule_.begin()->first;
            EXPECT_GE(next, fired + uint64_t{t->interval_us} * 1000);
            EXPECT_LE(next, MonotonicNs() + uint64_t{t->interval_us} * 1000);
        }
        const std::vector<uint32_t> want = {1000,   2000,   4000,   8000,    16000,   32000,  64000,
                                            128000, 256000, 512000, 1000000, 1000000, 1000000};
        EXPECT_EQ(intervals, want);
        // Every resend is the first transmission, from the control socket to the data port.
        const std::vector<FakeSocket::Datagram> sent = ctrl()->Sent();
        ASSERT_EQ(sent.size(), 13u * (lite ? 2 : 1));
        const std::string frame = lite ? frames::LiteFrame(kPeerId, seq, std::string(10, 'l'))
                                       : frames::DataFrame(kPeerId, 0, seq, std::string(10, 'd'));
        EXPECT_EQ(sent.back().bytes, frame);
        EXPECT_EQ(sent.back().port, htons(kPeerDataPort));
        EXPECT_EQ(sent.back().ip, kPeerIp);
        EXPECT_EQ(Read(engine_->process_retrans_timer_nr), 13u * (lite ? 2 : 1));

        // Acknowledged: cancelled, then freed when due without a send.
        ep->now_send_sqn = seq;
        ep->acked_sqn = seq - 1;
        Ack(ep->conn_id, seq);
        EXPECT_EQ(t->active, 0);
        EXPECT_EQ(RetransTimer(ep->conn_id, seq), nullptr);
        ASSERT_TRUE(FireNext());
        EXPECT_TRUE(engine_->timer_schedule_.empty());
        EXPECT_EQ(ctrl()->Sent().size(), sent.size());
    }
}

TEST_F(TimerTest, RetransmissionStopsWhenTheConnectionLeavesEstablished) {
    EndpointImpl* ep = Established();
    PutHistory(ep, 1, false);
    engine_->ProcessHistory(32);
    ep->connection->state.store(kClosed);
    ASSERT_TRUE(FireNext());
    EXPECT_EQ(Read(engine_->drop_retrans_timer_nr), 1u);
    EXPECT_TRUE(engine_->retrans_timers_.empty());
    EXPECT_TRUE(engine_->timer_schedule_.empty());
    EXPECT_TRUE(ctrl()->Sent().empty());
}

TEST_F(TimerTest, AnAckBeforeItsHistoryRecordLeavesNoTimer) {
    EndpointImpl* ep = Established();
    ep->now_send_sqn = 3;
    // Ack 2 arrives first: early, and no timer for it yet.
    Ack(ep->conn_id, 2);
    EXPECT_EQ(engine_->pending_acks_[ep->conn_id].count(2), 1u);
    for (uint32_t seq : {1u, 2u, 3u}) PutHistory(ep, seq, false);
    engine_->ProcessHistory(32);
    EXPECT_EQ(Read(engine_->drop_history_nr), 1u);
    EXPECT_EQ(Read(engine_->process_history_nr), 2u);
    EXPECT_EQ(engine_->pending_acks_.count(ep->conn_id), 0u);
    EXPECT_NE(RetransTimer(ep->conn_id, 1), nullptr);
    EXPECT_EQ(RetransTimer(ep->conn_id, 2), nullptr);
    EXPECT_NE(RetransTimer(ep->conn_id, 3), nullptr);
    // The phase takes no more than its count, one work unit per record.
    PutHistory(ep, 4, false);
    PutHistory(ep, 5, false);
    engine_->work_count_ = 0;
    engine_->ProcessHistory(1);
    EXPECT_EQ(engine_->work_count_, 1);
    EXPECT_EQ(Read(engine_->process_history_nr), 3u);
}

TEST_F(TimerTest, ReconnectSendsItsCountOfSyncsThenFailsAndCloses) {
    struct Case {
        int times;
        size_t syncs;
    };
    // A count of 0 wraps in 16 bits: 65536 attempts.
    for (const Case& c : std::vector<Case>{{1, 1}, {3, 3}, {0, 65536}}) {
        Property props = testing::FakeEngineBag();
        props.SetValue("ReconnectTimes", c.times);
        Make(props);
        Property connect;
        connect.SetValue("RemoteIp", "127.0.0.1");
        connect.SetValue("RemotePort", static_cast<int>(kPeerCtrlPort));
        auto* ep = static_cast<EndpointImpl*>(engine_->Connect(connect));
        ASSERT_NE(ep, nullptr);
        RunCommands();
        size_t firings = 0;
        while (handler_->Count(1) == 0 && firings < 70000) {
            ASSERT_TRUE(FireNext());
            ++firings;
        }
        const auto syncs = SentOfType(ctrl(), kCtrlSync);
        ASSERT_EQ(syncs.size(), c.syncs) << c.times;
        EXPECT_EQ(syncs[0].bytes, frames::SyncFrame(ep->conn_id, kPeerIp, htons(42000)));
        EXPECT_EQ(firings, c.syncs);
        EXPECT_EQ(Read(engine_->process_reconnect_timer_nr), c.syncs);
        EXPECT_EQ(handler_->Count(1), 1);
        EXPECT_EQ(ep->connection->state.load(), kClosed);
        // The close command follows; with no peer id known no close message goes out, and the
        // connection is destroyed after CloseTimes intervals without EventEpClosed.
        RunCommands();
        while (FireNext()) {
        }
        EXPECT_TRUE(SentOfType(ctrl(), kCtrlClose).empty());
        EXPECT_EQ(engine_->FindConnection(ep->conn_id), nullptr);
        EXPECT_EQ(handler_->Count(3), 0);
        EXPECT_TRUE(engine_->reconnect_timers_.empty());
        EXPECT_TRUE(engine_->close_timers_.empty());
    }
}

TEST_F(TimerTest, ALateSyncAckFindsAFailedOrClosedConnectFinished) {
    Property props = testing::FakeEngineBag();
    props.SetValue("ReconnectTimes", 1);
    Make(props);
    Property connect;
    connect.SetValue("RemoteIp", "127.0.0.1");
    connect.SetValue("RemotePort", static_cast<int>(kPeerCtrlPort));
    LogRecorder log;
    auto* failed = static_cast<EndpointImpl*>(engine_->Connect(connect));
    RunCommands();
    ASSERT_TRUE(FireNext());
    ASSERT_EQ(handler_->Count(1), 1);
    const std::string late = frames::SyncAckFrame(failed->conn_id, kPeerId, kPeerIp, htons(1));
    engine_->ProcessCtrlMessage(late.data(), late.size(), PeerCtrl());
    EXPECT_TRUE(
        log.Saw("connection <" + std::to_string(failed->conn_id) + "> state is not SyncSend"));
    EXPECT_TRUE(handler_->connects().empty());

    // Closed before the connect command ran: no sync at all, and the close timer ends it
    // with EventEpClosed.
    auto* closed = static_cast<EndpointImpl*>(engine_->Connect(connect));
    closed->Close(0);
    const size_t syncs = SentOfType(ctrl(), kCtrlSync).size();
    RunCommands();
    while (FireNext()) {
    }
    EXPECT_EQ(SentOfType(ctrl(), kCtrlSync).size(), syncs);
    EXPECT_EQ(handler_->Count(1), 1);  // only the first connect failed
    EXPECT_EQ(handler_->Count(3), 1);
    EXPECT_EQ(engine_->FindConnection(closed->conn_id), nullptr);
    EXPECT_TRUE(engine_->live_conns_.empty());
}

TEST_F(TimerTest, CloseSendsCloseTimesMessagesThenDestroys) {
    for (int reason : {0, 1}) {
        EndpointImpl* ep = Established();
        LogRecorder log;
        ep->Close(reason);
        ep->Close(reason);  // already closing: nothing more is posted
        EXPECT_TRUE(log.Saw("connection <" + std::to_string(ep->conn_id) + "> has been closed"));
        RunCommands();
        int firings = 0;
        while (FireNext()) ++firings;
        EXPECT_EQ(firings, 4);
        const auto closes = SentOfType(ctrl(), kCtrlClose);
        ASSERT_EQ(closes.size(), 4u * (reason + 1));
        for (const auto& d : closes) {
            EXPECT_EQ(d.bytes, frames::CloseFrame(kPeerId));
            EXPECT_EQ(d.port, htons(kPeerCtrlPort));
        }
        std::vector<std::string> counts;
        for (const auto& e : log.logger().entries()) {
            const std::string key = "> send close message <{";
            const size_t at = e.detail.find(key);
            if (at != std::string::npos) counts.push_back(e.detail.substr(at + key.size(), 1));
        }
        EXPECT_EQ(counts, (std::vector<std::string>{"3", "2", "1", "0"}));
        EXPECT_EQ(Read(engine_->api_send_close_times), 1u + reason);
        EXPECT_EQ(Read(engine_->send_close_times), 3u * (reason + 1));
        EXPECT_EQ(engine_->FindConnection(ep->conn_id), nullptr);
        EXPECT_EQ(handler_->Count(3), 1) << "reason 1 raises no EventEpClosed";
        // A second Close finds nothing.
        ep->Close(0);
        EXPECT_TRUE(log.Saw("connection <" + std::to_string(ep->conn_id) + "> is not exsit"));
    }
}

TEST_F(TimerTest, ADestroyRefusedWhileReferencedIsRetriedByDeleteTimers) {
    EndpointImpl* ep = Established();
    LogRecorder log;
    const std::string id = std::to_string(ep->conn_id);
    Connection* held = engine_->FindConnection(ep->conn_id);  // a sender holds it
    const std::string close = frames::CloseFrame(ep->conn_id);
    engine_->ProcessCtrlMessage(close.data(), close.size(), PeerCtrl());
    EXPECT_EQ(handler_->Count(0), 1);  // EventEndOfStream at once
    EXPECT_EQ(handler_->Count(3), 0);
    EXPECT_TRUE(log.Saw("Destroy Connection <" + id + ", " + std::to_string(kPeerId) +
                        "> failed ref <1>, start delete timer"));
    ASSERT_TRUE(FireNext());
    EXPECT_TRUE(
        log.Saw("Destroy Connection <" + id + "> failed ref <1>, continue start delete timer"));
    EXPECT_EQ(engine_->delete_timers_.size(), 1u);
    UdpEngineImpl::ReleaseConnection(held);
    ASSERT_TRUE(FireNext());
    EXPECT_EQ(handler_->Count(3), 1);
    EXPECT_TRUE(engine_->delete_timers_.empty());
    EXPECT_TRUE(engine_->timer_schedule_.empty());
    EXPECT_EQ(Read(engine_->process_delete_timer_nr), 2u);
    EXPECT_EQ(Read(engine_->process_close_nr), 1u);
}

TEST_F(TimerTest, HeartbeatTimeoutNeedsTheWholeSilence) {
    EndpointImpl* ep = Established();
    Connection* c = ep->connection;
    const uint64_t engine_timeout_us = 5000000;  // HeartbeatTimeoutMicro's default
    EXPECT_EQ(c->heartbeat_timeout_us, engine_timeout_us);
    struct Case {
        uint64_t timeout_us;  // the connection's (a connect may give its own)
        uint64_t silence_ns;
        bool nic_switch;
        int event;  // -1: none
    };
    const std::vector<Case> cases = {
        {engine_timeout_us, 4900000000, false, -1},  // 4.9 s
        {engine_timeout_us, 5000000000, false, 2},   // 5.0 s: EventHeartbeatTimeout
        {engine_timeout_us, 5000000000, true, 4},    // EventNicSwitch
        {1200000, 1100000000, false, -1},            // a connection's own 1.2 s
        {1200000, 1200000000, false, 2},
    };
    for (const Case& k : cases) {
        c->heartbeat_timeout_us = k.timeout_us;
        const uint64_t timeout_ns = k.timeout_us * 1000;
        const uint64_t deadline = MonotonicNs() - 1;
        c->last_heartbeat_ns = deadline - k.silence_ns;
        ctrl()->nic_switch.store(k.nic_switch);
        engine_->Arm(UdpEngineImpl::NewTimer(kTimerHeartbeatTimeout, ep->conn_id), deadline);
        const size_t before = handler_->events().size();
        engine_->ProcessTimer(1);
        const auto events = handler_->events();
        // Re-armed for as long as the connection stands: for when the silence since the last
        // heartbeat reaches the timeout, or, once told, a whole timeout later.
        ASSERT_EQ(engine_->timer_schedule_.size(), 1u);
        const uint64_t next = engine_->timer_schedule_.begin()->first;
        if (k.event < 0) {
            EXPECT_EQ(events.size(), before);
            EXPECT_EQ(next, c->last_heartbeat_ns + timeout_ns);
        } else {
            ASSERT_EQ(events.size(), before + 1);
            EXPECT_EQ(events.back().type, k.event);
            EXPECT_EQ(events.back().ep, ep);
            EXPECT_GT(next, deadline + timeout_ns);
        }
        engine_->LockTimers();
        EXPECT_TRUE(engine_->CancelLocked(kTimerHeartbeatTimeout, ep->conn_id));
        engine_->UnlockTimers();
        ASSERT_TRUE(FireNext());  // frees the cancelled timer
    }
}

TEST_F(TimerTest, HeartbeatsRunWhileEstablishedAndEndAfter) {
    EndpointImpl* ep = Established();
    engine_->Arm(UdpEngineImpl::NewTimer(kTimerHeartbeat, ep->conn_id), MonotonicNs());
    ASSERT_TRUE(FireNext());
    ASSERT_TRUE(FireNext());
    const auto beats = SentOfType(ctrl(), kCtrlHeartbeat);
    ASSERT_EQ(beats.size(), 2u);
    EXPECT_EQ(beats[0].bytes, frames::HeartbeatFrame(kPeerId, ep->conn_id));
    EXPECT_EQ(beats[0].port, htons(kPeerCtrlPort));
    ep->connection->state.store(kClosed);
    ASSERT_TRUE(FireNext());
    EXPECT_EQ(SentOfType(ctrl(), kCtrlHeartbeat).size(), 2u);
    EXPECT_TRUE(engine_->timer_schedule_.empty());
    EXPECT_TRUE(engine_->heartbeat_timers_.empty());
    EXPECT_EQ(Read(engine_->process_heartbeat_timer_nr), 3u);
}

TEST_F(TimerTest, TimersOfAConnectionThatIsGoneEndWithoutTrace) {
    EndpointImpl* ep = Established();
    const uint64_t id = ep->conn_id;
    engine_->Arm(UdpEngineImpl::NewTimer(kTimerHeartbeat, id), MonotonicNs());
    PutHistory(ep, 1, false);
    engine_->ProcessHistory(32);
    ASSERT_TRUE(engine_->DestroyConnDataStructure(id));
    while (FireNext()) {
    }
    EXPECT_TRUE(engine_->heartbeat_timers_.empty());
    EXPECT_TRUE(engine_->retrans_timers_.empty());
    EXPECT_TRUE(ctrl()->Sent().empty());
    EXPECT_EQ(Read(engine_->process_heartbeat_timer_nr), 0u);
}

TEST_F(TimerTest, TheTimerPhaseTakesAtMostItsCountOfDeadlines) {
    EndpointImpl* ep = Established();
    const uint64_t past = MonotonicNs() - 1000;
    // Timers of connections that do not exist: they end when due.
    for (uint64_t i = 0; i < 3; ++i)
        engine_->Arm(UdpEngineImpl::NewTimer(kTimerHeartbeat, 1001 + i), past + i);
    // Two timers on one deadline count once.
    Timer* same = UdpEngineImpl::NewTimer(kTimerRetrans, ep->conn_id);
    same->active = 0;
    engine_->LockTimers();
    engine_->timer_schedule_[past].push_back(same);
    engine_->UnlockTimers();
    engine_->work_count_ = 0;
    engine_->ProcessTimer(2);
    EXPECT_EQ(engine_->work_count_, 2);
    EXPECT_EQ(engine_->timer_schedule_.size(), 1u);
    EXPECT_EQ(Read(engine_->timer_list_max_size), 2u);
    EXPECT_EQ(Read(engine_->timer_tree_max_size), 3u);
    engine_->ProcessTimer(32);
    EXPECT_TRUE(engine_->timer_schedule_.empty());
    // Nothing due: the phase returns at once.
    engine_->Arm(UdpEngineImpl::NewTimer(kTimerHeartbeat, ep->conn_id),
                 MonotonicNs() + 60000000000ULL);
    engine_->work_count_ = 0;
    engine_->ProcessTimer(32);
    EXPECT_EQ(engine_->work_count_, 0);
}

}  // namespace timers_test
}  // namespace rudp
}  // namespace tuk_impl
