// The installed gateway_simulator program as an application meets it, through the library's
// exported symbols only: one run answers a login and an order over reliable UDP on the port it
// printed, and refuses a wrong customer password and an unknown customer so that Login answers
// kCustLoginFail, and it ends without a fault; a second run on the same port, without
// --numbering, numbers its orders past the first run's, so an object that recovered its session
// across the restart gets the answer to its new order. A run on a --numbering file, killed with
// SIGKILL right after it answered orders, is followed by one that gives the number after the
// last it gave.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/app/simulator_client.h"
#include "tests/app/simulator_program.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_req_messages.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace {

using namespace zor::zovuv_ori;
using namespace std::chrono_literals;
using zor_test::Scaled;

using zor_app::Simulator;

int passed = 0;
int failed = 0;

bool Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    ++(ok ? passed : failed);
    return ok;
}

// The callbacks a case waits for.
class Handler : public ZORQuantHandler {
public:
    void OnLogin(const ZORCustomerInfo*) override { Note([&] { ++logins_; }); }
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg* msg, const ZORRspErrorInfo* error,
                               int64_t request_id) override {
        Note([&] { answers_[request_id] = {error->error_id, msg->GetClOrdNo()}; });
    }

    bool WaitForLogins(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, Scaled(20s), [&] { return logins_ >= n; });
    }
    // The answer to order `request_id` (error, cl_ord_no), once it came.
    bool WaitForAnswer(int64_t request_id, std::pair<int32_t, int64_t>& answer) {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool came = changed_.wait_for(lock, Scaled(10s),
                                            [&] { return answers_.count(request_id) == 1; });
        if (came) answer = answers_[request_id];
        return came;
    }

private:
    void Note(const std::function<void()>& change) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int logins_ = 0;
    std::map<int64_t, std::pair<int32_t, int64_t>> answers_;
};

// An object for the simulator on `port`, over reliable UDP when `rudp`; its logins and
// recoveries try `tries` times, 100 ms apart.
ZORZovuvORI* NewObject(Handler& handler, uint16_t port, bool rudp, int tries = 3) {
    return zor_app::NewObject(handler, zor_app::ClientSettings(port, rudp, tries));
}

using zor_app::LogIn;

int32_t SendOrder(ZORZovuvORI& api, int64_t request_id) {
    ZORReqCashAuctionOrderMsg* order = zor_app::NewOrder();
    const int32_t code = api.ReqCashAuctionOrder(order, request_id);
    ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    return code;
}

void Close(ZORZovuvORI* api) {
    api->Logout();
    api->Release();
    delete api;
}

// Logs C001 in and sends an order: its number, 0 without an answer without error.
int64_t LoggedInOrder(ZORZovuvORI& api, Handler& handler, int64_t request_id) {
    if (LogIn(api, "C001", "cust-pass") != 0 || !handler.WaitForLogins(1)) return 0;
    std::pair<int32_t, int64_t> answer;
    if (SendOrder(api, request_id) != 0 || !handler.WaitForAnswer(request_id, answer)) return 0;
    return answer.first == 0 ? answer.second : 0;
}

// A run on a numbering file that an earlier simulator wrote, killed with SIGKILL as soon as it
// answered two orders; the next run on the file answers the recovered object's new order with
// the number after them (a number given twice would be taken for a repeat and not answered).
void KilledOnItsNumbering(const std::string& dir, const std::string& script) {
    const std::string numbering = dir + "/numbering";
    std::ofstream(numbering) << "500000\n";
    const std::vector<std::string> on_file = {"--numbering", numbering};
    Simulator killed(dir, "killed");
    if (!Check(killed.Start(script, 0, on_file), "a run on a numbering file listens")) return;
    Handler handler;
    ZORZovuvORI* api = NewObject(handler, killed.port(), false, 100);
    const int64_t first_no = LoggedInOrder(*api, handler, 11);
    std::pair<int32_t, int64_t> answer{-1, 0};
    const bool second = SendOrder(*api, 12) == 0 && handler.WaitForAnswer(12, answer);
    Check(first_no == 500000 && second && answer.second == 500001,
          "it numbers on from the file: orders " + std::to_string(first_no) + " and " +
              std::to_string(answer.second));
    Check(killed.Kill(), "SIGKILL ends it");

    Simulator again(dir, "again");
    if (Check(again.Start(script, killed.port(), on_file), "the next run on the file listens")) {
        answer = {-1, 0};
        const bool answered = handler.WaitForLogins(2) && SendOrder(*api, 13) == 0 &&
                              handler.WaitForAnswer(13, answer);
        Check(answered && answer.first == 0 && answer.second == 500002,
              "the next run answers a new order with number " + std::to_string(answer.second) +
                  ", the one after the killed run's last");
        Check(again.Stop() == 0, "the next run ends without a fault " + again.Err());
    }
    Close(api);
}

void Run(const std::string& dir) {
    const std::string script = dir + "/gateway_script.txt";
    std::ofstream(script) << zor_app::kSimulatorScript;
    ZORProperties init;
    for (const char* key : {"common_log_path", "indicator_log_path", "io_log_path"}) {
        init.SetValue(key, (dir + "/logs").c_str());
    }
    init.SetValue("1_latency_backup_dir", (dir + "/latency").c_str());
    if (!Check(ZORZovuvORI::Init(&init) == 0, "Init")) return;

    Simulator first(dir, "first");
    if (!Check(first.Start(script, 0), "the first run listens")) return;

    // Its recovery waits long enough for the second run to come up.
    Handler tcp_handler;
    ZORZovuvORI* tcp = NewObject(tcp_handler, first.port(), false, 100);
    const int64_t first_no = LoggedInOrder(*tcp, tcp_handler, 1);
    Check(first_no != 0, "a login and an order over TCP: order " + std::to_string(first_no));
    // The version it answers as a gateway does, the script giving none.
    const std::string version = tcp->GetVersion();
    Check(version == "ZORZovuvORIVersion: ZovuvOri_V2.2.2.4, ZORVersion: V3.2.3.3.",
          "the gateway's version: " + version);

    Handler rudp_handler;
    ZORZovuvORI* rudp = NewObject(rudp_handler, first.port(), true);
    const int64_t rudp_no = LoggedInOrder(*rudp, rudp_handler, 2);
    Check(rudp_no != 0, "a login and an order over reliable UDP: order " + std::to_string(rudp_no));
    Close(rudp);

    const std::pair<const char*, const char*> refused[] = {{"C001", "wrong-pass"},
                                                           {"C999", "cust-pass"}};
    for (const auto& [cust_id, password] : refused) {
        Handler handler;
        ZORZovuvORI* api = NewObject(handler, first.port(), false);
        const int32_t code = LogIn(*api, cust_id, password);
        Check(code == ZORErrorCode::kCustLoginFail, std::string("a login of ") + cust_id +
                                                        " with " + password + " answers " +
                                                        std::to_string(code));
        Close(api);
    }

    const int first_status = first.Stop();
    Check(first_status == 0, "the first run ends with status " + std::to_string(first_status) +
                                 " " + first.Err());

    // The TCP object recovers its session with the second run and orders again.
    Simulator second(dir, "second");
    if (Check(second.Start(script, first.port()), "the second run listens on the same port")) {
        std::pair<int32_t, int64_t> answer{-1, 0};
        const bool answered = tcp_handler.WaitForLogins(2) && SendOrder(*tcp, 3) == 0 &&
                              tcp_handler.WaitForAnswer(3, answer);
        Check(answered && answer.first == 0 && answer.second > std::max(first_no, rudp_no),
              "the second run answers a new order with number " + std::to_string(answer.second) +
                  ", past the first run's " + std::to_string(first_no) + " and " +
                  std::to_string(rudp_no));
        Check(second.Stop() == 0, "the second run ends without a fault " + second.Err());
    }
    Close(tcp);
    KilledOnItsNumbering(dir, script);
    ZORZovuvORI::Stop();
}

}  // namespace

int main() {
    char dir[] = "/tmp/zor_app_simulator_XXXXXX";
    if (mkdtemp(dir) == nullptr) return 2;
    Run(dir);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
