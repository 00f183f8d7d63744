#pragma once

#include <string>

#include "kit/foundation/export.h"

// Where the running executable and this library live. Each returns the length of the real path,
// or -1 when it cannot be found. With `capacity` at least that length the path is copied to `out`
// without a terminator; a non-null `dirname_length` receives the index of the path's last slash.
extern "C" {
ZOR_API int wai_getExecutablePath(char* out, int capacity, int* dirname_length);
// The mapped file holding the caller's code: called from this library, the library itself.
ZOR_API int wai_getModulePath(char* out, int capacity, int* dirname_length);
}

namespace zor {
namespace api {

// Empty when the path cannot be found. The directories have no trailing slash. Exported, so
// that a program can check what the library resolves for itself.
ZOR_API std::string GetExecutablePath();
ZOR_API std::string GetExecutableDir();
ZOR_API std::string GetExecutableName();
// The shared library holding this code (the executable itself when linked in statically).
ZOR_API std::string GetModulePath();
ZOR_API std::string GetModuleDir();
ZOR_API std::string GetModuleName();

}  // namespace api
}  // namespace zor
