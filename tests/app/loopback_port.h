#pragma once

// A port of an app test on 127.0.0.1: one that nothing holds at the moment.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace zor_app {

// `type` SOCK_STREAM: a TCP port nothing listens on (a connect to it is refused at once);
// SOCK_DGRAM: a UDP port nothing holds. 0 when none could be had.
inline uint16_t FreeLoopbackPort(int type) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0) {
        port = ntohs(at.sin_port);
    }
    if (fd >= 0) close(fd);
    return port;
}

}  // namespace zor_app
