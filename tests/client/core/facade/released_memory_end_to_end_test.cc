// Objects made and released one after the other in one process, as a strategy host does every
// day (made, logged in over TCP, ten orders, logged out, released, deleted): the large rings
// and tables of an object (the order ring, the journal's rings, the TCP engine's pools) are
// mappings of their own, so they are not on the heap while the object lives and every one of
// them is given back at its release, whatever the allocator keeps of what it was handed back.
// Run in a process of its own: the library starts once per process, and the resident set is
// the process's.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "client/wire/orders/cash_auction_order.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/heap_count.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace released_memory_end_to_end_test {

namespace zz = zor::zovuv_ori;
using namespace std::chrono_literals;

constexpr int64_t kMB = 1000 * 1000;

// This process's resident bytes (VmRSS).
int64_t Resident() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        long long kb = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %lld kB", &kb) == 1) return kb * 1024;
    }
    return -1;
}

size_t Answers(const RecordingQuantHandler& app) {
    size_t n = 0;
    for (const HandlerCall& c : app.Calls()) n += c.name == "OnRspCashAuctionOrder";
    return n;
}

TEST(ReleasedMemory, EveryObjectGivesItsLargeTablesBackAtRelease) {
    if (!HeapCount::Available()) GTEST_SKIP() << "needs a sanitizer runtime";
    InOwnProcess([] {
        gateway_sim::Script script = LoopbackGatewayScript();
        script.responders[zor::vob::VobMsgCashAuctionOrder_v8::kMsgType] =
            gateway_sim::OrderResponder<zor::vob::VobMsgCashAuctionOrder_v8>();
        ApiRig rig(script);
        ASSERT_TRUE(rig.Start({{"is_enable_indicator", "0"}}));  // the journal on: its rings too
        const int64_t resident_before = Resident();
        const int64_t heap_before = HeapCount::LiveBytes();
        for (int cycle = 1; cycle <= 4; ++cycle) {
            SCOPED_TRACE(cycle);
            RecordingQuantHandler app;
            zz::ZORProperties own;
            auto api = std::make_unique<zz::ZORZovuvORI>(&app, &own);
            ASSERT_EQ(LogIn(*api), 0);
            zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.1, 100, '2');
            for (int64_t id = 1; id <= 10; ++id) ASSERT_EQ(api->ReqCashAuctionOrder(order, id), 0);
            zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
            EXPECT_TRUE(WaitUntil([&] { return Answers(app) == 10; }, Scaled(10s)));
            // Logged in with its orders: what the heap holds for it is small.
            const int64_t heap = HeapCount::LiveBytes() - heap_before;
            EXPECT_LT(heap, 24 * kMB) << heap / kMB << " MB on the heap";
            EXPECT_EQ(api->Logout(), 0);
            EXPECT_EQ(api->Release(), 0);
            api.reset();
            // Released: the process holds about what it held before the first object (the
            // sanitizer's quarantine keeps the small blocks each object freed, a few MB each;
            // an object's large tables alone are over 100 MB).
            const int64_t kept = Resident() - resident_before;
            std::cout << "object " << cycle << ": " << heap / kMB << " MB on the heap, "
                      << kept / kMB << " MB kept after its release\n";
            EXPECT_LT(kept, (40 + 8 * (cycle - 1)) * kMB) << kept / kMB << " MB kept";
        }
    });
}

}  // namespace released_memory_end_to_end_test
}  // namespace zor_test
