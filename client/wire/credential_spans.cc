/*
 * Keeps a process-wide table from message type to the walker that finds that type's credential
 * fields, and uses walkers for two jobs: reporting spans to a visitor and wiping buffers.
 * Registration appends under a mutex, while lookups scan without a lock up to an atomically
 * published count. This works because a published entry is never changed or removed. Wiping takes
 * its walker from the caller, so it does not consult the table.
 */
#include "client/wire/credential_spans.h"

#include <string.h>

#include <atomic>
#include <mutex>

#include "client/wire/codec.h"

namespace zor::vob {
namespace {

struct WalkerEntry {
    uint32_t msg_type;
    wire::CredentialWalker walker;
};

// Far more than the classes with credentials. Zero-initialised and constant-initialised, so
// registrations from other units' load-time initialisers find them ready whatever the order.
constexpr uint32_t kMaxWalkers = 1024;
WalkerEntry g_walkers[kMaxWalkers];
std::atomic<uint32_t> g_walker_count{0};
std::mutex g_register_mutex;
std::atomic<wire::FreedCredentialFrameHook> g_freed_hook{nullptr};

// The spans are wiped after the walk: a string's length word, once wiped, would mislead the
// walk over the fields behind it.
struct SpanList {
    static constexpr uint32_t kMax = 16;
    uint32_t begin[kMax];
    uint32_t end[kMax];
    uint32_t count = 0;
    bool overflow = false;
};

// Visitor that only records; context is the SpanList. A 17th span sets overflow instead of being
// stored.
void AddSpan(void* context, uint32_t begin, uint32_t end) {
    auto* spans = static_cast<SpanList*>(context);
    if (spans->count == SpanList::kMax) {
        spans->overflow = true;
        return;
    }
    spans->begin[spans->count] = begin;
    spans->end[spans->count] = end;
    ++spans->count;
}

}  // namespace

namespace wire {

bool RegisterCredentialWalker(uint32_t msg_type, CredentialWalker walker) {
    std::lock_guard<std::mutex> lock(g_register_mutex);
    // Relaxed is enough here, since the count only changes under this mutex.
    uint32_t count = g_walker_count.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
        // A repeated type counts as success; false means only that the table is full.
        if (g_walkers[i].msg_type == msg_type) return true;
    }
    if (count == kMaxWalkers) return false;
    g_walkers[count] = {msg_type, walker};
    // Release: a reader that sees the new count sees the entry.
    g_walker_count.store(count + 1, std::memory_order_release);
    return true;
}

void WipeFrameCredentials(char* data, uint32_t size, uint32_t capacity, CredentialWalker walker) {
    if (data == nullptr) return;
    SpanList spans;
    walker(data, size, &AddSpan, &spans);
    if (spans.overflow) {
        // The list is incomplete, so the whole block goes, not just the recorded spans.
        explicit_bzero(data, capacity);
    } else {
        for (uint32_t i = 0; i < spans.count; ++i) {
            // Skips empty spans and keeps each write within the frame's bytes.
            if (spans.begin[i] < spans.end[i] && spans.end[i] <= size) {
                explicit_bzero(data + spans.begin[i], spans.end[i] - spans.begin[i]);
            }
        }
        // With size 138 and capacity 1024, this clears the 886 bytes from offset 138 on.
        if (capacity > size) explicit_bzero(data + size, capacity - size);
    }
    if (FreedCredentialFrameHook hook = g_freed_hook.load(std::memory_order_acquire)) {
        hook(data, capacity);
    }
}

void WipeOutgrownBlock(char* data, uint32_t capacity) {
    if (data == nullptr) return;
    explicit_bzero(data, capacity);
    if (FreedCredentialFrameHook hook = g_freed_hook.load(std::memory_order_acquire)) {
        hook(data, capacity);
    }
}

void SetFreedCredentialFrameHookForTest(FreedCredentialFrameHook hook) {
    g_freed_hook.store(hook, std::memory_order_release);
}

}  // namespace wire

bool VisitCredentialSpans(const char* data, uint32_t size, CredentialSpanVisitor visit,
                          void* context) {
    // The lookup key is the big-endian word in the first four bytes.
    if (data == nullptr || size < 4) return false;
    uint32_t msg_type = LoadBE<uint32_t>(data);
    uint32_t count = g_walker_count.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i) {
        if (g_walkers[i].msg_type == msg_type) {
            g_walkers[i].walker(data, size, visit, context);
            return true;
        }
    }
    return false;
}

}  // namespace zor::vob
