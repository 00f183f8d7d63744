#pragma once

#include <cstdint>
#include <map>

namespace zor {
namespace api {

// Where the session hands the messages it does not keep: the client core's dispatch.
class SessionMessageHandler {
public:
    virtual ~SessionMessageHandler() = default;

    // `data` is one whole wire message, valid only during the call.
    virtual void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                           uint32_t len) = 0;

    // Seconds the establishing state waits for the answer to its version query. The client
    // core's handler answers from its configuration; zero or less means no wait.
    virtual int32_t GetVersionWaitingTime() { return kDefaultVersionWaitingTime; }
    static constexpr int32_t kDefaultVersionWaitingTime = 3;

    // Last index received per report partition, ascending. Written by dispatch and copied by
    // recovery, both on the thread that delivers the gateway connection's messages.
    std::map<uint32_t, uint32_t> partition_last_index;
};

}  // namespace api
}  // namespace zor
