#include "client/common/save_message_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "client/common/save_message.h"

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

// An owner discarding its map deletes what is still waiting in it, once.
TEST(SaveMessageMap, DeleteAllDeletesEveryEntryAndEmptiesTheMap) {
    struct Counted : SaveMessage {
        explicit Counted(int* deleted) : SaveMessage(0, nullptr), deleted_(deleted) {}
        ~Counted() override { ++*deleted_; }
        int* deleted_;
    };
    int deleted = 0;
    SaveMessageMap map;
    map.Insert(1, new Counted(&deleted));
    map.Insert(2, new Counted(&deleted));
    map.DeleteAll();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(map.Count(), 0);
    SaveMessage* found = nullptr;
    EXPECT_EQ(map.Find(1, &found), -1);
    map.DeleteAll();
    EXPECT_EQ(deleted, 2);
}

// A map whose entries outlive their answers keeps the newest: the smallest numbers go first,
// each deleted once.
TEST(SaveMessageMap, DeleteOldestKeepsTheLargestNumbers) {
    struct Counted : SaveMessage {
        Counted(int64_t id, std::vector<int64_t>* deleted)
            : SaveMessage(id, nullptr), deleted_(deleted) {}
        ~Counted() override { deleted_->push_back(request_id); }
        std::vector<int64_t>* deleted_;
    };
    std::vector<int64_t> deleted;
    SaveMessageMap map;
    for (uint64_t seq : {5, 3, 9, 1, 7})
        map.Insert(seq, new Counted(static_cast<int64_t>(seq), &deleted));
    EXPECT_EQ(map.DeleteOldest(5), 0);
    EXPECT_EQ(map.DeleteOldest(3), 2);
    EXPECT_EQ(deleted, (std::vector<int64_t>{1, 3}));
    EXPECT_EQ(map.Count(), 3);
    SaveMessage* found = nullptr;
    EXPECT_EQ(map.Find(3, &found), -1);
    EXPECT_EQ(map.Find(5, &found), 0);
    EXPECT_EQ(map.DeleteOldest(-1), 3);
    EXPECT_EQ(deleted, (std::vector<int64_t>{1, 3, 5, 7, 9}));
    EXPECT_EQ(map.Count(), 0);
}

}  // namespace
