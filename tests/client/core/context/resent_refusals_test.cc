// The retry loop a desk writes first: each order the call refused with -6 (the send queue full)
// is sent again at once, from one thread or from eight, while the gateway simulator on 127.0.0.1
// stalls (it reads nothing) until the refusals have taken more numbers than the order table has
// records (made small here). However many numbers the refusals took, every order a call
// accepted is answered, once, over TCP and over reliable UDP, once the gateway reads again.
// Each wait lasts while its count still rises: a busy machine slows the test, only a stuck one
// fails it.

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/core/business/te_order_mode.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_req_cash_order_messages.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace resent_refusals_test {

using namespace std::chrono_literals;
namespace zz = zor::zovuv_ori;
using Clock = std::chrono::steady_clock;

// The answers to cash orders, by request id.
class AnswerTally : public zz::ZORQuantHandler {
public:
    void OnRspCashAuctionOrder(const zz::ZORRspCashAuctionOrderMsg*, const zz::ZORRspErrorInfo*,
                               int64_t request_id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        ++by_id_[request_id];
        ++total_;
    }
    size_t total() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return total_;
    }
    std::map<int64_t, int> by_id() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return by_id_;
    }

private:
    mutable std::mutex mutex_;
    std::map<int64_t, int> by_id_;
    size_t total_ = 0;
};

struct Case {
    Transport transport;
    int threads;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.transport == Transport::kTcp ? "Tcp" : "ReliableUdp") +
           std::to_string(info.param.threads) + "Threads";
}

// Senders that never pause must fit the CPUs this process may run on, with one left for the
// gateway and the library's threads.
int Senders(int wanted) {
    cpu_set_t cpus;
    const int n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
    return std::clamp(n - 1, 1, wanted);
}

// Orders accepted after the gateway reads again, all senders together.
constexpr uint64_t kAcceptedAfterStall = 2000;
// The order table's records: the refusals come round it within a second or two.
constexpr uint32_t kTableSlots = 16384;
// How long a count may stand still before the test gives up on it.
constexpr auto kStuck = 20000ms;

void ResendEachRefusalAtOnce(const Case& c) {
    zz::TEOrderModeImpl::SetRingSlotsForTest(kTableSlots);
    ApiRig rig(AcknowledgingGatewayScript(), c.transport);
    Settings settings = {{"log_level", "3"},
                         {"is_enable_io_log", "0"},
                         // Filling the queue keeps the engine busy: no heartbeat timeout.
                         {"5_heartbeat_interval_milli", std::to_string(Scaled(10000ms).count())}};
    if (c.transport == Transport::kTcp) {
        settings.push_back({"1_socket_send_buffer_size", "64"});  // KiB: the kernel backs up soon
    }
    ASSERT_TRUE(rig.Start(settings));
    AnswerTally app;
    zz::ZORProperties own;
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_EQ(LogIn(api), 0);

    auto stall = [&](bool stalled) {
        if (c.transport == Transport::kTcp) {
            rig.server().set_reading(!stalled);
        } else {
            rig.gateway.rudp()->set_reading(!stalled);
        }
    };
    stall(true);

    const int senders = Senders(c.threads);
    std::atomic<uint64_t> refused{0};
    std::atomic<uint64_t> accepted_in_stall{0};
    std::atomic<uint64_t> accepted_after{0};
    std::atomic<bool> reading{false};
    std::atomic<bool> give_up{false};
    std::vector<std::vector<int64_t>> accepted(senders);
    std::vector<int32_t> odd_code(senders, 0);
    std::vector<std::thread> threads;
    const Clock::time_point start = Clock::now();
    for (int t = 0; t < senders; ++t) {
        threads.emplace_back([&, t] {
            zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.5, 100, '2');
            int64_t id = (int64_t{t} + 1) * 1000000000;
            while (!give_up.load(std::memory_order_relaxed)) {
                const int32_t code = api.ReqCashAuctionOrder(order, id);
                if (code == zz::ZORErrorCode::kConnectionError) {
                    refused.fetch_add(1, std::memory_order_relaxed);
                    continue;  // the same order again, at once
                }
                if (code != 0) {
                    odd_code[t] = code;
                    break;
                }
                accepted[t].push_back(id++);
                if (!reading.load(std::memory_order_acquire)) {
                    accepted_in_stall.fetch_add(1, std::memory_order_relaxed);
                } else if (accepted_after.fetch_add(1, std::memory_order_relaxed) + 1 >=
                           kAcceptedAfterStall) {
                    break;
                }
            }
            zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        });
    }
    // The stall lasts until the numbers have come round the whole order table past the
    // orders accepted meanwhile, which wait unread in the queue.
    const bool round = WaitWhileProgressing(
        [&] {
            return refused.load(std::memory_order_relaxed) >=
                   kTableSlots + accepted_in_stall.load() + 1000;
        },
        [&] { return refused.load(std::memory_order_relaxed); }, kStuck);
    const auto stalled_for = Clock::now() - start;
    const Clock::time_point resumed = Clock::now();
    reading.store(true, std::memory_order_release);
    stall(false);
    const bool done = WaitWhileProgressing(
        [&] { return accepted_after.load() >= kAcceptedAfterStall || !round; },
        [&] { return accepted_after.load(); }, kStuck);
    give_up = true;
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(round) << refused.load() << " refusals";
    EXPECT_TRUE(done) << accepted_after.load() << " accepted after the stall";
    for (int t = 0; t < senders; ++t) EXPECT_EQ(odd_code[t], 0) << "sender " << t;

    size_t accepted_total = 0;
    for (const auto& ids : accepted) accepted_total += ids.size();
    const auto sent_for = Clock::now() - resumed;
    const bool all = WaitWhileProgressing([&] { return app.total() >= accepted_total; },
                                          [&] { return app.total(); }, kStuck);
    const auto answered_for = Clock::now() - resumed;
    EXPECT_EQ(api.Release(), 0);
    const std::map<int64_t, int> answers = app.by_id();
    size_t unanswered = 0, repeated = 0;
    for (const auto& ids : accepted) {
        for (int64_t id : ids) {
            const auto it = answers.find(id);
            unanswered += it == answers.end();
            repeated += it != answers.end() && it->second != 1;
        }
    }
    EXPECT_TRUE(all) << app.total() << " answers to " << accepted_total << " orders";
    EXPECT_EQ(unanswered, 0u) << "of " << accepted_total << " accepted orders";
    EXPECT_EQ(repeated, 0u);
    EXPECT_EQ(answers.size(), accepted_total) << "answers to orders no call accepted";
    std::cout << senders << " senders: " << refused.load() << " refusals and "
              << accepted_in_stall.load() << " orders accepted in a stall of "
              << std::chrono::duration_cast<std::chrono::milliseconds>(stalled_for).count()
              << " ms, " << accepted_total << " accepted in all, " << unanswered
              << " unanswered; after the stall, sent in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(sent_for).count()
              << " ms, answered in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(answered_for).count()
              << " ms\n";
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

class ResentRefusals : public ::testing::TestWithParam<Case> {};

TEST_P(ResentRefusals, EveryAcceptedOrderIsAnsweredOnce) {
    InOwnProcess([] { ResendEachRefusalAtOnce(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Senders, ResentRefusals,
                         ::testing::Values(Case{Transport::kTcp, 1}, Case{Transport::kTcp, 8},
                                           Case{Transport::kRudp, 1}, Case{Transport::kRudp, 8}),
                         CaseName);

}  // namespace resent_refusals_test
}  // namespace zor_test
