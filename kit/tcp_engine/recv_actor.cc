/*
 * Runs one receive worker: endpoints arrive through a job queue, and a loop on the worker's own
 * thread takes them in and serves them through an RxSide. Init builds the pool and the queue and
 * must succeed before Start, which launches one of four compiled loops. Stop releases what the
 * loop left queued, and Exit frees the queue so that Init can run again. The loop reaches the pool
 * through an arena registered with the drive engine while it runs.
 */
#include "kit/tcp_engine/recv_actor.h"

#include "kit/foundation/cpu_affinity.h"
#include "kit/foundation/threads.h"
#include "kit/tcp_engine/actor_sides.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "kit/tcp_engine/verbs/endpoint.h"
#include "kit/tcp_engine/verbs/stack.h"

namespace tuk_impl {
namespace io_engine {

int RecvActor::Init(const Property& p) {
    Exit();
    cpus = p.GetValue("RxActorCpuAffinity", std::string());
    capacity = EndpointCapacity(p);
    if (rx_pool.Init(p.GetValue("RxMemoryBlockSize", 8192u),
                     p.GetValue("RxMemoryPoolSize", 1024u)) != 0) {
        return 1;
    }
    job_queue = RxJobQueue::Create("rx_actor_queue", capacity);
    if (!job_queue) return 1;
    thread_name = ThreadName(p.GetValue("RxActorName", std::string("ioe-rxactor")));
    return 0;
}

void RecvActor::Start() {
    running.store(true, std::memory_order_release);
    const TcpEngineImpl* engine = drive->engine;
    if (engine->stack->kind != verbs::ITcpStack::kKernel) return;
    using Loop = void (RecvActor::*)();
    static constexpr Loop kLoops[4] = {
        &RecvActor::ActorThread<false, false>, &RecvActor::ActorThread<false, true>,
        &RecvActor::ActorThread<true, false>, &RecvActor::ActorThread<true, true>};
    // Low latency adds 2 and a pre-receive handler adds 1, so low latency without a handler gives
    // index 2. The choice is made once, so a handler set later does not change a running loop.
    const Loop loop =
        kLoops[(engine->rx_low_latency == 1) * 2 + (engine->pre_recv_handler != nullptr)];
    thread =
        std_thread(thread_name.c_str(), "recv actor thread", [this, loop] { (this->*loop)(); });
}

void RecvActor::Stop() {
    StopThread();
    if (!job_queue) return;
    EndpointHeader* h = nullptr;
    while (job_queue->Pop(&h) == RxJobQueue::kOk) ReleaseRx(h);
}

void RecvActor::Exit() {
    if (running.load(std::memory_order_acquire)) Stop();
    wait_word.store(0, std::memory_order_relaxed);
    delete job_queue;
    job_queue = nullptr;
}

template <bool LowLat, bool PreRecv>
void RecvActor::ActorThread() {
    RecvActorArena arena;
    arena.rx_pool = &rx_pool;
    arena.sleep_word = &wait_word;
    drive->InsertActorArena(&arena);
    s_actor_arena_ = &arena;
    RxSide<LowLat, PreRecv, verbs::TcpEndpointSk> rx(drive, job_queue, &arena, capacity, "active0",
                                                     "active1");
    SetCpuAffinity(cpus);
    while (rx.ok() && running.load(std::memory_order_acquire)) {
        rx.HotStage();
        const uint64_t active = rx.ActiveStage();
        // release: a grace-period wait reads the turn from another thread.
        const uint64_t turn = arena.turn.load(std::memory_order_relaxed) + 1;
        arena.turn.store(turn, std::memory_order_release);
        // Hot and active endpoints are served on each turn, the queue and the resident ones just
        // on turns 32, 64 and so on. A new job can therefore wait 31 turns.
        if (turn % 32 != 0) continue;
        rx.JobStage();
        const uint64_t resident = rx.ResidentStage();
        if (resident == 0 && active == 0 && rx.ring_count() == 0) {
            Idle<LowLat>([this] { return job_queue->Size() != 0; });
        }
    }
    s_actor_arena_ = nullptr;
    // The arena is a local of this function, so it must be unregistered before the return ends its
    // life.
    drive->RemoveActorArena(&arena);
    rx.ReleaseAll();
}

}  // namespace io_engine
}  // namespace tuk_impl
