// The TCP engine through the kit's public face: the client side below is written against tuk::
// names only, as an application would; the server side is a plain test engine.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/tcp_engine/endpoint.h"
#include "kit/tcp_engine/event.h"
#include "kit/tcp_engine/handlers.h"
#include "kit/tcp_engine/message.h"
#include "kit/tcp_engine/tcp_engine.h"
#include "tests/kit/tcp_engine/live_engine.h"

namespace io_engine_face_test {

namespace pub = tuk::io_engine;
namespace impl = tuk_impl::io_engine;
using impl::test::WaitFor;

// A public handle is the engine's own object, and a public handler is called through the very
// class the engine calls.
static_assert(std::is_same<pub::TcpEngine, impl::TcpEngine>::value, "engine");
static_assert(std::is_same<pub::Endpoint, impl::Endpoint>::value, "endpoint");
static_assert(std::is_same<pub::Message, impl::Message>::value, "message head");
static_assert(std::is_same<pub::Event, impl::Event>::value, "event");
static_assert(std::is_same<pub::EventHandler, impl::EventHandler>::value &&
                  std::is_same<pub::ConnectHandler, impl::ConnectHandler>::value &&
                  std::is_same<pub::MessageHandler, impl::MessageHandler>::value &&
                  std::is_same<pub::HeartbeatHandler, impl::HeartbeatHandler>::value,
              "handlers");

TEST(IoEngineFaceTest, MessageAccessorsWorkOnTheHead) {
    pub::TcpEngine* engine = pub::TcpEngine::Create(impl::test::TestEngineProperty());
    ASSERT_NE(engine, nullptr) << pub::TcpEngine::GetLastError();
    pub::Message* m = engine->NewMessage(100);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->data_len(), 0u);
    EXPECT_EQ(m->free_size(), 100u);
    memset(m->data(), 'a', 40);
    m->set_data_len(40);
    EXPECT_EQ(m->data_len(), 40u);
    EXPECT_EQ(m->free_size(), 60u);
    EXPECT_EQ(m->const_data(), m->data());
    engine->DeleteMessage(m);
    pub::TcpEngine::Destroy(engine);

    // A received message of 100 bytes whose first message, of 70, was handled; 12 more bytes
    // complete the next one.
    alignas(impl::MessageImpl) char block[sizeof(impl::MessageImpl) + 100];
    pub::Message* r = impl::MessageImpl::Construct(block, 100, impl::MessageImpl::kReceived);
    for (int i = 0; i < 100; ++i) r->data()[i] = static_cast<char>(i);
    r->set_data_len(100);
    r->set_follow_up(70, 12);
    EXPECT_EQ(r->data_len(), 30u);
    EXPECT_EQ(r->data(), r->buffer + 70);
    EXPECT_EQ(r->data()[0], 70);
    EXPECT_EQ(r->ref_count.load(), 12);
    EXPECT_EQ(r->free_size(), 0u);
    // The end index, not a length from the start.
    r->set_data_len(100);
    EXPECT_EQ(r->data_len(), 30u);
    r->set_data_len(90);
    EXPECT_EQ(r->data_len(), 20u);
}

// Frames of a 4-byte little-endian total length and a text.
std::string Frame(const std::string& text) { return impl::test::Frame(text); }

// The application's side: connect, frame its own messages with set_follow_up, heartbeats.
class Texts {
public:
    void Add(const std::string& t) {
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.push_back(t);
    }
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }
    bool Has(const std::string& t) {
        for (const std::string& s : Get()) {
            if (s == t) return true;
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

class AppMessages : public pub::MessageHandler {
public:
    int OnMessage(pub::Message* m) override {
        const char* d = m->const_data();
        const uint32_t n = m->data_len();
        uint32_t used = 0;
        while (n - used >= 4) {
            uint32_t total = 0;
            memcpy(&total, d + used, 4);
            if (n - used < total) {
                m->set_follow_up(used, static_cast<int>(total - (n - used)));
                return 1;
            }
            texts.Add(std::string(d + used + 4, total - 4));
            used += total;
        }
        if (used == n) return 0;
        m->set_follow_up(used, -1);
        return 1;
    }
    Texts texts;
};

class AppHeartbeat : public pub::HeartbeatHandler {
public:
    void SendHBMsg(pub::Endpoint* ep) override {
        const std::string hb = Frame("hb");
        pub::Message* m = ep->NewMessage(static_cast<uint32_t>(hb.size()));
        memcpy(m->data(), hb.data(), hb.size());
        m->set_data_len(static_cast<uint32_t>(hb.size()));
        if (ep->SendMsgUnblock(m) != 0) ep->DeleteMessage(m);
    }
    uint32_t GetPeriodMilli() override { return 10; }
};

class AppConnect : public pub::ConnectHandler {
public:
    void OnConnect(pub::Endpoint* ep, tuk::Property& p) override {
        p.SetValue("MessageHandler", tuk::Pointer(static_cast<pub::MessageHandler*>(messages)));
        connected = ep;
    }
    AppMessages* messages = nullptr;
    std::atomic<pub::Endpoint*> connected{nullptr};
};

class AppEvents : public pub::EventHandler {
public:
    void OnEvent(pub::Endpoint*, pub::Event* e) override { texts.Add(e->what()); }
    Texts texts;
};

TEST(IoEngineFaceTest, ConnectSendReceiveAndCloseThroughTheFace) {
    // Server: an engine that echoes every framed message.
    impl::test::LengthTemplate framing;
    impl::test::RecordingHandler server_messages;
    server_messages.echo = true;
    impl::test::AcceptScript accept;
    accept.body = impl::test::Deliver(&server_messages, &framing);
    impl::test::EventLog server_events;
    pub::TcpEngine* server = pub::TcpEngine::Create(impl::test::TestEngineProperty());
    ASSERT_NE(server, nullptr) << pub::TcpEngine::GetLastError();
    const uint16_t port = impl::test::UnusedPort();
    ASSERT_NE(server->Accept(impl::test::ListenOn(port, &accept, &server_events)), nullptr);

    AppMessages messages;
    AppHeartbeat heartbeat;
    AppConnect connect;
    connect.messages = &messages;
    AppEvents events;
    pub::TcpEngine* client = pub::TcpEngine::Create(impl::test::TestEngineProperty());
    ASSERT_NE(client, nullptr);

    tuk::Property refused;
    refused.SetValue("RemoteIp", "127.0.0.1");
    refused.SetValue("ConnectHandler", tuk::Pointer(static_cast<pub::ConnectHandler*>(&connect)));
    refused.SetValue("EventHandler", tuk::Pointer(static_cast<pub::EventHandler*>(&events)));
    EXPECT_EQ(client->Connect(refused), nullptr);
    EXPECT_STREQ(pub::TcpEngine::GetLastError(), "remote address <127.0.0.1:0> is invalid");

    tuk::Property p = refused;
    p.SetValue("RemotePort", port);
    p.SetValue("HeartbeatHandler", tuk::Pointer(static_cast<pub::HeartbeatHandler*>(&heartbeat)));
    pub::Endpoint* ep = client->Connect(p);
    ASSERT_NE(ep, nullptr) << pub::TcpEngine::GetLastError();
    ASSERT_TRUE(WaitFor([&] { return ep->IsReady(); }));
    EXPECT_TRUE(WaitFor([&] { return connect.connected.load() == ep; }));
    EXPECT_EQ(ep->remote_ip(), "127.0.0.1");
    EXPECT_EQ(ep->remote_port(), port);
    EXPECT_EQ(ep->local_ip(), "127.0.0.1");
    EXPECT_NE(ep->local_port(), 0);
    int context = 0;
    ep->set_private_ctx(&context);
    EXPECT_EQ(ep->private_ctx(), &context);

    // One message sent, echoed and cut out again by the application's own framing; the fan-out
    // form with one endpoint too.
    for (const std::string text : {"hello", "fan-out"}) {
        const std::string bytes = Frame(text);
        pub::Message* m = ep->NewMessage(static_cast<uint32_t>(bytes.size()));
        ASSERT_NE(m, nullptr);
        memcpy(m->data(), bytes.data(), bytes.size());
        m->set_data_len(static_cast<uint32_t>(bytes.size()));
        const int sent = text == "hello" ? ep->SendMsgBlock(m) : pub::Endpoint::SendMsg({ep}, m);
        ASSERT_EQ(sent, 0) << text;
        EXPECT_TRUE(WaitFor([&] { return messages.texts.Has(text); })) << text;
    }
    // The echo can come back before the sending thread has taken the message off the queue;
    // a heartbeat may be queued for a moment too.
    EXPECT_TRUE(WaitFor([&] { return ep->GetPendingMsg([](pub::Message*) { return 9; }) == 0; }))
        << "all were sent";
    // The public heartbeat handler is asked for heartbeats on the idle connection.
    EXPECT_TRUE(WaitFor([&] {
        for (const std::string& s : server_messages.Messages()) {
            if (s == Frame("hb")) return true;
        }
        return false;
    }));

    std::string indicators;
    client->CollectIndicator(indicators);
    EXPECT_FALSE(indicators.empty());
    ep->Close(0);
    EXPECT_TRUE(WaitFor([&] { return events.texts.Has("endpoint is closed"); }));
    pub::TcpEngine::Destroy(client);
    pub::TcpEngine::Destroy(server);
}

}  // namespace io_engine_face_test
