#pragma once

#include <cstdint>
#include <string>

namespace zor {
namespace api {

// The client core's listener of session changes.
class SessionEventHandler {
public:
    // Codes of OnEvent, each with its text.
    static constexpr uint8_t kEstablished = 1;    // "Established": a login succeeded
    static constexpr uint8_t kRecovering = 2;     // "Recovering": recovery begins
    static constexpr uint8_t kClose = 3;          // "Close": the session ended or gave up
    static constexpr uint8_t kReestablished = 4;  // "Established": recovery succeeded

    virtual ~SessionEventHandler() = default;
    virtual void OnEvent(uint8_t code, const std::string& text) = 0;
};

}  // namespace api
}  // namespace zor
