#pragma once

#include "kit/rudp_engine/rudp_socket.h"

namespace tuk_impl {
namespace rudp {

// Transports by stack type, as the engine numbers them.
enum StackType : int {
    kStackNone = 0,
    kStackKernel = 1,  // kernel UDP sockets
    kStackEfvi = 2,    // ef_vi frames
    kStackRdma = 3,    // named, never usable
};

// Makes an unopened socket of one transport on a 64-byte boundary; null when memory is short.
using SocketMaker = IUdpSocket* (*)();

// The engine makes all its sockets here. The kernel socket is built in; a transport that is
// not built in has no maker and counts as unusable. Returns the maker it replaces, so a test
// can put its own sockets in and restore the real ones afterwards.
SocketMaker SetSocketMaker(int stack_type, SocketMaker maker);
SocketMaker GetSocketMaker(int stack_type);
// A new socket of the transport; null when it has no maker or memory is short.
IUdpSocket* NewSocket(int stack_type);

}  // namespace rudp
}  // namespace tuk_impl
