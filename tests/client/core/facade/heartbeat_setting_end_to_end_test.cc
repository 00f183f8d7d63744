// A heartbeat interval the gateway cannot live with is never used: 0 once sent about 3,000
// heartbeats a second, a negative one none at all.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/client/core/facade/loopback_gateway.h"
#include "tests/support/time_scale.h"

namespace zor_test {
namespace heartbeat_setting_end_to_end_test {

using namespace std::chrono_literals;

TEST(HeartbeatSetting, AnIntervalOutsideItsRangeTakesTheDefault) {
    for (const char* interval : {"0", "99", "-1000"}) {
        SCOPED_TRACE(interval);
        LoopbackFacade f(Transport::kTcp, LoopbackGatewayScript(),
                         {{"5_heartbeat_interval_milli", interval}});
        ASSERT_TRUE(f.Login());
        zor::api::Connection& connection = *f.facade->session_facade()->connection;
        const uint32_t before = connection.sent_hb_count();
        std::this_thread::sleep_for(Scaled(300ms));
        // The default is 5 s: none, or one that was due, in 300 ms.
        EXPECT_LE(connection.sent_hb_count() - before, 1u);
        EXPECT_TRUE(f.log.All().find(std::string("5_heartbeat_interval_milli=") + interval +
                                     " is outside its range 100 to 3600000: its default 5000 "
                                     "applies.") != std::string::npos)
            << f.log.All();
    }
}

}  // namespace heartbeat_setting_end_to_end_test
}  // namespace zor_test
