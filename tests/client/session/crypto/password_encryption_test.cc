/*
 * Tests the exported RSA functions, which return a malloc'd buffer and report its size through
 * out_len. Thin wrappers take over the buffer, copy it into a Result and free it, so a test can
 * compare the three outcomes that callers must tell apart: a null buffer with length 0, a null
 * buffer with the length untouched, and an empty buffer that is not null. Keys come from files
 * named by two environment variables and are kept per thread, so each test sets the variables
 * first and then works on a fresh thread.
 */
#include "client/session/crypto/password_encryption.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "client/session/crypto/base64.h"
#include "tests/client/session/rsa_test_keys.h"
#include "tests/support/capture.h"
#include "tests/support/temp_dir.h"

namespace password_encryption_test {

using zor_test::OnFreshThread;
using zor_test::RsaTestKeys;
using zor_test::ScopedEnv;
using zor_test::StdoutCapture;

constexpr char kPublicVar[] = "RSA_PUBLIC_KEY_PATH";
constexpr char kPrivateVar[] = "RSA_PRIVATE_KEY_PATH";

// What one exported call gave back. null is kept apart from an empty text, because a failed
// decryption returns a real buffer of length 0.
struct Result {
    bool null = true;
    uint32_t out_len = 0;
    std::string text;
};

// Copies and frees the buffer. The copy takes exactly out_len bytes: the buffer has no NUL,
// and reading past it would trip the address sanitizer.
Result Take(char* buffer, uint32_t out_len) {
    Result r;
    r.null = buffer == nullptr;
    r.out_len = out_len;
    if (buffer != nullptr) r.text.assign(buffer, out_len);
    std::free(buffer);
    return r;
}

// out_len starts at an arbitrary nonzero value, so a call that sets it to 0 can be told from one
// that never writes it. Tests that expect it untouched pass their own number.
Result Encrypt(const char* password, int32_t len, uint32_t out_len = 12345) {
    char* buffer = EncryptedPasswordRSA2048(password, len, &out_len, "user", 4);
    return Take(buffer, out_len);
}

Result Decrypt(const std::string& text, uint32_t out_len = 12345) {
    char* buffer =
        DecryptPasswordRSA2048(text.data(), static_cast<uint32_t>(text.size()), &out_len);
    return Take(buffer, out_len);
}

std::string Unbase64(const std::string& text) {
    return zor::api::Base64Decode(text.data(), text.size());
}

// The 256-byte block the gateway gets back with raw RSA: the password, then zeros.
std::string Block(const std::string& password) {
    std::string block = password.substr(0, 256);
    block.resize(256, '\0');
    return block;
}

class PasswordEncryptionTest : public ::testing::Test {
protected:
    const RsaTestKeys& keys_ = RsaTestKeys::Get();
};

TEST_F(PasswordEncryptionTest, EncryptsThePasswordBlockAsTheGatewayDecryptsIt) {
    const std::string long_password(300, 'p');
    // 1 + i % 255 runs from 1 to 255 and then gives 1 once more for i = 255. Zero is left out
    // because a NUL would end the password early.
    const std::string max_password = [] {
        std::string s;
        for (int i = 0; i < 256; ++i) s += char(1 + i % 255);
        return s;
    }();
    const struct {
        const char* name;
        std::string bytes;  // what is passed
        int32_t len;
        std::string encrypted;  // what the block must hold
    } cases[] = {
        {"plain", "secret-1", 8, "secret-1"},
        {"one byte", "x", 1, "x"},
        {"300 bytes keep the first 256", long_password, 300, long_password.substr(0, 256)},
        {"256 bytes of every value", max_password, 256, max_password},
        {"cut at an embedded NUL", std::string("ab\0cd", 5), 5, "ab"},
        {"len shorter than the text", "abcdef", 3, "abc"},
    };
    ScopedEnv pub(kPublicVar, keys_.public_2048);
    ScopedEnv priv(kPrivateVar, keys_.private_2048);
    // All cases share one thread, so the key files are read with the variables already set and the
    // kept keys serve the whole table.
    OnFreshThread([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const Result r = Encrypt(c.bytes.data(), c.len);
            ASSERT_FALSE(r.null);
            EXPECT_EQ(r.out_len, 344u);
            // 256 bytes are 85 full groups and one byte over; that byte takes two characters and
            // two '=', which stand at positions 342 and 343.
            EXPECT_EQ(r.text.substr(342), "==");
            const std::string cipher = Unbase64(r.text);
            ASSERT_EQ(cipher.size(), 256u);
            // Decrypting with OpenSSL directly checks the zeros behind the password too, which our
            // own Decrypt strips and so could not show.
            EXPECT_EQ(zor_test::RawDecryptForTest(keys_.private_2048, cipher), Block(c.encrypted));
            // And our own inverse strips the zero padding again.
            const Result back = Decrypt(r.text);
            ASSERT_FALSE(back.null);
            EXPECT_EQ(back.text, c.encrypted);
            EXPECT_EQ(back.out_len, c.encrypted.size());
        }
    });
}

TEST_F(PasswordEncryptionTest, EmptyInputsGiveNullAndZeroLength) {
    ScopedEnv pub(kPublicVar, keys_.public_2048);
    OnFreshThread([&] {
        // A length of zero or below counts as empty, down to the smallest int32_t, where a
        // conversion to unsigned would give a huge size.
        for (int32_t len : {0, -1, INT32_MIN}) {
            const Result r = Encrypt("abc", len);
            EXPECT_TRUE(r.null) << len;
            EXPECT_EQ(r.out_len, 0u) << len;
        }
        Result r = Encrypt(nullptr, 3);
        EXPECT_TRUE(r.null);
        EXPECT_EQ(r.out_len, 0u);
        // The password is cut at the first NUL, so nothing is left of these four bytes and they
        // are handled like empty input.
        r = Encrypt("\0abc", 4);  // starts with NUL
        EXPECT_TRUE(r.null);
        EXPECT_EQ(r.out_len, 0u);
        // Without a place for the length the caller could not use the buffer, as it has no
        // terminator; both functions then return null.
        EXPECT_EQ(EncryptedPasswordRSA2048("abc", 3, nullptr, nullptr, 0), nullptr);
        EXPECT_EQ(DecryptPasswordRSA2048("abc", 3, nullptr), nullptr);
        r = Decrypt("");
        EXPECT_TRUE(r.null);
        EXPECT_EQ(r.out_len, 0u);
    });
}

TEST_F(PasswordEncryptionTest, PasswordWithoutNulIsReadOnlyUpToLen) {
    ScopedEnv pub(kPublicVar, keys_.public_2048);
    ScopedEnv priv(kPrivateVar, keys_.private_2048);
    OnFreshThread([&] {
        // An exact-size heap block without a terminator: nothing past it may be read.
        char* password = static_cast<char*>(std::malloc(5));
        std::memcpy(password, "12345", 5);
        const Result r = Encrypt(password, 5);
        // Freed before the result is looked at, so the ciphertext cannot depend on the caller's
        // password buffer.
        std::free(password);
        ASSERT_EQ(r.out_len, 344u);
        EXPECT_EQ(Decrypt(r.text).text, "12345");
    });
}

TEST_F(PasswordEncryptionTest, UnsetKeyVariablesLeaveOutLenUntouched) {
    ScopedEnv pub(kPublicVar, nullptr);
    ScopedEnv priv(kPrivateVar, nullptr);
    // On a thread that had already read its keys the unset variables would go unnoticed, so the
    // calls need a new one.
    OnFreshThread([&] {
        Result r = Encrypt("secret", 6, 777);
        EXPECT_TRUE(r.null);
        // The length stays at 777 here, while empty input or an unusable key file sets it to 0. A
        // caller that checks only out_len must therefore give it a value before the call.
        EXPECT_EQ(r.out_len, 777u);
        r = Decrypt("AAAA", 777);
        EXPECT_TRUE(r.null);
        EXPECT_EQ(r.out_len, 777u);
    });
}

TEST_F(PasswordEncryptionTest, UnusablePublicKeysGiveNullWithALineOnStdout) {
    const struct {
        const char* name;
        std::string path;
        const char* line;
    } cases[] = {
        {"missing file", keys_.public_2048 + ".none", "PEM_read_bio_RSA_PUBKEY failed\n"},
        {"not PEM", keys_.not_a_key, "PEM_read_bio_RSA_PUBKEY failed\n"},
        {"not RSA", keys_.public_ec, "PEM_read_bio_RSA_PUBKEY failed\n"},
        {"1024 bits", keys_.public_1024, "RSA_public_encrypt failed:"},
        {"private key file", keys_.private_2048, "PEM_read_bio_RSA_PUBKEY failed\n"},
    };
    // A file that is absent, is not PEM or holds another kind of key fails while the key is read.
    // The 1024-bit key reads well and fails only at encryption, where the 256-byte block exceeds
    // its 128-byte modulus.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv pub(kPublicVar, c.path);
        OnFreshThread([&] {
            StdoutCapture out;
            const Result r = Encrypt("secret-2", 8);
            const std::string printed = out.Finish();
            EXPECT_TRUE(r.null);
            EXPECT_EQ(r.out_len, 0u);
            // rfind with position 0 can match only at the start, so this tests for a prefix. The
            // RSA lines go on with error text that is not compared.
            EXPECT_EQ(printed.rfind(c.line, 0), 0u) << printed;
            EXPECT_EQ(printed.find("secret-2"), std::string::npos);
        });
    }
}

TEST_F(PasswordEncryptionTest, UndecryptableTextGivesAnEmptyBuffer) {
    std::string cipher_text;
    {
        // The ciphertext is made once, in its own scope, and reused by the cases below, which vary
        // the private key or the text.
        ScopedEnv pub(kPublicVar, keys_.public_2048);
        OnFreshThread([&] { cipher_text = Encrypt("secret-3", 8).text; });
    }
    ASSERT_EQ(cipher_text.size(), 344u);
    const struct {
        const char* name;
        std::string key;
        std::string text;
        const char* line;
    } cases[] = {
        {"garbage text", keys_.private_2048, "!!not base64", "RSA_private_decrypt failed:"},
        {"too short", keys_.private_2048, cipher_text.substr(0, 300),
         "RSA_private_decrypt failed:"},
        // Decoding stops at the line break: what is left is too short.
        {"line break", keys_.private_2048,
         cipher_text.substr(0, 100) + "\n" + cipher_text.substr(100),
         "RSA_private_decrypt failed:"},
        {"key of another size", keys_.private_1024, cipher_text, "RSA_private_decrypt failed:"},
        {"public key as private", keys_.public_2048, cipher_text,
         "PEM_read_bio_RSAPrivateKey failed:"},
        {"missing key file", keys_.private_2048 + ".none", cipher_text,
         "PEM_read_bio_RSAPrivateKey failed:"},
    };
    // The texts decode to lengths that do not fit the key: "!!" stops decoding at once and gives
    // nothing, 300 characters give 225 bytes, and the 100 before the line break give 75, where a
    // 2048-bit key needs 256. The 1024-bit key gets 256 bytes but works on 128.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv priv(kPrivateVar, c.key);
        OnFreshThread([&] {
            StdoutCapture out;
            const Result r = Decrypt(c.text);
            const std::string printed = out.Finish();
            EXPECT_FALSE(r.null);  // an empty buffer, still to be freed
            EXPECT_EQ(r.out_len, 0u);
            EXPECT_EQ(printed.rfind(c.line, 0), 0u) << printed;
        });
    }
}

TEST_F(PasswordEncryptionTest, EachThreadKeepsTheFirstKeyItRead) {
    ScopedEnv pub(kPublicVar, keys_.public_2048);
    ScopedEnv priv(kPrivateVar, keys_.private_2048);
    OnFreshThread([&] {
        const std::string first = Encrypt("secret-4", 8).text;
        ASSERT_EQ(first.size(), 344u);
        // A new path reaches new threads only.
        setenv(kPublicVar, keys_.public_2048_other.c_str(), 1);
        EXPECT_EQ(Encrypt("secret-4", 8).text, first);  // raw RSA is deterministic
        std::string other;
        // The nested thread starts after the variable has changed and reads the second key, while
        // the outer thread still holds the first.
        OnFreshThread([&] { other = Encrypt("secret-4", 8).text; });
        ASSERT_EQ(other.size(), 344u);
        EXPECT_NE(other, first);
        // Different text alone could also come from a broken result; decrypting with the second
        // private key shows that the new thread really used the matching public key.
        EXPECT_EQ(zor_test::RawDecryptForTest(keys_.private_2048_other, Unbase64(other)),
                  Block("secret-4"));
    });
}

TEST_F(PasswordEncryptionTest, AnUnreadableKeyFileIsTriedAgainOnTheNextCall) {
    zor_test::TempDir dir;
    const std::string path = dir.File("late.pem");
    ScopedEnv pub(kPublicVar, path);
    OnFreshThread([&] {
        StdoutCapture out;
        // The file does not exist yet. This failure must not be remembered as the thread's key, or
        // the call after the file is written would fail as well.
        EXPECT_TRUE(Encrypt("secret-5", 8).null);
        out.Finish();
        dir.Write("late.pem", zor_test::ReadFile(keys_.public_2048));
        // Same thread and same path as the failed call: on a new thread this would pass even if
        // failures were kept.
        EXPECT_EQ(Encrypt("secret-5", 8).out_len, 344u);
    });
}

TEST(DecryptPasswordSha256, RefusesOnStdoutAndWritesNothingElse) {
    StdoutCapture out;
    uint32_t out_len = 5;
    EXPECT_EQ(DecryptPasswordSha256("abc", 3, &out_len), nullptr);
    EXPECT_EQ(out.Finish(), "sha256 won't support DecryptPassword\n");
    // The length keeps its old value, so only the null return tells the caller that there is no
    // plain text.
    EXPECT_EQ(out_len, 5u);
}

}  // namespace password_encryption_test
