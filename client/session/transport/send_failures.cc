/*
 * Limits and writes the refused-send lines: the header's template asks the gate first, and only if
 * it passes builds the text and writes it with the gate's count.
 */
#include "client/session/transport/send_failures.h"

#include <cstdint>

#include "client/session/log_sink.h"
#include "client/session/warning_gate.h"

namespace zor {
namespace api {

namespace {

// One gate for the process, created on first use, so the periodic line and the final one draw on
// the same count.
WarningGate& Gate() {
    static WarningGate gate;
    return gate;
}

}  // namespace

namespace send_failures_detail {

bool Due(uint64_t* count) { return Gate().Pass(count); }

void Write(const std::string& what, uint64_t count) {
    ZOR_SESSION_LOG(LogLevel::kInfo, "Send Failed. " + what +
                                         " Sends refused since the last such line: " +
                                         std::to_string(count));
}

}  // namespace send_failures_detail

// With nothing untold it writes no line, so it can be called at every logout or release.
void TellUntoldSendFailures() {
    const uint64_t count = Gate().TakeUntold();
    if (count == 0) return;
    ZOR_SESSION_LOG(LogLevel::kInfo, "Send Failed: " + std::to_string(count) +
                                         " more sends refused since the last such line");
}

}  // namespace api
}  // namespace zor
