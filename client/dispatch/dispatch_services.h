#pragma once

// What the received-message dispatch needs of the client core, as one narrow interface: the
// instance id, the request caches, the cash order table, the send path for follow-up pages and
// the session replies handed to the client. The client core's ProxyClient implements it; tests
// hand the handlers a fake.

#include <cstdint>
#include <string>

#include "client/common/save_message.h"
#include "client/common/save_message_map.h"
#include "client/messages/records/order_cache_entry.h"

namespace zor {
namespace zovuv_ori {

class ZORQuantHandler;
class Recorder;
class DispatchServices;

// What the business facade hands each message handler at Init: all three are borrowed and
// outlive the handler.
struct HandlerInitParam {
    ZORQuantHandler* handler = nullptr;
    DispatchServices* proxy_client = nullptr;
    Recorder* recorder = nullptr;
};

// The request caches (SaveMessageMap) an answer is matched in by its client_seq_id. The cash
// order table is not one of them: see FindOrderMessageCache.
enum class RequestCache : uint8_t {
    kCashOrdQuery,
    kCashShareQuery,
    kCashSecurityInfoQuery,
    kExtQueryETFInfo,
    kExtQueryETFComponentInfo,
    kCashBanksSecuritiesFundTransfer,
    kNewShareHitQuery,
    kMarginOrder,
    kMarginCancelOrder,
    kMarginRepay,
    kMarginShareQuery,
    kMarginOrdQuery,
    kMarginTradeQuery,
    kMarginSecuritiesLendingQuery,
    kMarginContractSpecificationsQuery,
    kMarginShareLiabilityQuery,
    kMarginUnderlyingQuery,
    kCashOrderFlowQuery,
    kCashTradeQuery,    // the trade-order query strategy's map
    kCashCancelOrder,   // the TE order mode's map of cash cancels
};
inline constexpr uint32_t kRequestCacheCount = 20;

// The name a "Cannot Find <name>, ClientSeqId: " warning gives the cache.
const char* RequestCacheName(RequestCache cache);

// The cash order table: 1,024,000 records of OrderCacheEntry (98 bytes), one per order sent in TE
// mode, at the slot of its client sequence number; a record is overwritten, never erased, and
// read only as a copy (a sender may rewrite the slot after the numbers wrap round). A record
// lasts 1,024,000 accepted orders: one whose slot refused sends' numbers reached sooner is kept
// beside the table until then.
inline constexpr uint32_t kOrderMessageCacheSlots = 1024000;
inline constexpr uint32_t OrderMessageCacheSlot(uint64_t client_seq_id) {
    return static_cast<uint32_t>(client_seq_id) % kOrderMessageCacheSlots;
}

class DispatchServices {
public:
    virtual ~DispatchServices() = default;

    // The API object's id, printed in brackets at the start of dispatch's log lines.
    virtual int32_t GetInstanceId() const = 0;
    // Seconds the session waits for the gateway's version answer.
    virtual int32_t GetVersionWaitingTime() const = 0;

    // The cache, or null while the business client that holds it is not built.
    virtual api::SaveMessageMap* GetMessageCache(RequestCache cache) = 0;
    // Copies the cash order table's record of `client_seq_id` into `record`
    // (fast::OrderCacheEntry::kSize bytes, never half rewritten): false when the table holds no
    // such order (sent 1,024,000 accepted orders ago or more, or never), or there is no TE
    // order mode.
    virtual bool FindOrderMessageCache(uint64_t client_seq_id, char* record) = 0;
    // Sends a complete wire message on the gateway session (follow-up query pages): 0, or the
    // session's failure code.
    virtual int32_t Send(const char* data, uint32_t len) = 0;

    // Session replies handed to the client.
    virtual void SetFpgaMode(bool enabled) = 0;
    // The gateway's account family from its configuration answer, for the senders to refuse
    // what the dispatch could not route back.
    virtual void SetBusinessAbstractType(uint8_t) {}
    // `code` is a six-digit security code (0..999999); `entry` holds the security's index on
    // the FPGA path in its low 16 bits and 0xFFFF above. False when FPGA mode is off.
    virtual bool SetFpgaSecurityInfo(uint32_t code, uint32_t entry) = 0;
    // `entry` is one fast::FpgaAccountEntry (27 bytes). False when FPGA mode is off.
    virtual bool SetFpgaAccountInfo(const char* entry) = 0;
    virtual void SaveCustLoginResp(const char* data, uint32_t len) = 0;
    virtual void SetSubscribeResult(uint8_t sub_ret) = 0;
    virtual void SetVersion(const std::string& version) = 0;
};

}  // namespace zovuv_ori
}  // namespace zor
