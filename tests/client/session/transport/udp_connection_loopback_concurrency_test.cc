// The reliable-UDP connection over the kit's engine with several threads at it: senders on the
// three paths while the gateway pushes, every byte dump written, then the connection destroyed
// while the gateway's frames still come in.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/session/transport/udp_connection_impl.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/loopback_rig.h"
#include "tests/client/session/recording_handlers.h"
#include "tests/client/session/tcp_loopback.h"

namespace zor::api::impl {
namespace udp_connection_loopback_concurrency_test {

using zor_test::gateway_sim::GatewaySimulator;

bool Eventually(const std::function<bool()>& done) {
    return zor_test::WaitUntil(done, std::chrono::seconds(5));
}

std::string BusinessFrame(uint32_t type, char fill) {
    std::string f(36, fill);
    vob::StoreBE<uint32_t>(f.data(), type);
    vob::StoreBE<uint16_t>(f.data() + 4, 8);
    std::memset(f.data() + 6, 0, 6);
    vob::StoreBE<uint32_t>(f.data() + 12, 16);
    return f;
}

TEST(UdpConnectionLoopbackConcurrencyTest, SendersOnEveryPathWhileTheGatewayPushesThenDestroy) {
    constexpr int kThreads = 3;
    constexpr int kSends = 40;
    constexpr int kPushes = 100;
    zor_test::LoopbackRig rig;
    ASSERT_TRUE(rig.server().running()) << rig.server().error();
    zor_test::CaptureLogSink log;  // every level: the byte dumps are made too
    GatewaySimulator gateway;
    rig.server().SetGateway(&gateway);
    zor_test::RecordingEvents events;
    zor_test::RecordingMessages messages;
    auto connection = std::make_unique<UDPConnectionImpl>(&rig.engine());
    Connection::InitParam param = zor_test::LoopbackRig::Param(&events, &messages);
    param.threshold_num = 4096;  // every send of the test may be in flight at once
    ASSERT_EQ(connection->Init(param), 0);
    ASSERT_EQ(connection->Connect({"127.0.0.1", rig.server().port(), 5000}), 0) << log.All();
    // The gateway's side is accepted a moment after ours is connected; a push before that has
    // no connection to go to.
    ASSERT_TRUE(Eventually([&] { return gateway.open_connections() == 1; }));
    zor_test::RecordingTimePoints points;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string frame = BusinessFrame(8000097, static_cast<char>('a' + t));
            for (int i = 0; i < kSends; ++i) {
                ASSERT_EQ(connection->Send(frame.data(), frame.size()), 0);
                ASSERT_EQ(connection->SendLite(frame.data(), frame.size()), 0);
                char* buffer = connection->NewLiteBuffer(frame.size());
                ASSERT_NE(buffer, nullptr);
                std::memcpy(buffer, frame.data(), frame.size());
                ASSERT_EQ(connection->SendMsgZeroCopy(buffer, frame.size()), 0);
                connection->DeleteBuffer(buffer);  // sent in place, it stays ours
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < kPushes; ++i) gateway.Push(1, BusinessFrame(8000098, 'p'));
    });
    for (auto& t : threads) t.join();

    EXPECT_EQ(connection->sent_msg_count(), 3u * kThreads * kSends);
    // Single frames are for the FPGA path: a peer engine takes them without handing them up.
    EXPECT_TRUE(Eventually([&] { return gateway.received().size() == size_t{kThreads} * kSends; }));
    EXPECT_TRUE(Eventually([&] { return messages.messages().size() == size_t{kPushes}; }));
    size_t ends = 0;
    for (const auto& p : points.points()) ends += p.tag.rfind("A2e", 0) == 0;
    EXPECT_EQ(ends, size_t{kThreads} * kSends);

    // Destroyed while the gateway still pushes: the engine's deliveries end before it returns.
    std::atomic<bool> pushing{true};
    std::thread pusher([&] {
        while (pushing.load()) {
            gateway.Push(1, BusinessFrame(8000098, 'q'));
            usleep(50);
        }
    });
    EXPECT_TRUE(Eventually([&] { return messages.messages().size() > size_t{kPushes}; }));
    connection.reset();
    pushing.store(false);
    pusher.join();
    rig.server().SetGateway(nullptr);
}

}  // namespace udp_connection_loopback_concurrency_test
}  // namespace zor::api::impl
