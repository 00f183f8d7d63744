#pragma once

#include <cstdint>
#include <string>

namespace zor {
namespace api {

// The verbose dump of a wire frame: every byte as a backslash, "x" and two lowercase hex
// digits, nothing between bytes (0x61 0x62 gives \x61\x62). The bytes of credential fields,
// as the field table of the frame's message type marks them, print as \x** instead, so a dump
// shows no password, digest, ciphertext or session token.
std::string BufferToHex(const char* data, uint32_t len);

}  // namespace api
}  // namespace zor
