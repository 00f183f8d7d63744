#pragma once

// The tables the FPGA order path completes its records from: accounts (filled at login from the
// gateway's FPGA account answer) and securities (one slot per six-digit code, from the FPGA
// security answer). The receive thread fills them; the sending threads read them.

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "client/messages/records/fpga_records.h"
#include "client/session/spin_lock.h"

namespace zor {
namespace zovuv_ori {
namespace fast {

using FpgaAccountBytes = std::array<char, FpgaAccountEntry::kSize>;

// An entry from one record of the FPGA account answer: the id blank-padded to 12, the low bytes
// of the two account indexes, and the answer's login index.
FpgaAccountBytes MakeFpgaAccountEntry(std::string_view account_id, uint16_t cust_idx,
                                      uint16_t fund_account_idx, uint16_t account_idx,
                                      uint64_t token, uint16_t login_index);

// The table's order of account ids (the first 12 bytes of an entry or the key): the length
// before the first zero byte (at most 12) first, then the bytes compared as signed chars. Two ids
// are equal in this order exactly when strncmp over 12 bytes finds them equal.
bool AccountIdBefore(const char* a, const char* b);

// Accounts kept sorted, under the account lock.
class FpgaAccountTable {
public:
    // After every entry with the same id.
    void Insert(const FpgaAccountBytes& entry);
    // Copies the entry of `account_id` (12 bytes, as a record holds it) into `out`.
    bool Find(const char* account_id, FpgaAccountBytes* out) const;
    size_t Size() const;

private:
    mutable api::SpinLock lock_;
    std::vector<FpgaAccountBytes> entries_;
};

// One 32-bit entry per six-digit security code; the low 16 bits are the security's index on the
// FPGA path, 0xFFFF none. Written under the security lock; read without one (a read racing a
// write sees the old or the new entry).
class FpgaSecurityTable {
public:
    static constexpr uint32_t kEntries = 1000000;
    static constexpr uint16_t kUnknown = 0xFFFF;

    // 4,000,000 bytes, in huge pages when the system has them free, all 0xFF.
    FpgaSecurityTable();
    ~FpgaSecurityTable();
    FpgaSecurityTable(const FpgaSecurityTable&) = delete;
    FpgaSecurityTable& operator=(const FpgaSecurityTable&) = delete;

    bool huge_page() const { return huge_page_; }
    // False, and nothing written, for an index outside the table.
    bool Set(uint32_t index, uint32_t entry);
    // The index of the security `code` names: six ASCII digits, then nothing but blanks (an
    // order record's field, blank-padded to 8). kUnknown for anything else, whose digits could
    // name another security, or a code the table has no security for.
    uint16_t Find(std::string_view code) const;
    uint32_t EntryAt(uint32_t index) const;

private:
    uint32_t* entries_ = nullptr;
    bool huge_page_ = false;
    api::SpinLock lock_;
};

}  // namespace fast
}  // namespace zovuv_ori
}  // namespace zor
