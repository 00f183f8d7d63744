#pragma once

// The duplex loops over TCPDirect endpoints: the actor drives the stack and receives through
// the zero-copy receive.
#include "kit/tcp_engine/actor_steps.h"
#include "kit/tcp_engine/verbs/tcp_direct_layer.h"

namespace tuk_impl {
namespace io_engine {

template <>
struct SocketTraits<verbs::TcpEndpointZf> {
    static constexpr bool kReactor = true;
};

}  // namespace io_engine
}  // namespace tuk_impl
