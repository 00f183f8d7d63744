/*
 * Builds raw frames and connection settings for loopback tests, and filters what the simulated
 * gateway received. Both frame builders follow one layout: a 16-byte header with big-endian
 * integers, the body, and a 4-byte trailer. Tests send such frames and compare them with the bytes
 * the gateway recorded.
 */
#include "tests/client/session/tcp_loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "client/wire/codec.h"
#include "tests/support/time_scale.h"

namespace zor_test {

std::string WireFrame(uint32_t type, uint32_t body, char fill) {
    // 16 header bytes, the body and 4 trailer bytes: a body of 40 gives 60. The header is
    // overwritten below, while the trailer keeps `fill`.
    std::string f(body + 20, fill);
    zor::vob::StoreBE<uint32_t>(f.data(), type);
    zor::vob::StoreBE<uint16_t>(f.data() + 4, type < 1000000 ? 0 : 8);
    f.replace(6, 6, 6, '\0');
    zor::vob::StoreBE<uint32_t>(f.data() + 12, body);
    return f;
}

std::string GatewayHeartbeat() {
    std::string f;
    f.append(4, '\0');  // msg_type 0
    f.append(2, '\0');  // msg_ver 0
    f.append(6, '\0');
    // The explicit count keeps the zero bytes; read as a C string, the literal would end at once.
    f.append("\x00\x00\x00\x20", 4);  // body length 32
    f.append(32, '\0');               // body
    f.append(4, '\0');                // trailer
    return f;
}

uint16_t UnusedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(addr);
    // The port is still 0 from the initializer, so the kernel picks a free one, which getsockname
    // then reads back.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
    close(fd);
    return ntohs(addr.sin_port);
}

std::vector<std::string> ReceivedOfType(const gateway_sim::GatewaySimulator& gateway,
                                        uint32_t type) {
    std::vector<std::string> out;
    for (const auto& r : gateway.received()) {
        if (r.msg_type == type) out.push_back(r.bytes);
    }
    return out;
}

zor::api::Connection::InitParam LoopbackParam(zor::api::Connection::EventHandler* events,
                                              uint32_t heartbeat_interval_milli,
                                              uint32_t heartbeat_timeout_milli) {
    zor::api::Connection::InitParam param;
    param.event_handler = events;
    param.local_ip = "127.0.0.1";
    param.handle_message_thread_mode = 2;
    param.heartbeat_interval_milli = heartbeat_interval_milli;
    // A starved test process must not read as a silent peer.
    param.heartbeat_timeout_milli =
        static_cast<uint32_t>(Scaled(std::chrono::milliseconds(heartbeat_timeout_milli)).count());
    return param;
}

}  // namespace zor_test
