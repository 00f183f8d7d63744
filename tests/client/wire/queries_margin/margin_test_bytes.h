#pragma once

// Byte builders for the margin query goldens: padded text, big-endian numbers, the default
// heads and a whole frame around a body.

#include <cstdint>
#include <string>
#include <vector>

#include "client/wire/codec.h"

namespace zor_test {

inline std::string Spaces(size_t n) { return std::string(n, ' '); }
inline std::string Zeros(size_t n) { return std::string(n, '\0'); }
inline std::string Padded(const std::string& text, size_t width) {
    return text + Spaces(width - text.size());
}
template <class T>
std::string BE(T v) {
    std::string out(sizeof(T), '\0');
    zor::vob::StoreBE<T>(out.data(), v);
    return out;
}

// Request head with its three strings empty (80 bytes), result head with an empty yeb_info
// (74 bytes), and the latter followed by zero last_index, total_num and count (94 bytes).
inline std::string DefaultRequestHead() { return Spaces(44) + Zeros(12) + Spaces(16) + Zeros(8); }
inline std::string DefaultResultHead() { return Spaces(44) + Zeros(10) + Spaces(16) + Zeros(4); }
inline std::string DefaultPageHead() { return DefaultResultHead() + Zeros(20); }

// msg_type, version 8, the two unused header words, body_length, the body and the trailer.
inline std::string Frame(uint32_t msg_type, const std::string& body) {
    return BE<uint32_t>(msg_type) + BE<uint16_t>(8) + Zeros(6) +
           BE<uint32_t>(static_cast<uint32_t>(body.size())) + body + Zeros(4);
}

// A paged result body with a default head: last_index, total_num, the records and `after`
// (the fields behind the group).
inline std::string PageBody(int64_t last_index, int64_t total_num,
                            const std::vector<std::string>& records,
                            const std::string& after = "") {
    std::string body = DefaultResultHead() + BE<int64_t>(last_index) + BE<int64_t>(total_num) +
                       BE<uint32_t>(static_cast<uint32_t>(records.size()));
    for (const std::string& r : records) body += r;
    return body + after;
}

// A record cut to `length` bytes, its length word saying so.
inline std::string CutRecord(const std::string& record, uint32_t length) {
    std::string cut = record.substr(0, length);
    zor::vob::StoreBE<uint32_t>(cut.data(), length);
    return cut;
}

}  // namespace zor_test
