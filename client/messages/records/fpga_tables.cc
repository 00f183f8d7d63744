/*
 * Keeps the two lookup tables that complete FPGA order records. Account entries are built as
 * packed records, put into a sorted vector and found by binary search, both under one spin lock
 * and one ordering. Security entries sit in a flat array with the six-digit code as slot number,
 * so a lookup is a single atomic load without the lock.
 */
#include "client/messages/records/fpga_tables.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "client/session/log_sink.h"
#include "client/wire/fpga_security_messages.h"

namespace zor {
namespace zovuv_ori {
namespace fast {

namespace {

constexpr uint32_t kIdWidth = 12;
// 4,000,000 bytes, which rounds up to two huge pages, 4,194,304 bytes, below.
constexpr size_t kSecurityBytes = size_t{FpgaSecurityTable::kEntries} * sizeof(uint32_t);
// The table asks for 2 MiB huge pages, so its mapping is a whole number of them.
constexpr size_t kHugeBytes = (kSecurityBytes + (size_t{2} << 20) - 1) & ~((size_t{2} << 20) - 1);
#ifdef MAP_HUGE_SHIFT
// 21 is the base-2 logarithm of 2 MiB; it requests that page size instead of the system's default
// huge page size.
constexpr int kHugeFlags = MAP_HUGETLB | (21 << MAP_HUGE_SHIFT);
#else
constexpr int kHugeFlags = MAP_HUGETLB;
#endif

static_assert(FpgaSecurityTable::kEntries == vob::kFPGASecurityTableSize);

bool EntryBefore(const FpgaAccountBytes& a, const FpgaAccountBytes& b) {
    return AccountIdBefore(a.data(), b.data());
}

}  // namespace

FpgaAccountBytes MakeFpgaAccountEntry(std::string_view account_id, uint16_t cust_idx,
                                      uint16_t fund_account_idx, uint16_t account_idx,
                                      uint64_t token, uint16_t login_index) {
    using E = FpgaAccountEntry;
    FpgaAccountBytes entry{};
    // Zeroed because the view need not be terminated and Put measures the text up to its first
    // zero byte.
    char id[kIdWidth + 1] = {};
    // An absent id reads as an empty view without bytes.
    if (!account_id.empty()) {
        std::memcpy(id, account_id.data(), std::min<size_t>(account_id.size(), kIdWidth));
    }
    Put<E::account_id>(entry.data(), static_cast<const char*>(id));
    Put<E::cust_idx>(entry.data(), cust_idx);
    // Keeps the low byte only: 258 is stored as 2.
    Put<E::fund_account_idx>(entry.data(), static_cast<uint8_t>(fund_account_idx));
    Put<E::account_idx>(entry.data(), static_cast<uint8_t>(account_idx));
    Put<E::token>(entry.data(), token);
    Put<E::login_index>(entry.data(), login_index);
    return entry;
}

// Length decides first, so "99" sorts before "100".
bool AccountIdBefore(const char* a, const char* b) {
    size_t la = strnlen(a, kIdWidth);
    size_t lb = strnlen(b, kIdWidth);
    if (la != lb) return la < lb;
    for (size_t i = 0; i < la; ++i) {
        // The cast fixes the order whatever plain char is: 0xC1 counts as -63 and sorts before
        // 'A'.
        auto ca = static_cast<signed char>(a[i]);
        auto cb = static_cast<signed char>(b[i]);
        if (ca != cb) return ca < cb;
    }
    return false;
}

void FpgaAccountTable::Insert(const FpgaAccountBytes& entry) {
    std::lock_guard<api::SpinLock> hold(lock_);
    // A repeated id lands behind the earlier one, and Find stops at the first, so the earlier
    // entry keeps being returned.
    entries_.insert(std::upper_bound(entries_.begin(), entries_.end(), entry, EntryBefore), entry);
}

bool FpgaAccountTable::Find(const char* account_id, FpgaAccountBytes* out) const {
    std::lock_guard<api::SpinLock> hold(lock_);
    auto it = std::lower_bound(
        entries_.begin(), entries_.end(), account_id,
        [](const FpgaAccountBytes& e, const char* key) { return AccountIdBefore(e.data(), key); });
    // The search may stop at a larger id, so equality is checked too.
    if (it == entries_.end() || std::strncmp(it->data(), account_id, kIdWidth) != 0) return false;
    *out = *it;
    return true;
}

size_t FpgaAccountTable::Size() const {
    std::lock_guard<api::SpinLock> hold(lock_);
    return entries_.size();
}

FpgaSecurityTable::FpgaSecurityTable() {
    void* p = mmap(nullptr, kHugeBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | kHugeFlags, -1, 0);
    if (p != MAP_FAILED) {
        huge_page_ = true;
        ZOR_SESSION_LOG(api::LogLevel::kInfo, "Create huge page mapping success. ");
    } else {
        ZOR_SESSION_LOG(api::LogLevel::kWarning, "Create huge page mapping failed, use malloc. ");
        p = std::malloc(kSecurityBytes);
        if (p == nullptr) throw std::bad_alloc();
    }
    entries_ = static_cast<uint32_t*>(p);
    // All ones make each slot's low half kUnknown until Set writes it.
    std::memset(entries_, 0xFF, kSecurityBytes);
}

FpgaSecurityTable::~FpgaSecurityTable() {
    // The release must match the allocation, and a huge page mapping is unmapped by its rounded
    // length.
    if (huge_page_) {
        munmap(entries_, kHugeBytes);
    } else {
        std::free(entries_);
    }
}

bool FpgaSecurityTable::Set(uint32_t index, uint32_t entry) {
    if (index >= kEntries) return false;
    std::lock_guard<api::SpinLock> hold(lock_);
    // The lock excludes other writers only; the atomic store keeps lock-free readers from seeing a
    // half-written entry.
    __atomic_store_n(&entries_[index], entry, __ATOMIC_RELAXED);
    return true;
}

uint32_t FpgaSecurityTable::EntryAt(uint32_t index) const {
    if (index >= kEntries) return UINT32_MAX;
    return __atomic_load_n(&entries_[index], __ATOMIC_RELAXED);
}

uint16_t FpgaSecurityTable::Find(std::string_view code) const {
    uint32_t index = 0;
    if (!vob::SecurityCodeToIndex(code, index)) return kUnknown;
    // "600000" and "600000  " pass, while "6000001" is refused.
    if (code.find_first_not_of(' ', 6) != std::string_view::npos) return kUnknown;
    return static_cast<uint16_t>(EntryAt(index) & 0xFFFF);
}

}  // namespace fast
}  // namespace zovuv_ori
}  // namespace zor
