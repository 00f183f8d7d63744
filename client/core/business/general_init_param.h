#pragma once

// What every request sender of one business client reads: the API object's identity, its
// session settings and the client sequence numbering, and the way into the session.

#include <atomic>
#include <cstdint>
#include <string>

#include "client/core/business/warning_gate.h"

namespace zor {
namespace zovuv_ori {

class BusinessSend;

// The sends the session refused to the requests of one API object (a full send queue, a broken
// connection): one warning a second tells how many, and what came after the last one is told
// at a logout or a release. Kept by the proxy client, so a rebuilt business client goes on
// counting where the one before left off.
struct RefusedSends {
    WarningGate gate;
    // The latest refusal, named by the line that tells the rest.
    std::atomic<const char*> latest_name{""};
    std::atomic<int64_t> latest_request_id{0};
    std::atomic<int32_t> latest_code{0};
};

// Kept by the business client and pointed to, not owned, by every sender of it. The business
// client fills it at each initialisation; nothing changes it while requests are sent but the
// counter.
struct GeneralInitParam {
    int32_t instance_id = 0;
    std::string order_way;
    std::string client_feature_code;
    // High half of every generated client sequence number (MakeSeqIdPrefix).
    uint32_t seq_id_prefix = 0;
    // Low half: each value is handed out once, whichever thread asks.
    std::atomic<uint32_t> request_no{0};
    BusinessSend* business_send = nullptr;
    // The gateway's account family (SessionStateContext::business_abstract_type), borrowed;
    // null: the senders take every family.
    const std::atomic<uint8_t>* business_abstract_type = nullptr;
    // The warnings a flood of requests could repeat without end: at most one a second each.
    WarningGate other_family_warning;
    // The proxy client's, or own_refused_sends for a business client made alone.
    RefusedSends own_refused_sends;
    RefusedSends* refused_sends = &own_refused_sends;
};

// The high half of the client sequence numbers of a business client initialised at
// `time_stamp` (yyyymmddHHMMSS * 1000 + ms): the low 16 bits of the process id times the
// instance id, plus the time of day as HHMMSSmmm, wrapping in 32 bits. Two API objects of one
// process started in the same millisecond differ by the process id's low bits.
inline uint32_t MakeSeqIdPrefix(uint32_t process_id, int32_t instance_id, int64_t time_stamp) {
    return (process_id & 0xFFFFu) * static_cast<uint32_t>(instance_id) +
           static_cast<uint32_t>(time_stamp % 1000000000);
}

}  // namespace zovuv_ori
}  // namespace zor
