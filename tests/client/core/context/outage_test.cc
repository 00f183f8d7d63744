// An outage of the path to a reliable-UDP gateway that the session outlives: every datagram
// either way is lost, mid-burst, for longer than an engine's own heartbeat timeout (5 s) and
// less than the session's (three of its heartbeat intervals). As over TCP, the session lives
// through it: the connection stays up (no OnRecovering, one connection at the gateway, no
// request given up on) and every order whose call answered 0 is answered once, those sent into
// the outage too. The gateway is the simulator the tests use, whose engine gives the connections
// it accepts the simulator's own wait for a silent client.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/client/core/context/context_rig.h"
#include "tests/gateway_sim/rudp_gateway_server.h"
#include "tests/support/lossy_udp_relay.h"
#include "tests/support/rudp_frames.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace outage_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using Clock = std::chrono::steady_clock;
using Direction = LossyUdpRelay::Direction;
using Action = LossyUdpRelay::Action;

// Every way between the library's engine and the gateway's through a relay of its own, so that
// one switch cuts them all, as an outage does: the control relay, in front of the gateway's
// control port, carries the handshake, heartbeats, closes and both sides' acknowledgements; the
// gateway's data relay the library's frames and their resends; the library's data relay the
// gateway's frames and theirs. As the handshake names each side's data port, the control relay
// points it at that side's relay, the library's made then.
class OutagePath {
public:
    explicit OutagePath(const sim::RudpGatewayServer& server)
        : gateway_data_(server.data_port()), control_(server.port()) {
        const uint16_t gateway_data = htons(gateway_data_.port());
        // Only the control relay's thread runs the rule.
        control_.SetRule([this, gateway_data](Direction d, std::string& bytes) {
            const uint32_t type = bytes.size() >= 4 ? rudp::GetU32(bytes, 0) : 99;
            if (d == Direction::kToClient && type == rudp::kSyncAck && bytes.size() == 32) {
                std::memcpy(&bytes[28], &gateway_data, 2);
            } else if (d == Direction::kToTarget && type == rudp::kSync && bytes.size() == 24) {
                uint16_t client_data = 0;
                std::memcpy(&client_data, &bytes[20], 2);
                const uint16_t relay = htons(ClientDataRelay(ntohs(client_data)));
                std::memcpy(&bytes[20], &relay, 2);
            }
            return Action::kPass;
        });
    }

    // Where the library connects.
    std::string location() const { return "127.0.0.1:" + std::to_string(control_.port()); }
    // Every datagram either way is lost while on. False when the library's data does not pass
    // here (no handshake went through yet).
    bool Cut(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        control_.SetBlackhole(on);
        gateway_data_.SetBlackhole(on);
        if (client_data_) client_data_->SetBlackhole(on);
        return client_data_ != nullptr;
    }
    // Datagrams lost on each of the three ways: control, the gateway's data, the library's.
    std::vector<uint64_t> Dropped() {
        std::lock_guard<std::mutex> lock(mutex_);
        return {control_.dropped(), gateway_data_.dropped(),
                client_data_ ? client_data_->dropped() : 0};
    }

private:
    uint16_t ClientDataRelay(uint16_t client_data_port) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A recovery's sync names the same port: the engine's sockets are the process's.
        if (!client_data_) client_data_ = std::make_unique<LossyUdpRelay>(client_data_port);
        return client_data_->port();
    }

    std::mutex mutex_;
    std::unique_ptr<LossyUdpRelay> client_data_;  // first: the control relay's rule makes it
    LossyUdpRelay gateway_data_;
    LossyUdpRelay control_;
};

// Answers of orders 1..n by request id, and the session's recoveries.
class Answers : public zz::ZORQuantHandler {
public:
    explicit Answers(int64_t n) : counts_(static_cast<size_t>(n) + 1) {}

    void OnRspCashAuctionOrder(const zz::ZORRspCashAuctionOrderMsg*, const zz::ZORRspErrorInfo*,
                               int64_t id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (id < 1 || id >= static_cast<int64_t>(counts_.size())) {
            ++strays_;
        } else if (++counts_[static_cast<size_t>(id)] == 1) {
            ++answered_;
        } else {
            ++twice_;
        }
        changed_.notify_all();
    }
    void OnRecovering(const char*) override { recoveries.fetch_add(1); }

    // Waits until `count` orders are answered, as long as answers keep coming: false once none
    // came for `quiet`.
    bool WaitAnswered(int64_t count, std::chrono::milliseconds quiet) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            const int64_t before = answered_;
            if (changed_.wait_for(lock, quiet, [&] { return answered_ >= count; })) return true;
            if (answered_ == before) return false;
        }
    }
    int64_t answered() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answered_;
    }
    int64_t twice() {
        std::lock_guard<std::mutex> lock(mutex_);
        return twice_;
    }
    int64_t strays() {
        std::lock_guard<std::mutex> lock(mutex_);
        return strays_;
    }

    std::atomic<int> recoveries{0};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> counts_;
    int64_t answered_ = 0;
    int64_t twice_ = 0;
    int64_t strays_ = 0;
};

constexpr int64_t kOrders = 2000;

TEST(Outage, ShorterThanTheSessionsTimeoutKeepsTheReliableUdpSessionAndEveryAcceptedOrder) {
    InOwnProcess([] {
        // An engine's own heartbeat timeout, 5 s, outlasted by the outage, which the session's
        // (three intervals: 9 s) outlasts in turn.
        const std::chrono::milliseconds interval = Scaled(3000ms);
        const std::chrono::milliseconds outage = Scaled(6000ms);
        ApiRig rig(AcknowledgingGatewayScript(), Transport::kRudp);
        ASSERT_TRUE(rig.gateway.rudp()->running()) << rig.gateway.rudp()->error();
        OutagePath path(*rig.gateway.rudp());
        // The window wide enough for the whole burst: every order answers 0.
        ASSERT_TRUE(rig.Start({{"log_level", "4"},
                               {"is_enable_io_log", "0"},
                               {"13_threshold_num", "65536"},
                               {"5_heartbeat_interval_milli", std::to_string(interval.count())},
                               {"locations", path.location()}}));
        Answers app(kOrders);
        zz::ZORProperties own;
        auto api = std::make_unique<zz::ZORZovuvORI>(&app, &own);
        ASSERT_EQ(LogIn(*api), 0);

        zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.1, 100, '2');
        int64_t accepted = 0;
        Clock::time_point cut_at{};
        bool cut = false;
        for (int64_t id = 1; id <= kOrders; ++id) {
            accepted += api->ReqCashAuctionOrder(order, id) == 0 ? 1 : 0;
            if (id == kOrders / 2) {
                cut_at = Clock::now();
                cut = path.Cut(true);
            }
        }
        zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        ASSERT_TRUE(cut) << "the library's data did not pass the path";
        // The outage is the scenario: a time to lie still, not a wait for an event.
        std::this_thread::sleep_until(cut_at + outage);
        path.Cut(false);
        const std::vector<uint64_t> lost = path.Dropped();

        const bool all = app.WaitAnswered(accepted, Scaled(10000ms));
        EXPECT_TRUE(all) << app.answered() << " of the " << accepted
                         << " orders that answered 0 were answered";
        EXPECT_EQ(accepted, kOrders);
        EXPECT_EQ(app.twice(), 0);
        EXPECT_EQ(app.strays(), 0);
        EXPECT_EQ(app.recoveries.load(), 0) << "the session recovered: the connection ended";
        std::vector<uint64_t> connections;
        for (const auto& r : rig.gateway.sim.received()) {
            if (std::find(connections.begin(), connections.end(), r.connection) ==
                connections.end())
                connections.push_back(r.connection);
        }
        EXPECT_EQ(connections.size(), 1u);
        // The outage cut every way: each relay lost what came meanwhile.
        for (uint64_t n : lost) EXPECT_GT(n, 0u);
        EXPECT_EQ(api->Release(), 0);
        api.reset();
        // What the library told of requests it gave up on, if it gave up any.
        const std::string log = ReadLogFile(rig.library.dir(), "common");
        for (size_t at = log.find("Close: "); at != std::string::npos;
             at = log.find("Close: ", at + 1)) {
            ADD_FAILURE() << log.substr(at, log.find('\n', at) - at);
        }
    });
}

}  // namespace outage_test
}  // namespace zor_test
