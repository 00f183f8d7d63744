// The set that keeps an order from being answered twice: keys by customer and order number,
// and no allocation per order once it is made (growth: answered_orders_concurrency_test.cc).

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
