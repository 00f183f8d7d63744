// Uses the kit's public interface as an application does, through the library's exported
// symbols only: a TCP connection through the TCP engine to a plain echo server on loopback, a
// monitor snapshot, a reliable-UDP connection between two engines on loopback, and the
// recorder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/foundation/monitor_face.h"
#include "kit/foundation/monitor_sinker.h"
#include "kit/foundation/property.h"
#include "kit/foundation/record_msg_binary.h"
#include "kit/rudp_engine/rudp_face.h"
#include "kit/tcp_engine/endpoint.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/handlers.h"
#include "kit/tcp_engine/message.h"
#include "kit/tcp_engine/tcp_engine.h"
#include "tests/app/loopback_port.h"
#include "tests/support/time_scale.h"

namespace {

// A plain int is enough because Check is called only from the main thread; the handlers below just
// record what they saw. main turns a non-zero count into exit status 1.
int g_failures = 0;

// A failed check is counted and the run goes on, so callers still test a pointer themselves before
// using it.
void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++g_failures;
}

// Polls `done` every millisecond on the calling thread for up to five scaled seconds. What `done`
// reads may be changed by other threads, so it has to be atomic or read under a lock.
bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + zor_test::Scaled(std::chrono::seconds(5));
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Accepts one connection on 127.0.0.1 and sends back whatever arrives until the peer closes.
class EchoServer {
public:
    // Port 0 lets the kernel pick a free port, which getsockname reads back. The socket listens
    // before the constructor returns, so a client may connect at once. On failure port_ stays 0
    // and no thread starts.
    EchoServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
            return;
        }
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    // The order matters: stop_ ends the loops in Run, join waits for them, and only then is the
    // listener closed, since Run may still be polling it.
    ~EchoServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(listener_);
    }
    uint16_t port() const { return port_; }

private:
    void Run() {
        pollfd in{listener_, POLLIN, 0};
        // The 10 ms timeout lets the loop notice stop_ even when no client ever connects; without
        // it the destructor's join could hang.
        while (!stop_ && poll(&in, 1, 10) != 1) {
        }
        if (stop_) return;
        const int fd = accept(listener_, nullptr, nullptr);
        char buf[4096];
        while (!stop_) {
            pollfd r{fd, POLLIN, 0};
            if (poll(&r, 1, 10) != 1) continue;
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            // Zero means the peer closed its side and a negative value is an error; both end the
            // echo.
            if (n <= 0) break;
            // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising
            // SIGPIPE, which would end the whole process.
            if (send(fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
        }
        close(fd);
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Received : public tuk::io_engine::MessageHandler {
public:
    // Bytes as they come; the test's single message needs no framing.
    int OnMessage(tuk::io_engine::Message* m) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Appends because TCP may split the text: 22 bytes arriving as 10 and then 12 still
        // compare equal once both are in.
        text_.append(m->const_data(), m->data_len());
        return 0;
    }
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    std::string text_;
};

// Supplies the message handler through the property set passed to OnConnect. `received` must be
// set before Connect is called and must outlive the connection.
class Connected : public tuk::io_engine::ConnectHandler {
public:
    void OnConnect(tuk::io_engine::Endpoint*, tuk::Property& p) override {
        p.SetValue("MessageHandler",
                   tuk::Pointer(static_cast<tuk::io_engine::MessageHandler*>(received)));
    }
    Received* received = nullptr;
};

class Events : public tuk::io_engine::EventHandler {
public:
    void OnEvent(tuk::io_engine::Endpoint*, tuk::io_engine::Event* e) override {
        // Matches the event's exact text; other events are ignored.
        if (e->what() == "endpoint is closed") closed = true;
    }
    std::atomic<bool> closed{false};
};

// The handlers are locals handed to the engine as raw pointers, so they are declared before it and
// the engine is destroyed before they go out of scope.
void TcpEngineEcho() {
    EchoServer server;
    Received received;
    Connected connected;
    connected.received = &received;
    Events events;
    tuk::Property engine_props;
    engine_props.SetValue("MaxConnections", 4u);
    engine_props.SetValue("RxMemoryPoolSize", 4u);
    engine_props.SetValue("IsTxLowLatency", false);
    engine_props.SetValue("IsRxLowLatency", false);
    tuk::io_engine::TcpEngine* engine = tuk::io_engine::TcpEngine::Create(engine_props);
    Check(engine != nullptr, "TCP engine created");
    if (!engine) return;
    Check(tuk::io_engine::TcpEngine::GetStackType("127.0.0.1") == 0, "kernel sockets on loopback");

    tuk::Property p;
    p.SetValue("RemoteIp", "127.0.0.1");
    p.SetValue("RemotePort", server.port());
    p.SetValue("ConnectHandler",
               tuk::Pointer(static_cast<tuk::io_engine::ConnectHandler*>(&connected)));
    p.SetValue("EventHandler", tuk::Pointer(static_cast<tuk::io_engine::EventHandler*>(&events)));
    tuk::io_engine::Endpoint* ep = engine->Connect(p);
    Check(ep != nullptr, "connect queued");
    if (ep) {
        // Connect returns an endpoint before the connection is up, so the test waits for IsReady
        // before it sends.
        Check(WaitFor([&] { return ep->IsReady(); }), "connected");
        const std::string text = "hello through the face";
        tuk::io_engine::Message* m = ep->NewMessage(static_cast<uint32_t>(text.size()));
        std::memcpy(m->data(), text.data(), text.size());
        // NewMessage is given the size to make room for; the length actually filled in is set
        // separately, after the copy.
        m->set_data_len(static_cast<uint32_t>(text.size()));
        Check(ep->SendMsgBlock(m) == 0, "sent");
        Check(WaitFor([&] { return received.text() == text; }), "echo received");
        ep->Close(0);
        // Waits for the close to be reported before the engine is destroyed, while there is still
        // an engine to report it.
        Check(WaitFor([&] { return events.closed.load(); }), "closed event");
    }
    tuk::io_engine::TcpEngine::Destroy(engine);
}

class Snapshots : public tuk::IMonitorSinker {
public:
    void Receive(Type type, uint64_t, const boost::property_tree::ptree& data) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counts only indicator data for the class registered below; data without a class_name
        // reads as an empty string and is not counted.
        if (type == kIndicator && data.get("class_name", "") == "AppClass") ++count_;
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    int count_ = 0;
};

void MonitorSnapshot() {
    Snapshots sink;
    Check(tuk::Monitor::Start() == 0, "monitor started");
    Check(tuk::Monitor::PluginSinker(&sink) == 0, "sinker plugged in");
    tuk::MonitorOps ops;
    // Checked before the next lines overwrite it: 5 ms instead of 3000 brings a snapshot well
    // inside WaitFor's limit.
    Check(ops.collection_interval_milli == 3000, "default interval");
    ops.is_collection_indicator = true;
    ops.collection_interval_milli = 5;
    ops.collector = [](boost::property_tree::ptree& t) {
        t.put("orders", 1);
        return true;
    };
    tuk::EventChannel* channel = tuk::Monitor::RegisterObject("AppClass", "app", &ops, "", "");
    Check(channel != nullptr, "object registered");
    Check(WaitFor([&] { return sink.count() > 0; }), "snapshot delivered");
    if (channel) Check(channel->PushEvent(boost::property_tree::ptree()) == 0, "event posted");
    Check(tuk::Monitor::UnregisterObject("AppClass", "app", "", "") == 0, "object unregistered");
    // The sink is a local of this function, so it is plugged out before the function returns and
    // its storage ends.
    Check(tuk::Monitor::PlugoutSinker(&sink) == 0, "sinker plugged out");
    tuk::Monitor::Stop();
}

// The application's reliable-UDP handlers: connects and messages, from the engine's threads.
class UdpApp : public tuk::rudp::EventHandler,
               public tuk::rudp::ConnectHandler,
               public tuk::rudp::MessageHandler {
public:
    void OnEvent(tuk::rudp::Endpoint*, tuk::rudp::Event*) override {}
    void OnConnect(tuk::rudp::Endpoint* ep, tuk::Property&) override { connected = ep; }
    void OnMessage(tuk::rudp::Endpoint*, void* data, int len) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Replaces the text instead of appending as the TCP handler does: each call is taken as
        // one whole message.
        text_.assign(static_cast<const char*>(data), static_cast<size_t>(len));
    }
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    // Each cast gives the address of that base's own part of the object. The three addresses
    // differ, so one uncast `this` could not serve for all the handlers.
    void PutInto(tuk::Property& p, bool accept) {
        p.SetValue("EventHandler", tuk::Pointer(static_cast<tuk::rudp::EventHandler*>(this)));
        p.SetValue("ConnectHandler", tuk::Pointer(static_cast<tuk::rudp::ConnectHandler*>(this)));
        p.SetValue("MessageHandler", tuk::Pointer(static_cast<tuk::rudp::MessageHandler*>(this)));
        if (accept)
            p.SetValue("AcceptHandler",
                       tuk::Pointer(static_cast<tuk::rudp::ConnectHandler*>(this)));
    }
    std::atomic<tuk::rudp::Endpoint*> connected{nullptr};

private:
    std::mutex mutex_;
    std::string text_;
};

// Settings common to both engines. It leaves out ControlPort, which only the server adds, and the
// handlers, which PutInto adds.
tuk::Property SmallUdpEngine() {
    tuk::Property p;
    p.SetValue("MessageIp", "127.0.0.1");
    p.SetValue("TransportType", "NORMAL");
    p.SetValue("RingBufferSize", 2048u);
    p.SetValue("TxRingBufferNum", 16u);
    p.SetValue("RxRingBufferNum", 16u);
    p.SetValue("CommandQueueSize", 64);
    p.SetValue("HistoryMsgPoolNum", 1);
    p.SetValue("HistoryMsgPoolSize", 1 << 20);
    p.SetValue("HistoryMsgPoolReserveSize", 1 << 16);
    return p;
}

void UdpEngineLifeCycle() {
    std::string loopback = "127.0.0.1";
    // The two engines number their stacks differently: kernel sockets are 1 here but 0 in the TCP
    // engine's GetStackType.
    Check(tuk::rudp::UdpEngine::GetStackType(loopback) == 1, "kernel UDP on loopback");
    tuk::Property none;
    Check(tuk::rudp::UdpEngine::Create(none) == nullptr, "no engine without an address");
    Check(std::string(tuk::rudp::UdpEngine::GetLastError()) == "message ip must be set",
          "its reason");
    UdpApp server_app, client_app;
    tuk::Property sp = SmallUdpEngine();
    // The port is chosen before the engine exists because the client needs it too; it is read back
    // from `sp` for RemotePort.
    sp.SetValue("ControlPort", static_cast<int>(zor_app::FreeLoopbackPort(SOCK_DGRAM)));
    server_app.PutInto(sp, true);
    tuk::Property cp = SmallUdpEngine();
    client_app.PutInto(cp, false);
    tuk::rudp::UdpEngine* server = tuk::rudp::UdpEngine::Create(sp);
    tuk::rudp::UdpEngine* client = tuk::rudp::UdpEngine::Create(cp);
    Check(server && client, "UDP engines created");
    if (server && client) {
        server->Start(sp);
        client->Start(cp);
        tuk::Property to;
        to.SetValue("RemoteIp", loopback);
        to.SetValue("RemotePort", sp.GetValue("ControlPort", 0));
        tuk::rudp::Endpoint* ep = client->Connect(to);
        // The null test comes first for a reason: `connected` starts as null, so a failed Connect
        // would otherwise compare equal and pass.
        Check(ep != nullptr && WaitFor([&] { return client_app.connected.load() == ep; }),
              "UDP connected");
        if (ep) {
            // 9 is the length of "udp hello" without its terminating zero, so the server's text
            // compares equal to the literal.
            Check(ep->send_msg("udp hello", 9) == 0, "UDP sent");
            Check(WaitFor([&] { return server_app.text() == "udp hello"; }), "UDP received");
            ep->Close(1);
        }
        std::string indicators;
        Check(client->CollectIndicator(indicators) == 0 && !indicators.empty(), "its indicators");
    }
    tuk::rudp::UdpEngine::Destroy(client);
    tuk::rudp::UdpEngine::Destroy(server);
}

// Serialize is a free function with no object to keep results in, so it leaves them here for
// Recorder to compare.
std::vector<std::string> g_recorded;

std::string Serialize(const void* payload, uint32_t length) {
    // Built from pointer and length, so the payload needs no terminating zero.
    std::string text(static_cast<const char*>(payload), length);
    g_recorded.push_back(text);
    return text;
}

void Recorder() {
    tuk::RecordMsgBinaryV2 recorder(1, 4096);
    recorder.SetSerializeFunc(&Serialize);
    Check(recorder.Init("", nullptr), "recorder without a file");
    Check(recorder.PutMsg("record", 6, 0, nullptr) == 0, "record put");
    // The record is consumed here, on request, before the comparison below reads g_recorded.
    recorder.BatchConsumeMsg(0);
    // Compares the whole vector, so a record serialised twice fails just as a missing one does.
    Check(g_recorded == std::vector<std::string>{"record"}, "record serialised");
}

}  // namespace

// The parts run one after another and each cleans up its own engines or monitor; a failure in one
// does not stop the next.
int main() {
    TcpEngineEcho();
    MonitorSnapshot();
    UdpEngineLifeCycle();
    Recorder();
    std::printf("%d failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
