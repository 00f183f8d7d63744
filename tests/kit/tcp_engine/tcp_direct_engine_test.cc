#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kit/tcp_engine/drive_engine.h"
#include "kit/tcp_engine/tcp_engine.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "kit/tcp_engine/verbs/stack.h"
#include "tests/kit/tcp_engine/live_engine.h"
#include "tests/support/child.h"

// Engines over the TCPDirect layer: each case runs in a process of its own with the stand-in
// library on the library path (the library is looked up once per process).
namespace tuk_impl {
namespace io_engine {
namespace tcp_direct_engine_test {

using test::AcceptScript;
using test::ConnectScript;
using test::Deliver;
using test::EventLog;
using test::Frame;
using test::LengthTemplate;
using test::ListenOn;
using test::RecordingHandler;
using test::SendBytes;
using test::UnusedPort;
using test::WaitFor;

zor_test::ChildResult RunWithStandIn(const std::string& test, const char* dir,
                                     zor_test::EnvList env = {}) {
    env.push_back({"LD_LIBRARY_PATH", dir});
    env.push_back({"ZFSI_CHECK_THREAD", "1"});
    return zor_test::RunSelf("TcpDirectEngineTest." + test, env);
}

// Which stack an address gets, by what the library does.
TEST(TcpDirectEngineTest, StackTypeFollowsTheLibrary) {
    if (zor_test::InChild()) GTEST_SKIP();
    struct Case {
        const char* name;
        const char* dir;
        zor_test::EnvList env;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"stand-in", ZF_STANDIN_DIR, {}, "1"},
        {"only pio 0 allocates", ZF_STANDIN_DIR, {{"ZFSI_STACK_FAIL", "ct,pio1"}}, "1"},
        {"no allocation", ZF_STANDIN_DIR, {{"ZFSI_STACK_FAIL", "all"}}, "0"},
        {"init fails", ZF_STANDIN_DIR, {{"ZFSI_INIT_FAIL", "1"}}, "0"},
        {"an entry point missing", ZF_STANDIN_LACKING_DIR, {}, "0"},
        {"no library", "/nonexistent", {}, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zor_test::EnvList env = c.env;
        env.push_back({"ZF_EXPECT_STACK", c.expected});
        const zor_test::ChildResult r = RunWithStandIn("ChildStackType", c.dir, env);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    }
}

TEST(TcpDirectEngineTest, ChildStackType) {
    ZOR_CHILD_ONLY();
    const int expected = std::atoi(std::getenv("ZF_EXPECT_STACK"));
    EXPECT_EQ(tuk::io_engine::TcpEngine::GetStackType("127.0.0.1"), expected);
    EXPECT_EQ(tuk::io_engine::TcpEngine::GetStackType("127.0.0.1"), expected) << "asked again";
}

TEST(TcpDirectEngineTest, EchoOverTheDrivenStack) {
    if (zor_test::InChild()) GTEST_SKIP();
    const zor_test::ChildResult r =
        RunWithStandIn("ChildEcho", ZF_STANDIN_DIR, {{"ZFSI_ZC_CHUNK", "7"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("two threads"), std::string::npos) << r.err;
}

// Two engines on 127.0.0.1, each on a TCPDirect stack of its own: the server's listens and
// echoes each framed message, the lent buffers cut every few bytes; the client's only
// connects, so nothing but its own driving thread moves its bytes. Then the client closes: the
// server sees the end of the stream.
TEST(TcpDirectEngineTest, ChildEcho) {
    ZOR_CHILD_ONLY();
    Property p = test::TestEngineProperty();
    p.SetValue("MessageIp", "127.0.0.1");
    auto server_engine = std::make_unique<TcpEngineImpl>();
    auto client_engine = std::make_unique<TcpEngineImpl>();
    for (TcpEngineImpl* engine : {server_engine.get(), client_engine.get()}) {
        ASSERT_EQ(engine->Init(p), 0);
        ASSERT_EQ(engine->stack->kind, verbs::ITcpStack::kTcpDirect);
        // One thread drives the stack: a single duplex actor and no other worker.
        const DriveEngine* drive = engine->drive_engine;
        EXPECT_EQ(drive->duplex_actors.size(), 1u);
        EXPECT_TRUE(drive->send_actors.empty());
        EXPECT_TRUE(drive->recv_actors.empty());
    }

    LengthTemplate framing;
    RecordingHandler server_messages, client_messages;
    server_messages.echo = true;
    AcceptScript accept;
    accept.body = Deliver(&server_messages, &framing);
    ConnectScript connect;
    connect.body = Deliver(&client_messages, &framing);
    EventLog server_events, client_events;
    const uint16_t port = UnusedPort();
    ASSERT_NE(server_engine->ToAccept(ListenOn(port, &accept, &server_events)), nullptr);
    TcpEndpoint* client = client_engine->ToConnect(test::ConnectTo(port, &connect, &client_events));
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(WaitFor([&] { return connect.calls.load() == 1 && accept.calls.load() == 1; }));

    const std::vector<std::string> sent = {Frame("ping"), Frame(std::string(300, 'z')), Frame("")};
    for (const std::string& m : sent) ASSERT_EQ(SendBytes(client, m), 0);
    ASSERT_TRUE(WaitFor([&] { return client_messages.count() == sent.size(); }));
    EXPECT_EQ(server_messages.Messages(), sent);
    EXPECT_EQ(client_messages.Messages(), sent);

    client->Close(0);
    EXPECT_TRUE(WaitFor([&] { return !server_events.Events().empty(); }));
    client_engine->Exit();
    server_engine->Exit();
}

}  // namespace tcp_direct_engine_test
}  // namespace io_engine
}  // namespace tuk_impl
