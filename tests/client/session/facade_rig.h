#pragma once

// A session built by the facade against the gateway simulator on 127.0.0.1, for the facade's
// end-to-end tests: over TCP (the simulator's TCP server, sending its heartbeat every 30 ms) or
// over reliable UDP (the simulator behind the loopback rig's gateway engine, reached through a
// relay that can fall silent).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/session/session_facade.h"
#include "client/session/user_info.h"
#include "tests/client/session/loopback_rig.h"
#include "tests/client/session/recording_handlers.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/support/lossy_udp_relay.h"

namespace zor_test {

enum class Transport { kTcp, kRudp };
enum class Kind { kUser, kAnon };

constexpr auto kFacadeWait = std::chrono::milliseconds(5000);

// The simulator on one transport.
class FacadeGateway {
public:
    // Over reliable UDP the rig's gateway engine serves this simulator while it lives.
    FacadeGateway(Transport transport, LoopbackRig& rig, gateway_sim::Script script);
    ~FacadeGateway();
    FacadeGateway(const FacadeGateway&) = delete;
    FacadeGateway& operator=(const FacadeGateway&) = delete;

    uint16_t port() const { return port_; }
    // Nothing reaches the client any more, heartbeats included.
    void Silence(bool on);
    // The gateway is gone (its connections end, connects fail), or back on the same port.
    void GoDown(bool down);
    // The gateway restarts: every connection it held ends, and reconnects are taken at once.
    void Restart();
    // Ids of the connections the simulator has heard from, oldest first.
    std::vector<uint64_t> Connections() const;
    // A frame from the gateway on the latest connection.
    void Push(const std::string& frame);

    gateway_sim::GatewaySimulator sim;

private:
    // Listens on the gateway's port again, retrying while something else still holds it.
    void ListenAgain();

    Transport transport_;
    LoopbackRig& rig_;
    std::unique_ptr<gateway_sim::TcpGatewayServer> tcp_;
    std::unique_ptr<LossyUdpRelay> relay_;
    uint16_t port_ = 0;
};

// The client core's side of one API object: its handlers and the facade it builds, with
// threads that park when idle and a 400 ms heartbeat (scaled).
class FacadeClient {
public:
    // Reliable-UDP connections run over the rig's client engine. The gateway connection's
    // messages go to `messages` when given (the client core's dispatch), else to `dispatch`.
    FacadeClient(Transport transport, Kind kind, LoopbackRig& rig,
                 zor::api::SessionMessageHandler* messages = nullptr, bool tcp_direct = false);

    zor::api::SessionState* State() { return facade->context->GetCurrentState(); }
    uint8_t StateId() { return State()->GetStateId(); }
    bool WaitState(uint8_t id);
    // The application's login, bounded: one still running after five (scaled) seconds fails the
    // test.
    int32_t Login(uint16_t port);
    // Sends a business frame through the current state.
    int32_t Send(const std::string& frame);

    std::vector<int> Codes() const;
    // Waits (up to `limit`, scaled) for as many listener calls as `codes` holds; true when
    // they were these.
    bool WaitCodes(const std::vector<int>& codes,
                   std::chrono::milliseconds limit = kFacadeWait) const;
    size_t Dispatched(uint32_t type) const;

    uint32_t max_try_times = 4;
    uint32_t heartbeat_milli = 400;
    zor::api::UserInfo user;
    RecordingDispatch dispatch;
    RecordingDispatch fpga_dispatch;
    RecordingSessionEvents listener;
    std::unique_ptr<zor::zovuv_ori::SessionFacade> facade;  // last: it goes first
};

}  // namespace zor_test
