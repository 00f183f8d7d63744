// A burst of requests of every kind faster than the connection takes them (over reliable UDP a
// small window of unacknowledged messages, over TCP a gateway that reads nothing for a while):
// however many are refused, the library's warning and the connection's "Send Failed." line
// each come at most once a second, every warning and line tells how many refusals it stands
// for, and the Logout (or the release) tells those after the last one, so the counts add up to
// the refusals.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "client/session/transport/send_failures.h"
#include "tests/client/core/facade/loopback_gateway.h"
#include "zor_zovuv_ori/zor_req_cash_order_messages.h"
#include "zor_zovuv_ori/zor_req_margin_order_messages.h"
#include "zor_zovuv_ori/zor_req_messages.h"

namespace zor_test {
namespace refused_burst_end_to_end_test {

using namespace std::chrono_literals;
namespace zz = zor::zovuv_ori;
using Clock = std::chrono::steady_clock;

template <class T>
struct Del {
    void operator()(T* p) const { T::DeleteMessage(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Del<T>>;

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The lines of `log` that match `line`, and the sum of the counts its first group captures.
struct Told {
    size_t lines = 0;
    uint64_t count = 0;
};
Told CountsOf(const std::string& log, const std::regex& line) {
    Told told;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
         ++it) {
        ++told.lines;
        told.count += std::stoull((*it)[1].str());
    }
    return told;
}

// The requests of one account family that the burst sends in turn, each a call of its own.
std::vector<std::function<int32_t(zz::ProxyClient&, int64_t)>> Requests(bool margin) {
    std::vector<std::function<int32_t(zz::ProxyClient&, int64_t)>> calls;
    if (margin) {
        calls.push_back([](zz::ProxyClient& proxy, int64_t id) {
            Owned<zz::ZORReqMarginOrderMsg> m(zz::ZORReqMarginOrderMsg::NewMessage(99));
            FillCustomerBuy(m.get(), "600000", 10.1, 100);
            return proxy.ReqMarginOrder(m.get(), id);
        });
        calls.push_back([](zz::ProxyClient& proxy, int64_t id) {
            Owned<zz::ZORReqMarginCancelOrderMsg> m(zz::ZORReqMarginCancelOrderMsg::NewMessage());
            NameCustomerAccount(m.get());
            m->SetOrigCliOrdNo(1);
            return proxy.ReqMarginCancelOrder(m.get(), id);
        });
        calls.push_back([](zz::ProxyClient& proxy, int64_t id) {
            Owned<zz::ZORReqMarginFundQueryMsg> m(zz::ZORReqMarginFundQueryMsg::NewMessage());
            m->SetCustId("C001");
            return proxy.ReqMarginFundQuery(m.get(), id);
        });
        calls.push_back([](zz::ProxyClient& proxy, int64_t id) {
            Owned<zz::ZORReqMarginExtFundTransferOtherMsg> m(
                zz::ZORReqMarginExtFundTransferOtherMsg::NewMessage());
            m->SetCustId("C001");
            return proxy.ReqMarginExtFundTransferOther(m.get(), id);
        });
        return calls;
    }
    calls.push_back([](zz::ProxyClient& proxy, int64_t id) {
        Owned<zz::ZORReqCashAuctionOrderMsg> m(zz::ZORReqCashAuctionOrderMsg::NewMessage(1));
        FillCustomerBuy(m.get(), "600000", 10.1, 100);
        m->SetOrderType('2');
        return proxy.ReqCashAuctionOrder(m.get(), id);
    });
    calls.push_back([](zz::ProxyClient& proxy, int64_t id) {
        Owned<zz::ZORReqCashCancelOrderMsg> m(zz::ZORReqCashCancelOrderMsg::NewMessage());
        NameCustomerAccount(m.get());
        m->SetOrigClOrdNo(1);
        return proxy.ReqCashCancelOrder(m.get(), id);
    });
    calls.push_back([](zz::ProxyClient& proxy, int64_t id) {
        Owned<zz::ZORReqCashFundQueryMsg> m(zz::ZORReqCashFundQueryMsg::NewMessage());
        m->SetCustId("C001");
        return proxy.ReqCashFundQuery(m.get(), id);
    });
    calls.push_back([](zz::ProxyClient& proxy, int64_t id) {
        Owned<zz::ZORReqCashExtFundTransferOtherMsg> m(
            zz::ZORReqCashExtFundTransferOtherMsg::NewMessage());
        m->SetCustId("C001");
        return proxy.ReqCashExtFundTransferOther(m.get(), id);
    });
    return calls;
}

class RefusedBurst : public ::testing::TestWithParam<AccountFamilyRun> {};

TEST_P(RefusedBurst, EveryRefusalIsCountedInALineASecondAndTheRestAtLogout) {
    const AccountFamilyRun run = GetParam();
    const bool tcp = run.transport == Transport::kTcp;
    gateway_sim::Script script = LoopbackGatewayScript();
    script.config.business_abstract_type = run.business_abstract_type;
    Settings settings = {
        // Filling the queue keeps the engine busy: no heartbeat timeout meanwhile.
        {"5_heartbeat_interval_milli", std::to_string(Scaled(5000ms).count())}};
    if (tcp) {
        settings.push_back({"1_socket_send_buffer_size", "64"});  // KiB: the kernel backs up soon
    } else {
        // Unacknowledged messages at most: room for the login's eight session messages, as
        // a loaded machine may take their acks after their answers; the burst fills it at once.
        settings.push_back({"13_threshold_num", "16"});
    }
    LoopbackFacade api(run.transport, std::move(script), settings);
    ASSERT_TRUE(api.Login());
    // What an earlier test of this process left untold is not this burst's.
    zor::api::TellUntoldSendFailures();
    api.log.max_level = zor::api::LogLevel::kInfo;
    zz::ProxyClient& proxy = api.proxy();
    const auto calls = Requests(run.business_abstract_type >= 2);

    if (tcp) api.loopback.tcp()->set_reading(false);
    uint64_t refused = 0;
    uint64_t sent = 0;
    int64_t id = 1;
    const Clock::time_point start = Clock::now();
    // Until each kind was refused a good many times.
    while (refused < 400 * calls.size() && Clock::now() - start < Scaled(20s)) {
        for (const auto& call : calls) {
            const int32_t code = call(proxy, id++);
            if (code == 0) {
                ++sent;
            } else {
                ASSERT_EQ(code, zz::ZORErrorCode::kConnectionError);
                ++refused;
            }
        }
    }
    const auto burst = Clock::now() - start;
    const std::string before_logout = api.log.All();
    if (tcp) {
        api.loopback.tcp()->set_reading(true);
        proxy.Logout();
    } else {
        api.facade.reset();  // released without a Logout: the release tells the rest
    }
    const std::string log = api.log.All();
    ASSERT_GE(refused, 400 * calls.size()) << sent << " sent";

    // A line a second at most, and one more at the Logout or the release.
    const size_t seconds =
        static_cast<size_t>(std::chrono::ceil<std::chrono::seconds>(burst).count());
    const std::regex warning(
        "message failed \\(-6\\): [^\\n]*Requests refused since the last such warning: (\\d+),");
    const std::regex warning_rest("\\] Requests refused since the last such warning: (\\d+), the "
                                  "latest ZOR\\w+ request_id: \\d+ \\(-6\\)");
    // However they are worded: no line per refusal.
    EXPECT_LE(Occurrences(log, "message failed ("), 2 + seconds) << log.substr(0, 3000);
    EXPECT_LE(Occurrences(log, "Send Failed"), 2 + seconds) << log.substr(0, 3000);
    const Told warned = CountsOf(before_logout, warning);
    const Told warned_in_all = CountsOf(log, warning);
    const Told warned_rest = CountsOf(log, warning_rest);
    EXPECT_GE(warned.lines, 1u);
    EXPECT_LE(warned.lines, 1 + seconds) << log.substr(0, 3000);
    EXPECT_LE(warned_rest.lines, 1u);
    EXPECT_EQ(warned_in_all.count + warned_rest.count, refused) << log.substr(0, 3000);

    // The connection's own line: the same rule, and every refusal counted.
    const std::regex line("Send Failed\\. [^\\n]*Sends refused since the last such line: (\\d+)");
    const std::regex line_rest("Send Failed: (\\d+) more sends refused since the last such line");
    const Told lines = CountsOf(before_logout, line);
    const Told lines_in_all = CountsOf(log, line);
    const Told lines_rest = CountsOf(log, line_rest);
    EXPECT_GE(lines.lines, 1u);
    EXPECT_LE(lines.lines, 1 + seconds) << log.substr(0, 3000);
    EXPECT_LE(lines_rest.lines, 1u);
    // Every refused request counted; the session's own messages as it logs out or closes may
    // meet the full queue too, and those are the connection's refusals as well.
    EXPECT_GE(lines_in_all.count + lines_rest.count, refused) << log.substr(0, 3000);
    EXPECT_LE(lines_in_all.count + lines_rest.count, refused + 4) << log.substr(0, 3000);
    if (!tcp) {
        EXPECT_NE(log.find("error_code: 5 error_msg: Send Wouldblock,please increase the "
                           "ThresholdNum or check code."),
                  std::string::npos);
    }
    std::cout << refused << " refused, " << sent << " sent in " << Ms(burst) << " ms: "
              << warned.lines << " + " << warned_rest.lines << " warnings, " << lines.lines
              << " + " << lines_rest.lines << " connection lines\n";
}

INSTANTIATE_TEST_SUITE_P(Families, RefusedBurst, AccountFamilyRuns(), AccountFamilyRunName);

}  // namespace refused_burst_end_to_end_test
}  // namespace zor_test
