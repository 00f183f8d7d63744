// The set that keeps an order from being answered twice: keys by customer and order number,
// no allocation per order once it is made, every key found while a doubling moves them, the
// inserts backing the next table themselves when the system cannot, and an order answered
// whole when no larger table can be had (the helper thread's share:
// answered_orders_concurrency_test.cc).

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/dispatch/answered_orders.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "tests/gateway_sim/order_answers.h"
#include "tests/support/heap_count.h"
#include "tests/support/time_scale.h"

namespace zor_test {
namespace answered_orders_test {

using zor::zovuv_ori::AnsweredOrders;

TEST(AnsweredOrdersTest, KeysAreCustomerAndOrderNumber) {
    struct Case {
        std::string_view cust_id;
        int64_t order_no;
    };
    const Case kKeys[] = {
        {"000100000001", 7},
        {"000100000002", 7},              // same order number, another customer
        {"", 7},                           // empty cust_id
        {"", 0},
        {"000100000001", -1},
        {"1234567890123456", INT64_MAX},  // a full 16-byte cust_id
    };
    AnsweredOrders set(8);
    for (const Case& k : kKeys) {
        EXPECT_FALSE(set.Contains(k.cust_id, k.order_no)) << k.cust_id << "/" << k.order_no;
        EXPECT_TRUE(set.Insert(k.cust_id, k.order_no));
    }
    for (const Case& k : kKeys) {
        EXPECT_TRUE(set.Contains(k.cust_id, k.order_no)) << k.cust_id << "/" << k.order_no;
        EXPECT_FALSE(set.Insert(k.cust_id, k.order_no)) << "answered twice";
    }
    EXPECT_EQ(set.size(), std::size(kKeys));
    EXPECT_FALSE(set.Contains("000100000001", 8));
    EXPECT_FALSE(set.Contains("00010000000", 7));
    EXPECT_FALSE(set.Contains("0001000000010", 7));
}

TEST(AnsweredOrdersTest, OrdersAfterWarmUpAllocateNothing) {
    if (!HeapCount::Available()) GTEST_SKIP() << "no sanitizer allocation hook";
    AnsweredOrders set;
    const std::string cust = "000100000001";
    set.Insert(cust, 0);  // warm-up
    HeapCount count;
    for (int64_t i = 1; i < 10000; ++i) {
        set.Insert(cust, i);
        set.Contains(cust, i);
    }
    EXPECT_EQ(count.Allocations(), 0u);
}

// Every key inserted before is found, in whichever table it is, after each insert of a move,
// and none is taken again: the lookups of a move look in the old table too.
TEST(AnsweredOrdersTest, EveryEarlierKeyIsFoundWhileTheMoveRuns) {
    AnsweredOrders set(64);
    int checked_while_moving = 0;
    for (int64_t i = 0; i < 1000; ++i) {
        ASSERT_TRUE(set.Insert("A", i)) << i;
        if (!set.growing()) continue;
        ++checked_while_moving;
        for (int64_t j = 0; j <= i; ++j) {
            ASSERT_TRUE(set.Contains("A", j))
                << j << " of " << i << ", capacity " << set.capacity();
        }
        ASSERT_FALSE(set.Insert("A", i / 2)) << "taken twice: " << i / 2;
    }
    // Five doublings (64 to 2048 slots), each moved over several inserts.
    EXPECT_EQ(set.capacity(), 2048u);
    EXPECT_GE(checked_while_moving, 5 * 3);
}

// Minor page faults of this thread so far.
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Puts back what a test changed of the sets' system calls.
struct HookGuard {
    ~HookGuard() {
        AnsweredOrders::FailMapsForTest(false);
        AnsweredOrders::PopulateAdviceForTest(MADV_POPULATE_WRITE);
    }
};

// On a system without MADV_POPULATE_WRITE (an advice it refuses stands in) the helper cannot
// back the next table: the inserts write its pages while it is prepared, so those that fill it
// once it takes over meet no page fault there, instead of one per page.
TEST(AnsweredOrdersTest, WithoutThePopulateAdviceTheInsertsBackTheNextTable) {
    HookGuard restore;
    AnsweredOrders::PopulateAdviceForTest(-1);
    constexpr size_t kSlots = size_t{1} << 14;
    AnsweredOrders set(kSlots);
    // The next table: 2 * kSlots slots of 32 bytes.
    constexpr long kNextPages = 2 * kSlots * 32 / 4096;
    int64_t order_no = 0;
    while (!set.preparing()) set.Insert("A", order_no++);
    // The first refusal is detected once; the set's inserts then write the pages.
    const auto deadline =
        std::chrono::steady_clock::now() + zor_test::Scaled(std::chrono::seconds(5));
    while (!AnsweredOrders::PopulateRefused() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(AnsweredOrders::PopulateRefused());
    const long before = MinorFaults();
    while (set.capacity() == kSlots) set.Insert("A", order_no++);
    const long preparing = MinorFaults() - before;
    while (set.growing() || set.releasing()) set.Insert("A", order_no++);
    const long after_takeover = MinorFaults() - before - preparing;
    EXPECT_GE(preparing, kNextPages / 2) << "the inserts wrote no page of the next table";
    EXPECT_LE(after_takeover, kNextPages / 16) << "of " << kNextPages << " pages";
}

// An acknowledgement that answers an order at a growth stage of the set (the next table
// mapped, or taking over) while the system has no memory for the next table: the order is
// answered whole (response, then return) and still remembered while the table has room; past
// seven eighths it is answered whole again, with a warning.
TEST(AnsweredOrdersTest, WithoutMemoryForTheNextTableAnOrderIsStillAnsweredWhole) {
    struct Case {
        const char* stage;
        size_t keys_before;  // in the dispatch's set of kInitialSlots
        bool remembered;
    };
    constexpr size_t n = AnsweredOrders::kInitialSlots;
    const Case kCases[] = {
        {"next table mapped", n * 5 / 8 - 1, true},
        {"next table takes over", n * 3 / 4, true},
        {"seven eighths full", n * 7 / 8, false},
    };
    const std::string kRsp = "OnRspCashAuctionOrder";
    const std::string kRtn = "OnRtnCashAuctionOrder";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.stage);
        HookGuard restore;
        DispatchRig rig;
        AnsweredOrders::FailMapsForTest(true);
        for (size_t k = 0; k < c.keys_before; ++k)
            rig.handler.answered_orders.Insert("F", static_cast<int64_t>(k));
        OrderRecordFacts kept;
        kept.request_id = 42;
        rig.services.SaveOrder(77, kept);
        gateway_sim::OrderFacts order;
        order.client_order_no = 9;
        order.client_seq_id = 77;
        order.cust_id = "C001";
        rig.Feed(gateway_sim::OrderStatusAck(order));
        rig.Feed(gateway_sim::OrderStatusAck(order));  // repeated
        std::vector<std::string> names;
        for (const auto& call : rig.app.Calls()) names.push_back(call.name);
        const std::vector<std::string> twice = {kRsp, kRtn, kRsp, kRtn};
        const std::vector<std::string> once = {kRsp, kRtn, kRtn};
        EXPECT_EQ(names, c.remembered ? once : twice);
        EXPECT_EQ(rig.LinesWith(zor::api::LogLevel::kWarning, "no memory to keep order 9"),
                  c.remembered ? 0u : 2u);
        EXPECT_EQ(rig.handler.answered_orders.unkept(), c.remembered ? 0u : 2u);
        // Memory back: the set grows and keeps orders again.
        AnsweredOrders::FailMapsForTest(false);
        rig.Feed(gateway_sim::OrderStatusAck(order));
        rig.Feed(gateway_sim::OrderStatusAck(order));
        EXPECT_EQ(rig.app.Calls().size(), names.size() + (c.remembered ? 2 : 3));
        EXPECT_TRUE(rig.handler.answered_orders.Contains("C001", 9));
    }
}

}  // namespace answered_orders_test
}  // namespace zor_test
