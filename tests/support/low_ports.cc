/*
 * Walks the ports from 10000 up to the ephemeral range, offering each to a callback; the position
 * is kept between calls, so the next call goes on after the last port offered.
 */
#include "tests/support/low_ports.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace zor_test {
namespace low_ports {

// The low end of the kernel's ephemeral ports, 32768 unless configured otherwise.
uint32_t EphemeralLow() {
    uint32_t low = 32768;
    if (std::FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%u", &low) != 1) low = 32768;
        std::fclose(f);
    }
    return low;
}

}  // namespace low_ports

uint16_t TakeLowPort(const std::function<bool(uint16_t)>& take) {
    constexpr uint32_t kFirst = 10000;
    static std::mutex mutex;
    // A low end of 32768 gives 22768 ports, 10000 to 32767; one of 11000 or less gives 0, and
    // nothing is offered.
    static const uint32_t span =
        low_ports::EphemeralLow() > kFirst + 1000 ? low_ports::EphemeralLow() - kFirst : 0;
    static uint32_t next = span ? static_cast<uint32_t>(getpid()) * 7919u % span : 0;
    std::lock_guard<std::mutex> lock(mutex);
    for (uint32_t tried = 0; tried < span; ++tried) {
        const auto port = static_cast<uint16_t>(kFirst + next);
        next = (next + 1) % span;
        // Runs under the lock, so `take` must not call TakeLowPort itself.
        if (take(port)) return port;
    }
    return 0;
}

}  // namespace zor_test
