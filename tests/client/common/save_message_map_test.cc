#include "client/common/save_message_map.h"

#include <gtest/gtest.h>

namespace {

using zor::api::SaveMessage;
using zor::api::SaveMessageMap;

// The map only stores the pointers; these stand for two saved requests.
SaveMessage* const kFirst = reinterpret_cast<SaveMessage*>(0x1000);
SaveMessage* const kSecond = reinterpret_cast<SaveMessage*>(0x2000);

TEST(SaveMessageMap, KeepsTheFirstEntryOfANumberAndCountsOnlyRealChanges) {
    SaveMessageMap map;
    EXPECT_EQ(map.Insert(7, kFirst), 0);
    EXPECT_EQ(map.Insert(7, kSecond), -1);
    EXPECT_EQ(map.Count(), 1);

    SaveMessage* found = kSecond;
    EXPECT_EQ(map.Find(7, &found), 0);
    EXPECT_EQ(found, kFirst);
    EXPECT_EQ(map.Find(8, &found), -1);
    EXPECT_EQ(found, kFirst);  // untouched

    map.Erase(8);
    EXPECT_EQ(map.Count(), 1);
    map.Erase(7);
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.Find(7, &found), -1);
    map.Erase(7);
    EXPECT_EQ(map.Count(), 0);
}

}  // namespace
