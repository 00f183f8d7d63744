/*
 * Lays out many queues in one shared-memory segment: an MQTable in the first header stride, then a
 * fixed array of queue headers, then one pool of slots that queues take in creation order.
 * Creating a queue fills its header and slots, advances used_elements, and only then raises
 * queue_count, which is what attachers go by. Attaching checks a header against the segment before
 * binding a new handle to it. Lookup by name goes through a process-local map that is filled by
 * scanning the headers, not by creation.
 */
#include "kit/foundation/mq_manager.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kit/foundation/shm_factory.h"

namespace tuk_impl {

namespace {

bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

uint32_t HeaderStride() {
    return std::max<uint32_t>(static_cast<uint32_t>(getpagesize()), sizeof(QueueMemoryHeader));
}

// The extra header stride is the one at the start of the area that holds the MQTable.
uint64_t TableBytes(uint32_t header_stride, uint32_t element_stride, uint64_t total_elements) {
    return uint64_t{element_stride} * total_elements +
           uint64_t{header_stride} * (MQManager::kMaxQueues + 1);
}

}  // namespace

// Reads the strides from the table itself, so Create must fill in its fields first. The callers
// have already limited the name to 255 bytes, which leaves room for the terminator.
bool MQManager::Bind(void* area, const std::string& table_name, uint64_t area_size) {
    table_ = static_cast<MQTable*>(area);
    memcpy(name_, table_name.data(), table_name.size());
    name_[table_name.size()] = '\0';
    header_stride_ = table_->header_stride;
    element_size_ = table_->element_size;
    uint32_t unused;
    if (!QueueHandle::Geometry(element_size_, 1, &element_stride_, &unused)) return false;
    headers_ = static_cast<char*>(area) + header_stride_;
    area_size_ = area_size;
    return true;
}

MQManager* MQManager::Create(const std::string& table_name, uint32_t element_size,
                             uint32_t per_slot, uint32_t extra) {
    if (table_name.size() >= 256) return nullptr;
    const uint32_t header_stride = HeaderStride();
    uint32_t stride, unused;
    if (!QueueHandle::Geometry(element_size, 1, &stride, &unused)) return nullptr;
    // per_slot only sizes the common pool and does not limit a single queue: per_slot 2 with extra
    // 0 gives 8,320 slots, and one queue of 8,192 leaves 128 for all the others.
    const uint64_t total = uint64_t{per_slot} * kMaxQueues + extra;
    if (total > UINT32_MAX) return nullptr;
    const uint64_t bytes = TableBytes(header_stride, stride, total);
    void* area = ShmFactory::Create(table_name, bytes);
    if (!area) return nullptr;

    auto* table = static_cast<MQTable*>(area);
    table->queue_count.store(0, std::memory_order_relaxed);
    table->element_size = element_size;
    table->header_stride = header_stride;
    table->total_elements = static_cast<uint32_t>(total);
    table->used_elements = 0;

    auto* m = new MQManager();
    m->Bind(area, table_name, bytes);
    return m;
}

// total_bytes pays for slots only; the headers come on top. Both divisions round down: 1 MiB with
// 8-byte elements (stride 16) gives 65,536 / 4,160 = 15 per queue, so 62,400 slots.
MQManager* MQManager::CreateExt(const std::string& table_name, uint32_t element_size,
                                uint64_t total_bytes) {
    uint32_t stride, unused;
    if (!QueueHandle::Geometry(element_size, 1, &stride, &unused)) return nullptr;
    const uint64_t per_slot = total_bytes / stride / kMaxQueues;
    if (per_slot > UINT32_MAX) return nullptr;
    return Create(table_name, element_size, static_cast<uint32_t>(per_slot), 0);
}

MQManager* MQManager::Attach(const std::string& table_name) {
    if (table_name.size() >= 256) return nullptr;
    void* area = ShmFactory::Attach(table_name);
    if (!area) return nullptr;
    // Kept signed so that a negative size fails the first test below, before any table field is
    // read.
    const int64_t size = ShmFactory::Size(table_name);
    auto* table = static_cast<MQTable*>(area);
    auto* m = new MQManager();
    // A table whose geometry does not fit its segment is refused: its offsets cannot be
    // trusted.
    if (size < static_cast<int64_t>(sizeof(MQTable)) || table->header_stride < HeaderStride() ||
        table->header_stride % 64 != 0 || !m->Bind(area, table_name, static_cast<uint64_t>(size)) ||
        TableBytes(m->header_stride_, m->element_stride_, table->total_elements) > m->area_size_ ||
        table->used_elements > table->total_elements) {
        delete m;
        ShmFactory::Unmap(table_name, area);
        return nullptr;
    }
    return m;
}

int MQManager::Detach(const std::string& table_name) { return ShmFactory::Detach(table_name); }

bool MQManager::Destroy(const std::string& table_name) {
    // Attaching serves as the existence test, so a table that cannot be attached yields false
    // without a destroy call.
    if (!ShmFactory::Attach(table_name)) return false;
    return ShmFactory::Destroy(table_name) != 0;
}

MPSCQueue* MQManager::NewHandle(uint32_t number) const {
    void* mem = nullptr;
    if (posix_memalign(&mem, 64, QueueHandle::kHandleSize) != 0) return nullptr;
    auto* q = static_cast<MPSCQueue*>(QueueHandle::Make<MPSCQueue>(mem));
    q->table_index_ = static_cast<int32_t>(number);
    // Makes QueueHandle::Free release just this allocation; the header and slots belong to the
    // table.
    q->ownership_ = QueueHandle::kOwnSelf;
    return q;
}

MPSCQueue* MQManager::CreateSharedMPSCQueue(const std::string& queue_name, uint32_t count) {
    auto known = map_.find(queue_name);
    // For a known name `count` is ignored and the caller gets another handle over the existing
    // queue.
    if (known != map_.end()) return AttachSharedMPSCQueue(known->second);

    const uint32_t n = table_->queue_count.load(std::memory_order_relaxed);
    if (n >= kMaxQueues) return nullptr;
    uint32_t stride, capacity;
    if (!QueueHandle::Geometry(element_size_, count, &stride, &capacity)) return nullptr;
    const uint32_t used = table_->used_elements;
    // Compares the rounded-up capacity, so a count of 100 needs 128 free slots. The sum is taken
    // in 64 bits so it cannot wrap.
    if (uint64_t{used} + capacity > table_->total_elements) return nullptr;

    QueueMemoryHeader* header = HeaderAt(n);
    // Counted from this queue's own header: over the remaining headers, then over the slots
    // already used. With a header stride of 4,096, n = 1, used = 128 and stride 16 this is 4,159 *
    // 4,096 + 2,048 = 17,037,312.
    const uint64_t entries_offset =
        uint64_t{kMaxQueues - n} * header_stride_ + uint64_t{used} * stride;
    MPSCQueue* q = NewHandle(n);  // before the table changes, so failure leaves it be
    if (!q) return nullptr;
    QueueHandle::FillHeader(header, queue_name, stride, capacity, entries_offset);
    QueueHandle::InitEntries(reinterpret_cast<char*>(header) + entries_offset, capacity,
                             element_size_);
    table_->used_elements = used + capacity;
    q->Init(header);
    // Attachers read the count with acquire, so the header is complete when they see it.
    table_->queue_count.store(n + 1, std::memory_order_release);
    return q;
}

bool MQManager::HeaderFits(uint32_t number) const {
    const QueueMemoryHeader* h = HeaderAt(number);
    // Slots are found by masking and shifting, which works only if the capacity is a power of two
    // and the mask is one less.
    if (h->entry_stride != element_stride_ || !IsPowerOfTwo(h->capacity) ||
        h->mask != h->capacity - 1) {
        return false;
    }
    const uint64_t header_offset = uint64_t{header_stride_} * (1 + number);
    const uint64_t slots_begin = header_offset + h->entries_offset;
    const uint64_t slots_bytes = uint64_t{h->capacity} * h->entry_stride;
    return h->entries_offset >= sizeof(QueueMemoryHeader) && slots_begin <= area_size_ &&
           slots_bytes <= area_size_ - slots_begin;
}

MPSCQueue* MQManager::AttachSharedMPSCQueue(uint32_t number) {
    // This acquire pairs with the release store in CreateSharedMPSCQueue. The number is bounded
    // before HeaderFits because HeaderAt does no range check.
    if (number >= table_->queue_count.load(std::memory_order_acquire)) return nullptr;
    if (number >= kMaxQueues || !HeaderFits(number)) return nullptr;
    MPSCQueue* q = NewHandle(number);
    if (q) q->Init(HeaderAt(number));
    return q;
}

MPSCQueue* MQManager::AttachSharedMPSCQueue(const std::string& queue_name) {
    auto it = map_.find(queue_name);
    if (it == map_.end()) {
        // A miss may just mean the queue was created after the last scan, so scan once more before
        // giving up.
        IterateMQTable();
        it = map_.find(queue_name);
        if (it == map_.end()) return nullptr;
    }
    return AttachSharedMPSCQueue(it->second);
}

MQManager* MQManager::IterateMQTable() {
    const uint32_t count =
        std::min(table_->queue_count.load(std::memory_order_acquire), kMaxQueues);
    for (uint32_t i = scanned_; i < count; ++i) {
        const char* text = HeaderAt(i)->name;
        // strnlen stops at the field's 256 bytes in case the name has no terminator. emplace
        // leaves an existing key alone, so a repeated name keeps its lowest number.
        map_.emplace(std::string(text, strnlen(text, sizeof HeaderAt(i)->name)), i);
    }
    scanned_ = std::max(scanned_, count);
    return this;
}

}  // namespace tuk_impl
