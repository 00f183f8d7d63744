#pragma once

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"

namespace zor {
namespace zovuv_ori {

// Result of every API call and internal step: 0 is success, anything else a failure or a
// rejection (see ZORErrorCode).
typedef int32_t ZORErrorCodeType;

// The named result codes. Each member is also defined in the library and exported, so an
// application can take its address as well as use its value.
class ZOR_API ZORErrorCode {
public:
#define ZOR_ERROR_CODE(value, name, text) static const int32_t name = value;
#define ZOR_ERROR_CODE_NO_TEXT(value, name) static const int32_t name = value;
#include "zor_zovuv_ori/zor_error_code_list.inc"

    ZORErrorCode() = delete;
};

}  // namespace zovuv_ori
}  // namespace zor
