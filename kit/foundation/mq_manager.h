#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "kit/foundation/mpsc_queue.h"

namespace tuk_impl {

// Start of an MQManager table segment's caller's area (a shared format). Queue headers follow
// at header_stride * (1 + i), then the slots of all queues in creation order.
struct MQTable {
    std::atomic<uint32_t> queue_count;  // queues created; also the next queue number
    uint32_t element_size;
    uint32_t header_stride;   // max(page size, 576)
    uint32_t total_elements;  // per_slot * 4,160 + extra
    uint32_t used_elements;
};
static_assert(offsetof(MQTable, queue_count) == 0);
static_assert(offsetof(MQTable, element_size) == 4);
static_assert(offsetof(MQTable, header_stride) == 8);
static_assert(offsetof(MQTable, total_elements) == 12);
static_assert(offsetof(MQTable, used_elements) == 16);

// Up to 4,160 MPSC queues in one shared-memory table, addressed by number or by name. One
// thread of one process creates the queues; others may attach once a queue is counted.
class MQManager {
public:
    static constexpr uint32_t kMaxQueues = 4160;

    static MQManager* Create(const std::string& table_name, uint32_t element_size,
                             uint32_t per_slot, uint32_t extra);
    // Create with per_slot = total_bytes / element stride / 4,160 and no extra.
    static MQManager* CreateExt(const std::string& table_name, uint32_t element_size,
                                uint64_t total_bytes);
    static MQManager* Attach(const std::string& table_name);
    static int Detach(const std::string& table_name);
    // True only when an existing table could not be removed.
    static bool Destroy(const std::string& table_name);

    // A new queue (count 0 meaning 8,192), or the named one when the map already knows it.
    // Null when the table is full or too few slots are left. The caller frees the handle with
    // MPSCQueue::Free. The name enters the map only on IterateMQTable.
    MPSCQueue* CreateSharedMPSCQueue(const std::string& queue_name, uint32_t count);
    MPSCQueue* AttachSharedMPSCQueue(uint32_t number);
    MPSCQueue* AttachSharedMPSCQueue(const std::string& queue_name);
    // Maps the names of queues created since the last scan; the first of a name wins.
    MQManager* IterateMQTable();

    MQTable* table() const { return table_; }
    const char* name() const { return name_; }
    uint32_t element_stride() const { return element_stride_; }

private:
    MQManager() = default;
    bool Bind(void* area, const std::string& table_name, uint64_t area_size);
    QueueMemoryHeader* HeaderAt(uint32_t number) const {
        return reinterpret_cast<QueueMemoryHeader*>(headers_ + uint64_t{number} * header_stride_);
    }
    bool HeaderFits(uint32_t number) const;
    MPSCQueue* NewHandle(uint32_t number) const;  // unbound, owning itself

    MQTable* table_ = nullptr;
    char name_[256] = {};
    char* headers_ = nullptr;
    uint32_t header_stride_ = 0;
    uint32_t element_size_ = 0;
    uint32_t element_stride_ = 0;
    std::map<std::string, uint32_t> map_;
    uint32_t scanned_ = 0;
    uint64_t area_size_ = 0;  // usable bytes of the segment, for bounds checks
};

}  // namespace tuk_impl
