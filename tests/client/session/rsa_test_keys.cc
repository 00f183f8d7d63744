/*
 * Makes the key files once per process and hands out their paths, undoes an RSA operation without
 * removing padding, and overrides environment variables for a scope. Key generation and writing
 * throw on failure, so a test does not go on with an empty path, while the decrypt helper reports
 * failure as an empty string.
 */
#include "tests/client/session/rsa_test_keys.h"

#include <memory>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "tests/support/temp_dir.h"

namespace zor_test {

namespace rsa_test_keys {

std::string Pem(EVP_PKEY* key, bool private_part) {
    BIO* bio = BIO_new(BIO_s_mem());
    const int ok = private_part
                       ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's own memory, so the text is copied before the BIO is freed. The
    // throw comes after the free, so a failed write does not leak the BIO.
    std::string text = ok == 1 && size > 0 ? std::string(data, size) : std::string();
    BIO_free(bio);
    if (text.empty()) throw std::runtime_error("cannot write a test key");
    return text;
}

// Takes ownership of `key` and frees it once the files are written. A null `priv` means that only
// the public half is written.
void WritePair(const TempDir& dir, const std::string& name, EVP_PKEY* key, std::string* pub,
               std::string* priv) {
    if (key == nullptr) throw std::runtime_error("cannot make a test key");
    *pub = dir.Write(name + ".pub.pem", Pem(key, false));
    if (priv != nullptr) *priv = dir.Write(name + ".key.pem", Pem(key, true));
    EVP_PKEY_free(key);
}

}  // namespace rsa_test_keys

const RsaTestKeys& RsaTestKeys::Get() {
    // Declared before `keys` because the initializer writes into it; being static, the directory
    // outlives the call and the returned paths stay usable until the process ends.
    static TempDir dir;
    static const RsaTestKeys keys = [] {
        RsaTestKeys k;
        rsa_test_keys::WritePair(dir, "a2048", EVP_RSA_gen(2048), &k.public_2048, &k.private_2048);
        rsa_test_keys::WritePair(dir, "b2048", EVP_RSA_gen(2048), &k.public_2048_other,
                                 &k.private_2048_other);
        rsa_test_keys::WritePair(dir, "c1024", EVP_RSA_gen(1024), &k.public_1024, &k.private_1024);
        rsa_test_keys::WritePair(dir, "ec", EVP_EC_gen("P-256"), &k.public_ec, nullptr);
        k.not_a_key = dir.Write("garbage.pem", "not a key\n");
        return k;
    }();
    return keys;
}

std::string RawDecryptForTest(const std::string& private_pem_path, const std::string& cipher) {
    BIO* bio = BIO_new_file(private_pem_path.c_str(), "r");
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    EVP_PKEY_CTX* ctx = key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr) : nullptr;
    // Room for keys of up to 4096 bits. A 2048-bit key fills 256 bytes, and `size` then trims the
    // rest.
    std::string out(512, '\0');
    size_t size = out.size();
    // A failed step leaves a null pointer or a false result that falls through to here, so the
    // frees below, which accept null, serve success and failure alike.
    const bool ok =
        ctx && EVP_PKEY_decrypt_init(ctx) > 0 &&
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) > 0 &&
        EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(&out[0]), &size,
                         reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size()) > 0;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (!ok) return {};
    out.resize(size);
    return out;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv. `had_`
    // tells a variable set to an empty string from one that was not set.
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

}  // namespace zor_test
