// The customer and connection objects the session client hands out, read by several
// application threads at once without a lock, while the library's own threads announce the
// customers (the recovery's OnLogin lines), take a new subscription answer and see the FPGA
// channel come and go.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/core/facade/event_handler_ext.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"

namespace zor_test {
namespace session_records_concurrency_test {

using namespace zor::zovuv_ori;

constexpr uint32_t kRounds = StressCount(5000);

// Runs `read` on three threads and `library` on one, `kRounds` times each.
template <class Read, class Library>
void Together(Read read, Library library) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (uint32_t i = 0; i < kRounds; ++i) wrong += read() ? 0 : 1;
        });
    }
    threads.emplace_back([&] {
        for (uint32_t i = 0; i < kRounds; ++i) library(i);
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(SessionRecordsConcurrency, CustomersAreReadWhileTheLibraryAnnouncesThem) {
    CaptureLogSink log;
    log.max_level = zor::api::LogLevel::kInfo;  // the announcement lines, no debug
    ProxyRig rig;
    Keep(rig.proxy, CustomerAnswer("C1", 2));
    Keep(rig.proxy, CustomerAnswer("C2", 1));
    EventHandlerExt events;
    events.Init(nullptr, &rig.proxy);
    const ZORCustomerInfo* c1 = rig.proxy.GetCustomerInfo("C1");
    ASSERT_NE(c1, nullptr);
    Together(
        [&] {
            const ZORCustomerInfo* c = rig.proxy.GetCustomerInfo("C1");
            return c == c1 && std::string(c->GetCustId()) == "C1" &&
                   std::string(c->GetFundAccountId(0)) == "F-C1" &&
                   std::string(c->GetBranchId(0)) == "B01" &&
                   std::string(c->GetAccountId(0, 1)) == "A1" &&
                   std::string(c->GetAccountId(0, 0)) == "A0" &&
                   std::string(c->GetAccountId(0, 2)).empty() &&
                   std::string(c->GetFundAccountId(1)).empty();
        },
        [&](uint32_t i) {
            // A recovered session (OnLogin for every customer) or a first login (the latest).
            events.OnEvent(i % 2 == 0 ? 4 : 1, "back");
        });
    size_t announced = 0;
    for (const auto& line : log.Lines()) {
        announced += line.text.rfind("Call OnLogin, desc: ZORCustomerInfo: <cust_id=C", 0) == 0;
    }
    EXPECT_EQ(announced, kRounds / 2 * 3);
}

TEST(SessionRecordsConcurrency, ConnectionInfoIsReadWhileTheSessionChanges) {
    ProxyRig rig;
    const ZORConnectionInfo* info = rig.proxy.GetConnectionInfo();
    Together(
        [&] {
            const ZORConnectionInfo* c = rig.proxy.GetConnectionInfo();
            const uint8_t result = c->GetMultiChannelResult();
            return c == info && c->GetInstanceId() == 9 && c->GetConnectChannel() <= 1 &&
                   (result == 1 || result == 2 || result == 255);
        },
        [&](uint32_t i) {
            // The dispatch thread takes a subscription answer; the FPGA channel opens or closes.
            rig.proxy.SetSubscribeResult(i % 2 == 0 ? 1 : 2);
            rig.context.fpga_connected = static_cast<uint8_t>(i / 2 % 2);
        });
}

}  // namespace session_records_concurrency_test
}  // namespace zor_test
