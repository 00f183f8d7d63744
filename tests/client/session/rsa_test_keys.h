#pragma once

#include <cstdlib>
#include <string>
#include <thread>

namespace zor_test {

// PEM files of key pairs made when first asked for, in a temporary directory of the test
// process. No key is kept in the tree.
struct RsaTestKeys {
    std::string public_2048;
    std::string private_2048;
    std::string public_2048_other;  // a second 2048-bit pair
    std::string private_2048_other;
    std::string public_1024;
    std::string private_1024;
    std::string public_ec;  // a valid public key that is not RSA
    std::string not_a_key;  // a file that exists but holds no PEM

    static const RsaTestKeys& Get();
};

// The raw RSA private-key operation on `cipher` with the key in the PEM file, done here with
// OpenSSL alone, as the gateway would: the whole decrypted block, or empty on failure.
std::string RawDecryptForTest(const std::string& private_pem_path, const std::string& cipher);

// Sets (or with a null value, unsets) an environment variable until destruction.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// Runs `f` on a new thread and waits for it: key files are cached per thread, so each case
// starts with empty caches.
template <class F>
void OnFreshThread(F f) {
    std::thread thread(f);
    thread.join();
}

}  // namespace zor_test
