// Uses the result codes as an application does: the values from the header, the addresses
// from the library's exported data symbols.
#include <cstdio>

#include "zor_zovuv_ori/zor_error_code.h"
#include "zor_zovuv_ori/zor_rsp_error_info.h"

using zor::zovuv_ori::ZORErrorCode;
using zor::zovuv_ori::ZORRspErrorInfo;

namespace {

struct Member {
    const char* name;
    const int32_t* address;
    int32_t value;
};

const Member kMembers[] = {
#define ZOR_ERROR_CODE(value, name, text) {#name, &ZORErrorCode::name, value},
#define ZOR_ERROR_CODE_NO_TEXT(value, name) {#name, &ZORErrorCode::name, value},
#include "zor_zovuv_ori/zor_error_code_list.inc"
};

// An application-side subclass needs the base's exported destructor and type information.
class AppErrorInfo : public ZORRspErrorInfo {
public:
    const char* GetErrorMsg() const override { return "app"; }
};

}  // namespace

int main() {
    const int32_t* not_login = &ZORErrorCode::kNotLogin;
    std::printf("ZORErrorCode::kNotLogin = %d\n", *not_login);
    int failures = *not_login == -1025 ? 0 : 1;

    int members = 0;
    for (const Member& m : kMembers) {
        ++members;
        if (*m.address != m.value) {
            std::printf("%s: %d, want %d\n", m.name, *m.address, m.value);
            ++failures;
        }
    }
    std::printf("%d members\n", members);
    if (members != 632) ++failures;

    ZORRspErrorInfo* info = new AppErrorInfo;
    info->error_id = ZORErrorCode::kNotLogin;
    if (dynamic_cast<AppErrorInfo*>(info) == nullptr) ++failures;
    delete info;
    return failures == 0 ? 0 : 1;
}
