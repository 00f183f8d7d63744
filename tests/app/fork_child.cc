// A process that called Init forks. Its child is not the library's process: however it ends
// (exit(), or returning from main with the API object in a local owner) it must end at once and
// leave the parent's session alone: over TCP and reliable UDP, with the parent idle and with a
// thread of the parent sending, the parent sees no OnRecovering, every order it sent is answered
// once and reaches the gateway, and nothing lands in its common log or journal while the child
// lives. A child that calls into the library (the daemonising shape: Init, fork, the parent
// exits, the child makes its object) gets a code at once from every call and one line on
// standard error telling it to call Init after fork(). A child forked before any Init is a
// process of its own: its Init, object and orders work. Each case is a process of its own (this
// program again) against the gateway simulator program.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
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

// The child's end leaves the parent's objects to the process, as it should: they are the
// parent's, and the leak checker finds them unreachable once the parent's threads (whose stacks
// held them) are not there to be searched.
static bool g_in_forked_child = false;
extern "C" int __lsan_is_turned_off() { return g_in_forked_child ? 1 : 0; }

namespace {

using namespace zor::zovuv_ori;
using namespace std::chrono_literals;

enum class Kind {
    kChildEnds,       // the child only ends
    kChildCalls,      // the child calls into the library, the parent waits for it
    kDaemonises,      // Init, fork, the parent exits, the child setsid()s and calls
    kForkBeforeInit,  // fork, then the child calls Init: the library is the child's
};

struct Case {
    const char* name;
    Kind kind;
    bool rudp;
    bool sending;        // a thread of the parent sends while the child lives
    bool child_returns;  // the child returns from main (its object in a local owner)
};

const Case kCases[] = {
    {"exit() in the child, parent idle, TCP", Kind::kChildEnds, false, false, false},
    {"return from main in the child, parent idle, TCP", Kind::kChildEnds, false, false, true},
    {"exit() in the child, parent sending, TCP", Kind::kChildEnds, false, true, false},
    {"return from main in the child, parent sending, TCP", Kind::kChildEnds, false, true, true},
    {"exit() in the child, parent idle, reliable UDP", Kind::kChildEnds, true, false, false},
    {"return from main in the child, parent idle, reliable UDP", Kind::kChildEnds, true, false,
     true},
    {"exit() in the child, parent sending, reliable UDP", Kind::kChildEnds, true, true, false},
    {"return from main in the child, parent sending, reliable UDP", Kind::kChildEnds, true, true,
     true},
    {"the child calls the parent's object and its own, TCP", Kind::kChildCalls, false, false,
     false},
    {"the child calls the parent's object and its own, reliable UDP", Kind::kChildCalls, true,
     false, false},
    {"fork before Init: the child's own Init, object and orders", Kind::kForkBeforeInit, false,
     false, false},
    {"Init, fork, the parent exits, the child makes its object", Kind::kDaemonises, false, false,
     false},
};

// Orders the parent sends: a burst while the child lives (sending) or before it (idle), and a
// few after it ended.
constexpr long kTcpBurst = 10000;
constexpr long kRudpBurst = 3000;
constexpr long kAfter = 200;

// What a child's calls answered, in this order.
enum Call {
    kConstruct,  // the child's own object: GetInstanceId() (0: not constructed)
    kInit,
    kLogin,          // on its own object
    kRequest,        // on its own object
    kParentRequest,  // on the parent's object
    kParentLogout,
    kParentRelease,
    kStop,
    kCalls
};
const char* const kCallNames[kCalls] = {"constructor (instance id)",
                                        "Init",
                                        "Login",
                                        "ReqCashAuctionOrder",
                                        "ReqCashAuctionOrder on the parent's object",
                                        "Logout of the parent's object",
                                        "Release of the parent's object",
                                        "Stop"};
const int32_t kExpected[kCalls] = {0,
                                   ZORErrorCode::kDupInitIsNotAllowed,
                                   ZORErrorCode::kNotStaticInit,
                                   ZORErrorCode::kNotStaticInit,
                                   ZORErrorCode::kNotStaticInit,
                                   ZORErrorCode::kNotStaticInit,
                                   ZORErrorCode::kNotStaticInit,
                                   ZORErrorCode::kNotStaticInit};

// What the case's processes leave behind however they end: kept in a shared mapping of a file.
struct Tally {
    std::atomic<long> accepted;        // the parent's orders whose call answered 0
    std::atomic<long> answered;        // their answers
    std::atomic<long> recoveries;      // the parent's OnRecovering
    std::atomic<int> child_status;     // as waitpid gave it, -1: did not end within the bound
    std::atomic<int64_t> child_ms;     // from the fork to the child's end
    std::atomic<long> log_growth;      // bytes the common log grew by while the child lived
    std::atomic<long> journal_growth;  // the journal likewise, with the parent idle
    std::atomic<int> parent_done;      // the parent's checks ran to their end
    std::atomic<int32_t> codes[kCalls];
    std::atomic<int64_t> slowest_call_ms;  // the child's slowest call
    std::atomic<int> child_done;           // the child made all its calls
    std::atomic<int> child_pid;            // for the test to end a daemonised child that hangs
};

class Answers : public ZORQuantHandler {
public:
    explicit Answers(Tally* tally) : tally_(tally) {}
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg*, const ZORRspErrorInfo*,
                               int64_t) override {
        tally_->answered.fetch_add(1);
    }
    void OnRecovering(const char*) override { tally_->recoveries.fetch_add(1); }

private:
    Tally* tally_;
};

long FileSizes(const std::string& dir, const char* part) {
    long n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (entry.path().filename().string().find(part) == std::string::npos) continue;
        n += static_cast<long>(std::filesystem::file_size(entry.path(), ec));
    }
    return n;
}

// Until `done` or `count` stops rising for `quiet` (scaled).
template <class Done>
void WaitProgress(const std::atomic<long>& count, Done done, std::chrono::milliseconds quiet) {
    long last = count.load();
    auto still = std::chrono::steady_clock::now();
    while (!done()) {
        std::this_thread::sleep_for(5ms);
        const long now = count.load();
        if (now != last) {
            last = now;
            still = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - still > zor_test::Scaled(quiet)) {
            return;
        }
    }
}

void SendOrders(ZORZovuvORI& api, Tally* tally, long first, long count) {
    ZORReqCashAuctionOrderMsg* order = zor_app::NewOrder();
    for (long id = first; id < first + count; ++id) {
        if (zor_app::SendTaken(api, order, id) != 0) break;
        tally->accepted.fetch_add(1);
    }
    ZORReqCashAuctionOrderMsg::DeleteMessage(order);
}

// The child's calls, each timed; its own object is left to its owner's end.
void ChildCalls(ZORZovuvORI* parent_api, const std::string& dir, uint16_t port, bool rudp,
                Tally* tally) {
    int64_t slowest = 0;
    auto timed = [&](Call call, auto&& body) {
        const int64_t began = zor_app::MonotonicNs();
        tally->codes[call].store(body());
        slowest = std::max<int64_t>(slowest, (zor_app::MonotonicNs() - began) / 1000000);
    };
    static Answers own(tally);
    std::unique_ptr<ZORZovuvORI> api;
    timed(kConstruct, [&] {
        api.reset(zor_app::NewObject(own, zor_app::ClientSettings(port, rudp)));
        return api->GetInstanceId();
    });
    timed(kInit, [&] { return zor_app::InitUnder(dir); });
    timed(kLogin, [&] { return zor_app::LogIn(*api); });
    ZORReqCashAuctionOrderMsg* order = zor_app::NewOrder();
    timed(kRequest, [&] { return api->ReqCashAuctionOrder(order, 1); });
    if (parent_api != nullptr) {
        timed(kParentRequest, [&] { return parent_api->ReqCashAuctionOrder(order, 2); });
        timed(kParentLogout, [&] { return parent_api->Logout(); });
        timed(kParentRelease, [&] { return parent_api->Release(); });
    } else {
        for (Call c : {kParentRequest, kParentLogout, kParentRelease}) {
            tally->codes[c].store(kExpected[c]);
        }
    }
    ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    timed(kStop, [] { return ZORZovuvORI::Stop(); });
    tally->slowest_call_ms.store(slowest);
    tally->child_done.store(1);
}

// The case's process, the parent. Returns for main to return (in the child too).
int RunCase(const Case& c, uint16_t port, const std::string& dir) {
    Tally* tally = zor_app::MapShared<Tally>(dir + "/tally");
    if (tally == nullptr) return 2;
    if (c.kind == Kind::kForkBeforeInit) {
        std::fflush(nullptr);
        const int64_t forked = zor_app::MonotonicNs();
        const pid_t child = fork();
        if (child != 0) {
            tally->child_status.store(
                zor_app::WaitEnded(child, zor_test::Scaled(std::chrono::milliseconds(60s))));
            tally->child_ms.store((zor_app::MonotonicNs() - forked) / 1000000);
            return 0;
        }
    }
    if (zor_app::InitUnder(dir) != 0) return 3;
    if (c.kind == Kind::kDaemonises) {
        std::fflush(nullptr);
        if (fork() != 0) std::exit(0);
        g_in_forked_child = true;
        tally->child_pid.store(static_cast<int>(getpid()));
        setsid();
        ChildCalls(nullptr, dir, port, c.rudp, tally);
        return 0;
    }
    Answers answers(tally);
    // The child returning from main deletes it on its way.
    std::unique_ptr<ZORZovuvORI> api(
        zor_app::NewObject(answers, zor_app::ClientSettings(port, c.rudp)));
    if (zor_app::LogIn(*api) != 0) return 4;
    if (c.kind == Kind::kForkBeforeInit) {
        SendOrders(*api, tally, 1, kAfter);
        WaitProgress(
            tally->answered, [&] { return tally->answered.load() >= kAfter; }, 5000ms);
        tally->parent_done.store(1);
        return 0;
    }
    const long burst = c.rudp ? kRudpBurst : kTcpBurst;
    // Never destroyed in the child, which has none of its thread.
    std::thread* sender = nullptr;
    if (c.sending) {
        sender = new std::thread([&] { SendOrders(*api, tally, 1, burst); });
        while (tally->accepted.load() < burst / 4) std::this_thread::sleep_for(1ms);
    } else if (c.kind == Kind::kChildEnds) {
        SendOrders(*api, tally, 1, burst);
        WaitProgress(
            tally->answered, [&] { return tally->answered.load() >= burst; }, 5000ms);
    }
    const std::string logs = dir + "/logs";
    if (!c.sending) {
        // The journal's writer is behind the answers: what the parent writes while the child
        // lives must be the parent's own. Quiet for a second: on three busy CPUs the writer
        // was seen to pause past 300 ms with records of the parent's still to write.
        const auto give_up = std::chrono::steady_clock::now() + zor_test::Scaled(30s);
        for (long last = -1, now = FileSizes(logs, "io_log");
             now != last && std::chrono::steady_clock::now() < give_up;
             now = FileSizes(logs, "io_log")) {
            last = now;
            std::this_thread::sleep_for(zor_test::Scaled(1000ms));
        }
    }
    const long log_before = FileSizes(logs, "common_log");
    const long journal_before = FileSizes(logs, "io_log");
    std::fflush(nullptr);
    const int64_t forked = zor_app::MonotonicNs();
    const pid_t child = fork();
    if (child == 0) {
        g_in_forked_child = true;
        if (c.kind == Kind::kChildCalls) ChildCalls(api.get(), dir, port, c.rudp, tally);
        if (!c.child_returns) std::exit(0);
        return 0;
    }
    tally->child_status.store(
        zor_app::WaitEnded(child, zor_test::Scaled(std::chrono::milliseconds(20s))));
    tally->child_ms.store((zor_app::MonotonicNs() - forked) / 1000000);
    tally->log_growth.store(FileSizes(logs, "common_log") - log_before);
    if (!c.sending) tally->journal_growth.store(FileSizes(logs, "io_log") - journal_before);
    if (sender != nullptr) {
        sender->join();
        delete sender;
    }
    // The session goes on as if there had been no child.
    SendOrders(*api, tally, burst + 1, kAfter);
    WaitProgress(
        tally->answered, [&] { return tally->answered.load() >= tally->accepted.load(); }, 5000ms);
    tally->parent_done.store(1);
    api.reset();
    return 0;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs case `index` as a process of its own; what went wrong, empty when nothing did.
std::string Check(const char* self, const Case& c, int index, const std::string& root,
                  const std::string& script) {
    const std::string dir = root + "/case" + std::to_string(index);
    std::filesystem::create_directories(dir + "/logs");
    Tally* tally = zor_app::MapShared<Tally>(dir + "/tally");
    if (tally == nullptr) return "no tally";
    zor_app::Simulator gateway(dir, "gateway");
    if (!gateway.Start(script, 0)) return "the simulator did not start";
    // Every process of the case holds its write end: its end of file is the last one's end.
    int ends[2];
    if (pipe(ends) != 0) return "no pipe";
    std::fflush(stdout);
    const std::string err_path = dir + "/case.err";
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        const std::string index_text = std::to_string(index);
        const std::string port_text = std::to_string(gateway.port());
        execl(self, self, "--case", index_text.c_str(), port_text.c_str(), dir.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    // The library's own promise for the parent's end: its closes end within 20 of their bounds
    // (the default heartbeat timeout, 15 s); on three busy CPUs a case took past a minute.
    const int status =
        zor_app::WaitEnded(pid, zor_test::Scaled(std::chrono::milliseconds(20 * 15s + 30s)));
    pollfd last{ends[0], POLLIN, 0};
    bool all_ended = false;
    for (char byte;;) {
        if (poll(&last, 1, static_cast<int>(zor_test::Scaled(20000ms).count())) != 1) break;
        if (read(ends[0], &byte, 1) <= 0) {
            all_ended = true;
            break;
        }
    }
    close(ends[0]);
    if (!all_ended && tally->child_pid.load() > 0) kill(tally->child_pid.load(), SIGKILL);
    gateway.Stop();
    const long received = gateway.Received("VobMsgCashAuctionOrder_v8");
    const long journalled = zor_app::JournalledOrderFrames(dir + "/logs");
    const std::string err = zor_app::Slurp(err_path);

    std::ostringstream faults;
    if (status != 0) faults << "; the case's process ended with " << status;
    if (!all_ended) faults << "; a process of the case did not end within the bound";
    if (c.kind != Kind::kDaemonises) {
        const int child = tally->child_status.load();
        if (child != 0) {
            faults << "; the child "
                   << (child == -1 ? "did not end within the bound, killed"
                                   : "ended with " + std::to_string(child));
        }
        if (tally->parent_done.load() != 1) faults << "; the parent's checks did not run";
        const long accepted = tally->accepted.load();
        const long expected =
            (c.rudp ? kRudpBurst : kTcpBurst) * (c.kind == Kind::kChildEnds) + kAfter;
        if (accepted != expected)
            faults << "; " << accepted << " of " << expected << " orders accepted";
        if (tally->recoveries.load() != 0) {
            faults << "; the parent got " << tally->recoveries.load() << " OnRecovering";
        }
        if (tally->answered.load() != accepted) {
            faults << "; " << tally->answered.load() << " answers to " << accepted << " orders";
        }
        if (received != accepted) faults << "; the gateway received " << received;
        // Fewer only where the parent's end told the journal's loss at its bound.
        if (journalled > accepted ||
            (journalled < accepted &&
             !zor_app::ToldJournalLoss(zor_app::CommonLog(dir + "/logs"), err))) {
            faults << "; the journal holds " << journalled << " orders";
        }
        if (tally->log_growth.load() != 0) {
            faults << "; the common log grew by " << tally->log_growth.load()
                   << " bytes while the child lived";
        }
        if (tally->journal_growth.load() != 0) {
            faults << "; the journal grew by " << tally->journal_growth.load()
                   << " bytes while the child lived";
        }
    }
    const bool calls = c.kind == Kind::kChildCalls || c.kind == Kind::kDaemonises;
    if (calls) {
        if (tally->child_done.load() != 1) {
            faults << "; the child's calls did not all return";
        } else {
            for (int call = 0; call < kCalls; ++call) {
                if (tally->codes[call].load() != kExpected[call]) {
                    faults << "; " << kCallNames[call] << " answered " << tally->codes[call].load()
                           << ", not " << kExpected[call];
                }
            }
        }
    }
    // Only a child that calls into the library is told, once.
    const size_t told = Count(err, "Init after fork()");
    if (told != (calls ? 1u : 0u)) {
        faults << "; standard error told the child " << told << " times: " << err;
    }
    std::printf("%s: child ended %lld ms after the fork, its slowest call %lld ms\n", c.name,
                static_cast<long long>(tally->child_ms.load()),
                static_cast<long long>(tally->slowest_call_ms.load()));
    munmap(tally, sizeof(Tally));
    const std::string text = faults.str();
    return text.empty() ? text : text.substr(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--case") == 0) {
        return RunCase(kCases[std::atoi(argv[2])], static_cast<uint16_t>(std::atoi(argv[3])),
                       argv[4]);
    }
    const zor_app::RunFolder run("zor_app_fork_", zor_app::kSimulatorScript);
    if (!run.ready()) return 2;
    const char* only = getenv("ZOR_FORK_CASE");  // one case, by its index
    int failed = 0;
    for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
        if (only != nullptr && std::atoi(only) != i) continue;
        const std::string faults = Check(run.self.c_str(), kCases[i], i, run.root, run.script);
        std::printf("%s: %s%s%s\n", faults.empty() ? "ok" : "FAILED", kCases[i].name,
                    faults.empty() ? "" : ": ", faults.c_str());
        std::fflush(stdout);
        if (!faults.empty()) ++failed;
    }
    return failed == 0 ? 0 : 1;
}
