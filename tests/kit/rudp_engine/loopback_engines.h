#pragma once

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/recording_handler.h"
#include "tests/support/rudp_frames.h"
#include "tests/support/rudp_test_config.h"
#include "tests/support/udp_peer.h"

namespace tuk_impl {
namespace rudp {
namespace testing {

// Started engines on 127.0.0.1 for end-to-end tests, and what a test needs to play a peer.

inline UdpEngineImpl* Impl(const EnginePtr& e) { return static_cast<UdpEngineImpl*>(e.get()); }

// A started engine with quick timers and `h` as every handler (and as the accept handler when
// `accept`, and as the lite observer of a test peer when `observe_lite`); `edit` changes the bag
// before creation.
// The bag's free ports are picked, closed and bound again: a test in another process can take
// one in between. Such a clash gets fresh ports, a few times.
inline EnginePtr StartEngine(RecordingHandler& h, bool accept,
                             const std::function<void(Property&)>& edit = nullptr,
                             bool observe_lite = false) {
    for (int attempt = 1;; ++attempt) {
        Property p = zor_test::SmallEngineProperty();
        PutQuickTimers(p);
        PutHandlers(p, h, accept);
        if (edit) edit(p);
        EnginePtr e(UdpEngine::Create(p));
        const char* text = e ? nullptr : UdpEngine::GetLastError();
        const std::string error = text ? text : "";
        if (!e && attempt < 5 && error.find("Address already in use") != std::string::npos)
            continue;
        EXPECT_NE(e, nullptr) << error;
        if (e && observe_lite) e->SetLiteObserver(&h);
        if (e) e->Start(Property());
        return e;
    }
}

// For engines whose connects must succeed, on both sides: 200 attempts, each a reconnect
// timeout, last as long as a test waits for a connect (10 s), so a stall of a loaded machine
// does not end a handshake; on the accepting side they keep a peer's answered sync waiting as
// long (attempts times reconnect timeout, plus the heartbeat timeout) for a peer that reads
// its answer late. Nothing waits for them when all goes well.
inline void PatientConnects(Property& p) { p.SetValue("ReconnectTimes", 200); }

// Sends while the window is full (result 5), for up to `ms` (scaled); the last result. A
// window that never opens, the peer gone, ends the test's wait instead of holding it for ever.
inline int RetryWhileFull(const std::function<int()>& send, int ms = 30000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(ms));
    int rc;
    while ((rc = send()) == 5 && std::chrono::steady_clock::now() < until) usleep(100);
    return rc;
}

inline EndpointImpl* ConnectTo(const EnginePtr& e, uint16_t port) {
    Property c;
    c.SetValue("RemoteIp", "127.0.0.1");
    c.SetValue("RemotePort", static_cast<int>(port));
    return static_cast<EndpointImpl*>(e->Connect(c));
}

// Matches datagrams whose first word is `type`.
inline std::function<bool(const zor_test::Datagram&)> OfType(uint32_t type) {
    return [type](const zor_test::Datagram& d) {
        return d.bytes.size() >= 4 && zor_test::rudp::GetU32(d.bytes, 0) == type;
    };
}

// Polls `done` for up to `ms` (scaled): for state no callback announces.
inline bool Eventually(const std::function<bool()>& done, int ms = 3000) {
    const int limit = ScaledMs(ms);
    for (int i = 0; i < limit; ++i) {
        if (done()) return true;
        usleep(1000);
    }
    return done();
}

inline size_t LiveConnections(UdpEngineImpl* e) {
    e->LockLive();
    const size_t n = e->live_conns_.size();
    e->UnlockLive();
    return n;
}

// Peers' syncs answered and not yet completed.
inline uint32_t HalfOpenCount(UdpEngineImpl* e) {
    e->LockHalfOpen();
    const uint32_t n = e->half_open_.size();
    e->UnlockHalfOpen();
    return n;
}

// Connects `e` to a raw peer that answers the sync from `ctrl` and takes data on `data`, with
// `peer_id` as its id of the connection; null (with a failure) when it does not come up.
inline EndpointImpl* ConnectToRawPeer(const EnginePtr& e, RecordingHandler& h,
                                      zor_test::UdpPeer& ctrl, zor_test::UdpPeer& data,
                                      uint64_t peer_id) {
    const size_t before = h.connects().size();
    EndpointImpl* ep = ConnectTo(e, ctrl.port());
    EXPECT_NE(ep, nullptr);
    if (!ep) return nullptr;
    auto sync = ctrl.ReceiveMatching(OfType(0), ScaledMs(2000));
    EXPECT_TRUE(sync);
    ctrl.SendTo(Impl(e)->ctrl_port_,
                zor_test::rudp::SyncAckFrame(ep->EndpointId(), peer_id, htonl(INADDR_LOOPBACK),
                                             htons(data.port())));
    if (!h.WaitConnects(before + 1)) {
        ADD_FAILURE() << "no OnConnect";
        return nullptr;
    }
    return ep;
}

}  // namespace testing
}  // namespace rudp
}  // namespace tuk_impl
