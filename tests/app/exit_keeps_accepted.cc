// A program that ends with an object live and a burst of orders just accepted: its main returns,
// or a thread of its own calls exit(), or a callback of the library calls exit() on the
// library's thread, over TCP and over reliable UDP. Each case is a process of its own (this
// program again) against the gateway simulator program; the simulator must receive every order
// whose call answered 0, the journal must hold a frame line for each, and the process must end
// soon after the gateway read the last of them (or, over TCP, ended the connection once the
// client had read the answers due), no close having waited for its bound. A gateway
// stopped (SIGSTOP) as main returns holds the end for the close's bound (the heartbeat timeout)
// and the journal's write-out, no longer; one that reads slowly, answering as it reads, for many
// heartbeat timeouts is waited for until it has read everything.
//
// The shapes a service's end takes around that, each a way into the exit handler: a worker
// that releases or deletes the object while main exits, against a gateway that reads slowly
// (the close is under way when the exit begins: it is waited for); exit() from a locked
// section whose lock the answer's callback waits for (the callback is left running, one line
// names the object, the journal is written out); a SIGTERM handler that exits while its thread
// is inside an order's call (never waited for: the exit's bound for calls is stretched, so a
// wait for its own thread would hang the case); SIGTERM taken by a sigwait thread; and a thread
// of the application inside a Login at exit.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/app_process.h"
#include "tests/app/loopback_port.h"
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

enum class Ending {
    kMainReturns,
    kExitFromThread,
    kExitFromCallback,
    // A worker releases the object; main exits once the calls answer kIsReleased.
    kExitWhileReleasing,
    // A worker deletes the object; main exits once an answer came after the delete began.
    kExitWhileDeleting,
    // Main holds the book's lock, sends an order and exits once its answer's callback waits
    // for that lock.
    kExitHoldingLock,
    // A SIGTERM handler calls exit() on main while main is inside ReqCashAuctionOrder.
    kSignalInCall,
    // SIGTERM blocked before Init, taken by a thread that sigwaits and calls exit().
    kSigwaitThread,
    // Another thread is inside a Login (to a closed port, trying again and again) at exit.
    kExitWhileLoggingIn,
    // A callback releases the object (the library's teardown thread closes it); main exits
    // once that Release returned.
    kExitAfterReleaseInCallback,
};

struct Case {
    const char* name;
    bool rudp;
    Ending ending;
    long orders;
    // The process stops the gateway as the ending begins.
    bool gateway_stops;
    // The gateway reads slowly (about 4 MB/s over TCP) and the client's send buffer is small:
    // a close after the burst takes a while.
    bool slow_gateway = false;
    // The heartbeat is short and the gateway reads slower still (kCrawl*Pace): it takes several
    // heartbeat timeouts to read the burst, answering as it reads.
    bool crawls = false;
    // The gateway reads nothing while its answers wait for room (kAnswerBacklog), and the
    // client's receive buffer is small: a client that stops reading stops the gateway's.
    bool answers_wait = false;
    // (kSignalInCall) The signal lands while the call holds the connection's send lock, its
    // order queued (a seam of the test build raises it there).
    bool in_send_lock = false;
};

const Case kCases[] = {
    {"main returns, TCP", false, Ending::kMainReturns, 20000, false},
    {"exit() from a thread, TCP", false, Ending::kExitFromThread, 20000, false},
    {"exit() from a callback, TCP", false, Ending::kExitFromCallback, 20000, false},
    {"main returns, reliable UDP", true, Ending::kMainReturns, 5000, false},
    {"exit() from a thread, reliable UDP", true, Ending::kExitFromThread, 5000, false},
    {"exit() from a callback, reliable UDP", true, Ending::kExitFromCallback, 5000, false},
    {"main returns, TCP, the gateway stopped", false, Ending::kMainReturns, 20000, true},
    {"exit() while a worker releases, TCP", false, Ending::kExitWhileReleasing, 20000, false, true},
    {"exit() while a worker releases, reliable UDP", true, Ending::kExitWhileReleasing, 5000, false,
     true},
    {"exit() while a worker deletes, TCP", false, Ending::kExitWhileDeleting, 20000, false, true},
    {"exit() while a worker deletes, reliable UDP", true, Ending::kExitWhileDeleting, 5000, false,
     true},
    {"exit() holding the lock a callback waits for, TCP", false, Ending::kExitHoldingLock, 1000,
     false},
    {"exit() holding the lock a callback waits for, reliable UDP", true, Ending::kExitHoldingLock,
     1000, false},
    {"exit() from a SIGTERM handler inside an order's call, TCP", false, Ending::kSignalInCall,
     2000, false},
    {"exit() from a SIGTERM handler inside an order's call, reliable UDP", true,
     Ending::kSignalInCall, 2000, false},
    {"exit() from a SIGTERM handler while the order's call holds the send lock, TCP", false,
     Ending::kSignalInCall, 2000, false, false, false, false, true},
    {"SIGTERM taken by a sigwait thread, TCP", false, Ending::kSigwaitThread, 20000, false},
    {"exit() while a thread is inside Login, TCP", false, Ending::kExitWhileLoggingIn, 20000,
     false},
    {"main returns, TCP, the gateway reads for several heartbeat timeouts", false,
     Ending::kMainReturns, 3000, false, true, true},
    {"exit() from a callback, TCP, the gateway reads for several heartbeat timeouts", false,
     Ending::kExitFromCallback, 3000, false, true, true},
    {"exit() while a worker releases, TCP, the gateway reads for several heartbeat timeouts", false,
     Ending::kExitWhileReleasing, 3000, false, true, true},
    {"exit() once a callback released the object, TCP, the gateway reads for several heartbeat "
     "timeouts",
     false, Ending::kExitAfterReleaseInCallback, 3000, false, true, true},
    {"exit() from a callback, TCP, the gateway waits for room for its answers", false,
     Ending::kExitFromCallback, 20000, false, true, false, true},
};

// The heartbeat of the cases whose gateway stops or whose callback is left waiting: the
// close's bound (and the settling's) is three of them.
constexpr int kStoppedHeartbeatMs = 200;
// The exit's bound for calls under way in the SIGTERM cases: long enough that waiting for the
// exiting thread's own call would hang the case (a seam of the test build).
constexpr const char kCallsWaitSeam[] = "ZOR_TEST_EXIT_CALLS_WAIT_MS";
// The seam that raises SIGTERM inside the connection's send lock at the n-th send.
constexpr const char kSignalInSendSeam[] = "ZOR_TEST_SIGTERM_IN_SEND";
// The slow gateway: bytes a millisecond over TCP, messages a millisecond over reliable UDP;
// the client's send buffer in KiB.
constexpr int kSlowTcpPace = 4000;
constexpr int kSlowRudpPace = 5;
constexpr int kSmallSendBufferKiB = 64;
// The crawling gateway over TCP: a few seconds for its burst after the ending began, several
// heartbeat timeouts of its cases. (Over reliable UDP the window holds the burst back to the
// gateway's pace: the exit finds little left.)
constexpr int kCrawlTcpPace = 250;
// The exit's bound for calls under way in the crawling cases of a release (under way, or done in
// a callback): short, so that the exit's wait for that release's close outlasts its own bound
// only by following the close's progress.
constexpr int kCrawlCallsWaitMs = 300;
// The answers, in bytes, a gateway that waits for room lets wait before it stops reading (its
// send buffer too), and the client's receive buffer then, in KiB.
constexpr int kAnswerBacklog = 65536;
constexpr int kSmallReceiveBufferKiB = 64;

bool HeartbeatShort(const Case& c) {
    return c.gateway_stops || c.ending == Ending::kExitHoldingLock || c.crawls || c.answers_wait;
}
bool LeavesParts(const Case& c) {
    // The process ends with connections and engines live: see RunCase.
    return c.ending == Ending::kExitFromCallback || c.ending == Ending::kExitHoldingLock ||
           c.ending == Ending::kSignalInCall;
}

// What the case's process leaves behind however it ends: kept in a shared mapping of a file.
struct Tally {
    std::atomic<long> accepted;     // orders whose call answered 0
    std::atomic<int64_t> exit_ns;   // CLOCK_MONOTONIC when the ending began
    std::atomic<long> answers;      // order answers the handler was called with
    std::atomic<int64_t> start_ns;  // when the case's process began, before Init
};

// Once `armed`, the first answer ends the process from the library's thread. The answer to
// order `locked_id` waits for `book`.
class Answers : public ZORQuantHandler {
public:
    explicit Answers(Tally* tally) : tally_(tally) {}
    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg*, const ZORRspErrorInfo*,
                               int64_t request_id) override {
        tally_->answers.fetch_add(1);
        if (request_id == locked_id.load()) {
            waiting.store(true);
            const std::lock_guard<std::mutex> hold(book);
        }
        Answered();
    }
    void OnRspCashOrderQueryResult(const ZORRspCashOrderQueryResultMsg*, int64_t,
                                   const ZORRspErrorInfo*, bool) override {
        Answered();
    }
    std::atomic<bool> armed{false};
    // The next answer releases it from the callback; `released` once that Release returned.
    std::atomic<ZORZovuvORI*> release{nullptr};
    std::atomic<bool> released{false};
    std::mutex book;
    std::atomic<int64_t> locked_id{-1};
    std::atomic<bool> waiting{false};

private:
    void Answered() {
        if (ZORZovuvORI* api = release.exchange(nullptr)) {
            api->Release();
            released.store(true);
            return;
        }
        if (!armed.load()) return;
        tally_->exit_ns.store(MonotonicNs());
        std::exit(0);
    }
    Tally* tally_;
};

// Waits for `done`, as long as it comes within 10 s (scaled); whether it came.
template <class Done>
bool AwaitChild(Done&& done) {
    const auto give_up = std::chrono::steady_clock::now() + zor_test::Scaled(10s);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// The SIGTERM cases' state: whether main is inside an order's call, what ends the process.
std::atomic<bool> g_in_call{false};
Tally* g_tally = nullptr;

void ExitInsideCall(int) {
    // Only while main is inside the call: otherwise the next signal comes soon.
    if (!g_in_call.load()) return;
    g_tally->exit_ns.store(MonotonicNs());
    std::exit(0);
}

// An order query of the script's account: its answer is a callback.
void Query(ZORZovuvORI& api, int64_t id) {
    ZORReqCashOrderQueryMsg* query = ZORReqCashOrderQueryMsg::NewMessage();
    query->SetCustId("C001");
    query->SetFundAccountId("F001");
    query->SetAccountId("A0001");
    query->SetMarketId(101);
    api.ReqCashOrderQuery(query, id);
    ZORReqCashOrderQueryMsg::DeleteMessage(query);
}

// The object and its handler, never deleted: the process ends with them.
Answers* g_answers = nullptr;
ZORZovuvORI* g_api = nullptr;

// The case's process: the burst, then the ending. Returns only for main to return.
int RunChild(const Case& c, uint16_t port, pid_t gateway, const std::string& dir) {
    Tally* tally = MapShared<Tally>(dir + "/tally");
    if (tally == nullptr) return 2;
    g_tally = tally;
    tally->start_ns.store(MonotonicNs());
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // Before Init: every thread the library starts inherits the mask.
    if (c.ending == Ending::kSigwaitThread) pthread_sigmask(SIG_BLOCK, &term, nullptr);
    if (zor_app::InitUnder(dir) != 0) return 3;
    Answers* answers = g_answers = new Answers(tally);
    zor_app::Settings settings = zor_app::ClientSettings(port, c.rudp);
    if (HeartbeatShort(c)) {
        settings.emplace_back("5_heartbeat_interval_milli", std::to_string(kStoppedHeartbeatMs));
    }
    if (c.slow_gateway) {
        settings.emplace_back("1_socket_send_buffer_size", std::to_string(kSmallSendBufferKiB));
    }
    if (c.answers_wait) {
        settings.emplace_back("1_socket_recv_buffer_size", std::to_string(kSmallReceiveBufferKiB));
    }
    ZORZovuvORI* api = g_api = zor_app::NewObject(*answers, settings);
    if (zor_app::LogIn(*api) != 0) return 4;
    ZORReqCashAuctionOrderMsg* order = zor_app::NewOrder();
    if (c.ending == Ending::kSignalInCall) {
        struct sigaction on_term {};
        on_term.sa_handler = &ExitInsideCall;
        sigaction(SIGTERM, &on_term, nullptr);
        const pthread_t main_thread = pthread_self();
        // Signals main once the burst is under way, again and again until one lands inside a
        // call; the process ends with it. (Or the seam raises it inside the send lock.)
        if (!c.in_send_lock)
            std::thread([tally, c, main_thread] {
                while (tally->accepted.load() < c.orders) std::this_thread::sleep_for(1ms);
                for (;;) {
                    pthread_kill(main_thread, SIGTERM);
                    std::this_thread::sleep_for(1ms);
                }
            }).detach();
        for (long id = 1;; ++id) {
            g_in_call.store(true);
            const int32_t code = api->ReqCashAuctionOrder(order, id);
            g_in_call.store(false);
            if (code == 0) tally->accepted.fetch_add(1);
            if (code != 0 && code != ZORErrorCode::kConnectionError) {
                std::printf("order %ld answered %d\n", id, code);
                return 5;
            }
        }
    }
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
        case Ending::kExitFromCallback:
            answers->armed.store(true);
            // Answered after every order: a callback comes after the arming in any case.
            Query(*api, c.orders + 1);
            break;
        case Ending::kExitAfterReleaseInCallback: {
            answers->release.store(api);
            Query(*api, c.orders + 1);
            if (!AwaitChild([answers] { return answers->released.load(); })) return 6;
            tally->exit_ns.store(MonotonicNs());
            std::exit(0);
        }
        case Ending::kExitWhileReleasing: {
            std::thread([api] { api->Release(); }).detach();
            // Refused once the Release has begun: its close is under way.
            if (!AwaitChild([api] { return api->Login(nullptr) == ZORErrorCode::kIsReleased; })) {
                return 6;
            }
            tally->exit_ns.store(MonotonicNs());
            std::exit(0);
        }
        case Ending::kExitWhileDeleting: {
            std::atomic<long> answers_before{-1};
            std::thread([api, tally, &answers_before] {
                answers_before.store(tally->answers.load());
                delete api;
            }).detach();
            // An answer delivered after the delete began: its close is under way.
            if (!AwaitChild([&] {
                    const long before = answers_before.load();
                    return before >= 0 && tally->answers.load() > before;
                })) {
                return 6;
            }
            tally->exit_ns.store(MonotonicNs());
            std::exit(0);
        }
        case Ending::kExitHoldingLock: {
            const std::lock_guard<std::mutex> hold(answers->book);
            const long id = c.orders + 1;
            answers->locked_id.store(id);
            ZORReqCashAuctionOrderMsg* last = zor_app::NewOrder();
            if (zor_app::SendTaken(*api, last, id) != 0) return 5;
            tally->accepted.fetch_add(1);
            if (!AwaitChild([answers] { return answers->waiting.load(); })) return 6;
            // An error path that ends the program from the locked section.
            tally->exit_ns.store(MonotonicNs());
            std::exit(0);
        }
        case Ending::kSignalInCall:
            break;
        case Ending::kSigwaitThread: {
            std::thread([term] {
                int taken = 0;
                sigwait(&term, &taken);
                std::exit(0);
            }).detach();
            tally->exit_ns.store(MonotonicNs());
            kill(getpid(), SIGTERM);
            break;
        }
        case Ending::kExitWhileLoggingIn: {
            // Tries its connect for a long while, each refused at once.
            ZORZovuvORI* other = zor_app::NewObject(
                *answers,
                zor_app::ClientSettings(zor_app::FreeLoopbackPort(SOCK_STREAM), false, 100000));
            std::atomic<bool> logging_in{false};
            std::thread([other, &logging_in] {
                logging_in.store(true);
                zor_app::LogIn(*other);
            }).detach();
            if (!AwaitChild([&] { return logging_in.load(); })) return 6;
            tally->exit_ns.store(MonotonicNs());
            std::exit(0);
        }
    }
    // The exit under way ends this thread with the process.
    for (;;) pause();
}

struct Outcome {
    int status = -1;  // exit status, 128 + signal, or -1: did not end within the bound
    long accepted = 0;
    long received = -1;
    long journalled = 0;
    double exit_ms = -1;  // from the ending's start to the process's end
    // From the ending's start, or from the gateway's last read or its end of the connection when
    // that came later, to the process's end: the exit's own time beyond the gateway's progress.
    double after_read_ms = -1;
    // From the process's start to the ending's: the machine's pace in this case (a busy one
    // takes seconds over the burst, and over what the exit does as well).
    double before_ms = 0;
    std::string common_log;
    std::string child_err;  // the case's process's standard error
};

// CLOCK_MONOTONIC nanoseconds of the library's last line saying the gateway read everything
// and ended the connection (a lingering close's end: till then it read the answers buffered for
// it); -1 when there is none. The log's times are local wall-clock times to the millisecond.
int64_t PeerEndedNs(const std::string& log) {
    const size_t at = log.rfind("Close: the peer read everything and ended the connection");
    if (at == std::string::npos) return -1;
    const size_t line = log.rfind('\n', at);
    std::tm when{};
    int ms = 0;
    if (std::sscanf(log.c_str() + (line == std::string::npos ? 0 : line + 1),
                    "%d-%d-%d %d:%d:%d.%d", &when.tm_year, &when.tm_mon, &when.tm_mday,
                    &when.tm_hour, &when.tm_min, &when.tm_sec, &ms) != 7) {
        return -1;
    }
    when.tm_year -= 1900;
    when.tm_mon -= 1;
    when.tm_isdst = -1;
    const int64_t wall_ns =
        static_cast<int64_t>(std::mktime(&when)) * 1000000000 + static_cast<int64_t>(ms) * 1000000;
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    const int64_t real_now = static_cast<int64_t>(real.tv_sec) * 1000000000 + real.tv_nsec;
    return wall_ns - (real_now - MonotonicNs());
}

// Whether the gateway has what the case's calls accepted.
bool Received(const Case& c, const Outcome& o) {
    // What a stopped gateway did not take is told.
    if (c.gateway_stops) {
        return o.common_log.find("requests not taken by the peer") != std::string::npos;
    }
    // The call the signal interrupted may have queued its order, answering nothing.
    if (c.ending == Ending::kSignalInCall) {
        return o.received == o.accepted || o.received == o.accepted + 1;
    }
    return o.received == o.accepted;
}

// Whether a wait of a close, or the exit's for one, ended at its bound (the heartbeat timeout
// from the gateway's last progress, or the exit's for a release under way): each says so.
bool WaitedOutBound(const std::string& log) {
    for (const char* told :
         {"not taken by the peer", "did not end the connection within",
          "may not have reached the gateway", "did not end within", "not freed within"}) {
        if (log.find(told) != std::string::npos) return true;
    }
    return false;
}

// One line names the object whose callback was left running.
bool NamesLeftCallback(const std::string& log) {
    const size_t at = log.find("Exit: a callback of object 1 ");
    return at != std::string::npos && log.find("did not return", at) != std::string::npos &&
           log.find("Exit: a callback of object", at + 1) == std::string::npos;
}

Outcome RunCase(const char* self, const Case& c, int index, const std::string& root,
                const std::string& script) {
    Outcome o;
    const std::string dir = root + "/case" + std::to_string(index);
    std::filesystem::create_directories(dir + "/logs");
    Tally* tally = MapShared<Tally>(dir + "/tally");
    if (tally == nullptr) return o;
    zor_app::Simulator gateway(dir, "gateway");
    std::string own_script = script;
    if (HeartbeatShort(c)) {
        // Its heartbeat within the client's heartbeat timeout.
        own_script = dir + "/gateway_script.txt";
        std::ofstream(own_script) << Slurp(script) << "heartbeat_milli = 50\n";
    }
    std::vector<std::string> options;
    if (c.slow_gateway) {
        options = {"--tcp-read-pace", std::to_string(c.crawls ? kCrawlTcpPace : kSlowTcpPace),
                   "--rudp-read-pace", std::to_string(kSlowRudpPace)};
    }
    if (c.answers_wait) {
        options.insert(options.end(), {"--tcp-answer-backlog", std::to_string(kAnswerBacklog)});
    }
    if (!gateway.Start(own_script, 0, options)) return o;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (c.ending == Ending::kSignalInCall) setenv(kCallsWaitSeam, "600000", 1);
        // Past the login's sends, once the case's orders were accepted.
        if (c.in_send_lock) setenv(kSignalInSendSeam, std::to_string(c.orders + 100).c_str(), 1);
        if (c.crawls && (c.ending == Ending::kExitWhileReleasing ||
                         c.ending == Ending::kExitAfterReleaseInCallback)) {
            setenv(kCallsWaitSeam, std::to_string(kCrawlCallsWaitMs).c_str(), 1);
        }
        if (LeavesParts(c)) {
            // The process ends with its connections and engines live (they wait for the
            // callback's thread): the engine's endpoint headers lie in a mapping of their own,
            // which the leak checker does not search, so what only they point to would be
            // taken for leaks.
            const char* given = getenv("ASAN_OPTIONS");
            const std::string options =
                std::string(given != nullptr ? given : "") + ":detect_leaks=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
        }
        // Its standard error in a file of the case's (the journal tells its losses there),
        // shown once the case ended.
        const int err = open((dir + "/child.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0) dup2(err, STDERR_FILENO);
        const std::string index_text = std::to_string(index);
        const std::string port_text = std::to_string(gateway.port());
        const std::string pid_text = std::to_string(gateway.pid());
        execl(self, self, "--child", index_text.c_str(), port_text.c_str(), pid_text.c_str(),
              dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The library's own promise: a close that follows the gateway's progress ends within 20 of
    // its bounds (the default heartbeat timeout, 15 s), the exit's other waits within seconds.
    // On three busy CPUs a case still reading the gateway's answers took past a minute.
    o.status = WaitEnded(pid, zor_test::Scaled(std::chrono::milliseconds(20 * 15s + 30s)));
    const int64_t end_ns = MonotonicNs();
    kill(gateway.pid(), SIGCONT);
    gateway.Stop();
    o.accepted = tally->accepted.load();
    o.received = gateway.Received("VobMsgCashAuctionOrder_v8");
    o.journalled = JournalledOrderFrames(dir + "/logs");
    o.common_log = zor_app::CommonLog(dir + "/logs");
    o.child_err = Slurp(dir + "/child.err");
    std::fputs(o.child_err.c_str(), stderr);
    const int64_t began = tally->exit_ns.load();
    if (began != 0) {
        o.exit_ms = static_cast<double>(end_ns - began) / 1e6;
        if (tally->start_ns.load() != 0) {
            o.before_ms = static_cast<double>(began - tally->start_ns.load()) / 1e6;
        }
        // A gateway ends its side once it wrote the answers due, and the client reads those
        // still buffered for it after that: the close follows both, up to the library's line
        // that the peer ended.
        o.after_read_ms = static_cast<double>(end_ns - std::max({began, gateway.LastReceivedNs(),
                                                                 gateway.LastEndedNs(),
                                                                 PeerEndedNs(o.common_log)})) /
                          1e6;
    }
    munmap(tally, sizeof(Tally));
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--child") == 0) {
        return RunChild(kCases[std::atoi(argv[2])], static_cast<uint16_t>(std::atoi(argv[3])),
                        static_cast<pid_t>(std::atoi(argv[4])), argv[5]);
    }
    // The demo's script: each order answered, confirmed and filled, so the gateway reads behind
    // the burst while it answers, as a busy one does.
    const zor_app::RunFolder run("zor_app_exit_", zor_app::kSimulatorScript);
    if (!run.ready()) return 2;
    // The close's bound with the defaults is the heartbeat timeout, 15 s, counted from the
    // gateway's last progress: a gateway that keeps reading is waited for however long its
    // reading takes on a busy machine, and once it has read the last order the process ends
    // soon (a tenth of a second in the release build, a few seconds with the sanitizers on a
    // busy machine), no wait having run to its bound. A stopped one holds the end for the
    // heartbeat timeout, three heartbeats, counted from its last sign of life; then the
    // journal's write-out, at most 5 s.
    const double bound_ms = static_cast<double>(zor_test::Scaled(10000ms).count());
    const double stopped_bound_ms =
        3 * kStoppedHeartbeatMs + static_cast<double>(zor_test::Scaled(5000ms).count());
    // A callback, or a call, that does not return holds the exit for the exit's 3 s bound, then
    // the settling's (three heartbeats) and the journal's write-out (within the margin above).
    const double left_bound_ms = 3000 + 3 * kStoppedHeartbeatMs + bound_ms;
    int failed = 0;
    for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
        const Case& c = kCases[i];
        const Outcome o = RunCase(run.self.c_str(), c, i, run.root, run.script);
        // The settling after a callback left running waits out its bound for the gateway's
        // end: the callback holds the thread that would read it.
        const bool bound_due = c.gateway_stops || c.ending == Ending::kExitHoldingLock;
        // Each bound also gives the exit twice as long as the case took before its ending: a
        // machine that took seconds over the burst takes as long over reading the answers
        // still buffered for it, the journal's write-out and the process's end (on three CPUs
        // shared with busy loops and other tests, 21 s after the gateway's end, 10 s before).
        const double pace = 2 * o.before_ms;
        const bool ok =
            o.status == 0 && o.accepted >= c.orders && Received(c, o) &&
            (o.journalled >= o.accepted || zor_app::ToldJournalLoss(o.common_log, o.child_err)) &&
            o.exit_ms >= 0 &&
            (c.gateway_stops ? o.exit_ms <= stopped_bound_ms + pace
             : c.ending == Ending::kExitHoldingLock || c.ending == Ending::kExitWhileLoggingIn
                 ? o.after_read_ms <= left_bound_ms + pace
                 : o.after_read_ms <= bound_ms + pace) &&
            (bound_due || !WaitedOutBound(o.common_log)) &&
            (c.ending != Ending::kExitHoldingLock || NamesLeftCallback(o.common_log));
        std::printf(
            "%s: %s: status %d, %ld orders accepted, %ld received, %ld journalled, "
            "ended %.0f ms after the ending began, %.0f ms after the gateway's last "
            "read (%.0f ms before the ending)\n",
            ok ? "ok" : "FAILED", c.name, o.status, o.accepted, o.received, o.journalled, o.exit_ms,
            o.after_read_ms, o.before_ms);
        if (!ok) {
            ++failed;
            // What the library said of the end.
            std::istringstream lines(o.common_log);
            for (std::string line; std::getline(lines, line);) {
                if (line.find("Exit") != std::string::npos ||
                    line.find("Close") != std::string::npos) {
                    std::printf("  %s\n", line.c_str());
                }
            }
        }
    }
    return failed == 0 ? 0 : 1;
}
