#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

namespace tuk_impl {

inline void CpuRelax() { __builtin_ia32_pause(); }

// Header of a continuous memory ring. Shared between processes for table rings, so the
// layout is fixed; producer and consumer fields sit on separate cache lines.
struct ContinueMemoryHeader {
    char name[256];
    uint32_t reserved;
    uint32_t ring_index;
    uint32_t data_offset;  // from the header start to the data area
    uint32_t ext_len;
    uint32_t ring_size;  // power of two, at least 8
    uint32_t reserve_size;
    char unused0[40];

    // Consumer side.
    std::atomic<uint64_t> consume_pos;  // handover: release by the consumer, acquire by producers
    uint64_t commit_cache;              // consumer-only copy of commit_pos
    std::atomic<uint64_t> consume_nr;
    std::atomic<uint64_t> consume_fail_nr;
    std::atomic<uint32_t> max_len_bytes;  // largest backlog seen since the last collection
    char unused1[28];

    // Producer side.
    std::atomic<uint64_t> commit_pos;  // handover: release by producers, acquire by the consumer
    uint64_t alloc_pos;                // guarded by the producers' own lock
    uint64_t alloc_limit;              // producers' copy of consume_pos + ring_size
    std::atomic<uint64_t> produce_nr;
    std::atomic<uint64_t> produce_fail_nr;
    char unused2[24];
};
static_assert(sizeof(std::atomic<uint64_t>) == 8 && sizeof(std::atomic<uint32_t>) == 4,
              "atomics keep the shared layout");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "ring cursors are shared memory");
static_assert(offsetof(ContinueMemoryHeader, ring_index) == 260, "ring header layout");
static_assert(offsetof(ContinueMemoryHeader, reserve_size) == 276, "ring header layout");
static_assert(offsetof(ContinueMemoryHeader, consume_pos) == 320, "ring header layout");
static_assert(offsetof(ContinueMemoryHeader, max_len_bytes) == 352, "ring header layout");
static_assert(offsetof(ContinueMemoryHeader, commit_pos) == 384, "ring header layout");
static_assert(offsetof(ContinueMemoryHeader, produce_fail_nr) == 416, "ring header layout");
static_assert(sizeof(ContinueMemoryHeader) == 448, "extension area starts at 448");

// A byte ring of contiguous variable-length records: uint32 total (payload rounded up to 8,
// plus 8), uint32 payload length, payload. A record that starts near the end runs on into the
// reserve behind the ring instead of being split.
//
// Producers: one thread with Reserve/Publish (or PutRecord), or several threads that
// serialise AllocRecord under their own lock and then CommitRecord in allocation order.
// Consumer: one thread with PeekRecord/ConsumeRecord (or TakeRecord).
class ContinueMemory {
public:
    static constexpr uint32_t kHeaderSize = sizeof(ContinueMemoryHeader);
    static constexpr uint32_t kRecordHeaderSize = 8;

    // A private ring: ring size the smallest power of two >= max(size, 8), a page-aligned,
    // zeroed block holding the header (448 + ext_len, rounded to pages) and the data area
    // (ring + reserve, rounded to pages). Null when the sizes overflow or memory is short.
    static ContinueMemory* Create(uint32_t size, uint32_t reserve, uint32_t ext_len);

    // Over an existing header (a table ring); the block is not owned.
    ContinueMemory(ContinueMemoryHeader* header, uint64_t user_data);
    ~ContinueMemory();
    ContinueMemory(const ContinueMemory&) = delete;
    ContinueMemory& operator=(const ContinueMemory&) = delete;

    // Smallest power of two >= max(size, 8); 0 when that exceeds 32 bits.
    static uint32_t RingSizeFor(uint32_t size);
    // Bytes a record of `len` payload bytes takes in the ring.
    static constexpr uint64_t RecordTotal(uint64_t len) {
        return ((len + 7) & ~uint64_t{7}) + kRecordHeaderSize;
    }
    // A record of this total can be placed wherever it starts: from the last slot of the ring
    // (ring_size - 8) it must end within the reserve, and the strict space rule needs it below
    // the ring size.
    bool Fits(uint64_t total) const {
        return total <= uint64_t{reserve_size} + kRecordHeaderSize && total < ring_size;
    }

    // Reads every word of the data area so that its pages are mapped before use.
    void Touch() const;

    // "consume_cur" (commit_pos), "produce_cur" (consume_pos), the counters and
    // "max_len_bytes" (max of the stored value, which this resets, and the current backlog).
    void CollectIndicator(boost::property_tree::ptree& tree);
    std::string CollectIndicator();

    char* ext() const { return reinterpret_cast<char*>(header) + kHeaderSize; }

    // ---- Producers ----

    // Several producers, under the caller's lock: reserves a record of `len` payload bytes at
    // alloc_pos and writes its framing. Null when the ring is full (counted in
    // produce_fail_nr) or when the record can never fit (not counted; see Fits).
    char* AllocRecord(uint32_t len) {
        uint64_t total = RecordTotal(len);
        if (!Fits(total)) return nullptr;
        uint64_t p = header->alloc_pos;
        if (!HasRoom(p, total)) return nullptr;
        char* record = WriteFraming(p, total, len);
        header->alloc_pos = p + total;
        return record;
    }

    // Several producers, outside the lock: waits until every earlier record is committed,
    // then publishes this one.
    void CommitRecord(char* record) {
        const uint64_t offset = static_cast<uint64_t>(record - data);
        uint64_t commit = header->commit_pos.load(std::memory_order_acquire);
        // A record allocated at p only exists while commit_pos > p - ring_size, so the masked
        // comparison identifies p itself.
        while ((commit & mask) != offset) {
            CpuRelax();
            commit = header->commit_pos.load(std::memory_order_acquire);
        }
        Publish(commit, record);
    }

    // One producer: reserves a record at commit_pos. Null as for AllocRecord.
    char* Reserve(uint32_t len) {
        uint64_t total = RecordTotal(len);
        if (!Fits(total)) return nullptr;
        uint64_t p = header->commit_pos.load(std::memory_order_relaxed);
        if (!HasRoom(p, total)) return nullptr;
        return WriteFraming(p, total, len);
    }

    // One producer: publishes the record returned by Reserve.
    void Publish(char* record) {
        Publish(header->commit_pos.load(std::memory_order_relaxed), record);
    }

    // One producer: copies `len` bytes in as one record. False when full or too large.
    bool PutRecord(const void* payload, uint32_t len) {
        char* record = Reserve(len);
        if (!record) return false;
        if (len) std::memcpy(record + kRecordHeaderSize, payload, len);
        Publish(record);
        return true;
    }

    // ---- Consumer ----

    // The next committed record, or null when the ring is empty (counted in consume_fail_nr
    // unless the caller counts it itself).
    char* PeekRecord(bool count_empty = true) {
        uint64_t c = header->consume_pos.load(std::memory_order_relaxed);
        if (header->commit_cache <= c) {
            header->commit_cache = header->commit_pos.load(std::memory_order_acquire);
            if (header->commit_cache <= c) {
                if (count_empty) Bump(header->consume_fail_nr);
                return nullptr;
            }
            uint64_t backlog = header->commit_cache - c;
            if (backlog > header->max_len_bytes.load(std::memory_order_relaxed))
                header->max_len_bytes.store(static_cast<uint32_t>(backlog),
                                            std::memory_order_relaxed);
        }
        return data + (c & mask);
    }

    // Frees the record returned by PeekRecord; its bytes may be reused afterwards.
    void ConsumeRecord(const char* record) {
        uint64_t c = header->consume_pos.load(std::memory_order_relaxed);
        Bump(header->consume_nr);
        header->consume_pos.store(c + TotalOf(record), std::memory_order_release);
    }

    // Calls fn(payload, len) for the next record and frees it. False when empty.
    template <class Fn>
    bool TakeRecord(Fn&& fn) {
        char* record = PeekRecord();
        if (!record) return false;
        fn(static_cast<const void*>(record + kRecordHeaderSize), LengthOf(record));
        ConsumeRecord(record);
        return true;
    }

    static uint32_t TotalOf(const char* record) {
        uint32_t v;
        std::memcpy(&v, record, 4);
        return v;
    }
    static uint32_t LengthOf(const char* record) {
        uint32_t v;
        std::memcpy(&v, record + 4, 4);
        return v;
    }

    ContinueMemoryHeader* header;
    char* data;
    uint32_t ring_size;
    uint32_t reserve_size;
    uint32_t mask;
    std::atomic<bool> give_up{false};  // a producer facing a full ring stops retrying
    uint64_t user_data;

private:
    // Space rule: a record may start at p only when p + total < consume_pos + ring_size.
    bool HasRoom(uint64_t p, uint64_t total) {
        if (p + total < header->alloc_limit) return true;
        header->alloc_limit =
            header->consume_pos.load(std::memory_order_acquire) + header->ring_size;
        if (p + total < header->alloc_limit) return true;
        Bump(header->produce_fail_nr);
        return false;
    }

    char* WriteFraming(uint64_t p, uint64_t total, uint32_t len) {
        char* record = data + (p & mask);
        uint32_t t = static_cast<uint32_t>(total);
        std::memcpy(record, &t, 4);
        std::memcpy(record + 4, &len, 4);
        return record;
    }

    // Runs only in the committing producer's turn, so a plain increment is exact.
    void Publish(uint64_t commit, const char* record) {
        Bump(header->produce_nr);
        header->commit_pos.store(commit + TotalOf(record), std::memory_order_release);
    }

public:
    // Counters have one writer each (the consumer's or the committing producer's), so a plain
    // increment is exact.
    template <class T>
    static void Bump(std::atomic<T>& counter) {
        counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

private:
    char* block_ = nullptr;      // owned block of a private ring, page-aligned
    uint64_t block_length_ = 0;
};

}  // namespace tuk_impl
