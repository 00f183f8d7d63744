#pragma once

#include <cstdint>
#include <string>

#include "client/session/transport/connection.h"

namespace zor {
namespace api {
class SessionStateContext;
}  // namespace api

namespace zovuv_ori {

// The FPGA connection's event and message handler: both go to the session's current state as
// its FPGA variants. Called on the FPGA connection's event and receiving threads.
class FPGAContext : public api::Connection::EventHandler, public api::Connection::MessageHandler {
public:
    explicit FPGAContext(api::SessionStateContext* context) : context(context) {}
    FPGAContext(const FPGAContext&) = delete;
    FPGAContext& operator=(const FPGAContext&) = delete;

    void OnEvent(api::Connection::EventType type, const std::string& what) override;
    ~FPGAContext() override = default;
    void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data, uint32_t len) override;

    api::SessionStateContext* context;  // not owned
};

}  // namespace zovuv_ori
}  // namespace zor
