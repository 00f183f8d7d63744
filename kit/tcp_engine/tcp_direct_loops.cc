// Installs the TCPDirect socket layer and its duplex loops when the library is loaded; the
// layer is only asked for stacks once the TCPDirect library itself loads and initialises.
#include "kit/tcp_engine/duplex_actor_loop.h"
#include "kit/tcp_engine/tcp_direct_traits.h"

namespace tuk_impl {
namespace io_engine {
namespace {

template <bool LowLat, bool PreSend, bool PreRecv>
void ZfLoop(DuplexActor* actor) {
    actor->ActorThread<LowLat, PreSend, PreRecv, verbs::TcpEndpointZf, false>();
}

const DuplexLoop kZfLoops[8] = {ZfLoop<false, false, false>, ZfLoop<false, false, true>,
                                ZfLoop<false, true, false>,  ZfLoop<false, true, true>,
                                ZfLoop<true, false, false>,  ZfLoop<true, false, true>,
                                ZfLoop<true, true, false>,   ZfLoop<true, true, true>};

SendResult ZfWrite(EndpointHeader* h) {
    if (dynamic_cast<verbs::TcpEndpointZf*>(h->socket) == nullptr) return SendResult::kFailure;
    return h->engine->pre_send_handler != nullptr
               ? SendQueuedMessages<true, false, verbs::TcpEndpointZf>(h)
               : SendQueuedMessages<false, false, verbs::TcpEndpointZf>(h);
}

struct InstallZf {
    InstallZf() {
        verbs::SetTcpDirectLayer(verbs::TcpDirectLayerZf());
        SetDrivenStackLoops(&kZfLoops);
        SetDrivenStackWrite(&ZfWrite);
    }
} g_install_zf;

}  // namespace
}  // namespace io_engine
}  // namespace tuk_impl
