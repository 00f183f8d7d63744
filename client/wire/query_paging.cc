/*
 * Decides what follows a result page by testing completion first, so an empty result (last_index
 * -1, total_num 0) completes instead of counting as stuck.
 */
#include "client/wire/query_paging.h"

#include <limits>

namespace zor::vob {

QueryNextPage NextQueryPage(int64_t sent_query_index, int64_t return_num, int64_t last_index,
                            int64_t total_num, uint32_t records) {
    QueryNextPage next;
    // last_index + 1 >= total_num, without forming last_index + 1 at INT64_MAX.
    if (last_index == std::numeric_limits<int64_t>::max() || last_index + 1 >= total_num) {
        next.outcome = QueryPageOutcome::kComplete;
        return next;
    }
    // A return_num of 0 sets no limit.
    if (return_num != 0 && int64_t{records} >= return_num) {
        next.outcome = QueryPageOutcome::kReturnNumMet;
        return next;
    }
    // After a request from 50, last_index 49 is stuck, while 50 moves on to 51.
    if (last_index < 0 || last_index + 1 <= sent_query_index) {
        next.outcome = QueryPageOutcome::kNoProgress;
        return next;
    }
    // With return_num 100, 60 records ending at 59 leave 40 to ask from 60.
    next.outcome = QueryPageOutcome::kNextPage;
    next.query_index = last_index + 1;
    // records < return_num here, so a non-zero return_num stays positive.
    next.return_num = return_num == 0 ? 0 : return_num - int64_t{records};
    return next;
}

}  // namespace zor::vob
