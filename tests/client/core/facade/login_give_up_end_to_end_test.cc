// A Login that nothing answers gives up as soon as its last try has failed: the pause between
// tries is not taken after the last one. Over TCP a closed loopback port refuses the connect at
// once, so two tries take one pause; over reliable UDP each connect waits its timeout first.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/client/core/facade/loopback_gateway.h"
#include "tests/support/udp_peer.h"
#include "zor_zovuv_ori/zor_error_code.h"

namespace zor_test {
namespace login_give_up_end_to_end_test {

using namespace std::chrono_literals;
namespace zz = zor::zovuv_ori;
using Clock = std::chrono::steady_clock;

// A loopback TCP port nobody listens on.
uint16_t ClosedTcpPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class LoginGiveUp : public ::testing::TestWithParam<Transport> {};

TEST_P(LoginGiveUp, TheLastFailedTryEndsTheLoginWithoutAPause) {
    constexpr auto kInterval = 1000ms;
    constexpr auto kTimeout = 200ms;
    const bool tcp = GetParam() == Transport::kTcp;
    const uint16_t port = tcp ? ClosedTcpPort() : FreeUdpPort();
    zor::api::PropertiesImpl properties = LoopbackFacadeProperties(port);
    if (!tcp) {
        // The keys LoopbackGateway gives a reliable-UDP client, with nobody behind the port.
        for (const auto& [key, value] :
             Settings{{"connection_protocol", "1"},
                      {"bind_ip_address", "127.0.0.1"},
                      {"1_is_use_udpengine", "1"},
                      {"3_is_rudp_ack_thread_filled_cpu", "0"},
                      {"1_history_msg_pool_num", "1"},
                      {"233_rx_ring_buffer_num", "64"},
                      {"377_tx_ring_buffer_num", "64"}}) {
            properties.SetValue(key, value);
        }
    }
    properties.SetValue("1_max_try_times", "2");
    properties.SetValue("2_max_try_interval_milli", std::to_string(kInterval.count()));
    properties.SetValue("3_connect_timeout_milli", std::to_string(kTimeout.count()));
    CaptureLogSink log;
    CapturingRecorder recorder;
    RecordingQuantHandler app;
    auto facade = std::make_unique<zz::BusinessFacade>(properties, &recorder, &app, 1);
    LoginPropertyPtr login(zz::ZORLoginProperty::NewMessage());
    login->SetUserId("C001");
    login->SetPassword(kLoopbackCustomerPassword);
    login->SetLoginMode(1);
    login->SetBranchId("B01");

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(facade->proxy_client()->Login(login.get()), zz::ZORErrorCode::kConnectFailed);
    const Clock::duration took = Clock::now() - start;

    // One pause between the two tries; over reliable UDP the last connect's timeout after it.
    EXPECT_GE(Ms(took), Ms(kInterval)) << log.All();
    const auto last_try = tcp ? 0ms : kTimeout;
    EXPECT_LT(Ms(took), Ms(kInterval + last_try + Scaled(500ms))) << log.All();
    EXPECT_NE(log.All().find("Establish Failure: gave up after 2 tries"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Transports, LoginGiveUp,
                         ::testing::Values(Transport::kTcp, Transport::kRudp), TransportName);

}  // namespace login_give_up_end_to_end_test
}  // namespace zor_test
