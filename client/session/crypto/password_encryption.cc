/*
 * C entry points that encrypt, decrypt or hash a password. A non-null result is a malloc buffer
 * the caller must free, with its length in out_len and no terminating NUL. The RSA pair finds its
 * key file through an environment variable and keeps the key text per thread; encryption goes from
 * a zero-filled block through raw RSA to Base64, and decryption takes those steps in reverse. The
 * SHA-256 path uses no key.
 */
#include "client/session/crypto/password_encryption.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/crypto.h>

#include "client/session/crypto/base64.h"
#include "client/session/crypto/key_text.h"
#include "client/session/crypto/raw_rsa.h"
#include "client/session/crypto/sha256.h"

namespace {

constexpr char kPublicKeyPathVariable[] = "RSA_PUBLIC_KEY_PATH";
constexpr char kPrivateKeyPathVariable[] = "RSA_PRIVATE_KEY_PATH";
constexpr uint32_t kSha256HexSize = 64;

// A malloc copy of `size` bytes, never null: an empty result is still a buffer.
char* MallocCopy(const char* data, size_t size) {
    char* buffer = static_cast<char*>(std::malloc(size > 0 ? size : 1));
    if (buffer != nullptr && size > 0) std::memcpy(buffer, data, size);
    return buffer;
}

// Wipes a string that held a secret before it is released.
void Wipe(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
    text.clear();
}

}  // namespace

extern "C" {

char* EncryptedPasswordRSA2048(const char* password, int32_t len, uint32_t* out_len,
                               const char* /*key*/, int32_t /*key_len*/) {
    using zor::api::kRsaBlockSize;
    if (out_len == nullptr) return nullptr;
    // A negative length is as empty as 0: nothing can be read from it.
    if (len <= 0 || password == nullptr) {
        *out_len = 0;
        return nullptr;
    }
    const char* path = std::getenv(kPublicKeyPathVariable);
    // Returns without writing out_len, so the caller has to set it to 0 beforehand.
    if (path == nullptr) return nullptr;
    zor::api::KeyText& key = zor::api::ThreadPublicKeyText();
    // Does nothing once this thread holds the text, so a key file or path changed later is not
    // picked up by a thread that has already loaded one.
    key.FillFrom(path);

    // The password ends at its first NUL; only the `len` bytes given are looked at.
    const size_t size = strnlen(password, static_cast<size_t>(len));
    if (size == 0) {
        *out_len = 0;
        return nullptr;
    }
    // The zero fill doubles as padding: whatever the password does not cover stays 0, which is
    // what decryption strips from the end.
    unsigned char block[kRsaBlockSize] = {};
    std::memcpy(block, password, size < kRsaBlockSize ? size : kRsaBlockSize);
    const std::string cipher = zor::api::RawRsaEncrypt(key, block);
    OPENSSL_cleanse(block, sizeof(block));

    const std::string text = zor::api::Base64Encode(
        reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size());
    // An empty cipher encodes to empty text, so it is reported as null with length 0.
    if (text.empty()) {
        *out_len = 0;
        return nullptr;
    }
    char* buffer = MallocCopy(text.data(), text.size());
    *out_len = buffer != nullptr ? static_cast<uint32_t>(text.size()) : 0;
    return buffer;
}

char* DecryptPasswordRSA2048(const char* text, uint32_t len, uint32_t* out_len) {
    if (out_len == nullptr) return nullptr;
    if (len == 0 || text == nullptr) {
        *out_len = 0;
        return nullptr;
    }
    const std::string cipher = zor::api::Base64Decode(text, len);
    const char* path = std::getenv(kPrivateKeyPathVariable);
    if (path == nullptr) return nullptr;
    zor::api::KeyText& key = zor::api::ThreadPrivateKeyText();
    key.FillFrom(path);

    std::string plain;
    zor::api::RawRsaDecrypt(key, cipher, &plain);
    // Trailing zeros are padding: "abc" followed by zeros shrinks to size 3. If nothing but zeros
    // is left, the size is 0 and the caller still gets a buffer to free.
    size_t size = plain.size();
    while (size > 0 && plain[size - 1] == '\0') --size;
    char* buffer = MallocCopy(plain.data(), size);
    // Has to come after the copy, which reads from this string.
    Wipe(plain);
    *out_len = buffer != nullptr ? static_cast<uint32_t>(size) : 0;
    return buffer;
}

char* EncryptedPasswordSha256(const char* password, uint32_t len, uint32_t* out_len,
                              const char* /*key*/, uint32_t /*key_len*/) {
    if (out_len == nullptr) return nullptr;
    if (len == 0 || password == nullptr) {
        *out_len = 0;
        return nullptr;
    }
    Sha256Context context;
    SHA256_HASH digest;
    Sha256Initialise(&context);
    Sha256Update(&context, const_cast<char*>(password), len);
    Sha256Finalise(&context, &digest);

    static constexpr char kHex[] = "0123456789abcdef";
    char* buffer = static_cast<char*>(std::malloc(kSha256HexSize));
    if (buffer != nullptr) {
        for (size_t i = 0; i < sizeof(digest.bytes); ++i) {
            // High half first, so 0xA7 becomes "a7"; the 32 digest bytes fill the 64 characters
            // exactly.
            buffer[2 * i] = kHex[digest.bytes[i] >> 4];
            buffer[2 * i + 1] = kHex[digest.bytes[i] & 0x0F];
        }
    }
    // The digest stands in for the password at the gateway.
    OPENSSL_cleanse(&digest, sizeof(digest));
    // The hashing state was fed the password, so it is wiped along with the digest.
    OPENSSL_cleanse(&context, sizeof(context));
    *out_len = buffer != nullptr ? kSha256HexSize : 0;
    return buffer;
}

// A hash cannot be reversed, so this prints a notice and returns null, leaving out_len unwritten.
char* DecryptPasswordSha256(const char* /*text*/, uint32_t /*len*/, uint32_t* /*out_len*/) {
    std::printf("sha256 won't support DecryptPassword\n");
    return nullptr;
}

}  // extern "C"
