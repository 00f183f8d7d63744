#pragma once

#include <cstdint>

#include "kit/foundation/property.h"
#include "kit/tcp_engine/rx_memory_pool.h"
#include "kit/tcp_engine/send_actor.h"

namespace tuk_impl {
namespace io_engine {

// A worker that both sends and receives for the endpoints handed to it; on a stack that must
// be driven (TCPDirect) it is also the thread that drives the stack.
class DuplexActor : public SendActor {
public:
    explicit DuplexActor(DriveEngine* drive_engine) : SendActor(drive_engine) {}
    ~DuplexActor() { Exit(); }

    // The send actor's set-up, the CPU list "TxActorCpuAffinity,RxActorCpuAffinity" (either
    // alone when the other is empty), the receive pool and job queue and the thread name; 0,
    // or 1 when memory is short.
    int Init(const Property& p);
    void Start(bool multi);
    // Joins the loop; what is left in both job queues is released.
    void Stop();
    void Exit();

    // The loop over endpoints of socket type `EndpointT`.
    template <bool LowLat, bool PreSend, bool PreRecv, class EndpointT, bool Multi>
    void ActorThread();

    RxMessagePool rx_pool;
    RxJobQueue* rx_job_queue = nullptr;  // "rx_actor_queue"
};

// The loops over a driven stack's socket type come with that stack's layer, which installs
// them here, indexed LowLat * 4 + PreSend * 2 + PreRecv (one actor, so never Multi). Until
// then a duplex actor on such a stack runs no thread.
using DuplexLoop = void (*)(DuplexActor*);
void SetDrivenStackLoops(const DuplexLoop (*loops)[8]);

// And the loop's write of one endpoint's queue, for a callback that stands in for the loop on
// the actor's own thread (Endpoint::WriteQueuedOnActor): kFailure for another kind of socket.
// Null until the layer installs it.
enum class SendResult : uint8_t;
struct EndpointHeader;
using DrivenWrite = SendResult (*)(EndpointHeader* h);
void SetDrivenStackWrite(DrivenWrite write);
DrivenWrite DrivenStackWrite();

}  // namespace io_engine
}  // namespace tuk_impl
