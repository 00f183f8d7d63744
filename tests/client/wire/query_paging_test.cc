// The follow-up rule of paged queries: the next page's request, the ends of a query, and pages
// that would make the query ask for the same records again.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "client/wire/query_paging.h"

namespace zor::vob {
namespace query_paging_test {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(QueryPagingTest, NextPageOrEnd) {
    using O = QueryPageOutcome;
    struct Case {
        const char* name;
        int64_t sent_index, return_num, last_index, total_num;
        uint32_t records;
        O outcome;
        int64_t next_index, next_return_num;
    };
    const std::vector<Case> cases = {
        {"no limit: ask from 50", 0, 0, 49, 120, 50, O::kNextPage, 50, 0},
        {"limit lowered by the page", 0, 100, 49, 120, 50, O::kNextPage, 50, 50},
        {"limit reached", 0, 50, 49, 120, 50, O::kReturnNumMet, 0, 0},
        {"limit passed", 0, 30, 49, 120, 50, O::kReturnNumMet, 0, 0},
        {"last page", 50, 0, 119, 120, 70, O::kComplete, 0, 0},
        {"past the total", 50, 0, 200, 120, 70, O::kComplete, 0, 0},
        {"short result reads 0 and 0", 0, 0, 0, 0, 0, O::kComplete, 0, 0},
        {"last index at the top never wraps", 0, 0, kMax, kMax, 1, O::kComplete, 0, 0},
        {"total at the bottom", 0, 0, 5, kMin, 1, O::kComplete, 0, 0},
        {"second page moves on", 50, 0, 99, 120, 50, O::kNextPage, 100, 0},
        {"one-record page moves on", 10, 0, 10, 120, 1, O::kNextPage, 11, 0},
        {"empty page that still moves on", 10, 0, 20, 120, 0, O::kNextPage, 21, 0},
        // The gateway answers the same page again: asking once more would loop for ever.
        {"same page again", 50, 0, 49, 120, 50, O::kNoProgress, 0, 0},
        {"page behind the one asked", 50, 0, 10, 120, 0, O::kNoProgress, 0, 0},
        {"empty page that stands still", 10, 0, 9, 120, 0, O::kNoProgress, 0, 0},
        {"negative last index", 0, 0, -1, 120, 0, O::kNoProgress, 0, 0},
        {"far negative last index", kMin, 0, kMin, 120, 0, O::kNoProgress, 0, 0},
        {"negative limit is met at once", 0, -5, 49, 120, 0, O::kReturnNumMet, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueryNextPage next =
            NextQueryPage(c.sent_index, c.return_num, c.last_index, c.total_num, c.records);
        EXPECT_EQ(next.outcome, c.outcome);
        if (c.outcome == O::kNextPage) {
            EXPECT_EQ(next.query_index, c.next_index);
            EXPECT_EQ(next.return_num, c.next_return_num);
        }
    }
}

// A stand-in for a kept request: the four paging accessors every paged request has.
struct KeptRequest {
    int64_t query_index = 0;
    int64_t return_num = 0;
    int writes = 0;
    int64_t GetQueryIndex() const { return query_index; }
    int64_t GetReturnNum() const { return return_num; }
    void SetQueryIndex(int64_t v) {
        query_index = v;
        ++writes;
    }
    void SetReturnNum(int64_t v) {
        return_num = v;
        ++writes;
    }
};

TEST(QueryPagingTest, KeptRequestIsRewrittenOnlyForANextPage) {
    KeptRequest kept;
    kept.return_num = 100;
    EXPECT_EQ(PrepareNextPage(kept, 49, 120, 50), QueryPageOutcome::kNextPage);
    EXPECT_EQ(kept.query_index, 50);
    EXPECT_EQ(kept.return_num, 50);

    // The gateway sends the same page again: the request stays as it went out.
    kept.writes = 0;
    EXPECT_EQ(PrepareNextPage(kept, 49, 120, 10), QueryPageOutcome::kNoProgress);
    EXPECT_EQ(kept.query_index, 50);
    EXPECT_EQ(kept.return_num, 50);
    EXPECT_EQ(kept.writes, 0);

    EXPECT_EQ(PrepareNextPage(kept, 99, 120, 50), QueryPageOutcome::kReturnNumMet);
    EXPECT_EQ(kept.writes, 0);
}

}  // namespace query_paging_test
}  // namespace zor::vob
