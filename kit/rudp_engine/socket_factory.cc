#include "kit/rudp_engine/socket_factory.h"

#include <atomic>

#include "kit/rudp_engine/cache_aligned.h"
#include "kit/rudp_engine/efvi_udp_socket.h"
#include "kit/rudp_engine/stack_udp_socket.h"

namespace tuk_impl {
namespace rudp {

namespace {

IUdpSocket* MakeKernelSocket() { return cache_aligned_new<StackUdpSocket>(); }
// Built in; whether the ef_vi libraries load is decided when its driver opens.
IUdpSocket* MakeEfviSocket() { return cache_aligned_new<EfviUdpSocket>(); }

// Indexed by stack type. Acquire/release: a maker set on one thread is whole when another
// thread calls it.
std::atomic<SocketMaker> g_makers[4] = {{nullptr}, {&MakeKernelSocket}, {&MakeEfviSocket}, {nullptr}};

bool Known(int stack_type) { return stack_type >= 0 && stack_type < 4; }

}  // namespace

SocketMaker SetSocketMaker(int stack_type, SocketMaker maker) {
    if (!Known(stack_type)) return nullptr;
    return g_makers[stack_type].exchange(maker, std::memory_order_acq_rel);
}

SocketMaker GetSocketMaker(int stack_type) {
    return Known(stack_type) ? g_makers[stack_type].load(std::memory_order_acquire) : nullptr;
}

IUdpSocket* NewSocket(int stack_type) {
    SocketMaker make = GetSocketMaker(stack_type);
    return make ? make() : nullptr;
}

}  // namespace rudp
}  // namespace tuk_impl
