#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <istream>
#include <map>
#include <string>
#include <vector>

#include "kit/rudp_engine/rudp_socket.h"

namespace tuk_impl {

// One route of the main routing table, in the kernel's dump order.
struct route {
    std::string dst;      // dotted text; empty for the default route
    int32_t dst_len;      // prefix length; 0 for the default route
    std::string gateway;  // dotted text; empty for a directly connected route
    std::string ifname;
};

namespace rudp {

// The steps of discovery that read text or buffers, apart from the system calls that fetch
// them (IUdpSocket::GetRealNicName, InitArpInfo and GetNextHopIp use these).

// The answer of a bonding status file: the first line that splits at ':' and tab into exactly
// two fields, the first "Currently Active Slave", gives the second, trimmed. False when none.
bool ActiveSlaveFromBonding(std::istream& in, std::string* slave);
// `name` unless it starts with "bond" and <bonding_dir><name> names its active slave.
std::string RealNicName(const std::string& name, const std::string& bonding_dir);

// Six hexadecimal pairs three characters apart ("aa:bb:cc:dd:ee:ff"); any character that is
// not a hexadecimal digit counts as 0. Reads at most 17 characters of a terminated text.
MacAddress ParseHwAddress(const char* text);
// Reads an ARP table in the /proc/net/arp format: the header line, then the entries of device
// `dev` (any flags, so an incomplete entry caches six zeros), stopping at the first line that
// does not give address, hardware address and device. 1 when the header cannot be read.
int LoadArpTable(FILE* table, const std::string& dev, std::map<uint32_t, MacAddress>* cache);

// Walks one part of an rtnetlink route dump, appending the IPv4 routes of the main table.
// True once the dump's end (or an error message) was met.
using IfNameOf = std::function<std::string(int index)>;
bool ParseRouteDump(const char* buf, size_t len, const IfNameOf& ifname_of,
                    std::vector<route>* routes);
// The gateway towards `dest_ip`: the first route with a gateway whose network holds the
// destination (first match, not longest prefix), else the last default route, else empty.
// Logs each step as GetNextHopIp.
std::string ChooseNextHop(const std::string& dest_ip, const std::vector<route>& routes);

}  // namespace rudp
}  // namespace tuk_impl
