/*
 * Creates, shares and frees the memory of ring queues whose slots each hold an 8-byte sequence
 * word and an element. Sizes are rounded up to powers of two, one zeroed block takes the header
 * and slots, and Init binds a handle to that header. Several handles may be bound to one header,
 * but the block belongs to the creating handle, whose ownership tag tells Free what to release.
 * The remaining functions bring the header's counters back into agreement or move them, and none
 * of them locks.
 */
#include "kit/foundation/mpsc_queue.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace tuk_impl {

namespace {

// A private block must stay below 4 GiB.
constexpr uint64_t kMaxBlockSize = 1ull << 32;

// Smallest power of two not below v: 48 gives 64, and 0 or 1 gives 1. Callers pass at most a
// 32-bit value plus 8, so the shift cannot run off the top.
uint64_t NextPowerOfTwo(uint64_t v) {
    uint64_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

uint32_t Log2Ceil(uint64_t v) {
    uint32_t s = 0;
    while ((1ull << s) < v) ++s;
    return s;
}

uint64_t PageSize() { return static_cast<uint64_t>(getpagesize()); }

// TUK_MLOCK is read on every queue creation.
void MaybeMlock(void* p, uint64_t length) {
    const char* v = getenv("TUK_MLOCK");
    if (v && (v[0] == 'Y' || v[0] == 'y')) mlock(p, length);
}

void* AlignedAlloc(uint64_t size) {
    void* p = nullptr;
    if (posix_memalign(&p, 64, size) != 0) return nullptr;
    return p;
}

// A zeroed block on a 64-byte boundary; *raw is what goes back to free(). calloc hands a large
// block over as fresh pages without writing them, so a big queue costs memory only as its
// slots are used, and every slot's sequence word reads 0 before its first claim.
char* ZeroedBlock(uint64_t size, void** raw) {
    void* p = calloc(1, size + 64);
    if (!p) return nullptr;
    *raw = p;
    // The extra 64 bytes leave room for rounding up by at most 63. Example: p = 0x1010 plus 63 is
    // 0x104f, and clearing the low six bits gives 0x1040.
    return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t{63});
}

}  // namespace

void QueueHandle::CheckLayout() {
    static_assert(std::is_standard_layout<QueueHandle>::value, "offsets below are meaningful");
    static_assert(offsetof(QueueHandle, header_) == 0);
    static_assert(offsetof(QueueHandle, entries_) == 8);
    static_assert(offsetof(QueueHandle, entry_stride_) == 16);
    static_assert(offsetof(QueueHandle, stride_shift_) == 20);
    static_assert(offsetof(QueueHandle, mask_) == 24);
    static_assert(offsetof(QueueHandle, capacity_) == 32);
    static_assert(offsetof(QueueHandle, stop_waiting_) == 40);
    static_assert(offsetof(QueueHandle, table_index_) == 44);
    static_assert(offsetof(QueueHandle, backlog_ring_) == 48);
    static_assert(offsetof(QueueHandle, aux_buffer_) == 56);
    static_assert(offsetof(QueueHandle, producer_limit_) == 128);
    static_assert(offsetof(QueueHandle, consumer_limit_) == 256);
}

bool QueueHandle::Geometry(uint32_t element_size, uint32_t count, uint32_t* stride,
                           uint32_t* capacity) {
    // The 8 bytes are for the sequence word. Example: a 40-byte element needs 48 and gets a stride
    // of 64; a count of 1000 becomes 1024.
    uint64_t st = NextPowerOfTwo(static_cast<uint64_t>(element_size) + 8);
    uint64_t cap = count == 0 ? kDefaultCount : NextPowerOfTwo(count);
    // The next power of two above 2^31 is 2^32, which 32 bits cannot hold, so a count of 2^31 + 1
    // is refused. The outputs stay unwritten then.
    if (st > UINT32_MAX || cap > UINT32_MAX) return false;
    *stride = static_cast<uint32_t>(st);
    *capacity = static_cast<uint32_t>(cap);
    return true;
}

QueueHandle::QueueHandle()
    : header_(nullptr),
      entries_(nullptr),
      entry_stride_(0),
      stride_shift_(0),
      mask_(0),
      capacity_(0),
      stop_waiting_(false),
      table_index_(-1),
      backlog_ring_(nullptr),
      aux_buffer_(nullptr),
      raw_block_(nullptr),
      reserved_(0),
      ownership_(kOwnNothing),
      producer_limit_(0),
      claim_snapshot_(0),
      producer_pad_{},
      consumer_limit_(0),
      read_snapshot_(0),
      stalled_polls_(0),
      consumer_pad_{} {}

// Clears the side-buffer pointers and leaves ownership_ and raw_block_ alone, so callers set these
// after it. A handle that owns a block has to go through Free before it is bound again, or its
// block is lost.
int QueueHandle::Init(QueueMemoryHeader* header) {
    if (!header) return 1;
    header_ = header;
    entries_ = reinterpret_cast<char*>(header) + header->entries_offset;
    entry_stride_ = header->entry_stride;
    stride_shift_ = Log2Ceil(entry_stride_);
    mask_ = header->mask;
    capacity_ = header->capacity;
    stop_waiting_.store(false, std::memory_order_relaxed);
    producer_limit_.store(capacity_, std::memory_order_relaxed);
    claim_snapshot_ = header->claim_seq.load(std::memory_order_relaxed);
    consumer_limit_ = 0;
    read_snapshot_ = header->read_seq.load(std::memory_order_relaxed);
    stalled_polls_ = 0;
    backlog_ring_ = nullptr;
    aux_buffer_ = nullptr;
    return 0;
}

// Writes just the sequence words, one per stride: for 40-byte elements at offsets 0, 64, 128.
// Geometry gets a dummy count of 1, since only the stride is used.
void QueueHandle::InitEntries(void* entries, uint64_t count, uint32_t element_size) {
    uint32_t stride = 0, unused = 0;
    if (!entries || !Geometry(element_size, 1, &stride, &unused)) return;
    char* p = static_cast<char*>(entries);
    for (uint64_t i = 0; i < count; ++i) {
        new (p + i * stride) std::atomic<uint64_t>(0);
    }
}

void QueueHandle::FillHeader(QueueMemoryHeader* h, const std::string& name, uint32_t stride,
                             uint32_t capacity, uint64_t entries_offset) {
    new (h) QueueMemoryHeader;
    memset(static_cast<void*>(h), 0, sizeof *h);
    size_t n = std::min<size_t>(name.size(), sizeof h->name - 1);
    memcpy(h->name, name.data(), n);
    h->entry_stride = stride;
    // Works because the capacity is a power of two: with 1024 slots the mask is 1023, and 1025 &
    // 1023 is 1.
    h->mask = capacity - 1;
    h->capacity = capacity;
    h->entries_offset = entries_offset;
    // Starting at 1 matters: fresh slot words read 0, which would already equal sequence 0.
    h->claim_seq.store(1, std::memory_order_relaxed);
    h->publish_seq.store(1, std::memory_order_relaxed);
    h->read_seq.store(1, std::memory_order_relaxed);
    h->release_seq.store(1, std::memory_order_relaxed);
}

QueueHandle* QueueHandle::CreateInBlock(const std::string& name, uint32_t element_size,
                                        uint32_t count, QueueFlags flags, Maker make) {
    uint32_t stride, capacity;
    if (!Geometry(element_size, count, &stride, &capacity)) return nullptr;
    // The slots begin at least one page into the block. Example with 4096-byte pages, if the
    // handle and header fit in the first: 1024 slots of 64 bytes make 4096 + 65536 = 69632 bytes.
    const uint64_t head = std::max<uint64_t>(PageSize(), kHandleSize + sizeof(QueueMemoryHeader));
    // Computed in 64 bits: a size that does not fit the block's 32-bit range is refused.
    const uint64_t total = head + static_cast<uint64_t>(capacity) * stride;
    if (total >= kMaxBlockSize) return nullptr;

    uint32_t* ring = nullptr;
    void* aux = nullptr;
    if (flags & kQueueBacklogRing) {
        ring = static_cast<uint32_t*>(AlignedAlloc(kBacklogRingSize * sizeof(uint32_t)));
        if (!ring) return nullptr;
    }
    if (flags & kQueueAuxBuffer) {
        aux = AlignedAlloc(kAuxBufferSize);
        if (!aux) {
            free(ring);
            return nullptr;
        }
        memset(aux, 0, kAuxBufferSize);
    }
    void* raw = nullptr;
    char* block = ZeroedBlock(total, &raw);
    if (!block) {
        free(ring);
        free(aux);
        return nullptr;
    }
    MaybeMlock(block, total);
    auto* header = reinterpret_cast<QueueMemoryHeader*>(block + kHandleSize);
    // The header sits kHandleSize into the block, so subtracting that makes header plus offset
    // land on block + head.
    FillHeader(header, name, stride, capacity, head - kHandleSize);

    QueueHandle* q = make(block);
    // Has to precede the lines below, because Init clears the two side-buffer pointers.
    q->Init(header);
    q->table_index_ = -1;
    q->ownership_ = kOwnBlockWithHandle;
    q->raw_block_ = raw;
    q->backlog_ring_ = ring;
    q->aux_buffer_ = aux;
    return q;
}

// Every failure returns before the handle is touched. The block starts with the header because the
// handle lies elsewhere, so the slot offset is the whole of `head`.
QueueHandle* QueueHandle::CreateInto(const std::string& name, uint32_t element_size, uint32_t count,
                                     QueueHandle* handle) {
    if (!handle) return nullptr;
    uint32_t stride, capacity;
    if (!Geometry(element_size, count, &stride, &capacity)) return nullptr;
    const uint64_t head = std::max<uint64_t>(PageSize(), sizeof(QueueMemoryHeader));
    const uint64_t total = head + static_cast<uint64_t>(capacity) * stride;
    if (total >= kMaxBlockSize) return nullptr;
    void* raw = nullptr;
    char* block = ZeroedBlock(total, &raw);
    if (!block) return nullptr;
    MaybeMlock(block, total);
    auto* header = reinterpret_cast<QueueMemoryHeader*>(block);
    FillHeader(header, name, stride, capacity, head);

    handle->Init(header);
    handle->table_index_ = -1;
    handle->ownership_ = kOwnSeparateBlock;
    handle->raw_block_ = raw;
    return handle;
}

QueueHandle* QueueHandle::DuplicateNew(const QueueHandle* source, Maker make) {
    if (!source || !source->header_) return nullptr;
    void* mem = AlignedAlloc(kHandleSize);
    if (!mem) return nullptr;
    QueueHandle* q = make(mem);
    DuplicateInto(source, q);
    // Set after DuplicateInto, which tags the handle as owning nothing; with that tag Free would
    // not release this allocation.
    q->ownership_ = kOwnSelf;
    return q;
}

// Shares the source's header, slots and side buffers without counting users, so the duplicate must
// not be used once the owning handle has been freed. Cached limits and snapshots start anew
// through Init.
QueueHandle* QueueHandle::DuplicateInto(const QueueHandle* source, QueueHandle* handle) {
    if (!source || !source->header_ || !handle) return nullptr;
    handle->Init(source->header_);
    handle->backlog_ring_ = source->backlog_ring_;
    handle->aux_buffer_ = source->aux_buffer_;
    handle->table_index_ = -1;
    handle->ownership_ = kOwnNothing;
    return handle;
}

void QueueHandle::Free(QueueHandle* handle) {
    if (!handle) return;
    switch (handle->ownership_) {
        case kOwnBlockWithHandle:
            // These pointers are read from the handle, which goes away with raw_block_, so the
            // block comes last.
            free(handle->backlog_ring_);
            free(handle->aux_buffer_);
            free(handle->raw_block_);  // the handle lies in that block
            return;
        case kOwnSeparateBlock:
            free(handle->backlog_ring_);
            free(handle->aux_buffer_);
            free(handle->raw_block_);
            handle->raw_block_ = nullptr;
            break;
        case kOwnSelf:
            free(handle);
            return;
        case kOwnNothing:
            break;
    }
    // A caller's handle stays, unbound.
    handle->header_ = nullptr;
    handle->entries_ = nullptr;
    handle->backlog_ring_ = nullptr;
    handle->aux_buffer_ = nullptr;
    handle->ownership_ = kOwnNothing;
}

// Settles entries taken but not released. Example: release_seq is 5 and read_seq is 8. With
// redeliver, read_seq goes back to 5 and entries 5 to 7 are read again; without it, release_seq
// moves to 8 and they count as done.
int QueueHandle::ConsumerEndConsistent(bool redeliver) {
    if (!header_) return 1;
    if (redeliver) {
        header_->read_seq.store(header_->release_seq.load(std::memory_order_acquire),
                                std::memory_order_relaxed);
    } else {
        header_->release_seq.store(header_->read_seq.load(std::memory_order_relaxed),
                                   std::memory_order_release);
    }
    return 0;
}

// Drops claims that were not published. Example: with publish_seq 10 and claim_seq 13, skip marks
// for 10, 11 and 12 are cleared and claiming resumes at 10. The counters are read and written in
// separate steps, so no producer may be active. The walk ends after capacity_ steps, since more
// would revisit the same slots.
int QueueHandle::ProducerEndConsistent() {
    if (!header_) return 1;
    const uint64_t publish = header_->publish_seq.load(std::memory_order_acquire);
    const uint64_t claim = header_->claim_seq.load(std::memory_order_relaxed);
    // The dropped claims are claimed again from `publish` on; a skip mark left on one of them
    // would make the consumer step over the new entry.
    for (uint64_t s = publish; s < claim && s - publish < capacity_; ++s) {
        std::atomic<uint64_t>* word = SeqWord(SlotAt(s));
        // The comparison includes the sequence, so a mark from another lap of the ring is left
        // alone.
        if (word->load(std::memory_order_relaxed) == (s | kSkipMark))
            word->store(s, std::memory_order_relaxed);
    }
    header_->claim_seq.store(publish, std::memory_order_relaxed);
    return 0;
}

int QueueHandle::Consistent(bool redeliver) {
    int rc = ConsumerEndConsistent(redeliver);
    return rc != 0 ? rc : ProducerEndConsistent();
}

MPSCQueue* MPSCQueue::Create(const std::string& name, uint32_t element_size, uint32_t count) {
    return Create(name, element_size, count, kQueueNoFlags);
}

MPSCQueue* MPSCQueue::Create(const std::string& name, uint32_t element_size, uint32_t count,
                             QueueFlags flags) {
    return static_cast<MPSCQueue*>(
        CreateInBlock(name, element_size, count, flags, &Make<MPSCQueue>));
}

MPSCQueue* MPSCQueue::Create(const std::string& name, uint32_t element_size, uint32_t count,
                             MPSCQueue* handle) {
    return static_cast<MPSCQueue*>(CreateInto(name, element_size, count, handle));
}

MPSCQueue* MPSCQueue::Duplicate(const MPSCQueue* source) {
    return static_cast<MPSCQueue*>(DuplicateNew(source, &Make<MPSCQueue>));
}

MPSCQueue* MPSCQueue::Duplicate(const MPSCQueue* source, MPSCQueue* handle) {
    return static_cast<MPSCQueue*>(DuplicateInto(source, handle));
}

SPMCQueue* SPMCQueue::Create(const std::string& name, uint32_t element_size, uint32_t count) {
    return Create(name, element_size, count, kQueueNoFlags);
}

SPMCQueue* SPMCQueue::Create(const std::string& name, uint32_t element_size, uint32_t count,
                             QueueFlags flags) {
    return static_cast<SPMCQueue*>(
        CreateInBlock(name, element_size, count, flags, &Make<SPMCQueue>));
}

SPMCQueue* SPMCQueue::Create(const std::string& name, uint32_t element_size, uint32_t count,
                             SPMCQueue* handle) {
    // The handle passed in is already an SPMCQueue and comes back at the same address; a failure
    // gives null.
    return static_cast<SPMCQueue*>(CreateInto(name, element_size, count, handle));
}

SPMCQueue* SPMCQueue::Duplicate(const SPMCQueue* source) {
    return static_cast<SPMCQueue*>(DuplicateNew(source, &Make<SPMCQueue>));
}

SPMCQueue* SPMCQueue::Duplicate(const SPMCQueue* source, SPMCQueue* handle) {
    return static_cast<SPMCQueue*>(DuplicateInto(source, handle));
}

SCSequentialQueue* SCSequentialQueue::Create(const std::string& name, uint32_t element_size,
                                             uint32_t count) {
    return static_cast<SCSequentialQueue*>(
        CreateInBlock(name, element_size, count, kQueueNoFlags, &Make<SCSequentialQueue>));
}

// Setting all four counters to one value leaves the queue empty at `position`: entries not yet
// read are skipped and the slots are not touched. The stores are separate steps, so nobody else
// may use the queue meanwhile.
int SCSequentialQueue::Seek(uint64_t position) {
    if (!header_) return 1;
    header_->claim_seq.store(position, std::memory_order_relaxed);
    header_->publish_seq.store(position, std::memory_order_relaxed);
    header_->read_seq.store(position, std::memory_order_relaxed);
    header_->release_seq.store(position, std::memory_order_release);
    // This handle's caches described the old positions; other handles need Init again.
    producer_limit_.store(0, std::memory_order_relaxed);
    consumer_limit_ = 0;
    return 0;
}

// Accepts one geometry: mask 8191 means 8192 slots, and stride 16 means elements of 1 to 8 bytes.
// Other handles get 1 and no change. The fill covers 131072 bytes, sequence words included, and
// leaves the header's counters as they were.
int DoInit3(QueueHandle* handle) {
    if (!handle || !handle->header() || handle->mask() != 8191 || handle->entry_stride() != 16 ||
        handle->stride_shift() != 4) {
        return 1;
    }
    memset(handle->entries(), 0, 8192 * 16);
    return 0;
}

}  // namespace tuk_impl
