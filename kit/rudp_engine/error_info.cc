#include "kit/rudp_engine/error_info.h"

#include <cstring>

namespace tuk_impl {
namespace rudp {

namespace {
thread_local char t_error_info[kErrorInfoSize] = {0};
}  // namespace

void SetErrorInfo(const std::string& text) {
    // strncpy pads with zeros up to the bound; the last byte is never written.
    std::strncpy(t_error_info, text.c_str(), kErrorInfoSize - 1);
}

const char* GetErrorInfo() { return t_error_info; }

}  // namespace rudp
}  // namespace tuk_impl
