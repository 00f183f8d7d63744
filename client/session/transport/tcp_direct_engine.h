#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "kit/tcp_engine/tcp_engine.h"

namespace zor {
namespace api {
namespace impl {

// The TCP engine through the kit's public face.
namespace io_engine = tuk::io_engine;

// Holds one kit TCP engine: unnamed, duplex actors, set up by the first Init.
class TCPDirectEngine {
public:
    struct InitParam {
        std::string local_ip;
        int32_t thread_cpu = -1;  // the duplex actor's CPU; -1 none
        uint8_t thread_mode = 0;  // 1: the actors busy-poll
    };

    TCPDirectEngine() = default;
    // Destroys the kit engine, when there is one.
    virtual ~TCPDirectEngine();
    TCPDirectEngine(const TCPDirectEngine&) = delete;
    TCPDirectEngine& operator=(const TCPDirectEngine&) = delete;

    // 0, or -1 when no engine could be made. Once an engine exists, later calls return 0 and
    // leave it as the first one configured it.
    int32_t Init(const InitParam& param);
    // Null until Init succeeds.
    io_engine::TcpEngine* engine() const { return engine_.load(std::memory_order_acquire); }

private:
    std::mutex init_mutex_;  // two first connections must not both make an engine
    // Release on store, acquire on load: a user that sees the engine sees it made.
    std::atomic<io_engine::TcpEngine*> engine_{nullptr};
};

// The engine every TCP connection of the process shares, counted by its users.
class TCPDirectSharedEngine : public TCPDirectEngine {
public:
    int32_t share_count = 0;  // changed only under the holder's mutex
};

// The process-wide shared engine, made (empty) on first use, with one more user.
TCPDirectSharedEngine* AcquireSharedEngine();
// One user less; the last one destroys the engine (and its kit engine) and clears the holder.
void ReleaseSharedEngine(TCPDirectSharedEngine* engine);
// Users of the process-wide shared engine; 0 when there is none.
int32_t SharedEngineUsers();

}  // namespace impl
}  // namespace api
}  // namespace zor
