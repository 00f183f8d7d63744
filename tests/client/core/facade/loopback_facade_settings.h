#pragma once

// The business facade's settings for a gateway simulator on 127.0.0.1: the simulator's user,
// short waits between tries and a heartbeat scaled to the machine.

#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include <future>

#include "client/core/facade/proxy_client.h"
#include "client/session/properties_impl.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/support/time_scale.h"

namespace zor_test {

// The gateway user and the customer C001 (fund account F001, cash account A0001 on market
// 101) that the settings and LogInCustomer log in as.
inline gateway_sim::Script LoopbackGatewayScript() {
    gateway_sim::Script s;
    s.vob_user = "gw-user";
    s.vob_password = "gw-pass-7";
    s.software_version = "GW_x_V3.2.3.3";
    s.customer_password = "cust-pass-7";
    s.customer.cust_id = "C001";
    s.customer.fund_accounts = {{"F001", "B01", {{"A0001", 101, 1, 1}}}};
    return s;
}

inline zor::api::PropertiesImpl LoopbackFacadeProperties(uint16_t port) {
    using namespace std::chrono_literals;
    zor::api::PropertiesImpl p;
    p.SetValue("locations", "127.0.0.1:" + std::to_string(port));
    p.SetValue("vob_user", "gw-user");
    p.SetValue("vob_password", "gw-pass-7");
    p.SetValue("order_way", "5");
    p.SetValue("client_feature_code", "CFC-1");
    p.SetValue("callback_resource_mode", "0");
    p.SetValue("1_max_try_times", "20");
    p.SetValue("2_max_try_interval_milli", "20");
    p.SetValue("3_connect_timeout_milli", "1000");
    p.SetValue("5_heartbeat_interval_milli", std::to_string(Scaled(400ms).count()));
    p.SetValue("8_get_version_waiting_time", "2");
    return p;
}

// Logs the simulator's customer C001 in through `proxy` (on the FPGA channel too when asked):
// success once the login answered 0 in time.
inline ::testing::AssertionResult LogInCustomer(zor::zovuv_ori::ProxyClient& proxy,
                                                bool fpga_channel = false) {
    using namespace std::chrono_literals;
    LoginPropertyPtr login(zor::zovuv_ori::ZORLoginProperty::NewMessage());
    login->SetUserId("C001");
    login->SetPassword("cust-pass-7");
    login->SetLoginMode(1);
    login->SetBranchId("B01");
    if (fpga_channel) login->SetConnectChannel(1);
    std::future<int32_t> done =
        std::async(std::launch::async, [&] { return proxy.Login(login.get()); });
    if (done.wait_for(Scaled(10s)) != std::future_status::ready) {
        return ::testing::AssertionFailure() << "no login answer";
    }
    const int32_t result = done.get();
    if (result != 0) return ::testing::AssertionFailure() << "login gave " << result;
    return ::testing::AssertionSuccess();
}

}  // namespace zor_test
