#pragma once

#include <cstdint>

#include "kit/foundation/variant_queue.h"
#include "kit/tcp_engine/actor_steps.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/io_actor.h"

// One side (receive or send) of an actor loop: where each endpoint side it holds waits and
// how a step's outcome moves it. A busy side is served every turn from the hot ring or the
// active list; a quiet one moves to the resident list after 96 empty polls and is parked after
// its minimum resident time. New and returning sides arrive through the job queue, which like
// the resident list is read every 32nd turn.
namespace tuk_impl {
namespace io_engine {

class DriveEngine;

// The first ring every turn serves: at most 7 endpoint sides, served from the head.
struct HotRing {
    static constexpr uint32_t kSlots = 7;
    EndpointHeader* slot[kSlots];
    uint32_t head = 0;
    uint32_t count = 0;

    bool full() const { return count == kSlots; }
    void Push(EndpointHeader* h) {
        slot[(head + count) % kSlots] = h;
        ++count;
    }
    EndpointHeader* Pop() {
        EndpointHeader* h = slot[head];
        head = (head + 1) % kSlots;
        --count;
        return h;
    }
};

// The active ("...active0") and resident ("...active1") lists: the loop's own thread only.
using ActiveList =
    variant::QueueBase<EndpointHeader*, variant::ThreadLocalQueueHeader, variant::ThreadLocalQueue>;

// Empty polls before an active side becomes resident, and before a low-latency side leaves a
// crowded ring.
constexpr uint64_t kActiveEmptyPolls = 95;
constexpr uint64_t kRingEmptyPolls = 31;

// State and routing common to both sides; `Mark` is the side's last-active field, a count of
// empty polls in the ring and the active list and a time stamp in the resident list.
template <class Queue>
class SideLists {
public:
    SideLists(Queue* producers_view, uint32_t capacity, const char* active, const char* resident)
        : jobs_(Queue::Create(producers_view->header())),
          active0_(ActiveList::Create(active, capacity)),
          active1_(ActiveList::Create(resident, capacity)) {}
    ~SideLists() {
        delete jobs_;
        delete active0_;
        delete active1_;
    }
    SideLists(const SideLists&) = delete;
    SideLists& operator=(const SideLists&) = delete;

    bool ok() const { return jobs_ && active0_ && active1_; }
    uint32_t ring_count() const { return ring_.count; }
    uint64_t active_count() const { return active0_->Size(); }
    uint64_t resident_count() const { return active1_->Size(); }

    // Every side the loop still holds, in the order job queue, ring, active, resident.
    template <class Fn>
    void Drain(Fn release) {
        EndpointHeader* h = nullptr;
        while (jobs_->Pop(&h) == Queue::kOk) release(h);
        while (ring_.count) release(ring_.Pop());
        while (active0_->Pop(&h) == ActiveList::kOk) release(h);
        while (active1_->Pop(&h) == ActiveList::kOk) release(h);
    }

protected:
    // Back to the ring, or when it is full to the active list, stamped so that its first empty
    // poll there moves it on.
    template <uint64_t EndpointHeader::*Mark>
    void RingOrActive(EndpointHeader* h, bool stamp) {
        if (!ring_.full()) {
            ring_.Push(h);
            return;
        }
        if (stamp) h->*Mark = h->now();
        active0_->Push(h);
    }
    // An empty poll in the active list.
    template <uint64_t EndpointHeader::*Mark>
    void CountEmptyPoll(EndpointHeader* h) {
        if (++(h->*Mark) > kActiveEmptyPolls) {
            h->*Mark = h->now();
            active1_->Push(h);
        } else {
            active0_->Push(h);
        }
    }

    HotRing ring_;
    Queue* jobs_;
    ActiveList* active0_;
    ActiveList* active1_;
};

template <bool LowLat, bool PreRecv, class Sock>
class RxSide : public SideLists<RxJobQueue> {
    static constexpr auto kMark = &EndpointHeader::rx_last_active;
    static constexpr bool kReactor = SocketTraits<Sock>::kReactor;

public:
    RxSide(DriveEngine* drive, RxJobQueue* jobs, RecvActorArena* arena, uint32_t capacity,
           const char* active, const char* resident)
        : SideLists(jobs, capacity, active, resident), drive_(drive), arena_(arena) {}

    void HotStage() {
        const uint32_t n = ring_.count;
        const bool crowded = n > 2;
        for (uint32_t i = 0; i < n; ++i) {
            EndpointHeader* h = ring_.Pop();
            switch (Step(h)) {
                case IoResult::kReceived:
                    ring_.Push(h);
                    break;
                case IoResult::kWouldBlock:
                    if (!LowLat || (crowded && ++h->rx_last_active > kRingEmptyPolls)) {
                        active0_->Push(h);
                    } else if (h->rx_enabled.load(std::memory_order_acquire)) {
                        ring_.Push(h);
                    } else {
                        ReleaseRx(h);
                    }
                    break;
                default:
                    break;  // dropped; the control actor takes over from the posted event
            }
        }
    }

    uint64_t ActiveStage() {
        return Serve(active0_, [this](EndpointHeader* h) { CountEmptyPoll<kMark>(h); });
    }

    void JobStage() {
        EndpointHeader* h = nullptr;
        while (jobs_->Pop(&h) == RxJobQueue::kOk) {
            const IoResult r = Step(h);
            if (r == IoResult::kReceived || r == IoResult::kWouldBlock) {
                h->rx_last_active = 0;
                RingOrActive<kMark>(h, false);
            }
        }
    }

    uint64_t ResidentStage() {
        return Serve(active1_, [this](EndpointHeader* h) {
            // A driven stack has no poll thread: its receive sides stay resident.
            if (kReactor || h->in_rx_resident_time() || !HandOffRxToEpoll(drive_, h)) {
                active1_->Push(h);
            }
        });
    }

    void ReleaseAll() { Drain(ReleaseRx); }

private:
    // Each side `list` holds when the stage starts, served once; `idle` places one that had
    // nothing to receive.
    template <class Idle>
    uint64_t Serve(ActiveList* list, Idle idle) {
        const uint64_t n = list->Size();
        for (uint64_t i = 0; i < n; ++i) {
            EndpointHeader* h = nullptr;
            list->Pop(&h);
            if (!h->rx_enabled.load(std::memory_order_acquire)) {
                ReleaseRx(h);
                continue;
            }
            switch (Step(h)) {
                case IoResult::kReceived:
                    h->rx_last_active = 0;
                    RingOrActive<kMark>(h, true);
                    break;
                case IoResult::kWouldBlock:
                    idle(h);
                    break;
                default:
                    break;
            }
        }
        return n;
    }

    IoResult Step(EndpointHeader* h) {
        if constexpr (kReactor) {
            return ZcRecvStep<PreRecv, Sock>(drive_, h);
        } else {
            return RecvAndDeliverMessage<PreRecv, Sock>(drive_, h, arena_);
        }
    }

    DriveEngine* drive_;
    RecvActorArena* arena_;
};

// `Crowd`: ring size above which a low-latency side counts its empty polls in the ring.
template <bool LowLat, bool PreSend, bool Multi, class Sock, uint32_t Crowd>
class TxSide : public SideLists<TxJobQueue> {
    static constexpr auto kMark = &EndpointHeader::tx_last_active;
    static constexpr bool kReactor = SocketTraits<Sock>::kReactor;

public:
    TxSide(DriveEngine* drive, TxJobQueue* jobs, uint32_t capacity, const char* active,
           const char* resident)
        : SideLists(jobs, capacity, active, resident), drive_(drive) {}

    void HotStage() {
        const uint32_t n = ring_.count;
        const bool crowded = n > Crowd;
        for (uint32_t i = 0; i < n; ++i) {
            EndpointHeader* h = ring_.Pop();
            switch (Step(h)) {
                case SendResult::kWritten:
                    ring_.Push(h);
                    break;
                case SendResult::kNothingQueued:
                    if (!LowLat || (crowded && ++h->tx_last_active > kRingEmptyPolls)) {
                        active0_->Push(h);
                    } else if (h->tx_enabled.load(std::memory_order_acquire)) {
                        ring_.Push(h);
                    } else {
                        ReleaseTx(h);
                    }
                    break;
                case SendResult::kWouldBlock:
                    if (kReactor || !HandOffTxToEpoll(drive_, h)) ring_.Push(h);
                    break;
                case SendResult::kFailure:
                    ReleaseTx(h);
                    break;
            }
        }
    }

    uint64_t ActiveStage() {
        return Serve(active0_, [this](EndpointHeader* h) { CountEmptyPoll<kMark>(h); });
    }

    void JobStage() {
        EndpointHeader* h = nullptr;
        while (jobs_->Pop(&h) == TxJobQueue::kOk) {
            switch (Step(h)) {
                case SendResult::kWritten:
                case SendResult::kNothingQueued:
                    Written(h, false);
                    break;
                case SendResult::kWouldBlock:
                    Blocked(h, false);
                    break;
                case SendResult::kFailure:
                    ReleaseTx(h);
                    break;
            }
        }
    }

    uint64_t ResidentStage() {
        return Serve(active1_, [this](EndpointHeader* h) {
            if (h->now() < h->tx_last_active +
                               h->tx_min_resident_micro.load(std::memory_order_relaxed)) {
                active1_->Push(h);
            } else {
                SetTxIdle(h);
            }
        });
    }

    void ReleaseAll() { Drain(ReleaseTx); }

private:
    // Each side `list` holds when the stage starts, served once; `idle` places one that had
    // nothing queued.
    template <class Idle>
    uint64_t Serve(ActiveList* list, Idle idle) {
        const uint64_t n = list->Size();
        for (uint64_t i = 0; i < n; ++i) {
            EndpointHeader* h = nullptr;
            list->Pop(&h);
            if (!h->tx_enabled.load(std::memory_order_acquire)) {
                ReleaseTx(h);
                continue;
            }
            switch (Step(h)) {
                case SendResult::kWritten:
                    Written(h, true);
                    break;
                case SendResult::kNothingQueued:
                    idle(h);
                    break;
                case SendResult::kWouldBlock:
                    Blocked(h, true);
                    break;
                case SendResult::kFailure:
                    ReleaseTx(h);
                    break;
            }
        }
        return n;
    }
    SendResult Step(EndpointHeader* h) { return SendQueuedMessages<PreSend, Multi, Sock>(h); }
    void Written(EndpointHeader* h, bool stamp) {
        h->tx_last_active = 0;
        RingOrActive<kMark>(h, stamp);
    }
    // A driven stack has no poll thread: a full socket is simply tried again.
    void Blocked(EndpointHeader* h, bool stamp) {
        if (kReactor || !HandOffTxToEpoll(drive_, h)) Written(h, stamp);
    }

    DriveEngine* drive_;
};

}  // namespace io_engine
}  // namespace tuk_impl
