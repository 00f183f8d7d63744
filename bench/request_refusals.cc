// What the account-family check costs the cash order path: a TE order through the business
// client onto a session state that takes every frame, with the gateway's family known (the
// check runs on every order) against the same path with no family known (the check skipped,
// as before there was one), measured in turns in the same run.
//
// Counters: ns_per_order (ours), unchecked_ns_per_order (the baseline) and x_unchecked = ours
// over the baseline.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "client/core/business/business_client.h"
#include "client/session/states/session_state_context.h"
#include "tests/client/session/test_states.h"
#include "zor_zovuv_ori/zor_req_cash_order_messages.h"

namespace {

namespace zz = zor::zovuv_ori;
using Clock = std::chrono::steady_clock;

// One API object's business client on a cash gateway; `checked` false forgets the family, so
// the senders skip the check.
struct Client {
    explicit Client(bool checked) {
        context.Init(&state, "bench");
        context.business_abstract_type.store(1);
        zz::BusinessInitArg arg;
        arg.instance_id = 1;
        arg.order_way = "1";
        arg.client_feature_code = "BENCH";
        arg.context = &context;
        client.Init(arg);
        if (!checked) {
            const_cast<zz::GeneralInitParam&>(client.init_param()).business_abstract_type =
                nullptr;
        }
        order = zz::ZORReqCashAuctionOrderMsg::NewMessage(1);
        order->SetCustId("C001");
        order->SetAccountId("A0001");
        order->SetSecurityId("600000");
        order->SetMarketId(101);
        order->SetSide('1');
        order->SetPrice(10.5);
        order->SetOrderQty(100);
    }
    ~Client() { zz::ZORReqCashAuctionOrderMsg::DeleteMessage(order); }

    // Nanoseconds for `n` orders.
    double Send(int n) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < n; ++i) {
            benchmark::DoNotOptimize(client.ReqCashAuctionOrder(order, i));
        }
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }

    // Established, and every send succeeds.
    zor_test::TestState state{zor::api::kSessionEstablished};
    zor::api::SessionStateContext context;
    zz::BusinessClientOriginal client;
    zz::ZORReqCashAuctionOrderMsg* order = nullptr;
};

void BM_CashOrderFamilyCheck(benchmark::State& state) {
    constexpr int kBatch = 2000;
    Client checked(true);
    Client unchecked(false);
    checked.Send(kBatch);  // warm both rings' first pages
    unchecked.Send(kBatch);
    double ours = 0;
    double baseline = 0;
    int64_t orders = 0;
    for (auto _ : state) {
        ours += checked.Send(kBatch);
        baseline += unchecked.Send(kBatch);
        orders += kBatch;
    }
    state.counters["ns_per_order"] = ours / static_cast<double>(orders);
    state.counters["unchecked_ns_per_order"] = baseline / static_cast<double>(orders);
    state.counters["x_unchecked"] = baseline > 0 ? ours / baseline : 0;
}
BENCHMARK(BM_CashOrderFamilyCheck)->MinTime(1.0);

}  // namespace
