#pragma once

#include <cstdint>

#include "kit/foundation/property.h"
#include "kit/tcp_engine/io_actor.h"
#include "kit/tcp_engine/rx_memory_pool.h"

namespace tuk_impl {
namespace io_engine {

// A worker that reads the sockets of the endpoints handed to it and delivers their messages.
class RecvActor : public IOActor {
public:
    explicit RecvActor(DriveEngine* drive_engine) : IOActor(drive_engine) {}
    ~RecvActor() { Exit(); }

    // CPU list "RxActorCpuAffinity", the receive pool ("RxMemoryBlockSize" bytes,
    // "RxMemoryPoolSize" blocks), the job queue and the thread name; 0, or 1 when memory is
    // short.
    int Init(const Property& p);
    void Start();
    // Joins the loop; what is left in the job queue is released.
    void Stop();
    void Exit();

    template <bool LowLat, bool PreRecv>
    void ActorThread();

    RxMessagePool rx_pool;
    RxJobQueue* job_queue = nullptr;  // "rx_actor_queue"
    uint32_t capacity = 2;
};

}  // namespace io_engine
}  // namespace tuk_impl
