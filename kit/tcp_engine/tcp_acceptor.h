#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "kit/foundation/property.h"
#include "kit/tcp_engine/acceptor.h"
#include "kit/tcp_engine/face_types.h"

namespace tuk_impl {
namespace verbs {
class ITcpAcceptor;
}

namespace io_engine {

class AcceptHandler;
class TcpEndpoint;
class TcpEngineImpl;

// A listening socket of an engine; the control thread accepts on it and runs the accept
// callback for each connection.
class TcpAcceptor final : public Acceptor {
public:
    explicit TcpAcceptor(TcpEngineImpl* owner) : engine(owner) {}
    ~TcpAcceptor() { Exit(); }

    // Listens on "ListenIp" (the stack's address when empty) and "ListenPort" with
    // "ReuseAddr" and "ReusePort": 0, or 1 with the error text set from errno.
    int Init(const Property& p);
    // One pending connection as a new endpoint; null when none is pending, or when the engine
    // has no endpoint for it (then the user hears "endpoints in process reach the upper
    // limit" and the connection is closed).
    TcpEndpoint* Accept();
    void Close() override;
    // Closes the listening socket and forgets the handlers; tells a waiting closer.
    void Exit();
    static void Destroy(TcpAcceptor* acceptor);

    std::string listen_ip() override;
    unsigned short listen_port() override;

    Property property;
    std::atomic<bool> open{false};  // cleared by Close: the control thread then drops it
    // Raised before and after every accept callback: odd while one runs.
    std::atomic<uint64_t> callback_seq{0};
    verbs::ITcpAcceptor* listener = nullptr;
    // Set when the control thread closed the listening socket itself (a Close from a
    // callback); only that thread reads it.
    bool listener_closed = false;
    std::atomic<EventHandler*> event_handler{nullptr};
    std::atomic<AcceptHandler*> accept_handler{nullptr};
    TcpEngineImpl* engine;
    // Told by Exit that the listening socket is closed; shared by the acceptor and a closer
    // that waits, and freed by the one of them that lets it go last.
    struct CloseSignal {
        std::atomic<bool> closed{false};
        std::atomic<int> holders{2};
        void Release() {
            if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
        }
    };
    std::atomic<CloseSignal*> close_signal{nullptr};
};

}  // namespace io_engine
}  // namespace tuk_impl
