#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "client/session/spin_lock.h"
#include "client/session/transport/message.h"

namespace zor {
namespace api {

// The session layer's transport to one peer (the gateway or the FPGA order path). Results are
// 0 or a negative ZORErrorCode; nothing throws.
class Connection {
public:
    // What a connection tells its event handler, with a text. 0 and 2 are never raised.
    enum EventType : uint8_t {
        kConnectFail = 1,       // the transport's reason
        kConnected = 3,         // "Connected"
        kConnectionError = 4,   // the transport's reason; kDisconnected follows
        kDisconnected = 5,      // "Disconnected"
        kHeartbeatTimeout = 6,  // "Heartbeat Timeout"; kDisconnected follows
    };

    // Values of `status`; every change is a compare-and-swap.
    enum Status : uint8_t {
        kStatusConnecting = 1,
        kStatusConnected = 2,
        kStatusDisconnecting = 3,
        kStatusDisconnected = 4,
    };

    struct ConnectParam {
        std::string remote_ip;
        uint16_t remote_port = 0;
        uint32_t connect_timeout_milli = 0;
    };

    class EventHandler;
    class MessageHandler;

    // -1 in an integer field keeps the transport's own default.
    struct InitParam {
        EventHandler* event_handler = nullptr;
        MessageHandler* message_handler = nullptr;
        int32_t handle_message_thread_group_id = -1;
        uint8_t handle_message_thread_mode = 0;  // 1 exclusive, 2 shared
        uint32_t heartbeat_interval_milli = 0;
        uint32_t heartbeat_timeout_milli = 0;
        uint32_t handle_message_interval_micro = 0;
        int32_t handle_message_thread_cpu = -1;
        std::string local_ip;
        int32_t socket_recv_buffer_size = 8192;
        int32_t socket_send_buffer_size = 8192;
        int32_t threshold_num = -1;
        int32_t ring_buffer_size = -1;
        int32_t rx_ring_buffer_num = -1;
        int32_t tx_ring_buffer_num = -1;
        int32_t rx_batch_count = -1;
        int32_t tx_batch_count = -1;
        int32_t history_msg_pool_num = -1;
        bool is_use_ctpio_mode = true;
        int32_t ctpio_mode = 2;
        int32_t rudp_copy_thread_cpu = -1;
        int32_t rudp_ack_thread_cpu = -1;
        bool is_rudp_ack_thread_filled_cpu = true;
    };

    class EventHandler {
    public:
        virtual void OnEvent(EventType type, const std::string& what) = 0;
        virtual ~EventHandler() = default;
    };

    // `data` is one whole wire message, valid only during the call.
    class MessageHandler {
    public:
        virtual void OnMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                               uint32_t len) = 0;
        virtual ~MessageHandler() = default;
    };

    virtual ~Connection() = default;
    virtual int32_t Init(const InitParam& param) = 0;
    // Starts a connect and returns; the outcome arrives as kConnected or kConnectFail.
    virtual int32_t AsyncConnect(const ConnectParam& param) = 0;
    // Returns once the outcome is known: 0 connected.
    virtual int32_t Connect(const ConnectParam& param) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t Send(const char* data, uint32_t len) = 0;
    // Sends the message's bytes; on 0 the message is deleted, otherwise the caller keeps it.
    virtual int32_t Send(Message* msg);
    virtual std::string local_ip() = 0;
    virtual uint16_t local_port() = 0;
    virtual Message* NewMessage(uint32_t size);
    virtual void DeleteMessage(Message* msg);
    virtual std::string CollectIndicator();
    // Published by the client core's monitor as "msg_nr.tx_msg_nr", "msg_nr.rx_msg_nr",
    // "msg_nr.tx_heartbeat_msg_nr" and "msg_nr.rx_heartbeat_msg_nr".
    virtual uint32_t sent_msg_count() = 0;
    virtual uint32_t recv_msg_count() = 0;
    virtual uint32_t sent_hb_count() = 0;
    virtual uint32_t recv_hb_count() = 0;

    std::atomic<uint8_t> status{kStatusDisconnected};

protected:
    // One change of `status`, acquire and release: the thread that sees the new status sees
    // what was done before it (the endpoint stored, the endpoint closed). `found` gets the
    // status met.
    bool SwapStatus(uint8_t expected, uint8_t desired, uint8_t* found = nullptr);
    // A connect refused in status `found`: logged; its result.
    static int32_t RefuseConnect(uint8_t found);
    // A close that found status `found` instead of Connected: logged; its result. In
    // Disconnecting it waits for the other closer unless `wait_for_closer` is false.
    int32_t RefuseClose(uint8_t found, bool wait_for_closer);
    // "<call>. remote_ip: ..." at info level.
    static void LogConnect(const char* call, const ConnectParam& param);
    // After a started connect: 0 once connected, kConnectFailed once it failed. No limit of its
    // own: the transport ends a failed attempt with its connect-failure event.
    int32_t AwaitConnectOutcome();

    // What the transport still holds of what was sent on it.
    struct Backlog {
        bool open = false;       // false: nothing more goes out (no endpoint, closed, broken)
        uint64_t requests = 0;   // not yet on the wire, or (reliable UDP) not acknowledged
        uint64_t bytes = 0;      // written to the socket, not acknowledged by the peer
    };
    virtual Backlog Unsent() { return {}; }
    // Every close of a connection the application used passes here, in Disconnecting, before
    // the endpoint closes: a send that answered 0 reaches the peer. Waits until the senders
    // inside `send_lock` are out (every send checks the status under it) and Unsent() is empty,
    // for at most the heartbeat timeout (a peer silent that long counts as gone), or
    // kDrainMilliWithoutHeartbeat without one; what is left then is warned of with its count.
    // Not on a thread that delivers received bytes: the close is then the event thread's.
    void DrainSends(SpinLock& send_lock, uint32_t heartbeat_timeout_milli);
    static constexpr uint32_t kDrainMilliWithoutHeartbeat = 3000;

    // The close every transport shares: Connected to Disconnecting, then FinishClose(true) here,
    // or on the event thread (RunOnEventThread) when this thread delivers received bytes;
    // otherwise the answers of RefuseClose.
    int32_t CloseDraining();
    // Destroy's first step: a close left to the event thread, or a connection still up (the
    // library was stopped and the parts go), is finished with its drain.
    void FinishBeforeTeardown();
    // From Disconnecting: the drain (`drain`), the endpoint's close, Disconnected.
    virtual void FinishClose(bool drain) {}
    // Runs `handler` on the connection's event thread.
    virtual void RunOnEventThread(std::function<void()> handler) { handler(); }

    // Marks the calling thread, for its lifetime, as delivering a connection's received bytes:
    // a close there cannot wait for the transport, whose thread it holds.
    class DeliveryMark {
    public:
        explicit DeliveryMark(const Connection* connection);
        ~DeliveryMark();
        DeliveryMark(const DeliveryMark&) = delete;
        DeliveryMark& operator=(const DeliveryMark&) = delete;

    private:
        const Connection* before_;
    };
    // The connection whose bytes this thread is delivering; null on any other thread.
    static const Connection* Delivering();

private:
    // A close begun on a delivering thread, for the event thread (or Destroy) to finish.
    std::atomic<bool> close_deferred_{false};
};

}  // namespace api
}  // namespace zor
