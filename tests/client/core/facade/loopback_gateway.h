#pragma once

// The gateway simulator on 127.0.0.1 over either transport of the library, for the facade and
// API end-to-end tests: its TCP server (a heartbeat every 30 ms), or reliable UDP behind a kit
// engine of its own with quick timers, which waits as long as the library's engine for a
// heartbeat (its engine sends one a second). ClientSettings gives the library's keys for the
// transport.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/client/core/facade/loopback_facade_settings.h"
#include "tests/client/session/facade_rig.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/rudp_gateway_server.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/kit/rudp_engine/recording_handler.h"
#include "tests/support/rudp_test_config.h"
#include "tests/support/time_scale.h"

namespace zor_test {

class LoopbackGateway {
public:
    LoopbackGateway(Transport transport, gateway_sim::Script script)
        : sim(std::move(script)), transport_(transport) {
        if (transport_ == Transport::kTcp) {
            tcp_ = std::make_unique<gateway_sim::TcpGatewayServer>(sim);
            port_ = tcp_->Start();
            tcp_->set_heartbeat_interval(std::chrono::milliseconds(30));
        } else {
            tuk::Property p = SmallEngineProperty();
            tuk_impl::rudp::testing::PutQuickTimers(p);
            p.SetValue(
                "HeartbeatTimeoutMicro",
                static_cast<unsigned long>(Scaled(std::chrono::microseconds(5000000)).count()));
            rudp_ = std::make_unique<gateway_sim::RudpGatewayServer>(p);
            EXPECT_TRUE(rudp_->running()) << rudp_->error();
            rudp_->SetGateway(&sim);
            port_ = rudp_->port();
        }
    }
    ~LoopbackGateway() {
        if (rudp_) rudp_->SetGateway(nullptr);
    }
    LoopbackGateway(const LoopbackGateway&) = delete;
    LoopbackGateway& operator=(const LoopbackGateway&) = delete;

    uint16_t port() const { return port_; }
    // The TCP server (null over reliable UDP).
    gateway_sim::TcpGatewayServer* tcp() { return tcp_.get(); }
    std::string location() const { return "127.0.0.1:" + std::to_string(port_); }

    // The library's settings for this transport (none beyond the defaults for TCP).
    std::vector<std::pair<std::string, std::string>> ClientSettings() const {
        if (transport_ == Transport::kTcp) return {};
        // The engine's queues and resend history sized for a test: its defaults take gigabytes,
        // seconds to set up under a sanitizer.
        return {{"connection_protocol", "1"},
                {"bind_ip_address", "127.0.0.1"},
                {"1_is_use_udpengine", "1"},
                {"3_is_rudp_ack_thread_filled_cpu", "0"},
                {"1_history_msg_pool_num", "1"},
                {"233_rx_ring_buffer_num", "64"},
                {"377_tx_ring_buffer_num", "64"}};
    }

    // The business facade's settings for this gateway: LoopbackFacadeProperties and the
    // transport's keys.
    zor::api::PropertiesImpl FacadeProperties() const {
        zor::api::PropertiesImpl p = LoopbackFacadeProperties(port_);
        for (const auto& [key, value] : ClientSettings()) p.SetValue(key, value);
        return p;
    }

    // The gateway drops every connection it holds and takes new ones again at once (the TCP
    // listener stays, so a recovery's tries never meet a gateway that is not back yet).
    void Restart() {
        if (transport_ == Transport::kRudp) {
            std::vector<uint64_t> ids;
            for (const auto& r : sim.received()) {
                if (std::find(ids.begin(), ids.end(), r.connection) == ids.end()) {
                    ids.push_back(r.connection);
                }
            }
            for (uint64_t id : ids) sim.Disconnect(id);
            return;
        }
        tcp_->DropConnections();
    }

    gateway_sim::GatewaySimulator sim;

private:
    Transport transport_;
    std::unique_ptr<gateway_sim::TcpGatewayServer> tcp_;
    std::unique_ptr<gateway_sim::RudpGatewayServer> rudp_;
    uint16_t port_ = 0;
};

inline std::string TransportName(const ::testing::TestParamInfo<Transport>& info) {
    return info.param == Transport::kTcp ? "Tcp" : "ReliableUdp";
}

}  // namespace zor_test
