// The order-path benchmark's busy-polling reliable-UDP gateway keeps the protocol, so a lost or
// reordered frame cannot skew the benchmark: the client's frames are taken once and in order
// however they come, what the gateway sends is resent until acknowledged, and through a relay
// that loses, repeats and reorders frames both ways every order is answered once and in order.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/busy_gateway.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/kit/rudp_engine/loopback_engines.h"
#include "tests/support/lossy_udp_relay.h"
#include "tests/support/rudp_frames.h"
#include "tests/support/udp_peer.h"

namespace busy_rudp_gateway_test {

namespace frames = zor_test::rudp;
using tuk_impl::rudp::testing::ScaledMs;
using Action = zor_test::LossyUdpRelay::Action;
using Direction = zor_test::LossyUdpRelay::Direction;

// Answers every message with "re:" and the message, so each answer tells which it answers.
class Echo {
public:
    zor_bench::Reply operator()(const char* message, size_t n) {
        reply_.assign("re:").append(message, n);
        return {reply_.data(), reply_.size()};
    }

private:
    std::string reply_;
};

using Gateway = zor_bench::BusyRudpGateway<Echo>;

constexpr uint64_t kClientId = 77;
constexpr uint64_t kGatewayId = 1;  // the gateway's id of every connection

std::string Order(uint32_t seq) { return "order " + std::to_string(seq); }

// A client played by hand on two sockets, connected to a fresh gateway.
class HandClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gateway_.running()) << gateway_.error();
        ctrl_.SendTo(gateway_.port(),
                     frames::SyncFrame(kClientId, htonl(INADDR_LOOPBACK), htons(data_.port())));
        const auto answer = ctrl_.Receive(ScaledMs(5000));
        frames::ControlMessage sync_ack;
        ASSERT_TRUE(answer && frames::ParseControl(answer->bytes, &sync_ack));
        ASSERT_EQ(sync_ack.type, frames::kSyncAck);
        gateway_data_port_ = ntohs(sync_ack.data_port);
    }

    void SendOrder(uint32_t seq) {
        data_.SendTo(gateway_data_port_, frames::DataFrame(kGatewayId, 0, seq, Order(seq)));
    }
    void Ack(uint32_t seq) { ctrl_.SendTo(gateway_.port(), frames::AckFrame(kGatewayId, seq)); }

    // The gateway's next data frame, or nothing within a wide bound.
    std::optional<frames::DataFrameView> NextAnswer() {
        const auto d = data_.Receive(ScaledMs(5000));
        frames::DataFrameView view;
        if (!d || !frames::ParseDataFrame(d->bytes, &view)) return std::nullopt;
        return view;
    }

    zor_test::gateway_sim::GatewaySimulator simulator_;
    Gateway gateway_{simulator_};
    zor_test::UdpPeer ctrl_;
    zor_test::UdpPeer data_;
    uint16_t gateway_data_port_ = 0;
};

// The client's frames 1..n in the order sent, repeats included; frame n+1 always goes last, so
// a message taken twice shifts its answer too.
class BusyRudpGatewayFrameOrderTest
    : public HandClient, public ::testing::WithParamInterface<std::vector<uint32_t>> {};

TEST_P(BusyRudpGatewayFrameOrderTest, TakesTheClientsFramesOnceAndInOrderAndAcksEach) {
    std::vector<uint32_t> sent = GetParam();
    const uint32_t last = *std::max_element(sent.begin(), sent.end()) + 1;
    sent.push_back(last);
    for (uint32_t seq : sent) SendOrder(seq);

    // Answers by their sequence number, each acknowledged (a resend only repeats one).
    std::map<uint32_t, std::string> answers;
    while (answers.size() < last) {
        const auto answer = NextAnswer();
        ASSERT_TRUE(answer) << "answers so far: " << answers.size();
        answers[answer->seq] = answer->payload;
        Ack(answer->seq);
    }
    for (uint32_t i = 1; i <= last; ++i) EXPECT_EQ(answers[i], "re:" + Order(i)) << i;

    // Every frame sent, early and repeated ones too, is acknowledged once per copy.
    std::map<uint32_t, int> want, acks;
    for (uint32_t seq : sent) ++want[seq];
    for (size_t i = 0; i < sent.size(); ++i) {
        const auto d = ctrl_.ReceiveMatching(tuk_impl::rudp::testing::OfType(frames::kAck),
                                             ScaledMs(5000));
        frames::ControlMessage ack;
        ASSERT_TRUE(d && frames::ParseControl(d->bytes, &ack)) << "acks so far: " << i;
        EXPECT_EQ(ack.conn_id, kClientId);
        ++acks[ack.seq];
    }
    EXPECT_EQ(acks, want);
}

INSTANTIATE_TEST_SUITE_P(
    SendOrders, BusyRudpGatewayFrameOrderTest,
    ::testing::Values(std::vector<uint32_t>{1, 2}, std::vector<uint32_t>{2, 1},
                      std::vector<uint32_t>{3, 2, 1}, std::vector<uint32_t>{1, 1, 2, 2},
                      std::vector<uint32_t>{2, 2, 1, 1}, std::vector<uint32_t>{1, 3, 3, 2, 1, 4}));

using BusyRudpGatewayHandTest = HandClient;

// Each frame goes again until acknowledged, counted before it goes; an acknowledged one stays.
TEST_F(BusyRudpGatewayHandTest, ResendsWhatIsNotAcknowledgedAndOnlyThat) {
    ASSERT_EQ(gateway_.resends(), 0u);
    SendOrder(1);
    for (int copy = 0; copy < 2; ++copy) {
        const auto answer = NextAnswer();
        ASSERT_TRUE(answer) << copy;
        EXPECT_EQ(answer->seq, 1u);
        EXPECT_EQ(answer->payload, "re:" + Order(1));
    }
    EXPECT_GE(gateway_.resends(), 1u);
    Ack(1);

    // Frame 1 may go once more before its ack is read; once frame 2 went again, only it comes.
    SendOrder(2);
    int copies_of_2 = 0;
    while (copies_of_2 < 3) {
        const auto answer = NextAnswer();
        ASSERT_TRUE(answer) << copies_of_2;
        if (answer->seq == 2) {
            EXPECT_EQ(answer->payload, "re:" + Order(2));
            ++copies_of_2;
        } else {
            EXPECT_EQ(answer->seq, 1u);
            EXPECT_LT(copies_of_2, 2) << "frame 1 resent after its ack";
        }
    }
    EXPECT_GE(gateway_.resends(), 3u);
}

// A frame too far ahead to be held is not acknowledged either, so the client sends it again:
// frames go out of one socket in order, so an ack of it would come before frame 1's.
TEST_F(BusyRudpGatewayHandTest, AFrameBeyondTheWindowIsNotAcknowledged) {
    SendOrder(1u << 20);
    SendOrder(1);
    const auto answer = NextAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload, "re:" + Order(1));
    const auto d =
        ctrl_.ReceiveMatching(tuk_impl::rudp::testing::OfType(frames::kAck), ScaledMs(5000));
    frames::ControlMessage ack;
    ASSERT_TRUE(d && frames::ParseControl(d->bytes, &ack));
    EXPECT_EQ(ack.seq, 1u);
}

// A closed connection is not resent to.
TEST_F(BusyRudpGatewayHandTest, AfterACloseNothingIsResent) {
    SendOrder(1);
    ASSERT_TRUE(NextAnswer());
    ctrl_.SendTo(gateway_.port(), frames::CloseFrame(kGatewayId));
    // Control messages are read in order: the heartbeat's answer follows the close.
    ctrl_.SendTo(gateway_.port(), frames::HeartbeatFrame(kGatewayId, kClientId));
    ASSERT_TRUE(ctrl_.ReceiveMatching(tuk_impl::rudp::testing::OfType(frames::kHeartbeat),
                                      ScaledMs(5000)));
    const uint64_t resends = gateway_.resends();
    usleep(60000);  // several resend periods: a resend would be counted
    EXPECT_EQ(gateway_.resends(), resends);
}

// A real engine as the client, every datagram through relays that lose, repeat and hold back
// frames and acknowledgements both ways.
TEST(BusyRudpGatewayTest, ThroughLossAndReorderingBothWaysEveryOrderIsAnsweredOnceInOrder) {
    zor_test::gateway_sim::GatewaySimulator simulator;
    Gateway gateway(simulator);
    ASSERT_TRUE(gateway.running()) << gateway.error();
    tuk_impl::rudp::testing::RecordingHandler client_h;
    auto client = tuk_impl::rudp::testing::StartEngine(client_h, false);
    ASSERT_NE(client, nullptr);

    // The control relay points each side's data at the other side's data relay and loses
    // acknowledgements both ways; the data relays lose, repeat and hold back data frames.
    zor_test::LossyUdpRelay ctrl_relay(gateway.port());
    zor_test::LossyUdpRelay to_gateway(gateway.data_port());
    zor_test::LossyUdpRelay to_client(tuk_impl::rudp::testing::Impl(client)->data_port_);
    const uint16_t to_gateway_port = htons(to_gateway.port());
    const uint16_t to_client_port = htons(to_client.port());
    // Each relay thread draws from a generator of its own.
    std::mt19937 random(20261225);
    std::uniform_int_distribution<int> percent(0, 99);
    ctrl_relay.SetRule([=](Direction d, std::string& bytes) mutable {
        const uint32_t type = bytes.size() >= 4 ? frames::GetU32(bytes, 0) : 99;
        if (d == Direction::kToTarget && type == frames::kSync && bytes.size() == 24)
            std::memcpy(&bytes[20], &to_client_port, 2);
        if (d == Direction::kToClient && type == frames::kSyncAck && bytes.size() == 32)
            std::memcpy(&bytes[28], &to_gateway_port, 2);
        if (type == frames::kAck && percent(random) < 5) return Action::kDrop;
        return Action::kPass;
    });
    const auto lossy = [=](Direction, std::string&) mutable {
        const int p = percent(random);
        if (p < 5) return Action::kDrop;
        if (p < 10) return Action::kDuplicate;
        if (p < 15) return Action::kHold;
        return Action::kPass;
    };
    to_gateway.SetRule(lossy);
    to_client.SetRule(lossy);

    auto* ep = tuk_impl::rudp::testing::ConnectTo(client, ctrl_relay.port());
    ASSERT_NE(ep, nullptr);
    ASSERT_TRUE(client_h.WaitConnects(1));
    // Orders one at a time, as the benchmark sends them, and a burst; some take fragments.
    constexpr uint32_t kOrders = 400;
    std::vector<std::string> want;
    for (uint32_t i = 0; i < kOrders; ++i) {
        const std::string order = Order(i) + std::string(i % 10 == 0 ? 3000 : 40, 'o');
        want.push_back("re:" + order);
        ASSERT_EQ(tuk_impl::rudp::testing::RetryWhileFull([&] {
                      return ep->send_msg(order.data(), static_cast<unsigned>(order.size()));
                  }),
                  0)
            << i;
        if (i < kOrders / 2) {
            ASSERT_TRUE(client_h.WaitUntil([&] { return client_h.message_count() > i; },
                                           ScaledMs(10000)))
                << "answers: " << client_h.message_count();
        }
    }
    ASSERT_TRUE(client_h.WaitUntil([&] { return client_h.message_count() >= kOrders; },
                                   ScaledMs(30000)))
        << "answers: " << client_h.message_count();
    std::vector<std::string> got;
    for (const auto& m : client_h.messages()) got.push_back(m.bytes);
    EXPECT_EQ(got, want);
    EXPECT_GT(gateway.resends(), 0u);
    EXPECT_GT(to_gateway.dropped(), 0u);
    EXPECT_GT(to_client.dropped(), 0u);
}

}  // namespace busy_rudp_gateway_test
