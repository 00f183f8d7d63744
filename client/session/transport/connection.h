#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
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
    // The session's own close (a failed login try, a recovery step, the other channel's drop):
    // the endpoint closes at once; what was sent and not yet taken is warned of with its count.
    virtual int32_t Close() = 0;
    // The session's own close of a channel that carried the application's requests (the
    // other channel dropped, the gateway logged out): Close, with what is left warned of. Close
    // alone tells it at info level: during a login or a recovery it holds only the session's
    // own messages.
    virtual int32_t CloseGivingUp() { return Close(); }
    // The close the application asks for (Logout, Release, Stop, deleting the object): first
    // waits until the peer took what was sent, for at most the heartbeat timeout counted from
    // the peer's last sign of life. On a thread that delivers received bytes the event thread
    // finishes it.
    virtual int32_t CloseAfterSends() { return Close(); }
    // CloseAfterSends, finished on the connection's event thread; AwaitClosed waits for it.
    virtual int32_t BeginCloseAfterSends() { return CloseAfterSends(); }
    // Returns once the connection is no longer Disconnecting, or after the bound of the close
    // under way; at once on a thread that close may need (see CanAwaitClose).
    void AwaitClosed();
    // The application's close of a session's two channels, their waits side by side: the bound
    // holds once, not twice. Either may be null.
    static void CloseAfterSends(Connection* first, Connection* second);
    // At the process's exit from a callback on a library thread, where the connection cannot
    // be closed (its close waits for the very thread the callback holds): waits until the peer
    // took what was sent, for at most the drain's bound (the heartbeat timeout from the peer's
    // last sign of life); over TCP, on the thread that writes the socket, it writes what is
    // queued itself. False, with what is left warned of, when something was not taken. With
    // `interrupted` the exiting thread interrupted a call that may be sending on the connection
    // (a signal handler's exit()): what such a send holds is waited for a moment only.
    bool SettleAtExit(bool interrupted = false);
    // Requests sent and not yet taken by the peer (see Backlog), for a warning of what an end
    // may lose; a close may be under way on another thread.
    uint64_t NotTakenRequests() { return Unsent().requests; }
    // The bound a close that waits is given (the heartbeat timeout), in ms.
    uint32_t CloseBoundMilli() const;
    // The connection whose bytes this thread is delivering; null on any other thread.
    static const Connection* Delivering();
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
    using Clock = std::chrono::steady_clock;

    // Disconnected to Connecting for a new connect. A close under way is waited for first (see
    // AwaitClosed); `found` gets the status met when this fails.
    bool BeginConnect(uint8_t* found);
    // A connect refused in status `found`: logged; its result.
    static int32_t RefuseConnect(uint8_t found);
    // A close that found status `found` instead of Connected: logged; its result. In
    // Disconnecting it waits for the close under way (AwaitClosed).
    int32_t RefuseClose(uint8_t found);
    // "<call>. remote_ip: ..." at info level.
    static void LogConnect(const char* call, const ConnectParam& param);
    // After a started connect: 0 once connected, kConnectFailed once it failed. No limit of its
    // own: the transport ends a failed attempt with its connect-failure event.
    int32_t AwaitConnectOutcome();

    // What the transport still holds of what was sent on it.
    struct Backlog {
        bool open = false;       // false: nothing more goes out (no endpoint, closed, broken)
        // Not taken by the peer: (TCP) not yet written whole, or written with bytes the peer
        // has not acknowledged; (reliable UDP) not acknowledged.
        uint64_t requests = 0;
        // More requests were not taken than the transport keeps track of: at least `requests`.
        bool at_least = false;
        uint64_t bytes = 0;      // written to the socket, not acknowledged by the peer
        // (TCP) Of `requests`, the first ones written whole to the socket: the peer may have
        // them even so (at least so many with `at_least`).
        uint64_t written_whole = 0;
        // The requests are frames the peer did not acknowledge: it may have executed some.
        bool unacknowledged = false;
        bool Empty() const { return requests == 0 && bytes == 0; }
    };
    virtual Backlog Unsent() { return {}; }
    // Gives up at once what `looked` (Unsent, with something left) found: the transport stops
    // sending and ends the connection so that none of it goes to the peer afterwards, and
    // tells what it still held at that moment, the count a warning gives. Here, for a
    // transport whose close drops what it holds: `looked`.
    virtual Backlog GiveUp(const Backlog& looked) { return looked; }
    // What a connection that ends now still holds: Unsent, given up when anything is left.
    Backlog LeftAtEnd();
    // When the peer last showed it is there (bytes or a heartbeat received, the connect);
    // the epoch when the transport cannot tell.
    virtual Clock::time_point LastHeard() { return {}; }
    // Whether the calling thread is this connection's event thread.
    virtual bool OnEventThread() const { return false; }
    // SettleAtExit's step: where the caller is the thread that writes the socket (it will not
    // get back to its loop), writes what is queued; elsewhere nothing.
    virtual void WriteQueuedHere() {}
    // SettleAtExit's last step, once the peer took everything: the connection, left open for
    // the process's end to close, lets the peer read it all first (TCP: the sending half
    // closed, the peer's end awaited until `deadline`).
    virtual void EndSendingAtExit(Clock::time_point deadline, bool interrupted) {}
    // The drain's bound: the heartbeat timeout from the peer's last sign of life.
    Clock::time_point DrainDeadline();

    // Why the engine ended a connection: the words of the warning of what it left behind.
    enum class PeerEnd : uint8_t { kNone, kHeartbeatTimeout, kEndOfStream, kError };
    // An engine's end of a connected connection; `left` gets what the transport still holds,
    // looked at once no send can add to it (the senders inside `send_lock` out, waited for a
    // while at most) and given up at once (GiveUp). True when the caller owns the close
    // (Connected to Disconnecting): it warns of `left` (WarnLeft), closes the endpoint and calls
    // EndClose. False when a close is under way (its owner learns that the peer is gone, waits
    // no longer and warns of `left`: the transport may tell less once the engine closed its
    // socket) or the connection is not connected (`left` empty).
    bool TakeEngineClose(PeerEnd why, SpinLock& send_lock, Backlog* left);
    // Returns once no send is inside `send_lock` (a close is under way: every later one is
    // refused), or at `until`, or once the engine ended the connection.
    void AwaitSenders(SpinLock& send_lock, Clock::time_point until);
    // `from` to Disconnecting: the caller owns the close. Sets its deadline: for a close that
    // waits (`bounded`: a drain, or a lingering close) the heartbeat timeout from the peer's
    // last sign of life, else now.
    bool BeginClose(uint8_t from, bool bounded, bool on_event_thread, uint8_t* found);
    // The owner's last step: Disconnecting to Disconnected, with the waiters woken.
    void EndClose();
    // "Close: N requests not taken by the peer <when>...": nothing when nothing is left.
    static void WarnLeft(const Backlog& left, const std::string& when);
    static std::string PeerEndText(PeerEnd why);
    // The application's closes pass here, in Disconnecting, before the endpoint closes: a send
    // that answered 0 reaches the peer. Waits until the senders inside `send_lock` are out
    // (every send checks the status under it) and Unsent() is empty, until the deadline the
    // close set (the heartbeat timeout from the peer's last sign of life: a peer silent that
    // long counts as gone), or until the engine ends the connection; what is left then is
    // warned of with its count, which is returned (empty when everything was taken). Never on a
    // thread that delivers received bytes.
    Backlog DrainSends(SpinLock& send_lock);
    static constexpr uint32_t kDrainMilliWithoutHeartbeat = 3000;
    // The heartbeat timeout the drain is bounded by; 0 none.
    virtual uint32_t HeartbeatTimeoutMilli() const { return 0; }
    // A lingering close's wait, once the peer took everything and the sending side ended:
    // until the engine ends the connection (the peer ended its side too, or the connection
    // broke or fell silent) or the close's deadline passes. What ended it; kNone at the
    // deadline. Never on a thread that delivers received bytes.
    PeerEnd AwaitPeerEnd();
    // The close under way gives up what it leaves, with a warning (CloseGivingUp, a drain).
    bool CloseWarns() const { return close_warns_.load(std::memory_order_relaxed); }

    // The closes every transport shares: Connected to Disconnecting, then FinishClose here, or
    // (CloseDraining on a thread that delivers received bytes, or `on_event_thread`) on the
    // event thread; otherwise the answers of RefuseClose.
    int32_t CloseAtOnce(bool warn);
    int32_t CloseDraining(bool on_event_thread);
    // Destroy's first step: a close left to the event thread, or a connection still up (the
    // library was stopped and the parts go), is finished with its drain.
    void FinishBeforeTeardown();
    // From Disconnecting: SettleSends, the endpoint's close, EndClose, the Disconnected event.
    virtual void FinishClose(bool drain) {}
    // FinishClose's first step: the drain, or the count of what the close leaves once the
    // sends under way are in, given up (GiveUp) unless no request is among it; what it warned
    // of.
    Backlog SettleSends(SpinLock& send_lock, bool drain);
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

private:
    // Whether this thread may block until the close under way ends: not where the bytes are
    // delivered (the drain needs that thread), nor on the event thread that has the close to
    // finish.
    bool CanAwaitClose() const;

    // A close begun on a delivering thread, for the event thread (or Destroy) to finish.
    std::atomic<bool> close_deferred_{false};
    // Set from the start of a close to its EndClose when the event thread finishes it.
    std::atomic<bool> close_on_events_{false};
    // The close under way: when its owner gives up waiting (steady clock), what the engine
    // said meanwhile.
    std::atomic<int64_t> close_deadline_ns_{0};
    std::atomic<PeerEnd> peer_end_{PeerEnd::kNone};
    // What the transport held when the engine ended the connection under that close; under
    // `close_mutex_`, set before `peer_end_`.
    Backlog engine_left_;
    // The close at once under way tells what it leaves at warning level.
    std::atomic<bool> close_warns_{true};
    // The step out of Disconnecting happens under it; waiters sleep on `close_ended_`.
    std::mutex close_mutex_;
    std::condition_variable close_ended_;
};

}  // namespace api
}  // namespace zor
