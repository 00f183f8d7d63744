/*
 * Replays scripted receives and writes in place of socket traffic. Recv works on the front entry
 * of reads and Send uses up one entry of write_limits, while asked, gathered and written record
 * what the caller did. No scripted byte passes through the descriptor.
 */
#include "tests/kit/tcp_engine/scripted_socket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tuk_impl {
namespace io_engine {
namespace test {
namespace scripted_socket {

int OneEnd() {
    int fds[2] = {-1, -1};
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    // The end that is kept stays a valid descriptor, though epoll reports it ready at once because
    // its peer is gone.
    close(fds[1]);
    return fds[0];
}

}  // namespace scripted_socket

ScriptedSocket::ScriptedSocket() : TcpEndpointSk(scripted_socket::OneEnd()) {}

ssize_t ScriptedSocket::Recv(char* buf, size_t len) {
    asked = len;
    if (reads.empty()) {
        errno = EAGAIN;
        return -1;
    }
    Read& r = reads.front();
    if (r.end_of_stream) {
        reads.pop_front();
        return 0;
    }
    if (r.error) {
        errno = r.error;
        reads.pop_front();
        return -1;
    }
    const size_t n = std::min(len, r.bytes.size());
    memcpy(buf, r.bytes.data(), n);
    r.bytes.erase(0, n);
    if (r.bytes.empty()) reads.pop_front();
    return static_cast<ssize_t>(n);
}

ssize_t ScriptedSocket::Send(const iovec* iov, size_t count) {
    gathered.push_back(count);
    ssize_t limit = kAll;
    if (!write_limits.empty()) {
        limit = write_limits.front();
        write_limits.pop_front();
    }
    // kAll is negative too, so it must be told apart from an error number.
    if (limit < 0 && limit != kAll) {
        errno = static_cast<int>(-limit);
        return -1;
    }
    size_t taken = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t n = iov[i].iov_len;
        // With a limit of 5, pieces of 3 and 4 bytes give 3 and then 2.
        if (limit != kAll) n = std::min(n, static_cast<size_t>(limit) - taken);
        written.append(static_cast<const char*>(iov[i].iov_base), n);
        taken += n;
        if (n < iov[i].iov_len) break;
    }
    return static_cast<ssize_t>(taken);
}

int64_t ReactorSocket::ZcRecv(LentBufferDelivery) {
    errno = EAGAIN;
    return -1;
}

}  // namespace test
}  // namespace io_engine
}  // namespace tuk_impl
