// The control plane over kernel sockets on 127.0.0.1: the exact bytes of every control
// message against a scripted raw peer, malformed and spoofed control messages, the ack
// ordering rules, and two engines (in one process and in two) that connect, heartbeat, notice
// silence and close.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit/rudp_engine/control_messages.h"
#include "kit/rudp_engine/error_info.h"
#include "kit/rudp_engine/stack_udp_socket.h"
#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/fake_socket.h"
#include "tests/kit/rudp_engine/loopback_engines.h"
#include "tests/kit/rudp_engine/recording_engine.h"
#include "tests/kit/rudp_engine/recording_handler.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/child.h"
#include "tests/support/lossy_udp_relay.h"
#include "tests/support/rudp_frames.h"
#include "tests/support/rudp_test_config.h"
#include "tests/support/udp_peer.h"

namespace tuk_impl {
namespace rudp {
namespace control_processing_test {

using testing::ConnectTo;
using testing::EnginePtr;
using testing::Eventually;
using testing::Impl;
using testing::LiveConnections;
using testing::LogRecorder;
using testing::OfType;
using testing::PatientConnects;
using testing::RecordingHandler;
using testing::StartEngine;
namespace frames = zor_test::rudp;

constexpr uint64_t kPeerId = 0x0123456789abcdefULL;
// Event types as the handler records them. The side that closes first gets kEpClosed alone; the
// side that is told of the close gets kEndOfStream and then kEpClosed.
constexpr int kEndOfStream = 0, kConnectFail = 1, kHeartbeatTimeout = 2, kEpClosed = 3;
// In network order, as the frame builders and sockaddr_in take it.
const uint32_t kLoopback = inet_addr("127.0.0.1");

TEST(ConnectTest, InvalidRemoteAddressesAreRefused) {
    testing::FakeSockets fake;
    auto engine = testing::MakeRecordingEngine(testing::FakeEngineBag());
    // The range must be checked before the port is cut to 16 bits: 65536 would turn into 0, 70000
    // into 4464 and -1 into 65535, and the last two would pass as usable ports.
    const std::vector<std::pair<std::string, int>> cases = {
        {"127.0.0.1", 65536}, {"127.0.0.1", 70000}, {"127.0.0.1", -1},
        {"127.0.0.1", 0},     {"", 9000},           {"no.such.address", 9000}};
    for (const auto& c : cases) {
        Property p;
        if (!c.first.empty()) p.SetValue("RemoteIp", c.first);
        p.SetValue("RemotePort", c.second);
        // Replaces the text left by the previous case, so a match below can only come from this
        // Connect.
        SetErrorInfo("");
        EXPECT_EQ(engine->Connect(p), nullptr) << c.first << ":" << c.second;
        EXPECT_STREQ(UdpEngine::GetLastError(), "invalid remote address");
    }
    // A refused Connect must not leave a half-built connection in the table.
    EXPECT_TRUE(engine->live_conns_.empty());
}

// The test plays the passive peer by hand and goes through a connection's life in order: sync,
// sync_ack, heartbeat, ack, close. Each later step needs the state the earlier one left.
TEST(ControlPlaneTest, ActiveSideSpeaksTheExactMessages) {
    RecordingHandler h;
    LogRecorder log;
    EnginePtr engine = StartEngine(h, false);
    ASSERT_NE(engine, nullptr);
    UdpEngineImpl* e = Impl(engine);
    zor_test::UdpPeer peer;
    EndpointImpl* ep = ConnectTo(engine, peer.port());
    ASSERT_NE(ep, nullptr);
    const uint64_t id = ep->EndpointId();

    auto sync = peer.ReceiveMatching(OfType(kCtrlSync), testing::ScaledMs(2000));
    ASSERT_TRUE(sync);
    // The message names the data port while the datagram itself leaves from the control port. A
    // receiver learns the two addresses from these two places, as the remote port checks below
    // show for the other direction.
    EXPECT_EQ(sync->bytes, frames::SyncFrame(id, kLoopback, htons(e->data_port_)));
    EXPECT_EQ(sync->from_port, e->ctrl_port_);

    // Asks the kernel for the size in force on the live socket. Linux reports more than was
    // requested, so the test compares before and after instead of expecting an exact number.
    const auto control_buffer = [&] {
        int size = 0;
        socklen_t len = sizeof size;
        getsockopt(static_cast<StackUdpSocket*>(e->ctrl_socket_)->fd_, SOL_SOCKET, SO_RCVBUF, &size,
                   &len);
        return size;
    };
    // Has to be read before the sync_ack goes out: the buffer grows once the connection is up, and
    // a later reading could already hold the new size, leaving nothing to grow.
    const int before = control_buffer();
    const std::string answer = frames::SyncAckFrame(id, kPeerId, kLoopback, htons(4242));
    peer.SendTo(e->ctrl_port_, answer);
    ASSERT_TRUE(h.WaitConnects(1));
    EXPECT_EQ(h.connects()[0], ep);
    // Its control socket gets room for the acks of its window (512, the default) and more,
    // once the handler has set the window.
    EXPECT_TRUE(Eventually([&] { return control_buffer() > before; }));
    EXPECT_EQ(ep->peer_conn_id, kPeerId);
    EXPECT_EQ(ep->remote_data_port(), 4242);
    EXPECT_EQ(ep->remote_ctrl_port(), peer.port());
    // A second sync_ack changes nothing.
    peer.SendTo(e->ctrl_port_, answer);
    // The log line shows that the repeat has been handled. Without this wait the counts below
    // could be checked before it arrived and would prove nothing.
    EXPECT_TRUE(Eventually(
        [&] { return log.Saw("connection <" + std::to_string(id) + "> state is not SyncSend"); }));
    EXPECT_EQ(h.connects().size(), 1u);
    EXPECT_EQ(Read(e->process_sync_ack_nr), 1u);

    auto beat = peer.ReceiveMatching(OfType(kCtrlHeartbeat), testing::ScaledMs(2000));
    ASSERT_TRUE(beat);
    // The first id is the receiver's and the second the sender's, so the two directions carry the
    // same pair swapped.
    EXPECT_EQ(beat->bytes, frames::HeartbeatFrame(kPeerId, id));
    EXPECT_EQ(beat->from_port, e->ctrl_port_);
    peer.SendTo(e->ctrl_port_, frames::HeartbeatFrame(id, kPeerId));
    EXPECT_TRUE(Eventually([&] { return Read(e->process_hbt_nr) >= 1; }));

    // Acks leave from the ack socket, not from the control port.
    Command* cmd = e->AllocAckCommand();
    ASSERT_NE(cmd, nullptr);
    // The command names the connection by its local id. The engine puts the peer's id into the
    // frame, which is why the ack below carries kPeerId with seq 7.
    cmd->conn_id = id;
    cmd->seq = 7;
    e->PostCommand(cmd);
    auto ack = peer.ReceiveMatching(OfType(kCtrlAck), testing::ScaledMs(2000));
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->bytes, frames::AckFrame(kPeerId, 7));
    EXPECT_NE(ack->from_port, e->ctrl_port_);

    ep->Close(0);
    // The close goes out four times, so losing a datagram or two does not hide it from the peer.
    // The peer answers none of them and kEpClosed still follows. ReceiveMatching lets heartbeats
    // that arrive in between pass by.
    for (int i = 0; i < 4; ++i) {
        auto close = peer.ReceiveMatching(OfType(kCtrlClose), testing::ScaledMs(2000));
        ASSERT_TRUE(close) << i;
        EXPECT_EQ(close->bytes, frames::CloseFrame(kPeerId));
    }
    ASSERT_TRUE(h.WaitEvent(kEpClosed));
    // Once closed, the endpoint has dropped its peer's address and the engine no longer lists the
    // connection. There is no kEndOfStream, because the close came from this side.
    EXPECT_EQ(ep->remote_ctrl_port(), 0);
    EXPECT_EQ(LiveConnections(e), 0u);
    EXPECT_EQ(h.Count(kEndOfStream), 0);
}

TEST(ControlPlaneTest, PassiveSideAnswersSyncOnceAndRepeatsTheAnswer) {
    RecordingHandler h;
    LogRecorder log;
    EnginePtr engine = StartEngine(h, true);
    ASSERT_NE(engine, nullptr);
    UdpEngineImpl* e = Impl(engine);
    zor_test::UdpPeer peer;
    const std::string sync = frames::SyncFrame(kPeerId, kLoopback, htons(4343));

    peer.SendTo(e->ctrl_port_, sync);
    auto answer = peer.ReceiveMatching(OfType(kCtrlSyncAck), testing::ScaledMs(2000));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->bytes.size(), 32u);
    // The engine picks its own id, so the test has to read it from the answer. It follows the
    // type, the gap and the peer's id, at offset 16.
    const uint64_t id = frames::GetU64(answer->bytes, 16);
    EXPECT_EQ(answer->bytes, frames::SyncAckFrame(kPeerId, id, kLoopback, htons(e->data_port_)));

    // The peer's resent sync gets the same answer and nothing more.
    peer.SendTo(e->ctrl_port_, sync);
    auto again = peer.ReceiveMatching(OfType(kCtrlSyncAck), testing::ScaledMs(2000));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, answer->bytes);
    // Repeated syncs are counted too, although they build nothing new.
    EXPECT_TRUE(Eventually([&] { return Read(e->process_sync_nr) == 2; }));
    // Until the peer shows it got the answer there is a half-open entry and nothing else:
    // no connection, and the application has not heard of it.
    EXPECT_EQ(testing::HalfOpenCount(e), 1u);
    EXPECT_EQ(LiveConnections(e), 0u);
    EXPECT_TRUE(h.connects().empty());
    // The id in this heartbeat was sent only in the sync_ack, so using it shows that the peer got
    // the answer. That turns the half-open entry into a connection, and the same message is also
    // counted as its first heartbeat, so process_hbt_nr reaches 1 below.
    peer.SendTo(e->ctrl_port_, frames::HeartbeatFrame(id, kPeerId));
    ASSERT_TRUE(h.WaitConnects(1));
    EXPECT_EQ(testing::HalfOpenCount(e), 0u);
    EXPECT_EQ(LiveConnections(e), 1u);
    EndpointImpl* ep = h.connects()[0];
    EXPECT_EQ(ep->EndpointId(), id);
    EXPECT_EQ(ep->peer_conn_id, kPeerId);
    EXPECT_EQ(ep->remote_data_port(), 4343);
    EXPECT_EQ(h.connects().size(), 1u);
    EXPECT_TRUE(Eventually([&] { return Read(e->process_hbt_nr) == 1; }));

    auto beat = peer.ReceiveMatching(OfType(kCtrlHeartbeat), testing::ScaledMs(2000));
    ASSERT_TRUE(beat);
    EXPECT_EQ(beat->bytes, frames::HeartbeatFrame(kPeerId, id));

    // Close and heartbeat count only from the peer's control address.
    zor_test::UdpPeer stranger;
    stranger.SendTo(e->ctrl_port_, frames::HeartbeatFrame(id, kPeerId));
    stranger.SendTo(e->ctrl_port_, frames::CloseFrame(id));
    EXPECT_TRUE(Eventually([&] {
        return log.Saw("connection <" + std::to_string(id) +
                       "> ignores close message from <127.0.0.1:" +
                       std::to_string(stranger.port()) + ">, not its peer");
    }));
    EXPECT_TRUE(log.Saw("ignores heartbeat message"));
    EXPECT_EQ(ep->connection->state.load(), kEstablished);
    EXPECT_EQ(Read(e->process_hbt_nr), 1u);

    // The same bytes that were ignored from the stranger now end the connection, because they come
    // from the address that sent the sync.
    peer.SendTo(e->ctrl_port_, frames::CloseFrame(id));
    ASSERT_TRUE(h.WaitEvent(kEpClosed));
    ASSERT_EQ(h.events().size(), 2u);
    EXPECT_EQ(h.events()[0].type, kEndOfStream);
    EXPECT_EQ(h.events()[0].ep, ep);
    EXPECT_TRUE(Eventually([&] { return Read(e->process_close_nr) == 1; }));
    EXPECT_EQ(LiveConnections(e), 0u);
    // A close once it is gone only warns.
    peer.SendTo(e->ctrl_port_, frames::CloseFrame(id));
    EXPECT_TRUE(Eventually([&] {
        return log.Saw("cannot find conneciton <" + std::to_string(id) +
                       "> in hash map, maybe conneciton is invalid");
    }));
}

// The receive thread writes the peer map for a handshake it completes outside the half-open
// lock: a sync the peer repeats in between finds the completion's mark instead, waits for the
// connection, and makes no second entry under a new id. An engine that is never started: the
// test plays both threads.
TEST(ControlPlaneTest, ASyncRepeatedWhileItsHandshakeCompletesMakesNoSecondEntry) {
    testing::FakeSockets fake;
    RecordingHandler h;
    LogRecorder log;
    Property props = testing::FakeEngineBag();
    testing::PutHandlers(props, h, true);
    auto e = std::make_unique<UdpEngineImpl>();
    ASSERT_EQ(e->Init(props), 0) << UdpEngine::GetLastError();
    // FakeSockets is in place before Init, so the engine's control socket is a fake that records
    // what is sent. It is declared first and therefore outlives the engine.
    auto* ctrl = static_cast<testing::FakeSocket*>(e->ctrl_socket_);
    auto address = [](uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = kLoopback;
        a.sin_port = htons(port);
        return a;
    };
    // The control and data ports differ, as they do for a real engine, so the data frame comes
    // from another address than the sync did.
    const sockaddr_in peer_ctrl = address(9000), peer_data = address(9001);
    const std::string sync = frames::SyncFrame(kPeerId, kLoopback, htons(9001));
    // Gathers the engine ids named in all sync_acks sent so far. Repeated answers with one id
    // collapse into a single element; a second entry for the same peer would show as a second id.
    auto answers = [&] {
        std::set<uint64_t> ids;
        for (const auto& d : ctrl->Sent())
            if (frames::GetU32(d.bytes, 0) == kCtrlSyncAck) ids.insert(frames::GetU64(d.bytes, 16));
        return ids;
    };
    e->ProcessCtrlMessage(sync.data(), static_cast<uint32_t>(sync.size()), peer_ctrl);
    ASSERT_EQ(answers().size(), 1u);
    const uint64_t id = *answers().begin();

    // The receive thread has taken the entry for the peer's data frame; the map waits.
    HalfOpen taken;
    // From here until the map is written the peer has neither a half-open entry nor a record in
    // the map. Only the mark this call leaves in completing_ tells a repeated sync that a
    // handshake is under way.
    ASSERT_EQ(e->TakeHalfOpen(id, peer_data, UdpEngineImpl::Via::kData, true, &taken),
              UdpEngineImpl::HalfOpenTake::kTaken);
    // Needs a thread of its own: the call waits for a mark that the test thread clears further
    // down.
    std::thread manager(
        [&] { e->ProcessCtrlMessage(sync.data(), static_cast<uint32_t>(sync.size()), peer_ctrl); });
    const std::string arrived = "remote_connection id <" + std::to_string(kPeerId) + ">";
    // Each sync logs its arrival once. The second line therefore shows that the manager thread is
    // inside ProcessCtrlMessage and on its way to the wait.
    EXPECT_TRUE(Eventually([&] {
        int n = 0;
        for (const auto& entry : log.logger().entries())
            n += entry.detail.find(arrived) != std::string::npos;
        return n == 2;
    }));
    usleep(5000);  // well inside the wait by now
    // Then the map, then the mark, as the receive thread does; its connection was not made.
    e->SetConnInfo(kPeerId, PeerAddrKey(kLoopback, htons(9000)), id);
    e->completing_[UdpEngineImpl::kCompletingOnReceive].store(0);
    manager.join();
    EXPECT_EQ(testing::HalfOpenCount(e.get()), 0u);
    EXPECT_EQ(answers(), std::set<uint64_t>{id});
    // The repeated sync found the id through the map and then looked for its connection, which
    // this test never builds. The warning shows it took that path and did not start a new
    // handshake.
    EXPECT_TRUE(log.Saw("can not find valid connection, id <" + std::to_string(id) + ">"));
}

TEST(ControlPlaneTest, MalformedControlMessagesBuildAndAnswerNothing) {
    RecordingHandler h;
    LogRecorder log;
    EnginePtr engine = StartEngine(h, true);
    ASSERT_NE(engine, nullptr);
    UdpEngineImpl* e = Impl(engine);
    zor_test::UdpPeer peer;
    const std::string sync = frames::SyncFrame(kPeerId, kLoopback, htons(4343));
    struct Case {
        std::string bytes;
        std::string logged;  // empty: dropped without a line
    };
    // Keeps a sync's body and length and changes only the leading type word, so the type alone
    // decides.
    std::string type7 = sync;
    frames::PutU32(&type7, 0, 7);
    // The cut messages are one byte under their minimum: 23 of 24 for sync, 19 of 20 for ack, 31
    // of 32 for sync_ack. Ids 96 to 99 differ so that a log line points to its row. The last row
    // must log a text no earlier row logs, because the wait below takes it as the sign that all
    // rows were handled.
    const std::vector<Case> cases = {
        {sync.substr(0, 4), ""},
        {sync.substr(0, 23), ""},
        {type7, ""},
        {frames::DataFrame(1, 0, 1, "x"), ""},
        {frames::AckFrame(99, 1).substr(0, 19), ""},
        {frames::SyncAckFrame(99, 1, kLoopback, 1).substr(0, 31), ""},
        {frames::SyncFrame(0, kLoopback, htons(4343)), "sync message without connection id"},
        {frames::AckFrame(99, 1), "cannot find conneciton <99> in hash map, maybe"},
        {frames::HeartbeatFrame(98, 1), "cannot find conneciton <98> in hash map, maybe"},
        {frames::CloseFrame(97), "cannot find conneciton <97> in hash map, maybe"},
        {frames::HeartbeatFrame(0, 1), "cannot find conneciton <0> in hash map, maybe"},
        {frames::CloseFrame(0), "cannot find conneciton <0> in hash map, maybe"},
        {frames::SyncAckFrame(96, 1, kLoopback, 1), "cannot find conneciton <96> in hash map"},
    };
    for (const Case& c : cases) peer.SendTo(e->ctrl_port_, c.bytes);
    // Control messages are handled in order: once the last is logged, all were seen.
    ASSERT_TRUE(Eventually([&] { return log.Saw(cases.back().logged); }));
    for (const Case& c : cases) {
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.Saw(c.logged)) << c.logged;
        }
    }
    EXPECT_FALSE(peer.Receive(50));
    EXPECT_EQ(LiveConnections(e), 0u);
    EXPECT_TRUE(h.connects().empty());
    // The counters cover only messages that were acted on, so neither malformed ones nor those for
    // an unknown id may move them.
    EXPECT_EQ(Read(e->process_sync_nr) + Read(e->process_ack_nr) + Read(e->process_hbt_nr) +
                  Read(e->process_close_nr) + Read(e->process_sync_ack_nr),
              0u);
}

TEST(ControlPlaneTest, WithoutAnAcceptHandlerASyncIsRefused) {
    RecordingHandler h;
    LogRecorder log;
    EnginePtr engine = StartEngine(h, false);
    ASSERT_NE(engine, nullptr);
    zor_test::UdpPeer peer;
    peer.SendTo(Impl(engine)->ctrl_port_, frames::SyncFrame(kPeerId, kLoopback, htons(4343)));
    // The refusal is awaited first, so the silence checked next comes after the sync was handled
    // and not before.
    EXPECT_TRUE(Eventually([&] { return log.Saw("no accept handler"); }));
    EXPECT_FALSE(peer.Receive(50));
    EXPECT_EQ(LiveConnections(Impl(engine)), 0u);
}

// An ack covers one sequence number. acked_sqn moves only over an unbroken run, and acks that come
// ahead of a gap wait in early_acks: after 1, ack 3 is held, and ack 2 then moves acked_sqn to 3
// and empties the set.
TEST(AckOrderTest, AcksAdvanceInOrderAndIgnoreRepeatsAndTheUnsent) {
    testing::FakeSockets fake;
    auto engine = testing::MakeRecordingEngine(testing::FakeEngineBag());
    Connection* c = engine->BuildConnDataStructure();
    EndpointImpl* ep = engine->NewEndpoint();
    // Links connection and endpoint by hand, as a finished handshake would leave them, so that an
    // ack can find the endpoint through conn_id without any traffic.
    ep->conn_id = c->conn_id.load();
    ep->connection = c;
    c->endpoint = ep;
    c->state.store(kEstablished);
    sockaddr_in from{};
    struct Step {
        uint32_t seq;
        uint32_t acked;
        std::set<uint32_t> early;
    };
    // The start value goes into acked_sqn and sent into now_send_sqn; acks beyond what was sent
    // are ignored. Each step gives the ack's seq and the acked_sqn and early_acks expected right
    // after it.
    struct Case {
        uint32_t start, sent;
        std::vector<Step> steps;
        std::set<uint32_t> pending;  // acks without a timer, for the history phase
    };
    // Order goes by distance modulo 2^32, not by value. With acked at 3, 0xFFFFFFF0 lies 19 behind
    // and is dropped. In the wrap case ack 1 is 3 ahead of 0xFFFFFFFE while now_send_sqn is 4
    // ahead, so it is held; 0xFFFFFFFF advances by one, and 0 then takes 1 along.
    const std::vector<Case> cases = {
        {0,
         10,
         {{1, 1, {}},
          {3, 1, {3}},
          {2, 3, {}},
          {3, 3, {}},           // seen before
          {2, 3, {}},           // seen before
          {20, 3, {}},          // never sent
          {0xFFFFFFF0, 3, {}},  // far behind
          {6, 3, {6}},
          {6, 3, {6}},  // repeated early ack
          {4, 4, {6}},
          {5, 6, {}}},
         {1, 2, 3, 4, 5, 6}},
        // Across the 32-bit wrap.
        {0xFFFFFFFE,
         2,
         {{1, 0xFFFFFFFE, {1}}, {0xFFFFFFFF, 0xFFFFFFFF, {1}}, {0, 1, {}}},
         {0xFFFFFFFF, 0, 1}},
    };
    for (const Case& k : cases) {
        // All cases share one connection, so everything an ack can change is put back first;
        // otherwise early or pending acks of the previous case would leak into this one.
        ep->acked_sqn.store(k.start);
        ep->now_send_sqn = k.sent;
        ep->early_acks.clear();
        engine->pending_acks_.clear();
        for (const Step& s : k.steps) {
            const std::string ack = frames::AckFrame(ep->conn_id, s.seq);
            // The qualified name calls the engine's own handler directly, even where the recording
            // engine overrides it.
            engine->UdpEngineImpl::ProcessCtrlMessage(ack.data(), ack.size(), from);
            EXPECT_EQ(ep->acked_sqn.load(), s.acked) << s.seq;
            EXPECT_EQ(ep->early_acks, s.early) << s.seq;
        }
        const auto& pending = engine->pending_acks_[ep->conn_id];
        // Both early and in-order acks end up here, but not 20, which was never sent, nor
        // 0xFFFFFFF0. Comparing as sets leaves the order of arrival out.
        EXPECT_EQ(std::set<uint32_t>(pending.begin(), pending.end()), k.pending);
    }
    // Every ack handled, including the ignored ones, must give back the reference it took on the
    // connection.
    EXPECT_EQ(c->ref_count.load(), 0);
}

TEST(EnginePairTest, ConnectHeartbeatAndCloseBetweenTwoEngines) {
    RecordingHandler server_h, client_h;
    EnginePtr server = StartEngine(server_h, true, PatientConnects);
    EnginePtr client = StartEngine(client_h, false, PatientConnects);
    ASSERT_TRUE(server && client);
    EndpointImpl* ep = ConnectTo(client, Impl(server)->ctrl_port_);
    ASSERT_NE(ep, nullptr);
    ASSERT_TRUE(client_h.WaitConnects(1));
    ASSERT_TRUE(server_h.WaitConnects(1));
    EndpointImpl* peer_ep = server_h.connects()[0];
    // Each side's peer id must be the id the other side gave its own endpoint. If the two were
    // mixed up, heartbeats and closes would name connections the receiver does not have.
    EXPECT_EQ(peer_ep->peer_conn_id, ep->EndpointId());
    EXPECT_EQ(ep->peer_conn_id, peer_ep->EndpointId());
    EXPECT_EQ(ep->remote_data_port(), Impl(server)->data_port_);
    EXPECT_EQ(peer_ep->remote_data_port(), Impl(client)->data_port_);
    // Several heartbeats each way show that the exchange keeps going after the handshake, so the
    // absence of timeouts below is tested on a running connection.
    EXPECT_TRUE(Eventually([&] {
        return Read(Impl(server)->process_hbt_nr) >= 3 && Read(Impl(client)->process_hbt_nr) >= 3;
    }));
    EXPECT_EQ(server_h.Count(kHeartbeatTimeout) + client_h.Count(kHeartbeatTimeout), 0);

    ep->Close(0);
    ASSERT_TRUE(server_h.WaitEvent(kEpClosed));
    EXPECT_EQ(server_h.Count(kEndOfStream), 1);
    ASSERT_TRUE(client_h.WaitEvent(kEpClosed));
    EXPECT_EQ(client_h.Count(kEndOfStream), 0);
    EXPECT_TRUE(Eventually([&] { return LiveConnections(Impl(client)) == 0; }));
    EXPECT_EQ(LiveConnections(Impl(server)), 0u);
}

TEST(EnginePairTest, SilenceRaisesHeartbeatTimeoutOnBothSides) {
    RecordingHandler server_h, client_h;
    EnginePtr server = StartEngine(server_h, true, PatientConnects);
    EnginePtr client = StartEngine(client_h, false, PatientConnects);
    ASSERT_TRUE(server && client);
    // The client takes the relay's port for the server's control port, so control messages of both
    // directions pass through it and one switch can silence both sides.
    zor_test::LossyUdpRelay relay(Impl(server)->ctrl_port_);
    ASSERT_NE(ConnectTo(client, relay.port()), nullptr);
    ASSERT_TRUE(client_h.WaitConnects(1));
    ASSERT_TRUE(server_h.WaitConnects(1));
    // Heartbeats must have flowed before the cut, so that the timeouts come from the silence and
    // not from a connection that never got going.
    EXPECT_TRUE(Eventually([&] { return Read(Impl(server)->process_hbt_nr) >= 2; }));
    EXPECT_EQ(server_h.Count(kHeartbeatTimeout) + client_h.Count(kHeartbeatTimeout), 0);

    relay.SetBlackhole(true);
    EXPECT_TRUE(client_h.WaitEvent(kHeartbeatTimeout));
    EXPECT_TRUE(server_h.WaitEvent(kHeartbeatTimeout));
    // The engine only reports: the connections stand until the application closes them.
    EXPECT_EQ(client_h.Count(kEpClosed) + server_h.Count(kEpClosed), 0);
    relay.SetBlackhole(false);
}

TEST(EnginePairTest, AConnectNobodyAnswersFails) {
    RecordingHandler h;
    EnginePtr engine = StartEngine(h, false);
    ASSERT_NE(engine, nullptr);
    // A bound socket that never replies. With no socket on the port the kernel could report it
    // unreachable, which is a different failure from silence.
    zor_test::UdpPeer silent;
    EndpointImpl* ep = ConnectTo(engine, silent.port());
    ASSERT_NE(ep, nullptr);
    ASSERT_TRUE(h.WaitEvent(kConnectFail));
    // The socket has queued the syncs while the test waited for the failure. They are counted
    // afterwards, until 50 ms pass without another.
    int syncs = 0;
    while (silent.ReceiveMatching(OfType(kCtrlSync), 50)) ++syncs;
    EXPECT_EQ(syncs, 5);  // ReconnectTimes
    EXPECT_TRUE(Eventually([&] { return LiveConnections(Impl(engine)) == 0; }));
    // A failed connect is reported by kConnectFail alone, although its connection is removed as
    // well.
    EXPECT_EQ(h.Count(kEpClosed), 0);
    EXPECT_FALSE(silent.Receive(20));  // no close: the peer never gave an id
}

// The passive engine of the two-process test; the active one runs in a child process.
TEST(TwoProcessTest, AChildProcessConnectsAndCloses) {
    RecordingHandler h;
    EnginePtr engine = StartEngine(h, true);
    ASSERT_NE(engine, nullptr);
    // Runs this test binary again with only the child test selected and hands it the control port
    // through the environment. The engine's own threads serve the child meanwhile, so the events
    // checked below may already be recorded when this returns.
    const auto result = zor_test::RunSelf(
        "TwoProcessChild.*", {{"ZOR_RUDP_PEER_PORT", std::to_string(Impl(engine)->ctrl_port_)}});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    ASSERT_TRUE(h.WaitConnects(1));
    EXPECT_TRUE(h.WaitEvent(kEndOfStream));
    EXPECT_TRUE(h.WaitEvent(kEpClosed));
}

// The active half of the test above. A failed check here makes the child exit with a nonzero code,
// which the parent reports together with the child's output.
TEST(TwoProcessChild, ConnectsHeartbeatsAndCloses) {
    ZOR_CHILD_ONLY();
    const char* port = std::getenv("ZOR_RUDP_PEER_PORT");
    ASSERT_NE(port, nullptr);
    RecordingHandler h;
    EnginePtr engine = StartEngine(h, false);
    ASSERT_NE(engine, nullptr);
    EndpointImpl* ep = ConnectTo(engine, static_cast<uint16_t>(std::atoi(port)));
    ASSERT_NE(ep, nullptr);
    ASSERT_TRUE(h.WaitConnects(1));
    // The parent's heartbeats reach this process.
    ASSERT_TRUE(Eventually([&] { return Read(Impl(engine)->process_hbt_nr) >= 2; }));
    ep->Close(0);
    // Waits for the close to finish before the engine goes out of scope and the process ends; the
    // parent still has to hear the close to get its own two events.
    ASSERT_TRUE(h.WaitEvent(kEpClosed));
}

}  // namespace control_processing_test
}  // namespace rudp
}  // namespace tuk_impl
