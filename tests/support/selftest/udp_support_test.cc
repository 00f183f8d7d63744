#include <arpa/inet.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/lossy_udp_relay.h"
#include "tests/support/rudp_frames.h"
#include "tests/support/rudp_relayed_path.h"
#include "tests/support/udp_peer.h"

namespace zor_test {
namespace udp_support_test {

using Action = LossyUdpRelay::Action;
using Direction = LossyUdpRelay::Direction;

TEST(RudpFramesTest, ControlMessagesMatchTheFieldTables) {
    const uint32_t ip = inet_addr("10.1.2.3");
    const uint16_t port = htons(0x1234);
    struct Case {
        std::string bytes;
        std::string hex;
    };
    // One field per hex group.
    // clang-format off
    const Case cases[] = {
        {rudp::SyncFrame(0x1122334455667788, ip, port),
         "00000000" "00000000" "8877665544332211" "0a010203" "1234" "0000"},
        {rudp::CloseFrame(0x0102030405060708), "01000000" "00000000" "0807060504030201" "00"},
        {rudp::SyncAckFrame(7, 0x0a0b, ip, port),
         "02000000" "00000000" "0700000000000000" "0b0a000000000000" "0a010203" "1234" "0000"},
        {rudp::AckFrame(9, 0xdeadbeef), "03000000" "00000000" "0900000000000000" "efbeadde"},
        {rudp::HeartbeatFrame(5, 6), "05000000" "00000000" "0500000000000000" "0600000000000000"},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(Hex(c.bytes), c.hex);

    rudp::ControlMessage m;
    ASSERT_TRUE(rudp::ParseControl(cases[2].bytes, &m));
    EXPECT_EQ(m.type, rudp::kSyncAck);
    EXPECT_EQ(m.conn_id, 7u);
    EXPECT_EQ(m.peer_conn_id, 0x0a0bu);
    EXPECT_EQ(m.data_ip, ip);
    EXPECT_EQ(m.data_port, port);
    // Short or unknown: refused.
    EXPECT_FALSE(rudp::ParseControl(cases[2].bytes.substr(0, 31), &m));
    EXPECT_FALSE(rudp::ParseControl(rudp::DataFrame(1, 0, 1, ""), &m));
}

TEST(RudpFramesTest, DataAndLiteFrames) {
    // clang-format off
    EXPECT_EQ(Hex(rudp::DataFrame(0x0102030405060708, 2, 9, "ab")),
              "04000000" "00000000" "0807060504030201" "02000000" "1e000000" "09000000" "6162");
    // clang-format on
    rudp::DataFrameView v;
    ASSERT_TRUE(rudp::ParseDataFrame(rudp::DataFrame(3, 1, 4, "xyz", 5), &v));
    EXPECT_EQ(v.frame_type, 5u);
    EXPECT_EQ(v.peer_conn_id, 3u);
    EXPECT_EQ(v.frag_flag, 1u);
    EXPECT_EQ(v.msg_len, 31u);
    EXPECT_EQ(v.seq, 4u);
    EXPECT_EQ(v.payload, "xyz");
    EXPECT_FALSE(rudp::ParseDataFrame(std::string(27, 'a'), &v));

    // The top four bits of the id's low word are shifted out.
    rudp::LiteFrameView l;
    ASSERT_TRUE(rudp::ParseLiteFrame(rudp::LiteFrame(0x123456789, 7, "q"), &l));
    EXPECT_EQ(l.lite_word, 0x34567894u);
    EXPECT_EQ(l.seq, 7u);
    EXPECT_EQ(l.payload, "q");
}

TEST(UdpPeerTest, SendsAndReceivesOnLoopback) {
    UdpPeer a, b;
    EXPECT_NE(a.port(), b.port());
    ASSERT_TRUE(a.SendTo(b.port(), "one"));
    ASSERT_TRUE(a.SendTo(b.port(), "two"));
    auto d = b.ReceiveMatching([](const Datagram& x) { return x.bytes == "two"; }, 1000);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->from_port, a.port());
    EXPECT_EQ(d->from_ip, htonl(INADDR_LOOPBACK));
    EXPECT_FALSE(b.Receive(10));
    EXPECT_NE(FreeUdpPort(), FreeUdpPort());
}

std::string Next(UdpPeer& p) {
    auto d = p.Receive(1000);
    return d ? d->bytes : "<none>";
}

TEST(LossyUdpRelayTest, ScriptedLossDuplicationAndReordering) {
    UdpPeer server, client;
    LossyUdpRelay relay(server.port(),
                        LossyUdpRelay::Sequence(Direction::kToTarget,
                                                {Action::kPass, Action::kDrop, Action::kDuplicate,
                                                 Action::kHold, Action::kPass}));
    for (const char* m : {"1", "2", "3", "4", "5", "6"}) client.SendTo(relay.port(), m);
    for (const char* want : {"1", "3", "3", "5", "4", "6"}) EXPECT_EQ(Next(server), want);
    EXPECT_FALSE(server.Receive(20));
    EXPECT_EQ(relay.dropped(), 1u);

    // The target's answers to the relay's port go back to the client.
    server.SendTo(relay.port(), "back");
    EXPECT_EQ(Next(client), "back");
}

// Both sides send from more than one port, as reliable-UDP engines do (control, ack, data):
// whatever port of the client's side sends reaches the target, whatever port of the target's
// side answers where it heard the relay from reaches the client, and no side hears itself.
// Each side sees the relay from one address.
TEST(LossyUdpRelayTest, EachSideReachesTheOtherFromAnyOfItsPorts) {
    UdpPeer server, server_ack, client, client_ack;
    LossyUdpRelay relay(server.port());
    ASSERT_TRUE(client.SendTo(relay.port(), "sync"));
    const auto first = server.Receive(1000);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->bytes, "sync");
    const uint16_t relay_seen_by_server = first->from_port;

    ASSERT_TRUE(client_ack.SendTo(relay.port(), "client's ack"));
    const auto ack = server.Receive(1000);
    ASSERT_TRUE(ack) << "the client's second port was not taken to the target";
    EXPECT_EQ(ack->bytes, "client's ack");
    EXPECT_EQ(ack->from_port, relay_seen_by_server);

    ASSERT_TRUE(server.SendTo(relay_seen_by_server, "answer"));
    ASSERT_TRUE(server_ack.SendTo(relay_seen_by_server, "server's ack"));
    for (const char* want : {"answer", "server's ack"}) {
        const auto d = client.Receive(1000);
        ASSERT_TRUE(d) << want;
        EXPECT_EQ(d->bytes, want);
        EXPECT_EQ(d->from_port, relay.port());
    }
    EXPECT_FALSE(client.Receive(20));
    EXPECT_FALSE(client_ack.Receive(20));
    EXPECT_FALSE(server.Receive(20));
    EXPECT_FALSE(server_ack.Receive(20));
}

TEST(LossyUdpRelayTest, BlackholeHeldReleaseAndRewrite) {
    UdpPeer server, client;
    LossyUdpRelay relay(server.port());
    relay.SetBlackhole(true);
    client.SendTo(relay.port(), "lost");
    EXPECT_FALSE(server.Receive(50));
    relay.SetBlackhole(false);

    relay.SetRule([](Direction d, std::string& bytes) {
        if (bytes == "keep") return Action::kHold;
        bytes += "!";
        return Action::kPass;
    });
    client.SendTo(relay.port(), "keep");
    EXPECT_FALSE(server.Receive(50));
    relay.ReleaseHeld();
    EXPECT_EQ(Next(server), "keep");
    client.SendTo(relay.port(), "x");
    EXPECT_EQ(Next(server), "x!");
}

// A path delays each way by its own time and keeps order under jitter; its loss, repeats and
// reordering are drawn from the seed, and what it loses is counted by direction.
TEST(LossyUdpRelayTest, APathDelaysKeepsOrderAndDrawsItsFaultsFromTheSeed) {
    using namespace std::chrono;
    UdpPeer server, client;
    LossyUdpRelay relay(server.port());
    relay.SetPath(Direction::kToTarget, {milliseconds(30), milliseconds(10)});
    const auto sent = steady_clock::now();
    ASSERT_TRUE(client.SendTo(relay.port(), "first"));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(client.SendTo(relay.port(), std::to_string(i)));
    EXPECT_EQ(Next(server), "first");
    EXPECT_GE(steady_clock::now() - sent, milliseconds(20));
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Next(server), std::to_string(i));
    // The other way is not delayed: the answer arrives while the datagram out still waits.
    relay.SetPath(Direction::kToTarget, {milliseconds(500)});
    ASSERT_TRUE(client.SendTo(relay.port(), "slow"));
    ASSERT_TRUE(server.SendTo(relay.port(), "back"));
    EXPECT_EQ(Next(client), "back");
    EXPECT_FALSE(server.Receive(0));
    EXPECT_EQ(Next(server), "slow");

    struct Case {
        LossyUdpRelay::Path path;
        size_t arrive;  // of 200
        bool in_order;
    };
    const Case cases[] = {
        {{microseconds(0), microseconds(0), 0.25}, 0, true},
        {{microseconds(0), microseconds(0), 0, 0.25}, 0, true},
        {{microseconds(100), microseconds(0), 0, 0, 0.25, milliseconds(2)}, 200, false},
    };
    for (const Case& c : cases) {
        relay.SetPath(Direction::kToTarget, c.path, 7);
        const uint64_t dropped = relay.dropped(Direction::kToTarget);
        std::vector<int> got;
        for (int i = 0; i < 200; ++i) {
            ASSERT_TRUE(client.SendTo(relay.port(), std::to_string(i)));
            usleep(200);
        }
        usleep(10000);  // past the last one's due time: the end passes nothing
        relay.SetPath(Direction::kToTarget, {});
        ASSERT_TRUE(client.SendTo(relay.port(), "end"));
        for (std::string s; (s = Next(server)) != "end";) {
            ASSERT_NE(s, "<none>");
            got.push_back(std::stoi(s));
        }
        const uint64_t lost = relay.dropped(Direction::kToTarget) - dropped;
        if (c.path.loss > 0) {
            EXPECT_GT(lost, 20u);
            EXPECT_LT(lost, 80u);
            EXPECT_EQ(got.size() + lost, 200u);
        } else if (c.path.duplicate > 0) {
            EXPECT_GT(got.size(), 220u);
            EXPECT_LT(got.size(), 280u);
        } else {
            EXPECT_EQ(got.size(), c.arrive);
        }
        EXPECT_EQ(std::is_sorted(got.begin(), got.end()), c.in_order);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(std::unique(got.begin(), got.end()) - got.begin(), static_cast<long>(200 - lost));
    }
    EXPECT_EQ(relay.dropped(Direction::kToClient), 0u);
}

// A frame resent although its first copy's ack came back within the path's spread of the
// usual is resent for nothing; one whose ack a stall held beyond that, or that never came, is
// told apart by its ack alone.
TEST(RudpRelayedPathTest, AResendCountsForNothingUnlessAStallHeldItsAck) {
    using Trip = RudpRelayedPath::Trip;
    using std::chrono::microseconds;
    // Nine frames acknowledged 3 ms after their first copy: the usual.
    std::vector<Trip> usual(9, Trip{false, 3000});
    struct Case {
        const char* name;
        Trip resent;
        microseconds jitter;
        size_t for_nothing;
    };
    const Case cases[] = {
        {"acked as usual", {true, 3000}, microseconds(400), 1},
        {"acked within the path's spread", {true, 4600}, microseconds(400), 1},
        {"acked past it: a stall", {true, 4700}, microseconds(400), 0},
        {"a wider path's spread covers it", {true, 4700}, microseconds(2000), 1},
        {"never acked", {true, -1}, microseconds(400), 1},
        {"not resent", {false, 9000}, microseconds(400), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Trip> trips = usual;
        trips.push_back(c.resent);
        EXPECT_EQ(RudpRelayedPath::ResentForNothing(trips, c.jitter), c.for_nothing);
    }
    EXPECT_EQ(RudpRelayedPath::ResentForNothing({}, microseconds(400)), 0u);
}

}  // namespace udp_support_test
}  // namespace zor_test
