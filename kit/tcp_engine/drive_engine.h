#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/property.h"

namespace tuk_impl {
namespace verbs {
class ITcpEPoller;
class ITcpStack;
}  // namespace verbs

namespace io_engine {

class TcpEngineImpl;
class ControlActor;
class SendActor;
class RecvActor;
class DuplexActor;
struct RecvActorArena;
struct EndpointHeader;

// A wake pipe's read end registers itself as its event data; headers are never such small
// numbers.
inline void* FdCookie(int fd) { return reinterpret_cast<void*>(static_cast<intptr_t>(fd)); }

// Owns every thread of one engine that moves bytes: the control actor, the send, receive or
// duplex actors and, on kernel sockets, the two poll threads that watch parked endpoints.
class DriveEngine {
public:
    explicit DriveEngine(TcpEngineImpl* owner);
    ~DriveEngine() { Exit(); }
    DriveEngine(const DriveEngine&) = delete;
    DriveEngine& operator=(const DriveEngine&) = delete;

    // Builds the control actor, on kernel sockets the wake pipes and pollers, and the actors
    // ("TxThreadNum", "RxThreadNum", "UseDuplexIOActor"), then starts every thread. 0, or 1
    // when a part cannot be built.
    int Init(const Property& p);
    // Sets running; on kernel sockets starts the two poll threads.
    void StartWorker(verbs::ITcpStack* stack, bool duplex);
    // Joins every thread; endpoints the actors still hold are released.
    void Stop();
    // Stop when running, then destroys the actors, the control actor and the pollers.
    void Exit();
    // Hands an established connection to the actors: 0, or 1 when its receive side cannot
    // be registered (an error event is delivered).
    int RegEndpoint(EndpointHeader* h);

    // The arenas of running receive and duplex loops, added and removed by their own threads.
    void InsertActorArena(RecvActorArena* arena);
    void RemoveActorArena(RecvActorArena* arena);
    // Waits until every registered loop other than `own` has finished a turn: afterwards no
    // loop is inside a callback that started before the call.
    void RxActorRCU(RecvActorArena* own);

    // The poll thread bodies; `duplex` chooses the actors readable endpoints go to.
    template <class Poller, bool Duplex>
    void TxEpollThread();
    template <class Poller, bool Duplex>
    void RxEpollThread();

    std::atomic<bool> running{false};
    int tx_wake_pipe[2] = {-1, -1};  // read end, write end
    int rx_wake_pipe[2] = {-1, -1};
    verbs::ITcpEPoller* tx_poller = nullptr;
    verbs::ITcpEPoller* rx_poller = nullptr;
    TcpEngineImpl* engine;
    std::mutex arena_mutex;
    std::vector<RecvActorArena*> arenas;
    std::string tx_poll_thread_name;  // engine name (or "tuk") + "-ioe-txpoll"
    std::thread tx_poll_thread;
    std::string rx_poll_thread_name;
    std::thread rx_poll_thread;
    ControlActor* control_actor = nullptr;
    // Round-robin cursors: send_index and duplex_index choose transmit actors (control
    // thread), recv_index the receive or duplex actor of a readable endpoint (rx poll thread).
    uint32_t send_index = 0;
    std::vector<SendActor*> send_actors;
    uint32_t recv_index = 0;
    std::vector<RecvActor*> recv_actors;
    uint32_t duplex_index = 0;
    std::vector<DuplexActor*> duplex_actors;
};

}  // namespace io_engine
}  // namespace tuk_impl
