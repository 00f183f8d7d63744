#pragma once

#include <immintrin.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "kit/foundation/variant_queue.h"

namespace tuk_impl {
namespace io_engine {

class DriveEngine;
class RxMessagePool;
struct EndpointHeader;

// Job queue of a send (or duplex) actor, "tx_actor_queue": senders, the drive engine and the
// transmit poll thread push, the actor pops.
using TxJobQueue =
    variant::QueueBase<EndpointHeader*, variant::VariantQueueHeader, variant::MPSCQueue>;
// Job queue of a receive (or duplex) actor, "rx_actor_queue": one producer at a time (the
// receive poll thread, or the drive engine on a driven stack), the actor pops.
using RxJobQueue =
    variant::QueueBase<EndpointHeader*, variant::VariantQueueHeader, variant::SPSCQueue>;

// Per-thread state of a running receive or duplex loop, on that thread's stack.
struct RecvActorArena {
    uint8_t in_delivery = 0;  // 1 while inside a message callback
    // During a framed delivery, the bytes after the delivered message; during a zero-copy
    // delivery, the message's own capacity.
    uint32_t saved_len = 0;
    char* saved_buffer = nullptr;   // the message's own buffer during a zero-copy delivery
    std::atomic<uint64_t> turn{0};  // +1 per loop turn, outside any callback
    uint64_t rcu_mark = 0;          // copy of turn taken by a grace-period wait
    RxMessagePool* rx_pool = nullptr;
    // The loop's wait word: 1 while it sleeps between turns, outside every callback, so a
    // grace-period wait need not wait for it to wake.
    const std::atomic<int32_t>* sleep_word = nullptr;
};

// Futex wait on `word` for the value 1, at most `timeout`; private when the system allows.
void FutexWait(std::atomic<int32_t>* word, const timespec* timeout);
// Wakes up to `n` waiters on `word`; the system call's result.
long FutexWakePrivate(std::atomic<int32_t>* word, int n);

// The common part of the engine's worker threads (send, receive and duplex actors).
class IOActor {
public:
    explicit IOActor(DriveEngine* drive_engine) : drive(drive_engine) {}
    IOActor(const IOActor&) = delete;
    IOActor& operator=(const IOActor&) = delete;

    // Hands a header to this actor through `queue`: waits for the slot (gives up silently when
    // the queue is closed), then wakes the actor if it sleeps.
    void AddJob(TxJobQueue* queue, EndpointHeader* header);
    // Wakes the actor when it sleeps in its futex wait.
    void WakeUp();
    // The engine name (or "tuk"), "-" and `suffix`.
    std::string ThreadName(const std::string& suffix) const;

    std::atomic<bool> running{false};
    std::thread thread;
    DriveEngine* drive;
    std::string cpus;  // for SetCpuAffinity
    std::string thread_name;
    std::atomic<int32_t> wait_word{0};  // 1 while the loop sleeps

    // The calling actor thread's arena; null on every other thread.
    static thread_local RecvActorArena* s_actor_arena_;

protected:
    // Clears running, wakes the loop if it sleeps and joins it.
    void StopThread();
    // One idle turn. Busy-polling: 64 pauses. Otherwise a futex wait of at most 1 ms, skipped
    // when `pending()` shows that work arrived while the wait word went up.
    template <bool LowLat, class Pending>
    void Idle(Pending pending) {
        if constexpr (LowLat) {
            for (int i = 0; i < 64; ++i) _mm_pause();
        } else {
            static const timespec kMilli{0, 1000000};
            // seq_cst: a producer pushes, then reads the word; one of the two sees the other.
            wait_word.store(1, std::memory_order_seq_cst);
            if (!pending()) FutexWait(&wait_word, &kMilli);
            wait_word.store(0, std::memory_order_relaxed);
            // seq_cst, as a grace-period wait's swap of handlers and its look at the word: a
            // wait that took the sleep as a pass makes every handler read from here on see
            // the swap.
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
    }
};

}  // namespace io_engine
}  // namespace tuk_impl
