/*
 * Builds by hand the state an engine shares with its endpoints, and the peer side of a loopback
 * connection. The constructor fills a queue of free headers and makes the blank header and the
 * actors' queues. NewEndpoint takes a header and DestroyEndpoint gives it back once its last
 * endpoint is gone. What endpoints hand to the actors stays in the queues until a Take method
 * empties them. The destructor relies on its order: endpoints and headers go first, then the
 * queues, then the stack.
 */
#include "tests/kit/tcp_engine/engine_fixture.h"

#include <poll.h>

#include <algorithm>

#include "kit/tcp_engine/verbs/endpoint.h"
#include "kit/tcp_engine/verbs/stack.h"

namespace tuk_impl {
namespace io_engine {
namespace test {

// Copies the type and text, because the event may be a local of the caller, as in DestroyEndpoint.
// The lock lets callbacks come from another thread.
void RecordingEventHandler::OnEvent(Endpoint* endpoint, Event* event) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back({endpoint, event->type(), event->what()});
}

// Moving the list out leaves it empty, so each call returns only what came since the last one. The
// result is built before the lock is released.
std::vector<RecordingEventHandler::Seen> RecordingEventHandler::Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(seen_);
}

size_t RecordingEventHandler::CountFor(Endpoint* endpoint) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::count_if(seen_.begin(), seen_.end(),
                         [&](const Seen& s) { return s.endpoint == endpoint; });
}

EngineFixture::EngineFixture(uint32_t header_count) {
    // The qualified name runs the base class's Init alone; the rest of the engine is put together
    // below.
    engine.IoEngineBase::Init(Property());
    engine.stack = verbs::ITcpStack::Create("127.0.0.1");
    engine.drive_engine = &drive;
    drive.control_actor = &control;
    // Sized to hold every header at once, so giving one back always finds room.
    engine.free_header_queue =
        TcpEngineImpl::HeaderQueue::Create("endpoint header queue", header_count);
    engine.recycle_queue =
        TcpEngineImpl::RecycleQueue::Create("recycle endpoints queue", header_count);
    for (uint32_t i = 0; i < header_count; ++i) {
        // headers_ owns the headers; the queue holds plain pointers to them.
        headers_.emplace_back(new EndpointHeader());
        headers_.back()->engine = &engine;
        engine.free_header_queue->Push(headers_.back().get());
    }
    // The blank header: released everywhere, a placeholder socket and a full, closed queue.
    auto* blank = new EndpointHeader();
    blank->tx_status.store(kTxRelease);
    blank->rx_status.store(kRxRelease);
    blank->state.store(kRelease);
    blank->socket = verbs::TcpEndpointBlank::Instance();
    blank->heartbeat_handler.store(engine.blank_heartbeat_handler);
    blank->message_handler.store(engine.blank_message_handler);
    blank->decode_template.store(engine.blank_decode_template);
    blank->engine = &engine;
    blank->tx_queue = TxMessageQueue::Create("blank tx message queue", 2);
    // Both slots are filled before the queue is closed, since a closed queue refuses even with
    // room.
    blank->tx_queue->Push(nullptr);
    blank->tx_queue->Push(nullptr);
    blank->tx_queue->set_closed(true);
    engine.blank_header = blank;

    control.connect_queue = ControlActor::ConnectQueue::Create("connect_task", 16);
    control.delete_queue = ControlActor::DeleteQueue::Create("to_delete_eps", 16);
    control.immediate_queue = ControlActor::ImmediateQueue::Create("imm_task", 16);
    control.event_queue = ControlActor::EventQueue::Create("async event info", 16);
    actor.job_queue = TxJobQueue::Create("tx_actor_queue", header_count);
}

EngineFixture::~EngineFixture() {
    // Only drops the pointers. The objects are freed below, from the recycle queue or from their
    // header's list.
    TakeDeletes();
    // Tasks belong to whoever takes them from the queue.
    for (ConnectTask* t : TakeConnects()) delete t;
    TcpEndpoint* ep = nullptr;
    while (engine.recycle_queue->PopConcurrent(&ep) == TcpEngineImpl::RecycleQueue::kOk) {
        delete ep;
    }
    for (auto& h : headers_) {
        for (TcpEndpoint* left : h->endpoints) delete left;
        h->endpoints.clear();
        // Exit is called with an odd generation, also for a header no endpoint is using: 4 becomes
        // 5, while 5 stays.
        if (h->generation.load() % 2 == 0) h->generation.fetch_add(1);
        TcpEndpoint::Exit(h.get());
    }
    delete engine.blank_header->tx_queue;
    delete engine.blank_header;
    engine.blank_header = nullptr;
    delete engine.free_header_queue;
    engine.free_header_queue = nullptr;
    delete engine.recycle_queue;
    engine.recycle_queue = nullptr;
    delete control.connect_queue;
    control.connect_queue = nullptr;
    delete control.delete_queue;
    control.delete_queue = nullptr;
    delete control.immediate_queue;
    control.immediate_queue = nullptr;
    // The queue's entries carry events that nobody else will free, so they are deleted before the
    // queue is.
    for (ControlActor::EventEntry& e : TakeEvents()) delete e.event;
    delete control.event_queue;
    control.event_queue = nullptr;
    delete actor.job_queue;
    actor.job_queue = nullptr;
    verbs::ITcpStack::Destroy(engine.stack);
    engine.stack = nullptr;
    // The members are the fixture's own: nothing for the engine's tear-down to free.
    drive.control_actor = nullptr;
    engine.drive_engine = nullptr;
}

Property EngineFixture::ConnectProperty(uint16_t port) {
    Property p;
    p.SetValue("RemoteIp", "127.0.0.1");
    p.SetValue("RemotePort", static_cast<unsigned short>(port));
    return p;
}

// Returns null when no header is free or when Init fails.
TcpEndpoint* EngineFixture::NewEndpoint(const Property& p) {
    EndpointHeader* h = nullptr;
    if (engine.free_header_queue->PopConcurrent(&h) != TcpEngineImpl::HeaderQueue::kOk) {
        return nullptr;
    }
    h->generation.fetch_add(1);
    auto* ep = new TcpEndpoint(h);
    if (ep->Init(p, &events, &connects) != 0) {
        TcpEndpoint::Destroy(ep);
        // The failed object was given up above. Left in the list, it would be deleted again by the
        // fixture's destructor.
        h->endpoints.clear();
        TcpEndpoint::Exit(h);
        engine.free_header_queue->PushWait(h, TcpEngineImpl::HeaderQueue::OnClosed::kStopWaiting);
        return nullptr;
    }
    return ep;
}

// Brings a header to the released state the blank one has. The header may have no transmit queue
// yet.
void EngineFixture::Release(EndpointHeader* h) {
    h->tx_status.store(kTxRelease);
    h->rx_status.store(kRxRelease);
    h->state.store(kRelease);
    if (h->tx_queue) h->tx_queue->set_closed(true);
}

void EngineFixture::DestroyEndpoint(TcpEndpoint* endpoint) {
    // Read first, because Destroy points the object at the blank header.
    EndpointHeader* h = endpoint->hdr();
    bool last = false;
    {
        // Held only for the list, and released before OnEvent, which may run the user's handler.
        std::lock_guard<std::mutex> lock(h->mutex);
        h->endpoints.erase(std::remove(h->endpoints.begin(), h->endpoints.end(), endpoint),
                           h->endpoints.end());
        last = h->endpoints.empty();
    }
    EventEpClosed closed;
    // Raised before Destroy, while the endpoint still has its own header and handler.
    endpoint->OnEvent(&closed);
    TcpEndpoint::Destroy(endpoint);
    // Other endpoints may share the header, so it is shut down and given back only after the last.
    if (last) {
        TcpEndpoint::Exit(h);
        engine.free_header_queue->PushWait(h, TcpEngineImpl::HeaderQueue::OnClosed::kStopWaiting);
    }
}

void EngineFixture::MakeIdle(EndpointHeader* h) {
    // Set before the status, because a sender that sees kTxIdle hands the header to this actor.
    h->tx_actor = &actor;
    h->tx_status.store(kTxIdle);
}

std::vector<TcpEndpoint*> EngineFixture::TakeDeletes() {
    std::vector<TcpEndpoint*> out;
    TcpEndpoint* ep = nullptr;
    while (control.delete_queue->Pop(&ep) == ControlActor::DeleteQueue::kOk) out.push_back(ep);
    return out;
}

// The caller must delete the tasks.
std::vector<ConnectTask*> EngineFixture::TakeConnects() {
    std::vector<ConnectTask*> out;
    ConnectTask* t = nullptr;
    while (control.connect_queue->Pop(&t) == ControlActor::ConnectQueue::kOk) out.push_back(t);
    return out;
}

// The caller must delete the event in each entry.
std::vector<ControlActor::EventEntry> EngineFixture::TakeEvents() {
    std::vector<ControlActor::EventEntry> out;
    ControlActor::EventEntry e{};
    while (control.event_queue->Pop(&e) == ControlActor::EventQueue::kOk) out.push_back(e);
    return out;
}

std::vector<EndpointHeader*> EngineFixture::TakeJobs() {
    std::vector<EndpointHeader*> out;
    EndpointHeader* h = nullptr;
    while (actor.job_queue->Pop(&h) == TxJobQueue::kOk) out.push_back(h);
    return out;
}

// Port 0 lets the system pick a free port, which port() then reports. The listener is created on
// the stack, so the stack has to exist first.
LoopbackPeer::LoopbackPeer()
    : stack_(verbs::ITcpStack::Create("127.0.0.1")),
      listener_(verbs::ITcpAcceptor::Create(stack_, "127.0.0.1", 0, false, false)) {}

// Runs in the reverse order of creation: accepted sockets, listener, stack.
LoopbackPeer::~LoopbackPeer() {
    for (verbs::ITcpEndpoint* e : accepted_) verbs::ITcpEndpoint::Destroy(e);
    verbs::ITcpAcceptor::Destroy(listener_);
    verbs::ITcpStack::Destroy(stack_);
}

// Connects h's socket to this listener and returns the accepted side, or null on failure. The peer
// keeps ownership of it, so callers may close it but not destroy it.
verbs::ITcpEndpoint* LoopbackPeer::Complete(EndpointHeader* h) {
    auto* socket = static_cast<verbs::TcpEndpointSk*>(h->socket);
    const int r = socket->Connect("127.0.0.1", port());
    if (r == 1) return nullptr;
    pollfd out{socket->fd(), POLLOUT, 0};
    // A result of 2 means the connect is still under way: wait up to two seconds for the socket to
    // become writable, then let EPollResult say whether it succeeded.
    if (r == 2 && (poll(&out, 1, 2000) != 1 || !socket->EPollResult(out.revents))) return nullptr;
    pollfd in{static_cast<verbs::TcpAcceptorSk*>(listener_)->fd(), POLLIN, 0};
    // Waits for the connection to reach the listener, so that Accept has one to take.
    if (poll(&in, 1, 2000) != 1) return nullptr;
    verbs::ITcpEndpoint* server = listener_->Accept();
    if (server) accepted_.push_back(server);
    return server;
}

}  // namespace test
}  // namespace io_engine
}  // namespace tuk_impl
