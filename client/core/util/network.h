#pragma once

#include <string>
#include <vector>

namespace zor {
namespace api {

// One IPv4 interface as the login steps report it.
struct NetworkInterface {
    std::string name;
    std::string label;  // the name again
    std::string ip;     // dotted IPv4 text
    std::string mac;    // 12 upper-case hexadecimal digits, no separators
};

// The interfaces that have an IPv4 address. A field that cannot be read stays empty (the reason
// goes to standard output); the list is empty when the interfaces cannot be listed at all.
std::vector<NetworkInterface> GetNetworkInterfaces();

// The MAC text of the first interface whose address is `ip`; empty when none is.
std::string GetMacByIp(const std::string& ip);

// Whether the local address `ip` can carry the TCP engine over TCPDirect, the reliable-UDP engine
// over any stack, or the reliable-UDP engine over ef_vi.
bool IsTcpDirectStack(const std::string& ip);
bool IsRudpStack(const std::string& ip);
bool IsEfviStack(const std::string& ip);

}  // namespace api
}  // namespace zor
