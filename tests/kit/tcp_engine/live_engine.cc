/*
 * Lets tests drive real engines over loopback TCP from a single test thread. Property builders put
 * handler pointers into the settings an engine is given, plain sockets play the remote side, and a
 * few probes read the process's own state from /proc. The handlers and the log recorder are called
 * on engine threads while the test reads them, so what they collect sits behind a mutex and is
 * handed out as copies or counts. Tests tie the two sides together by polling with WaitFor, whose
 * limits, like ReadFor's, stretch with the machine's time scale.
 */
#include "tests/kit/tcp_engine/live_engine.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/verbs/acceptor.h"
#include "kit/tcp_engine/verbs/stack.h"
#include "tests/support/time_scale.h"

namespace tuk_impl {
namespace io_engine {
namespace test {

// The condition is tested before the clock, so it runs at least once even with a zero limit. It
// runs on the calling thread while engine threads go on, so whatever it reads must be atomic or
// locked.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + zor_test::Scaled(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

Property TestEngineProperty() {
    // As TcpEngine::Create does for the process; the tests build engines directly.
    signal(SIGPIPE, SIG_IGN);
    Property p;
    p.SetValue("MaxConnections", 16u);
    p.SetValue("RxMemoryPoolSize", 16u);
    p.SetValue("IsTxLowLatency", false);
    p.SetValue("IsRxLowLatency", false);
    return p;
}

// One thread can play both sides because the kernel completes the handshake from the listen
// backlog: the blocking connect returns before Accept is called. Port 0 lets the kernel choose,
// hence the address is built from listener->port.
SocketPair::SocketPair() {
    verbs::ITcpStack* stack = verbs::ITcpStack::Create("127.0.0.1");
    verbs::ITcpAcceptor* listener =
        verbs::ITcpAcceptor::Create(stack, "127.0.0.1", 0, false, false);
    client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(listener->port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd in{static_cast<verbs::TcpAcceptorSk*>(listener)->fd(), POLLIN, 0};
    // Accept is called only once a connection is waiting, so a failed connect costs two seconds
    // rather than a hang.
    if (poll(&in, 1, 2000) == 1) server = listener->Accept();
    verbs::ITcpAcceptor::Destroy(listener);
    verbs::ITcpStack::Destroy(stack);
}

SocketPair::~SocketPair() {
    if (client >= 0) close(client);
}

// A send may take only part of the bytes, hence the loop. A peer that has closed ends it silently,
// so callers must judge by what arrives on the other side.
void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string ReadFor(int fd, size_t n, std::chrono::milliseconds limit) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + zor_test::Scaled(limit);
    char buf[65536];
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
        pollfd in{fd, POLLIN, 0};
        // Short polls let the deadline be checked again about every 20 ms on a silent connection.
        if (poll(&in, 1, 20) != 1) continue;
        // Never asks for more than is still wanted, so later bytes stay in the socket for the next
        // call. With n = 70000 and a first read of 65536, the second asks for at most 4464.
        const ssize_t r = recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        // End of stream or an error returns what was read so far; a short result can therefore
        // mean a closed peer as well as a passed deadline.
        if (r <= 0) break;
        out.append(buf, static_cast<size_t>(r));
    }
    return out;
}

TcpEndpoint* Attach(TcpEngineImpl* engine, verbs::ITcpEndpoint* accepted, const Property& p,
                    EventHandler* events) {
    TcpEndpoint* ep = engine->CreateEndpoint(p, events, accepted);
    if (!ep) return nullptr;
    EndpointHeader* h = ep->hdr();
    engine->RegisterEndpoint(h);
    if (ep->OnAccept(nullptr) != 0) return nullptr;
    // Set before the drive engine gets the header, so that it is handed over as an established
    // connection.
    h->state.store(kEstablished);
    if (engine->drive_engine->RegEndpoint(h) != 0) return nullptr;
    return ep;
}

void EventLog::OnEvent(Endpoint* endpoint, Event* event) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back({endpoint, event->type(), event->what()});
}

std::vector<EventLog::Seen> EventLog::Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

size_t EventLog::Count(int type) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const Seen& s : seen_) n += s.type == type;
    return n;
}

// Replaces the process-wide logger until destruction, so it must outlive every thread that logs,
// and nested recorders must end in reverse order.
KitLogRecorder::KitLogRecorder() : saved_(log::g_logger) {
    level_ = log::kDebug;
    log::g_logger = this;
}

KitLogRecorder::~KitLogRecorder() { log::g_logger = saved_; }

void KitLogRecorder::Log(uint32_t, uint32_t, const std::string&, const std::string&, uint32_t,
                         const std::string& summary, const std::string& detail) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(summary + " | " + detail);
}

size_t KitLogRecorder::Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    // Counts lines, not occurrences: a line holding the text twice adds one.
    for (const std::string& line : lines_) n += line.find(text) != std::string::npos;
    return n;
}

// The length includes its own 4 bytes, as Frame writes it: "ping" gives 8. With fewer than 4 bytes
// the length is not yet known, which -1 reports.
int LengthTemplate::MessageLength(const char* data, uint32_t len) {
    if (len < 4) return -1;
    uint32_t total = 0;
    memcpy(&total, data, 4);
    return static_cast<int>(total);
}

int RecordingHandler::OnMessage(Message* msg) {
    // A scripted body replaces recording and echo, so Messages() and Threads() gain nothing from
    // such calls.
    if (body) {
        const int r = body(msg);
        ++count_;
        return r;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.emplace_back(msg->const_data(), msg->data_len());
        threads_.push_back(std::this_thread::get_id());
    }
    if (echo) msg->ReplyBlock(msg);
    // Raised last, so a test that has waited for the count finds the message already recorded and
    // any echo call returned.
    ++count_;
    return 0;
}

std::vector<std::string> RecordingHandler::Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<std::thread::id> RecordingHandler::Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
}

void AcceptScript::OnAccept(Endpoint* endpoint, Property& p) {
    if (body) body(endpoint, p);
    // Counted after the body, so a test waiting on calls sees its effects complete.
    ++calls;
}

void ConnectScript::OnConnect(Endpoint* endpoint, Property& p) {
    if (body) body(endpoint, p);
    ++calls;
}

uint16_t UnusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t len = sizeof at;
    getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    close(fd);
    return ntohs(at.sin_port);
}

// Bound but never listening: connects are refused, and holding the socket keeps others off the
// port, unlike UnusedPort, which releases it before returning.
RefusedPort::RefusedPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return;
    socklen_t len = sizeof at;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len);
    port_ = ntohs(at.sin_port);
}

RefusedPort::~RefusedPort() {
    if (fd_ >= 0) close(fd_);
}

// Probes with a real connection, so a listening server sees one arrive and close at once.
bool Listening(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    close(fd);
    return ok;
}

Property ConnectTo(uint16_t port, ConnectHandler* connect, EventHandler* events) {
    Property p;
    p.SetValue("RemoteIp", "127.0.0.1");
    p.SetValue("RemotePort", static_cast<unsigned short>(port));
    // The void pointer drops the type, so the parameter's conversion to ConnectHandler* matters:
    // an object with several handler bases has a different address for each.
    p.SetValue("ConnectHandler", static_cast<void*>(connect));
    p.SetValue("EventHandler", static_cast<void*>(events));
    p.SetValue("ConnectIntervalMilli", 10u);
    return p;
}

std::function<void(Endpoint*, Property&)> Deliver(MessageHandler* messages,
                                                  DecodeTemplate* framing) {
    // Captures bare pointers, so both objects must outlive the connections accepted with them.
    return [messages, framing](Endpoint*, Property& p) {
        p.SetValue("MessageHandler", static_cast<void*>(messages));
        p.SetValue("DecodeTemplate", static_cast<void*>(framing));
    };
}

Property ListenOn(uint16_t port, AcceptHandler* accept, EventHandler* events) {
    Property p;
    p.SetValue("ListenIp", "127.0.0.1");
    p.SetValue("ListenPort", static_cast<unsigned short>(port));
    p.SetValue("AcceptHandler", static_cast<void*>(accept));
    p.SetValue("EventHandler", static_cast<void*>(events));
    return p;
}

int SendBytes(Endpoint* endpoint, const std::string& bytes) {
    Message* m = endpoint->NewMessage(static_cast<uint32_t>(bytes.size()));
    memcpy(m->data(), bytes.data(), bytes.size());
    m->set_data_len(static_cast<uint32_t>(bytes.size()));
    const int r = endpoint->SendMsgBlock(m);
    // A refused message still belongs to the sender.
    if (r != 0) endpoint->DeleteMessage(m);
    return r;
}

std::string Frame(const std::string& body) {
    const uint32_t total = static_cast<uint32_t>(body.size() + 4);
    std::string out(4, '\0');
    memcpy(&out[0], &total, 4);
    return out + body;
}

// Includes the descriptor opendir itself holds, so compare two readings rather than trust one as
// exact.
int OpenFds() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int n = 0;
    while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
    return n;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

// Linux keeps at most 15 characters of a thread name, so a longer one never matches. Among threads
// sharing a name, the last listed wins.
pid_t ThreadId(const std::string& name) {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    pid_t found = -1;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string n;
        std::getline(comm, n);
        if (n == name) found = atoi(e->d_name);
    }
    closedir(dir);
    return found;
}

}  // namespace test
}  // namespace io_engine
}  // namespace tuk_impl
