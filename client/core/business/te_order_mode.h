#pragma once

// Cash orders and cancels through the gateway session. An order is numbered from the mode's own
// counter and its 98-byte summary copied into a preallocated ring at the slot of its number, so
// the dispatch matches the answer without a lock or an allocation (order_ring.h: a reader never
// takes a record a sender is rewriting); a cancel draws the business client's shared counter and
// is kept as a copy in the cancel map, as the other senders do.

#include <atomic>
#include <cstdint>
#include <string>

#include "client/common/save_message_map.h"
#include "client/core/business/business_client_fixture.h"
#include "client/core/business/order_mode.h"
#include "client/core/business/order_ring.h"
#include "client/dispatch/dispatch_services.h"
#include "client/messages/records/order_cache_entry.h"

namespace zor {
namespace zovuv_ori {

class TEOrderModeImpl final : public BusinessClientFixture, public OrderMode {
public:
    static constexpr uint32_t kEntrySize = fast::OrderCacheEntry::kSize;
    static constexpr uint32_t kRingCapacity = kOrderMessageCacheSlots;

    // Allocates the ring (its pages are touched only as orders fill it).
    TEOrderModeImpl();
    ~TEOrderModeImpl() override;

    int32_t Init(GeneralInitParam* param) override;
    ZORErrorCodeType ReqCashAuctionOrder(ZORReqCashAuctionOrderMsg* msg,
                                         int64_t request_id) override;
    ZORErrorCodeType ReqCashCancelOrder(ZORReqCashCancelOrderMsg* msg, int64_t request_id) override;

    // The dispatch's lookup of an order answer: copies the entry at the slot of `client_seq_id`
    // into `record` (kEntrySize bytes) and answers true when it holds that number; false when
    // the slot holds another order or is being rewritten. Counts the lookup either way.
    bool FindOrderMessageCache(uint64_t client_seq_id, char* record);
    // The saved cash cancels ("CancelOrderMessageCache" to the dispatch).
    api::SaveMessageMap* GetCancelMessageCache() { return &cancel_map_; }

    // The monitor's counters: orders sent minus answers looked up are the unanswered ones.
    uint32_t orders_written() const { return orders_written_.load(std::memory_order_relaxed); }
    uint32_t answers_looked_up() const {
        return answers_looked_up_.load(std::memory_order_relaxed);
    }
    uint64_t zovuv_ori_key() const { return zovuv_ori_key_.load(std::memory_order_relaxed); }
    // Byte offset in the ring of the entry written last.
    uint32_t last_write_offset() const {
        return last_write_offset_.load(std::memory_order_relaxed);
    }
    const char* ring() const { return ring_.data(); }

private:
    std::atomic<uint64_t> zovuv_ori_key_{0};
    OrderRing<kEntrySize> ring_{kRingCapacity};
    std::atomic<uint32_t> last_write_offset_{0};
    std::atomic<uint32_t> last_read_offset_{0};
    std::atomic<uint32_t> orders_written_{0};
    std::atomic<uint32_t> answers_looked_up_{0};
    api::SaveMessageMap cancel_map_;
    // Low half of the next order's number; each sender reserves its own value.
    std::atomic<uint32_t> order_count_{0};
};

}  // namespace zovuv_ori
}  // namespace zor
