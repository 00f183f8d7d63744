/*
 * Applies a password transform chosen at run time. EncryptWith loads the transform from the atomic
 * pointer it is given and calls it. The SHA-256 and RSA transforms pass the password to C
 * functions that return a malloc buffer and a length, and TakeBuffer turns that pair into a
 * string. The RSA transform needs a successful Init first; the others need no preparation.
 */
#include "client/session/crypto/encrypt.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include <openssl/crypto.h>

#include "client/session/log_sink.h"
#include "client/session/crypto/password_encryption.h"

namespace zor {
namespace api {

std::atomic<Encrypt*> g_rsa_password_encrypt{nullptr};
std::atomic<Encrypt*> g_sha256_password_encrypt{nullptr};

namespace {

// Only the first 256 bytes of a password are ever encrypted, so a longer length loses nothing.
int32_t ClampedLength(const std::string& text) {
    return text.size() > size_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(text.size());
}

// Takes ownership of a malloc buffer and frees it. The size must come with it because the buffer
// has no terminating NUL. A null buffer gives an empty string. The wipe has to follow the copy and
// precede the free.
std::string TakeBuffer(char* buffer, uint32_t size, bool secret) {
    if (buffer == nullptr) return {};
    std::string text(buffer, size);
    if (secret) OPENSSL_cleanse(buffer, size);
    std::free(buffer);
    return text;
}

}  // namespace

std::string EncryptImplTrans::EncryptPassword(const std::string& password,
                                              const std::string& /*key*/) {
    return password;
}

std::string EncryptImplSha256::EncryptPassword(const std::string& password,
                                               const std::string& key) {
    // An empty password makes the function return null, so the result is an empty string and not
    // the digest of zero bytes.
    uint32_t size = 0;
    char* buffer = EncryptedPasswordSha256(password.data(), static_cast<uint32_t>(password.size()),
                                           &size, key.data(), static_cast<uint32_t>(key.size()));
    return TakeBuffer(buffer, size, /*secret=*/true);
}

bool EncryptImplRsa2048::Init(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        Log(LogLevel::kWarning, "RSA_PUBLIC_KEY_PATH: " + path + " not exist. ");
        return false;
    }
    std::ifstream file(path);
    if (!file.is_open()) {
        Log(LogLevel::kWarning, "RSA_PUBLIC_KEY_PATH: " + path + " read error.");
        return false;
    }
    // A plain bool, so Init has to finish before the object is published to other threads through
    // a global pointer; the acquire load in EncryptWith then makes the flag visible too.
    initialised = true;
    return true;
}

std::string EncryptImplRsa2048::EncryptPassword(const std::string& password,
                                                const std::string& key) {
    if (!initialised) {
        Log(LogLevel::kWarning, "EncryptImplRsa2048 is not init! ");
        return password;
    }
    if (password.empty()) return password;
    // Stays 0 when the function leaves it untouched (no key path set): the result is empty.
    uint32_t size = 0;
    char* buffer = EncryptedPasswordRSA2048(password.data(), ClampedLength(password), &size,
                                            key.data(), ClampedLength(key));
    return TakeBuffer(buffer, size, /*secret=*/false);
}

std::string EncryptWith(const std::atomic<Encrypt*>& transform, const std::string& password,
                        const std::string& key) {
    // Acquire pairs with the start-up's release store: the transform is seen fully built.
    Encrypt* encrypt = transform.load(std::memory_order_acquire);
    return encrypt != nullptr ? encrypt->EncryptPassword(password, key) : password;
}

}  // namespace api
}  // namespace zor
