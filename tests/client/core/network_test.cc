#include "client/core/util/network.h"

#include <gtest/gtest.h>

namespace network_test {

TEST(Network, LoopbackInterfaceAndItsAllZeroMac) {
    bool found = false;
    for (const zor::api::NetworkInterface& entry : zor::api::GetNetworkInterfaces()) {
        if (entry.name != "lo") continue;
        found = true;
        EXPECT_EQ(entry.label, "lo");
        EXPECT_EQ(entry.ip, "127.0.0.1");
        EXPECT_EQ(entry.mac, "000000000000");
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(zor::api::GetMacByIp("127.0.0.1"), "000000000000");
    EXPECT_EQ(zor::api::GetMacByIp("127.0.0.254"), "");  // no interface has it
    EXPECT_EQ(zor::api::GetMacByIp(""), "");
}

// No ef_vi or TCPDirect here: loopback has the kernel stacks, which only reliable UDP counts.
TEST(Network, StackChecksOnLoopback) {
    EXPECT_TRUE(zor::api::IsRudpStack("127.0.0.1"));
    EXPECT_FALSE(zor::api::IsEfviStack("127.0.0.1"));
    EXPECT_FALSE(zor::api::IsTcpDirectStack("127.0.0.1"));
    EXPECT_FALSE(zor::api::IsRudpStack(""));
}

}  // namespace network_test
