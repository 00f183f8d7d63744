#pragma once

#include <cstdint>

#include "zor_zovuv_ori/zor_rsp_error_info.h"

namespace zor {
namespace zovuv_ori {

// Built on a response handler's stack for one callback; borrows the received reject text.
class ZORRspErrorInfoImpl final : public ZORRspErrorInfo {
public:
    explicit ZORRspErrorInfoImpl(int32_t id = 0, const char* text = "") : reject_text(text) {
        error_id = id;
    }

    // Market 0: an exchange rejection gives "", and the caller composes its own fallback.
    const char* GetErrorMsg() const override;

    const char* reject_text;  // "" where the message has none
};

}  // namespace zovuv_ori
}  // namespace zor
