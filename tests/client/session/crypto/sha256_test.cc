/*
 * Checks the SHA-256 code at two levels: the context functions, called as initialise, update any
 * number of times, finalise, and the one-call function that returns a malloc'd hex string. One
 * table of inputs serves both, with OpenSSL computing the reference digests and published values
 * confirming some of them. Further tests read the context's fields directly to pin how it counts
 * its input and how it treats a fill level out of range.
 */
#include "client/session/crypto/sha256.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/sha.h>

#include "client/session/crypto/password_encryption.h"

namespace sha256_test {

std::string Hex(const unsigned char* bytes, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xF];
    }
    return out;
}

// The reference side: hashes the whole input in one OpenSSL call, so it does not depend on how the
// tested code is fed.
std::string OpenSslHex(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return Hex(digest, sizeof(digest));
}

// The digest through the exported functions, fed in pieces of `chunk` bytes.
std::string OursHex(std::string data, size_t chunk) {
    Sha256Context context;
    Sha256Initialise(&context);
    // Empty data skips the loop, so that digest comes from initialise and finalise alone.
    for (size_t at = 0; at < data.size(); at += chunk) {
        const size_t n = std::min(chunk, data.size() - at);
        Sha256Update(&context, &data[at], static_cast<uint32_t>(n));
    }
    SHA256_HASH digest;
    Sha256Finalise(&context, &digest);
    return Hex(digest.bytes, sizeof(digest.bytes));
}

struct Vector {
    const char* name;
    std::string data;
    const char* expected;  // published digest, or null where OpenSSL alone is the reference
};

std::vector<Vector> Vectors() {
    return {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // Lengths around the padding edge: 55 fits one block, 56 needs a second.
        {"55", std::string(55, 'x'), nullptr},
        {"56", std::string(56, 'x'), nullptr},
        {"63", std::string(63, 'x'), nullptr},
        {"64", std::string(64, 'x'), nullptr},
        {"65", std::string(65, 'x'), nullptr},
        {"binary", std::string("\0\x01\xff\x80 pw", 7), nullptr},
    };
}

TEST(Sha256, VectorsMatchPublishedDigestsAndOpenSslInAnyChunking) {
    for (const Vector& v : Vectors()) {
        SCOPED_TRACE(v.name);
        const std::string reference = OpenSslHex(v.data);
        // Where a published digest exists, OpenSSL is checked against it first; a mismatch there
        // points to the vector or the library, not to our code.
        if (v.expected) {
            EXPECT_EQ(reference, v.expected);
        }
        // Pieces of 1, 7 and 63 bytes leave a partly filled block between calls, 64 meets the
        // block edge exactly, and 1000 spans several blocks with a rest.
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{63}, size_t{64}, size_t{1000}}) {
            if (v.data.size() > 100000 && chunk < 64) continue;  // slow under the sanitizers
            EXPECT_EQ(OursHex(v.data, chunk), reference) << "chunk " << chunk;
        }
        // A piece one byte longer than the data makes the loop run at most once, with everything
        // in a single update.
        EXPECT_EQ(OursHex(v.data, v.data.size() + 1), reference) << "one piece";
    }
}

TEST(Sha256, ContextFieldsFollowTheInput) {
    Sha256Context context;
    Sha256Initialise(&context);
    EXPECT_EQ(context.bit_length, 0u);
    EXPECT_EQ(context.block_fill, 0u);
    EXPECT_EQ(context.hash[0], 0x6a09e667u);
    std::string data(70, 'q');
    Sha256Update(&context, &data[0], 70);
    // The count covers all 70 bytes, 70 * 8 = 560 bits, including those still waiting. One block
    // of 64 has been processed and 6 bytes remain in the buffer.
    EXPECT_EQ(context.bit_length, 560u);
    EXPECT_EQ(context.block_fill, 6u);
    Sha256Update(&context, &data[0], 0);  // nothing to add
    EXPECT_EQ(context.bit_length, 560u);
}

TEST(Sha256, OutOfRangeBlockFillLeavesStateAndDigestAlone) {
    Sha256Context context;
    Sha256Initialise(&context);
    char byte = 'a';
    // Update refuses above 64; Finalise refuses from 64 up, leaving the digest unwritten.
    context.block_fill = 65;
    Sha256Update(&context, &byte, 1);
    // The refused byte is not counted either, so the context is exactly as it was before the call.
    EXPECT_EQ(context.bit_length, 0u);
    EXPECT_EQ(context.block_fill, 65u);

    for (uint32_t fill : {64u, 65u, 1000u}) {
        context.block_fill = fill;
        SHA256_HASH digest;
        // The pattern makes a write visible: any byte of the digest that Finalise touched would
        // almost surely differ from 0xA5.
        std::memset(&digest, 0xA5, sizeof(digest));
        Sha256Finalise(&context, &digest);
        for (uint8_t b : digest.bytes) ASSERT_EQ(b, 0xA5) << "fill " << fill;
    }
}

TEST(Sha256, NullArgumentsAreIgnored) {
    Sha256Initialise(nullptr);
    Sha256Update(nullptr, nullptr, 5);
    Sha256Context context;
    Sha256Initialise(&context);
    Sha256Update(&context, nullptr, 5);
    // A length of 5 with no data adds nothing to the count, so the context can still be used
    // afterwards.
    EXPECT_EQ(context.bit_length, 0u);
    Sha256Finalise(&context, nullptr);
    Sha256Finalise(nullptr, nullptr);
}

TEST(EncryptedPasswordSha256, LowercaseHexOfTheGivenBytesWithoutNul) {
    for (const Vector& v : Vectors()) {
        // This function refuses empty input with null, while the context functions do give a
        // digest for it. The next test covers the refusal.
        if (v.data.empty()) continue;
        SCOPED_TRACE(v.name);
        uint32_t out_len = 7;
        char* out = EncryptedPasswordSha256(v.data.data(), static_cast<uint32_t>(v.data.size()),
                                            &out_len, "ignored", 7);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out_len, 64u);
        // Exactly 64 bytes were allocated: reading a 65th would trip the address sanitizer.
        EXPECT_EQ(std::string(out, out_len), OpenSslHex(v.data));
        std::free(out);
    }
}

TEST(EncryptedPasswordSha256, EmptyOrMissingInputGivesNull) {
    // Starting from 99 shows that the refusal writes the length: it is set to 0, not left alone.
    // The value is set again before the second call for the same reason.
    uint32_t out_len = 99;
    EXPECT_EQ(EncryptedPasswordSha256("abc", 0, &out_len, nullptr, 0), nullptr);
    EXPECT_EQ(out_len, 0u);
    out_len = 99;
    EXPECT_EQ(EncryptedPasswordSha256(nullptr, 3, &out_len, nullptr, 0), nullptr);
    EXPECT_EQ(out_len, 0u);
    EXPECT_EQ(EncryptedPasswordSha256("abc", 3, nullptr, nullptr, 0), nullptr);
}

}  // namespace sha256_test
