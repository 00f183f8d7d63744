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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_pair.h"
#include "client/wire/framing.h"
#include "kit/rudp_engine/control_messages.h"
#include "kit/rudp_engine/pkt_buf.h"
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

// Over reliable UDP: one thread speaking the engine's wire protocol on two kernel sockets, as
// lean as the raw peer. It busy-polls its control and data sockets with recvfrom(MSG_DONTWAIT),
// answers a business frame straight from the loop (the answer first, then the acknowledgement,
// which is off the round trip), answers the client's heartbeats and hands every other message
// to the gateway simulator. It keeps the protocol, so a lost or reordered frame costs time, not
// correctness: what it sends is kept until acknowledged and resent while not, a frame from the
// client that comes early is acknowledged and held until the gap before it fills, and a repeat
// is acknowledged again and not taken twice. None of that touches the round trip: the resend
// timer is looked at only when the sockets are idle, and a frame is stamped by the sweep that
// finds it unacknowledged, not when it is sent. One client connection at a time; a new sync
// starts a new one.
template <class Answer>
class BusyRudpGateway : private zor_test::gateway_sim::Peer {
public:
    explicit BusyRudpGateway(zor_test::gateway_sim::GatewaySimulator& gateway)
        : gateway_(gateway), sent_(kInitialSendRing), early_(kEarlyWindow) {
        ctrl_fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        data_fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in at = Loopback(0);
        if (ctrl_fd_ < 0 || data_fd_ < 0 ||
            bind(ctrl_fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            bind(data_fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            error_ = std::string("cannot bind on 127.0.0.1: ") + std::strerror(errno);
            return;
        }
        port_ = PortOf(ctrl_fd_);
        data_port_ = PortOf(data_fd_);
        loop_ = std::thread([this] { Loop(); });
    }
    ~BusyRudpGateway() override {
        // Relaxed: only ends the loop; the join orders the rest.
        stop_.store(true, std::memory_order_relaxed);
        if (loop_.joinable()) loop_.join();
        if (attached_) gateway_.Detach(id_);
        if (ctrl_fd_ >= 0) close(ctrl_fd_);
        if (data_fd_ >= 0) close(data_fd_);
    }
    BusyRudpGateway(const BusyRudpGateway&) = delete;
    BusyRudpGateway& operator=(const BusyRudpGateway&) = delete;

    bool running() const { return port_ != 0; }
    const std::string& error() const { return error_; }
    uint16_t port() const { return port_; }  // the control port the client connects to
    uint16_t data_port() const { return data_port_; }
    // Data frames sent again for want of an acknowledgement; counted before each goes out.
    uint64_t resends() const { return resends_.load(std::memory_order_relaxed); }

    // The answer, called on the loop's thread.
    Answer& answer() { return answer_; }

private:
    using AckMsg = tuk_impl::rudp::AckMsg;
    using HeartbeatMsg = tuk_impl::rudp::HeartbeatMsg;
    using SyncAckMsg = tuk_impl::rudp::SyncAckMsg;
    using SyncMsg = tuk_impl::rudp::SyncMsg;
    static constexpr uint32_t kHeader = tuk_impl::rudp::kDataHeaderLen;
    static constexpr uint32_t kMaxPayload = tuk_impl::rudp::kMaxFramePayload;
    static constexpr uint64_t kOwnId = 1;  // this side's id of the connection
    // A frame unacknowledged at two sweeps this far apart is resent: one to two of these after
    // it went out, far above a loopback round trip, so the benchmark sees none.
    static constexpr std::chrono::milliseconds kResendAfter{10};
    // Idle polls between looks at the clock.
    static constexpr uint32_t kIdlePollsPerLook = 64;
    // Frames in flight the send ring starts with, few so that the round trip writes to warm
    // memory; it doubles when full.
    static constexpr uint32_t kInitialSendRing = 8;
    // How far ahead of the next one a client's frame is held; beyond, it waits for its resend.
    static constexpr uint32_t kEarlyWindow = 1024;

    // A frame sent and not yet acknowledged.
    struct Sent {
        uint32_t seq = 0;
        uint32_t len = 0;
        bool acked = true;
        bool seen = false;  // found unacknowledged by a sweep
        char bytes[kHeader + kMaxPayload];
    };

    static uint32_t U32(const char* p) {
        uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static uint64_t U64(const char* p) {
        uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    // The simulator answers from OnBytes, on the loop's thread.
    void Deliver(std::string frame, std::chrono::milliseconds) override {
        SendMessage(frame.data(), frame.size());
    }
    void Drop() override { dropped_ = true; }

    void SendCtrl(const void* msg, size_t len) {
        sendto(ctrl_fd_, msg, len, 0, reinterpret_cast<const sockaddr*>(&client_ctrl_),
               sizeof client_ctrl_);
    }
    void SendData(const char* frame, size_t len) {
        sendto(data_fd_, frame, len, 0, reinterpret_cast<const sockaddr*>(&client_data_),
               sizeof client_data_);
    }

    // Frames sent and not yet acknowledged, from the oldest.
    uint32_t InFlight() const { return sent_seq_ + 1 - unacked_from_; }
    Sent& SlotOf(uint32_t seq) { return sent_[seq & (sent_.size() - 1)]; }

    // A full ring doubles, each frame in flight moving to its slot in the larger one.
    void GrowSendRing() {
        std::vector<Sent> larger(sent_.size() * 2);
        for (uint32_t seq = unacked_from_; seq != sent_seq_ + 1; ++seq) {
            larger[seq & (larger.size() - 1)] = SlotOf(seq);
        }
        sent_.swap(larger);
    }

    // Fragments as the engine does: a count that falls to 1 on the last, 0 for a whole message.
    void SendMessage(const char* data, size_t len) {
        if (client_id_ == 0) return;
        const size_t count = len <= kMaxPayload ? 1 : (len + kMaxPayload - 1) / kMaxPayload;
        for (size_t i = 0; i < count; ++i) {
            const size_t at = i * kMaxPayload;
            const size_t n = std::min<size_t>(len - at, kMaxPayload);
            if (InFlight() == sent_.size()) GrowSendRing();
            const uint32_t seq = ++sent_seq_;
            Sent& slot = SlotOf(seq);
            char* f = slot.bytes;
            const uint32_t type = tuk_impl::rudp::kDataFrameType;
            const uint32_t zero = 0;
            const uint32_t frag = count == 1 ? 0 : static_cast<uint32_t>(count - i);
            const uint32_t msg_len = static_cast<uint32_t>(n) + kHeader;
            std::memcpy(f, &type, 4);
            std::memcpy(f + 4, &zero, 4);
            std::memcpy(f + tuk_impl::rudp::kFrameConnIdOffset, &client_id_, 8);
            std::memcpy(f + tuk_impl::rudp::kFrameFragOffset, &frag, 4);
            std::memcpy(f + tuk_impl::rudp::kFrameMsgLenOffset, &msg_len, 4);
            std::memcpy(f + tuk_impl::rudp::kFrameSeqOffset, &seq, 4);
            std::memcpy(f + kHeader, data + at, n);
            slot.seq = seq;
            slot.len = msg_len;
            slot.acked = false;
            slot.seen = false;
            SendData(f, msg_len);
        }
    }

    void OnAck(uint32_t seq) {
        // Behind the oldest in flight or not sent yet: a repeat, or not ours.
        if (seq - unacked_from_ >= InFlight()) return;
        SlotOf(seq).acked = true;
        while (unacked_from_ != sent_seq_ + 1 && SlotOf(unacked_from_).acked) ++unacked_from_;
    }

    // What a sweep found unacknowledged last time and still is goes out again.
    void Sweep() {
        for (uint32_t seq = unacked_from_; seq != sent_seq_ + 1; ++seq) {
            Sent& slot = SlotOf(seq);
            if (slot.acked) continue;
            if (slot.seen) {
                resends_.fetch_add(1, std::memory_order_relaxed);
                SendData(slot.bytes, slot.len);
            }
            slot.seen = true;
        }
    }

    void OnIdle() {
        if (InFlight() == 0 || ++idle_polls_ < kIdlePollsPerLook) return;
        idle_polls_ = 0;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_sweep_ < kResendAfter) return;
        last_sweep_ = now;
        Sweep();
    }

    void Loop() {
        PinTo(kFarSideCpu);
        while (!stop_.load(std::memory_order_relaxed)) {
            sockaddr_in from;
            socklen_t from_len = sizeof from;
            ssize_t r = recvfrom(data_fd_, in_, sizeof in_, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &from_len);
            const bool data = r > 0;
            if (data) OnData(in_, static_cast<size_t>(r));
            from_len = sizeof from;
            r = recvfrom(ctrl_fd_, in_, sizeof in_, MSG_DONTWAIT,
                         reinterpret_cast<sockaddr*>(&from), &from_len);
            if (r > 0) {
                OnControl(in_, static_cast<size_t>(r), from);
            } else if (!data) {
                OnIdle();
            }
        }
    }

    void OnControl(const char* m, size_t len, const sockaddr_in& from) {
        if (len < 16) return;
        switch (U32(m)) {
            case tuk_impl::rudp::kCtrlSync: {
                if (len < sizeof(SyncMsg)) return;
                SyncMsg sync;
                std::memcpy(&sync, m, sizeof sync);
                if (sync.conn_id != client_id_) Reset(sync, from);
                SyncAckMsg answer;
                answer.conn_id = sync.conn_id;
                answer.peer_conn_id = kOwnId;
                answer.data_ip = Loopback(0).sin_addr.s_addr;
                answer.data_port = htons(data_port_);
                SendCtrl(&answer, sizeof answer);
                return;
            }
            case tuk_impl::rudp::kCtrlAck:
                if (len < tuk_impl::rudp::kAckLen || U64(m + 8) != kOwnId || client_id_ == 0) {
                    return;
                }
                OnAck(U32(m + offsetof(AckMsg, seq)));
                return;
            case tuk_impl::rudp::kCtrlHeartbeat: {
                HeartbeatMsg hb;
                hb.conn_id = client_id_;
                hb.sender_conn_id = kOwnId;
                SendCtrl(&hb, sizeof hb);
                return;
            }
            case tuk_impl::rudp::kCtrlClose:
                if (attached_) gateway_.Detach(id_);
                attached_ = false;
                Forget();
                return;
            default:
                return;
        }
    }

    void Reset(const SyncMsg& sync, const sockaddr_in& from) {
        if (attached_) gateway_.Detach(id_);
        client_id_ = sync.conn_id;
        client_ctrl_ = from;
        client_data_ = Loopback(0);
        client_data_.sin_addr.s_addr = sync.data_ip;
        client_data_.sin_port = sync.data_port;
        expected_ = 1;
        sent_seq_ = 0;
        unacked_from_ = 1;
        for (std::string& f : early_) f.clear();
        early_count_ = 0;
        held_.clear();
        dropped_ = false;
        id_ = gateway_.Attach(this);
        attached_ = true;
    }

    void OnData(const char* f, size_t len) {
        if (len < kHeader || U32(f) != tuk_impl::rudp::kDataFrameType) return;
        if (U64(f + tuk_impl::rudp::kFrameConnIdOffset) != kOwnId || client_id_ == 0) return;
        const uint32_t msg_len = U32(f + tuk_impl::rudp::kFrameMsgLenOffset);
        if (msg_len < kHeader || msg_len > len) return;
        const uint32_t seq = U32(f + tuk_impl::rudp::kFrameSeqOffset);
        AckMsg ack;
        ack.conn_id = client_id_;
        ack.seq = seq;
        if (seq != expected_) {
            const uint32_t ahead = seq - expected_;
            if (static_cast<int32_t>(ahead) < 0) {
                SendCtrl(&ack, sizeof ack);  // a repeat: its ack may have been lost
            } else if (ahead < kEarlyWindow) {
                // Early: held (a repeat of a held one only acknowledged again).
                std::string& slot = early_[seq & (kEarlyWindow - 1)];
                if (slot.empty()) {
                    slot.assign(f, msg_len);
                    ++early_count_;
                }
                SendCtrl(&ack, sizeof ack);
            }
            return;
        }
        ++expected_;
        TakeFrame(f, msg_len);
        SendCtrl(&ack, sizeof ack);
        EndIfDropped();
        // What came early follows in its turn, acknowledged when it came.
        while (early_count_ != 0 && client_id_ != 0) {
            std::string& slot = early_[expected_ & (kEarlyWindow - 1)];
            if (slot.empty()) break;
            std::string frame;
            frame.swap(slot);
            --early_count_;
            ++expected_;
            TakeFrame(frame.data(), static_cast<uint32_t>(frame.size()));
            EndIfDropped();
        }
    }

    void TakeFrame(const char* f, uint32_t msg_len) {
        const char* payload = f + kHeader;
        const size_t n = msg_len - kHeader;
        const uint32_t frag = U32(f + tuk_impl::rudp::kFrameFragOffset);
        if (frag == 0) {
            Take(payload, n);
        } else {
            held_.append(payload, n);
            if (frag == 1) {
                std::string whole;
                whole.swap(held_);
                Take(whole.data(), whole.size());
            }
        }
    }

    // The simulator ended the connection: the client hears it as a close.
    void EndIfDropped() {
        if (!dropped_ || client_id_ == 0) return;
        tuk_impl::rudp::CloseMsg bye;
        bye.conn_id = client_id_;
        SendCtrl(&bye, tuk_impl::rudp::kCloseLen);
        gateway_.Detach(id_);
        attached_ = false;
        Forget();
    }

    // The connection is gone: nothing is resent to it.
    void Forget() {
        client_id_ = 0;
        unacked_from_ = sent_seq_ + 1;
    }

    void Take(const char* message, size_t n) {
        const Reply reply = answer_(message, n);
        if (reply.data != nullptr) {
            SendMessage(reply.data, reply.size);
        } else if (attached_) {
            gateway_.OnBytes(id_, message, n);
        }
    }

    zor_test::gateway_sim::GatewaySimulator& gateway_;
    Answer answer_;
    std::string error_;
    int ctrl_fd_ = -1;
    int data_fd_ = -1;
    uint16_t port_ = 0;
    uint16_t data_port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> resends_{0};
    // The connection, on the loop's thread only.
    uint64_t client_id_ = 0;
    sockaddr_in client_ctrl_{};
    sockaddr_in client_data_{};
    uint32_t expected_ = 1;
    uint32_t sent_seq_ = 0;
    uint32_t unacked_from_ = 1;        // the oldest frame sent and not acknowledged
    std::vector<Sent> sent_;           // by seq, a power of two in size
    std::vector<std::string> early_;   // the client's frames ahead of expected_, by seq
    uint32_t early_count_ = 0;
    uint32_t idle_polls_ = 0;
    std::chrono::steady_clock::time_point last_sweep_{};
    std::string held_;  // fragments of a message not yet whole
    uint64_t id_ = 0;
    bool attached_ = false;
    bool dropped_ = false;
    char in_[65536];
    std::thread loop_;
};

}  // namespace zor_bench
