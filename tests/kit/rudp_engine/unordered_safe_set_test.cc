/*
 * Checks on one thread that a repeated insert adds nothing and that erase_if_find returns the
 * number of values it removed, 0 or 1.
 */
#include "kit/rudp_engine/unordered_safe_set.h"

#include <gtest/gtest.h>

namespace tuk_impl {
namespace rudp {
namespace unordered_safe_set_test {

TEST(UnorderedSafeSetTest, InsertIsIdempotentAndEraseReportsPresence) {
    UnorderedSafeSet<uint64_t> set;
    set.insert(7);
    set.insert(7);
    EXPECT_EQ(set.size(), 1u);
    EXPECT_TRUE(set.contains(7));
    EXPECT_EQ(set.erase_if_find(8), 0);
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(set.erase_if_find(7), 1);
    // One erase is enough although 7 was inserted twice.
    EXPECT_EQ(set.erase_if_find(7), 0);
    EXPECT_FALSE(set.contains(7));
}

}  // namespace unordered_safe_set_test
}  // namespace rudp
}  // namespace tuk_impl
