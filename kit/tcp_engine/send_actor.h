#pragma once

#include <cstdint>

#include "kit/foundation/property.h"
#include "kit/tcp_engine/io_actor.h"

namespace tuk_impl {
namespace io_engine {

// A worker that writes queued messages of the endpoints handed to it.
class SendActor : public IOActor {
public:
    explicit SendActor(DriveEngine* drive_engine) : IOActor(drive_engine) {}
    ~SendActor() { Exit(); }

    // CPU list "TxActorCpuAffinity", the job queue and the thread name; 0, or 1 when memory
    // is short.
    int Init(const Property& p);
    // `multi`: the engine has more than one actor of this kind.
    void Start(bool multi);
    // Joins the loop; what is left in the job queue is released.
    void Stop();
    void Exit();

    // The loop: with LowLat it busy-polls, with PreSend it runs the engine's pre-send hook,
    // with Multi it copies a shared message before the hook sees it.
    template <bool LowLat, bool PreSend, bool Multi>
    void ActorThread();

    TxJobQueue* job_queue = nullptr;  // "tx_actor_queue"
    uint32_t capacity = 2;            // of the job queue and the loop's lists

protected:
    int InitSend(const Property& p);
};

}  // namespace io_engine
}  // namespace tuk_impl
