#pragma once

#include <string>

namespace tuk_impl {
namespace rudp {

// The calling thread's last engine error: a 256-byte thread-local buffer, empty until a failing
// step of this thread sets it. Other threads never see it.
constexpr size_t kErrorInfoSize = 256;

// Keeps the first 255 characters of `text` and zero-fills the rest, so the text is always
// terminated and a shorter text leaves nothing of a longer one behind.
void SetErrorInfo(const std::string& text);
const char* GetErrorInfo();

}  // namespace rudp
}  // namespace tuk_impl
