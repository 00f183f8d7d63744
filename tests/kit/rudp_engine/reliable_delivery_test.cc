// Two engines on 127.0.0.1 exchanging messages: every size from empty to 1 MiB by every send
// path, through loss, duplication and reordering in a relay, with lite frames in between, and
// across the 32-bit wrap of the sequence numbers. Every message, and every lite frame a test
// peer reads, arrives once, whole, in order.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/loopback_engines.h"
#include "tests/support/lossy_udp_relay.h"
#include "tests/support/rudp_frames.h"

namespace tuk_impl {
namespace rudp {
namespace reliable_delivery_test {

constexpr int kEventHeartbeatTimeout = 2;

using testing::EnginePtr;
using testing::Eventually;
using testing::Impl;
using testing::RecordingHandler;
using testing::RetryWhileFull;
using Action = zor_test::LossyUdpRelay::Action;
using Direction = zor_test::LossyUdpRelay::Direction;

std::string Numbered(uint32_t i, size_t size) {
    std::string s = std::to_string(i) + ":";
    s.resize(size < s.size() ? s.size() : size, static_cast<char>('a' + i % 26));
    return s;
}

// A client engine connected to a server engine, directly or through `ctrl_port`.
class ReliableDeliveryTest : public ::testing::Test {
protected:
    void Start(const std::function<void(Property&)>& edit = testing::PatientConnects) {
        server_ = testing::StartEngine(server_h_, true, edit);
        client_ = testing::StartEngine(client_h_, false, edit);
        ASSERT_TRUE(server_ && client_);
    }
    void Connect(uint16_t ctrl_port) {
        ep_ = testing::ConnectTo(client_, ctrl_port);
        ASSERT_NE(ep_, nullptr);
        ASSERT_TRUE(client_h_.WaitConnects(1));
        ASSERT_TRUE(server_h_.WaitConnects(1));
        peer_ = server_h_.connects()[0];
    }
    int Send(const std::string& m) {
        return RetryWhileFull(
            [&] { return ep_->send_msg(m.data(), static_cast<unsigned>(m.size())); });
    }
    bool WaitMessages(size_t n, int ms = 10000) {
        return server_h_.WaitUntil([&] { return server_h_.message_count() >= n; }, ms);
    }
    std::vector<std::string> Received() {
        std::vector<std::string> out;
        for (const auto& m : server_h_.messages()) out.push_back(m.bytes);
        return out;
    }

    RecordingHandler server_h_, client_h_;
    EnginePtr server_, client_;
    EndpointImpl* ep_ = nullptr;
    EndpointImpl* peer_ = nullptr;
};

TEST_F(ReliableDeliveryTest, EverySizeByEverySendPathArrivesWholeOnceAndInOrder) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Connect(Impl(server_)->ctrl_port_));
    std::vector<std::string> sent;
    for (size_t size : {0, 1, 1444, 1445, 4000, 65536, 1048576}) {
        sent.push_back(Numbered(static_cast<uint32_t>(sent.size()), size));
        ASSERT_EQ(Send(sent.back()), 0) << size;
    }
    // In place, twice; handed over; and a heap buffer handed over.
    char* own = client_->NewBuffer(100);
    std::memset(own, 'o', 100);
    ASSERT_EQ(RetryWhileFull([&] { return ep_->send_msg(own, 100); }), 0);
    ASSERT_EQ(RetryWhileFull([&] { return ep_->send_msg(own, 100); }), 0);
    sent.insert(sent.end(), 2, std::string(100, 'o'));
    client_->DeleteBuffer(own);
    char* given = client_->NewBuffer(1000);
    std::memset(given, 'g', 1000);
    ASSERT_EQ(RetryWhileFull([&] { return ep_->send_msg_zero_copy_unsafe(given, 1000); }), 0);
    sent.push_back(std::string(1000, 'g'));
    char* heap = client_->NewBuffer(5000);
    std::memset(heap, 'h', 5000);
    ASSERT_EQ(RetryWhileFull([&] { return ep_->send_msg_zero_copy_safe(heap, 5000); }), 0);
    sent.push_back(std::string(5000, 'h'));
    // A lite frame between two engines is acknowledged and passed over, not resent for ever.
    ASSERT_EQ(RetryWhileFull([&] { return ep_->SendLiteMsg("lite", 4); }), 0);
    sent.push_back("after lite");
    ASSERT_EQ(Send(sent.back()), 0);

    // 1 MiB is some 730 fragments: on a loaded machine the receiving socket overflows and
    // resends fill the gaps.
    ASSERT_TRUE(WaitMessages(sent.size(), 30000)) << server_h_.message_count();
    EXPECT_EQ(Received(), sent);
    const uint32_t last = __atomic_load_n(&ep_->now_send_sqn, __ATOMIC_RELAXED);
    EXPECT_TRUE(Eventually([&] { return ep_->acked_sqn.load() == last; }));
    // The receive thread moves expected_sqn after the handler returns.
    EXPECT_TRUE(Eventually([&] {
        return __atomic_load_n(&peer_->expected_sqn, __ATOMIC_RELAXED) == last + 1;
    })) << peer_->expected_sqn
        << " " << last;
    usleep(30000);  // nothing more arrives
    EXPECT_EQ(server_h_.message_count(), sent.size());
}

TEST_F(ReliableDeliveryTest, LossDuplicationAndReorderingAreRepaired) {
    ASSERT_NO_FATAL_FAILURE(Start());
    UdpEngineImpl* server = Impl(server_);
    // Data frames pass the data relay, which also takes the resends from the client's control
    // port; the control relay points the client's data at it and loses acks on the way back.
    zor_test::LossyUdpRelay data_relay(server->data_port_);
    zor_test::LossyUdpRelay ctrl_relay(server->ctrl_port_);
    // Each relay thread draws from a generator of its own.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> percent(0, 99);
    const uint16_t data_relay_port = htons(data_relay.port());
    ctrl_relay.SetRule([=](Direction d, std::string& bytes) mutable {
        const uint32_t type = bytes.size() >= 4 ? zor_test::rudp::GetU32(bytes, 0) : 99;
        if (d == Direction::kToClient && type == 2 && bytes.size() == 32)
            std::memcpy(&bytes[28], &data_relay_port, 2);
        if (d == Direction::kToClient && type == 3 && percent(random) < 5) return Action::kDrop;
        return Action::kPass;
    });
    data_relay.SetRule([=](Direction, std::string&) mutable {
        const int p = percent(random);
        if (p < 5) return Action::kDrop;
        if (p < 10) return Action::kDuplicate;
        if (p < 15) return Action::kHold;
        return Action::kPass;
    });
    ASSERT_NO_FATAL_FAILURE(Connect(ctrl_relay.port()));

    std::vector<std::string> sent;
    for (uint32_t i = 0; i < 2000; ++i) {
        sent.push_back(Numbered(i, i % 10 == 0 ? 3000 : 40));
        ASSERT_EQ(Send(sent.back()), 0) << i;
    }
    ASSERT_TRUE(WaitMessages(sent.size(), 30000)) << server_h_.message_count();
    EXPECT_EQ(Received(), sent);
    EXPECT_GT(Read(Impl(client_)->process_retrans_timer_nr), 0u);
    EXPECT_GT(Read(server->receive_duplicate_msg_nr), 0u);
    EXPECT_GT(Read(server->deliver_history_msg_nr), 0u);
    EXPECT_GT(data_relay.dropped(), 0u);
}

// Lite frames share the data frames' numbers: through the same loss, duplication and
// reordering, and from the first frame on, before the server has the connection (its first
// frames complete the handshake: the client's heartbeats are lost until they went), a test
// peer's observer sees every lite frame once, in its place among the messages.
TEST_F(ReliableDeliveryTest, LiteFramesAmongDataFramesArriveOnceInOrderFromTheFirstFrameOn) {
    server_ = testing::StartEngine(server_h_, true, testing::PatientConnects, true);
    client_ = testing::StartEngine(client_h_, false, testing::PatientConnects);
    ASSERT_TRUE(server_ && client_);
    UdpEngineImpl* server = Impl(server_);
    std::atomic<bool> frames_passed{false};  // outlives the relays' threads
    zor_test::LossyUdpRelay data_relay(server->data_port_);
    zor_test::LossyUdpRelay ctrl_relay(server->ctrl_port_);
    std::mt19937 random(20240612);
    std::uniform_int_distribution<int> percent(0, 99);
    const uint16_t data_relay_port = htons(data_relay.port());
    ctrl_relay.SetRule([&frames_passed, data_relay_port](Direction d, std::string& bytes) {
        const uint32_t type = bytes.size() >= 4 ? zor_test::rudp::GetU32(bytes, 0) : 99;
        if (d == Direction::kToClient && type == 2 && bytes.size() == 32)
            std::memcpy(&bytes[28], &data_relay_port, 2);
        if (d == Direction::kToTarget && type == 5 && !frames_passed.load()) return Action::kDrop;
        return Action::kPass;
    });
    data_relay.SetRule([=, &frames_passed, n = 0](Direction, std::string&) mutable {
        // The first two frames, both lite, arrive the wrong way round while the server knows
        // the connection only as an answered sync.
        if (n++ == 0) return Action::kHold;
        if (n == 2) {
            frames_passed.store(true);
            return Action::kPass;
        }
        const int p = percent(random);
        if (p < 5) return Action::kDrop;
        if (p < 10) return Action::kDuplicate;
        if (p < 15) return Action::kHold;
        return Action::kPass;
    });
    ep_ = testing::ConnectTo(client_, ctrl_relay.port());
    ASSERT_NE(ep_, nullptr);
    ASSERT_TRUE(client_h_.WaitConnects(1));
    EXPECT_TRUE(server_h_.connects().empty());

    std::vector<RecordingHandler::Message> sent;
    for (uint32_t i = 0; i < 1500; ++i) {
        const bool lite = i % 3 != 2;
        sent.push_back({nullptr, Numbered(i, lite ? 40 : i % 10 == 0 ? 3000 : 40), lite});
        const std::string& m = sent.back().bytes;
        const unsigned len = static_cast<unsigned>(m.size());
        ASSERT_EQ(RetryWhileFull([&] {
                      return lite ? ep_->SendLiteMsg(m.data(), len) : ep_->send_msg(m.data(), len);
                  }),
                  0)
            << i;
    }
    ASSERT_TRUE(WaitMessages(sent.size(), 30000)) << server_h_.message_count();
    const std::vector<RecordingHandler::Message> got = server_h_.messages();
    ASSERT_EQ(server_h_.connects().size(), 1u);
    for (size_t i = 0; i < sent.size() && i < got.size(); ++i) {
        ASSERT_EQ(got[i].bytes, sent[i].bytes) << i;
        ASSERT_EQ(got[i].lite, sent[i].lite) << i;
        EXPECT_EQ(got[i].ep, server_h_.connects()[0]);
    }
    EXPECT_EQ(got.size(), sent.size());
    const uint32_t last = __atomic_load_n(&ep_->now_send_sqn, __ATOMIC_RELAXED);
    EXPECT_TRUE(Eventually([&] { return ep_->acked_sqn.load() == last; }));
    EXPECT_GT(Read(server->deliver_history_msg_nr), 0u);
    EXPECT_GT(data_relay.dropped(), 0u);
}

// Heartbeats alone keep an idle connection: held for three heartbeat timeouts, neither side
// times out, and each heard the other all along.
TEST_F(ReliableDeliveryTest, HeartbeatsKeepAnIdleConnectionPastItsHeartbeatTimeout) {
    // The timeout is the whole silence since the last heartbeat: room for the stalls of a
    // loaded machine between heartbeats 2 ms apart, which this test must not take for silence.
    ASSERT_NO_FATAL_FAILURE(Start([](Property& p) {
        testing::PatientConnects(p);
        p.SetValue("HeartbeatTimeoutMicro", static_cast<unsigned long>(testing::ScaledMs(500)) * 1000);
    }));
    ASSERT_NO_FATAL_FAILURE(Connect(Impl(server_)->ctrl_port_));
    UdpEngineImpl* const sides[] = {Impl(client_), Impl(server_)};
    RecordingHandler* const handlers[] = {&client_h_, &server_h_};
    const char* const names[] = {"client", "server"};
    const auto timeout = std::chrono::microseconds(sides[0]->heartbeat_timeout_us_);
    ASSERT_EQ(timeout.count(), static_cast<int64_t>(sides[1]->heartbeat_timeout_us_));
    // Few CPUs shared by many spinning threads can keep an engine's threads from its
    // heartbeats for longer than a timeout (as on one CPU beside two more tests like this one),
    // and the silence is then real. Watched from here, a side's heartbeat count that
    // stood still for three quarters of a timeout or more tells such a window, in which a
    // timeout proves nothing: another is watched, up to three. A timeout where the count never
    // stood still that long is a fault in any window, and so is every window ending starved.
    constexpr int kWindows = 3;
    for (int window = 1;; ++window) {
        SCOPED_TRACE("window " + std::to_string(window));
        uint64_t beats[2];
        size_t events[2];
        uint64_t seen[2];
        std::chrono::steady_clock::time_point changed[2];
        std::chrono::steady_clock::duration still[2] = {};
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 2; ++i) {
            beats[i] = seen[i] = Read(sides[i]->process_hbt_nr);
            // The first window answers for every event since the connect.
            events[i] = window == 1 ? 0 : handlers[i]->events().size();
            changed[i] = start;
        }
        for (auto now = start; now < start + 3 * timeout; now = std::chrono::steady_clock::now()) {
            for (int i = 0; i < 2; ++i) {
                const uint64_t count = Read(sides[i]->process_hbt_nr);
                if (count != seen[i]) {
                    seen[i] = count;
                    changed[i] = now;
                }
                still[i] = std::max(still[i], now - changed[i]);
            }
            usleep(1000);
        }
        bool starved = false;
        for (int i = 0; i < 2; ++i) {
            const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(still[i]);
            const bool stood_still = still[i] >= timeout * 3 / 4;
            const auto all = handlers[i]->events();
            int timeouts = 0;
            for (size_t e = events[i]; e < all.size(); ++e)
                timeouts += all[e].type == kEventHeartbeatTimeout;
            EXPECT_TRUE(timeouts == 0 || stood_still)
                << names[i] << " timed out while heartbeats came, " << longest.count()
                << " ms apart at most";
            EXPECT_EQ(all.size() - events[i], static_cast<size_t>(timeouts)) << names[i];
            // At least one a timeout, where two arrive every few milliseconds.
            EXPECT_GE(seen[i] - beats[i], 3u) << names[i];
            starved = starved || (timeouts > 0 && stood_still);
        }
        if (!starved) break;
        if (window == kWindows) {
            ADD_FAILURE() << "heartbeats stood still for a timeout in all " << kWindows
                          << " windows";
            break;
        }
    }
    EXPECT_EQ(ep_->connection->state.load(), kEstablished);
    EXPECT_EQ(peer_->connection->state.load(), kEstablished);
}

TEST_F(ReliableDeliveryTest, SequenceNumbersCarryOnAcrossTheWrap) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Connect(Impl(server_)->ctrl_port_));
    // Both ends as they would stand after 2^32 - 16 frames.
    const uint32_t start = 0xFFFFFFF0u;
    ep_->now_send_sqn = start;
    ep_->acked_sqn.store(start);
    peer_->expected_sqn = start + 1;
    std::vector<std::string> sent;
    for (uint32_t i = 0; i < 40; ++i) {
        sent.push_back(Numbered(i, i % 8 == 0 ? 2000 : 20));
        ASSERT_EQ(Send(sent.back()), 0);
    }
    ASSERT_TRUE(WaitMessages(sent.size()));
    EXPECT_EQ(Received(), sent);
    EXPECT_LT(__atomic_load_n(&ep_->now_send_sqn, __ATOMIC_RELAXED), 100u);
    EXPECT_TRUE(Eventually([&] { return ep_->acked_sqn.load() == ep_->now_send_sqn; }));
    EXPECT_EQ(Read(Impl(server_)->receive_out_window_msg_nr), 0u);
}

// Two engines of one process started within the same hundredth of a second issue the same
// connection ids, so both ends of their connection carry one id, and an ack either end sends
// would be taken by the other side and by itself alike. Through relays each side's acks, sent
// from its ack port, reach the other side only: the server's frames are acknowledged to the
// server, and the client never counts as taken a frame of its own that did not arrive.
TEST_F(ReliableDeliveryTest, EndsWithTheSameConnectionIdThroughRelaysTakeOnlyThePeersAcks) {
    ASSERT_NO_FATAL_FAILURE(Start());
    UdpEngineImpl* server = Impl(server_);
    const uint64_t seed = Impl(client_)->next_conn_id_.load();
    server->next_conn_id_.store(seed);
    std::atomic<bool> cut{false};  // outlives the relays' threads
    zor_test::LossyUdpRelay data_relay(server->data_port_);
    zor_test::LossyUdpRelay ctrl_relay(server->ctrl_port_);
    const uint16_t data_relay_port = htons(data_relay.port());
    ctrl_relay.SetRule([data_relay_port](Direction d, std::string& bytes) {
        if (d == Direction::kToClient && bytes.size() == 32 &&
            zor_test::rudp::GetU32(bytes, 0) == 2)
            std::memcpy(&bytes[28], &data_relay_port, 2);
        return Action::kPass;
    });
    data_relay.SetRule([&cut](Direction d, std::string&) {
        return d == Direction::kToTarget && cut.load() ? Action::kDrop : Action::kPass;
    });
    ASSERT_NO_FATAL_FAILURE(Connect(ctrl_relay.port()));
    ASSERT_EQ(ep_->conn_id, peer_->conn_id);

    // The server speaks first, as a gateway answers a login; then the client's frames do not
    // get through for a while.
    for (const char* m : {"one", "two"}) {
        ASSERT_EQ(RetryWhileFull([&] { return peer_->send_msg(m, 3); }), 0);
    }
    ASSERT_TRUE(client_h_.WaitUntil([&] { return client_h_.message_count() >= 2; }));
    cut.store(true);
    for (const char* m : {"three", "four"}) ASSERT_EQ(Send(m), 0);
    // Until the client's acks reached the server, or the client took acks for its own frames.
    ASSERT_TRUE(
        Eventually([&] { return peer_->acked_sqn.load() == 2 || ep_->Unconfirmed() != 2; }));
    EXPECT_EQ(peer_->acked_sqn.load(), 2u) << "the server's frames were never acknowledged to it";
    EXPECT_EQ(ep_->Unconfirmed(), 2) << "frames that never arrived counted as taken";
    cut.store(false);
    ASSERT_TRUE(WaitMessages(2));
    EXPECT_EQ(Received(), (std::vector<std::string>{"three", "four"}));
    EXPECT_TRUE(Eventually([&] { return ep_->Unconfirmed() == 0; }));
}

}  // namespace reliable_delivery_test
}  // namespace rudp
}  // namespace tuk_impl
