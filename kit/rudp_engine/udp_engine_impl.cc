/*
 * Builds, starts, stops and tears down the reliable-UDP engine, and lends out its zero-copy
 * buffers. Create makes an engine and runs Init, which reads the property bag, creates the
 * data-copy queue, opens the control, ack and data sockets, and then makes the command queue and
 * history memory. Start launches four threads once; Stop clears running_, closes the data-copy
 * queue, joins the threads and only then deletes the sockets. The destructor frees what is left,
 * also after an Init that failed halfway. lifecycle_ and running_ guard this order, and a stopped
 * engine is not started again.
 */
#include "kit/rudp_engine/udp_engine_impl.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "kit/foundation/threads.h"
#include "kit/rudp_engine/error_info.h"
#include "kit/rudp_engine/log_rudp_indicators.h"
#include "kit/rudp_engine/pkt_buf.h"
#include "kit/rudp_engine/rudp_log.h"
#include "kit/rudp_engine/socket_factory.h"

namespace tuk_impl {
namespace rudp {

using log::kError;
using log::kInfo;
using log::kWarn;

namespace {

constexpr uint32_t kMaxDataCopyQueueCount = 65536;
constexpr uint32_t kMaxHistoryUnits = 64;

// 35000 to 59999, from the C library's generator seeded afresh with the wall clock.
uint16_t ClockSeededPort() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    srand(static_cast<unsigned>(static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL +
                                static_cast<uint64_t>(ts.tv_nsec)));
    return static_cast<uint16_t>(kRandomPortBase + rand() % kRandomPortRange);
}

std::atomic<PortDraw> g_port_draw{&ClockSeededPort};

uint16_t RandomPort() { return g_port_draw.load(std::memory_order_acquire)(); }

// The port after a taken one: the next up, and the range's first after its last.
uint16_t NextPort(uint16_t port) {
    // Port 59999 goes back to 35000, while 40000 gives 40001. Testing with >= also keeps 65535
    // from wrapping to port 0 in the increment.
    if (port >= kRandomPortBase + kRandomPortRange - 1) return kRandomPortBase;
    return static_cast<uint16_t>(port + 1);
}

// The first connection id follows this: the wall clock in hundredths of a second, then six
// zero digits, so engines started apart never hand out the same ids.
uint64_t ConnIdSeed() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // For 1700000000 s and 250000000 ns this is 170000000025, and the seed becomes
    // 170000000025000000. That leaves a million ids before the next hundredth's seed is reached.
    const uint64_t hundredths =
        static_cast<uint64_t>(ts.tv_sec) * 100 + static_cast<uint64_t>(ts.tv_nsec) / 10000000;
    return hundredths * 1000000;
}

}  // namespace

// Returns the draw that was in place, so a caller can put it back later; null restores the
// clock-seeded one.
PortDraw SetPortDraw(PortDraw draw) {
    return g_port_draw.exchange(draw ? draw : &ClockSeededPort, std::memory_order_acq_rel);
}

// Gives twice the transmit buffers, rounded up to a power of two from 2 to 65536: 3000 buffers
// make 6000 and so 8192 entries, and 0 makes 2.
uint32_t DataCopyQueueCount(uint32_t tx_ring_buffer_num) {
    uint32_t n = 2u * tx_ring_buffer_num;  // 32-bit, as the key is read
    // The cap must come before the loop: for n above 2147483648, p would shift out to 0 and the
    // loop would never end.
    if (n > kMaxDataCopyQueueCount) n = kMaxDataCopyQueueCount;
    if (n <= 1) return 2;
    uint32_t p = 2;
    while (p < n) p <<= 1;
    return p;
}

uint32_t HistoryUnits(int history_msg_pool_num) {
    // Only the low 16 bits count: 5 stays 5, -1 becomes 65535 and is cut to 64, and 65536 becomes
    // 0. The cap also bounds the pool sizes Init multiplies by it: 64 times the default 33554432
    // is 2147483648, which still fits 32 bits.
    const uint32_t n = static_cast<uint16_t>(history_msg_pool_num);
    return n < kMaxHistoryUnits ? n : kMaxHistoryUnits;
}

uint32_t MaxHalfOpenConnNum(int max_half_open_conn_num) {
    if (max_half_open_conn_num < 1 ||
        static_cast<uint32_t>(max_half_open_conn_num) > kConnTableSize)
        return kDefaultMaxHalfOpenConnNum;
    return static_cast<uint32_t>(max_half_open_conn_num);
}

// Pointers start null and lifecycle_ at kCreated so that the destructor can run after Init has
// failed at any step.
UdpEngineImpl::UdpEngineImpl()
    : running_(false),
      stack_type_(kStackNone),
      ctrl_port_(0),
      ctrl_socket_(nullptr),
      ack_port_(0),
      ack_busy_poll_(true),
      ack_socket_(nullptr),
      command_queue_(nullptr),
      next_conn_id_(0),
      history_memory_(nullptr),
      data_copy_queue_(nullptr),
      copy_busy_poll_(true),
      tx_event_poll_inv_ns_(0),
      data_port_(0),
      conn_table_{},
      accept_handler_(nullptr),
      connect_handler_(nullptr),
      event_handler_(nullptr),
      data_socket_(nullptr),
      message_handler_(nullptr),
      receive_idle_times_(0),
      retrans_timeout_us_(0),
      retrans_threshold_us_(0),
      reconnect_timeout_us_(0),
      close_timeout_us_(0),
      delete_timeout_us_(0),
      heartbeat_inv_us_(0),
      heartbeat_timeout_us_(0),
      reconnect_times_(0),
      close_times_(0),
      polling_ctrl_msg_count_(0),
      polling_history_msg_count_(0),
      polling_command_count_(0),
      polling_timer_count_(0),
      polling_history_queue_count_(0),
      polling_empty_list_count_(0),
      work_count_(0),
      timer_lock_(0),
      live_lock_(0),
      max_probe_(0),
      accept_lock_(0),
      accept_pending_(0),
      lifecycle_(kCreated),
      registered_(false) {}

UdpEngineImpl::~UdpEngineImpl() {
    // Threads left running would outlive the record, and the indicator thread would collect a
    // freed engine.
    if (lifecycle_ == kStarted) Stop();
    // The sockets go before the data-copy queue, because the data socket was given a pointer to
    // it. After a Stop this finds only null pointers.
    DeleteSockets();
    FreeTimers();
    FreeConnections();
    for (char** ring : spare_rings_) std::free(ring);
    for (char* buf : spare_reassembly_) std::free(buf);
    QueueHandle::Free(command_queue_);
    delete data_copy_queue_;
    delete history_memory_;
}

UdpEngine* UdpEngine::Create(Property& props) {
    auto* engine = new (std::nothrow) UdpEngineImpl();
    if (!engine) {
        TUK_RUDP_LOG(kError, kLogSourceEngine, "alloc rudp engine failed");
        SetErrorInfo("alloc rudp engine failed");
        return nullptr;
    }
    if (engine->Init(props) != 0) {
        TUK_RUDP_LOG(kError, kLogSourceEngine, "Create RUDP Engine failed");
        delete engine;  // releases the sockets a failed step had already opened
        return nullptr;
    }
    TUK_RUDP_LOG(kInfo, kLogSourceEngine, "Create RUDP Engine success");
    return engine;
}

int UdpEngine::GetStackType(std::string& ip) {
    if (ip.empty()) return kStackNone;
    // The order sets the preference: an interface that both kinds can open is reported as ef_vi.
    // Each socket serves only for this probe and is deleted before its result is used.
    for (int type : {kStackEfvi, kStackKernel}) {
        IUdpSocket* socket = NewSocket(type);
        if (!socket) continue;  // not built in
        const int rc = socket->OpenDriver(ip);
        delete socket;
        if (rc == 0) return type;
    }
    return kStackNone;
}

// Returns 0, or 1 with the error text set. A failed step leaves earlier ones in place; Create
// deletes the engine and the destructor releases whatever was built. The data-copy queue has to
// exist before the sockets, and running_ is set last.
int UdpEngineImpl::Init(Property& props) {
    ctrl_ip_ = props.GetValue("MessageIp", "");
    data_ip_ = ctrl_ip_;
    if (ctrl_ip_.empty()) {
        TUK_RUDP_LOG(kError, kLogSourceEngine, "message ip must be set");
        SetErrorInfo("message ip must be set");
        return 1;
    }

    manager_cpus_ = props.GetValue("ManagerThreadCpuAffinity", manager_cpus_);
    receive_cpus_ = props.GetValue("ReceiveThreadCpuAffinity", receive_cpus_);
    data_copy_cpus_ = props.GetValue("DataCopyThreadCpuAffinity", data_copy_cpus_);
    ack_cpus_ = props.GetValue("AckManagerThreadCpuAffinity", ack_cpus_);
    retrans_timeout_us_ = static_cast<uint32_t>(props.GetValue("RetransTimeoutMicro", 500));
    retrans_threshold_us_ =
        static_cast<uint32_t>(props.GetValue("RetransThresholdMicro", 1000000UL));
    reconnect_timeout_us_ =
        static_cast<uint32_t>(props.GetValue("ReconnectTimeoutMicro", 3000000UL));
    close_timeout_us_ = static_cast<uint32_t>(props.GetValue("CloseTimeoutMicro", 1000000UL));
    delete_timeout_us_ = static_cast<uint32_t>(props.GetValue("DeleteTimeoutMicro", 10000000UL));
    heartbeat_inv_us_ = props.GetValue("HeartbeatInvMicro", 1000000UL);
    heartbeat_timeout_us_ = props.GetValue("HeartbeatTimeoutMicro", 5000000UL);
    // Microseconds to nanoseconds, widened to 64 bits first: 40 gives 40000, and 3000000 gives
    // 3000000000, which a signed 32-bit product could not hold.
    tx_event_poll_inv_ns_ =
        static_cast<uint64_t>(static_cast<int64_t>(props.GetValue("TxEventPollInvMicro", 40))) *
        1000;
    reconnect_times_ = static_cast<uint16_t>(props.GetValue("ReconnectTimes", 8));
    close_times_ = static_cast<uint16_t>(props.GetValue("CloseTimes", 4));
    polling_ctrl_msg_count_ = static_cast<uint16_t>(props.GetValue("PollingCtrlMsgCount", 64));
    polling_history_msg_count_ =
        static_cast<uint16_t>(props.GetValue("PollingHistoryMsgCount", 32));
    polling_command_count_ = static_cast<uint16_t>(props.GetValue("PollingCommnadCount", 64));
    polling_timer_count_ = static_cast<uint16_t>(props.GetValue("PollingTimerCount", 32));
    accept_handler_ = props.GetValue("AcceptHandler", Pointer());
    connect_handler_ = props.GetValue("ConnectHandler", Pointer());
    event_handler_ = props.GetValue("EventHandler", Pointer());
    message_handler_ = props.GetValue("MessageHandler", Pointer());
    ack_busy_poll_ = props.GetValue("AckManagerThreadIsBusyPoll", true);
    copy_busy_poll_ = props.GetValue("DataCopyThreadIsBusyPoll", true);
    polling_history_queue_count_ =
        static_cast<uint32_t>(props.GetValue("PollingHistoryQueueCount", 32));
    polling_empty_list_count_ =
        static_cast<uint32_t>(props.GetValue("PollingEmptyListCount", 1000));
    receive_idle_times_ = static_cast<uint32_t>(props.GetValue("ReceiveIdleTimes", 10));
    const int half_open =
        props.GetValue("MaxHalfOpenConnNum", static_cast<int>(kDefaultMaxHalfOpenConnNum));
    // The helper returns its argument unchanged only when it is in range, so a difference means
    // the default was substituted. For -1 the cast gives 4294967295, which differs as well.
    if (MaxHalfOpenConnNum(half_open) != static_cast<uint32_t>(half_open))
        TUK_RUDP_LOG(kWarn, kLogSourceEngine,
                     "MaxHalfOpenConnNum <%d> is out of range (1 to %u), <%u> is used", half_open,
                     kConnTableSize, kDefaultMaxHalfOpenConnNum);
    // Every entry made now: a flood of syncs costs nothing more.
    half_open_ = HalfOpenTable(MaxHalfOpenConnNum(half_open));

    // Range-checked before narrowing: 70000 must not quietly bind port 4464.
    for (const char* key : {"ControlPort", "DataPort"}) {
        const int port = props.GetValue(key, 0);
        if (port < 0 || port > 65535) {
            const std::string text =
                std::string(key) + " <" + std::to_string(port) + "> is out of range";
            TUK_RUDP_LOG(kError, kLogSourceEngine, "%s", text.c_str());
            SetErrorInfo(text);
            return 1;
        }
    }
    ctrl_port_ = static_cast<uint16_t>(props.GetValue("ControlPort", 0));
    if (ctrl_port_ == 0) ctrl_port_ = RandomPort();
    data_port_ = static_cast<uint16_t>(props.GetValue("DataPort", 0));
    if (data_port_ == 0) data_port_ = RandomPort();
    ack_port_ = ctrl_port_;

    const uint32_t copy_count = DataCopyQueueCount(props.GetValue("TxRingBufferNum", 4096u));
    // Made before the sockets are opened, since InitStackFd registers it with the data socket. The
    // default 4096 transmit buffers give 8192 entries.
    data_copy_queue_ = DataCopyQueue::Create("history_queue", copy_count, sizeof(DataCopy));
    if (!data_copy_queue_) {
        TUK_RUDP_LOG(kError, kLogSourceEngine, "create history_queue of %u entries failed",
                     copy_count);
        SetErrorInfo("create history_queue failed");
        return 1;
    }

    if (SetupUnderlyingInterface(props) != 0) return 1;

    // Sequentially consistent: the seed is in place before any thread builds a connection.
    next_conn_id_.store(ConnIdSeed(), std::memory_order_seq_cst);

    const int command_count = props.GetValue("CommandQueueSize", 1048576);
    command_queue_ =
        MPSCQueue::Create("command_queue", kCommandEntrySize, static_cast<uint32_t>(command_count));
    if (!command_queue_) {
        TUK_RUDP_LOG(kError, kLogSourceEngine, "create command_queue of %d entries failed",
                     command_count);
        SetErrorInfo("create command_queue failed");
        return 1;
    }
    SetUpCommandPages();

    const uint32_t units = HistoryUnits(props.GetValue("HistoryMsgPoolNum", 5));
    const uint32_t size =
        static_cast<uint32_t>(props.GetValue("HistoryMsgPoolSize", 33554432)) * units;
    const uint32_t reserve =
        static_cast<uint32_t>(props.GetValue("HistoryMsgPoolReserveSize", 1048576)) * units;
    history_memory_ = ContinueMemory::Create(size, reserve, 0);
    // A ring that cannot take the record of a full frame would stall the data-copy thread at
    // the first send.
    const uint64_t largest =
        ContinueMemory::RecordTotal(sizeof(HistoryMessage) + kDataHeaderLen + kMaxFramePayload);
    if (!history_memory_ || !history_memory_->Fits(largest)) {
        TUK_RUDP_LOG(kError, kLogSourceEngine,
                     "create history memory failed, size <%u>, reserve <%u>, record <%lu>", size,
                     reserve, static_cast<unsigned long>(largest));
        SetErrorInfo("create history memory failed");
        return 1;
    }

    // Room for every spare the receive thread may keep, so that giving one back never
    // allocates; one of each made now, for the first connection that needs them.
    try {
        spare_rings_.reserve(kSpareReceiveBuffers);
        spare_reassembly_.reserve(kSpareReceiveBuffers);
    } catch (...) {
        TUK_RUDP_LOG(kError, kLogSourceEngine, "alloc receive buffers failed");
        SetErrorInfo("alloc receive buffers failed");
        return 1;
    }
    // Failing to get a spare is no error: nothing is pushed and Init goes on. The reserve above
    // has made the room, so these pushes do not allocate. Both kinds must come from the C heap,
    // since the destructor gives them to free.
    if (auto* ring = static_cast<char**>(std::calloc(kReorderRingSize, sizeof(char*))))
        spare_rings_.push_back(ring);
    if (auto* buf = static_cast<char*>(std::malloc(kReassemblyBufSize)))
        spare_reassembly_.push_back(buf);

    for (std::atomic<Connection*>& slot : conn_table_)
        slot.store(nullptr, std::memory_order_relaxed);
    // Set only here, after the steps above have succeeded, because Start tests it to refuse an
    // engine that is not fully initialised.
    running_.store(true, std::memory_order_release);
    return 0;
}

// Chooses the stack from "TransportType", or by probing the control address when the key is empty
// or missing, then opens the sockets. An unknown name gives kStackNone and ends in the error
// below, and so does "RDMA", for which there is no branch here.
int UdpEngineImpl::SetupUnderlyingInterface(Property& props) {
    const std::string type = props.GetValue("TransportType", "");
    if (type == "EFVI")
        stack_type_ = kStackEfvi;
    else if (type == "NORMAL")
        stack_type_ = kStackKernel;
    else if (type == "RDMA")
        stack_type_ = kStackRdma;
    else if (!type.empty())
        stack_type_ = kStackNone;
    else
        stack_type_ = GetStackType(ctrl_ip_);

    // A transport whose socket is not built in is as unusable as one never supported.
    if (stack_type_ == kStackEfvi && GetSocketMaker(kStackEfvi)) {
        TUK_RUDP_LOG(kInfo, kLogSourceEngine, "rudp_engine will use EFVI network type");
        return InitStackFd(props);
    }
    if (stack_type_ == kStackKernel) {
        TUK_RUDP_LOG(kInfo, kLogSourceEngine, "rudp_engine will use TcpIp network type");
        return InitStackFd(props);
    }
    TUK_RUDP_LOG(kError, kLogSourceEngine, "Not surpport TransportType: %s ", type.c_str());
    SetErrorInfo("Not surpport TransportType " + type);
    return 1;
}

int UdpEngineImpl::InitStackFd(Property& props) {
    // Only the presence of a port key matters: a given port, even 0, gets one attempt.
    const uint32_t times = static_cast<uint16_t>(props.GetValue("InitSockTimes", 8));
    const uint32_t ctrl_attempts = props.HasValue("ControlPort") ? 1 : times;
    const uint32_t data_attempts = props.HasValue("DataPort") ? 1 : times;

    // The control socket goes first, because OpenSocket may move ctrl_port_ on: if 40000 is taken
    // and 40001 is free, the ack socket must be opened with 40001 too.
    if (OpenSocket(ctrl_socket_, ctrl_ip_, ctrl_port_, ctrl_attempts, props, false) != 0) return 1;
    ack_port_ = ctrl_port_;
    if (OpenSocket(ack_socket_, ctrl_ip_, ack_port_, ctrl_attempts, props, true) != 0) return 1;
    if (OpenSocket(data_socket_, data_ip_, data_port_, data_attempts, props, false) != 0) return 1;
    // A TxBufSocket serves AllocMemory from the heap until it has this queue, and Announce writes
    // an entry to it for an area buffer handed out.
    data_socket_->RegisterQueue(data_copy_queue_);
    TUK_RUDP_LOG(kInfo, kLogSourceEngine,
                 "create rudp engine socket success, control address <%s:%d>, data address "
                 "<%s:%d>",
                 ctrl_ip_.c_str(), ctrl_port_, data_ip_.c_str(), data_port_);
    return 0;
}

// Opens one socket for the address and stores it in member, moving to the next port while the
// current one is taken. port is a reference, so the caller sees the one that worked. On failure
// member is left null, and the error text carries the last attempt's reason.
int UdpEngineImpl::OpenSocket(IUdpSocket*& member, const std::string& ip, uint16_t& port,
                              uint32_t attempts, Property& props, bool unbound) {
    uint32_t left = attempts == 0 ? 65536 : attempts;  // a 16-bit count of 0 wraps
    std::string error;
    for (;;) {
        error.clear();
        IUdpSocket* socket = NewSocket(stack_type_);
        if (!socket) {
            error = "alloc socket failed";
            break;
        }
        member = socket;
        if (socket->Init(ip, port, props, error, unbound) == 0) return 0;
        const int err = errno;  // the socket's teardown may change it
        delete socket;
        member = nullptr;
        // A port someone holds: a receive filter clashes with EEXIST, a kernel bind with
        // EADDRINUSE. Anything else would fail on every port.
        if (err != EEXIST && err != EADDRINUSE) break;
        // Counted after the failure: 8 attempts starting at 59998 try 59998, 59999, and then 35000
        // to 35005. On giving up, port still names the last one tried, as the log line needs.
        if (--left == 0) break;
        const uint16_t next = NextPort(port);
        TUK_RUDP_LOG(kWarn, kLogSourceEngine,
                     "local address <%s:%d> is taken <%s>, trying port <%d>", ip.c_str(), port,
                     error.c_str(), next);
        port = next;
    }
    TUK_RUDP_LOG(kError, kLogSourceEngine,
                 "create rudp engine control socket failed, local address <%s:%d>, error code "
                 "<%s>",
                 ip.c_str(), port, error.c_str());
    SetErrorInfo("create control socket, " + error);
    return 1;
}

void UdpEngineImpl::Start(Property /*props*/) {
    if (lifecycle_ != kCreated || !running_.load(std::memory_order_acquire)) {
        TUK_RUDP_LOG(kError, kLogSourceEngine, "engine is %s, not started again",
                     lifecycle_ == kStarted ? "running" : "stopped");
        return;
    }
    // Set before the launches so that the destructor calls Stop, and so joins what is running,
    // even if a later launch fails.
    lifecycle_ = kStarted;
    home_.Mark();
    g_log_rudp_indicators->RegisterForLogInd(this);
    registered_ = true;

    // The lambda copies the CPU list but keeps a bare pointer to the engine, so the engine must
    // outlive the thread; the joins in Stop see to that. The other three launches work the same
    // way.
    manager_thread_ = boost_thread("tuk-rudp-man", "tuk rudp manager thread main",
                                   [this, cpus = manager_cpus_] { ManagerThreadMain(cpus); });
    TUK_RUDP_LOG(kInfo, kLogSourceEngine, "start manager thread ...");
    receive_thread_ = boost_thread("tuk-rudp-recv", "tuk rudp receive thread main",
                                   [this, cpus = receive_cpus_] { RecvThreadMain(cpus); });
    TUK_RUDP_LOG(kInfo, kLogSourceEngine, "start receive thread ...");
    data_copy_thread_ = boost_thread("tuk-rudp-copy", "tuk rudp data copy thread main",
                                     [this, cpus = data_copy_cpus_] { DataCopyThreadMain(cpus); });
    TUK_RUDP_LOG(kInfo, kLogSourceEngine, "start data copy thread ...");
    ack_thread_ = boost_thread("tuk-rudp-ack", "tuk rudp ack thread main",
                               [this, cpus = ack_cpus_] { AckManagerThreadMain(cpus); });
    TUK_RUDP_LOG(kInfo, kLogSourceEngine, "start ack thread ...");
}

// Also valid on an engine never started: the threads are then not joinable, and the sockets are
// closed. A second call returns at once, so Destroy may follow an explicit Stop.
void UdpEngineImpl::Stop() {
    // In a fork's child the threads are the parent's, and the sockets shared with it.
    if (lifecycle_ == kStopped || !home_.Here()) return;
    running_.store(false, std::memory_order_release);
    if (registered_) {
        // Returns once no logging pass can collect this engine any more.
        g_log_rudp_indicators->UnregisterForLogInd(this);
        registered_ = false;
    }
    // A sender waiting for room in a full data-copy queue would wait for ever now.
    if (data_copy_queue_) data_copy_queue_->set_closed(true);
    if (manager_thread_.joinable()) manager_thread_.join();
    TUK_RUDP_LOG(kInfo, kLogSourceEngine, "stop manager thread");
    StopThreads();
    // All four threads have been joined by now, so none of them can be using a socket. From here
    // on NewBuffer returns null and the buffer counts are 0.
    DeleteSockets();
    TUK_RUDP_LOG(kInfo, kLogSourceEngine, "stop receive thread");
    lifecycle_ = kStopped;
}

void UdpEngineImpl::StopThreads() {
    running_.store(false, std::memory_order_release);
    for (boost::thread* t : {&manager_thread_, &receive_thread_, &data_copy_thread_, &ack_thread_})
        if (t->joinable()) t->join();
}

void UdpEngineImpl::DeleteSockets() {
    for (IUdpSocket** s : {&ctrl_socket_, &data_socket_, &ack_socket_}) {
        delete *s;
        *s = nullptr;
    }
}

unsigned UdpEngineImpl::GetTxRingBufNum() {
    return ctrl_socket_ ? ctrl_socket_->GetTxRingBufNum() : 0;
}

unsigned UdpEngineImpl::GetRxRingBufNum() {
    return ctrl_socket_ ? ctrl_socket_->GetRxRingBufNum() : 0;
}

char* UdpEngineImpl::NewBuffer(unsigned size) {
    return data_socket_ ? data_socket_->AllocMemory(size, 0) : nullptr;
}

// The 1 selects the lite payload offset and records the address in lite_bufs_, which DeleteBuffer
// later reads. On a TxBufSocket a size above 1444 gives null, while NewBuffer falls back to the
// heap up to 1048576.
char* UdpEngineImpl::NewLiteBuffer(unsigned size) {
    return data_socket_ ? data_socket_->AllocMemory(size, 1) : nullptr;
}

// Finds the kind of buffer from the address alone: a match in lite_bufs_ gives the payload offset,
// and the area's bounds tell a ring buffer from a heap one. After Stop there is no data socket and
// the call does nothing.
void UdpEngineImpl::DeleteBuffer(char* buf) {
    IUdpSocket* socket = data_socket_;
    if (!buf || !socket) return;
    const uint64_t address = reinterpret_cast<uint64_t>(buf);
    const bool lite = socket->lite_bufs_.contains(address);
    const uint32_t offset = PayloadOffset(lite);
    char* const begin = socket->tx_area_begin_;
    if (begin < buf && buf < socket->tx_area_end_) {
        // A transmit buffer's payload lies at its fixed offset; any other address is none of
        // ours and its "header" is not touched.
        const size_t from_start = static_cast<size_t>(buf - begin);
        // A payload lies at index * stride + offset. If the stride were 2048 and the offset 100,
        // 4196 gives 4096 % 2048 = 0, buffer 2, while 4200 leaves 4 and is refused. The first test
        // keeps the unsigned subtraction from wrapping.
        if (from_start < offset || (from_start - offset) % socket->ring_buffer_size_ != 0) {
            TUK_RUDP_LOG(kWarn, kLogSourceEngine, "%p is not a buffer of this engine",
                         static_cast<void*>(buf));
            return;
        }
        pkt_buf* b = PktFromPayload(buf, lite);
        const uint32_t state = LoadState(b);
        if (!(state & kStateFromAreaMask)) return;  // not handed out
        if (state & kStateInPlaceMask) {
            // Sent in place: nothing else follows it any more.
            StoreState(b, state & kStateIndexMask);
            // The store has dropped the handed-out mark, so a repeated call stops at the test
            // above until the buffer is taken again.
            socket->RecycleRingBuf(b);
        } else {
            // The data-copy thread recycles it once it sees the mark.
            StoreState(b, state | kStateReturned);
        }
        return;
    }
    // 0 means the address is not a heap buffer still on record, so an unknown or already returned
    // pointer is left alone.
    if (socket->private_bufs_.erase_if_find(uint64_t{address}) == 0) return;
    // Forget it as a lite buffer too: the address may come back from the heap as a data one.
    socket->lite_bufs_.erase_if_find(uint64_t{address});
    // Freed last: once the memory is back, another allocation may get this address and record it,
    // and a late erase would remove that new entry. lite was read before the erase and still gives
    // the offset back to the block's start.
    FreeHeapBuf(buf, lite);
}

}  // namespace rudp
}  // namespace tuk_impl
