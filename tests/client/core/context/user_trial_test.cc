// The library as an application meets a hostile world, each case in a process of its own: bad
// input answered with its result code, logs on a full disk, a gateway that says nothing or is
// not there, a gateway that restarts, and two processes beside each other sharing one library
// directory.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client/instrumentation/latency_profile_detail.h"
#include "client/wire/orders/cash_auction_order.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/responders.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_test {
namespace user_trial_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using zz::ZORErrorCode;
using Clock = std::chrono::steady_clock;

// Debug logs and the latency service on, few login tries.
const Settings kTrialSettings = {{"log_level", "5"},
                                 {"client_feature_code", "CFC-9"},
                                 {"is_enable_latency", "1"},
                                 {"1_max_try_times", "3"},
                                 {"3_connect_timeout_milli", "500"},
                                 {"8_get_version_waiting_time", "1"}};

// The settings file of a test without a gateway of its own, or whose objects name theirs.
Settings SessionSettings(const std::string& locations) {
    return Overlay(LoopbackApiSettings(locations), kTrialSettings);
}

std::string Loopback(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

zz::ZORReqCashAuctionOrderMsg* NewOrder() { return NewCustomerOrder("600000", 10.1, 100, '2'); }

// How many OnRspCashAuctionOrder answers carry no error.
int AcceptedOrders(const RecordingQuantHandler& app) {
    int n = 0;
    for (const HandlerCall& c : app.Calls()) {
        if (c.name == "OnRspCashAuctionOrder" && c.error_id == 0) ++n;
    }
    return n;
}

// Sends `count` orders and waits for every acknowledgement.
void OrdersFlow(zz::ZORZovuvORI& api, const RecordingQuantHandler& app, int count) {
    const int before = AcceptedOrders(app);
    zz::ZORReqCashAuctionOrderMsg* order = NewOrder();
    for (int i = 0; i < count; ++i) EXPECT_EQ(api.ReqCashAuctionOrder(order, 100 + i), 0);
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    EXPECT_TRUE(WaitUntil([&] { return AcceptedOrders(app) >= before + count; }, 10s))
        << AcceptedOrders(app) - before << " of " << count;
}

// ---- Bad input ----------------------------------------------------------------------------------

void BadInput() {
    RecordingQuantHandler app;
    zz::ZORProperties own;
    zz::ZORReqCashAuctionOrderMsg* order = NewOrder();
    {
        zz::ZORZovuvORI early(&app, &own);  // before Init
        EXPECT_EQ(early.GetInstanceId(), 0);
        EXPECT_EQ(early.Login(nullptr), ZORErrorCode::kNotStaticInit);
        EXPECT_EQ(early.ReqCashAuctionOrder(order, 1), ZORErrorCode::kNotStaticInit);
    }
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), ZORErrorCode::kNotStaticInit);
    EXPECT_EQ(zz::ZORZovuvORI::Init(nullptr), ZORErrorCode::kNullPointerError);

    LibraryDir library;
    library.WriteXml(SessionSettings("127.0.0.1:9"));
    for (const char* level : {"7", "-1", "300"}) {
        EXPECT_EQ(ApiRig::Init({{"log_level", level}}), ZORErrorCode::kLogLevelError) << level;
    }
    ASSERT_EQ(ApiRig::Init(), 0) << "a refused Init leaves the process uninitialised";

    {
        zz::ZORZovuvORI no_handler(nullptr, &own);
        EXPECT_EQ(no_handler.GetInstanceId(), 0);
        EXPECT_EQ(no_handler.Login(nullptr), ZORErrorCode::kNotSuccessfullyConstructed);
        zz::ZORZovuvORI no_properties(&app, nullptr);
        EXPECT_EQ(no_properties.ReqCashAuctionOrder(order, 1),
                  ZORErrorCode::kNotSuccessfullyConstructed);
    }
    // Locations that name nothing: refused at Login, quickly. No address at all is a null
    // location; a port or an address that cannot be used is an invalid one.
    const std::vector<zz::ZORErrorCodeType> unusable = {ZORErrorCode::kInvalidLocation};
    const struct {
        const char* locations;
        std::vector<zz::ZORErrorCodeType> allowed;
    } kLocations[] = {{"", {ZORErrorCode::kNullLocation}},
                      {"127.0.0.1:70000", unusable},
                      {"127.0.0.1:0", unusable},
                      {"not-an-address", {ZORErrorCode::kNullLocation}},
                      {"not-an-address:abc", unusable}};
    for (const auto& c : kLocations) {
        SCOPED_TRACE(c.locations);
        zz::ZORProperties p;
        p.SetValue("locations", c.locations);
        zz::ZORZovuvORI api(&app, &p);
        if (api.GetInstanceId() == 0) continue;  // refused at construction is fine too
        const auto start = Clock::now();
        const zz::ZORErrorCodeType code = LogIn(api);
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), code), c.allowed.end()) << code;
        EXPECT_LT(Clock::now() - start, Scaled(5s));
        EXPECT_EQ(api.Release(), 0);
    }

    zz::ZORProperties p;
    zz::ZORZovuvORI api(&app, &p);
    ASSERT_NE(api.GetInstanceId(), 0);
    EXPECT_EQ(api.Login(nullptr), ZORErrorCode::kNullPointerError);
    EXPECT_EQ(api.ReqCashAuctionOrder(order, 1), ZORErrorCode::kNotLogin);
    EXPECT_EQ(api.Logout(), ZORErrorCode::kNotLogin);
    EXPECT_EQ(api.GetCustomerInfo(nullptr), nullptr);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    EXPECT_EQ(api.ReqCashAuctionOrder(order, 1), ZORErrorCode::kIsStoped);
    EXPECT_EQ(api.ReqCashAuctionOrder(nullptr, 1), ZORErrorCode::kIsStoped);
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
}

TEST(UserTrial, BadInputIsAnsweredWithItsCode) { InOwnProcess(BadInput); }

// ---- A full disk --------------------------------------------------------------------------------

// Logs, journal and latency files cannot grow past `file_limit` bytes (the full disk of an
// unprivileged test): the session logs in and every order is acknowledged all the same.
void FullDisk(rlim_t file_limit) {
    ApiRig rig(AcknowledgingGatewayScript(), Transport::kTcp, kNoGatewayHeartbeat);
    sim::GatewaySimulator& gateway = rig.gateway.sim;
    ASSERT_NE(rig.gateway.port(), 0);
    rig.WriteXml(Overlay(kTrialSettings, {{"is_enable_io_log", "1"}}));
    // The latency file that cannot be filled stays behind: in the test's directory.
    const std::string shm = rig.library.dir().File("shm");
    ASSERT_EQ(mkdir(shm.c_str(), 0700), 0);
    latency_profile::detail::SetShmRootForTest(shm);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{file_limit, file_limit};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

    ASSERT_EQ(ApiRig::Init(), 0);
    RecordingQuantHandler app;
    zz::ZORProperties own;
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_NE(api.GetInstanceId(), 0);
    ASSERT_EQ(LogIn(api), 0);
    OrdersFlow(api, app, 50);
    EXPECT_EQ(api.Logout(), 0);
    EXPECT_EQ(api.Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    EXPECT_TRUE(gateway.problems().empty()) << gateway.problems()[0];
}

TEST(UserTrial, OrdersFlowWhileTheLogFilesCannotGrow) {
    InOwnProcess([] { FullDisk(4096); });
}

// ---- A silent, absent and restarting gateway ----------------------------------------------------

void SilentAndAbsentGateway() {
    // Accepts (the kernel's backlog does) and never answers.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(silent, 8), 0);
    socklen_t len = sizeof addr;
    getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len);
    const uint16_t silent_port = ntohs(addr.sin_port);
    // Nobody listens there any more.
    const int gone = socket(AF_INET, SOCK_STREAM, 0);
    addr.sin_port = 0;
    ASSERT_EQ(bind(gone, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    getsockname(gone, reinterpret_cast<sockaddr*>(&addr), &len);
    const uint16_t closed_port = ntohs(addr.sin_port);
    close(gone);

    LibraryDir library;
    library.WriteXml(SessionSettings("127.0.0.1:9"));
    ASSERT_EQ(ApiRig::Init(), 0);
    RecordingQuantHandler app;
    for (const uint16_t port : {silent_port, closed_port}) {
        SCOPED_TRACE(port == silent_port ? "silent" : "closed");
        zz::ZORProperties own;
        own.SetValue("locations", Loopback(port).c_str());
        zz::ZORZovuvORI api(&app, &own);
        ASSERT_NE(api.GetInstanceId(), 0);
        const auto start = Clock::now();
        const zz::ZORErrorCodeType code = LogIn(api);
        const auto took = Clock::now() - start;
        EXPECT_NE(code, 0);
        EXPECT_LT(took, Scaled(10s));
        zz::ZORReqCashAuctionOrderMsg* order = NewOrder();
        EXPECT_EQ(api.ReqCashAuctionOrder(order, 1), ZORErrorCode::kNotLogin);
        zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
        EXPECT_EQ(api.Release(), 0);
    }
    close(silent);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

TEST(UserTrial, LoginToASilentOrAbsentGatewayFailsInBoundedTime) {
    InOwnProcess(SilentAndAbsentGateway);
}

void RestartingGateway() {
    ApiRig rig(AcknowledgingGatewayScript());
    ASSERT_TRUE(rig.Start(kTrialSettings));
    RecordingQuantHandler app;
    zz::ZORProperties own;
    zz::ZORZovuvORI api(&app, &own);
    ASSERT_EQ(LogIn(api), 0);
    OrdersFlow(api, app, 3);
    const auto logins = [&] {
        int n = 0;
        for (const HandlerCall& c : app.Calls()) n += c.name == "OnLogin";
        return n;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        rig.server().Stop();
        std::this_thread::sleep_for(50ms);
        ASSERT_EQ(rig.server().Start(rig.gateway.port()), rig.gateway.port());
        ASSERT_TRUE(WaitUntil([&] { return logins() >= round + 2; }, 15s));
        OrdersFlow(api, app, 3);
    }
    EXPECT_EQ(api.Release(), 0);
    EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
}

TEST(UserTrial, TheSessionRecoversWhenTheGatewayRestarts) { InOwnProcess(RestartingGateway); }

// ---- Two processes ------------------------------------------------------------------------------

// Two applications forked from one process that had loaded the library, started from the same
// place: one zor_zovuv_ori.xml, the same log, journal and latency paths, each its own gateway.
// Both log in and trade.
TEST(UserTrial, TwoProcessesShareOneLibraryDirectory) {
    LibraryDir library;
    library.WriteXml(SessionSettings("127.0.0.1:9"));
    std::vector<pid_t> children;
    for (int k = 0; k < 2; ++k) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            latency_profile::detail::SetShmRootForTest(library.dir().File("shm"));
            sim::GatewaySimulator gateway(AcknowledgingGatewayScript());
            sim::TcpGatewayServer server(gateway);
            const uint16_t port = server.Start();
            bool ok = port != 0 && ApiRig::Init(Overlay({{"locations", Loopback(port)}},
                                                        GatewayPassword())) == 0;
            {
                RecordingQuantHandler app;
                zz::ZORProperties own;
                zz::ZORZovuvORI api(&app, &own);
                ok = ok && api.GetInstanceId() != 0 && LogIn(api) == 0;
                if (ok) OrdersFlow(api, app, 20);
                ok = ok && !::testing::Test::HasFailure() && api.Release() == 0;
            }
            ok = ok && zz::ZORZovuvORI::Stop() == 0;
            std::fflush(nullptr);
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // Each kept its own latency files, named after itself, and moved them out at Stop.
    std::set<std::string> owners;
    for (const auto& entry : std::filesystem::directory_iterator(library.dir().File("latency"))) {
        const std::string name = entry.path().filename().string();
        for (const pid_t pid : children) {
            if (name.find("_" + std::to_string(pid) + "_") != std::string::npos) {
                owners.insert(std::to_string(pid));
            }
        }
    }
    EXPECT_EQ(owners.size(), 2u);
    size_t left = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(library.dir().File("shm"))) {
        left += entry.path().extension() == ".lat";
    }
    EXPECT_EQ(left, 0u) << "latency files left in shared memory";
    // One common log for both, written by appending: neither overwrote the other.
    const std::string log = ReadLogFile(library.dir(), "common");
    size_t logins = 0;
    for (size_t at = log.find("Cust Login Success! "); at != std::string::npos;
         at = log.find("Cust Login Success! ", at + 1)) {
        ++logins;
    }
    EXPECT_EQ(logins, 2u);
}

}  // namespace user_trial_test
}  // namespace zor_test
