#include "kit/rudp_engine/endpoint.h"

#include <arpa/inet.h>

#include "kit/rudp_engine/connection.h"
#include "kit/rudp_engine/udp_engine_impl.h"

namespace tuk_impl {
namespace rudp {

uint64_t Endpoint::EndpointId() { return impl()->conn_id; }

std::string Endpoint::remote_ip() {
    char text[20] = {0};
    const uint32_t ip = impl()->peer_data_ip;
    inet_ntop(AF_INET, &ip, text, sizeof text);
    return text;
}

unsigned short Endpoint::remote_data_port() { return ntohs(impl()->peer_data_port); }

unsigned short Endpoint::remote_ctrl_port() {
    EndpointImpl* ep = impl();
    UdpEngineImpl* engine = ep->engine;
    if (!engine) return 0;
    // Linear probing from the home slot, as connections are placed. A table whose every slot
    // holds a live record of another id would otherwise be walked for ever.
    uint64_t slot = ep->conn_id & kConnTableMask;
    for (uint32_t step = 0; step < kConnTableSize; ++step, slot = (slot + 1) & kConnTableMask) {
        Connection* c = engine->conn_table_[slot].load(std::memory_order_acquire);
        if (!c) return 0;
        c->lock.lock_r();
        if (c->conn_id.load(std::memory_order_relaxed) == ep->conn_id) {
            // The reference keeps the record from being destroyed while the port is read.
            c->ref_count.fetch_add(1, std::memory_order_acq_rel);
            c->lock.unlock_r();
            const uint16_t port = c->peer_ctrl_port;
            c->ref_count.fetch_sub(1, std::memory_order_acq_rel);
            return ntohs(port);
        }
        const bool in_use = c->in_use != 0;
        c->lock.unlock_r();
        if (!in_use) return 0;
    }
    return 0;
}

const std::string& Endpoint::local_ip() {
    static const std::string kNone;
    UdpEngineImpl* engine = impl()->engine;
    return engine ? engine->ctrl_ip_ : kNone;
}

unsigned short Endpoint::local_ctrl_port() {
    UdpEngineImpl* engine = impl()->engine;
    return engine ? engine->ctrl_port_ : 0;
}

unsigned short Endpoint::local_data_port() {
    UdpEngineImpl* engine = impl()->engine;
    return engine ? engine->data_port_ : 0;
}

}  // namespace rudp
}  // namespace tuk_impl
