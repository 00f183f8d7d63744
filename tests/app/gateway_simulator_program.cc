// The installed gateway_simulator program as an application meets it, through the library's
// exported symbols only: one run answers a login and an order over reliable UDP on the port it
// printed, and refuses a wrong customer password and an unknown customer so that Login answers
// kCustLoginFail, and it ends without a fault; a second run on the same port, without
// --numbering, numbers its orders past the first run's, so an object that recovered its session
// across the restart gets the answer to its new order. A run on a --numbering file, killed with
// SIGKILL right after it answered orders, is followed by one that gives the number after the
// last it gave. A run whose script names client_timeout_milli ends a reliable-UDP client silent
// that long.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A reliable-UDP peer written by hand (the engine's handshake from one socket, which stands
// for its control address and names itself as its data address) falls silent once connected:
// the run ends the connection, sending its close, after the script's client_timeout_milli, not
// after its default of a minute.
void SilentClientEndsAfterTheScriptsTimeout(const std::string& dir) {
    constexpr int kTimeoutMs = 1000;
    const std::string script = dir + "/timeout_script.txt";
    std::ofstream(script) << zor_app::kSimulatorScript << "client_timeout_milli = " << kTimeoutMs
                          << "\n";
    Simulator timing(dir, "timing");
    if (!Check(timing.Start(script, 0), "a run with client_timeout_milli listens")) return;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof self;
    sockaddr_in gateway = self;
    gateway.sin_port = htons(timing.port());
    if (!Check(fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) == 0 &&
                   getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) == 0,
               "a socket for the silent client")) {
        if (fd >= 0) close(fd);
        return;
    }
    // Control messages: little-endian integers, the address and port as they travel.
    const auto put = [](std::string& m, size_t at, auto value) {
        std::memcpy(&m[at], &value, sizeof value);
    };
    const auto send = [&](const std::string& m) {
        sendto(fd, m.data(), m.size(), 0, reinterpret_cast<const sockaddr*>(&gateway),
               sizeof gateway);
    };
    // The next message of `type` from the gateway within `wait`; its bytes, empty when none.
    const auto next = [&](uint32_t type, std::chrono::milliseconds wait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::string();
            char m[2048];
            const ssize_t n = recv(fd, m, sizeof m, 0);
            uint32_t got = 99;
            if (n >= 4) std::memcpy(&got, m, 4);
            if (got == type) return std::string(m, static_cast<size_t>(n));
        }
    };
    constexpr uint64_t kOwnId = 4242;
    std::string sync(24, '\0');
    put(sync, 0, uint32_t{0});
    put(sync, 8, kOwnId);
    put(sync, 16, self.sin_addr.s_addr);
    put(sync, 20, self.sin_port);
    send(sync);
    const std::string answer = next(2, Scaled(5000ms));  // sync_ack
    uint64_t peer_id = 0;
    if (answer.size() >= 24) std::memcpy(&peer_id, answer.data() + 16, 8);
    if (Check(peer_id != 0, "the run answers the silent client's connect")) {
        // A heartbeat, the handshake's last leg; then nothing more.
        std::string heartbeat(24, '\0');
        put(heartbeat, 0, uint32_t{5});
        put(heartbeat, 8, peer_id);
        put(heartbeat, 16, kOwnId);
        send(heartbeat);
        const auto silent = std::chrono::steady_clock::now();
        const bool closed = !next(1, Scaled(4000ms)).empty();
        const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - silent);
        Check(closed && after.count() >= kTimeoutMs * 9 / 10,
              "the run ends a client silent for client_timeout_milli " +
                  std::to_string(kTimeoutMs) + ": its close came " +
                  (closed ? std::to_string(after.count()) + " ms" : "not") +
                  " after the silence began");
    }
    close(fd);
    Check(timing.Stop() == 0, "the run ends without a fault " + timing.Err());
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
    SilentClientEndsAfterTheScriptsTimeout(dir);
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
