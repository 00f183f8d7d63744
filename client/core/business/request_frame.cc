#include "client/core/business/request_frame.h"

#include "client/common/save_message.h"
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

std::string OrNull(const char* text) { return text != nullptr ? text : "(null)"; }

bool Keep(api::SaveMessageMap& map, uint64_t seq, int64_t request_id,
          vob::ExternalMessageBase& wire) {
    auto* saved = new api::SaveMessage(request_id, wire.Clone());
    if (map.Insert(seq, saved) == 0) return true;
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

void SaveEntryTimePoint(uint64_t seq) {
    if (api::Latency::Instance().IsEnabled()) {
        latency_profile::g_save_func_ts(latency_profile::kTagA1, ThreadEntryTime(), seq);
    }
}

void SaveSendTimePoint(uint64_t seq) {
    if (api::Latency::Instance().IsEnabled())
        latency_profile::g_save_func(latency_profile::kTagA2, seq);
}

int64_t CurrentTimeStamp() { return api::ThdTime::now(); }

}  // namespace sender_detail
}  // namespace zovuv_ori
}  // namespace zor
