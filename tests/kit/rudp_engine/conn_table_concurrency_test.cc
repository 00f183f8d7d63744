// Builds on two threads at once (an application's Connect and the manager's passive open),
// with lookups running meanwhile, over a stretch of the table full of tombstones and shared
// home slots.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "kit/rudp_engine/udp_engine_impl.h"

namespace tuk_impl {
namespace rudp {
namespace {

TEST(ConnTableConcurrencyTest, ConcurrentBuildsClaimDistinctSlots) {
    auto engine = std::make_unique<UdpEngineImpl>();
    // Ids wrap the table's end, and half the records there are tombstones to displace.
    const uint64_t base = 500 * kConnTableSize - 40;
    engine->next_conn_id_.store(base);
    std::vector<uint64_t> first;
    for (int i = 0; i < 40; ++i) first.push_back(engine->BuildConnDataStructure()->conn_id.load());
    for (size_t i = 0; i < first.size(); i += 2)
        ASSERT_TRUE(engine->DestroyConnDataStructure(first[i]));
    // Reopen the counter one table length back: new homes land on the same slots.
    engine->next_conn_id_.store(base - kConnTableSize);

    constexpr int kPerThread = 60;
    std::vector<uint64_t> built[2];
    std::atomic<bool> done{false};
    std::vector<std::thread> builders;
    for (int t = 0; t < 2; ++t)
        builders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                Connection* c = engine->BuildConnDataStructure();
                ASSERT_NE(c, nullptr);
                built[t].push_back(c->conn_id.load());
            }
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
    for (std::thread& t : builders) t.join();
    done.store(true);
    reader.join();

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

}  // namespace
}  // namespace rudp
}  // namespace tuk_impl
