/*
 * Builds the seven states of a session, one set for a user login and one for an anonymous login,
 * and lends each state its collaborators. The two factories differ in the classes for Establishing
 * and Established and in the FPGA pointers, which only the user factory hands out. Init makes the
 * states first and binds them after, and GetState then finds a state by its id. The factory owns
 * the states, so a pointer from GetState is good only while the factory lives.
 */
#include "client/session/states/session_state_factories.h"

#include "client/session/states/session_closed_state.h"
#include "client/session/states/session_closing_state.h"
#include "client/session/states/session_established_state_anon.h"
#include "client/session/states/session_established_state_user.h"
#include "client/session/states/session_establishing_state_anon.h"
#include "client/session/states/session_establishing_state_user.h"
#include "client/session/states/session_failure_state.h"
#include "client/session/states/session_init_state.h"
#include "client/session/states/session_recovering_state.h"

namespace zor {
namespace zovuv_ori {
namespace {

using States = std::array<std::unique_ptr<api::SessionState>, 7>;

// Makes the states of one kind in id order; 1 and 2 depend on the kind.
template <typename Establishing, typename Established>
void MakeStates(States& states) {
    // The slot must equal the id, because StateAt looks a state up by index alone. Filling the
    // array a second time destroys the states already there, so pointers handed out earlier would
    // dangle.
    states[api::kSessionInit] = std::make_unique<SessionInitState>();
    states[api::kSessionEstablishing] = std::make_unique<Establishing>();
    states[api::kSessionEstablished] = std::make_unique<Established>();
    states[api::kSessionRecovering] = std::make_unique<SessionRecoveringState>();
    states[api::kSessionClosing] = std::make_unique<SessionClosingState>();
    states[api::kSessionClosed] = std::make_unique<SessionClosedState>();
    states[api::kSessionFailure] = std::make_unique<SessionFailureState>();
}

int32_t BindAll(States& states, api::SessionStateContext* context,
                api::SessionStateFactory* factory, api::Connection* connection,
                api::SessionMessageHandler* message_handler,
                api::SessionEventHandler* event_handler) {
    for (auto& state : states) {
        const int32_t result =
            state->Bind(context, factory, connection, message_handler, event_handler);
        // Stops at the first failure: the states before it stay bound and those after it stay
        // unbound.
        if (result != 0) return result;
    }
    return 0;
}

api::SessionState* StateAt(const States& states, uint8_t id) {
    // The id is unsigned, so one upper bound is enough: 6 finds the last slot and 7 gives null.
    // Before Init the slots are empty and give null as well.
    return id < states.size() ? states[id].get() : nullptr;
}

}  // namespace

SessionStateFactoryUserLogin::~SessionStateFactoryUserLogin() = default;

int32_t SessionStateFactoryUserLogin::Init(api::SessionStateContext* context,
                                           api::Connection* connection,
                                           api::SessionMessageHandler* message_handler,
                                           api::SessionEventHandler* event_handler) {
    MakeStates<SessionEstablishingStateUser, SessionEstablishedStateUser>(states_);
    for (auto& state : states_) {
        // The pointers are copied here because Bind does not carry them. Changing the factory's
        // fields after Init no longer reaches the states.
        state->fpga_connection = fpga_connection;
        state->fpga_message_handler = fpga_message_handler;
    }
    return BindAll(states_, context, this, connection, message_handler, event_handler);
}

api::SessionState* SessionStateFactoryUserLogin::GetState(uint8_t id) {
    return StateAt(states_, id);
}

SessionStateFactoryAnonLogin::~SessionStateFactoryAnonLogin() = default;

int32_t SessionStateFactoryAnonLogin::Init(api::SessionStateContext* context,
                                           api::Connection* connection,
                                           api::SessionMessageHandler* message_handler,
                                           api::SessionEventHandler* event_handler) {
    // The FPGA pointers of these states keep their null defaults.
    MakeStates<SessionEstablishingStateAnon, SessionEstablishedStateAnon>(states_);
    return BindAll(states_, context, this, connection, message_handler, event_handler);
}

api::SessionState* SessionStateFactoryAnonLogin::GetState(uint8_t id) {
    return StateAt(states_, id);
}

}  // namespace zovuv_ori
}  // namespace zor
