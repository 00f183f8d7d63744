/*
 * Checks how a destination address becomes the MAC address a frame must carry: finding the real
 * interface behind a bond, loading the ARP table, parsing a netlink route dump and choosing the
 * next hop. The parsers come first and are fed text and bytes built in memory or in a temporary
 * directory, so damaged input can be tried whatever the machine's own network looks like. The last
 * tests drive StackUdpSocket against a real kernel, on loopback and then on a veth pair inside a
 * child's own network namespace. There one socket and one log recorder live through the whole
 * body, and each check relies on the links, routes and cache entries made before it.
 */
#include "kit/rudp_engine/route_discovery.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kit/rudp_engine/stack_udp_socket.h"
#include "tests/kit/rudp_engine/rudp_test_util.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace tuk_impl {
namespace rudp {
namespace route_discovery_test {

using testing::LogRecorder;

MacAddress Mac(const char* text) { return ParseHwAddress(text); }

// Network byte order, the form in which the ARP cache keeps its keys.
uint32_t Ip(const char* text) { return inet_addr(text); }

// --- bonding ---------------------------------------------------------------------------------

TEST(BondingTest, ActiveSlaveComesFromTheFirstTwoFieldLine) {
    struct Case {
        const char* text;
        bool found;
        // Empty when nothing is found: the string passed in starts empty and must stay so.
        const char* slave;
    };
    // The second text has two matching lines and stray spaces: the answer is eth3, trimmed, not
    // eth4 from the later line. A missing colon or a lower-case key does not match.
    const Case cases[] = {
        {"Bonding Mode: active-backup\nCurrently Active Slave: eth2\nMII Status: up\n", true,
         "eth2"},
        {"Currently Active Slave:  eth3 \nCurrently Active Slave: eth4\n", true, "eth3"},
        {"Currently Active Slave:\teth2\n", false, ""},  // a tab makes three fields
        {"Currently Active Slave eth2\n", false, ""},
        {"currently active slave: eth2\n", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        std::string slave;
        EXPECT_EQ(ActiveSlaveFromBonding(in, &slave), c.found) << c.text;
        EXPECT_EQ(slave, c.slave) << c.text;
    }
}

TEST(BondingTest, OnlyBondNamesReadTheirStatusFile) {
    zor_test::TempDir dir;
    dir.Write("bond0", "Currently Active Slave: eth2\n");
    // A decoy: were the file read for a name that is not a bond's, the answer would be eth9.
    dir.Write("eth0", "Currently Active Slave: eth9\n");
    const std::string base = dir.path() + "/";
    EXPECT_EQ(RealNicName("bond0", base), "eth2");
    EXPECT_EQ(RealNicName("eth0", base), "eth0");
    EXPECT_EQ(RealNicName("bond1", base), "bond1");  // no file
}

// --- ARP table -------------------------------------------------------------------------------

TEST(ArpTableTest, KeepsEveryEntryOfTheDevice) {
    // A header and four entries. The eth1 entry must be left out, and the .10 entry carries digits
    // that are not hexadecimal.
    std::string text =
        "IP address       HW type     Flags       HW address            Mask     Device\n"
        "192.0.2.1        0x1         0x2         02:fc:00:00:00:05     *        eth0\n"
        "192.0.2.9        0x1         0x0         00:00:00:00:00:00     *        eth0\n"
        "192.0.2.10       0x1         0x2         0G:1z:AB:cd:ef:99     *        eth0\n"
        "10.0.0.1         0x1         0x2         aa:bb:cc:dd:ee:ff     *        eth1\n";
    // The stream reads from the string's own buffer, so the string must outlive it. LoadArpTable
    // does not close the stream; the test does.
    FILE* f = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(f, nullptr);
    std::map<uint32_t, MacAddress> cache;
    cache[Ip("192.0.2.1")] = Mac("11:11:11:11:11:11");  // replaced
    EXPECT_EQ(LoadArpTable(f, "eth0", &cache), 0);
    std::fclose(f);
    ASSERT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache[Ip("192.0.2.1")], (MacAddress{0x02, 0xfc, 0, 0, 0, 0x05}));
    EXPECT_EQ(cache[Ip("192.0.2.9")], MacAddress{});  // incomplete entries are kept, as zeros
    // A digit that is not hexadecimal counts as zero in its own half of the byte: 0G gives 0x00,
    // and 1z gives 0x10 rather than 0x01. Upper and lower case read alike.
    EXPECT_EQ(cache[Ip("192.0.2.10")], (MacAddress{0x00, 0x10, 0xab, 0xcd, 0xef, 0x99}));
}

TEST(ArpTableTest, HeaderOnlyIsEmptyAndNoHeaderFails) {
    std::string header = "IP address HW type Flags HW address Mask Device\n";
    FILE* f = fmemopen(header.data(), header.size(), "r");
    std::map<uint32_t, MacAddress> cache;
    EXPECT_EQ(LoadArpTable(f, "lo", &cache), 0);
    std::fclose(f);
    EXPECT_TRUE(cache.empty());

    LogRecorder log;
    char empty[1] = {0};
    // A stream of length zero ends before a header can be read, which is an error (1), unlike a
    // table with a header and no entries (0).
    f = fmemopen(empty, 0, "r");
    EXPECT_EQ(LoadArpTable(f, "lo", &cache), 1);
    std::fclose(f);
    EXPECT_TRUE(log.Saw("get /proc/net/arp header failed"));
    // Octets missing from the text stay zero.
    EXPECT_EQ(ParseHwAddress("ab:cd"), (MacAddress{0xab, 0xcd, 0, 0, 0, 0}));
}

// --- route dump ------------------------------------------------------------------------------

struct Attr {
    uint16_t type;
    // The bare value; RouteMessage adds the attribute header and the padding.
    std::string payload;
};

// The four bytes in network order, as RTA_DST and RTA_GATEWAY carry an IPv4 address.
std::string Address(const char* text) {
    const uint32_t a = inet_addr(text);
    return std::string(reinterpret_cast<const char*>(&a), 4);
}

// RTA_OIF carries the interface index as a four-byte integer in host order, so the bytes are taken
// as they lie.
std::string Index(int i) { return std::string(reinterpret_cast<const char*>(&i), 4); }

// Builds one message as netlink lays it out: nlmsghdr, rtmsg, then the attributes, each starting
// on a four-byte boundary. With a destination and a gateway that is 16 + 12 + 8 + 8 = 44 bytes.
std::string RouteMessage(uint8_t family, uint8_t table, uint8_t dst_len,
                         const std::vector<Attr>& attrs, uint16_t type = RTM_NEWROUTE) {
    std::string body(NLMSG_ALIGN(sizeof(rtmsg)), '\0');
    rtmsg rt{};
    rt.rtm_family = family;
    rt.rtm_table = table;
    rt.rtm_dst_len = dst_len;
    std::memcpy(&body[0], &rt, sizeof rt);
    for (const Attr& a : attrs) {
        // The length counts the header and the payload but not the padding: "xyz" gives 4 + 3 = 7,
        // and the resize below fills it to 8. Without that padding the next attribute would start
        // where a parser does not look for it.
        rtattr h{static_cast<unsigned short>(RTA_LENGTH(a.payload.size())), a.type};
        std::string attr(reinterpret_cast<const char*>(&h), sizeof h);
        attr += a.payload;
        attr.resize(RTA_ALIGN(attr.size()), '\0');
        body += attr;
    }
    nlmsghdr n{};
    // The total is known only once the attributes are in, so the header is made last and put in
    // front.
    n.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + body.size());
    n.nlmsg_type = type;
    return std::string(reinterpret_cast<const char*>(&n), sizeof n) + body;
}

// The message that ends a dump: a 16-byte header and a four-byte status of zero. ParseRouteDump
// returns true only for a dump that reaches it; the damaged buffers below leave it out.
std::string Done() {
    nlmsghdr n{};
    n.nlmsg_len = NLMSG_LENGTH(4);
    n.nlmsg_type = NLMSG_DONE;
    return std::string(reinterpret_cast<const char*>(&n), sizeof n) + std::string(4, '\0');
}

// Makes a name from the index without asking the system, so the expected names do not depend on
// the interfaces of the machine.
std::string IfName(int index) { return "if" + std::to_string(index); }

TEST(RouteDumpTest, KeepsIpv4RoutesOfTheMainTableInDumpOrder) {
    // Five routes, of which two must go: the one in table 100 and the IPv6 one. The default route
    // also carries an attribute of unknown type 99 with an odd length, which must be stepped over
    // without losing the route behind it.
    const std::string dump =
        RouteMessage(AF_INET, RT_TABLE_MAIN, 24,
                     {{RTA_DST, Address("10.20.0.0")},
                      {RTA_GATEWAY, Address("10.9.0.2")},
                      {RTA_OIF, Index(3)}}) +
        RouteMessage(AF_INET, 100, 24, {{RTA_DST, Address("10.60.0.0")}}) +
        RouteMessage(AF_INET6, RT_TABLE_MAIN, 64, {{RTA_DST, std::string(16, '\x20')}}) +
        RouteMessage(AF_INET, RT_TABLE_MAIN, 0,
                     {{RTA_GATEWAY, Address("10.9.0.9")}, {RTA_OIF, Index(4)}, {99, "xyz"}}) +
        RouteMessage(AF_INET, RT_TABLE_MAIN, 24, {{RTA_DST, Address("10.9.0.0")}}) + Done();
    std::vector<route> routes;
    EXPECT_TRUE(ParseRouteDump(dump.data(), dump.size(), IfName, &routes));
    ASSERT_EQ(routes.size(), 3u);
    EXPECT_EQ(routes[0].dst, "10.20.0.0");
    EXPECT_EQ(routes[0].dst_len, 24);
    EXPECT_EQ(routes[0].gateway, "10.9.0.2");
    EXPECT_EQ(routes[0].ifname, "if3");
    EXPECT_EQ(routes[1].dst, "");
    EXPECT_EQ(routes[1].gateway, "10.9.0.9");
    EXPECT_EQ(routes[1].ifname, "if4");
    EXPECT_EQ(routes[2].dst, "10.9.0.0");
    EXPECT_EQ(routes[2].gateway, "");
}

TEST(RouteDumpTest, DamagedBuffersStopTheWalk) {
    const std::string one =
        RouteMessage(AF_INET, RT_TABLE_MAIN, 24,
                     {{RTA_DST, Address("10.20.0.0")}, {RTA_GATEWAY, Address("10.9.0.2")}});
    std::vector<route> routes;
    // Every cut of a message and the next: the whole messages before the cut count, no more.
    const std::string two = one + one;
    // One message is 44 bytes, so cuts 0 to 43 give no route and cuts 44 to 87 give one. The
    // result is false even at cut 44, where the buffer ends cleanly, because no end message was
    // seen.
    for (size_t cut = 0; cut < two.size(); ++cut) {
        routes.clear();
        EXPECT_FALSE(ParseRouteDump(two.data(), cut, IfName, &routes));
        EXPECT_EQ(routes.size(), cut >= one.size() ? 1u : 0u) << cut;
    }
    // An attribute claiming more than its message holds ends the attributes, not the message.
    std::string bad = one;
    // Offset 16 + 12 = 28, where the first attribute begins with its two-byte length. The value
    // 200 written there exceeds the 16 bytes of attributes that the message holds.
    const size_t attr_at = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(rtmsg));
    const uint16_t huge = 200;
    std::memcpy(&bad[attr_at], &huge, sizeof huge);
    routes.clear();
    EXPECT_FALSE(ParseRouteDump(bad.data(), bad.size(), IfName, &routes));
    ASSERT_EQ(routes.size(), 1u);
    // The walk over the attributes stopped at the first one, so the destination was never taken,
    // yet the route itself is kept.
    EXPECT_EQ(routes[0].dst, "");
}

TEST(NextHopTest, FirstMatchingRouteElseTheLastDefault) {
    struct Case {
        const char* dest;
        std::vector<route> routes;
        const char* answer;
    };
    // The log checks below pick rows 0 and 5 by index, so new rows belong at the end. In the row
    // with prefix length 33 the route has a gateway, so its empty answer comes from the length:
    // beyond 32 nothing matches.
    const std::vector<Case> cases = {
        {"10.20.0.5", {{"10.20.0.0", 24, "10.9.0.2", "v0"}}, "10.9.0.2"},
        {"10.30.0.7", {{"10.30.0.7", 32, "10.9.0.3", "v0"}}, "10.9.0.3"},
        {"10.30.0.8", {{"10.30.0.7", 32, "10.9.0.3", "v0"}}, ""},
        // First match, not longest prefix.
        {"10.20.0.5",
         {{"10.0.0.0", 8, "10.9.0.4", "v0"}, {"10.20.0.0", 24, "10.9.0.2", "v0"}},
         "10.9.0.4"},
        // A prefix length of 0 with a destination counts as a default route.
        {"192.168.1.1", {{"10.1.0.0", 0, "10.9.0.5", "v0"}}, "10.9.0.5"},
        {"192.168.1.1", {{"", 0, "10.9.0.5", "v0"}, {"", 0, "10.9.0.6", "v0"}}, "10.9.0.6"},
        // A match ends the search even before a later default.
        {"10.20.0.5", {{"", 0, "10.9.0.5", "v0"}, {"10.20.0.0", 16, "10.9.0.2", "v0"}}, "10.9.0.2"},
        // Directly connected routes never match.
        {"10.9.0.5", {{"10.9.0.0", 24, "", "v0"}}, ""},
        {"10.9.0.5", {{"10.9.0.0", 33, "10.9.0.1", "v0"}}, ""},
        {"10.9.0.5", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseNextHop(c.dest, c.routes), c.answer) << c.dest;

    LogRecorder log;
    ChooseNextHop("10.20.0.5", cases[0].routes);
    EXPECT_TRUE(log.Saw("[10.20.0.0]  [24]  [10.9.0.2]  [v0]"));
    EXPECT_TRUE(log.Saw("ip [10.20.0.5], mask [24] subnet [10.20.0.0], gateway [10.9.0.2]"));
    EXPECT_TRUE(log.Saw("get next hop IP [10.9.0.2]"));
    ChooseNextHop("1.2.3.4", cases[5].routes);
    EXPECT_TRUE(log.Saw("default gateway [10.9.0.6]"));
}

// --- the live system -------------------------------------------------------------------------

TEST(NicInfoTest, LoopbackIsFoundWithItsZeroMac) {
    StackUdpSocket s;
    ASSERT_EQ(s.GetNicInfo("127.0.0.1"), 0);
    EXPECT_EQ(s.nic_name_, "lo");
    EXPECT_EQ(s.real_nic_name_, "lo");
    // A default MacAddress is six zero bytes, which is what loopback reports.
    EXPECT_EQ(MacAddress(), (MacAddress{s.local_mac_[0], s.local_mac_[1], s.local_mac_[2],
                                        s.local_mac_[3], s.local_mac_[4], s.local_mac_[5]}));
    // Loopback has no neighbours: the table reads, and nothing is cached for it.
    EXPECT_EQ(s.InitArpInfo("lo"), 0);
    EXPECT_TRUE(s.arp_cache_.empty());

    LogRecorder log;
    StackUdpSocket other;
    EXPECT_EQ(other.GetNicInfo("10.255.255.1"), 1);
    EXPECT_TRUE(log.Saw("cann't find host_ip: 10.255.255.1"));
    EXPECT_EQ(other.GetNicInfo("127.000.0.1"), 1);  // the comparison is textual
}

// Runs `body` in a child process inside a new user and network namespace of its own (unshare
// refuses a process with several threads, so not in the test process). The child answers 0
// when every check held, 77 when the namespace could not be made, else the failing line.
zor_test::ChildResult InNetNamespace(const std::function<int()>& body) {
    // Read before the child unshares: inside a new user namespace with no map yet, getuid and
    // getgid return the overflow ids, which would make the maps below wrong.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    return zor_test::RunInChild([&] {
        // The new user namespace gives an unprivileged process the rights it needs to create and
        // configure the network namespace.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            std::printf("unshare: %s\n", std::strerror(errno));
            return 77;
        }
        // This has to come before gid_map: the kernel refuses an unprivileged process that map
        // until setgroups is denied. Each temporary stream is flushed and closed at the end of its
        // statement, so the writes happen in this order.
        std::ofstream("/proc/self/setgroups") << "deny";
        // Maps one id, root inside to the caller outside, so that the ip commands run as root of
        // the namespace.
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        // A new network namespace starts with loopback down. This first command also shows whether
        // ip can be used at all; if not, the test is skipped rather than failed.
        if (std::system("ip link set lo up") != 0) {
            std::printf("the ip command is missing or refused\n");
            return 77;
        }
        return body();
    });
}

// For use in the child, whose gtest failures would not reach the parent's results. It returns from
// the enclosing function, which must therefore return int, and the printed text reaches the test's
// message through the child's output.
#define NS_CHECK(cond)                                                     \
    do {                                                                   \
        if (!(cond)) {                                                     \
            std::printf("check failed at line %d: %s\n", __LINE__, #cond); \
            return __LINE__;                                               \
        }                                                                  \
    } while (0)

// Sends the command's error text to standard output, beside the output of NS_CHECK.
int Sh(const std::string& command) { return std::system((command + " 2>&1").c_str()); }

TEST(DiscoveryNamespaceTest, ResolvesNeighboursDirectlyAndThroughGateways) {
    const auto r = InNetNamespace([] {
        NS_CHECK(Sh("ip link add v0 type veth peer name v1") == 0);
        NS_CHECK(Sh("ip addr add 10.9.0.1/24 dev v0") == 0);
        StackUdpSocket s;
        LogRecorder log;
        // Down: its address does not count.
        NS_CHECK(s.GetNicInfo("10.9.0.1") == 1);
        NS_CHECK(log.Saw("cann't find host_ip: 10.9.0.1"));
        // Both ends must be up, since a veth end has no carrier while its peer is down. The routes
        // come after this because the kernel refuses a route through an interface that is down.
        NS_CHECK(Sh("ip link set v0 up && ip link set v1 up") == 0);
        // A permanent entry needs no ARP exchange, and nothing here would answer for 10.9.0.2.
        NS_CHECK(Sh("ip neigh add 10.9.0.2 lladdr 02:00:00:00:00:02 dev v0 nud permanent") == 0);
        NS_CHECK(Sh("ip route add 10.20.0.0/24 via 10.9.0.2") == 0);
        NS_CHECK(Sh("ip route add 10.30.0.7/32 via 10.9.0.2") == 0);
        NS_CHECK(Sh("ip route add 10.60.0.0/24 via 10.9.0.2 table 100") == 0);

        NS_CHECK(s.GetNicInfo("10.9.0.1") == 0);
        NS_CHECK(s.nic_name_ == "v0" && s.real_nic_name_ == "v0");
        // The interface's own MAC, as the kernel reports it for this namespace.
        ifreq request{};
        // The structure is zeroed and one byte less than its size is copied, so the name stays
        // terminated.
        std::strncpy(request.ifr_name, "v0", IFNAMSIZ - 1);
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        NS_CHECK(ioctl(fd, SIOCGIFHWADDR, &request) == 0);
        close(fd);
        NS_CHECK(std::memcmp(request.ifr_hwaddr.sa_data, s.local_mac_, 6) == 0);
        // Loads the cache that the lookups below start from, so the neighbour had to be added
        // before it.
        NS_CHECK(s.InitArpInfo("v0") == 0);
        const MacAddress neighbour{2, 0, 0, 0, 0, 2};
        NS_CHECK(s.arp_cache_.at(inet_addr("10.9.0.2")) == neighbour);

        // A neighbour: found at once, the routing table is never read.
        NS_CHECK(s.GetDestMac("10.9.0.2") == 0);
        // The recorder keeps what it saw, so this check must stand before the first lookup that
        // goes through a gateway.
        NS_CHECK(!log.Saw("get next hop IP"));
        NS_CHECK(log.Saw("next hop ip <10.9.0.2> and MAC: 02:00:00:00:00:02\n"));

        // Through a gateway: the gateway's MAC, cached under the destination.
        NS_CHECK(s.GetDestMac("10.20.0.5") == 0);
        NS_CHECK(s.arp_cache_.at(inet_addr("10.20.0.5")) == neighbour);
        NS_CHECK(log.Saw("can not get dest_ip [10.20.0.5] mac addr, need to find next hop"));
        NS_CHECK(s.GetNextHopIp("10.30.0.7") == "10.9.0.2");
        // Policy tables are not consulted; with no default route there is no answer.
        NS_CHECK(s.GetNextHopIp("10.60.0.1") == "");
        NS_CHECK(s.GetDestMac("10.40.0.1") == 1);
        NS_CHECK(log.Saw("can not get dest_ip [10.40.0.1] next hop ip from route table"));
        // A failed lookup leaves no entry behind that a later one could take for an answer.
        NS_CHECK(s.arp_cache_.count(inet_addr("10.40.0.1")) == 0);

        NS_CHECK(Sh("ip route add default via 10.9.0.2") == 0);
        NS_CHECK(s.GetNextHopIp("10.60.0.1") == "10.9.0.2");
        NS_CHECK(Sh("ip route add 10.70.0.0/24 via 10.9.0.3") == 0);  // no ARP entry for .3
        NS_CHECK(s.GetDestMac("10.70.0.1") == 1);
        NS_CHECK(log.Saw("can not get next hop ip [10.9.0.3] mac addr"));
        return 0;
    });
    if (r.exit_code == 77) GTEST_SKIP() << "no network namespace here: " << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace route_discovery_test
}  // namespace rudp
}  // namespace tuk_impl

#undef NS_CHECK
