/*
 * Builds and tears down a private ring in one mapped block, header area first and data area behind
 * it, and reports the ring's counters. Create sizes both areas in whole pages and fills the header
 * before constructing the object, because the constructor derives its data pointer and mask from
 * that header. Records themselves move through the inline methods of the class; the code here
 * shares only the header's cursors and counters with them.
 */
#include "kit/foundation/continue_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <new>

#include <boost/property_tree/ptree.hpp>

#include "kit/foundation/json_utils.h"
#include "kit/foundation/large_block.h"

namespace tuk_impl {

namespace {

uint64_t PageSize() {
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<uint64_t>(page) : 4096;
}

// Works for a unit that is not a power of two; 448 + 64 bytes with 4096-byte pages gives 4096.
uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// Read at every creation, so a process may switch it between rings.
bool MlockWanted() {
    const char* v = std::getenv("TUK_MLOCK");
    return v && (v[0] == 'Y' || v[0] == 'y');
}

}  // namespace

uint32_t ContinueMemory::RingSizeFor(uint32_t size) {
    // Kept in 64 bits so the doubling cannot wrap: 100 gives 128, while 3000000000 reaches 2^32
    // and is reported as 0.
    uint64_t ring = 8;
    while (ring < size) ring <<= 1;
    return ring > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(ring);
}

ContinueMemory* ContinueMemory::Create(uint32_t size, uint32_t reserve, uint32_t ext_len) {
    const uint32_t ring = RingSizeFor(size);
    if (ring == 0) return nullptr;
    const uint64_t page = PageSize();
    const uint64_t header_area = RoundUp(uint64_t{kHeaderSize} + ext_len, page);
    const uint64_t data_area = RoundUp(uint64_t{ring} + reserve, page);
    // data_offset and reserve_size are 32-bit fields of the shared layout.
    if (header_area > std::numeric_limits<uint32_t>::max() ||
        data_area - ring > std::numeric_limits<uint32_t>::max())
        return nullptr;
    const uint64_t length = header_area + data_area;

    // A mapping of its own: fresh pages, touched only as records reach them, and all given
    // back with the ring.
    void* block = MapLargeBlock(length);
    if (!block) return nullptr;
    // The result is not checked, so a refused lock still yields a usable ring whose pages may be
    // swapped out.
    if (MlockWanted()) mlock(block, length);

    auto* header = new (block) ContinueMemoryHeader();
    header->data_offset = static_cast<uint32_t>(header_area);
    header->ext_len = ext_len;
    header->ring_size = ring;
    // Page rounding is handed to the reserve: ring 8 and reserve 100 with 4096-byte pages leave
    // 4088.
    header->reserve_size = static_cast<uint32_t>(data_area - ring);
    // Equals consume_pos + ring_size while consume_pos is still 0.
    header->alloc_limit = ring;

    ContinueMemory* memory = new (std::nothrow) ContinueMemory(header, 0);
    if (!memory) {
        UnmapLargeBlock(block, length);
        return nullptr;
    }
    // Setting block_ marks ownership; it stays null for a ring over an existing header, whose
    // memory the destructor then leaves alone.
    memory->block_ = static_cast<char*>(block);
    memory->block_length_ = length;
    return memory;
}

ContinueMemory::ContinueMemory(ContinueMemoryHeader* h, uint64_t user)
    : header(h),
      data(reinterpret_cast<char*>(h) + h->data_offset),
      ring_size(h->ring_size),
      reserve_size(h->reserve_size),
      mask(h->ring_size - 1),
      user_data(user) {}

ContinueMemory::~ContinueMemory() {
    if (block_) {
        munlock(block_, block_length_);
        UnmapLargeBlock(block_, block_length_);
    }
}

void ContinueMemory::Touch() const {
    const volatile uint64_t* word = reinterpret_cast<const volatile uint64_t*>(data);
    // The reserve is included because records starting near the ring's end run into it.
    const uint64_t words = (uint64_t{ring_size} + reserve_size) / sizeof(uint64_t);
    uint64_t sum = 0;
    for (uint64_t i = 0; i < words; ++i) sum += word[i];
    // Keeps the loop even if the volatile reads were ever relaxed.
    asm volatile("" : : "r"(sum) : "memory");
}

void ContinueMemory::CollectIndicator(boost::property_tree::ptree& tree) {
    const uint64_t commit = header->commit_pos.load(std::memory_order_acquire);
    const uint64_t consume = header->consume_pos.load(std::memory_order_acquire);
    // The consumer may advance between the two loads, so consume can exceed commit; the unsigned
    // difference would then wrap.
    const uint64_t backlog = commit > consume ? commit - consume : 0;
    const uint64_t stored = header->max_len_bytes.exchange(0, std::memory_order_relaxed);
    // The consumer stores a peak only when it refreshes commit_cache, so the current backlog
    // covers one that has stalled.
    const uint32_t max_len = static_cast<uint32_t>(stored > backlog ? stored : backlog);
    auto load = [](const std::atomic<uint64_t>& v) { return v.load(std::memory_order_relaxed); };
    // Decimal text through to_string: the tree's own conversion would follow the global locale.
    tree.put("consume_cur", std::to_string(commit));
    tree.put("produce_cur", std::to_string(consume));
    tree.put("consume_nr", std::to_string(load(header->consume_nr)));
    tree.put("produce_nr", std::to_string(load(header->produce_nr)));
    tree.put("consume_fail_nr", std::to_string(load(header->consume_fail_nr)));
    tree.put("produce_fail_nr", std::to_string(load(header->produce_fail_nr)));
    tree.put("max_len_bytes", std::to_string(max_len));
}

std::string ContinueMemory::CollectIndicator() {
    boost::property_tree::ptree tree;
    CollectIndicator(tree);
    return PtreeToString(tree, true);
}

}  // namespace tuk_impl
