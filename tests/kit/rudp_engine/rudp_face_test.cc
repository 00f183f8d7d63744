/*
 * Exercises the public engine and endpoint handles against the implementation behind them. The
 * first test covers the static calls, the buffer limits and one engine's start and stop. The
 * second fills in an endpoint record by hand and reads it back through the public accessors. The
 * last connects two running engines over loopback, and there results arrive through recording
 * handlers, so the test waits on a handler before it reads what was collected.
 */
#include "kit/rudp_engine/rudp_face.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/rudp_engine/endpoint.h"
#include "kit/rudp_engine/udp_engine_impl.h"
#include "tests/kit/rudp_engine/loopback_engines.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/rudp_test_config.h"

namespace tuk_impl {
namespace rudp {
namespace rudp_face_test {

using testing::LogRecorder;
using testing::RecordingHandler;
using testing::TestEngine;

// The public handle is the engine's own object: the same address both ways.
template <class Public, class Impl>
void ExpectSameObject(Public* pub, Impl* impl) {
    // Comparing as void* looks at the raw addresses; a typed comparison would first convert one
    // side and hide an offset between base and derived.
    EXPECT_EQ(static_cast<void*>(pub), static_cast<void*>(impl));
    EXPECT_EQ(static_cast<Impl*>(pub), impl);
    EXPECT_EQ(static_cast<Public*>(impl), pub);
}

TEST(RudpFaceTest, EngineStaticsAndOperationsReachTheEngine) {
    std::string empty, loopback = "127.0.0.1";
    EXPECT_EQ(tuk::rudp::UdpEngine::GetStackType(empty), 0);
    EXPECT_EQ(tuk::rudp::UdpEngine::GetStackType(loopback), 1);

    LogRecorder log;
    Property no_ip = zor_test::SmallEngineProperty("");
    // A failed Create returns null and leaves its reason in GetLastError, so the text is read
    // before another call can replace it.
    EXPECT_EQ(tuk::rudp::UdpEngine::Create(no_ip), nullptr);
    EXPECT_STREQ(tuk::rudp::UdpEngine::GetLastError(), "message ip must be set");
    tuk::rudp::UdpEngine::Destroy(nullptr);

    Property p = zor_test::SmallEngineProperty();
    tuk::rudp::UdpEngine* engine = tuk::rudp::UdpEngine::Create(p);
    ASSERT_NE(engine, nullptr) << tuk::rudp::UdpEngine::GetLastError();
    // static_cast trusts the pointer's type, while dynamic_cast checks at run time that Create
    // really made a UdpEngineImpl.
    auto* impl = dynamic_cast<UdpEngineImpl*>(static_cast<UdpEngine*>(engine));
    ASSERT_NE(impl, nullptr);
    ExpectSameObject(engine, static_cast<UdpEngine*>(impl));

    EXPECT_EQ(engine->GetTxRingBufNum(), impl->GetTxRingBufNum());
    EXPECT_EQ(engine->GetRxRingBufNum(), impl->GetRxRingBufNum());
    // The comparisons above would also pass if both sides were wrong together, so the number
    // itself is pinned here.
    EXPECT_EQ(engine->GetTxRingBufNum(), 64u);
    for (bool lite : {false, true}) {
        char* buffer = lite ? engine->NewLiteBuffer(100) : engine->NewBuffer(100);
        EXPECT_NE(buffer, nullptr) << lite;
        engine->DeleteBuffer(buffer);
    }
    // Longer than any message: refused with a reason rather than taken from the heap.
    EXPECT_EQ(engine->NewBuffer(1048577), nullptr);
    EXPECT_STREQ(tuk::rudp::UdpEngine::GetLastError(),
                 "The size of alloc Memory must <= 1048576, now alloc size is 1048577");
    // The largest 32-bit length: adding even 1 wraps to 0, so a limit checked after such a sum
    // would let it through.
    EXPECT_EQ(engine->NewBuffer(0xFFFFFFFFu), nullptr);
    // Exactly 1048576 is still allowed; the 1048577 refused above is the first length past the
    // limit.
    char* longest = engine->NewBuffer(1048576);
    EXPECT_NE(longest, nullptr);
    engine->DeleteBuffer(longest);

    engine->Start(p);
    // Saw looks once without waiting, so the line must already be logged when Start returns. The
    // same goes for Stop below.
    EXPECT_TRUE(log.Saw("start manager thread ..."));
    std::string indicators;
    EXPECT_EQ(engine->CollectIndicator(indicators), 0);
    EXPECT_NE(indicators.find("\"UdpEngine\""), std::string::npos) << indicators;
    engine->Stop();
    EXPECT_TRUE(log.Saw("stop manager thread"));
    tuk::rudp::UdpEngine::Destroy(engine);
}

TEST(RudpFaceTest, EndpointIsTheEngineRecordAndItsAccessorsForward) {
    std::unique_ptr<TestEngine> engine(new TestEngine);
    engine->ctrl_ip_ = "127.0.0.1";
    engine->ctrl_port_ = 40001;
    engine->data_port_ = 40002;
    EndpointImpl record;
    record.engine = engine.get();
    // Wider than 32 bits on purpose: an accessor that cut the id would return 0x34567890.
    record.conn_id = 0x1234567890ull;
    // Address and port are stored in network byte order and the accessors must convert them. On a
    // little-endian machine htons(4242) holds 37392, yet 4242 is expected back.
    record.peer_data_ip = inet_addr("10.1.2.3");
    record.peer_data_port = htons(4242);

    // What handlers receive is the record itself.
    tuk::rudp::Endpoint* ep = PublicEndpoint(&record);
    ExpectSameObject(ep, static_cast<Endpoint*>(&record));
    EXPECT_EQ(ep->EndpointId(), 0x1234567890ull);
    EXPECT_EQ(ep->remote_ip(), "10.1.2.3");
    EXPECT_EQ(ep->remote_data_port(), 4242);
    EXPECT_EQ(ep->remote_ctrl_port(), 0);  // no connection holds the id
    // Compares addresses, so the accessor has to return a reference to the engine's own string and
    // not a copy.
    EXPECT_EQ(&ep->local_ip(), &engine->ctrl_ip_);
    EXPECT_EQ(ep->local_ctrl_port(), 40001);
    EXPECT_EQ(ep->local_data_port(), 40002);
}

// Engines made through the face, stopped before the handlers they call go away.
struct FaceEngineDeleter {
    // unique_ptr skips its deleter when it holds null, so a failed Create does not get here.
    void operator()(tuk::rudp::UdpEngine* e) const { tuk::rudp::UdpEngine::Destroy(e); }
};
using FaceEnginePtr = std::unique_ptr<tuk::rudp::UdpEngine, FaceEngineDeleter>;

uint16_t ControlPort(tuk::rudp::UdpEngine* e) {
    // The casts are unchecked, so e must be a non-null engine that came from Create.
    return static_cast<UdpEngineImpl*>(static_cast<UdpEngine*>(e))->ctrl_port_;
}

// Two engines on loopback driven through the public face only: connect, every send form one
// way, a reply the other way, and the close. Lite frames are for the order path's peer: an
// engine acknowledges them and passes them over.
TEST(RudpFaceTest, ConnectSendReceiveAndCloseThroughTheFace) {
    // Locals are destroyed in reverse order, so both engines are gone before the handlers they
    // hold callbacks to. Keep these declarations first.
    RecordingHandler server_h, client_h;
    auto make = [](RecordingHandler& h, bool accept) {
        Property p = zor_test::SmallEngineProperty();
        testing::PutQuickTimers(p);
        testing::PutHandlers(p, h, accept);
        FaceEnginePtr e(tuk::rudp::UdpEngine::Create(p));
        // ASSERT_NE cannot be used in a lambda that returns a value, so a null engine is passed
        // out and the ASSERT_TRUE after both calls ends the test.
        EXPECT_NE(e, nullptr) << tuk::rudp::UdpEngine::GetLastError();
        if (e) e->Start(p);
        return e;
    };
    FaceEnginePtr server = make(server_h, true);
    FaceEnginePtr client = make(client_h, false);
    ASSERT_TRUE(server && client);

    // The same property is used twice: with an address but no port Connect must fail, and once the
    // port is added it must succeed.
    Property to;
    to.SetValue("RemoteIp", "127.0.0.1");
    EXPECT_EQ(client->Connect(to), nullptr);
    EXPECT_STREQ(tuk::rudp::UdpEngine::GetLastError(), "invalid remote address");
    to.SetValue("RemotePort", static_cast<int>(ControlPort(server.get())));
    tuk::rudp::Endpoint* ep = client->Connect(to);
    ASSERT_NE(ep, nullptr) << tuk::rudp::UdpEngine::GetLastError();
    // connects()[0] is read on both handlers further down, so each must have reported a connection
    // first.
    ASSERT_TRUE(client_h.WaitConnects(1));
    ASSERT_TRUE(server_h.WaitConnects(1));
    EXPECT_EQ(PublicEndpoint(client_h.connects()[0]), ep);
    EXPECT_EQ(ep->remote_ip(), "127.0.0.1");
    EXPECT_EQ(ep->remote_ctrl_port(), ControlPort(server.get()));
    EXPECT_EQ(ep->local_ctrl_port(), ControlPort(client.get()));

    // lite picks the buffer allocator and marks the text as not expected at the server; in_place
    // marks forms whose data must already lie in a buffer taken from the engine.
    struct Send {
        const char* text;
        bool lite;
        std::function<int(const char*, unsigned)> send;
        bool in_place;
    };
    const std::vector<Send> sends = {
        {"copy", false, [&](const char* d, unsigned n) { return ep->send_msg(d, n); }, false},
        {"lite", true, [&](const char* d, unsigned n) { return ep->SendLiteMsg(d, n); }, false},
        {"zero safe", false,
         [&](const char* d, unsigned n) { return ep->send_msg_zero_copy_safe(d, n); }, true},
        {"zero unsafe", false,
         [&](const char* d, unsigned n) { return ep->send_msg_zero_copy_unsafe(d, n); }, true},
        {"lite zero safe", true,
         [&](const char* d, unsigned n) { return ep->send_lite_msg_zero_copy_safe(d, n); }, true},
        {"lite zero unsafe", true,
         [&](const char* d, unsigned n) { return ep->send_lite_msg_zero_copy_unsafe(d, n); }, true},
    };
    std::vector<std::string> delivered;
    for (const Send& s : sends) {
        // The length leaves out the terminating zero, so "copy" travels as 4 bytes.
        const unsigned n = static_cast<unsigned>(strlen(s.text));
        const char* data = s.text;
        if (s.in_place) {
            char* b = s.lite ? client->NewLiteBuffer(n) : client->NewBuffer(n);
            ASSERT_NE(b, nullptr) << s.text;
            memcpy(b, s.text, n);
            data = b;
        }
        EXPECT_EQ(s.send(data, n), 0) << s.text;
        // Three of the six rows end up here: "copy", "zero safe" and "zero unsafe", in sending
        // order.
        if (!s.lite) delivered.push_back(s.text);
    }
    ep->SendWarm();  // a warm-up frame reaches no handler
    ASSERT_TRUE(server_h.WaitUntil([&] { return server_h.message_count() >= delivered.size(); }));
    std::vector<std::string> received;
    for (const auto& m : server_h.messages()) received.push_back(m.bytes);
    // Checks order as well as content: a "lite" text delivered between "copy" and "zero safe"
    // would break the match.
    EXPECT_EQ(received, delivered);

    tuk::rudp::Endpoint* peer = PublicEndpoint(server_h.connects()[0]);
    EXPECT_EQ(peer->send_msg("reply", 5), 0);
    ASSERT_TRUE(client_h.WaitUntil([&] { return client_h.message_count() >= 1; }));
    EXPECT_EQ(client_h.messages()[0].bytes, "reply");

    // The close is confirmed by the event at the client's handler, and ep is not used after this
    // call.
    ep->Close(0);
    EXPECT_TRUE(client_h.WaitEvent(EventEpClosed().type()));
}

}  // namespace rudp_face_test
}  // namespace rudp
}  // namespace tuk_impl
