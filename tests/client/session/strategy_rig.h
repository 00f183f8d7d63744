#pragma once

// A login strategy at work against the gateway simulator, for the strategy tests: an
// establishing state (user or anonymous) whose main connection reaches the simulator in process
// and whose messages and events go to one strategy once the version is negotiated, as the real
// state routes them; a context holding the state; the client core's dispatch and listener as
// recorders.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/session/states/session_establishing_state_anon.h"
#include "client/session/states/session_establishing_state_user.h"
#include "client/session/states/session_state_context.h"
#include "client/session/strategies/anon_establishing_strategy_factory.h"
#include "client/session/strategies/user_establishing_strategy_factory.h"
#include "client/session/user_info.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/login_rig.h"
#include "tests/client/session/recording_handlers.h"
#include "tests/client/session/tcp_loopback.h"
#include "tests/gateway_sim/fake_connection.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/support/time_scale.h"

namespace zor_test {

// Routes what the connection delivers to `strategy`: the first login answer or logout is the
// negotiation's, everything after goes to the strategy.
template <class Base>
class RoutingState : public Base {
public:
    using Strategy = typename std::remove_pointer_t<decltype(Base::strategy.load())>;

    int32_t Establish(const std::vector<zor::api::Location>&, uint32_t, uint32_t, uint32_t,
                      uint32_t, zor::api::UserInfo&) override {
        return 0;
    }
    int32_t Close() override { return 0; }
    using zor::api::SessionState::Send;
    int32_t Send(const char*, uint32_t) override { return 0; }
    int32_t Recover() override { return 0; }
    void OnEvent(zor::api::Connection::EventType type, const std::string& what) override {
        Strategy* s = route.load();
        if (s != nullptr) s->HandleEvent(this, type, what);
    }
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override {
        if (!negotiated.load() && (msg_type == 3 || msg_type == 4)) {
            negotiated.store(true);
            return;
        }
        Strategy* s = route.load();
        if (s != nullptr) s->HandleMessage(this, msg_ver, msg_type, data, len);
    }

    std::atomic<bool> negotiated{false};
    std::atomic<Strategy*> route{nullptr};
};

using UserRoutingState = RoutingState<zor::zovuv_ori::SessionEstablishingStateUser>;
using AnonRoutingState = RoutingState<zor::zovuv_ori::SessionEstablishingStateAnon>;

template <class State>
class StrategyRig {
public:
    using Strategy = typename State::Strategy;

    explicit StrategyRig(gateway_sim::Script script = LoginRig::DefaultScript())
        : gateway(std::move(script)) {
        state.Bind(&context, nullptr, &connection, &dispatch, &listener);
        state.fpga_connection = &fpga;
        context.Init(&state, "Establishing");
        context.function_flag = 5;
        zor::api::Connection::InitParam param;
        param.event_handler = &context;
        param.message_handler = &context;
        EXPECT_EQ(connection.Init(param), 0);
        EXPECT_EQ(fpga.Init(zor::api::Connection::InitParam()), 0);
        EXPECT_EQ(connection.Connect({"127.0.0.1", 9000, 5000}), 0);
        zor::vob::VobMsgLogin negotiation;
        negotiation.SetDefaultAppVerId("1.5.0", 5);
        EXPECT_EQ(connection.Send(negotiation.Data(), negotiation.Size()), 0);
        EXPECT_TRUE(WaitUntil([&] { return state.negotiated.load(); }));
        EXPECT_TRUE(connection.WaitIdle());
    }
    ~StrategyRig() {
        connection.Close();
        fpga.Close();
        connection.WaitIdle();
    }
    StrategyRig(const StrategyRig&) = delete;
    StrategyRig& operator=(const StrategyRig&) = delete;

    // DoStrategy of `strategy` on a thread of its own, as the login runs on the application's;
    // one still waiting after five (scaled) seconds fails the test and is ended by moving the
    // session on.
    int32_t Login(Strategy* strategy, uint32_t heartbeat_milli = 5000) {
        state.route.store(strategy);
        std::future<int32_t> done = std::async(std::launch::async, [&] {
            return strategy->DoStrategy(&state, user, heartbeat_milli);
        });
        if (done.wait_for(Scaled(std::chrono::seconds(5))) != std::future_status::ready) {
            ADD_FAILURE() << "the login is still waiting";
            context.SetState(&state, &other, "Close");
        }
        const int32_t result = done.get();
        // What the gateway answered last has reached the strategy.
        EXPECT_TRUE(connection.WaitIdle());
        return result;
    }
    // The types the gateway received after the negotiation, in order.
    std::vector<uint32_t> Sent() const {
        std::vector<uint32_t> types = gateway.received_types();
        if (!types.empty()) types.erase(types.begin());
        return types;
    }
    std::vector<std::string> Received(uint32_t msg_type) const {
        std::vector<std::string> frames;
        for (const auto& r : gateway.received()) {
            if (r.msg_type == msg_type) frames.push_back(r.bytes);
        }
        return frames;
    }
    std::vector<uint32_t> Dispatched() const {
        std::vector<uint32_t> types;
        for (const auto& m : dispatch.messages()) types.push_back(m.msg_type);
        return types;
    }

    gateway_sim::GatewaySimulator gateway;
    gateway_sim::GatewaySimulator fpga_gateway;
    RecordingDispatch dispatch;
    RecordingSessionEvents listener;
    State state;
    OtherState other;
    zor::api::SessionStateContext context;
    zor::api::UserInfo user = LoginRig::DefaultUser();
    // Last: their threads call into everything above, and stop first.
    gateway_sim::FakeConnection fpga{fpga_gateway};
    gateway_sim::FakeConnection connection{gateway};
};

using UserRig = StrategyRig<UserRoutingState>;
using AnonRig = StrategyRig<AnonRoutingState>;

// Whether `strategy` is a T.
template <class T, class Strategy>
bool Is(Strategy* strategy) {
    return dynamic_cast<T*>(strategy) != nullptr;
}

// Each of `unknown` gets `oldest` from `factory`, with a line naming it and ending in `tail`.
template <class Factory, class Strategy>
void ExpectUnknownVersionsGetOldest(Factory& factory, Strategy* oldest, const CaptureLogSink& log,
                                    std::initializer_list<const char*> unknown, const char* tail) {
    for (const char* version : unknown) {
        EXPECT_EQ(factory.CreatStrategy(version), oldest) << version;
        EXPECT_NE(log.All().find(std::string("Unkonw Session Version: ") + version + tail),
                  std::string::npos);
    }
}

}  // namespace zor_test
