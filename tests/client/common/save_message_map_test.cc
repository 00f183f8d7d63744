#include "client/common/save_message_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "client/common/save_message.h"

namespace save_message_map_test {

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

// A map with a limit keeps the newest by insertion order, whatever their numbers: the insert
// beyond the limit deletes the entries inserted first, each once; an entry its reader took out
// meanwhile is neither deleted again nor counted.
TEST(SaveMessageMap, LimitKeepsTheNewestInsertedAndDeletesTheRest) {
    struct Counted : SaveMessage {
        Counted(int64_t id, std::vector<int64_t>* deleted)
            : SaveMessage(id, nullptr), deleted_(deleted) {}
        ~Counted() override { deleted_->push_back(request_id); }
        std::vector<int64_t>* deleted_;
    };
    std::vector<int64_t> deleted;
    SaveMessageMap map;
    map.SetLimit(3);
    // Numbers fall where the high half changes: the first inserted are the largest.
    const uint64_t kHigh = uint64_t{9} << 32;
    for (uint64_t seq : {kHigh | 2, kHigh | 1, uint64_t{5}})
        EXPECT_EQ(map.Insert(seq, new Counted(static_cast<int64_t>(seq & 0xff), &deleted)), 0);
    EXPECT_TRUE(deleted.empty());
    delete map.Take(kHigh | 1);  // answered and dropped by its reader
    EXPECT_EQ(deleted, (std::vector<int64_t>{1}));
    EXPECT_EQ(map.Insert(4, new Counted(4, &deleted)), 0);
    EXPECT_EQ(map.Count(), 3);
    EXPECT_EQ(map.Insert(3, new Counted(3, &deleted)), 0);
    EXPECT_EQ(deleted, (std::vector<int64_t>{1, 2}));  // the oldest left, not the smallest
    int64_t id = 0;
    EXPECT_EQ(map.FindRequestId(kHigh | 2, &id), -1);
    for (uint64_t seq : {5, 4, 3}) {
        EXPECT_EQ(map.FindRequestId(seq, &id), 0);
        EXPECT_EQ(id, static_cast<int64_t>(seq));
    }
    // Many more, with readers taking some: the limit holds and each goes once.
    for (uint64_t seq = 100; seq < 400; ++seq) {
        map.Insert(seq, new Counted(static_cast<int64_t>(seq), &deleted));
        if (seq % 3 == 1) delete map.Take(seq - 1);
    }
    EXPECT_EQ(map.Count(), 3);
    EXPECT_EQ(map.Take(12345), nullptr);
    map.DeleteAll();
    std::vector<int64_t> sorted = deleted;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "deleted twice";
    EXPECT_EQ(sorted.size(), 305u);
}

}  // namespace save_message_map_test
