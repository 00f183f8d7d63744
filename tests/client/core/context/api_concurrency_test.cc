// One API object used from several threads as an application would, against the gateway
// simulator on 127.0.0.1: four threads send cash orders, cancels and order queries, a fifth
// reads the customer, the connection and the version, and OnLogin reads its customer, every
// read of what the library hands out taken under the application's one lock. Meanwhile the
// main thread logs out and in, restarts the gateway (recovery), or releases the object and
// stops the library. Each row runs in a process of its own (Init and Stop hold for a process);
// the sanitizers judge what the threads share.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "client/wire/queries_cash/order_query_messages.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_desk.h"
#include "tests/gateway_sim/responders.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace api_concurrency_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using zz::ZORErrorCode;
using Clock = std::chrono::steady_clock;

sim::Script GatewayScript() {
    sim::Script s = LoopbackGatewayScript();
    s.config = {0, 0};  // cash accounts, no FPGA channel
    s.sub_ret = 1;      // kSubscribed
    sim::InstallOrderDesk(s);
    s.responders[3000002] = sim::PagedResponder<zor::vob::VobMsgExtQueryOrder_v8,
                                                zor::vob::VobMsgExtQueryResultOrder_v8>(
        2, 2, [](zor::vob::VobMsgExtQueryResultOrder_v8& m, uint32_t i, int64_t n) {
            zor::vob::VobOrderArray_v8::SetClOrdNo(m, i, 1000 + n);
        });
    return s;
}

// Every field of the simulator's customer C001, read through the public getters.
bool IsCustomerC001(const zz::ZORCustomerInfo& c) {
    return std::string(c.GetCustId()) == "C001" && c.GetFundAccountCount() == 1 &&
           std::string(c.GetFundAccountId(0)) == "F001" &&
           std::string(c.GetBranchId(0)) == "B01" && c.GetAccountCount(0) == 1 &&
           std::string(c.GetAccountId(0, 0)) == "A0001" && c.GetMarketId(0, 0) == 101 &&
           c.GetAccountRole(0, 0) == 1 && c.GetPartitionNo(0, 0) == 1 &&
           std::string(c.GetAccountId(0, 1)).empty() && c.GetConnectChannel() == 0;
}

class Application : public zz::ZORQuantHandler {
public:
    // The one lock over every object the library hands the application.
    std::mutex objects;
    std::atomic<int> logins{0};
    std::atomic<int> wrong_customers{0};
    std::atomic<int> answers{0};

    void OnLogin(const zz::ZORCustomerInfo* customer) override {
        std::lock_guard<std::mutex> hold(objects);
        if (customer != nullptr && IsCustomerC001(*customer)) {
            ++logins;
        } else {
            ++wrong_customers;
        }
    }
    void OnRspCashAuctionOrder(const zz::ZORRspCashAuctionOrderMsg*, const zz::ZORRspErrorInfo*,
                               int64_t) override {
        ++answers;
    }
    void OnRspCashCancelOrder(const zz::ZORRspCashCancelOrderMsg*, const zz::ZORRspErrorInfo*,
                              int64_t) override {
        ++answers;
    }
    void OnRspCashOrderQueryResult(const zz::ZORRspCashOrderQueryResultMsg*, int64_t,
                                   const zz::ZORRspErrorInfo*, bool) override {
        ++answers;
    }
};

// One application thread's loop and what it saw last.
struct Worker {
    std::atomic<int> rounds{0};
    std::atomic<int> last{0};  // the result of its latest request (senders)
    std::atomic<int> misread{0};
    std::thread thread;
};

// The gateway, the library and the object, logged in, with the five threads running.
class Rig {
public:
    ~Rig() { StopThreads(); }

    void Start() {
        ASSERT_TRUE(rig_.Start({{"log_level", "4"},
                                {"client_feature_code", "CFC-85"},
                                {"1_max_try_times", "50"},
                                {"3_connect_timeout_milli", "500"},
                                // Three intervals of silence end a login try, or the session
                                // (a heartbeat timeout while logging in): beyond what the
                                // threads of a machine busy with parallel sanitizer runs wait
                                // for a processor, a second and more at times.
                                {"5_heartbeat_interval_milli",
                                 std::to_string(Scaled(2000ms).count())},
                                {"8_get_version_waiting_time", "1"}}));
        zz::ZORProperties own;
        api_ = std::make_unique<zz::ZORZovuvORI>(&app_, &own);
        ASSERT_EQ(api_->GetInstanceId(), 1);
        ASSERT_EQ(LogIn(), 0);
        ASSERT_TRUE(WaitUntil([&] { return app_.logins >= 1; }, 10s));
        for (int t = 0; t < kSenders; ++t) {
            workers_[t].thread = std::thread([this, t] { Send(workers_[t]); });
        }
        workers_[kSenders].thread = std::thread([this] { Read(workers_[kSenders]); });
        ASSERT_TRUE(Progress());
    }

    zz::ZORErrorCodeType LogIn() { return zor_test::LogIn(*api_); }

    // Every thread went round a few more times.
    bool Progress() {
        int before[kThreads];
        for (int t = 0; t < kThreads; ++t) before[t] = workers_[t].rounds.load();
        return WaitUntil(
            [&] {
                for (int t = 0; t < kThreads; ++t) {
                    if (workers_[t].rounds.load() < before[t] + 5) return false;
                }
                return true;
            },
            10s);
    }
    // Every sender's latest request was answered `code`, its next ones too.
    bool SendersGet(zz::ZORErrorCodeType code) {
        if (!Progress()) return false;
        for (int t = 0; t < kSenders; ++t) {
            if (workers_[t].last.load() != code) return false;
        }
        return true;
    }

    void StopThreads() {
        stop_ = true;
        for (Worker& w : workers_) {
            if (w.thread.joinable()) w.thread.join();
        }
    }
    // What the threads saw, once they stopped.
    void ExpectNothingMisread() {
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(workers_[t].misread.load(), 0) << t;
        EXPECT_EQ(app_.wrong_customers.load(), 0);
        const sim::GatewaySimulator& gateway = rig_.gateway.sim;
        EXPECT_TRUE(gateway.problems().empty()) << gateway.problems()[0];
    }

    zz::ZORZovuvORI& api() { return *api_; }
    Application& app() { return app_; }
    sim::TcpGatewayServer& server() { return rig_.server(); }
    uint16_t port() const { return rig_.gateway.port(); }

private:
    static constexpr int kSenders = 4;
    static constexpr int kThreads = kSenders + 1;

    // Orders, cancels and queries, each thread with its own messages.
    void Send(Worker& w) {
        zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.1, 100, '2');
        zz::ZORReqCashCancelOrderMsg* cancel = zz::ZORReqCashCancelOrderMsg::NewMessage();
        NameCustomerAccount(cancel);
        cancel->SetOrigClOrdNo(100001);
        zz::ZORReqCashOrderQueryMsg* query = zz::ZORReqCashOrderQueryMsg::NewMessage();
        query->SetCustId("C001");
        for (int64_t id = 1; !stop_; ++id) {
            zz::ZORErrorCodeType code = 0;
            switch (id % 3) {
                case 0: code = api_->ReqCashAuctionOrder(order, id); break;
                case 1: code = api_->ReqCashCancelOrder(cancel, id); break;
                default: code = api_->ReqCashOrderQuery(query, id); break;
            }
            w.last = code;
            ++w.rounds;
            std::this_thread::sleep_for(200us);  // an application's pace, not a flood
        }
        zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        zz::ZORReqCashCancelOrderMsg::DeleteMessage(cancel);
        zz::ZORReqCashOrderQueryMsg::DeleteMessage(query);
    }

    // The customer, the connection and the version, whenever the object gives them.
    void Read(Worker& w) {
        while (!stop_) {
            {
                std::lock_guard<std::mutex> hold(app_.objects);
                if (const zz::ZORCustomerInfo* c = api_->GetCustomerInfo("")) {
                    if (!IsCustomerC001(*c)) ++w.misread;
                }
                if (const zz::ZORConnectionInfo* c = api_->GetConnectionInfo()) {
                    if (c->GetInstanceId() != 1 || c->GetConnectChannel() != 0 ||
                        c->GetMultiChannelResult() != 1) {
                        ++w.misread;
                    }
                }
                const std::string version = api_->GetVersion();
                if (!version.empty() && version.rfind("ZORZovuvORIVersion: ", 0) != 0) {
                    ++w.misread;
                }
            }
            ++w.rounds;
            std::this_thread::sleep_for(200us);
        }
    }

    ApiRig rig_{GatewayScript()};
    Application app_;
    std::unique_ptr<zz::ZORZovuvORI> api_;
    Worker workers_[kThreads];
    std::atomic<bool> stop_{false};
};

constexpr int kRounds = 3;

const zz::ZORCustomerInfo* Customer(Rig& rig) {
    std::lock_guard<std::mutex> hold(rig.app().objects);
    return rig.api().GetCustomerInfo("C001");
}

void LogoutAndLoginRounds(Rig& rig) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const zz::ZORCustomerInfo* before = Customer(rig);
        ASSERT_NE(before, nullptr);
        ASSERT_EQ(rig.api().Logout(), 0);
        ASSERT_TRUE(rig.SendersGet(ZORErrorCode::kNotLogin));
        const int answers = rig.app().answers.load();
        ASSERT_EQ(rig.LogIn(), 0);
        ASSERT_TRUE(rig.SendersGet(0));
        // What is sent now is answered, however soon the next logout comes.
        ASSERT_TRUE(WaitUntil([&] { return rig.app().answers.load() > answers; }, 10s));
        // The new login's answer is a new object; the one held from before still reads.
        const zz::ZORCustomerInfo* after = Customer(rig);
        std::lock_guard<std::mutex> hold(rig.app().objects);
        EXPECT_NE(after, before);
        EXPECT_TRUE(IsCustomerC001(*before));
    }
    rig.StopThreads();
    rig.ExpectNothingMisread();
    EXPECT_EQ(rig.app().logins.load(), 1 + kRounds);
    EXPECT_EQ(rig.api().Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

void GatewayRestarts(Rig& rig) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const int logins = rig.app().logins.load();
        const zz::ZORCustomerInfo* before = Customer(rig);
        ASSERT_NE(before, nullptr);
        rig.server().Stop();
        std::this_thread::sleep_for(50ms);
        ASSERT_EQ(rig.server().Start(rig.port()), rig.port());
        // The recovered session announces its customer again on the receiving thread.
        ASSERT_TRUE(WaitUntil([&] { return rig.app().logins.load() > logins; }, 15s));
        ASSERT_TRUE(rig.SendersGet(0));
        // A recovery logs no customer in anew: the object held from before is the one handed
        // out again (what the public header promises).
        const zz::ZORCustomerInfo* after = Customer(rig);
        std::lock_guard<std::mutex> hold(rig.app().objects);
        EXPECT_EQ(after, before);
        EXPECT_TRUE(IsCustomerC001(*before));
    }
    rig.StopThreads();
    rig.ExpectNothingMisread();
    EXPECT_EQ(rig.api().Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

void ReleaseAndStop(Rig& rig) {
    ASSERT_EQ(rig.api().Release(), 0);
    EXPECT_TRUE(rig.SendersGet(ZORErrorCode::kIsReleased));
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    EXPECT_TRUE(rig.SendersGet(ZORErrorCode::kIsStoped));
    rig.StopThreads();
    rig.ExpectNothingMisread();
}

struct Row {
    const char* name;
    void (*run)(Rig&);  // with the threads running
};

const Row kRows[] = {
    {"LogoutAndLoginRounds", LogoutAndLoginRounds},
    {"GatewayRestarts", GatewayRestarts},
    {"ReleaseAndStop", ReleaseAndStop},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class ApiConcurrency : public ::testing::TestWithParam<Row> {};

TEST_P(ApiConcurrency, ThreadsShareOneObjectThroughTheLifeCycle) {
    InOwnProcess([] {
        Rig rig;
        rig.Start();
        if (!::testing::Test::HasFatalFailure()) GetParam().run(rig);
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, ApiConcurrency, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace api_concurrency_test
}  // namespace zor_test
