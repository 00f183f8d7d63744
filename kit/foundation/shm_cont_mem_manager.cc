/*
 * Lays out one shared memory segment as a table slot, a row of equal slots holding ring headers
 * with their extensions, and page-aligned ring data behind them. The creating process sizes the
 * segment and prepares every slot first; rings then take the next slot and the next pages in
 * order, and no code here gives them back. Other processes map the segment by name and reach a
 * ring by index or name, after the numbers stored in it are checked against the segment's length.
 * Positions are kept as offsets, so each process may map the segment at a different address.
 */
#include "kit/foundation/shm_cont_mem_manager.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "kit/foundation/shm_factory.h"

namespace tuk_impl {

namespace {

constexpr uint32_t kRingHeaderSize = ContinueMemory::kHeaderSize;

uint64_t PageSize() {
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<uint64_t>(page) : 4096;
}

// `unit` must not be 0. 4097 by 4096 gives 8192, and 0 stays 0.
uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

void CopyName(char (&dst)[256], const std::string& name) {
    size_t n = std::min<size_t>(name.size(), sizeof dst - 1);
    std::memcpy(dst, name.data(), n);
    dst[n] = '\0';
}

// The stored name must equal `name` including its terminating zero, as far as 256 bytes go.
bool NameMatches(const char (&stored)[256], const std::string& name) {
    size_t n = std::min<size_t>(name.size() + 1, sizeof stored);
    return std::memcmp(stored, name.c_str(), n) == 0;
}

bool StoredNameIs(const char (&stored)[256], const std::string& name) {
    // The length test also turns down a name with a zero inside it, which the byte comparison
    // alone could accept.
    return strnlen(stored, sizeof stored) == name.size() && NameMatches(stored, name);
}

uint64_t TableLength(const std::string& name) {
    int64_t size = ShmFactory::Size(name);
    // Length 0 makes TableSane fail, since one slot already needs more than that.
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

// The table's own numbers must describe slots inside the segment; a segment written by
// another process is not trusted further than that.
bool TableSane(const ContMemTable* table, uint64_t length) {
    if (table->slot_size < kRingHeaderSize || table->ring_count > table->slot_count) return false;
    // The added slot is the table's own. The product is taken in 64 bits, so large stored numbers
    // do not wrap in 32 and pass as small ones.
    return (uint64_t{table->slot_count} + 1) * table->slot_size <= length;
}

}  // namespace

ShmContMemManager::ShmContMemManager(const std::string& name, ContMemTable* table)
    : name_(name),
      table_(table),
      first_slot_(reinterpret_cast<char*>(table) + table->slot_size),
      slot_size_(table->slot_size) {}

ContMemTable* ShmContMemManager::CreateShm(const std::string& name, uint32_t slot_count,
                                           uint32_t data_bytes, uint32_t ext_len) {
    // Leaves at least 448 bytes besides the extension and rounds up to a multiple of 64: ext_len 0
    // gives 448, 1 gives 512, 100 gives 576.
    const uint64_t slot_size = (uint64_t{ext_len} + 511) & ~uint64_t{63};
    const uint64_t page = PageSize();
    // With 4 slots of 448 bytes and 4096-byte pages, 5 * 448 = 2240 rounds up to 4096, where the
    // data begins; data_bytes 5000 becomes 8192, and the segment is 12288 bytes long.
    const uint64_t slots_end = RoundUp((uint64_t{slot_count} + 1) * slot_size, page);
    const uint64_t data_area = RoundUp(data_bytes, page);
    // The table keeps offsets in 32 bits.
    if (slots_end + data_area > std::numeric_limits<uint32_t>::max()) return nullptr;

    void* area = ShmFactory::Create(name, slots_end + data_area);
    if (!area) {
        // A stale table of that name is replaced.
        ShmFactory::Destroy(name);
        area = ShmFactory::Create(name, slots_end + data_area);
        if (!area) return nullptr;
    }
    auto* table = static_cast<ContMemTable*>(area);
    // The casts lose nothing: the limit check above bounds the sum that each of these values is
    // part of.
    table->slot_size = static_cast<uint32_t>(slot_size);
    table->ring_count = 0;
    table->slot_count = slot_count;
    table->next_data = static_cast<uint32_t>(slots_end);
    table->data_end = static_cast<uint32_t>(slots_end + data_area);
    return table;
}

ShmContMemManager* ShmContMemManager::Finish(const std::string& name, uint32_t slot_count,
                                             uint32_t data_bytes, uint32_t ext_len,
                                             const ExtInit* init) {
    // An empty function is refused before CreateShm runs, so the throw neither leaves a half-made
    // segment nor replaces an existing one.
    if (init && !*init) throw std::bad_function_call();
    ContMemTable* table = CreateShm(name, slot_count, data_bytes, ext_len);
    if (!table) return nullptr;
    for (uint32_t i = 0; i < slot_count; ++i) {
        ContinueMemoryHeader* ring = RingHeader(table, i);
        char* ext = reinterpret_cast<char*>(ring) + kRingHeaderSize;
        // Both forms record the extension length, so an attaching process can find it.
        ring->ext_len = ext_len;
        if (init)
            (*init)(ext);
        else
            std::memset(ext, 0, ext_len);
    }
    // The name goes in after all slots are prepared; Attach compares it before it hands out a
    // manager.
    CopyName(table->name, name);
    return new ShmContMemManager(name, table);
}

ShmContMemManager* ShmContMemManager::Create(const std::string& name, uint32_t slot_count,
                                             uint32_t data_bytes, uint32_t ext_len) {
    return Finish(name, slot_count, data_bytes, ext_len, nullptr);
}

ShmContMemManager* ShmContMemManager::DoCreate(const std::string& name, uint32_t slot_count,
                                               uint32_t data_bytes, uint32_t ext_len,
                                               const ExtInit& init) {
    return Finish(name, slot_count, data_bytes, ext_len, &init);
}

ShmContMemManager* ShmContMemManager::Attach(const std::string& name) {
    auto* table = static_cast<ContMemTable*>(ShmFactory::Attach(name));
    if (!table) return nullptr;
    if (!NameMatches(table->name, name) || !TableSane(table, TableLength(name))) {
        ShmFactory::Unmap(name, table);
        return nullptr;
    }
    return new ShmContMemManager(name, table);
}

int ShmContMemManager::Detach() { return Detach(name_); }

int ShmContMemManager::Detach(const std::string& name) { return ShmFactory::Detach(name); }

bool ShmContMemManager::Destroy() { return Destroy(name_); }

bool ShmContMemManager::Destroy(const std::string& name) {
    // A name that cannot be attached returns false here, without a call to ShmFactory::Destroy.
    if (!ShmFactory::Attach(name)) return false;
    return ShmFactory::Destroy(name) != 0;
}

// Slot 0 is the table, so with 448-byte slots ring 2 lies at 3 * 448 = 1344. The index is not
// checked here: callers keep it below slot_count.
ContinueMemoryHeader* ShmContMemManager::RingHeader(ContMemTable* table, uint32_t index) {
    return reinterpret_cast<ContinueMemoryHeader*>(reinterpret_cast<char*>(table) +
                                                   uint64_t{table->slot_size} * (1 + index));
}

// Every refusal comes before the first write, so a failed call leaves the table unchanged. No lock
// is taken around ring_count and next_data, so calls on one table must not overlap.
ContinueMemory* ShmContMemManager::CreateShmContMemory(const std::string& ring_name, uint32_t size,
                                                       uint32_t reserve) {
    ContMemTable* t = table_;
    if (t->ring_count >= t->slot_count) return nullptr;
    const uint32_t ring = ContinueMemory::RingSizeFor(size);
    if (ring == 0) return nullptr;
    // The padding up to the page end is added to the reserve: a ring of 4096 with reserve 100
    // takes 8192 bytes, and reserve_size becomes 4096.
    const uint64_t data_area = RoundUp(uint64_t{ring} + reserve, PageSize());
    if (uint64_t{t->next_data} + data_area > t->data_end) return nullptr;

    char* data = reinterpret_cast<char*>(t) + t->next_data;
    std::memset(data, 0, data_area);
    const uint32_t index = t->ring_count;
    ContinueMemoryHeader* h = RingHeader(t, index);
    CopyName(h->name, ring_name);
    h->ring_index = index;
    h->ring_size = ring;
    h->reserve_size = static_cast<uint32_t>(data_area - ring);
    // Counted from this header, not from the table: for ring 0 at 448 with data at 4096 it is
    // 3648.
    h->data_offset = static_cast<uint32_t>(data - reinterpret_cast<char*>(h));
    h->consume_pos.store(0, std::memory_order_relaxed);
    h->commit_cache = 0;
    h->consume_nr.store(0, std::memory_order_relaxed);
    h->consume_fail_nr.store(0, std::memory_order_relaxed);
    h->max_len_bytes.store(0, std::memory_order_relaxed);
    h->commit_pos.store(0, std::memory_order_relaxed);
    h->alloc_pos = 0;
    // With all positions at 0, the limit starts one whole ring ahead of alloc_pos.
    h->alloc_limit = ring;
    h->produce_nr.store(0, std::memory_order_relaxed);
    h->produce_fail_nr.store(0, std::memory_order_relaxed);
    rings_[ring_name] = index;

    // Allocated before next_data and ring_count move, so if new throws, the slot and its pages
    // remain unclaimed.
    ContinueMemory* memory = new ContinueMemory(h, user_data_);
    t->next_data = static_cast<uint32_t>(t->next_data + data_area);
    // Raised last: AttachRing refuses this index until the count includes it.
    t->ring_count = index + 1;
    return memory;
}

ContinueMemory* ShmContMemManager::AttachRing(ContMemTable* table, uint64_t table_length,
                                              uint32_t index, uint64_t user_data) {
    if (!TableSane(table, table_length) || index >= table->ring_count) return nullptr;
    ContinueMemoryHeader* h = RingHeader(table, index);
    const uint32_t ring = h->ring_size;
    const uint64_t header_at = reinterpret_cast<char*>(h) - reinterpret_cast<char*>(table);
    // Header at 448, offset 3648, ring 4096 and reserve 4096 end at 12288; ending exactly at the
    // segment's length is accepted.
    const uint64_t data_end = header_at + h->data_offset + uint64_t{ring} + h->reserve_size;
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 12 & 11 is 8
    // and is refused. A data_offset below the header size would put the data over the header.
    if (ring < 8 || (ring & (ring - 1)) != 0 || h->data_offset < kRingHeaderSize ||
        data_end > table_length)
        return nullptr;
    ContinueMemory* memory = new ContinueMemory(h, user_data);
    memory->Touch();
    return memory;
}

ContinueMemory* ShmContMemManager::AttachShmContMemory(uint32_t index) {
    return AttachRing(table_, TableLength(name_), index, user_data_);
}

ContinueMemory* ShmContMemManager::AttachShmContMemory(const std::string& ring_name) {
    auto it = rings_.find(ring_name);
    if (it == rings_.end()) {
        // Rings made elsewhere: a later ring of the same name overwrites an earlier one.
        if (!TableSane(table_, TableLength(name_))) return nullptr;
        // A miss reads the whole table again, which also finds rings that other processes added
        // since the last scan.
        for (uint32_t i = 0; i < table_->ring_count; ++i) {
            const ContinueMemoryHeader* h = RingHeader(table_, i);
            // The length is bounded because a stored name may lack its terminating zero.
            rings_[std::string(h->name, strnlen(h->name, sizeof h->name))] = i;
        }
        it = rings_.find(ring_name);
        if (it == rings_.end()) return nullptr;
    }
    // A remembered index still passes through all of AttachRing's checks.
    return AttachShmContMemory(it->second);
}

// The static lookups map a table once per process and keep it mapped for the rings they hand
// out; a mapping made for a lookup that finds nothing is released again.
ContinueMemory* ShmContMemManager::AttachShmContMemory(const std::string& table_name,
                                                       uint32_t index) {
    bool made = false;
    auto* table = static_cast<ContMemTable*>(ShmFactory::AttachOnce(table_name, &made));
    if (!table) return nullptr;
    ContinueMemory* ring = AttachRing(table, TableLength(table_name), index, 0);
    // Only a mapping made by this call is released; an older one may still serve rings handed out
    // before.
    if (!ring && made) ShmFactory::Unmap(table_name, table);
    return ring;
}

ContinueMemory* ShmContMemManager::AttachShmContMemory(const std::string& table_name,
                                                       const std::string& ring_name) {
    bool made = false;
    auto* table = static_cast<ContMemTable*>(ShmFactory::AttachOnce(table_name, &made));
    if (!table) return nullptr;
    const uint64_t length = TableLength(table_name);
    ContinueMemory* ring = nullptr;
    // Checked before the loop, because RingHeader relies on slot_size and ring_count while the
    // names are compared.
    if (TableSane(table, length)) {
        // Stops at the first ring of that name that passes AttachRing, whereas the manager's own
        // lookup by name keeps the last one.
        for (uint32_t i = 0; i < table->ring_count && !ring; ++i) {
            if (StoredNameIs(RingHeader(table, i)->name, ring_name))
                ring = AttachRing(table, length, i, 0);
        }
    }
    if (!ring && made) ShmFactory::Unmap(table_name, table);
    return ring;
}

}  // namespace tuk_impl
