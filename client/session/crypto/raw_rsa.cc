/*
 * Performs the two raw RSA operations behind the RSA password functions, each as one
 * self-contained call. A call wraps the PEM text in a memory BIO, parses it into a key, checks the
 * key's type and size, then runs an OpenSSL context set to no padding. Nothing is kept between
 * calls except OpenSSL's own error queue, which each call empties first. Failures print a line and
 * reach the caller as an empty string or false.
 */
#include "client/session/crypto/raw_rsa.h"

#include <cstdio>
#include <memory>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "client/session/crypto/key_text.h"

namespace zor {
namespace api {

namespace {

constexpr int kRsaBits = 2048;

// The deleters let every early return below release what it holds. In both operations the context
// is declared after the key and the key after the BIO, so they are freed in the reverse order.
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// A protected key file would otherwise make OpenSSL ask for a passphrase on the terminal.
int NoPassphrase(char*, int, int, void*) { return 0; }

// The text of the oldest queued OpenSSL error (empty when none).
std::string LastErrorText() {
    // ERR_get_error also removes the entry it returns, so a second call gives the next error.
    // ERR_error_string_n cuts longer texts to fit and ends them with a NUL.
    char text[256] = {};
    const unsigned long code = ERR_get_error();
    if (code != 0) ERR_error_string_n(code, text, sizeof(text));
    return text;
}

// The key bytes as a read-only memory BIO; an empty text still gives a (empty) source.
BioPtr KeySource(const KeyText& key) {
    // BIO_new_mem_buf refuses a null pointer, hence the "" for a key without data. The BIO reads
    // the bytes in place, so `key` must outlive it.
    return BioPtr(
        BIO_new_mem_buf(key.data() != nullptr ? key.data() : "", static_cast<int>(key.size())));
}

}  // namespace

std::string RawRsaEncrypt(const KeyText& key, const unsigned char (&block)[kRsaBlockSize]) {
    // The queue belongs to the thread, and its oldest entry is the one printed. An error left by
    // earlier OpenSSL work would otherwise be reported as the reason here.
    ERR_clear_error();
    BioPtr bio = KeySource(key);
    if (!bio) {
        std::printf("BIO_new_mem_buf failed\n");
        return {};
    }
    PkeyPtr pkey(PEM_read_bio_PUBKEY(bio.get(), nullptr, NoPassphrase, nullptr));
    // The PEM reader accepts other kinds of key, such as EC, so the type is checked as well.
    if (!pkey || EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_RSA) {
        std::printf("PEM_read_bio_RSA_PUBKEY failed\n");
        return {};
    }
    // Without padding the input must be as long as the modulus: 2048 bits are 256 bytes, which is
    // kRsaBlockSize.
    if (EVP_PKEY_get_bits(pkey.get()) != kRsaBits) {
        std::printf("RSA_public_encrypt failed:key is not RSA-2048 (%d bits)\n",
                    EVP_PKEY_get_bits(pkey.get()));
        return {};
    }
    // Raw RSA without padding is what the gateway decrypts; it cannot be changed on our side.
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    std::string out(kRsaBlockSize, '\0');
    // OpenSSL reads this as the room in `out` and overwrites it with the length written.
    size_t out_size = out.size();
    // The block counts as one big-endian number and must be below the modulus. A 2048-bit modulus
    // has its top bit set, so a first byte under 0x80 always fits, while a higher one may be
    // refused.
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0 ||
        EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(&out[0]), &out_size, block,
                         kRsaBlockSize) <= 0) {
        std::printf("RSA_public_encrypt failed:%s\n", LastErrorText().c_str());
        return {};
    }
    out.resize(out_size);
    return out;
}

bool RawRsaDecrypt(const KeyText& key, const std::string& input, std::string* out) {
    // `out` must not be the same string as `input`, which is read only after this.
    out->clear();
    ERR_clear_error();
    BioPtr bio = KeySource(key);
    if (!bio) {
        std::printf("BIO_new_mem_buf failed\n");
        return false;
    }
    PkeyPtr pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr));
    if (!pkey || EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_RSA) {
        std::printf("PEM_read_bio_RSAPrivateKey failed:%lu\n", ERR_get_error());
        return false;
    }
    // Raw RSA takes exactly one modulus of input; OpenSSL would quietly accept shorter input.
    const size_t modulus = static_cast<size_t>(EVP_PKEY_get_size(pkey.get()));
    if (input.size() != modulus) {
        std::printf("RSA_private_decrypt failed:input of %zu bytes for a %zu-byte key\n",
                    input.size(), modulus);
        return false;
    }
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    out->assign(modulus, '\0');
    size_t out_size = out->size();
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0 ||
        EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char*>(&(*out)[0]), &out_size,
                         reinterpret_cast<const unsigned char*>(input.data()), input.size()) <= 0) {
        std::printf("RSA_private_decrypt failed:%s\n", LastErrorText().c_str());
        // A failed call may have left part of the result in the buffer, and clear alone would not
        // overwrite it.
        OPENSSL_cleanse(&(*out)[0], out->size());
        out->clear();
        return false;
    }
    out->resize(out_size);
    return true;
}

}  // namespace api
}  // namespace zor
