#pragma once

#include <immintrin.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

// Bounded lock-free ring queues of one layout in several kinds, and an unbounded MPSC queue of
// linked blocks.
namespace tuk_impl {
namespace variant {

// Queue kinds: who may push and who may pop.
struct MPSCQueue {};         // many producers, one consumer
struct SPSCQueue {};         // one producer, one consumer
struct ThreadLocalQueue {};  // one thread does both
struct MPMCQueue {};         // many producers, many consumers

// Header of the shared kinds: the two indexes on cache lines of their own.
struct alignas(64) VariantQueueHeader {
    char name[256];
    int32_t slot_size;
    uint32_t mask;
    int32_t count;
    std::atomic<int64_t> attach_count;
    int64_t slots_offset;
    alignas(64) std::atomic<uint64_t> producer_index;
    alignas(64) std::atomic<uint64_t> consumer_index;
    uint8_t tail_pad[120];
};
static_assert(offsetof(VariantQueueHeader, slot_size) == 256);
static_assert(offsetof(VariantQueueHeader, attach_count) == 272);
static_assert(offsetof(VariantQueueHeader, producer_index) == 320);
static_assert(offsetof(VariantQueueHeader, consumer_index) == 384);
static_assert(sizeof(VariantQueueHeader) == 512);

// Header of the thread-local kind: the indexes side by side.
struct ThreadLocalQueueHeader {
    char name[256];
    int32_t slot_size;
    uint32_t mask;
    int32_t count;
    std::atomic<int64_t> attach_count;
    int64_t slots_offset;
    std::atomic<uint64_t> producer_index;
    std::atomic<uint64_t> consumer_index;
};
static_assert(offsetof(ThreadLocalQueueHeader, producer_index) == 288);

// One view of a queue region: a header followed, a whole number of pages in, by the slots.
// Slot x of index i is i & mask: a signed sequence word, then the element. Both indexes start
// at 2 * count and slot x at sequence -(count + x). A slot is free for a producer at index P
// when sequence + P == count, and filling it sets the sequence to P; it holds an element for
// the consumer while the sequence is not negative, and taking it negates the sequence.
//
// Several views may attach to one region; the last view to go frees it. Each view has its own
// closed flag, which tells producers waiting through that view to stop waiting.
template <typename Elem, typename Header = VariantQueueHeader, typename Kind = MPSCQueue>
class alignas(64) QueueBase {
    static_assert(std::is_trivially_copyable<Elem>::value, "elements are copied as bytes");
    static_assert(alignof(Elem) <= 8, "elements sit 8 bytes into a slot");
    static constexpr bool kShared = !std::is_same<Kind, ThreadLocalQueue>::value;

public:
    // What a waiting push does when its view is closed.
    enum class OnClosed {
        kStopWaiting,   // give up without filling the slot (transmit queues)
        kRetakeTicket,  // pause once and look again from the current index (pool free lists)
    };

    static constexpr int kOk = 0;
    static constexpr int kClosed = 1;
    static constexpr int kEmpty = 2;
    static constexpr int kFull = 7;

    // A new region and its first view; null when the sizes do not fit or memory is short.
    // `element_size` may exceed sizeof(Elem) to make the slots larger.
    static QueueBase* Create(const std::string& name, uint32_t count,
                             uint32_t element_size = sizeof(Elem));
    // A further view of an existing region.
    static QueueBase* Create(Header* header);
    // Drops this view; the last view of a region frees it.
    ~QueueBase();
    QueueBase(const QueueBase&) = delete;
    QueueBase& operator=(const QueueBase&) = delete;

    // One producer at a time: 0, or 7 when full.
    int Push(const Elem& element);
    // Any number of producers, without waiting: 0, or 7 when full.
    int PushConcurrent(const Elem& element);
    // Any number of producers: waits until the slot at the producer index is free and claims
    // it then, so a producer that stops waiting leaves no index behind for the consumer to wait
    // on. 0, or 1 when the view was closed and `on_closed` says stop.
    int PushWait(const Elem& element, OnClosed on_closed);
    // PushWait of `n` elements in their order, claiming each run of free slots with one step
    // of the producer index rather than one per element. 0, or 1 as PushWait (the elements
    // not yet pushed stay the caller's).
    int PushWaitMany(const Elem* elements, uint64_t n, OnClosed on_closed);
    // PushWait in two steps, for an element filled in place (its address may be handed out
    // before it is visible): the element's place in the slot claimed at `*position`, or null
    // when the view was closed while waiting (nothing is claimed then). Publish makes it
    // visible.
    Elem* ClaimWait(uint64_t* position);
    void Publish(uint64_t position);

    // One consumer: 0, or 2 when empty.
    int Pop(Elem* element);
    // Any number of consumers, without waiting: 0, or 2 when empty.
    int PopConcurrent(Elem* element);
    // Any number of consumers: waits for an element at the consumer index and claims it then,
    // so no element is stranded. 0, or 1 when the view was closed while waiting.
    int PopWait(Elem* element);

    // The element i places after the consumer index, or null when that slot holds none. The
    // index wraps at count.
    Elem* ElementAt(uint64_t i) const;
    // Takes the element at the consumer index without reading it; only after ElementAt(0)
    // showed one, and by the one consumer.
    void UnsafeDrop();
    // Producer index minus consumer index.
    uint64_t Size() const;

    void set_closed(bool closed) { closed_.store(closed ? 1 : 0, std::memory_order_relaxed); }
    bool closed() const { return closed_.load(std::memory_order_relaxed) != 0; }
    Header* header() const { return header_; }
    uint64_t count() const { return count_; }

private:
    QueueBase() = default;
    void Bind(Header* header);
    // Claims the producer index once its slot is free: the slot, its index in `*position`;
    // null when the view is closed and `on_closed` says stop.
    char* ClaimFree(uint64_t* position, OnClosed on_closed);
    char* SlotAt(uint64_t index) const { return slots_ + ((index & mask_) << slot_shift_); }
    static std::atomic<int64_t>* Seq(char* slot) {
        return reinterpret_cast<std::atomic<int64_t>*>(slot);
    }
    bool FreeFor(char* slot, uint64_t p) const {
        return Seq(slot)->load(std::memory_order_acquire) + static_cast<int64_t>(p) ==
               static_cast<int64_t>(count_);
    }
    static void Fill(char* slot, const Elem& element, uint64_t p) {
        memcpy(slot + 8, &element, sizeof(Elem));
        Seq(slot)->store(static_cast<int64_t>(p), std::memory_order_release);
    }
    static void Take(char* slot, Elem* element, int64_t seq) {
        memcpy(element, slot + 8, sizeof(Elem));
        Seq(slot)->store(-seq, std::memory_order_release);
    }
    static void PauseBurst() {
        for (int i = 0; i < 128; ++i) _mm_pause();
    }

    Header* header_ = nullptr;
    char* slots_ = nullptr;
    uint64_t mask_ = 0;
    uint64_t count_ = 0;
    uint64_t count2_ = 0;
    uint32_t slot_shift_ = 0;
    std::atomic<uint8_t> closed_{0};
};

// ---------------------------------------------------------------------------------------------
// Unbounded multi-producer, single-consumer queue of values of at most 8 bytes, in a chain of
// blocks of 1,024 slots. Spare blocks wait in a pool of 16.

struct MPSCUnboundedQueue {};

struct alignas(64) QNode {
    static constexpr uint32_t kSlots = 1024;
    struct Slot {
        std::atomic<uint64_t> seq;  // the ticket stored here; 0 when empty
        uint64_t value;
    };
    std::atomic<QNode*> next;  // newer block
    QNode* prev;               // older block
    uint64_t base;             // ticket of slot 0
    Slot slots[kSlots];
};
static_assert(offsetof(QNode, slots) == 24);

template <typename Elem, typename Kind = MPSCUnboundedQueue>
class alignas(64) UnboundedQueueBase {
    static_assert(std::is_trivially_copyable<Elem>::value && sizeof(Elem) <= 8,
                  "values of at most 8 bytes");

public:
    static constexpr uint32_t kPoolSize = 16;

    static UnboundedQueueBase* Create(const std::string& name);
    ~UnboundedQueueBase();
    UnboundedQueueBase(const UnboundedQueueBase&) = delete;
    UnboundedQueueBase& operator=(const UnboundedQueueBase&) = delete;

    // Any thread; always stores the value.
    void Push(const Elem& element);
    // The one consumer: 0, or 2 when the next slot is empty.
    int Pop(Elem* element);
    // Tickets taken minus values taken.
    uint64_t Size() const {
        return ticket_.load(std::memory_order_relaxed) - position_.load(std::memory_order_relaxed);
    }
    // A cleared block: from the pool, else newly allocated; null when memory is short.
    QNode* NewNode();

private:
    using Pool = QueueBase<QNode*, VariantQueueHeader, SPSCQueue>;

    UnboundedQueueBase() = default;
    static QNode* AllocNode();
    void Link(QNode* last, QNode* fresh);

    alignas(64) std::atomic<QNode*> head_{nullptr};
    alignas(64) std::atomic<uint64_t> ticket_{1};
    std::atomic<uint64_t> limit_{QNode::kSlots};
    alignas(64) QNode* consumer_node_ = nullptr;
    std::atomic<uint64_t> position_{1};
    Pool* pool_ = nullptr;
};

// ---------------------------------------------------------------------------------------------

namespace detail {

inline uint64_t RoundUpPowerOfTwo(uint64_t v) {
    uint64_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

inline uint32_t Log2(uint64_t power_of_two) {
    uint32_t s = 0;
    while ((uint64_t{1} << s) < power_of_two) ++s;
    return s;
}

}  // namespace detail

template <typename Elem, typename Header, typename Kind>
void QueueBase<Elem, Header, Kind>::Bind(Header* header) {
    header_ = header;
    slots_ = reinterpret_cast<char*>(header) + header->slots_offset;
    count_ = static_cast<uint64_t>(header->count);
    mask_ = header->mask;
    count2_ = 2 * count_;
    slot_shift_ = detail::Log2(static_cast<uint64_t>(header->slot_size));
}

template <typename Elem, typename Header, typename Kind>
QueueBase<Elem, Header, Kind>* QueueBase<Elem, Header, Kind>::Create(const std::string& name,
                                                                     uint32_t count,
                                                                     uint32_t element_size) {
    constexpr uint64_t kLimit = uint64_t{1} << 30;
    if (element_size < sizeof(Elem)) return nullptr;
    const uint64_t slot_size = detail::RoundUpPowerOfTwo(uint64_t{element_size} + 8);
    const uint64_t slots = count < 2 ? 2 : detail::RoundUpPowerOfTwo(count);
    if (slot_size > kLimit || slots > kLimit) return nullptr;
    const uint64_t page = static_cast<uint64_t>(getpagesize());
    const uint64_t header_area = (sizeof(Header) + page - 1) / page * page;
    const uint64_t slot_bytes = slots * slot_size;
    if (slot_bytes > (uint64_t{1} << 40)) return nullptr;
    const uint64_t total = (header_area + slot_bytes + page - 1) / page * page;

    auto* view = new (std::nothrow) QueueBase();
    if (!view) return nullptr;
    void* region = aligned_alloc(page, total);
    if (!region) {
        delete view;
        return nullptr;
    }
    auto* h = new (region) Header;
    size_t n = name.size() < sizeof h->name - 1 ? name.size() : sizeof h->name - 1;
    memset(h->name, 0, sizeof h->name);
    memcpy(h->name, name.data(), n);
    h->slot_size = static_cast<int32_t>(slot_size);
    h->mask = static_cast<uint32_t>(slots - 1);
    h->count = static_cast<int32_t>(slots);
    h->attach_count.store(0, std::memory_order_relaxed);
    h->slots_offset = static_cast<int64_t>(header_area);
    h->producer_index.store(2 * slots, std::memory_order_relaxed);
    h->consumer_index.store(2 * slots, std::memory_order_relaxed);
    char* base = static_cast<char*>(region) + header_area;
    for (uint64_t i = 0; i < slots; ++i) {
        new (base + i * slot_size) std::atomic<int64_t>(-static_cast<int64_t>(slots + i));
    }
    h->attach_count.fetch_add(1, std::memory_order_relaxed);
    view->Bind(h);
    return view;
}

template <typename Elem, typename Header, typename Kind>
QueueBase<Elem, Header, Kind>* QueueBase<Elem, Header, Kind>::Create(Header* header) {
    if (!header) return nullptr;
    auto* view = new (std::nothrow) QueueBase();
    if (!view) return nullptr;
    header->attach_count.fetch_add(1, std::memory_order_relaxed);
    view->Bind(header);
    return view;
}

template <typename Elem, typename Header, typename Kind>
QueueBase<Elem, Header, Kind>::~QueueBase() {
    if (header_ && header_->attach_count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        free(header_);
    }
}

template <typename Elem, typename Header, typename Kind>
int QueueBase<Elem, Header, Kind>::Push(const Elem& element) {
    const uint64_t p = header_->producer_index.load(std::memory_order_relaxed);
    char* slot = SlotAt(p);
    const int64_t seq = Seq(slot)->load(std::memory_order_acquire);
    if (seq > 0) return kFull;
    memcpy(slot + 8, &element, sizeof(Elem));
    Seq(slot)->store(static_cast<int64_t>(count_) - seq, std::memory_order_release);
    header_->producer_index.store(p + 1, std::memory_order_relaxed);
    return kOk;
}

template <typename Elem, typename Header, typename Kind>
int QueueBase<Elem, Header, Kind>::PushConcurrent(const Elem& element) {
    static_assert(kShared, "a thread-local queue has one user");
    auto& index = header_->producer_index;
    for (;;) {
        uint64_t p = index.load(std::memory_order_relaxed);
        char* slot = SlotAt(p);
        if (FreeFor(slot, p)) {
            if (index.compare_exchange_weak(p, p + 1, std::memory_order_relaxed)) {
                Fill(slot, element, p);
                return kOk;
            }
        } else if (index.load(std::memory_order_relaxed) == p) {
            return kFull;
        }
    }
}

template <typename Elem, typename Header, typename Kind>
char* QueueBase<Elem, Header, Kind>::ClaimFree(uint64_t* position, OnClosed on_closed) {
    static_assert(kShared, "a thread-local queue has one user");
    auto& index = header_->producer_index;
    // An index is claimed only once its slot is free, so a producer that stops waiting leaves
    // no index behind for the consumer to wait on.
    for (;;) {
        uint64_t p = index.load(std::memory_order_relaxed);
        char* slot = SlotAt(p);
        if (FreeFor(slot, p)) {
            if (index.compare_exchange_weak(p, p + 1, std::memory_order_relaxed)) {
                *position = p;
                return slot;
            }
            continue;
        }
        if (index.load(std::memory_order_relaxed) != p) continue;  // taken meanwhile
        if (closed()) {
            if (on_closed == OnClosed::kStopWaiting) return nullptr;
            _mm_pause();
            continue;
        }
        PauseBurst();
    }
}

template <typename Elem, typename Header, typename Kind>
int QueueBase<Elem, Header, Kind>::PushWait(const Elem& element, OnClosed on_closed) {
    uint64_t p;
    char* slot = ClaimFree(&p, on_closed);
    if (!slot) return kClosed;
    Fill(slot, element, p);
    return kOk;
}

template <typename Elem, typename Header, typename Kind>
int QueueBase<Elem, Header, Kind>::PushWaitMany(const Elem* elements, uint64_t n,
                                                OnClosed on_closed) {
    static_assert(kShared, "a thread-local queue has one user");
    auto& index = header_->producer_index;
    while (n > 0) {
        uint64_t p = index.load(std::memory_order_relaxed);
        // The free run from p: a slot past the index is filled only by whoever claims it
        // through p, so the run stays free while the index stays at p.
        uint64_t run = 0;
        while (run < n && FreeFor(SlotAt(p + run), p + run)) ++run;
        if (run == 0) {
            // None free: wait as PushWait does, for one element.
            uint64_t at;
            char* slot = ClaimFree(&at, on_closed);
            if (!slot) return kClosed;
            Fill(slot, elements[0], at);
            ++elements;
            --n;
            continue;
        }
        if (!index.compare_exchange_weak(p, p + run, std::memory_order_relaxed)) continue;
        for (uint64_t i = 0; i < run; ++i) Fill(SlotAt(p + i), elements[i], p + i);
        elements += run;
        n -= run;
    }
    return kOk;
}

template <typename Elem, typename Header, typename Kind>
Elem* QueueBase<Elem, Header, Kind>::ClaimWait(uint64_t* position) {
    char* slot = ClaimFree(position, OnClosed::kStopWaiting);
    return slot ? reinterpret_cast<Elem*>(slot + 8) : nullptr;
}

template <typename Elem, typename Header, typename Kind>
void QueueBase<Elem, Header, Kind>::Publish(uint64_t position) {
    // Release: the element bytes written in place are seen by whoever acquires the sequence.
    Seq(SlotAt(position))->store(static_cast<int64_t>(position), std::memory_order_release);
}

template <typename Elem, typename Header, typename Kind>
int QueueBase<Elem, Header, Kind>::Pop(Elem* element) {
    const uint64_t c = header_->consumer_index.load(std::memory_order_relaxed);
    char* slot = SlotAt(c);
    const int64_t seq = Seq(slot)->load(std::memory_order_acquire);
    if (seq < 0) return kEmpty;
    Take(slot, element, seq);
    header_->consumer_index.store(c + 1, std::memory_order_relaxed);
    return kOk;
}

template <typename Elem, typename Header, typename Kind>
int QueueBase<Elem, Header, Kind>::PopConcurrent(Elem* element) {
    static_assert(kShared, "a thread-local queue has one user");
    auto& index = header_->consumer_index;
    for (;;) {
        uint64_t c = index.load(std::memory_order_relaxed);
        char* slot = SlotAt(c);
        const int64_t seq = Seq(slot)->load(std::memory_order_acquire);
        if (seq == static_cast<int64_t>(c)) {
            if (index.compare_exchange_weak(c, c + 1, std::memory_order_relaxed)) {
                Take(slot, element, seq);
                return kOk;
            }
        } else if (index.load(std::memory_order_relaxed) == c) {
            return kEmpty;
        }
    }
}

template <typename Elem, typename Header, typename Kind>
int QueueBase<Elem, Header, Kind>::PopWait(Elem* element) {
    static_assert(kShared, "a thread-local queue has one user");
    auto& index = header_->consumer_index;
    for (;;) {
        uint64_t c = index.load(std::memory_order_relaxed);
        char* slot = SlotAt(c);
        const int64_t seq = Seq(slot)->load(std::memory_order_acquire);
        if (seq == static_cast<int64_t>(c)) {
            if (index.compare_exchange_weak(c, c + 1, std::memory_order_relaxed)) {
                Take(slot, element, seq);
                return kOk;
            }
            continue;
        }
        if (index.load(std::memory_order_relaxed) != c) continue;  // taken meanwhile
        if (closed()) return kClosed;
        PauseBurst();
    }
}

template <typename Elem, typename Header, typename Kind>
Elem* QueueBase<Elem, Header, Kind>::ElementAt(uint64_t i) const {
    char* slot = SlotAt(header_->consumer_index.load(std::memory_order_relaxed) + i);
    if (Seq(slot)->load(std::memory_order_acquire) < 0) return nullptr;
    return reinterpret_cast<Elem*>(slot + 8);
}

template <typename Elem, typename Header, typename Kind>
void QueueBase<Elem, Header, Kind>::UnsafeDrop() {
    const uint64_t c = header_->consumer_index.load(std::memory_order_relaxed);
    char* slot = SlotAt(c);
    Seq(slot)->store(-Seq(slot)->load(std::memory_order_relaxed), std::memory_order_release);
    header_->consumer_index.store(c + 1, std::memory_order_relaxed);
}

template <typename Elem, typename Header, typename Kind>
uint64_t QueueBase<Elem, Header, Kind>::Size() const {
    return header_->producer_index.load(std::memory_order_relaxed) -
           header_->consumer_index.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------

template <typename Elem, typename Kind>
QNode* UnboundedQueueBase<Elem, Kind>::AllocNode() {
    auto* n = new (std::nothrow) QNode;
    if (!n) return nullptr;
    n->next.store(nullptr, std::memory_order_relaxed);
    n->prev = nullptr;
    n->base = 0;
    for (auto& s : n->slots) {
        s.seq.store(0, std::memory_order_relaxed);
        s.value = 0;
    }
    return n;
}

template <typename Elem, typename Kind>
QNode* UnboundedQueueBase<Elem, Kind>::NewNode() {
    QNode* n = nullptr;
    if (pool_->Pop(&n) == Pool::kOk) {
        n->next.store(nullptr, std::memory_order_relaxed);
        return n;
    }
    return AllocNode();
}

template <typename Elem, typename Kind>
UnboundedQueueBase<Elem, Kind>* UnboundedQueueBase<Elem, Kind>::Create(const std::string& name) {
    auto* q = new (std::nothrow) UnboundedQueueBase();
    if (!q) return nullptr;
    q->pool_ = Pool::Create(name, kPoolSize);
    if (!q->pool_) {
        delete q;
        return nullptr;
    }
    for (int i = 0; i < 2; ++i) {
        QNode* n = AllocNode();
        if (!n) {
            delete q;
            return nullptr;
        }
        q->pool_->Push(n);
    }
    QNode* first = q->NewNode();
    first->prev = nullptr;
    first->base = 0;
    q->head_.store(first, std::memory_order_relaxed);
    q->consumer_node_ = first;
    return q;
}

template <typename Elem, typename Kind>
UnboundedQueueBase<Elem, Kind>::~UnboundedQueueBase() {
    for (QNode* n = consumer_node_; n;) {
        QNode* next = n->next.load(std::memory_order_acquire);
        delete n;
        n = next;
    }
    if (pool_) {
        QNode* n = nullptr;
        while (pool_->Pop(&n) == Pool::kOk) delete n;
        delete pool_;
    }
}

template <typename Elem, typename Kind>
void UnboundedQueueBase<Elem, Kind>::Link(QNode* last, QNode* fresh) {
    fresh->prev = last;
    fresh->base = last->base + QNode::kSlots;
    last->next.store(fresh, std::memory_order_release);
    head_.store(fresh, std::memory_order_release);
    limit_.fetch_add(QNode::kSlots, std::memory_order_release);
}

template <typename Elem, typename Kind>
void UnboundedQueueBase<Elem, Kind>::Push(const Elem& element) {
    const uint64_t t = ticket_.fetch_add(1, std::memory_order_relaxed);
    while (t >= limit_.load(std::memory_order_relaxed)) _mm_pause();
    (void)limit_.load(std::memory_order_acquire);
    QNode* n = head_.load(std::memory_order_acquire);
    while (t < n->base) n = n->prev;
    QNode::Slot& slot = n->slots[t & (QNode::kSlots - 1)];
    uint64_t value = 0;
    memcpy(&value, &element, sizeof(Elem));
    if ((t & (QNode::kSlots - 1)) != QNode::kSlots - 1) {
        slot.value = value;
        slot.seq.store(t, std::memory_order_release);
        return;
    }
    // The last slot of a block: this producer adds the next block.
    QNode* fresh = NewNode();
    if (!fresh) {
        // Store first so the consumer is not held up, then keep trying for a block.
        slot.value = value;
        slot.seq.store(t, std::memory_order_release);
        while (!(fresh = NewNode())) sched_yield();
        Link(n, fresh);
        return;
    }
    Link(n, fresh);
    slot.value = value;
    slot.seq.store(t, std::memory_order_release);
}

template <typename Elem, typename Kind>
int UnboundedQueueBase<Elem, Kind>::Pop(Elem* element) {
    const uint64_t pos = position_.load(std::memory_order_relaxed);
    QNode* n = consumer_node_;
    const uint32_t index = static_cast<uint32_t>(pos & (QNode::kSlots - 1));
    QNode::Slot& slot = n->slots[index];
    if (slot.seq.load(std::memory_order_acquire) == 0) return 2;
    memcpy(element, &slot.value, sizeof(Elem));
    slot.seq.store(0, std::memory_order_relaxed);
    position_.store(pos + 1, std::memory_order_relaxed);
    if (index == QNode::kSlots - 1) {
        while (!n->next.load(std::memory_order_relaxed)) _mm_pause();
        QNode* next = n->next.load(std::memory_order_acquire);
        consumer_node_ = next;
        if (pool_->Push(n) != Pool::kOk) delete n;
    }
    return 0;
}

}  // namespace variant
}  // namespace tuk_impl
