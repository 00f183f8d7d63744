#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/tcp_engine/endpoint_header.h"
#include "kit/tcp_engine/tcp_engine_impl.h"
#include "tests/kit/tcp_engine/live_engine.h"

namespace tuk_impl {
namespace io_engine {
namespace drive_engine_concurrency_test {

using test::Attach;
using test::EventLog;
using test::Frame;
using test::LengthTemplate;
using test::ReadFor;
using test::RecordingHandler;
using test::SocketPair;
using test::TestEngineProperty;
using test::WaitFor;
using test::WriteAll;

// Several senders on one endpoint while its sides park and come back all the time (resident
// times 0), and the peer writing at the same time: nothing is lost, each sender's messages stay
// in order.
class BusyEndpointTest : public ::testing::TestWithParam<bool> {};

TEST_P(BusyEndpointTest, SendersAndPeerLoseNothing) {
    constexpr int kSenders = 4;
    constexpr int kEach = 200;
    RecordingHandler handler;
    LengthTemplate framing;
    EventLog events;
    Property p = TestEngineProperty();
    p.SetValue("UseDuplexIOActor", GetParam());
    TcpEngineImpl engine;
    ASSERT_EQ(engine.Init(p), 0);
    SocketPair pair;
    Property ep;
    ep.SetValue("MessageHandler", static_cast<void*>(&handler));
    ep.SetValue("DecodeTemplate", static_cast<void*>(&framing));
    ep.SetValue("RxMinResidentMicro", 0u);
    ep.SetValue("TxMinResidentMicro", 0u);
    TcpEndpoint* endpoint = Attach(&engine, pair.server, ep, &events);
    ASSERT_NE(endpoint, nullptr);

    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([endpoint, s] {
            for (int i = 0; i < kEach; ++i) {
                const std::string body = std::to_string(s) + ":" + std::to_string(i);
                const std::string frame = Frame(body);
                Message* m = endpoint->NewMessage(static_cast<uint32_t>(frame.size()));
                memcpy(m->data(), frame.data(), frame.size());
                m->set_data_len(static_cast<uint32_t>(frame.size()));
                ASSERT_EQ(endpoint->SendMsgBlock(m), 0);
                if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    }
    std::thread peer_writer([&] {
        for (int i = 0; i < kEach; ++i) WriteAll(pair.client, Frame("peer " + std::to_string(i)));
    });
    // Read every frame back and check each sender's order.
    std::map<int, int> next;
    int frames = 0;
    std::string pending;
    while (frames < kSenders * kEach) {
        const std::string chunk = ReadFor(pair.client, 4);
        ASSERT_EQ(chunk.size(), 4u);
        uint32_t total = 0;
        memcpy(&total, chunk.data(), 4);
        const std::string body = ReadFor(pair.client, total - 4);
        ASSERT_EQ(body.size(), total - 4);
        const int sender = std::stoi(body.substr(0, body.find(':')));
        const int index = std::stoi(body.substr(body.find(':') + 1));
        EXPECT_EQ(index, next[sender]++) << "sender " << sender;
        ++frames;
    }
    for (auto& t : senders) t.join();
    peer_writer.join();
    EXPECT_TRUE(WaitFor([&] { return handler.count() == static_cast<size_t>(kEach); }));
    // The actor releases what a write took just after the write: the peer may read it first.
    EXPECT_TRUE(WaitFor([&] { return endpoint->hdr()->tx_queue->Size() == 0u; }));
}

INSTANTIATE_TEST_SUITE_P(SendAndRecvOrDuplex, BusyEndpointTest, ::testing::Bool());

}  // namespace drive_engine_concurrency_test
}  // namespace io_engine
}  // namespace tuk_impl
