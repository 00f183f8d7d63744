#pragma once

// The client's settings for a gateway simulator on 127.0.0.1: the simulator's user, short waits
// between tries and a heartbeat scaled to the machine; the simulator's customer C001 and its
// accounts, which the tests' requests name and LogInCustomer logs in.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <future>

#include "client/core/facade/proxy_client.h"
#include "client/session/properties_impl.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/support/time_scale.h"

namespace zor_test {

// Settings by key, in the order they are written.
using Settings = std::vector<std::pair<std::string, std::string>>;

inline constexpr char kLoopbackGatewayPassword[] = "gw-pass-7";
inline constexpr char kLoopbackCustomerPassword[] = "cust-pass-7";

// The gateway user and the customer C001 (fund account F001, cash account A0001 on market
// 101) that the settings and LogInCustomer log in as.
inline gateway_sim::Script LoopbackGatewayScript() {
    gateway_sim::Script s;
    s.vob_user = "gw-user";
    s.vob_password = kLoopbackGatewayPassword;
    s.software_version = "GW_x_V3.2.3.3";
    s.customer_password = kLoopbackCustomerPassword;
    s.customer.cust_id = "C001";
    s.customer.fund_accounts = {{"F001", "B01", {{"A0001", 101, 1, 1}}}};
    return s;
}

// The gateway hands over the FPGA tables: account A0001 on market 101, tagged, and security
// 600000, all behind the FPGA peer on 127.0.0.1:`fpga_port`.
inline void AddFpgaTables(gateway_sim::Script& s, uint16_t fpga_port) {
    s.config.is_fpga_mode = 1;
    s.config.is_supported_fpga_upper_limit = 1;
    s.fpga_accounts.cust_id = "C001";
    s.fpga_accounts.accounts.resize(1);
    s.fpga_accounts.accounts[0].sec_account_id = "A0001";
    s.fpga_accounts.accounts[0].market_id = 101;
    // A tagged table: its accounts go into the client's FPGA table.
    s.fpga_accounts.accounts[0].fpga_tag = 1;
    s.fpga_accounts.accounts[0].fpga_ip = "127.0.0.1";
    s.fpga_accounts.accounts[0].fpga_port = fpga_port;
    s.fpga_accounts.fpga_ip = "127.0.0.1";
    s.fpga_accounts.fpga_port = fpga_port;
    s.fpga_securities = {{"600000", 17}};
}

// The client's settings for the gateway at `location` (the gateway password apart).
inline Settings LoopbackSettings(const std::string& location) {
    using namespace std::chrono_literals;
    return {{"locations", location},
            {"vob_user", "gw-user"},
            {"order_way", "5"},
            {"client_feature_code", "CFC-1"},
            {"callback_resource_mode", "0"},
            {"1_max_try_times", "20"},
            {"2_max_try_interval_milli", "20"},
            {"3_connect_timeout_milli", "1000"},
            {"5_heartbeat_interval_milli", std::to_string(Scaled(400ms).count())},
            {"8_get_version_waiting_time", "2"}};
}

// The FPGA channel over the kit's reliable-UDP engine on 127.0.0.1, its callbacks inline.
inline Settings FpgaChannelSettings() {
    using namespace std::chrono_literals;
    return {{"fpga_bind_ip_address", "127.0.0.1"},
            {"1_is_use_udpengine", "1"},
            {"fpga_callback_resource_mode", "0"},
            {"1_fpga_heartbeat_milli", std::to_string(Scaled(400ms).count())}};
}

inline zor::api::PropertiesImpl LoopbackFacadeProperties(uint16_t port) {
    zor::api::PropertiesImpl p;
    for (const auto& [key, value] : LoopbackSettings("127.0.0.1:" + std::to_string(port))) {
        p.SetValue(key, value);
    }
    p.SetValue("vob_password", kLoopbackGatewayPassword);
    return p;
}

// Names the simulator's customer C001, its fund account F001 and cash account A0001 on market
// 101 in `m` (an order or a cancel).
template <class M>
void NameCustomerAccount(M* m) {
    m->SetCustId("C001");
    m->SetFundAccountId("F001");
    m->SetAccountId("A0001");
    m->SetMarketId(101);
}

// `m` buys `qty` of `security_id` at `price` on the customer's cash account.
template <class M>
void FillCustomerBuy(M* m, const char* security_id, double price, double qty) {
    NameCustomerAccount(m);
    m->SetSecurityId(security_id);
    m->SetSide('1');
    m->SetPrice(price);
    m->SetOrderQty(qty);
}

// Logs the simulator's customer C001 in through `proxy` (on the FPGA channel too when asked):
// success once the login answered 0 in time.
inline ::testing::AssertionResult LogInCustomer(zor::zovuv_ori::ProxyClient& proxy,
                                                bool fpga_channel = false) {
    using namespace std::chrono_literals;
    LoginPropertyPtr login(zor::zovuv_ori::ZORLoginProperty::NewMessage());
    login->SetUserId("C001");
    login->SetPassword(kLoopbackCustomerPassword);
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
