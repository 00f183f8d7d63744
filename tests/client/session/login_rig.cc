/*
 * Brings a session to the point where a login step can run. The constructor binds the state,
 * connects to the in-process gateway and negotiates the version; from then on the state passes
 * messages to the steps' handlers. Run executes a step on another thread and moves the context out
 * of Establishing if the step does not finish in time.
 */
#include "tests/client/session/login_rig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "client/wire/framing.h"
#include "client/wire/session_login_messages.h"
#include "tests/client/session/tcp_loopback.h"
#include "tests/support/time_scale.h"

namespace zor_test {

void StepState::OnEvent(zor::api::Connection::EventType type, const std::string& what) {
    steps_.HandleEventHelper(this, type, what);
}

void StepState::OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) {
    // The first message of type 3 or 4 is taken as the negotiation's answer and goes no further. A
    // later one reaches the steps, as does a message of another type that comes before it.
    if (!negotiated.load() && (msg_type == 3 || msg_type == 4)) {
        negotiated.store(true);
        return;
    }
    steps_.HandleMessageHelper(this, msg_ver, msg_type, data, len);
}

namespace login_rig {

gateway_sim::AccountUnit Account(const std::string& id, uint16_t market) {
    gateway_sim::AccountUnit unit;
    unit.account_id = id;
    unit.market_id = market;
    return unit;
}

}  // namespace login_rig

gateway_sim::Script LoginRig::DefaultScript() {
    gateway_sim::Script s;
    s.vob_user = "gw-user";
    s.vob_password = "gw-pass";
    s.config.is_fpga_mode = 1;
    s.config.is_supported_fpga_upper_limit = 1;
    s.config.is_supported_function_flag = 1;
    s.customer_password = "cust-pass";
    s.customer.cust_id = "C001";
    s.customer.fund_accounts = {
        {"F001", "B01", {login_rig::Account("A0001", 101), login_rig::Account("A0002", 102)}},
        {"F002", "B01", {login_rig::Account("A0003", 101)}}};
    s.fpga_accounts.cust_id = "C001";
    // Just two of the customer's three accounts are listed for the FPGA; A0003 is not. The first
    // entry's market_id keeps its default.
    s.fpga_accounts.accounts.resize(2);
    s.fpga_accounts.accounts[0].sec_account_id = "A0001";
    s.fpga_accounts.accounts[1].sec_account_id = "A0002";
    s.fpga_accounts.accounts[1].market_id = 102;
    s.fpga_accounts.fpga_ip = "127.0.0.1";
    s.fpga_accounts.fpga_port = 7100;
    s.fpga_securities = {{"600000", 1}};
    return s;
}

zor::api::UserInfo LoginRig::DefaultUser() {
    zor::api::UserInfo u;
    u.vob_user = "gw-user";
    u.vob_password = "gw-pass";
    u.user_name = "C001";
    u.password = "cust-pass";
    u.user_type = 1;
    u.user_ext_data = "B01";
    u.extra_data = "extra";
    u.order_way = "5";
    u.client_feature_code = "CFC-1";
    u.connect_channel = 1;
    return u;
}

LoginRig::LoginRig(gateway_sim::Script script) : gateway(std::move(script)) {
    state.Bind(&context, nullptr, &connection, &dispatch, &listener);
    state.fpga_connection = &fpga;
    // The context needs its state before the connection is given the context as handler, because
    // events may arrive as soon as Connect is called.
    context.Init(&state, "Establishing");
    zor::api::Connection::InitParam param;
    param.event_handler = &context;
    param.message_handler = &context;
    EXPECT_EQ(connection.Init(param), 0);
    // The FPGA connection gets no handlers and is not connected here.
    EXPECT_EQ(fpga.Init(zor::api::Connection::InitParam()), 0);
    EXPECT_EQ(connection.Connect({"127.0.0.1", 9000, 5000}), 0);
    zor::vob::VobMsgLogin negotiation;
    negotiation.SetDefaultAppVerId("1.5.0", 5);
    EXPECT_EQ(connection.Send(negotiation.Data(), negotiation.Size()), 0);
    EXPECT_TRUE(WaitUntil([&] { return state.negotiated.load(); }));
    // The flag is set inside the message callback, so the wait above can end while that callback
    // is still running.
    EXPECT_TRUE(connection.WaitIdle());
}

LoginRig::~LoginRig() {
    // Nothing may reach the states while they go.
    connection.Close();
    fpga.Close();
    connection.WaitIdle();
}

int32_t LoginRig::Run(const std::function<int32_t()>& step) {
    std::future<int32_t> done = std::async(std::launch::async, step);
    if (done.wait_for(Scaled(std::chrono::seconds(5))) != std::future_status::ready) {
        ADD_FAILURE() << "the step is still waiting";
        LeaveEstablishing();
    }
    // Blocks until the step returns, even after a timeout; leaving Establishing is what has to
    // release it. An exception thrown by the step is rethrown here.
    return done.get();
}

void LoginRig::LeaveEstablishing() { context.SetState(&state, &other, "Close"); }

std::vector<std::string> LoginRig::Received(uint32_t msg_type) const {
    std::vector<std::string> frames;
    for (const auto& r : gateway.received()) {
        if (r.msg_type == msg_type) frames.push_back(r.bytes);
    }
    return frames;
}

}  // namespace zor_test
