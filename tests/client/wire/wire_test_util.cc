/*
 * Turns bytes into lowercase, space-separated hex and back; Unhex reads whatever Hex prints.
 */
#include "tests/client/wire/wire_test_util.h"

#include <cctype>

namespace zor_test {

std::string Hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out.push_back(' ');
        // Where char is signed, a byte such as 0xff would otherwise shift to a negative index.
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

std::string Unhex(std::string_view hex) {
    std::string out;
    // Holds the pair's first digit, or -1 between pairs; blanks leave it alone, so "4 f" also
    // gives 4 * 16 + 15 = 79.
    int high = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

}  // namespace zor_test
