#pragma once

#include <atomic>
#include <string>

namespace zor {
namespace api {

// A password transform: what a password becomes before it goes to the gateway.
class Encrypt {
public:
    virtual ~Encrypt() = default;
    // `key` (the user name or customer id) is accepted by every transform and read by none.
    virtual std::string EncryptPassword(const std::string& password, const std::string& key) = 0;

    bool initialised = false;
};

// Sends the password as it is.
class EncryptImplTrans : public Encrypt {
public:
    std::string EncryptPassword(const std::string& password, const std::string& key) override;
};

// 64 lowercase hexadecimal characters of the SHA-256 of the password; empty stays empty.
class EncryptImplSha256 : public Encrypt {
public:
    std::string EncryptPassword(const std::string& password, const std::string& key) override;
};

// Base64 of the RSA-2048 encryption of the password block, with the public key named by
// RSA_PUBLIC_KEY_PATH. Until Init succeeds it passes the password through with a warning.
class EncryptImplRsa2048 : public Encrypt {
public:
    // Checks that the key file at `path` exists and can be opened; the key itself is read by
    // each thread on its first encryption.
    bool Init(const std::string& path);
    std::string EncryptPassword(const std::string& password, const std::string& key) override;
};

// The process-wide transforms, installed once by the library's start-up and never freed: the
// first for customer logins and fund and share transfer passwords, the second for order, query
// and partition-transfer passwords. Null before start-up.
extern std::atomic<Encrypt*> g_rsa_password_encrypt;
extern std::atomic<Encrypt*> g_sha256_password_encrypt;

// `password` through the installed transform, or unchanged while none is installed.
std::string EncryptWith(const std::atomic<Encrypt*>& transform, const std::string& password,
                        const std::string& key);

}  // namespace api
}  // namespace zor
