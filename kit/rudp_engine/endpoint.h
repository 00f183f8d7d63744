#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include "kit/rudp_engine/connection.h"
#include "kit/rudp_engine/rudp_face.h"

namespace tuk_impl {
namespace rudp {

struct Connection;
struct EndpointImpl;
class IUdpSocket;
class UdpEngineImpl;

// The application's handle on one connection. It has no state of its own: every endpoint
// object is an EndpointImpl record, and the operations work on that record. The accessors
// stay safe after the connection is gone. The public endpoint is an empty base at the same
// address.
class Endpoint : public tuk::rudp::Endpoint {
public:
    // Starts closing the connection; with reason 1 the user gets no EventEpClosed for it.
    void Close(int reason);
    // Frames sent and not yet acknowledged by the peer; -1 once the connection is gone or no
    // longer established (nothing it sent is resent any more).
    int64_t Unacknowledged();
    // The same count in any state while the connection's record is this endpoint's (an end of
    // stream is raised with it held); -1 once it is not.
    int64_t Unconfirmed();
    // When the last datagram of the peer came, of any kind (CLOCK_MONOTONIC nanoseconds); 0
    // once the connection is gone.
    uint64_t LastHeardNs();
    // Results of the sends: 0 sent, 1 failed, 5 would block (the thread's error text says
    // why). send_msg takes the endpoint's send lock; the zero-copy sends take none and leave
    // serialising to the caller.
    int send_msg(const char* data, unsigned len);
    int multi_send_msg(const char* data, unsigned len);
    int SendLiteMsg(const char* data, unsigned len);
    void SendWarm();
    int send_msg_zero_copy_safe(const char* buf, unsigned len);
    int send_msg_zero_copy_unsafe(const char* buf, unsigned len);
    int send_lite_msg_zero_copy_safe(const char* buf, unsigned len);
    int send_lite_msg_zero_copy_unsafe(const char* buf, unsigned len);

    uint64_t EndpointId();
    // The peer's data address, dotted text and host-order port.
    std::string remote_ip();
    unsigned short remote_data_port();
    // The peer's control port from the connection record; 0 once the connection is gone.
    unsigned short remote_ctrl_port();
    // The engine's "MessageIp" and ports; an empty text and 0 without an engine.
    const std::string& local_ip();
    unsigned short local_ctrl_port();
    unsigned short local_data_port();

protected:
    Endpoint() = default;
    ~Endpoint() = default;

private:
    EndpointImpl* impl();
};

// The record behind an endpoint. The receive thread's fields share one cache line; the
// senders' and the manager thread's start on the next.
struct alignas(64) EndpointImpl : public Endpoint {
    uint32_t expected_sqn = 1;  // next in-order sequence number to receive
    std::atomic<uint64_t> ack_post_nr{0};

    alignas(64) Connection* connection = nullptr;
    IUdpSocket* data_socket = nullptr;
    uint16_t peer_data_port = 0;  // network order
    uint32_t peer_data_ip = 0;    // network order
    uint32_t now_send_sqn = 0;    // last sequence number given to a sent frame
    // Frames numbered and held, not yet transmitted (UdpEngineImpl::kHeldBeyond): the sender
    // adds each before it numbers it, the manager thread takes it away once it sent it. While
    // any is held, later frames are held too, so frames leave in the order of their numbers.
    std::atomic<uint32_t> held_frame_nr{0};
    uint64_t peer_conn_id = 0;
    uint64_t conn_id = 0;
    uint8_t peer_data_mac[8] = {};       // 6 bytes of MAC once the data socket resolved it
    uint32_t threshold_num = 512;        // frames that may be in flight unacknowledged
    std::atomic<uint32_t> acked_sqn{0};  // highest acknowledged with all before it
    std::atomic<uint8_t> send_lock{0};
    // Frames in flight beyond which the next is held (send_path.cc): the peer's reorder window,
    // or the congestion window the manager thread keeps for a deep window when it is smaller.
    std::atomic<uint32_t> send_limit{kReorderRingSize};
    UdpEngineImpl* engine = nullptr;
    std::set<uint32_t> early_acks;  // acknowledged ahead of acked_sqn + 1

    // The ack thread's count, on a line of its own: its write after every ack would
    // otherwise take the senders' line away from them.
    alignas(64) std::atomic<uint64_t> ack_consume_nr{0};
};

inline EndpointImpl* Endpoint::impl() { return static_cast<EndpointImpl*>(this); }

}  // namespace rudp
}  // namespace tuk_impl

namespace tuk_impl {
namespace rudp {

// What handlers receive: the public endpoint is a handle over the same object.
inline tuk::rudp::Endpoint* PublicEndpoint(Endpoint* ep) { return ep; }

}  // namespace rudp
}  // namespace tuk_impl
