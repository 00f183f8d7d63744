/*
 * Converts between IPv4 text with a host-order port and the network-order sockaddr_in that socket
 * calls take, and reads a descriptor's own address through the same conversion.
 */
#include "kit/tcp_engine/verbs/sock_addr.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace tuk_impl {
namespace verbs {

bool ToSockAddr(const std::string& ip, uint16_t port, sockaddr_in* out) {
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    if (ip.empty()) {
        out->sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    // inet_pton answers 0 for malformed text such as "10.0.0" and leaves errno alone, so EINVAL is
    // set here.
    if (inet_pton(AF_INET, ip.c_str(), &out->sin_addr) != 1) {
        errno = EINVAL;
        return false;
    }
    return true;
}

void FromSockAddr(const sockaddr_in& in, std::string* ip, uint16_t* port) {
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    *ip = text;
    *port = ntohs(in.sin_port);
}

bool LocalAddress(int fd, std::string* ip, uint16_t* port) {
    sockaddr_in addr;
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
    FromSockAddr(addr, ip, port);
    return true;
}

}  // namespace verbs
}  // namespace tuk_impl
