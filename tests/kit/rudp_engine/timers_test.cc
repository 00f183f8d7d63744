// The timer schedule and the history phase, driven turn by turn on the test thread over fake
// sockets: retransmission back-off, acks that beat their history record, reconnect counts,
// the close sequence with its delayed destruction, heartbeat silence and the NIC switch.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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
        clock_us_ = MonotonicNs() / 1000;
    }

    // Retransmission intervals of seconds: no frame falls due while the test's own calls run,
    // however slow the machine, but what the test brings due (MakeAllDue, FireNext).
    static Property LongRetransTimers() {
        Property props = testing::FakeEngineBag();
        props.SetValue("RetransTimeoutMicro", 2000000);
        props.SetValue("RetransThresholdMicro", 8000000UL);
        return props;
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

    // A history record as the data-copy thread writes it for a frame `ep` sent, `sent_ago_us`
    // before clock_us_ when not negative (else the record does not say when); `held` by the
    // sender, numbered but not sent.
    void PutHistory(EndpointImpl* ep, uint32_t seq, bool lite, int64_t sent_ago_us = -1,
                    bool held = false) {
        const std::string frame = lite ? frames::LiteFrame(kPeerId, seq, std::string(10, 'l'))
                                       : frames::DataFrame(kPeerId, 0, seq, std::string(10, 'd'));
        HistoryMessage h{};
        h.conn_id = ep->conn_id;
        h.lite_len = lite ? static_cast<uint16_t>(frame.size()) : 0;
        h.peer_data_port = ep->peer_data_port;
        h.peer_data_ip = ep->peer_data_ip;
        h.held = held ? 1 : 0;
        if (sent_ago_us >= 0) h.recorded_us = static_cast<uint32_t>(clock_us_ - sent_ago_us) | 1;
        const std::string record = std::string(reinterpret_cast<char*>(&h), sizeof h) + frame;
        ASSERT_TRUE(engine_->history_memory_->PutRecord(record.data(), record.size()));
    }

    // Brings the earliest deadline of either schedule forward and runs one timer phase over
    // it; false when nothing is scheduled.
    bool FireNext() {
        auto& main = engine_->timer_schedule_;
        auto& beats = engine_->heartbeat_schedule_;
        if (main.empty() && beats.empty()) return false;
        auto& schedule =
            beats.empty() || (!main.empty() && main.begin()->first < beats.begin()->first) ? main
                                                                                           : beats;
        std::vector<Timer*> list = std::move(schedule.begin()->second);
        schedule.erase(schedule.begin());
        schedule[1] = std::move(list);
        engine_->ProcessTimer(1);
        return true;
    }
    // Both sockets read as the running engine reads them: the receive thread's turns until
    // its empty poll answers the manager's question, and a manager turn.
    void ReadSockets() {
        uint32_t idle = 0;
        int turns = 0;
        do {
            engine_->RecvTurn(idle);
        } while (++turns < 100 && engine_->read_mark_.load() < engine_->read_mark_asked_.load());
        engine_->ManagerTurn();
    }
    // Puts every deadline of `schedule` an hour off, in their order: none falls due by the
    // clock while the test's own calls run, however long they take, only by FireNext.
    static void PutOff(std::map<uint64_t, std::vector<Timer*>>& schedule) {
        std::map<uint64_t, std::vector<Timer*>> later;
        for (auto& entry : schedule)
            later[entry.first + 3600000000000ULL] = std::move(entry.second);
        schedule.swap(later);
    }
    bool NothingScheduled() {
        return engine_->timer_schedule_.empty() && engine_->heartbeat_schedule_.empty();
    }
    // Makes every deadline of the main schedule due, in their order, as one.
    void MakeAllDue() {
        auto& schedule = engine_->timer_schedule_;
        std::vector<Timer*> all;
        for (auto& entry : schedule)
            all.insert(all.end(), entry.second.begin(), entry.second.end());
        schedule.clear();
        if (!all.empty()) schedule[1] = std::move(all);
    }
    // The sequence numbers of the frames, data or lite, sent to the peer's data port from the
    // control socket so far (resends and held frames), in order.
    std::vector<uint32_t> ToDataPort() {
        std::vector<uint32_t> out;
        for (const auto& d : ctrl()->Sent()) {
            if (d.port != htons(kPeerDataPort)) continue;
            const bool lite = frames::GetU32(d.bytes, 0) != kDataFrameType;
            out.push_back(frames::GetU32(d.bytes, lite ? 4 : 24));
        }
        return out;
    }
    // Fires the earliest deadline that holds a timer of `type`, however many come before it.
    void FireFirstOf(uint32_t type) {
        auto& schedule = engine_->timer_schedule_;
        for (auto it = schedule.begin(); it != schedule.end(); ++it) {
            for (Timer* t : it->second) {
                if (t->type != type) continue;
                std::vector<Timer*> list = std::move(it->second);
                schedule.erase(it);
                schedule[1] = std::move(list);
                engine_->ProcessTimer(1);
                return;
            }
        }
        ADD_FAILURE() << "no timer of type " << type;
    }
    // The sequence numbers of the data frames resent so far, in order.
    std::vector<uint32_t> Resent() {
        std::vector<uint32_t> out;
        for (const auto& d : SentOfType(ctrl(), kDataFrameType))
            out.push_back(frames::GetU32(d.bytes, 24));
        return out;
    }
    // Frames first..last sent `ago_us` before clock_us_, with their timers.
    void SentFrames(EndpointImpl* ep, uint32_t first, uint32_t last, int64_t ago_us) {
        for (uint32_t seq = first; seq <= last; ++seq) {
            PutHistory(ep, seq, false, ago_us);
            engine_->ProcessHistory(1);
        }
        if (static_cast<int32_t>(last - ep->now_send_sqn) > 0) ep->now_send_sqn = last;
    }
    UdpEngineImpl::RetransState& Retrans(EndpointImpl* ep) {
        return engine_->retrans_[ep->conn_id];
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
        auto outer = engine_->retrans_.find(conn_id);
        if (outer == engine_->retrans_.end()) return nullptr;
        auto inner = outer->second.timers.find(seq);
        return inner == outer->second.timers.end() ? nullptr : inner->second;
    }
    void Ack(uint64_t conn_id, uint32_t seq) {
        const std::string ack = frames::AckFrame(conn_id, seq);
        engine_->ProcessCtrlMessage(ack.data(), ack.size(), PeerCtrl());
    }

    // What the frames' send times count back from: read once, when the engine is made, so
    // that frames keep the spacing a test gives them however long its own calls take.
    uint64_t clock_us_ = 0;
    FakeSockets fake_;
    std::unique_ptr<RecordingHandler> handler_;
    std::unique_ptr<UdpEngineImpl> engine_;
};

TEST_F(TimerTest, RetransmissionBacksOffToTheThresholdAndResendsTheFirstFrame) {
    for (bool lite : {false, true}) {
        // A connection of its own: the timeouts of one back the next frame's interval off.
        Make(testing::FakeEngineBag());
        EndpointImpl* ep = Established();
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
        ASSERT_EQ(sent.size(), 13u);
        const std::string frame = lite ? frames::LiteFrame(kPeerId, seq, std::string(10, 'l'))
                                       : frames::DataFrame(kPeerId, 0, seq, std::string(10, 'd'));
        EXPECT_EQ(sent.back().bytes, frame);
        EXPECT_EQ(sent.back().port, htons(kPeerDataPort));
        EXPECT_EQ(sent.back().ip, kPeerIp);
        EXPECT_EQ(Read(engine_->process_retrans_timer_nr), 13u);

        // Acknowledged: cancelled, then freed when due without a send.
        ep->now_send_sqn = seq;
        ep->acked_sqn = seq - 1;
        Ack(ep->conn_id, seq);
        EXPECT_EQ(t->active, 0);
        EXPECT_EQ(RetransTimer(ep->conn_id, seq), nullptr);
        ASSERT_TRUE(FireNext());
        EXPECT_TRUE(NothingScheduled());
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
    EXPECT_TRUE(engine_->retrans_.empty());
    EXPECT_TRUE(NothingScheduled());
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
    EXPECT_TRUE(NothingScheduled());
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
        c->last_heard_ns = deadline - k.silence_ns;
        ctrl()->nic_switch.store(k.nic_switch);
        engine_->Arm(UdpEngineImpl::NewTimer(kTimerHeartbeatTimeout, ep->conn_id), deadline);
        const size_t before = handler_->events().size();
        engine_->ProcessTimer(1);
        // A silence is told only once both sockets were read.
        EXPECT_EQ(handler_->events().size(), before);
        if (k.event >= 0) {
            // Judged again when FireNext says, not by the manager turn that reads the sockets.
            PutOff(engine_->heartbeat_schedule_);
            ReadSockets();
            ASSERT_TRUE(FireNext());
        }
        const auto events = handler_->events();
        // Re-armed for as long as the connection stands: for when the silence since the last
        // heartbeat reaches the timeout, or, once told, a whole timeout later.
        ASSERT_EQ(engine_->heartbeat_schedule_.size(), 1u);
        const uint64_t next = engine_->heartbeat_schedule_.begin()->first;
        if (k.event < 0) {
            EXPECT_EQ(events.size(), before);
            EXPECT_EQ(next, c->last_heard_ns + timeout_ns);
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
    EXPECT_TRUE(NothingScheduled());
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
    EXPECT_TRUE(engine_->retrans_.empty());
    EXPECT_TRUE(ctrl()->Sent().empty());
    EXPECT_EQ(Read(engine_->process_heartbeat_timer_nr), 0u);
}

TEST_F(TimerTest, TheTimerPhaseTakesAtMostItsCountOfDeadlines) {
    EndpointImpl* ep = Established();
    const uint64_t past = MonotonicNs() - 1000;
    // Timers of connections that do not exist: they end when due.
    for (uint64_t i = 0; i < 3; ++i)
        engine_->Arm(UdpEngineImpl::NewTimer(kTimerDelete, 1001 + i), past + i);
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
    EXPECT_TRUE(NothingScheduled());
    // Nothing due: the phase returns at once.
    engine_->Arm(UdpEngineImpl::NewTimer(kTimerHeartbeat, ep->conn_id),
                 MonotonicNs() + 60000000000ULL);
    engine_->work_count_ = 0;
    engine_->ProcessTimer(32);
    EXPECT_EQ(engine_->work_count_, 0);
}

// A new frame's first interval follows the round trip its connection measured (smoothed time
// plus four times its variation, as TCP's timer), RetransTimeoutMicro at least and
// RetransThresholdMicro at most; an ack of a frame that was resent measures nothing.
TEST_F(TimerTest, TheFirstIntervalFollowsTheMeasuredRoundTrip) {
    struct Case {
        const char* name;
        std::vector<uint64_t> samples_us;  // how long before its ack each frame left
        uint32_t floor_us, cap_us;
        uint64_t on_time_us;  // the next frame's first interval before floor and cap
    };
    const std::vector<Case> cases = {
        // 2 ms: 2 + 4 x 1 ms.
        {"one round trip", {2000}, 500, 1000000, 6000},
        // The variation falls back slowly: 2 ms + 4 x (1, 0.94, 0.88, 0.83 ms).
        {"steady round trips", {2000, 2000, 2000, 2000}, 500, 1000000, 5300},
        {"below the floor", {50}, 20000, 1000000, 150},
        {"above the cap", {500000}, 500, 100000, 1500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Property props = testing::FakeEngineBag();
        props.SetValue("RetransTimeoutMicro", static_cast<int>(c.floor_us));
        props.SetValue("RetransThresholdMicro", static_cast<unsigned long>(c.cap_us));
        Make(props);
        EndpointImpl* ep = Established();
        uint32_t seq = 0;
        uint64_t late_us = 0;  // how long past a sample the engine read its clock, at most
        for (uint64_t sample : c.samples_us) {
            ++seq;
            SentFrames(ep, seq, seq, 0);
            // Stamped just before the ack; the ack leaves the time it measured at.
            const uint64_t sent = MonotonicNs() - sample * 1000;
            RetransTimer(ep->conn_id, seq)->armed_ns = sent;
            Ack(ep->conn_id, seq);
            late_us = std::max(late_us, (Retrans(ep).progress_ns - sent) / 1000 - sample);
        }
        SentFrames(ep, seq + 1, seq + 1, 0);
        Timer* next = RetransTimer(ep->conn_id, seq + 1);
        ASSERT_NE(next, nullptr);
        const auto bounded = [&](uint64_t us) {
            return std::min<uint64_t>(std::max<uint64_t>(us, c.floor_us), c.cap_us);
        };
        // Each microsecond the ack is read late adds at most 5 to the interval: 1 to the
        // smoothed time, under 4 x 1 to its variation.
        EXPECT_GE(next->interval_us, bounded(c.on_time_us));
        EXPECT_LE(next->interval_us, bounded(c.on_time_us + 5 * late_us)) << late_us;
    }

    // Karn: a frame sent 900 ms ago, resent, then acknowledged a round trip after the resend,
    // changes nothing measured: which copy the ack answers is unknown.
    Make(testing::FakeEngineBag());
    EndpointImpl* ep = Established();
    SentFrames(ep, 1, 1, 2000);
    Ack(ep->conn_id, 1);
    SentFrames(ep, 2, 2, 900000);
    const uint32_t rto = Retrans(ep).rto_us;
    Retrans(ep).progress_ns -= 10000000000ULL;  // no ack since for a timeout: it goes
    MakeAllDue();
    engine_->ProcessTimer(1);
    ASSERT_EQ(Resent(), std::vector<uint32_t>{2});
    Ack(ep->conn_id, 2);
    EXPECT_EQ(Retrans(ep).rto_us, rto);
}

// A timeout doubles the first interval of the frames sent after it, and the doubling stays
// until a frame sent once is acknowledged: an ack of a resent one measures nothing, however
// soon after the resend it comes (a peer that held the first copy may answer it then).
TEST_F(TimerTest, ABackedOffIntervalHoldsUntilAFrameSentOnceIsAcknowledged) {
    Property props = testing::FakeEngineBag();
    props.SetValue("RetransTimeoutMicro", 500);
    props.SetValue("RetransThresholdMicro", 1000000UL);
    Make(props);
    EndpointImpl* ep = Established();
    const auto interval_of = [&](uint32_t seq) {
        SentFrames(ep, seq, seq, 0);
        Timer* t = RetransTimer(ep->conn_id, seq);
        return t ? t->interval_us : 0u;
    };
    const auto time_out = [&](uint32_t seq) {
        Retrans(ep).progress_ns -= 10000000000ULL;  // no ack for a timeout
        MakeAllDue();
        engine_->ProcessTimer(1);
        ASSERT_EQ(Resent().back(), seq);
    };
    // Measured: 1 ms each, the interval 1 ms + 4 x 0.5 ms.
    SentFrames(ep, 1, 1, 1000);
    Ack(ep->conn_id, 1);
    const uint32_t rto = Retrans(ep).rto_us;
    ASSERT_GE(rto, 3000u);
    ASSERT_LT(rto, 50000u);  // a busy machine makes the 1 ms longer

    // Frame 2 times out: frame 3 starts at twice the interval; its resend unanswered a
    // timeout more, frame 4 at four times.
    interval_of(2);
    ASSERT_NO_FATAL_FAILURE(time_out(2));
    EXPECT_EQ(interval_of(3), 2 * rto);
    ASSERT_NO_FATAL_FAILURE(time_out(2));
    EXPECT_EQ(interval_of(4), 4 * rto);
    // The resend is acknowledged: nothing measured, still backed off.
    Ack(ep->conn_id, 2);
    EXPECT_EQ(interval_of(5), 4 * rto);

    // Frame 4, sent once, acknowledged 200 ms after it left: measured, back-off over. (Slower
    // than the first round trip however late a busy machine made that one: its interval was
    // under 50 ms.)
    RetransTimer(ep->conn_id, 4)->armed_ns = MonotonicNs() - 200000000;
    Ack(ep->conn_id, 4);
    EXPECT_EQ(Retrans(ep).backoff, 0);
    const uint32_t measured = Retrans(ep).rto_us;
    EXPECT_GT(measured, rto);  // the slower round trip counts
    EXPECT_EQ(interval_of(6), measured);

    // On a fresh connection, with a peer that holds what it takes for 100 ms (a gateway
    // reading slowly): frame 2 left 5 s ago, times out, and its ack comes at once after the
    // resend. Nothing is measured from its first copy: the timeout stays what the round trips
    // measured (300 ms), backed off once.
    Make(props);
    ep = Established();
    SentFrames(ep, 1, 1, 100000);
    Ack(ep->conn_id, 1);
    const uint32_t held = Retrans(ep).rto_us;
    interval_of(2);
    RetransTimer(ep->conn_id, 2)->armed_ns = MonotonicNs() - 5000000000ULL;
    ASSERT_NO_FATAL_FAILURE(time_out(2));
    Ack(ep->conn_id, 2);
    EXPECT_EQ(Retrans(ep).rto_us, held);
    EXPECT_EQ(Retrans(ep).backoff, 1);
    EXPECT_EQ(interval_of(3), 2 * held);
}

// At most kResendsInFlight of a connection's frames are resent and not yet acknowledged, the
// lowest numbers first; each ack of one lets the next go.
TEST_F(TimerTest, ResendsInFlightAreBoundedLowestFirst) {
    Make(LongRetransTimers());
    EndpointImpl* ep = Established();
    const uint32_t bound = UdpEngineImpl::kResendsInFlight;
    const uint32_t frames_lost = bound + 100;
    // All left together 50 ms ago; the one after them arrived, so those before it are lost.
    SentFrames(ep, 1, frames_lost + 1, 50000);
    Ack(ep->conn_id, frames_lost + 1);
    MakeAllDue();
    engine_->ProcessTimer(1);
    std::vector<uint32_t> lowest(bound);
    for (uint32_t i = 0; i < bound; ++i) lowest[i] = i + 1;
    EXPECT_EQ(Resent(), lowest);
    // The ack of a resend (5) makes room for the next lowest (bound + 1), and only that.
    Ack(ep->conn_id, 5);
    engine_->ProcessTimer(32);
    const std::vector<uint32_t> resent = Resent();
    ASSERT_EQ(resent.size(), bound + 1u);
    EXPECT_EQ(resent.back(), bound + 1);
    EXPECT_EQ(Retrans(ep).resending, bound);
    EXPECT_EQ(Retrans(ep).waiting.size(), frames_lost - bound - 1);
}

// A frame due while the peer still acknowledges frames sent once, none yet beyond it, is late
// (queued at a busy peer): it is looked at again a timeout later, not resent. With no such ack
// for a timeout, the lowest frame due goes alone as a probe; after its answer, an ack of a frame
// sent once shows the timeout spurious, and no ack within a timeout shows the rest lost.
TEST_F(TimerTest, ALateFrameWaitsAndAProbeTellsLateFromLost) {
    struct Case {
        const char* name;
        bool next_acked;  // an ack of a frame sent once follows the probe's answer
        std::vector<uint32_t> resent_after;
    };
    const std::vector<Case> cases = {
        {"spurious timeout", true, {2}},
        {"frames lost", false, {2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(LongRetransTimers());
        EndpointImpl* ep = Established();
        SentFrames(ep, 1, 10, 10000);
        Ack(ep->conn_id, 1);
        MakeAllDue();
        engine_->ProcessTimer(1);
        EXPECT_TRUE(Resent().empty()) << "late while acks come";
        EXPECT_FALSE(engine_->timer_schedule_.empty());

        // A timeout without acks: one probe, the lowest.
        Retrans(ep).progress_ns -= 10000000000ULL;
        MakeAllDue();
        engine_->ProcessTimer(1);
        ASSERT_EQ(Resent(), std::vector<uint32_t>{2});
        Ack(ep->conn_id, 2);  // answered
        if (c.next_acked) {
            Ack(ep->conn_id, 3);
        } else {
            Retrans(ep).probe_answered_ns -= 10000000000ULL;  // nothing for a timeout
            Retrans(ep).progress_ns -= 10000000000ULL;
        }
        MakeAllDue();
        engine_->ProcessTimer(1);
        EXPECT_EQ(Resent(), c.resent_after);
    }
}

// A frame with later ones acknowledged that left well after it (kReorderWindowNs) did not
// arrive: it is resent at once, before its timer. One that left about when those did may only
// have arrived in another order, and waits for its ack.
TEST_F(TimerTest, AFrameShownLostByLaterAcksIsResentAtOnce) {
    struct Case {
        const char* name;
        int64_t early_ago_us;  // frames 1..5
        std::vector<uint32_t> resent;
    };
    const std::vector<Case> cases = {
        {"lost", 6000, {2, 3, 4, 5}},
        {"reordered", 500, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(testing::FakeEngineBag());
        EndpointImpl* ep = Established();
        SentFrames(ep, 1, 5, c.early_ago_us);
        SentFrames(ep, 6, 10, 400);
        Ack(ep->conn_id, 1);
        Ack(ep->conn_id, 10);
        EXPECT_EQ(Resent(), c.resent);
        for (uint32_t seq = 2; seq < 10; ++seq) Ack(ep->conn_id, seq);
        while (FireNext()) {
        }
        EXPECT_EQ(Resent(), c.resent) << "nothing more once all are acknowledged";
    }
}

// Heartbeats are due in a schedule of their own, looked at in full every turn: however many
// retransmission deadlines are due before them, they go; and each is re-armed from its
// deadline, keeping the beat after a late or stalled turn.
TEST_F(TimerTest, HeartbeatsGoOnTimeWhateverIsDueBeforeThem) {
    EndpointImpl* ep = Established();
    const uint64_t now = MonotonicNs();
    // A thousand deadlines due before the heartbeat's (timers of no connection: they end).
    for (uint64_t i = 0; i < 1000; ++i)
        engine_->Arm(UdpEngineImpl::NewTimer(kTimerDelete, 5000 + i), now - 2000000000ULL + i);
    struct Case {
        uint64_t late_ns;  // how long past its deadline the heartbeat is looked at
        uint64_t next_after_deadline_ns;
    };
    const uint64_t interval = 1000000000ULL;  // HeartbeatInvMicro's default
    for (const Case& c : {Case{300000000, interval}, Case{3500000000ULL, 4 * interval}}) {
        const uint64_t deadline = MonotonicNs() - c.late_ns;
        engine_->Arm(UdpEngineImpl::NewTimer(kTimerHeartbeat, ep->conn_id), deadline);
        const size_t beats = SentOfType(ctrl(), kCtrlHeartbeat).size();
        engine_->ProcessTimer(32);
        EXPECT_EQ(SentOfType(ctrl(), kCtrlHeartbeat).size(), beats + 1);
        ASSERT_EQ(engine_->heartbeat_schedule_.size(), 1u);
        EXPECT_EQ(engine_->heartbeat_schedule_.begin()->first, deadline + c.next_after_deadline_ns);
        // Cancelled and brought due: the phase frees it.
        engine_->LockTimers();
        EXPECT_TRUE(engine_->CancelLocked(kTimerHeartbeat, ep->conn_id));
        engine_->UnlockTimers();
        auto& beats_due = engine_->heartbeat_schedule_;
        std::vector<Timer*> list = std::move(beats_due.begin()->second);
        beats_due.clear();
        beats_due[1] = std::move(list);
        engine_->ProcessTimer(0);
        EXPECT_TRUE(beats_due.empty());
    }
}

// Any datagram of the peer shows it alive: a heartbeat, an ack, a data frame or a resend of
// one. Before silence is told, what the sockets hold is read; a receive thread that never
// answers holds the judgement back for one more timeout at most. A copy of a frame the
// connection has (delivered, or held ahead of order) shows only that the peer missed its ack:
// ends that hear nothing but each other's resends are silent.
TEST_F(TimerTest, AnyDatagramOfThePeerShowsItAliveReadBeforeSilenceIsTold) {
    enum What { kNothing, kHeartbeat, kAck, kData, kEarlyData, kDeliveredCopy, kHeldCopy };
    struct Case {
        const char* name;
        What what;
        bool waiting_in_socket;  // unread when the timer falls due
        bool receive_answers;    // the receive thread marks its empty poll
        int event;               // -1 none
    };
    const std::vector<Case> cases = {
        {"heartbeat", kHeartbeat, false, true, -1},
        {"ack", kAck, false, true, -1},
        {"data frame", kData, false, true, -1},
        {"data frame ahead of order", kEarlyData, false, true, -1},
        {"ack in the control socket", kAck, true, true, -1},
        {"data frame in the data socket", kData, true, true, -1},
        {"nothing", kNothing, false, true, 2},
        {"nothing, the receive thread held", kNothing, false, false, 2},
        {"copy of a frame delivered", kDeliveredCopy, false, true, 2},
        {"copy of a frame held ahead of order", kHeldCopy, false, true, 2},
        {"copy of a frame delivered in the data socket", kDeliveredCopy, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(testing::FakeEngineBag());
        EndpointImpl* ep = Established();
        Connection* conn = ep->connection;
        const uint64_t timeout_ns = conn->heartbeat_timeout_us * 1000;
        ep->now_send_sqn = 1;
        std::string bytes;
        const bool control = c.what == kHeartbeat || c.what == kAck;
        if (c.what == kHeartbeat) bytes = frames::HeartbeatFrame(ep->conn_id, kPeerId);
        if (c.what == kAck) bytes = frames::AckFrame(ep->conn_id, 1);
        if (c.what == kData || c.what == kDeliveredCopy)
            bytes = frames::DataFrame(ep->conn_id, 0, 1, "order");
        if (c.what == kEarlyData || c.what == kHeldCopy)
            bytes = frames::DataFrame(ep->conn_id, 0, 2, "order");
        if (c.what == kDeliveredCopy || c.what == kHeldCopy) {
            // Its first copy came long ago; this one is its resend.
            std::string first = bytes;
            engine_->HandleDataFrame(&first[0], static_cast<uint32_t>(first.size()), kPeerIp,
                                     htons(kPeerDataPort));
        }
        conn->last_heard_ns = MonotonicNs() - 2 * timeout_ns;
        conn->last_data_ns.store(conn->last_heard_ns);
        auto* data = static_cast<FakeSocket*>(engine_->data_socket_);
        if (c.waiting_in_socket) {
            (control ? ctrl() : data)
                ->Push(bytes, kPeerIp, htons(control ? kPeerCtrlPort : kPeerDataPort));
        } else if (control) {
            engine_->ProcessCtrlMessage(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                        PeerCtrl());
        } else if (c.what != kNothing) {
            engine_->HandleDataFrame(&bytes[0], static_cast<uint32_t>(bytes.size()), kPeerIp,
                                     htons(kPeerDataPort));
        }
        engine_->Arm(UdpEngineImpl::NewTimer(kTimerHeartbeatTimeout, ep->conn_id),
                     MonotonicNs() - 1);
        engine_->ProcessTimer(1);
        EXPECT_EQ(handler_->Count(2), 0) << "not before the sockets are read";
        if (c.receive_answers) {
            ReadSockets();
        } else {
            engine_->ManagerTurn();
            engine_->heartbeat_timeout_timers_[ep->conn_id]->suspected_ns -= timeout_ns;
        }
        // Looked at again while the reading is awaited; a few looks settle it.
        for (int looks = 0;
             looks < 100 && handler_->Count(2) == 0 && !engine_->heartbeat_schedule_.empty() &&
             engine_->heartbeat_schedule_.begin()->first < MonotonicNs() + timeout_ns / 2;
             ++looks)
            ASSERT_TRUE(FireNext());
        EXPECT_EQ(handler_->Count(2), c.event < 0 ? 0 : 1) << c.name;
    }
}

// Frames the sender held beyond the send limit reach the history unsent. Each leaves from there
// once the acks bring it within the limit of the oldest frame not acknowledged, lowest first,
// once, as a first send timed from then: no resend is counted, and its ack measures the round
// trip from then. One the sender held behind another though within the limit leaves as soon as
// its record is read.
TEST_F(TimerTest, HeldFramesLeaveInOrderAsTheAcksLetThemGo) {
    EndpointImpl* ep = Established();
    ep->threshold_num = 20000;
    const uint32_t base = 100;
    const uint32_t within = base + UdpEngineImpl::kHeldBeyond;  // the last frame within
    ep->acked_sqn.store(base);
    ep->now_send_sqn = within + 3;
    ep->held_frame_nr.store(4);  // as the sender counted them
    // Recorded 5 s ago: a round trip timed from the record would read seconds.
    for (uint32_t seq = within; seq <= within + 3; ++seq)
        PutHistory(ep, seq, seq == within + 1, 5000000, true);
    const uint64_t before = MonotonicNs();
    engine_->ProcessHistory(32);
    EXPECT_EQ(ToDataPort(), std::vector<uint32_t>{within});
    EXPECT_EQ(ep->held_frame_nr.load(), 3u);
    Timer* first = RetransTimer(ep->conn_id, within);
    ASSERT_NE(first, nullptr);
    EXPECT_GE(first->armed_ns, before);
    EXPECT_EQ(first->resent_once, 0);
    ASSERT_EQ(engine_->timer_schedule_.size(), 1u) << "only what left is timed";
    EXPECT_GE(engine_->timer_schedule_.begin()->first, before + 500000);

    // Each ack of the oldest lets one more go, the lite one as it was numbered.
    Ack(ep->conn_id, base + 1);
    EXPECT_EQ(ToDataPort(), (std::vector<uint32_t>{within, within + 1}));
    EXPECT_EQ(ctrl()->Sent().back().bytes,
              frames::LiteFrame(kPeerId, within + 1, std::string(10, 'l')));
    EXPECT_EQ(ep->held_frame_nr.load(), 2u);
    Ack(ep->conn_id, within);
    EXPECT_GT(Retrans(ep).srtt_us, 0u);
    EXPECT_LT(Retrans(ep).srtt_us, 1000000u) << "timed from when it left";
    Ack(ep->conn_id, base + 2);
    Ack(ep->conn_id, base + 3);
    Ack(ep->conn_id, base + 4);  // nothing left to let go
    EXPECT_EQ(ToDataPort(), (std::vector<uint32_t>{within, within + 1, within + 2, within + 3}));
    EXPECT_EQ(ep->held_frame_nr.load(), 0u);
    EXPECT_TRUE(Retrans(ep).held.empty());
    EXPECT_EQ(Read(engine_->process_retrans_timer_nr), 0u);
    // Acknowledged, they are never sent again.
    for (uint32_t seq = within + 1; seq <= within + 3; ++seq) Ack(ep->conn_id, seq);
    while (FireNext()) {
    }
    EXPECT_EQ(ToDataPort().size(), 4u);
}

// The congestion window: a frame the acks show lost (fast, or due with a later one
// acknowledged) halves it, once for all frames that left before the halving, down to
// kLeastSendLimit; a window of acks of frames sent once widens it by one. The senders of a deep
// window get it as their send limit; those of the default window, which never reaches the least
// limit, never see it change.
TEST_F(TimerTest, ALossHalvesTheSendLimitOfADeepWindowOnceARound) {
    struct Case {
        const char* name;
        uint32_t threshold;
        bool published;
    };
    for (const Case& c : {Case{"deep window", 20000, true}, Case{"default window", 512, false}}) {
        SCOPED_TRACE(c.name);
        Make(LongRetransTimers());
        EndpointImpl* ep = Established();
        ep->threshold_num = c.threshold;
        const auto expect_limit = [&](uint32_t cwnd) {
            EXPECT_EQ(Retrans(ep).cwnd, cwnd);
            EXPECT_EQ(ep->send_limit.load(), c.published ? cwnd : UdpEngineImpl::kHeldBeyond);
        };
        // 1 and 2 left well before 3 to 6: the ack of 6 shows both lost, one halving.
        SentFrames(ep, 1, 2, 10000);
        SentFrames(ep, 3, 6, 0);
        Ack(ep->conn_id, 6);
        EXPECT_EQ(Resent(), (std::vector<uint32_t>{1, 2}));
        expect_limit(UdpEngineImpl::kHeldBeyond / 2);
        // A frame that left after the halving, due with a later one acknowledged, halves it
        // again; those that left before it, found lost with it, do not.
        uint32_t next = 7;
        const auto lose_one = [&] {
            SentFrames(ep, next, next + 1, -1);
            Ack(ep->conn_id, next + 1);
            MakeAllDue();
            engine_->ProcessTimer(1);
            next += 2;
        };
        lose_one();
        EXPECT_EQ(Resent(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 7}));
        expect_limit(UdpEngineImpl::kHeldBeyond / 4);
        // 2048, then the least limit, 1024, which the next halving keeps.
        lose_one();
        lose_one();
        expect_limit(UdpEngineImpl::kLeastSendLimit);
        // A window's worth of acks of frames sent once: one wider.
        const uint32_t from = next;
        SentFrames(ep, from, from + UdpEngineImpl::kLeastSendLimit, 0);
        for (uint32_t seq = from; seq < from + UdpEngineImpl::kLeastSendLimit - 1; ++seq)
            Ack(ep->conn_id, seq);
        expect_limit(UdpEngineImpl::kLeastSendLimit);
        Ack(ep->conn_id, from + UdpEngineImpl::kLeastSendLimit - 1);
        expect_limit(UdpEngineImpl::kLeastSendLimit + 1);
    }
}

// A close waits for the held frames as for any in flight: the acks that come while it waits
// still let them go, and the close message leaves once the last is acknowledged.
TEST_F(TimerTest, AClosingConnectionSendsItsHeldFramesBeforeItsClose) {
    EndpointImpl* ep = Established();
    ep->threshold_num = 20000;
    const uint32_t base = 100;
    const uint32_t within = base + UdpEngineImpl::kHeldBeyond;
    ep->acked_sqn.store(base);
    ep->now_send_sqn = within + 2;
    ep->held_frame_nr.store(2);
    PutHistory(ep, within + 1, false, -1, true);
    PutHistory(ep, within + 2, false, -1, true);
    engine_->ProcessHistory(32);
    ASSERT_TRUE(ToDataPort().empty());
    ep->Close(0);
    RunCommands();
    FireFirstOf(kTimerClose);
    EXPECT_TRUE(SentOfType(ctrl(), kCtrlClose).empty());

    Ack(ep->conn_id, base + 1);
    Ack(ep->conn_id, base + 2);
    EXPECT_EQ(ToDataPort(), (std::vector<uint32_t>{within + 1, within + 2}));
    EXPECT_EQ(ep->held_frame_nr.load(), 0u);
    for (uint32_t seq = base + 3; seq <= within + 1; ++seq) Ack(ep->conn_id, seq);
    FireFirstOf(kTimerClose);
    EXPECT_TRUE(SentOfType(ctrl(), kCtrlClose).empty()) << "one still unacknowledged";
    Ack(ep->conn_id, within + 2);
    FireFirstOf(kTimerClose);
    EXPECT_EQ(SentOfType(ctrl(), kCtrlClose).size(), 1u);
    EXPECT_EQ(ToDataPort().size(), 2u);
}

// A send that would be held answers 0 only once its frame is numbered and on its way to the
// history: where the socket numbers nothing (no transmit buffer; here a socket that cannot hold
// one), the call is refused, and nothing is left counted as held.
TEST_F(TimerTest, AHeldSendThatNumbersNothingIsRefused) {
    EndpointImpl* ep = Established();
    ep->threshold_num = 20000;
    const uint32_t last = 100 + UdpEngineImpl::kHeldBeyond;  // the next lies past the limit
    ep->acked_sqn.store(100);
    ep->now_send_sqn = last;
    engine_->running_.store(true);  // for the entry checks; no thread runs
    EXPECT_EQ(ep->send_msg("held", 4), 1);
    EXPECT_EQ(ep->SendLiteMsg("held", 4), 1);
    engine_->running_.store(false);
    EXPECT_EQ(ep->now_send_sqn, last);
    EXPECT_EQ(ep->held_frame_nr.load(), 0u);
}

// Held frames of a connection that no longer sends go with it, never sent: when it is closed,
// at its next due timer (dropped, and no longer held); when it is destroyed, with its record;
// and one whose record is read after the close is timed as a sent frame and ends when due.
// (The sanitizer tells a held frame that is never freed.)
TEST_F(TimerTest, HeldFramesGoWithTheirConnection) {
    enum End { kClosedThenDue, kDestroyed, kClosedBeforeRead };
    for (End end : {kClosedThenDue, kDestroyed, kClosedBeforeRead}) {
        SCOPED_TRACE(end);
        Make(testing::FakeEngineBag());
        EndpointImpl* ep = Established();
        ep->threshold_num = 20000;
        const uint32_t beyond = 1 + UdpEngineImpl::kHeldBeyond;
        ep->now_send_sqn = beyond + 1;
        ep->held_frame_nr.store(2);
        PutHistory(ep, 1, false);
        PutHistory(ep, beyond, false, -1, true);
        PutHistory(ep, beyond + 1, false, -1, true);
        if (end == kClosedBeforeRead) ep->connection->state.store(kClosed);
        engine_->ProcessHistory(32);
        if (end == kClosedThenDue) ep->connection->state.store(kClosed);
        if (end == kDestroyed) engine_->DestroyOrDelay(ep->conn_id);
        while (FireNext()) {
        }
        EXPECT_TRUE(ctrl()->Sent().empty());
        EXPECT_TRUE(engine_->retrans_.empty());
        if (end != kDestroyed) {
            EXPECT_EQ(Read(engine_->drop_retrans_timer_nr), 3u);
            EXPECT_EQ(ep->held_frame_nr.load(), 0u);
        }
    }
}

}  // namespace timers_test
}  // namespace rudp
}  // namespace tuk_impl
