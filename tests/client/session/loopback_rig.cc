/*
 * Runs the real kit engine against a gateway server on the loopback address, with small sizes and
 * short timers. QuickKit sits between the session's engine and KitRudp: it changes the properties
 * in Create and forwards every other call as it is. The rig owns the kit, the engine and the
 * server together, and Param gives the settings for a connection over them.
 */
#include "tests/client/session/loopback_rig.h"

#include <chrono>
#include <memory>

#include "tests/kit/rudp_engine/recording_handler.h"
#include "tests/support/rudp_test_config.h"
#include "tests/support/time_scale.h"

namespace zor_test {
namespace loopback_rig {

using zor::api::impl::KitRudp;
using zor::api::impl::RudpKit;

// An engine timer, scaled by the test time scale.
unsigned long ScaledMicro(std::chrono::microseconds timer) {
    // The parameter type converts first: seconds(1) arrives as 1000000 microseconds, the unit the
    // Micro keys take, and is then scaled.
    return static_cast<unsigned long>(Scaled(timer).count());
}

// The kit engine with test sizes and timers under whatever the session sets itself: the
// session's keys win, so the engine still runs with the session's reconnect count.
class QuickKit final : public RudpKit {
public:
    Engine* Create(tuk::Property& props) override {
        tuk::Property full = SmallEngineProperty();
        // Later writes win, so the quick timers go in before the two longer timeouts below; the
        // other way round they could shorten them again.
        tuk_impl::rudp::testing::PutQuickTimers(full);
        // The session allows one connect try: give it room on a loaded machine.
        full.SetValue("ReconnectTimeoutMicro", ScaledMicro(std::chrono::seconds(1)));
        // A starved test process must not read as a silent peer.
        full.SetValue("HeartbeatTimeoutMicro", ScaledMicro(std::chrono::seconds(1)));
        // Merged last so that a key set by the session replaces the test's value. The engine is
        // created from this bag, not from props.
        full.OverWriteFrom(props);
        return KitRudp().Create(full);
    }
    // Nothing in this class sets an error text, so the kit's own is the one to report after a
    // forwarded call fails.
    const char* GetLastError() override { return KitRudp().GetLastError(); }
    int GetStackType(std::string& ip) override { return KitRudp().GetStackType(ip); }
    int SendMsg(Endpoint* ep, const char* data, uint32_t len) override {
        return KitRudp().SendMsg(ep, data, len);
    }
    int SendLiteMsg(Endpoint* ep, const char* data, uint32_t len) override {
        return KitRudp().SendLiteMsg(ep, data, len);
    }
    int SendLiteMsgInPlace(Endpoint* ep, const char* buf, uint32_t len) override {
        return KitRudp().SendLiteMsgInPlace(ep, buf, len);
    }
    void Close(Endpoint* ep, int reason) override { KitRudp().Close(ep, reason); }
    int64_t Unacknowledged(Endpoint* ep) override { return KitRudp().Unacknowledged(ep); }
    std::string LocalIp(Endpoint* ep) override { return KitRudp().LocalIp(ep); }
    uint16_t LocalCtrlPort(Endpoint* ep) override { return KitRudp().LocalCtrlPort(ep); }
    uint16_t LocalDataPort(Endpoint* ep) override { return KitRudp().LocalDataPort(ep); }
    std::string RemoteIp(Endpoint* ep) override { return KitRudp().RemoteIp(ep); }
    uint16_t RemoteCtrlPort(Endpoint* ep) override { return KitRudp().RemoteCtrlPort(ep); }
    uint16_t RemoteDataPort(Endpoint* ep) override { return KitRudp().RemoteDataPort(ep); }
};

// The gateway's side has no session keys to merge, so these values are final. Its heartbeat
// timeout matches the one QuickKit starts from.
tuk::Property GatewayEngineProperty() {
    tuk::Property p = SmallEngineProperty();
    tuk_impl::rudp::testing::PutQuickTimers(p);
    p.SetValue("HeartbeatTimeoutMicro", ScaledMicro(std::chrono::seconds(1)));
    return p;
}

}  // namespace loopback_rig

struct LoopbackRig::Members {
    // The order matters: the engine is built on the kit, so the kit comes first and is destroyed
    // last. The server is destroyed first, while the engine still exists.
    loopback_rig::QuickKit kit;
    zor::api::impl::UDPEngine engine{kit};
    gateway_sim::RudpGatewayServer server{loopback_rig::GatewayEngineProperty()};
};

LoopbackRig::LoopbackRig() : members_(std::make_unique<Members>()) {}

LoopbackRig::~LoopbackRig() = default;

zor::api::impl::UDPEngine& LoopbackRig::engine() { return members_->engine; }

gateway_sim::RudpGatewayServer& LoopbackRig::server() { return members_->server; }

// Fields not set here keep InitParam's defaults. The handlers are held as plain pointers, so they
// have to stay alive for as long as a connection uses them.
zor::api::Connection::InitParam LoopbackRig::Param(zor::api::Connection::EventHandler* events,
                                                   zor::api::Connection::MessageHandler* messages) {
    zor::api::Connection::InitParam param;
    param.event_handler = events;
    param.message_handler = messages;
    param.local_ip = "127.0.0.1";
    param.is_rudp_ack_thread_filled_cpu = false;
    return param;
}

}  // namespace zor_test
