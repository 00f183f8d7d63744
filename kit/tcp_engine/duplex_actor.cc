/*
 * Sets up, starts and tears down a worker thread that sends and receives for its endpoints. Init
 * must come first, since it builds the queues the loop reads. Start then turns run-time settings
 * into one of several precompiled loops, so the loop itself never tests them. Kernel sockets use
 * tables built here; a TCPDirect stack uses a table installed through an atomic pointer, which
 * must happen before Start to have effect.
 */
#include "kit/tcp_engine/duplex_actor.h"

#include <atomic>

#include "kit/foundation/kit_log.h"
#include "kit/foundation/threads.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/duplex_actor_loop.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "kit/tcp_engine/verbs/endpoint.h"
#include "kit/tcp_engine/verbs/stack.h"

namespace tuk_impl {
namespace io_engine {
namespace {

std::atomic<const DuplexLoop (*)[8]> g_driven_loops{nullptr};
std::atomic<DrivenWrite> g_driven_write{nullptr};

using Loop = void (DuplexActor::*)();

template <bool LowLat, bool PreSend, bool PreRecv>
constexpr Loop KernelLoop(bool multi) {
    return multi ? &DuplexActor::ActorThread<LowLat, PreSend, PreRecv, verbs::TcpEndpointSk, true>
                 : &DuplexActor::ActorThread<LowLat, PreSend, PreRecv, verbs::TcpEndpointSk, false>;
}

Loop PickKernelLoop(bool low_latency, bool pre_send, bool pre_recv, bool multi) {
    static const Loop kSingle[8] = {
        KernelLoop<false, false, false>(false), KernelLoop<false, false, true>(false),
        KernelLoop<false, true, false>(false),  KernelLoop<false, true, true>(false),
        KernelLoop<true, false, false>(false),  KernelLoop<true, false, true>(false),
        KernelLoop<true, true, false>(false),   KernelLoop<true, true, true>(false)};
    static const Loop kMulti[8] = {
        KernelLoop<false, false, false>(true), KernelLoop<false, false, true>(true),
        KernelLoop<false, true, false>(true),  KernelLoop<false, true, true>(true),
        KernelLoop<true, false, false>(true),  KernelLoop<true, false, true>(true),
        KernelLoop<true, true, false>(true),   KernelLoop<true, true, true>(true)};
    // The three flags form a binary number that must match the order of both tables. Low latency
    // with only a receive handler gives 4 + 0 + 1 = 5, the <true, false, true> entry.
    const int i = low_latency * 4 + pre_send * 2 + pre_recv;
    return multi ? kMulti[i] : kSingle[i];
}

}  // namespace

// Only the pointer is kept, so the table must outlive every later Start. The release store pairs
// with the acquire load in Start, which therefore sees the entries filled in.
void SetDrivenStackLoops(const DuplexLoop (*loops)[8]) {
    g_driven_loops.store(loops, std::memory_order_release);
}

void SetDrivenStackWrite(DrivenWrite write) {
    g_driven_write.store(write, std::memory_order_release);
}

DrivenWrite DrivenStackWrite() { return g_driven_write.load(std::memory_order_acquire); }

int DuplexActor::Init(const Property& p) {
    // Lets Init be called again: a running loop is stopped and the old receive queue freed before
    // new ones are built.
    Exit();
    if (InitSend(p) != 0) return 1;
    const std::string rx_cpus = p.GetValue("RxActorCpuAffinity", std::string());
    // One thread serves both directions, so the lists are joined: "2" and "5" become "2,5".
    if (cpus.empty()) {
        cpus = rx_cpus;
    } else if (!rx_cpus.empty()) {
        cpus += "," + rx_cpus;
    }
    if (rx_pool.Init(p.GetValue("RxMemoryBlockSize", 8192u),
                     p.GetValue("RxMemoryPoolSize", 1024u)) != 0) {
        return 1;
    }
    rx_job_queue = RxJobQueue::Create("rx_actor_queue", capacity);
    if (!rx_job_queue) return 1;
    thread_name = ThreadName(p.GetValue("DupActorName", std::string("ioe-dupactor")));
    return 0;
}

void DuplexActor::Start(bool multi) {
    // Set before the thread exists, because the loop tests it before its first turn and would
    // otherwise end at once.
    running.store(true, std::memory_order_release);
    const TcpEngineImpl* engine = drive->engine;
    // Either direction asking for low latency gives it to both, as they share the loop.
    const bool low_latency = engine->tx_low_latency == 1 || engine->rx_low_latency == 1;
    const bool pre_send = engine->pre_send_handler != nullptr;
    const bool pre_recv = engine->pre_recv_handler != nullptr;
    if (engine->stack->kind == verbs::ITcpStack::kKernel) {
        const Loop loop = PickKernelLoop(low_latency, pre_send, pre_recv, multi);
        thread = std_thread(thread_name.c_str(), "duplex actor thread",
                            [this, loop] { (this->*loop)(); });
        return;
    }
    const DuplexLoop(*driven)[8] = g_driven_loops.load(std::memory_order_acquire);
    if (engine->stack->kind != verbs::ITcpStack::kTcpDirect || !driven) {
        TUK_KIT_LOG(log::kError, 0, "io_engine", "DuplexActor::Start", __LINE__,
                    "no duplex loop for the stack", std::to_string(engine->stack->kind));
        return;
    }
    const DuplexLoop loop = (*driven)[low_latency * 4 + pre_send * 2 + pre_recv];
    thread = std_thread(thread_name.c_str(), "duplex actor thread", [this, loop] { loop(this); });
}

void DuplexActor::Stop() {
    // The loop goes first: it pops from these queues too, and the draining below takes over what
    // it left.
    StopThread();
    EndpointHeader* h = nullptr;
    if (job_queue) {
        while (job_queue->Pop(&h) == TxJobQueue::kOk) ReleaseTx(h);
    }
    if (rx_job_queue) {
        while (rx_job_queue->Pop(&h) == RxJobQueue::kOk) ReleaseRx(h);
    }
}

void DuplexActor::Exit() {
    // Stop still needs the receive queue, so it runs before the delete.
    if (running.load(std::memory_order_acquire)) Stop();
    SendActor::Exit();
    delete rx_job_queue;
    rx_job_queue = nullptr;
}

}  // namespace io_engine
}  // namespace tuk_impl
