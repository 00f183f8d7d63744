// Recovery while execution reports arrive: the gateway keeps pushing reports of three
// partitions while it restarts, so the recovery's sync copies the report positions while the
// handler writes them. Run under the thread sanitizer too. Each sync the client sends carries
// positions the handler had stored, and after the pushes stop the table holds the last one of
// each partition.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "client/session/session_event_handler.h"
#include "client/session/transport/tcp_direct_engine.h"
#include "client/wire/orders/execution_report_messages.h"
#include "client/wire/sync_messages.h"
#include "tests/client/dispatch/kit/dispatch_rig.h"
#include "tests/client/session/facade_rig.h"
#include "tests/client/session/login_rig.h"
#include "tests/client/session/tcp_loopback.h"

namespace zor_test {
namespace dispatch_recovery_concurrency_test {

using zor::api::SessionEventHandler;

constexpr uint32_t kReport = 2001015;
constexpr uint32_t kPartitions = 3;

// The newest report index the handler stored; the pusher keeps only a few ahead of it.
std::atomic<uint32_t> g_stored{0};

// What a delivery of an execution report does first.
void StorePosition(zor::zovuv_ori::MessageHandlerExt& h, const char* data, uint32_t len) {
    zor::vob::VobMsgCashAuctionTradeER_v8 report(data, len);
    h.StoreReportPosition(report.GetPartition(), report.GetIndex());
    g_stored.store(report.GetIndex(), std::memory_order_release);
}

std::string Report(uint8_t partition, uint32_t index) {
    zor::vob::VobMsgCashAuctionTradeER_v8 m;
    m.SetPartition(partition);
    m.SetIndex(index);
    return std::string(m.Data(), m.Size());
}

class DispatchRecovery : public ::testing::TestWithParam<Transport> {
protected:
    static void SetUpTestSuite() { rig_ = new LoopbackRig; }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
    }
    void TearDown() override { EXPECT_EQ(zor::api::impl::SharedEngineUsers(), 0); }
    static LoopbackRig* rig_;
};

LoopbackRig* DispatchRecovery::rig_ = nullptr;

TEST_P(DispatchRecovery, TheSyncCopiesThePositionsWhileReportsArrive) {
    FacadeGateway gateway(GetParam(), *rig_, LoginRig::DefaultScript());
    DispatchRig dispatch;
    dispatch.log.max_level = zor::api::LogLevel::kInfo;  // keeps the kept lines few
    ScopedDispatchRow row(kReport, &StorePosition);
    FacadeClient client(GetParam(), Kind::kUser, *rig_, &dispatch.handler);
    ASSERT_EQ(client.Login(gateway.port()), 0);

    // Indexes of partition p are p, p + 3, p + 6, ...: each index names its partition.
    // Unbounded pushing would queue the recovery's answers behind thousands of reports on a
    // loaded machine, so the pusher keeps at most kAhead reports beyond the handler. Reports
    // pushed to a connection that went are never stored: after a short wait it goes on.
    constexpr uint32_t kAhead = 64;
    g_stored.store(0);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> pushed{0};
    std::thread pusher([&] {
        for (uint32_t n = 1; !stop.load(); ++n) {
            WaitUntil([&] { return stop.load() || g_stored.load() + kAhead >= n; },
                      std::chrono::milliseconds(5));
            gateway.Push(Report(static_cast<uint8_t>(n % kPartitions), n));
            pushed.store(n);
        }
    });
    // Stops and joins the pusher however the test ends.
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner() {
            stop.store(true);
            if (thread.joinable()) thread.join();
        }
    } joiner{stop, pusher};

    const auto wait = std::chrono::milliseconds(10000);  // WaitUntil scales it
    std::vector<int> expected = {SessionEventHandler::kEstablished};
    for (int round = 0; round < 3; ++round) {
        // Let reports reach the handler on this connection before it goes: pushed alone may
        // still sit in the gateway's queue, and the sync names only what was handled.
        const uint32_t from = g_stored.load();
        ASSERT_TRUE(WaitUntil([&] { return g_stored.load() > from + 50; }, wait));
        gateway.Restart();
        expected.push_back(SessionEventHandler::kRecovering);
        expected.push_back(SessionEventHandler::kReestablished);
        ASSERT_TRUE(WaitUntil([&] { return client.Codes().size() >= expected.size(); }, wait));
        ASSERT_TRUE(client.WaitState(zor::api::kSessionEstablished))
            << "round " << round << ", state " << int{client.StateId()} << ", listener codes "
            << ::testing::PrintToString(client.Codes());
    }
    stop.store(true);
    pusher.join();
    EXPECT_EQ(client.Codes(), expected);

    // Every sync record names a position that was pushed, in its own partition.
    size_t syncs = 0;
    size_t full = 0;
    for (const auto& frame : ReceivedOfType(gateway.sim, 5)) {
        zor::vob::VobMsgSync sync(frame.data(), static_cast<uint32_t>(frame.size()));
        const uint32_t records = sync.GetNoPartitionArrayCount();
        EXPECT_LE(records, kPartitions);
        for (uint32_t i = 0; i < records; ++i) {
            const uint32_t index = static_cast<uint32_t>(sync.GetIndex(i));
            EXPECT_EQ(index % kPartitions, sync.GetPartition(i));
            EXPECT_LE(index, pushed.load());
        }
        ++syncs;
        full += records == kPartitions;
    }
    EXPECT_GE(syncs, 3u);  // one per recovery, and the login's
    EXPECT_GE(full, 3u);   // each recovery's names all three partitions

    // The last report of each partition that reached the handler is its position.
    const uint32_t last = pushed.load();
    gateway.Push(Report(static_cast<uint8_t>((last + 1) % kPartitions), last + 1));
    ASSERT_TRUE(WaitUntil(
        [&] {
            bool seen = false;
            for (const auto& e : dispatch.recorder.OfKind(0)) {
                zor::vob::VobMsgCashAuctionTradeER_v8 r(e.bytes.data(),
                                                        static_cast<uint32_t>(e.bytes.size()));
                seen = seen || (r.MsgType() == kReport && r.GetIndex() == last + 1);
            }
            return seen;
        },
        wait));
    // The table is read here once the session and its receiving threads are gone.
    client.facade.reset();
    std::map<uint32_t, uint32_t> newest;
    for (const auto& e : dispatch.recorder.OfKind(0)) {
        zor::vob::VobMsgCashAuctionTradeER_v8 r(e.bytes.data(), static_cast<uint32_t>(e.bytes.size()));
        if (r.MsgType() == kReport) newest[r.GetPartition()] = r.GetIndex();
    }
    EXPECT_EQ(dispatch.handler.partition_last_index, newest);
}

INSTANTIATE_TEST_SUITE_P(Transports, DispatchRecovery,
                         ::testing::Values(Transport::kTcp, Transport::kRudp),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             return info.param == Transport::kTcp ? "Tcp" : "Rudp";
                         });

}  // namespace dispatch_recovery_concurrency_test
}  // namespace zor_test
