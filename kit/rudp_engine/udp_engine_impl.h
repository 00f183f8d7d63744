#pragma once

#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/thread/thread.hpp>

#include "kit/foundation/continue_memory.h"
#include "kit/foundation/mpsc_queue.h"
#include "kit/foundation/threads.h"
#include "kit/rudp_engine/command.h"
#include "kit/rudp_engine/connection.h"
#include "kit/rudp_engine/engine_indicators.h"
#include "kit/rudp_engine/half_open.h"
#include "kit/rudp_engine/handlers.h"
#include "kit/rudp_engine/rudp_socket.h"
#include "kit/rudp_engine/timer.h"
#include "kit/rudp_engine/udp_engine.h"

namespace tuk_impl {
namespace rudp {

// Entries of the data-copy queue for a "TxRingBufferNum": twice the buffers, as a power of two
// from 2 to 65536.
uint32_t DataCopyQueueCount(uint32_t tx_ring_buffer_num);
// Units of the history memory for a "HistoryMsgPoolNum": its low 16 bits, at most 64.
uint32_t HistoryUnits(int history_msg_pool_num);
// Half-open handshakes an engine holds at once, for a "MaxHalfOpenConnNum": 1 to the
// connection table's size; anything else gives the default.
constexpr uint32_t kDefaultMaxHalfOpenConnNum = 1024;
uint32_t MaxHalfOpenConnNum(int max_half_open_conn_num);

// A port no key configures is drawn from kRandomPortBase to kRandomPortBase + kRandomPortRange
// - 1, and a taken one gives way to the next, wrapping within the range.
constexpr uint16_t kRandomPortBase = 35000;
constexpr int kRandomPortRange = 25000;
// The draw, replaceable so that a test knows which port an engine tries first; null puts the
// wall-clock-seeded one back. Returns the draw it replaces.
using PortDraw = uint16_t (*)();
PortDraw SetPortDraw(PortDraw draw);

// The engine record. It holds the connection table, so it is one heap object of a little over
// 1 MiB. Life: Create (Init: keys, ports, queues, sockets, history memory), Start (four
// threads), Stop (threads joined, sockets deleted), deletion. The engine owns its sockets,
// queues, history memory, connection records and endpoints; never the handlers.
//
// The loops hand their work to the Process* operations and HandleDataFrame, which the
// connection, send and receive processing define. They are virtual so that tests can watch
// the loops.
class UdpEngineImpl : public UdpEngine, public EngineIndicators {
public:
    UdpEngineImpl();
    // Stops threads still running and frees what the engine owns; sockets only when Stop has
    // not run (a failed Create).
    ~UdpEngineImpl() override;

    // ---- Creation, start and stop ----

    // Reads the bag, opens the queues, sockets and history memory: 0, or 1 with the thread's
    // error text set. Called once, by Create. Besides the keys of its sockets and threads it
    // reads "MaxHalfOpenConnNum" (int, 1024): how many peers' syncs may wait answered for the
    // peer to complete the handshake at once; past it the oldest waiting one is dropped.
    int Init(Property& props);
    // Chooses the transport from "TransportType" (or the probe) and opens the sockets: 0 or 1.
    int SetupUnderlyingInterface(Property& props);
    // Opens the control, ack and data sockets of stack_type_: 0 or 1.
    int InitStackFd(Property& props);
    // Registers for the indicator log and starts the four threads; only once, after Create.
    void Start(Property props) override;
    // Stops and joins the threads and deletes the sockets; later calls do nothing.
    void Stop() override;

    Endpoint* Connect(Property& props) override;
    int CollectIndicator(std::string& out) override;

    unsigned GetTxRingBufNum() override;
    unsigned GetRxRingBufNum() override;
    char* NewBuffer(unsigned size) override;
    char* NewLiteBuffer(unsigned size) override;
    void DeleteBuffer(char* buf) override;
    void SetLiteObserver(LiteObserver* observer) override { lite_observer_ = observer; }

    // ---- Connection table ----

    // A fresh record, in use, placed in the table and the live set; null when memory is short
    // or every slot holds a live record. Its id is `conn_id`, or a new one for 0. `fill`
    // writes the caller's fields before the record can be found (a peer that knows the id
    // already may look it up at once); otherwise the caller fills the rest afterwards.
    Connection* BuildConnDataStructure(uint64_t conn_id = 0,
                                       const std::function<void(Connection*)>& fill = nullptr);
    // The next connection id: never issued before, never one whose lite id is 0.
    uint64_t NewConnId();
    // True when the connection was found and destroyed; false when no record in use has the
    // id or when it is still referenced.
    bool DestroyConnDataStructure(uint64_t conn_id);
    // The record in use with `conn_id`, with a reference taken; null when none. Every path out
    // of the caller's work gives the reference back with ReleaseConnection.
    Connection* FindConnection(uint64_t conn_id);
    // The same for a lite frame, which names its connection by the low 28 bits of the id.
    Connection* FindConnectionByLiteId(uint64_t lite_id);
    static void ReleaseConnection(Connection* c) {
        c->ref_count.fetch_sub(1, std::memory_order_acq_rel);
    }
    // The peer-connection map: which local connection a peer's sync created, by the peer's id
    // and its control address key. 0 when none.
    uint64_t GetConnInfo(uint64_t peer_conn_id, uint64_t peer_addr_key);
    // False when the entry could not be made (memory short).
    bool SetConnInfo(uint64_t peer_conn_id, uint64_t peer_addr_key, uint64_t conn_id);
    // Removes the pair (and the address once it has none left).
    void ClearConnInfo(uint64_t peer_conn_id, uint64_t peer_addr_key);
    // The same, only while the pair still names `conn_id`.
    void ClearConnInfoOf(uint64_t peer_conn_id, uint64_t peer_addr_key, uint64_t conn_id);
    // A fresh endpoint for a connection being set up; null when memory is short. Kept, the
    // engine frees it when it is deleted; otherwise it goes with its connection until the
    // connection is handed out (HandOut).
    EndpointImpl* NewEndpoint(bool keep = true);
    // Marks the connection's endpoint as the application's: from here it lives as long as
    // the engine.
    void HandOut(Connection* c);
    // Slots a lookup probes from an id's home slot: one past the farthest any record lies.
    uint32_t ProbeSpan() const;

    // ---- Commands to the ack thread ----

    // Claims the next command entry and writes its type; the caller fills the rest and posts
    // it. Waits while the queue is full; null only when the engine stopped meanwhile.
    Command* AllocCommand(uint32_t type);
    Command* AllocAckCommand() { return AllocCommand(kCmdAck); }
    Command* AllocCloseCommand() { return AllocCommand(kCmdClose); }
    // Makes the command visible to the ack thread, in claim order.
    void PostCommand(Command* cmd);

    // ---- Thread bodies (each takes its CPU list; empty leaves the thread unpinned) ----

    void ManagerThreadMain(std::string cpus);
    void RecvThreadMain(std::string cpus);
    void DataCopyThreadMain(std::string cpus);
    void AckManagerThreadMain(std::string cpus);
    // One manager turn: control phase, history phase, timer phase, each timed.
    void ManagerTurn();
    // One receive poll; `idle` counts empty polls toward the idle callback.
    void RecvTurn(uint32_t& idle);
    // One ack-thread turn; `empty_polls` carries over between turns.
    void AckManagerTurn(uint32_t& empty_polls);
    // While the engine holds no established connection (none yet, or only connects and
    // handshakes under way) its threads sleep kIdleSleepUs where they would poll: an
    // application that connects, or an engine that waits for peers, keeps no core busy. From
    // the first established connection until the last one is destroyed they poll, sleeping or
    // not, as configured.
    bool Polling() const { return established_nr_.load(std::memory_order_relaxed) != 0; }
    static constexpr uint32_t kIdleSleepUs = 500;
    // Counts `c`, whose handshake is complete, until it is destroyed.
    void CountEstablished(Connection* c);
    // The command queue's memory is mapped about where commands are in flight only. So that
    // producers (the receive thread among them, acknowledging before it delivers) never take a
    // page fault, the ack thread maps the pages of the slots up to kPrefaultSlots (a quarter
    // of a smaller ring) ahead of the last claim, every lap (MADV_POPULATE_WRITE; without it,
    // it touches kPrefaultSlotsPerTurn slots a turn). Behind, it gives back the whole pages of
    // the commands it has run, about kCommandDropBytes at a time, before it releases them: no
    // producer can claim a slot that is taken and not released, so none writes there
    // meanwhile. The few slots of a page not yet run through stay taken until it is. A ring
    // below kCommandDropMinBytes, or one whose pages the kernel keeps (locked), stays mapped
    // (touched on the first pass only) and releases each command as it runs.
    void SetUpCommandPages();  // by Init, once the queue is made
    void PrefaultCommands();
    // Gives back what the commands run since the last release cover of whole pages and
    // releases them, but for the slots of the last page not yet whole.
    void ReleaseCommands();
    // The pages [from, to) of the unrolled ring, where position p's slot begins at
    // p * stride + command_page_offset_: false when the kernel refused.
    bool DropCommandPages(uint64_t from, uint64_t to);
    // Maps the pages of the slots of positions [from, to): false without MADV_POPULATE_WRITE.
    bool PopulateCommandSlots(uint64_t from, uint64_t to);
    static constexpr uint64_t kPrefaultSlots = 4096;
    static constexpr uint32_t kPrefaultSlotsPerTurn = 64;
    static constexpr uint64_t kCommandDropBytes = 256u << 10;
    static constexpr uint64_t kCommandDropMinBytes = 8 * kCommandDropBytes;
    // Ack thread only (set by Init).
    uint64_t prefault_seq_ = 1;  // the next slot position to map
    bool populate_commands_ = true;
    bool drop_commands_ = false;
    uint64_t command_page_ = 4096;
    uint64_t command_page_offset_ = 0;  // of the entries in their first page
    uint64_t prefault_window_ = kPrefaultSlots;
    uint64_t populate_every_ = 1;  // slots mapped at once
    uint32_t release_every_ = 1;   // commands run between two releases
    uint32_t commands_run_ = 0;    // run and not released

    // ---- Work the loops hand on ----

    // A control message of a known type, at least as long as its fields.
    virtual void ProcessCtrlMessage(const char* message, uint32_t len, const sockaddr_in& sender);
    // One command taken from the command queue, on the ack thread.
    virtual void ProcessCommand(Command* cmd);
    // Up to `count` history records into retransmission timers, on the manager thread.
    virtual void ProcessHistory(uint16_t count);
    // Up to `count` due deadlines, on the manager thread.
    virtual void ProcessTimer(uint16_t count);
    // Hands an answered connection from a peer's sync to the accept handler, once the peer
    // showed it got the answer; manager thread, with a reference held. Nothing when the
    // connection is no longer waiting for it.
    void AcceptConnection(Connection* c);
    // The connections the receive thread asked to accept (it kept data frames for them).
    void AcceptRequested();
    // Asks the manager thread to accept the answered connection `c`, once; receive thread.
    void RequestAccept(Connection* c);
    // The peer closed `c` (now Closed, held by the caller): its end of stream, then its
    // destruction. Held while the receive thread is in a turn on it (frames acknowledged are
    // delivered before the end, never after it), and then raised by FinishHeld.
    void EndOfStream(Connection* c, uint64_t conn_id);
    // Raises the end of stream, releases the caller's reference and destroys the connection.
    void RaiseEndOfStream(Connection* c, uint64_t conn_id);
    // Keeps `conn_id`'s end of stream (or its destruction, refused meanwhile) for when the
    // receive thread's turn, read as `turn`, is over: false when that is no turn (even) or
    // there is no room to remember it. Manager thread.
    bool HoldForTurn(uint64_t conn_id, uint32_t turn, bool end_of_stream);
    // What was held for receive turns that are over: raised, destroyed; manager thread.
    void FinishHeld();

    // ---- Half-open handshakes (control_processing.cc) ----

    // A handshake completes on the manager thread (a control message) or on the receive
    // thread (a data frame), whichever sees the peer first; only from the peer: a control
    // message from the control address its sync came from, a data frame from that address
    // (the peer resends from its control socket) or the data address its sync gave.
    enum class HalfOpenTake { kNone, kStranger, kTaken };
    enum class Via { kControl, kData };
    // Takes the half-open handshake `conn_id` out of the table into `out`. kStranger when
    // `from` is not its peer's address for `via` (it stays), kNone when there is none.
    // `completing` marks the id, with its peer pair, as being completed by this thread until
    // its connection can be found, so that a repeated sync finds the entry, the mark or the
    // peer-connection map.
    HalfOpenTake TakeHalfOpen(uint64_t conn_id, const sockaddr_in& from, Via via, bool completing,
                              HalfOpen* out);
    // The connection `conn_id`, not found in the table a moment ago, with a reference taken:
    // made now from its half-open handshake, its peer having shown it got the answer; or made
    // by the other thread meanwhile (waited for). Null when there is none, `from` is not its
    // peer (logged as ignoring `what`), or memory is short; `taken` tells which.
    Connection* CompleteHandshake(uint64_t conn_id, const sockaddr_in& from, Via via,
                                  const char* what, HalfOpenTake* taken = nullptr);
    // The same for a lite frame from `from`, which names the connection by the low 28 bits of
    // its id only: null also when no handshake or connection has that lite id.
    Connection* CompleteLiteHandshake(uint64_t lite_id, const sockaddr_in& from);
    // After a lookup found neither the connection nor its half-open handshake: waits while the
    // other thread is making that connection, then looks it up again.
    Connection* AwaitCompletion(uint64_t conn_id);
    // Drops the half-open handshakes whose time is up, at most `limit`; manager thread.
    void ExpireHalfOpen(uint64_t now, uint32_t limit);
    // The warning about handshakes dropped at the cap, at most once a second while there are
    // any not yet reported; manager thread.
    void ReportHalfOpenDrops(uint64_t now);
    void LockHalfOpen() {
        while (half_open_lock_.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    void UnlockHalfOpen() { half_open_lock_.store(0, std::memory_order_release); }
    // One datagram from the data socket and its source (network order), on the receive
    // thread.
    virtual void HandleDataFrame(char* data, uint32_t len, uint32_t src_ip, uint16_t src_port);
    // Frames dropped for their shape: too short, a msg_len outside the frame, a message
    // beyond the reassembly buffer. Receive thread; not part of the indicator document.
    Stat malformed_frame_nr_{0};

    // ---- Timers (timers.cc), all under timer_lock_ ----

    // timer_lock_ is a one-byte spin flag and not re-entrant: ProcessHistory and ProcessTimer
    // hold it for their whole call and arm through the *Locked helpers meanwhile. Timer events
    // are raised with it held, so a handler must not wait for the ack thread, nor Stop or
    // destroy the engine.
    void LockTimers() {
        while (timer_lock_.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    void UnlockTimers() { timer_lock_.store(0, std::memory_order_release); }
    // A fresh active timer of `type` for the connection; null when memory is short.
    static Timer* NewTimer(uint32_t type, uint64_t conn_id);
    // Registers the timer in its per-kind map (cancelling one it replaces there) and schedules
    // it at `deadline`. Retransmission timers are registered by ProcessHistory itself.
    void ArmLocked(Timer* t, uint64_t deadline);
    void Arm(Timer* t, uint64_t deadline) {
        LockTimers();
        ArmLocked(t, deadline);
        UnlockTimers();
    }
    // Cancels the connection's timer of `type`, if any: false when there was none.
    bool CancelLocked(uint32_t type, uint64_t conn_id);
    // Forgets what the timer maps keep for a destroyed connection.
    void ForgetConnectionLocked(uint64_t conn_id);
    // Frees every timer; at engine deletion, once the threads are gone.
    void FreeTimers();

    // ---- Retransmission (timers.cc) ----

    // Sequence numbers in the order they were given (they wrap at 2^32; those of one
    // connection's frames in flight lie well within 2^31 of each other).
    struct SeqBefore {
        bool operator()(uint32_t a, uint32_t b) const { return static_cast<int32_t>(a - b) < 0; }
    };
    // The peer takes frames only so far beyond the first it misses, its reorder window (8192
    // frames, the same engine's by default): a frame that would lie this many or more past the
    // oldest one not acknowledged is held, numbered and kept in the history, until the acks
    // bring it within (send_path.cc). A deep window holds them sooner when the peer's socket
    // drops what it cannot hold (the congestion window), but never below kLeastSendLimit, twice
    // the engine's default window: what a window that size sends goes out at once.
    static constexpr uint32_t kHeldBeyond = kReorderRingSize;
    static constexpr uint32_t kLeastSendLimit = 1024;
    // What the engine keeps for retransmission per connection: the timers of its frames not
    // yet acknowledged, by sequence number; the round trip as TCP's timer measures it
    // (RFC 6298: smoothed, its variation, Karn's rule); and its resends in flight, at most
    // kResendsInFlight, the frames due beyond them waiting with the lowest numbers first (the
    // peer takes frames only so far beyond the first it misses).
    //
    // A frame due is resent when it is lost as far as the acks tell (Verdict): the peer
    // acknowledged a frame sent after it, or a probe found the frames after the last one
    // acknowledged lost. A frame beyond every one acknowledged while acks of frames sent once
    // still come is late, queued at a busy peer: it is looked at again a timeout later. When no
    // such ack came for a timeout, one frame goes as a probe; what follows its answer tells (as
    // TCP's F-RTO): acks of frames sent once, the timeout was spurious; none for a timeout, the
    // frames that left before the probe and are not acknowledged are lost, and they are resent.
    struct RetransState {
        std::unordered_map<uint32_t, Timer*> timers;
        uint32_t srtt_us = 0;  // 0 until the first measurement
        uint32_t rttvar_us = 0;
        uint32_t rto_us = 0;  // 0: RetransTimeoutMicro
        // Timeouts since a frame sent once was last acknowledged: each doubles the first
        // interval of the frames sent from then on (RetransTimeoutOf), as TCP backs its timer
        // off, so a path slower than the round trips measured gets samples again.
        uint8_t backoff = 0;
        uint32_t resending = 0;  // kInFlight and kGranted timers
        std::map<uint32_t, Timer*, SeqBefore> waiting;
        // The highest frame sent once that was acknowledged, and when such an ack last came.
        uint32_t highest_first = 0;
        bool acked_first = false;
        uint64_t progress_ns = 0;
        // The probe in flight, when it first went, and when it was answered (0: not yet).
        bool probing = false;
        uint32_t probe_seq = 0;
        uint64_t probe_ns = 0;
        uint64_t probe_answered_ns = 0;
        // The next frame a later ack may show lost (acks come in the order frames arrive).
        uint32_t fast_next = 0;
        // Frames numbered and not yet sent (kHeld), lowest first: each goes, as a first send,
        // once it lies within the send limit of the oldest frame not acknowledged.
        std::map<uint32_t, Timer*, SeqBefore> held;
        // The congestion window, frames from the oldest not acknowledged (kept for a window of
        // kLeastSendLimit or more; the send limit is the smaller of it and kHeldBeyond): halved
        // when acks show a frame lost that left after the last halving (`halved_ns`), never
        // below kLeastSendLimit, and one larger for each window of frames acknowledged as
        // first sent (`window_acks`), as TCP's congestion avoidance.
        uint32_t cwnd = kHeldBeyond;
        uint32_t window_acks = 0;
        uint64_t halved_ns = 0;
    };
    enum class Verdict { kLost, kProbe, kLate };
    // A gateway that keeps up acknowledges a resend within a round trip, which lets the next
    // one go: the frames behind a stall are resent this many at a time, not all at once. A
    // resend not acknowledged by its next deadline counts as lost and gives its place up.
    static constexpr uint32_t kResendsInFlight = 128;
    // A frame with this many later ones acknowledged is lost: it is resent at once, as TCP's
    // fast retransmit does, before the peer's reorder window leaves the frames after it behind;
    // once one that left kReorderWindowNs after it is acknowledged, since frames from one
    // socket may still arrive out of order (on loopback too, where a sender moves between
    // processors).
    static constexpr uint32_t kLaterAcksForLoss = 3;
    static constexpr uint64_t kReorderWindowNs = 1000000;
    // The first interval of a new frame's retransmission timer: from the measured round trip,
    // RetransTimeoutMicro at least, doubled for each timeout since a frame sent once was
    // acknowledged, RetransThresholdMicro at most (or the unbacked interval, when larger).
    static constexpr uint8_t kMaxBackoff = 16;
    uint32_t RetransTimeoutOf(const RetransState& st) const {
        const uint32_t base = st.rto_us != 0 ? st.rto_us : retrans_timeout_us_;
        if (st.backoff == 0) return base;
        return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{base} << st.backoff,
                                                        std::max(retrans_threshold_us_, base)));
    }
    // A timeout resent a frame: the next frames' first interval doubles.
    static void BackOff(RetransState& st) {
        if (st.backoff < kMaxBackoff) ++st.backoff;
    }
    // What the acks tell of the due frame `t` at `now` (above).
    Verdict VerdictOf(const RetransState& st, const Timer* t, uint64_t now) const;
    // A round trip of `sample_us`, from the ack of a frame sent once: the timeout follows it,
    // backed off no more.
    void MeasureRoundTrip(RetransState& st, uint64_t sample_us);
    // Takes the timer out of its connection's count of resends and its waiting queue.
    void LeaveResendsLocked(RetransState& st, Timer* t);
    // Resends the lowest waiting frames while there is room: late ones go back to their
    // schedule, lost ones are resent at once on `c` (the timer phase) or scheduled now
    // (without `c`, when an ack made room).
    void PumpResendsLocked(RetransState& st, Connection* c, uint64_t now);
    // A new ack of `seq` of the connection `c` (referenced), whose frames are acknowledged in
    // order up to `acked`: its timer is cancelled (with none yet, the history phase finds it in
    // pending_acks_), the frames it shows lost are resent, and the held frames it lets go are
    // sent.
    void AckedLocked(Connection* c, uint32_t seq, uint32_t acked);
    // The frame `lost`, shown lost by the acks, is resent: the congestion window shrinks.
    void LostLocked(RetransState& st, const Timer* lost, uint64_t now);
    // The held frame `t`, whose history record was just read, joins its connection's held
    // queue, and those that may go are sent: false when its connection no longer sends (it is
    // then timed as a sent frame, and ends when due).
    bool HoldLocked(RetransState& st, Timer* t, uint64_t now);
    // Gives the senders of `c` (referenced) the send limit, and sends its held frames that lie
    // within it of the oldest frame not acknowledged, lowest first, each timed from `now` as a
    // first send.
    void SendHeldLocked(RetransState& st, Connection* c, uint64_t now);
    // `n` of the connection's held frames are no longer held (sent, or gone with it).
    static void LeaveHeld(Connection* c, uint32_t n);

    // ---- Reading what the sockets hold before silence is told (timers.cc) ----

    // Asks both threads that read the peers' datagrams to show they have read what their
    // socket held at `now`: the control phase reads until its socket is empty, the receive
    // thread marks its next empty poll.
    void AskSocketsRead(uint64_t now);
    // Both have, since `since`.
    bool SocketsReadSince(uint64_t since) const;
    // A silence is looked at again this soon while the sockets are being read.
    static constexpr uint64_t kReadRecheckNs = 100000;

    // ---- Connection set-up helpers (control_processing.cc) ----

    // Every frame the connection's endpoint sent has been acknowledged.
    static bool Drained(Connection* c);
    // How often a close waiting for acknowledgements looks again, µs.
    uint64_t DrainPollUs() const { return retrans_timeout_us_ > 100 ? retrans_timeout_us_ : 100; }
    // Destroys a connection closed here, or retries after DeleteTimeoutMicro while it is
    // referenced (once the receive thread's turn is over, when that holds it); the caller holds
    // no reference and not the timer lock.
    void DestroyOrDelay(uint64_t conn_id);
    // The destruction both of those start with, tried again at once when the holder let go as
    // it was refused: kDestroyed (the caller forgets the connection's timers), kGone (by
    // another way), kHeld (for the receive thread's turn: FinishHeld retries it), kReferenced
    // (`refs` other holders, the peer's id in `peer_id`: retry after DeleteTimeoutMicro).
    enum class DestroyTry { kDestroyed, kGone, kHeld, kReferenced };
    DestroyTry TryDestroy(uint64_t conn_id, int* refs, uint64_t* peer_id);

    // Sends a control message on the connection's control socket under its send flag.
    int SendCtrl(IUdpSocket* socket, const void* msg, uint32_t len, uint32_t ip, uint16_t port);
    // After OnConnect: the handlers and the window the handler left in the bag.
    static void ApplyConnectBag(Connection* c, EndpointImpl* ep, Property& bag);
    // Raises `ev` on the connection's event handler, if it has one.
    static void RaiseEvent(Connection* c, Event& ev);
    // A connection with a window of `window` frames is established: the control socket gets
    // room for as many acks and kControlRoomMargin more (heartbeats, acks of repeats), for the
    // largest window yet. Manager thread.
    void ReserveControlRoom(uint32_t window);
    static constexpr uint32_t kControlRoomMargin = 256;
    uint32_t control_room_window_ = 0;

    // ---- Record ----

    std::atomic<bool> running_;  // the loops run while set; Stop clears it
    boost::thread manager_thread_;
    boost::thread receive_thread_;
    boost::thread data_copy_thread_;
    boost::thread ack_thread_;
    int stack_type_;       // 0 none, 1 kernel UDP, 2 ef_vi, 3 RDMA
    std::string ctrl_ip_;  // "MessageIp"
    uint16_t ctrl_port_;
    IUdpSocket* ctrl_socket_;
    uint16_t ack_port_;  // the control port; the ack socket is not bound
    bool ack_busy_poll_;
    IUdpSocket* ack_socket_;
    MPSCQueue* command_queue_;
    std::atomic<uint64_t> next_conn_id_;  // last id handed out
    ContinueMemory* history_memory_;
    DataCopyQueue* data_copy_queue_;
    bool copy_busy_poll_;
    uint64_t tx_event_poll_inv_ns_;
    std::string data_ip_;
    uint16_t data_port_;
    std::atomic<Connection*> conn_table_[kConnTableSize];
    std::map<uint64_t, std::map<uint64_t, uint64_t>> conn_info_;  // key -> peer id -> id
    std::mutex conn_info_mutex_;
    tuk::rudp::ConnectHandler* accept_handler_;
    tuk::rudp::ConnectHandler* connect_handler_;
    tuk::rudp::EventHandler* event_handler_;
    IUdpSocket* data_socket_;
    tuk::rudp::MessageHandler* message_handler_;
    LiteObserver* lite_observer_ = nullptr;
    uint32_t receive_idle_times_;
    std::string manager_cpus_;
    std::string receive_cpus_;
    std::string data_copy_cpus_;
    std::string ack_cpus_;
    uint32_t retrans_timeout_us_;
    uint32_t retrans_threshold_us_;
    uint32_t reconnect_timeout_us_;
    uint32_t close_timeout_us_;
    uint32_t delete_timeout_us_;
    uint64_t heartbeat_inv_us_;
    uint64_t heartbeat_timeout_us_;
    uint16_t reconnect_times_;
    uint16_t close_times_;
    uint16_t polling_ctrl_msg_count_;
    // The control phase reads the socket until it is empty, up to this many a turn: the acks
    // already in it cancel their frames' timers before those fall due, and heartbeats are not
    // left behind them to be dropped by a full buffer (PollingCtrlMsgCount if higher).
    static constexpr uint32_t kControlReadAhead = 4096;
    // Heartbeats due are looked at again after every this many control messages of a turn.
    static constexpr uint32_t kHeartbeatLookEvery = 64;
    uint16_t polling_history_msg_count_;
    uint16_t polling_command_count_;
    uint16_t polling_timer_count_;
    uint32_t polling_history_queue_count_;
    uint32_t polling_empty_list_count_;
    // Work done in the current manager turn; the manager thread alone touches it.
    uint16_t work_count_;
    // Connections whose handshake completed and that are not yet destroyed (Polling).
    std::atomic<uint32_t> established_nr_{0};
    // The timer schedules: deadline (monotonic ns) -> timers in arming order, the heartbeat
    // kinds in their own; and the per-kind maps conn_id -> timer. Guarded by timer_lock_, as are
    // retrans_ and pending_acks_: sequence numbers acknowledged before their retransmission
    // timer existed, by connection.
    std::atomic<uint8_t> timer_lock_;
    std::map<uint64_t, std::vector<Timer*>> timer_schedule_;
    std::map<uint64_t, std::vector<Timer*>> heartbeat_schedule_;
    std::map<uint64_t, Timer*> reconnect_timers_;
    std::map<uint64_t, Timer*> close_timers_;
    std::map<uint64_t, Timer*> delete_timers_;
    std::map<uint64_t, Timer*> heartbeat_timers_;
    std::map<uint64_t, Timer*> heartbeat_timeout_timers_;
    std::unordered_map<uint64_t, RetransState> retrans_;
    std::unordered_map<uint64_t, std::unordered_set<uint32_t>> pending_acks_;
    // Manager thread only: the start of the latest turn whose control phase found the socket
    // empty.
    uint64_t ctrl_read_ns_ = 0;
    // The receive thread's answer to AskSocketsRead: it copies the time asked into read_mark_
    // at an empty poll that began after it read the question. Each on a line of its own.
    alignas(64) std::atomic<uint64_t> read_mark_asked_{0};
    alignas(64) std::atomic<uint64_t> read_mark_{0};
    // Records between build and destroy, ordered by address; guarded by live_lock_, which the
    // indicator walk takes too.
    std::set<Connection*> live_conns_;
    std::atomic<uint8_t> live_lock_;
    // Every record ever made and every endpoint handed out, freed at deletion: an endpoint
    // whose connection is gone may still be held by the application until then, and point to
    // its old record. Guarded by live_lock_.
    std::vector<Connection*> all_conns_;
    std::vector<EndpointImpl*> all_endpoints_;
    // Destroyed records waiting to serve again; guarded by live_lock_.
    std::vector<Connection*> free_conns_;
    // Never in use: it takes the slot a reused record leaves, so lookups keep probing past it.
    Connection vacant_;
    // The farthest from its home slot any record was placed; only grows.
    std::atomic<uint32_t> max_probe_;
    // Ids of answered connections a data frame came for, from the receive thread to the
    // manager thread; guarded by accept_lock_, announced by accept_pending_.
    std::vector<uint64_t> accept_requests_;
    std::atomic<uint8_t> accept_lock_;
    std::atomic<uint8_t> accept_pending_;
    // Peers' syncs answered and not yet completed. Written by the manager thread, taken from by
    // the receive thread too (a data frame completes a handshake): guarded by half_open_lock_.
    // half_open_count_ mirrors its size, so the receive thread looks only when there are any.
    HalfOpenTable half_open_{kDefaultMaxHalfOpenConnNum};
    std::atomic<uint8_t> half_open_lock_{0};
    std::atomic<uint32_t> half_open_count_{0};
    // The id each thread is making a connection for from its handshake, 0 when none; set when
    // the entry is taken, cleared once the connection is in the table (or failed). The peer
    // pair beside it is written with the id, under half_open_lock_, and read under it.
    static constexpr int kCompletingOnManager = 0, kCompletingOnReceive = 1;
    std::atomic<uint64_t> completing_[2] = {};
    struct CompletingPeer {
        uint64_t addr_key = 0;
        uint64_t conn_id = 0;
    };
    CompletingPeer completing_peer_[2];
    // Half-open handshakes dropped at the cap: in all (not part of the indicator document),
    // and since the last warning with the time of that warning (manager thread only).
    Stat half_open_drop_nr_{0};
    uint64_t half_open_unreported_ = 0;
    uint64_t half_open_reported_ns_ = 0;
    // Receive thread only: connections whose frames wait in their reorder ring until they are
    // accepted, with the sequence numbers kept.
    struct Kept {
        uint64_t conn_id;
        std::vector<uint32_t> seqs;
    };
    std::vector<Kept> kept_;
    // Manager thread only: ends of stream and destructions held until the receive turn on
    // their connection, odd `turn` when they came, is over.
    struct HeldForTurn {
        uint64_t conn_id;
        uint32_t turn;
        bool end_of_stream;
    };
    std::vector<HeldForTurn> held_;
    // Receive thread only: reorder rings (all slots empty) and reassembly buffers no connection
    // holds, for the next that needs one; one of each is made at Init, so that the path seldom
    // allocates them, and at most kSpareReceiveBuffers of each are kept.
    static constexpr size_t kSpareReceiveBuffers = 4;
    std::vector<char**> spare_rings_;
    std::vector<char*> spare_reassembly_;

    void LockLive() {
        while (live_lock_.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    void UnlockLive() { live_lock_.store(0, std::memory_order_release); }

private:
    std::map<uint64_t, Timer*>* KindMap(uint32_t type);
    // Handles one due timer; false when it released the connection's reference itself.
    bool FireTimer(Timer* t, Connection* c, uint64_t deadline, uint64_t now);
    // Puts the timer's frame, with its first number, on `socket` (the control socket) to the
    // peer's data port.
    static void SendCopyOf(const Timer* t, IUdpSocket* socket);
    // Sends the timer's frame again on `socket` (the control socket) and doubles its interval,
    // to `at_least_us` at least.
    void SendAgain(Timer* t, IUdpSocket* socket, uint32_t at_least_us);
    // The same, re-arming it that interval from `now`.
    void Resend(Timer* t, Connection* c, uint64_t now, uint32_t at_least_us);
    // Into the heartbeat schedule for the heartbeat kinds, the main one for the others.
    void ScheduleLocked(Timer* t, uint64_t deadline);
    // Fires the lists of `schedule` due by now and by `until`, at most `count` deadlines; after
    // each deadline of the main schedule, the heartbeats due.
    void FireDueLocked(std::map<uint64_t, std::vector<Timer*>>& schedule, uint32_t count,
                       uint64_t until);
    // The heartbeat kinds due now.
    void FireHeartbeatsLocked();
    // Takes a timer that ends here out of its map (when it is still the registered one) and
    // frees it.
    void EndTimerLocked(Timer* t);
    // Receive path (receive_path.cc): one frame in sequence order for `c`. `header` is a
    // data-frame header (28 bytes; for a lite frame one made up with the lite word as its
    // type), whose msg_len counts the header and the `payload` behind it.
    void ReceiveInOrder(Connection* c, EndpointImpl* ep, const char* header, const char* payload,
                        uint32_t seq);
    // A data frame's message to the connection's handler (joined when fragmented); a lite
    // frame's payload to the lite observer, if any.
    void DeliverFrame(Connection* c, EndpointImpl* ep, const char* header, const char* payload);
    // Delivers what the reorder ring holds from expected_sqn on, in order.
    void DrainReorderRing(Connection* c, EndpointImpl* ep);
    // A frame for a connection not yet handed to the application (made from a peer's
    // completed handshake, or ours while its OnConnect runs): kept in the reorder ring,
    // unacknowledged.
    void KeepUntilAccepted(Connection* c, const char* header, const char* payload);
    // Acknowledges and delivers what was kept, for connections accepted meanwhile.
    void DeliverKept();
    void PostAck(EndpointImpl* ep, uint64_t conn_id, uint32_t seq);
    // The connection's reorder ring, taken from the spares (or made) when it has none; null
    // when memory is short. Given back once it holds no frame.
    char** RingOf(Connection* c);
    void GiveBackRingIfEmpty(Connection* c);
    // The same for the reassembly buffer, given back when its message was delivered or dropped.
    char* ReassemblyOf(Connection* c);
    void GiveBackReassembly(Connection* c);
    // Keeps a copy of the frame, header and payload together, in the ring slot of `seq`: false
    // when memory is short.
    bool HoldFrame(Connection* c, const char* header, const char* payload, uint32_t seq);
    void DropMalformed(const char* why, uint32_t len);

    // The close timer's last step and the delete timer: destroy, or retry after
    // DeleteTimeoutMicro while the connection is referenced (once the receive thread's turn is
    // over, when that holds it). The caller released its reference.
    void DestroyOrDelayLocked(uint64_t conn_id, uint64_t now, Timer* reuse);

    // Makes one socket into `member`: up to `attempts` consecutive ports from `port` (0 means
    // 65536, wrapping within the random range), moving on only when Init finds the port taken
    // (EEXIST or EADDRINUSE). `port` ends as the one bound.
    int OpenSocket(IUdpSocket*& member, const std::string& ip, uint16_t& port, uint32_t attempts,
                   Property& props, bool unbound);
    void StopThreads();
    void DeleteSockets();
    void FreeConnections();

    enum Lifecycle : uint8_t { kCreated, kStarted, kStopped };
    Lifecycle lifecycle_;
    ThreadHome home_;
    bool registered_;  // with the indicator log
};

}  // namespace rudp
}  // namespace tuk_impl
