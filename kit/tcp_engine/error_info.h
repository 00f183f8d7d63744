#pragma once

#include <string>

namespace tuk_impl {
namespace io_engine {

// The calling thread's last error text of the TCP engine: 255 characters at most, empty until
// a failing call sets it. A later success does not clear it.
const char* GetErrorInfo();
// The system description of `errnum`; nothing for 0.
void SetErrorInfo(int errnum);
void SetErrorInfo(const std::string& text);
void SetErrorInfo(const char* text);

}  // namespace io_engine
}  // namespace tuk_impl
