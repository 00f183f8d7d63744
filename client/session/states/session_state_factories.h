#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "client/session/transport/connection.h"
#include "client/session/states/session_state.h"

namespace zor {
namespace zovuv_ori {

// The seven states of a gateway-user login. The FPGA channel's connection and handler are set
// by the facade before Init and handed to every state; either may be null.
class SessionStateFactoryUserLogin : public api::SessionStateFactory {
public:
    ~SessionStateFactoryUserLogin() override;
    int32_t Init(api::SessionStateContext* context, api::Connection* connection,
                 api::SessionMessageHandler* message_handler,
                 api::SessionEventHandler* event_handler) override;
    // Null for an id outside 0..6 or before Init.
    api::SessionState* GetState(uint8_t id) override;

    api::Connection* fpga_connection = nullptr;
    api::SessionMessageHandler* fpga_message_handler = nullptr;

private:
    std::array<std::unique_ptr<api::SessionState>, 7> states_;
};

// The seven states of an anonymous login: no FPGA channel.
class SessionStateFactoryAnonLogin : public api::SessionStateFactory {
public:
    ~SessionStateFactoryAnonLogin() override;
    int32_t Init(api::SessionStateContext* context, api::Connection* connection,
                 api::SessionMessageHandler* message_handler,
                 api::SessionEventHandler* event_handler) override;
    api::SessionState* GetState(uint8_t id) override;

private:
    std::array<std::unique_ptr<api::SessionState>, 7> states_;
};

}  // namespace zovuv_ori
}  // namespace zor
