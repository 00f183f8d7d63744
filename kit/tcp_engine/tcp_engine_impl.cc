#include "kit/tcp_engine/tcp_engine_impl.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <new>
#include <string>

#include "kit/foundation/large_block.h"
#include "kit/foundation/rate_control.h"
#include "kit/foundation/sys_utils.h"
#include "kit/tcp_engine/error_info.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/local_ports.h"
#include "kit/tcp_engine/tcp_acceptor.h"
#include "kit/tcp_engine/tcp_endpoint.h"
#include "kit/tcp_engine/verbs/endpoint.h"
#include "kit/tcp_engine/verbs/stack.h"

namespace tuk_impl {
namespace io_engine {
namespace {

// 1 on, 0 off, 0xFF unset. The property wins; else the environment variable
// "<Name>_<suffix>" (or `suffix` alone for an unnamed engine), on when it starts with Y or y.
uint8_t LowLatencyFlag(const Property& p, const char* key, const std::string& name,
                       const char* suffix) {
    if (p.HasValue(key)) return p.GetValue(key, false) ? 1 : 0;
    const std::string variable = name.empty() ? std::string(suffix) : name + "_" + suffix;
    const char* value = getenv(variable.c_str());
    if (!value) return 0xFF;
    return value[0] == 'Y' || value[0] == 'y' ? 1 : 0;
}

// Waits until no send or callback holds the object any more.
void AwaitUnused(TcpEndpoint* ep) {
    // Acquire: what the last holder did happens before the object goes.
    while (ep->use_count.load(std::memory_order_acquire) > 1) sched_yield();
}

}  // namespace

uint32_t EndpointCapacity(const Property& p) {
    const uint32_t wanted = p.GetValue("MaxConnections", 8192u);
    uint64_t c = 2;
    while (c < wanted) c <<= 1;
    // A request past the largest power of two in 32 bits gets that power.
    return c > (uint64_t{1} << 31) ? (uint32_t{1} << 31) : static_cast<uint32_t>(c);
}

int IoEngineBase::Init(const Property& p) {
    Exit();
    name = p.GetValue("Name", std::string());
    const Pointer none;
    default_event_handler = p.GetValue("EventHandler", none);
    default_accept_handler = p.GetValue("AcceptHandler", none);
    default_connect_handler = p.GetValue("ConnectHandler", none);
    pre_send_handler = p.GetValue("PreSendHandler", none);
    pre_recv_handler = p.GetValue("PreRecvHandler", none);
    blank_event_handler = new EventHandlerBlank();
    blank_accept_handler = new AcceptHandlerBlank();
    blank_decode_template = new DecodeTemplateBlank();
    blank_message_handler = new MessageHandlerBlank();
    blank_heartbeat_handler = new HeartbeatHandlerBlank();
    return 0;
}

void IoEngineBase::Exit() {
    delete blank_event_handler;
    delete blank_accept_handler;
    delete blank_decode_template;
    delete blank_message_handler;
    delete blank_heartbeat_handler;
    blank_event_handler = nullptr;
    blank_accept_handler = nullptr;
    blank_decode_template = nullptr;
    blank_message_handler = nullptr;
    blank_heartbeat_handler = nullptr;
    default_event_handler = nullptr;
    default_accept_handler = nullptr;
    default_connect_handler = nullptr;
    pre_send_handler = nullptr;
    pre_recv_handler = nullptr;
}

TcpEngineImpl::TcpEngineImpl() : singleton_map(10), acceptor_map(10), registered_headers(10) {}

TcpEngineImpl::~TcpEngineImpl() {
    Exit();
    if (holds_rate_control) RateControl::GetRateControl()->Unhold();
}

int TcpEngineImpl::Init(const Property& p) {
    Exit();
    srandom(static_cast<unsigned>(time(nullptr)));
    stack = verbs::ITcpStack::Create(p.GetValue("MessageIp", std::string()));
    if (!stack) {
        SetErrorInfo("no socket stack for message ip <" + p.GetValue("MessageIp", std::string()) +
                     ">");
        return 1;
    }
    if (IoEngineBase::Init(p) != 0) return 1;
    capacity = EndpointCapacity(p);
    recycle_queue = RecycleQueue::Create("recycle endpoints queue", capacity);
    free_header_queue = HeaderQueue::Create("endpoint header queue", capacity);
    if (!recycle_queue || !free_header_queue) {
        SetErrorInfo("create endpoint queues of " + std::to_string(capacity) + " failed");
        return 1;
    }

    const size_t page = static_cast<size_t>(getpagesize());
    const size_t bytes = (capacity * sizeof(EndpointHeader) + page - 1) / page * page;
    // A mapping of its own (large_block.h): given back whole with the engine.
    void* area = MapLargeBlock(bytes, page);
    if (!area) {
        SetErrorInfo("allocate " + std::to_string(capacity) + " endpoint headers failed");
        return 1;
    }
    header_array = static_cast<EndpointHeader*>(area);
    for (uint32_t i = 0; i < capacity; ++i) {
        EndpointHeader* h = new (header_array + i) EndpointHeader();
        h->engine = this;
        free_header_queue->Push(h);
    }

    if (p.HasValue("LocalPortRangeLow") || p.HasValue("LocalPortRangeHigh")) {
        local_ports =
            new LocalPorts(p.GetValue("LocalPortRangeLow", static_cast<unsigned short>(5000)),
                           p.GetValue("LocalPortRangeHigh", static_cast<unsigned short>(65535)));
    }
    tx_low_latency = LowLatencyFlag(p, "IsTxLowLatency", name, "TCP_TX_LOW_LATENCY");
    rx_low_latency = LowLatencyFlag(p, "IsRxLowLatency", name, "TCP_RX_LOW_LATENCY");
    rx_block_size = p.GetValue("RxMemoryBlockSize", 8192u);
    max_message_length = p.GetValue("MaxMessageLength", kDefaultMaxMessageLength);
    if (max_message_length == 0) max_message_length = kDefaultMaxMessageLength;

    // Where recycled endpoint objects point: released everywhere, a socket that fails every
    // call, and a transmit queue that is full and closed, so a send fails at once.
    blank_header = new EndpointHeader();
    blank_header->tx_status.store(kTxRelease, std::memory_order_relaxed);
    blank_header->rx_status.store(kRxRelease, std::memory_order_relaxed);
    blank_header->state.store(kRelease, std::memory_order_relaxed);
    blank_header->socket = verbs::TcpEndpointBlank::Instance();
    blank_header->heartbeat_handler.store(blank_heartbeat_handler, std::memory_order_relaxed);
    blank_header->message_handler.store(blank_message_handler, std::memory_order_relaxed);
    blank_header->decode_template.store(blank_decode_template, std::memory_order_relaxed);
    blank_header->engine = this;
    blank_header->tx_queue = TxMessageQueue::Create("blank tx message queue", 2);
    if (!blank_header->tx_queue) {
        SetErrorInfo("create blank tx message queue failed");
        return 1;
    }
    blank_header->tx_queue->Push(nullptr);
    blank_header->tx_queue->Push(nullptr);
    blank_header->tx_queue->set_closed(true);

    drive_engine = new DriveEngine(this);
    const int result = drive_engine->Init(p);
    if (result != 0) {
        Exit();
        return result;
    }
    return 0;
}

void TcpEngineImpl::Exit() {
    // Threads first; the actors' receive pools stay until the headers gave their blocks back.
    if (drive_engine && drive_engine->running.load(std::memory_order_acquire)) {
        drive_engine->Stop();
    }
    {
        std::lock_guard<std::mutex> lock(singleton_mutex);
        singleton_map.clear();
    }
    {
        std::lock_guard<std::mutex> lock(acceptor_mutex);
        for (auto& entry : acceptor_map) TcpAcceptor::Destroy(entry.second);
        acceptor_map.clear();
    }
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        for (EndpointHeader* h : registered_headers) {
            if (h->tx_queue) h->tx_queue->set_closed(true);
        }
        registered_headers.clear();
    }
    if (header_array) {
        // Senders waiting for room in a transmit queue give up once it is closed; the queues
        // and the objects they hold go only after every one of them has left its send.
        for (uint32_t i = 0; i < capacity; ++i) {
            if (header_array[i].tx_queue) header_array[i].tx_queue->set_closed(true);
        }
        for (uint32_t i = 0; i < capacity; ++i) {
            EndpointHeader* h = header_array + i;
            // Connections still open at the end, with the objects their users held.
            if (h->state.load(std::memory_order_acquire) != kFree &&
                (h->generation.load(std::memory_order_acquire) & 1)) {
                for (TcpEndpoint* ep : h->endpoints) {
                    AwaitUnused(ep);
                    delete ep;
                }
                h->endpoints.clear();
                TcpEndpoint::Exit(h);
            }
            h->~EndpointHeader();
        }
        UnmapLargeBlock(header_array, size_t{capacity} * sizeof(EndpointHeader));
        header_array = nullptr;
    }
    delete free_header_queue;
    free_header_queue = nullptr;
    if (recycle_queue) {
        TcpEndpoint* ep = nullptr;
        while (recycle_queue->PopConcurrent(&ep) == RecycleQueue::kOk) {
            AwaitUnused(ep);  // a send on it meets the blank header and returns at once
            delete ep;
        }
        delete recycle_queue;
        recycle_queue = nullptr;
    }
    if (drive_engine) {
        drive_engine->Exit();
        delete drive_engine;
        drive_engine = nullptr;
    }
    verbs::ITcpStack::Destroy(stack);
    stack = nullptr;
    delete local_ports;
    local_ports = nullptr;
    if (blank_header) {
        delete blank_header->tx_queue;
        delete blank_header;
        blank_header = nullptr;
    }
    IoEngineBase::Exit();
}

TcpEngineImpl* CreateTcpEngine(const Property& p) {
    auto* engine = new TcpEngineImpl();
    Property settings(p);
    if (IsEnvSetLowUtilization()) {
        // Off rather than unset: endpoints without resident times of their own then get 0.
        settings.SetValue("IsTxLowLatency", false);
        settings.SetValue("IsRxLowLatency", false);
    }
    // Cleared first, so a failure deep in the actors is never explained by an older error.
    SetErrorInfo("");
    if (engine->Init(settings) != 0) {
        if (GetErrorInfo()[0] == '\0') SetErrorInfo("engine initialisation failed");
        engine->Exit();
        delete engine;
        return nullptr;
    }
    // Its endpoints' buckets and clock are kept up to date while it lives.
    try {
        RateControl::GetRateControl()->Hold();
        engine->holds_rate_control = true;
    } catch (const std::exception& e) {
        SetErrorInfo(std::string("start rate control thread failed <") + e.what() + ">");
        engine->Exit();
        delete engine;
        return nullptr;
    }
    return engine;
}

}  // namespace io_engine
}  // namespace tuk_impl
