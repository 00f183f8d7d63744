#include "kit/tcp_engine/error_info.h"

#include <cstring>

namespace tuk_impl {
namespace io_engine {
namespace {

// The last byte is never written, so the text always stays terminated.
thread_local char t_error_text[256];

void Store(const char* text, size_t len) {
    if (len > sizeof t_error_text - 1) len = sizeof t_error_text - 1;
    memcpy(t_error_text, text, len);
    t_error_text[len] = '\0';
}

}  // namespace

const char* GetErrorInfo() { return t_error_text; }

void SetErrorInfo(int errnum) {
    if (errnum == 0) return;
    char buf[256];
    const char* text = strerror_r(errnum, buf, sizeof buf);
    Store(text, strlen(text));
}

void SetErrorInfo(const std::string& text) { Store(text.data(), text.size()); }

void SetErrorInfo(const char* text) { Store(text, text ? strlen(text) : 0); }

}  // namespace io_engine
}  // namespace tuk_impl
