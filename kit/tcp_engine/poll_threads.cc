// The drive engine's two poll threads: they hold parked endpoint sides in epoll sets and hand
// each back to an actor the moment its socket is ready, or release it on a teardown's request.
#include <sys/epoll.h>
#include <unistd.h>

#include "kit/tcp_engine/actor_steps.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/duplex_actor.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/recv_actor.h"
#include "kit/tcp_engine/send_actor.h"
#include "kit/tcp_engine/verbs/endpoint.h"
#include "kit/tcp_engine/verbs/epoller.h"

namespace tuk_impl {
namespace io_engine {
namespace {

constexpr int kMaxEvents = 128;
constexpr int kWaitMilli = 50;
constexpr size_t kWakeReadBytes = 1024;

// Records {header, generation} from a teardown. A record whose generation no longer matches
// belongs to an earlier life of the header and is skipped; the header's generation reads 0
// while it is worked on, so it cannot be retired meanwhile.
template <class Poller, class OnRemoved>
void ProcessWakeRecords(int fd, Poller* poller, OnRemoved on_removed) {
    uint64_t records[kWakeReadBytes / sizeof(uint64_t)];
    const ssize_t n = read(fd, records, sizeof records);
    if (n <= 0) return;
    const size_t words = static_cast<size_t>(n) / sizeof(uint64_t);
    for (size_t i = 0; i + 1 < words; i += 2) {
        auto* h = reinterpret_cast<EndpointHeader*>(static_cast<uintptr_t>(records[i]));
        uint64_t generation = records[i + 1];
        if (!h->generation.compare_exchange_strong(generation, 0, std::memory_order_acq_rel)) {
            continue;
        }
        if (h->socket && poller->Poller::EPollDel(h->socket)) on_removed(h);
        h->generation.store(records[i + 1], std::memory_order_release);
    }
}

}  // namespace

template <class Poller, bool Duplex>
void DriveEngine::TxEpollThread() {
    auto* poller = static_cast<Poller*>(tx_poller);
    const int pipe_fd = tx_wake_pipe[0];
    epoll_event events[kMaxEvents];
    while (running.load(std::memory_order_acquire)) {
        const int n = poller->Poller::EPollWait(events, kMaxEvents, kWaitMilli);
        if (n <= 0) continue;
        bool wake = false;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.ptr == FdCookie(pipe_fd)) {
                wake = wake || (events[i].events & EPOLLIN);
                continue;
            }
            auto* h = static_cast<EndpointHeader*>(events[i].data.ptr);
            // A side the set no longer holds was taken by a teardown record already.
            if (!poller->Poller::EPollDel(h->socket)) continue;
            if (events[i].events & EPOLLERR) {
                ReleaseTx(h);
                h->tx_return_count.fetch_add(1, std::memory_order_acq_rel);
                continue;
            }
            h->tx_status.store(kTxActive, std::memory_order_release);
            h->tx_last_active = h->now();
            h->tx_return_count.fetch_add(1, std::memory_order_acq_rel);
            h->tx_actor->AddJob(h->tx_actor->job_queue, h);
        }
        if (wake) {
            ProcessWakeRecords(pipe_fd, poller, [](EndpointHeader* h) {
                h->tx_return_count.fetch_add(1, std::memory_order_acq_rel);
                ReleaseTx(h);
            });
        }
    }
}

template <class Poller, bool Duplex>
void DriveEngine::RxEpollThread() {
    auto* poller = static_cast<Poller*>(rx_poller);
    const int pipe_fd = rx_wake_pipe[0];
    epoll_event events[kMaxEvents];
    while (running.load(std::memory_order_acquire)) {
        const int n = poller->Poller::EPollWait(events, kMaxEvents, kWaitMilli);
        if (n <= 0) continue;
        bool wake = false;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.ptr == FdCookie(pipe_fd)) {
                wake = wake || (events[i].events & EPOLLIN);
                continue;
            }
            auto* h = static_cast<EndpointHeader*>(events[i].data.ptr);
            if (!poller->Poller::EPollDel(h->socket)) continue;
            if (events[i].events & EPOLLERR) {
                PostOrDrop(this, h, new EventSocketError("RxEpoll", h->socket->LastError()));
                h->rx_return_count.fetch_add(1, std::memory_order_acq_rel);
                continue;
            }
            h->rx_status.store(kRxActive, std::memory_order_release);
            h->rx_last_active = h->now();
            h->rx_return_count.fetch_add(1, std::memory_order_acq_rel);
            // The only producer of these job queues on kernel sockets: a plain push.
            if constexpr (Duplex) {
                DuplexActor* actor =
                    duplex_actors[recv_index < duplex_actors.size() ? recv_index : 0];
                recv_index = recv_index < duplex_actors.size() ? recv_index + 1 : 1;
                actor->rx_job_queue->Push(h);
                actor->WakeUp();
            } else {
                RecvActor* actor = recv_actors[recv_index < recv_actors.size() ? recv_index : 0];
                recv_index = recv_index < recv_actors.size() ? recv_index + 1 : 1;
                actor->job_queue->Push(h);
                actor->WakeUp();
            }
        }
        if (wake) {
            ProcessWakeRecords(pipe_fd, poller, [](EndpointHeader* h) {
                h->rx_return_count.fetch_add(1, std::memory_order_acq_rel);
                ReleaseRx(h);
            });
        }
    }
}

template void DriveEngine::TxEpollThread<verbs::TcpEPollerSk, false>();
template void DriveEngine::TxEpollThread<verbs::TcpEPollerSk, true>();
template void DriveEngine::RxEpollThread<verbs::TcpEPollerSk, false>();
template void DriveEngine::RxEpollThread<verbs::TcpEPollerSk, true>();

}  // namespace io_engine
}  // namespace tuk_impl
