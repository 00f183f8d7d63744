#pragma once

// Runs one received message's delivery so that nothing the application's callbacks throw leaves
// it: a throw ends that message (its later callbacks and success counters are skipped) with an
// error line, and the thread that delivers the connection's messages goes on.

#include <exception>
#include <string>

#include "client/session/log_sink.h"

namespace zor {
namespace zovuv_ori {
namespace dispatch {

template <class Deliver>
void DeliverGuarded(Deliver&& deliver) {
    try {
        deliver();
    } catch (const std::exception& e) {
        ZOR_SESSION_LOG(api::LogLevel::kError,
                        std::string("Catch runtime_error. what: ") + e.what());
    } catch (...) {
        ZOR_SESSION_LOG(api::LogLevel::kError, "Catch known exception.");
    }
}

}  // namespace dispatch
}  // namespace zovuv_ori
}  // namespace zor
