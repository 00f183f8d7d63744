/*
 * Maps large blocks straight from the kernel and gives them back. Both functions round the size up
 * to whole pages in the same way, so UnmapLargeBlock must get the byte count that MapLargeBlock
 * got.
 */
#include "kit/foundation/large_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tuk_impl {

namespace {

size_t BlockPageSize() {
    static const size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<size_t>(p) : size_t{4096};
    }();
    return page;
}

size_t RoundUpTo(size_t value, size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

void* MapLargeBlock(size_t bytes, size_t alignment) noexcept {
    const size_t page = BlockPageSize();
    // mmap refuses a zero length, so an empty request still takes one page.
    if (bytes == 0) bytes = 1;
    const size_t length = RoundUpTo(bytes, page);
    // mmap results start on a page boundary, so smaller alignments, 0 included, need no trimming.
    if (alignment <= page) {
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    // Mapped with room to spare, the part before the aligned start and after its end unmapped.
    const size_t over = length + alignment;
    void* p = mmap(nullptr, over, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(p);
    // The mask needs a power of two. With begin 0x7000, length 0x2000 and alignment 0x10000, start
    // is 0x10000; 0x9000 bytes are unmapped in front and 0x7000 behind.
    const uintptr_t start = (begin + alignment - 1) & ~(uintptr_t{alignment} - 1);
    if (start > begin) munmap(p, start - begin);
    const uintptr_t end = begin + over;
    if (end > start + length) munmap(reinterpret_cast<void*>(start + length), end - start - length);
    return reinterpret_cast<void*>(start);
}

void UnmapLargeBlock(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    munmap(block, RoundUpTo(bytes == 0 ? 1 : bytes, BlockPageSize()));
}

}  // namespace tuk_impl
