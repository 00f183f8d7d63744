/*
 * Forwards the connection's engine operations to the kit engine: static calls for creation, error
 * text and the stack probe, calls on the endpoint for the rest. The forwarding object holds no
 * state, so one instance serves the process. The two support checks take whichever kit they are
 * given, so they work over a substitute too.
 */
#include "client/session/transport/rudp_kit.h"

namespace zor {
namespace api {
namespace impl {
namespace {

class KitRudpImpl final : public RudpKit {
public:
    Engine* Create(tuk::Property& props) override { return Engine::Create(props); }
    const char* GetLastError() override { return Engine::GetLastError(); }
    int GetStackType(std::string& ip) override { return Engine::GetStackType(ip); }

    // `ep` must not be null: like the other endpoint calls here, this dereferences it directly.
    int SendMsg(Endpoint* ep, const char* data, uint32_t len) override {
        return ep->send_msg(data, len);
    }
    int SendLiteMsg(Endpoint* ep, const char* data, uint32_t len) override {
        return ep->SendLiteMsg(data, len);
    }
    // The engine's lite send takes one of its own buffers in place; its zero-copy sends would
    // hand the buffer over, to be recycled under the caller once sent.
    int SendLiteMsgInPlace(Endpoint* ep, const char* buf, uint32_t len) override {
        // The same engine call as SendLiteMsg; only where the buffer comes from differs.
        return ep->SendLiteMsg(buf, len);
    }
    void Close(Endpoint* ep, int reason) override { ep->Close(reason); }
    int64_t Unacknowledged(Endpoint* ep) override { return ep->Unacknowledged(); }
    // Replaces the base default, which would fall back to Unacknowledged and give -1 as soon as
    // the connection is no longer established.
    int64_t Unconfirmed(Endpoint* ep) override { return ep->Unconfirmed(); }
    uint64_t LastHeardNs(Endpoint* ep) override { return ep->LastHeardNs(); }

    std::string LocalIp(Endpoint* ep) override { return ep->local_ip(); }
    uint16_t LocalCtrlPort(Endpoint* ep) override { return ep->local_ctrl_port(); }
    uint16_t LocalDataPort(Endpoint* ep) override { return ep->local_data_port(); }
    std::string RemoteIp(Endpoint* ep) override { return ep->remote_ip(); }
    uint16_t RemoteCtrlPort(Endpoint* ep) override { return ep->remote_ctrl_port(); }
    uint16_t RemoteDataPort(Endpoint* ep) override { return ep->remote_data_port(); }
};

}  // namespace

// Built on first use; the language makes that initialisation thread-safe.
RudpKit& KitRudp() {
    static KitRudpImpl kit;
    return kit;
}

// `ip` is a copy because the probe takes a non-const reference; the caller's string stays
// untouched. Type 2 passes both checks, 1 and 3 only this one, 0 or 4 neither.
bool SupportRudpAnyStack(RudpKit& kit, std::string ip) {
    int type = kit.GetStackType(ip);
    return type >= 1 && type <= 3;
}

bool SupportRudpEfvi(RudpKit& kit, std::string ip) { return kit.GetStackType(ip) == 2; }

}  // namespace impl
}  // namespace api
}  // namespace zor
