#pragma once

// The TE order mode's table of order records: one fixed-size record per slot, rewritten in place
// when the order numbers come round again. Senders write and the dispatch reads without a lock,
// so each slot carries a version word (a sequence lock per slot): odd while a sender rewrites
// the slot, raised to the next even value when the record is complete. A reader copies the
// record and keeps the copy only when the version was even and the same before and after, so
// it never takes half of one order and half of another. Two senders on one slot (numbers a
// whole ring apart) take turns on the version word. Beside each record the slot keeps a tag,
// which only the sender holding the slot reads or writes (what the record is to the senders).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

#include "kit/foundation/large_block.h"

namespace zor {
namespace zovuv_ori {

template <uint32_t kRecordSize>
class OrderRing {
    // Records are copied in 16-bit words: every slot starts on an even offset.
    static_assert(kRecordSize % 2 == 0, "records are copied in 16-bit words");
    static constexpr uint32_t kWords = kRecordSize / 2;

public:
    // Neither table is written here: both are mappings of their own (large_block.h), whose
    // zero pages the system backs only as orders reach them and takes all back with the ring;
    // a record is read only after its version says it was written.
    explicit OrderRing(uint32_t slots)
        : slots_(slots),
          records_(static_cast<char*>(tuk_impl::MapLargeBlock(RecordBytes(slots)))),
          heads_(static_cast<Head*>(tuk_impl::MapLargeBlock(HeadBytes(slots)))) {
        if (records_ == nullptr || heads_ == nullptr) {
            Unmap();
            throw std::bad_alloc();
        }
    }
    ~OrderRing() { Unmap(); }
    OrderRing(const OrderRing&) = delete;
    OrderRing& operator=(const OrderRing&) = delete;

    // Copies `record` (kRecordSize bytes) into `slot`.
    void Write(uint32_t slot, const char* record) {
        const uint32_t entered = Enter(slot);
        Store(slot, record);
        Leave(slot, entered);
    }

    // A sender's turn on `slot`, from Enter to Leave: readers find the slot being rewritten,
    // other senders wait. Enter answers the version it found, 0 when the slot was never
    // written.
    uint32_t Enter(uint32_t slot) {
        std::atomic<uint32_t>& version = heads_[slot].version;
        uint32_t v = version.load(std::memory_order_relaxed);
        for (;;) {
            if ((v & 1u) == 0 && version.compare_exchange_weak(v, v + 1, std::memory_order_acquire,
                                                               std::memory_order_relaxed)) {
                return v;
            }
            if ((v & 1u) != 0) {
                std::this_thread::yield();  // another sender is on this slot: rare, brief
                v = version.load(std::memory_order_relaxed);
            }
        }
    }
    // During the turn: the record replaced, the record and the tag read, the tag replaced.
    void Store(uint32_t slot, const char* record) {
        // Each word is released after the odd version: a reader that takes one of the new
        // words also sees the version changed when it checks again. (Ordered words rather than
        // fences: plain moves on x86, and the thread sanitizer follows them.)
        uint16_t* to = Words(slot);
        for (uint32_t i = 0; i < kWords; ++i) {
            uint16_t w;
            std::memcpy(&w, record + 2 * i, 2);
            __atomic_store_n(to + i, w, __ATOMIC_RELEASE);
        }
    }
    void Load(uint32_t slot, char* record) const {
        std::memcpy(record, records_ + size_t{slot} * kRecordSize, kRecordSize);
    }
    uint32_t tag(uint32_t slot) const { return heads_[slot].tag; }
    void set_tag(uint32_t slot, uint32_t tag) { heads_[slot].tag = tag; }
    // Ends the turn Enter began; `entered` is what Enter answered.
    void Leave(uint32_t slot, uint32_t entered) {
        // 0 means "never written": a version that wraps round skips it.
        const uint32_t done = entered + 2 == 0 ? 2 : entered + 2;
        heads_[slot].version.store(done, std::memory_order_release);
    }

    // Copies the record of `slot` into `record` (kRecordSize bytes). False, with `record`
    // undefined, when the slot was never written or a sender rewrote it during the copy.
    bool Read(uint32_t slot, char* record) const {
        const uint32_t before = heads_[slot].version.load(std::memory_order_acquire);
        if (before == 0 || (before & 1u) != 0) return false;
        return Copied(slot, before, record);
    }
    // Copies the record of `slot` whole, waiting out a sender's turn on it: the version it was
    // copied under (see Version), 0 when the slot was never written.
    uint32_t Snapshot(uint32_t slot, char* record) const {
        for (;;) {
            const uint32_t before = heads_[slot].version.load(std::memory_order_acquire);
            if (before == 0) return 0;
            if ((before & 1u) == 0 && Copied(slot, before, record)) return before;
            std::this_thread::yield();  // a sender's turn: a copy of its record, a few words
        }
    }
    // The slot's version now, read after whatever the caller read before: while it is still
    // a Snapshot's, no sender had a turn on the slot since, nor did what it does in one.
    uint32_t Version(uint32_t slot) const {
        return heads_[slot].version.load(std::memory_order_acquire);
    }

    // The records' bytes, slot after slot (for tests and the monitor; not for concurrent use).
    const char* data() const { return records_; }

private:
    // Zero pages are heads never written: no member is initialised.
    struct Head {
        std::atomic<uint32_t> version;
        uint32_t tag;  // the senders' alone, under the version
    };
    static_assert(sizeof(Head) == 8, "eight heads a cache line");
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "");

    static size_t RecordBytes(uint32_t slots) { return size_t{slots} * kRecordSize; }
    static size_t HeadBytes(uint32_t slots) { return size_t{slots} * sizeof(Head); }
    void Unmap() {
        tuk_impl::UnmapLargeBlock(records_, RecordBytes(slots_));
        tuk_impl::UnmapLargeBlock(heads_, HeadBytes(slots_));
    }
    uint16_t* Words(uint32_t slot) const {
        return reinterpret_cast<uint16_t*>(records_ + size_t{slot} * kRecordSize);
    }
    // The copy of `slot` under version `before`: false when a sender came meanwhile.
    bool Copied(uint32_t slot, uint32_t before, char* record) const {
        // Acquiring each word keeps the second version read after the whole copy.
        const uint16_t* from = Words(slot);
        for (uint32_t i = 0; i < kWords; ++i) {
            const uint16_t w = __atomic_load_n(from + i, __ATOMIC_ACQUIRE);
            std::memcpy(record + 2 * i, &w, 2);
        }
        return heads_[slot].version.load(std::memory_order_relaxed) == before;
    }

    uint32_t slots_;
    char* records_;
    Head* heads_;
};

}  // namespace zovuv_ori
}  // namespace zor
