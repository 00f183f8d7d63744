#pragma once

#include <cstdint>
#include <functional>

namespace zor_test {

// Ports on 127.0.0.1 below the kernel's ephemeral range. Neither a connect nor a bind to port 0,
// of this process or of any other, is handed one of them, so a port a test gives up for a
// moment (a gateway that restarts) is still free when the test takes it again, and a loopback
// connect to it can never meet itself. Each process walks the range from a place of its own, so
// two rarely try the same port at once.
//
// Offers the ports in turn to `take` until it takes one (returns true): that port, or 0 when the
// range has no room or nothing was taken (the caller then lets the kernel pick).
uint16_t TakeLowPort(const std::function<bool(uint16_t)>& take);

}  // namespace zor_test
