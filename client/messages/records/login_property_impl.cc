#include "client/messages/records/login_property_impl.h"

#include <string.h>

#include <cstring>
#include <string>

namespace zor {
namespace zovuv_ori {
namespace {

// strncpy's result (at most `width` characters, the rest of the field zeroed), safe when the
// text is the field itself: an application may set a field from its own getter.
void CopyField(char* field, size_t width, const char* text) {
    const size_t n = strnlen(text, width);
    std::memmove(field, text, n);
    std::memset(field + n, 0, width - n);
}

}  // namespace

ZORLoginProperty* ZORLoginProperty::NewMessage() { return new ZORLoginPropertyImpl(); }

void ZORLoginProperty::DeleteMessage(ZORLoginProperty* msg) { delete msg; }

// Out of line so the vtable and type information are emitted (and exported) here.
ZORLoginProperty::~ZORLoginProperty() = default;

ZORLoginPropertyImpl::~ZORLoginPropertyImpl() { explicit_bzero(password_, sizeof password_); }

void ZORLoginPropertyImpl::SetUserId(const char* user_id) {
    if (user_id == nullptr) return;
    CopyField(user_id_, kUserIdWidth, user_id);
    set_marks_ |= kUserIdSet;
}

void ZORLoginPropertyImpl::SetBranchId(const char* branch_id) {
    if (branch_id == nullptr) return;
    CopyField(branch_id_, kBranchIdWidth, branch_id);
}

void ZORLoginPropertyImpl::SetPassword(const char* password) {
    if (password == nullptr) return;
    CopyField(password_, kPasswordWidth, password);
    set_marks_ |= kPasswordSet;
}

void ZORLoginPropertyImpl::SetExtraData(const char* extra_data) {
    if (extra_data != nullptr) extra_data_ = extra_data;
}

const char* ZORLoginPropertyImpl::ToString() const {
    print_.clear();
    print_.append("ZORLoginProperty: <user_id=").append(user_id_);
    print_.append("|branch_id=").append(branch_id_);
    print_.append("|password=******");
    print_.append("|login_mode=").append(std::to_string(login_mode_));
    print_.append("|extra_data=").append(extra_data_);
    print_.append("|connect_channel=").append(std::to_string(connect_channel_));
    print_.append("|>");
    return print_.c_str();
}

}  // namespace zovuv_ori
}  // namespace zor
