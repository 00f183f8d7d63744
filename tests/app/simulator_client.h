#pragma once

// An application's side of the gateway_simulator program (simulator_program.h): the settings of
// an object for it, C001's login and a buy order of C001.

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/time_scale.h"
#include "zor_zovuv_ori/zor_req_messages.h"
#include "zor_zovuv_ori/zor_zovuv_ori.h"

namespace zor_app {

using Settings = std::vector<std::pair<std::string, std::string>>;

// An object for the simulator on `port`, over reliable UDP when `rudp`; its logins and
// recoveries try `tries` times, 100 ms apart.
inline Settings ClientSettings(uint16_t port, bool rudp, int tries = 3) {
    using namespace std::chrono_literals;
    Settings settings = {{"locations", "127.0.0.1:" + std::to_string(port)},
                         {"vob_user", "gw-user"},
                         {"vob_password", "gw-pass"},
                         {"order_way", "5"},
                         {"client_feature_code", "CFC-1"},
                         {"callback_resource_mode", "0"},
                         {"1_max_try_times", std::to_string(tries)},
                         {"2_max_try_interval_milli",
                          std::to_string(zor_test::Scaled(100ms).count())},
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
    return settings;
}

// Init with the logs under `dir`/logs/ and the latency backup in `dir`/latency: what it answered.
inline int32_t InitUnder(const std::string& dir) {
    zor::zovuv_ori::ZORProperties init;
    for (const char* key : {"common_log_path", "indicator_log_path", "io_log_path"}) {
        init.SetValue(key, (dir + "/logs/").c_str());
    }
    init.SetValue("1_latency_backup_dir", (dir + "/latency").c_str());
    return zor::zovuv_ori::ZORZovuvORI::Init(&init);
}

inline zor::zovuv_ori::ZORZovuvORI* NewObject(zor::zovuv_ori::ZORQuantHandler& handler,
                                              const Settings& settings) {
    zor::zovuv_ori::ZORProperties properties;
    for (const auto& [key, value] : settings) properties.SetValue(key.c_str(), value.c_str());
    return new zor::zovuv_ori::ZORZovuvORI(&handler, &properties);
}

inline int32_t LogIn(zor::zovuv_ori::ZORZovuvORI& api, const char* cust_id = "C001",
                     const char* password = "cust-pass") {
    zor::zovuv_ori::ZORLoginProperty* login = zor::zovuv_ori::ZORLoginProperty::NewMessage();
    login->SetUserId(cust_id);
    login->SetPassword(password);
    login->SetLoginMode(1);
    login->SetBranchId("B01");
    const int32_t code = api.Login(login);
    zor::zovuv_ori::ZORLoginProperty::DeleteMessage(login);
    return code;
}

// A limit buy of 100 600000 at 10.5 for C001; the caller deletes it.
inline zor::zovuv_ori::ZORReqCashAuctionOrderMsg* NewOrder() {
    auto* order = zor::zovuv_ori::ZORReqCashAuctionOrderMsg::NewMessage(1);
    order->SetCustId("C001");
    order->SetFundAccountId("F001");
    order->SetAccountId("A0001");
    order->SetMarketId(101);
    order->SetSecurityId("600000");
    order->SetSide('1');
    order->SetOrderType('2');
    order->SetPrice(10.5);
    order->SetOrderQty(100);
    return order;
}

// Sends `order`, again at once after each -6 (kConnectionError: the send queue is full) for at
// most 10 s (scaled): what the call answered last.
inline int32_t SendTaken(zor::zovuv_ori::ZORZovuvORI& api,
                         const zor::zovuv_ori::ZORReqCashAuctionOrderMsg* order, int64_t id) {
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + zor_test::Scaled(10s);
    int32_t code = api.ReqCashAuctionOrder(order, id);
    while (code == zor::zovuv_ori::ZORErrorCode::kConnectionError &&
           std::chrono::steady_clock::now() < give_up) {
        std::this_thread::yield();
        code = api.ReqCashAuctionOrder(order, id);
    }
    return code;
}

}  // namespace zor_app
