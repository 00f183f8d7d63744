#pragma once

#include <string>

#include "kit/foundation/export.h"
// wai_getExecutablePath and wai_getModulePath, the C forms of the paths below.
#include "zor_zovuv_ori/zor_c_api.h"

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
