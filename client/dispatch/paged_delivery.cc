/*
 * Decides what follows a delivered page of query results and writes the log lines of paging.
 * DeliverPagedResult calls PlanAfterPage once a page's records are all out, then either sends the
 * next request or drops the kept one, with a closing callback if the page made no progress. The
 * functions keep no state, and the Log functions build their text only after the level check.
 */
#include "client/dispatch/paged_delivery.h"

#include <string>

#include "client/session/log_sink.h"

namespace zor {
namespace zovuv_ori {
namespace dispatch {

// The plan starts as kDone, so each early return of the untouched plan ends the query without a
// closing callback.
PagePlan PlanAfterPage(PagingRule rule, int32_t error_id, int64_t sent_query_index,
                       int64_t return_num, int64_t last_index, int64_t total_num,
                       uint32_t records) {
    PagePlan plan;
    // Tested before the page numbers, so an error page is never reported as lacking progress.
    if (rule.error_ends_query && error_id != 0) return plan;
    const vob::QueryNextPage next =
        vob::NextQueryPage(sent_query_index, return_num, last_index, total_num, records);
    switch (next.outcome) {
        case vob::QueryPageOutcome::kComplete:
        case vob::QueryPageOutcome::kReturnNumMet:
            return plan;
        case vob::QueryPageOutcome::kNoProgress:
            plan.end = PageEnd::kNoProgress;
            return plan;
        case vob::QueryPageOutcome::kNextPage:
            break;
    }
    // Stricter than NextQueryPage: with 5 asked for and last_index 5, a page it would continue
    // from ends here as kNoProgress.
    if (rule.stall_at_query_index && last_index <= sent_query_index) {
        plan.end = PageEnd::kNoProgress;
        return plan;
    }
    plan.end = PageEnd::kFollowUp;
    plan.query_index = next.query_index;
    plan.return_num = next.return_num;
    return plan;
}

void LogNoProgress(const MessageHandlerExt& h, std::string_view cust_id, int64_t last_index,
                   int64_t query_index) {
    if (!api::LogEnabled(api::LogLevel::kWarning)) return;
    api::Log(api::LogLevel::kWarning,
             h.LogPrefix(cust_id) + "last_index: " + std::to_string(last_index) +
                 " Not greater than query_index: " + std::to_string(query_index) +
                 ". Stop paging query!");
}

void LogFollowUp(const MessageHandlerExt& h, std::string_view cust_id,
                 vob::ExternalMessageBase& request, int32_t code) {
    // Picked before the check, so a failed send is still logged where debug lines are off.
    const api::LogLevel level = code == 0 ? api::LogLevel::kDebug : api::LogLevel::kWarning;
    if (!api::LogEnabled(level)) return;
    const char* print = request.ToString();
    std::string line = h.LogPrefix(cust_id);
    line.append(code == 0 ? "Send message: " : "Send message fail!");
    line.append(print != nullptr ? print : "(null)");
    if (code != 0) line.append(" error_code: " + std::to_string(code));
    api::Log(level, line);
}

void LogMissingQuery(const MessageHandlerExt& h, std::string_view cust_id, const char* text,
                     int64_t client_seq_id) {
    if (!api::LogEnabled(api::LogLevel::kWarning)) return;
    api::Log(api::LogLevel::kWarning, h.LogPrefix(cust_id) + text + std::to_string(client_seq_id));
}

// `index`, `length` and `left` come from the view's Cut(); WalkRecords calls this just before the
// closing callback.
void LogCutRecord(const MessageHandlerExt& h, std::string_view cust_id, const char* name,
                  uint32_t msg_type, const vob::wire::RecordCut& cut) {
    if (!api::LogEnabled(api::LogLevel::kWarning)) return;
    api::Log(api::LogLevel::kWarning,
             h.LogPrefix(cust_id) + name + " msg_type: " + std::to_string(msg_type) + " record " +
                 std::to_string(cut.index) + " cut short, length: " + std::to_string(cut.length) +
                 " bytes left: " + std::to_string(cut.left) + ". Stop query!");
}

}  // namespace dispatch
}  // namespace zovuv_ori
}  // namespace zor
