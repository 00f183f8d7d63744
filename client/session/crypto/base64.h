#pragma once

#include <cstddef>
#include <string>

namespace zor {
namespace api {

// The standard alphabet: A-Z, a-z, 0-9, '+', '/'.
extern const std::string g_base64_alphabet;

// Four characters per three bytes; a last group of one or two bytes is written as two or three
// characters and '=' up to four. No line breaks.
std::string Base64Encode(const unsigned char* data, size_t size);

// Reads up to `size` characters and stops at the first '=' or character outside the alphabet.
// A last group of two or three characters gives one or two bytes; a single one gives nothing.
std::string Base64Decode(const char* text, size_t size);

}  // namespace api
}  // namespace zor
