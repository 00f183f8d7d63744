// The engine's bookkeeping of endpoints and acceptors: the connect and accept entries, the
// header pool, the registered, singleton and acceptor sets, teardown and indicators.
#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <vector>

#include <boost/format.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "kit/tcp_engine/control_actor.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/error_info.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/io_actor.h"
#include "kit/tcp_engine/tcp_acceptor.h"
#include "kit/tcp_engine/tcp_endpoint.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "kit/tcp_engine/verbs/endpoint.h"

namespace tuk_impl {
namespace io_engine {
namespace {

// Floor for the pause between connect attempts, in microseconds, so 100 ms.
constexpr int64_t kMinConnectInterval = 100000;
// Default for the pointer properties: an absent one tests as null, and for handlers the engine's
// default is then tried.
const Pointer kNone;
const std::string kNoAddress;

// Gone for its user: "endpoint is closed" (unless silenced), then the object is recycled.
void CloseAndRecycle(TcpEndpoint* ep) {
    EventEpClosed closed;
    ep->OnEvent(&closed);
    TcpEndpoint::Destroy(ep);
}

// Callers run TcpEndpoint::Exit on the header first. Once it is pushed another thread may pop it
// for a new connection, so it must not be touched afterwards.
void ReturnHeader(TcpEngineImpl::HeaderQueue* free_headers, EndpointHeader* h) {
    free_headers->PushWait(h, TcpEngineImpl::HeaderQueue::OnClosed::kStopWaiting);
}

}  // namespace

// Checks the address and the handlers before it takes anything, so those refusals have nothing to
// undo. A singleton request may then join a live connection to the same address and return without
// a connect task; otherwise a new endpoint is created, registered and handed to the control
// thread. Null means refused.
TcpEndpoint* TcpEngineImpl::ToConnect(const Property& p) {
    const std::string ip = p.GetValue("RemoteIp", std::string());
    const uint16_t port = p.GetValue("RemotePort", static_cast<unsigned short>(0));
    if (ip.empty() || port == 0) {
        SetErrorInfo((boost::format("remote address <%1%:%2%> is invalid") % ip % port).str());
        return nullptr;
    }
    EventHandler* event = p.GetValue("EventHandler", kNone);
    if (!event) event = default_event_handler;
    if (!event) {
        SetErrorInfo("event handler is null");
        return nullptr;
    }
    ConnectHandler* connect = p.GetValue("ConnectHandler", kNone);
    if (!connect) connect = default_connect_handler;
    if (!connect) {
        SetErrorInfo("connect handler is null");
        return nullptr;
    }
    void* share_ctx = p.GetValue("ShareContext", kNone);
    void* private_ctx = p.GetValue("PrivateContext", kNone);
    TcpEndpoint* ep = nullptr;
    if (!p.GetValue("IsSingleton", false)) {
        ep = CreateEndpoint(p, event, connect);
    } else {
        TcpEndpoint* shared = nullptr;
        bool established = false;
        {
            // Held from the lookup until the new header is entered, so two threads asking for the
            // same address cannot both create a connection. The header mutex is taken inside it,
            // the same order as in DestroyEndpoint and DestroyInproEndpoint; the reverse order
            // could deadlock.
            std::lock_guard<std::mutex> lock(singleton_mutex);
            // Yields the existing entry, or a new one holding null that is filled in or removed
            // below.
            auto entry = singleton_map.emplace(std::make_pair(ip, port), nullptr).first;
            if (EndpointHeader* h = entry->second) {
                std::lock_guard<std::mutex> header_lock(h->mutex);
                // Objects past Established are being closed. When no other kind is left the
                // connection is on its way out, so it is not joined and a fresh one takes over the
                // entry.
                const bool live =
                    std::any_of(h->endpoints.begin(), h->endpoints.end(), [](TcpEndpoint* e) {
                        return e->state.load(std::memory_order_acquire) <= kEpEstablished;
                    });
                if (live) {
                    shared = TcpEndpoint::Duplicate(h, p, event, connect);
                    // Only a connection that is already up gets an immediate callback queued from
                    // here. The extra use count taken for it makes DestroyEndpoint answer 1 and
                    // wait, so the object cannot be recycled while that callback is pending.
                    established = h->state.load(std::memory_order_acquire) == kEstablished;
                    // Held for its immediate callback.
                    if (established) shared->use_count.fetch_add(1, std::memory_order_acq_rel);
                    // The share context belongs to the header, so a joining caller replaces it for
                    // all objects on the connection; a null one leaves the present value. The
                    // private context stays with this object.
                    if (share_ctx) h->share_ctx.store(share_ctx, std::memory_order_release);
                    if (private_ctx) shared->private_ctx = private_ctx;
                }
            }
            if (!shared) {
                ep = CreateEndpoint(p, event, connect);
                if (ep) {
                    // This may overwrite the entry of a header still being torn down. That
                    // teardown erases the entry only if it still points to its own header, so the
                    // new connection stays findable.
                    entry->second = ep->hdr();
                } else if (!entry->second) {
                    // Creation failed and the entry is only the null placeholder made above. An
                    // entry of an older header is left for that header's teardown.
                    singleton_map.erase(entry);
                }
            }
        }
        if (shared) {
            // Queued outside the locks: the control thread takes them to tear connections down.
            if (established) {
                while (drive_engine->control_actor->ToCallbackImmediate(shared, 0) != 0) {
                    sched_yield();
                }
            }
            return shared;
        }
    }
    if (!ep) return nullptr;
    EndpointHeader* h = ep->hdr();
    if (share_ctx) h->share_ctx.store(share_ctx, std::memory_order_release);
    if (private_ctx) ep->private_ctx = private_ctx;
    // Contexts and registration come before the task is queued: after that the control thread may
    // work on the endpoint at any moment, and DestroyInproEndpoint consults the registry to decide
    // whether a header is still to be returned.
    RegisterEndpoint(h);
    auto* task = new ConnectTask();
    task->header = h;
    task->remote_ip = ip;
    task->remote_port = port;
    // At least one attempt is made, even when the property is 0.
    task->retry_times = std::max(1u, p.GetValue("RetryConnectTimes", 32u));
    // Milliseconds become microseconds in 64 bits, as 5000000 ms times 1000 would not fit in 32.
    // The default 1000 gives 1000000; a setting of 50 gives 50000 and is raised to 100000.
    task->interval = std::max<int64_t>(kMinConnectInterval,
                                       int64_t{p.GetValue("ConnectIntervalMilli", 1000u)} * 1000);
    while (drive_engine->control_actor->ToConnect(task) != 0) sched_yield();
    return ep;
}

// Allows one acceptor per port. The port is claimed in the map first and the control thread is
// asked to listen afterwards, so a refusal there has to give the port back.
TcpAcceptor* TcpEngineImpl::ToAccept(const Property& p) {
    const uint16_t port = p.GetValue("ListenPort", static_cast<unsigned short>(0));
    if (port == 0) {
        SetErrorInfo((boost::format("listen port <%1%> is invalid") % port).str());
        return nullptr;
    }
    EventHandler* event = p.GetValue("EventHandler", kNone);
    if (!event) event = default_event_handler;
    if (!event) {
        SetErrorInfo("event handler is null");
        return nullptr;
    }
    AcceptHandler* accept = p.GetValue("AcceptHandler", kNone);
    if (!accept) accept = default_accept_handler;
    if (!accept) {
        SetErrorInfo("accept handler is null");
        return nullptr;
    }
    TcpAcceptor* acceptor = nullptr;
    {
        std::lock_guard<std::mutex> lock(acceptor_mutex);
        // The check and the insertion share one hold of the mutex, so two calls for the same port
        // cannot both pass.
        if (acceptor_map.count(port)) {
            SetErrorInfo(
                (boost::format("acceptor listening at port <%1%> is already exist") % port).str());
            return nullptr;
        }
        acceptor = CreateAcceptor(p, event, accept);
        if (!acceptor) return nullptr;
        acceptor_map[port] = acceptor;
    }
    auto* task = new AcceptTask();
    task->acceptor = acceptor;
    // Unlike a connect task, a refused accept task is not retried. The task was not taken over, so
    // it is deleted here along with the acceptor, and the port becomes free for another call.
    if (drive_engine->control_actor->ToAccept(task) != 0) {
        {
            std::lock_guard<std::mutex> lock(acceptor_mutex);
            acceptor_map.erase(port);
        }
        TcpAcceptor::Destroy(acceptor);
        delete task;
        SetErrorInfo("the number of acceptor reached the upper limit");
        return nullptr;
    }
    return acceptor;
}

TcpAcceptor* TcpEngineImpl::CreateAcceptor(const Property& p, EventHandler* event,
                                           AcceptHandler* accept) {
    auto* acceptor = new TcpAcceptor(this);
    if (acceptor->Init(p) != 0) {
        TcpAcceptor::Destroy(acceptor);
        return nullptr;
    }
    // Release, so a thread that loads a handler with acquire also sees what was written to it
    // before.
    acceptor->event_handler.store(event, std::memory_order_release);
    acceptor->accept_handler.store(accept, std::memory_order_release);
    return acceptor;
}

// Takes a header from the fixed pool and wraps it in a new object. An empty pool is reported as
// the connection limit; nothing is allocated or waited for in that case. The overloads below add
// Init and undo this step when it fails.
TcpEndpoint* TcpEngineImpl::CreateEndpoint() {
    EndpointHeader* h = nullptr;
    if (!free_header_queue || free_header_queue->PopConcurrent(&h) != HeaderQueue::kOk) {
        SetErrorInfo(
            (boost::format("connection resource has reach the upper limit <%1%>") % capacity)
                .str());
        return nullptr;
    }
    h->generation.fetch_add(1, std::memory_order_acq_rel);  // odd: in use
    return new TcpEndpoint(h);
}

TcpEndpoint* TcpEngineImpl::CreateEndpoint(const Property& p, EventHandler* event,
                                           ConnectHandler* connect) {
    TcpEndpoint* ep = CreateEndpoint();
    if (!ep) return nullptr;
    if (ep->Init(p, event, connect) != 0) {
        // Read before the cleanup, whose own calls could overwrite errno.
        SetErrorInfo(errno);
        DestroyCreatingEndpoint(ep);
        return nullptr;
    }
    return ep;
}

// For a socket that has already been accepted. The header is not registered here, and a failed
// Init is answered with null without setting an error in this method.
TcpEndpoint* TcpEngineImpl::CreateEndpoint(const Property& p, EventHandler* event,
                                           verbs::ITcpEndpoint* accepted) {
    TcpEndpoint* ep = CreateEndpoint();
    if (!ep) return nullptr;
    if (ep->Init(p, event, accepted) != 0) {
        DestroyCreatingEndpoint(ep);
        return nullptr;
    }
    return ep;
}

// Undoes a creation whose Init failed. No closed event is sent, since the user never received the
// object, and the header needs no unregistering because it was not registered yet.
void TcpEngineImpl::DestroyCreatingEndpoint(TcpEndpoint* endpoint) {
    // Fetched first, because the object must not be used after Destroy while the header is still
    // needed below.
    EndpointHeader* h = endpoint->hdr();
    TcpEndpoint::Destroy(endpoint);
    {
        std::lock_guard<std::mutex> lock(h->mutex);
        h->endpoints.clear();
    }
    TcpEndpoint::Exit(h);
    ReturnHeader(free_header_queue, h);
}

void TcpEngineImpl::RegisterEndpoint(EndpointHeader* header) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    registered_headers.insert(header);
}

// CollectIndicator walks the set under the same mutex, so a header cannot leave the registry in
// the middle of that walk.
void TcpEngineImpl::UnregisterEndpoint(EndpointHeader* header) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    registered_headers.erase(header);
}

// Parks a finished object in a bounded queue instead of deleting it, so a handle the user still
// keeps points to an existing object for a while longer. How long depends on how many others are
// recycled after it.
void TcpEngineImpl::RecycleEndpoint(TcpEndpoint* endpoint) {
    // From now on the stale handle meets a closed header: sends fail at once, its state reads
    // Release and its handlers are the blank ones.
    endpoint->header.store(blank_header, std::memory_order_release);
    while (recycle_queue->PushConcurrent(endpoint) != RecycleQueue::kOk) {
        TcpEndpoint* oldest = nullptr;
        // A full queue gives up its oldest object to make room. Another thread may take the freed
        // slot, or empty the queue first, so the push is simply tried again.
        if (recycle_queue->PopConcurrent(&oldest) == RecycleQueue::kOk) delete oldest;
    }
}

// Detaches the user's handlers and then waits for calls already running in them. The blank ones
// must be in place before the waiting starts, or a new call could pick up an old handler after the
// wait had passed it by.
void TcpEngineImpl::UninstallHandler(EndpointHeader* header) {
    if (header->tx_queue) header->tx_queue->set_closed(true);
    DecodeTemplate* old_template =
        header->decode_template.exchange(blank_decode_template, std::memory_order_acq_rel);
    MessageHandler* old_handler =
        header->message_handler.exchange(blank_message_handler, std::memory_order_acq_rel);
    // seq_cst, as the heartbeat call's raise and load: either that call finds the blank
    // handler, or the look below finds the call under way.
    header->heartbeat_handler.store(blank_heartbeat_handler, std::memory_order_seq_cst);
    ControlActor* control = drive_engine ? drive_engine->control_actor : nullptr;
    // Heartbeats run on the control thread only: a handler there closing its endpoint waits
    // for nobody.
    if (control && !control->OnControlThread()) {
        // Odd means a heartbeat call is under way that may have loaded the old handler. With 7
        // read here, 8 means it ended; 9 means a later call has begun, which finds the blank
        // handler. So the loop waits for a change and not for an even value.
        const uint64_t seq = header->heartbeat_call_seq.load(std::memory_order_seq_cst);
        if (seq & 1) {
            // Any change ends that call; acquire: it happened before the handler may go.
            while (header->heartbeat_call_seq.load(std::memory_order_acquire) == seq) {
                sched_yield();
            }
        }
    }
    // This call replaced no template or message handler, so it has no receive callback to wait
    // for.
    if (old_template == blank_decode_template && old_handler == blank_message_handler) return;
    // A handler closing its own endpoint: the actor is the caller and holds nothing else.
    RecvActorArena* own = IOActor::s_actor_arena_;
    if (own && own->in_delivery) return;
    if (drive_engine) drive_engine->RxActorRCU(own);
}

void TcpEngineImpl::ToCloseEndpoint(TcpEndpoint* endpoint) {
    // The push waits for room itself; it fails only once the queue is closed at engine stop,
    // when the stopping control actor tears every endpoint down anyway.
    if (drive_engine && drive_engine->control_actor) {
        // The control thread carries out the teardown; see DestroyEndpoint.
        drive_engine->control_actor->ToDelete(endpoint);
    }
}

void TcpEngineImpl::ToCloseAcceptor(TcpAcceptor* acceptor) {
    const uint16_t port = acceptor->property.GetValue("ListenPort", static_cast<unsigned short>(0));
    std::lock_guard<std::mutex> lock(acceptor_mutex);
    auto it = acceptor_map.find(port);
    // Compares the acceptor as well as the port: once the port was given up, a newer acceptor may
    // hold it, and its entry must stay. Removing the entry lets ToAccept use the port again.
    if (it != acceptor_map.end() && it->second == acceptor) acceptor_map.erase(it);
}

// Returns 0 when the object is finished with and 1 when something still uses it, in which case the
// call has to be repeated. The steps before each 1 can be run again: removing an absent object
// changes nothing, and a state already at kToDelete stays there.
int TcpEngineImpl::DestroyEndpoint(TcpEndpoint* endpoint) {
    EndpointHeader* h = endpoint->hdr();
    // Recycled already (its connect was undone at stop), or its header retired meanwhile.
    if (h == blank_header) return 0;
    if (h->state.load(std::memory_order_acquire) == kFree) {
        CloseAndRecycle(endpoint);
        return 0;
    }
    if (h->is_singleton) {
        std::unique_lock<std::mutex> singleton_lock(singleton_mutex);
        std::unique_lock<std::mutex> header_lock(h->mutex);
        // seq_cst, as a send's raise and Close's change of state: a send that missed the close
        // is seen here (see SendHold in endpoint.cc); the object's queue stays until it ends.
        if (endpoint->use_count.load(std::memory_order_seq_cst) > 1) return 1;
        h->endpoints.erase(std::remove(h->endpoints.begin(), h->endpoints.end(), endpoint),
                           h->endpoints.end());
        if (!h->endpoints.empty()) {
            // Others still share the connection.
            header_lock.unlock();
            singleton_lock.unlock();
            CloseAndRecycle(endpoint);
            return 0;
        }
        // The last object is gone, so the address is released before the slower steps below; a new
        // singleton connect then starts a fresh connection instead of finding this header.
        auto entry = singleton_map.find(
            {endpoint->property.GetValue("RemoteIp", std::string()),
             endpoint->property.GetValue("RemotePort", static_cast<unsigned short>(0))});
        if (entry != singleton_map.end() && entry->second == h) singleton_map.erase(entry);
    } else {
        std::lock_guard<std::mutex> lock(h->mutex);
        // seq_cst: as above.
        if (endpoint->use_count.load(std::memory_order_seq_cst) > 1) return 1;
        h->endpoints.clear();
    }
    // The last endpoint of the connection.
    int32_t state = h->state.load(std::memory_order_acquire);
    // Moves Connecting (0) or Established (1) to ToDelete (2). A failed exchange reloads `state`,
    // so if the connection meanwhile reached Release (3) the loop ends and that state is kept.
    while (state <= kEstablished &&
           !h->state.compare_exchange_weak(state, kToDelete, std::memory_order_acq_rel)) {
    }
    h->tx_enabled.store(0, std::memory_order_release);
    h->rx_enabled.store(0, std::memory_order_release);
    if (pre_send_handler && h->tx_status.load(std::memory_order_acquire) != kTxRelease) {
        // Someone is just now making the transmit side Idle and alone may decide its next status,
        // so this pass gives way.
        if (h->tx_registering.load(std::memory_order_acquire)) return 1;
        uint16_t idle = kTxIdle;
        // An Idle side has no owner and can be released right here. Otherwise the exchange puts
        // the actual status into `idle`: for Block the poll thread is asked to let go, for Active
        // the transmit actor has been told through tx_enabled. Both take time, hence the 1 below.
        if (!h->tx_status.compare_exchange_strong(idle, kTxRelease, std::memory_order_acq_rel) &&
            idle == kTxBlock) {
            h->WakePollThread(drive_engine->tx_wake_pipe[1]);
        }
        if (h->tx_status.load(std::memory_order_acquire) != kTxRelease) return 1;
    }
    if (pre_recv_handler && h->rx_status.load(std::memory_order_acquire) != kRxRelease) {
        // There is no shortcut from Idle on this side: a receive poll thread holds the header then
        // and has to let go itself. WakePollThread limits its records, so frequent repeats do not
        // flood the pipe.
        if (h->rx_status.load(std::memory_order_acquire) == kRxIdle) {
            h->WakePollThread(drive_engine->rx_wake_pipe[1]);
        }
        if (h->rx_status.load(std::memory_order_acquire) != kRxRelease) return 1;
    }
    // Must precede the queueing: DestroyInproEndpoint takes a header without objects and absent
    // from the registry as already on its way to destruction, and leaves it alone.
    UnregisterEndpoint(h);
    while (drive_engine->control_actor->ToDelete(h) != 0) sched_yield();
    CloseAndRecycle(endpoint);
    return 0;
}

// Last step for a header queued by the overload above: it is cleaned up and goes back to the pool.
void TcpEngineImpl::DestroyEndpoint(EndpointHeader* header) {
    TcpEndpoint::Exit(header);
    ReturnHeader(free_header_queue, header);
}

// Takes down a header and its objects in one pass. It looks at neither tx_status nor rx_status, so
// it suits only headers that no actor or poll thread holds. The address is passed in because there
// may be no object left to read it from.
void TcpEngineImpl::DestroyInproEndpoint(EndpointHeader* header, const std::string& remote_ip,
                                         uint16_t remote_port) {
    std::vector<TcpEndpoint*> objects;
    if (header->is_singleton) {
        std::lock_guard<std::mutex> lock(singleton_mutex);
        auto entry = singleton_map.find({remote_ip, remote_port});
        if (entry != singleton_map.end() && entry->second == header) singleton_map.erase(entry);
        std::lock_guard<std::mutex> header_lock(header->mutex);
        // Detached under the lock, so no other thread can find these objects through the header
        // while their closed events are delivered.
        objects.swap(header->endpoints);
    } else {
        std::lock_guard<std::mutex> lock(header->mutex);
        if (!header->endpoints.empty()) objects.push_back(header->endpoints.front());
        header->endpoints.clear();
    }
    // Delivered outside the locks: a callback may connect again.
    for (TcpEndpoint* ep : objects) CloseAndRecycle(ep);
    if (objects.empty()) {
        // No object left: unless its last one's deletion already took it out of the registry
        // (and queued it for destruction), nobody else would ever return this header.
        std::lock_guard<std::mutex> lock(registry_mutex);
        // Without this check the header could enter the pool twice, and two later connections
        // would share it. The lock ends with this block because UnregisterEndpoint takes the same
        // mutex.
        if (!registered_headers.count(header)) return;
    }
    UnregisterEndpoint(header);
    TcpEndpoint::Exit(header);
    ReturnHeader(free_header_queue, header);
}

// Builds the statistics as a JSON text. The acceptor and registry locks are taken one after the
// other and the counters are read relaxed, so the figures describe slightly different moments and
// need not add up exactly.
void TcpEngineImpl::CollectIndicator(std::string& out) {
    using boost::property_tree::ptree;
    ptree acceptor;
    ptree connect;
    ptree endpoint;
    ControlActor* control = drive_engine ? drive_engine->control_actor : nullptr;
    if (control) control->AcceptorIndicator(acceptor);
    {
        std::lock_guard<std::mutex> lock(acceptor_mutex);
        acceptor.put("working_nr", acceptor_map.size());
    }
    if (control) control->ConnectIndicator(connect);
    if (free_header_queue) {
        const uint64_t produced =
            free_header_queue->header()->producer_index.load(std::memory_order_relaxed);
        // Taken from the free queue's producer index, so headers returned after a failed creation
        // count as well.
        endpoint.put("closed_nr", produced - 3 * free_header_queue->count());
    }
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        endpoint.put("working_nr", registered_headers.size());
        for (EndpointHeader* h : registered_headers) {
            ptree child;
            // A value without a name leaves the field out; kFree, for example, yields no "status".
            if (const char* s = HeaderStateName(h->state.load(std::memory_order_acquire)))
                child.put("status", s);
            if (const char* s = TxStatusName(h->tx_status.load(std::memory_order_acquire)))
                child.put("tx_status", s);
            if (const char* s = RxStatusName(h->rx_status.load(std::memory_order_acquire)))
                child.put("rx_status", s);
            uint64_t queued = 0;
            uint64_t taken = 0;
            if (h->tx_queue) {
                queued = h->tx_queue->Size();
                taken = h->tx_queue->header()->consumer_index.load(std::memory_order_relaxed) -
                        2 * h->tx_queue->count();
            }
            child.put("tx_msg_qlen", queued);
            child.put("tx_msg_nr", taken);
            child.put("tx_msg_bytes", h->tx_bytes.load(std::memory_order_relaxed));
            child.put("tx_dispatch_nr", h->tx_dispatch_count.load(std::memory_order_relaxed));
            child.put("rx_msg_bytes", h->rx_bytes.load(std::memory_order_relaxed));
            // Read once so that both figures agree. The sequence rises before and after each
            // callback: 7 gives 4 delivered and 3 processed, with one still running, while 8 gives
            // 4 and 4.
            const uint64_t delivered = h->rx_callback_seq.load(std::memory_order_relaxed);
            child.put("rx_deliver_nr", (delivered + 1) / 2);
            child.put("rx_process_nr", delivered / 2);
            child.put("rx_dispatch_nr", h->rx_dispatch_count.load(std::memory_order_relaxed));
            const verbs::ITcpEndpoint* s = h->socket;
            // A header that has no socket is still listed, with port 0 on both sides. add_child
            // does not replace an equal key, so several such headers each keep their entry.
            const std::string key = (boost::format("%1%:%2%-%3%:%4%") %
                                     (s ? s->local_ip : kNoAddress) % (s ? s->local_port : 0) %
                                     (s ? s->remote_ip : kNoAddress) % (s ? s->remote_port : 0))
                                        .str();
            // '|' separates the path, so the dots of the addresses stay in the key.
            endpoint.add_child(ptree::path_type(key, '|'), child);
        }
    }
    ptree root;
    root.add_child("Acceptor", acceptor);
    root.add_child("Connect", connect);
    root.add_child("Endpoint", endpoint);
    std::ostringstream text;
    // The last argument asks for indented output. A property tree stores values as text, so
    // numbers appear in quotes.
    boost::property_tree::write_json(text, root, true);
    out = text.str();
}

}  // namespace io_engine
}  // namespace tuk_impl
