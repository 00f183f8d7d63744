// Reliable UDP across a path as between two machines, as an application meets it: the library
// through its public API against the gateway simulator program on 127.0.0.1, every datagram of
// both engines crossing the project's loopback relays (tests/support/rudp_relayed_path.h), each
// way delayed 2 ms with jitter, nothing lost. Single orders, each sent once the one before was
// answered, and then a burst of orders with a cancel for 9 in 10 of them: at most 1 frame in 100
// is resent for nothing, either way (RudpRelayedPath::ResentForNothingOut). Then the same burst
// with a 50 ms blackout mid-burst: what is resent stays near what the blackout dropped. Every
// accepted request is answered exactly once and the connection never ends.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/simulator_client.h"
#include "tests/app/simulator_program.h"
#include "tests/support/rudp_relayed_path.h"
#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_req_messages.h"
#include "zor_zovuv_ori/zor_rsp_messages.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace {

using namespace zor::zovuv_ori;
using namespace std::chrono_literals;
using Path = zor_test::RudpRelayedPath::Path;

constexpr long kMaxRequests = 20000;

// Answers by request id; the order numbers answered, for their cancels (9 in 10, in a burst).
class Answers : public ZORQuantHandler {
public:
    Answers() : counts_(kMaxRequests) {}

    void OnRspCashAuctionOrder(const ZORRspCashAuctionOrderMsg* msg, const ZORRspErrorInfo*,
                               int64_t id) override {
        if (!Count(id)) return;
        std::lock_guard<std::mutex> lock(mutex_);
        ++answered_;
        if (cancelling_ && answered_ % 10 != 0 && msg != nullptr && msg->GetClOrdNo() != 0)
            to_cancel_.push_back(msg->GetClOrdNo());
        changed_.notify_all();
    }
    void OnRspCashCancelOrder(const ZORRspCashCancelOrderMsg*, const ZORRspErrorInfo*,
                              int64_t id) override {
        if (!Count(id)) return;
        std::lock_guard<std::mutex> lock(mutex_);
        ++answered_;
        changed_.notify_all();
    }
    void OnRecovering(const char*) override { recoveries.fetch_add(1); }

    void Cancelling(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelling_ = on;
    }
    std::deque<int64_t> TakeToCancel() {
        std::deque<int64_t> out;
        std::lock_guard<std::mutex> lock(mutex_);
        out.swap(to_cancel_);
        return out;
    }
    // Waits at most `slice` for `n` answers in all, or something to cancel: the answers so far.
    long Wait(long n, std::chrono::milliseconds slice) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, slice, [&] { return answered_ >= n || !to_cancel_.empty(); });
        return answered_;
    }
    // `n` answers in all, and none of them an order still to cancel.
    bool Done(long n) {
        std::lock_guard<std::mutex> lock(mutex_);
        return answered_ >= n && to_cancel_.empty();
    }

    std::atomic<long> twice{0};   // answers of a request answered before
    std::atomic<long> strays{0};  // answers of ids never sent
    std::atomic<long> recoveries{0};

private:
    bool Count(int64_t id) {
        if (id < 0 || id >= kMaxRequests) {
            strays.fetch_add(1);
            return false;
        }
        if (counts_[static_cast<size_t>(id)].fetch_add(1) != 0) {
            twice.fetch_add(1);
            return false;
        }
        return true;
    }

    std::vector<std::atomic<uint8_t>> counts_;
    std::mutex mutex_;
    std::condition_variable changed_;
    long answered_ = 0;
    bool cancelling_ = false;
    std::deque<int64_t> to_cancel_;
};

// The path's counts since the window opened.
class Window {
public:
    explicit Window(zor_test::RudpRelayedPath& path) : path_(path), at_(Now(path)) {}
    struct Counts {
        size_t out, back, repeated_out, repeated_back, resends_out, resends_back;
        uint64_t lost;  // first copies of frames, and control messages (acks above all)
        size_t for_nothing_out, for_nothing_back;
    };
    // On a path of `jitter`.
    Counts Get(std::chrono::microseconds jitter = std::chrono::microseconds(0)) const {
        const Counts now = Now(path_);
        return {now.out - at_.out,
                now.back - at_.back,
                now.repeated_out - at_.repeated_out,
                now.repeated_back - at_.repeated_back,
                now.resends_out - at_.resends_out,
                now.resends_back - at_.resends_back,
                now.lost - at_.lost,
                path_.ResentForNothingOut(at_.out, jitter),
                path_.ResentForNothingBack(at_.back, jitter)};
    }

private:
    static Counts Now(zor_test::RudpRelayedPath& p) {
        return {p.FramesOut(),
                p.FramesBack(),
                p.FramesRepeatedOut(),
                p.FramesRepeatedBack(),
                p.ResendsOut(),
                p.ResendsBack(),
                p.FirstCopiesLostOut() + p.FirstCopiesLostBack() + p.ControlLost(),
                0,
                0};
    }
    zor_test::RudpRelayedPath& path_;
    const Counts at_;
};

class Client {
public:
    Client(ZORZovuvORI& api, Answers& answers) : api_(api), answers_(answers) {
        order_ = zor_app::NewOrder();
        cancel_ = ZORReqCashCancelOrderMsg::NewMessage();
        cancel_->SetCustId("C001");
        cancel_->SetFundAccountId("F001");
        cancel_->SetBranchId("B01");
        cancel_->SetAccountId("A0001");
        cancel_->SetPassword("cust-pass");
        cancel_->SetMarketId(101);
    }
    ~Client() {
        ZORReqCashAuctionOrderMsg::DeleteMessage(order_);
        ZORReqCashCancelOrderMsg::DeleteMessage(cancel_);
    }

    // One order, then its answer: false (with the fault printed) when either fails.
    bool Single() {
        if (zor_app::SendTaken(api_, order_, next_) != 0) {
            std::printf("FAIL: order %ld not accepted\n", next_);
            return false;
        }
        ++next_;
        // One answer: a bounded wait for it, however slow the machine.
        const auto give_up = std::chrono::steady_clock::now() + zor_test::Scaled(20s);
        while (answers_.Wait(next_, 100ms) < next_) {
            if (std::chrono::steady_clock::now() > give_up) {
                std::printf("FAIL: order %ld never answered\n", next_ - 1);
                return false;
            }
        }
        return true;
    }
    // `orders` orders as fast as the calls take them, a cancel for 9 in 10 of them as their
    // answers come; `halfway` runs once half are out. Until every request is answered, or the
    // answers stop coming.
    template <class Halfway>
    bool Burst(long orders, const Halfway& halfway) {
        answers_.Cancelling(true);
        long requests = 0;
        const auto send_cancels = [&] {
            for (int64_t no : answers_.TakeToCancel()) {
                cancel_->SetOrigClOrdNo(no);
                if (api_.ReqCashCancelOrder(cancel_, next_) == 0) {
                    ++next_;
                    ++requests;
                }
            }
        };
        const long first = next_;
        for (long i = 0; i < orders; ++i) {
            if (zor_app::SendTaken(api_, order_, next_) != 0) {
                std::printf("FAIL: burst order %ld not accepted\n", i);
                return false;
            }
            ++next_;
            ++requests;
            if (i == orders / 2) halfway();
            send_cancels();
        }
        // Every order and cancel sent, and no order left to cancel.
        long seen = -1;
        for (auto progress = std::chrono::steady_clock::now();;) {
            send_cancels();
            const long answered = answers_.Wait(next_, 100ms);
            if (answers_.Done(next_)) break;
            if (answered != seen) {
                seen = answered;
                progress = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - progress > zor_test::Scaled(20s)) {
                std::printf("FAIL: %ld of %ld requests answered, then none for 20 s\n",
                            answered - first, requests);
                return false;
            }
        }
        answers_.Cancelling(false);
        return true;
    }

private:
    ZORZovuvORI& api_;
    Answers& answers_;
    ZORReqCashAuctionOrderMsg* order_;
    ZORReqCashCancelOrderMsg* cancel_;
    long next_ = 0;
};

void Print(const char* what, const Window::Counts& c) {
    std::printf(
        "%s: frames out %zu, sent again %zu (%zu resends, %zu for nothing); back %zu, sent again "
        "%zu (%zu resends, %zu for nothing); lost %llu\n",
        what, c.out, c.repeated_out, c.resends_out, c.for_nothing_out, c.back, c.repeated_back,
        c.resends_back, c.for_nothing_back, static_cast<unsigned long long>(c.lost));
}

// At most 1 frame in 100 resent for nothing, each way.
bool SeldomResent(const char* what, const Window::Counts& c) {
    bool ok = true;
    if (c.for_nothing_out * 100 > c.out) {
        std::printf("FAIL: %s: the library resent over 1 in 100 frames\n", what);
        ok = false;
    }
    if (c.for_nothing_back * 100 > c.back) {
        std::printf("FAIL: %s: the gateway resent over 1 in 100 frames\n", what);
        ok = false;
    }
    return ok;
}

// After a blackout: each frame whose first copy it dropped, or whose acknowledgement, is resent
// about once; the window behind them is not.
bool ResentAsLost(const char* what, const Window& w) {
    const Window::Counts c = w.Get();
    Print(what, c);
    if (c.lost == 0) {
        std::printf("FAIL: %s: the blackout dropped nothing\n", what);
        return false;
    }
    if (c.resends_out + c.resends_back > 2 * c.lost + 50) {
        std::printf("FAIL: %s: resent far more than the blackout dropped\n", what);
        return false;
    }
    return true;
}

int Run(const std::string& dir) {
    ZORProperties init;
    for (const char* key : {"common_log_path", "indicator_log_path", "io_log_path"}) {
        init.SetValue(key, (dir + "/logs/").c_str());
    }
    init.SetValue("1_latency_backup_dir", (dir + "/latency").c_str());
    const std::string script = dir + "/gateway_script.txt";
    std::ofstream(script) << zor_app::kSimulatorScript << "confirm_orders = 0\nfill_percent = 0\n";
    zor_app::Simulator gateway(dir, "gateway");
    if (!gateway.Start(script, 0)) return 2;
    zor_test::RudpRelayedPath path(gateway.port());
    // The login and the first orders on a quick path, which then slows (a busier gateway host,
    // another route): the timers must follow round trips longer than any they measured.
    path.Set({500us, 100us}, {500us, 100us}, 1);
    if (ZORZovuvORI::Init(&init) != 0) return 3;
    zor_app::Settings settings = zor_app::ClientSettings(path.port(), true);
    for (auto& [key, value] : settings) {
        // Room for a burst's answers arriving over a delayed path: the engine's default.
        if (key == "233_rx_ring_buffer_num") value = "4096";
    }
    settings.insert(settings.end(), {{"is_enable_io_log", "0"},
                                     {"13_threshold_num", std::to_string(kMaxRequests)},
                                     {"5_heartbeat_interval_milli", "5000"}});
    Answers answers;
    ZORZovuvORI* api = zor_app::NewObject(answers, settings);
    if (zor_app::LogIn(*api) != 0) {
        std::printf("FAIL: login\n");
        return 4;
    }
    bool ok = true;
    {
        Client client(*api, answers);
        // `alive` while every request was answered; `ok` while every bound held too.
        bool alive = true;
        for (int i = 0; i < 50 && alive; ++i) alive = client.Single();
        // A path of a few milliseconds: a shorter one is within what a loaded machine's
        // scheduling adds to a round trip at random.
        const Path paths[] = {{2000us, 400us}, {2000us, 2000us}};
        const char* names[] = {"single orders, 2 ms one way, 20 % jitter",
                               "single orders, 2 ms one way, 0 to 4 ms"};
        // Counted over both paths.
        Window::Counts singles{};
        for (int p = 0; p < 2 && alive; ++p) {
            path.Set(paths[p], paths[p], 5 + 4 * p);
            for (int i = 0; i < 10 && alive; ++i) alive = client.Single();
            const Window w(path);
            for (int i = 0; i < 200 && alive; ++i) alive = client.Single();
            const Window::Counts c = w.Get(paths[p].jitter);
            Print(names[p], c);
            singles.out += c.out;
            singles.back += c.back;
            singles.for_nothing_out += c.for_nothing_out;
            singles.for_nothing_back += c.for_nothing_back;
        }
        if (alive) ok = SeldomResent("single orders", singles) && ok;
        path.Set(paths[0], paths[0], 21);
        const Window burst(path);
        alive = alive && client.Burst(3000, [] {});
        if (alive) {
            const Window::Counts c = burst.Get(paths[0].jitter);
            Print("a burst, 2 ms one way", c);
            ok = SeldomResent("a burst", c) && ok;
        }
        // Each frame the blackout dropped is resent about once; the window behind it is not.
        std::thread blackout;
        const Window dark(path);
        alive = alive && client.Burst(3000, [&] {
            blackout = std::thread([&] {
                path.SetBlackhole(true);
                std::this_thread::sleep_for(50ms);
                path.SetBlackhole(false);
            });
        });
        if (blackout.joinable()) blackout.join();
        if (alive) ok = ResentAsLost("a burst, 2 ms one way, a 50 ms blackout", dark) && ok;
        ok = ok && alive;
    }
    std::printf("twice %ld, strays %ld, recoveries %ld\n", answers.twice.load(),
                answers.strays.load(), answers.recoveries.load());
    if (answers.twice != 0 || answers.strays != 0 || answers.recoveries != 0) {
        std::printf("FAIL: an answer twice or unasked, or the connection ended\n");
        ok = false;
    }
    api->Release();
    delete api;
    ZORZovuvORI::Stop();
    const int gateway_status = gateway.Stop();
    if (gateway_status != 0) {
        std::printf("FAIL: the gateway ended with %d\n%s", gateway_status, gateway.Err().c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}

}  // namespace

int main() {
    char made[] = "/tmp/zor_app_path_XXXXXX";
    if (mkdtemp(made) == nullptr) return 2;
    const int result = Run(made);
    std::error_code ec;
    std::filesystem::remove_all(made, ec);
    std::printf("%s\n", result == 0 ? "PASS" : "FAIL");
    return result;
}
