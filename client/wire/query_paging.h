#pragma once

// What follows a page of a paged query result: the request for the next page, or the end of
// the query. The dispatch applies it to the request it keeps; whether a non-zero
// query_result_code also ends the query is the dispatch's own rule and not decided here.

#include <cstdint>

namespace zor::vob {

enum class QueryPageOutcome : uint8_t {
    kNextPage,      // ask again from last_index + 1
    kComplete,      // last_index + 1 >= total_num
    kReturnNumMet,  // a non-zero return_num is reached by this page's records
    // The page ends at or before the position already asked for (or at a negative index):
    // asking again would repeat the same page for ever. The dispatch ends the query and warns.
    kNoProgress,
};

struct QueryNextPage {
    QueryPageOutcome outcome = QueryPageOutcome::kComplete;
    int64_t query_index = 0;  // with kNextPage: the next request's query_index
    int64_t return_num = 0;   // with kNextPage: the next request's return_num (0 stays 0)
};

// `sent_query_index` and `return_num` are the answered request's; `last_index`, `total_num` and
// `records` (the page's record count) the result's. Comparisons are signed 64-bit and never
// overflow: a last_index of INT64_MAX completes the query.
QueryNextPage NextQueryPage(int64_t sent_query_index, int64_t return_num, int64_t last_index,
                            int64_t total_num, uint32_t records);

// NextQueryPage on a kept request: with kNextPage its query_index and return_num are rewritten
// for the next page; otherwise it is left as it is.
template <class Request>
QueryPageOutcome PrepareNextPage(Request& kept, int64_t last_index, int64_t total_num,
                                 uint32_t records) {
    QueryNextPage next =
        NextQueryPage(kept.GetQueryIndex(), kept.GetReturnNum(), last_index, total_num, records);
    if (next.outcome == QueryPageOutcome::kNextPage) {
        kept.SetQueryIndex(next.query_index);
        kept.SetReturnNum(next.return_num);
    }
    return next.outcome;
}

}  // namespace zor::vob
