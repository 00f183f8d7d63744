#pragma once

#include <string>

namespace tuk_impl {
namespace io_engine {

// A listening acceptor as its user sees it; the kit's public face uses this same type.
class Acceptor {
public:
    // Stops accepting: once it returns (on any thread but the engine's control thread) the
    // accept callback is not running and is not called again, and the listening socket is
    // closed, so the port can be listened on again at once. From a message callback on an
    // actor thread it does not wait for the socket (the control thread may itself be waiting
    // for that actor); the engine closes it within a pass.
    virtual void Close() = 0;
    virtual std::string listen_ip() = 0;
    virtual unsigned short listen_port() = 0;

protected:
    Acceptor() = default;
    ~Acceptor() = default;
};

}  // namespace io_engine
}  // namespace tuk_impl
