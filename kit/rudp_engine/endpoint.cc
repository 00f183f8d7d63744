/*
 * Answers address and port queries from the endpoint's own record and its engine, except the
 * peer's control port, which needs a counted lookup of the connection by id.
 */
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
    // The reference keeps the record from being destroyed while the port is read.
    Connection* c = engine->FindConnection(ep->conn_id);
    if (!c) return 0;
    // Copied out before the release, since the record may be destroyed once the reference is given
    // back.
    const uint16_t port = c->peer_ctrl_port;
    UdpEngineImpl::ReleaseConnection(c);
    return ntohs(port);
}

const std::string& Endpoint::local_ip() {
    // Static because the caller gets a reference, which must outlive this call.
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
