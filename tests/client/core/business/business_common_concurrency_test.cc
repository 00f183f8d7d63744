/*
 * Runs several threads against one shared object and checks the totals once they have joined: a
 * warning gate, the senders that keep requests in maps, and a client writing TE orders. Threads
 * report through atomics or through a slot of their own, and the main thread does the checking
 * after the joins. The two number tests look for gaps as well as totals, since a count alone can
 * hide a number given out twice.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "client/core/business/business_client.h"
#include "client/core/business/business_common.h"
#include "client/core/business/warning_gate.h"
#include "client/messages/framework/request.h"
#include "tests/client/core/business/sender_rig.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_req_messages.h"

namespace business_common_concurrency_test {

using namespace zor::zovuv_ori;
using zor_test::SenderRig;

// Refusals from several threads at once: the gate lets one warning through a second, and the
// counts its warnings carry add up to no more than the refusals, none lost before the last one.
TEST(BusinessCommonConcurrency, TheWarningGatePassesOneThreadASecond) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 20000;
    WarningGate gate;
    std::atomic<int> passed{0};
    std::atomic<uint64_t> counted{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                uint64_t count = 0;
                // The count is used only when the gate lets the caller through; a refusal held
                // back here is left for a later warning to carry.
                if (!gate.Pass(&count)) continue;
                passed.fetch_add(1);
                counted.fetch_add(count);
            }
        });
    }
    for (auto& t : threads) t.join();
    // Rounded up so that a short run still allows for a second boundary: 0.02 s becomes 1, and the
    // bound below is then two warnings.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_GE(passed.load(), 1);
    EXPECT_LE(passed.load(), 1 + seconds.count());
    // Each warning stands for at least the refusal that raised it.
    EXPECT_GE(counted.load(), static_cast<uint64_t>(passed.load()));
    // An upper bound, not an equality: refusals after the last warning are in no count yet.
    EXPECT_LE(counted.load(), static_cast<uint64_t>(kThreads) * kPerThread);
}

// Threads sending kept requests at once through the senders and the strategy draw distinct
// numbers from the one counter: every copy finds a free place in its map.
TEST(BusinessCommonConcurrency, KeptRequestsFromManyThreadsGetDistinctNumbers) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 10000;
    SenderRig rig(7, 0, 0);
    rig.state.keep_frames = false;
    std::vector<std::thread> threads;
    // Each thread writes its own element, so no atomic is needed, and the joins make the values
    // visible to the main thread.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread reuses two messages of its own, so the threads meet only in the rig.
            auto* order_query = ZORReqCashOrderQueryMsg::NewMessage();
            auto* trade_query = ZORReqCashTradeOrderQueryMsg::NewMessage();
            for (int i = 0; i < kPerThread; ++i) {
                // Ranges of ids do not overlap: thread 3 at i = 5 sends 30005.
                const int64_t id = int64_t{t} * kPerThread + i;
                // Alternating the two queries makes both maps draw on the same counter, 40000
                // requests each.
                const ZORErrorCodeType result =
                    i % 2 == 0 ? rig.common->ReqCashOrderQuery(order_query, id)
                               : rig.common->ReqCashTradeOrderQuery(trade_query, id);
                if (result != ZORErrorCode::kSuccess) ++failures[t];
            }
            ZORReqCashOrderQueryMsg::DeleteMessage(order_query);
            ZORReqCashTradeOrderQueryMsg::DeleteMessage(trade_query);
        });
    }
    for (auto& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    const int32_t kept = rig.common->GetMessageCache(RequestCache::kCashOrdQuery)->Count() +
                         rig.common->GetMessageCache(RequestCache::kCashTradeQuery)->Count();
    EXPECT_EQ(kept, kThreads * kPerThread);
    EXPECT_EQ(rig.param.request_no.load(), uint32_t{kThreads * kPerThread});
    // Every number from 0 up is in one of the two maps.
    std::set<uint32_t> missing;
    // The sum above would still be right if one number went to both maps. Such a duplicate leaves
    // a gap among the 80000 numbers, which this search finds.
    for (uint32_t n = 0; n < kThreads * kPerThread; ++n) {
        zor::api::SaveMessage* found = nullptr;
        if (rig.common->GetMessageCache(RequestCache::kCashOrdQuery)
                    ->Find(SenderRig::Generated(n), &found) != 0 &&
            rig.common->GetMessageCache(RequestCache::kCashTradeQuery)
                    ->Find(SenderRig::Generated(n), &found) != 0) {
            missing.insert(n);
        }
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " numbers missing";
}

// TE orders from many threads: each takes its own number and ring entry, and the count of
// orders written is exact.
TEST(TEOrderModeConcurrency, OrdersFromManyThreadsGetDistinctNumbersAndEntries) {
    constexpr uint32_t kThreads = 8;
    constexpr uint32_t kPerThread = zor_test::StressCount(100000);
    zor_test::RecordingSendState state;
    state.keep_frames = false;
    zor::api::SessionStateContext context;
    context.Init(&state, "test");
    BusinessClientOriginal client;
    BusinessInitArg arg;
    arg.instance_id = 7;
    arg.context = &context;
    client.Init(arg);

    // One list per thread, all created before the threads start, so the outer vector never changes
    // while they run.
    std::vector<std::vector<uint32_t>> numbers(kThreads);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            auto* order = ZORReqCashAuctionOrderMsg::NewMessage(1);
            auto* base = static_cast<msg::Request<ZORReqCashAuctionOrderMsg>*>(order);
            numbers[t].reserve(kPerThread);
            for (uint32_t i = 0; i < kPerThread; ++i) {
                if (client.ReqCashAuctionOrder(order, t * kPerThread + i) != 0) break;
                // Read back straight after the send, because the same order object is reused and
                // the next send gives it another number.
                numbers[t].push_back(static_cast<uint32_t>(base->GetClientSeqId()));
            }
            ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        });
    }
    for (auto& thread : threads) thread.join();

    std::vector<char> seen(kThreads * kPerThread, 0);
    uint32_t distinct = 0;
    for (const auto& list : numbers) {
        // A refused order ends its thread's loop early, which shows here as a short list.
        EXPECT_EQ(list.size(), kPerThread);
        for (uint32_t n : list) {
            // A repeated or too large number is skipped, so it leaves the distinct count short: 0,
            // 1, 1 would count as two, not three.
            if (n < seen.size() && seen[n] == 0) {
                seen[n] = 1;
                ++distinct;
            }
        }
    }
    EXPECT_EQ(distinct, kThreads * kPerThread);
    EXPECT_EQ(client.te_order_mode()->orders_written(), kThreads * kPerThread);
}

}  // namespace business_common_concurrency_test
