// Whole connection lives between engines on 127.0.0.1, as an application sees them: what it
// sent before Close still arrives, connect requests nobody follows up cost nothing lasting and
// are never heard of, and connect/close cycles keep memory where the live connections put it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kit/rudp_engine/engine_clock.h"
#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/loopback_engines.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/heap_count.h"
#include "tests/support/lossy_udp_relay.h"
#include "tests/support/rudp_frames.h"
#include "tests/support/udp_peer.h"

namespace tuk_impl {
namespace rudp {
namespace connection_life_test {

using testing::ConnectTo;
using testing::ConnectToRawPeer;
using testing::EnginePtr;
using testing::Eventually;
using testing::Impl;
using testing::LiveConnections;
using testing::LogRecorder;
using testing::OfType;
using testing::RecordingHandler;
using testing::ScaledMs;
using testing::StartEngine;
using Action = zor_test::LossyUdpRelay::Action;
using Direction = zor_test::LossyUdpRelay::Direction;
namespace frames = zor_test::rudp;

constexpr int kEndOfStream = 0, kHeartbeatTimeout = 2, kEpClosed = 3;
const uint32_t kLoopback = inet_addr("127.0.0.1");

// For tests that count what arrives: a close gives up waiting for acknowledgements only after
// the heartbeat timeout, and a connect after its attempts, so both are kept far above the
// stalls of a loaded machine; nothing waits for them when all goes well.
void Patient(Property& p) {
    p.SetValue("HeartbeatTimeoutMicro", static_cast<unsigned long>(ScaledMs(10000)) * 1000);
    p.SetValue("ReconnectTimes", 40);
}

size_t RecordsMade(UdpEngineImpl* e) {
    e->LockLive();
    const size_t n = e->all_conns_.size();
    e->UnlockLive();
    return n;
}

size_t PeerMapEntries(UdpEngineImpl* e) {
    std::lock_guard<std::mutex> lock(e->conn_info_mutex_);
    return e->conn_info_.size();
}

// ---- Send, then close at once ----------------------------------------------------------------

// A client engine that connects N times to a server engine, directly or through relays that
// lose the first copy of every data frame; each connection sends one message and closes at
// once.
class SendThenCloseTest : public ::testing::TestWithParam<bool> {};

TEST_P(SendThenCloseTest, EverythingSentBeforeACloseArrives) {
    const bool lossy = GetParam();
    RecordingHandler server_h, client_h;
    EnginePtr server = StartEngine(server_h, true, Patient);
    EnginePtr client = StartEngine(client_h, false, Patient);
    ASSERT_TRUE(server && client);
    uint16_t port = Impl(server)->ctrl_port_;

    // Data frames pass the data relay, which also takes the resends from the client's control
    // port; the control relay points the client's data at it.
    zor_test::LossyUdpRelay data_relay(Impl(server)->data_port_);
    zor_test::LossyUdpRelay ctrl_relay(Impl(server)->ctrl_port_);
    if (lossy) {
        const uint16_t data_relay_port = htons(data_relay.port());
        ctrl_relay.SetRule([=](Direction d, std::string& bytes) {
            if (d == Direction::kToClient && bytes.size() == 32 && frames::GetU32(bytes, 0) == 2)
                std::memcpy(&bytes[28], &data_relay_port, 2);
            return Action::kPass;
        });
        std::set<std::pair<uint64_t, uint32_t>> seen;  // the relay thread's own
        data_relay.SetRule([seen](Direction, std::string& bytes) mutable {
            frames::DataFrameView f;
            if (!frames::ParseDataFrame(bytes, &f) || f.frame_type != frames::kDataType)
                return Action::kPass;
            return seen.insert({f.peer_conn_id, f.seq}).second ? Action::kDrop : Action::kPass;
        });
        port = ctrl_relay.port();
    }

    constexpr int kConnections = 50;
    std::vector<std::string> sent;
    // Engines without an established connection sleep where they would poll.
    EXPECT_FALSE(Impl(client)->Polling());
    EXPECT_FALSE(Impl(server)->Polling());
    for (int i = 0; i < kConnections; ++i) {
        EndpointImpl* ep = ConnectTo(client, port);
        ASSERT_NE(ep, nullptr);
        ASSERT_TRUE(client_h.WaitConnects(static_cast<size_t>(i) + 1)) << i;
        EXPECT_TRUE(Impl(client)->Polling());
        sent.push_back("message " + std::to_string(i));
        ASSERT_EQ(ep->send_msg(sent.back().data(), static_cast<unsigned>(sent.back().size())), 0);
        ep->Close(0);
    }
    // Every close reaches the server after what its connection sent.
    ASSERT_TRUE(server_h.WaitEvent(kEndOfStream, kConnections, 30000))
        << server_h.Count(kEndOfStream);
    std::vector<std::string> received;
    for (const auto& m : server_h.messages()) received.push_back(m.bytes);
    std::cout << "delivered " << received.size() << " of " << kConnections << "\n";
    EXPECT_EQ(std::multiset<std::string>(received.begin(), received.end()),
              std::multiset<std::string>(sent.begin(), sent.end()));
    if (lossy) EXPECT_GE(data_relay.dropped(), static_cast<uint64_t>(kConnections));
    // The client's side of each connection goes after its close messages.
    EXPECT_TRUE(client_h.WaitEvent(kEpClosed, kConnections));
    // Every connection counted once, and gone: both engines sleep again.
    EXPECT_TRUE(Eventually([&] { return !Impl(client)->Polling() && !Impl(server)->Polling(); }))
        << Impl(client)->established_nr_.load() << " " << Impl(server)->established_nr_.load();
}

INSTANTIATE_TEST_SUITE_P(DirectAndLosingFirstCopies, SendThenCloseTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LosingFirstCopies" : "Direct";
                         });

// A raw peer that reads the client's frames and acknowledges only when the test says so.
class CloseDrainTest : public ::testing::Test {
protected:
    void SetUp() override {
        client_ = StartEngine(h_, false, [](Property& p) { p.SetValue("ReconnectTimes", 40); });
        ASSERT_NE(client_, nullptr);
        ep_ = ConnectToRawPeer(client_, h_, ctrl_, data_, kPeerId);
        ASSERT_NE(ep_, nullptr);
    }
    // The next data frame the peer receives, with its sequence number.
    uint32_t NextDataSeq() {
        auto d = data_.ReceiveMatching(OfType(frames::kDataType), ScaledMs(2000));
        EXPECT_TRUE(d);
        if (!d) return 0;
        frames::DataFrameView f;
        EXPECT_TRUE(frames::ParseDataFrame(d->bytes, &f));
        EXPECT_EQ(f.peer_conn_id, kPeerId);
        return f.seq;
    }
    // Whether a close message waits at the control peer (heartbeats are passed over).
    bool CloseArrived() {
        while (auto d = ctrl_.Receive(0))
            if (frames::GetU32(d->bytes, 0) == frames::kClose) return true;
        return false;
    }

    static constexpr uint64_t kPeerId = 0x5151;
    RecordingHandler h_;
    EnginePtr client_;
    zor_test::UdpPeer ctrl_, data_;
    EndpointImpl* ep_ = nullptr;
};

TEST_F(CloseDrainTest, TheCloseWaitsUntilWhatWasSentIsAcknowledged) {
    ASSERT_EQ(ep_->send_msg("last words", 10), 0);
    ep_->Close(0);
    EXPECT_EQ(ep_->send_msg("too late", 8), 1);  // a closing connection takes nothing more
    ASSERT_EQ(NextDataSeq(), 1u);
    // Resent as long as it is not acknowledged, and the close holds back meanwhile.
    ASSERT_EQ(NextDataSeq(), 1u);
    ASSERT_EQ(NextDataSeq(), 1u);
    EXPECT_FALSE(CloseArrived());
    EXPECT_EQ(h_.Count(kEpClosed), 0);

    ctrl_.SendTo(Impl(client_)->ctrl_port_, frames::AckFrame(ep_->EndpointId(), 1));
    auto close = ctrl_.ReceiveMatching(OfType(frames::kClose), ScaledMs(2000));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->bytes, frames::CloseFrame(kPeerId));
    ASSERT_TRUE(h_.WaitEvent(kEpClosed));
    EXPECT_EQ(LiveConnections(Impl(client_)), 0u);
}

TEST_F(CloseDrainTest, APeerThatNeverAcknowledgesGetsTheCloseAfterTheHeartbeatTimeout) {
    LogRecorder log;
    UdpEngineImpl* e = Impl(client_);
    ASSERT_EQ(ep_->send_msg("unheard", 7), 0);
    const auto closed_at = std::chrono::steady_clock::now();
    ep_->Close(0);
    auto close = ctrl_.ReceiveMatching(OfType(frames::kClose), ScaledMs(5000));
    ASSERT_TRUE(close);
    const auto waited = std::chrono::steady_clock::now() - closed_at;
    EXPECT_GE(waited, std::chrono::microseconds(e->heartbeat_timeout_us_));
    EXPECT_TRUE(log.Saw("closes with frames up to <1> not acknowledged, last acknowledged <0>"));
    ASSERT_TRUE(h_.WaitEvent(kEpClosed));
    // The application closed it: its silence is nobody's news any more.
    EXPECT_EQ(h_.Count(kHeartbeatTimeout), 0);
}

// A connect may give its connection a heartbeat timeout of its own (HeartbeatTimeoutMicro in
// its bag, as a session gives three of its heartbeat intervals): the peer's silence is told
// after that, not after the engine's, and a close waits that long at most for acknowledgements.
// Other connections keep the engine's.
TEST(HeartbeatTimeoutTest, AConnectsOwnTimeoutGovernsItsSilenceAndItsClose) {
    RecordingHandler h;
    // The engine's own timeout far beyond what the test waits.
    EnginePtr client = StartEngine(h, false, Patient);
    ASSERT_NE(client, nullptr);
    UdpEngineImpl* e = Impl(client);
    const uint64_t own_us = static_cast<uint64_t>(ScaledMs(400)) * 1000;
    zor_test::UdpPeer ctrl, data;
    auto connect = [&](uint64_t timeout_us, uint64_t peer_id) -> EndpointImpl* {
        const size_t before = h.connects().size();
        Property bag;
        bag.SetValue("RemoteIp", "127.0.0.1");
        bag.SetValue("RemotePort", static_cast<int>(ctrl.port()));
        if (timeout_us != 0) bag.SetValue("HeartbeatTimeoutMicro", static_cast<unsigned long>(timeout_us));
        auto* ep = static_cast<EndpointImpl*>(e->Connect(bag));
        if (!ep || !ctrl.ReceiveMatching(OfType(frames::kSync), ScaledMs(2000))) return nullptr;
        ctrl.SendTo(e->ctrl_port_, frames::SyncAckFrame(ep->EndpointId(), peer_id, kLoopback,
                                                        htons(data.port())));
        return h.WaitConnects(before + 1) ? ep : nullptr;
    };
    EndpointImpl* plain = connect(0, 0x71);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->connection->heartbeat_timeout_us, e->heartbeat_timeout_us_);

    const auto established = std::chrono::steady_clock::now();
    EndpointImpl* own = connect(own_us, 0x72);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->connection->heartbeat_timeout_us, own_us);
    // The peer never sends a heartbeat.
    ASSERT_TRUE(h.WaitEvent(kHeartbeatTimeout, 1));
    const auto silent = std::chrono::steady_clock::now() - established;
    EXPECT_GE(silent, std::chrono::microseconds(own_us));
    EXPECT_LT(silent, std::chrono::microseconds(own_us) + std::chrono::milliseconds(ScaledMs(2000)));
    ASSERT_EQ(h.events().size(), 1u);
    EXPECT_EQ(h.events()[0].ep, own);

    // What it sends is never acknowledged: its close goes after its own timeout.
    ASSERT_EQ(own->send_msg("unheard", 7), 0);
    const auto closed_at = std::chrono::steady_clock::now();
    own->Close(1);
    bool closed = false;
    while (!closed) {
        auto d = ctrl.ReceiveMatching(OfType(frames::kClose), ScaledMs(5000));
        ASSERT_TRUE(d) << "no close message";
        closed = d->bytes == frames::CloseFrame(0x72);
    }
    const auto waited = std::chrono::steady_clock::now() - closed_at;
    EXPECT_GE(waited, std::chrono::microseconds(own_us));
    EXPECT_LT(waited, std::chrono::microseconds(own_us) + std::chrono::milliseconds(ScaledMs(2000)));
    plain->Close(1);
}

// ---- Connect requests nobody follows up ------------------------------------------------------

TEST(HandshakeTest, SpoofedConnectRequestsRaiseNothingAndCostNothingLasting) {
    RecordingHandler h;
    EnginePtr server = StartEngine(h, true);
    ASSERT_NE(server, nullptr);
    UdpEngineImpl* e = Impl(server);
    zor_test::UdpPeer spoofer;
    constexpr int kRequests = 100;

    // One round of 24-byte connect requests from a raw socket that never answers; returns the
    // heap bytes held once the engine has dropped them all.
    uint64_t next_id = 1000;
    auto round = [&] {
        for (int i = 0; i < kRequests; ++i)
            spoofer.SendTo(e->ctrl_port_, frames::SyncFrame(next_id++, kLoopback, htons(9)));
        int answers = 0;
        while (auto d = spoofer.ReceiveMatching(OfType(frames::kSyncAck), ScaledMs(2000)))
            if (++answers == kRequests) break;
        EXPECT_EQ(answers, kRequests);
        // Each waited half-open until its handshake timeout, and went.
        EXPECT_TRUE(Eventually([&] { return testing::HalfOpenCount(e) == 0; }, 10000))
            << testing::HalfOpenCount(e);
        // Nothing but the answers ever went to the spoofed address: no heartbeats.
        while (auto d = spoofer.Receive(0))
            EXPECT_EQ(frames::GetU32(d->bytes, 0), static_cast<uint32_t>(frames::kSyncAck));
        return zor_test::HeapCount::LiveBytes();
    };

    const int64_t before = zor_test::HeapCount::LiveBytes();
    const int64_t after_first = round();
    const int64_t after_second = round();
    // The application never heard of any of them, and none got a connection's record, buffers
    // or peer entry.
    EXPECT_TRUE(h.connects().empty());
    EXPECT_TRUE(h.events().empty()) << h.events().size();
    EXPECT_EQ(RecordsMade(e), 0u);
    EXPECT_EQ(LiveConnections(e), 0u);
    EXPECT_EQ(PeerMapEntries(e), 0u);
    if (before >= 0) {
        std::cout << "heap growth over the first round " << after_first - before
                  << " bytes, over the second " << after_second - after_first << "\n";
        // A connection's record alone is over 1 MiB.
        EXPECT_LT(after_first - before, int64_t{64} << 10);
        EXPECT_LT(after_second - after_first, int64_t{64} << 10);
    }
}

TEST(HandshakeTest, ARepeatedConnectRequestIsAnsweredUntilThePeerCompletesIt) {
    RecordingHandler h;
    // Patient: the resent request finds the first handshake still waiting.
    EnginePtr server = StartEngine(h, true, Patient);
    ASSERT_NE(server, nullptr);
    UdpEngineImpl* e = Impl(server);
    zor_test::UdpPeer peer;
    const std::string sync = frames::SyncFrame(42, kLoopback, htons(9));
    peer.SendTo(e->ctrl_port_, sync);
    auto first = peer.ReceiveMatching(OfType(frames::kSyncAck), ScaledMs(2000));
    ASSERT_TRUE(first);
    // The answer was lost: the resent request gets it again, and still nobody is told.
    peer.SendTo(e->ctrl_port_, sync);
    auto again = peer.ReceiveMatching(OfType(frames::kSyncAck), ScaledMs(2000));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, first->bytes);
    EXPECT_EQ(testing::HalfOpenCount(e), 1u);
    EXPECT_EQ(LiveConnections(e), 0u);
    EXPECT_TRUE(h.connects().empty());
    // The peer's close before completing: the handshake goes, unheard of.
    peer.SendTo(e->ctrl_port_, frames::CloseFrame(frames::GetU64(first->bytes, 16)));
    EXPECT_TRUE(Eventually([&] { return testing::HalfOpenCount(e) == 0; }));
    EXPECT_TRUE(Eventually([&] { return Read(e->process_close_nr) == 1; }));
    EXPECT_EQ(RecordsMade(e), 0u);
    EXPECT_TRUE(h.connects().empty());
    EXPECT_TRUE(h.events().empty());
}

// A datagram to 127.0.0.1:`to` from `ip`:`port`, for a stranger at another loopback address.
void SendFrom(const char* ip, uint16_t port, uint16_t to, const std::string& bytes) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = inet_addr(ip);
    at.sin_port = htons(port);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << ip << ":" << port;
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_addr.s_addr = kLoopback;
    dest.sin_port = htons(to);
    EXPECT_EQ(
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest),
        static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// Control messages count only from the control address the sync came from; data and lite
// frames from either address of the peer, its data address or its control address (the engine
// resends from its control socket). A stranger who learnt the id (they run in sequence) neither
// completes the handshake, and so makes no connection, nor ends it; each of the peer's own ways
// completes it.
TEST(HandshakeTest, AStrangerNeitherCompletesNorEndsAHalfOpenHandshake) {
    RecordingHandler h;
    LogRecorder log;
    // Patient: the handshake outlives the strangers' tries, however slowly they go.
    EnginePtr server = StartEngine(h, true, Patient, true);
    ASSERT_NE(server, nullptr);
    UdpEngineImpl* e = Impl(server);
    zor_test::UdpPeer peer, data, stranger;
    enum Kind { kHeartbeat, kData, kLite };
    struct Completer {
        const char* what;
        zor_test::UdpPeer* from;
        uint16_t to;
        Kind kind;
    };
    const Completer completers[] = {
        {"heartbeat from its control port", &peer, e->ctrl_port_, kHeartbeat},
        {"data from its data port", &data, e->data_port_, kData},
        // A data frame resent after the first copy, and the last leg's heartbeat, were lost.
        {"data resent from its control port", &peer, e->data_port_, kData},
        {"lite from its data port", &data, e->data_port_, kLite},
        {"lite resent from its control port", &peer, e->data_port_, kLite},
    };
    uint64_t peer_id = 42;
    for (const Completer& done : completers) {
        SCOPED_TRACE(done.what);
        ++peer_id;
        // The connections made so far send their heartbeats here: read, or the answer may find
        // the socket's buffer full.
        while (peer.Receive(0)) {
        }
        peer.SendTo(e->ctrl_port_, frames::SyncFrame(peer_id, kLoopback, htons(data.port())));
        auto answer = peer.ReceiveMatching(OfType(frames::kSyncAck), ScaledMs(2000));
        ASSERT_TRUE(answer);
        const uint64_t id = frames::GetU64(answer->bytes, 16);
        const std::string line = "connection <" + std::to_string(id) + "> ignores ";
        const size_t records = RecordsMade(e);
        struct Case {
            const char* what;
            const char* ip;
            uint16_t port;
            uint16_t to;
            std::string bytes;
        };
        const Case cases[] = {
            {"heartbeat", "127.0.0.1", stranger.port(), e->ctrl_port_,
             frames::HeartbeatFrame(id, peer_id)},
            {"close", "127.0.0.1", stranger.port(), e->ctrl_port_, frames::CloseFrame(id)},
            {"data", "127.0.0.1", stranger.port(), e->data_port_, frames::DataFrame(id, 0, 1, "x")},
            // The peer's data port and its control port, at another address.
            {"data", "127.0.0.2", data.port(), e->data_port_, frames::DataFrame(id, 0, 1, "y")},
            {"data", "127.0.0.2", peer.port(), e->data_port_, frames::DataFrame(id, 0, 1, "w")},
            {"lite", "127.0.0.1", stranger.port(), e->data_port_, frames::LiteFrame(id, 1, "v")},
            {"lite", "127.0.0.2", data.port(), e->data_port_, frames::LiteFrame(id, 1, "u")},
        };
        for (const Case& c : cases) {
            if (std::string(c.ip) == "127.0.0.1")
                stranger.SendTo(c.to, c.bytes);
            else
                SendFrom(c.ip, c.port, c.to, c.bytes);
            const std::string want = line + c.what + " message from <" + c.ip + ":" +
                                     std::to_string(c.port) + ">, not its peer";
            EXPECT_TRUE(Eventually([&] { return log.Saw(want); })) << want;
            EXPECT_EQ(testing::HalfOpenCount(e), 1u) << c.what << " from " << c.ip;
            EXPECT_EQ(RecordsMade(e), records) << c.what << " from " << c.ip;
        }
        // The peer's own message completes it; nothing the strangers sent was kept.
        const size_t connects = h.connects().size();
        const size_t messages = h.message_count();
        done.from->SendTo(done.to, done.kind == kData   ? frames::DataFrame(id, 0, 1, "z")
                                   : done.kind == kLite ? frames::LiteFrame(id, 1, "z")
                                                        : frames::HeartbeatFrame(id, peer_id));
        ASSERT_TRUE(h.WaitConnects(connects + 1));
        EXPECT_EQ(h.connects()[connects]->EndpointId(), id);
        EXPECT_EQ(testing::HalfOpenCount(e), 0u);
        if (done.kind != kHeartbeat) {
            ASSERT_TRUE(h.WaitUntil([&] { return h.message_count() == messages + 1; }));
            EXPECT_EQ(h.messages()[messages].bytes, "z");
            EXPECT_EQ(h.messages()[messages].lite, done.kind == kLite);
        }
        EXPECT_EQ(h.message_count(), messages + (done.kind != kHeartbeat ? 1 : 0));
        for (const zor_test::UdpPeer* own : {&peer, &data})
            for (const char* what : {"data", "lite"})
                EXPECT_FALSE(log.Saw(line + what + " message from <127.0.0.1:" +
                                     std::to_string(own->port()) + ">"));
    }
}

// A peer that answers our sync_ack with data frames only, or lite frames only, out of order:
// the first frame makes the connection and keeps the frames, which the application (or, for
// lite frames, a test peer's observer) gets in order, acknowledged, without a resend (a raw
// peer never resends). Patient: the raw peer sends no heartbeat, and neither its handshake nor
// the connection may time out before the acks have gone.
TEST(HandshakeTest, FramesOfEitherKindCompleteTheHandshakeAndAreKept) {
    for (const bool lite : {false, true}) {
        SCOPED_TRACE(lite ? "lite frames" : "data frames");
        RecordingHandler h;
        EnginePtr server = StartEngine(h, true, Patient, true);
        ASSERT_NE(server, nullptr);
        UdpEngineImpl* e = Impl(server);
        zor_test::UdpPeer ctrl, data;
        ctrl.SendTo(e->ctrl_port_, frames::SyncFrame(42, kLoopback, htons(data.port())));
        auto answer = ctrl.ReceiveMatching(OfType(frames::kSyncAck), ScaledMs(2000));
        ASSERT_TRUE(answer);
        const uint64_t id = frames::GetU64(answer->bytes, 16);
        EXPECT_EQ(RecordsMade(e), 0u);
        const auto frame = [&](uint32_t seq, const char* payload) {
            return lite ? frames::LiteFrame(id, seq, payload)
                        : frames::DataFrame(id, 0, seq, payload);
        };
        data.SendTo(e->data_port_, frame(2, "two"));
        data.SendTo(e->data_port_, frame(1, "one"));
        ASSERT_TRUE(h.WaitConnects(1));
        EXPECT_EQ(h.connects()[0]->EndpointId(), id);
        EXPECT_EQ(h.connects()[0]->remote_data_port(), data.port());
        ASSERT_TRUE(h.WaitUntil([&] { return h.message_count() == 2; }));
        EXPECT_EQ(h.messages()[0].bytes, "one");
        EXPECT_EQ(h.messages()[1].bytes, "two");
        EXPECT_EQ(h.messages()[0].lite, lite);
        EXPECT_EQ(h.messages()[1].lite, lite);
        std::set<uint32_t> acked;
        while (acked.size() < 2) {
            auto ack = ctrl.ReceiveMatching(OfType(frames::kAck), ScaledMs(2000));
            ASSERT_TRUE(ack);
            EXPECT_EQ(frames::GetU64(ack->bytes, 8), 42u);
            acked.insert(frames::GetU32(ack->bytes, 16));
        }
        EXPECT_EQ(acked, (std::set<uint32_t>{1, 2}));
        EXPECT_EQ(testing::HalfOpenCount(e), 0u);
    }
}

// Ten requests into a table of four: the oldest six go, one warning tells of the first drop at
// once and one of the other five a second later; a dropped peer that tries again gets in.
TEST(HandshakeTest, AFullHalfOpenTableDropsTheOldestAndWarnsAtMostOnceASecond) {
    RecordingHandler h;
    LogRecorder log;
    // Patient: none of them times out meanwhile.
    EnginePtr server = StartEngine(h, true, [](Property& p) {
        Patient(p);
        p.SetValue("MaxHalfOpenConnNum", 4);
    });
    ASSERT_NE(server, nullptr);
    UdpEngineImpl* e = Impl(server);
    ASSERT_EQ(e->half_open_.capacity(), 4u);
    zor_test::UdpPeer peer;
    std::vector<uint64_t> ids;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t peer_id = 1; peer_id <= 10; ++peer_id) {
        peer.SendTo(e->ctrl_port_, frames::SyncFrame(peer_id, kLoopback, htons(9)));
        auto answer = peer.ReceiveMatching(OfType(frames::kSyncAck), ScaledMs(2000));
        ASSERT_TRUE(answer) << peer_id;
        ids.push_back(frames::GetU64(answer->bytes, 16));
    }
    const std::string warning = "half-open handshakes at their limit <4>: <";
    EXPECT_EQ(testing::HalfOpenCount(e), 4u);
    EXPECT_EQ(Read(e->half_open_drop_nr_), 6u);
    EXPECT_TRUE(log.Saw(warning + "1> dropped"));
    ASSERT_TRUE(Eventually([&] { return log.Saw(warning + "5> dropped"); }, 3000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1))
        << "the second warning came within a second of the first";
    int warnings = 0;
    for (const auto& entry : log.logger().entries())
        warnings += entry.detail.find(warning) != std::string::npos;
    EXPECT_EQ(warnings, 2);

    // The oldest is gone: its heartbeat finds nothing. The newest completes.
    peer.SendTo(e->ctrl_port_, frames::HeartbeatFrame(ids[0], 1));
    EXPECT_TRUE(Eventually([&] {
        return log.Saw("cannot find conneciton <" + std::to_string(ids[0]) + "> in hash map");
    }));
    peer.SendTo(e->ctrl_port_, frames::HeartbeatFrame(ids[9], 10));
    ASSERT_TRUE(h.WaitConnects(1));
    EXPECT_EQ(h.connects()[0]->EndpointId(), ids[9]);
    // The first peer tries again: a fresh answer, and it gets in.
    peer.SendTo(e->ctrl_port_, frames::SyncFrame(1, kLoopback, htons(9)));
    auto again = peer.ReceiveMatching(OfType(frames::kSyncAck), ScaledMs(2000));
    ASSERT_TRUE(again);
    const uint64_t retried = frames::GetU64(again->bytes, 16);
    EXPECT_NE(retried, ids[0]);
    peer.SendTo(e->ctrl_port_, frames::HeartbeatFrame(retried, 1));
    ASSERT_TRUE(h.WaitConnects(2));
    EXPECT_EQ(h.connects()[1]->EndpointId(), retried);
    EXPECT_EQ(h.connects()[1]->peer_conn_id, 1u);
}

// A patient server lets its peer try for longer than 32 bits of microseconds hold (1432 tries
// of 3 s): the half-open entry waits all of it, not what is left after a wrap.
TEST(HandshakeTest, AHalfOpenEntryWaitsAsLongAsThePeerMayTry) {
    RecordingHandler h;
    EnginePtr server = StartEngine(h, true, [](Property& p) {
        p.SetValue("ReconnectTimes", 1432);
        p.SetValue("ReconnectTimeoutMicro", 3000000);
    });
    ASSERT_NE(server, nullptr);
    UdpEngineImpl* e = Impl(server);
    zor_test::UdpPeer peer;
    const uint64_t before = MonotonicNs();
    peer.SendTo(e->ctrl_port_, frames::SyncFrame(1, kLoopback, htons(9)));
    auto answer = peer.ReceiveMatching(OfType(frames::kSyncAck), ScaledMs(2000));
    ASSERT_TRUE(answer);
    e->LockHalfOpen();
    const HalfOpen* entry = e->half_open_.FindById(frames::GetU64(answer->bytes, 16));
    const uint64_t deadline = entry != nullptr ? entry->deadline_ns : 0;
    e->UnlockHalfOpen();
    ASSERT_NE(entry, nullptr);
    EXPECT_GE(deadline - before, uint64_t{1432} * 3000000 * 1000);
}

// ---- Churn -----------------------------------------------------------------------------------

TEST(ChurnTest, ConnectCloseCyclesKeepMemoryWhereTheLiveConnectionsPutIt) {
    RecordingHandler server_h, client_h;
    server_h.keep_messages = false;
    EnginePtr server = StartEngine(server_h, true, Patient);
    EnginePtr client = StartEngine(client_h, false, Patient);
    ASSERT_TRUE(server && client);
    const uint16_t port = Impl(server)->ctrl_port_;
    int cycles = 0;
    // One connection at a time: connect, send, close, and wait until both sides are gone.
    auto cycle = [&] {
        EndpointImpl* ep = ConnectTo(client, port);
        ASSERT_NE(ep, nullptr);
        ++cycles;
        ASSERT_TRUE(client_h.WaitConnects(static_cast<size_t>(cycles)));
        ASSERT_EQ(ep->send_msg("churn", 5), 0);
        ep->Close(0);
        ASSERT_TRUE(client_h.WaitEvent(kEpClosed, cycles));
        ASSERT_TRUE(server_h.WaitEvent(kEpClosed, cycles));
    };
    constexpr int kWarmUp = 20, kMeasured = 200;
    for (int i = 0; i < kWarmUp; ++i) ASSERT_NO_FATAL_FAILURE(cycle());
    const int64_t before = zor_test::HeapCount::LiveBytes();
    for (int i = 0; i < kMeasured; ++i) ASSERT_NO_FATAL_FAILURE(cycle());
    const int64_t after = zor_test::HeapCount::LiveBytes();

    EXPECT_EQ(server_h.message_count(), static_cast<size_t>(cycles));
    // One connection lived at a time on each side; closing may overlap the next connect.
    EXPECT_LE(RecordsMade(Impl(client)), 2u);
    EXPECT_LE(RecordsMade(Impl(server)), 2u);
    EXPECT_EQ(PeerMapEntries(Impl(server)), 0u);
    if (before >= 0) {
        const int64_t per_cycle = (after - before) / kMeasured;
        std::cout << "heap growth per connect/close cycle (both sides): " << per_cycle
                  << " bytes\n";
        // What stays is the endpoint the application was handed on each side, which it may
        // hold for as long as the engine lives.
        EXPECT_LT(per_cycle, 2048);
    }
}

}  // namespace connection_life_test
}  // namespace rudp
}  // namespace tuk_impl
