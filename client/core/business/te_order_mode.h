#pragma once

// Cash orders and cancels through the gateway session. An order is numbered from the mode's own
// counter and its 98-byte summary copied into a preallocated ring at the slot of its number, so
// the dispatch matches the answer without a lock or an allocation (order_ring.h: a reader never
// takes a record a sender is rewriting); a cancel draws the business client's shared counter and
// is kept as a copy in the cancel map, as the other senders do.
//
// A send the session refuses has taken its number and its slot all the same. The refusal gives
// the slot back, and a write that would take the slot of an order sent fewer than a ring of
// accepted orders ago (the numbers ran ahead by the refusals) first moves that order's record
// beside the ring (displaced_orders.h), where the dispatch finds it. Without refusals neither
// happens: the ring alone serves, and a record lasts a ring of orders, as it always did.

#include <atomic>
#include <cstdint>
#include <string>

#include "client/common/save_message_map.h"
#include "client/core/business/business_client_fixture.h"
#include "client/core/business/displaced_orders.h"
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

    // Allocates the ring of `ring_slots` records (its pages are touched only as orders fill
    // it); fewer than kRingCapacity only for tests.
    explicit TEOrderModeImpl(uint32_t ring_slots = kRingCapacity);
    ~TEOrderModeImpl() override;

    // The ring of the order modes business clients make: kRingCapacity, or for tests the
    // smaller one set (0 sets kRingCapacity again).
    static uint32_t RingSlots();
    static void SetRingSlotsForTest(uint32_t slots);

    int32_t Init(GeneralInitParam* param) override;
    ZORErrorCodeType ReqCashAuctionOrder(ZORReqCashAuctionOrderMsg* msg,
                                         int64_t request_id) override;
    ZORErrorCodeType ReqCashCancelOrder(ZORReqCashCancelOrderMsg* msg, int64_t request_id) override;

    // The dispatch's lookup of an order answer: copies the record of `client_seq_id` into
    // `record` (kEntrySize bytes), from the slot of that number or from beside the ring; false
    // when neither holds it (its slot was taken a ring of accepted orders later, or no such
    // order was sent). Waits out a sender rewriting the slot. Counts the lookup either way.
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
    // Records of orders kept beside the ring.
    uint32_t displaced_orders() const { return displaced_.size(); }

private:
    // What a write took its slot from, for a refusal to give back.
    struct Taken {
        uint32_t tag;  // the slot's tag before
        bool kept;     // its record was moved beside the ring, and is in `record`
        char record[kEntrySize];
    };
    // The slot's tag: 0 when it holds no order's record (never written, or a refused send's);
    // otherwise one more than the ordinal of the order it holds (past the largest ordinal, the
    // largest: one younger).
    static uint32_t TagOf(uint32_t ordinal) { return ordinal + 1 != 0 ? ordinal + 1 : ordinal; }

    void Take(uint32_t slot, uint32_t ordinal, const char* summary, Taken* taken);
    void GiveBack(uint32_t slot, uint64_t seq, const Taken& taken);

    std::atomic<uint64_t> zovuv_ori_key_{0};
    uint32_t ring_slots_;
    OrderRing<kEntrySize> ring_;
    DisplacedOrders displaced_;
    std::atomic<uint32_t> last_write_offset_{0};
    std::atomic<uint32_t> last_read_offset_{0};
    std::atomic<uint32_t> orders_written_{0};
    std::atomic<uint32_t> answers_looked_up_{0};
    api::SaveMessageMap cancel_map_;
    // Low half: the low half of the next order's number, each sender reserving its own value;
    // high half: the numbers whose sends were refused. An order's ordinal, its number less the
    // refusals counted as it took the number, is how many orders were accepted before it, but
    // for the refusals still on their way then (one at most for each other sending thread).
    // (The low half's wrap adds one to the high half: an ordinal one less from then on.)
    std::atomic<uint64_t> numbers_{0};
    static constexpr uint64_t kRefusal = uint64_t{1} << 32;
};

}  // namespace zovuv_ori
}  // namespace zor
