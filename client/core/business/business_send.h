#pragma once

// The last step of every request: the bytes go to the session's current state.

#include <cstdint>

#include "zor_zovuv_ori/zor_error_code.h"

namespace zor {
namespace api {
class SessionStateContext;
}  // namespace api

namespace zovuv_ori {

class BusinessSend {
public:
    // `context` is borrowed; null makes every send fail.
    explicit BusinessSend(api::SessionStateContext* context) : context_(context) {}

    // The current state's answer, or kNotSuccessfullyConstructed without a session or state.
    ZORErrorCodeType Send(const char* data, uint32_t size);
    // The same on the FPGA channel.
    ZORErrorCodeType FPGASend(const char* data, uint32_t size);
    // Whether the session is established and its connection up: a kConnectionError then meant
    // a full send queue, not a broken connection.
    bool ConnectionUp() const;

private:
    api::SessionStateContext* context_;
};

}  // namespace zovuv_ori
}  // namespace zor
