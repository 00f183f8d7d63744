// The connection's engine wrapper over the kit's own reliable-UDP engine on loopback: the
// stack probe, one engine for every connection, and an address the engine cannot use.

#include <gtest/gtest.h>

#include <string>

#include "client/session/transport/udp_connection_impl.h"
#include "tests/client/session/capture_log_sink.h"

namespace zor::api::impl {
namespace kit_engine_test {

TEST(KitEngineTest, LoopbackHasAKernelStackAndNoEfvi) {
    EXPECT_TRUE(SupportRudpAnyStack(KitRudp(), "127.0.0.1"));
    EXPECT_FALSE(SupportRudpEfvi(KitRudp(), "127.0.0.1"));
    EXPECT_FALSE(SupportRudpAnyStack(KitRudp(), ""));
}

TEST(KitEngineTest, ConnectionsShareOneKitEngineStartedByTheFirst) {
    zor_test::CaptureLogSink log;
    UDPEngine engine(KitRudp());
    Connection::InitParam param;
    param.local_ip = "127.0.0.1";
    param.rx_ring_buffer_num = 64;
    param.tx_ring_buffer_num = 64;
    param.history_msg_pool_num = 1;  // the history memory is the bulk of an engine
    UDPConnectionImpl first(&engine);
    ASSERT_EQ(first.Init(param), 0) << log.All();
    RudpKit::Engine* kit_engine = engine.engine();
    ASSERT_NE(kit_engine, nullptr);
    EXPECT_NE(log.All().find("Init. currect stack_type is : 1"), std::string::npos);
    EXPECT_NE(log.All().find("Init. currect rx_ring_buffer_num is : "), std::string::npos);

    param.rx_ring_buffer_num = 128;
    UDPConnectionImpl second(&engine);
    EXPECT_EQ(second.Init(param), 0);
    EXPECT_EQ(engine.engine(), kit_engine);
    EXPECT_EQ(first.local_ip(), "");  // no endpoint yet
    EXPECT_EQ(first.NewLiteBuffer(64), nullptr);
}

TEST(KitEngineTest, AnAddressWithoutAnInterfaceFailsInit) {
    zor_test::CaptureLogSink log;
    UDPEngine engine(KitRudp());
    Connection::InitParam param;
    param.local_ip = "192.0.2.1";
    UDPConnectionImpl connection(&engine);
    EXPECT_EQ(connection.Init(param), -1);
    EXPECT_EQ(engine.engine(), nullptr);
    EXPECT_NE(log.All().find("Create UDPEngine Failed, what: "), std::string::npos);
    EXPECT_NE(log.All().find("RUDPEngine Init Fail, error_code : -1"), std::string::npos);
}

}  // namespace kit_engine_test
}  // namespace zor::api::impl
