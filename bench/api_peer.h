#pragma once

// What the benchmarks that drive the public API against a busy far side share: the simulator
// script that answers the far side's login frames, the facts of the order the far side
// acknowledges, the library started once per process with its logs in a directory of its own,
// and one API object's settings and login.

#include <immintrin.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "bench/loopback_pair.h"
#include "client/wire/orders/order_status_ack_message.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_answers.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_bench {

inline constexpr char kCust[] = "C001";
inline constexpr char kFund[] = "F001";
inline constexpr char kAccount[] = "A0001";
inline constexpr char kGatewayPassword[] = "gw-pass";
inline constexpr char kCustomerPassword[] = "cust-pass";

// The gateway user and the customer C001 (fund account F001, cash account A0001 on market 101)
// that SetApiSettings and LogIn log in as.
inline zor_test::gateway_sim::Script GatewayScript() {
    zor_test::gateway_sim::Script s;
    s.vob_user = "gw-user";
    s.vob_password = kGatewayPassword;
    s.software_version = "GW_x_V3.2.3.3";
    s.customer_password = kCustomerPassword;
    s.customer.cust_id = kCust;
    s.customer.fund_accounts = {{kFund, "B01", {{kAccount, 101, 1, 1}}}};
    return s;
}

// The order the benchmarks send, as the far side answers it: 100 of 600000 bought at 10.1.
inline zor_test::gateway_sim::OrderFacts SentOrderFacts() {
    zor_test::gateway_sim::OrderFacts o;
    o.partition = 1;
    o.business_type = 1;
    o.security_id = "600000";
    o.market_id = 101;
    o.cust_id = kCust;
    o.fund_account_id = kFund;
    o.account_id = kAccount;
    o.side = '1';
    o.price = 101000;
    o.order_qty = 10000;
    o.leaves_qty = 10000;
    return o;
}

// `ack` accepts SentOrderFacts' order; each answer then sets its own numbers.
inline void SetAccepted(zor::vob::VobMsgOrderStatusAck_v8& ack) {
    zor_test::gateway_sim::SetOrderHead(ack, SentOrderFacts());
    ack.SetExecType('1');
    ack.SetSubMessageFlag(1);
    ack.SetOrdType('2');
}

// The process's Init, once, with the logs in a new directory /tmp/zor_<tag>_XXXXXX.
struct StartedLibrary {
    bool started = false;
    std::string logs;  // the directory, once made
};
inline const StartedLibrary& StartLibrary(const std::string& tag) {
    static const StartedLibrary library = [&] {
        StartedLibrary l;
        std::string dir = "/tmp/zor_" + tag + "_XXXXXX";
        if (mkdtemp(dir.data()) == nullptr) return l;
        l.logs = dir;
        zor::zovuv_ori::ZORProperties p;
        p.SetValue("common_log_path", (dir + "/common").c_str());
        p.SetValue("indicator_log_path", (dir + "/indicator").c_str());
        p.SetValue("io_log_path", (dir + "/io").c_str());
        p.SetValue("1_latency_backup_dir", (dir + "/latency").c_str());
        l.started = zor::zovuv_ori::ZORZovuvORI::Init(&p) == 0;
        return l;
    }();
    return library;
}

// An object's settings for the far side on 127.0.0.1:`port`, its receive thread pinned to the
// receiver's CPU where there is one.
inline void SetApiSettings(zor::zovuv_ori::ZORProperties& settings, uint16_t port) {
    settings.SetValue("locations", ("127.0.0.1:" + std::to_string(port)).c_str());
    settings.SetValue("vob_user", "gw-user");
    settings.SetValue("vob_password", kGatewayPassword);
    settings.SetValue("order_way", "5");
    settings.SetValue("client_feature_code", "CFC-1");
    settings.SetValue("5_heartbeat_interval_milli", "1000");
    const int cpu = CpuFor(kReceiverCpu);
    if (cpu >= 0) settings.SetValue("recevie_thread_cpu", std::to_string(cpu).c_str());
}

// Logs C001 in through `api`: what Login answered.
inline int32_t LogIn(zor::zovuv_ori::ZORZovuvORI& api) {
    zor::zovuv_ori::ZORLoginProperty* login = zor::zovuv_ori::ZORLoginProperty::NewMessage();
    login->SetUserId(kCust);
    login->SetPassword(kCustomerPassword);
    login->SetLoginMode(1);
    login->SetBranchId("B01");
    const int32_t code = api.Login(login);
    zor::zovuv_ori::ZORLoginProperty::DeleteMessage(login);
    return code;
}

// Spins until `done()` holds: false after five seconds.
template <class Done>
bool SpinUntil(const Done& done) {
    const auto give_up = Clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (Clock::now() > give_up) return false;
        _mm_pause();
    }
    return true;
}

}  // namespace zor_bench
