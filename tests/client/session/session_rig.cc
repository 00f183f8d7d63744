/*
 * Runs the session's states against recorded connections and a scripted gateway, so that tests can
 * drive a login without building a facade. The factory creates the seven states and binds them to
 * one context; gateway traffic then reaches the current state through the context, and FPGA
 * traffic through a small router. The constructor must bind the states before the context enters
 * the first one, and the connections start last. Establish and the waiting helpers limit how long
 * a test waits, and the remaining helpers reduce recorded traffic to plain lists for comparison.
 */
#include "tests/client/session/session_rig.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "client/session/states/session_closed_state.h"
#include "client/session/states/session_closing_state.h"
#include "client/session/states/session_established_state_anon.h"
#include "client/session/states/session_established_state_user.h"
#include "client/session/states/session_establishing_state_anon.h"
#include "client/session/states/session_establishing_state_user.h"
#include "client/session/states/session_failure_state.h"
#include "client/session/states/session_init_state.h"
#include "client/session/states/session_recovering_state.h"
#include "tests/client/session/tcp_loopback.h"
#include "tests/support/time_scale.h"

namespace zor_test {

// The position in the array is the state's id, so the order of these assignments matters. Login
// kinds differ only at 1 and 2. The first Bind that fails ends the loop and its code is returned,
// leaving later states unbound.
int32_t RigStateFactory::Init(zor::api::SessionStateContext* context,
                              zor::api::Connection* connection,
                              zor::api::SessionMessageHandler* message_handler,
                              zor::api::SessionEventHandler* event_handler) {
    using namespace zor::zovuv_ori;
    const bool user = kind_ == LoginKind::kUser;
    states_[0] = std::make_unique<SessionInitState>();
    if (user) {
        states_[1] = std::make_unique<SessionEstablishingStateUser>();
        states_[2] = std::make_unique<SessionEstablishedStateUser>();
    } else {
        states_[1] = std::make_unique<SessionEstablishingStateAnon>();
        states_[2] = std::make_unique<SessionEstablishedStateAnon>();
    }
    states_[3] = std::make_unique<SessionRecoveringState>();
    states_[4] = std::make_unique<SessionClosingState>();
    states_[5] = std::make_unique<SessionClosedState>();
    states_[6] = std::make_unique<SessionFailureState>();
    for (auto& state : states_) {
        if (user) {
            // Set before Bind so the state is complete when it is bound. For an anonymous login
            // neither pointer is assigned here.
            state->fpga_connection = fpga_connection_;
            state->fpga_message_handler = fpga_handler_;
        }
        const int32_t result = state->Bind(context, this, connection, message_handler, event_handler);
        if (result != 0) return result;
    }
    return 0;
}

// The state is looked up for each event, so a change of state redirects the next one. Before the
// context has a state, events are dropped.
void FpgaRouting::OnEvent(zor::api::Connection::EventType type, const std::string& what) {
    zor::api::SessionState* state = context_.GetCurrentState();
    if (state != nullptr) state->OnFPGAEvent(type, what);
}

void FpgaRouting::OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) {
    zor::api::SessionState* state = context_.GetCurrentState();
    if (state != nullptr) state->OnFPGAMessage(msg_ver, msg_type, data, len);
}

SessionRig::SessionRig(LoginKind kind, gateway_sim::Script script)
    : gateway(std::move(script)),
      factory(kind, kind == LoginKind::kUser ? &fpga : nullptr,
              kind == LoginKind::kUser ? &fpga_dispatch : nullptr) {
    // The user data has to agree with the chosen states, so an anonymous rig must not carry a user
    // name.
    if (kind == LoginKind::kAnon) user.vob_user.clear();
    dispatch.version_waiting_time = 2;
    // The same value that a facade built from default keys gives its context.
    context.function_flag = 5;
    EXPECT_EQ(factory.Init(&context, &connection, &dispatch, &listener), 0);
    context.Init(factory.GetState(zor::api::kSessionInit), "Init");
    zor::api::Connection::InitParam param;
    // The context itself receives the gateway connection's events and messages, while the FPGA
    // connection needs the router to reach the state's separate FPGA methods.
    param.event_handler = &context;
    param.message_handler = &context;
    EXPECT_EQ(connection.Init(param), 0);
    zor::api::Connection::InitParam fpga_param;
    fpga_param.event_handler = &fpga_routing;
    fpga_param.message_handler = &fpga_routing;
    EXPECT_EQ(fpga.Init(fpga_param), 0);
}

SessionRig::~SessionRig() {
    // Whatever runs on the connections' threads ends with the session; then nothing may reach
    // the states while they go.
    context.ForceState(factory.GetState(zor::api::kSessionFailure), "end of test");
    connection.Close();
    fpga.Close();
    // Waits only after both connections are closed.
    connection.WaitIdle();
    fpga.WaitIdle();
}

// Runs the blocking call on a second thread so that a hang becomes a test failure. If it is not
// done within five seconds, scaled for the machine, Close is called to make it return, because
// get() would otherwise wait on.
int32_t SessionRig::Establish() {
    // The async policy is required: a deferred call would never be reported as ready by wait_for.
    // Capturing by reference works because get() waits for the thread before this method returns.
    std::future<int32_t> done = std::async(std::launch::async, [&] {
        return context.GetCurrentState()->Establish(locations, max_try_times,
                                                    max_try_interval_milli,
                                                    connect_timeout_milli, heartbeat_milli, user);
    });
    if (done.wait_for(Scaled(std::chrono::seconds(5))) != std::future_status::ready) {
        ADD_FAILURE() << "Establish still runs";
        context.GetCurrentState()->Close();
    }
    return done.get();
}

uint8_t SessionRig::StateId() { return context.GetCurrentState()->GetStateId(); }

// Looks only at the current state, so one that is entered and left quickly can be missed; Codes()
// keeps the events.
bool SessionRig::WaitState(uint8_t id) {
    return WaitUntil([&] { return StateId() == id; }, std::chrono::seconds(5));
}

std::vector<int> SessionRig::Codes() const {
    std::vector<int> codes;
    for (const auto& e : listener.events()) codes.push_back(e.code);
    return codes;
}

// Satisfied by more events than asked for, so a test that needs an exact number must compare
// Codes() as well.
bool SessionRig::WaitCodes(size_t count) const {
    return WaitUntil([&] { return listener.events().size() >= count; }, std::chrono::seconds(5));
}

std::vector<uint32_t> SessionRig::Dispatched() const {
    std::vector<uint32_t> types;
    for (const auto& m : dispatch.messages()) types.push_back(m.msg_type);
    return types;
}

std::vector<uint16_t> SessionRig::ConnectPorts() const {
    std::vector<uint16_t> ports;
    for (const auto& c : connection.connects()) ports.push_back(c.remote_port);
    return ports;
}

}  // namespace zor_test
