#pragma once

// The duplex actor's loop, in a header so a socket layer can instantiate it for its own
// endpoint type. One turn: (driven stack: a reactor step), both hot rings, both active lists;
// every 32nd turn also both job queues, both resident lists and the idle check.
#include "kit/foundation/cpu_affinity.h"
#include "kit/tcp_engine/actor_sides.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/duplex_actor.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "kit/tcp_engine/verbs/stack.h"

namespace tuk_impl {
namespace io_engine {

template <bool LowLat, bool PreSend, bool PreRecv, class EndpointT, bool Multi>
void DuplexActor::ActorThread() {
    constexpr bool kReactor = SocketTraits<EndpointT>::kReactor;
    verbs::ITcpStack* stack = drive->engine->stack;
    RecvActorArena arena;
    arena.rx_pool = &rx_pool;
    arena.sleep_word = &wait_word;
    drive->InsertActorArena(&arena);
    s_actor_arena_ = &arena;
    {
        RxSide<LowLat, PreRecv, EndpointT> rx(drive, rx_job_queue, &arena, capacity, "rx-active0",
                                              "rx-active1");
        // The duplex send ring counts as crowded above 2, like the receive ring.
        TxSide<LowLat, PreSend, Multi, EndpointT, 2> tx(drive, job_queue, capacity, "tx-active0",
                                                        "tx-active1");
        SetCpuAffinity(cpus);
        while (rx.ok() && tx.ok() && running.load(std::memory_order_acquire)) {
            if constexpr (kReactor) stack->ReactorPerform();
            rx.HotStage();
            tx.HotStage();
            const uint64_t rx_active = rx.ActiveStage();
            const uint64_t tx_active = tx.ActiveStage();
            // release: a grace-period wait reads the turn from another thread.
            const uint64_t turn = arena.turn.load(std::memory_order_relaxed) + 1;
            arena.turn.store(turn, std::memory_order_release);
            if (turn % 32 != 0) continue;
            rx.JobStage();
            tx.JobStage();
            const uint64_t rx_resident = rx.ResidentStage();
            const uint64_t tx_resident = tx.ResidentStage();
            if ((rx_active | tx_active | rx_resident | tx_resident) == 0 && rx.ring_count() == 0 &&
                tx.ring_count() == 0) {
                Idle<LowLat>(
                    [this] { return job_queue->Size() != 0 || rx_job_queue->Size() != 0; });
            }
        }
        s_actor_arena_ = nullptr;
        stack->ReactorTerminated();
        drive->RemoveActorArena(&arena);
        tx.ReleaseAll();
        rx.ReleaseAll();
    }
}

}  // namespace io_engine
}  // namespace tuk_impl
