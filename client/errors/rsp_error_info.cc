#include "client/errors/error_message.h"
#include "client/errors/rsp_error_info_impl.h"

namespace zor {
namespace zovuv_ori {

// Out of line so the vtable and type information are emitted (and exported) here.
ZORRspErrorInfo::~ZORRspErrorInfo() = default;

const char* ZORRspErrorInfoImpl::GetErrorMsg() const {
    return GetErrorMessage(reject_text, error_id, 0);
}

}  // namespace zovuv_ori
}  // namespace zor
