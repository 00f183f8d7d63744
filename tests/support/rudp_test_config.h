#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "kit/foundation/property.h"
#include "tests/support/udp_peer.h"

namespace zor_test {

// The engines' address and transport in end-to-end tests: 127.0.0.1 and kernel sockets, unless
// ZOR_TEST_RUDP_IP and ZOR_TEST_RUDP_TRANSPORT say otherwise (the same suites then run over the
// ef_vi stand-in inside a network namespace).
inline std::string TestRudpIp() {
    const char* v = std::getenv("ZOR_TEST_RUDP_IP");
    return v && *v ? v : "127.0.0.1";
}
inline std::string TestRudpTransport() {
    const char* v = std::getenv("ZOR_TEST_RUDP_TRANSPORT");
    return v && *v ? v : "NORMAL";
}

// A reliable-UDP engine bag for tests: kernel sockets on loopback, explicit free ports (each
// gets one attempt, so a clash shows at once), and queues and history memory in
// kilobytes instead of the defaults' 1.3 GiB. Header-only: it needs the kit, which the support
// library does not link.
inline tuk::Property SmallEngineProperty(const std::string& ip = TestRudpIp(),
                                         uint16_t control_port = 0, uint16_t data_port = 0) {
    tuk::Property p;
    p.SetValue("MessageIp", ip);
    p.SetValue("TransportType", TestRudpTransport());
    p.SetValue("ControlPort", static_cast<int>(control_port ? control_port : FreeUdpPort()));
    p.SetValue("DataPort", static_cast<int>(data_port ? data_port : FreeUdpPort()));
    p.SetValue("RingBufferSize", 2048u);
    p.SetValue("TxRingBufferNum", 64u);
    p.SetValue("RxRingBufferNum", 64u);
    p.SetValue("CommandQueueSize", 1024);
    p.SetValue("HistoryMsgPoolNum", 1);
    p.SetValue("HistoryMsgPoolSize", 1 << 20);
    p.SetValue("HistoryMsgPoolReserveSize", 1 << 16);
    return p;
}

}  // namespace zor_test
