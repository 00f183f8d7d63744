/*
 * Finds what a socket needs to address Ethernet frames itself: the interface and MAC behind a
 * local IPv4 address, and the MAC to which frames for a peer must go. GetNicInfo has to run before
 * a peer is resolved, since the nic_name_ it sets goes into the ARP query of GetNextHopMac.
 * GetDestMac first makes the kernel resolve the peer, then asks for the peer's own ARP entry, and
 * only if that fails reads the routing table over netlink and asks for the gateway's entry.
 * Results gather in arp_cache_, keyed by IPv4 address in network order. Parsing and route choice
 * are free functions that take their input as arguments, so they run without a socket or the real
 * /proc files.
 */
#include "kit/rudp_engine/route_discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

#include <boost/algorithm/string.hpp>

#include "kit/rudp_engine/rudp_log.h"

// Discovery logs under the operation's name even from the helpers that do its work.
#define DISCOVERY_LOG(level, function, ...)                                             \
    do {                                                                                \
        if (RudpLogEnabled())                                                           \
            RudpLogWrite((level), kLogSourceSocket, (function), __LINE__, __VA_ARGS__); \
    } while (0)

namespace tuk_impl {
namespace rudp {

using log::kDebug;
using log::kError;
using log::kInfo;
using log::kWarn;

namespace {

constexpr char kBondingDir[] = "/proc/net/bonding/";
constexpr char kArpTable[] = "/proc/net/arp";
constexpr int kArpQueryAttempts = 1000;
constexpr int kTriggerAttempts = 3;
constexpr uint16_t kTriggerPort = 1;
// Room for one recv of the dump. What does not fit of a netlink message is lost, not left for the
// next recv, so shrinking this can lose routes.
constexpr size_t kRouteReplyBuffer = 32768;
// A dump ends with its NLMSG_DONE part; this only bounds a kernel that never sends one.
constexpr int kMaxRouteParts = 4096;

// A character that is no hex digit counts as 0, so ParseHwAddress needs no error path.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Takes four bytes in network order. The zeroed buffer makes a failed conversion come back as an
// empty string.
std::string Ipv4Text(const void* address) {
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, address, text, sizeof text);
    return text;
}

// Empty when the index no longer names an interface, which can happen if it goes away during the
// dump.
std::string IfNameOfIndex(int index) {
    char name[IF_NAMESIZE] = {0};
    return if_indextoname(static_cast<unsigned>(index), name) ? name : "";
}

// Routing-table dumps of every socket run one at a time.
std::mutex& RouteDumpMutex() {
    // Allocated once and never deleted, so it stays valid for a thread that still resolves a peer
    // while static objects are destroyed at exit.
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

// Appends the main table's IPv4 routes to the vector. Errors are not reported: the caller gets
// whatever was read up to then, possibly nothing, and ChooseNextHop answers with an empty string
// for an empty list.
void ReadRoutes(std::vector<route>* routes) {
    const int fd = socket(AF_NETLINK, SOCK_RAW, NETLINK_ROUTE);
    if (fd < 0) return;
    // Bounds each recv to one second; a timed-out recv returns -1 and ends the loop with the
    // routes read so far.
    timeval timeout{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    struct {
        nlmsghdr header;
        rtmsg message;
    } request;
    // 16 bytes of nlmsghdr and 12 of rtmsg with no padding between them, the layout the kernel
    // expects.
    static_assert(sizeof request == 28, "netlink header and routing header");
    std::memset(&request, 0, sizeof request);
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 0;
    request.header.nlmsg_pid = static_cast<uint32_t>(getpid());
    if (send(fd, &request, sizeof request, 0) < 0) {
        close(fd);
        return;
    }
    // Every part of the dump up to its end, not just the first: a large table comes in several.
    std::vector<char> buf(kRouteReplyBuffer);
    for (int part = 0; part < kMaxRouteParts; ++part) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        // Less than 28 bytes cannot hold a netlink header and an rtmsg, so there is no route in
        // it.
        if (part == 0 && n < static_cast<ssize_t>(sizeof request)) break;
        // True means the end marker was seen. Another recv after it would only wait out the
        // timeout.
        if (ParseRouteDump(buf.data(), static_cast<size_t>(n), IfNameOfIndex, routes)) break;
    }
    close(fd);
}

}  // namespace

// Wants exactly two fields. "Currently Active Slave: eth0" splits at the colon into the key and "
// eth0", and the trim removes the space; a line with more colons or tabs, such as one with a MAC
// address, yields more fields and is passed over.
bool ActiveSlaveFromBonding(std::istream& in, std::string* slave) {
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        boost::split(fields, line, boost::is_any_of(":\t"));
        if (fields.size() == 2 && fields[0] == "Currently Active Slave") {
            *slave = boost::trim_copy(fields[1]);
            return true;
        }
    }
    return false;
}

// Only names that begin with "bond" are looked up. If the bonding file cannot be opened or names
// no active slave, the given name is the answer.
std::string RealNicName(const std::string& name, const std::string& bonding_dir) {
    if (name.compare(0, 4, "bond") != 0) return name;
    std::ifstream in(bonding_dir + name);
    std::string slave;
    if (in && ActiveSlaveFromBonding(in, &slave)) return slave;
    return name;
}

// Byte i is read from characters 3i and 3i + 1, the separator being skipped unchecked: for i = 5
// these are characters 15 and 16, and "0a" there gives 0 << 4 | 10 = 10. Positions past the end of
// the text read as 0, so a short string leaves its last bytes zero.
MacAddress ParseHwAddress(const char* text) {
    MacAddress mac{};
    const size_t len = std::strlen(text);
    for (size_t i = 0; i < mac.size(); ++i) {
        const size_t at = i * 3;
        const char hi = at < len ? text[at] : '\0';
        const char lo = at + 1 < len ? text[at + 1] : '\0';
        mac[i] = static_cast<uint8_t>(HexDigit(hi) << 4 | HexDigit(lo));
    }
    return mac;
}

// Adds the rows of one device to the cache; entries already there stay unless a row has the same
// address. Returns 1 only when not even the heading line can be read, so a table without rows is a
// success.
int LoadArpTable(FILE* table, const std::string& dev, std::map<uint32_t, MacAddress>* cache) {
    char header[1024];
    if (!std::fgets(header, sizeof header, table)) {
        DISCOVERY_LOG(kError, "InitArpInfo", "get /proc/net/arp header failed");
        return 1;
    }
    // One byte larger than the 63 characters fscanf may store, for the terminator. Change the
    // sizes and the widths together.
    char ip[64], hw[64], device[64];
    // The starred columns are read but not counted, hence 3 for a full row. End of file or a row
    // with fewer columns ends the loop.
    while (std::fscanf(table, "%63s %*s %*s %63s %*s %63s", ip, hw, device) == 3) {
        if (dev != device) continue;
        in_addr address{};
        inet_pton(AF_INET, ip, &address);
        (*cache)[address.s_addr] = ParseHwAddress(hw);
    }
    return 0;
}

// Parses one received part and appends its routes. True means the dump is over, by its end marker
// or an error message; false means the caller should receive the next part.
bool ParseRouteDump(const char* buf, size_t len, const IfNameOf& ifname_of,
                    std::vector<route>* routes) {
    size_t at = 0;
    // Cannot wrap, because at never passes len: a last message of 30 bytes would be aligned to 32,
    // and the minimum below moves at by 30 only.
    while (len - at >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, buf + at, sizeof header);
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > len - at) break;
        const char* message = buf + at;
        at += std::min<size_t>(NLMSG_ALIGN(header.nlmsg_len), len - at);
        if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) return true;
        if (header.nlmsg_type != RTM_NEWROUTE) continue;
        // Also keeps the attribute loop's subtraction from wrapping: attr_at starts at 16 + 12 =
        // 28, and the message is now known to be at least that long.
        if (header.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) continue;
        rtmsg rt;
        std::memcpy(&rt, message + NLMSG_HDRLEN, sizeof rt);
        // Other families' addresses are not IPv4 and would be misread as such.
        if (rt.rtm_table != RT_TABLE_MAIN || rt.rtm_family != AF_INET) continue;
        route r;
        r.dst_len = rt.rtm_dst_len;
        size_t attr_at = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(rtmsg));
        while (header.nlmsg_len - attr_at >= sizeof(rtattr)) {
            rtattr attr;
            std::memcpy(&attr, message + attr_at, sizeof attr);
            if (attr.rta_len < sizeof attr || attr.rta_len > header.nlmsg_len - attr_at) break;
            const char* payload = message + attr_at + RTA_LENGTH(0);
            const size_t payload_len = attr.rta_len - RTA_LENGTH(0);
            // The three attributes used are four bytes each, an IPv4 address or an interface
            // index; shorter ones are ignored.
            if (payload_len >= 4) {
                if (attr.rta_type == RTA_DST) {
                    r.dst = Ipv4Text(payload);
                } else if (attr.rta_type == RTA_GATEWAY) {
                    r.gateway = Ipv4Text(payload);
                } else if (attr.rta_type == RTA_OIF) {
                    int index;
                    std::memcpy(&index, payload, sizeof index);
                    r.ifname = ifname_of(index);
                }
            }
            attr_at += std::min<size_t>(RTA_ALIGN(attr.rta_len), header.nlmsg_len - attr_at);
        }
        routes->push_back(r);
    }
    return false;
}

// Returns the gateway of the first route, in table order, whose prefix covers the destination,
// else the default gateway, else an empty string.
std::string ChooseNextHop(const std::string& dest_ip, const std::vector<route>& routes) {
    in_addr dest{};
    inet_aton(dest_ip.c_str(), &dest);
    const uint32_t dest_int = ntohl(dest.s_addr);
    std::string answer;
    std::string default_gateway;
    for (const route& r : routes) {
        DISCOVERY_LOG(kDebug, "GetNextHopIp", "[%s]  [%d]  [%s]  [%s]", r.dst.c_str(), r.dst_len,
                      r.gateway.c_str(), r.ifname.c_str());
        if (!r.dst.empty() && r.dst_len != 0) {
            // A directly connected route never matches; a prefix beyond 32 bits is no route.
            if (r.gateway.empty() || r.dst_len < 0 || r.dst_len > 32) continue;
            // With dst_len 24 the shift is 8 and the mask 0xFFFFFF00, so 0x0A010203 becomes subnet
            // 0x0A010200. A length of 0 never gets here; it would shift by 32, which is undefined
            // for a 32-bit value.
            const uint32_t mask = 0xFFFFFFFFu << (32 - r.dst_len);
            const uint32_t subnet_int = dest_int & mask;
            const uint32_t subnet_net = htonl(subnet_int);
            const std::string subnet = Ipv4Text(&subnet_net);
            DISCOVERY_LOG(kInfo, "GetNextHopIp",
                          "ip [%s, %d], mask [%d, %d] subnet [%s, %d], dest [%s] gateway [%s]",
                          dest_ip.c_str(), static_cast<int>(dest_int), r.dst_len,
                          static_cast<int>(mask), subnet.c_str(), static_cast<int>(subnet_int),
                          r.dst.c_str(), r.gateway.c_str());
            if (subnet == r.dst) {
                DISCOVERY_LOG(kInfo, "GetNextHopIp", "ip [%s], mask [%d] subnet [%s], gateway [%s]",
                              dest_ip.c_str(), r.dst_len, r.dst.c_str(), r.gateway.c_str());
                answer = r.gateway;
                break;
            }
        } else {
            // Reached by routes with no destination or a zero prefix length. The search goes on,
            // as a more specific route may still follow, and a later default replaces this one.
            default_gateway = r.gateway;
        }
    }
    if (answer.empty() && !default_gateway.empty()) {
        DISCOVERY_LOG(kInfo, "GetNextHopIp", "default gateway [%s]", default_gateway.c_str());
        answer = default_gateway;
    }
    DISCOVERY_LOG(kInfo, "GetNextHopIp", "get next hop IP [%s]", answer.c_str());
    return answer;
}

// getifaddrs lists an interface once per address, so its IPv4 address and its MAC come in separate
// entries. MACs are collected by name on the way, and the walk stops once the matching interface
// has both, whichever comes first. Returns 1 if no interface that is up has local_ip, or if it has
// no MAC.
int IUdpSocket::GetNicInfo(const std::string& local_ip) {
    ifaddrs* list = nullptr;
    nic_name_.clear();
    std::map<std::string, MacAddress> macs;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
            // ifa_addr is null for an interface without an address, so it is tested before its
            // family is read.
            if (!ifa->ifa_addr || !(ifa->ifa_flags & IFF_UP)) continue;
            const int family = ifa->ifa_addr->sa_family;
            if (family == AF_INET) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
                if (Ipv4Text(&in->sin_addr) == local_ip) {
                    nic_name_ = ifa->ifa_name;
                    if (macs.count(nic_name_)) break;
                }
            } else if (family == AF_PACKET) {
                const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
                MacAddress mac;
                std::memcpy(mac.data(), ll->sll_addr, mac.size());
                macs[ifa->ifa_name] = mac;
                if (nic_name_ == ifa->ifa_name) break;
            }
        }
    }
    if (list) freeifaddrs(list);
    if (nic_name_.empty()) {
        DISCOVERY_LOG(kError, "GetNicInfo", "cann't find host_ip: %s", local_ip.c_str());
        return 1;
    }
    auto mac = macs.find(nic_name_);
    if (mac == macs.end()) {
        DISCOVERY_LOG(kError, "GetNicInfo", "cann't find host_mac, the interface name: %s",
                      nic_name_.c_str());
        return 1;
    }
    std::memcpy(local_mac_, mac->second.data(), sizeof local_mac_);
    // For a bond, local_mac_ and nic_name_ stay those of the bond itself; only real_nic_name_
    // names the active slave.
    real_nic_name_ = GetRealNicName(nic_name_);
    return 0;
}

std::string IUdpSocket::GetRealNicName(const std::string& name) {
    return RealNicName(name, kBondingDir);
}

int IUdpSocket::InitArpInfo(std::string nic_name) {
    FILE* table = std::fopen(kArpTable, "r");
    if (!table) {
        DISCOVERY_LOG(kError, "InitArpInfo", "open /proc/net/arp failed");
        return 1;
    }
    const int rc = LoadArpTable(table, nic_name, &arp_cache_);
    std::fclose(table);
    return rc;
}

std::string IUdpSocket::GetNextHopIp(const std::string& dest_ip) {
    std::vector<route> routes;
    {
        // Held for the dump alone; the choice works on this call's own vector.
        std::lock_guard<std::mutex> lock(RouteDumpMutex());
        ReadRoutes(&routes);
    }
    return ChooseNextHop(dest_ip, routes);
}

// Asks the kernel for next_hop_ip's ARP entry on nic_name_ and files the MAC under dest_ip. For a
// peer on the same link both arguments are the same address. Returns 1, leaving the cache as it
// was, when no complete entry turns up.
int IUdpSocket::GetNextHopMac(const std::string& next_hop_ip, const std::string& dest_ip) {
    DISCOVERY_LOG(kInfo, "GetNextHopMac",
                  "get next hop mac addr from arp info, dest_ip [%s], next_hop [%s], "
                  "interface [%s]",
                  dest_ip.c_str(), next_hop_ip.c_str(), nic_name_.c_str());
    arpreq request;
    std::memset(&request, 0, sizeof request);
    auto* pa = reinterpret_cast<sockaddr_in*>(&request.arp_pa);
    pa->sin_family = AF_INET;
    inet_pton(AF_INET, next_hop_ip.c_str(), &pa->sin_addr);
    // The device field holds 15 characters and the terminator.
    std::strncpy(request.arp_dev, nic_name_.c_str(), sizeof request.arp_dev - 1);

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        DISCOVERY_LOG(kWarn, "GetNextHopMac", "create socket failed, error <%s>",
                      std::strerror(errno));
        return 1;
    }
    bool complete = false;
    // The kernel may still be waiting for the ARP reply, so both a missing entry and one without
    // ATF_COM are asked for again, up to 1000 times.
    for (int attempt = 0; attempt < kArpQueryAttempts && !complete; ++attempt) {
        if (ioctl(fd, SIOCGARP, &request) < 0) {
            usleep(0);
            continue;
        }
        complete = (request.arp_flags & ATF_COM) != 0;
    }
    if (!complete) {
        DISCOVERY_LOG(kWarn, "GetNextHopMac", "get arp entry failed, error desc: <%s>",
                      std::strerror(errno));
        close(fd);
        return 1;
    }
    MacAddress mac;
    std::memcpy(mac.data(), request.arp_ha.sa_data, mac.size());
    in_addr dest{};
    inet_pton(AF_INET, dest_ip.c_str(), &dest);
    // Under the destination: the data path looks peers up by their own address.
    LockArpWrite();
    arp_cache_[dest.s_addr] = mac;
    UnlockArpWrite();
    DISCOVERY_LOG(kInfo, "GetNextHopMac",
                  "next hop ip <%s> and MAC: %02x:%02x:%02x:%02x:%02x:%02x\n", next_hop_ip.c_str(),
                  mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    close(fd);
    return 0;
}

// Returns 0 once arp_cache_ holds a MAC for dest_ip. The datagram has to go first, since the
// queries that follow only read the kernel's ARP table and start no resolution.
int IUdpSocket::GetDestMac(const std::string& dest_ip) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        DISCOVERY_LOG(kWarn, "GetDestMac", "create raw socket failed, error <%s>",
                      std::strerror(errno));
        return 1;
    }
    // An empty datagram makes the kernel resolve the destination, or its gateway, by ARP.
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(kTriggerPort);
    inet_pton(AF_INET, dest_ip.c_str(), &to.sin_addr);
    for (int attempt = 1;; ++attempt) {
        // Success is a return of 0 here, the number of bytes sent. After three failures the lookup
        // still goes ahead, as the entry may be in the table already.
        if (sendto(fd, "", 0, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0) break;
        if (attempt == kTriggerAttempts) {
            DISCOVERY_LOG(kWarn, "GetDestMac", "send udp packet failed, error <%s>",
                          std::strerror(errno));
            break;
        }
        usleep(0);
    }
    close(fd);

    if (GetNextHopMac(dest_ip, dest_ip) == 0) return 0;
    DISCOVERY_LOG(kInfo, "GetDestMac",
                  "can not get dest_ip [%s] mac addr, need to find next hop ip from route table",
                  dest_ip.c_str());
    // A peer behind a router has no ARP entry of its own; its frames go to the gateway's MAC,
    // which is still filed under dest_ip.
    const std::string next_hop = GetNextHopIp(dest_ip);
    if (next_hop.empty()) {
        DISCOVERY_LOG(kWarn, "GetDestMac", "can not get dest_ip [%s] next hop ip from route table",
                      dest_ip.c_str());
        return 1;
    }
    if (GetNextHopMac(next_hop, dest_ip) == 0) return 0;
    DISCOVERY_LOG(kWarn, "GetDestMac", "can not get next hop ip [%s] mac addr", next_hop.c_str());
    return 1;
}

}  // namespace rudp
}  // namespace tuk_impl
