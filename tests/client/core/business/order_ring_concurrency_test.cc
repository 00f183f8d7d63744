#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "client/core/business/order_ring.h"
#include "client/messages/records/order_cache_entry.h"
#include "tests/support/time_scale.h"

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

// The order path as it runs: senders number their orders from one counter and write each into
// the slot of its number (the ring comes round every kSlots orders, here over a thousand times;
// a hundred under TSan), and the dispatch looks each answer up in the slot of its number, in
// number order, while the senders write the slots ahead. A sender takes a number only while it
// is less than a ring ahead of the oldest unanswered one, so every answer must find its own
// order, whole, under its own request id. Each answer is followed by late repeats of orders a
// few back, whose slots the senders are rewriting: the lookup refuses them or finds them
// whole, never another's record under their number.
TEST(OrderRingConcurrency, AnswersFindTheirOwnOrderWhileSendersWrapTheRing) {
    constexpr uint32_t kSlots = 64;
    constexpr uint32_t kSenders = 4;
    constexpr uint64_t kOrders = zor_test::StressCount(80000);
    Ring ring(kSlots);
    std::atomic<uint64_t> next_no{0};
    std::atomic<uint64_t> answered{0};  // every number below is answered
    // Per slot: 1 + the number written there last, once written.
    std::atomic<uint64_t> written[kSlots] = {};
    uint64_t missing = 0, wrong = 0, repeats_found = 0;

    // True when the slot's record is order `n`'s own; false when it holds another order or is
    // being rewritten. A record under `n` with anything not of `n` counts as wrong.
    auto look_up = [&](uint64_t n) {
        char record[E::kSize];
        if (!ring.Read(static_cast<uint32_t>(n % kSlots), record)) return false;
        if (static_cast<uint64_t>(fast::Get<E::client_seq_id>(record)) != n) return false;
        if (fast::Get<E::request_id>(record) != static_cast<int64_t>(n * 3 + 1) ||
            !Consistent(record)) {
            ++wrong;
        }
        return true;
    };
    std::thread dispatch([&] {
        for (uint64_t n = 0; n < kOrders; ++n) {
            std::atomic<uint64_t>& slot = written[n % kSlots];
            while (slot.load(std::memory_order_acquire) != n + 1) std::this_thread::yield();
            if (!look_up(n)) ++missing;
            answered.store(n + 1, std::memory_order_release);
            // The senders run up to a ring ahead: the slots they write now are those of the
            // orders a few behind this one.
            for (uint64_t back = kSenders; back <= 2 * kSenders && back <= n; ++back) {
                if (look_up(n - back)) ++repeats_found;
            }
        }
    });
    std::vector<std::thread> senders;
    for (uint32_t s = 0; s < kSenders; ++s) {
        senders.emplace_back([&] {
            char record[E::kSize];
            for (;;) {
                // At most kSenders take a number past the check at once.
                while (next_no.load(std::memory_order_relaxed) >=
                       answered.load(std::memory_order_acquire) + kSlots - kSenders) {
                    std::this_thread::yield();
                }
                const uint64_t n = next_no.fetch_add(1, std::memory_order_relaxed);
                if (n >= kOrders) return;
                Fill(n, record);
                ring.Write(static_cast<uint32_t>(n % kSlots), record);
                written[n % kSlots].store(n + 1, std::memory_order_release);
            }
        });
    }
    for (auto& t : senders) t.join();
    dispatch.join();
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(wrong, 0u);
    RecordProperty("repeats_found", static_cast<int>(repeats_found));
}

}  // namespace order_ring_concurrency_test
