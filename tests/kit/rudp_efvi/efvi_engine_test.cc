// Whole engines over the ef_vi socket and the stand-in, inside a network namespace with a veth
// pair (loopback has no ARP entries for the socket to put in its frames): two ef_vi engines,
// an ef_vi engine with a kernel-socket one, in DMA and CTPIO mode, with CTPIO sends aborted,
// and with frames lost. Each frame's MACs are checked against the veth ends and their
// neighbour entries.
#include <arpa/inet.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/kit/rudp_efvi/efvi_rig.h"
#include "tests/kit/rudp_engine/loopback_engines.h"

namespace tuk_impl {
namespace rudp {
namespace testing {
namespace efvi_engine_test {

TEST(EfviEngineTest, EndToEndInANamespace) {
    struct Run {
        const char* child;
        zor_test::EnvList env;
    };
    const std::vector<Run> runs = {
        {"EfviEngineChild.TwoEfviEngines", {{"EFVI_STANDIN_CTPIO", "0"}}},
        {"EfviEngineChild.TwoEfviEngines", {{"EFVI_STANDIN_CTPIO", "1"}}},
        {"EfviEngineChild.TwoEfviEngines",
         {{"EFVI_STANDIN_CTPIO", "1"}, {"EFVI_STANDIN_TXQ_DEPTH", "4"}}},
        // Every other CTPIO send aborts: its fallback descriptor's frame goes out.
        {"EfviEngineChild.TwoEfviEngines",
         {{"EFVI_STANDIN_CTPIO", "1"}, {"EFVI_STANDIN_CTPIO_ABORT", "2"}}},
        {"EfviEngineChild.TwoEfviEngines", {{"EFVI_STANDIN_DROP_NTH", "9"}}},
        {"EfviEngineChild.EfviWithKernelEngine", {}},
    };
    for (const Run& r : runs) RunOver("ok81", r.child, r.env);
}

std::string Numbered(uint32_t i, size_t size) {
    std::string s = std::to_string(i) + ":";
    s.resize(size < s.size() ? s.size() : size, static_cast<char>('a' + i % 26));
    return s;
}

EnginePtr StartOn(RecordingHandler& h, bool accept, const char* ip, const char* transport) {
    return StartEngine(h, accept, [&](Property& p) {
        PatientConnects(p);
        p.SetValue("MessageIp", ip);
        p.SetValue("TransportType", transport);
    });
}

// Connects client to server, sends every kind of message both ways, and checks each arrives
// once, whole and in order.
void Exchange(const char* server_transport, const char* client_transport) {
    if (!EnterVethNamespace()) GTEST_SKIP() << "no user and network namespaces here";
    RecordingHandler server_h, client_h;
    EnginePtr server = StartOn(server_h, true, "10.77.0.1", server_transport);
    EnginePtr client = StartOn(client_h, false, "10.77.0.2", client_transport);
    ASSERT_TRUE(server && client);
    Property c;
    c.SetValue("RemoteIp", "10.77.0.1");
    c.SetValue("RemotePort", static_cast<int>(Impl(server)->ctrl_port_));
    auto* ep = static_cast<EndpointImpl*>(client->Connect(c));
    ASSERT_NE(ep, nullptr) << UdpEngine::GetLastError();
    ASSERT_TRUE(client_h.WaitConnects(1));
    ASSERT_TRUE(server_h.WaitConnects(1));
    EndpointImpl* back = server_h.connects()[0];

    std::vector<std::string> sent;
    for (size_t size : {0u, 1u, 100u, 1444u, 1445u, 3000u, 20000u}) {
        sent.push_back(Numbered(static_cast<uint32_t>(sent.size()), size));
        const std::string& m = sent.back();
        ASSERT_EQ(
            RetryWhileFull([&] { return ep->send_msg(m.data(), static_cast<unsigned>(m.size())); }),
            0)
            << size;
    }
    for (int i = 0; i < 200; ++i) {
        sent.push_back(Numbered(static_cast<uint32_t>(sent.size()), 40 + i % 300));
        const std::string& m = sent.back();
        ASSERT_EQ(
            RetryWhileFull([&] { return ep->send_msg(m.data(), static_cast<unsigned>(m.size())); }),
            0);
    }
    char* own = client->NewBuffer(600);
    ASSERT_NE(own, nullptr);
    sent.push_back(Numbered(static_cast<uint32_t>(sent.size()), 600));
    std::memcpy(own, sent.back().data(), 600);
    ASSERT_EQ(RetryWhileFull([&] { return ep->send_msg_zero_copy_unsafe(own, 600); }), 0);
    // A lite frame only takes its place in the sequence: acknowledged, not delivered.
    ASSERT_EQ(RetryWhileFull([&] { return ep->SendLiteMsg("lite", 4); }), 0);
    server_h.WaitUntil([&] { return server_h.message_count() >= sent.size(); }, 20000);
    std::vector<std::string> got;
    for (const auto& m : server_h.messages()) got.push_back(m.bytes);
    ASSERT_EQ(got.size(), sent.size()) << (got.empty() ? "" : got.back().substr(0, 20));
    EXPECT_EQ(got, sent);
    const uint32_t last = __atomic_load_n(&ep->now_send_sqn, __ATOMIC_RELAXED);
    EXPECT_TRUE(Eventually([&] { return ep->acked_sqn.load() == last; }, 10000));

    // And back.
    const std::string reply = Numbered(7, 2500);
    ASSERT_EQ(RetryWhileFull([&] { return back->send_msg(reply.data(), 2500); }), 0);
    ASSERT_TRUE(client_h.WaitUntil([&] { return client_h.message_count() >= 1; }, 10000));
    EXPECT_EQ(client_h.messages()[0].bytes, reply);
    client.reset();
    server.reset();
    const EfviStandinStats st = Stats();
    EXPECT_EQ(st.bad_frames, 0u);
    EXPECT_EQ(st.bad_posts, 0u);
    EXPECT_EQ(st.tx_rewritten, 0u);
    EXPECT_EQ(st.ctpio_mismatch, 0u);
    EXPECT_GT(st.tx_frames, 0u);
    if (std::getenv("EFVI_STANDIN_CTPIO_ABORT")) {
        EXPECT_GT(st.ctpio_aborts, 0u);
    }
}

TEST(EfviEngineChild, TwoEfviEngines) {
    ZOR_CHILD_ONLY();
    Exchange("EFVI", "EFVI");
}

TEST(EfviEngineChild, EfviWithKernelEngine) {
    ZOR_CHILD_ONLY();
    Exchange("EFVI", "NORMAL");
}

}  // namespace efvi_engine_test
}  // namespace testing
}  // namespace rudp
}  // namespace tuk_impl
