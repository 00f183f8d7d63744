/*
 * Checks base64 encoding and decoding through two small wrappers that adapt std::string to the
 * pointer-and-length calls, so inputs holding zero bytes keep their full length. Fixed vectors pin
 * the padding, a second table pins where decoding stops, and a round trip over the byte values
 * covers the rest.
 */
#include "client/session/crypto/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace base64_test {

using zor::api::Base64Decode;
using zor::api::Base64Encode;

std::string Encode(const std::string& bytes) {
    return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Decode(const std::string& text) { return Base64Decode(text.data(), text.size()); }

TEST(Base64, AlphabetIsTheStandardOne) {
    EXPECT_EQ(zor::api::g_base64_alphabet,
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(Base64, EncodesStandardVectorsWithPadding) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.bytes), c.text);
        EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
    }
}

TEST(Base64, DecodingStopsAtPaddingOrAForeignCharacter) {
    const struct {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"Zm9v=Zm9v", "foo"},   // stops at '='
        {"Zm9v Zm9v", "foo"},   // at a blank
        {"Zm9v\nZm9v", "foo"},  // at a line break
        {"Zm9vY", "foo"},       // a single leftover character gives nothing
        {"Zm9vYg", "foob"},     // two give one byte
        {"Zm9vYmE", "fooba"},   // three give two
        {"Zm-9v", "f"},         // '-' is not in this alphabet
        {std::string("Zg\0Zm8=", 7), "f"},
        {"", ""},
        {"=", ""},
    };
    // The row with an embedded zero is built with an explicit length of 7, so the decoder is
    // handed the characters behind the zero too and has to stop by itself.
    for (const auto& c : cases) EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += char(i);
    for (size_t n : {size_t{254}, size_t{255}, size_t{256}}) {
        const std::string part = bytes.substr(0, n);
        const std::string text = Encode(part);
        // Each started group of three bytes becomes four characters: 254 and 255 bytes both make
        // 85 groups, 340 characters, and 256 makes 86, 344 characters. The sizes leave two, zero
        // and one byte in the last group.
        EXPECT_EQ(text.size(), (n + 2) / 3 * 4);
        EXPECT_EQ(Decode(text), part);
    }
}

}  // namespace base64_test
