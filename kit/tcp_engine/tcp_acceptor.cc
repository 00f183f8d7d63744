#include "kit/tcp_engine/tcp_acceptor.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "kit/tcp_engine/control_actor.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/error_info.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/handlers.h"
#include "kit/tcp_engine/io_actor.h"
#include "kit/tcp_engine/tcp_endpoint.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "kit/tcp_engine/verbs/acceptor.h"
#include "kit/tcp_engine/verbs/endpoint.h"

namespace tuk_impl {
namespace io_engine {

int TcpAcceptor::Init(const Property& p) {
    Exit();
    errno = 0;
    listener =
        verbs::ITcpAcceptor::Create(engine->stack, p.GetValue("ListenIp", std::string()),
                                    p.GetValue("ListenPort", static_cast<unsigned short>(0)),
                                    p.GetValue("ReuseAddr", false), p.GetValue("ReusePort", false));
    if (!listener) {
        SetErrorInfo(errno);
        return 1;
    }
    open.store(true, std::memory_order_release);
    property = p;
    return 0;
}

TcpEndpoint* TcpAcceptor::Accept() {
    verbs::ITcpEndpoint* socket = listener->Accept();
    if (!socket) return nullptr;
    EventHandler* events = event_handler.load(std::memory_order_acquire);
    if (TcpEndpoint* ep = engine->CreateEndpoint(property, events, socket)) return ep;
    // No header left: tell the user through a stand-in that lives for the call only, then
    // drop the connection.
    EndpointHeader stand_in;
    stand_in.engine = engine;
    stand_in.socket = socket;
    stand_in.tx_queue = engine->blank_header->tx_queue;
    {
        TcpEndpoint ep(&stand_in);
        ep.state.store(kEpClosed, std::memory_order_release);
        ep.event_handler.store(events, std::memory_order_release);
        EventNoEpResource no_resource;
        ep.OnEvent(&no_resource);
    }
    stand_in.tx_queue = nullptr;
    stand_in.socket = nullptr;
    verbs::ITcpEndpoint::Destroy(socket);
    return nullptr;
}

void TcpAcceptor::Close() {
    AcceptHandler* blank = engine->blank_accept_handler;
    // One closer only: the one that installs the blank handler.
    AcceptHandler* current = accept_handler.load(std::memory_order_acquire);
    do {
        if (current == blank) return;
    } while (!accept_handler.compare_exchange_weak(current, blank, std::memory_order_acq_rel));
    ControlActor* control = engine->drive_engine ? engine->drive_engine->control_actor : nullptr;
    const bool on_control = control && control->OnControlThread();
    if (!on_control) {
        // Wait out a running accept callback; a callback on the control thread closing its
        // own acceptor must not wait for itself.
        while (callback_seq.load(std::memory_order_acquire) & 1) {
            usleep(0);
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
    }
    engine->ToCloseAcceptor(this);
    if (on_control) {
        // The thread that watches the socket closes it itself; it drops the acceptor at its
        // next accept walk.
        control->CloseListener(this);
        open.store(false, std::memory_order_release);
        return;
    }
    RecvActorArena* arena = IOActor::s_actor_arena_;
    if (!control || arena) {
        open.store(false, std::memory_order_release);
        return;
    }
    // The control thread closes the socket when it drops the acceptor; the port is free once
    // it has. The acceptor may be gone as soon as it is seen closed, so the wait is on a signal
    // of its own. Release: the control thread finds the signal when it sees the acceptor closed.
    auto* signal = new CloseSignal();
    close_signal.store(signal, std::memory_order_release);
    open.store(false, std::memory_order_release);
    // An engine that stops destroys the acceptor itself.
    while (!signal->closed.load(std::memory_order_acquire) &&
           control->running.load(std::memory_order_acquire)) {
        usleep(100);
    }
    signal->Release();
}

void TcpAcceptor::Exit() {
    verbs::ITcpAcceptor::Destroy(listener);
    listener = nullptr;
    event_handler.store(nullptr, std::memory_order_relaxed);
    accept_handler.store(nullptr, std::memory_order_relaxed);
    open.store(false, std::memory_order_release);
    if (CloseSignal* signal = close_signal.exchange(nullptr, std::memory_order_acq_rel)) {
        signal->closed.store(true, std::memory_order_release);
        signal->Release();
    }
}

void TcpAcceptor::Destroy(TcpAcceptor* acceptor) {
    if (!acceptor) return;
    acceptor->Exit();
    delete acceptor;
}

std::string TcpAcceptor::listen_ip() { return listener ? listener->ip : std::string(); }

unsigned short TcpAcceptor::listen_port() { return listener ? listener->port : 0; }

}  // namespace io_engine
}  // namespace tuk_impl
