// The API object's lifecycle operations called where an application should not, but may: from
// inside each kind of callback (an answer, a return, a query record, OnRecovering, OnLogin
// after a recovery, both on the library's threads), and a Release inside an answer while
// another thread's Logout closes the session. Each case runs in a process of its own, so
// an abort or a hang is a failed row and not a lost test binary: the operation answers, nothing
// deadlocks, no callback comes after a Release, and the process ends clean. ThreadSanitizer
// runs these too: a Release or delete from a callback hands the freeing to the teardown thread
// while the callback's thread still unwinds.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/session/log_sink.h"
#include "client/wire/queries_cash/order_query_messages.h"
#include "tests/client/core/context/context_rig.h"
#include "tests/client/core/context/holding_sink.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_desk.h"
#include "tests/gateway_sim/responders.h"
#include "tests/support/child.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define ZOR_MISUSE_LEAK_CHECK 1
#endif
#endif

namespace zor_test {
namespace callback_lifecycle_concurrency_test {

using namespace std::chrono_literals;
namespace sim = gateway_sim;
namespace zz = zor::zovuv_ori;
using zz::ZORErrorCode;

// Orders are acknowledged and half filled (an answer, then a return); order queries have three
// records on one page.
sim::Script GatewayScript() {
    sim::Script s = LoopbackGatewayScript();
    s.config = {0, 0};
    sim::DeskRules rules;
    rules.fill_percent = 50;
    sim::InstallOrderDesk(s, rules);
    s.responders[3000002] = sim::PagedResponder<zor::vob::VobMsgExtQueryOrder_v8,
                                                zor::vob::VobMsgExtQueryResultOrder_v8>(
        3, 10, [](zor::vob::VobMsgExtQueryResultOrder_v8& m, uint32_t i, int64_t n) {
            zor::vob::VobOrderArray_v8::SetClOrdNo(m, i, 1000 + n);
        });
    return s;
}

// The gateway password goes in the file: Init is given none.
const Settings kSessionSettings = {{"log_level", "4"},
                                   {"vob_password", kLoopbackGatewayPassword},
                                   {"client_feature_code", "CFC-9"},
                                   {"is_enable_indicator", "0"},
                                   {"1_max_try_times", "50"},
                                   {"3_connect_timeout_milli", "500"},
                                   {"8_get_version_waiting_time", "1"}};

enum class Op { kRelease, kLogout, kStop, kDestroy };
const char* Name(Op op) {
    switch (op) {
        case Op::kRelease:
            return "Release";
        case Op::kLogout:
            return "Logout";
        case Op::kStop:
            return "Stop";
        case Op::kDestroy:
            return "destruction";
    }
    return "?";
}

// Runs `op` on the object once, inside the first callback named `on` (for OnLogin: the first
// one after an OnRecovering, which comes on a library thread), and records what it answered
// and how many callbacks had come by then.
class MisusingHandler : public RecordingQuantHandler {
public:
    MisusingHandler(std::string on, Op op) : on_(std::move(on)), op_(op) {}

    std::atomic<zz::ZORZovuvORI*> api{nullptr};
    std::atomic<bool> done{false};
    std::atomic<int32_t> code{1};
    std::atomic<size_t> calls_at_op{0};
    // Runs in the callback before the operation (set before the object is handed over).
    std::function<void()> before_op;

private:
    void Recorded(const std::string& name) override {
        if (name == "OnRecovering") recovered_ = true;
        if (name == "OnLogin" && !recovered_) return;
        if (on_ != name || done.load()) return;
        zz::ZORZovuvORI* target = api.load();
        if (target == nullptr) return;
        if (before_op) before_op();
        switch (op_) {
            case Op::kRelease:
                code = target->Release();
                break;
            case Op::kLogout:
                code = target->Logout();
                break;
            case Op::kStop:
                code = zz::ZORZovuvORI::Stop();
                break;
            case Op::kDestroy:
                api = nullptr;
                delete target;
                code = 0;
                break;
        }
        calls_at_op = Calls().size();  // the OnLogout of Release's own logout among them
        done = true;
    }

    const std::string on_;
    const Op op_;
    std::atomic<bool> recovered_{false};
};

// The name of the calling thread.
std::string ThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Marks the end of the library's teardown thread: the first session line it writes leaves a
// thread-local object behind, whose destruction at the thread's end takes a while and then
// says so. A Stop that returns before the thread has ended lets library code run after it.
class TeardownWatch : public zor::api::LogSink {
public:
    TeardownWatch() : next_(zor::api::SetLogSink(this)) {}
    ~TeardownWatch() override { zor::api::SetLogSink(next_); }

    static std::atomic<bool> seen;   // the teardown thread wrote a line
    static std::atomic<bool> ended;  // and has ended since

    bool Enabled(zor::api::LogLevel) const override { return true; }
    void Write(zor::api::LogLevel level, const std::string& text) override {
        if (!seen.load() && ThreadName() == "zor_teardown") {
            thread_local const EndMark mark;
            seen = true;
        }
        if (next_ != nullptr && next_->Enabled(level)) next_->Write(level, text);
    }

private:
    struct EndMark {
        ~EndMark() {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ended = true;
        }
    };
    zor::api::LogSink* const next_;
};
std::atomic<bool> TeardownWatch::seen{false};
std::atomic<bool> TeardownWatch::ended{false};

// The names of the callbacks `app` has had, in order.
std::string CallNames(const RecordingQuantHandler& app) {
    std::string names;
    for (const HandlerCall& c : app.Calls()) names += c.name + " ";
    return names;
}

zz::ZORErrorCodeType SendOrder(zz::ZORZovuvORI& api, int64_t id) {
    zz::ZORReqCashAuctionOrderMsg* order = NewCustomerOrder("600000", 10.5, 100, 'a');
    const zz::ZORErrorCodeType code = api.ReqCashAuctionOrder(order, id);
    zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order);
    return code;
}

void MisuseInCallback(const std::string& on, Op op) {
    ApiRig rig(GatewayScript());
    sim::GatewaySimulator& gateway = rig.gateway.sim;
    ASSERT_TRUE(rig.Start(kSessionSettings, {}));

    const TeardownWatch watch;
    MisusingHandler app(on, op);
    zz::ZORProperties own;
    auto* api = new zz::ZORZovuvORI(&app, &own);
    ASSERT_NE(api->GetInstanceId(), 0);
    ASSERT_EQ(LogIn(*api), 0);
    app.api = api;

    if (on == "OnRecovering" || on == "OnLogin") {
        rig.server().Stop();
        std::this_thread::sleep_for(30ms);
        ASSERT_EQ(rig.server().Start(rig.gateway.port()), rig.gateway.port());
    } else if (on == "OnRspCashOrderQueryResult") {
        zz::ZORReqCashOrderQueryMsg* query = zz::ZORReqCashOrderQueryMsg::NewMessage();
        query->SetCustId("C001");
        ASSERT_EQ(api->ReqCashOrderQuery(query, 15), 0);
        zz::ZORReqCashOrderQueryMsg::DeleteMessage(query);
    } else {
        ASSERT_EQ(SendOrder(*api, 7), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return app.done.load(); }, 10s)) << "the callback never came";

    switch (op) {
        case Op::kRelease:
            EXPECT_EQ(app.code.load(), 0);
            EXPECT_EQ(SendOrder(*api, 8), ZORErrorCode::kIsReleased);
            EXPECT_EQ(api->Release(), ZORErrorCode::kIsReleased);
            delete api;  // waits for the parts the callback's Release left to free
            // Nothing after the callback that released: the rest of the query, the fill, the
            // OnLogin of the recovery, a later OnLogout.
            EXPECT_EQ(app.Calls().size(), app.calls_at_op.load()) << CallNames(app);
            break;
        case Op::kLogout:
            // Inside OnRecovering the session is not Established: the logout closes it all the
            // same or is refused with a result code.
            if (on != "OnRecovering") EXPECT_EQ(app.code.load(), 0);
            if (app.code.load() == 0) {
                EXPECT_EQ(SendOrder(*api, 8), ZORErrorCode::kNotLogin);
                EXPECT_EQ(api->Release(), 0);
            }
            delete api;
            break;
        case Op::kStop:
            EXPECT_EQ(app.code.load(), 0);
            EXPECT_EQ(SendOrder(*api, 8), ZORErrorCode::kIsStoped);
            delete api;
            break;
        case Op::kDestroy:
            EXPECT_EQ(app.api.load(), nullptr);
            break;
    }
    if (op != Op::kStop) {
        // Stop waits for the freeing aside and ends the thread that did it: no library code
        // runs after Stop, so the application may unload the library then.
        EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
        if (op == Op::kRelease || op == Op::kDestroy) {
            EXPECT_TRUE(TeardownWatch::seen.load()) << "no line from the teardown thread";
            EXPECT_TRUE(TeardownWatch::ended.load()) << "the teardown thread outlived Stop";
        }
    }
    EXPECT_TRUE(gateway.problems().empty()) << gateway.problems()[0];
#ifdef ZOR_MISUSE_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks: see the child's output";
#endif
}

TEST(Misuse, LifecycleOperationsFromInsideEachKindOfCallback) {
    const char* const kCallbacks[] = {"OnRspCashAuctionOrder", "OnRtnCashAuctionOrder",
                                      "OnRspCashOrderQueryResult", "OnRecovering", "OnLogin"};
    for (const char* on : kCallbacks) {
        for (const Op op : {Op::kRelease, Op::kLogout, Op::kStop, Op::kDestroy}) {
            SCOPED_TRACE(std::string(Name(op)) + " inside " + on);
            const int parts = PartsSoFar();
            const ChildResult r = RunInChild([&] {
                MisuseInCallback(on, op);
                return FailedSince(parts) ? 1 : 0;
            });
            EXPECT_EQ(r.exit_code, 0) << "child output:\n" << r.out << r.err;
        }
    }
}

// A process that releases its object from a callback and leaves without Stop: the library's
// unload joins the teardown thread, so it has ended before the exit handlers registered ahead
// of the library's run (and before the statics they would run beside go).
TEST(Misuse, LeavingWithoutStopAfterAReleaseFromACallbackJoinsTheTeardown) {
    const ChildResult r = RunInChild([] {
        std::atexit([] {
            if (!TeardownWatch::seen.load() || !TeardownWatch::ended.load()) _exit(3);
        });
        ApiRig rig(GatewayScript());
        if (!rig.Start(kSessionSettings, {})) return 1;
        const TeardownWatch watch;
        MisusingHandler app("OnRspCashAuctionOrder", Op::kRelease);
        zz::ZORProperties own;
        auto* api = new zz::ZORZovuvORI(&app, &own);
        if (LogIn(*api) != 0) return 1;
        app.api = api;
        if (SendOrder(*api, 7) != 0) return 1;
        if (!WaitUntil([&] { return app.done.load(); }, 10s)) return 1;
        if (app.code.load() != 0) return 2;
        rig.server().Stop();  // the test's gateway ends; the library's teardown may still run
        std::exit(0);         // the object, released, is left to the library
    });
    EXPECT_EQ(r.exit_code, 0) << "3: the teardown thread was still running at exit\n"
                              << r.out << r.err;
}

// An answer's callback releases the object while the application's Logout, on a thread of its
// own, is inside the session's close: the closing session counts as logged out, so Release
// answers 0 and the object ends released. The Logout finishes (0), every later call answers
// kIsReleased, and no callback comes after the Release, the Logout's OnLogout neither.
TEST(Misuse, ReleaseInsideAnAnswerWhileAnotherThreadsLogoutClosesTheSession) {
    InOwnProcess([] {
        ApiRig rig(GatewayScript());
        ASSERT_TRUE(rig.Start(kSessionSettings, {}));
        HoldingSink close("DoClose");
        MisusingHandler app("OnRspCashAuctionOrder", Op::kRelease);
        app.before_op = [&] { EXPECT_TRUE(close.WaitHeld(10s)) << "the Logout never closed"; };
        zz::ZORProperties own;
        auto* api = new zz::ZORZovuvORI(&app, &own);
        ASSERT_EQ(LogIn(*api), 0) << ReadLogFile(rig.library.dir(), "common");
        app.api = api;
        ASSERT_EQ(SendOrder(*api, 7), 0);
        std::atomic<int32_t> logout_code{1};
        std::thread logout([&] {
            close.Arm();
            logout_code = api->Logout();
        });
        const bool answered = WaitUntil([&] { return app.done.load(); }, 10s);
        close.Open();
        logout.join();
        ASSERT_TRUE(answered) << "the order's answer never came";

        EXPECT_EQ(app.code.load(), 0);
        EXPECT_EQ(logout_code.load(), 0);
        EXPECT_EQ(SendOrder(*api, 8), ZORErrorCode::kIsReleased);
        EXPECT_EQ(api->Release(), ZORErrorCode::kIsReleased);
        delete api;
        EXPECT_EQ(app.Calls().size(), app.calls_at_op.load()) << CallNames(app);
        EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
        EXPECT_TRUE(rig.gateway.sim.problems().empty()) << rig.gateway.sim.problems()[0];
#ifdef ZOR_MISUSE_LEAK_CHECK
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "leaks: see the child's output";
#endif
    });
}

// ---- Which thread runs which callback ---------------------------------------------------------

// Keeps the thread of each callback of the login, the recovery and the cash order; a callback
// named `hold` waits until Open().
class ThreadRecordingHandler : public RecordingQuantHandler {
public:
    explicit ThreadRecordingHandler(std::string hold = "") : hold_(std::move(hold)) {}

    std::vector<std::pair<std::string, std::thread::id>> Threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool Held() {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }

private:
    void Recorded(const std::string& name) override {
        static const std::set<std::string> kKept = {"OnLogin", "OnLogout", "OnRecovering",
                                                    "OnRspCashAuctionOrder",
                                                    "OnRtnCashAuctionOrder"};
        if (kKept.count(name) == 0) return;
        std::unique_lock<std::mutex> lock(mutex_);
        threads_.emplace_back(name, std::this_thread::get_id());
        if (name == hold_ && !held_) {
            held_ = true;
            changed_.wait(lock, [&] { return open_; });
        }
    }

    const std::string hold_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::thread::id>> threads_;
    bool held_ = false;
    bool open_ = false;
};

// What the public header and the README say of the threads: OnLogin and OnLogout inside Login
// and Logout on the caller's thread; the answers and returns of one object on one library
// thread; after a recovery OnRecovering and OnLogin on a library thread.
TEST(CallbackThreads, LoginAndLogoutCallBackOnTheCallersThreadAnswersOnALibraryThread) {
    InOwnProcess([] {
        ApiRig rig(GatewayScript());
        ASSERT_TRUE(rig.Start(kSessionSettings, {}));
        ThreadRecordingHandler app;
        zz::ZORProperties own;
        zz::ZORZovuvORI api(&app, &own);
        ASSERT_EQ(LogIn(api), 0);
        for (int64_t id = 1; id <= 2; ++id) ASSERT_EQ(SendOrder(api, id), 0);
        const auto count = [&](const std::string& name) {
            int n = 0;
            for (const auto& [called, thread] : app.Threads()) n += called == name;
            return n;
        };
        ASSERT_TRUE(WaitUntil([&] { return count("OnRtnCashAuctionOrder") >= 2; }, 10s));
        rig.server().Stop();
        std::this_thread::sleep_for(30ms);
        ASSERT_EQ(rig.server().Start(rig.gateway.port()), rig.gateway.port());
        ASSERT_TRUE(WaitUntil([&] { return count("OnLogin") >= 2; }, 10s));
        EXPECT_EQ(api.Logout(), 0);

        const std::thread::id me = std::this_thread::get_id();
        std::thread::id answers;
        bool recovered = false;
        for (const auto& [name, thread] : app.Threads()) {
            SCOPED_TRACE(name);
            if (name == "OnRecovering") {
                recovered = true;
                EXPECT_NE(thread, me);
            } else if (name == "OnLogin") {
                EXPECT_EQ(thread == me, !recovered);  // inside Login, then after the recovery
            } else if (name == "OnLogout") {
                EXPECT_EQ(thread, me);
            } else {
                EXPECT_NE(thread, me);
                if (answers == std::thread::id()) answers = thread;
                EXPECT_EQ(thread, answers) << "answers of one object on one thread";
            }
        }
        EXPECT_EQ(count("OnLogout"), 1);
        EXPECT_EQ(zz::ZORZovuvORI::Stop(), 0);
    });
}

}  // namespace callback_lifecycle_concurrency_test
}  // namespace zor_test

#undef ZOR_MISUSE_LEAK_CHECK
