#pragma once

// A client engine and a gateway on 127.0.0.1 for a suite of loopback tests: a real engine takes
// long to make and its receive thread never sleeps, so a suite makes one rig for all its tests
// and ends it when it is done. The client engine is the session's own wrapper over the kit
// engine, with timers quick enough for a test and memory sized for one, so a silence or a
// refused connect is seen in a fraction of a second.

#include <memory>

#include "client/session/transport/connection.h"
#include "client/session/transport/udp_engine.h"
#include "tests/gateway_sim/rudp_gateway_server.h"

namespace zor_test {

class LoopbackRig {
public:
    LoopbackRig();
    ~LoopbackRig();
    LoopbackRig(const LoopbackRig&) = delete;
    LoopbackRig& operator=(const LoopbackRig&) = delete;

    zor::api::impl::UDPEngine& engine();
    gateway_sim::RudpGatewayServer& server();
    // Parameters for a connection over the shared engine: loopback, threads that park when idle.
    static zor::api::Connection::InitParam Param(zor::api::Connection::EventHandler* events,
                                                 zor::api::Connection::MessageHandler* messages);

private:
    struct Members;
    std::unique_ptr<Members> members_;
};

}  // namespace zor_test
