#pragma once

// The reliable-UDP adapter of the gateway simulator: an accepting kit engine whose accepted
// connections are clients of a GatewaySimulator. The engine's threads only hand bytes and ends
// over; the frames the simulator answers go out on a sender thread of the adapter, in order and
// after their delay, so no engine thread ever waits on a send.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/property.h"
#include "kit/rudp_engine/handlers.h"
#include "kit/rudp_engine/udp_engine.h"
#include "tests/gateway_sim/gateway.h"

namespace zor_test::gateway_sim {

// How long a client may stay silent (no datagram of it reaches the engine) before the server
// ends its connection, unless the engine's bag gives HeartbeatTimeoutMicro. Over TCP the
// simulator never ends a silent client; over reliable UDP it must end one some time, or a client
// that went away would be kept for ever, so it waits longer than the library's heartbeat
// timeout at any 5_heartbeat_interval_milli up to 20 s: through an outage it is the client's
// own timeout that decides, as over TCP. The engine's own default, 5 s, would end a session
// the library still keeps (15 s at its defaults).
inline constexpr std::chrono::milliseconds kClientTimeout{60000};

class RudpGatewayServer : private tuk::rudp::EventHandler,
                          private tuk::rudp::ConnectHandler,
                          private tuk::rudp::MessageHandler,
                          private tuk_impl::rudp::LiteObserver {
public:
    // Starts an engine from `engine_props` (address, "ControlPort", sizes, timers; without
    // "HeartbeatTimeoutMicro", kClientTimeout); the handlers are added here. No gateway serves
    // until SetGateway.
    explicit RudpGatewayServer(tuk::Property engine_props);
    ~RudpGatewayServer() override;
    RudpGatewayServer(const RudpGatewayServer&) = delete;
    RudpGatewayServer& operator=(const RudpGatewayServer&) = delete;

    // False when the engine could not be made; error() then says why.
    bool running() const { return engine_ != nullptr; }
    const std::string& error() const { return error_; }
    // The control port clients connect to.
    uint16_t port() const { return port_; }
    // The data port its sync_ack names: where clients send their data frames.
    uint16_t data_port() const { return data_port_; }

    // New connections go to `gateway` (null: they are refused). Connections of the previous
    // gateway stop reaching it at once, so it may be destroyed after this returns.
    void SetGateway(GatewaySimulator* gateway);
    // Each message, and each lite frame's payload, is one whole FPGA record
    // (GatewaySimulator::OnRecord) instead of bytes of the gateway's stream: the server is the
    // FPGA path's peer. Set before clients connect.
    void set_record_mode(bool on) { record_mode_.store(on, std::memory_order_relaxed); }
    // Connections accepted for the current gateway whose end has not come yet.
    size_t live() const;
    // The engine's receive thread never sleeps; a pause on each of its idle callbacks keeps a
    // gateway that runs for long (the program) off a whole processor, at the cost of up to the
    // pause before a client's frame is read. 0, the default, spins.
    void set_idle_pause(std::chrono::microseconds pause) {
        idle_pause_us_.store(pause.count(), std::memory_order_relaxed);
    }
    // A peer slow to take its connections: the accept handler waits `delay` (on the engine's
    // manager thread) before the gateway gets the connection. The client's frames that come
    // meanwhile wait in the engine unacknowledged, and are acknowledged together once it took
    // the connection. 0, the default, takes it at once.
    void set_accept_delay(std::chrono::milliseconds delay) {
        accept_delay_ms_.store(delay.count(), std::memory_order_relaxed);
    }
    // A slow reader: the engine's receive thread takes at most `messages` every `tick` and
    // waits out the rest of the tick (acknowledging no more meanwhile); 0 reads at full speed.
    void set_read_pace(size_t messages, std::chrono::microseconds tick);
    // Stops (false) or resumes reading: the receive thread waits before the next message, so
    // the clients' frames go unacknowledged. The server's end resumes it.
    void set_reading(bool reading);

private:
    class Link;
    struct Outgoing {
        Link* link;
        std::string frame;
        std::chrono::steady_clock::time_point due;
    };

    void OnConnect(tuk::rudp::Endpoint* ep, tuk::Property& props) override;
    void OnEvent(tuk::rudp::Endpoint* ep, tuk::rudp::Event* ev) override;
    void OnMessage(tuk::rudp::Endpoint* ep, void* data, int len) override;
    void OnLite(tuk::rudp::Endpoint* ep, const char* payload, uint32_t len) override;
    void ExtraCallback() override;

    void Queue(Link* link, std::string frame, std::chrono::milliseconds delay);
    // Waits, on the receive thread, until the pace lets one more message in.
    void AwaitPace();
    void SendLoop();

    tuk_impl::rudp::UdpEngine* engine_ = nullptr;
    std::string error_;
    uint16_t port_ = 0;
    uint16_t data_port_ = 0;

    // Held while calling into the gateway, so SetGateway knows no call is under way.
    mutable std::mutex mutex_;
    GatewaySimulator* gateway_ = nullptr;
    std::map<tuk::rudp::Endpoint*, Link*> live_;
    std::vector<std::unique_ptr<Link>> links_;  // kept: queued frames may still name them

    std::atomic<bool> record_mode_{false};
    std::atomic<int64_t> idle_pause_us_{0};
    std::atomic<int64_t> accept_delay_ms_{0};

    std::mutex pace_mutex_;  // the pace, its tick and reading_
    std::condition_variable reading_changed_;
    bool reading_ = true;
    size_t pace_messages_ = 0;
    std::chrono::microseconds pace_tick_{0};
    std::chrono::steady_clock::time_point tick_end_{};
    size_t taken_in_tick_ = 0;

    std::mutex queue_mutex_;
    std::condition_variable queue_wake_;
    std::deque<Outgoing> queue_;
    bool stopping_ = false;
    std::thread sender_;
};

}  // namespace zor_test::gateway_sim
