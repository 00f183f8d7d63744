#pragma once

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"

namespace zor {
namespace zovuv_ori {

// Error information handed with every response callback. Valid only during that callback.
class ZOR_API ZORRspErrorInfo {
public:
    virtual ~ZORRspErrorInfo();
    // Chinese text of error_id; never null, owned by the library.
    virtual const char* GetErrorMsg() const = 0;

    int32_t error_id = 0;  // a ZORErrorCode value, 0 on success
};

}  // namespace zovuv_ori
}  // namespace zor
