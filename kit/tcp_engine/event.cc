/*
 * Builds the text once, in the constructor, so what() merely returns a copy of it.
 */
#include "kit/tcp_engine/event.h"

#include <cstring>

namespace tuk_impl {
namespace io_engine {
namespace {

std::string Prefix(const std::string& name) { return name.empty() ? "" : name + ", "; }

}  // namespace

EventSocketError::EventSocketError(const std::string& name, int errnum) {
    if (errnum == 0) {
        message_ = Prefix(name) + "socket error";
        return;
    }
    char buf[256];
    // The GNU strerror_r may return a static string and leave buf unwritten, so only its result is
    // used.
    message_ = Prefix(name) + strerror_r(errnum, buf, sizeof buf);
}

EventSocketError::EventSocketError(const std::string& name, const std::string& text)
    : message_(Prefix(name) + text) {}

}  // namespace io_engine
}  // namespace tuk_impl
