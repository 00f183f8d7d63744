// The proxy client under many application threads: counters lose nothing, and a business
// client rebuilt while requests run is never used after it was freed.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/messages/records/fpga_tables.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/support/time_scale.h"
#include "tests/support/wait_until.h"
#include "zor_zovuv_ori/zor_req_messages.h"

namespace zor_test {
namespace proxy_client_concurrency_test {

using namespace zor::zovuv_ori;
using namespace std::chrono_literals;

template <class T>
struct Del {
    void operator()(T* p) const { T::DeleteMessage(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Del<T>>;

TEST(ProxyClientConcurrency, CountersStayExact) {
    constexpr int kThreads = 8;
    constexpr int kEach = 10000;
    ProxyRig rig(255, "127.0.0.1:9000", false);
    rig.state.keep_frames = false;
    rig.proxy.SetVersion("V3.2.3.3");
    rig.proxy.SetBusinessAbstractType(2);  // margin cancels go to a margin gateway
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Owned<ZORReqCashFundQueryMsg> q(ZORReqCashFundQueryMsg::NewMessage());
            Owned<ZORReqMarginCancelOrderMsg> c(ZORReqMarginCancelOrderMsg::NewMessage());
            c->SetOrigCliOrdNo(7);
            for (int i = 0; i < kEach; ++i) {
                if ((i + t) % 2 == 0) {
                    rig.proxy.ReqCashFundQuery(q.get(), i);
                } else {
                    rig.proxy.ReqMarginCancelOrder(c.get(), i);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    const uint32_t half = kThreads * kEach / 2;
    EXPECT_EQ(rig.proxy.req_query_nr.load(), half);
    EXPECT_EQ(rig.proxy.req_query_success_nr.load() + rig.proxy.req_query_fail_nr.load(), half);
    EXPECT_EQ(rig.proxy.req_order_nr.load(), half);
    EXPECT_EQ(rig.proxy.req_order_success_nr.load() + rig.proxy.req_order_fail_nr.load(), half);
}

// Each build allocates a whole TE order ring: 200 keeps the test within seconds.
constexpr uint32_t kRebuilds = StressCount(200);

// Senders that never stop, against the rebuilding thread: as many as the CPUs we may run on,
// from two to four. More only take the rebuilding thread's turns away on a small machine.
int Senders() {
    cpu_set_t cpus;
    const int n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 4;
    return std::clamp(n, 2, 4);
}

TEST(ProxyClientConcurrency, RebuildWhileRequestsRun) {
    ProxyRig rig(255, "127.0.0.1:9000", false);
    rig.state.keep_frames = false;
    rig.proxy.SetVersion("V3.2.3.3");
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> sent{0};
    std::vector<std::thread> senders;
    for (int t = 0, n = Senders(); t < n; ++t) {
        senders.emplace_back([&, t] {
            Owned<ZORReqCashAuctionOrderMsg> order(ZORReqCashAuctionOrderMsg::NewMessage(1));
            Owned<ZORReqCashFundQueryMsg> query(ZORReqCashFundQueryMsg::NewMessage());
            Owned<ZORReqCashTradeOrderQueryMsg> trades(ZORReqCashTradeOrderQueryMsg::NewMessage());
            for (int64_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                // Kept requests (the trade-order query) are never answered here: sent rarely,
                // so the maps they wait in stay small.
                if ((i + t) % 64 == 0) {
                    rig.proxy.ReqCashTradeOrderQuery(trades.get(), i);
                } else if (i % 2 == 0) {
                    rig.proxy.ReqCashAuctionOrder(order.get(), i);
                } else {
                    rig.proxy.ReqCashFundQuery(query.get(), i);
                }
                sent.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    for (uint32_t i = 0; i < kRebuilds; ++i) rig.proxy.SetVersion(i % 2 == 0 ? "V3.2.2.9" : "V3.2.3.3");
    stop = true;
    for (auto& t : senders) t.join();
    EXPECT_EQ(rig.proxy.business_builds(), kRebuilds + 1u);
    EXPECT_GT(sent.load(), 0u);
    EXPECT_EQ(rig.proxy.req_order_nr.load() + rig.proxy.req_query_nr.load(), sent.load());
}

// A request held up in its send (the kernel's buffer full) while the gateway's version changes:
// the rebuild on the receive thread returns without it, and the old client is freed only once
// the request came back out of it (ASan sees a use after free otherwise).
// How many threads of this process carry `name`.
int ThreadsNamed(const std::string& name) {
    int n = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::FILE* f = std::fopen((task.path() / "comm").c_str(), "r");
        if (f == nullptr) continue;
        char comm[32] = {};
        if (std::fgets(comm, sizeof comm, f) != nullptr && name + "\n" == comm) ++n;
        std::fclose(f);
    }
    return n;
}

TEST(ProxyClientConcurrency, RebuildDoesNotWaitForARequestBlockedInItsSend) {
    ProxyRig rig(255, "127.0.0.1:9000", false);
    rig.state.keep_frames = false;
    rig.proxy.SetVersion("V3.2.3.3");
    rig.state.block.store(true);
    std::thread sender([&] {
        Owned<ZORReqCashFundQueryMsg> query(ZORReqCashFundQueryMsg::NewMessage());
        EXPECT_EQ(rig.proxy.ReqCashFundQuery(query.get(), 1), 0);
    });
    while (rig.state.blocked.load() == 0) std::this_thread::yield();
    std::atomic<bool> rebuilt{false};
    std::thread receive([&] {
        rig.proxy.SetVersion("V3.2.2.9");
        rebuilt.store(true);
    });
    const auto give_up = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(5));
    while (!rebuilt.load() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    EXPECT_TRUE(rebuilt.load()) << "the rebuild waits for the blocked send";
    EXPECT_EQ(rig.proxy.business_builds(), 2u);
    EXPECT_EQ(rig.state.blocked.load(), 1);     // still inside the old client
    EXPECT_GE(rig.proxy.retired_pending(), 1u);  // which is not freed
    while (ThreadsNamed("zor_reclaim") == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();  // it names itself as it starts
    }
    EXPECT_EQ(ThreadsNamed("zor_reclaim"), 1) << "the reclaiming thread carries its name";
    EXPECT_EQ(rig.proxy.VobVersion(), "V3.2.2.9");
    rig.state.block.store(false);
    sender.join();
    receive.join();
    while (rig.proxy.retired_pending() != 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
    }
    EXPECT_EQ(rig.proxy.retired_pending(), 0u);
    EXPECT_EQ(rig.proxy.req_query_success_nr.load(), 1u);
}

// A request of its own thread inside the business client (as the fast order path enters it)
// until Leave(); `client` is the one it got.
class HeldRequest {
public:
    void Enter(ProxyClient& proxy) {
        thread_ = std::thread([this, &proxy] { proxy.WithBusinessClient(&Inside, this); });
        while (!inside_.load()) std::this_thread::yield();
    }
    void Leave() {
        leave_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    ~HeldRequest() { Leave(); }

    std::atomic<BusinessClientOriginal*> client{nullptr};

private:
    static ZORErrorCodeType Inside(BusinessClientOriginal* client, void* arg) {
        auto* self = static_cast<HeldRequest*>(arg);
        self->client.store(client);
        self->inside_.store(true);
        while (!self->leave_.load()) std::this_thread::yield();
        return 0;
    }

    std::atomic<bool> inside_{false};
    std::atomic<bool> leave_{false};
    std::thread thread_;
};

// A rebuild waits for the request inside the client it replaced, not for one that began on the
// new client meanwhile: once the old client's request is out, the rebuild frees it itself and
// warns of nothing, while the new client's request goes on.
TEST(ProxyClientConcurrency, RebuildWaitsOnlyForTheRequestsOfTheReplacedClient) {
    CaptureLogSink log;
    ProxyRig rig(255, "127.0.0.1:9000", false);
    rig.proxy.SetVersion("V3.2.3.3");
    // Long enough that only a request the rebuild should not wait for can outlast it.
    const auto budget = Scaled(std::chrono::seconds(5));
    rig.proxy.set_retire_wait(std::chrono::duration_cast<std::chrono::microseconds>(budget));
    BusinessClientOriginal* const replaced = rig.proxy.business_client();
    HeldRequest old_request;
    old_request.Enter(rig.proxy);
    ASSERT_EQ(old_request.client.load(), replaced);

    const uint32_t flips = rig.proxy.request_grace_flips();
    std::atomic<bool> rebuilt{false};
    std::thread receive([&] {
        rig.proxy.SetVersion("V3.2.2.9");
        rebuilt.store(true);
    });
    ASSERT_TRUE(WaitUntil([&] { return rig.proxy.request_grace_flips() != flips; }, 5000ms))
        << "the rebuild never began to wait";
    HeldRequest new_request;
    new_request.Enter(rig.proxy);
    EXPECT_NE(new_request.client.load(), replaced);
    old_request.Leave();

    EXPECT_TRUE(WaitUntil([&] { return rebuilt.load(); }, 20000ms));
    EXPECT_EQ(rig.proxy.retired_pending(), 0u) << "the replaced client waits for the new one's request";
    for (const CaptureLogSink::Line& line : log.Lines()) {
        EXPECT_FALSE(line.level == zor::api::LogLevel::kWarning &&
                     line.text.find("business client") != std::string::npos)
            << line.text;
    }
    new_request.Leave();
    receive.join();
}

// The gateway switches FPGA mode off and on again while orders and cancels run: each switch-on
// puts a new FPGA order mode in place, and the old one is freed only once no request is in it.
TEST(ProxyClientConcurrency, FpgaModeReplacedWhileOrdersRun) {
    ProxyRig rig(255, "127.0.0.1:9000", false);
    rig.state.keep_frames = false;
    rig.proxy.SetVersion("V3.2.3.3");
    rig.context.is_fpga_mode = true;
    rig.context.fpga_connected = 1;
    const auto account = fast::MakeFpgaAccountEntry("A0001", 1, 2, 3, 0x55, 4);
    const auto fill = [&] {
        rig.proxy.SetFPGAEnabled(true);
        rig.proxy.AddFPGAAccountInfo(reinterpret_cast<const uint8_t*>(account.data()));
        const int32_t security = static_cast<int32_t>(0xFFFF0007u);
        rig.proxy.SetFPGASecurityInfo(600000, &security);
    };
    fill();
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> sent{0};
    std::vector<std::thread> senders;
    for (int t = 0, n = Senders(); t < n; ++t) {
        senders.emplace_back([&, t] {
            Owned<ZORReqCashAuctionOrderMsg> order(ZORReqCashAuctionOrderMsg::NewMessage(1));
            order->SetAccountId(t % 2 == 0 ? "A0001" : "B0001");
            order->SetSecurityId("600000");
            Owned<ZORReqCashCancelOrderMsg> cancel(ZORReqCashCancelOrderMsg::NewMessage());
            cancel->SetAccountId("A0001");
            cancel->SetOrigClOrdNo(7);
            for (int64_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                if (i % 2 == 0) {
                    rig.proxy.ReqCashAuctionOrder(order.get(), i);
                } else {
                    rig.proxy.ReqCashCancelOrder(cancel.get(), i);
                }
                sent.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    for (uint32_t i = 0; i < kRebuilds; ++i) {
        rig.proxy.SetFPGAEnabled(false);
        fill();
    }
    stop = true;
    for (auto& t : senders) t.join();
    EXPECT_GT(sent.load(), 0u);
    EXPECT_EQ(rig.proxy.req_order_nr.load(), sent.load());
    ASSERT_NE(rig.proxy.business_client()->fpga_order_mode(), nullptr);
}

}  // namespace proxy_client_concurrency_test
}  // namespace zor_test
