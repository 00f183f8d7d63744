#include "kit/tcp_engine/local_ports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kit/tcp_engine/error_info.h"
#include "kit/tcp_engine/verbs/endpoint.h"
#include "kit/tcp_engine/verbs/stack.h"
#include "tests/support/temp_dir.h"

namespace tuk_impl {
namespace io_engine {
namespace local_ports_test {

using verbs::ITcpEndpoint;
using verbs::ITcpStack;

struct SocketDeleter {
    void operator()(ITcpEndpoint* e) const { ITcpEndpoint::Destroy(e); }
};
using Socket = std::unique_ptr<ITcpEndpoint, SocketDeleter>;

// A plain socket bound to `port` on any address, as another program would hold it; -1 when
// the port is taken.
int HoldPort(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Three consecutive ports that nobody holds now.
uint16_t FreeTriple() {
    for (uint16_t base = static_cast<uint16_t>(41000 + (getpid() % 500) * 7); base < 60000;
         base += 97) {
        int fds[3];
        int held = 0;
        for (; held < 3; ++held) {
            fds[held] = HoldPort(static_cast<uint16_t>(base + held));
            if (fds[held] < 0) break;
        }
        for (int i = 0; i < held; ++i) close(fds[i]);
        if (held == 3) return base;
    }
    return 0;
}

class LocalPortsTest : public zor_test::TempDirTest {
protected:
    void SetUp() override {
        stack_ = ITcpStack::Create("");
        wide_range_ = tmp_.Write("range", "1024\t65535\n");
    }
    void TearDown() override {
        ITcpStack::Destroy(stack_);
        for (int fd : held_) close(fd);
    }
    Socket NewSocket() { return Socket(ITcpEndpoint::Create(stack_, false, false)); }
    uint16_t BoundPort(ITcpEndpoint* s) {
        sockaddr_in addr;
        socklen_t len = sizeof addr;
        getsockname(static_cast<verbs::TcpEndpointSk*>(s)->fd(), reinterpret_cast<sockaddr*>(&addr),
                    &len);
        return ntohs(addr.sin_port);
    }

    ITcpStack* stack_ = nullptr;
    std::string wide_range_;
    std::vector<int> held_;
};

TEST_F(LocalPortsTest, ReadsTheSystemRange) {
    unsigned short low = 1, high = 2;
    EXPECT_EQ(GetSysLocalPortRange(low, high, tmp_.Write("r", "32768\t60999\n").c_str()), 0);
    EXPECT_EQ(low, 32768);
    EXPECT_EQ(high, 60999);
    low = 1;
    EXPECT_EQ(GetSysLocalPortRange(low, high, tmp_.File("missing").c_str()), 1);
    EXPECT_EQ(low, 1);                              // untouched
    EXPECT_EQ(GetSysLocalPortRange(low, high), 0);  // the real file
    EXPECT_LE(low, high);
}

TEST_F(LocalPortsTest, PoolIsTheOverlapOfConfiguredAndSystemRanges) {
    const std::string sys = tmp_.Write("sys", "32768 60999");
    const std::string reversed = tmp_.Write("rev", "60999 32768");
    const std::string missing = tmp_.File("none");
    struct Case {
        unsigned short low, high;
        std::string file;
        size_t size;
        unsigned short first, last;
    };
    const std::vector<Case> cases = {
        {5000, 65535, sys, 28232, 32768, 60999},   // everything configured
        {5000, 40000, sys, 7233, 32768, 40000},    // only the high end given
        {40000, 50000, sys, 10001, 40000, 50000},  // inside the system range
        {5000, 65535, reversed, 28232, 32768, 60999},
        {1000, 2000, sys, 0, 0, 0},  // no overlap: an empty pool
        {61000, 65535, sys, 0, 0, 0},
        {5000, 5004, missing, 5, 5000, 5004},  // no system range: as configured
        {6000, 5000, missing, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + "-" + std::to_string(c.high) + " " + c.file);
        LocalPorts ports(c.low, c.high, c.file.c_str());
        ASSERT_EQ(ports.free_ports.size(), c.size);
        if (c.size) {
            EXPECT_EQ(ports.free_ports.front(), c.first);
            EXPECT_EQ(ports.free_ports.back(), c.last);
        }
        EXPECT_TRUE(ports.busy_ports.empty());
    }
}

// Two of three pool ports held elsewhere: binds meet them, set them aside and end on the free
// one. With that one taken too, the lists swap; after two more failures the system chooses.
TEST_F(LocalPortsTest, BusyPortsGetAnotherChanceThenTheSystemChooses) {
    // The pick is random; engines seed random() with the time. These expectations follow the
    // sequence of the default seed.
    srandom(1);
    const uint16_t base = FreeTriple();
    ASSERT_NE(base, 0);
    LocalPorts ports(base, static_cast<uint16_t>(base + 2), wide_range_.c_str());
    ASSERT_EQ(ports.free_ports.size(), 3u);
    held_.push_back(HoldPort(base));
    held_.push_back(HoldPort(static_cast<uint16_t>(base + 1)));

    Socket first = NewSocket();
    ASSERT_TRUE(ports.Bind(first.get(), 0)) << GetErrorInfo();
    EXPECT_EQ(BoundPort(first.get()), base + 2);
    EXPECT_EQ(first->local_port, base + 2);
    EXPECT_TRUE(ports.free_ports.empty());
    EXPECT_EQ(ports.busy_ports.size(), 2u);
    EXPECT_EQ(ports.failures, 0u);  // reset by the success
    EXPECT_EQ(ports.records.at(first->endpoint_id).first, base + 2);
    EXPECT_TRUE(ports.records.at(first->endpoint_id).second);

    Socket second = NewSocket();
    ASSERT_TRUE(ports.Bind(second.get(), 0)) << GetErrorInfo();
    const uint16_t chosen = BoundPort(second.get());
    EXPECT_TRUE(chosen < base || chosen > base + 2);
    EXPECT_EQ(ports.failures, 2u);
    EXPECT_EQ(ports.busy_ports.size(), 2u);
    EXPECT_EQ(ports.records.count(second->endpoint_id), 0u);  // not a pool port

    ports.FreePort(first->endpoint_id);
    EXPECT_EQ(ports.free_ports.size(), 1u);
    EXPECT_EQ(ports.failures, 0u);
    ports.FreePort(second->endpoint_id);  // no record: nothing changes
    EXPECT_EQ(ports.free_ports.size(), 1u);
}

TEST_F(LocalPortsTest, ExplicitPortsInAndOutOfThePool) {
    const uint16_t base = FreeTriple();
    ASSERT_NE(base, 0);
    LocalPorts ports(base, static_cast<uint16_t>(base + 1), wide_range_.c_str());

    Socket in = NewSocket();
    ASSERT_TRUE(ports.Bind(in.get(), base));
    EXPECT_EQ(ports.free_ports.size(), 1u);
    EXPECT_TRUE(ports.records.at(in->endpoint_id).second);
    ports.FreePort(in->endpoint_id);
    EXPECT_EQ(ports.free_ports.size(), 2u);

    Socket out = NewSocket();
    ASSERT_TRUE(ports.Bind(out.get(), static_cast<uint16_t>(base + 2)));
    EXPECT_FALSE(ports.records.at(out->endpoint_id).second);
    ports.FreePort(out->endpoint_id);
    EXPECT_EQ(ports.free_ports.size(), 2u);  // never pooled
    EXPECT_TRUE(ports.records.empty());
}

// A failed bind gives back what the pool handed out and leaves no record behind.
TEST_F(LocalPortsTest, FailedBindsReturnTheirPort) {
    const uint16_t base = FreeTriple();
    ASSERT_NE(base, 0);
    LocalPorts ports(base, static_cast<uint16_t>(base + 1), wide_range_.c_str());
    held_.push_back(HoldPort(base));

    Socket taken = NewSocket();
    EXPECT_FALSE(ports.Bind(taken.get(), base));
    EXPECT_EQ(std::string(GetErrorInfo()), "bind local port " + std::to_string(base) + " failed");
    EXPECT_TRUE(ports.records.empty());
    EXPECT_EQ(ports.free_ports.size(), 2u);

    Socket odd = NewSocket();
    odd->local_ip = "bad address";  // every bind fails, and not as address-in-use
    EXPECT_FALSE(ports.Bind(odd.get(), static_cast<uint16_t>(base + 1)));
    EXPECT_EQ(std::string(GetErrorInfo()),
              "bind <bad address:" + std::to_string(base + 1) + "> failed, Invalid argument");
    EXPECT_FALSE(ports.Bind(odd.get(), 0));
    EXPECT_EQ(ports.free_ports.size(), 2u);
    EXPECT_TRUE(ports.busy_ports.empty());
    EXPECT_TRUE(ports.records.empty());
}

TEST_F(LocalPortsTest, WithoutAPoolTheSocketBindsAsAsked) {
    Socket any = NewSocket();
    EXPECT_TRUE(BindLocalPort(nullptr, any.get(), 0));
    const uint16_t port = BoundPort(any.get());
    Socket clash = NewSocket();
    EXPECT_FALSE(BindLocalPort(nullptr, clash.get(), port));
    EXPECT_EQ(std::string(GetErrorInfo()), "bind local port " + std::to_string(port) + " failed");
}

}  // namespace local_ports_test
}  // namespace io_engine
}  // namespace tuk_impl
