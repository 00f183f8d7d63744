#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "client/session/transport/connection.h"
#include "client/session/transport/event_loop_thread.h"
#include "client/session/transport/frame_splitter.h"
#include "client/session/transport/kit_callbacks.h"
#include "client/session/transport/rudp_kit.h"
#include "client/session/spin_lock.h"
#include "client/session/transport/udp_engine.h"

namespace zor {
namespace api {
namespace impl {

// A Connection over the kit's reliable-UDP engine: the gateway connection when the reliable-UDP
// protocol is chosen, and the FPGA channel. Kit callbacks become connection events, delivered
// one at a time in posting order on the connection's own event thread, and wire messages,
// handed up synchronously on the engine's receive thread.
class UDPConnectionImpl : public Connection,
                          public tuk::rudp::EventHandler,
                          public tuk::rudp::ConnectHandler,
                          public tuk::rudp::MessageHandler,
                          private FrameSplitter::Handler {
public:
    // Over the process-wide engine unless another wrapper is given.
    explicit UDPConnectionImpl(UDPEngine* engine = &UDPEngine::Instance());
    ~UDPConnectionImpl() override;
    UDPConnectionImpl(const UDPConnectionImpl&) = delete;
    UDPConnectionImpl& operator=(const UDPConnectionImpl&) = delete;

    int32_t Init(const InitParam& param) override;
    int32_t AsyncConnect(const ConnectParam& param) override;
    int32_t Connect(const ConnectParam& param) override;
    int32_t Close() override;
    int32_t CloseGivingUp() override;
    int32_t CloseAfterSends() override;
    int32_t BeginCloseAfterSends() override;
    using Connection::Send;
    // Any length, copied by the kit; serialised by the send lock; a full window is -6.
    int32_t Send(const char* data, uint32_t len) override;
    std::string local_ip() override;
    uint16_t local_port() override;  // the local control port
    std::string CollectIndicator() override;
    uint32_t sent_msg_count() override { return sent_msg_count_.load(std::memory_order_relaxed); }
    uint32_t recv_msg_count() override { return recv_msg_count_.load(std::memory_order_relaxed); }
    uint32_t sent_hb_count() override { return sent_hb_count_.load(std::memory_order_relaxed); }
    uint32_t recv_hb_count() override { return recv_hb_count_.load(std::memory_order_relaxed); }

    // Kit callbacks, on engine threads.
    void OnEvent(tuk::rudp::Endpoint* ep, tuk::rudp::Event* ev) override;
    void OnConnect(tuk::rudp::Endpoint* ep, tuk::Property& props) override;
    void OnMessage(tuk::rudp::Endpoint* ep, void* data, int len) override;

    // The three sends hold the send lock around the engine's call: the engine's zero-copy send
    // leaves serialising to its caller.
    // One kit frame; a full window is waited out with yields.
    int32_t SendLite(const char* data, uint32_t len);
    // A buffer from NewLiteBuffer, sent in place; a full window is waited out with yields.
    // Saves the latency points "A2b" per attempt and "A2e" with the zero-copy sequence.
    int32_t SendMsgZeroCopy(const char* data, uint32_t len);
    // A send buffer of the engine; null without an endpoint.
    char* NewLiteBuffer(uint32_t size);
    void DeleteBuffer(char* buffer);
    // Closes the endpoint and ends the event thread; the object is then only fit for deletion.
    // Returns once no engine call is inside the connection; later ones reach nothing.
    void Destroy();

private:
    int32_t DoConnect(const ConnectParam& param);
    int32_t DoClose();
    void FinishClose(bool drain) override;
    void RunOnEventThread(std::function<void()> handler) override;
    Backlog Unsent() override;
    Clock::time_point LastHeard() override;
    bool OnEventThread() const override;
    uint32_t HeartbeatTimeoutMilli() const override {
        return heartbeat_timeout_milli_.load(std::memory_order_relaxed);
    }
    // The engine ended the connection (`why`): event `type`, the warning, Disconnected; or, with
    // a close under way, that close's owner told.
    void EndedByEngine(PeerEnd why, EventType type, const std::string& what);
    bool StillConnected() const {
        return status.load(std::memory_order_acquire) == kStatusConnected;
    }
    void HandleEvent(EventType type, const std::string& what);
    void HandleMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                       uint32_t len) override;
    int32_t SendFailed(int result);
    // The endpoint a send may use: null unless connected with one.
    tuk_impl::rudp::Endpoint* SendEndpoint() const;

    // Release on store, acquire on load: a sender that sees the endpoint sees it made.
    std::atomic<tuk_impl::rudp::Endpoint*> endpoint_{nullptr};
    std::atomic<Connection::MessageHandler*> message_handler_{nullptr};
    std::atomic<Connection::EventHandler*> event_handler_{nullptr};
    UDPEngine* engine_;
    // From the successful Init to Destroy: one of the engine's users.
    bool entered_ = false;
    FrameSplitter splitter_;
    SpinLock send_lock_;
    // Counters read by the monitor; relaxed, nothing is ordered by them.
    std::atomic<uint32_t> sent_msg_count_{0};
    std::atomic<uint32_t> recv_msg_count_{0};
    std::atomic<uint32_t> sent_hb_count_{0};  // this transport sends no heartbeat frames
    std::atomic<uint32_t> recv_hb_count_{0};
    int32_t threshold_num_ = -1;
    // Relaxed: a setting, read by a close for its drain's bound.
    std::atomic<uint32_t> heartbeat_timeout_milli_{0};
    EventLoopThread events_;
    // Concurrent zero-copy senders each take their own value.
    std::atomic<uint64_t> zero_copy_sequence_{0};
    // What the engine calls; handed to the engine wrapper by Destroy.
    std::unique_ptr<KitCallbacks> callbacks_;
};

}  // namespace impl
}  // namespace api
}  // namespace zor
