#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/kit_log.h"
#include "kit/foundation/property.h"
#include "kit/tcp_engine/handlers.h"
#include "kit/tcp_engine/message.h"
#include "kit/tcp_engine/tcp_endpoint.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "kit/tcp_engine/verbs/endpoint.h"

// Helpers for tests of running engines on loopback.
namespace tuk_impl {
namespace io_engine {
namespace test {

// Waits up to `limit` (scaled by the test time scale) for `done`; true when it came true. The
// default is generous: a loaded two-core machine may keep the engine's threads off the CPU for
// seconds.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// Small engine settings for tests: few headers, small pools, actors that park when idle. Also
// ignores SIGPIPE, as TcpEngine::Create does.
Property TestEngineProperty();

// A connected pair of kernel sockets on 127.0.0.1: `client` is a plain socket the test drives
// (blocking), `server` a non-blocking engine socket to hand to an engine.
struct SocketPair {
    SocketPair();
    ~SocketPair();
    int client = -1;
    verbs::ITcpEndpoint* server = nullptr;  // owned by whoever takes it
};

// Writes all bytes; reads exactly `n` bytes, or fewer when `limit` (scaled) runs out.
void WriteAll(int fd, const std::string& bytes);
std::string ReadFor(int fd, size_t n,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

// Hands an accepted socket to a running engine as its accept completion and the drive engine
// do: a header with an endpoint object, Established, registered with the actors.
TcpEndpoint* Attach(TcpEngineImpl* engine, verbs::ITcpEndpoint* accepted, const Property& p,
                    EventHandler* events);

// Every event, with the thread it came on.
class EventLog : public EventHandler {
public:
    struct Seen {
        Endpoint* endpoint;
        int type;
        std::string what;
    };
    void OnEvent(Endpoint* endpoint, Event* event) override;
    std::vector<Seen> Events();
    size_t Count(int type);

private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

// Installs itself as the kit logger for its scope and keeps every entry.
class KitLogRecorder : public log::Logger {
public:
    KitLogRecorder();
    ~KitLogRecorder() override;
    void Log(uint32_t level, uint32_t code, const std::string& module, const std::string& function,
             uint32_t line, const std::string& summary, const std::string& detail) override;
    // Entries whose summary or detail holds `text`.
    size_t Count(const std::string& text);

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    log::Logger* saved_;
};

// Frames by a 4-byte little-endian total length at the front of each message.
class LengthTemplate : public DecodeTemplate {
public:
    int MessageLength(const char* data, uint32_t len) override;
};

// Records every delivered message's bytes (and the delivering thread); optionally echoes it.
class RecordingHandler : public MessageHandler {
public:
    int OnMessage(Message* msg) override;
    std::vector<std::string> Messages();
    std::vector<std::thread::id> Threads();
    size_t count() const { return count_.load(); }
    bool echo = false;
    std::function<int(Message*)> body;  // replaces the default handling when set

private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
    std::vector<std::thread::id> threads_;
    std::atomic<size_t> count_{0};
};

// Runs `body` (when set) inside each accept or connect callback; counts the calls.
class AcceptScript : public AcceptHandler {
public:
    void OnAccept(Endpoint* endpoint, Property& p) override;
    std::function<void(Endpoint*, Property&)> body;
    std::atomic<int> calls{0};
};

class ConnectScript : public ConnectHandler {
public:
    void OnConnect(Endpoint* endpoint, Property& p) override;
    std::function<void(Endpoint*, Property&)> body;
    std::atomic<int> calls{0};
};

// A port on 127.0.0.1 that nothing listens on right now.
uint16_t UnusedPort();
// A port on 127.0.0.1 that refuses connects for as long as this lives: a socket bound to it
// and not listening holds it, so neither a connecting socket of the engine (which would then
// connect to itself) nor another test's listener can be given it meanwhile.
class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};
// Something listens on the port: a plain connect to it succeeds.
bool Listening(uint16_t port);
// Connect and accept properties on 127.0.0.1 with these handlers.
Property ConnectTo(uint16_t port, ConnectHandler* connect, EventHandler* events);
Property ListenOn(uint16_t port, AcceptHandler* accept, EventHandler* events);
// An accept or connect script's body that hands the endpoint to `messages`, framed by
// `framing`.
std::function<void(Endpoint*, Property&)> Deliver(MessageHandler* messages,
                                                  DecodeTemplate* framing);
// Sends `bytes` as one message; the send's result.
int SendBytes(Endpoint* endpoint, const std::string& bytes);

// A message of `body` with its 4-byte length in front.
std::string Frame(const std::string& body);

// Open descriptors of this process; resident memory of this process in KiB.
int OpenFds();
long ResidentKiB();

// Thread names of this process.
std::vector<std::string> ThreadNames();
// The kernel id of the thread named `name`, or -1.
pid_t ThreadId(const std::string& name);

}  // namespace test
}  // namespace io_engine
}  // namespace tuk_impl
