#pragma once

// The gateway side of the ping-pong benchmarks: busy-polling far sides that answer each business
// frame at once and hand every other frame (the login, the client's heartbeats) to the gateway
// simulator, whose answers go out on the same thread.
//
// What a business frame gets back is the `Answer` parameter, called inline per frame:
//   Reply operator()(const char* frame, size_t len)
// returns the bytes to send, or Reply{} when the frame is not one of its business frames.

#include <immintrin.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_pair.h"
#include "client/wire/framing.h"
#include "kit/foundation/property.h"
#include "kit/rudp_engine/endpoint.h"
#include "kit/rudp_engine/handlers.h"
#include "kit/rudp_engine/udp_engine.h"
#include "tests/gateway_sim/gateway.h"

namespace zor_bench {

// What a far side sends back for a frame; no data: not a business frame.
struct Reply {
    const char* data = nullptr;
    size_t size = 0;
};

// Over TCP. One thread accepts one client and then busy-polls its socket with
// recv(MSG_DONTWAIT), as the raw peer does, cuts the bytes into frames by the gateway framing and
// answers each business frame straight from the loop.
template <class Answer>
class BusyTcpGateway : private zor_test::gateway_sim::Peer {
public:
    explicit BusyTcpGateway(zor_test::gateway_sim::GatewaySimulator& gateway)
        : gateway_(gateway) {}
    ~BusyTcpGateway() override {
        // Relaxed: only ends the loop; the join orders the rest.
        stop_.store(true, std::memory_order_relaxed);
        if (loop_.joinable()) loop_.join();
        if (listener_ >= 0) close(listener_);
    }
    BusyTcpGateway(const BusyTcpGateway&) = delete;
    BusyTcpGateway& operator=(const BusyTcpGateway&) = delete;

    // Listens on 127.0.0.1 and starts the loop: the port, or 0.
    uint16_t Start() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in at = Loopback(0);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            listen(listener_, 1) != 0) {
            return 0;
        }
        loop_ = std::thread([this] { Loop(); });
        return PortOf(listener_);
    }

    // The answer, called on the loop's thread.
    Answer& answer() { return answer_; }

private:
    void Deliver(std::string frame, std::chrono::milliseconds) override {
        SendAll(frame.data(), frame.size());
    }
    void Drop() override { dropped_ = true; }

    void SendAll(const char* data, size_t len) {
        while (len > 0 && fd_ >= 0) {
            const ssize_t w = send(fd_, data, len, MSG_NOSIGNAL);
            if (w > 0) {
                data += w;
                len -= static_cast<size_t>(w);
            } else if (w < 0 && errno != EAGAIN) {
                return;
            }
        }
    }

    void Loop() {
        PinTo(kFarSideCpu);
        while (!stop_.load(std::memory_order_relaxed)) {
            fd_ = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
            if (fd_ < 0) continue;
            const int one = 1;
            setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const uint64_t id = gateway_.Attach(this);
            Serve(id);
            gateway_.Detach(id);
            close(fd_);
            fd_ = -1;
        }
    }

    // Until the client goes, the simulator drops it or the loop stops.
    void Serve(uint64_t id) {
        std::vector<char> buf(1 << 16);
        size_t held = 0;
        dropped_ = false;
        while (!dropped_ && !stop_.load(std::memory_order_relaxed)) {
            const ssize_t r = recv(fd_, buf.data() + held, buf.size() - held, MSG_DONTWAIT);
            if (r == 0 || (r < 0 && errno != EAGAIN)) return;
            if (r < 0) continue;
            held += static_cast<size_t>(r);
            size_t at = 0;
            for (;;) {
                const zor::vob::FrameCut cut = zor::vob::CutFrame(buf.data() + at, held - at);
                if (cut.status == zor::vob::FrameStatus::kInvalid) return;
                if (cut.status != zor::vob::FrameStatus::kComplete) break;
                const char* frame = buf.data() + at;
                const Reply reply = answer_(frame, cut.length);
                if (reply.data != nullptr) {
                    SendAll(reply.data, reply.size);
                } else {
                    gateway_.OnBytes(id, frame, cut.length);
                }
                at += cut.length;
            }
            held -= at;
            if (held > 0 && at > 0) std::memmove(buf.data(), buf.data() + at, held);
            // A frame longer than the buffer: room for all of it.
            const zor::vob::FrameCut next = zor::vob::CutFrame(buf.data(), held);
            if (next.status == zor::vob::FrameStatus::kNeedBytes && next.length > buf.size()) {
                buf.resize(next.length);
            }
        }
    }

    zor_test::gateway_sim::GatewaySimulator& gateway_;
    Answer answer_;
    int listener_ = -1;
    int fd_ = -1;  // the client, on the loop's thread only
    bool dropped_ = false;
    std::atomic<bool> stop_{false};
    std::thread loop_;
};

// Over reliable UDP: an accepting kit engine whose receive thread answers each business message
// from the message callback.
template <class Answer>
class BusyRudpGateway : private tuk::rudp::EventHandler,
                        private tuk::rudp::ConnectHandler,
                        private tuk::rudp::MessageHandler,
                        private zor_test::gateway_sim::Peer {
public:
    BusyRudpGateway(zor_test::gateway_sim::GatewaySimulator& gateway, tuk::Property props)
        : gateway_(gateway) {
        props.SetValue("AcceptHandler",
                       tuk::Pointer(static_cast<tuk::rudp::ConnectHandler*>(this)));
        props.SetValue("ConnectHandler",
                       tuk::Pointer(static_cast<tuk::rudp::ConnectHandler*>(this)));
        props.SetValue("EventHandler", tuk::Pointer(static_cast<tuk::rudp::EventHandler*>(this)));
        props.SetValue("MessageHandler",
                       tuk::Pointer(static_cast<tuk::rudp::MessageHandler*>(this)));
        port_ = static_cast<uint16_t>(props.GetValue("ControlPort", 0));
        engine_ = tuk_impl::rudp::UdpEngine::Create(props);
        if (engine_ == nullptr) {
            const char* what = tuk_impl::rudp::UdpEngine::GetLastError();
            error_ = what != nullptr ? what : "(null)";
            return;
        }
        engine_->Start(tuk::Property());
    }
    ~BusyRudpGateway() override {
        if (engine_ != nullptr) tuk_impl::rudp::UdpEngine::Destroy(engine_);
    }
    BusyRudpGateway(const BusyRudpGateway&) = delete;
    BusyRudpGateway& operator=(const BusyRudpGateway&) = delete;

    bool running() const { return engine_ != nullptr; }
    const std::string& error() const { return error_; }
    uint16_t port() const { return port_; }

    // The answer, called on the engine's receive thread.
    Answer& answer() { return answer_; }

private:
    // Kit event types that end a connection: end of stream, heartbeat timeout, closed.
    static bool Ends(int type) { return type == 0 || type == 2 || type == 3; }

    // Connects and events come on the engine's manager thread, messages on its receive thread.
    void OnConnect(tuk::rudp::Endpoint* ep, tuk::Property&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        endpoint_.store(static_cast<tuk_impl::rudp::Endpoint*>(ep), std::memory_order_release);
        id_ = gateway_.Attach(this);
    }
    void OnEvent(tuk::rudp::Endpoint* ep, tuk::rudp::Event* ev) override {
        if (!Ends(ev->type())) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (endpoint_.load(std::memory_order_relaxed) != ep) return;
        endpoint_.store(nullptr, std::memory_order_release);
        gateway_.Detach(id_);
    }
    void OnMessage(tuk::rudp::Endpoint* ep, void* data, int len) override {
        const char* bytes = static_cast<const char*>(data);
        if (len <= 0) return;
        const size_t n = static_cast<size_t>(len);
        const Reply reply = answer_(bytes, n);
        if (reply.data != nullptr) {
            Send(static_cast<tuk_impl::rudp::Endpoint*>(ep), reply.data,
                 static_cast<unsigned>(reply.size));
            return;
        }
        uint64_t id = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (endpoint_.load(std::memory_order_relaxed) != ep) return;
            id = id_;
        }
        gateway_.OnBytes(id, bytes, n);
    }

    void Deliver(std::string frame, std::chrono::milliseconds) override {
        if (auto* ep = endpoint_.load(std::memory_order_acquire)) {
            Send(ep, frame.data(), static_cast<unsigned>(frame.size()));
        }
    }
    void Drop() override {
        if (auto* ep = endpoint_.load(std::memory_order_acquire)) ep->Close(0);
    }

    // A full send window (5) empties as the client acknowledges; a ping-pong never fills it.
    static void Send(tuk_impl::rudp::Endpoint* ep, const char* data, unsigned len) {
        while (ep->send_msg(data, len) == 5) _mm_pause();
    }

    zor_test::gateway_sim::GatewaySimulator& gateway_;
    Answer answer_;  // on the engine's receive thread only
    tuk_impl::rudp::UdpEngine* engine_ = nullptr;
    std::string error_;
    uint16_t port_ = 0;
    std::mutex mutex_;  // the connection's id against its end
    std::atomic<tuk_impl::rudp::Endpoint*> endpoint_{nullptr};
    uint64_t id_ = 0;
};

// The gateway engine's settings: sized for one connection on 127.0.0.1, its receive thread where
// the raw peer runs.
inline tuk::Property GatewayEngine() {
    tuk::Property p;
    p.SetValue("MessageIp", "127.0.0.1");
    p.SetValue("TransportType", "NORMAL");
    p.SetValue("ControlPort", FreeUdpPort());
    p.SetValue("DataPort", FreeUdpPort());
    p.SetValue("RingBufferSize", 2048u);
    p.SetValue("TxRingBufferNum", 64u);
    p.SetValue("RxRingBufferNum", 64u);
    p.SetValue("HistoryMsgPoolNum", 1);
    p.SetValue("HistoryMsgPoolSize", 1 << 20);
    p.SetValue("HistoryMsgPoolReserveSize", 1 << 16);
    const int cpu = CpuFor(kFarSideCpu);
    if (cpu >= 0) p.SetValue("ReceiveThreadCpuAffinity", std::to_string(cpu));
    return p;
}

}  // namespace zor_bench
