// Cash orders the session refuses (a full send queue) still take their numbers, and with them
// the order table's slots of those numbers, in a table made small here. However the numbers run
// ahead of the accepted orders, the answer of every accepted order finds its record: while a
// refused send holds the slot, after the refusal, and after later accepted orders came round
// to the slot; without refusals the table works as before.

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "client/core/business/business_send.h"
#include "client/core/business/general_init_param.h"
#include "client/core/business/te_order_mode.h"
#include "client/messages/records/order_cache_entry.h"
#include "client/messages/requests/cash_orders/cash_order_requests.h"
#include "client/session/states/session_state_context.h"
#include "client/wire/orders/cash_auction_order.h"
#include "tests/client/core/business/sender_rig.h"
#include "tests/client/session/test_states.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"

namespace refused_orders_concurrency_test {

using namespace zor::zovuv_ori;
using zor_test::RecordingSendState;
using zor_test::SenderRig;

constexpr int32_t kFull = ZORErrorCode::kConnectionError;

struct Order {
    ~Order() { ZORReqCashAuctionOrderMsg::DeleteMessage(msg); }
    ZORReqCashAuctionOrderMsg* msg = zor_test::NewTestCashOrder();
};

// The request id the order table gives the answer of order number `n`; -1 when it finds none.
int64_t AnswerOf(TEOrderModeImpl& te, uint32_t n) {
    char record[fast::OrderCacheEntry::kSize];
    if (!te.FindOrderMessageCache(SenderRig::Generated(n), record)) return -1;
    return fast::Get<fast::OrderCacheEntry::request_id>(record);
}

// A TE order mode with a table of kSlots over a session state that answers `state.result`.
struct SmallTable {
    static constexpr uint32_t kSlots = 8;
    explicit SmallTable(uint32_t slots = kSlots) : te(slots) {
        rig.state.keep_frames = false;
        te.Init(&rig.param);
    }
    // Order number n goes with request id 1000 + n.
    int32_t Send(int32_t result) {
        rig.state.result = result;
        return te.ReqCashAuctionOrder(order.msg, 1000 + next++);
    }
    SenderRig rig;
    TEOrderModeImpl te;
    Order order;
    uint32_t next = 0;
};

// Sequences of sends, each accepted (0) or refused (-6): every accepted order is answered under
// its own request id afterwards, whatever came round to its slot.
TEST(RefusedOrders, AcceptedOrdersKeepTheirRecordsWhateverCameRoundToTheirSlots) {
    constexpr uint32_t S = SmallTable::kSlots;
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, int32_t>> runs;  // (count, result) in turn
    };
    const std::vector<Case> cases = {
        {"refusals come round the table twice", {{3, 0}, {2 * S + 1, kFull}}},
        {"then accepted orders land on the waiting ones' slots",
         {{3, 0}, {2 * S - 3, kFull}, {S - 4, 0}}},
        {"refusals between accepted orders all along",
         {{1, 0}, {S, kFull}, {1, 0}, {S + 3, kFull}, {2, 0}, {3 * S, kFull}, {3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallTable table;
        std::vector<uint32_t> accepted;
        for (const auto& [count, result] : c.runs) {
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t n = table.next;
                ASSERT_EQ(table.Send(result), result);
                if (result == 0) accepted.push_back(n);
            }
        }
        ASSERT_LT(accepted.size(), S);  // all of them younger than a table's worth
        for (uint32_t n : accepted) EXPECT_EQ(AnswerOf(table.te, n), 1000 + n) << "order " << n;
        // Beside the table only records of accepted orders are kept, none of a refused one.
        EXPECT_LE(table.te.displaced_orders(), accepted.size());
    }
}

// Without refusals the table is what it was: order n + kSlots takes order n's slot, and
// nothing is kept beside the table.
TEST(RefusedOrders, WithoutRefusalsARecordLastsATableOfOrders) {
    SmallTable table;
    for (uint32_t n = 0; n < 3 * SmallTable::kSlots; ++n) ASSERT_EQ(table.Send(0), 0);
    for (uint32_t n = 0; n < 2 * SmallTable::kSlots; ++n) EXPECT_EQ(AnswerOf(table.te, n), -1);
    for (uint32_t n = 2 * SmallTable::kSlots; n < 3 * SmallTable::kSlots; ++n) {
        EXPECT_EQ(AnswerOf(table.te, n), 1000 + n);
    }
    EXPECT_EQ(table.te.displaced_orders(), 0u);
}

// A storm of refusals, each between two accepted orders and then a quarter table of them in a
// row, moves records beside the table; once it is over, accepted orders alone (no later
// refusal) retire them as they age: three tables of them leave nothing beside the table, and
// the newest table of orders is still answered.
TEST(RefusedOrders, RecordsBesideTheTableGoOnceATableOfAcceptedOrdersFollowedThem) {
    constexpr uint32_t kSlots = 4096;
    SmallTable table(kSlots);
    for (uint32_t i = 0; i < 4 * kSlots; ++i) {
        ASSERT_EQ(table.Send(0), 0);
        ASSERT_EQ(table.Send(kFull), kFull);
    }
    for (uint32_t i = 0; i < kSlots / 4; ++i) ASSERT_EQ(table.Send(kFull), kFull);
    const uint32_t after_storm = table.te.displaced_orders();
    EXPECT_GT(after_storm, 0u);  // what the storm moved, for the rest to retire
    uint32_t most = after_storm;
    for (uint32_t i = 0; i < 3 * kSlots; ++i) {
        ASSERT_EQ(table.Send(0), 0);
        most = std::max(most, table.te.displaced_orders());
    }
    EXPECT_EQ(table.te.displaced_orders(), 0u) << after_storm << " after the storm";
    // Only records younger than a table of accepted orders, and those the sweep has yet to
    // reach.
    EXPECT_LE(most, 2 * kSlots);
    for (uint32_t k = 1; k <= kSlots; k += kSlots / 8) {
        const uint32_t n = table.next - k;
        EXPECT_EQ(AnswerOf(table.te, n), 1000 + n) << "order " << n;
    }
    RecordProperty("after_storm", static_cast<int>(after_storm));
}

// The answer of an older order arrives while a refused send holds that order's slot (written,
// its send not yet refused): it finds its order, and so does every later answer once the send
// was refused.
TEST(RefusedOrders, AnAnswerArrivingWhileARefusedSendHoldsTheSlotFindsItsOrder) {
    SmallTable table;
    ASSERT_EQ(table.Send(0), 0);  // order 0, slot 0
    for (uint32_t i = 1; i < SmallTable::kSlots; ++i) ASSERT_EQ(table.Send(kFull), kFull);
    // Order kSlots, in slot 0, waits in its send, which will be refused.
    table.rig.state.result = kFull;
    table.rig.state.block = true;
    int32_t refused = 0;
    std::thread sender([&] {
        refused = table.te.ReqCashAuctionOrder(table.order.msg, 1000 + SmallTable::kSlots);
    });
    const bool waiting = zor_test::WaitUntil([&] { return table.rig.state.blocked.load() == 1; });
    const int64_t meanwhile = AnswerOf(table.te, 0);
    table.rig.state.block = false;
    sender.join();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(refused, kFull);
    EXPECT_EQ(meanwhile, 1000);
    EXPECT_EQ(AnswerOf(table.te, 0), 1000);
    EXPECT_EQ(table.te.displaced_orders(), 0u);  // the refusal gave the slot back
}

// A send queue of kRoom frames that a gateway thread empties only once the senders, sending
// each refusal again at once, have taken two tables of numbers since: each order it then
// answers was accepted more than a table of numbers ago, and mostly with fewer than a table of
// accepted orders since.
class StallingQueue : public zor_test::TestState {
public:
    static constexpr size_t kRoom = 24;
    StallingQueue() : TestState(2) {}
    using TestState::Send;
    int32_t Send(const char* data, uint32_t len) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.size() >= kRoom) {
            ++refusals_;
            return kFull;
        }
        const auto seq =
            static_cast<uint64_t>(zor::vob::VobMsgCashAuctionOrder_v8(data, len).GetClientSeqId());
        queue_.push_back(seq);
        accepted_.insert(seq);
        return 0;
    }
    // Takes the queue once `refusals` came since the last take; empty when they did not come.
    std::deque<uint64_t> TakeAfter(uint64_t refusals) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (refusals_ < refusals) return {};
        refusals_ = 0;
        return std::move(queue_);
    }
    // How many orders of higher numbers were accepted so far, counted up to `enough`.
    size_t LaterAccepted(uint64_t seq, size_t enough) {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t later = 0;
        for (auto it = accepted_.upper_bound(seq); it != accepted_.end() && later < enough; ++it) {
            ++later;
        }
        return later;
    }

private:
    std::mutex mutex_;
    std::deque<uint64_t> queue_;
    std::set<uint64_t> accepted_;
    uint64_t refusals_ = 0;
};

// Senders that never pause fit the CPUs this process may run on, beside the gateway thread.
int Senders() {
    cpu_set_t cpus;
    const int n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
    return std::clamp(n - 1, 1, 4);
}

// Senders resend each refusal at once while a stalling gateway answers what it took, looking
// each answer up as the dispatch does: every accepted order is answered under its request id,
// once, and the records kept beside the table stay within bounds. An order whose sender was
// held up so long between its number and its send that a table of later numbers was accepted
// first has outlived the table, as it would without refusals: such an order may go unanswered.
TEST(RefusedOrdersConcurrency, StalledGatewayAnswersFindTheirOrdersWhileSendersResend) {
    constexpr uint32_t kSlots = 64;
    const uint32_t orders = zor_test::StressCount(20000);
    StallingQueue queue;
    zor::api::SessionStateContext context;
    context.Init(&queue, "test");
    BusinessSend send(&context);
    GeneralInitParam param;
    param.instance_id = 7;
    param.seq_id_prefix = SenderRig::kPrefix;
    param.business_send = &send;
    TEOrderModeImpl te(kSlots);
    te.Init(&param);

    const int senders = Senders();
    std::atomic<uint32_t> accepted_count{0};
    std::atomic<bool> done{false};
    std::vector<std::vector<int64_t>> accepted(senders);
    std::vector<std::thread> threads;
    for (int t = 0; t < senders; ++t) {
        threads.emplace_back([&, t] {
            Order order;
            int64_t id = (int64_t{t} + 1) << 32;
            while (accepted_count.load(std::memory_order_relaxed) < orders) {
                const int32_t code = te.ReqCashAuctionOrder(order.msg, id);
                if (code == kFull) continue;
                if (code != 0) {
                    ADD_FAILURE() << "code " << code;
                    break;
                }
                accepted[t].push_back(id++);
                accepted_count.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    std::map<int64_t, int> answers;
    uint64_t missing = 0, outlived = 0;
    uint32_t most_kept = 0;
    auto answer = [&](const std::deque<uint64_t>& taken) {
        char record[fast::OrderCacheEntry::kSize];
        for (uint64_t seq : taken) {
            if (te.FindOrderMessageCache(seq, record)) {
                ++answers[fast::Get<fast::OrderCacheEntry::request_id>(record)];
            } else if (queue.LaterAccepted(seq, kSlots) + senders >= kSlots) {
                ++outlived;
            } else {
                ++missing;
            }
        }
        most_kept = std::max(most_kept, te.displaced_orders());
    };
    std::thread gateway([&] {
        while (!done.load(std::memory_order_acquire)) {
            answer(queue.TakeAfter(2 * kSlots));
            std::this_thread::yield();
        }
    });
    for (auto& thread : threads) thread.join();
    done = true;
    gateway.join();
    answer(queue.TakeAfter(0));

    uint64_t total = 0, unanswered = 0, repeated = 0;
    for (const auto& ids : accepted) {
        total += ids.size();
        for (int64_t id : ids) {
            const auto it = answers.find(id);
            unanswered += it == answers.end();
            repeated += it != answers.end() && it->second != 1;
        }
    }
    EXPECT_EQ(missing, 0u) << "answers that found no order, of " << total;
    EXPECT_EQ(unanswered, outlived) << "of " << total << " accepted orders";
    EXPECT_LT(outlived, total / 100);
    EXPECT_EQ(repeated, 0u);
    EXPECT_EQ(answers.size(), total - outlived);
    // Only records younger than a table of accepted orders are kept beside it, and as many
    // more at most while the old ones wait to be swept.
    EXPECT_LE(most_kept, 4 * kSlots);
    RecordProperty("outlived", static_cast<int>(outlived));
}

}  // namespace refused_orders_concurrency_test
