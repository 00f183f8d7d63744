#pragma once

// The library's plain C functions.

#include <cstdint>

#include "zor_zovuv_ori/zor_export.h"

extern "C" {

// Where the running executable and the code calling this function live. Each returns the length
// of the real path, or -1 when it cannot be found. With `capacity` at least that length the path
// is copied to `out` without a terminator; a non-null `dirname_length` receives the index of the
// path's last slash.
ZOR_API int wai_getExecutablePath(char* out, int capacity, int* dirname_length);
ZOR_API int wai_getModulePath(char* out, int capacity, int* dirname_length);

// The password transforms the library applies, for applications and tools. Each returns a
// buffer from malloc holding exactly *out_len bytes, without a terminating NUL, that the caller
// releases with free; null on failure. The key arguments are not read.
//
// Base64 of the first 256 bytes of the password under the RSA-2048 public key in the PEM file
// named by the environment variable RSA_PUBLIC_KEY_PATH.
ZOR_API char* EncryptedPasswordRSA2048(const char* password, int32_t len, uint32_t* out_len,
                                       const char* key, int32_t key_len);
// The inverse, with the private key in the PEM file named by RSA_PRIVATE_KEY_PATH (tools and
// tests only: the private key never belongs beside the client).
ZOR_API char* DecryptPasswordRSA2048(const char* text, uint32_t len, uint32_t* out_len);
// 64 lowercase hexadecimal characters of the SHA-256 of the `len` bytes.
ZOR_API char* EncryptedPasswordSha256(const char* password, uint32_t len, uint32_t* out_len,
                                      const char* key, uint32_t key_len);
// A digest cannot be reversed: always null.
ZOR_API char* DecryptPasswordSha256(const char* text, uint32_t len, uint32_t* out_len);

}  // extern "C"
