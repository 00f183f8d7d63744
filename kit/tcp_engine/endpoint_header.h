#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kit/foundation/rate_control.h"
#include "kit/foundation/variant_queue.h"
#include "kit/tcp_engine/face_types.h"
#include "kit/tcp_engine/message.h"

namespace tuk_impl {
namespace verbs {
class ITcpEndpoint;
}

namespace io_engine {

class TcpEngineImpl;
class TcpEndpoint;
class SendActor;
class DecodeTemplate;

// Each endpoint's transmit queue "tx_msg_queue": any number of senders, one transmit actor.
// Its view's closed flag stops senders.
using TxMessageQueue =
    variant::QueueBase<Message*, variant::VariantQueueHeader, variant::MPSCQueue>;

enum TxStatus : uint16_t {
    kTxInit = 0,     // not yet handed to a transmit actor
    kTxIdle = 1,     // nothing queued, on no list: the next sender hands it over
    kTxActive = 2,   // the transmit actor owns it
    kTxBlock = 3,    // socket full: waits in the transmit poll thread
    kTxRelease = 4,  // given up for good
    kTxDirectSend = 5,
};

enum RxStatus : uint16_t {
    kRxInit = 0,
    kRxActive = 1,   // an actor polls the socket
    kRxIdle = 2,     // waits in the receive poll thread
    kRxRelease = 3,  // given up for good
};

enum HeaderState : int32_t {
    kConnecting = 0,
    kEstablished = 1,
    kToDelete = 2,  // the last endpoint object was closed; teardown under way
    kRelease = 3,   // the connection is finished
    kFree = 4,      // back in the free pool (left out of indicators)
};

// "HeartbeatTimeoutMilli" as the header keeps it, in microseconds: 0 and all ones mean none
// (all ones), and so does a product past 64 bits.
constexpr uint64_t HeartbeatTimeoutMicro(uint64_t milli) {
    return milli == 0 || milli > UINT64_MAX / 1000 ? UINT64_MAX : milli * 1000;
}

// Names in the engine's indicator output; null past the last value.
const char* TxStatusName(uint32_t status);
const char* RxStatusName(uint32_t status);
const char* HeaderStateName(int32_t state);

// The working state of one TCP connection, shared by the control thread, the actors, the poll
// threads and the users of its endpoint objects. The engine preallocates them and reuses them.
//
// Four groups on cache lines of their own, so the transmit actor, the receive actor, the two
// poll threads and the control thread do not share lines they write. Within the transmit group
// the byte count, which the actor writes on every write, has a line to itself: a sender reads
// the status and the queue on every send and should find that line as it left it. Handler
// pointers are stored with release and loaded with acquire, so whoever calls one sees the
// object built; settings and counters are relaxed, each read on its own.
struct alignas(64) EndpointHeader {
    EndpointHeader();
    EndpointHeader(const EndpointHeader&) = delete;
    EndpointHeader& operator=(const EndpointHeader&) = delete;

    // Back to a free header; the queue, socket, bucket, engine, receive message, mutex and
    // generation stay.
    void Reset();
    // Now in microseconds: the rate controller's clock, read through the token bucket.
    uint64_t now() const;
    // Asks a poll thread to let go of this header: writes {header, generation} to `fd`, at most
    // once per 1000 us. True when the record went out whole.
    bool WakePollThread(int fd);
    // The receive side is still within its minimum resident time (read by its actor only).
    bool in_rx_resident_time() const {
        return now() < rx_last_active + rx_min_resident_micro.load(std::memory_order_relaxed);
    }

    // Transmit group.
    std::atomic<uint16_t> tx_status;
    // 1 while the drive engine or a send actor makes the side Idle; nobody else may then move
    // it from Idle to Release.
    std::atomic<uint8_t> tx_registering;
    std::atomic<uint8_t> tx_enabled;  // 0 tells the transmit actor to give the side up
    // 1 once a close gave up what is queued: the transmit actor writes nothing more of it.
    std::atomic<uint8_t> tx_discard;
    std::atomic<uint32_t> tx_min_resident_micro;
    uint64_t tx_last_active;
    TxMessageQueue* tx_queue;
    SendActor* tx_actor;
    alignas(64) std::atomic<uint64_t> tx_bytes;  // written by the actor alone
    alignas(64) verbs::ITcpEndpoint* socket;
    std::atomic<HeartbeatHandler*> heartbeat_handler;
    TokenBucket* token_bucket;  // also the way to the clock
    TcpEngineImpl* engine;
    std::atomic<uint64_t> tx_dispatch_count;
    uint64_t tx_head_sent;

    // Receive group.
    alignas(64) std::atomic<uint16_t> rx_status;
    std::atomic<uint8_t> rx_enabled;
    std::atomic<uint32_t> rx_min_resident_micro;
    uint64_t rx_last_active;
    std::atomic<uint64_t> heartbeat_timeout;  // receive silence in us; all ones: off
    Message* rx_message;                      // the endpoint's own receive buffer
    std::atomic<uint64_t> rx_bytes;
    // Raised just before and just after every message callback: odd while one runs.
    std::atomic<uint64_t> rx_callback_seq;
    // Null only until OnInitEnd; while null the user may read the socket with Recv.
    std::atomic<MessageHandler*> message_handler;
    std::atomic<DecodeTemplate*> decode_template;
    std::atomic<void*> share_ctx;
    std::atomic<uint64_t> rx_dispatch_count;

    alignas(64) std::atomic<uint64_t> tx_return_count;
    alignas(64) std::atomic<uint64_t> rx_return_count;

    // Control group.
    alignas(64) std::mutex mutex;  // guards `endpoints` and membership in it
    bool is_singleton;
    std::vector<TcpEndpoint*> endpoints;  // in the order they were attached
    int32_t endpoint_count;               // attached since the last reset
    std::atomic<int32_t> state;
    // The last heartbeat sent, connect attempt or wake record written.
    std::atomic<uint64_t> last_action_time;
    // Raised by the control thread just before it loads the heartbeat handler and just after
    // the call: odd while one runs. Here rather than beside the handler, so its writes stay off
    // the senders' line. Never reset: only its changes count.
    std::atomic<uint64_t> heartbeat_call_seq;
    // Odd while in use, even while free; a poll thread swaps it to 0 while it works on the
    // header and writes it back.
    std::atomic<uint64_t> generation;
};

static_assert(offsetof(EndpointHeader, tx_bytes) / 64 != offsetof(EndpointHeader, tx_actor) / 64 &&
                  offsetof(EndpointHeader, tx_bytes) / 64 != offsetof(EndpointHeader, engine) / 64,
              "the actor's byte count off the senders' lines");
static_assert(offsetof(EndpointHeader, rx_status) % 64 == 0, "receive group on its own line");
static_assert(offsetof(EndpointHeader, tx_return_count) % 64 == 0, "own line");
static_assert(offsetof(EndpointHeader, rx_return_count) % 64 == 0, "own line");
static_assert(offsetof(EndpointHeader, mutex) % 64 == 0, "control group on its own line");

}  // namespace io_engine
}  // namespace tuk_impl
