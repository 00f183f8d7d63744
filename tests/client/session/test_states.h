/*
 * Gives tests session states that record instead of acting. The factory's Init builds one state
 * per id and binds each to the context, the handlers and the factory itself; tests then pick
 * states by id and make them current in the context. Operations report success at once, while
 * delivered events and message types collect in public vectors in arrival order.
 */
#pragma once

// A minimal concrete session state and factory, for the tests of the base types.

#include <array>
#include <memory>

#include "client/session/states/session_state.h"

namespace zor_test {

class TestState : public zor::api::SessionState {
public:
    explicit TestState(uint8_t id) : id_(id) {}
    int32_t Establish(const std::vector<zor::api::Location>&, uint32_t, uint32_t, uint32_t,
                      uint32_t, zor::api::UserInfo&) override {
        return 0;
    }
    int32_t Close() override { return 0; }
    using zor::api::SessionState::Send;
    int32_t Send(const char*, uint32_t) override { return 0; }
    int32_t Recover() override { return 0; }
    uint8_t GetStateId() override { return id_; }
    void OnEvent(zor::api::Connection::EventType type, const std::string& what) override {
        events.push_back({static_cast<int>(type), what});
    }
    void OnMessage(uint16_t, uint32_t msg_type, const char*, uint32_t) override {
        messages.push_back(msg_type);
    }

    std::vector<std::pair<int, std::string>> events;
    std::vector<uint32_t> messages;

private:
    uint8_t id_;
};

class TestFactory : public zor::api::SessionStateFactory {
public:
    int32_t Init(zor::api::SessionStateContext* context, zor::api::Connection* connection,
                 zor::api::SessionMessageHandler* message_handler,
                 zor::api::SessionEventHandler* event_handler) override {
        // The index doubles as the state's id, 0 to 6. The first failing Bind ends the loop with
        // its result, so on a first call later ids stay null.
        for (uint8_t id = 0; id < states.size(); ++id) {
            states[id] = std::make_unique<TestState>(id);
            int32_t result =
                states[id]->Bind(context, this, connection, message_handler, event_handler);
            if (result != 0) return result;
        }
        return 0;
    }
    zor::api::SessionState* GetState(uint8_t id) override {
        return id < states.size() ? states[id].get() : nullptr;
    }
    // Unlike GetState, which answers null for an id of 7 or more, this checks nothing: Init must
    // have built the state.
    TestState& state(uint8_t id) { return *states[id]; }

    std::array<std::unique_ptr<TestState>, 7> states;
};

}  // namespace zor_test
