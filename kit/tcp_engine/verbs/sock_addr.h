#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace tuk_impl {
namespace verbs {

// IPv4 text and port to a socket address; an empty text is any address. False with errno
// EINVAL for text that is not a dotted IPv4 address.
bool ToSockAddr(const std::string& ip, uint16_t port, sockaddr_in* out);
void FromSockAddr(const sockaddr_in& in, std::string* ip, uint16_t* port);
// The socket's own address (getsockname); false when the call fails.
bool LocalAddress(int fd, std::string* ip, uint16_t* port);

}  // namespace verbs
}  // namespace tuk_impl
