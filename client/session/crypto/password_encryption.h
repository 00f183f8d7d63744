#pragma once

// The password encryptions the library applies, exported for applications and tools. Each
// function returns a buffer from malloc holding exactly *out_len bytes, with no terminating
// NUL, that the caller releases with free; on failure it returns null.
//
// The gateway fixes the forms: RSA-2048 without padding over a zero-padded 256-byte block,
// written as Base64, and unsalted SHA-256 as lowercase hex. Both are deterministic, so a
// captured result works as the credential: run the transports on trusted networks only.

#include <cstdint>

#include "kit/foundation/export.h"

extern "C" {

// Base64 (344 characters) of the first 256 bytes of the password, cut at its first NUL and
// zero padded, under the RSA-2048 public key in the PEM file named by RSA_PUBLIC_KEY_PATH. The
// calling thread reads that file once and keeps the key for its life. The key arguments are
// not read. Null with *out_len untouched when the variable is unset; null with *out_len 0 when
// the password is empty or the key is missing or unusable (with a line on standard output).
ZOR_API char* EncryptedPasswordRSA2048(const char* password, int32_t len, uint32_t* out_len,
                                       const char* key, int32_t key_len);

// The inverse, with the RSA private key in the PEM file named by RSA_PRIVATE_KEY_PATH, trailing
// zero bytes removed. For tools and tests: the private key never belongs beside the client.
// Null with *out_len untouched when the variable is unset; an empty buffer with *out_len 0 when
// decryption fails (with a line on standard output).
ZOR_API char* DecryptPasswordRSA2048(const char* text, uint32_t len, uint32_t* out_len);

// 64 lowercase hexadecimal characters of the SHA-256 of the `len` bytes; null with *out_len 0
// for an empty input. The key arguments are not read.
ZOR_API char* EncryptedPasswordSha256(const char* password, uint32_t len, uint32_t* out_len,
                                      const char* key, uint32_t key_len);

// A digest cannot be reversed: says so on standard output and returns null. Reads no argument.
ZOR_API char* DecryptPasswordSha256(const char* text, uint32_t len, uint32_t* out_len);

}  // extern "C"
