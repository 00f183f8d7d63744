#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "client/session/transport/connection.h"
#include "client/session/transport/event_loop_thread.h"
#include "client/session/transport/frame_splitter.h"
#include "client/session/spin_lock.h"
#include "client/session/transport/tcp_direct_engine.h"
#include "kit/tcp_engine/endpoint.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/handlers.h"
#include "kit/tcp_engine/message.h"

namespace zor {
namespace api {
namespace impl {

// A Connection over the kit's TCP engine, shared by every TCP connection of the process: the
// gateway connection when the TCP protocol is chosen. Engine events become connection events,
// delivered one at a time in posting order on the connection's own event thread; received
// bytes are cut into wire messages in place and handed up synchronously on the engine's duplex
// actor; every heartbeat period the gateway heartbeat frame goes out.
class TCPDirectConnectionImpl : public Connection,
                                public io_engine::EventHandler,
                                public io_engine::ConnectHandler,
                                public io_engine::MessageHandler,
                                public io_engine::HeartbeatHandler,
                                private FrameSplitter::Handler {
public:
    TCPDirectConnectionImpl();
    ~TCPDirectConnectionImpl() override;
    TCPDirectConnectionImpl(const TCPDirectConnectionImpl&) = delete;
    TCPDirectConnectionImpl& operator=(const TCPDirectConnectionImpl&) = delete;

    int32_t Init(const InitParam& param) override;
    int32_t AsyncConnect(const ConnectParam& param) override;
    int32_t Connect(const ConnectParam& param) override;
    int32_t Close() override;
    int32_t CloseGivingUp() override;
    int32_t CloseAfterSends() override;
    int32_t BeginCloseAfterSends() override;
    // Copied into a kit message and queued without waiting: a full queue is -6 at once.
    int32_t Send(const char* data, uint32_t len) override;
    // A message from NewMessage, queued in place; waits while the queue is full. On 0 the
    // message is gone (the engine owns its bytes); otherwise the caller still owns it.
    int32_t Send(Message* msg) override;
    std::string local_ip() override;
    uint16_t local_port() override;
    // Over a kit message of `size` bytes, its length set to `size`. Without an endpoint (or
    // when the engine has no memory) a plain MessageImpl, which the sends copy.
    Message* NewMessage(uint32_t size) override;
    void DeleteMessage(Message* msg) override;
    std::string CollectIndicator() override;
    uint32_t sent_msg_count() override { return sent_msg_count_.load(std::memory_order_relaxed); }
    uint32_t recv_msg_count() override { return recv_msg_count_.load(std::memory_order_relaxed); }
    uint32_t sent_hb_count() override { return sent_hb_count_.load(std::memory_order_relaxed); }
    uint32_t recv_hb_count() override { return recv_hb_count_.load(std::memory_order_relaxed); }

    // Kit callbacks: events, connect completion and heartbeats on the engine's control thread,
    // received bytes on its duplex actor.
    void OnEvent(io_engine::Endpoint* ep, io_engine::Event* ev) override;
    void OnConnect(io_engine::Endpoint* ep, tuk::Property& props) override;
    // 0 when every byte was cut into messages; 1 after set_follow_up on an incomplete tail.
    int OnMessage(io_engine::Message* msg) override;
    void SendHBMsg(io_engine::Endpoint* ep) override;
    uint32_t GetPeriodMilli() override {
        return heartbeat_interval_milli_.load(std::memory_order_relaxed);
    }

    // Closes the endpoint, ends the event thread and releases the shared engine; the object is
    // then only fit for deletion.
    void Destroy();

    // The gateway heartbeat: a wire frame of type 0, version 0, body length 32, all else 0.
    static constexpr uint32_t kHeartbeatFrameSize = 52;
    static const char kHeartbeatFrame[kHeartbeatFrameSize];
    // Requests whose place on the wire a give-up can still tell: past this many not taken by the
    // peer, the warning says "at least".
    static constexpr uint64_t kTrackedRequests = 65535;
    // For tests: runs on the thread that gives up what a connection still holds, just before
    // the connection is reset. Null for none.
    static void SetBeforeResetForTest(void (*hook)());

private:
    // Marks a kit callback under way so Destroy can wait it out; a retired connection's
    // callbacks do nothing.
    class CallbackScope {
    public:
        explicit CallbackScope(TCPDirectConnectionImpl* connection);
        ~CallbackScope();
        bool live() const { return live_; }

    private:
        TCPDirectConnectionImpl* connection_;
        bool live_;
    };

    int32_t DoConnect(const ConnectParam& param);
    void FinishClose(bool drain) override;
    // The peer's system took every byte, which the peer itself may not have read yet: a close
    // now, with its answers unread here or still to come, would reset the connection, and a
    // reset makes the peer's system drop what the peer has not read. So the sending side ends,
    // what arrives is delivered as during any close, and the socket closes once the peer ends
    // its side too (it has read everything then), or at the close's deadline, with a warning.
    void Linger();
    void RunOnEventThread(std::function<void()> handler) override;
    Backlog Unsent() override;
    // The engine's reset with its look (Endpoint::ResetDropping): the count is what the peer
    // had not acknowledged when the connection was reset.
    Backlog GiveUp(const Backlog& looked) override;
    // A give-up reset the connection since the connect.
    bool GivenUp();
    // What the engine's figures say of the requests (bytes written and not acknowledged, bytes
    // written): those not taken, found by their ends.
    Backlog Tally(bool open, uint64_t bytes, uint64_t written);
    Clock::time_point LastHeard() override;
    bool OnEventThread() const override;
    bool WriteQueuedHere() override;
    void EndSendingAtExit(Clock::time_point deadline, bool interrupted) override;
    // How the lingering close and the exit's settling end the sending side: no heartbeat is
    // queued after it, and one queued just before goes first (until `deadline`; written here on
    // the actor's own thread). Endpoint::ShutdownSend's last answer. `interrupted` (see
    // SettleAtExit): the send lock is waited for kInterruptedSendWaitMs at most, then the
    // sending side ends without it.
    int EndSending(io_engine::Endpoint* ep, Clock::time_point deadline, bool interrupted = false);
    static constexpr uint32_t kInterruptedSendWaitMs = 100;
    // While the actor reads on: true once the engine told the peer's end of the stream, false
    // when the connection ended otherwise or `deadline` passed first.
    bool AwaitEndOfStream(Clock::time_point deadline);
    uint32_t HeartbeatTimeoutMilli() const override {
        return heartbeat_timeout_milli_.load(std::memory_order_relaxed);
    }
    static int64_t CoarseNowNs();
    // The engine ended the connection (`why`): event `type`, the warning, `ep` closed,
    // Disconnected; or, with a close under way, that close's owner told.
    void EndedByEngine(io_engine::Endpoint* ep, PeerEnd why, EventType type,
                       const std::string& what);
    // Closes `ep`, or the connection's endpoint when `ep` is null. `reset` for a close that
    // gives up requests: what is queued is dropped and the connection reset, so the requests
    // counted as not taken never reach the peer afterwards.
    int32_t DoClose(io_engine::Endpoint* ep = nullptr, bool reset = false);
    // A request of `len` bytes queued, under `send_lock_`: its end on the wire kept.
    void Queued(uint64_t len) {
        const uint64_t n = queued_requests_.load(std::memory_order_relaxed);
        queued_bytes_ += len;
        sent_ends_[n % kSentEnds].store(queued_bytes_, std::memory_order_relaxed);
        // Release: a give-up that sees the count sees the end.
        queued_requests_.store(n + 1, std::memory_order_release);
    }
    void HandleEvent(EventType type, const std::string& what);
    void HandleMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                       uint32_t len) override;
    io_engine::TcpEngine* kit_engine() const;

    // Release on store, acquire on load: a sender that sees the endpoint sees it made.
    std::atomic<io_engine::Endpoint*> endpoint_{nullptr};
    std::atomic<Connection::MessageHandler*> message_handler_{nullptr};
    std::atomic<Connection::EventHandler*> event_handler_{nullptr};
    TCPDirectSharedEngine* engine_ = nullptr;
    FrameSplitter splitter_;
    // Relaxed: plain settings, read by the control thread for its heartbeat schedule.
    std::atomic<uint32_t> heartbeat_interval_milli_{0};
    std::atomic<uint32_t> heartbeat_timeout_milli_{0};
    // Serialises every send on the endpoint, the heartbeat's included: the kit's single-producer
    // sends rely on it. With the sent count and the requests' ends, on a line of the sending
    // threads' own.
    alignas(64) SpinLock send_lock_;
    // Counters read by the monitor; relaxed, nothing is ordered by them. The received count,
    // raised on the receiving actor, keeps off the senders' line.
    std::atomic<uint32_t> sent_msg_count_{0};
    // Since the connect, under `send_lock_`: the bytes queued on the endpoint (heartbeats
    // included), the requests queued (the session's own messages included), and the end of each
    // of the last kSentEnds in those bytes. A give-up compares the ends with the bytes the peer
    // took (written less not acknowledged); one slot is left to the sender that may still be
    // queueing beside it, so kTrackedRequests are told.
    static constexpr uint64_t kSentEnds = kTrackedRequests + 1;
    uint64_t queued_bytes_ = 0;
    // A lingering close ended the sending side: no heartbeat goes after the end of the stream.
    std::atomic<bool> send_shut_{false};
    std::atomic<uint64_t> queued_requests_{0};
    const std::unique_ptr<std::atomic<uint64_t>[]> sent_ends_;
    alignas(64) std::atomic<uint32_t> recv_msg_count_{0};
    // CLOCK_MONOTONIC_COARSE nanoseconds of the last delivery or the connect; 0 none yet.
    std::atomic<int64_t> last_heard_ns_{0};
    std::atomic<uint32_t> sent_hb_count_{0};
    std::atomic<uint32_t> recv_hb_count_{0};
    // KiB, as the engine's socket options take them.
    std::atomic<int32_t> socket_send_buffer_size_{8192};
    std::atomic<int32_t> socket_recv_buffer_size_{8192};
    // Callbacks of the control thread under way, and whether Destroy has begun (see
    // CallbackScope).
    std::atomic<int32_t> callbacks_{0};
    std::atomic<bool> retired_{false};
    // Since the connect: a lingering close ended the sending side; the engine's event of the
    // end of the stream came (set before the close under way learns that the peer is gone).
    std::atomic<bool> lingering_{false};
    std::atomic<bool> peer_ended_stream_{false};
    // Since the connect: what the give-up that reset the connection found (GiveUp), for one
    // that meets the connection reset already.
    std::mutex reset_mutex_;
    std::condition_variable reset_done_;
    bool reset_told_ = false;
    Backlog reset_left_;
    EventLoopThread events_;
};

}  // namespace impl
}  // namespace api
}  // namespace zor
