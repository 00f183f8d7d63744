// Builds on two threads at once (an application's Connect and the manager's passive open),
// with lookups running meanwhile, over a stretch of the table full of tombstones and shared
// home slots: every build gets a slot of its own, and no record's lock is left held. A build
// that waits on a lock nobody will release is given up after a bound (the locks' give-up
// flag), so such a fault fails the test instead of hanging it. And the race that once left a
// lock held, played out step by step: a build that loses the slot it was taking releases the
// lock it took.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace rudp {
namespace conn_table_concurrency_test {

// The records of `engine` whose lock is held now, the tombstone's included.
std::vector<Connection*> HeldLocks(UdpEngineImpl& engine) {
    std::vector<Connection*> held;
    if (engine.vacant_.lock.state() != 0) held.push_back(&engine.vacant_);
    for (Connection* c : engine.all_conns_)
        if (c->lock.state() != 0) held.push_back(c);
    return held;
}

TEST(ConnTableConcurrencyTest, ConcurrentBuildsClaimDistinctSlots) {
    {
        auto engine = std::make_unique<UdpEngineImpl>();
        // Ids wrap the table's end, and half the records there are tombstones to displace.
        const uint64_t base = 500 * kConnTableSize - 40;
        engine->next_conn_id_.store(base);
        std::vector<uint64_t> first;
        for (int i = 0; i < 40; ++i)
            first.push_back(engine->BuildConnDataStructure()->conn_id.load());
        for (size_t i = 0; i < first.size(); i += 2)
            ASSERT_TRUE(engine->DestroyConnDataStructure(first[i]));
        // Reopen the counter one table length back: new homes land on the same slots.
        engine->next_conn_id_.store(base - kConnTableSize);

        constexpr int kPerThread = 60;
        std::vector<uint64_t> built[2];
        std::atomic<int> finished{0};
        std::atomic<bool> done{false};
        std::vector<std::thread> builders;
        for (int t = 0; t < 2; ++t)
            builders.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    Connection* c = engine->BuildConnDataStructure();
                    ASSERT_NE(c, nullptr);
                    built[t].push_back(c->conn_id.load());
                }
                ++finished;
            });
        // A reader meanwhile: the survivors of the first batch stay findable.
        std::thread reader([&] {
            while (!done.load()) {
                for (size_t i = 1; i < first.size(); i += 2) {
                    Connection* c = engine->FindConnection(first[i]);
                    EXPECT_NE(c, nullptr) << first[i];
                    if (c) UdpEngineImpl::ReleaseConnection(c);
                }
            }
        });
        const auto until = std::chrono::steady_clock::now() + zor_test::Scaled(std::chrono::seconds(20));
        while (finished.load() < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool in_time = finished.load() == 2;
        EXPECT_TRUE(in_time) << "a build waited for a record lock nobody released";
        if (!in_time) {
            // Lets the waits end so the threads can be joined; the table is not used after.
            engine->vacant_.lock.set_give_up(true);
            for (Connection* c : engine->all_conns_) c->lock.set_give_up(true);
        }
        for (std::thread& t : builders) t.join();
        done.store(true);
        reader.join();
        EXPECT_TRUE(HeldLocks(*engine).empty()) << HeldLocks(*engine).size() << " locks held";
        if (!in_time) return;

        std::set<Connection*> records;
        for (const auto& ids : built)
            for (uint64_t id : ids) {
                Connection* c = engine->FindConnection(id);
                ASSERT_NE(c, nullptr) << id;
                EXPECT_EQ(c->conn_id.load(), id);
                records.insert(c);
                UdpEngineImpl::ReleaseConnection(c);
            }
        EXPECT_EQ(records.size(), 2u * kPerThread);
        // Every live record stands in exactly one slot.
        std::multiset<Connection*> in_slots;
        for (auto& slot : engine->conn_table_)
            if (Connection* c = slot.load()) in_slots.insert(c);
        for (Connection* c : records) EXPECT_EQ(in_slots.count(c), 1u);
        EXPECT_EQ(engine->live_conns_.size(), 2u * kPerThread + first.size() / 2);
    }
}

// A build meets a freed record in its home slot and takes its write lock to displace it; before
// it can, another build reuses that record and leaves the tombstone in its slot (as a reuse
// does). The exchange that would have displaced the record is lost: the build places its record
// over the tombstone, and the freed record's lock is free again.
TEST(ConnTableConcurrencyTest, ABuildThatLosesItsSlotReleasesTheLockItTook) {
    auto engine = std::make_unique<UdpEngineImpl>();
    const uint64_t base = 700 * kConnTableSize;
    engine->next_conn_id_.store(base);
    Connection* freed = engine->BuildConnDataStructure();
    ASSERT_NE(freed, nullptr);
    const uint64_t slot = freed->conn_id.load() & kConnTableMask;
    ASSERT_TRUE(engine->DestroyConnDataStructure(freed->conn_id.load()));
    // The other build's part: the freed record is its now, not the free list's.
    ASSERT_EQ(engine->free_conns_.size(), 1u);
    engine->free_conns_.clear();
    engine->next_conn_id_.store(base);  // the next id's home is the same slot

    freed->lock.lock_r();  // holds the build off the record's write lock
    std::atomic<Connection*> built{nullptr};
    std::thread builder([&] { built = engine->BuildConnDataStructure(); });
    // The build has its id, so it is at the slot (and then waits for the lock).
    while (engine->next_conn_id_.load() == base) std::this_thread::yield();
    std::this_thread::sleep_for(zor_test::Scaled(std::chrono::milliseconds(20)));
    engine->conn_table_[slot].store(&engine->vacant_);
    freed->lock.unlock_r();
    builder.join();

    ASSERT_NE(built.load(), nullptr);
    EXPECT_EQ(engine->conn_table_[slot].load(), built.load());
    EXPECT_EQ(freed->lock.state(), 0) << "the freed record's lock was left held";
    EXPECT_EQ(engine->vacant_.lock.state(), 0);
    // The freed record goes with the rest (the test took it off the free list).
    engine->free_conns_.push_back(freed);
}

}  // namespace conn_table_concurrency_test
}  // namespace rudp
}  // namespace tuk_impl
