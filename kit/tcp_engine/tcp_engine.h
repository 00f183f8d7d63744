#pragma once

#include <cstdint>
#include <string>

#include "kit/foundation/export.h"
#include "kit/foundation/property.h"
#include "kit/tcp_engine/face_types.h"

namespace tuk_impl {
namespace io_engine {
class Acceptor;
}  // namespace io_engine
}  // namespace tuk_impl

namespace tuk {
namespace io_engine {

// The TCP engine as the kit's users see it (tuk_impl::io_engine::TcpEngine names this same
// class). A handle is the engine object itself.
//
// Create ignores SIGPIPE for the whole process (a send to a peer that has gone then fails
// with EPIPE instead of ending the process), and each engine seeds the C library's random()
// for its local port choice.
class ZOR_API TcpEngine {
public:
    // A new engine, or the running engine of the same non-empty "Name" with one more user (the
    // property is then not read); null on failure, the reason in GetLastError.
    static TcpEngine* Create(const Property& p);
    // One user less of a named engine; the last (or the only, when unnamed) tears it down.
    // Sends still waiting for room then return 1, and the engine, with its endpoint objects, is
    // freed once they have left.
    // Messages come from the engine's pools: none may be used or deleted after that.
    static void Destroy(TcpEngine* engine);
    // The socket stack an IPv4 address gets: 0 kernel sockets, 1 TCPDirect, 2 none. An empty
    // address means the first IPv4 interface that is up and not 127.0.0.1.
    static int GetStackType(const std::string& ip);
    // The calling thread's last error text of the engine.
    static const char* GetLastError();

    // A listening acceptor ("ListenIp", "ListenPort", handlers); null with the error text set.
    tuk_impl::io_engine::Acceptor* Accept(const Property& p);
    // An endpoint whose connect is queued ("RemoteIp", "RemotePort", handlers, settings); the
    // outcome comes through its handlers. Null with the error text set.
    Endpoint* Connect(const Property& p);
    Message* NewMessage(uint32_t len);
    void DeleteMessage(Message* msg);
    // Replaces `out` with the engine's counters as JSON.
    void CollectIndicator(std::string& out);

protected:
    TcpEngine() = default;
    ~TcpEngine() = default;
};

}  // namespace io_engine
}  // namespace tuk
