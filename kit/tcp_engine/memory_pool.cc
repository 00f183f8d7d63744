#include "kit/tcp_engine/memory_pool.h"

#include <immintrin.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kit/foundation/large_block.h"

namespace tuk_impl {
namespace variant {
namespace {

constexpr uint64_t kMinChunk = 131072;
constexpr uint64_t kMaxChunk = UINT32_MAX;

uint64_t RoundUp8(uint64_t v) { return (v + 7) & ~uint64_t{7}; }

// A class region of `bytes`, page-aligned. A small message takes a whole block, so the pieces
// of one gather write lie a block apart, several pages for a handful of messages; a region of
// 2 MiB and more is aligned for huge pages and asked to get them, so that the actor's write
// and the senders' fills do not walk the page tables for nearly every message. Only advice:
// without huge pages the region is the same.
// A mapping of its own (large_block.h): a released engine gives the region back whole.
char* NewRegion(uint64_t bytes, uint64_t page) {
    constexpr uint64_t kHugePage = uint64_t{2} << 20;
    if (bytes >= kHugePage) {
        if (void* region = MapLargeBlock(bytes, kHugePage)) {
            madvise(region, bytes, MADV_HUGEPAGE);
            return static_cast<char*>(region);
        }
    }
    return static_cast<char*>(MapLargeBlock(bytes, page));
}

}  // namespace

uint64_t RoundUpToPage(uint64_t bytes) {
    const uint64_t page = static_cast<uint64_t>(getpagesize());
    return (bytes + page - 1) / page * page;
}

namespace {

// Chunks this large are mappings of their own (large_block.h), so that an engine's chunks go
// back to the system with it; smaller ones come from the heap.
constexpr uint64_t kMappedChunk = kMinChunk;

uint64_t ChunkBytes(uint64_t size) { return (size + 63) & ~uint64_t{63}; }

}  // namespace

void ReleaseChunk(Chunk* chunk) {
    // acq_rel: the thread that frees must see every write made through the other references.
    if (chunk->ref_count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    const uint64_t bytes = ChunkBytes(chunk->size);
    if (bytes >= kMappedChunk) {
        UnmapLargeBlock(chunk, bytes);
    } else {
        free(chunk);
    }
}

void DeleteMemory(void* block) {
    const int64_t w = OwnerWord(block);
    if (w > 0) {
        reinterpret_cast<FreeQueue*>(static_cast<uintptr_t>(w))
            ->PushWait(block, FreeQueue::OnClosed::kRetakeTicket);
    } else {
        ReleaseChunk(reinterpret_cast<Chunk*>(static_cast<uintptr_t>(-w)));
    }
}

void DeleteMemoryMany(void* const* blocks, uint64_t n) {
    uint64_t i = 0;
    while (i < n) {
        const int64_t w = OwnerWord(blocks[i]);
        if (w <= 0) {
            ReleaseChunk(reinterpret_cast<Chunk*>(static_cast<uintptr_t>(-w)));
            ++i;
            continue;
        }
        uint64_t end = i + 1;
        while (end < n && OwnerWord(blocks[end]) == w) ++end;
        reinterpret_cast<FreeQueue*>(static_cast<uintptr_t>(w))
            ->PushWaitMany(blocks + i, end - i, FreeQueue::OnClosed::kRetakeTicket);
        i = end;
    }
}

Chunk* MemoryAllocator::CreateChunk(uint64_t size, bool zero_fill) {
    if (size < kChunkHead || size > kMaxChunk) return nullptr;
    const uint64_t bytes = ChunkBytes(size);
    void* memory = bytes >= kMappedChunk ? MapLargeBlock(bytes) : aligned_alloc(64, bytes);
    if (!memory) return nullptr;
    memset(memory, 0, zero_fill ? bytes : kChunkHead);
    auto* c = new (memory) Chunk;
    c->ref_count.store(1, std::memory_order_relaxed);
    c->used.store(kChunkHead, std::memory_order_relaxed);
    c->size = static_cast<uint32_t>(size);
    return c;
}

void* NewOneBlockChunk(uint64_t n) {
    const uint64_t total = RoundUp8(kChunkHead + 8 + n);
    Chunk* c = MemoryAllocator::CreateChunk(total, false);
    if (!c) return nullptr;
    c->used.store(static_cast<uint32_t>(total), std::memory_order_relaxed);
    char* block = reinterpret_cast<char*>(c) + kChunkHead + 8;
    OwnerWord(block) = -static_cast<int64_t>(reinterpret_cast<uintptr_t>(c));
    return block;  // the chunk's one reference is the block's
}

bool MemoryAllocator::Init(uint32_t size) {
    Exit();
    chunk_size = size;
    Chunk* c = CreateChunk(size);
    chunk.store(c, std::memory_order_relaxed);
    gate.store(0, std::memory_order_relaxed);
    return c != nullptr;
}

void MemoryAllocator::Exit() {
    Chunk* c = chunk.exchange(nullptr, std::memory_order_acq_rel);
    if (c) ReleaseChunk(c);
}

void* MemoryAllocator::Cut(Chunk* c, uint32_t at) {
    char* word = reinterpret_cast<char*>(c) + at;
    *reinterpret_cast<int64_t*>(word) = -static_cast<int64_t>(reinterpret_cast<uintptr_t>(c));
    return word + 8;
}

bool MemoryAllocator::Replace(Chunk* old, uint64_t need) {
    const uint64_t size = std::max<uint64_t>(chunk_size, RoundUpToPage(need + kChunkHead));
    Chunk* fresh = CreateChunk(size);
    if (!fresh) return false;
    chunk.store(fresh, std::memory_order_relaxed);
    // release: threads entering through the gate see the new chunk.
    gate.store(0, std::memory_order_release);
    ReleaseChunk(old);
    return true;
}

template <>
void* MemoryAllocator::NewMemory<true>(uint64_t n) {
    const uint64_t need = RoundUp8(n + 8);
    if (need + kChunkHead > kMaxChunk) return nullptr;
    for (;;) {
        // Enter: never while a replacer works.
        int32_t g = gate.load(std::memory_order_relaxed);
        if (g < 0 || !gate.compare_exchange_weak(g, g + 1, std::memory_order_acquire,
                                                 std::memory_order_relaxed)) {
            _mm_pause();
            continue;
        }
        Chunk* c = chunk.load(std::memory_order_relaxed);
        if (!c) {
            gate.fetch_sub(1, std::memory_order_release);
            return nullptr;
        }
        bool replace = false;
        for (;;) {
            if (c->used.load(std::memory_order_relaxed) + need <= c->size) {
                const uint32_t u =
                    c->used.fetch_add(static_cast<uint32_t>(need), std::memory_order_relaxed);
                if (u + need <= c->size) {
                    c->ref_count.fetch_add(1, std::memory_order_relaxed);
                    gate.fetch_sub(1, std::memory_order_release);
                    return Cut(c, u);
                }
            }
            int32_t expected = 1;
            if (gate.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) {
                replace = true;  // alone inside
                break;
            }
            gate.fetch_sub(1, std::memory_order_release);
            expected = 0;
            if (!gate.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) break;
            Chunk* now = chunk.load(std::memory_order_relaxed);
            if (now == c) {
                replace = true;
                break;
            }
            // Someone replaced it meanwhile: go in again with the new chunk.
            gate.store(1, std::memory_order_release);
            c = now;
        }
        if (replace && !Replace(c, need)) {
            gate.store(0, std::memory_order_release);
            return nullptr;
        }
    }
}

template <>
void* MemoryAllocator::NewMemory<false>(uint64_t n) {
    const uint64_t need = RoundUp8(n + 8);
    if (need + kChunkHead > kMaxChunk) return nullptr;
    for (;;) {
        Chunk* c = chunk.load(std::memory_order_relaxed);
        if (!c) return nullptr;
        const uint32_t u = c->used.load(std::memory_order_relaxed);
        if (u + need <= c->size) {
            c->used.store(static_cast<uint32_t>(u + need), std::memory_order_relaxed);
            c->ref_count.fetch_add(1, std::memory_order_relaxed);
            return Cut(c, u);
        }
        if (!Replace(c, need)) return nullptr;
    }
}

MemoryPool* MemoryPool::Create(const std::vector<SizeClass>& input) {
    if (input.empty()) return nullptr;
    std::vector<SizeClass> sorted = input;
    std::sort(sorted.begin(), sorted.end(),
              [](const SizeClass& a, const SizeClass& b) { return a.size < b.size; });
    auto* pool = new (std::nothrow) MemoryPool();
    if (!pool) return nullptr;
    const uint64_t page = static_cast<uint64_t>(getpagesize());
    for (const SizeClass& c : sorted) {
        if (!pool->AddClass(c, page)) {
            delete pool;
            return nullptr;
        }
    }
    while ((uint64_t{1} << pool->shift) < sorted.front().size) ++pool->shift;
    const uint64_t unit = uint64_t{1} << pool->shift;
    const uint64_t largest = sorted.back().size;
    if (largest % unit != 0) {
        delete pool;
        return nullptr;
    }
    pool->table_size = static_cast<uint32_t>(largest >> pool->shift);
    pool->class_table = new (std::nothrow) MemoryNode*[pool->table_size];
    if (!pool->class_table) {
        delete pool;
        return nullptr;
    }
    // Entry i serves every request of up to (i + 1) << shift bytes: the first class whose
    // blocks are that large.
    for (uint32_t i = 0; i < pool->table_size; ++i) {
        const uint64_t limit = (uint64_t{i} + 1) << pool->shift;
        pool->class_table[i] = nullptr;
        for (const auto& entry : pool->classes) {
            if (entry.first - 8 >= limit) {
                pool->class_table[i] = entry.second;
                break;
            }
        }
    }
    const uint64_t large_chunk = RoundUpToPage(std::max<uint64_t>(kMinChunk, 8 * largest));
    if (!pool->large_allocator.Init(static_cast<uint32_t>(large_chunk))) {
        delete pool;
        return nullptr;
    }
    return pool;
}

bool MemoryPool::AddClass(const SizeClass& c, uint64_t page) {
    auto* node = new (std::nothrow) MemoryNode();
    if (!node) return false;
    const uint64_t s = uint64_t{c.size} + 8;
    classes[static_cast<uint32_t>(s)] = node;
    const uint64_t bytes = RoundUpToPage(uint64_t{c.blocks} * s);
    node->count = static_cast<uint32_t>(bytes / s);
    node->slot_size = static_cast<uint32_t>(s);
    node->region = NewRegion(bytes, page);
    if (!node->region) return false;
    node->region_bytes = bytes;
    memset(node->region, 0, bytes);
    node->free_queue = FreeQueue::Create(c.name, node->count);
    if (!node->free_queue) return false;
    for (uint32_t i = 0; i < node->count; ++i) {
        char* block = node->region + 8 + i * s;
        OwnerWord(block) = static_cast<int64_t>(reinterpret_cast<uintptr_t>(node->free_queue));
        node->free_queue->Push(block);
    }
    const uint64_t overflow = RoundUpToPage(std::max<uint64_t>(kMinChunk, 8 * s));
    return node->overflow.Init(static_cast<uint32_t>(overflow));
}

MemoryPool::~MemoryPool() {
    for (auto& entry : classes) {
        MemoryNode* node = entry.second;
        node->overflow.Exit();
        delete node->free_queue;
        UnmapLargeBlock(node->region, node->region_bytes);
        delete node;
    }
    large_allocator.Exit();
    delete[] class_table;
}

namespace {

// A free list is a ring over every block of its class, so a block comes back into use only
// after all the others: it has left the caches (and the TLB) by then. Blocks freed in the order
// they were taken, as one sender and its actor do, also come out in region order, so the
// blocks after this one are most likely the next ones taken: their first lines (head and the
// start of the data, `n` bytes in all) are fetched for writing while the caller fills this
// one. A wrong guess costs a fetch, nothing else. Inlined by force: a function that only
// prefetches counts as free of effects, and a call to it would be dropped as dead.
__attribute__((always_inline)) inline void PrefetchFollowers(const MemoryNode* node,
                                                             const char* block, uint64_t n) {
    constexpr uint64_t kLines = 4;  // at most per block
    constexpr uint64_t kAhead = 4;  // blocks
    const uintptr_t end =
        reinterpret_cast<uintptr_t>(node->region) + uint64_t{node->count} * node->slot_size;
    const uint64_t bytes = n == 0 ? 1 : n < kLines * 64 ? n : kLines * 64;
    for (uint64_t k = 1; k <= kAhead; ++k) {
        const uintptr_t next = reinterpret_cast<uintptr_t>(block) + k * node->slot_size;
        if (next >= end) return;
        const char* p = reinterpret_cast<const char*>(next);
        for (uint64_t at = 0; at < bytes; at += 64) __builtin_prefetch(p + at, 1);
        __builtin_prefetch(p + bytes - 1, 1);  // a block need not start a line
    }
}

}  // namespace

void* MemoryPool::NewMemory(uint64_t n) {
    const uint64_t i = n == 0 ? 0 : (n - 1) >> shift;
    if (i < table_size) {
        MemoryNode* node = class_table[i];
        void* block = nullptr;
        if (node->free_queue->PopConcurrent(&block) == FreeQueue::kOk) {
            PrefetchFollowers(node, static_cast<const char*>(block), n);
            return block;
        }
        return node->overflow.NewMemory<true>(n);
    }
    return large_allocator.NewMemory<true>(n);
}

}  // namespace variant
}  // namespace tuk_impl
