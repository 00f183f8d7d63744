// A program that ends with an object live and a burst of orders just accepted: its main returns,
// or a thread of its own calls exit(), or a callback of the library calls exit() on the
// library's thread, over TCP and over reliable UDP. Each case is a process of its own (this
// program again) against the gateway simulator program; the simulator must receive every order
// whose call answered 0, the journal must hold a frame line for each, and the process must end
// well within the bound of a close. A gateway stopped (SIGSTOP) as main returns holds the end
// for the close's bound (the heartbeat timeout) and the journal's write-out, no longer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "tests/app/app_process.h"
#include "tests/app/simulator_client.h"
#include "tests/app/simulator_program.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_req_messages.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace {

using namespace zor::zovuv_ori;
using namespace std::chrono_literals;
using zor_app::JournalledOrderFrames;
using zor_app::MapShared;
using zor_app::MonotonicNs;
using zor_app::Slurp;
using zor_app::WaitEnded;

enum class Ending { kMainReturns, kExitFromThread, kExitFromCallback };

struct Case {
    const char* name;
    bool rudp;
    Ending ending;
    long orders;
    // The process stops the gateway as the ending begins.
    bool gateway_stops;
};

const Case kCases[] = {
    {"main returns, TCP", false, Ending::kMainReturns, 20000, false},
    {"exit() from a thread, TCP", false, Ending::kExitFromThread, 20000, false},
    {"exit() from a callback, TCP", false, Ending::kExitFromCallback, 20000, false},
    {"main returns, reliable UDP", true, Ending::kMainReturns, 5000, false},
    {"exit() from a thread, reliable UDP", true, Ending::kExitFromThread, 5000, false},
    {"exit() from a callback, reliable UDP", true, Ending::kExitFromCallback, 5000, false},
    {"main returns, TCP, the gateway stopped", false, Ending::kMainReturns, 20000, true},
};

// The heartbeat of the case whose gateway stops: the close's bound is three of them.
constexpr int kStoppedHeartbeatMs = 200;

// What the case's process leaves behind however it ends: kept in a shared mapping of a file.
struct Tally {
    std::atomic<long> accepted;    // orders whose call answered 0
    std::atomic<int64_t> exit_ns;  // CLOCK_MONOTONIC when the ending began
};

// Once `armed`, the first answer ends the process from the library's thread.
class Answers : public ZORQuantHandler {
public:
    explicit Answers(Tally* tally) : tally_(tally) {}
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg*, const ZORRspErrorInfo*,
                               int64_t) override {
        Answered();
    }
    void OnRspCashOrderQueryResult(const ZORRspCashOrderQueryResultMsg*, int64_t,
                                   const ZORRspErrorInfo*, bool) override {
        Answered();
    }
    std::atomic<bool> armed{false};

private:
    void Answered() {
        if (!armed.load()) return;
        tally_->exit_ns.store(MonotonicNs());
        std::exit(0);
    }
    Tally* tally_;
};

// The object and its handler, never deleted: the process ends with them.
Answers* g_answers = nullptr;
ZORZovuvORI* g_api = nullptr;

// The case's process: the burst, then the ending. Returns only for main to return.
int RunChild(const Case& c, uint16_t port, pid_t gateway, const std::string& dir) {
    Tally* tally = MapShared<Tally>(dir + "/tally");
    if (tally == nullptr) return 2;
    if (zor_app::InitUnder(dir) != 0) return 3;
    Answers* answers = g_answers = new Answers(tally);
    zor_app::Settings settings = zor_app::ClientSettings(port, c.rudp);
    if (c.gateway_stops) {
        settings.emplace_back("5_heartbeat_interval_milli", std::to_string(kStoppedHeartbeatMs));
    }
    ZORZovuvORI* api = g_api = zor_app::NewObject(*answers, settings);
    if (zor_app::LogIn(*api) != 0) return 4;
    ZORReqCashAuctionOrderMsg* order = zor_app::NewOrder();
    for (long id = 1; id <= c.orders; ++id) {
        const int32_t code = zor_app::SendTaken(*api, order, id);
        if (code != 0) {
            std::printf("order %ld answered %d\n", id, code);
            return 5;
        }
        tally->accepted.fetch_add(1);
    }
    ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    switch (c.ending) {
        case Ending::kMainReturns:
            tally->exit_ns.store(MonotonicNs());
            if (c.gateway_stops) kill(gateway, SIGSTOP);
            return 0;
        case Ending::kExitFromThread: {
            tally->exit_ns.store(MonotonicNs());
            std::thread([] { std::exit(0); }).join();
            break;
        }
        case Ending::kExitFromCallback: {
            answers->armed.store(true);
            // Answered after every order: a callback comes after the arming in any case.
            ZORReqCashOrderQueryMsg* query = ZORReqCashOrderQueryMsg::NewMessage();
            query->SetCustId("C001");
            query->SetFundAccountId("F001");
            query->SetAccountId("A0001");
            query->SetMarketId(101);
            api->ReqCashOrderQuery(query, c.orders + 1);
            break;
        }
    }
    // The exit under way ends this thread with the process.
    for (;;) pause();
}

std::string CommonLog(const std::string& dir) {
    std::string text;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().filename().string().find("common_log") != std::string::npos) {
            text += Slurp(entry.path().string());
        }
    }
    return text;
}

struct Outcome {
    int status = -1;      // exit status, 128 + signal, or -1: did not end within the bound
    long accepted = 0;
    long received = -1;
    long journalled = 0;
    double exit_ms = -1;  // from the ending's start to the process's end
    std::string common_log;
};

Outcome RunCase(const char* self, const Case& c, int index, const std::string& root,
                const std::string& script) {
    Outcome o;
    const std::string dir = root + "/case" + std::to_string(index);
    std::filesystem::create_directories(dir + "/logs");
    Tally* tally = MapShared<Tally>(dir + "/tally");
    if (tally == nullptr) return o;
    zor_app::Simulator gateway(dir, "gateway");
    std::string own_script = script;
    if (c.gateway_stops) {
        // Its heartbeat within the client's heartbeat timeout.
        own_script = dir + "/gateway_script.txt";
        std::ofstream(own_script) << Slurp(script) << "heartbeat_milli = 50\n";
    }
    if (!gateway.Start(own_script, 0)) return o;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (c.ending == Ending::kExitFromCallback) {
            // The process ends with its connections and engines live (they wait for the
            // callback's thread): the engine's endpoint headers lie in a mapping of their own,
            // which the leak checker does not search, so what only they point to would be
            // taken for leaks.
            const char* given = getenv("ASAN_OPTIONS");
            const std::string options = std::string(given != nullptr ? given : "") + ":detect_leaks=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
        }
        const std::string index_text = std::to_string(index);
        const std::string port_text = std::to_string(gateway.port());
        const std::string pid_text = std::to_string(gateway.pid());
        execl(self, self, "--child", index_text.c_str(), port_text.c_str(), pid_text.c_str(),
              dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    o.status = WaitEnded(pid, zor_test::Scaled(std::chrono::milliseconds(60s)));
    const int64_t end_ns = MonotonicNs();
    kill(gateway.pid(), SIGCONT);
    gateway.Stop();
    o.accepted = tally->accepted.load();
    o.received = gateway.Received("VobMsgCashAuctionOrder_v8");
    o.journalled = JournalledOrderFrames(dir + "/logs");
    o.common_log = CommonLog(dir + "/logs");
    const int64_t began = tally->exit_ns.load();
    if (began != 0) o.exit_ms = static_cast<double>(end_ns - began) / 1e6;
    munmap(tally, sizeof(Tally));
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0) {
        return RunChild(kCases[std::atoi(argv[2])], static_cast<uint16_t>(std::atoi(argv[3])),
                        static_cast<pid_t>(std::atoi(argv[4])), argv[5]);
    }
    char made[] = "/tmp/zor_app_exit_XXXXXX";
    if (mkdtemp(made) == nullptr) return 2;
    const std::string root = made;
    const std::string script = root + "/gateway_script.txt";
    // The demo's script: each order answered, confirmed and filled, so the gateway reads behind
    // the burst while it answers, as a busy one does.
    std::ofstream(script) << zor_app::kSimulatorScript;
    const std::string self = zor_app::SelfPath();
    if (self.empty()) return 2;
    // The close's bound with the defaults is the heartbeat timeout, 15 s; a gateway that reads
    // everything lets the process end long before (a tenth of a second in the release build,
    // a few seconds with the sanitizers on a busy machine). A stopped one holds it for the
    // heartbeat timeout, three heartbeats, counted from its last sign of life; then the
    // journal's write-out, at most 5 s.
    const double bound_ms = static_cast<double>(zor_test::Scaled(10000ms).count());
    const double stopped_bound_ms =
        3 * kStoppedHeartbeatMs + static_cast<double>(zor_test::Scaled(5000ms).count());
    int failed = 0;
    for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
        const Case& c = kCases[i];
        const Outcome o = RunCase(self.c_str(), c, i, root, script);
        // What a stopped gateway did not take is told.
        const bool received =
            c.gateway_stops ? o.common_log.find("requests not taken by the peer") != std::string::npos
                            : o.received == o.accepted;
        const bool ok = o.status == 0 && o.accepted == c.orders && received &&
                        o.journalled >= o.accepted && o.exit_ms >= 0 &&
                        o.exit_ms <= (c.gateway_stops ? stopped_bound_ms : bound_ms);
        std::printf("%s: %s: status %d, %ld orders accepted, %ld received, %ld journalled, "
                    "ended %.0f ms after the ending began\n",
                    ok ? "ok" : "FAILED", c.name, o.status, o.accepted, o.received, o.journalled,
                    o.exit_ms);
        if (!ok) ++failed;
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return failed == 0 ? 0 : 1;
}
