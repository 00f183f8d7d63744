#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "kit/foundation/property.h"
#include "kit/foundation/variant_queue.h"
#include "kit/tcp_engine/face_types.h"

namespace tuk_impl {
namespace verbs {
class ITcpEPoller;
}

namespace io_engine {

class DriveEngine;
class TcpAcceptor;
class TcpEndpoint;
struct EndpointHeader;

// What the control poller's cookies point at: the kind tells the two tasks apart.
struct ControlTask {
    uint32_t kind;
};

// A connection to make, from the engine's connect or an endpoint's Reconnect.
struct ConnectTask : ControlTask {
    ConnectTask() : ControlTask{1} {}
    EndpointHeader* header = nullptr;
    std::string remote_ip;
    uint16_t remote_port = 0;
    uint32_t retry_times = 1;  // total connect attempts
    // Pause between attempts in us; negated while the task sits on the retry list and still on
    // the in-progress list, which drops it on seeing the mark.
    int64_t interval = 100000;
    int64_t tries = 0;  // attempts failed; raised by retry_times once connected
};

struct AcceptTask : ControlTask {
    AcceptTask() : ControlTask{3} {}
    TcpAcceptor* acceptor = nullptr;
};

// The engine's control thread: connects, accepts, callbacks, events, heartbeats and teardown.
// Other threads reach it only through these queues.
class ControlActor {
public:
    struct ImmediateEntry {
        uint32_t kind;  // 0: run the connect callback of `endpoint`
        TcpEndpoint* endpoint;
    };
    struct HeartbeatEntry {
        EndpointHeader* header;
        uint64_t bytes;  // rx_bytes last seen
        uint64_t time;   // when they were seen
    };
    struct EventEntry {
        EndpointHeader* header;
        Event* event;
        bool rx_side;
    };
    template <class T>
    using Queue = variant::QueueBase<T, variant::VariantQueueHeader, variant::MPSCQueue>;
    using AcceptQueue = Queue<AcceptTask*>;
    using ConnectQueue = Queue<ConnectTask*>;
    using DeleteQueue = Queue<TcpEndpoint*>;
    using ImmediateQueue = Queue<ImmediateEntry>;
    using DestroyQueue = Queue<EndpointHeader*>;
    using HeartbeatQueue = Queue<HeartbeatEntry>;
    using EventQueue = Queue<EventEntry>;
    using HeaderSet = std::unordered_set<EndpointHeader*>;

    explicit ControlActor(DriveEngine* owner);
    // The thread must have been stopped.
    ~ControlActor() { Exit(); }
    ControlActor(const ControlActor&) = delete;
    ControlActor& operator=(const ControlActor&) = delete;

    // Exit, then the seven queues ("MaxConnections" entries, rounded as the engine's capacity)
    // and the thread name. 0, or 1 when memory is short.
    int Init(const Property& p);
    // Sets running and starts the thread.
    void Start();
    // Ends the thread, then tears down what the queues still hold.
    void Stop();
    // Stop when running, then frees the queues; events never delivered are deleted.
    void Exit();
    void WorkerThread() {}

    // Any thread, without waiting: 0, or 7 when the queue is full (callers push again). An
    // immediate callback asked for on the control thread itself is always taken.
    int ToAccept(AcceptTask* task);
    int ToConnect(ConnectTask* task);
    int ToCallbackImmediate(TcpEndpoint* endpoint, uint32_t kind);
    // Any thread; waits for room: 0, or 5 when the queue is closed. On the control thread
    // itself it never waits: the object is kept for the next deletion pass.
    int ToDelete(TcpEndpoint* endpoint);
    // The control thread (or the stopping thread after it): 0, or 7 when full.
    int ToDelete(EndpointHeader* header);

    // Connect completion of a connection; accept completion of one accepted endpoint.
    void OnConnect(EndpointHeader* header);
    void OnAccept(TcpAcceptor* acceptor, TcpEndpoint* endpoint);
    // The passes of every turn, in this order.
    void DoEpsDelete();
    void DoDeliverEvent(HeaderSet* errored);
    void DiagnoseHeartbeat(const HeaderSet& errored);
    void DoEpsDestroy();
    // At stop: every queued header is destroyed without waiting for its sides.
    void DoForceEpsDestroy();

    // "total_hist_nr", "gen_eps_nr" (and for connects "canceled_nr", "failed_nr").
    void AcceptorIndicator(boost::property_tree::ptree& tree) const;
    void ConnectIndicator(boost::property_tree::ptree& tree) const;

    // On the control thread: stops watching an acceptor's listening socket and closes it.
    void CloseListener(TcpAcceptor* acceptor);

    // True on the control thread itself.
    bool OnControlThread() const {
        return std::this_thread::get_id() == thread_id_.load(std::memory_order_acquire);
    }

    std::atomic<bool> running{false};
    std::string name;  // engine name (or "tuk") + "-ioe-ctrlactor"
    std::thread thread;
    DriveEngine* drive;
    AcceptQueue* accept_queue = nullptr;        // "accept_task"
    ConnectQueue* connect_queue = nullptr;      // "connect_task"
    DeleteQueue* delete_queue = nullptr;        // "to_delete_eps"
    ImmediateQueue* immediate_queue = nullptr;  // "imm_task"
    DestroyQueue* destroy_queue = nullptr;      // "to_destroy_eps"
    HeartbeatQueue* heartbeat_queue = nullptr;  // "heartbeat monitor"
    EventQueue* event_queue = nullptr;          // "async event info"
    std::atomic<uint64_t> accepted_count{0};
    std::atomic<uint64_t> canceled_count{0};
    std::atomic<uint64_t> failed_count{0};
    std::atomic<uint64_t> connected_count{0};

private:
    using TaskList = variant::QueueBase<ControlTask*, variant::ThreadLocalQueueHeader,
                                        variant::ThreadLocalQueue>;

    void ActorThread();
    // The thread's steps.
    void StartConnects();
    void StartAccepts();
    void WalkProgressing();
    void WalkRetrying();
    void WalkAccepting();
    bool Poll();
    // Accepts pending connections of one acceptor while headers allow; true when any was.
    bool AcceptSome(TcpAcceptor* acceptor);
    // Whether a pending connection may be accepted now: a header is free, or none is coming
    // back and the connection has waited long enough (it is then refused).
    bool HeaderForAccept();
    // Closes, events or headers the passes have still to work through.
    bool TeardownQueued() const;
    void EndLists();
    // One connect: 0 connected (completion run, task freed), 2 in progress (watched), 1
    // failed (the caller counts it).
    int Connect(ConnectTask* task);
    // A retry: as Connect, and a failure is counted, retried later or final.
    void Attempt(ConnectTask* task);
    void CancelConnect(ConnectTask* task);
    void FailConnect(ConnectTask* task);

    using Clock = std::chrono::steady_clock;

    uint32_t capacity_ = 2;
    // Since when no header was free for a pending connection; zero while one is.
    Clock::time_point starved_since_{};
    std::atomic<uint64_t> connects_pushed_{0};
    std::atomic<uint64_t> accepts_pushed_{0};
    std::atomic<std::thread::id> thread_id_{};
    // Immediate callbacks asked for on the control thread itself (a callback joining an
    // established singleton): the thread must not spin on its own full queue either.
    std::vector<ImmediateEntry> deferred_immediate_;
    // Objects whose deletion waits for a later pass. The control thread is the delete queue's
    // only consumer, so it must never wait for room in it: a closer blocked on a full queue
    // takes every slot the thread frees.
    std::vector<TcpEndpoint*> deferred_deletes_;
    // The thread's own lists and poller.
    TaskList* progressing_ = nullptr;  // "connect task progressing"
    TaskList* retrying_ = nullptr;     // "connect task retrying"
    TaskList* accepting_ = nullptr;    // "accept tasks progressing"
    verbs::ITcpEPoller* poller_ = nullptr;
};

}  // namespace io_engine
}  // namespace tuk_impl
