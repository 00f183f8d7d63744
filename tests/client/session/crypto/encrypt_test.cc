/*
 * Exercises the password transforms behind the Encrypt interface: one returns the password
 * unchanged, one gives its SHA-256 in hex, one encrypts it with an RSA public key. The RSA
 * transform needs a successful Init first, yet takes its key from the environment variable when it
 * encrypts, so the tests set both. Encryption runs on fresh threads because a thread keeps the key
 * text it has read. The last test gathers log and stdout together and searches them for the
 * password and for the results.
 */
#include "client/session/crypto/encrypt.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <openssl/sha.h>

#include "client/session/crypto/base64.h"
#include "tests/client/session/capture_log_sink.h"
#include "tests/client/session/rsa_test_keys.h"
#include "tests/support/capture.h"
#include "tests/support/temp_dir.h"

namespace encrypt_test {

using zor::api::Encrypt;
using zor::api::EncryptImplRsa2048;
using zor::api::EncryptImplSha256;
using zor::api::EncryptImplTrans;
using zor::api::LogLevel;
using zor_test::CaptureLogSink;
using zor_test::OnFreshThread;
using zor_test::RsaTestKeys;
using zor_test::ScopedEnv;

constexpr char kPublicVar[] = "RSA_PUBLIC_KEY_PATH";

// Computes the expected digest with OpenSSL, so the transform is compared with a separate
// implementation. The length comes from the string, which lets a zero byte count like the others.
std::string Sha256Hex(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

TEST(EncryptTransforms, TransAndSha256) {
    EncryptImplTrans trans;
    EncryptImplSha256 sha;
    EXPECT_FALSE(trans.initialised);  // the start-up sets it
    // The explicit length keeps the zero byte and the 'w' behind it; built from the literal alone,
    // the string would end after 'p'.
    const std::string binary("p\0w", 3);
    EXPECT_EQ(trans.EncryptPassword("pw", "user"), "pw");
    EXPECT_EQ(trans.EncryptPassword(binary, ""), binary);
    EXPECT_EQ(sha.EncryptPassword("abc", "ignored"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha.EncryptPassword(binary, "user"), Sha256Hex(binary));  // every byte counts
    EXPECT_EQ(sha.EncryptPassword("", "user"), "");                     // not the digest of nothing
}

TEST(EncryptTransforms, RsaInitChecksTheKeyFile) {
    zor_test::TempDir dir;
    // Root opens any file whatever its mode, but not a write-only kernel setting.
    std::string unreadable = "/proc/sys/vm/drop_caches";
    const int probe = open(unreadable.c_str(), O_RDONLY);
    if (probe >= 0) close(probe);
    bool opens = false;
    // Only a refusal with EACCES makes the kernel setting usable as the unreadable file. If the
    // probe opened it, or failed for another reason such as a system without /proc, a file with
    // mode 0 takes its place. Root can still open that one, so for root the case expects success
    // and no warning.
    if (!(probe < 0 && errno == EACCES)) {
        unreadable = dir.Write("locked.lic", "x");
        chmod(unreadable.c_str(), 0);
        opens = geteuid() == 0;
    }
    const struct {
        const char* name;
        std::string path;
        bool ok;
        std::string warning;
    } cases[] = {
        {"present", RsaTestKeys::Get().public_2048, true, ""},
        {"missing", dir.File("none.lic"), false,
         "RSA_PUBLIC_KEY_PATH: " + dir.File("none.lic") + " not exist. "},
        {"empty path", "", false, "RSA_PUBLIC_KEY_PATH:  not exist. "},
        {"unreadable", unreadable, opens,
         opens ? "" : "RSA_PUBLIC_KEY_PATH: " + unreadable + " read error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureLogSink log;
        EncryptImplRsa2048 rsa;
        EXPECT_EQ(rsa.Init(c.path), c.ok);
        EXPECT_EQ(rsa.initialised, c.ok);
        const auto lines = log.Lines();
        if (c.warning.empty()) {
            EXPECT_TRUE(lines.empty());
        } else {
            // ASSERT rather than EXPECT, because the next lines index lines[0] and must not run on
            // an empty list.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, LogLevel::kWarning);
            EXPECT_EQ(lines[0].text, c.warning);
        }
    }
}

TEST(EncryptTransforms, RsaWithoutInitPassesThePasswordThroughWithAWarning) {
    CaptureLogSink log;
    EncryptImplRsa2048 rsa;
    // Without Init the caller gets the password itself back, not an empty string, so the warning
    // is the only sign that nothing was encrypted.
    EXPECT_EQ(rsa.EncryptPassword("secret-6", "user"), "secret-6");
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::kWarning);
    EXPECT_EQ(lines[0].text, "EncryptImplRsa2048 is not init! ");

    // A failed Init leaves the object in the same state as no Init: the password still passes
    // through.
    EncryptImplRsa2048 failed;
    EXPECT_FALSE(failed.Init("/nonexistent/zor_zovuv_ori.lic"));
    EXPECT_EQ(failed.EncryptPassword("secret-6", "user"), "secret-6");
}

TEST(EncryptTransforms, RsaEncryptsWithTheKeyNamedByTheEnvironment) {
    const RsaTestKeys& keys = RsaTestKeys::Get();
    EncryptImplRsa2048 rsa;
    ASSERT_TRUE(rsa.Init(keys.public_2048));
    ScopedEnv pub(kPublicVar, keys.public_2048);
    // The variable has to be set before the thread starts using the key, and the thread must be
    // new: one that had already read another key would go on using it.
    OnFreshThread([&] {
        const std::string text = rsa.EncryptPassword("secret-7", "user");
        // A 2048-bit key gives 256 bytes of ciphertext, which is 86 groups of three in base64 with
        // the last one padded: 86 * 4 = 344 characters.
        ASSERT_EQ(text.size(), 344u);
        // Raw RSA adds no padding of its own, so decryption returns the whole 256-byte block: the
        // 8 password bytes followed by 248 zeros.
        std::string block = "secret-7";
        block.resize(256, '\0');
        EXPECT_EQ(zor_test::RawDecryptForTest(keys.private_2048,
                                              zor::api::Base64Decode(text.data(), text.size())),
                  block);
        EXPECT_EQ(rsa.EncryptPassword("", "user"), "");
    });
}

TEST(EncryptTransforms, RsaGivesEmptyTextWhenTheKeyCannotBeUsed) {
    const RsaTestKeys& keys = RsaTestKeys::Get();
    EncryptImplRsa2048 rsa;
    ASSERT_TRUE(rsa.Init(keys.public_2048));
    // Init has succeeded with a good file, yet the variable decides at encryption time: with no
    // path there is no key, and a 1024-bit key has a 128-byte modulus that cannot take the
    // 256-byte block. The result is empty here, whereas a transform without Init returns the
    // password.
    for (const char* path : {static_cast<const char*>(nullptr), keys.public_1024.c_str()}) {
        ScopedEnv pub(kPublicVar, path);
        OnFreshThread([&] {
            zor_test::StdoutCapture out;
            EXPECT_EQ(rsa.EncryptPassword("secret-8", "user"), "");
        });
    }
}

// EncryptWith reads the transform from an atomic slot. A null slot means the password goes through
// as it is; once a transform is stored, the same call uses it. The slot holds a plain pointer, so
// the transform must outlive its use.
TEST(EncryptTransforms, EncryptWithPassesThroughUntilATransformIsInstalled) {
    std::atomic<Encrypt*> slot{nullptr};
    EXPECT_EQ(zor::api::EncryptWith(slot, "abc", "user"), "abc");
    EncryptImplSha256 sha;
    slot.store(&sha, std::memory_order_release);
    EXPECT_EQ(zor::api::EncryptWith(slot, "abc", "user"), Sha256Hex("abc"));
    // The process-wide pair stays empty until the library's start-up installs it.
    EXPECT_EQ(zor::api::g_rsa_password_encrypt.load(), nullptr);
    EXPECT_EQ(zor::api::g_sha256_password_encrypt.load(), nullptr);
}

TEST(EncryptTransforms, NoSecretReachesTheLogOrStdout) {
    const RsaTestKeys& keys = RsaTestKeys::Get();
    const std::string password = "Marker-Pw-0xC0FFEE";
    CaptureLogSink log;
    std::string printed;
    std::string results;
    OnFreshThread([&] {
        zor_test::StdoutCapture out;
        EncryptImplSha256 sha;
        EncryptImplTrans trans;
        EncryptImplRsa2048 uninitialised;
        EncryptImplRsa2048 rsa;
        rsa.Init(keys.public_2048);
        results += sha.EncryptPassword(password, "user") + "\n";
        results += trans.EncryptPassword(password, "user") + "\n";
        results += uninitialised.EncryptPassword(password, "user") + "\n";
        {
            // This thread now holds the 1024-bit key text, so the successful encryption below
            // needs a thread of its own. Changing the variable here would not be enough.
            ScopedEnv pub(kPublicVar, keys.public_1024);  // fails, and says so
            results += rsa.EncryptPassword(password, "user") + "\n";
        }
        OnFreshThread([&] {
            ScopedEnv pub(kPublicVar, keys.public_2048);
            results += rsa.EncryptPassword(password, "user") + "\n";
        });
        printed = out.Finish();
    });
    const std::string logged = log.All() + printed;
    // These two lines must be present: they show that both the log and stdout were really
    // captured. Without them the searches for secrets would also pass on empty text.
    EXPECT_NE(logged.find("EncryptImplRsa2048 is not init! "), std::string::npos);
    EXPECT_NE(logged.find("RSA_public_encrypt failed:"), std::string::npos);
    // Parts of the password are searched for as well, so a line that prints only a piece of it is
    // still noticed.
    for (const std::string& secret :
         {password, Sha256Hex(password), std::string("Marker"), std::string("0xC0FFEE")}) {
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
    }
    // Nor any line of what the transforms produced (digest, ciphertext).
    size_t at = 0;
    for (size_t end; (end = results.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string result = results.substr(at, end - at);
        // The failed encryption left an empty result, and find reports an empty string at position
        // 0, which would fail the check. Longer results are searched by their first 16 characters,
        // so a line that shows only the start of a digest or ciphertext is caught too.
        if (result.size() >= 16) {
            EXPECT_EQ(logged.find(result.substr(0, 16)), std::string::npos);
        }
    }
}

}  // namespace encrypt_test
