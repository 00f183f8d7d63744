/*
 * Gives sockets their local ports, either straight from the caller's number or from a pool of
 * ports. A pool port is taken out of the free list under the mutex before the bind is tried
 * outside it, so two threads never try the same one. The outcome decides where it goes next: into
 * the socket's record, onto the busy list, or back to the free list. Releasing a socket looks up
 * that record to return the port.
 */
#include "kit/tcp_engine/local_ports.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/tcp_engine/error_info.h"
#include "kit/tcp_engine/verbs/endpoint.h"

namespace tuk_impl {
namespace io_engine {
namespace {

// "bind <ip:port> failed", with the system's reason when there is one.
void SetBindFailure(const verbs::ITcpEndpoint* socket, uint16_t port) {
    std::string text = "bind <" + socket->local_ip + ":" + std::to_string(port) + "> failed";
    if (errno != 0) {
        char buf[256];
        text += ", ";
        // Uses the returned pointer, since this GNU form may give a static string and leave buf
        // unfilled.
        text += strerror_r(errno, buf, sizeof buf);
    }
    SetErrorInfo(text);
}

// Result of a plain bind (no pool port involved) turned into the texts.
bool Judge(const verbs::ITcpEndpoint* socket, uint16_t port, int result) {
    if (result == 0) return true;
    if (result == 2) {
        SetErrorInfo("bind local port " + std::to_string(port) + " failed");
    } else {
        SetBindFailure(socket, port);
    }
    return false;
}

}  // namespace

int GetSysLocalPortRange(unsigned short& low, unsigned short& high, const char* file) {
    FILE* f = fopen(file, "r");
    if (!f) return 1;
    unsigned a = 0, b = 0;
    if (fscanf(f, "%u %u", &a, &b) == 2) {
        low = static_cast<unsigned short>(a);
        high = static_cast<unsigned short>(b);
    }
    fclose(f);
    return 0;
}

LocalPorts::LocalPorts(unsigned short low, unsigned short high, const char* range_file) {
    unsigned short a = 0, b = 0;
    unsigned first = low, last = high;
    if (GetSysLocalPortRange(a, b, range_file) == 0) {
        // Overlap of both ranges: 20000-40000 configured against 32768-60999 from the system
        // leaves 32768-40000.
        first = std::max<unsigned>(low, std::min(a, b));
        last = std::min<unsigned>(high, std::max(a, b));
    }
    // The counter is wider than a port, so the loop also ends when last is 65535. Ranges that do
    // not overlap leave the pool empty.
    for (unsigned p = first; p <= last; ++p) free_ports.push_back(static_cast<uint16_t>(p));
}

bool LocalPorts::Bind(verbs::ITcpEndpoint* socket, uint16_t port) {
    return port != 0 ? BindExplicit(socket, port) : BindFromPool(socket);
}

bool LocalPorts::BindExplicit(verbs::ITcpEndpoint* socket, uint16_t port) {
    bool owned = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto it = free_ports.begin(); it != free_ports.end(); ++it) {
            if (*it == port) {
                free_ports.erase(it);
                owned = true;
                break;
            }
        }
        // owned stays false for a port that was not in the free list, so FreePort will not add it
        // to the pool.
        records[socket->endpoint_id] = {port, owned};
    }
    errno = 0;
    const int result = socket->Bind(port);
    if (result == 0) return true;
    // A failed bind keeps neither the record nor the pool's port.
    {
        std::lock_guard<std::mutex> lock(mutex);
        records.erase(socket->endpoint_id);
        if (owned) free_ports.push_back(port);
    }
    return Judge(socket, port, result);
}

bool LocalPorts::BindFromPool(verbs::ITcpEndpoint* socket) {
    for (;;) {
        uint16_t candidate = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Busy ports get another round only while failures is below their number. With two
            // ports, both in use, failures reaches 2, the swap stops and candidate stays 0, which
            // leaves the choice to the system.
            if (free_ports.empty() && failures < busy_ports.size()) {
                free_ports.swap(busy_ports);
            }
            if (!free_ports.empty()) {
                auto it = free_ports.begin() + static_cast<long>(random() % free_ports.size());
                candidate = *it;
                free_ports.erase(it);
            }
        }
        errno = 0;
        const int result = socket->Bind(candidate);
        if (result == 0) {
            // A port chosen by the system gets no record, so FreePort has nothing to return for
            // it.
            if (candidate != 0) {
                std::lock_guard<std::mutex> lock(mutex);
                records[socket->endpoint_id] = {candidate, true};
                failures = 0;
            }
            return true;
        }
        // Without a candidate, result 2 is final; retrying would loop with nothing new to try.
        if (result == 2 && candidate != 0) {
            std::lock_guard<std::mutex> lock(mutex);
            busy_ports.push_back(candidate);
            ++failures;
            continue;
        }
        // Locking and push_back may change errno, which SetBindFailure reads.
        const int saved = errno;
        if (candidate != 0) {
            // Not the port's fault: it goes back to be chosen again.
            std::lock_guard<std::mutex> lock(mutex);
            free_ports.push_back(candidate);
        }
        errno = saved;
        SetBindFailure(socket, candidate);
        return false;
    }
}

void LocalPorts::FreePort(int socket_id) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = records.find(socket_id);
    if (it == records.end()) return;
    if (it->second.second) {
        free_ports.push_back(it->second.first);
        failures = 0;
    }
    records.erase(it);
}

bool BindLocalPort(LocalPorts* ports, verbs::ITcpEndpoint* socket, uint16_t port) {
    if (ports) return ports->Bind(socket, port);
    // Clears any older error, so that the failure text cannot quote it.
    errno = 0;
    return Judge(socket, port, socket->Bind(port));
}

}  // namespace io_engine
}  // namespace tuk_impl
