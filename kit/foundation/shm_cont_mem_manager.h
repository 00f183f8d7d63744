#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "kit/foundation/continue_memory.h"

namespace tuk_impl {

// Start of the caller's area of a ring-table segment. Ring header i sits at
// slot_size * (1 + i); the rings' data areas follow from R = (slot_count + 1) * slot_size
// rounded up to the page size, in creation order.
struct ContMemTable {
    char name[256];
    uint32_t slot_size;  // smallest multiple of 64 not below 448 + ext_len
    uint32_t ring_count;
    uint32_t slot_count;
    uint32_t next_data;
    uint32_t data_end;
};
static_assert(offsetof(ContMemTable, slot_size) == 256 && offsetof(ContMemTable, data_end) == 272,
              "ring table layout");

// Up to `slot_count` continuous memory rings in one named shared-memory table, so that another
// process can attach a ring by number or by name. Rings are never removed and their data
// areas never reused. Table changes are not synchronised and belong to one thread of one
// process; the rings themselves may be used across processes.
class ShmContMemManager {
public:
    using ExtInit = std::function<void(char* ext)>;

    // A new table (a stale one of the same name is replaced). Null on failure.
    static ShmContMemManager* Create(const std::string& name, uint32_t slot_count,
                                     uint32_t data_bytes, uint32_t ext_len);
    // As Create, with each ring slot's extension area handed to `init` in slot order. An empty
    // `init` throws std::bad_function_call.
    static ShmContMemManager* DoCreate(const std::string& name, uint32_t slot_count,
                                       uint32_t data_bytes, uint32_t ext_len, const ExtInit& init);
    // The table area of a new segment, or null.
    static ContMemTable* CreateShm(const std::string& name, uint32_t slot_count,
                                   uint32_t data_bytes, uint32_t ext_len);
    // A manager over an existing table whose stored name matches. Null otherwise.
    static ShmContMemManager* Attach(const std::string& name);

    // ShmFactory::Detach of the table (this one's name when none is given).
    int Detach();
    static int Detach(const std::string& name);
    // True only when an existing table could not be removed.
    bool Destroy();
    static bool Destroy(const std::string& name);

    // A new ring in the next free slot: null when the slots or the data region are used up.
    ContinueMemory* CreateShmContMemory(const std::string& ring_name, uint32_t size,
                                        uint32_t reserve);
    // Attaching rings, each pre-faulted with Touch. By name through a manager a later ring of
    // the same name wins; the static lookup by name takes the first. The static lookups map
    // the table once per process (ShmFactory::AttachOnce) and leave it mapped for the rings.
    ContinueMemory* AttachShmContMemory(uint32_t index);
    ContinueMemory* AttachShmContMemory(const std::string& ring_name);
    static ContinueMemory* AttachShmContMemory(const std::string& table_name, uint32_t index);
    static ContinueMemory* AttachShmContMemory(const std::string& table_name,
                                               const std::string& ring_name);

    const std::string& name() const { return name_; }
    ContMemTable* table() const { return table_; }
    uint32_t slot_size() const { return slot_size_; }

private:
    ShmContMemManager(const std::string& name, ContMemTable* table);
    static ShmContMemManager* Finish(const std::string& name, uint32_t slot_count,
                                     uint32_t data_bytes, uint32_t ext_len, const ExtInit* init);
    static ContinueMemoryHeader* RingHeader(ContMemTable* table, uint32_t index);
    // Builds a ring over header `index` after checking that it lies within the table.
    static ContinueMemory* AttachRing(ContMemTable* table, uint64_t table_length, uint32_t index,
                                      uint64_t user_data);

    std::string name_;
    ContMemTable* table_;
    char* first_slot_;
    uint32_t slot_size_;
    std::map<std::string, uint32_t> rings_;
    uint64_t user_data_ = 0;
};

}  // namespace tuk_impl
