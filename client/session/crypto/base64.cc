/*
 * Converts bytes to Base64 text and back. Encoding cuts each three-byte group into six-bit indexes
 * into the alphabet. Decoding reverses this through a lookup table built at compile time from that
 * same alphabet, so the two directions cannot drift apart.
 */
#include "client/session/crypto/base64.h"

#include <array>
#include <cstdint>

namespace zor {
namespace api {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

const std::string g_base64_alphabet = kAlphabet;

namespace {

constexpr int8_t kNotInAlphabet = -1;

constexpr std::array<int8_t, 256> MakeDecodeTable() {
    std::array<int8_t, 256> table{};
    for (auto& v : table) v = kNotInAlphabet;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
    return table;
}

constexpr std::array<int8_t, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

std::string Base64Encode(const unsigned char* data, size_t size) {
    std::string out;
    if (data == nullptr) return out;
    // Rounds up to whole groups: 256 bytes need 86 groups, which is 344 characters.
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // The bytes "Man" form 0x4D616E, whose six-bit slices 19, 22, 5 and 46 are written as
        // "TWFu".
        const uint32_t group = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
        out += kAlphabet[group >> 18 & 0x3F];
        out += kAlphabet[group >> 12 & 0x3F];
        out += kAlphabet[group >> 6 & 0x3F];
        out += kAlphabet[group & 0x3F];
    }
    const size_t rest = size - i;
    if (rest > 0) {
        uint32_t group = uint32_t{data[i]} << 16;
        if (rest == 2) group |= uint32_t{data[i + 1]} << 8;
        out += kAlphabet[group >> 18 & 0x3F];
        out += kAlphabet[group >> 12 & 0x3F];
        out += rest == 2 ? kAlphabet[group >> 6 & 0x3F] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Decode(const char* text, size_t size) {
    std::string out;
    if (text == nullptr) return out;
    // The extra 2 covers the bytes of an incomplete last group.
    out.reserve(size / 4 * 3 + 2);
    uint32_t group = 0;
    int held = 0;
    for (size_t i = 0; i < size; ++i) {
        // The cast keeps the index within 0 to 255 where char is signed.
        const int8_t v = kDecodeTable[static_cast<unsigned char>(text[i])];
        if (v == kNotInAlphabet) break;  // '=' is outside the alphabet too
        group = group << 6 | uint32_t(v);
        if (++held == 4) {
            out += char(group >> 16 & 0xFF);
            out += char(group >> 8 & 0xFF);
            out += char(group & 0xFF);
            group = 0;
            held = 0;
        }
    }
    // Two characters carry one byte, three carry two; one alone carries none.
    if (held == 2) {
        // Two characters hold 12 bits, the low 4 being filler: "TQ" gives 1232, and 1232 >> 4 is
        // 77, the letter M.
        out += char(group >> 4 & 0xFF);
    } else if (held == 3) {
        out += char(group >> 10 & 0xFF);
        out += char(group >> 2 & 0xFF);
    }
    return out;
}

}  // namespace api
}  // namespace zor
