#pragma once

#include <string>

namespace zor_test {

// Two lower-case hex digits a byte, to show bytes in a failure message.
inline std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

}  // namespace zor_test
