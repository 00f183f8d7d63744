#pragma once

// Pieces of expected frames for the cash query tests: runs of spaces and zeros, padded text
// and big-endian numbers, concatenated into whole bodies.

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/wire/codec.h"

namespace zor_test::frame {

inline std::string Spaces(size_t n) { return std::string(n, ' '); }
inline std::string Zeros(size_t n) { return std::string(n, '\0'); }
inline std::string Padded(const std::string& text, size_t width) {
    return text + Spaces(width - text.size());
}
template <class T>
std::string BE(T value) {
    std::string out(sizeof(T), '\0');
    zor::vob::StoreBE<T>(out.data(), value);
    return out;
}
// A string field: its length word and bytes.
inline std::string Str(const std::string& text) {
    return BE<uint32_t>(static_cast<uint32_t>(text.size())) + text;
}

}  // namespace zor_test::frame
