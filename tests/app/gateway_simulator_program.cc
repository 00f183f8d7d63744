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

#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_req_messages.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace {

using namespace zor::zovuv_ori;
using namespace std::chrono_literals;
using zor_test::Scaled;

const char kScript[] =
    "vob_user = gw-user\n"
    "vob_password = gw-pass\n"
    "cust_id = C001\n"
    "customer_password = cust-pass\n"
    "fund_account = F001 B01 A0001:101\n";

int passed = 0;
int failed = 0;

bool Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    ++(ok ? passed : failed);
    return ok;
}

// One run of the program, its output in files of `dir`.
class Simulator {
public:
    Simulator(const std::string& dir, const std::string& name) : out_(dir + "/" + name + ".out"),
                                                                 err_(dir + "/" + name + ".err") {}

    // Starts it on `port` (0: a free one) with `more` options; false when it printed no port.
    bool Start(const std::string& script, uint16_t port,
               const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {GATEWAY_SIMULATOR_BIN, "--script", script, "--port",
                                         std::to_string(port)};
        args.insert(args.end(), more.begin(), more.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        const auto give_up = std::chrono::steady_clock::now() + Scaled(30s);
        while (std::chrono::steady_clock::now() < give_up) {
            std::ifstream in(out_);
            unsigned got = 0;
            std::string line;
            if (std::getline(in, line) &&
                std::sscanf(line.c_str(), "gateway_simulator listening on 127.0.0.1:%u", &got) ==
                    1) {
                port_ = static_cast<uint16_t>(got);
                return true;
            }
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
            std::this_thread::sleep_for(10ms);
        }
        std::printf("the simulator printed no port:\n%s", Err().c_str());
        return false;
    }
    // SIGTERM: its exit status.
    int Stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // SIGKILL: true when that ended it.
    bool Kill() {
        if (pid_ <= 0) return false;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }
    ~Simulator() { Stop(); }

    uint16_t port() const { return port_; }
    std::string Err() const {
        std::ifstream in(err_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string out_;
    std::string err_;
    pid_t pid_ = 0;
    uint16_t port_ = 0;
};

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

using Settings = std::vector<std::pair<std::string, std::string>>;

// An object for the simulator on `port`, over reliable UDP when `rudp`; its logins and
// recoveries try `tries` times, 100 ms apart.
ZORZovuvORI* NewObject(Handler& handler, uint16_t port, bool rudp, int tries = 3) {
    Settings settings = {{"locations", "127.0.0.1:" + std::to_string(port)},
                         {"vob_user", "gw-user"},
                         {"vob_password", "gw-pass"},
                         {"order_way", "5"},
                         {"client_feature_code", "CFC-1"},
                         {"callback_resource_mode", "0"},
                         {"1_max_try_times", std::to_string(tries)},
                         {"2_max_try_interval_milli", std::to_string(Scaled(100ms).count())},
                         {"3_connect_timeout_milli", "1000"}};
    if (rudp) {
        // The engine's queues and resend history sized for a test: its defaults take gigabytes.
        settings.insert(settings.end(), {{"connection_protocol", "1"},
                                         {"bind_ip_address", "127.0.0.1"},
                                         {"1_is_use_udpengine", "1"},
                                         {"3_is_rudp_ack_thread_filled_cpu", "0"},
                                         {"1_history_msg_pool_num", "1"},
                                         {"233_rx_ring_buffer_num", "64"},
                                         {"377_tx_ring_buffer_num", "64"}});
    }
    ZORProperties properties;
    for (const auto& [key, value] : settings) properties.SetValue(key.c_str(), value.c_str());
    return new ZORZovuvORI(&handler, &properties);
}

int32_t LogIn(ZORZovuvORI& api, const char* cust_id, const char* password) {
    ZORLoginProperty* login = ZORLoginProperty::NewMessage();
    login->SetUserId(cust_id);
    login->SetPassword(password);
    login->SetLoginMode(1);
    login->SetBranchId("B01");
    const int32_t code = api.Login(login);
    ZORLoginProperty::DeleteMessage(login);
    return code;
}

int32_t SendOrder(ZORZovuvORI& api, int64_t request_id) {
    ZORReqCashAuctionOrderMsg* order = ZORReqCashAuctionOrderMsg::NewMessage(1);
    order->SetCustId("C001");
    order->SetFundAccountId("F001");
    order->SetAccountId("A0001");
    order->SetMarketId(101);
    order->SetSecurityId("600000");
    order->SetSide('1');
    order->SetOrderType('2');
    order->SetPrice(10.5);
    order->SetOrderQty(100);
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
    std::ofstream(script) << kScript;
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
