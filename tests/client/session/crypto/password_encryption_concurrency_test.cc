/*
 * Runs the RSA transform, the exported decryption and the slot-based SHA-256 call from four
 * threads at once and counts wrong results. The key variables and the shared transforms are set up
 * before the first thread starts and stay unchanged until all have been joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "client/session/crypto/encrypt.h"
#include "client/session/crypto/password_encryption.h"
#include "tests/client/session/rsa_test_keys.h"

namespace password_encryption_concurrency_test {

// The transforms and the exported functions are called from any thread at once; each thread
// reads its own key texts.
TEST(PasswordEncryptionConcurrency, ThreadsEncryptAndDecryptAtOnce) {
    const zor_test::RsaTestKeys& keys = zor_test::RsaTestKeys::Get();
    zor_test::ScopedEnv pub("RSA_PUBLIC_KEY_PATH", keys.public_2048);
    zor_test::ScopedEnv priv("RSA_PRIVATE_KEY_PATH", keys.private_2048);
    zor::api::EncryptImplRsa2048 rsa;
    ASSERT_TRUE(rsa.Init(keys.public_2048));
    zor::api::EncryptImplSha256 sha;
    std::atomic<zor::api::Encrypt*> slot{nullptr};
    slot.store(&sha, std::memory_order_release);
    const std::string expected_digest = sha.EncryptPassword("pw-shared", "");

    constexpr int kThreads = 4;
    constexpr int kRounds = 8;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Each thread and round has its own password, such as "pw-2-5", so a buffer or key
                // state mixed up between threads shows as a wrong decryption.
                const std::string password = "pw-" + std::to_string(t) + "-" + std::to_string(i);
                const std::string text = rsa.EncryptPassword(password, "user");
                uint32_t out_len = 0;
                char* plain = DecryptPasswordRSA2048(text.data(),
                                                     static_cast<uint32_t>(text.size()), &out_len);
                if (text.size() != 344 || plain == nullptr ||
                    std::string(plain, out_len) != password)
                    failures.fetch_add(1, std::memory_order_relaxed);
                // The buffer belongs to the caller. free accepts null, so a failed decryption
                // needs no branch of its own.
                std::free(plain);
                if (zor::api::EncryptWith(slot, "pw-shared", "") != expected_digest)
                    failures.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    // Joining makes the threads' increments visible here, which is why relaxed order is enough for
    // the counter.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace password_encryption_concurrency_test
