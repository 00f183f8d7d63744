/*
 * Runs one send worker, which takes endpoints from a job queue and serves them through a TxSide on
 * its own thread. Init must succeed before Start, because the loop uses the queue it creates.
 * Start picks one of eight compiled loops, so the options are not tested again on each turn.
 * Shutdown goes in order: the loop ends and releases the endpoints it holds, Stop drains the
 * queue, and Exit deletes it.
 */
#include "kit/tcp_engine/send_actor.h"

#include "kit/foundation/cpu_affinity.h"
#include "kit/foundation/threads.h"
#include "kit/tcp_engine/actor_sides.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "kit/tcp_engine/verbs/endpoint.h"
#include "kit/tcp_engine/verbs/stack.h"

namespace tuk_impl {
namespace io_engine {

// Overwrites job_queue without freeing an earlier one, so the caller must run Exit first, as Init
// does.
int SendActor::InitSend(const Property& p) {
    cpus = p.GetValue("TxActorCpuAffinity", std::string());
    capacity = EndpointCapacity(p);
    job_queue = TxJobQueue::Create("tx_actor_queue", capacity);
    return job_queue ? 0 : 1;
}

int SendActor::Init(const Property& p) {
    Exit();
    if (InitSend(p) != 0) return 1;
    thread_name = ThreadName(p.GetValue("TxActorName", std::string("ioe-txactor")));
    return 0;
}

void SendActor::Start(bool multi) {
    running.store(true, std::memory_order_release);
    const TcpEngineImpl* engine = drive->engine;
    if (engine->stack->kind != verbs::ITcpStack::kKernel) return;
    using Loop = void (SendActor::*)();
    static constexpr Loop kLoops[8] = {
        &SendActor::ActorThread<false, false, false>, &SendActor::ActorThread<false, false, true>,
        &SendActor::ActorThread<false, true, false>,  &SendActor::ActorThread<false, true, true>,
        &SendActor::ActorThread<true, false, false>,  &SendActor::ActorThread<true, false, true>,
        &SendActor::ActorThread<true, true, false>,   &SendActor::ActorThread<true, true, true>,
    };
    // The three options weigh 4, 2 and 1 in the order of the template arguments: low latency with
    // several actors but no pre-send handler gives 4 + 0 + 1 = 5.
    const Loop loop = kLoops[(engine->tx_low_latency == 1) * 4 +
                             (engine->pre_send_handler != nullptr) * 2 + multi];
    thread =
        std_thread(thread_name.c_str(), "send actor thread", [this, loop] { (this->*loop)(); });
}

void SendActor::Stop() {
    StopThread();
    if (!job_queue) return;
    EndpointHeader* h = nullptr;
    while (job_queue->Pop(&h) == TxJobQueue::kOk) ReleaseTx(h);
}

void SendActor::Exit() {
    if (running.load(std::memory_order_acquire)) Stop();
    wait_word.store(0, std::memory_order_relaxed);
    delete job_queue;
    job_queue = nullptr;
}

template <bool LowLat, bool PreSend, bool Multi>
void SendActor::ActorThread() {
    TxSide<LowLat, PreSend, Multi, verbs::TcpEndpointSk, 4> tx(drive, job_queue, capacity,
                                                               "active0", "active1");
    SetCpuAffinity(cpus);
    uint64_t turn = 0;
    while (tx.ok() && running.load(std::memory_order_acquire)) {
        tx.HotStage();
        const uint64_t active = tx.ActiveStage();
        // Jobs and resident endpoints are looked at once in 32 turns, which keeps the other turns
        // short. The worker can idle just on such a turn, and then only if it holds no endpoints
        // in these stages or the ring.
        if (++turn % 32 != 0) continue;
        tx.JobStage();
        const uint64_t resident = tx.ResidentStage();
        if (resident == 0 && active == 0 && tx.ring_count() == 0) {
            // The queue size is tested again here because a job may be pushed after JobStage has
            // run.
            Idle<LowLat>([this] { return job_queue->Size() != 0; });
        }
    }
    tx.ReleaseAll();
}

}  // namespace io_engine
}  // namespace tuk_impl
