/*
 * Builds, starts, stops and frees the threads that move an engine's data, and hands each new
 * connection to them. Init creates the control actor, the wake pipes and pollers, then either
 * duplex actors or separate send and receive actors, and starts threads only when everything
 * exists. RegEndpoint picks the transmit actor in turn and gives the receive side to a duplex
 * actor or to the receive poller. Stop ends the threads and leaves the objects; Exit stops if
 * still running and then frees them. RxActorRCU lets a caller that has replaced handlers wait
 * until other receive loops have let go of the old ones.
 */
#include "kit/tcp_engine/drive_engine.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "kit/foundation/threads.h"
#include "kit/tcp_engine/actor_steps.h"
#include "kit/tcp_engine/control_actor.h"
#include "kit/tcp_engine/duplex_actor.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/error_info.h"
#include "kit/tcp_engine/recv_actor.h"
#include "kit/tcp_engine/send_actor.h"
#include "kit/tcp_engine/tcp_endpoint.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "kit/tcp_engine/verbs/epoller.h"
#include "kit/tcp_engine/verbs/stack.h"

namespace tuk_impl {
namespace io_engine {
namespace {

// Hands out the actors in turn; the list must not be empty. With two actors and an index of 0 the
// picks are 0, 1, and then, the index being 2, the first again with the index set to 1. The
// counter is plain, so calls sharing one must not overlap.
template <class Actor>
Actor* RoundRobin(uint32_t* index, const std::vector<Actor*>& actors) {
    if (*index >= actors.size()) {
        *index = 1;
        return actors.front();
    }
    return actors[(*index)++];
}

// Builds and initialises one actor into `actors`; false when its Init fails (the actor is
// destroyed).
template <class Actor>
bool AddActor(DriveEngine* drive, const Property& p, std::vector<Actor*>* actors) {
    auto* actor = new Actor(drive);
    if (actor->Init(p) != 0) {
        delete actor;
        return false;
    }
    actors->push_back(actor);
    return true;
}

// Clearing the list lets a second Exit, or the one that opens Init, find nothing left to free.
template <class Actor>
void DestroyActors(std::vector<Actor*>* actors) {
    for (Actor* a : *actors) {
        a->Exit();
        delete a;
    }
    actors->clear();
}

// A wake pipe whose read end sits in `poller`, the descriptor itself as the event's data.
bool OpenWakePipe(int fds[2], verbs::ITcpStack* stack, verbs::ITcpEPoller** poller) {
    // On a later failure the pipe and poller stay with the engine, and Exit closes and destroys
    // them.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    *poller = verbs::ITcpEPoller::Create(stack, verbs::kPollerGeneral);
    return *poller && (*poller)->EPollAdd(fds[0], EPOLLIN, FdCookie(fds[0]));
}

// The -1 mark lets Stop and Exit both call this: without it the second call could close a number
// the system has since given to another descriptor.
void ClosePipe(int fds[2]) {
    for (int i = 0; i < 2; ++i) {
        if (fds[i] != -1) close(fds[i]);
        fds[i] = -1;
    }
}

}  // namespace

DriveEngine::DriveEngine(TcpEngineImpl* owner) : engine(owner) {
    const std::string name = owner && !owner->name.empty() ? owner->name : "tuk";
    tx_poll_thread_name = name + "-ioe-txpoll";
    rx_poll_thread_name = name + "-ioe-rxpoll";
}

// Returns 0, or 1 on failure. What was built before a failure mostly stays in the members until
// Exit, which also runs first here so that a repeated Init starts from nothing.
int DriveEngine::Init(const Property& p) {
    Exit();
    control_actor = new ControlActor(this);
    if (control_actor->Init(p) != 0) {
        control_actor->Exit();
        delete control_actor;
        control_actor = nullptr;
        return 1;
    }
    verbs::ITcpStack* stack = engine->stack;
    // Otherwise both pollers stay null, and RegEndpoint takes a null rx_poller as the sign of a
    // driven stack.
    if (stack->drive_mode() == 0) {
        if (!OpenWakePipe(tx_wake_pipe, stack, &tx_poller)) return 1;
        if (!OpenWakePipe(rx_wake_pipe, stack, &rx_poller)) return 1;
    }
    // Read signed: a negative count means one, as zero does.
    const int tx_threads = std::max(1, p.GetValue("TxThreadNum", 1));
    const int rx_threads = std::max(1, p.GetValue("RxThreadNum", 1));
    const bool duplex = !stack->io_parallel_support() || p.GetValue("UseDuplexIOActor", false);
    // With 2 transmit and 4 receive threads asked for, duplex makes 4 actors and the split form 2
    // send and 4 receive actors. A stack without parallel I/O gets one duplex actor whatever the
    // counts.
    if (stack->io_parallel_support()) {
        if (duplex) {
            for (int i = 0; i < std::max(tx_threads, rx_threads); ++i) {
                if (!AddActor(this, p, &duplex_actors)) return 1;
            }
        } else {
            for (int i = 0; i < tx_threads; ++i) {
                if (!AddActor(this, p, &send_actors)) return 1;
            }
            for (int i = 0; i < rx_threads; ++i) {
                if (!AddActor(this, p, &recv_actors)) return 1;
            }
        }
    } else if (!AddActor(this, p, &duplex_actors)) {
        return 1;
    }
    try {
        StartWorker(stack, duplex);
        control_actor->Start();
        for (SendActor* a : send_actors) a->Start(send_actors.size() > 1);
        for (RecvActor* a : recv_actors) a->Start();
        for (DuplexActor* a : duplex_actors) a->Start(duplex_actors.size() > 1);
    } catch (const std::system_error& e) {
        // More threads than the system gives (a huge "TxThreadNum", say): the engine is not
        // made, and the threads already running end with it.
        SetErrorInfo(std::string("start engine thread failed <") + e.what() + ">");
        Stop();
        return 1;
    }
    return 0;
}

// The flag is raised before any thread exists, so that the loops see it set and Exit knows to call
// Stop. Stacks of another kind get no poll threads.
void DriveEngine::StartWorker(verbs::ITcpStack* stack, bool duplex) {
    running.store(true, std::memory_order_release);
    if (stack->kind != verbs::ITcpStack::kKernel) return;
    if (duplex) {
        tx_poll_thread = std_thread(tx_poll_thread_name.c_str(), "tx epoll thread",
                                    [this] { TxEpollThread<verbs::TcpEPollerSk, true>(); });
        rx_poll_thread = std_thread(rx_poll_thread_name.c_str(), "rx epoll thread",
                                    [this] { RxEpollThread<verbs::TcpEPollerSk, true>(); });
    } else {
        tx_poll_thread = std_thread(tx_poll_thread_name.c_str(), "tx epoll thread",
                                    [this] { TxEpollThread<verbs::TcpEPollerSk, false>(); });
        rx_poll_thread = std_thread(rx_poll_thread_name.c_str(), "rx epoll thread",
                                    [this] { RxEpollThread<verbs::TcpEPollerSk, false>(); });
    }
}

// Poll threads end first, since they feed the actors, and the control actor last, since its stop
// tears down what is still queued. The pipes close only after their poll threads are joined. The
// joinable checks cover a start that failed halfway.
void DriveEngine::Stop() {
    running.store(false, std::memory_order_release);
    if (tx_poll_thread.joinable()) tx_poll_thread.join();
    if (rx_poll_thread.joinable()) rx_poll_thread.join();
    for (DuplexActor* a : duplex_actors) a->Stop();
    for (SendActor* a : send_actors) a->Stop();
    for (RecvActor* a : recv_actors) a->Stop();
    if (control_actor) control_actor->Stop();
    ClosePipe(tx_wake_pipe);
    ClosePipe(rx_wake_pipe);
    if (tx_poller) tx_poller->Stop();
    if (rx_poller) rx_poller->Stop();
}

void DriveEngine::Exit() {
    if (running.load(std::memory_order_acquire)) Stop();
    DestroyActors(&send_actors);
    DestroyActors(&recv_actors);
    DestroyActors(&duplex_actors);
    if (control_actor) {
        control_actor->Exit();
        delete control_actor;
        control_actor = nullptr;
    }
    verbs::ITcpEPoller::Destroy(tx_poller);
    verbs::ITcpEPoller::Destroy(rx_poller);
    tx_poller = nullptr;
    rx_poller = nullptr;
    // Closed by Stop, or never handed to a thread when Init failed.
    ClosePipe(tx_wake_pipe);
    ClosePipe(rx_wake_pipe);
    send_index = recv_index = duplex_index = 0;
}

// The list only borrows the pointer: an arena must be removed before it is freed, because
// RxActorRCU reads every entry.
void DriveEngine::InsertActorArena(RecvActorArena* arena) {
    std::lock_guard<std::mutex> lock(arena_mutex);
    arenas.push_back(arena);
}

void DriveEngine::RemoveActorArena(RecvActorArena* arena) {
    std::lock_guard<std::mutex> lock(arena_mutex);
    arenas.erase(std::remove(arenas.begin(), arenas.end(), arena), arenas.end());
}

// Call after publishing the new handlers. Each other loop's turn is noted, then awaited: one noted
// at 7 is passed once its turn differs from 7 or it sleeps. The caller's own arena is skipped, as
// its turn cannot advance while it waits here.
void DriveEngine::RxActorRCU(RecvActorArena* own) {
    // seq_cst, as a sleeping loop's fence after it wakes: a loop seen asleep below reads the
    // caller's new handlers once it runs again (see IOActor::Idle).
    std::atomic_thread_fence(std::memory_order_seq_cst);
    {
        std::lock_guard<std::mutex> lock(arena_mutex);
        for (RecvActorArena* a : arenas) {
            if (a != own) a->rcu_mark = a->turn.load(std::memory_order_acquire);
        }
    }
    for (;;) {
        bool waiting = false;
        {
            std::lock_guard<std::mutex> lock(arena_mutex);
            for (RecvActorArena* a : arenas) {
                // A loop that ended a turn, or sleeps between turns, holds no old handler.
                if (a != own && a->turn.load(std::memory_order_acquire) == a->rcu_mark &&
                    !(a->sleep_word && a->sleep_word->load(std::memory_order_seq_cst) != 0)) {
                    waiting = true;
                    break;
                }
            }
        }
        if (!waiting) return;
        // The lock is free during the pause, so arenas can come and go; a removed one is no longer
        // waited for.
        usleep(0);
    }
}

// Returns 0, or 1 when the poller refuses the socket; the error event has then been delivered and
// both sides given up.
int DriveEngine::RegEndpoint(EndpointHeader* h) {
    SendActor* tx_actor = duplex_actors.empty() ? RoundRobin(&send_index, send_actors)
                                                : RoundRobin(&duplex_index, duplex_actors);
    h->tx_actor = tx_actor;
    const uint64_t now = h->now();
    if (h->tx_queue->Size() == 0) {
        h->tx_registering.store(1, std::memory_order_relaxed);
        h->tx_last_active = now;
        h->tx_status.store(kTxIdle, std::memory_order_release);
        // seq_cst: as in SetTxIdle, a message queued meanwhile is seen here or by its sender.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        uint16_t idle = kTxIdle;
        // Covers a message queued after the first size check but before the idle status was
        // visible. Only one thread can swap idle for active, so the job is added once.
        if (h->tx_queue->Size() != 0 &&
            h->tx_status.compare_exchange_strong(idle, kTxActive, std::memory_order_acq_rel)) {
            tx_actor->AddJob(tx_actor->job_queue, h);
        }
        h->tx_registering.store(0, std::memory_order_release);
    } else {
        // Queued during the connect callback.
        h->tx_last_active = now;
        h->tx_status.store(kTxActive, std::memory_order_release);
        tx_actor->AddJob(tx_actor->job_queue, h);
    }
    if (!rx_poller) {
        // A driven stack: its one duplex actor polls every receive side.
        DuplexActor* rx_actor = duplex_actors.front();
        h->rx_last_active = now;
        // Active before the push, because the actor may take the header at once.
        h->rx_status.store(kRxActive, std::memory_order_release);
        rx_actor->rx_job_queue->Push(h);
        rx_actor->WakeUp();
    } else if (h->message_handler.load(std::memory_order_acquire)) {
        // Counted before the add, as the poll thread may act on the socket immediately; a failed
        // add raises the return count to balance it.
        h->rx_dispatch_count.fetch_add(1, std::memory_order_acq_rel);
        // Idle first: the poll thread may hand it on the moment it is in the set.
        h->rx_status.store(kRxIdle, std::memory_order_release);
        if (!rx_poller->EPollAdd(h->socket, EPOLLIN, h)) {
            // Saved first, since later calls may overwrite errno.
            const int err = errno;
            h->rx_return_count.fetch_add(1, std::memory_order_acq_rel);
            EventSocketError error("DriveReg", err);
            TcpEndpoint::DeliverErrorEvent(h, &error);
            // The transmit actor holds the send side already: it releases it itself.
            h->tx_enabled.store(0, std::memory_order_release);
            ReleaseTx(h);
            h->rx_status.store(kRxRelease, std::memory_order_release);
            return 1;
        }
    } else {
        // Without a message handler the socket is never watched, so the receive side starts out
        // released.
        h->rx_status.store(kRxRelease, std::memory_order_release);
    }
    h->last_action_time.store(now, std::memory_order_relaxed);
    return 0;
}

}  // namespace io_engine
}  // namespace tuk_impl
