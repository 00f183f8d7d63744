#pragma once

// The in-process adapter of the gateway simulator: a zor::api::Connection whose peer is a
// GatewaySimulator in the same process. Like the real connections it delivers its events on an
// event thread of its own and the gateway's frames on a receive thread of its own, never on
// the caller's thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/session/transport/connection.h"
#include "tests/gateway_sim/gateway.h"

namespace zor_test::gateway_sim {

class FakeConnection : public zor::api::Connection, private Peer {
public:
    explicit FakeConnection(GatewaySimulator& gateway);
    ~FakeConnection() override;
    FakeConnection(const FakeConnection&) = delete;
    FakeConnection& operator=(const FakeConnection&) = delete;

    int32_t Init(const InitParam& param) override;
    // Connects at once when the gateway accepts (event 3), else fails (event 1).
    int32_t AsyncConnect(const ConnectParam& param) override;
    int32_t Connect(const ConnectParam& param) override;
    int32_t Close() override;
    using Connection::Send;
    int32_t Send(const char* data, uint32_t len) override;
    std::string local_ip() override { return local_ip_; }
    uint16_t local_port() override { return 0; }
    uint32_t sent_msg_count() override { return sent_.load(std::memory_order_relaxed); }
    uint32_t recv_msg_count() override { return received_.load(std::memory_order_relaxed); }
    uint32_t sent_hb_count() override { return 0; }
    uint32_t recv_hb_count() override { return 0; }

    // The heartbeat timeout the transport reports when the gateway falls silent: event 6, then
    // the disconnect (event 5).
    void LoseHeartbeat();
    // Posts an event as the transport would, behind those already posted: a stray second
    // disconnect, say, when a close races an engine error.
    void InjectEvent(EventType type, std::string what) { PostEvent(type, std::move(what)); }
    // What the next sends answer before anything reaches the gateway; 0 once used up.
    void ScriptSends(std::vector<int32_t> results);
    // The gateway drops each of the next `count` connections as soon as it has taken it: its
    // connected event reaches the handler after the connection has ended.
    void DropConnects(uint32_t count);
    // Each of the next `count` sends is refused (-6) as a transport refuses one on a connection
    // the gateway has just reset, before it has handled the drop: the status still reads
    // Connected. The drop comes once the event being handled is done: error and disconnect
    // events posted whatever a close did meanwhile, as the TCP connection posts them.
    void DropAtSends(uint32_t count);
    // Every ConnectParam given, in order.
    std::vector<ConnectParam> connects() const;
    uint64_t connection_id() const { return connection_.load(std::memory_order_acquire); }
    // Waits up to two (scaled) seconds until the receive thread has nothing left to deliver.
    bool WaitIdle();

private:
    struct Pending {
        uint64_t connection;
        std::string frame;
        std::chrono::steady_clock::time_point due;
    };

    void Deliver(std::string frame, std::chrono::milliseconds delay) override;
    void Drop() override;
    void PostEvent(EventType type, std::string what);
    // The drop behind a send of DropAtSends, on the event thread.
    void LateDrop();
    void EventLoop();
    void ReceiveLoop();
    void StopThreads();

    GatewaySimulator& gateway_;
    std::string local_ip_;
    std::atomic<EventHandler*> event_handler_{nullptr};
    std::atomic<MessageHandler*> message_handler_{nullptr};
    std::atomic<uint64_t> connection_{0};  // the gateway's id; 0 while not connected
    std::atomic<uint32_t> sent_{0};
    std::atomic<uint32_t> received_{0};

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::deque<std::pair<EventType, std::string>> events_;
    std::deque<Pending> frames_;
    bool delivering_ = false;  // a frame is with its handler
    bool signalling_ = false;  // an event is with its handler
    std::deque<int32_t> send_results_;
    uint32_t connects_to_drop_ = 0;
    uint32_t sends_to_drop_ = 0;
    std::vector<ConnectParam> connects_;
    std::thread event_thread_;
    std::thread receive_thread_;
};

}  // namespace zor_test::gateway_sim
