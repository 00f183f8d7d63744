// The receive thread fills the FPGA tables while sending threads look entries up.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "client/messages/records/fpga_tables.h"

namespace fpga_tables_concurrency_test {

namespace fast = zor::zovuv_ori::fast;

// Find compares 12 bytes, and MakeFpgaAccountEntry pads with blanks, so the key needs the same
// padding to match.
std::string Id(int i) {
    std::string id = "A" + std::to_string(i);
    id.resize(12, ' ');
    return id;
}

// One thread inserts while two look up. During the race a lookup may miss or hit, so hits are not
// demanded until the readers have been joined.
TEST(FpgaTablesConcurrency, LookupsRaceInsertionsSafely) {
    constexpr int kAccounts = 400;
    fast::FpgaAccountTable accounts;
    fast::FpgaSecurityTable securities;
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (!done.load(std::memory_order_acquire)) {
                // The step of 37 probes 11 ids, from 0 to 370, spread over the range being filled.
                for (int i = 0; i < kAccounts; i += 37) {
                    fast::FpgaAccountBytes entry{};
                    if (accounts.Find(Id(i).data(), &entry)) seen.fetch_add(1);
                    uint16_t index = securities.Find(std::to_string(600000 + i));
                    EXPECT_TRUE(index == fast::FpgaSecurityTable::kUnknown || index == i);
                }
            }
        });
    }
    for (int i = 0; i < kAccounts; ++i) {
        accounts.Insert(fast::MakeFpgaAccountEntry(Id(i), 0, 0, 0, uint64_t(i) + 1, 0));
        // The low 16 bits hold the index that Find returns: for i = 5 the entry is 0xFFFF0005 and
        // Find gives 5.
        securities.Set(600000 + i, 0xFFFF0000u | uint32_t(i));
    }
    done.store(true, std::memory_order_release);
    for (std::thread& t : readers) t.join();

    // Now that the insertions are complete, an entry that is missing or has another's token is an
    // error.
    for (int i = 0; i < kAccounts; ++i) {
        fast::FpgaAccountBytes entry{};
        ASSERT_TRUE(accounts.Find(Id(i).data(), &entry));
        EXPECT_EQ(fast::Get<fast::FpgaAccountEntry::token>(entry.data()), uint64_t(i) + 1);
        EXPECT_EQ(securities.Find(std::to_string(600000 + i)), i);
    }
}

}  // namespace fpga_tables_concurrency_test
