// The answered-orders set through several doublings, whose helper thread backs the next
// table's pages and gives the old one back while the inserts go on (ThreadSanitizer checks
// the hand-overs).

#include <gtest/gtest.h>

#include <cstdint>

#include "client/dispatch/answered_orders.h"

namespace zor_test {
namespace answered_orders_concurrency_test {

using zor::zovuv_ori::AnsweredOrders;

// A doubling is spread over the inserts around it (the next table made ready beforehand, the
// old keys moved a few slots per insert): while it goes on, every key is found, old or new, and
// none is taken twice, through several doublings.
TEST(AnsweredOrdersConcurrency, GrowthKeepsEveryKey) {
    AnsweredOrders set(16);
    constexpr int kOrders = 5000;
    auto cust = [](int i) { return i % 2 == 0 ? "A" : "B"; };
    int inserts_while_growing = 0;
    int inserts_while_preparing = 0;
    int growths = 0;
    bool was_growing = false;
    for (int i = 0; i < kOrders; ++i) {
        const size_t capacity = set.capacity();
        ASSERT_TRUE(set.Insert(cust(i), i / 2)) << i;
        if (set.capacity() != capacity) ++growths;
        if (set.growing()) ++inserts_while_growing;
        if (set.preparing()) ++inserts_while_preparing;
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
    // The next table is made ready before it takes the inserts.
    EXPECT_GT(inserts_while_preparing, kOrders / 8);
    EXPECT_LE(set.size() * 4, set.capacity() * 3);
    for (int i = 0; i < kOrders; ++i) ASSERT_TRUE(set.Contains(cust(i), i / 2)) << i;
    EXPECT_FALSE(set.Contains("A", kOrders));
    EXPECT_FALSE(set.Contains("C", 0));
    EXPECT_EQ(set.size(), size_t{kOrders});
}

}  // namespace answered_orders_concurrency_test
}  // namespace zor_test
