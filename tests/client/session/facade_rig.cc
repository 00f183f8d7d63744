#include "tests/client/session/facade_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "client/session/properties_impl.h"
#include "tests/client/session/login_rig.h"
#include "tests/client/session/tcp_loopback.h"
#include "tests/support/time_scale.h"

namespace zor_test {

namespace facade_rig {

using namespace std::chrono_literals;

constexpr auto kGatewayHeartbeat = 30ms;

}  // namespace facade_rig

FacadeGateway::FacadeGateway(Transport transport, LoopbackRig& rig, gateway_sim::Script script)
    : sim(std::move(script)), transport_(transport), rig_(rig) {
    if (transport_ == Transport::kTcp) {
        tcp_ = std::make_unique<gateway_sim::TcpGatewayServer>(sim);
        port_ = tcp_->Start();
        tcp_->set_heartbeat_interval(facade_rig::kGatewayHeartbeat);
    } else {
        rig_.server().SetGateway(&sim);
        relay_ = std::make_unique<LossyUdpRelay>(rig_.server().port());
        port_ = relay_->port();
    }
}

FacadeGateway::~FacadeGateway() {
    if (transport_ == Transport::kRudp) rig_.server().SetGateway(nullptr);
}

void FacadeGateway::Silence(bool on) {
    using namespace facade_rig;
    if (transport_ == Transport::kTcp) {
        tcp_->set_heartbeat_interval(on ? 0ms : kGatewayHeartbeat);
    } else {
        relay_->SetBlackhole(on);
    }
}

void FacadeGateway::GoDown(bool down) {
    if (transport_ == Transport::kTcp) {
        if (down) {
            tcp_->Stop();
        } else {
            ListenAgain();
        }
        return;
    }
    if (!down) {
        relay_->SetRule(nullptr);
        return;
    }
    // Nothing more reaches the gateway, so every connect times out, while the gateway's close
    // still reaches the client: the session need not wait for its heartbeat timeout.
    relay_->SetRule([](LossyUdpRelay::Direction direction, std::string&) {
        return direction == LossyUdpRelay::Direction::kToTarget ? LossyUdpRelay::Action::kDrop
                                                                : LossyUdpRelay::Action::kPass;
    });
    for (uint64_t id : Connections()) sim.Disconnect(id);
}

void FacadeGateway::ListenAgain() {
    // The client reconnects meanwhile: a loopback connect to a port nobody listens on can
    // meet itself and hold the port until the session gives that connection up.
    const auto until = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(5));
    while (tcp_->Start(port_) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ADD_FAILURE() << "the gateway cannot listen on port " << port_ << " again";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void FacadeGateway::Restart() {
    if (transport_ == Transport::kTcp) {
        // The listener stays: a recovery's few quick tries must not depend on how soon this
        // thread runs again on a loaded machine.
        tcp_->DropConnections();
    } else {
        for (uint64_t id : Connections()) sim.Disconnect(id);
    }
}

std::vector<uint64_t> FacadeGateway::Connections() const {
    std::vector<uint64_t> ids;
    for (const auto& r : sim.received()) {
        if (std::find(ids.begin(), ids.end(), r.connection) == ids.end()) {
            ids.push_back(r.connection);
        }
    }
    return ids;
}

void FacadeGateway::Push(const std::string& frame) {
    const std::vector<uint64_t> ids = Connections();
    if (!ids.empty()) sim.Push(ids.back(), frame);
}

FacadeClient::FacadeClient(Transport transport, Kind kind, LoopbackRig& rig,
                           zor::api::SessionMessageHandler* messages, bool tcp_direct) {
    zor::api::PropertiesImpl p;
    p.SetValue("callback_resource_mode", "0");  // threads that park when idle
    // A 1.2 s timeout (scaled): room for a starved test process.
    heartbeat_milli = static_cast<uint32_t>(Scaled(std::chrono::milliseconds(400)).count());
    p.SetValue("5_heartbeat_interval_milli", std::to_string(heartbeat_milli));
    if (kind == Kind::kUser) p.SetValue("vob_user", "gw-user");
    if (transport == Transport::kRudp) {
        p.SetValue("connection_protocol", "1");
        p.SetValue("bind_ip_address", "127.0.0.1");
        p.SetValue("1_is_use_udpengine", "1");
        p.SetValue("3_is_rudp_ack_thread_filled_cpu", "0");
    }
    if (tcp_direct) {
        // TCP through the kit engine bound to loopback, on whichever stack it picks there.
        p.SetValue("is_tcp_direct", "1");
        p.SetValue("bind_ip_address", "127.0.0.1");
    }
    dispatch.version_waiting_time = 2;
    facade = std::make_unique<zor::zovuv_ori::SessionFacade>(
        p, messages != nullptr ? messages : &dispatch, &listener, &fpga_dispatch, &rig.engine());
    user = LoginRig::DefaultUser();
    user.connect_channel = 0;  // no FPGA channel in these sessions
    if (kind == Kind::kAnon) user.vob_user.clear();
}

bool FacadeClient::WaitState(uint8_t id) {
    return WaitUntil([&] { return StateId() == id; }, kFacadeWait);
}

int32_t FacadeClient::Login(uint16_t port) {
    std::future<int32_t> done = std::async(std::launch::async, [&] {
        return State()->Establish({{"127.0.0.1", port}}, max_try_times, 20, 1000, heartbeat_milli,
                                  user);
    });
    if (done.wait_for(Scaled(kFacadeWait)) != std::future_status::ready) {
        ADD_FAILURE() << "login still runs";
        State()->Close();
    }
    return done.get();
}

int32_t FacadeClient::Send(const std::string& frame) {
    return State()->Send(frame.data(), static_cast<uint32_t>(frame.size()));
}

std::vector<int> FacadeClient::Codes() const {
    std::vector<int> codes;
    for (const auto& e : listener.events()) codes.push_back(e.code);
    return codes;
}

bool FacadeClient::WaitCodes(const std::vector<int>& codes, std::chrono::milliseconds limit) const {
    WaitUntil([&] { return Codes().size() >= codes.size(); }, limit);
    const std::vector<int> got = Codes();
    return got.size() >= codes.size() && std::equal(codes.begin(), codes.end(), got.begin());
}

size_t FacadeClient::Dispatched(uint32_t type) const {
    size_t n = 0;
    for (const auto& m : dispatch.messages()) n += m.msg_type == type;
    return n;
}

}  // namespace zor_test
