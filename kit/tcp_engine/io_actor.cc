/*
 * Hands work to the engine's worker threads, and wakes or stops them through one futex word. A
 * producer queues its header first and reads the word second, while an idle worker raises the word
 * and then rechecks for work, so one notices the other.
 */
#include "kit/tcp_engine/io_actor.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "kit/foundation/sys_utils.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/tcp_engine_impl.h"

namespace tuk_impl {
namespace io_engine {

thread_local RecvActorArena* IOActor::s_actor_arena_ = nullptr;

void FutexWait(std::atomic<int32_t>* word, const timespec* timeout) {
    // The kernel sleeps only if the word still holds 1, so a word already back at 0 makes the call
    // return at once.
    syscall(SYS_futex, reinterpret_cast<int32_t*>(word), FUTEX_WAIT | g_futex_support_private, 1,
            timeout, nullptr, 0);
}

long FutexWakePrivate(std::atomic<int32_t>* word, int n) {
    return syscall(SYS_futex, reinterpret_cast<int32_t*>(word),
                   FUTEX_WAKE | g_futex_support_private, n, nullptr, nullptr, 0);
}

void IOActor::WakeUp() {
    // acquire: pairs with the sleeper's store of 1 before it waits; a missed wake costs at
    // most the sleeper's 1 ms timeout.
    if (wait_word.load(std::memory_order_acquire) != 0) FutexWakePrivate(&wait_word, 1);
}

std::string IOActor::ThreadName(const std::string& suffix) const {
    const std::string& engine_name = drive->engine->name;
    return (engine_name.empty() ? std::string("tuk") : engine_name) + "-" + suffix;
}

void IOActor::StopThread() {
    const int32_t sleeping = wait_word.load(std::memory_order_acquire);
    running.store(false, std::memory_order_release);
    if (sleeping != 0) {
        FutexWakePrivate(&wait_word, 1);
        wait_word.store(0, std::memory_order_relaxed);
    }
    // A thread that was never started, or was already joined, is not joinable, and join() would
    // throw on it.
    if (thread.joinable()) thread.join();
}

void IOActor::AddJob(TxJobQueue* queue, EndpointHeader* header) {
    if (queue->PushWait(header, TxJobQueue::OnClosed::kStopWaiting) != TxJobQueue::kOk) return;
    WakeUp();
}

}  // namespace io_engine
}  // namespace tuk_impl
