/*
 * Does the parts of a send that need no template: log prefixes, the wire copies of kept requests,
 * latency points and the warnings of refused requests. SendRequest calls Keep before the send and
 * Discard only when that send fails. Refused sends meet in one RefusedSends record: RefusalDue
 * notes each and asks its gate whether a line is due, WriteRefusal words that line, and
 * TellUntoldRefusals later reports what the gate held back.
 */
#include "client/core/business/request_frame.h"

#include "client/common/save_message.h"
#include "client/core/business/business_send.h"
#include "client/core/business/entry_time.h"
#include "client/core/util/thd_time.h"
#include "client/instrumentation/latency_service.h"
#include "client/instrumentation/latency_tags.h"
#include "client/instrumentation/time_point_saver.h"

namespace zor {
namespace zovuv_ori {
namespace sender_detail {

std::string LinePrefix(int32_t instance_id, const char* cust_id) {
    return "[" + std::to_string(instance_id) + "] [" + OrNull(cust_id) + "] ";
}

// Building a std::string from a null pointer is undefined, so log texts that may be null go
// through here.
std::string OrNull(const char* text) { return text != nullptr ? text : "(null)"; }

bool Keep(api::SaveMessageMap& map, uint64_t seq, int64_t request_id,
          vob::ExternalMessageBase& wire) {
    auto* saved = new api::SaveMessage(request_id, wire.Clone());
    // Trimmed to the map's limit only once the send went (SendRequest).
    if (map.Insert(seq, saved, false) == 0) return true;
    // The map did not take the copy, so it is still owned here and would leak; SendRequest then
    // answers kFailure without sending.
    delete saved;
    return false;
}

void Discard(api::SaveMessageMap& map, uint64_t seq) {
    // Out of the map before it is deleted: no reader can find it half gone.
    api::SaveMessage* saved = nullptr;
    if (map.Find(seq, &saved) != 0) return;
    map.Erase(seq);
    delete saved;
}

// The caller has already found that the families differ, so the request's family is worded as the
// opposite of the gateway's: type 2 gives "margin" for the gateway and "cash" for the request.
ZORErrorCodeType RefuseOtherFamily(GeneralInitParam& param, uint8_t type, const char* name,
                                   int64_t request_id, const std::string& prefix) {
    uint64_t count = 0;
    if (param.other_family_warning.Pass(&count) && api::LogEnabled(api::LogLevel::kWarning)) {
        api::Log(api::LogLevel::kWarning,
                 prefix + OrNull(name) + " refused, not sent: the gateway serves " +
                     (type >= 2 ? "margin" : "cash") + " accounts (business_abstract_type " +
                     std::to_string(type) + "), and its answer to a " +
                     (type >= 2 ? "cash" : "margin") +
                     " request could not reach the application. request_id: " +
                     std::to_string(request_id) +
                     ", requests so refused since the last warning: " + std::to_string(count));
    }
    return ZORErrorCode::kRRejBusinessType;
}

bool RefusalDue(GeneralInitParam& param, ZORErrorCodeType result, const char* name,
                int64_t request_id, uint64_t* count) {
    // Stored before the gate is asked, so a refusal that gets no line of its own can still be
    // named by TellUntoldRefusals. The pointer is kept, not the text: `name` must outlive the
    // record, as the callers' string literals do.
    RefusedSends& refused = *param.refused_sends;
    refused.latest_name.store(name, std::memory_order_relaxed);
    refused.latest_request_id.store(request_id, std::memory_order_relaxed);
    refused.latest_code.store(result, std::memory_order_relaxed);
    return refused.gate.Pass(count) && api::LogEnabled(api::LogLevel::kWarning);
}

void WriteRefusal(const GeneralInitParam& param, ZORErrorCodeType result, const char* name,
                  int64_t request_id, const std::string& prefix, uint64_t count) {
    std::string cause;
    // This one code covers two cases with opposite advice, told apart by the connection's state
    // now, after the failed send; without a business_send it counts as down.
    if (result == ZORErrorCode::kConnectionError) {
        const bool up = param.business_send != nullptr && param.business_send->ConnectionUp();
        cause =
            up ? "the send queue was full, the connection is up: send it again, at once or later"
               : "the connection failed: wait for OnRecovering";
    } else {
        cause = "the session takes no request now";
    }
    api::Log(api::LogLevel::kWarning,
             prefix + "Send " + OrNull(name) + " message failed (" + std::to_string(result) +
                 "): " + cause + ". Requests refused since the last such warning: " +
                 std::to_string(count) + ", the latest request_id: " + std::to_string(request_id));
}

void SaveEntryTimePoint(uint64_t seq) {
    if (api::Latency::Instance().IsEnabled()) {
        // Passes a time noted earlier, because `seq` is known only once the number is drawn.
        latency_profile::g_save_func_ts(latency_profile::kTagA1, ThreadEntryTime(), seq);
    }
}

void SaveSendTimePoint(uint64_t seq) {
    if (api::Latency::Instance().IsEnabled())
        latency_profile::g_save_func(latency_profile::kTagA2, seq);
}

int64_t CurrentTimeStamp() { return api::ThdTime::now(); }

}  // namespace sender_detail

void TellUntoldRefusals(RefusedSends& refused, int32_t instance_id) {
    // One line stands for all of them: after five untold refusals it gives the count 5 and the
    // details last stored.
    const uint64_t count = refused.gate.TakeUntold();
    if (count == 0 || !api::LogEnabled(api::LogLevel::kWarning)) return;
    api::Log(api::LogLevel::kWarning,
             "[" + std::to_string(instance_id) +
                 "] Requests refused since the last such warning: " + std::to_string(count) +
                 ", the latest " +
                 sender_detail::OrNull(refused.latest_name.load(std::memory_order_relaxed)) +
                 " request_id: " +
                 std::to_string(refused.latest_request_id.load(std::memory_order_relaxed)) +
                 " (" + std::to_string(refused.latest_code.load(std::memory_order_relaxed)) +
                 ")");
}

}  // namespace zovuv_ori
}  // namespace zor
