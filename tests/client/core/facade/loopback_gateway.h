#pragma once

// The gateway simulator on 127.0.0.1 over either transport of the library, for the facade and
// API end-to-end tests: its TCP server (by default a heartbeat every 30 ms), or reliable UDP
// behind a kit engine of its own with quick timers, which waits longer for a silent client than
// the library waits for a silent gateway. ClientSettings gives the library's keys for the
// transport. LoopbackFacade is one API object's parts logged in to it.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/core/facade/business_facade.h"
#include "client/session/properties_impl.h"
#include "tests/client/core/facade/facade_test_rig.h"
#include "tests/client/core/facade/loopback_facade_settings.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/facade_rig.h"
#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/rudp_gateway_server.h"
#include "tests/gateway_sim/tcp_server.h"
#include "tests/kit/rudp_engine/recording_handler.h"
#include "tests/support/recording_quant_handler.h"
#include "tests/support/rudp_test_config.h"
#include "tests/support/time_scale.h"

namespace zor_test {

// The engine of a simulator behind reliable UDP (the gateway's or the FPGA peer's) on `ip`:
// quick timers, and the simulator's own wait for a silent client (kClientTimeout), which
// outlasts the library's heartbeat timeout as the program's does.
inline tuk::Property SimulatorEngineProperty(const std::string& ip = TestRudpIp()) {
    tuk::Property p = SmallEngineProperty(ip);
    tuk_impl::rudp::testing::PutQuickTimers(p);
    p.DeleteValue("HeartbeatTimeoutMicro");
    return p;
}

// A TCP server that sends no gateway heartbeat (the simulator's default).
inline constexpr std::chrono::milliseconds kNoGatewayHeartbeat{0};

class LoopbackGateway {
public:
    LoopbackGateway(Transport transport, gateway_sim::Script script,
                    std::chrono::milliseconds tcp_heartbeat = std::chrono::milliseconds(30))
        : sim(std::move(script)), transport_(transport) {
        if (transport_ == Transport::kTcp) {
            tcp_ = std::make_unique<gateway_sim::TcpGatewayServer>(sim);
            port_ = tcp_->Start();
            tcp_->set_heartbeat_interval(tcp_heartbeat);
        } else {
            rudp_ = std::make_unique<gateway_sim::RudpGatewayServer>(SimulatorEngineProperty());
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
    // The reliable-UDP server (null over TCP).
    gateway_sim::RudpGatewayServer* rudp() { return rudp_.get(); }
    std::string location() const { return "127.0.0.1:" + std::to_string(port_); }

    // The library's settings for this transport (none beyond the defaults for TCP).
    Settings ClientSettings() const {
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

// The FPGA peer on 127.0.0.1: a simulator behind the kit's reliable-UDP engine that keeps what
// it receives (`sim.received()`).
struct RecordingFpgaPeer {
    explicit RecordingFpgaPeer(gateway_sim::Script script = {})
        : sim(std::move(script)), server(SimulatorEngineProperty()) {
        server.set_record_mode(true);
        server.SetGateway(&sim);
    }
    ~RecordingFpgaPeer() { server.SetGateway(nullptr); }
    RecordingFpgaPeer(const RecordingFpgaPeer&) = delete;
    RecordingFpgaPeer& operator=(const RecordingFpgaPeer&) = delete;

    gateway_sim::GatewaySimulator sim;
    gateway_sim::RudpGatewayServer server;
};

inline std::string TransportName(const ::testing::TestParamInfo<Transport>& info) {
    return info.param == Transport::kTcp ? "Tcp" : "ReliableUdp";
}

// One API object's parts (the business facade with a capturing journal and a recording
// application) against the gateway, on the facade's loopback settings with `changes` over them;
// the session log captured.
struct LoopbackFacade {
    LoopbackFacade(Transport transport, gateway_sim::Script script, const Settings& changes = {})
        : loopback(transport, std::move(script)), gateway(loopback.sim) {
        properties = loopback.FacadeProperties();
        for (const auto& [key, value] : changes) properties.SetValue(key, value);
        facade = std::make_unique<zor::zovuv_ori::BusinessFacade>(properties, &recorder, &app, 1);
    }
    // Logs C001 in and waits for its OnLogin.
    ::testing::AssertionResult Login() {
        ::testing::AssertionResult logged_in = LogInCustomer(proxy());
        if (!logged_in) return logged_in << log.All();
        if (!app.WaitForCalls(1, Scaled(std::chrono::seconds(5)))) {
            return ::testing::AssertionFailure() << "OnLogin";
        }
        return ::testing::AssertionSuccess();
    }
    zor::zovuv_ori::ProxyClient& proxy() { return *facade->proxy_client(); }

    LoopbackGateway loopback;
    gateway_sim::GatewaySimulator& gateway;
    CaptureLogSink log;
    CapturingRecorder recorder;
    RecordingQuantHandler app;
    zor::api::PropertiesImpl properties;
    std::unique_ptr<zor::zovuv_ori::BusinessFacade> facade;
};

// An end-to-end run over one family of accounts (the gateway's business_abstract_type) and one
// transport.
struct AccountFamilyRun {
    uint8_t business_abstract_type;
    Transport transport;
};

// Cash and margin accounts over TCP, cash accounts over reliable UDP.
inline auto AccountFamilyRuns() {
    return ::testing::Values(AccountFamilyRun{0, Transport::kTcp},
                             AccountFamilyRun{2, Transport::kTcp},
                             AccountFamilyRun{0, Transport::kRudp});
}

inline std::string AccountFamilyRunName(const ::testing::TestParamInfo<AccountFamilyRun>& info) {
    return std::string(info.param.business_abstract_type >= 2 ? "Margin" : "Cash") +
           (info.param.transport == Transport::kTcp ? "" : "ReliableUdp");
}

}  // namespace zor_test
