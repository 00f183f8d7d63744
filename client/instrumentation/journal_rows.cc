/*
 * Finds the printer for a journaled message and keeps the registries that other layers fill. Two
 * stores are shared: an atomic printer slot per FPGA record, and per side an append-only list of
 * row blocks that point to the callers' arrays. Registration publishes with release order, and
 * lookups load with acquire order and take no lock. The fixed kind-0 table is searched by
 * bisection, the typed rows by a linear scan in order of registration.
 */
#include "client/instrumentation/journal_rows.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace zor::zovuv_ori::journal {
namespace {

// Zero- and constant-initialised, so load-time registrations from other units find them ready
// whatever the order of initialisation.
std::atomic<Printer> g_fpga_printers[kFpgaRecordCount];

struct RowBlock {
    const TypedRow* rows;
    size_t count;
};
// A handful of registering files per side; far more than that is room to spare.
constexpr uint32_t kMaxBlocks = 32;
RowBlock g_blocks[2][kMaxBlocks];
std::atomic<uint32_t> g_block_count[2];
std::mutex g_register_mutex;

}  // namespace

bool SetFpgaRecordPrinter(FpgaRecord record, Printer print) {
    const auto i = static_cast<uint32_t>(record);
    if (record == FpgaRecord::kNone || i >= kFpgaRecordCount || print == nullptr) return false;
    Printer none = nullptr;
    // Only an empty slot is filled. If a printer is already there the exchange fails, the first
    // one stays, and the call still returns true.
    g_fpga_printers[i].compare_exchange_strong(none, print, std::memory_order_release,
                                               std::memory_order_relaxed);
    return true;
}

Printer FpgaRecordPrinter(FpgaRecord record) {
    const auto i = static_cast<uint32_t>(record);
    if (i >= kFpgaRecordCount) return nullptr;
    return g_fpga_printers[i].load(std::memory_order_acquire);
}

const ExternalRow* FindExternalRow(uint32_t msg_type) {
    const ExternalRow* begin = ExternalRows();
    const ExternalRow* end = begin + ExternalRowCount();
    const ExternalRow* it = std::lower_bound(
        begin, end, msg_type, [](const ExternalRow& row, uint32_t t) { return row.msg_type < t; });
    return it != end && it->msg_type == msg_type ? it : nullptr;
}

bool RegisterTypedRows(TypedSide side, const TypedRow* rows, size_t count) {
    const auto s = static_cast<uint32_t>(side);
    if (s > 1 || rows == nullptr) return false;
    std::lock_guard<std::mutex> lock(g_register_mutex);
    const uint32_t n = g_block_count[s].load(std::memory_order_relaxed);
    // A full side refuses the block before anything is written, so earlier blocks stay as they
    // were.
    if (n == kMaxBlocks) return false;
    g_blocks[s][n] = {rows, count};
    // Release: a reader that sees the new count sees the block.
    g_block_count[s].store(n + 1, std::memory_order_release);
    return true;
}

TypedMatch FindTypedRow(TypedSide side, uint32_t msg_type, uint8_t kind, const TypedRow** row) {
    const auto s = static_cast<uint32_t>(side);
    *row = nullptr;
    if (s > 1) return TypedMatch::kUnknownType;
    const uint32_t blocks = g_block_count[s].load(std::memory_order_acquire);
    const TypedRow* any = nullptr;
    bool seen = false;
    for (uint32_t b = 0; b < blocks; ++b) {
        const RowBlock& block = g_blocks[s][b];
        for (size_t i = 0; i < block.count; ++i) {
            const TypedRow& r = block.rows[i];
            if (r.msg_type != msg_type) continue;
            seen = true;
            if (r.kind == kind) {
                *row = &r;
                return TypedMatch::kFound;
            }
            // The fallback is remembered, not returned, as a later row may name the exact kind.
            // With rows {2001015, 10} and {2001015, kAnyKind}, kind 10 gets the first and kind 11
            // the second.
            if (r.kind == kAnyKind && any == nullptr) any = &r;
        }
    }
    if (any != nullptr) {
        *row = any;
        return TypedMatch::kFound;
    }
    return seen ? TypedMatch::kUnknownKind : TypedMatch::kUnknownType;
}

}  // namespace zor::zovuv_ori::journal
