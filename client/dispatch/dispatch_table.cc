/*
 * Finds a message type's delivery function through a row array and a hash index. Both expand from
 * one list, so position i names the same row in each. Registration fills in the function pointers;
 * they are plain, not atomic, so no write to one may overlap a lookup on another thread.
 */
#include "client/dispatch/dispatch_table.h"

#include <atomic>
#include <cstring>

namespace zor {
namespace zovuv_ori {
namespace dispatch_table {
namespace {

// The rows, constant-initialised before any registration runs.
#define ZOR_DISPATCH_ROW_INIT(type, wire, deal) {type, #wire, #deal, nullptr},
DispatchRow g_rows[] = {ZOR_DISPATCH_TYPES(ZOR_DISPATCH_ROW_INIT)};
#undef ZOR_DISPATCH_ROW_INIT

#define ZOR_DISPATCH_TYPE_ONLY(type, wire, deal) type,
constexpr uint32_t kTypes[] = {ZOR_DISPATCH_TYPES(ZOR_DISPATCH_TYPE_ONLY)};
#undef ZOR_DISPATCH_TYPE_ONLY
constexpr uint32_t kRows = sizeof(kTypes) / sizeof(kTypes[0]);

// An open-addressed index over the rows, built by the compiler: a lookup is a multiply, a shift
// and usually one comparison.
constexpr uint32_t kSlotBits = 7;
constexpr uint32_t kSlots = 1u << kSlotBits;
constexpr uint8_t kEmpty = 0xFF;
// More than half the slots stay empty, which keeps probes short and lets a search for an unlisted
// type end.
static_assert(kRows < kSlots / 2 && kRows < kEmpty, "the index stays sparse");

// Keeps the top 7 bits of the wrapped 32-bit product, so 0 to 127: type 1 gives slot 79, type 2
// slot 30.
constexpr uint32_t Hash(uint32_t type) { return (type * 2654435761u) >> (32 - kSlotBits); }

struct Index {
    uint8_t row[kSlots];
};

constexpr Index BuildIndex() {
    Index index{};
    for (uint32_t s = 0; s < kSlots; ++s) index.row[s] = kEmpty;
    for (uint32_t i = 0; i < kRows; ++i) {
        uint32_t s = Hash(kTypes[i]);
        while (index.row[s] != kEmpty) s = (s + 1) & (kSlots - 1);
        index.row[s] = static_cast<uint8_t>(i);
    }
    return index;
}
constexpr Index kIndex = BuildIndex();

constexpr bool Distinct() {
    for (uint32_t i = 0; i < kRows; ++i) {
        for (uint32_t j = i + 1; j < kRows; ++j) {
            if (kTypes[i] == kTypes[j]) return false;
        }
    }
    return true;
}
static_assert(Distinct(), "a message type is listed twice");

std::atomic<uint32_t> g_refused{0};

DispatchRow* Lookup(uint32_t msg_type) {
    for (uint32_t s = Hash(msg_type);; s = (s + 1) & (kSlots - 1)) {
        const uint8_t i = kIndex.row[s];
        // Nothing is ever removed from the index, so the first empty slot proves the type is
        // unlisted.
        if (i == kEmpty) return nullptr;
        if (g_rows[i].msg_type == msg_type) return &g_rows[i];
    }
}

}  // namespace

const DispatchRow* Find(uint32_t msg_type) { return Lookup(msg_type); }

bool Register(uint32_t msg_type, const char* deal_name, DealFunc deal) {
    DispatchRow* row = Lookup(msg_type);
    // Registering the same function again succeeds; the name check catches one given another row's
    // type.
    const bool ok = row != nullptr && deal != nullptr && deal_name != nullptr &&
                    std::strcmp(row->deal_name, deal_name) == 0 &&
                    (row->deal == nullptr || row->deal == deal);
    if (!ok) {
        g_refused.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    row->deal = deal;
    return true;
}

uint32_t RefusedRegistrations() { return g_refused.load(std::memory_order_relaxed); }

uint32_t RowCount() { return kRows; }

// An index past the end yields row 0, so loops must stop at RowCount().
const DispatchRow& RowAt(uint32_t i) { return g_rows[i < kRows ? i : 0]; }

// Null means an unlisted type or a row that had no function.
DealFunc ReplaceForTest(uint32_t msg_type, DealFunc deal) {
    DispatchRow* row = Lookup(msg_type);
    if (row == nullptr) return nullptr;
    DealFunc previous = row->deal;
    row->deal = deal;
    return previous;
}

}  // namespace dispatch_table
}  // namespace zovuv_ori
}  // namespace zor
