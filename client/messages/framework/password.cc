/*
 * Holds clear passwords in memory that is zeroed before it is freed, and passes them through one
 * of two process-wide transform slots picked by the enum.
 */
#include "client/messages/framework/password.h"

#include <string.h>

#include <atomic>
#include <cstring>

#include "client/session/crypto/encrypt.h"

namespace zor {
namespace zovuv_ori {
namespace msg {

void SecretText::Assign(const char* text, size_t length) {
    // Wipes and frees the old bytes before the copy, so `text` must not point into this object's
    // own buffer.
    Clear();
    data_ = new char[length + 1];
    if (length != 0) std::memcpy(data_, text, length);
    data_[length] = '\0';
    size_ = length;
    held_ = true;
}

void SecretText::Clear() {
    if (data_ != nullptr) {
        // A plain memset just before delete[] could be optimised away.
        explicit_bzero(data_, size_ + 1);
        delete[] data_;
    }
    data_ = nullptr;
    size_ = 0;
    held_ = false;
}

void WipeBytes(void* data, size_t size) {
    if (size != 0) explicit_bzero(data, size);
}

void WipeText(std::string& text) {
    if (!text.empty()) explicit_bzero(&text[0], text.size());
}

namespace {

std::atomic<api::Encrypt*>& Slot(PasswordTransform transform) {
    return transform == PasswordTransform::kDigest ? api::g_sha256_password_encrypt
                                                   : api::g_rsa_password_encrypt;
}

}  // namespace

bool PasswordTransformInstalled(PasswordTransform transform) {
    return Slot(transform).load() != nullptr;
}

std::string TransformPassword(PasswordTransform transform, std::string_view clear,
                              std::string_view key) {
    std::string password(clear);
    // With no transform installed the result is still the clear text, so callers wipe it too, as
    // Password::Write does.
    std::string result = api::EncryptWith(Slot(transform), password, std::string(key));
    WipeText(password);
    return result;
}

}  // namespace msg
}  // namespace zovuv_ori
}  // namespace zor
