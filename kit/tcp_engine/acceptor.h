#pragma once

#include <string>

namespace tuk_impl {
namespace io_engine {

// A listening acceptor as its user sees it; the kit's public face uses this same type.
class Acceptor {
public:
    // Stops accepting: once it returns (on any thread but the engine's control thread) the
    // accept callback is not running and is not called again.
    virtual void Close() = 0;
    virtual std::string listen_ip() = 0;
    virtual unsigned short listen_port() = 0;

protected:
    Acceptor() = default;
    ~Acceptor() = default;
};

}  // namespace io_engine
}  // namespace tuk_impl
