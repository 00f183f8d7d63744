#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <deque>
#include <string>
#include <vector>

#include "kit/tcp_engine/actor_steps.h"
#include "kit/tcp_engine/verbs/endpoint.h"

namespace tuk_impl {
namespace io_engine {
namespace test {

// A kernel socket (a real descriptor, so epoll takes it) whose receives and gather writes
// follow a script: what each receive returns, and how much each write takes.
class ScriptedSocket : public verbs::TcpEndpointSk {
public:
    // One receive: bytes (cut to the asked length, the rest stays first), end of stream, or
    // an error number. An empty script would block.
    struct Read {
        std::string bytes;
        bool end_of_stream = false;
        int error = 0;
    };
    static Read Bytes(std::string b) { return Read{std::move(b), false, 0}; }
    static Read EndOfStream() { return Read{std::string(), true, 0}; }
    static Read Error(int e) { return Read{std::string(), false, e}; }
    // One write: takes at most this many bytes; a negative value fails it with that error
    // number negated. Without a script entry a write takes everything.
    static constexpr ssize_t kAll = -1000000;

    ScriptedSocket();
    ssize_t Recv(char* buf, size_t len) override;
    ssize_t Send(const iovec* iov, size_t count) override;

    std::deque<Read> reads;
    std::deque<ssize_t> write_limits;
    std::string written;
    std::vector<size_t> gathered;  // pieces handed to each write
    size_t asked = 0;              // length of the last receive
};

// A socket of a stack its actor drives: it never has anything to receive.
class ReactorSocket : public ScriptedSocket {
public:
    int64_t ZcRecv(LentBufferDelivery);
};

}  // namespace test

template <>
struct SocketTraits<test::ReactorSocket> {
    static constexpr bool kReactor = true;
};

}  // namespace io_engine
}  // namespace tuk_impl
