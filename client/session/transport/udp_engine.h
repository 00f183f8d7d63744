#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/session/transport/rudp_kit.h"
#include "kit/foundation/threads.h"

namespace zor {
namespace api {
namespace impl {

// The one kit reliable-UDP engine every reliable-UDP connection of the process shares. The
// first connection to initialise configures it; later parameters are ignored.
class KitCallbacks;

class UDPEngine {
public:
    // -1 in an integer field leaves the kit's default.
    struct InitParam {
        std::string local_ip;
        int32_t ring_buffer_size = -1;
        int32_t rx_ring_buffer_num = -1;
        int32_t tx_ring_buffer_num = -1;
        int32_t rx_batch_count = -1;
        int32_t tx_batch_count = -1;
        int32_t history_msg_pool_num = -1;
        int32_t recv_thread_cpu = -1;
        bool is_use_ctpio_mode = true;
        int32_t ctpio_mode = 2;
        int32_t copy_thread_cpu = -1;
        int32_t ack_thread_cpu = -1;
        bool is_ack_thread_filled_cpu = true;
    };

    explicit UDPEngine(RudpKit& kit);
    UDPEngine(const UDPEngine&) = delete;
    UDPEngine& operator=(const UDPEngine&) = delete;
    // Stops the kit engine and deletes it.
    virtual ~UDPEngine();

    // 0 once an engine runs (at once when one already does), -1 when none could be made.
    int32_t Init(const InitParam& param);

    // Keeps the handlers of a destroyed connection until the engine is stopped: the engine may
    // still hold them for a connection it is closing. A few dozen bytes per connection ever
    // destroyed.
    void Retire(std::unique_ptr<KitCallbacks> callbacks);

    // A connection's use of the engine, from its successful Init to its Destroy.
    void Enter();
    void Leave();
    // The library's stop: the kit engine stops (its threads joined) once no connection uses
    // it, at once when none does. No connection is made after it.
    void EndWhenUnused();
    // The library's end of the process, run first by the exit handler that deletes the
    // process's engine (that handler may be registered after the library's own); false when
    // connections were left open to the process's end, whose engine then stays.
    static void SetProcessEnd(bool (*end)());

    RudpKit& kit() const { return kit_; }
    // Null until Init has succeeded.
    RudpKit::Engine* engine() const { return engine_.load(std::memory_order_acquire); }
    // False in a fork's child of the process whose Init started the engine: the engine's
    // threads are that process's, and its sockets shared with it.
    bool StartedHere() const { return home_.Here(); }

    // The process-wide wrapper over the kit engine, made when the library is loaded.
    static UDPEngine& Instance();

private:
    // Stops and deletes the kit engine; the retired handlers go with it.
    void StopKitEngine();

    RudpKit& kit_;
    std::mutex init_mutex_;  // two connections initialising at once make one engine
    // Release on creation: a connection that finds the engine finds it started.
    std::atomic<RudpKit::Engine*> engine_{nullptr};
    tuk_impl::ThreadHome home_;
    // Connections using the engine, and whether the last one to leave stops it.
    std::mutex users_mutex_;
    uint32_t users_ = 0;
    bool end_when_unused_ = false;
    std::mutex retired_mutex_;
    std::vector<std::unique_ptr<KitCallbacks>> retired_;
};

}  // namespace impl
}  // namespace api
}  // namespace zor
