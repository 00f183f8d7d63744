#pragma once

// The TE order mode's table of order records: one fixed-size record per slot, rewritten in place
// when the order numbers come round again. Senders write and the dispatch reads without a lock,
// so each slot carries a version word (a sequence lock per slot): odd while a sender rewrites
// the slot, raised to the next even value when the record is complete. A reader copies the
// record and keeps the copy only when the version was even and the same before and after, so
// it never takes half of one order and half of another. Two senders on one slot (numbers a
// whole ring apart) take turns on the version word.

#include <atomic>
#include <cstdint>
#include <cstddef>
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
          versions_(static_cast<std::atomic<uint32_t>*>(
              tuk_impl::MapLargeBlock(VersionBytes(slots)))) {
        static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "");
        if (records_ == nullptr || versions_ == nullptr) {
            Unmap();
            throw std::bad_alloc();
        }
    }
    ~OrderRing() { Unmap(); }
    OrderRing(const OrderRing&) = delete;
    OrderRing& operator=(const OrderRing&) = delete;

    // Copies `record` (kRecordSize bytes) into `slot`.
    void Write(uint32_t slot, const char* record) {
        std::atomic<uint32_t>& version = versions_[slot];
        uint32_t v = version.load(std::memory_order_relaxed);
        for (;;) {
            if ((v & 1u) == 0 &&
                version.compare_exchange_weak(v, v + 1, std::memory_order_acquire,
                                              std::memory_order_relaxed)) {
                break;
            }
            if ((v & 1u) != 0) {
                std::this_thread::yield();  // another sender is on this slot: rare, brief
                v = version.load(std::memory_order_relaxed);
            }
        }
        // Each word is released after the odd version: a reader that takes one of the new
        // words also sees the version changed when it checks again. (Ordered words rather than
        // fences: plain moves on x86, and the thread sanitizer follows them.)
        uint16_t* to = Words(slot);
        for (uint32_t i = 0; i < kWords; ++i) {
            uint16_t w;
            std::memcpy(&w, record + 2 * i, 2);
            __atomic_store_n(to + i, w, __ATOMIC_RELEASE);
        }
        // 0 means "never written": a version that wraps round skips it.
        const uint32_t done = v + 2 == 0 ? 2 : v + 2;
        version.store(done, std::memory_order_release);
    }

    // Copies the record of `slot` into `record` (kRecordSize bytes). False, with `record`
    // undefined, when the slot was never written or a sender rewrote it during the copy.
    bool Read(uint32_t slot, char* record) const {
        const std::atomic<uint32_t>& version = versions_[slot];
        const uint32_t before = version.load(std::memory_order_acquire);
        if (before == 0 || (before & 1u) != 0) return false;
        // Acquiring each word keeps the second version read after the whole copy.
        const uint16_t* from = Words(slot);
        for (uint32_t i = 0; i < kWords; ++i) {
            const uint16_t w = __atomic_load_n(from + i, __ATOMIC_ACQUIRE);
            std::memcpy(record + 2 * i, &w, 2);
        }
        return version.load(std::memory_order_relaxed) == before;
    }

    // The records' bytes, slot after slot (for tests and the monitor; not for concurrent use).
    const char* data() const { return records_; }

private:
    static size_t RecordBytes(uint32_t slots) { return size_t{slots} * kRecordSize; }
    static size_t VersionBytes(uint32_t slots) {
        return size_t{slots} * sizeof(std::atomic<uint32_t>);
    }
    void Unmap() {
        tuk_impl::UnmapLargeBlock(records_, RecordBytes(slots_));
        tuk_impl::UnmapLargeBlock(versions_, VersionBytes(slots_));
    }
    uint16_t* Words(uint32_t slot) const {
        return reinterpret_cast<uint16_t*>(records_ + size_t{slot} * kRecordSize);
    }

    uint32_t slots_;
    char* records_;
    std::atomic<uint32_t>* versions_;
};

}  // namespace zovuv_ori
}  // namespace zor
