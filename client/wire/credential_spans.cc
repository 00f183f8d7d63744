#include "client/wire/credential_spans.h"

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

}  // namespace

namespace wire {

bool RegisterCredentialWalker(uint32_t msg_type, CredentialWalker walker) {
    std::lock_guard<std::mutex> lock(g_register_mutex);
    uint32_t count = g_walker_count.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
        if (g_walkers[i].msg_type == msg_type) return true;
    }
    if (count == kMaxWalkers) return false;
    g_walkers[count] = {msg_type, walker};
    // Release: a reader that sees the new count sees the entry.
    g_walker_count.store(count + 1, std::memory_order_release);
    return true;
}

}  // namespace wire

bool VisitCredentialSpans(const char* data, uint32_t size, CredentialSpanVisitor visit,
                          void* context) {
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
