/*
 * Runs a connection over the reliable UDP kit engine, from setup through sends to teardown. Init
 * sets up the engine and starts the event thread; DoConnect then makes an endpoint, whose kit
 * callbacks move the shared status on. Sends pass only while that status is Connected, checked
 * again under `send_lock_`. Received bytes go from OnMessage through the splitter to HandleMessage
 * and the user's handler on the thread that delivers them, while events are posted to the event
 * thread. A close runs DoClose, then EndClose, then posts its event; Destroy takes the parts down
 * in a fixed order.
 */
#include "client/session/transport/udp_connection_impl.h"

#include <mutex>
#include <thread>
#include <utility>

#include "zor_zovuv_ori/zor_error_code.h"
#include "client/instrumentation/latency_tags.h"
#include "client/instrumentation/time_point_saver.h"
#include "client/session/transport/hex_dump.h"
#include "client/session/transport/send_failures.h"
#include "client/session/log_sink.h"

namespace zor {
namespace api {
namespace impl {
namespace {

using zovuv_ori::ZORErrorCode;

// Kit event types.
constexpr int kKitEndOfStream = 0;
constexpr int kKitConnectFail = 1;
constexpr int kKitHeartbeatTimeout = 2;
constexpr int kKitEndpointClosed = 3;

std::string N(int64_t value) { return std::to_string(value); }

// The text grows with the buffer, so it serves verbose lines only.
std::string Dump(const char* data, uint32_t len) {
    return "buffer: " + BufferToHex(data, len) + ", buffer_size: " + N(len);
}

}  // namespace

// Starts nothing: the event thread and the engine's setup wait for Init. The kit calls back
// through a separate KitCallbacks object, which Destroy can detach and leave with the engine when
// this connection goes.
UDPConnectionImpl::UDPConnectionImpl(UDPEngine* engine)
    : engine_(engine), splitter_(this), callbacks_(std::make_unique<KitCallbacks>(this)) {}

// Destroy may have run before, after a failed Init for instance. The endpoint, the callbacks and
// the engine's user count are each given up once only: the first run leaves null, null and false
// behind.
UDPConnectionImpl::~UDPConnectionImpl() { Destroy(); }

int32_t UDPConnectionImpl::Init(const InitParam& param) {
    ZOR_SESSION_LOG(
        LogLevel::kInfo,
        "Init. handle_message_thread_group_id: " + N(param.handle_message_thread_group_id) +
            ", handle_message_thread_mode: " + N(param.handle_message_thread_mode) +
            ", heartbeat_interval_milli: " + N(param.heartbeat_interval_milli) +
            ", heartbeat_timeout_milli: " + N(param.heartbeat_timeout_milli) +
            ", handle_message_interval_micro: " + N(param.handle_message_interval_micro) +
            ", handle_message_thread_cpu: " + N(param.handle_message_thread_cpu) +
            ", local_ip: " + param.local_ip + ", threshold_num: " + N(param.threshold_num) +
            ", ring_buffer_size: " + N(param.ring_buffer_size) + ", rx_ring_buffer_num: " +
            N(param.rx_ring_buffer_num) + ", tx_ring_buffer_num: " + N(param.tx_ring_buffer_num) +
            ", rx_batch_count: " + N(param.rx_batch_count) + ", tx_batch_count: " +
            N(param.tx_batch_count) + ", history_msg_pool_num: " + N(param.history_msg_pool_num) +
            ", rudp_copy_thread_cpu: " + N(param.rudp_copy_thread_cpu) +
            ", rudp_ack_thread_cpu: " + N(param.rudp_ack_thread_cpu) +
            ", is_rudp_ack_thread_filled_cpu: " + N(param.is_rudp_ack_thread_filled_cpu) +
            ", is_use_ctpio_mode: " + N(param.is_use_ctpio_mode) +
            ", ctpio_mode: " + N(param.ctpio_mode));
    // The running event thread is the mark of an initialised connection. Tested before anything is
    // stored, so a second Init leaves the handlers and settings of the first as they are.
    if (events_.started()) {
        ZOR_SESSION_LOG(LogLevel::kWarning, "Init Failed. what: Already Initialised");
        return ZORErrorCode::kFailure;
    }
    // Stored before the event thread runs and before an endpoint can exist, so the first event or
    // message already finds its handler. The release pairs with the acquire loads in HandleEvent
    // and HandleMessage.
    event_handler_.store(param.event_handler, std::memory_order_release);
    message_handler_.store(param.message_handler, std::memory_order_release);
    threshold_num_ = param.threshold_num;
    heartbeat_timeout_milli_.store(param.heartbeat_timeout_milli, std::memory_order_relaxed);

    UDPEngine::InitParam engine_param;
    engine_param.local_ip = param.local_ip;
    engine_param.ring_buffer_size = param.ring_buffer_size;
    engine_param.rx_ring_buffer_num = param.rx_ring_buffer_num;
    engine_param.tx_ring_buffer_num = param.tx_ring_buffer_num;
    engine_param.rx_batch_count = param.rx_batch_count;
    engine_param.tx_batch_count = param.tx_batch_count;
    engine_param.history_msg_pool_num = param.history_msg_pool_num;
    engine_param.recv_thread_cpu = param.handle_message_thread_cpu;
    engine_param.is_use_ctpio_mode = param.is_use_ctpio_mode;
    engine_param.ctpio_mode = param.ctpio_mode;
    engine_param.copy_thread_cpu = param.rudp_copy_thread_cpu;
    engine_param.ack_thread_cpu = param.rudp_ack_thread_cpu;
    engine_param.is_ack_thread_filled_cpu = param.is_rudp_ack_thread_filled_cpu;
    int32_t result = engine_->Init(engine_param);
    if (result != 0) {
        ZOR_SESSION_LOG(LogLevel::kError, "RUDPEngine Init Fail, error_code : " + N(result));
        // A failed Init is final for this object: Destroy gives up `callbacks_`, which only the
        // constructor makes, so DoConnect would report "destroyed". `entered_` is still false
        // here, so Destroy does not leave an engine that was not entered.
        Destroy();
        return result;
    }
    // Paired with the Leave in Destroy; `entered_` remembers that one is owed.
    engine_->Enter();
    entered_ = true;

    events_.Start();
    return 0;
}

// A return of 0 means only that an attempt is under way. Its outcome comes later through
// OnConnect, or through OnEvent with the kit's connect failure.
int32_t UDPConnectionImpl::DoConnect(const ConnectParam& param) {
    uint8_t found = 0;
    if (!BeginConnect(&found)) return RefuseConnect(found);

    tuk::Property props;
    props.SetValue("RemoteIp", param.remote_ip);
    props.SetValue("RemotePort", static_cast<unsigned short>(param.remote_port));
    // The engine makes one attempt (ReconnectTimes 1) and ends it with its connect failure when
    // no answer came within this: the connect timeout holds, for Connect and AsyncConnect.
    if (param.connect_timeout_milli != 0)
        props.SetValue("ReconnectTimeoutMicro",
                       static_cast<unsigned long>(param.connect_timeout_milli) * 1000);
    // The session's heartbeat timeout, three of its intervals, for this connection: a peer
    // silent that long is gone (the engine's own key applies to the whole process).
    const uint32_t heartbeat_timeout = heartbeat_timeout_milli_.load(std::memory_order_relaxed);
    // With 0 the engine's own setting stays in force. Otherwise milliseconds become microseconds:
    // 15000 gives 15000000. The cast comes before the product because in 32 bits anything above
    // 4294967 ms would wrap.
    if (heartbeat_timeout != 0)
        props.SetValue("HeartbeatTimeoutMicro",
                       static_cast<unsigned long>(heartbeat_timeout) * 1000);
    // Null once destroyed: the connection then makes no endpoint.
    KitCallbacks* kit_face = callbacks_.get();
    // An object with several bases can have a different address for each, so each key gets the
    // pointer of the very interface it names.
    props.SetValue("ConnectHandler",
                   tuk::Pointer(static_cast<tuk::rudp::ConnectHandler*>(kit_face)));
    props.SetValue("EventHandler", tuk::Pointer(static_cast<tuk::rudp::EventHandler*>(kit_face)));
    props.SetValue("MessageHandler",
                   tuk::Pointer(static_cast<tuk::rudp::MessageHandler*>(kit_face)));
    RudpKit::Engine* engine = engine_->engine();
    tuk_impl::rudp::Endpoint* ep =
        engine != nullptr && kit_face != nullptr ? engine->Connect(props) : nullptr;
    // A failed attempt stores null, so nothing later picks up the endpoint of an earlier
    // connection.
    endpoint_.store(ep, std::memory_order_release);
    if (ep == nullptr) {
        // The kit is asked for its last error only when its Connect was really called; the other
        // two causes are found here.
        const char* what = engine == nullptr     ? "no engine"
                           : kit_face == nullptr ? "destroyed"
                                                 : engine_->kit().GetLastError();
        ZOR_SESSION_LOG(LogLevel::kInfo, std::string("Create Endpoint Failed. what: ") +
                                             (what != nullptr ? what : "(null)"));
        // Back to Disconnected, or the connection would stay Connecting with no callback to end
        // it. No event is posted: the caller learns of this failure from the return value.
        SwapStatus(kStatusConnecting, kStatusDisconnected);
        return ZORErrorCode::kConnectFailed;
    }
    return 0;
}

int32_t UDPConnectionImpl::AsyncConnect(const ConnectParam& param) {
    LogConnect("AsyncConnect", param);
    return DoConnect(param);
}

int32_t UDPConnectionImpl::Connect(const ConnectParam& param) {
    LogConnect("Connect", param);
    int32_t result = DoConnect(param);
    // Without an endpoint no callback would come to end the wait, so an immediate failure returns
    // here.
    if (result != 0) return result;
    return AwaitConnectOutcome();
}

void UDPConnectionImpl::OnConnect(tuk::rudp::Endpoint* handle, tuk::Property& props) {
    tuk_impl::rudp::Endpoint* ep = RudpKit::FromHandle(handle);
    if (ep != nullptr && LogEnabled(LogLevel::kInfo)) {
        RudpKit& kit = engine_->kit();
        Log(LogLevel::kInfo, "ConnectSuccess. local_ip : " + kit.LocalIp(ep) +
                                 ", local_ctrl_port : " + N(kit.LocalCtrlPort(ep)) +
                                 ", local_data_port : " + N(kit.LocalDataPort(ep)) +
                                 ", remote_ip: " + kit.RemoteIp(ep) +
                                 ", remote_ctrl_port: " + N(kit.RemoteCtrlPort(ep)) +
                                 ", remote_data_port" + N(kit.RemoteDataPort(ep)));
    }
    // -1 leaves the engine's own threshold; any other value is handed back through the properties
    // of this callback.
    if (threshold_num_ != -1) {
        ZOR_SESSION_LOG(LogLevel::kInfo, "OnConnect, set ThresholdNum : " + N(threshold_num_));
        props.SetValue("ThresholdNum", threshold_num_);
    }
    // The endpoint again, before the status: a sender that sees Connected finds it.
    if (ep != nullptr) endpoint_.store(ep, std::memory_order_release);
    SwapStatus(kStatusConnecting, kStatusConnected);
    // Posted after the status change, so a handler that sends on this event gets past the status
    // check in SendEndpoint.
    HandleEvent(kConnected, "Connected");
}

void UDPConnectionImpl::OnEvent(tuk::rudp::Endpoint*, tuk::rudp::Event* ev) {
    if (ev == nullptr) {
        ZOR_SESSION_LOG(LogLevel::kWarning, "Unknown event type. what: (null)");
        return;
    }
    const int type = ev->type();
    // A copy, since the user's handler gets the text later on the event thread, when the kit's
    // event may be gone.
    const std::string what = ev->what();
    ZOR_SESSION_LOG(LogLevel::kInfo, "OnEvent. what: " + N(type) + ", " + what);
    switch (type) {
        case kKitEndOfStream:
            EndedByEngine(PeerEnd::kEndOfStream, kConnectionError, what);
            return;
        // Acts only while the status is still Connecting; if a close got there first, the
        // connection is left to it. The user gets the connect failure alone, with no Disconnected
        // after it, as the connection was never up.
        case kKitConnectFail: {
            uint8_t found = 0;
            if (!BeginClose(kStatusConnecting, false, false, &found)) {
                ZOR_SESSION_LOG(LogLevel::kWarning, "Set status failed. current: " + N(found));
                return;
            }
            DoClose();
            EndClose();
            HandleEvent(kConnectFail, what);
            return;
        }
        case kKitHeartbeatTimeout:
            EndedByEngine(PeerEnd::kHeartbeatTimeout, kHeartbeatTimeout, "Heartbeat Timeout");
            return;
        // Logged above and nothing more: the paths that call DoClose see to the status and the
        // user's event themselves.
        case kKitEndpointClosed:
            return;
        default:
            ZOR_SESSION_LOG(LogLevel::kWarning, "Unknown event type. what: " + N(type));
            return;
    }
}

// For a connection the engine reports as over. The user sees the cause first and Disconnected
// second: a silent peer gives kHeartbeatTimeout, then kDisconnected. What the peer had not
// confirmed goes into a warning between the two.
void UDPConnectionImpl::EndedByEngine(PeerEnd why, EventType type, const std::string& what) {
    // A close under way finishes the connection itself, at once now.
    Backlog left;
    if (!TakeEngineClose(why, send_lock_, &left)) return;
    HandleEvent(type, what);
    WarnLeft(left, "before it " + PeerEndText(why));
    // The endpoint is closed before EndClose ends the close. DoClose takes whatever `endpoint_`
    // holds, so in the other order it could meet the endpoint of a new connect.
    DoClose();
    EndClose();
    HandleEvent(kDisconnected, "Disconnected");
}

// The four public closes differ only in the base routine and flag they choose. The base does the
// waiting and the status, and comes back here through overrides such as FinishClose and Unsent.
int32_t UDPConnectionImpl::Close() {
    ZOR_SESSION_LOG(LogLevel::kInfo, "Close. ");
    return CloseAtOnce(false);
}

int32_t UDPConnectionImpl::CloseGivingUp() {
    ZOR_SESSION_LOG(LogLevel::kInfo, "Close. ");
    return CloseAtOnce(true);
}

int32_t UDPConnectionImpl::CloseAfterSends() {
    ZOR_SESSION_LOG(LogLevel::kInfo, "Close. ");
    return CloseDraining(false);
}

int32_t UDPConnectionImpl::BeginCloseAfterSends() {
    ZOR_SESSION_LOG(LogLevel::kInfo, "Close. ");
    return CloseDraining(true);
}

bool UDPConnectionImpl::OnEventThread() const { return events_.on_thread(); }

// A default time point stands for "nothing heard", with no endpoint as with an engine time of 0.
// Otherwise the nanoseconds count from the clock's epoch: 5000000000 is five seconds after it.
Connection::Clock::time_point UDPConnectionImpl::LastHeard() {
    tuk_impl::rudp::Endpoint* ep = endpoint_.load(std::memory_order_acquire);
    const uint64_t ns = ep != nullptr ? engine_->kit().LastHeardNs(ep) : 0;
    // The engine's clock is CLOCK_MONOTONIC, as the steady clock's.
    if (ns == 0) return {};
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(static_cast<int64_t>(ns))));
}

// Goes into the same queue as the user's events, so it runs after those posted before it.
void UDPConnectionImpl::RunOnEventThread(std::function<void()> handler) {
    events_.Post(std::move(handler));
}

// The last part of a close that has already begun, so the status must have been moved on first, as
// OnMessage does with BeginClose. Sends are settled while the endpoint is still open, since
// nothing can be drained once DoClose has run.
void UDPConnectionImpl::FinishClose(bool drain) {
    SettleSends(send_lock_, drain);
    DoClose();
    EndClose();
    HandleEvent(kDisconnected, "Disconnected");
}

// Two figures of the kit serve two purposes: the sign of Unacknowledged tells whether the
// connection is still open, and Unconfirmed gives the count. With -1 and 3 the result is a
// connection no longer open that leaves 3 requests unconfirmed.
Connection::Backlog UDPConnectionImpl::Unsent() {
    tuk_impl::rudp::Endpoint* ep = endpoint_.load(std::memory_order_acquire);
    Backlog backlog;
    if (ep == nullptr) return backlog;
    RudpKit& kit = engine_->kit();
    backlog.open = kit.Unacknowledged(ep) >= 0;
    // Counted whatever the state: at the peer's end of stream the connection no longer
    // resends, and what it did not acknowledge is what the warning is about.
    const int64_t frames = kit.Unconfirmed(ep);
    if (frames > 0) backlog.requests = static_cast<uint64_t>(frames);
    backlog.unacknowledged = true;
    return backlog;
}

// The pointer stays in `endpoint_` after the close, so it is the status that keeps senders off,
// not a null endpoint. Only a new connect or Destroy replaces it.
int32_t UDPConnectionImpl::DoClose() {
    ZOR_SESSION_LOG(LogLevel::kDebug, "DoClose");
    tuk_impl::rudp::Endpoint* ep = endpoint_.load(std::memory_order_acquire);
    if (ep != nullptr) engine_->kit().Close(ep, 1);
    ZOR_SESSION_LOG(LogLevel::kDebug, "Closed");
    return 0;
}

void UDPConnectionImpl::HandleEvent(EventType type, const std::string& what) {
    ZOR_SESSION_LOG(LogLevel::kInfo, "HandleEvent. type: " + N(type) + ", what: " + what);
    // Type and text are captured by value because the caller's are gone when this runs. The
    // handler is looked up at delivery, not at posting. Capturing `this` relies on Destroy
    // stopping the event thread before the members go.
    events_.Post([this, type, what] {
        Connection::EventHandler* handler = event_handler_.load(std::memory_order_acquire);
        if (handler != nullptr) handler->OnEvent(type, what);
    });
}

void UDPConnectionImpl::OnMessage(tuk::rudp::Endpoint*, void* data, int len) {
    const char* bytes = static_cast<const char*>(data);
    // A null buffer or a length of 0 or less counts as empty; cast directly, -1 would become
    // 4294967295.
    const uint32_t size = bytes != nullptr && len > 0 ? static_cast<uint32_t>(len) : 0;
    ZOR_SESSION_LOG(LogLevel::kDebug, "OnMessage. ");
    ZOR_SESSION_LOG(LogLevel::kVerbose, Dump(bytes, size));
    DeliveryMark delivering(this);
    // The engine delivers one wire message per kit message, whole: only the first is used.
    int64_t need = 0;
    // Split calls HandleMessage before it returns, so on a non-zero result the message has been
    // delivered. On 0 `need` tells an impossible length from a frame that is merely incomplete.
    if (splitter_.Split(bytes, size, need) != 0) return;
    if (need == FrameSplitter::kImpossibleLength) {
        ZOR_SESSION_LOG(LogLevel::kError,
                        "Received Failed. what: Impossible body_length, close the connection");
        // The peer sends nonsense: closed at once, with nothing more to wait for.
        uint8_t found = 0;
        // Only from Connected: a close already under way is left to its owner.
        if (BeginClose(kStatusConnected, false, false, &found)) FinishClose(false);
        return;
    }
    // An incomplete frame is dropped and the connection stays up. No later kit message could
    // complete it, as each is split on its own.
    ZOR_SESSION_LOG(LogLevel::kWarning, "Received Failed. what: Cannot Decode");
}

void UDPConnectionImpl::HandleMessage(uint16_t msg_ver, uint32_t msg_type, const char* data,
                                      uint32_t len) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "HandleMessage. ");
    ZOR_SESSION_LOG(LogLevel::kVerbose, "HandleMessage. msg_ver:" + N(msg_ver) +
                                            ", msg_type:" + N(msg_type) + ", " + Dump(data, len));
    // Heartbeats count here too: two data messages and one heartbeat give 3 received messages and
    // 1 received heartbeat. Type 0 stops here and does not reach the user's handler.
    recv_msg_count_.fetch_add(1, std::memory_order_relaxed);
    if (msg_type == 0) {
        recv_hb_count_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Connection::MessageHandler* handler = message_handler_.load(std::memory_order_acquire);
    if (handler != nullptr) handler->OnMessage(msg_ver, msg_type, data, len);
}

// The engine's own code goes to the log only; callers get kConnectionError whatever it was. The
// status is not touched, so a refused send does not end the connection.
int32_t UDPConnectionImpl::SendFailed(int result) {
    // A burst beyond the engine's window is refused send by send: one line a second.
    LogSendFailed([&] {
        const char* what = engine_->kit().GetLastError();
        return "error_code: " + N(result) + " error_msg: " + (what != nullptr ? what : "(null)");
    });
    return ZORErrorCode::kConnectionError;
}

// Reads the status first and the endpoint second, the reverse of the order in which OnConnect
// stores them. This look takes no lock and only spares hopeless calls; StillConnected under
// `send_lock_` decides.
tuk_impl::rudp::Endpoint* UDPConnectionImpl::SendEndpoint() const {
    if (status.load(std::memory_order_acquire) != kStatusConnected) return nullptr;
    return endpoint_.load(std::memory_order_acquire);
}

// One attempt only: a refusal by the engine goes straight back to the caller, where SendLite and
// SendMsgZeroCopy try again on a result of 5.
int32_t UDPConnectionImpl::Send(const char* data, uint32_t len) {
    ZOR_SESSION_LOG(LogLevel::kDebug, "Send");
    ZOR_SESSION_LOG(LogLevel::kVerbose, Dump(data, len));
    tuk_impl::rudp::Endpoint* ep = SendEndpoint();
    if (ep == nullptr) return ZORErrorCode::kNotConnected;
    // A null pointer is accepted with length 0, as an empty message.
    if (data == nullptr && len != 0) return ZORErrorCode::kFailure;
    int result;
    {
        std::lock_guard<SpinLock> lock(send_lock_);
        // Again under the lock: a close takes it once it is Disconnecting, and from then on
        // nothing is sent that its drain would not see.
        if (!StillConnected()) return ZORErrorCode::kNotConnected;
        result = engine_->kit().SendMsg(ep, data, len);
    }
    // Logging and counting come after the lock is released, so other senders do not spin
    // meanwhile.
    if (result != 0) return SendFailed(result);
    ZOR_SESSION_LOG(LogLevel::kDebug, "Send Success. send_total_size: " + N(len));
    sent_msg_count_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int32_t UDPConnectionImpl::SendLite(const char* data, uint32_t len) {
    tuk_impl::rudp::Endpoint* ep = SendEndpoint();
    if (ep == nullptr) return ZORErrorCode::kNotConnected;
    if (data == nullptr && len != 0) return ZORErrorCode::kFailure;
    RudpKit& kit = engine_->kit();
    int result;
    for (;;) {
        {
            // The engine's zero-copy send takes no lock of its own: every send of the endpoint
            // holds this one so that none takes a sequence number another is writing.
            std::lock_guard<SpinLock> lock(send_lock_);
            if (!StillConnected()) return ZORErrorCode::kNotConnected;
            result = kit.SendLiteMsg(ep, data, len);
        }
        // 5 is the one result that is tried again, without a limit on the tries. The lock is free
        // between tries, so other senders and a close can take it, and the status check in each
        // round ends the loop once a close has begun.
        if (result != 5) break;
        std::this_thread::yield();
    }
    if (result != 0) return SendFailed(result);
    ZOR_SESSION_LOG(LogLevel::kDebug, "SendLiteMsg");
    ZOR_SESSION_LOG(LogLevel::kVerbose, Dump(data, len));
    sent_msg_count_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int32_t UDPConnectionImpl::SendMsgZeroCopy(const char* data, uint32_t len) {
    tuk_impl::rudp::Endpoint* ep = SendEndpoint();
    if (ep == nullptr) return ZORErrorCode::kNotConnected;
    // Stricter than the other sends: null is refused even with length 0.
    if (data == nullptr) return ZORErrorCode::kFailure;
    RudpKit& kit = engine_->kit();
    // The buffer stays the caller's, who may write it again as soon as this returns: the
    // dump is taken before.
    std::string dump;
    if (LogEnabled(LogLevel::kVerbose)) dump = Dump(data, len);
    int result;
    for (;;) {
        // Saved again on each try with the same number, which moves on only after success. For a
        // single sender at 7, three tries save this tag with 7 three times, the end tag below also
        // gets 7, and the next send starts at 8.
        latency_profile::g_save_func(latency_profile::kTagA2b,
                                     zero_copy_sequence_.load(std::memory_order_relaxed));
        {
            // Serialised with the other sends (see SendLite).
            std::lock_guard<SpinLock> lock(send_lock_);
            if (!StillConnected()) return ZORErrorCode::kNotConnected;
            result = kit.SendLiteMsgInPlace(ep, data, len);
        }
        if (result != 5) break;
        std::this_thread::yield();
    }
    if (result != 0) return SendFailed(result);
    ZOR_SESSION_LOG(LogLevel::kDebug, "SendLiteMsgZeroCopy");
    if (!dump.empty()) Log(LogLevel::kVerbose, dump);
    const uint64_t sequence = zero_copy_sequence_.fetch_add(1, std::memory_order_relaxed);
    latency_profile::g_save_func(latency_profile::kTagA2e, sequence);
    sent_msg_count_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Null without an endpoint or an engine, so callers must test the result. The endpoint is only a
// condition here; the buffer comes from the engine.
char* UDPConnectionImpl::NewLiteBuffer(uint32_t size) {
    RudpKit::Engine* engine = engine_->engine();
    if (endpoint_.load(std::memory_order_acquire) == nullptr || engine == nullptr) return nullptr;
    return engine->NewLiteBuffer(size);
}

// Buffers must come back while the connection still holds an endpoint: after Destroy, or a connect
// that made none, this returns without touching the buffer.
void UDPConnectionImpl::DeleteBuffer(char* buffer) {
    RudpKit::Engine* engine = engine_->engine();
    if (endpoint_.load(std::memory_order_acquire) == nullptr || engine == nullptr) return;
    engine->DeleteBuffer(buffer);
}

std::string UDPConnectionImpl::local_ip() {
    tuk_impl::rudp::Endpoint* ep = endpoint_.load(std::memory_order_acquire);
    return ep != nullptr ? engine_->kit().LocalIp(ep) : std::string();
}

// The control port, not the data port; 0 without an endpoint.
uint16_t UDPConnectionImpl::local_port() {
    tuk_impl::rudp::Endpoint* ep = endpoint_.load(std::memory_order_acquire);
    return ep != nullptr ? engine_->kit().LocalCtrlPort(ep) : 0;
}

// The figures are those of the whole engine, since no endpoint is named; empty while there is no
// engine.
std::string UDPConnectionImpl::CollectIndicator() {
    std::string text;
    RudpKit::Engine* engine = engine_->engine();
    if (engine != nullptr) engine->CollectIndicator(text);
    return text;
}

void UDPConnectionImpl::Destroy() {
    ZOR_SESSION_LOG(LogLevel::kInfo, "Destroy. ");
    // Comes first, while the event thread, the endpoint and the handlers are all still there for a
    // close to finish with.
    FinishBeforeTeardown();
    // The event thread ends first: a handler under way there (a recovery's reconnect) reads the
    // handlers and makes an endpoint, neither of which may race the teardown below.
    events_.Stop();
    // The exchange takes the pointer out in one step, so a second Destroy finds null and does not
    // close the endpoint again.
    tuk_impl::rudp::Endpoint* ep = endpoint_.exchange(nullptr, std::memory_order_acq_rel);
    if (ep != nullptr) engine_->kit().Close(ep, 1);
    // The closed endpoint gets no new delivery; one under way finishes before this goes on,
    // and the engine's handlers stay valid for whatever it still has in hand.
    if (callbacks_ != nullptr) {
        callbacks_->Detach();
        // The move leaves `callbacks_` null, which is what DoConnect tests to refuse a destroyed
        // connection.
        engine_->Retire(std::move(callbacks_));
    }
    // Cleared only after the event thread has stopped and the callbacks are detached, so a
    // delivery under way keeps its handler to the end.
    event_handler_.store(nullptr, std::memory_order_release);
    message_handler_.store(nullptr, std::memory_order_release);
    // Last: after the library's stop the last user's leaving stops the engine.
    if (entered_) {
        entered_ = false;
        engine_->Leave();
    }
}

}  // namespace impl
}  // namespace api
}  // namespace zor
