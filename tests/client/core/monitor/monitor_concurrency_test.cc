// Releasing an instance frees what its monitor object reads right after deleting the object:
// the deletion must outwait a snapshot under way and leave none to come.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "client/core/monitor/monitor_impl_tuk.h"
#include "tests/client/core/monitor/monitor_rig.h"
#include "tests/kit/foundation/fresh_process.h"
#include "tests/support/time_scale.h"

namespace zor_test {
namespace monitor_concurrency_test {

using namespace std::chrono_literals;

TEST(MonitorObjectConcurrency, DeletionWaitsForTheSnapshotUnderWayAndEndsCollection) {
    ZOR_FRESH_PROCESS();
    MonitorRig rig;
    auto monitor = std::make_unique<zor::zovuv_ori::MonitorImplTuk>();
    zor::zovuv_ori::MonitorInitRecord record = rig.Record(1, 1);
    record.sinker_kind = 1;  // no indicator log here: writes nothing
    ASSERT_EQ(monitor->Init(record), 0);
    rig.main.Hold();
    ASSERT_TRUE(rig.main.WaitInside());

    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
        monitor.reset();
        deleted = true;
    });
    std::this_thread::sleep_for(Scaled(50ms));
    EXPECT_FALSE(deleted.load());  // the snapshot still runs
    rig.main.Release();
    deleter.join();

    EXPECT_FALSE(rig.main.inside());
    const int reads = rig.main.reads();
    std::this_thread::sleep_for(Scaled(30ms));  // many intervals
    EXPECT_EQ(rig.main.reads(), reads);
}

}  // namespace monitor_concurrency_test
}  // namespace zor_test
