#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kit/foundation/variant_queue.h"

// Block memory of the TCP engine. Every block carries an 8-byte owner word in front of it that
// says where it goes back, so any thread frees any block in constant time:
//   positive            the address of the free queue the block returns to (a pool block);
//   zero or negative    minus the address of the Chunk the block was cut from.
namespace tuk_impl {
namespace variant {

// Free list of a pool's blocks. Many threads free; the transmit pool pops from many threads
// (PopConcurrent), a receive pool only from its actor (Pop).
using FreeQueue = QueueBase<void*, VariantQueueHeader, MPMCQueue>;

// A unit of memory that blocks are cut from in order. The fields take 12 bytes; blocks start
// at kChunkHead, so that every owner word and every message field stays 8-byte aligned.
struct Chunk {
    std::atomic<int32_t> ref_count;  // the allocator cutting from it, plus each live block
    std::atomic<uint32_t> used;      // bytes handed out, head included
    uint32_t size;                   // bytes of the whole chunk
};
static_assert(sizeof(Chunk) == 12, "the chunk head");
constexpr uint32_t kChunkHead = 16;

inline int64_t& OwnerWord(void* block) {
    return *reinterpret_cast<int64_t*>(static_cast<char*>(block) - 8);
}

// Returns one block to where its owner word says: a push onto its free queue, or one
// reference off its chunk (the chunk is freed at 0).
void DeleteMemory(void* block);
// DeleteMemory of `n` blocks; those going back to one free queue one after the other return in
// one push of the run.
void DeleteMemoryMany(void* const* blocks, uint64_t n);
// Drops one reference of a chunk, freeing it at 0.
void ReleaseChunk(Chunk* chunk);
// A chunk holding just one block of `n` bytes, owned by that block alone; null when memory is
// short or `n` does not fit a chunk. Freed by DeleteMemory like any chunk block. Its bytes are
// not cleared: its one user writes them, and a large receive buffer then costs memory only as
// bytes arrive.
void* NewOneBlockChunk(uint64_t n);

// Cuts blocks from a current chunk and replaces the chunk when it is used up.
//
// The concurrent form admits its users through `gate`: the number of threads cutting from the
// current chunk, or -1 while one thread replaces it. A thread that finds the chunk full becomes
// the replacer only when it is alone inside (gate 1 -> -1, or after leaving, 0 -> -1), so no
// thread still cutting from the old chunk sees `chunk` change under it.
struct MemoryAllocator {
    uint32_t chunk_size = 0;
    std::atomic<int32_t> gate{0};
    std::atomic<Chunk*> chunk{nullptr};

    // Sets the chunk size and creates the first chunk; false when memory is short.
    bool Init(uint32_t size);
    // Drops the allocator's reference on its current chunk.
    void Exit();

    // A block of at least `n` bytes: kConcurrent true for any number of threads, false for one
    // thread only. Null when memory is short or `n` cannot fit a chunk.
    template <bool kConcurrent>
    void* NewMemory(uint64_t n);

    // A chunk of `size` bytes: one reference, head used, the rest zero-filled unless
    // `zero_fill` is false.
    static Chunk* CreateChunk(uint64_t size, bool zero_fill = true);

private:
    // Installs a chunk big enough for `need` bytes and drops the old one; false when memory is
    // short.
    bool Replace(Chunk* old, uint64_t need);
    static void* Cut(Chunk* c, uint32_t at);
};

// One size class of a MemoryPool.
struct MemoryNode {
    char* region = nullptr;  // page-aligned, zero-filled blocks
    uint64_t region_bytes = 0;
    uint32_t count = 0;      // blocks in the region
    FreeQueue* free_queue = nullptr;
    MemoryAllocator overflow;  // used while the free queue is empty
    uint32_t slot_size = 0;    // class size + 8: the distance between blocks
};

// Preallocated blocks in size classes, each with an overflow allocator, and a chunked
// allocator for anything larger than every class.
class MemoryPool {
public:
    struct SizeClass {
        uint32_t size;     // block bytes, message head included
        uint32_t blocks;   // at least this many preallocated
        const char* name;  // of the free queue
    };

    // Null when memory is short or the largest size is not a multiple of the smallest power of
    // two at or above the smallest size.
    static MemoryPool* Create(const std::vector<SizeClass>& classes);
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // A block of at least `n` bytes; null when memory is short.
    void* NewMemory(uint64_t n);
    static void DeleteMemory(void* block) { variant::DeleteMemory(block); }

    uint32_t shift = 0;       // log2 of the smallest power of two >= the smallest class size
    uint32_t table_size = 0;  // the largest class size >> shift
    MemoryNode** class_table = nullptr;
    MemoryAllocator large_allocator;
    std::map<uint32_t, MemoryNode*> classes;  // by slot size (class size + 8)

private:
    MemoryPool() = default;
    bool AddClass(const SizeClass& c, uint64_t page);
};

// Bytes rounded up to whole pages.
uint64_t RoundUpToPage(uint64_t bytes);

}  // namespace variant
}  // namespace tuk_impl
