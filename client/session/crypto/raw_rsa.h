#pragma once

#include <cstddef>
#include <string>

namespace zor {
namespace api {

class KeyText;

// Size of the block the gateway expects: one RSA-2048 modulus.
constexpr size_t kRsaBlockSize = 256;

// The raw (unpadded) RSA public-key operation on one block, with the PEM public key in
// `key`, which must be RSA-2048. On failure writes the reason on standard output and returns
// an empty string.
std::string RawRsaEncrypt(const KeyText& key, const unsigned char (&block)[kRsaBlockSize]);

// The raw RSA private-key operation; `input` must be as long as the key's modulus. Writes
// the modulus-long result into `out` (cleared first). On failure writes the reason on standard
// output and leaves `out` empty. The caller wipes `out`.
bool RawRsaDecrypt(const KeyText& key, const std::string& input, std::string* out);

}  // namespace api
}  // namespace zor
