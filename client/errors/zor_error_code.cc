#include "zor_zovuv_ori/zor_error_code.h"

namespace zor {
namespace zovuv_ori {

// Out-of-line definitions: they make each member a data symbol of the library.
#define ZOR_ERROR_CODE(value, name, text) const int32_t ZORErrorCode::name;
#define ZOR_ERROR_CODE_NO_TEXT(value, name) const int32_t ZORErrorCode::name;
#include "zor_zovuv_ori/zor_error_code_list.inc"

}  // namespace zovuv_ori
}  // namespace zor
