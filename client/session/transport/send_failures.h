#pragma once

// The line a connection writes when it refuses a send ("Send Failed. ..."). A burst faster
// than the connection takes it would write one per request: the line comes at most once a
// second, with the number of refusals since the last one, and what came after the last is told
// at a logout or a release. The connections of the process share it, as they share the
// process's engines.

#include <cstdint>
#include <string>

namespace zor {
namespace api {

// Counts a refused send; writes "Send Failed. " + `what` (at info level) with the count when a
// second has passed since the last such line. `what` is built only then.
template <class What>
void LogSendFailed(What&& what);
// Writes the refusals no line has told yet, if there are any.
void TellUntoldSendFailures();

namespace send_failures_detail {
bool Due(uint64_t* count);
void Write(const std::string& what, uint64_t count);
}  // namespace send_failures_detail

template <class What>
void LogSendFailed(What&& what) {
    uint64_t count = 0;
    if (send_failures_detail::Due(&count)) send_failures_detail::Write(what(), count);
}

}  // namespace api
}  // namespace zor
