// The set that keeps an order from being answered twice: keys by customer and order number,
// every key kept through growth, and no allocation per order once it is made.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "client/dispatch/answered_orders.h"
#include "tests/support/heap_count.h"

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

// A doubling is spread over the inserts around it (the next table made ready, the old keys
// moved a few slots per insert, the old table given back): while it goes on, every key is
// found, old or new, and none is taken twice, through several doublings.
TEST(AnsweredOrdersTest, GrowthKeepsEveryKey) {
    AnsweredOrders set(16);
    constexpr int kOrders = 5000;
    auto cust = [](int i) { return i % 2 == 0 ? "A" : "B"; };
    int inserts_while_growing = 0;
    int inserts_while_preparing = 0;
    int inserts_while_releasing = 0;
    int growths = 0;
    bool was_growing = false;
    for (int i = 0; i < kOrders; ++i) {
        const size_t capacity = set.capacity();
        ASSERT_TRUE(set.Insert(cust(i), i / 2)) << i;
        if (set.capacity() != capacity) ++growths;
        if (set.growing()) ++inserts_while_growing;
        if (set.preparing()) ++inserts_while_preparing;
        if (set.releasing()) ++inserts_while_releasing;
        if (was_growing) {
            // Every key so far, on both sides of the moving boundary.
            for (int j = 0; j <= i; j += 13) ASSERT_TRUE(set.Contains(cust(j), j / 2)) << j;
            ASSERT_FALSE(set.Insert(cust(i / 3), (i / 3) / 2)) << "taken twice: " << i / 3;
            ASSERT_FALSE(set.Contains(cust(i + 1), (i + 1) / 2)) << i + 1;
        }
        was_growing = set.growing();
    }
    EXPECT_GE(growths, 8);
    // Each doubling of n slots spread over about n / kMoveSlots inserts, not one.
    EXPECT_GE(inserts_while_growing, kOrders / 2 / static_cast<int>(AnsweredOrders::kMoveSlots));
    // The next table is made ready, and the last one given back, over inserts of their own.
    EXPECT_GT(inserts_while_preparing, kOrders / 8);
    EXPECT_GT(inserts_while_releasing, 0);
    EXPECT_LE(set.size() * 4, set.capacity() * 3);
    for (int i = 0; i < kOrders; ++i) ASSERT_TRUE(set.Contains(cust(i), i / 2)) << i;
    EXPECT_FALSE(set.Contains("A", kOrders));
    EXPECT_FALSE(set.Contains("C", 0));
    EXPECT_EQ(set.size(), size_t{kOrders});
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

}  // namespace answered_orders_test
}  // namespace zor_test
