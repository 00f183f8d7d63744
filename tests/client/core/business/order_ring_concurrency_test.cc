#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "client/core/business/order_ring.h"
#include "client/messages/records/order_cache_entry.h"

namespace order_ring_concurrency_test {

using namespace zor::zovuv_ori;
using E = fast::OrderCacheEntry;
using Ring = OrderRing<E::kSize>;

// Every byte of the record of order `seq` follows from `seq`, so a record mixed from two
// orders shows.
void Fill(uint64_t seq, char* record) {
    fast::Put<E::request_id>(record, static_cast<int64_t>(seq * 3 + 1));
    fast::Put<E::client_seq_id>(record, static_cast<int64_t>(seq));
    for (uint32_t i = 16; i < E::kSize; ++i) record[i] = static_cast<char>(seq * 7 + i);
}

bool Consistent(const char* record) {
    char expected[E::kSize];
    Fill(static_cast<uint64_t>(fast::Get<E::client_seq_id>(record)), expected);
    return std::memcmp(record, expected, E::kSize) == 0;
}

struct Tally {
    uint64_t accepted = 0;
    uint64_t refused = 0;
    uint64_t torn = 0;
};

// Writers rewrite one slot over and over (two of them take turns on it, as senders whose
// numbers lie a ring apart would) while readers copy it: a copy the ring accepts is always one
// whole record.
TEST(OrderRingConcurrency, ReadersAcceptOnlyWholeRecordsWhileWritersRewriteTheSlot) {
    constexpr uint32_t kWriters = 2;
    constexpr uint32_t kReaders = 2;
    constexpr uint64_t kWritesEach = 20000;
    Ring ring(4);
    char first[E::kSize];
    EXPECT_FALSE(ring.Read(1, first));  // never written
    std::atomic<uint32_t> writers_left{kWriters};
    std::vector<Tally> tallies(kReaders);
    std::vector<std::thread> threads;
    for (uint32_t r = 0; r < kReaders; ++r) {
        threads.emplace_back([&, r] {
            char record[E::kSize];
            while (writers_left.load(std::memory_order_acquire) != 0) {
                if (!ring.Read(1, record)) {
                    ++tallies[r].refused;
                } else if (Consistent(record)) {
                    ++tallies[r].accepted;
                } else {
                    ++tallies[r].torn;
                }
            }
        });
    }
    for (uint32_t w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            char record[E::kSize];
            for (uint64_t i = 0; i < kWritesEach; ++i) {
                Fill(i * kWriters + w + 1, record);
                ring.Write(1, record);
            }
            writers_left.fetch_sub(1, std::memory_order_release);
        });
    }
    for (auto& thread : threads) thread.join();

    uint64_t accepted = 0;
    for (uint32_t r = 0; r < kReaders; ++r) {
        EXPECT_EQ(tallies[r].torn, 0u) << "reader " << r << " took a mixed record";
        accepted += tallies[r].accepted;
    }
    // Once the writers are done the slot holds one of the two last records, whole.
    char last[E::kSize];
    ASSERT_TRUE(ring.Read(1, last));
    EXPECT_TRUE(Consistent(last));
    const auto seq = static_cast<uint64_t>(fast::Get<E::client_seq_id>(last));
    EXPECT_GE(seq, (kWritesEach - 1) * kWriters + 1);
    EXPECT_FALSE(ring.Read(0, first));  // the neighbours are untouched
    EXPECT_FALSE(ring.Read(2, first));
    RecordProperty("accepted", static_cast<int>(accepted));
}

}  // namespace order_ring_concurrency_test
