#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace tuk_impl {
namespace verbs {
class ITcpEndpoint;
}

namespace io_engine {

constexpr const char* kSysLocalPortRangeFile = "/proc/sys/net/ipv4/ip_local_port_range";

// The system's ephemeral port range, read from `file`: 0, or 1 when the file cannot be opened
// (both left untouched).
int GetSysLocalPortRange(unsigned short& low, unsigned short& high,
                         const char* file = kSysLocalPortRangeFile);

// The engine's own choice of local ports: random ports from the overlap of the configured
// range with the system's ephemeral range. Ports found in use wait in `busy_ports` and get
// another chance once the free ones are used up.
class LocalPorts {
public:
    // `range_file` is the system range file, replaceable for tests.
    LocalPorts(unsigned short low, unsigned short high,
               const char* range_file = kSysLocalPortRangeFile);

    // Binds a new socket to a local port: `port` when not 0, else a pool port (or the system's
    // choice when none is left). False with the error text set when the bind fails; the caller
    // then destroys the socket, and the pool has taken back what it gave.
    bool Bind(verbs::ITcpEndpoint* socket, uint16_t port);
    // Gives back the port of a socket that goes, before it is destroyed.
    void FreePort(int socket_id);

    uint64_t failures = 0;  // address-in-use failures since a pool port was last bound or returned
    std::mutex mutex;
    std::deque<uint16_t> free_ports;
    std::deque<uint16_t> busy_ports;
    std::map<int32_t, std::pair<uint16_t, bool>> records;  // socket id -> (port, owned)

private:
    bool BindExplicit(verbs::ITcpEndpoint* socket, uint16_t port);
    bool BindFromPool(verbs::ITcpEndpoint* socket);
};

// The bind step of socket creation: through `ports` when the engine has a pool, else straight
// to `port` (0: the system chooses). False with the error text set.
bool BindLocalPort(LocalPorts* ports, verbs::ITcpEndpoint* socket, uint16_t port);

}  // namespace io_engine
}  // namespace tuk_impl
