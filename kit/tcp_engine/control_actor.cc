/*
 * Runs the thread that makes, accepts, watches and tears down connections for a DriveEngine. Other
 * threads hand in work through queues, which ActorThread drains pass by pass: callbacks, connects,
 * accepts, then the epoll wait, deletions, events, heartbeats and header destruction. A connect
 * task moves between the watched list and the retry list until it succeeds, is canceled or has no
 * attempt left. A header is destroyed by the loop only once SidesReleased holds. Init must build
 * the queues before Start; Stop joins the thread before it drains what is left, and Exit frees the
 * queues.
 */
#include "kit/tcp_engine/control_actor.h"

#include <immintrin.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "kit/foundation/kit_log.h"
#include "kit/foundation/sys_utils.h"
#include "kit/foundation/threads.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/tcp_acceptor.h"
#include "kit/tcp_engine/tcp_endpoint.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "kit/tcp_engine/verbs/acceptor.h"
#include "kit/tcp_engine/verbs/endpoint.h"
#include "kit/tcp_engine/verbs/epoller.h"

namespace tuk_impl {
namespace io_engine {
namespace {

constexpr int kMaxEvents = 1024;
// The longest a pass blocks in epoll. A push to the queues does not end the wait, so work queued
// by another thread just after it began may sit for up to 50 ms.
constexpr int kPollMilli = 50;
constexpr useconds_t kIdleSleepMicro = 200;
// Connections accepted per readiness event: a burst in the backlog is taken over several
// passes, with the teardown work of each pass in between.
constexpr int kAcceptsPerPass = 64;
// With every header taken and no teardown queued, how long a pending connection waits in the
// backlog for a connection that is ending (its peer's close not yet read, say) to give its
// header back, before it is refused.
constexpr std::chrono::milliseconds kRefuseAfter(100);

// Releases a connection that will not be made: both sides, and senders stop.
void ReleaseHeader(EndpointHeader* h) {
    h->rx_status.store(kRxRelease, std::memory_order_release);
    h->state.store(kRelease, std::memory_order_release);
    h->tx_status.store(kTxRelease, std::memory_order_release);
    if (h->tx_queue) h->tx_queue->set_closed(true);
}

// Both sides are released and nobody touches the header any more: a send actor that was
// setting the side idle when it was released still reads its queue until it clears
// tx_registering.
bool SidesReleased(EndpointHeader* h) {
    // A dispatch is counted before a side is parked in epoll and a return once it is back, so
    // unequal counts mean a hand-off is still out: 5 dispatches against 4 returns keep the header
    // alive even though the status already reads Release.
    return h->tx_status.load(std::memory_order_acquire) == kTxRelease &&
           h->tx_registering.load(std::memory_order_acquire) == 0 &&
           h->tx_return_count.load(std::memory_order_acquire) ==
               h->tx_dispatch_count.load(std::memory_order_acquire) &&
           h->rx_status.load(std::memory_order_acquire) == kRxRelease &&
           h->rx_return_count.load(std::memory_order_acquire) ==
               h->rx_dispatch_count.load(std::memory_order_acquire) &&
           h->state.load(std::memory_order_acquire) == kRelease;
}

// Closes the socket of a released connection. A poll thread may still be working through a
// late teardown record of the header; it touches the socket only while it holds the
// generation (swapped to 0), so the close takes the same hold and a record read afterwards
// finds no descriptor, never one the system has handed to another socket meanwhile.
void CloseReleasedSocket(EndpointHeader* h) {
    uint64_t generation = 0;
    for (;;) {
        generation = h->generation.load(std::memory_order_acquire);
        // Zero means a poll thread has the hold at this moment, and the weak exchange may also
        // fail by itself; both cases pause and read again. The value taken is kept so that the
        // same generation can be put back after the close.
        if (generation != 0 &&
            h->generation.compare_exchange_weak(generation, 0, std::memory_order_acq_rel)) {
            break;
        }
        _mm_pause();
    }
    h->socket->Close();
    // Release: a poll thread that takes the generation next sees the descriptor gone.
    h->generation.store(generation, std::memory_order_release);
}

// Deleting null does nothing, so this also serves a queue that was never created. Setting the
// pointer to null lets Exit run again and lets Stop see that there is nothing to drain.
template <class Q>
void FreeQueue(Q*& q) {
    delete q;
    q = nullptr;
}

}  // namespace

ControlActor::ControlActor(DriveEngine* owner) : drive(owner) {}

int ControlActor::Init(const Property& p) {
    // A repeated Init first stops a running thread and frees the queues of the earlier one, which
    // the assignments below would otherwise leak.
    Exit();
    capacity_ = EndpointCapacity(p);
    accept_queue = AcceptQueue::Create("accept_task", capacity_);
    connect_queue = ConnectQueue::Create("connect_task", capacity_);
    delete_queue = DeleteQueue::Create("to_delete_eps", capacity_);
    immediate_queue = ImmediateQueue::Create("imm_task", capacity_);
    destroy_queue = DestroyQueue::Create("to_destroy_eps", capacity_);
    heartbeat_queue = HeartbeatQueue::Create("heartbeat monitor", capacity_);
    event_queue = EventQueue::Create("async event info", capacity_);
    const std::string& engine_name = drive->engine->name;
    // An engine named "md" gives "md-ioe-ctrlactor"; one without a name gives "tuk-ioe-ctrlactor".
    name = (engine_name.empty() ? std::string("tuk") : engine_name) + "-ioe-ctrlactor";
    // One missing queue fails the whole Init with 1. Those that were built stay in place until
    // Exit frees them.
    const bool built = accept_queue && connect_queue && delete_queue && immediate_queue &&
                       destroy_queue && heartbeat_queue && event_queue;
    return built ? 0 : 1;
}

void ControlActor::Start() {
    // Set before the thread exists: the loop tests the flag on entry and would leave at once if it
    // still read false.
    running.store(true, std::memory_order_release);
    thread = std_thread(name.c_str(), "io engine control actor thread", [this] { ActorThread(); });
}

int ControlActor::ToAccept(AcceptTask* task) {
    // On 7 the task was neither taken nor counted, and it still belongs to the caller.
    if (accept_queue->PushConcurrent(task) != AcceptQueue::kOk) return 7;
    accepts_pushed_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int ControlActor::ToConnect(ConnectTask* task) {
    if (connect_queue->PushConcurrent(task) != ConnectQueue::kOk) return 7;
    connects_pushed_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Each entry stands for one use_count held on the endpoint. The loop gives it back after the
// callback, and Stop gives it back without one.
int ControlActor::ToCallbackImmediate(TcpEndpoint* endpoint, uint32_t kind) {
    if (OnControlThread()) {
        deferred_immediate_.push_back(ImmediateEntry{kind, endpoint});
        return 0;
    }
    return immediate_queue->PushConcurrent(ImmediateEntry{kind, endpoint});
}

int ControlActor::ToDelete(TcpEndpoint* endpoint) {
    // This thread is the one that empties delete_queue, so waiting here for room in a full queue
    // would never end. It keeps the endpoint in its own list instead, which DoEpsDelete takes
    // first.
    if (OnControlThread()) {
        deferred_deletes_.push_back(endpoint);
        return 0;
    }
    return delete_queue->PushWait(endpoint, DeleteQueue::OnClosed::kStopWaiting) == DeleteQueue::kOk
               ? 0
               : 5;
}

int ControlActor::ToDelete(EndpointHeader* header) { return destroy_queue->Push(header); }

// ---- the thread ---------------------------------------------------------------------------

void ControlActor::ActorThread() {
    // Set before the first callback can run and cleared only after EndLists, so it covers the
    // whole stretch in which this thread may call out.
    thread_id_.store(std::this_thread::get_id(), std::memory_order_release);
    progressing_ = TaskList::Create("connect task progressing", capacity_);
    retrying_ = TaskList::Create("connect task retrying", capacity_);
    accepting_ = TaskList::Create("accept tasks progressing", capacity_);
    poller_ = verbs::ITcpEPoller::Create(drive->engine->stack, verbs::kPollerControl);
    // After a failed setup the loop below is skipped and the cleanup at the end still runs. The
    // running flag stays set, so Exit still goes through Stop and joins the thread.
    if (!progressing_ || !retrying_ || !accepting_ || !poller_) {
        TUK_KIT_LOG(log::kError, 0, "io_engine", "ControlActor::ActorThread", __LINE__,
                    "control actor cannot start", name);
    }
    const bool low_utilization = IsEnvSetLowUtilization();
    HeaderSet errored;
    while (progressing_ && retrying_ && accepting_ && poller_ &&
           running.load(std::memory_order_acquire)) {
        std::vector<ImmediateEntry> kept;
        // OnConnect may come back into ToCallbackImmediate and append to the member list. Walking
        // a swapped-out copy keeps the iteration valid, and entries added meanwhile wait for the
        // next pass.
        kept.swap(deferred_immediate_);
        for (const ImmediateEntry& e : kept) {
            if (e.kind == 0) e.endpoint->OnConnect();
            // Dropped after the callback, so the endpoint stays counted as in use while OnConnect
            // runs. Kinds other than 0 only give the count back.
            e.endpoint->use_count.fetch_sub(1, std::memory_order_acq_rel);
        }
        ImmediateEntry entry{};
        while (immediate_queue->Pop(&entry) == ImmediateQueue::kOk) {
            if (entry.kind == 0) entry.endpoint->OnConnect();
            entry.endpoint->use_count.fetch_sub(1, std::memory_order_acq_rel);
        }
        StartConnects();
        StartAccepts();
        // Must run before WalkRetrying. A connect that failed in Poll is on both lists with its
        // interval negated; this walk drops the extra entry and restores the interval before the
        // retry walk computes with it or deletes the task.
        WalkProgressing();
        WalkRetrying();
        WalkAccepting();
        // Poll returns false only when it had nothing to watch and so did not wait. Otherwise it
        // has already blocked or paused, and a second sleep would only add delay.
        const bool idle = !Poll();
        DoEpsDelete();
        // Belongs directly before the heartbeat check: the set is cleared on each run, and
        // DiagnoseHeartbeat uses it to drop the entries of connections that failed in this very
        // pass.
        DoDeliverEvent(&errored);
        DiagnoseHeartbeat(errored);
        DoEpsDestroy();
        if (idle || low_utilization) usleep(kIdleSleepMicro);
    }
    // Needs the lists and the poller, so it comes before both are freed.
    EndLists();
    // A thread started later may be given the same id.
    thread_id_.store(std::thread::id(), std::memory_order_release);
    FreeQueue(progressing_);
    FreeQueue(retrying_);
    FreeQueue(accepting_);
    verbs::ITcpEPoller::Destroy(poller_);
    poller_ = nullptr;
}

// The result also tells who owns the task. On 0 the connection is made and the task deleted, on 2
// it sits in the progressing list as the epoll cookie, and on 1 the attempt failed and the task is
// still the caller's.
int ControlActor::Connect(ConnectTask* task) {
    EndpointHeader* h = task->header;
    const int r = h->socket->Connect(task->remote_ip, task->remote_port);
    if (r == 0) {
        OnConnect(h);
        delete task;
        return 0;
    }
    if (r == 2) {
        // Watched for writability; a set that refuses it makes this a failed attempt.
        if (poller_->EPollAdd(h->socket, task)) {
            progressing_->Push(task);
            return 2;
        }
    }
    return 1;
}

void ControlActor::Attempt(ConnectTask* task) {
    EndpointHeader* h = task->header;
    switch (Connect(task)) {
        case 0:
        case 2:
            return;
        default:
            // With retry_times 3, a failure that raises tries to 2 goes back to the retry list;
            // the one that raises it to 3 reports the failure and ends the task.
            ++task->tries;
            if (task->tries < task->retry_times) {
                // Restarts the interval, so the wait is measured from this failure and not from
                // the first attempt.
                h->last_action_time.store(h->now(), std::memory_order_relaxed);
                retrying_->Push(task);
                return;
            }
            FailConnect(task);
            delete task;
    }
}

void ControlActor::StartConnects() {
    ConnectTask* task = nullptr;
    while (connect_queue->Pop(&task) == ConnectQueue::kOk) {
        // For 0 the task is already deleted, and for 2 the progressing list holds it; touching it
        // here is allowed only after 1.
        if (Connect(task) != 1) continue;
        // The retry walk of this same pass fails it when no attempt is left.
        ++task->tries;
        task->header->last_action_time.store(task->header->now(), std::memory_order_relaxed);
        retrying_->Push(task);
    }
}

void ControlActor::StartAccepts() {
    AcceptTask* task = nullptr;
    while (accept_queue->Pop(&task) == AcceptQueue::kOk) {
        // An acceptor closed while its task was still queued never enters the epoll set and is
        // destroyed here.
        if (task->acceptor->open.load(std::memory_order_acquire)) {
            accepting_->Push(task);
            // The task pointer is the cookie that epoll hands back, so the task must outlive the
            // registration. Its kind tells Poll whether it is a connect or an accept.
            poller_->EPollAdd(task->acceptor->listener, task);
        } else {
            TcpAcceptor::Destroy(task->acceptor);
            delete task;
        }
    }
}

void ControlActor::WalkProgressing() {
    // The size is read once because pending tasks are pushed back to the same list; looping until
    // it is empty would not end while a connect is pending.
    const uint64_t n = progressing_->Size();
    for (uint64_t i = 0; i < n; ++i) {
        ControlTask* entry = nullptr;
        progressing_->Pop(&entry);
        auto* task = static_cast<ConnectTask*>(entry);
        // Tested before the tries. A failed last attempt has tries equal to retry_times, 3 of 3
        // for example, and would otherwise be taken for a connected one and deleted while the
        // retry list still points to it.
        if (task->interval < 0) {
            task->interval = -task->interval;  // it lives on in the retry list
            continue;
        }
        if (task->tries < task->retry_times) {
            if (task->header->state.load(std::memory_order_acquire) != kConnecting) {
                // Deregistered before the task goes, since epoll holds the task pointer as its
                // cookie.
                poller_->EPollDel(task->header->socket);
                CancelConnect(task);
                delete task;
            } else {
                progressing_->Push(task);
            }
            continue;
        }
        delete task;  // connected
    }
}

void ControlActor::WalkRetrying() {
    const uint64_t n = retrying_->Size();
    for (uint64_t i = 0; i < n; ++i) {
        ControlTask* entry = nullptr;
        retrying_->Pop(&entry);
        auto* task = static_cast<ConnectTask*>(entry);
        EndpointHeader* h = task->header;
        // Checked before the count of tries, so a connect called off by its owner counts as
        // canceled and delivers no failure event, even when its last attempt has failed too.
        if (h->state.load(std::memory_order_acquire) != kConnecting) {
            CancelConnect(task);
            delete task;
        } else if (task->tries >= task->retry_times) {
            FailConnect(task);
            // The comparison is strict: with the last action at 1000 and an interval of 500, the
            // next attempt starts once now() reads 1501.
            delete task;
        } else if (h->last_action_time.load(std::memory_order_relaxed) +
                       static_cast<uint64_t>(task->interval) <
                   h->now()) {
            // May push the task back to this list. As the walk is bounded by the size read at its
            // start, it is not tried twice in one pass.
            Attempt(task);
        } else {
            retrying_->Push(task);
        }
    }
}

void ControlActor::WalkAccepting() {
    const uint64_t n = accepting_->Size();
    for (uint64_t i = 0; i < n; ++i) {
        ControlTask* entry = nullptr;
        accepting_->Pop(&entry);
        auto* task = static_cast<AcceptTask*>(entry);
        if (task->acceptor->open.load(std::memory_order_acquire)) {
            accepting_->Push(task);
        } else {
            // CloseListener has already taken a closed listener out of the set, so only one that
            // is still open is removed here.
            if (!task->acceptor->listener_closed) poller_->EPollDel(task->acceptor->listener);
            TcpAcceptor::Destroy(task->acceptor);
            delete task;
        }
    }
}

// Tells HeaderForAccept that a header may soon be free and keeps Poll from blocking. The queues
// are filled by other threads, so the answer is a snapshot; a push missed now is seen on a later
// pass.
bool ControlActor::TeardownQueued() const {
    return !deferred_deletes_.empty() || delete_queue->Size() != 0 || destroy_queue->Size() != 0 ||
           event_queue->Size() != 0;
}

bool ControlActor::HeaderForAccept() {
    if (drive->engine->free_header_queue->Size() != 0) {
        starved_since_ = Clock::time_point();
        return true;
    }
    // A connection being torn down gives its header back within a few passes.
    if (TeardownQueued()) {
        starved_since_ = Clock::time_point();
        return false;
    }
    const Clock::time_point now = Clock::now();
    // A default time point means "not starved". If the shortage begins at 0 ms, calls at 0 and 60
    // ms answer false and one at 100 ms answers true. The mark then stays, so further pending
    // connections are refused without a new wait until a header is free or teardown is queued.
    if (starved_since_ == Clock::time_point()) starved_since_ = now;
    // Live connections fill the engine: the connection is accepted and refused.
    return now - starved_since_ >= kRefuseAfter;
}

void ControlActor::CloseListener(TcpAcceptor* acceptor) {
    if (!acceptor->listener || acceptor->listener_closed) return;
    // Taken out of epoll while the descriptor is still open. The poller exists only during the
    // thread's run, hence the check for null.
    if (poller_) poller_->EPollDel(acceptor->listener);
    acceptor->listener->Close();
    acceptor->listener_closed = true;
}

// Returns whether at least one connection was taken. Poll reads false as no progress and pauses,
// so a backlog that has to wait for headers does not make the thread spin.
bool ControlActor::AcceptSome(TcpAcceptor* acceptor) {
    bool accepted = false;
    for (int i = 0; i < kAcceptsPerPass; ++i) {
        // An accept callback may have closed the socket. (A closed acceptor whose socket is
        // still open goes on taking what is pending; the blank handler closes each.)
        if (acceptor->listener_closed || !HeaderForAccept()) break;
        TcpEndpoint* ep = acceptor->Accept();
        if (!ep) break;
        OnAccept(acceptor, ep);
        accepted = true;
    }
    return accepted;
}

bool ControlActor::Poll() {
    // With nothing to watch the caller does the sleeping, for 200 microseconds, which is shorter
    // than the epoll wait.
    if (progressing_->Size() == 0 && accepting_->Size() == 0) return false;
    static thread_local std::vector<epoll_event> events(kMaxEvents);
    // Work queued already does not wait for a socket to become ready.
    const bool queued = TeardownQueued() || !deferred_immediate_.empty() ||
                        immediate_queue->Size() != 0 || connect_queue->Size() != 0 ||
                        accept_queue->Size() != 0;
    const int wait = queued ? 0 : kPollMilli;
    const int n = poller_->EPollWait(events.data(), kMaxEvents, wait);
    bool moved = false;
    for (int i = 0; i < n; ++i) {
        auto* cookie = static_cast<ControlTask*>(events[i].data.ptr);
        if (cookie->kind == 1) {
            moved = true;
            auto* task = static_cast<ConnectTask*>(cookie);
            EndpointHeader* h = task->header;
            // Removed whatever the outcome: after success the next walk deletes the task that is
            // the cookie, and after a failure a new attempt registers the socket again.
            poller_->EPollDel(h->socket);
            if (h->socket->EPollResult(events[i].events)) {
                OnConnect(h);
                // Lifts tries to at least retry_times, which WalkProgressing reads as connected: 1
                // of 3 becomes 4. The task cannot be deleted here, because the progressing list
                // still holds it.
                task->tries += task->retry_times;  // the next walk frees it
            } else {
                ++task->tries;
                // The negative sign marks the entry left in the progressing list as stale, since
                // the task is now on the retry list as well. An interval of 500 reads -500 until
                // the next WalkProgressing.
                task->interval = -task->interval;
                h->last_action_time.store(h->now(), std::memory_order_relaxed);
                retrying_->Push(task);
            }
        } else if (cookie->kind == 3 && (events[i].events & EPOLLIN)) {
            moved |= AcceptSome(static_cast<AcceptTask*>(cookie)->acceptor);
        }
    }
    // Nothing came or moved: a short pause, as an idle pass takes, rather than a spin on
    // connections left in the backlog.
    if (!moved && (n > 0 || wait == 0)) usleep(kIdleSleepMicro);
    return true;
}

// Delivers no event, unlike FailConnect. Deleting the task is left to the caller in both.
void ControlActor::CancelConnect(ConnectTask* task) {
    ReleaseHeader(task->header);
    canceled_count.fetch_add(1, std::memory_order_relaxed);
}

void ControlActor::FailConnect(ConnectTask* task) {
    failed_count.fetch_add(1, std::memory_order_relaxed);
    ReleaseHeader(task->header);
    // Lives on the stack for the length of the delivery, so a handler must not keep a pointer to
    // it. The header is already released when the handler runs.
    EventConnectFail failure;
    TcpEndpoint::DeliverErrorEvent(task->header, &failure);
}

void ControlActor::EndLists() {
    // A missing list means the loop never ran, so no task was put into the others.
    if (!progressing_ || !retrying_ || !accepting_) return;
    TcpEngineImpl* engine = drive->engine;
    ControlTask* entry = nullptr;
    // The progressing list goes first. A task that failed in the last Poll is on both lists; it is
    // skipped here and freed once, by the retry loop.
    while (progressing_->Pop(&entry) == TaskList::kOk) {
        auto* task = static_cast<ConnectTask*>(entry);
        if (task->interval < 0) {
            task->interval = -task->interval;  // the retry list frees it
            continue;
        }
        if (poller_) poller_->EPollDel(task->header->socket);
        // Tasks lifted to retry_times or above by Poll are connected: their header belongs to a
        // live connection, and only the task is deleted.
        if (task->tries < task->retry_times) {
            engine->DestroyInproEndpoint(task->header, task->remote_ip, task->remote_port);
        }
        delete task;
    }
    while (retrying_->Pop(&entry) == TaskList::kOk) {
        auto* task = static_cast<ConnectTask*>(entry);
        engine->DestroyInproEndpoint(task->header, task->remote_ip, task->remote_port);
        delete task;
    }
    while (accepting_->Pop(&entry) == TaskList::kOk) {
        auto* task = static_cast<AcceptTask*>(entry);
        if (task->acceptor->open.load(std::memory_order_acquire)) {
            task->acceptor->Exit();  // the engine still holds it
        } else {
            TcpAcceptor::Destroy(task->acceptor);
        }
        delete task;
    }
}

// ---- completions ----------------------------------------------------------------------------

void ControlActor::OnConnect(EndpointHeader* h) {
    connected_count.fetch_add(1, std::memory_order_relaxed);
    // A non-zero answer gives the connection up before it is Established or registered with the
    // drive, so this thread can release both sides itself.
    if (TcpEndpoint::OnConnect(h) != 0) {
        ReleaseHeader(h);
        return;
    }
    h->state.store(kEstablished, std::memory_order_release);
    // A singleton object that joined after the last callback pass, still seeing the header
    // connecting, queued no callback of its own: one more pass reaches it. One joining from
    // here on sees Established and is called back through the immediate queue; an object is
    // called back once either way.
    if (h->is_singleton) TcpEndpoint::OnConnect(h);
    if (drive->RegEndpoint(h) != 0) {
        h->state.store(kRelease, std::memory_order_release);
        return;
    }
    // Starts with zero bytes and the current time, so the silence allowed by the heartbeat timeout
    // is counted from here. Connections given up above get no entry.
    heartbeat_queue->PushWait(HeartbeatEntry{h, 0, h->now()},
                              HeartbeatQueue::OnClosed::kStopWaiting);
}

void ControlActor::OnAccept(TcpAcceptor* acceptor, TcpEndpoint* endpoint) {
    EndpointHeader* h = endpoint->hdr();
    drive->engine->RegisterEndpoint(h);
    accepted_count.fetch_add(1, std::memory_order_relaxed);
    // Odd while the accept handler runs and even otherwise: 4 before, 5 during, 6 after.
    // CallHandler marks message callbacks in the same way.
    acceptor->callback_seq.fetch_add(1, std::memory_order_acq_rel);
    // seq_cst: a closer that sees an even count afterwards sees the handler swap before it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const int refused =
        endpoint->OnAccept(acceptor->accept_handler.load(std::memory_order_acquire));
    acceptor->callback_seq.fetch_add(1, std::memory_order_acq_rel);
    // The handler turned the connection down. It has not been registered with the drive yet, so
    // both sides are released right here.
    if (refused != 0) {
        ReleaseHeader(h);
        return;
    }
    h->state.store(kEstablished, std::memory_order_release);
    if (drive->RegEndpoint(h) != 0) {
        h->state.store(kRelease, std::memory_order_release);
        return;
    }
    heartbeat_queue->PushWait(HeartbeatEntry{h, 0, h->now()},
                              HeartbeatQueue::OnClosed::kStopWaiting);
}

// ---- the passes -----------------------------------------------------------------------------

void ControlActor::DoEpsDelete() {
    TcpEngineImpl* engine = drive->engine;
    // Those kept from earlier passes first; a callback run meanwhile may keep more.
    std::vector<TcpEndpoint*> kept;
    kept.swap(deferred_deletes_);
    for (TcpEndpoint* ep : kept) {
        if (engine->DestroyEndpoint(ep) != 0) deferred_deletes_.push_back(ep);
    }
    // Bounded by the size at the start, so senders that keep pushing cannot hold the pass here.
    const uint64_t n = delete_queue->Size();
    for (uint64_t i = 0; i < n; ++i) {
        TcpEndpoint* ep = nullptr;
        if (delete_queue->Pop(&ep) != DeleteQueue::kOk) break;
        // A non-zero result means the endpoint cannot go yet. Keeping it in the member list
        // retries it on the next pass and, through TeardownQueued, stops Poll from blocking
        // meanwhile.
        if (engine->DestroyEndpoint(ep) != 0) deferred_deletes_.push_back(ep);
    }
}

void ControlActor::DoDeliverEvent(HeaderSet* errored) {
    errored->clear();
    EventEntry entry{};
    while (event_queue->Pop(&entry) == EventQueue::kOk) {
        EndpointHeader* h = entry.header;
        switch (entry.event->level()) {
            case Event::kInfo:
                TcpEndpoint::DeliverEvent(h, entry.event);
                break;
            case Event::kWarn:
                TcpEndpoint::DeliverWarnEvent(h, entry.event);
                break;
            default: {
                h->state.store(kRelease, std::memory_order_release);
                errored->insert(h);
                // Releases the side that reported the error. PostEndpointEvent posts for the
                // receive side with rx_side true; the other side is left to its actor, apart from
                // the idle case below.
                if (entry.rx_side) {
                    h->rx_status.store(kRxRelease, std::memory_order_release);
                } else {
                    h->tx_status.store(kTxRelease, std::memory_order_release);
                    if (h->tx_queue) h->tx_queue->set_closed(true);
                }
                TcpEndpoint::DeliverErrorEvent(h, entry.event);
                // An idle send side is in no epoll set and has no job queued, so nobody else would
                // release it. The exchange fails if a sender has just made it active. While
                // tx_registering is set the send actor is still inside SetTxIdle, and DoEpsDestroy
                // tries again later.
                if (!h->tx_registering.load(std::memory_order_acquire)) {
                    uint16_t idle = kTxIdle;
                    h->tx_status.compare_exchange_strong(idle, kTxRelease,
                                                         std::memory_order_acq_rel);
                }
                // If an actor or poll thread still has one of the sides, the socket stays open
                // here.
                if (SidesReleased(h) && h->socket) CloseReleasedSocket(h);
                break;
            }
        }
        // Popping the entry passed ownership of the event to this thread; the handlers above only
        // borrow it.
        delete entry.event;
    }
}

// The queue works as a ring: each entry is popped once per pass and pushed back at the end. A
// connection leaves the check by not being pushed back.
void ControlActor::DiagnoseHeartbeat(const HeaderSet& errored) {
    const uint64_t n = heartbeat_queue->Size();
    for (uint64_t i = 0; i < n; ++i) {
        HeartbeatEntry e{};
        if (heartbeat_queue->Pop(&e) != HeartbeatQueue::kOk) break;
        EndpointHeader* h = e.header;
        // Dropped without reading the header, whose failure was handled earlier in this pass.
        if (errored.count(h)) continue;
        if (h->state.load(std::memory_order_acquire) != kEstablished) {
            h->state.store(kRelease, std::memory_order_release);
            continue;
        }
        const uint64_t now = h->now();
        const uint64_t timeout = h->heartbeat_timeout.load(std::memory_order_relaxed);
        // The maximum value turns the silence check off; heartbeats are still sent below.
        if (timeout != UINT64_MAX) {
            const uint64_t bytes = h->rx_bytes.load(std::memory_order_relaxed);
            if (bytes != e.bytes) {
                e.bytes = bytes;
                e.time = now;
            } else if (now > e.time && now - e.time > timeout) {
                if (h->rx_callback_seq.load(std::memory_order_acquire) & 1) {
                    e.time = now;  // a long callback is not silence
                } else {
                    EventHBTO timeout_event;
                    // Non-zero ends the connection and drops its entry. Zero keeps it and starts a
                    // new timeout period, so the warning repeats once per period and not on every
                    // pass.
                    if (TcpEndpoint::DeliverWarnEvent(h, &timeout_event) != 0) {
                        h->state.store(kRelease, std::memory_order_release);
                        continue;
                    }
                    e.time = now;
                }
            }
        }
        // Only for an empty send queue: messages already waiting will show the peer that this side
        // is alive.
        if (h->tx_queue->Size() == 0) TcpEndpoint::SendHeartbeatMsg(h);
        heartbeat_queue->PushWait(e, HeartbeatQueue::OnClosed::kStopWaiting);
    }
}

void ControlActor::DoEpsDestroy() {
    const uint64_t n = destroy_queue->Size();
    for (uint64_t i = 0; i < n; ++i) {
        EndpointHeader* h = nullptr;
        if (destroy_queue->Pop(&h) != DestroyQueue::kOk) break;
        if (h->tx_status.load(std::memory_order_acquire) != kTxRelease &&
            !h->tx_registering.load(std::memory_order_acquire)) {
            uint16_t idle = kTxIdle;
            // A failed exchange writes the real status into `idle`. If that is kTxBlock, the side
            // is parked in the poll thread's epoll set, and the thread is woken so that it can
            // hand the side back.
            if (!h->tx_status.compare_exchange_strong(idle, kTxRelease,
                                                      std::memory_order_acq_rel) &&
                idle == kTxBlock) {
                h->WakePollThread(drive->tx_wake_pipe[1]);
            }
        }
        // For the receive side, Idle is the parked state set by HandOffRxToEpoll, so it needs the
        // wake-up too.
        if (h->rx_status.load(std::memory_order_acquire) == kRxIdle) {
            h->WakePollThread(drive->rx_wake_pipe[1]);
        }
        // Checked once per pass. A header that is not ready goes back to the queue and, as the
        // size was read beforehand, is looked at again on the next pass.
        if (SidesReleased(h)) {
            drive->engine->DestroyEndpoint(h);
        } else {
            ToDelete(h);  // at most one entry per header: there is room
        }
    }
}

void ControlActor::DoForceEpsDestroy() {
    // Skips the SidesReleased check of DoEpsDestroy, so no other thread may still be working on
    // these headers. Stop calls it after the join.
    EndpointHeader* h = nullptr;
    while (destroy_queue->Pop(&h) == DestroyQueue::kOk) drive->engine->DestroyEndpoint(h);
}

void ControlActor::Stop() {
    running.store(false, std::memory_order_release);
    // After the join no control thread competes for the queues and lists drained below. Stop must
    // be called from another thread, because a thread cannot join itself.
    if (thread.joinable()) thread.join();
    if (!immediate_queue) return;
    TcpEngineImpl* engine = drive->engine;
    for (const ImmediateEntry& e : deferred_immediate_) {
        // The callback is dropped at shutdown, but the use_count taken for it still has to be
        // returned.
        e.endpoint->use_count.fetch_sub(1, std::memory_order_acq_rel);
    }
    deferred_immediate_.clear();
    ImmediateEntry entry{};
    while (immediate_queue->Pop(&entry) == ImmediateQueue::kOk) {
        entry.endpoint->use_count.fetch_sub(1, std::memory_order_acq_rel);
    }
    ConnectTask* task = nullptr;
    while (connect_queue->Pop(&task) == ConnectQueue::kOk) {
        // These connects were never started, so there is no epoll registration to undo as there is
        // in EndLists.
        engine->DestroyInproEndpoint(task->header, task->remote_ip, task->remote_port);
        delete task;
    }
    AcceptTask* accept = nullptr;
    while (accept_queue->Pop(&accept) == AcceptQueue::kOk) {
        if (accept->acceptor->open.load(std::memory_order_acquire)) {
            accept->acceptor->Exit();
        } else {
            TcpAcceptor::Destroy(accept->acceptor);
        }
        delete accept;
    }
    HeartbeatEntry beat{};
    while (heartbeat_queue->Pop(&beat) == HeartbeatQueue::kOk) {
        // What is left in the ring was still being monitored; SidesReleased requires this state
        // before it lets a header go.
        beat.header->state.store(kRelease, std::memory_order_release);
    }
    DoEpsDelete();
    DoForceEpsDestroy();
    // Objects still waiting for deletion: those already off their connection are recycled
    // here; the others go with the engine's headers.
    std::vector<TcpEndpoint*> left;
    left.swap(deferred_deletes_);
    const uint64_t n = delete_queue->Size();
    for (uint64_t i = 0; i < n; ++i) {
        TcpEndpoint* ep = nullptr;
        if (delete_queue->Pop(&ep) != DeleteQueue::kOk) break;
        left.push_back(ep);
    }
    for (TcpEndpoint* ep : left) {
        EndpointHeader* h = ep->hdr();
        if (h == engine->blank_header) continue;  // recycled already
        bool on_header = false;
        {
            // The endpoint list is read under the header's mutex, and the scope ends the lock
            // before Destroy runs.
            std::lock_guard<std::mutex> lock(h->mutex);
            on_header =
                std::find(h->endpoints.begin(), h->endpoints.end(), ep) != h->endpoints.end();
        }
        if (!on_header) TcpEndpoint::Destroy(ep);
    }
}

void ControlActor::Exit() {
    if (running.load(std::memory_order_acquire)) Stop();
    // The entries hold plain pointers, so deleting the queue alone would leak events that were
    // never delivered.
    if (event_queue) {
        EventEntry entry{};
        while (event_queue->Pop(&entry) == EventQueue::kOk) delete entry.event;
    }
    FreeQueue(accept_queue);
    FreeQueue(connect_queue);
    FreeQueue(delete_queue);
    FreeQueue(immediate_queue);
    FreeQueue(destroy_queue);
    FreeQueue(heartbeat_queue);
    FreeQueue(event_queue);
}

// ---- indicators -----------------------------------------------------------------------------

void ControlActor::AcceptorIndicator(boost::property_tree::ptree& tree) const {
    tree.put("total_hist_nr", accepts_pushed_.load(std::memory_order_relaxed));
    // Counted before the accept handler decides, so refused connections are included.
    tree.put("gen_eps_nr", accepted_count.load(std::memory_order_relaxed));
}

void ControlActor::ConnectIndicator(boost::property_tree::ptree& tree) const {
    tree.put("total_hist_nr", connects_pushed_.load(std::memory_order_relaxed));
    tree.put("gen_eps_nr", connected_count.load(std::memory_order_relaxed));
    // Canceled connects were called off by their owner; failed ones used up their attempts. Tasks
    // ended by a shutdown appear in neither.
    tree.put("canceled_nr", canceled_count.load(std::memory_order_relaxed));
    tree.put("failed_nr", failed_count.load(std::memory_order_relaxed));
}

}  // namespace io_engine
}  // namespace tuk_impl
