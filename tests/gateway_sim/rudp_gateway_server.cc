#include "tests/gateway_sim/rudp_gateway_server.h"

#include <atomic>
#include <utility>

#include "kit/rudp_engine/endpoint.h"
#include "tests/support/time_scale.h"

namespace zor_test::gateway_sim {
namespace rudp_gateway_server {

tuk_impl::rudp::Endpoint* Impl(tuk::rudp::Endpoint* ep) {
    return static_cast<tuk_impl::rudp::Endpoint*>(ep);
}

// Kit event types that end a connection.
constexpr int kHeartbeatTimeout = 2;
constexpr int kEndpointClosed = 3;

// A send window stays full only while the client falls behind; past this long the frame is
// given up, as a gateway gives up a client that does not read. A time, not a count of tries:
// a starved client on a loaded machine can take a while to read, and a frame given up early
// looks like a frame lost.
constexpr auto kMaxSendWait = std::chrono::seconds(10);

}  // namespace rudp_gateway_server

// One accepted connection, as its gateway sees it.
class RudpGatewayServer::Link : public Peer {
public:
    Link(RudpGatewayServer& server, tuk::rudp::Endpoint* ep, GatewaySimulator* gateway)
        : server_(server), ep_(ep), gateway_(gateway) {}

    void Deliver(std::string frame, std::chrono::milliseconds delay) override {
        server_.Queue(this, std::move(frame), delay);
    }
    // The engine sends its close, and the client sees the end of the stream.
    void Drop() override {
        ended_.store(true, std::memory_order_release);
        rudp_gateway_server::Impl(ep_)->Close(0);
    }

    tuk::rudp::Endpoint* endpoint() const { return ep_; }
    GatewaySimulator* gateway() const { return gateway_; }
    uint64_t id = 0;
    // No more sends once the connection ended or its gateway went away.
    bool ended() const { return ended_.load(std::memory_order_acquire); }
    void End() { ended_.store(true, std::memory_order_release); }

private:
    RudpGatewayServer& server_;
    tuk::rudp::Endpoint* const ep_;
    GatewaySimulator* const gateway_;
    std::atomic<bool> ended_{false};
};

RudpGatewayServer::RudpGatewayServer(tuk::Property engine_props) {
    engine_props.SetValue("AcceptHandler",
                          tuk::Pointer(static_cast<tuk::rudp::ConnectHandler*>(this)));
    engine_props.SetValue("ConnectHandler",
                          tuk::Pointer(static_cast<tuk::rudp::ConnectHandler*>(this)));
    engine_props.SetValue("EventHandler",
                          tuk::Pointer(static_cast<tuk::rudp::EventHandler*>(this)));
    engine_props.SetValue("MessageHandler",
                          tuk::Pointer(static_cast<tuk::rudp::MessageHandler*>(this)));
    // Every connection it accepts gets the engine's timeout.
    if (!engine_props.HasValue("HeartbeatTimeoutMicro")) {
        engine_props.SetValue("HeartbeatTimeoutMicro",
                              static_cast<unsigned long>(
                                  std::chrono::microseconds(kClientTimeout).count()));
    }
    port_ = static_cast<uint16_t>(engine_props.GetValue("ControlPort", 0));
    data_port_ = static_cast<uint16_t>(engine_props.GetValue("DataPort", 0));
    sender_ = std::thread([this] { SendLoop(); });
    engine_ = tuk_impl::rudp::UdpEngine::Create(engine_props);
    if (engine_ == nullptr) {
        const char* what = tuk_impl::rudp::UdpEngine::GetLastError();
        error_ = what != nullptr ? what : "(null)";
        return;
    }
    engine_->SetLiteObserver(this);
    engine_->Start(tuk::Property());
}

RudpGatewayServer::~RudpGatewayServer() {
    // A receive thread held by a stopped reader lets go: the engine's end joins it.
    {
        std::lock_guard<std::mutex> lock(pace_mutex_);
        reading_ = true;
        pace_messages_ = 0;
    }
    reading_changed_.notify_all();
    // The sender first: it sends through the engine. A frame queued after it stopped is
    // dropped with the queue.
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        stopping_ = true;
    }
    queue_wake_.notify_all();
    sender_.join();
    // Then the engine's threads, while the gateway still takes what they hand over: frames
    // kept behind a gap were acknowledged as they came, and the client counts them taken once
    // the gap's frame is; they reach the gateway in the receive thread's turn that delivers
    // that frame, which Stop lets finish.
    if (engine_ != nullptr) engine_->Stop();
    SetGateway(nullptr);
    tuk_impl::rudp::UdpEngine::Destroy(engine_);
}

void RudpGatewayServer::SetGateway(GatewaySimulator* gateway) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : live_) entry.second->End();
    live_.clear();
    gateway_ = gateway;
}

size_t RudpGatewayServer::live() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.size();
}

void RudpGatewayServer::OnConnect(tuk::rudp::Endpoint* ep, tuk::Property&) {
    // The slowness of a loaded peer, which the engine's handshake must bear: not a wait for
    // anything.
    const int64_t delay = accept_delay_ms_.load(std::memory_order_relaxed);
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::lock_guard<std::mutex> lock(mutex_);
    links_.push_back(std::make_unique<Link>(*this, ep, gateway_));
    Link* link = links_.back().get();
    link->id = gateway_ != nullptr ? gateway_->Attach(link) : 0;
    if (link->id == 0) {
        // Refused: the engine ends the connection once this handler returns.
        link->End();
        rudp_gateway_server::Impl(ep)->Close(0);
        return;
    }
    // An endpoint record the engine reuses replaces the link it served before.
    live_[ep] = link;
}

void RudpGatewayServer::OnEvent(tuk::rudp::Endpoint* ep, tuk::rudp::Event* ev) {
    const int type = ev->type();
    // Not at the client's close (the end of the stream, 0): the receive thread may still be handing over
    // frames its engine acknowledged before it (kept out of order, taken when the gap came),
    // which the client counts as delivered. The link goes with the endpoint, which the engine
    // closes (kEndpointClosed) once that thread let go of the connection.
    if (type != rudp_gateway_server::kHeartbeatTimeout &&
        type != rudp_gateway_server::kEndpointClosed)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(ep);
    if (it == live_.end()) return;
    Link* link = it->second;
    live_.erase(it);
    link->End();
    link->gateway()->Detach(link->id);
    // A silent client is given up; the engine only reports the silence.
    if (type == rudp_gateway_server::kHeartbeatTimeout) rudp_gateway_server::Impl(ep)->Close(1);
}

void RudpGatewayServer::set_read_pace(size_t messages, std::chrono::microseconds tick) {
    std::lock_guard<std::mutex> lock(pace_mutex_);
    pace_messages_ = messages;
    pace_tick_ = tick;
    taken_in_tick_ = 0;
    tick_end_ = std::chrono::steady_clock::now() + tick;
}

void RudpGatewayServer::set_reading(bool reading) {
    {
        std::lock_guard<std::mutex> lock(pace_mutex_);
        reading_ = reading;
    }
    reading_changed_.notify_all();
}

void RudpGatewayServer::AwaitPace() {
    std::unique_lock<std::mutex> lock(pace_mutex_);
    reading_changed_.wait(lock, [&] { return reading_; });
    if (pace_messages_ == 0) return;
    auto now = std::chrono::steady_clock::now();
    if (taken_in_tick_ >= pace_messages_) {
        const auto until = tick_end_;
        lock.unlock();
        std::this_thread::sleep_until(until);
        lock.lock();
        now = std::chrono::steady_clock::now();
    }
    if (now >= tick_end_) {
        tick_end_ = now + pace_tick_;
        taken_in_tick_ = 0;
    }
    ++taken_in_tick_;
}

void RudpGatewayServer::OnMessage(tuk::rudp::Endpoint* ep, void* data, int len) {
    AwaitPace();
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(ep);
    if (it == live_.end() || len <= 0) return;
    Link* link = it->second;
    if (record_mode_.load(std::memory_order_relaxed)) {
        link->gateway()->OnRecord(link->id, static_cast<const char*>(data),
                                  static_cast<size_t>(len));
    } else {
        link->gateway()->OnBytes(link->id, static_cast<const char*>(data),
                                 static_cast<size_t>(len));
    }
    // A gateway that dropped the client on these bytes has detached it.
    if (link->ended()) live_.erase(ep);
}

// The FPGA path's orders and cancels come as lite frames, which only a peer of that path reads.
void RudpGatewayServer::OnLite(tuk::rudp::Endpoint* ep, const char* payload, uint32_t len) {
    if (!record_mode_.load(std::memory_order_relaxed)) return;
    OnMessage(ep, const_cast<char*>(payload), static_cast<int>(len));
}

void RudpGatewayServer::ExtraCallback() {
    const int64_t pause = idle_pause_us_.load(std::memory_order_relaxed);
    if (pause > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause));
}

void RudpGatewayServer::Queue(Link* link, std::string frame, std::chrono::milliseconds delay) {
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        queue_.push_back({link, std::move(frame), std::chrono::steady_clock::now() + delay});
    }
    queue_wake_.notify_all();
}

void RudpGatewayServer::SendLoop() {
    std::unique_lock<std::mutex> lock(queue_mutex_);
    for (;;) {
        queue_wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        const auto due = queue_.front().due;
        if (queue_wake_.wait_until(lock, due, [&] { return stopping_; })) return;
        Outgoing out = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        int result = 5;
        const auto give_up =
            std::chrono::steady_clock::now() + zor_test::Scaled(rudp_gateway_server::kMaxSendWait);
        while (!out.link->ended()) {
            result = rudp_gateway_server::Impl(out.link->endpoint())
                         ->send_msg(out.frame.data(), static_cast<unsigned>(out.frame.size()));
            if (result != 5 || std::chrono::steady_clock::now() > give_up) break;
            std::this_thread::yield();
            std::lock_guard<std::mutex> stop_check(queue_mutex_);
            if (stopping_) break;
        }
        lock.lock();
    }
}

}  // namespace zor_test::gateway_sim
