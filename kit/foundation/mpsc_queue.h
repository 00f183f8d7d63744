#pragma once

#include <immintrin.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace tuk_impl {

// Queue state. Lives in private memory or in an MQManager table segment (a shared format);
// several handles, in several processes, may work on one header.
struct alignas(64) QueueMemoryHeader {
    char name[256];
    uint32_t entry_stride;
    uint32_t mask;
    uint32_t capacity;
    uint32_t unused0;
    uint64_t entries_offset;  // from this header to slot 0
    uint8_t unused1[40];
    // Producers' line.
    std::atomic<uint64_t> claim_seq;
    std::atomic<uint64_t> full_count;
    std::atomic<uint64_t> full_count_reported;
    std::atomic<uint64_t> publish_seq;
    uint8_t unused2[96];
    // Consumer's line.
    std::atomic<uint64_t> read_seq;
    std::atomic<uint32_t> max_backlog;
    std::atomic<uint32_t> backlog_samples;
    std::atomic<uint32_t> skip_count;  // entries given up by their producers, stepped over
    uint32_t unused3;
    std::atomic<uint64_t> release_seq;
    uint8_t unused4[96];
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "cursors are shared across processes");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "statistics are shared");
static_assert(offsetof(QueueMemoryHeader, entry_stride) == 256);
static_assert(offsetof(QueueMemoryHeader, mask) == 260);
static_assert(offsetof(QueueMemoryHeader, capacity) == 264);
static_assert(offsetof(QueueMemoryHeader, entries_offset) == 272);
static_assert(offsetof(QueueMemoryHeader, claim_seq) == 320);
static_assert(offsetof(QueueMemoryHeader, full_count) == 328);
static_assert(offsetof(QueueMemoryHeader, full_count_reported) == 336);
static_assert(offsetof(QueueMemoryHeader, publish_seq) == 344);
static_assert(offsetof(QueueMemoryHeader, read_seq) == 448);
static_assert(offsetof(QueueMemoryHeader, max_backlog) == 456);
static_assert(offsetof(QueueMemoryHeader, backlog_samples) == 460);
static_assert(offsetof(QueueMemoryHeader, skip_count) == 464);
static_assert(offsetof(QueueMemoryHeader, release_seq) == 472);
static_assert(sizeof(QueueMemoryHeader) == 576);

// Extra buffers the flagged Create allocates with the queue.
enum QueueFlags : uint32_t {
    kQueueNoFlags = 0,
    kQueueBacklogRing = 1,  // 8,192 uint32 backlog samples
    kQueueAuxBuffer = 2,    // 2 MiB, zeroed
};

// Process-local handle over a QueueMemoryHeader: geometry, cached cursor limits and the
// optional buffers. Shared by MPSCQueue, SPMCQueue and SCSequentialQueue, which add
// operations but no state.
//
// Cursors start at 1 and only grow: release <= read <= publish <= claim <= release + capacity.
// A slot's first word holds the position last claimed there; a producer that stops waiting
// for its turn marks it with kSkipMark instead of publishing it.
class alignas(64) QueueHandle {
public:
    static constexpr uint64_t kSkipMark = uint64_t{1} << 63;
    // Empty polls at a claimed position before the consumer looks at its slot for a skip:
    // a producer still at work there keeps its cache line to itself.
    static constexpr uint64_t kSkipCheckPolls = 64;
    static constexpr uint32_t kDefaultCount = 8192;
    static constexpr uint32_t kBacklogRingSize = 8192;
    static constexpr size_t kAuxBufferSize = 2u << 20;
    static constexpr size_t kHandleSize = 384;

    // Slot geometry: the smallest power of two above element_size + 7, and the smallest power
    // of two >= count (0 meaning 8,192). False when either does not fit 32 bits.
    static bool Geometry(uint32_t element_size, uint32_t count, uint32_t* stride,
                         uint32_t* capacity);

    QueueHandle();
    QueueHandle(const QueueHandle&) = delete;
    QueueHandle& operator=(const QueueHandle&) = delete;

    // Binds the handle to `header`; the optional buffers are dropped. 1 for a null header.
    int Init(QueueMemoryHeader* header);
    // Zeroes the sequence word of `count` slots of the stride that `element_size` gives.
    static void InitEntries(void* entries, uint64_t count, uint32_t element_size);

    // Repairs after a producer or the consumer stopped between its two steps. Only while no
    // producer or consumer of the queue is running. 0, or 1 without a header.
    int ConsumerEndConsistent(bool redeliver);
    int ProducerEndConsistent();
    int Consistent(bool redeliver);

    // Frees what this handle owns: the block of a queue made by Create (with the handle in it,
    // or the separate header block for a caller's handle) and its buffers, or the handle
    // allocation itself for a Duplicate or a table queue. Null is ignored.
    static void Free(QueueHandle* handle);

    QueueMemoryHeader* header() const { return header_; }
    char* entries() const { return entries_; }
    uint32_t entry_stride() const { return entry_stride_; }
    uint32_t stride_shift() const { return stride_shift_; }
    uint64_t mask() const { return mask_; }
    uint64_t capacity() const { return capacity_; }
    int32_t table_index() const { return table_index_; }
    uint32_t* backlog_ring() const { return backlog_ring_; }
    void* aux_buffer() const { return aux_buffer_; }
    uint64_t claim_snapshot() const { return claim_snapshot_; }
    uint64_t read_snapshot() const { return read_snapshot_; }
    // Makes producers waiting for their turn to publish give up (Push returns 5).
    void set_stop_waiting(bool stop) { stop_waiting_.store(stop, std::memory_order_relaxed); }
    bool stop_waiting() const { return stop_waiting_.load(std::memory_order_relaxed); }

protected:
    enum Ownership : uint8_t { kOwnNothing, kOwnBlockWithHandle, kOwnSeparateBlock, kOwnSelf };

    using Maker = QueueHandle* (*)(void* memory);
    template <class Q>
    static QueueHandle* Make(void* memory) {
        static_assert(sizeof(Q) == kHandleSize, "queue kinds add no state");
        return new (memory) Q();
    }

    static QueueHandle* CreateInBlock(const std::string& name, uint32_t element_size,
                                      uint32_t count, QueueFlags flags, Maker make);
    static QueueHandle* CreateInto(const std::string& name, uint32_t element_size, uint32_t count,
                                   QueueHandle* handle);
    static QueueHandle* DuplicateNew(const QueueHandle* source, Maker make);
    static QueueHandle* DuplicateInto(const QueueHandle* source, QueueHandle* handle);
    static void FillHeader(QueueMemoryHeader* header, const std::string& name, uint32_t stride,
                           uint32_t capacity, uint64_t entries_offset);

    char* SlotAt(uint64_t seq) const { return entries_ + ((seq & mask_) << stride_shift_); }
    static std::atomic<uint64_t>* SeqWord(void* slot) {
        return reinterpret_cast<std::atomic<uint64_t>*>(slot);
    }

    friend class MQManager;

    QueueMemoryHeader* header_;
    char* entries_;
    uint32_t entry_stride_;
    uint32_t stride_shift_;
    uint64_t mask_;
    uint64_t capacity_;
    std::atomic<bool> stop_waiting_;
    int32_t table_index_;
    uint32_t* backlog_ring_;
    void* aux_buffer_;
    void* raw_block_;  // what free() takes back for an owned block
    uint64_t reserved_;
    Ownership ownership_;
    // Producers' cache: release_seq + capacity as last seen. Handles may be shared by several
    // producer threads, so it is atomic; acquire/release carry the consumer's release along.
    alignas(64) std::atomic<uint64_t> producer_limit_;
    uint64_t claim_snapshot_;
    uint8_t producer_pad_[112];  // two lines apart from the consumer's cache
    // Consumer's cache: publish_seq as last seen. One consumer thread.
    uint64_t consumer_limit_;
    uint64_t read_snapshot_;
    uint64_t stalled_polls_;  // empty polls at a claimed, unpublished position
    uint8_t consumer_pad_[104];

    static void CheckLayout();
};
static_assert(sizeof(QueueHandle) == QueueHandle::kHandleSize);

// Bounded multi-producer, single-consumer queue of fixed-size entries. Producers claim a slot
// with one compare-and-swap and publish in claim order; the one consumer takes in order.
class MPSCQueue : public QueueHandle {
public:
    // A new queue in one private 64-byte aligned block (handle, header, slots). Null when the
    // geometry does not fit or memory is short. TUK_MLOCK is read on every call.
    static MPSCQueue* Create(const std::string& name, uint32_t element_size, uint32_t count);
    static MPSCQueue* Create(const std::string& name, uint32_t element_size, uint32_t count,
                             QueueFlags flags);
    // Fills the caller's handle over a new separate header-and-slots block; returns `handle`.
    static MPSCQueue* Create(const std::string& name, uint32_t element_size, uint32_t count,
                             MPSCQueue* handle);
    // A further handle over the same header, sharing the source's buffers.
    static MPSCQueue* Duplicate(const MPSCQueue* source);
    static MPSCQueue* Duplicate(const MPSCQueue* source, MPSCQueue* handle);

    // 0 queued; 7 full (full_count grows); 5 gave up waiting to publish because stop_waiting
    // was set: the slot is marked as a skip, which the consumer steps over and counts in
    // skip_count; 1 without a header; 6 when T does not fit a slot.
    template <typename T>
    int Push(const T& element);

    // The oldest element copied into `*destination`; false when empty.
    template <typename T>
    bool Pop(T* destination);

    // Claim-then-commit for producers that build the element in place: the element bytes of a
    // claimed slot, or null when full (full_count grows) or without a header.
    void* ClaimEntry();
    // Publishes a claimed entry in claim order: 0, or 5 when stop_waiting ended the wait. The
    // entry then stays claimed: the caller must commit it again, or every later entry waits.
    int CommitEntry(void* entry);

    // Take-then-release for a consumer that finishes entries later: the element bytes of the
    // oldest published entry, or null when empty. The slot is not reused until released.
    void* TakeEntry();
    // Releases a taken entry, waiting until every entry taken before it has been released.
    void ReleaseEntry(void* entry);

private:
    // Refreshes the cached publish_seq from `*r`, the read position, stepping over skips;
    // false when nothing is published there.
    bool Refill(uint64_t* r);
    // Publishes and takes the skip at `r` in place of the producer that gave it up, when every
    // earlier entry is released.
    bool StepOverSkip(uint64_t r);
    bool Claim(uint64_t* seq);  // false when full
    // Waits until the entries before `s` are published; false when stop_waiting ended it.
    bool WaitTurn(uint64_t s);
    void Publish(uint64_t s) { header_->publish_seq.store(s + 1, std::memory_order_release); }
};

// Same layout and creation as MPSCQueue; its element operations are not used in this system.
class SPMCQueue : public QueueHandle {
public:
    static SPMCQueue* Create(const std::string& name, uint32_t element_size, uint32_t count);
    static SPMCQueue* Create(const std::string& name, uint32_t element_size, uint32_t count,
                             QueueFlags flags);
    static SPMCQueue* Create(const std::string& name, uint32_t element_size, uint32_t count,
                             SPMCQueue* handle);
    static SPMCQueue* Duplicate(const SPMCQueue* source);
    static SPMCQueue* Duplicate(const SPMCQueue* source, SPMCQueue* handle);
};

// An MPSC queue whose cursors can be moved to a chosen position.
class SCSequentialQueue : public MPSCQueue {
public:
    static SCSequentialQueue* Create(const std::string& name, uint32_t element_size,
                                     uint32_t count);
    // Sets all four cursors to `position`. 0, or 1 without a header.
    int Seek(uint64_t position);
};

// Zeroes the slots of a queue of exactly 8,192 slots of 16 bytes: 0; any other geometry: 1.
int DoInit3(QueueHandle* handle);

// ---------------------------------------------------------------------------------------------

inline bool MPSCQueue::Refill(uint64_t* r) {
    for (;;) {
        uint64_t published = header_->publish_seq.load(std::memory_order_acquire);
        consumer_limit_ = published;
        if (*r < published) {
            // A sample per refresh that found new entries.
            uint32_t b = static_cast<uint32_t>(published - *r);
            uint32_t n = header_->backlog_samples.load(std::memory_order_relaxed);
            if (backlog_ring_) backlog_ring_[n & (kBacklogRingSize - 1)] = b;
            header_->backlog_samples.store(n + 1, std::memory_order_relaxed);
            if (b > header_->max_backlog.load(std::memory_order_relaxed)) {
                header_->max_backlog.store(b, std::memory_order_relaxed);
            }
            return true;
        }
        if (!StepOverSkip(*r)) return false;
        ++*r;
    }
}

inline bool MPSCQueue::StepOverSkip(uint64_t r) {
    QueueMemoryHeader* h = header_;
    // Nobody claimed r yet: no skip. claim_seq shares its line with publish_seq, which the
    // caller has just read.
    if (h->claim_seq.load(std::memory_order_relaxed) <= r) return false;
    if (++stalled_polls_ < kSkipCheckPolls) return false;
    stalled_polls_ = 0;
    // Released in order: with entries taken and not yet released the skip waits for them.
    if (h->release_seq.load(std::memory_order_relaxed) != r) return false;
    // Acquire pairs with the producer's release of the mark: it has left for good.
    if (SeqWord(SlotAt(r))->load(std::memory_order_acquire) != (r | kSkipMark)) return false;
    // The producer of r was the only one entitled to publish here; the next one waits for it.
    Publish(r);
    h->read_seq.store(r + 1, std::memory_order_relaxed);
    h->skip_count.store(h->skip_count.load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
    h->release_seq.store(r + 1, std::memory_order_release);
    return true;
}

inline bool MPSCQueue::Claim(uint64_t* seq) {
    QueueMemoryHeader* h = header_;
    for (;;) {
        uint64_t s = h->claim_seq.load(std::memory_order_relaxed);
        if (s >= producer_limit_.load(std::memory_order_acquire)) {
            uint64_t limit = h->release_seq.load(std::memory_order_acquire) + capacity_;
            producer_limit_.store(limit, std::memory_order_release);
            if (s >= limit) {
                // A statistic: concurrent producers may lose an increment.
                h->full_count.store(h->full_count.load(std::memory_order_relaxed) + 1,
                                    std::memory_order_relaxed);
                return false;
            }
        }
        if (h->claim_seq.compare_exchange_weak(s, s + 1, std::memory_order_relaxed)) {
            *seq = s;
            return true;
        }
    }
}

inline bool MPSCQueue::WaitTurn(uint64_t s) {
    std::atomic<uint64_t>& publish = header_->publish_seq;
    // Spin on plain loads; acquire once the turn has come, so the earlier entries' writes
    // travel on with this publish.
    while (publish.load(std::memory_order_relaxed) != s) {
        if (stop_waiting_.load(std::memory_order_relaxed)) return false;
        _mm_pause();
    }
    (void)publish.load(std::memory_order_acquire);
    return true;
}

template <typename T>
int MPSCQueue::Push(const T& element) {
    static_assert(std::is_trivially_copyable<T>::value, "elements are copied as bytes");
    if (!header_) return 1;
    if (sizeof(T) > entry_stride_ - 8) return 6;
    uint64_t s;
    if (!Claim(&s)) return 7;
    char* slot = SlotAt(s);
    memcpy(slot + 8, &element, sizeof(T));
    SeqWord(slot)->store(s, std::memory_order_relaxed);
    if (!WaitTurn(s)) {
        // Never leave the claim unpublished: the consumer publishes the skip in its place.
        SeqWord(slot)->store(s | kSkipMark, std::memory_order_release);
        return 5;
    }
    Publish(s);
    return 0;
}

template <typename T>
bool MPSCQueue::Pop(T* destination) {
    static_assert(std::is_trivially_copyable<T>::value, "elements are copied as bytes");
    if (!header_ || sizeof(T) > entry_stride_ - 8) return false;
    QueueMemoryHeader* h = header_;
    uint64_t r = h->read_seq.load(std::memory_order_relaxed);
    if (r >= consumer_limit_ && !Refill(&r)) return false;
    const char* slot = SlotAt(r);
    h->read_seq.store(r + 1, std::memory_order_relaxed);
    memcpy(destination, slot + 8, sizeof(T));
    h->release_seq.store(h->release_seq.load(std::memory_order_relaxed) + 1,
                         std::memory_order_release);
    return true;
}

inline void* MPSCQueue::ClaimEntry() {
    if (!header_) return nullptr;
    uint64_t s;
    if (!Claim(&s)) return nullptr;
    char* slot = SlotAt(s);
    SeqWord(slot)->store(s, std::memory_order_relaxed);
    return slot + 8;
}

inline int MPSCQueue::CommitEntry(void* entry) {
    uint64_t s = SeqWord(static_cast<char*>(entry) - 8)->load(std::memory_order_relaxed);
    if (!WaitTurn(s)) return 5;
    Publish(s);
    return 0;
}

inline void* MPSCQueue::TakeEntry() {
    if (!header_) return nullptr;
    QueueMemoryHeader* h = header_;
    uint64_t r = h->read_seq.load(std::memory_order_relaxed);
    if (r >= consumer_limit_ && !Refill(&r)) return nullptr;
    h->read_seq.store(r + 1, std::memory_order_relaxed);
    return SlotAt(r) + 8;
}

inline void MPSCQueue::ReleaseEntry(void* entry) {
    uint64_t s = SeqWord(static_cast<char*>(entry) - 8)->load(std::memory_order_relaxed);
    std::atomic<uint64_t>& release = header_->release_seq;
    while (release.load(std::memory_order_relaxed) != s) _mm_pause();
    (void)release.load(std::memory_order_acquire);
    release.store(s + 1, std::memory_order_release);
}

}  // namespace tuk_impl
