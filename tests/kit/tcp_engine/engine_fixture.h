#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/foundation/property.h"
#include "kit/tcp_engine/control_actor.h"
#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/handlers.h"
#include "kit/tcp_engine/send_actor.h"
#include "kit/tcp_engine/tcp_endpoint.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "kit/tcp_engine/verbs/acceptor.h"

namespace tuk_impl {
namespace io_engine {
namespace test {

// Every event an endpoint got, as (endpoint, type, text).
class RecordingEventHandler : public EventHandler {
public:
    struct Seen {
        Endpoint* endpoint;
        int type;
        std::string what;
    };
    void OnEvent(Endpoint* endpoint, Event* event) override;
    std::vector<Seen> Take();
    size_t CountFor(Endpoint* endpoint);

private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

// Runs `body` (when set) inside the connect callback.
class ScriptedConnectHandler : public ConnectHandler {
public:
    void OnConnect(Endpoint* endpoint, Property& p) override {
        ++calls;
        if (body) body(endpoint, p);
    }
    std::function<void(Endpoint*, Property&)> body;
    int calls = 0;
};

class CountingMessageHandler : public MessageHandler {
public:
    int OnMessage(Message*) override { return ++calls, 0; }
    int calls = 0;
};

class CountingHeartbeatHandler : public HeartbeatHandler {
public:
    explicit CountingHeartbeatHandler(uint32_t period_ms) : period(period_ms) {}
    void SendHBMsg(Endpoint* endpoint) override { sent.push_back(endpoint); }
    uint32_t GetPeriodMilli() override { return period; }
    uint32_t period;
    std::vector<Endpoint*> sent;
};

// Stands in for a TCP engine without its threads: the members its endpoint headers
// point at (transmit pool, blank handlers, kernel stack on loopback, free headers, blank header,
// recycle queue), a drive engine with a control actor whose queues the test reads, and one
// send actor with its job queue. No thread runs; the test plays the control thread.
class EngineFixture {
public:
    explicit EngineFixture(uint32_t header_count = 8);
    ~EngineFixture();

    // As the engine's connect entry: a free header, an endpoint object on it and its connect
    // set-up with the fixture's handlers. Null when set-up fails (error text set). Nothing is
    // registered and no connect task queued.
    TcpEndpoint* NewEndpoint(const Property& p);
    // A connect property for `port` on loopback.
    static Property ConnectProperty(uint16_t port = 9);

    // As the control thread after a failed or ended connection.
    static void Release(EndpointHeader* h);
    // As the control thread's delete pass: the object leaves its header, the last one takes
    // the header back to the free pool, and the object is recycled.
    void DestroyEndpoint(TcpEndpoint* endpoint);
    // As the drive engine handing an established connection to the fixture's send actor.
    void MakeIdle(EndpointHeader* h);

    std::vector<TcpEndpoint*> TakeDeletes();
    std::vector<ConnectTask*> TakeConnects();
    std::vector<EndpointHeader*> TakeJobs();
    // Events the actors posted (the caller deletes them).
    std::vector<ControlActor::EventEntry> TakeEvents();

    TcpEngineImpl engine;
    DriveEngine drive{&engine};
    ControlActor control{&drive};
    SendActor actor{&drive};
    RecordingEventHandler events;
    ScriptedConnectHandler connects;

private:
    std::vector<std::unique_ptr<EndpointHeader>> headers_;
};

// A listener on loopback that completes a header's connect and keeps the accepted side.
class LoopbackPeer {
public:
    LoopbackPeer();
    ~LoopbackPeer();
    uint16_t port() const { return listener_->port; }
    // Connects the header's socket and accepts it; the accepted socket, or null.
    verbs::ITcpEndpoint* Complete(EndpointHeader* h);

private:
    verbs::ITcpStack* stack_;
    verbs::ITcpAcceptor* listener_;
    std::vector<verbs::ITcpEndpoint*> accepted_;
};

}  // namespace test
}  // namespace io_engine
}  // namespace tuk_impl
